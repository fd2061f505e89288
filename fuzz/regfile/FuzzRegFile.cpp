// libFuzzer entry for CRegFile::Parse in two modes, chosen by the first byte:
// even, the rest is a whole file (header, encoding and all); odd, the rest is
// the body of a REGEDIT4 file that already has its header and a key, so that
// the fuzzer spends its time on values. Whatever is read must come back the
// same through Format and Parse: export -> import -> export is the identity.
// The check that an import makes first (CRegFileParser::Check, which keeps
// nothing) must take and refuse the same texts as Parse, with the same words.
#include "store-tool/CRegFile.h"
#include "store-tool/CRegFileParser.h"
#include "store-tool/CUtf16Decoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
const char* const BODY_PREFIX = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\Fuzz]\r\n";

[[noreturn]] void Broken(const char* pszWhat, const std::string& strDetail)
{
    std::fprintf(stderr, "regfile: %s: %s\n", pszWhat, strDetail.c_str());
    std::abort();
}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    if (nSize == 0)
        return 0;
    const std::string strRest(reinterpret_cast<const char*>(pData) + 1, nSize - 1);
    const std::string strInput = (pData[0] & 1) != 0 ? BODY_PREFIX + strRest : strRest;

    std::vector<CRegFileKey> vecKeys;
    std::string strError;
    const bool bRead = CRegFile::Parse(strInput, vecKeys, strError);
    // The text the parser gets: a UTF-16 file decoded first (one that does
    // not decode, or is big-endian, never reaches it).
    std::string strText = strInput;
    const bool bUtf16 = strInput.size() >= 2 && strInput[0] == '\xFF' && strInput[1] == '\xFE';
    const bool bBigEndian = strInput.size() >= 2 && strInput[0] == '\xFE' && strInput[1] == '\xFF';
    if (!bBigEndian && (!bUtf16 || CUtf16Decoder::Decode(strInput.data() + 2, strInput.size() - 2, strText)))
    {
        std::string strCheckError;
        if (CRegFileParser::Check(strText, strCheckError) != bRead || strCheckError != strError)
            Broken("the check and the parse disagree", strError + " / " + strCheckError);
    }
    if (!bRead)
    {
        if (strError.empty() || !vecKeys.empty())
            Broken("a refused input must say why and give nothing", strError);
        return 0;
    }
    std::string strExport;
    if (!CRegFile::Format(vecKeys, strExport, strError))
        Broken("an imported file must export", strError);
    std::vector<CRegFileKey> vecAgain;
    if (!CRegFile::Parse(strExport, vecAgain, strError))
        Broken("an export must import", strError);
    if (vecAgain != vecKeys)
        Broken("the export imports as other keys", strExport);
    std::string strSecond;
    if (!CRegFile::Format(vecAgain, strSecond, strError) || strSecond != strExport)
        Broken("the second export differs from the first", strSecond);
    return 0;
}
