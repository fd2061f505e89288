#include "store-tool/CUtf16Decoder.h"

namespace
{
void AppendUtf8(char32_t nCode, std::string& strOut)
{
    if (nCode < 0x80)
        strOut += static_cast<char>(nCode);
    else if (nCode < 0x800)
    {
        strOut += static_cast<char>(0xC0 | (nCode >> 6));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
    else if (nCode < 0x10000)
    {
        strOut += static_cast<char>(0xE0 | (nCode >> 12));
        strOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
    else
    {
        strOut += static_cast<char>(0xF0 | (nCode >> 18));
        strOut += static_cast<char>(0x80 | ((nCode >> 12) & 0x3F));
        strOut += static_cast<char>(0x80 | ((nCode >> 6) & 0x3F));
        strOut += static_cast<char>(0x80 | (nCode & 0x3F));
    }
}
}

bool CUtf16Decoder::Unit(unsigned nUnit, std::string& strOut)
{
    if (m_nHighSurrogate != 0)
    {
        if (nUnit < 0xDC00 || nUnit > 0xDFFF)
            return false;
        AppendUtf8(0x10000 + ((m_nHighSurrogate - 0xD800) << 10) + (nUnit - 0xDC00), strOut);
        m_nHighSurrogate = 0;
        return true;
    }
    if (nUnit >= 0xDC00 && nUnit <= 0xDFFF)
        return false;
    if (nUnit >= 0xD800 && nUnit <= 0xDBFF)
    {
        m_nHighSurrogate = nUnit;
        return true;
    }
    AppendUtf8(nUnit, strOut);
    return true;
}

bool CUtf16Decoder::Feed(const char* pBytes, std::size_t nSize, std::string& strOut)
{
    const auto pData = reinterpret_cast<const unsigned char*>(pBytes);
    std::size_t n = 0;
    if (m_nHalfByte >= 0 && nSize > 0)
    {
        const unsigned nUnit = static_cast<unsigned>(m_nHalfByte) | (pData[0] << 8);
        m_nHalfByte = -1;
        n = 1;
        if (!Unit(nUnit, strOut))
            return false;
    }
    for (; n + 1 < nSize; n += 2)
    {
        const unsigned nUnit = pData[n] | (pData[n + 1] << 8);
        // Most of a registry file is ASCII: one byte out, no surrogate state.
        if (nUnit < 0x80 && m_nHighSurrogate == 0)
            strOut += static_cast<char>(nUnit);
        else if (!Unit(nUnit, strOut))
            return false;
    }
    if (n < nSize)
        m_nHalfByte = pData[n];
    return true;
}

bool CUtf16Decoder::Decode(const char* pBytes, std::size_t nSize, std::string& strOut)
{
    strOut.clear();
    CUtf16Decoder decoder;
    return decoder.Feed(pBytes, nSize, strOut) && decoder.IsComplete();
}
