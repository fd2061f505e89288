// Sealing and unsealing of stored texts, and the hexadecimal pair conversions.
#include "DeploymentSettings.h"
#include "sealing/Sealing.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace
{
const std::string s_strKey(VELMORA_SEAL_KEY, VELMORA_SEAL_KEY_BYTES);

std::string Seal(const std::string& strText)
{
    return SealTextWithKey(s_strKey, strText);
}

std::string Unseal(const std::string& strSealed)
{
    return UnsealTextWithKey(s_strKey, strSealed);
}

// Bytes 1..255 over and over, so that every non-zero byte value is sealed.
std::string TextOf(std::size_t nLength, unsigned nStart = 1)
{
    std::string strText;
    for (std::size_t i = 0; i < nLength; ++i)
        strText += static_cast<char>(1 + (nStart + i) % 255);
    return strText;
}

bool IsSealedForm(const std::string& strSealed)
{
    return strSealed.size() == 160 && strSealed.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

// Under the key of NIST SP 800-38A F.1.1 (ECB-AES128), its 64-byte plaintext
// (no zero byte in it) seals into its published ciphertext, upper case,
// followed by the enciphered zero block.
TEST(Sealing, MatchesTheEcbAes128Example)
{
    const std::string strKey("\x2b\x7e\x15\x16\x28\xae\xd2\xa6\xab\xf7\x15\x88\x09\xcf\x4f\x3c", 16);
    const std::string strText(
        "\x6b\xc1\xbe\xe2\x2e\x40\x9f\x96\xe9\x3d\x7e\x11\x73\x93\x17\x2a"
        "\xae\x2d\x8a\x57\x1e\x03\xac\x9c\x9e\xb7\x6f\xac\x45\xaf\x8e\x51"
        "\x30\xc8\x1c\x46\xa3\x5c\xe4\x11\xe5\xfb\xc1\x19\x1a\x0a\x52\xef"
        "\xf6\x9f\x24\x45\xdf\x4f\x9b\x17\xad\x2b\x41\x7b\xe6\x6c\x37\x10",
        64);
    const std::string strSealed = SealTextWithKey(strKey, strText);
    EXPECT_EQ(strSealed.substr(0, 128),
              "3AD77BB40D7A3660A89ECAF32466EF97"
              "F5D3D58503B9699DE785895A96FDBAAF"
              "43B1CD7F598ECE23881B00E3ED030688"
              "7B0C785E27E8AD3F8223207104725DD4");
    EXPECT_EQ(strSealed.substr(128), SealTextWithKey(strKey, "").substr(0, 32));
    EXPECT_EQ(UnsealTextWithKey(strKey, strSealed), strText);
}

TEST(Sealing, SealedFormIs160UpperCaseHexCharactersAndDeterministic)
{
    for (const std::string& strText :
         {std::string(), std::string("a"), std::string("pop.example.com"), std::string("p\xC3\xA4ss w\xC3\xB6rd"),
          TextOf(16), TextOf(17), TextOf(79), TextOf(80), TextOf(200)})
    {
        SCOPED_TRACE(strText.size());
        const std::string strSealed = Seal(strText);
        EXPECT_TRUE(IsSealedForm(strSealed)) << strSealed;
        EXPECT_EQ(Seal(strText), strSealed);
    }
    EXPECT_NE(Seal("a"), Seal("b"));
    EXPECT_NE(SealTextWithKey("0123456789ABCDEF", "a"), SealTextWithKey("0123456789ABCDEG", "a"));
}

// ECB over five 16-byte blocks: the structure the store's register names rely on.
TEST(Sealing, BlockStructure)
{
    const std::string strEmpty = Seal("");
    const std::string strGroup = strEmpty.substr(0, 32);
    EXPECT_EQ(strEmpty, strGroup + strGroup + strGroup + strGroup + strGroup);

    for (std::size_t n : {1u, 5u, 15u, 16u})
    {
        SCOPED_TRACE(n);
        EXPECT_EQ(Seal(TextOf(n)).substr(32), strEmpty.substr(32));
    }
    EXPECT_NE(Seal(TextOf(17)).substr(32), strEmpty.substr(32));

    const std::string strA = TextOf(16) + "first tail";
    const std::string strB = TextOf(16) + "another, longer tail of text";
    EXPECT_EQ(Seal(strA).substr(0, 32), Seal(strB).substr(0, 32));
    EXPECT_NE(Seal(strA).substr(32, 32), Seal(strB).substr(32, 32));
}

TEST(Sealing, RoundTripForEveryLengthUpTo80)
{
    for (std::size_t n = 0; n <= 80; ++n)
    {
        SCOPED_TRACE(n);
        for (unsigned nStart : {0u, 100u, 200u})
        {
            const std::string strText = TextOf(n, nStart);
            EXPECT_EQ(Unseal(Seal(strText)), strText);
        }
    }
}

// The text ends at its first zero byte and holds at most 80 bytes: a longer
// text is sealed as its first 80 bytes, so that what is sealed is exactly what
// unsealing gives back, and nothing lands beyond the 80-byte plain block.
TEST(Sealing, LongTextsAreCutTo80BytesAndZeroBytesEndTheText)
{
    const std::string strLong = TextOf(300);
    for (std::size_t n : {81u, 96u, 300u})
    {
        SCOPED_TRACE(n);
        EXPECT_EQ(Seal(strLong.substr(0, n)), Seal(strLong.substr(0, 80)));
        EXPECT_EQ(Unseal(Seal(strLong.substr(0, n))), strLong.substr(0, 80));
    }
    EXPECT_EQ(Seal(std::string("ab\0cd", 5)), Seal("ab"));
    EXPECT_EQ(Seal(std::string("\0secret", 7)), Seal(""));
}

// Unsealing reads 160 characters; positions past the end of a shorter input
// count as zero bytes, which end a pair's conversion; characters past the
// 160th are not read.
TEST(Unsealing, ShortLongAndMalformedInputs)
{
    const std::string strText = "user@example.org";
    const std::string strSealed = Seal(strText);

    for (std::size_t n : {0u, 1u, 2u, 31u, 32u, 33u, 100u, 159u})
    {
        SCOPED_TRACE(n);
        const std::string strShort = strSealed.substr(0, n);
        EXPECT_EQ(Unseal(strShort), Unseal(strShort + std::string(160 - n, '\0')));
        EXPECT_LE(Unseal(strShort).size(), 80u);
    }
    EXPECT_EQ(Unseal(""), Unseal(std::string(160, 'x')));
    EXPECT_EQ(Unseal(strSealed + "FFFFFFFF"), strText);
    EXPECT_EQ(Unseal(strSealed + std::string(1000, 'Z')), strText);

    std::string strLower = strSealed;
    for (char& c : strLower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(strLower, strSealed);
    EXPECT_NE(Unseal(strLower), strText);

    // Whatever the input, the result is at most 80 bytes without a zero byte.
    for (const std::string& strInput :
         {std::string(160, 'F'), std::string(160, '0'), std::string(400, '7'), std::string("\x80\xFF\x00 G", 5)})
    {
        const std::string strPlain = Unseal(strInput);
        EXPECT_LE(strPlain.size(), 80u);
        EXPECT_EQ(strPlain.find('\0'), std::string::npos);
    }
}

TEST(HexPairs, PairToByte)
{
    struct CCase
    {
        const char pair[2];
        unsigned nExpected;
    };
    const CCase cases[] = {
        {{'F', 'F'}, 255}, {{'0', 'A'}, 10}, {{'1', 'G'}, 1},  {{'G', '1'}, 0},  {{'f', 'f'}, 0},
        {{'0', '0'}, 0},   {{'9', 'F'}, 159}, {{'A', '0'}, 160}, {{' ', '1'}, 0},  {{'7', ' '}, 7},
        {{'\0', 'F'}, 0},  {{'3', '\0'}, 3},  {{'\x80', '1'}, 0}, {{'2', '\xC1'}, 2}, {{'a', 'B'}, 0},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.pair, 2));
        unsigned char nByte = 0x5A;
        HexPairToByte(c.pair, nByte);
        EXPECT_EQ(nByte, c.nExpected);
    }
}

TEST(HexPairs, ByteToPairAndBytesToText)
{
    struct CCase
    {
        unsigned char nByte;
        const char* pszPair;
    };
    const CCase cases[] = {{0x00, "00"}, {0x0A, "0A"}, {0x5F, "5F"}, {0xA5, "A5"}, {0xFF, "FF"}};
    for (const CCase& c : cases)
    {
        char out[3] = {'x', 'x', 'x'};
        ByteToHexPair(c.nByte, out);
        EXPECT_STREQ(out, c.pszPair);
        unsigned char nBack = 0;
        HexPairToByte(out, nBack);
        EXPECT_EQ(nBack, c.nByte);
    }

    const unsigned char bytes[] = {0x00, 0x7F, 0x80, 0xC3};
    std::string strOut = "left over";
    BytesToHexText(bytes, 4, strOut);
    EXPECT_EQ(strOut, "007F80C3");
    BytesToHexText(bytes, 0, strOut);
    EXPECT_EQ(strOut, "");
    strOut = "left over";
    BytesToHexText(bytes, -3, strOut);
    EXPECT_EQ(strOut, "");
}
}  // namespace
