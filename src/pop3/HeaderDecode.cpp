// Header extraction and decoding for the new-mail notice.
#include "pop3/HeaderDecode.h"

#include <algorithm>
#include <cstdint>

namespace
{

constexpr char CR = '\r';
constexpr char LF = '\n';
const std::string s_strOpener = "=?";
const std::string s_strCloser = "?=";
const std::string s_strQMarker = "?Q?";
const std::string s_strQMarkerEquals = "?Q?=";
const std::string s_strBMarker = "?B?";

// Value of an upper-case hex digit, or -1; a-f are not digits here.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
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

} // namespace

std::string CopyToLineEnd(std::size_t nStart, const std::string& strText)
{
    if (nStart >= strText.size())
        return std::string();
    const std::size_t nEnd = strText.find(CR, nStart);
    return strText.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
}

std::string DecodeHeaderText(std::string strValue)
{
    // A value that still carries its line end loses it.
    if (strValue.size() >= 2 && strValue[strValue.size() - 2] == CR)
        strValue.resize(strValue.size() - 2);

    const std::size_t nLead = std::min(strValue.find_first_not_of(' '), strValue.size());
    std::string strWord = strValue.substr(nLead);

    const std::size_t nOpener = FindNoCase(strWord, s_strOpener);
    if (nOpener == std::string::npos)
        return strValue;

    // The text before the word, without the value's leading blanks.
    const std::string strHead = strWord.substr(0, nOpener);
    strWord.erase(0, nOpener);
    const std::size_t nWordStart = nLead + nOpener; // where strWord begins in strValue

    // The closer. A Q word whose text starts with "=" would otherwise end at
    // the "?=" formed by its own marker, so the search starts past that "=".
    // Any "?Q?=" counts, also one in a later word; without a "?=" after it the
    // closer is that "=" itself.
    std::size_t nCloser = std::string::npos;
    if (const std::size_t nQ = FindNoCase(strWord, s_strQMarkerEquals); nQ != std::string::npos)
    {
        nCloser = FindNoCase(strWord.substr(nQ + 4), s_strCloser);
        nCloser = nCloser == std::string::npos ? nQ + 3 : nCloser + nQ + 4;
    }
    else
    {
        nCloser = FindNoCase(strWord, s_strCloser);
    }

    std::string strTail;
    if (nCloser != std::string::npos && nCloser >= 2)
    {
        // A closer taken at the "=" of the last byte leaves nothing after it.
        if (nCloser + 2 < strWord.size())
            strTail = strWord.substr(nCloser + 2);
        strWord.resize(nCloser);
        strValue.resize(nWordStart + nCloser);
    }

    std::string strDecoded;
    if (const std::size_t nMarker = FindNoCase(strWord, s_strQMarker); nMarker != std::string::npos)
    {
        const std::string strEncoded = strWord.substr(nMarker + 3);
        if (strEncoded.empty())
            return strValue;
        strDecoded = DecodeQuotedPrintable(strEncoded);
    }
    else if (const std::size_t nMarker = FindNoCase(strWord, s_strBMarker); nMarker != std::string::npos)
    {
        const std::string strEncoded = strWord.substr(nMarker + 3);
        if (strEncoded.empty())
            return strValue;
        strDecoded = DecodeBase64(strEncoded);
    }
    else
    {
        return strValue;
    }

    // Decoded bytes count up to their first zero byte.
    if (const std::size_t nZero = strDecoded.find('\0'); nZero != std::string::npos)
        strDecoded.resize(nZero);
    return strHead + strDecoded + strTail;
}

std::string DecodeQuotedPrintable(const std::string& strEncoded)
{
    std::string strResult;
    strResult.reserve(strEncoded.size());
    std::size_t i = 0;
    while (i < strEncoded.size())
    {
        const char c = strEncoded[i];
        if (c != '=')
        {
            strResult += c;
            ++i;
            continue;
        }
        if (strEncoded.size() - i < 3)
            break; // "=" with fewer than two bytes after it
        const char c1 = strEncoded[i + 1];
        const char c2 = strEncoded[i + 2];
        if (c1 == CR && c2 == LF)
        {
            i += 3; // soft line break
            continue;
        }
        const int nHigh = HexValue(c1);
        const int nLow = HexValue(c2);
        if (nHigh >= 0 && nLow >= 0)
        {
            strResult += static_cast<char>(nHigh << 4 | nLow);
            i += 3;
            continue;
        }
        ++i; // not an escape: drop the "=", read the two bytes again
    }
    return strResult;
}

std::string DecodeBase64(const std::string& strEncoded)
{
    std::string strResult;
    strResult.reserve(strEncoded.size() / 4 * 3 + 2);
    std::uint32_t nBits = 0;
    int nCount = 0;
    for (const char c : strEncoded)
    {
        if (c == '=')
            break;
        const int nValue = Base64Value(c);
        if (nValue < 0)
            continue;
        nBits = nBits << 6 | static_cast<std::uint32_t>(nValue);
        if (++nCount == 4)
        {
            strResult += static_cast<char>(nBits >> 16 & 0xFF);
            strResult += static_cast<char>(nBits >> 8 & 0xFF);
            strResult += static_cast<char>(nBits & 0xFF);
            nBits = 0;
            nCount = 0;
        }
    }
    // Two characters carry 12 bits (one byte), three carry 18 (two bytes).
    if (nCount == 2)
    {
        strResult += static_cast<char>(nBits >> 4 & 0xFF);
    }
    else if (nCount == 3)
    {
        strResult += static_cast<char>(nBits >> 10 & 0xFF);
        strResult += static_cast<char>(nBits >> 2 & 0xFF);
    }
    return strResult;
}
