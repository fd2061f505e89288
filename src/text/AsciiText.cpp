#include "text/AsciiText.h"

#include <algorithm>

namespace
{
bool SameNoCase(char chA, char chB)
{
    return ToLowerAscii(chA) == ToLowerAscii(chB);
}
}  // namespace

char ToLowerAscii(char ch)
{
    return (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
}

int HexDigitValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    const char chLower = ToLowerAscii(ch);
    if (chLower >= 'a' && chLower <= 'f')
        return chLower - 'a' + 10;
    return -1;
}

bool EqualsNoCase(std::string_view strA, std::string_view strB)
{
    return strA.size() == strB.size() && std::equal(strA.begin(), strA.end(), strB.begin(), SameNoCase);
}

bool StartsWithNoCase(std::string_view strText, std::string_view strPrefix)
{
    return strText.size() >= strPrefix.size() && EqualsNoCase(strText.substr(0, strPrefix.size()), strPrefix);
}

std::size_t FindNoCase(std::string_view strText, std::string_view strPattern)
{
    const auto it = std::search(strText.begin(), strText.end(), strPattern.begin(), strPattern.end(), SameNoCase);
    return it == strText.end() && !strPattern.empty() ? std::string::npos
                                                       : static_cast<std::size_t>(it - strText.begin());
}

std::string_view TrimRight(std::string_view strText, std::string_view strChars)
{
    const std::size_t nLast = strText.find_last_not_of(strChars);
    return nLast == std::string_view::npos ? std::string_view() : strText.substr(0, nLast + 1);
}

std::string_view TrimLeft(std::string_view strText, std::string_view strChars)
{
    const std::size_t nFirst = strText.find_first_not_of(strChars);
    return nFirst == std::string_view::npos ? std::string_view() : strText.substr(nFirst);
}
