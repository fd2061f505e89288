#include "store-tool/CRegFile.h"

#include "registry/CRegKey.h"
#include "store/CRegistryStore.h"
#include "core/CTrace.h"
#include "res/CStringTable.h"
#include "settings/CSettingsStore.h"
#include "store-tool/CRegFileParser.h"
#include "store-tool/CUtf16Decoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
const char* const ROOT = "HKEY_CURRENT_USER";
const char* const HEADER_4 = "REGEDIT4";
constexpr std::size_t HEX_LINE_WIDTH = 76;  // where the registry editor wraps hex data
constexpr std::size_t READ_CHUNK = std::size_t(1) << 20;

bool HasLineBreakOrZero(std::string_view strText)
{
    return strText.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

void AppendQuoted(std::string& strOut, std::string_view strText)
{
    strOut += '"';
    for (char ch : strText)
    {
        if (ch == '\\' || ch == '"')
            strOut += '\\';
        strOut += ch;
    }
    strOut += '"';
}

// True when the data is one text and its zero byte, with nothing a quoted
// value cannot carry.
bool IsPlainText(std::string_view strData)
{
    return !strData.empty() && strData.back() == '\0' && !HasLineBreakOrZero(strData.substr(0, strData.size() - 1));
}

// "Name"= (or @= for the unnamed value).
void AppendName(std::string& strOut, const CRegFileValueView& value)
{
    if (value.strName.empty())
        strOut += '@';
    else
        AppendQuoted(strOut, value.strName);
    strOut += '=';
}

// The value's "Name"=data; hex data wrapped as the registry editor wraps it
// when bWrap, else on one line. With nMaxBytes, only the data's first bytes
// are written (the form is still chosen by the whole data).
void AppendValue(std::string& strOut, const CRegFileValueView& value, bool bWrap,
                 std::size_t nMaxBytes = std::string::npos)
{
    const std::size_t nLineStart = strOut.size();
    AppendName(strOut, value);
    const std::string_view strData = value.strData.substr(0, nMaxBytes);
    if (value.nType == REG_SZ && IsPlainText(value.strData))
    {
        AppendQuoted(strOut, strData.substr(0, value.strData.size() - 1));
        return;
    }
    if (value.nType == REG_DWORD && value.strData.size() == 4)
    {
        std::uint32_t nValue = 0;
        for (int n = 3; n >= 0; --n)
            nValue = (nValue << 8) | static_cast<unsigned char>(value.strData[static_cast<std::size_t>(n)]);
        char szHex[16];
        std::snprintf(szHex, sizeof szHex, "dword:%08x", nValue);
        strOut += szHex;
        return;
    }
    if (value.nType == REG_BINARY)
        strOut += "hex:";
    else
    {
        char szType[24];
        std::snprintf(szType, sizeof szType, "hex(%x):", value.nType);
        strOut += szType;
    }
    static const char s_szDigits[] = "0123456789abcdef";
    std::size_t nWidth = strOut.size() - nLineStart;
    for (std::size_t n = 0; n < strData.size(); ++n)
    {
        const auto nByte = static_cast<unsigned char>(strData[n]);
        strOut += s_szDigits[nByte >> 4];
        strOut += s_szDigits[nByte & 15];
        nWidth += 2;
        if (n + 1 == strData.size())
            break;
        strOut += ',';
        if (bWrap && ++nWidth >= HEX_LINE_WIDTH)
        {
            strOut += "\\\r\n  ";
            nWidth = 2;
        }
    }
}

// The value on one line, its data cut after nMaxData characters.
std::string DescribeValue(const CRegFileValueView& value, std::size_t nMaxData)
{
    std::string strName;
    AppendName(strName, value);
    std::string strText;
    // Each byte takes at least one character: one more than nMaxData bytes
    // tell whether the data has to be cut.
    AppendValue(strText, value, false, nMaxData + 1);
    if (strText.size() > strName.size() + nMaxData)
    {
        strText.resize(strName.size() + nMaxData);
        strText += "... (" + std::to_string(value.strData.size()) + " bytes)";
    }
    return strText;
}

// Collects what a file holds, for Parse.
class CCollectingSink : public CRegFileSink
{
public:
    explicit CCollectingSink(std::vector<CRegFileKey>& vecKeys) : m_vecKeys(vecKeys) {}
    bool OnKey(const std::string& strPath, std::string&) override
    {
        m_vecKeys.push_back(CRegFileKey{strPath, {}});
        return true;
    }
    bool OnValue(const CRegFileValueView& value, std::string&) override
    {
        m_vecKeys.back().vecValues.push_back(
            CRegFileValue{std::string(value.strName), value.nType, std::string(value.strData)});
        return true;
    }

private:
    std::vector<CRegFileKey>& m_vecKeys;
};

// Writes into the store (inside the caller's transaction) and notes each
// value it adds or changes.
class CStoreSink : public CRegFileSink
{
public:
    explicit CStoreSink(std::FILE* pChanges) : m_pChanges(pChanges) {}

    bool OnKey(const std::string& strPath, std::string& strError) override
    {
        m_strPath = strPath;
        if (m_key.Create(strPath) == ERROR_SUCCESS)
            return true;
        strError = "the key \"" + CTrace::Escape(strPath, true) + "\" cannot be written; the store was left as it was";
        return false;
    }

    bool OnValue(const CRegFileValueView& value, std::string& strError) override
    {
        // The data is bound where it lies, in the text: it stays there
        // until the statement has been stepped, within this call.
        m_strName.assign(value.strName);
        bool bSame = false;
        const bool bExists = m_key.CompareValue(m_strName, value.nType, value.strData, bSame) == ERROR_SUCCESS;
        if (bExists && bSame)
            return true;
        // A changed value is written anew: replaced in place, SQLite would
        // hold the old row and two of the new at once.
        if ((bExists && m_key.DeleteValue(m_strName) != ERROR_SUCCESS) ||
            m_key.SetValue(m_strName, value.nType, value.strData) != ERROR_SUCCESS)
        {
            strError = "the key \"" + CTrace::Escape(m_strPath, true) + "\" cannot be written; the store was left as it was";
            return false;
        }
        std::string strLine = bExists ? "changed [" : "added [";
        strLine += ROOT;
        strLine += '\\';
        strLine += m_strPath;
        strLine += "] ";
        if (CSettingsStore::IsSealedValue(m_strPath, m_strName))
        {
            AppendName(strLine, value);
            strLine += "(sealed)";
        }
        else
            strLine += DescribeValue(value, CHANGE_DATA_MAX);
        m_strPending += CTrace::Escape(strLine, true);
        m_strPending += '\n';
        return m_strPending.size() < CHANGES_BUFFER || Flush(strError);
    }

    // Writes the lines held back; true when they all went out.
    bool Flush(std::string& strError)
    {
        const bool bWritten = std::fwrite(m_strPending.data(), 1, m_strPending.size(), m_pChanges) == m_strPending.size();
        m_strPending.clear();
        if (!bWritten)
            strError = std::string("the list of changes cannot be written: ") + std::strerror(errno);
        return bWritten;
    }

private:
    static constexpr std::size_t CHANGE_DATA_MAX = 200;
    static constexpr std::size_t CHANGES_BUFFER = 1 << 16;

    std::FILE* m_pChanges;
    CRegKey m_key;
    std::string m_strPath;
    std::string m_strName;     // of the value being written
    std::string m_strPending;  // change lines not yet written
};
}

std::string CRegFile::Subtree()
{
    return "Software\\" + LoadString(IDS_PRODUCT_NAME);
}

bool CRegFile::Format(const std::vector<CRegFileKey>& vecKeys, std::string& strText, std::string& strError)
{
    strText = std::string(HEADER_4) + "\r\n\r\n";
    for (const CRegFileKey& key : vecKeys)
    {
        if (HasLineBreakOrZero(key.strPath))
        {
            strError = "the key \"" + key.strPath + "\" has a line break in its name and cannot be exported";
            return false;
        }
        strText += "[" + std::string(ROOT) + "\\" + key.strPath + "]\r\n";
        for (const CRegFileValue& value : key.vecValues)
        {
            if (HasLineBreakOrZero(value.strName))
            {
                strError = "a value of \"" + key.strPath + "\" has a line break or zero byte in its name and cannot be exported";
                return false;
            }
            AppendValue(strText, CRegFileValueView{value.strName, value.nType, value.strData}, true);
            strText += "\r\n";
        }
        strText += "\r\n";
    }
    return true;
}

bool CRegFile::Parse(const std::string& strBytes, std::vector<CRegFileKey>& vecKeys, std::string& strError)
{
    vecKeys.clear();
    // A text of its own, which the parser spends.
    std::string strText;
    if (strBytes.size() >= 2 && static_cast<unsigned char>(strBytes[0]) == 0xFF &&
        static_cast<unsigned char>(strBytes[1]) == 0xFE)
    {
        if (strBytes.size() % 2 != 0)
        {
            strError = "the UTF-16 file has an odd number of bytes";
            return false;
        }
        if (!CUtf16Decoder::Decode(strBytes.data() + 2, strBytes.size() - 2, strText))
        {
            strError = "the file is not valid UTF-16";
            return false;
        }
    }
    else if (strBytes.size() >= 2 && static_cast<unsigned char>(strBytes[0]) == 0xFE &&
             static_cast<unsigned char>(strBytes[1]) == 0xFF)
    {
        strError = "big-endian UTF-16 files are not supported";
        return false;
    }
    else
        strText = strBytes;
    CCollectingSink sink(vecKeys);
    if (CRegFileParser::Parse(strText, sink, strError))
        return true;
    vecKeys.clear();
    return false;
}

bool CRegFile::ReadFile(const std::string& strPath, std::string& strText, std::string& strError)
{
    strText.clear();
    const std::string strName = CTrace::Escape(strPath, true);
    const int hFile = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (hFile < 0)
    {
        strError = "cannot read " + strName + ": " + std::strerror(errno);
        return false;
    }
    struct stat st{};
    std::size_t nExpected = 0;
    char szStart[2] = {};
    if (::fstat(hFile, &st) == 0 && S_ISREG(st.st_mode))
    {
        if (static_cast<std::uint64_t>(st.st_size) > CRegFileParser::MAX_FILE_BYTES)
        {
            ::close(hFile);
            strError = strName + ": the file is larger than 256 MiB";
            return false;
        }
        nExpected = static_cast<std::size_t>(st.st_size);
    }
    // A UTF-16 file is decoded as it comes, in pieces of 1 MiB, so that its
    // bytes and its text are never both held whole; any other file is read
    // straight into the text.
    const bool bUtf16 = nExpected >= 2 && ::pread(hFile, szStart, 2, 0) == 2 &&
                        static_cast<unsigned char>(szStart[0]) == 0xFF && static_cast<unsigned char>(szStart[1]) == 0xFE;
    std::string strChunk;
    CUtf16Decoder decoder;
    if (bUtf16)
    {
        strChunk.resize(READ_CHUNK);
        strText.reserve(nExpected / 2 + 3);
        strText = "\xEF\xBB\xBF";
    }
    else
        strText.reserve(nExpected + 1);
    std::size_t nTotal = 0;
    bool bOk = true;
    while (bOk)
    {
        char* pBuffer = strChunk.data();
        std::size_t nRoom = strChunk.size();
        const std::size_t nTextSize = strText.size();
        char szMore[4096];
        const bool bIntoText = !bUtf16 && strText.capacity() > nTextSize;
        if (bIntoText)
        {
            // Into the room reserved for the text; past it (the end of the
            // file, or a file that is no regular one) through a small buffer.
            nRoom = strText.capacity() - nTextSize;
            strText.resize(nTextSize + nRoom);
            pBuffer = strText.data() + nTextSize;
        }
        else if (!bUtf16)
        {
            pBuffer = szMore;
            nRoom = sizeof szMore;
        }
        const ssize_t nRead = ::read(hFile, pBuffer, nRoom);
        const std::size_t nGot = static_cast<std::size_t>(std::max<ssize_t>(nRead, 0));
        if (bIntoText)
            strText.resize(nTextSize + nGot);
        else if (!bUtf16)
            strText.append(szMore, nGot);
        if (nRead < 0 && errno == EINTR)
            continue;
        if (nRead < 0)
        {
            strError = "cannot read " + strName + ": " + std::strerror(errno);
            bOk = false;
            break;
        }
        if (nRead == 0)
            break;
        const char* pData = pBuffer;
        std::size_t nSize = static_cast<std::size_t>(nRead);
        if (bUtf16 && nTotal == 0)
        {
            pData += 2;  // the byte-order mark
            nSize -= 2;
        }
        nTotal += static_cast<std::size_t>(nRead);
        if (nTotal > CRegFileParser::MAX_FILE_BYTES)
        {
            strError = strName + ": the file is larger than 256 MiB";
            bOk = false;
        }
        else if (bUtf16 && !decoder.Feed(pData, nSize, strText))
        {
            strError = strName + ": the file is not valid UTF-16";
            bOk = false;
        }
    }
    ::close(hFile);
    if (bOk && bUtf16 && !decoder.IsComplete())
    {
        strError = strName + (decoder.HasOddByte() ? ": the UTF-16 file has an odd number of bytes"
                                                   : ": the file is not valid UTF-16");
        bOk = false;
    }
    if (bOk && !bUtf16 && strText.compare(0, 2, "\xFE\xFF") == 0)
    {
        strError = strName + ": big-endian UTF-16 files are not supported";
        bOk = false;
    }
    if (!bOk)
        strText = std::string();
    return bOk;
}

bool CRegFile::ReadStore(std::vector<CRegFileKey>& vecKeys, std::string& strError)
{
    vecKeys.clear();
    struct stat st{};
    if (::stat(CRegistryStore::GetLocation().c_str(), &st) != 0)
        return true;
    CRegistryStore& store = CRegistryStore::Get();
    if (!store.IsOpen())
    {
        strError = store.GetError();
        return false;
    }
    std::vector<std::string> vecPaths;
    if (store.ListKeys(Subtree(), vecPaths) != ERROR_SUCCESS)
    {
        strError = "the store \"" + store.GetPath() + "\" cannot be read";
        return false;
    }
    // One snapshot of the whole subtree, even while the program writes.
    CStoreTransaction transaction;
    for (const std::string& strPath : vecPaths)
    {
        CRegKey key;
        if (key.Open(strPath) != ERROR_SUCCESS)
            continue;
        CRegFileKey fileKey{strPath, {}};
        std::string strName;
        for (std::uint32_t n = 0; key.EnumValue(n, strName) == ERROR_SUCCESS; ++n)
        {
            CRegFileValue value{strName, 0, {}};
            if (key.QueryValue(strName, value.nType, value.strData) == ERROR_SUCCESS)
                fileKey.vecValues.push_back(std::move(value));
        }
        vecKeys.push_back(std::move(fileKey));
    }
    transaction.Commit();
    return true;
}

bool CRegFile::Import(std::string& strText, const std::string& strName, std::FILE* pChanges,
                      std::string& strError)
{
    // A bad line anywhere refuses the file before the store is opened.
    if (!CRegFileParser::Check(strText, strError))
    {
        strError = CTrace::Escape(strName, true) + ": " + strError;
        return false;
    }
    CRegistryStore& store = CRegistryStore::Get();
    if (!store.IsOpen())
    {
        strError = store.GetError();
        return false;
    }
    CStoreTransaction transaction;
    if (!transaction.IsActive())
    {
        // Without the transaction the import would not be all or nothing.
        strError = "the store \"" + store.GetPath() + "\" cannot be written (" + store.LastWriteFailure() +
                   "); it was left as it was";
        return false;
    }
    CStoreSink sink(pChanges);
    if (!CRegFileParser::Parse(strText, sink, strError) || !sink.Flush(strError))
        return false;  // the transaction rolls back
    if (transaction.Commit() != ERROR_SUCCESS)
    {
        strError = "the store \"" + store.GetPath() + "\" cannot be written; it was left as it was";
        return false;
    }
    return true;
}
