// ASCII case folding and trimming: only the letters A-Z fold; trimming takes
// exactly the bytes it is given.
#include "text/AsciiText.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
TEST(AsciiText, ComparesLettersRegardlessOfCaseAndEveryOtherByteExactly)
{
    struct CCase
    {
        std::string strA;
        std::string strB;
        bool bEqual;
        bool bStarts;  // strA begins with strB
    };
    const CCase cases[] = {
        {"Software\\Microsoft", "SOFTWARE\\microsoft", true, true},
        {"Software\\Velmora\\Defaults", "software\\velmora", false, true},
        {"abc", "abcd", false, false},
        {"", "", true, true},
        {"x", "", false, true},
        // "[" and "{" differ by the case bit but are no letters.
        {"[", "{", false, false},
        // Latin-1 and UTF-8 bytes of the upper half do not fold.
        {"\xE9", "\xC9", false, false},
        {"\xC3\xA9", "\xC3\x89", false, false},
        // A zero byte is a byte like any other.
        {std::string("a\0b", 3), std::string("A\0B", 3), true, true},
        {std::string("a\0b", 3), "A", false, true},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.strA + " / " + c.strB);
        EXPECT_EQ(EqualsNoCase(c.strA, c.strB), c.bEqual);
        EXPECT_EQ(EqualsNoCase(c.strB, c.strA), c.bEqual);
        EXPECT_EQ(StartsWithNoCase(c.strA, c.strB), c.bStarts);
    }
}

TEST(AsciiText, ReadsHexDigitsOfEitherCaseAndNothingElse)
{
    const std::string strDigits = "0123456789abcdefABCDEF";
    const int anValues[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
    for (std::size_t n = 0; n < strDigits.size(); ++n)
        EXPECT_EQ(HexDigitValue(strDigits[n]), anValues[n]) << strDigits[n];
    for (const char ch : {'g', 'G', '/', ':', '@', '`', ' ', '\0', '\xE1'})
        EXPECT_EQ(HexDigitValue(ch), -1) << int(ch);
}

TEST(AsciiText, TrimsOnlyTheBytesItIsGiven)
{
    EXPECT_EQ(TrimRight("value \t\r"), "value");
    EXPECT_EQ(TrimRight(" \t\r\n\f\v"), "");
    EXPECT_EQ(TrimRight("a b  ", " "), "a b");
    EXPECT_EQ(TrimRight("a\r", " \t"), "a\r");
    EXPECT_EQ(TrimRight(std::string("a\0", 2)), std::string("a\0", 2));
    EXPECT_EQ(TrimLeft("  \tkey=1", " \t"), "key=1");
    EXPECT_EQ(TrimLeft("\nkey", " \t"), "\nkey");
    EXPECT_EQ(TrimLeft(""), "");
}
}  // namespace
