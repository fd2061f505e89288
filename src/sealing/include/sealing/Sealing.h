// Sealing of short texts (the server name and the password in the store): the
// text, zero-filled to 80 bytes, enciphered with Rijndael-128 in ECB under a
// 16-byte key and written as 160 upper-case hexadecimal characters.
#pragma once

#include <cstddef>
#include <string>

// Bytes a sealed text carries, and characters of its hexadecimal form.
constexpr std::size_t SEALED_PLAIN_BYTES = 80;
constexpr std::size_t SEALED_TEXT_CHARS = 2 * SEALED_PLAIN_BYTES;

// Seals strText under the 16 key bytes of strKey (a shorter key is filled up
// with zero bytes, a longer one is cut to 16). The text ends at its first zero
// byte and is cut to its first 80 bytes; the result is always 160 characters
// 0-9, A-F. Deterministic: equal texts give equal sealed texts.
std::string SealTextWithKey(const std::string& strKey, const std::string& strText);

// The reverse of SealTextWithKey: reads 160 characters, converting each pair
// with HexPairToByte; positions past the end of a shorter strSealed count as
// zero bytes (non-hexadecimal), characters after the 160th are not read.
// Returns the deciphered bytes up to the first zero byte, at most 80.
// Malformed input is not detected; it yields whatever bytes it deciphers to.
std::string UnsealTextWithKey(const std::string& strKey, const std::string& strSealed);

// Writes the two upper-case hexadecimal characters of nByte, high nibble
// first, and a terminating zero byte into pOut[0..2].
void ByteToHexPair(unsigned char nByte, char* pOut);

// Empties strOut, then appends the pair of each of the nCount bytes in order;
// a count below 1 leaves strOut empty.
void BytesToHexText(const unsigned char* pBytes, int nCount, std::string& strOut);

// Converts the two characters pPair[0], pPair[1] into nByte: each digit 0-9 or
// upper-case letter A-F adds a nibble; any other character (lower case, space,
// zero byte, bytes of 128 and above) ends the conversion with the value so
// far. "FF" gives 255, "0A" 10, "1G" 1, "G1" 0, "ff" 0. A zero byte in
// pPair[0] ends the conversion before pPair[1] is read.
void HexPairToByte(const char* pPair, unsigned char& nByte);
