// Header extraction and decoding: what a header value becomes on the notice.
// The source is UTF-8, so the expected texts are written as they read.
#include "headers/HeaderDecode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace std::string_literals;

namespace
{

// One row of a table: a name, the input and the expected text.
struct SRow
{
    const char* pszName;
    std::string strIn;
    std::string strOut;
};

void PrintTo(const SRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

std::string RowName(const testing::TestParamInfo<SRow>& info)
{
    return info.param.pszName;
}

// ---------------------------------------------------------------- DecodeHeaderText

class DecodeHeaderTextTest : public testing::TestWithParam<SRow>
{
};

TEST_P(DecodeHeaderTextTest, GivesTheTextAMailProgramShows)
{
    EXPECT_EQ(DecodeHeaderText(GetParam().strIn), GetParam().strOut);
}

// RFC 2047's own examples (section 8), as the header values they are.
const SRow s_aRfcExamples[] = {
    {"KeithMoore", " =?US-ASCII?Q?Keith_Moore?= <moore@cs.utk.edu>", "Keith Moore <moore@cs.utk.edu>"},
    {"KeldJornSimonsen", " =?ISO-8859-1?Q?Keld_J=F8rn_Simonsen?= <keld@dkuug.dk>",
     "Keld Jørn Simonsen <keld@dkuug.dk>"},
    {"AndrePirard", " =?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>", "André Pirard <PIRARD@vm1.ulg.ac.be>"},
    {"TwoCharsetsFolded",
     " =?ISO-8859-1?B?SWYgeW91IGNhbiByZWFkIHRoaXMgeW8=?=\r\n    =?ISO-8859-2?B?dSB1bmRlcnN0YW5kIHRoZSBleGFtcGxlLg==?=",
     "If you can read this you understand the example."},
    {"OlleJarnefors", " =?ISO-8859-1?Q?Olle_J=E4rnefors?= <ojarnef@admin.kth.se>",
     "Olle Järnefors <ojarnef@admin.kth.se>"},
    {"HebrewComment", " Nathaniel Borenstein <nsb@thumper.bellcore.com>\r\n    (=?iso-8859-8?b?7eXs+SDv4SDp7Oj08A==?=)",
     "Nathaniel Borenstein <nsb@thumper.bellcore.com>    (םולש ןב ילטפנ)"},
    {"OneWord", "(=?ISO-8859-1?Q?a?=)", "(a)"},
    {"WordThenText", "(=?ISO-8859-1?Q?a?= b)", "(a b)"},
    {"TwoWordsOneSpace", "(=?ISO-8859-1?Q?a?= =?ISO-8859-1?Q?b?=)", "(ab)"},
    {"TwoWordsTwoSpaces", "(=?ISO-8859-1?Q?a?=  =?ISO-8859-1?Q?b?=)", "(ab)"},
    {"TwoWordsFolded", "(=?ISO-8859-1?Q?a?=\r\n    =?ISO-8859-1?Q?b?=)", "(ab)"},
    {"UnderscoreIsSpace", "(=?ISO-8859-1?Q?a_b?=)", "(a b)"},
    {"SpaceInsideTheSecondWord", "(=?ISO-8859-1?Q?a?= =?ISO-8859-2?Q?_b?=)", "(a b)"},
};
INSTANTIATE_TEST_SUITE_P(Rfc2047Examples, DecodeHeaderTextTest, testing::ValuesIn(s_aRfcExamples), RowName);

// Each charset through the C library, in both encodings.
const SRow s_aCharsets[] = {
    {"Utf8B", " =?UTF-8?B?SsO2cmcgTcO8bGxlcg==?=", "Jörg Müller"},
    {"Utf8Q", " =?utf-8?q?J=C3=B6rg_M=C3=BCller?=", "Jörg Müller"},
    {"Latin1Q", " =?ISO-8859-1?Q?Gr=FC=DFe_aus_M=FCnchen?=", "Grüße aus München"},
    {"Latin1B", " =?iso-8859-1?b?R3L832UgYXVzIE38bmNoZW4=?=", "Grüße aus München"},
    // ISO-8859-1's C1 range read as windows-1252, as mail programs read it.
    {"Latin1SmartQuotes", " =?iso-8859-1?Q?=93Hi=94?=", "“Hi”"},
    {"Latin2", " =?ISO-8859-2?Q?Za=BF=F3=B3=E6_g=EA=B6l=B1_ja=BC=F1?=", "Zażółć gęślą jaźń"},
    {"Latin9Euro", " =?ISO-8859-15?Q?Preis:_5_=A4?=", "Preis: 5 €"},
    {"Windows1252", " =?windows-1252?B?k0hplCCWIG9r?=", "“Hi” – ok"},
    {"Koi8R", " =?KOI8-R?Q?=F0=D2=C9=D7=C5=D4,_=CD=C9=D2?=", "Привет, мир"},
    {"Iso2022Jp", " =?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?=", "こんにちは"},
    {"Gb2312", " =?gb2312?B?xOO6w8rAvec=?=", "你好世界"},
    {"LanguageSuffix", " =?utf-8*en?Q?Hello_World?=", "Hello World"},
    {"LanguageSuffixLatin1", " =?ISO-8859-1*de?Q?Gr=FC=DFe?=", "Grüße"},
    {"LanguageSuffixWithRegion", " =?utf-8*es-ES?Q?Se=C3=B1or_Mu=C3=B1oz?=", "Señor Muñoz"},
    // An unknown charset keeps valid UTF-8 and reads anything else as windows-1252.
    {"UnknownCharsetUtf8Bytes", " =?x-unknown?Q?Caf=C3=A9?=", "Café"},
    {"UnknownCharsetOtherBytes", " =?x-unknown?Q?Caf=E9_=80?=", "Café €"},
    // Bytes a charset does not have: the same rule.
    {"InvalidInCharset", " =?us-ascii?Q?Caf=E9?=", "Café"},
    {"InvalidUtf8", " =?utf-8?Q?Caf=E9?=", "Café"},
    {"CutShortIso2022Jp", " =?ISO-2022-JP?Q?=1B$B$?=", "$B$"},
    // A character split over two words of one charset comes out whole.
    {"CharacterSplitOverWords", " =?utf-8?Q?Caf=C3?= =?utf-8?Q?=A9?=", "Café"},
    {"SplitIso2022JpWords", " =?ISO-2022-JP?B?GyRCJDMkcw==?= =?ISO-2022-JP?B?JEskQSRPGyhC?=", "こんにちは"},
};
INSTANTIATE_TEST_SUITE_P(Charsets, DecodeHeaderTextTest, testing::ValuesIn(s_aCharsets), RowName);

// Encoded words among other text, and words that are not well formed.
const SRow s_aWords[] = {
    {"Plain", " Hello world", "Hello world"},
    {"Empty", "", ""},
    {"BlanksOnly", " \t  ", ""},
    {"EveryWordDecoded", " =?utf-8?Q?a?= x =?utf-8?Q?b?= y =?utf-8?B?Yw==?=", "a x b y c"},
    {"TextBeforeAndAfter", " Re: =?iso-8859-1?Q?Caf=E9?= tomorrow", "Re: Café tomorrow"},
    {"LowerCaseEncodingAndHex", " =?iso-8859-1?q?=e9t=e9?=", "été"},
    {"LowerCaseB", " =?utf-8?b?SGk=?=", "Hi"},
    {"Base64WithoutPadding", " =?utf-8?B?SGVsbG8?=", "Hello"},
    {"WordsWithoutSpaceBetween", "=?utf-8?Q?a?==?utf-8?Q?b?=", "ab"},
    {"WordInsideText", "x=?utf-8?Q?a?=y", "xay"},
    {"BadQEscapeKept", " =?utf-8?Q?a=G1?= b", "=?utf-8?Q?a=G1?= b"},
    {"QEqualsAtEnd", " =?utf-8?Q?abc=?=", "=?utf-8?Q?abc=?="},
    {"BadBase64Kept", " =?utf-8?B?SG*k?=", "=?utf-8?B?SG*k?="},
    {"Base64ImpossibleLength", " =?utf-8?B?SGVsb?=", "=?utf-8?B?SGVsb?="},
    {"UnknownEncodingKept", " =?utf-8?X?abc?= tail", "=?utf-8?X?abc?= tail"},
    {"NoCloserKept", " =?utf-8?B?SGVsbG8", "=?utf-8?B?SGVsbG8"},
    {"BlankInsideKept", " =?utf-8?Q?a b?=", "=?utf-8?Q?a b?="},
    {"EmptyCharsetKept", " =?*en?Q?a?= =??Q?b?=", "=?*en?Q?a?= =??Q?b?="},
    // Encoded text is one character at least.
    {"EmptyQTextKept", " a =?utf-8?Q?\?= b", "a =?utf-8?Q?\?= b"},
    {"EmptyBTextKept", " =?utf-8?B?\?=", "=?utf-8?B?\?="},
    // A charset is a token: none of RFC 2047's especials in it, neither in a
    // language suffix (and no iconv options such as "//IGNORE" reach iconv).
    {"CharsetWithSlashesKept", " =?utf-8//IGNORE?Q?x?=", "=?utf-8//IGNORE?Q?x?="},
    {"CharsetWithOptionsKept", " =?utf-8//TRANSLIT?Q?Caf=E9?= =?utf-8?Q?ok?=", "=?utf-8//TRANSLIT?Q?Caf=E9?= ok"},
    {"CharsetWithDotKept", " =?ANSI_X3.4-1968?Q?x?=", "=?ANSI_X3.4-1968?Q?x?="},
    {"CharsetWithColonKept", " =?ISO_8859-1:1987?Q?x?=", "=?ISO_8859-1:1987?Q?x?="},
    {"CharsetWithEqualsKept", " =?utf=8?Q?x?=", "=?utf=8?Q?x?="},
    {"CharsetWithParenthesesKept", " =?utf(8)?Q?x?=", "=?utf(8)?Q?x?="},
    {"CharsetWithAtSignKept", " =?utf@8?B?SGk=?=", "=?utf@8?B?SGk=?="},
    {"CharsetWithQuoteKept", " =?\"utf-8\"?Q?x?=", "=?\"utf-8\"?Q?x?="},
    {"CharsetWithBracketsKept", " =?[utf-8]?Q?x?=", "=?[utf-8]?Q?x?="},
    {"CharsetWith8BitByteKept", " =?utf-\xC3\xA9?Q?x?=", "=?utf-é?Q?x?="},
    {"LanguageSuffixWithDotKept", " =?utf-8*e.s?Q?x?=", "=?utf-8*e.s?Q?x?="},
    {"OpenerOnly", " =?", "=?"},
    // A malformed word is text: the blank after it stays.
    {"MalformedThenWord", " =?utf-8?Q?=ZZ?= =?utf-8?Q?ok?=", "=?utf-8?Q?=ZZ?= ok"},
    {"OpenerBeforeAWord", " =?=?utf-8?Q?a?=", "=?a"},
    // Raw 8-bit text: UTF-8 when it all is, else windows-1252.
    {"RawUtf8", " Grüße aus München", "Grüße aus München"},
    {"RawWindows1252", " Gr\xFC\xDF" "e aus M\xFCnchen", "Grüße aus München"},
    {"RawWidestCase", "\x80\x80", "€€"},
    {"RawMixedWithWord", " \xE9t\xE9 =?utf-8?Q?=C3=A9?=", "été é"},
    // Folded, trimmed, controls and direction marks.
    {"FoldedCrLf", " Lunch\r\n at noon", "Lunch at noon"},
    {"FoldedBareLf", " Lunch\n\tat noon", "Lunch at noon"},
    {"LineEndRemoved", " plain\r\n", "plain"},
    {"ControlsBecomeSpaces", " a\x01" "b\x7F" "c\tEnd", "a b c End"},
    {"ZeroByteBecomesSpace", " =?utf-8?Q?ab=00cd?=", "ab cd"},
    {"EncodedLineBreakBecomesSpace", " =?utf-8?Q?Line=0D=0Abreak?=", "Line  break"},
    {"C1BecomesSpace", " =?utf-8?Q?a=C2=85b?=", "a b"},
    {"BidiOverride", " =?utf-8?Q?evil=E2=80=AEgpj.exe?=", "evil gpj.exe"},
    {"BidiIsolates", " a\xE2\x81\xA6" "b\xE2\x81\xA9" "c", "a b c"},
    {"BidiEmbeddingsAtEnds", " \xE2\x80\xAA" "x\xE2\x80\xAC ", "x"},
    {"LineSeparator", " =?utf-8?Q?one=E2=80=A8two?=", "one two"},
};
INSTANTIATE_TEST_SUITE_P(Words, DecodeHeaderTextTest, testing::ValuesIn(s_aWords), RowName);

// ---------------------------------------------------------------- SenderDisplayName

class SenderDisplayNameTest : public testing::TestWithParam<SRow>
{
};

TEST_P(SenderDisplayNameTest, GivesTheNameElseTheAddress)
{
    EXPECT_EQ(SenderDisplayName(GetParam().strIn), GetParam().strOut);
}

const SRow s_aSenders[] = {
    {"NameAndAddress", " Ann Smith <ann@example.org>", "Ann Smith"},
    {"QuotedName", " \"Smith, Ann \\\"A.\\\"\" <ann@example.org>", "Smith, Ann \"A.\""},
    {"EncodedName", " =?utf-8?B?QWxpY2UgTMOzcGV6?= <alice@example.org>", "Alice López"},
    {"EncodedInsideQuotes", " \"=?iso-8859-1?Q?Andr=E9?=\" <andre@example.org>", "André"},
    {"AddressOnly", " <bob@example.org>", "bob@example.org"},
    {"BareAddress", " bob@example.org", "bob@example.org"},
    {"BareAddressWithComment", " bob@example.org (Bob (the builder))", "Bob (the builder)"},
    {"EmptyQuotedName", " \"\" <bob@example.org>", "bob@example.org"},
    {"CommentInPhraseLeftOut", " Ann (work) <ann@example.org>", "Ann"},
    {"Folded", " =?utf-8?Q?J=C3=B6rg?=\r\n <jorg@example.org>", "Jörg"},
    {"BidiInName", " \"PayPal\xE2\x80\xAE\" <x@example.org>", "PayPal"},
    {"Empty", "", ""},
};
INSTANTIATE_TEST_SUITE_P(Senders, SenderDisplayNameTest, testing::ValuesIn(s_aSenders), RowName);

// ---------------------------------------------------------------- HeaderField

struct SFieldRow
{
    const char* pszName;
    std::string strHeader;
    std::string strField;
    std::optional<std::string> strValue;
};

void PrintTo(const SFieldRow& row, std::ostream* pOut)
{
    *pOut << row.pszName;
}

class HeaderFieldTest : public testing::TestWithParam<SFieldRow>
{
};

TEST_P(HeaderFieldTest, FindsTheFieldAtALineStart)
{
    EXPECT_EQ(HeaderField(GetParam().strHeader, GetParam().strField), GetParam().strValue);
}

const SFieldRow s_aFields[] = {
    {"First", "From: a@b\r\nSubject: hi\r\n", "From", " a@b"},
    {"Later", "From: a@b\r\nSubject: hi\r\n", "Subject", " hi"},
    {"AnyCase", "FROM: a@b\r\nsubject: hi\r\n", "Subject", " hi"},
    {"BlankBeforeColon", "Subject : hi\r\n", "Subject", " hi"},
    {"NotInsideAnotherName", "Resent-From: list@x\r\nFrom: a@b\r\n", "From", " a@b"},
    {"NotALongerName", "From-Address: x\r\nFrom: a@b\r\n", "From", " a@b"},
    {"NotInsideAValue", "X-Note: From: fake\r\nFrom: a@b\r\n", "From", " a@b"},
    {"FirstOfTwo", "Subject: one\r\nSubject: two\r\n", "Subject", " one"},
    {"Folded", "Subject: one\r\n  two\r\n\tthree\r\nFrom: a\r\n", "Subject", " one\r\n  two\r\n\tthree"},
    {"BareLineFeeds", "From: a@b\nSubject: s\n  more\n", "Subject", " s\n  more"},
    {"LastLineWithoutEnd", "Subject: s", "Subject", " s"},
    {"EmptyValue", "Subject:\r\nFrom: a\r\n", "Subject", ""},
    {"Missing", "From: a@b\r\n", "Subject", std::nullopt},
    {"BodyIsNoHeader", "From: a@b\r\n\r\nSubject: in the body\r\n", "Subject", std::nullopt},
    {"Empty", "", "From", std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Fields, HeaderFieldTest, testing::ValuesIn(s_aFields),
                         [](const testing::TestParamInfo<SFieldRow>& info) { return info.param.pszName; });

// ---------------------------------------------------------------- bounds

TEST(DecodeHeaderTextBounds, NeverMoreThanThreeBytesForEachByte)
{
    // The widest raw reading, a long run of encoded words, and a word whose
    // charset would give more than its share: all within the bound, all UTF-8.
    const std::string aValues[] = {
        std::string(4096, '\x80'),
        [] {
            std::string str;
            for (int i = 0; i < 2000; ++i)
                str += "=?koi8-r?Q?=F0?= ";
            return str;
        }(),
        [] {
            // Each byte 0x82 is four Tamil characters, twelve bytes of UTF-8.
            std::string str = " =?TSCII?B?";
            for (int i = 0; i < 100; ++i)
                str += "goKC";
            return str + "?=";
        }(),
    };
    for (const std::string& strValue : aValues)
    {
        const std::string strText = DecodeHeaderText(strValue);
        EXPECT_LE(strText.size(), 3 * strValue.size());
        EXPECT_FALSE(strText.empty());
    }
}

TEST(FindNoCaseTest, MatchesAsciiLettersRegardlessOfCase)
{
    EXPECT_EQ(FindNoCase("abc=?Q?def", "?q?"), 4u);
    EXPECT_EQ(FindNoCase("abc", ""), 0u);
    EXPECT_EQ(FindNoCase("ab", "abc"), std::string::npos);
    // Only a-z and A-Z fold, not "[" and "{" nor the bytes of the upper half.
    EXPECT_EQ(FindNoCase("{", "["), std::string::npos);
    EXPECT_EQ(FindNoCase("\xE9", "\xC9"), std::string::npos);
    EXPECT_EQ(FindNoCase("xxFROM:", "from:"), 2u);
}

} // namespace
