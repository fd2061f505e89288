// Known-answer, mode, state and error tests of CRijndaelCipher.
#include "sealing/CRijndaelCipher.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;
using Mode = CRijndaelCipher::CipherMode;

Bytes FromHex(std::string_view strHex)
{
    Bytes bytes;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < strHex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(16 * nibble(strHex[i]) + nibble(strHex[i + 1])));
    return bytes;
}

Bytes RandomBytes(std::size_t nCount, unsigned nSeed)
{
    std::mt19937 generator(nSeed);
    Bytes bytes(nCount);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(generator());
    return bytes;
}

Bytes Encipher(CRijndaelCipher& cipher, const Bytes& in, Mode eMode)
{
    Bytes out(in.size());
    cipher.Encipher(in.data(), out.data(), in.size(), eMode);
    return out;
}

Bytes Decipher(CRijndaelCipher& cipher, const Bytes& in, Mode eMode)
{
    Bytes out(in.size());
    cipher.Decipher(in.data(), out.data(), in.size(), eMode);
    return out;
}

// A textbook Rijndael enciphering (FIPS-197 section 5, with Nb = 4, 6 or 8):
// byte by byte on a 4 x Nb state, no tables, the S-box from a brute-force
// field inverse and the affine map bit by bit. The oracle for the block sizes
// that have no published vectors.
std::uint8_t GfMultiply(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t nProduct = 0;
    for (int i = 0; i < 8; ++i)
    {
        if (b & (1 << i))
            nProduct ^= a;
        a = static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
    }
    return nProduct;
}

std::uint8_t TextbookSubByte(std::uint8_t a)
{
    std::uint8_t nInverse = 0;
    for (int b = 1; b < 256 && a != 0; ++b)
        if (GfMultiply(a, static_cast<std::uint8_t>(b)) == 1)
            nInverse = static_cast<std::uint8_t>(b);
    std::uint8_t nResult = 0;
    for (int i = 0; i < 8; ++i)
    {
        const int nBit = ((nInverse >> i) ^ (nInverse >> ((i + 4) % 8)) ^ (nInverse >> ((i + 5) % 8))
                          ^ (nInverse >> ((i + 6) % 8)) ^ (nInverse >> ((i + 7) % 8)) ^ (0x63 >> i)) & 1;
        nResult = static_cast<std::uint8_t>(nResult | (nBit << i));
    }
    return nResult;
}

Bytes TextbookEncipher(const Bytes& key, const Bytes& block)
{
    const int nk = static_cast<int>(key.size() / 4);
    const int nb = static_cast<int>(block.size() / 4);
    const int nr = std::max(nk, nb) + 6;
    const int shift[4] = {0, 1, nb == 8 ? 3 : 2, nb == 8 ? 4 : 3};

    std::vector<std::array<std::uint8_t, 4>> w(static_cast<std::size_t>(nb * (nr + 1)));
    for (int i = 0; i < nk; ++i)
        for (int j = 0; j < 4; ++j)
            w[i][j] = key[4 * i + j];
    std::uint8_t nRcon = 1;
    for (int i = nk; i < nb * (nr + 1); ++i)
    {
        std::array<std::uint8_t, 4> temp = w[i - 1];
        if (i % nk == 0)
        {
            temp = {TextbookSubByte(temp[1]), TextbookSubByte(temp[2]), TextbookSubByte(temp[3]),
                    TextbookSubByte(temp[0])};
            temp[0] ^= nRcon;
            nRcon = GfMultiply(nRcon, 2);
        }
        else if (nk > 6 && i % nk == 4)
        {
            for (auto& b : temp)
                b = TextbookSubByte(b);
        }
        for (int j = 0; j < 4; ++j)
            w[i][j] = static_cast<std::uint8_t>(w[i - nk][j] ^ temp[j]);
    }

    std::vector<std::array<std::uint8_t, 4>> state(static_cast<std::size_t>(nb));  // state[column][row]
    for (int c = 0; c < nb; ++c)
        for (int r = 0; r < 4; ++r)
            state[c][r] = block[4 * c + r];
    auto addRoundKey = [&](int nRound) {
        for (int c = 0; c < nb; ++c)
            for (int r = 0; r < 4; ++r)
                state[c][r] ^= w[nRound * nb + c][r];
    };
    addRoundKey(0);
    for (int nRound = 1; nRound <= nr; ++nRound)
    {
        for (auto& column : state)
            for (auto& b : column)
                b = TextbookSubByte(b);
        const auto before = state;
        for (int c = 0; c < nb; ++c)
            for (int r = 1; r < 4; ++r)
                state[c][r] = before[(c + shift[r]) % nb][r];
        if (nRound != nr)
        {
            for (auto& column : state)
            {
                const auto a = column;
                for (int r = 0; r < 4; ++r)
                    column[r] = static_cast<std::uint8_t>(GfMultiply(a[r], 2) ^ GfMultiply(a[(r + 1) % 4], 3)
                                                          ^ a[(r + 2) % 4] ^ a[(r + 3) % 4]);
            }
        }
        addRoundKey(nRound);
    }
    Bytes out(block.size());
    for (int c = 0; c < nb; ++c)
        for (int r = 0; r < 4; ++r)
            out[4 * c + r] = state[c][r];
    return out;
}

struct CSizes
{
    int nKeyBytes;
    int nBlockBytes;
    int nRounds;
};

// All nine combinations, with the number of rounds each must use.
const CSizes s_allSizes[] = {
    {16, 16, 10}, {16, 24, 12}, {16, 32, 14}, {24, 16, 12}, {24, 24, 12},
    {24, 32, 14}, {32, 16, 14}, {32, 24, 14}, {32, 32, 14},
};

const Mode s_allModes[] = {CRijndaelCipher::ModeEcb, CRijndaelCipher::ModeCbc, CRijndaelCipher::ModeCfb};

std::string Describe(const CSizes& sizes, Mode eMode)
{
    return "key " + std::to_string(sizes.nKeyBytes) + ", block " + std::to_string(sizes.nBlockBytes) + ", mode "
           + std::to_string(static_cast<int>(eMode));
}

// FIPS-197 Appendix C.1 to C.3: one plaintext under AES-128, -192 and -256.
TEST(CipherKnownAnswer, Fips197AppendixCBothDirections)
{
    struct CVector
    {
        const char* pszKey;
        const char* pszCipher;
    };
    const CVector vectors[] = {
        {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
    };
    const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
    for (const CVector& v : vectors)
    {
        SCOPED_TRACE(v.pszKey);
        const Bytes key = FromHex(v.pszKey);
        const Bytes expected = FromHex(v.pszCipher);
        CRijndaelCipher cipher;
        cipher.SetKey(key.data(), nullptr, static_cast<int>(key.size()), 16);

        Bytes out(16);
        cipher.EncipherBlock(plain.data(), out.data());
        EXPECT_EQ(out, expected);
        cipher.DecipherBlock(expected.data(), out.data());
        EXPECT_EQ(out, plain);

        EXPECT_EQ(Encipher(cipher, plain, CRijndaelCipher::ModeEcb), expected);
        EXPECT_EQ(Decipher(cipher, expected, CRijndaelCipher::ModeEcb), plain);
        EXPECT_EQ(TextbookEncipher(key, plain), expected) << "the oracle itself";
    }
}

// NIST SP 800-38A F.2.1/F.2.2 (CBC-AES128) and F.3.13/F.3.14 (CFB128-AES128),
// the initialisation vector given as the chain block.
TEST(CipherKnownAnswer, Sp800_38aCbcAndCfb128)
{
    const Bytes key = FromHex("2b7e151628aed2a6abf7158809cf4f3c");
    const Bytes iv = FromHex("000102030405060708090a0b0c0d0e0f");
    const Bytes plain = FromHex(
        "6bc1bee22e409f96e93d7e117393172a"
        "ae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52ef"
        "f69f2445df4f9b17ad2b417be66c3710");
    struct CVector
    {
        Mode eMode;
        const char* pszCipher;
    };
    const CVector vectors[] = {
        {CRijndaelCipher::ModeCbc,
         "7649abac8119b246cee98e9b12e9197d"
         "5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e22229516"
         "3ff1caa1681fac09120eca307586e1a7"},
        {CRijndaelCipher::ModeCfb,
         "3b3fd92eb72dad20333449f8e83cfb4a"
         "c8a64537a0b3a93fcde3cdad9f1ce58b"
         "26751f67a3cbb140b1808cf187a4f4df"
         "c04b05357c5d1c0eeac4c66f9ff7f2e6"},
    };
    for (const CVector& v : vectors)
    {
        SCOPED_TRACE(static_cast<int>(v.eMode));
        const Bytes expected = FromHex(v.pszCipher);
        CRijndaelCipher cipher;
        cipher.SetKey(key.data(), iv.data(), 16, 16);
        EXPECT_EQ(Encipher(cipher, plain, v.eMode), expected);
        cipher.SetKey(key.data(), iv.data(), 16, 16);
        EXPECT_EQ(Decipher(cipher, expected, v.eMode), plain);
    }
}

// Every key length and block size, in every mode: the blocks match the
// textbook oracle in ECB, and deciphering returns the input.
TEST(CipherModes, RoundTripForEverySizeAndMode)
{
    for (const CSizes& sizes : s_allSizes)
    {
        const Bytes key = RandomBytes(static_cast<std::size_t>(sizes.nKeyBytes), 1);
        const Bytes chain = RandomBytes(static_cast<std::size_t>(sizes.nBlockBytes), 2);
        const Bytes plain = RandomBytes(3 * static_cast<std::size_t>(sizes.nBlockBytes), 3);
        for (Mode eMode : s_allModes)
        {
            SCOPED_TRACE(Describe(sizes, eMode));
            CRijndaelCipher encipherer;
            encipherer.SetKey(key.data(), chain.data(), sizes.nKeyBytes, sizes.nBlockBytes);
            EXPECT_EQ(encipherer.Rounds(), sizes.nRounds);
            const Bytes sealed = Encipher(encipherer, plain, eMode);
            EXPECT_NE(sealed, plain);

            CRijndaelCipher decipherer;
            decipherer.SetKey(key.data(), chain.data(), sizes.nKeyBytes, sizes.nBlockBytes);
            EXPECT_EQ(Decipher(decipherer, sealed, eMode), plain);

            if (eMode == CRijndaelCipher::ModeEcb)
            {
                const Bytes firstBlock(plain.begin(), plain.begin() + sizes.nBlockBytes);
                const Bytes expected = TextbookEncipher(key, firstBlock);
                EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + sizes.nBlockBytes), expected);
                Bytes single(static_cast<std::size_t>(sizes.nBlockBytes));
                decipherer.DecipherBlock(expected.data(), single.data());
                EXPECT_EQ(single, firstBlock);
            }
        }
    }
}

TEST(CipherModes, UnknownModeValuesActAsEcb)
{
    const Bytes key = RandomBytes(16, 4);
    const Bytes plain = RandomBytes(48, 5);
    CRijndaelCipher cipher;
    cipher.SetKey(key.data(), RandomBytes(16, 6).data(), 16, 16);
    const Bytes ecb = Encipher(cipher, plain, CRijndaelCipher::ModeEcb);
    for (int nMode : {7, 3, -1})
    {
        SCOPED_TRACE(nMode);
        EXPECT_EQ(Encipher(cipher, plain, static_cast<Mode>(nMode)), ecb);
        EXPECT_EQ(Decipher(cipher, ecb, static_cast<Mode>(nMode)), plain);
    }
}

// The chain carries over from call to call; only SetKey sets it back.
TEST(CipherModes, ChainCarriesOverBetweenCallsUntilSetKey)
{
    for (const CSizes& sizes : {s_allSizes[0], s_allSizes[8]})
    {
        const auto nBlock = static_cast<std::size_t>(sizes.nBlockBytes);
        const Bytes key = RandomBytes(static_cast<std::size_t>(sizes.nKeyBytes), 7);
        const Bytes chain = RandomBytes(nBlock, 8);
        const Bytes plain = RandomBytes(3 * nBlock, 9);
        for (Mode eMode : {CRijndaelCipher::ModeCbc, CRijndaelCipher::ModeCfb})
        {
            SCOPED_TRACE(Describe(sizes, eMode));
            CRijndaelCipher cipher;
            cipher.SetKey(key.data(), chain.data(), sizes.nKeyBytes, sizes.nBlockBytes);
            const Bytes whole = Encipher(cipher, plain, eMode);

            cipher.SetKey(key.data(), chain.data(), sizes.nKeyBytes, sizes.nBlockBytes);
            Bytes pieces(plain.size());
            for (std::size_t i = 0; i < plain.size(); i += nBlock)
                cipher.Encipher(plain.data() + i, pieces.data() + i, nBlock, eMode);
            EXPECT_EQ(pieces, whole);

            cipher.SetKey(key.data(), chain.data(), sizes.nKeyBytes, sizes.nBlockBytes);
            Bytes deciphered(plain.size());
            for (std::size_t i = 0; i < plain.size(); i += nBlock)
                cipher.Decipher(whole.data() + i, deciphered.data() + i, nBlock, eMode);
            EXPECT_EQ(deciphered, plain);

            // Without a new SetKey the second call continues the chain.
            cipher.SetKey(key.data(), chain.data(), sizes.nKeyBytes, sizes.nBlockBytes);
            const Bytes first = Encipher(cipher, plain, eMode);
            EXPECT_NE(Encipher(cipher, plain, eMode), first);
        }
    }
}

// The output may be the input buffer itself: the same result as with two buffers.
TEST(CipherModes, InPlaceGivesTheSameResultAsSeparateBuffers)
{
    for (const CSizes& sizes : s_allSizes)
    {
        const auto nBlock = static_cast<std::size_t>(sizes.nBlockBytes);
        const Bytes key = RandomBytes(static_cast<std::size_t>(sizes.nKeyBytes), 10);
        const Bytes chain = RandomBytes(nBlock, 11);
        const Bytes plain = RandomBytes(4 * nBlock, 12);
        for (Mode eMode : s_allModes)
        {
            SCOPED_TRACE(Describe(sizes, eMode));
            CRijndaelCipher cipher;
            cipher.SetKey(key.data(), chain.data(), sizes.nKeyBytes, sizes.nBlockBytes);
            const Bytes expected = Encipher(cipher, plain, eMode);

            cipher.SetKey(key.data(), chain.data(), sizes.nKeyBytes, sizes.nBlockBytes);
            Bytes buffer = plain;
            cipher.Encipher(buffer.data(), buffer.data(), buffer.size(), eMode);
            EXPECT_EQ(buffer, expected);

            cipher.SetKey(key.data(), chain.data(), sizes.nKeyBytes, sizes.nBlockBytes);
            cipher.Decipher(buffer.data(), buffer.data(), buffer.size(), eMode);
            EXPECT_EQ(buffer, plain);

            buffer = plain;
            cipher.EncipherBlock(buffer.data(), buffer.data());
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + sizes.nBlockBytes), TextbookEncipher(key, Bytes(plain.begin(), plain.begin() + sizes.nBlockBytes)));
            cipher.DecipherBlock(buffer.data(), buffer.data());
            EXPECT_EQ(buffer, plain);
        }
    }
}

// Every misuse raises its own text, in the documented order of testing.
TEST(CipherErrors, EachMisuseRaisesItsText)
{
    const Bytes key = RandomBytes(32, 13);
    const Bytes chain = RandomBytes(32, 14);
    unsigned char data[64] = {};
    unsigned char out[64] = {};
    auto keyed = [&](int nBlock) {
        CRijndaelCipher cipher;
        cipher.SetKey(key.data(), chain.data(), 16, nBlock);
        return cipher;
    };
    struct CCase
    {
        const char* pszName;
        std::function<void()> fnCall;
        const char* pszText;
    };
    const CCase cases[] = {
        {"null key, bad lengths", [&] { CRijndaelCipher().SetKey(nullptr, chain.data(), 20, 20); }, "Empty key"},
        {"null key", [&] { CRijndaelCipher().SetKey(nullptr, chain.data(), 16, 16); }, "Empty key"},
        {"key 20, block 16", [&] { CRijndaelCipher().SetKey(key.data(), chain.data(), 20, 16); }, "Incorrect key length"},
        {"key 20, block 20", [&] { CRijndaelCipher().SetKey(key.data(), chain.data(), 20, 20); }, "Incorrect key length"},
        {"key 0", [&] { CRijndaelCipher().SetKey(key.data(), chain.data(), 0, 16); }, "Incorrect key length"},
        {"key -16", [&] { CRijndaelCipher().SetKey(key.data(), chain.data(), -16, 16); }, "Incorrect key length"},
        {"key 16, block 20", [&] { CRijndaelCipher().SetKey(key.data(), chain.data(), 16, 20); }, "Incorrect block length"},
        {"key 32, block 64", [&] { CRijndaelCipher().SetKey(key.data(), chain.data(), 32, 64); }, "Incorrect block length"},
        {"unkeyed EncipherBlock", [&] { CRijndaelCipher().EncipherBlock(data, out); }, "Object not Initialized"},
        {"unkeyed DecipherBlock", [&] { CRijndaelCipher().DecipherBlock(data, out); }, "Object not Initialized"},
        {"unkeyed Encipher", [&] { CRijndaelCipher().Encipher(data, out, 16, CRijndaelCipher::ModeEcb); }, "Object not Initialized"},
        {"unkeyed Decipher, bad length", [&] { CRijndaelCipher().Decipher(data, out, 17, CRijndaelCipher::ModeCbc); }, "Object not Initialized"},
        {"Encipher 0 bytes", [&] { keyed(16).Encipher(data, out, 0, CRijndaelCipher::ModeEcb); }, "Data not multiple of Block Size"},
        {"Encipher 17 bytes", [&] { keyed(16).Encipher(data, out, 17, CRijndaelCipher::ModeCbc); }, "Data not multiple of Block Size"},
        {"Decipher 17 bytes", [&] { keyed(16).Decipher(data, out, 17, CRijndaelCipher::ModeCfb); }, "Data not multiple of Block Size"},
        {"Decipher 0 bytes", [&] { keyed(16).Decipher(data, out, 0, CRijndaelCipher::ModeEcb); }, "Data not multiple of Block Size"},
        {"block 24, 16 bytes", [&] { keyed(24).Encipher(data, out, 16, CRijndaelCipher::ModeEcb); }, "Data not multiple of Block Size"},
        {"block 32, 48 bytes", [&] { keyed(32).Decipher(data, out, 48, CRijndaelCipher::ModeEcb); }, "Data not multiple of Block Size"},
    };
    for (const CCase& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        std::fill(std::begin(out), std::end(out), 0xAA);
        try
        {
            c.fnCall();
            ADD_FAILURE() << "no exception";
        }
        catch (const std::exception& e)
        {
            EXPECT_STREQ(e.what(), c.pszText);
        }
        EXPECT_EQ(std::count(std::begin(out), std::end(out), 0xAA), 64) << "output written before the error";
    }
}

// A failed SetKey leaves the object as it was: keyed with the old key and
// chain, or still unkeyed. A failed Encipher does not move the chain.
TEST(CipherErrors, FailuresLeaveTheObjectAsItWas)
{
    const Bytes keyA = RandomBytes(16, 15);
    const Bytes keyB = RandomBytes(32, 16);
    const Bytes chain = RandomBytes(32, 17);
    const Bytes plain = RandomBytes(32, 18);

    CRijndaelCipher reference;
    reference.SetKey(keyA.data(), chain.data(), 16, 16);
    const Bytes expected = Encipher(reference, plain, CRijndaelCipher::ModeCbc);

    CRijndaelCipher cipher;
    cipher.SetKey(keyA.data(), chain.data(), 16, 16);
    EXPECT_THROW(cipher.SetKey(keyB.data(), chain.data(), 20, 32), std::exception);
    EXPECT_THROW(cipher.SetKey(keyB.data(), keyB.data(), 32, 20), std::exception);
    EXPECT_THROW(cipher.SetKey(nullptr, keyB.data(), 32, 32), std::exception);
    Bytes out(17, 0);
    EXPECT_THROW(cipher.Encipher(plain.data(), out.data(), 17, CRijndaelCipher::ModeCbc), std::exception);
    EXPECT_TRUE(cipher.IsKeySet());
    EXPECT_EQ(cipher.KeyBytes(), 16);
    EXPECT_EQ(cipher.BlockBytes(), 16);
    EXPECT_EQ(Encipher(cipher, plain, CRijndaelCipher::ModeCbc), expected);

    CRijndaelCipher unkeyed;
    EXPECT_THROW(unkeyed.SetKey(keyB.data(), chain.data(), 16, 20), std::exception);
    EXPECT_FALSE(unkeyed.IsKeySet());
    EXPECT_THROW(unkeyed.EncipherBlock(plain.data(), out.data()), std::logic_error);
}

TEST(CipherResources, NoAllocationPerCall)
{
    const Bytes key = RandomBytes(32, 19);
    Bytes buffer = RandomBytes(4096, 20);
    CRijndaelCipher cipher;
    CAllocationCounter counter;
    for (const CSizes& sizes : s_allSizes)
        for (Mode eMode : s_allModes)
        {
            cipher.SetKey(key.data(), key.data(), sizes.nKeyBytes, sizes.nBlockBytes);
            const std::size_t nLength = buffer.size() / static_cast<std::size_t>(sizes.nBlockBytes) * static_cast<std::size_t>(sizes.nBlockBytes);
            cipher.Encipher(buffer.data(), buffer.data(), nLength, eMode);
            cipher.Decipher(buffer.data(), buffer.data(), nLength, eMode);
        }
    EXPECT_EQ(counter.Count(), 0);
}
}  // namespace
