// Byte-string helpers for protocol and file text: case folding of the ASCII
// letters only (bytes above 127 and the locale play no part) and trimming.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The ASCII blanks: space, tab, CR, LF, form feed, vertical tab.
inline constexpr std::string_view ASCII_BLANKS = " \t\r\n\f\v";

// 'A'..'Z' become 'a'..'z'; every other byte stays.
char ToLowerAscii(char ch);

// The value of a hexadecimal digit of either case, or -1 for any other byte.
int HexDigitValue(char ch);

// True when both texts have the same length and the same bytes, the letters
// a-z and A-Z compared regardless of case.
bool EqualsNoCase(std::string_view strA, std::string_view strB);
// True when strText begins with strPrefix, compared as EqualsNoCase does.
bool StartsWithNoCase(std::string_view strText, std::string_view strPrefix);

// Position of the first occurrence of strPattern in strText, or std::string::npos.
// The letters a-z and A-Z match regardless of case; every other byte must match
// exactly. An empty pattern is found at 0.
std::size_t FindNoCase(std::string_view strText, std::string_view strPattern);

// The part of strText without the bytes of strChars at its end (TrimRight)
// or at its start (TrimLeft): a view into strText.
std::string_view TrimRight(std::string_view strText, std::string_view strChars = ASCII_BLANKS);
std::string_view TrimLeft(std::string_view strText, std::string_view strChars = ASCII_BLANKS);
