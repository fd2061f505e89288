#include "store-tool/CRegFile.h"

#include "platform/core/CRegKey.h"
#include "platform/core/CRegistryStore.h"
#include "res/CStringTable.h"
#include "text/AsciiText.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <sys/stat.h>

namespace
{
const char* const ROOT = "HKEY_CURRENT_USER";
const char* const HEADER_4 = "REGEDIT4";
const char* const HEADER_5 = "Windows Registry Editor Version 5.00";
constexpr std::size_t HEX_LINE_WIDTH = 76;  // where the registry editor wraps hex data
constexpr std::size_t QUOTED_LINE_MAX = 120;  // of a bad line, as quoted in the error

bool HasLineBreakOrZero(const std::string& strText)
{
    return strText.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string Quote(const std::string& strText)
{
    std::string strOut = "\"";
    for (char ch : strText)
    {
        if (ch == '\\' || ch == '"')
            strOut += '\\';
        strOut += ch;
    }
    return strOut + "\"";
}

// True when the data is one text and its zero byte, with nothing a quoted
// value cannot carry.
bool IsPlainText(const std::string& strData)
{
    return !strData.empty() && strData.back() == '\0' &&
           !HasLineBreakOrZero(strData.substr(0, strData.size() - 1));
}

void AppendHex(std::string& strLine, std::string& strText, const std::string& strData)
{
    static const char s_szDigits[] = "0123456789abcdef";
    for (std::size_t n = 0; n < strData.size(); ++n)
    {
        const auto nByte = static_cast<unsigned char>(strData[n]);
        strLine += s_szDigits[nByte >> 4];
        strLine += s_szDigits[nByte & 15];
        if (n + 1 == strData.size())
            break;
        strLine += ',';
        if (strLine.size() >= HEX_LINE_WIDTH)
        {
            strText += strLine + "\\\r\n";
            strLine = "  ";
        }
    }
}

std::string FormatValue(const CRegFileValue& value)
{
    std::string strLine = value.strName.empty() ? "@=" : Quote(value.strName) + "=";
    std::string strText;
    if (value.nType == REG_SZ && IsPlainText(value.strData))
        strLine += Quote(value.strData.substr(0, value.strData.size() - 1));
    else if (value.nType == REG_DWORD && value.strData.size() == 4)
    {
        std::uint32_t nValue = 0;
        for (int n = 3; n >= 0; --n)
            nValue = (nValue << 8) | static_cast<unsigned char>(value.strData[static_cast<std::size_t>(n)]);
        char szHex[16];
        std::snprintf(szHex, sizeof szHex, "dword:%08x", nValue);
        strLine += szHex;
    }
    else
    {
        if (value.nType == REG_BINARY)
            strLine += "hex:";
        else
        {
            char szType[24];
            std::snprintf(szType, sizeof szType, "hex(%x):", value.nType);
            strLine += szType;
        }
        AppendHex(strLine, strText, value.strData);
    }
    return strText + strLine + "\r\n";
}

// One logical line of the file: its text (continuations joined) and the
// number of its first physical line.
struct CLine
{
    std::string strText;
    std::size_t nNumber;
};

// Blanks around a line's parts: spaces, tabs and the CR of a CR LF line end.
std::string TrimRight(const std::string& strText)
{
    return ::TrimRight(strText, " \t\r");
}

std::string TrimLeft(const std::string& strText)
{
    return ::TrimLeft(strText, " \t");
}

// UTF-16 little-endian text to UTF-8; false on an odd length or a
// surrogate without its partner (which Qt's decoder lets through).
bool Utf16ToUtf8(const char* pBytes, std::size_t nSize, std::string& strOut)
{
    if (nSize % 2 != 0)
        return false;
    const auto pData = reinterpret_cast<const unsigned char*>(pBytes);
    for (std::size_t n = 0; n < nSize; n += 2)
    {
        const unsigned nUnit = pData[n] | (pData[n + 1] << 8);
        if (nUnit >= 0xDC00 && nUnit <= 0xDFFF)
            return false;
        if (nUnit >= 0xD800 && nUnit <= 0xDBFF)
        {
            const unsigned nNext = n + 3 < nSize ? (pData[n + 2] | (pData[n + 3] << 8)) : 0;
            if (nNext < 0xDC00 || nNext > 0xDFFF)
                return false;
            n += 2;
        }
    }
    QStringDecoder decoder(QStringConverter::Utf16LE, QStringDecoder::Flag::Stateless);
    const QString strDecoded = decoder(QByteArrayView(pBytes, static_cast<qsizetype>(nSize)));
    if (decoder.hasError())
        return false;
    const QByteArray utf8 = strDecoded.toUtf8();
    strOut.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    return true;
}

class CParser
{
public:
    CParser(bool bVersion5) : m_bVersion5(bVersion5) {}

    bool Fail(const CLine& line, const std::string& strReason)
    {
        std::string strQuoted = line.strText.substr(0, QUOTED_LINE_MAX);
        if (strQuoted.size() < line.strText.size())
            strQuoted += "...";
        m_strError = "line " + std::to_string(line.nNumber) + ": " + strReason + ": " + strQuoted;
        return false;
    }

    bool ParseLine(const CLine& line, std::vector<CRegFileKey>& vecKeys)
    {
        const std::string strText = TrimLeft(line.strText);
        if (strText.empty() || strText[0] == ';')
            return true;
        if (strText[0] == '[')
            return ParseKey(line, strText, vecKeys);
        if (vecKeys.empty())
            return Fail(line, "a value before the first key");
        CRegFileValue value;
        std::size_t nPos = 0;
        if (strText[0] == '@')
            nPos = 1;
        else if (strText[0] == '"')
        {
            if (!ParseQuoted(strText, nPos, value.strName))
                return Fail(line, "the value name is not closed or has an unknown escape");
        }
        else
            return Fail(line, "not a key, a value or a comment");
        nPos = strText.find_first_not_of(" \t", nPos);
        if (nPos == std::string::npos || strText[nPos] != '=')
            return Fail(line, "\"=\" expected after the value name");
        const std::string strData = TrimLeft(strText.substr(nPos + 1));
        if (!ParseData(line, strData, value))
            return false;
        vecKeys.back().vecValues.push_back(std::move(value));
        return true;
    }

    const std::string& Error() const { return m_strError; }

private:
    bool ParseKey(const CLine& line, const std::string& strText, std::vector<CRegFileKey>& vecKeys)
    {
        const std::string strTrimmed = TrimRight(strText);
        if (strTrimmed.size() < 2 || strTrimmed.back() != ']')
            return Fail(line, "the key is not closed with \"]\"");
        std::string strPath = strTrimmed.substr(1, strTrimmed.size() - 2);
        if (!strPath.empty() && strPath[0] == '-')
            return Fail(line, "deleting keys is not supported");
        const std::string strRoot = std::string(ROOT) + "\\";
        const std::string strSubtree = CRegFile::Subtree();
        std::string strNormal;
        if (!StartsWithNoCase(strPath, strRoot) ||
            !CRegistryStore::NormalizePath(strPath.substr(strRoot.size()), strNormal) ||
            !StartsWithNoCase(strNormal, strSubtree) ||
            (strNormal.size() > strSubtree.size() && strNormal[strSubtree.size()] != '\\'))
            return Fail(line, "the key lies outside " + strRoot + strSubtree);
        vecKeys.push_back(CRegFileKey{strNormal, {}});
        return true;
    }

    // A quoted text from strText[nPos] ('"'), with \\ and \" escaped; nPos
    // ends after the closing quote.
    static bool ParseQuoted(const std::string& strText, std::size_t& nPos, std::string& strOut)
    {
        strOut.clear();
        for (std::size_t n = nPos + 1; n < strText.size(); ++n)
        {
            const char ch = strText[n];
            if (ch == '"')
            {
                nPos = n + 1;
                return true;
            }
            if (ch == '\\')
            {
                if (n + 1 >= strText.size() || (strText[n + 1] != '\\' && strText[n + 1] != '"'))
                    return false;
                strOut += strText[++n];
            }
            else
                strOut += ch;
        }
        return false;
    }

    static bool IsHexDigit(char ch)
    {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    }

    bool ParseData(const CLine& line, const std::string& strData, CRegFileValue& value)
    {
        if (strData.empty())
            return Fail(line, "the value has no data");
        if (strData == "-")
            return Fail(line, "deleting values is not supported");
        if (strData[0] == '"')
        {
            std::size_t nPos = 0;
            std::string strText;
            if (!ParseQuoted(strData, nPos, strText))
                return Fail(line, "the text is not closed or has an unknown escape");
            if (!TrimRight(strData.substr(nPos)).empty())
                return Fail(line, "text after the closing quote");
            value.nType = REG_SZ;
            value.strData = strText + std::string(1, '\0');
            return true;
        }
        if (StartsWithNoCase(strData, "dword:"))
        {
            const std::string strHex = TrimRight(strData.substr(6));
            if (strHex.empty() || strHex.size() > 8)
                return Fail(line, "a dword needs 1 to 8 hexadecimal digits");
            for (char ch : strHex)
                if (!IsHexDigit(ch))
                    return Fail(line, "a dword needs 1 to 8 hexadecimal digits");
            value.nType = REG_DWORD;
            value.strData = CRegKey::DwordData(static_cast<std::uint32_t>(std::stoul(strHex, nullptr, 16)));
            return true;
        }
        if (StartsWithNoCase(strData, "hex"))
            return ParseHex(line, strData, value);
        return Fail(line, "unknown type");
    }

    bool ParseHex(const CLine& line, const std::string& strData, CRegFileValue& value)
    {
        std::size_t nPos = 3;
        value.nType = REG_BINARY;
        if (nPos < strData.size() && strData[nPos] == '(')
        {
            const std::size_t nClose = strData.find(')', nPos);
            const std::string strType =
                nClose == std::string::npos ? std::string() : strData.substr(nPos + 1, nClose - nPos - 1);
            if (strType.empty() || strType.size() > 8)
                return Fail(line, "unknown type");
            for (char ch : strType)
                if (!IsHexDigit(ch))
                    return Fail(line, "unknown type");
            value.nType = static_cast<std::uint32_t>(std::stoul(strType, nullptr, 16));
            nPos = nClose + 1;
        }
        if (nPos >= strData.size() || strData[nPos] != ':')
            return Fail(line, "unknown type");
        std::string strBytes;
        std::size_t n = nPos + 1;
        while (true)
        {
            while (n < strData.size() && (strData[n] == ' ' || strData[n] == '\t'))
                ++n;
            if (n >= strData.size())
                break;
            if (n + 1 >= strData.size() || !IsHexDigit(strData[n]) || !IsHexDigit(strData[n + 1]))
                return Fail(line, "hex data must be pairs of hexadecimal digits separated by commas");
            strBytes += static_cast<char>(std::stoul(strData.substr(n, 2), nullptr, 16));
            n += 2;
            while (n < strData.size() && (strData[n] == ' ' || strData[n] == '\t'))
                ++n;
            if (n >= strData.size())
                break;
            if (strData[n] != ',')
                return Fail(line, "hex data must be pairs of hexadecimal digits separated by commas");
            ++n;
        }
        // Version 5.00 writes the text types' data in UTF-16; the store's
        // texts are 8-bit (UTF-8).
        if (m_bVersion5 && (value.nType == REG_SZ || value.nType == REG_EXPAND_SZ || value.nType == REG_MULTI_SZ))
        {
            std::string strUtf8;
            if (!Utf16ToUtf8(strBytes.data(), strBytes.size(), strUtf8))
                return Fail(line, "the UTF-16 text data is not valid");
            strBytes = std::move(strUtf8);
        }
        value.strData = std::move(strBytes);
        return true;
    }

    bool m_bVersion5;
    std::string m_strError;
};

// The file's text as UTF-8 (or the 8-bit text of a REGEDIT4 file as it is).
bool DecodeFile(const std::string& strBytes, std::string& strText, std::string& strError)
{
    if (strBytes.size() >= 2 && static_cast<unsigned char>(strBytes[0]) == 0xFF &&
        static_cast<unsigned char>(strBytes[1]) == 0xFE)
    {
        if (strBytes.size() % 2 != 0)
        {
            strError = "the UTF-16 file has an odd number of bytes";
            return false;
        }
        if (!Utf16ToUtf8(strBytes.data() + 2, strBytes.size() - 2, strText))
        {
            strError = "the file is not valid UTF-16";
            return false;
        }
        return true;
    }
    if (strBytes.size() >= 2 && static_cast<unsigned char>(strBytes[0]) == 0xFE &&
        static_cast<unsigned char>(strBytes[1]) == 0xFF)
    {
        strError = "big-endian UTF-16 files are not supported";
        return false;
    }
    strText = strBytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? strBytes.substr(3) : strBytes;
    return true;
}

// Physical lines, with a hex value's continuations ("\" at the end of a
// line) joined into one logical line.
std::vector<CLine> SplitLines(const std::string& strText)
{
    std::vector<CLine> vecLines;
    std::size_t nStart = 0;
    std::size_t nNumber = 0;
    bool bContinue = false;
    while (nStart < strText.size())
    {
        std::size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos)
            nEnd = strText.size();
        ++nNumber;
        std::string strLine = strText.substr(nStart, nEnd - nStart);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.pop_back();
        nStart = nEnd + 1;
        if (bContinue)
            vecLines.back().strText += TrimLeft(strLine);
        else
            vecLines.push_back(CLine{strLine, nNumber});
        // Only hex data continues; a quoted text ending in "\" is closed by its quote.
        std::string& strLogical = vecLines.back().strText;
        const std::string strTrimmed = TrimRight(strLogical);
        const std::size_t nEquals = strTrimmed.find('=');
        bContinue = !strTrimmed.empty() && strTrimmed.back() == '\\' && nEquals != std::string::npos &&
                    StartsWithNoCase(TrimLeft(strTrimmed.substr(nEquals + 1)), "hex");
        if (bContinue)
            strLogical = strTrimmed.substr(0, strTrimmed.size() - 1);
    }
    return vecLines;
}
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
            strText += FormatValue(value);
        }
        strText += "\r\n";
    }
    return true;
}

bool CRegFile::Parse(const std::string& strBytes, std::vector<CRegFileKey>& vecKeys, std::string& strError)
{
    vecKeys.clear();
    std::string strText;
    if (!DecodeFile(strBytes, strText, strError))
        return false;
    const std::vector<CLine> vecLines = SplitLines(strText);
    const std::string strHeader = vecLines.empty() ? std::string() : TrimRight(vecLines[0].strText);
    if (strHeader != HEADER_4 && strHeader != HEADER_5)
    {
        strError = "line 1: not a registry file (\"" + std::string(HEADER_4) + "\" or \"" + HEADER_5 +
                   "\" expected): " + strHeader.substr(0, QUOTED_LINE_MAX);
        return false;
    }
    CParser parser(strHeader == HEADER_5);
    for (std::size_t n = 1; n < vecLines.size(); ++n)
    {
        if (!parser.ParseLine(vecLines[n], vecKeys))
        {
            strError = parser.Error();
            vecKeys.clear();
            return false;
        }
    }
    return true;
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

bool CRegFile::WriteStore(const std::vector<CRegFileKey>& vecKeys, std::string& strError)
{
    CRegistryStore& store = CRegistryStore::Get();
    if (!store.IsOpen())
    {
        strError = store.GetError();
        return false;
    }
    CStoreTransaction transaction;
    for (const CRegFileKey& fileKey : vecKeys)
    {
        CRegKey key;
        bool bWritten = key.Create(fileKey.strPath) == ERROR_SUCCESS;
        for (std::size_t n = 0; bWritten && n < fileKey.vecValues.size(); ++n)
        {
            const CRegFileValue& value = fileKey.vecValues[n];
            bWritten = key.SetValue(value.strName, value.nType, value.strData) == ERROR_SUCCESS;
        }
        if (!bWritten)
        {
            strError = "the key \"" + fileKey.strPath + "\" cannot be written; the store was left as it was";
            return false;  // the transaction rolls back
        }
    }
    if (transaction.Commit() != ERROR_SUCCESS)
    {
        strError = "the store \"" + store.GetPath() + "\" cannot be written; it was left as it was";
        return false;
    }
    return true;
}
