#include "store-tool/CRegFileParser.h"

#include "registry/CRegKey.h"
#include "store/CRegistryStore.h"
#include "core/CTrace.h"
#include "store-tool/CRegFile.h"
#include "store-tool/CUtf16Decoder.h"
#include "text/AsciiText.h"

#include <cstring>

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

// Where a value's data is decoded to: over its own characters in the text
// (what is written never passes what has been read, since each byte of data
// takes at least one character), into a buffer, or nowhere when the text is
// only checked (only the size is counted then).
class CDataOut
{
public:
    void IntoText(char* pAt)
    {
        m_pAt = pAt;
        m_pBuffer = nullptr;
        m_nSize = 0;
    }
    void IntoBuffer(std::string& strBuffer)
    {
        strBuffer.clear();
        m_pAt = nullptr;
        m_pBuffer = &strBuffer;
        m_nSize = 0;
    }
    void Nowhere()
    {
        m_pAt = nullptr;
        m_pBuffer = nullptr;
        m_nSize = 0;
    }

    void Append(const char* pData, std::size_t nSize)
    {
        if (m_pAt != nullptr)
        {
            // Until the first escape the characters already stand where they go.
            if (m_pAt + m_nSize != pData)
                std::memmove(m_pAt + m_nSize, pData, nSize);
        }
        else if (m_pBuffer != nullptr)
            m_pBuffer->append(pData, nSize);
        m_nSize += nSize;
    }
    void Push(char ch)
    {
        if (m_pAt != nullptr)
            m_pAt[m_nSize] = ch;
        else if (m_pBuffer != nullptr)
            *m_pBuffer += ch;
        ++m_nSize;
    }
    std::size_t Size() const { return m_nSize; }
    std::string_view View() const
    {
        if (m_pAt != nullptr)
            return std::string_view(m_pAt, m_nSize);
        return m_pBuffer != nullptr ? std::string_view(*m_pBuffer) : std::string_view();
    }

private:
    char* m_pAt = nullptr;
    std::string* m_pBuffer = nullptr;
    std::size_t m_nSize = 0;
};

enum EQuoted
{
    QUOTED_OK,
    QUOTED_BAD,   // not closed, or an escape other than \\ and \"
    QUOTED_LONG,  // longer than the limit
};

// A quoted text from strText[nPos] ('"'), with \\ and \" escaped, to out;
// nPos ends after the closing quote.
EQuoted ParseQuoted(std::string_view strText, std::size_t& nPos, std::size_t nLimit, CDataOut& out)
{
    std::size_t n = nPos + 1;
    while (n < strText.size())
    {
        std::size_t nStop = n;
        while (nStop < strText.size() && strText[nStop] != '"' && strText[nStop] != '\\')
            ++nStop;
        if (nStop == strText.size())
            return QUOTED_BAD;
        if (out.Size() + (nStop - n) > nLimit)
            return QUOTED_LONG;
        out.Append(strText.data() + n, nStop - n);
        if (strText[nStop] == '"')
        {
            nPos = nStop + 1;
            return QUOTED_OK;
        }
        if (nStop + 1 >= strText.size() || (strText[nStop + 1] != '\\' && strText[nStop + 1] != '"'))
            return QUOTED_BAD;
        if (out.Size() + 1 > nLimit)
            return QUOTED_LONG;
        out.Push(strText[nStop + 1]);
        n = nStop + 2;
    }
    return QUOTED_BAD;
}

class CParser
{
public:
    // pText: the same text, to decode the data over; null when it is only
    // checked (then sink is null too).
    CParser(std::string_view strText, char* pText, CRegFileSink* pSink, std::string& strError)
        : m_reader(strText), m_strText(strText), m_pText(pText), m_pSink(pSink), m_strError(strError),
          m_strSubtree(CRegFile::Subtree())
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
            m_bLineKept = false;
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
        m_strError = "line " + std::to_string(m_nLine) + ": " + strReason + ": " +
                     Quote(m_bLineKept ? std::string_view(m_strLineKept) : m_strLine);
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
        CDataOut name;
        name.IntoBuffer(m_strName);
        if (strText[0] == '@')
            nPos = 1;
        else if (strText[0] == '"')
        {
            const EQuoted nResult = ParseQuoted(strText, nPos, CRegFileParser::MAX_NAME_BYTES, name);
            if (nResult == QUOTED_LONG)
                return Fail("the value name is longer than 16 KiB");
            if (nResult != QUOTED_OK)
                return Fail("the value name is not closed or has an unknown escape");
            if (HasLineBreakOrZero(m_strName))
                return Fail("the value name holds a line break or a zero byte");
        }
        else
            return Fail("not a key, a value or a comment");
        nPos = strText.find_first_not_of(" \t", nPos);
        if (nPos == std::string_view::npos || strText[nPos] != '=')
            return Fail("\"=\" expected after the value name");
        if (!ParseData(TrimLeft(strText.substr(nPos + 1), BLANKS_BEFORE)))
            return false;
        return m_pSink == nullptr || m_pSink->OnValue(CRegFileValueView{m_strName, m_nType, m_strData}, m_strError);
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
        return m_pSink == nullptr || m_pSink->OnKey(strNormal, m_strError);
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
            CDataOut out;
            StartData(out, strData.substr(1));
            const EQuoted nResult = ParseQuoted(strData, nPos, CRegFileParser::MAX_DATA_BYTES - 1, out);
            if (nResult == QUOTED_LONG)
                return Fail("the value's data is larger than 16 MiB");
            if (nResult != QUOTED_OK)
                return Fail("the text is not closed or has an unknown escape");
            if (!TrimRight(strData.substr(nPos), BLANKS_AFTER).empty())
                return Fail("text after the closing quote");
            m_nType = REG_SZ;
            // Where the closing quote (or an escape) stood.
            out.Push('\0');
            m_strData = out.View();
            return true;
        }
        if (StartsWithNoCase(strData, "dword:"))
        {
            std::uint32_t nValue = 0;
            if (!ParseHexNumber(TrimRight(strData.substr(6), BLANKS_AFTER), nValue))
                return Fail("a dword needs 1 to 8 hexadecimal digits");
            m_nType = REG_DWORD;
            m_strDword = CRegKey::DwordData(nValue);
            m_strData = m_strDword;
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
        m_nType = REG_BINARY;
        if (nPos < strData.size() && strData[nPos] == '(')
        {
            const std::size_t nClose = strData.find(')', nPos);
            if (nClose == std::string_view::npos ||
                !ParseHexNumber(strData.substr(nPos + 1, nClose - nPos - 1), m_nType))
                return Fail("unknown type");
            nPos = nClose + 1;
        }
        if (nPos >= strData.size() || strData[nPos] != ':')
            return Fail("unknown type");
        // Version 5.00 writes the text types' data in UTF-16; the store's
        // texts are 8-bit (UTF-8).
        const bool bUtf16 =
            m_bVersion5 && (m_nType == REG_SZ || m_nType == REG_EXPAND_SZ || m_nType == REG_MULTI_SZ);
        CDataOut out;
        if (bUtf16 && m_pText == nullptr)
            out.IntoBuffer(m_strUtf16);  // checked by decoding it
        else
            StartData(out, strData.substr(nPos + 1));
        // The pieces are read where they lie, never joined: each character
        // of the file is looked at once.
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
                    if (out.Size() >= CRegFileParser::MAX_DATA_BYTES)
                        return Fail("the value's data is larger than 16 MiB");
                    out.Push(static_cast<char>((nHigh << 4) | nLow));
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
        m_strData = out.View();
        if (bUtf16)
        {
            if (!CUtf16Decoder::Decode(m_strData.data(), m_strData.size(), m_strUtf8))
                return Fail("the UTF-16 text data is not valid");
            if (m_strUtf8.size() > CRegFileParser::MAX_DATA_BYTES)
                return Fail("the value's data is larger than 16 MiB");
            m_strData = m_strUtf8;
        }
        return true;
    }

    // The data of the value that strFrom (within the text) begins with goes
    // over the text from there, or nowhere when the text is only checked.
    void StartData(CDataOut& out, std::string_view strFrom)
    {
        if (m_pText == nullptr)
        {
            out.Nowhere();
            return;
        }
        // The line as an error quotes it, before its data is written over.
        m_strLineKept.assign(m_strLine.substr(0, QUOTED_LINE_MAX + 1));
        m_bLineKept = true;
        out.IntoText(m_pText + (strFrom.data() - m_strText.data()));
    }

    bool FailHex() { return Fail("hex data must be pairs of hexadecimal digits separated by commas"); }

    CLineReader m_reader;
    const std::string_view m_strText;
    char* const m_pText;
    CRegFileSink* const m_pSink;
    std::string& m_strError;
    const std::string m_strSubtree;
    bool m_bVersion5 = false;
    bool m_bHaveKey = false;
    std::size_t m_nLine = 0;
    std::string_view m_strLine;  // the value's first physical line, for errors
    std::string m_strLineKept;   // as much of it as an error quotes, once written over
    bool m_bLineKept = false;
    // The value being read; the buffers are reused from value to value.
    std::string m_strName;
    std::uint32_t m_nType = 0;
    std::string_view m_strData;  // in the text or in one of the buffers
    std::string m_strDword;
    std::string m_strUtf16;      // hex data in UTF-16 that is only checked
    std::string m_strUtf8;       // the same data as UTF-8
};
}

bool CRegFileParser::Parse(std::span<char> text, CRegFileSink& sink, std::string& strError)
{
    strError.clear();
    return CParser(std::string_view(text.data(), text.size()), text.data(), &sink, strError).Run();
}

bool CRegFileParser::Check(std::string_view strText, std::string& strError)
{
    strError.clear();
    return CParser(strText, nullptr, nullptr, strError).Run();
}
