#include "store-tool/CRegFileParser.h"

#include "platform/core/CRegKey.h"
#include "platform/core/CRegistryStore.h"
#include "platform/core/CTrace.h"
#include "store-tool/CRegFile.h"
#include "store-tool/CUtf16Decoder.h"
#include "text/AsciiText.h"

namespace
{
constexpr std::string_view ROOT = "HKEY_CURRENT_USER\\";
constexpr std::string_view HEADER_4 = "REGEDIT4";
constexpr std::string_view HEADER_5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";
constexpr std::size_t QUOTED_LINE_MAX = 120;  // of a bad line, as quoted in the error

// Blanks around a line's parts: spaces and tabs before, and the CR of a CR LF
// line end too after.
constexpr std::string_view BLANKS_BEFORE = " \t";
constexpr std::string_view BLANKS_AFTER = " \t\r";

bool HasLineBreakOrZero(std::string_view strText)
{
    return strText.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// 1 to 8 hexadecimal digits as a number; false for anything else.
bool ParseHexNumber(std::string_view strDigits, std::uint32_t& nValue)
{
    if (strDigits.empty() || strDigits.size() > 8)
        return false;
    nValue = 0;
    for (char ch : strDigits)
    {
        const int nDigit = HexDigitValue(ch);
        if (nDigit < 0)
            return false;
        nValue = (nValue << 4) | static_cast<std::uint32_t>(nDigit);
    }
    return true;
}

// Physical lines of the text: without their line feed and one carriage
// return before it, numbered from 1.
class CLineReader
{
public:
    explicit CLineReader(std::string_view strText) : m_strText(strText) {}

    bool Next(std::string_view& strLine)
    {
        if (m_nPos >= m_strText.size())
            return false;
        std::size_t nEnd = m_strText.find('\n', m_nPos);
        if (nEnd == std::string_view::npos)
            nEnd = m_strText.size();
        strLine = m_strText.substr(m_nPos, nEnd - m_nPos);
        if (!strLine.empty() && strLine.back() == '\r')
            strLine.remove_suffix(1);
        m_nPos = nEnd + 1;
        ++m_nNumber;
        return true;
    }

    std::size_t Number() const { return m_nNumber; }

private:
    std::string_view m_strText;
    std::size_t m_nPos = 0;
    std::size_t m_nNumber = 0;
};

enum EQuoted
{
    QUOTED_OK,
    QUOTED_BAD,   // not closed, or an escape other than \\ and \"
    QUOTED_LONG,  // longer than the limit
};

// A quoted text from strText[nPos] ('"'), with \\ and \" escaped; nPos ends
// after the closing quote.
EQuoted ParseQuoted(std::string_view strText, std::size_t& nPos, std::size_t nLimit, std::string& strOut)
{
    strOut.clear();
    std::size_t n = nPos + 1;
    while (n < strText.size())
    {
        std::size_t nStop = n;
        while (nStop < strText.size() && strText[nStop] != '"' && strText[nStop] != '\\')
            ++nStop;
        if (nStop == strText.size())
            return QUOTED_BAD;
        if (strOut.size() + (nStop - n) > nLimit)
            return QUOTED_LONG;
        strOut.append(strText, n, nStop - n);
        if (strText[nStop] == '"')
        {
            nPos = nStop + 1;
            return QUOTED_OK;
        }
        if (nStop + 1 >= strText.size() || (strText[nStop + 1] != '\\' && strText[nStop + 1] != '"'))
            return QUOTED_BAD;
        if (strOut.size() + 1 > nLimit)
            return QUOTED_LONG;
        strOut += strText[nStop + 1];
        n = nStop + 2;
    }
    return QUOTED_BAD;
}

class CParser
{
public:
    CParser(std::string_view strText, CRegFileSink& sink, std::string& strError)
        : m_reader(strText), m_sink(sink), m_strError(strError), m_strSubtree(CRegFile::Subtree())
    {
    }

    bool Run()
    {
        std::string_view strLine;
        m_reader.Next(strLine);
        if (strLine.substr(0, UTF8_BOM.size()) == UTF8_BOM)
            strLine.remove_prefix(UTF8_BOM.size());
        const std::string_view strHeader = TrimRight(strLine, BLANKS_AFTER);
        if (strHeader != HEADER_4 && strHeader != HEADER_5)
        {
            m_strError = "line 1: not a registry file (\"" + std::string(HEADER_4) + "\" or \"" +
                         std::string(HEADER_5) + "\" expected): " + Quote(strHeader);
            return false;
        }
        m_bVersion5 = strHeader == HEADER_5;
        while (m_reader.Next(strLine))
        {
            m_nLine = m_reader.Number();
            m_strLine = strLine;
            if (!ParseLine(TrimLeft(strLine, BLANKS_BEFORE)))
                return false;
        }
        return true;
    }

private:
    static std::string Quote(std::string_view strText)
    {
        std::string strQuoted = CTrace::Escape(strText.substr(0, QUOTED_LINE_MAX), true);
        if (strText.size() > QUOTED_LINE_MAX)
            strQuoted += "...";
        return strQuoted;
    }

    bool Fail(const std::string& strReason)
    {
        m_strError = "line " + std::to_string(m_nLine) + ": " + strReason + ": " + Quote(m_strLine);
        return false;
    }

    bool ParseLine(std::string_view strText)
    {
        if (strText.empty() || strText[0] == ';')
            return true;
        if (strText[0] == '[')
            return ParseKey(strText);
        if (!m_bHaveKey)
            return Fail("a value before the first key");
        std::size_t nPos = 0;
        m_value.strName.clear();
        if (strText[0] == '@')
            nPos = 1;
        else if (strText[0] == '"')
        {
            const EQuoted nResult = ParseQuoted(strText, nPos, CRegFileParser::MAX_NAME_BYTES, m_value.strName);
            if (nResult == QUOTED_LONG)
                return Fail("the value name is longer than 16 KiB");
            if (nResult != QUOTED_OK)
                return Fail("the value name is not closed or has an unknown escape");
            if (HasLineBreakOrZero(m_value.strName))
                return Fail("the value name holds a line break or a zero byte");
        }
        else
            return Fail("not a key, a value or a comment");
        nPos = strText.find_first_not_of(" \t", nPos);
        if (nPos == std::string_view::npos || strText[nPos] != '=')
            return Fail("\"=\" expected after the value name");
        if (!ParseData(TrimLeft(strText.substr(nPos + 1), BLANKS_BEFORE)))
            return false;
        return m_sink.OnValue(m_value, m_strError);
    }

    bool ParseKey(std::string_view strText)
    {
        const std::string_view strTrimmed = TrimRight(strText, BLANKS_AFTER);
        if (strTrimmed.size() < 2 || strTrimmed.back() != ']')
            return Fail("the key is not closed with \"]\"");
        const std::string_view strPath = strTrimmed.substr(1, strTrimmed.size() - 2);
        if (!strPath.empty() && strPath[0] == '-')
            return Fail("deleting keys is not supported");
        const std::string strOutside = "the key lies outside " + std::string(ROOT) + m_strSubtree;
        if (!StartsWithNoCase(strPath, ROOT))
            return Fail(strOutside);
        const std::string_view strRelative = strPath.substr(ROOT.size());
        // The limits hold for the path as stored: empty segments do not count.
        std::size_t nLevels = 0;
        std::size_t nBytes = 0;
        for (std::size_t nStart = 0; nStart <= strRelative.size();)
        {
            std::size_t nEnd = strRelative.find('\\', nStart);
            if (nEnd == std::string_view::npos)
                nEnd = strRelative.size();
            if (nEnd > nStart)
            {
                nBytes += (nLevels > 0 ? 1 : 0) + (nEnd - nStart);
                ++nLevels;
            }
            nStart = nEnd + 1;
        }
        if (nLevels > CRegFileParser::MAX_KEY_LEVELS)
            return Fail("the key path has more than 512 levels");
        if (nBytes > CRegFileParser::MAX_KEY_BYTES)
            return Fail("the key path is longer than 16 KiB");
        if (HasLineBreakOrZero(strRelative))
            return Fail("the key name holds a line break or a zero byte");
        std::string strNormal;
        if (!CRegistryStore::NormalizePath(std::string(strRelative), strNormal) ||
            !StartsWithNoCase(strNormal, m_strSubtree) ||
            (strNormal.size() > m_strSubtree.size() && strNormal[m_strSubtree.size()] != '\\'))
            return Fail(strOutside);
        m_bHaveKey = true;
        return m_sink.OnKey(strNormal, m_strError);
    }

    bool ParseData(std::string_view strData)
    {
        if (strData.empty())
            return Fail("the value has no data");
        if (strData == "-")
            return Fail("deleting values is not supported");
        if (strData[0] == '"')
        {
            std::size_t nPos = 0;
            const EQuoted nResult = ParseQuoted(strData, nPos, CRegFileParser::MAX_DATA_BYTES - 1, m_value.strData);
            if (nResult == QUOTED_LONG)
                return Fail("the value's data is larger than 16 MiB");
            if (nResult != QUOTED_OK)
                return Fail("the text is not closed or has an unknown escape");
            if (!TrimRight(strData.substr(nPos), BLANKS_AFTER).empty())
                return Fail("text after the closing quote");
            m_value.nType = REG_SZ;
            m_value.strData += '\0';
            return true;
        }
        if (StartsWithNoCase(strData, "dword:"))
        {
            std::uint32_t nValue = 0;
            if (!ParseHexNumber(TrimRight(strData.substr(6), BLANKS_AFTER), nValue))
                return Fail("a dword needs 1 to 8 hexadecimal digits");
            m_value.nType = REG_DWORD;
            m_value.strData = CRegKey::DwordData(nValue);
            return true;
        }
        if (StartsWithNoCase(strData, "hex"))
            return ParseHex(strData);
        return Fail("unknown type");
    }

    // hex:, or hex(N): with N in hexadecimal, then pairs of hexadecimal
    // digits separated by commas; a line ending in "\" goes on on the next.
    bool ParseHex(std::string_view strData)
    {
        std::size_t nPos = 3;
        m_value.nType = REG_BINARY;
        if (nPos < strData.size() && strData[nPos] == '(')
        {
            const std::size_t nClose = strData.find(')', nPos);
            if (nClose == std::string_view::npos ||
                !ParseHexNumber(strData.substr(nPos + 1, nClose - nPos - 1), m_value.nType))
                return Fail("unknown type");
            nPos = nClose + 1;
        }
        if (nPos >= strData.size() || strData[nPos] != ':')
            return Fail("unknown type");
        std::string& strBytes = m_value.strData;
        strBytes.clear();
        // The pieces are read where they lie, never joined: each byte of the
        // file is looked at once.
        enum
        {
            HEX_FIRST,   // a pair or the end
            HEX_SECOND,  // the second digit of a pair
            HEX_AFTER,   // a comma or the end
            HEX_NEXT,    // a pair (or the end: a trailing comma is let through)
        } nState = HEX_FIRST;
        int nHigh = 0;
        std::string_view strPiece = strData.substr(nPos + 1);
        while (true)
        {
            strPiece = TrimRight(strPiece, BLANKS_AFTER);
            const bool bContinued = !strPiece.empty() && strPiece.back() == '\\';
            if (bContinued)
                strPiece.remove_suffix(1);
            for (char ch : strPiece)
            {
                if (nState == HEX_SECOND)
                {
                    const int nLow = HexDigitValue(ch);
                    if (nLow < 0)
                        return FailHex();
                    if (strBytes.size() >= CRegFileParser::MAX_DATA_BYTES)
                        return Fail("the value's data is larger than 16 MiB");
                    strBytes += static_cast<char>((nHigh << 4) | nLow);
                    nState = HEX_AFTER;
                }
                else if (ch == ' ' || ch == '\t')
                    continue;
                else if (nState == HEX_AFTER)
                {
                    if (ch != ',')
                        return FailHex();
                    nState = HEX_NEXT;
                }
                else
                {
                    nHigh = HexDigitValue(ch);
                    if (nHigh < 0)
                        return FailHex();
                    nState = HEX_SECOND;
                }
            }
            std::string_view strNext;
            if (!bContinued || !m_reader.Next(strNext))
                break;
            strPiece = TrimLeft(strNext, BLANKS_BEFORE);
        }
        if (nState == HEX_SECOND)
            return FailHex();
        // Version 5.00 writes the text types' data in UTF-16; the store's
        // texts are 8-bit (UTF-8).
        if (m_bVersion5 && (m_value.nType == REG_SZ || m_value.nType == REG_EXPAND_SZ || m_value.nType == REG_MULTI_SZ))
        {
            std::string strUtf8;
            if (!CUtf16Decoder::Decode(strBytes.data(), strBytes.size(), strUtf8))
                return Fail("the UTF-16 text data is not valid");
            if (strUtf8.size() > CRegFileParser::MAX_DATA_BYTES)
                return Fail("the value's data is larger than 16 MiB");
            strBytes = std::move(strUtf8);
        }
        return true;
    }

    bool FailHex() { return Fail("hex data must be pairs of hexadecimal digits separated by commas"); }

    CLineReader m_reader;
    CRegFileSink& m_sink;
    std::string& m_strError;
    const std::string m_strSubtree;
    bool m_bVersion5 = false;
    bool m_bHaveKey = false;
    std::size_t m_nLine = 0;
    std::string_view m_strLine;  // the value's first physical line, for errors
    CRegFileValue m_value;       // reused, so that its buffers are too
};
}

bool CRegFileParser::Parse(std::string_view strText, CRegFileSink& sink, std::string& strError)
{
    strError.clear();
    return CParser(strText, sink, strError).Run();
}
