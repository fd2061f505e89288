// The Rijndael block cipher (AES for 16-byte blocks): keys and blocks of 16, 24
// or 32 bytes, one block at a time or over whole buffers in ECB, CBC or CFB.
#pragma once

#include <cstddef>
#include <cstdint>

class CRijndaelCipher
{
public:
    // Any mode value other than ModeCbc and ModeCfb acts as ModeEcb. The fixed
    // underlying type makes every int a valid value of the enumeration.
    enum CipherMode : int
    {
        ModeEcb = 0,  // electronic codebook
        ModeCbc = 1,  // cipher block chaining
        ModeCfb = 2   // cipher feedback, one full block per segment
    };

    // The misuse errors, raised as std::invalid_argument (key set-up, buffer
    // length) or std::logic_error (not keyed) carrying exactly these texts.
    static constexpr const char* ERROR_EMPTY_KEY = "Empty key";
    static constexpr const char* ERROR_KEY_LENGTH = "Incorrect key length";
    static constexpr const char* ERROR_BLOCK_LENGTH = "Incorrect block length";
    static constexpr const char* ERROR_NOT_INITIALIZED = "Object not Initialized";
    static constexpr const char* ERROR_DATA_LENGTH = "Data not multiple of Block Size";

    CRijndaelCipher();
    virtual ~CRijndaelCipher();

    // Keys the object. pKey: nKeyBytes bytes (16, 24 or 32); pChain: nBlockBytes
    // bytes (16, 24 or 32), the chain block (initialisation vector) of CBC and
    // CFB; a null pChain stands for a block of zero bytes. Tests the key
    // pointer, the key length and the block size in that order and changes
    // nothing unless all three pass. Resets the running chain to pChain.
    void SetKey(const unsigned char* pKey, const unsigned char* pChain, int nKeyBytes, int nBlockBytes);

    // One block of BlockBytes() bytes. pIn and pOut may be the same buffer.
    void EncipherBlock(const unsigned char* pIn, unsigned char* pOut);
    void DecipherBlock(const unsigned char* pIn, unsigned char* pOut);

    // nLength bytes, a non-zero multiple of the block size, block by block in
    // eMode. The chain carries over from call to call until the next SetKey.
    // pOut may be pIn itself in every mode and direction (each input block is
    // kept aside before its output is written); partly overlapping buffers
    // are not allowed.
    void Encipher(const unsigned char* pIn, unsigned char* pOut, std::size_t nLength, CipherMode eMode);
    void Decipher(const unsigned char* pIn, unsigned char* pOut, std::size_t nLength, CipherMode eMode);

    bool IsKeySet() const { return m_bKeySet; }
    int KeyBytes() const { return m_nKeyBytes; }
    int BlockBytes() const { return m_nBlockBytes; }
    int Rounds() const { return m_nRounds; }

    static constexpr int MAX_ROUNDS = 14;
    static constexpr int MAX_BLOCK_WORDS = 8;
    static constexpr int MAX_BLOCK_BYTES = 32;

private:
    void RequireKey() const;
    void RequireLength(std::size_t nLength) const;
    void EncipherBlock16(const unsigned char* pIn, unsigned char* pOut) const;
    void DecipherBlock16(const unsigned char* pIn, unsigned char* pOut) const;
    void TransformBlockWide(const unsigned char* pIn, unsigned char* pOut,
                            const std::uint32_t (*roundKeys)[MAX_BLOCK_WORDS], const std::uint32_t (*tables)[256],
                            const std::uint8_t* pFinalBox, int nShift1, int nShift2, int nShift3);
    void EncipherBlockWide(const unsigned char* pIn, unsigned char* pOut);
    void DecipherBlockWide(const unsigned char* pIn, unsigned char* pOut);
    void EncipherOne(const unsigned char* pIn, unsigned char* pOut);
    void DecipherOne(const unsigned char* pIn, unsigned char* pOut);

    bool m_bKeySet = false;
    std::uint32_t m_encRoundKeys[MAX_ROUNDS + 1][MAX_BLOCK_WORDS] = {};
    std::uint32_t m_decRoundKeys[MAX_ROUNDS + 1][MAX_BLOCK_WORDS] = {};
    std::int32_t m_nKeyBytes = 0;
    std::int32_t m_nBlockBytes = 0;
    std::int32_t m_nRounds = 0;
    unsigned char m_initialChain[MAX_BLOCK_BYTES] = {};
    unsigned char m_runningChain[MAX_BLOCK_BYTES] = {};
    std::uint32_t m_keyWords[MAX_BLOCK_WORDS] = {};
    std::uint32_t m_stateWords[MAX_BLOCK_WORDS] = {};
    std::uint32_t m_tempWords[MAX_BLOCK_WORDS] = {};
};
