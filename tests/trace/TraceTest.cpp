// The trace on standard error: one line per entry, and nothing in a text that
// a terminal would take as a command.
#include "core/CTrace.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

TEST(Trace, ServerTextReachesTheTerminalAsPrintableText)
{
    struct
    {
        const char* pszLabel;
        std::string strText;
        std::string strWritten;
    } const cases[] = {
        {"plain", "You got a new message from Ana", "You got a new message from Ana"},
        {"line breaks and backslashes", "a\r\nb\\c", "a\\r\\nb\\\\c"},
        {"retitle the terminal", "\x1b]0;owned\x07Subject", "\\x1b]0;owned\\x07Subject"},
        {"clear the screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
        {"tab, zero byte, DEL", "a\tb\0c\x7f"s, "a\\x09b\\x00c\\x7f"},
        {"C1 control sequence introducer in UTF-8", "x\xC2\x9B" "2Jy", "x\\xc2\\x9b2Jy"},
        {"a lone 8-bit CSI", "x\x9B" "2J", "x\\x9b2J"},
        {"printable UTF-8 stays", "Jos\xC3\xA9 \xC2\xA0 \xE2\x82\xAC \xF0\x9F\x93\xA7", "Jos\xC3\xA9 \xC2\xA0 \xE2\x82\xAC \xF0\x9F\x93\xA7"},
        {"overlong, surrogate, cut short", "\xC0\x80|\xED\xA0\x80|\xE2\x82", "\\xc0\\x80|\\xed\\xa0\\x80|\\xe2\\x82"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.pszLabel);
        CTrace::SetOn(true);
        ::testing::internal::CaptureStderr();
        CTrace::Write("notify", test.strText);
        const std::string strTrace = ::testing::internal::GetCapturedStderr();
        CTrace::SetOn(false);
        EXPECT_EQ(strTrace, "notify " + test.strWritten + "\n");
    }
}

TEST(Trace, EscapingCanKeepBackslashesForTextsThatAreOnlyRead)
{
    EXPECT_EQ(CTrace::Escape("[HKEY_CURRENT_USER\\Software]\x1b", true), "[HKEY_CURRENT_USER\\Software]\\x1b");
    EXPECT_EQ(CTrace::Escape("\\", false), "\\\\");
}
