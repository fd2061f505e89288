// UTF-16 little-endian to UTF-8, fed in pieces of any size, for the registry
// editor's version 5.00 files and the text data inside them.
#pragma once

#include <cstddef>
#include <string>

class CUtf16Decoder
{
public:
    // Appends the UTF-8 of the complete characters in the bytes to strOut;
    // false on a surrogate without its partner.
    bool Feed(const char* pBytes, std::size_t nSize, std::string& strOut);
    // True when no byte or high surrogate is left waiting for its partner.
    bool IsComplete() const { return m_nHalfByte < 0 && m_nHighSurrogate == 0; }
    bool HasOddByte() const { return m_nHalfByte >= 0; }

    // A whole text; false on an odd length or a lone surrogate.
    static bool Decode(const char* pBytes, std::size_t nSize, std::string& strOut);

private:
    bool Unit(unsigned nUnit, std::string& strOut);

    int m_nHalfByte = -1;          // the first byte of a unit split between pieces
    unsigned m_nHighSurrogate = 0;  // a high surrogate waiting for the low one
};
