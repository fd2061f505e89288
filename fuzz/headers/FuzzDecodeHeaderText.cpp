// libFuzzer entry for the header decoding: the input is taken once as a header
// value and once as a message header from which the sender and the subject are
// taken as the session takes them.
#include "headers/HeaderDecode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{

// True when strText is well-formed UTF-8 without a control character, a line
// or paragraph separator or a bidirectional control, and without a blank at
// either end: what the notifier may draw.
bool IsDisplayText(const std::string& strText)
{
    if (!strText.empty() && (strText.front() == ' ' || strText.back() == ' '))
        return false;
    for (std::size_t i = 0; i < strText.size();)
    {
        const auto nLead = static_cast<unsigned char>(strText[i]);
        std::size_t nLength = nLead < 0x80 ? 1 : nLead >= 0xC2 && nLead <= 0xDF ? 2
                            : nLead >= 0xE0 && nLead <= 0xEF                ? 3
                            : nLead >= 0xF0 && nLead <= 0xF4                ? 4
                                                                            : 0;
        if (nLength == 0 || strText.size() - i < nLength)
            return false;
        std::uint32_t nCode = nLength == 1 ? nLead : nLead & (0x7F >> nLength);
        for (std::size_t k = 1; k < nLength; ++k)
        {
            const auto nNext = static_cast<unsigned char>(strText[i + k]);
            if ((nNext & 0xC0) != 0x80)
                return false;
            nCode = nCode << 6 | (nNext & 0x3F);
        }
        const std::uint32_t nMin = nLength == 1 ? 0 : nLength == 2 ? 0x80 : nLength == 3 ? 0x800 : 0x10000;
        if (nCode < nMin || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF))
            return false;
        if (nCode < 0x20 || (nCode >= 0x7F && nCode <= 0x9F) || (nCode >= 0x2028 && nCode <= 0x202E) ||
            (nCode >= 0x2066 && nCode <= 0x2069))
            return false;
        i += nLength;
    }
    return true;
}

// Decoding may lengthen a value, since a charset's byte can be a character of
// two or three bytes in UTF-8, but never past three bytes for each byte of the
// value: the widest reading, a windows-1252 byte such as 0x80 as the euro sign.
// Without the bound a short word in a charset that maps one byte to several
// characters would give far more.
void Check(const std::string& strSource, const std::string& strText)
{
    if (strText.size() > 3 * strSource.size() || !IsDisplayText(strText))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strInput(reinterpret_cast<const char*>(pData), nSize);
    Check(strInput, DecodeHeaderText(strInput));

    if (const std::optional<std::string> strFrom = HeaderField(strInput, "From"))
    {
        Check(*strFrom, DecodeHeaderText(*strFrom));
        Check(*strFrom, SenderDisplayName(*strFrom));
    }
    if (const std::optional<std::string> strSubject = HeaderField(strInput, "Subject"))
        Check(*strSubject, DecodeHeaderText(*strSubject));
    return 0;
}
