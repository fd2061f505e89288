#include "sealing/Sealing.h"

#include "sealing/CRijndaelCipher.h"

#include <algorithm>
#include <cstring>
#include <string.h>  // explicit_bzero

namespace
{
constexpr int SEAL_KEY_BYTES = 16;
constexpr int SEAL_BLOCK_BYTES = 16;

// The chain block the key set-up takes; ECB never reads it.
constexpr unsigned char s_sealChain[SEAL_BLOCK_BYTES] = {};

// A fresh cipher keyed with the 16 key bytes (zero-filled when strKey is shorter).
void KeyCipher(CRijndaelCipher& cipher, const std::string& strKey)
{
    unsigned char key[SEAL_KEY_BYTES + 1] = {};
    std::memcpy(key, strKey.data(), std::min<std::size_t>(strKey.size(), SEAL_KEY_BYTES));
    cipher.SetKey(key, s_sealChain, SEAL_KEY_BYTES, SEAL_BLOCK_BYTES);
    explicit_bzero(key, sizeof key);
}
}  // namespace

std::string SealTextWithKey(const std::string& strKey, const std::string& strText)
{
    CRijndaelCipher cipher;
    KeyCipher(cipher, strKey);

    // The text up to its first zero byte, at most 80 bytes, then zero bytes;
    // the 81st byte stays zero whatever the text's length.
    unsigned char plain[SEALED_PLAIN_BYTES + 1] = {};
    const std::size_t nText = std::min(std::strlen(strText.c_str()), SEALED_PLAIN_BYTES);
    std::memcpy(plain, strText.data(), nText);

    unsigned char sealed[SEALED_PLAIN_BYTES + 1] = {};
    cipher.Encipher(plain, sealed, SEALED_PLAIN_BYTES, CRijndaelCipher::ModeEcb);
    explicit_bzero(plain, sizeof plain);

    std::string strSealed;
    strSealed.reserve(SEALED_TEXT_CHARS);
    BytesToHexText(sealed, static_cast<int>(SEALED_PLAIN_BYTES), strSealed);
    return strSealed;
}

std::string UnsealTextWithKey(const std::string& strKey, const std::string& strSealed)
{
    CRijndaelCipher cipher;
    KeyCipher(cipher, strKey);

    // 160 characters; a shorter text is read as if followed by zero bytes.
    char hex[SEALED_TEXT_CHARS + 1] = {};
    std::memcpy(hex, strSealed.data(), std::min(strSealed.size(), SEALED_TEXT_CHARS));

    unsigned char sealed[SEALED_PLAIN_BYTES + 1] = {};
    for (std::size_t i = 0; i < SEALED_PLAIN_BYTES; ++i)
        HexPairToByte(hex + 2 * i, sealed[i]);

    unsigned char plain[SEALED_PLAIN_BYTES + 1] = {};
    cipher.Decipher(sealed, plain, SEALED_PLAIN_BYTES, CRijndaelCipher::ModeEcb);
    std::string strText(reinterpret_cast<const char*>(plain));
    explicit_bzero(plain, sizeof plain);
    return strText;
}

void ByteToHexPair(unsigned char nByte, char* pOut)
{
    auto digit = [](unsigned v) { return static_cast<char>(v <= 9 ? '0' + v : 'A' + (v - 10)); };
    pOut[0] = digit(nByte >> 4);
    pOut[1] = digit(nByte & 15u);
    pOut[2] = '\0';
}

void BytesToHexText(const unsigned char* pBytes, int nCount, std::string& strOut)
{
    strOut.clear();
    char pair[3];
    for (int i = 0; i < nCount; ++i)
    {
        ByteToHexPair(pBytes[i], pair);
        strOut.append(pair, 2);
    }
}

void HexPairToByte(const char* pPair, unsigned char& nByte)
{
    unsigned nValue = 0;
    for (int i = 0; i < 2; ++i)
    {
        const char c = pPair[i];
        if (c >= '0' && c <= '9')
            nValue = 16 * nValue + static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            nValue = 16 * nValue + static_cast<unsigned>(c - 'A' + 10);
        else
            break;
    }
    nByte = static_cast<unsigned char>(nValue % 256);
}
