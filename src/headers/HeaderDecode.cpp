// Header extraction and decoding for the new-mail notice.
#include "headers/HeaderDecode.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace
{

constexpr char CR = '\r';
constexpr char LF = '\n';

// A charset converted to UTF-8 may not give more than this many bytes for each
// byte of the encoded word it came from; the fallback reading never does.
constexpr std::size_t MAX_GROWTH = 3;

// Longest charset name handed to iconv; real names are a few dozen bytes.
constexpr std::size_t MAX_CHARSET_NAME = 64;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A character of an RFC 2047 token (the charset and the encoding of an
// encoded word): printable ASCII other than the space and the especials
// ()<>@,;:"/[]?.= (the "*" of an RFC 2231 language suffix is one).
bool IsTokenChar(char c)
{
    static constexpr std::string_view s_strEspecials = "()<>@,;:\"/[]?.=";
    return c > 0x20 && c < 0x7F && s_strEspecials.find(c) == std::string_view::npos;
}

// Value of a base64 alphabet character, or -1.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

void AppendUtf8(std::string& strOut, std::uint32_t nCode)
{
    if (nCode < 0x80)
    {
        strOut += static_cast<char>(nCode);
    }
    else if (nCode < 0x800)
    {
        strOut += static_cast<char>(0xC0 | nCode >> 6);
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
    else if (nCode < 0x10000)
    {
        strOut += static_cast<char>(0xE0 | nCode >> 12);
        strOut += static_cast<char>(0x80 | (nCode >> 6 & 0x3F));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
    else
    {
        strOut += static_cast<char>(0xF0 | nCode >> 18);
        strOut += static_cast<char>(0x80 | (nCode >> 12 & 0x3F));
        strOut += static_cast<char>(0x80 | (nCode >> 6 & 0x3F));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
}

// The code point of the UTF-8 sequence at str[i], its length in nLength; false
// for a byte that starts no well-formed sequence (overlong forms, surrogates and
// values past U+10FFFF are not well-formed).
bool NextUtf8(std::string_view str, std::size_t i, std::uint32_t& nCode, std::size_t& nLength)
{
    const auto nLead = static_cast<unsigned char>(str[i]);
    if (nLead < 0x80)
    {
        nCode = nLead;
        nLength = 1;
        return true;
    }
    std::uint32_t nMin = 0;
    if (nLead >= 0xC2 && nLead <= 0xDF)
    {
        nLength = 2;
        nCode = nLead & 0x1F;
        nMin = 0x80;
    }
    else if (nLead >= 0xE0 && nLead <= 0xEF)
    {
        nLength = 3;
        nCode = nLead & 0x0F;
        nMin = 0x800;
    }
    else if (nLead >= 0xF0 && nLead <= 0xF4)
    {
        nLength = 4;
        nCode = nLead & 0x07;
        nMin = 0x10000;
    }
    else
    {
        return false;
    }
    if (str.size() - i < nLength)
        return false;
    for (std::size_t k = 1; k < nLength; ++k)
    {
        const auto nNext = static_cast<unsigned char>(str[i + k]);
        if ((nNext & 0xC0) != 0x80)
            return false;
        nCode = nCode << 6 | (nNext & 0x3F);
    }
    return nCode >= nMin && nCode <= 0x10FFFF && !(nCode >= 0xD800 && nCode <= 0xDFFF);
}

bool IsValidUtf8(std::string_view str)
{
    std::uint32_t nCode = 0;
    std::size_t nLength = 0;
    for (std::size_t i = 0; i < str.size(); i += nLength)
    {
        if (!NextUtf8(str, i, nCode, nLength))
            return false;
    }
    return true;
}

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined keep the
// C1 code of the same value. Every other byte is the Unicode character of its value.
constexpr std::uint16_t s_aWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::string FromWindows1252(std::string_view strBytes)
{
    std::string strOut;
    strOut.reserve(strBytes.size());
    for (const char c : strBytes)
    {
        const auto nByte = static_cast<unsigned char>(c);
        AppendUtf8(strOut, nByte >= 0x80 && nByte < 0xA0 ? s_aWindows1252High[nByte - 0x80] : nByte);
    }
    return strOut;
}

// Bytes whose charset is unknown or could not read them: kept when they are
// valid UTF-8, read as windows-1252 otherwise.
std::string FallbackText(std::string_view strBytes)
{
    return IsValidUtf8(strBytes) ? std::string(strBytes) : FromWindows1252(strBytes);
}

// A charset name reduced to its letters and digits, in lower case, for
// recognising the spellings of the few names read without iconv.
std::string CharsetKey(std::string_view strCharset)
{
    std::string strKey;
    for (const char c : strCharset)
    {
        const char cLower = ToLowerAscii(c);
        if ((cLower >= 'a' && cLower <= 'z') || (cLower >= '0' && cLower <= '9'))
            strKey += cLower;
    }
    return strKey;
}

bool IsUtf8Name(std::string_view strCharset)
{
    return CharsetKey(strCharset) == "utf8";
}

// ISO-8859-1 in its usual spellings, and windows-1252 itself: both are read
// with windows-1252's table, as mail programs read them.
bool IsWindows1252Name(std::string_view strCharset)
{
    static const char* const s_apszNames[] = {
        "iso88591", "iso885911987", "latin1", "l1", "isoir100", "cp819", "ibm819",
        "csisolatin1", "windows1252", "cp1252", "xcp1252",
    };
    const std::string strKey = CharsetKey(strCharset);
    return std::any_of(std::begin(s_apszNames), std::end(s_apszNames),
                       [&](const char* pszName) { return strKey == pszName; });
}

// Only plain names go to iconv: a name with "/" would carry iconv options
// (an encoded word's charset never has one; this guard stands on its own).
bool IsPlainCharsetName(std::string_view strCharset)
{
    if (strCharset.empty() || strCharset.size() > MAX_CHARSET_NAME)
        return false;
    return std::all_of(strCharset.begin(), strCharset.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.' || c == ':' || c == '+';
    });
}

// strBytes converted from strCharset to UTF-8 by the C library, into strOut.
// False when iconv does not know the charset, the bytes are not valid in it, or
// the result would pass nLimit bytes.
bool IconvToUtf8(const std::string& strCharset, std::string_view strBytes, std::size_t nLimit,
                 std::string& strOut)
{
    const iconv_t hConverter = iconv_open("UTF-8", strCharset.c_str());
    if (hConverter == reinterpret_cast<iconv_t>(-1))
        return false;
    struct CCloser
    {
        iconv_t h;
        ~CCloser() { iconv_close(h); }
    } closer{hConverter};

    strOut.clear();
    char aBuffer[1024];
    char* pIn = const_cast<char*>(strBytes.data());
    std::size_t nInLeft = strBytes.size();
    // The last round (no input) ends a stateful charset's shift state.
    for (bool bFlush = false;; bFlush = nInLeft == 0)
    {
        char* pOut = aBuffer;
        std::size_t nOutLeft = sizeof aBuffer;
        const std::size_t nResult = bFlush ? iconv(hConverter, nullptr, nullptr, &pOut, &nOutLeft)
                                           : iconv(hConverter, &pIn, &nInLeft, &pOut, &nOutLeft);
        const int nError = errno;
        strOut.append(aBuffer, static_cast<std::size_t>(pOut - aBuffer));
        if (strOut.size() > nLimit)
            return false;
        if (nResult == static_cast<std::size_t>(-1))
        {
            if (nError != E2BIG)
                return false;  // EILSEQ, or EINVAL for a sequence cut short
            continue;
        }
        if (bFlush)
            return true;
    }
}

// The decoded bytes of one or more adjacent encoded words of one charset, in
// UTF-8; nSource is the length of the words' text, which bounds the result.
std::string ConvertWord(const std::string& strCharset, std::string_view strBytes, std::size_t nSource)
{
    if (strBytes.empty())
        return {};
    if (IsWindows1252Name(strCharset))
        return FromWindows1252(strBytes);
    if (!IsUtf8Name(strCharset) && IsPlainCharsetName(strCharset))
    {
        std::string strOut;
        if (IconvToUtf8(strCharset, strBytes, nSource * MAX_GROWTH, strOut))
            return strOut;
    }
    return FallbackText(strBytes);
}

// "Q" encoded text: "_" is a space, "=" and two hex digits (either case) one
// byte. False for a "=" without two hex digits after it.
bool DecodeQ(std::string_view strText, std::string& strBytes)
{
    strBytes.clear();
    for (std::size_t i = 0; i < strText.size(); ++i)
    {
        const char c = strText[i];
        if (c == '_')
        {
            strBytes += ' ';
        }
        else if (c == '=')
        {
            if (strText.size() - i < 3)
                return false;
            const int nHigh = HexDigitValue(strText[i + 1]);
            const int nLow = HexDigitValue(strText[i + 2]);
            if (nHigh < 0 || nLow < 0)
                return false;
            strBytes += static_cast<char>(nHigh << 4 | nLow);
            i += 2;
        }
        else
        {
            strBytes += c;
        }
    }
    return true;
}

// "B" encoded text: base64 with at most two "=" of padding at its end (which
// may also be left out). False for any other character or a length no
// encoding gives.
bool DecodeB(std::string_view strText, std::string& strBytes)
{
    std::size_t nEnd = strText.size();
    for (int nPad = 0; nPad < 2 && nEnd > 0 && strText[nEnd - 1] == '='; ++nPad)
        --nEnd;
    if (nEnd % 4 == 1)
        return false;
    strBytes.clear();
    std::uint32_t nBits = 0;
    int nCount = 0;
    for (std::size_t i = 0; i < nEnd; ++i)
    {
        const int nValue = Base64Value(strText[i]);
        if (nValue < 0)
            return false;
        nBits = nBits << 6 | static_cast<std::uint32_t>(nValue);
        if (++nCount == 4)
        {
            strBytes += static_cast<char>(nBits >> 16 & 0xFF);
            strBytes += static_cast<char>(nBits >> 8 & 0xFF);
            strBytes += static_cast<char>(nBits & 0xFF);
            nBits = 0;
            nCount = 0;
        }
    }
    // Two characters carry one byte, three carry two.
    if (nCount == 2)
    {
        strBytes += static_cast<char>(nBits >> 4 & 0xFF);
    }
    else if (nCount == 3)
    {
        strBytes += static_cast<char>(nBits >> 10 & 0xFF);
        strBytes += static_cast<char>(nBits >> 2 & 0xFF);
    }
    return true;
}

// One encoded word "=?charset?E?text?=" at str[nAt]: its charset (without a
// language suffix), decoded bytes and end (just past its "?="). False when
// the text there is not a well-formed encoded word (RFC 2047 section 2): a
// charset that is empty or holds a character other than a token's (as
// "utf-8//IGNORE" does), an encoding other than B or Q, encoded text that is
// empty or holds a blank or a character outside printable ASCII, or text the
// encoding cannot decode.
bool ParseEncodedWord(std::string_view str, std::size_t nAt, std::string& strCharset, std::string& strBytes,
                      std::size_t& nEnd)
{
    // Charset: a token up to the next "?".
    std::size_t i = nAt + 2;
    const std::size_t nCharset = i;
    while (i < str.size() && str[i] != '?')
    {
        if (!IsTokenChar(str[i]))
            return false;
        ++i;
    }
    if (i == nCharset || str.size() - i < 3 || str[i + 2] != '?')
        return false;
    const char cEncoding = ToLowerAscii(str[i + 1]);
    if (cEncoding != 'b' && cEncoding != 'q')
        return false;
    std::string_view strName = str.substr(nCharset, i - nCharset);
    strName = strName.substr(0, strName.find('*'));  // RFC 2231 language: "utf-8*en"
    if (strName.empty())
        return false;

    // Encoded text: at least one printable ASCII character other than a blank
    // up to the first "?", which must begin the closer "?=".
    i += 3;
    const std::size_t nText = i;
    while (i < str.size() && str[i] != '?')
    {
        const auto nByte = static_cast<unsigned char>(str[i]);
        if (nByte <= 0x20 || nByte >= 0x7F)
            return false;
        ++i;
    }
    if (i == nText || str.size() - i < 2 || str[i + 1] != '=')
        return false;
    const std::string_view strText = str.substr(nText, i - nText);
    if (!(cEncoding == 'b' ? DecodeB(strText, strBytes) : DecodeQ(strText, strBytes)))
        return false;
    strCharset.assign(strName);
    nEnd = i + 2;
    return true;
}

bool SameCharset(std::string_view strA, std::string_view strB)
{
    return EqualsNoCase(strA, strB);
}

// The value with every line break that is followed by a blank removed.
std::string Unfold(std::string_view str)
{
    std::string strOut;
    strOut.reserve(str.size());
    for (std::size_t i = 0; i < str.size(); ++i)
    {
        const char c = str[i];
        if (c == CR || c == LF)
        {
            const std::size_t nBreak = c == CR && i + 1 < str.size() && str[i + 1] == LF ? 2 : 1;
            if (i + nBreak < str.size() && IsBlank(str[i + nBreak]))
            {
                i += nBreak - 1;
                continue;
            }
        }
        strOut += c;
    }
    return strOut;
}

bool IsHiddenOrControl(std::uint32_t nCode)
{
    return nCode < 0x20 || (nCode >= 0x7F && nCode <= 0x9F) || nCode == 0x2028 || nCode == 0x2029 ||
           (nCode >= 0x202A && nCode <= 0x202E) || (nCode >= 0x2066 && nCode <= 0x2069);
}

// Controls, separators and direction marks as spaces, blanks at both ends removed.
std::string CleanText(std::string_view strUtf8)
{
    std::string strOut;
    strOut.reserve(strUtf8.size());
    std::uint32_t nCode = 0;
    std::size_t nLength = 0;
    for (std::size_t i = 0; i < strUtf8.size(); i += nLength)
    {
        if (!NextUtf8(strUtf8, i, nCode, nLength))
        {
            // Not reached: every part is made valid before; a stray byte still
            // must not reach the screen.
            nCode = ' ';
            nLength = 1;
        }
        if (IsHiddenOrControl(nCode))
            strOut += ' ';
        else
            strOut.append(strUtf8.substr(i, nLength));
    }
    const std::size_t nFirst = strOut.find_first_not_of(' ');
    if (nFirst == std::string::npos)
        return {};
    strOut.erase(strOut.find_last_not_of(' ') + 1);
    strOut.erase(0, nFirst);
    return strOut;
}

// A piece of a header value: raw text, or the decoded bytes of adjacent
// encoded words in one charset.
struct CPiece
{
    bool bEncoded = false;
    std::string strCharset;
    std::string strBytes;
    std::size_t nSource = 0;  // length of the words' own text
};

} // namespace

std::optional<std::string> HeaderField(std::string_view strHeader, std::string_view strName)
{
    std::size_t nLine = 0;
    while (nLine < strHeader.size())
    {
        std::size_t nLineEnd = std::min(strHeader.find(LF, nLine), strHeader.size());
        std::string_view strLine = strHeader.substr(nLine, nLineEnd - nLine);
        if (!strLine.empty() && strLine.back() == CR)
            strLine.remove_suffix(1);
        if (strLine.empty())
            break;
        if (StartsWithNoCase(strLine, strName))
        {
            std::size_t nColon = strName.size();
            while (nColon < strLine.size() && IsBlank(strLine[nColon]))
                ++nColon;
            if (nColon < strLine.size() && strLine[nColon] == ':')
            {
                // The value runs on over every following line that starts with a blank.
                const std::size_t nStart = nLine + nColon + 1;
                std::size_t nEnd = nLine + strLine.size();
                while (nLineEnd + 1 < strHeader.size() && IsBlank(strHeader[nLineEnd + 1]))
                {
                    const std::size_t nNext = nLineEnd + 1;
                    nLineEnd = std::min(strHeader.find(LF, nNext), strHeader.size());
                    nEnd = nLineEnd;
                    if (nEnd > nNext && strHeader[nEnd - 1] == CR)
                        --nEnd;
                }
                return std::string(strHeader.substr(nStart, nEnd - nStart));
            }
        }
        nLine = nLineEnd + 1;
    }
    return std::nullopt;
}

std::string DecodeHeaderText(std::string strValue)
{
    const std::string strText = Unfold(strValue);

    // Cut the value into raw text and encoded words; white space between two
    // encoded words goes, and adjacent words of one charset are joined before
    // conversion, so that a character split across two words comes out whole.
    std::vector<CPiece> vecPieces;
    std::size_t nRawStart = 0;
    std::size_t nSearch = 0;
    std::string strCharset;
    std::string strBytes;
    for (std::size_t nAt = strText.find("=?"); nAt != std::string::npos; nAt = strText.find("=?", nSearch))
    {
        std::size_t nEnd = 0;
        if (!ParseEncodedWord(strText, nAt, strCharset, strBytes, nEnd))
        {
            nSearch = nAt + 1;
            continue;
        }
        const std::string_view strRaw = std::string_view(strText).substr(nRawStart, nAt - nRawStart);
        const bool bAfterWord = !vecPieces.empty() && vecPieces.back().bEncoded && nRawStart > 0;
        const bool bOnlyBlanks = std::all_of(strRaw.begin(), strRaw.end(), IsBlank);
        if (bAfterWord && bOnlyBlanks && SameCharset(vecPieces.back().strCharset, strCharset))
        {
            vecPieces.back().strBytes += strBytes;
            vecPieces.back().nSource += nEnd - nAt;
        }
        else
        {
            if (!strRaw.empty() && !(bAfterWord && bOnlyBlanks))
                vecPieces.push_back({false, {}, std::string(strRaw), strRaw.size()});
            vecPieces.push_back({true, strCharset, strBytes, nEnd - nAt});
        }
        nRawStart = nSearch = nEnd;
    }
    if (nRawStart < strText.size())
        vecPieces.push_back({false, {}, strText.substr(nRawStart), strText.size() - nRawStart});

    // Raw 8-bit text is UTF-8 only when all of it is.
    const bool bRawIsUtf8 = std::all_of(vecPieces.begin(), vecPieces.end(), [](const CPiece& piece) {
        return piece.bEncoded || IsValidUtf8(piece.strBytes);
    });
    std::string strResult;
    strResult.reserve(strText.size());
    for (const CPiece& piece : vecPieces)
    {
        if (piece.bEncoded)
            strResult += ConvertWord(piece.strCharset, piece.strBytes, piece.nSource);
        else if (bRawIsUtf8)
            strResult += piece.strBytes;
        else
            strResult += FromWindows1252(piece.strBytes);
    }
    return CleanText(strResult);
}

std::string SenderDisplayName(const std::string& strFromValue)
{
    const std::string strText = Unfold(strFromValue);
    std::string strPhrase;   // the text before "<", quotes removed, comments left out
    std::string strComment;  // the first comment's text
    std::string strAddress;  // inside "<" and ">"
    bool bAngle = false;
    bool bQuoted = false;
    bool bCommentTaken = false;
    int nDepth = 0;
    for (std::size_t i = 0; i < strText.size() && !bAngle; ++i)
    {
        char c = strText[i];
        const bool bEscape = (bQuoted || nDepth > 0) && c == '\\' && i + 1 < strText.size();
        if (bEscape)
            c = strText[++i];
        if (bQuoted)
        {
            if (c == '"' && !bEscape)
                bQuoted = false;
            else
                strPhrase += c;
        }
        else if (nDepth > 0)
        {
            if (!bEscape && c == '(')
                ++nDepth;
            else if (!bEscape && c == ')' && --nDepth == 0)
            {
                bCommentTaken = true;
                continue;
            }
            if (!bCommentTaken)
                strComment += c;
        }
        else if (c == '"')
        {
            bQuoted = true;
        }
        else if (c == '(')
        {
            nDepth = 1;
        }
        else if (c == '<')
        {
            const std::size_t nClose = strText.find('>', i + 1);
            strAddress = strText.substr(i + 1, nClose == std::string::npos ? std::string::npos : nClose - i - 1);
            bAngle = true;
        }
        else
        {
            strPhrase += c;
        }
    }
    if (bAngle)
    {
        std::string strName = DecodeHeaderText(strPhrase);
        return strName.empty() ? DecodeHeaderText(strAddress) : strName;
    }
    // A bare address, perhaps with the person's name in a comment after it.
    std::string strName = DecodeHeaderText(strComment);
    return strName.empty() ? DecodeHeaderText(strPhrase) : strName;
}
