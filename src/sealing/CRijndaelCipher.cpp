/*
 * Enciphers and deciphers whole blocks with Rijndael for any mix of 16-, 24- and 32-byte keys and
 * blocks, singly or chained over a buffer. The lookup tables are computed at compile time and
 * shared by all objects. SetKey must come first: it expands the key into one schedule per
 * direction and loads the chain. After that, 16-byte blocks take an unrolled path on local
 * variables, while wider blocks go through a general loop that uses work areas in the object. The
 * chained modes advance one running chain held in the object, so successive calls continue a
 * single stream.
 */
#include "sealing/CRijndaelCipher.h"

#include <cstring>
#include <stdexcept>
#include <string.h>  // explicit_bzero

namespace
{
// Arithmetic in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1 (0x11B).
constexpr std::uint8_t Xtime(std::uint8_t b)
{
    // b is widened to int before the shift, so bit 8 survives until the cast drops it; 0x1B is the
    // rest of the reduction. For example 0x80 becomes 0x100, then 0x1B.
    return static_cast<std::uint8_t>((b << 1) ^ ((b & 0x80) != 0 ? 0x1B : 0x00));
}

// Shift-and-add multiplication: a is doubled for each bit of b and added, by XOR, where that bit
// is set. Multiply(3, 3) gives 3 ^ 6 = 5. Only MakeTables uses it, so its loop costs nothing at
// run time.
constexpr std::uint8_t Multiply(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t nProduct = 0;
    while (b != 0)
    {
        if ((b & 1) != 0)
            nProduct ^= a;
        a = Xtime(a);
        b >>= 1;
    }
    return nProduct;
}

constexpr std::uint8_t Rotl8(std::uint8_t b, int n)
{
    return static_cast<std::uint8_t>((b << n) | (b >> (8 - n)));
}

// n must lie in 1..31, because a shift by 32 is undefined; MakeTables passes 8, 16 and 24.
constexpr std::uint32_t Rotr32(std::uint32_t w, int n)
{
    return (w >> n) | (w << (32 - n));
}

// Packs a state column with row 0 in the top byte, the same order in which LoadWord and StoreWord
// map bytes to words.
constexpr std::uint32_t Column(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
{
    return (std::uint32_t{b0} << 24) | (std::uint32_t{b1} << 16) | (std::uint32_t{b2} << 8) | b3;
}

// The longest expansion is a 16-byte key with 32-byte blocks: 14 rounds need 8 * 15 = 120 words,
// which is 30 groups of 4. The first group is the key itself, so 29 constants are used.
constexpr int ROUND_CONSTANTS = 30;

// Every constant of the cipher, derived at compile time from the field
// arithmetic. te[k][x] is the column that byte x of state row k contributes
// after SubBytes and MixColumns; td[k][x] likewise after InvSubBytes and
// InvMixColumns; imc[k][x] is InvMixColumns alone (for the deciphering key
// schedule). Each table k is table 0 rotated right by 8k bits.
struct CTables
{
    std::uint8_t sbox[256];
    std::uint8_t invSbox[256];
    std::uint32_t te[4][256];
    std::uint32_t td[4][256];
    std::uint32_t imc[4][256];
    std::uint8_t rcon[ROUND_CONSTANTS];
};

constexpr CTables MakeTables()
{
    CTables t{};

    // Powers and logarithms of the generator 3 give the multiplicative inverses.
    std::uint8_t nPower[255] = {};
    // Entry 0 has no logarithm and stays 0; the inverse below treats a == 0 separately and does
    // not look it up.
    std::uint8_t nLog[256] = {};
    std::uint8_t x = 1;
    // The powers 3^0 to 3^254 run through each nonzero byte exactly once, so both tables are
    // complete after 255 steps.
    for (int i = 0; i < 255; ++i)
    {
        nPower[i] = x;
        nLog[x] = static_cast<std::uint8_t>(i);
        x = Multiply(x, 3);
    }
    for (int a = 0; a < 256; ++a)
    {
        // The inverse of 3^i is 3^(255 - i). The remainder matters for a = 1, whose logarithm 0
        // would otherwise index nPower[255], one past the end. Zero has no inverse and maps to
        // itself, which makes sbox[0] equal 0x63.
        const std::uint8_t nInverse = (a == 0) ? 0 : nPower[(255 - nLog[a]) % 255];
        // The affine map of SubBytes: b ^ (b <<< 1) ^ (b <<< 2) ^ (b <<< 3) ^ (b <<< 4) ^ 0x63.
        const std::uint8_t s = static_cast<std::uint8_t>(nInverse ^ Rotl8(nInverse, 1) ^ Rotl8(nInverse, 2)
                                                         ^ Rotl8(nInverse, 3) ^ Rotl8(nInverse, 4) ^ 0x63);
        t.sbox[a] = s;
        t.invSbox[s] = static_cast<std::uint8_t>(a);
    }

    // This needs a loop of its own: invSbox is filled in the order of the box's outputs, so it is
    // complete only when the first loop has ended.
    for (int a = 0; a < 256; ++a)
    {
        const std::uint8_t s = t.sbox[a];
        const std::uint8_t si = t.invSbox[a];
        const auto b = static_cast<std::uint8_t>(a);
        // The factors 2, 1, 1, 3 are the first column of the MixColumns matrix. For a = 0, s is
        // 0x63 and the entry is 0xC66363A5; table 1 then holds 0xA5C66363.
        const std::uint32_t te0 = Column(Multiply(s, 2), s, s, Multiply(s, 3));
        const std::uint32_t td0 = Column(Multiply(si, 14), Multiply(si, 9), Multiply(si, 13), Multiply(si, 11));
        const std::uint32_t imc0 = Column(Multiply(b, 14), Multiply(b, 9), Multiply(b, 13), Multiply(b, 11));
        t.te[0][a] = te0;
        t.td[0][a] = td0;
        t.imc[0][a] = imc0;
        for (int k = 1; k < 4; ++k)
        {
            t.te[k][a] = Rotr32(te0, 8 * k);
            t.td[k][a] = Rotr32(td0, 8 * k);
            t.imc[k][a] = Rotr32(imc0, 8 * k);
        }
    }

    // Each constant is the double of the one before: 1, 2, 4 up to 0x80, then 0x1B and 0x36 once
    // the reduction sets in.
    std::uint8_t nConstant = 1;
    for (int i = 0; i < ROUND_CONSTANTS; ++i)
    {
        t.rcon[i] = nConstant;
        nConstant = Xtime(nConstant);
    }
    return t;
}

// Being constexpr, the tables are built by the compiler and are read-only, so there is no
// initialisation order to mind and objects can share them.
constexpr CTables s_tables = MakeTables();

// Spot checks against the published S-box (FIPS-197 Figure 7 and 14).
static_assert(s_tables.sbox[0x00] == 0x63 && s_tables.sbox[0x53] == 0xED && s_tables.sbox[0xFF] == 0x16);
static_assert(s_tables.invSbox[0x00] == 0x52 && s_tables.invSbox[0x63] == 0x00);
// Entry 8 is the first one past the overflow of 0x80, so this also checks the reduction in Xtime.
static_assert(s_tables.rcon[8] == 0x1B && s_tables.rcon[9] == 0x36);

// ShiftRows: the column offsets of rows 1, 2 and 3 for 4-, 6- and 8-word blocks.
struct CShiftOffsets
{
    int n1, n2, n3;
};

constexpr CShiftOffsets ShiftOffsets(int nBlockWords)
{
    return nBlockWords == 8 ? CShiftOffsets{1, 3, 4} : CShiftOffsets{1, 2, 3};
}

// Assembles the word byte by byte, so the result depends neither on the byte order of the machine
// nor on the alignment of p.
inline std::uint32_t LoadWord(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline void StoreWord(std::uint32_t w, unsigned char* p)
{
    p[0] = static_cast<unsigned char>(w >> 24);
    p[1] = static_cast<unsigned char>(w >> 16);
    p[2] = static_cast<unsigned char>(w >> 8);
    p[3] = static_cast<unsigned char>(w);
}

inline std::uint32_t SubWord(std::uint32_t w)
{
    return Column(s_tables.sbox[w >> 24], s_tables.sbox[(w >> 16) & 0xFF], s_tables.sbox[(w >> 8) & 0xFF],
                  s_tables.sbox[w & 0xFF]);
}

// InvMixColumns is linear, so the column's result is the XOR of what each of its four bytes
// contributes.
inline std::uint32_t InvMixColumn(std::uint32_t w)
{
    return s_tables.imc[0][w >> 24] ^ s_tables.imc[1][(w >> 16) & 0xFF] ^ s_tables.imc[2][(w >> 8) & 0xFF]
           ^ s_tables.imc[3][w & 0xFF];
}

inline bool IsValidLength(int nBytes)
{
    return nBytes == 16 || nBytes == 24 || nBytes == 32;
}

inline void XorBytes(unsigned char* pTarget, const unsigned char* pSource, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        pTarget[i] ^= pSource[i];
}
}  // namespace

CRijndaelCipher::CRijndaelCipher() = default;

// explicit_bzero is used because a compiler may drop a plain memset on an object about to die.
CRijndaelCipher::~CRijndaelCipher()
{
    // Round keys and chain are key material: leave nothing of them behind.
    explicit_bzero(m_encRoundKeys, sizeof m_encRoundKeys);
    explicit_bzero(m_decRoundKeys, sizeof m_decRoundKeys);
    explicit_bzero(m_keyWords, sizeof m_keyWords);
    explicit_bzero(m_initialChain, sizeof m_initialChain);
    explicit_bzero(m_runningChain, sizeof m_runningChain);
}

// All arguments are checked before any member changes, so a call that throws leaves the previous
// key and chain in force. pKey must supply nKeyBytes bytes and a non-null pChain nBlockBytes; a
// null pChain means a chain of zeros.
void CRijndaelCipher::SetKey(const unsigned char* pKey, const unsigned char* pChain, int nKeyBytes, int nBlockBytes)
{
    if (pKey == nullptr)
        throw std::invalid_argument(ERROR_EMPTY_KEY);
    if (!IsValidLength(nKeyBytes))
        throw std::invalid_argument(ERROR_KEY_LENGTH);
    if (!IsValidLength(nBlockBytes))
        throw std::invalid_argument(ERROR_BLOCK_LENGTH);

    m_nKeyBytes = nKeyBytes;
    m_nBlockBytes = nBlockBytes;
    if (pChain != nullptr)
        std::memcpy(m_initialChain, pChain, static_cast<std::size_t>(nBlockBytes));
    else
        std::memset(m_initialChain, 0, sizeof m_initialChain);
    // The modes advance only the running chain; the initial one keeps the starting value.
    std::memcpy(m_runningChain, m_initialChain, sizeof m_runningChain);

    const int nKeyWords = nKeyBytes / 4;
    const int nBlockWords = nBlockBytes / 4;
    // The longer of key and block decides: 10 rounds when both have 16 bytes, 12 when the longer
    // has 24, 14 when it has 32.
    m_nRounds = (nKeyWords > nBlockWords ? nKeyWords : nBlockWords) + 6;

    std::memset(m_encRoundKeys, 0, sizeof m_encRoundKeys);
    std::memset(m_decRoundKeys, 0, sizeof m_decRoundKeys);

    // The key schedule, Nk words at a time in m_keyWords; word t of the
    // expansion goes to row t / Nb of the enciphering keys and, for the
    // equivalent inverse cipher, to row (rounds - t / Nb) of the deciphering keys.
    const int nTotalWords = nBlockWords * (m_nRounds + 1);
    int nWord = 0;
    // Stores the current group in both schedules. The second loop condition cuts the last group
    // short: a 24-byte key with 16-byte blocks needs 4 * 13 = 52 words, so the ninth group gives
    // only 4 of its 6.
    auto emit = [&]() {
        for (int i = 0; i < nKeyWords && nWord < nTotalWords; ++i, ++nWord)
        {
            // With 4-word blocks and 10 rounds, word 5 lands in row 1, column 1 here and in row 9,
            // column 1 of the deciphering keys. Only the rows are reversed, not the columns within
            // them.
            m_encRoundKeys[nWord / nBlockWords][nWord % nBlockWords] = m_keyWords[i];
            m_decRoundKeys[m_nRounds - nWord / nBlockWords][nWord % nBlockWords] = m_keyWords[i];
        }
    };
    for (int i = 0; i < nKeyWords; ++i)
        m_keyWords[i] = LoadWord(pKey + 4 * i);
    emit();
    for (int nRcon = 0; nWord < nTotalWords; ++nRcon)
    {
        const std::uint32_t nLast = m_keyWords[nKeyWords - 1];
        // m_keyWords[0] still holds the word one group back, so the XOR in place adds it to the
        // previous group's last word, rotated left by a byte, passed through the S-box and given
        // the round constant in its top byte.
        m_keyWords[0] ^= SubWord((nLast << 8) | (nLast >> 24)) ^ (std::uint32_t{s_tables.rcon[nRcon]} << 24);
        if (nKeyWords != 8)
        {
            // The order must be ascending: each word takes in its left neighbour's new value while
            // still holding its own old one.
            for (int i = 1; i < nKeyWords; ++i)
                m_keyWords[i] ^= m_keyWords[i - 1];
        }
        else
        {
            for (int i = 1; i < 4; ++i)
                m_keyWords[i] ^= m_keyWords[i - 1];
            // Keys of 8 words get an extra S-box step halfway through the group, without rotation
            // or round constant.
            m_keyWords[4] ^= SubWord(m_keyWords[3]);
            for (int i = 5; i < 8; ++i)
                m_keyWords[i] ^= m_keyWords[i - 1];
        }
        emit();
    }
    explicit_bzero(m_keyWords, sizeof m_keyWords);

    // The td tables apply InvMixColumns to the state before the round key is added, so the keys of
    // the inner rounds must go through it too. Rows 0 and m_nRounds are added where no such step
    // takes place and stay as they are.
    for (int r = 1; r < m_nRounds; ++r)
        for (int j = 0; j < nBlockWords; ++j)
            m_decRoundKeys[r][j] = InvMixColumn(m_decRoundKeys[r][j]);

    m_bKeySet = true;
}

void CRijndaelCipher::RequireKey() const
{
    if (!m_bKeySet)
        throw std::logic_error(ERROR_NOT_INITIALIZED);
}

// No padding is done here: with 16-byte blocks 48 bytes pass, while 40 bytes or an empty buffer
// throw.
void CRijndaelCipher::RequireLength(std::size_t nLength) const
{
    if (nLength == 0 || nLength % static_cast<std::size_t>(m_nBlockBytes) != 0)
        throw std::invalid_argument(ERROR_DATA_LENGTH);
}

// Works on locals only and reads the whole block before storing, so pIn may equal pOut. It checks
// neither key nor block size; callers must have done so.
void CRijndaelCipher::EncipherBlock16(const unsigned char* pIn, unsigned char* pOut) const
{
    const auto& te = s_tables.te;
    const std::uint8_t* sbox = s_tables.sbox;
    const std::uint32_t(*rk)[MAX_BLOCK_WORDS] = m_encRoundKeys;

    std::uint32_t s0 = LoadWord(pIn) ^ rk[0][0];
    std::uint32_t s1 = LoadWord(pIn + 4) ^ rk[0][1];
    std::uint32_t s2 = LoadWord(pIn + 8) ^ rk[0][2];
    std::uint32_t s3 = LoadWord(pIn + 12) ^ rk[0][3];
    for (int r = 1; r < m_nRounds; ++r)
    {
        // Row k of new column j comes from old column j + k, which is ShiftRows folded into the
        // lookups. Each new column needs all four old ones, hence t0 to t3 before s0 to s3 are
        // replaced.
        const std::uint32_t t0 = te[0][s0 >> 24] ^ te[1][(s1 >> 16) & 0xFF] ^ te[2][(s2 >> 8) & 0xFF] ^ te[3][s3 & 0xFF] ^ rk[r][0];
        const std::uint32_t t1 = te[0][s1 >> 24] ^ te[1][(s2 >> 16) & 0xFF] ^ te[2][(s3 >> 8) & 0xFF] ^ te[3][s0 & 0xFF] ^ rk[r][1];
        const std::uint32_t t2 = te[0][s2 >> 24] ^ te[1][(s3 >> 16) & 0xFF] ^ te[2][(s0 >> 8) & 0xFF] ^ te[3][s1 & 0xFF] ^ rk[r][2];
        const std::uint32_t t3 = te[0][s3 >> 24] ^ te[1][(s0 >> 16) & 0xFF] ^ te[2][(s1 >> 8) & 0xFF] ^ te[3][s2 & 0xFF] ^ rk[r][3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    const int n = m_nRounds;
    // The last round has no MixColumns, so it uses the plain S-box instead of the te tables.
    StoreWord(Column(sbox[s0 >> 24], sbox[(s1 >> 16) & 0xFF], sbox[(s2 >> 8) & 0xFF], sbox[s3 & 0xFF]) ^ rk[n][0], pOut);
    StoreWord(Column(sbox[s1 >> 24], sbox[(s2 >> 16) & 0xFF], sbox[(s3 >> 8) & 0xFF], sbox[s0 & 0xFF]) ^ rk[n][1], pOut + 4);
    StoreWord(Column(sbox[s2 >> 24], sbox[(s3 >> 16) & 0xFF], sbox[(s0 >> 8) & 0xFF], sbox[s1 & 0xFF]) ^ rk[n][2], pOut + 8);
    StoreWord(Column(sbox[s3 >> 24], sbox[(s0 >> 16) & 0xFF], sbox[(s1 >> 8) & 0xFF], sbox[s2 & 0xFF]) ^ rk[n][3], pOut + 12);
}

void CRijndaelCipher::DecipherBlock16(const unsigned char* pIn, unsigned char* pOut) const
{
    const auto& td = s_tables.td;
    const std::uint8_t* inv = s_tables.invSbox;
    const std::uint32_t(*rk)[MAX_BLOCK_WORDS] = m_decRoundKeys;

    std::uint32_t s0 = LoadWord(pIn) ^ rk[0][0];
    std::uint32_t s1 = LoadWord(pIn + 4) ^ rk[0][1];
    std::uint32_t s2 = LoadWord(pIn + 8) ^ rk[0][2];
    std::uint32_t s3 = LoadWord(pIn + 12) ^ rk[0][3];
    for (int r = 1; r < m_nRounds; ++r)
    {
        // The rows shift the other way here: row k comes from column j - k, so column 0 takes row
        // 1 from s3.
        const std::uint32_t t0 = td[0][s0 >> 24] ^ td[1][(s3 >> 16) & 0xFF] ^ td[2][(s2 >> 8) & 0xFF] ^ td[3][s1 & 0xFF] ^ rk[r][0];
        const std::uint32_t t1 = td[0][s1 >> 24] ^ td[1][(s0 >> 16) & 0xFF] ^ td[2][(s3 >> 8) & 0xFF] ^ td[3][s2 & 0xFF] ^ rk[r][1];
        const std::uint32_t t2 = td[0][s2 >> 24] ^ td[1][(s1 >> 16) & 0xFF] ^ td[2][(s0 >> 8) & 0xFF] ^ td[3][s3 & 0xFF] ^ rk[r][2];
        const std::uint32_t t3 = td[0][s3 >> 24] ^ td[1][(s2 >> 16) & 0xFF] ^ td[2][(s1 >> 8) & 0xFF] ^ td[3][s0 & 0xFF] ^ rk[r][3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    const int n = m_nRounds;
    StoreWord(Column(inv[s0 >> 24], inv[(s3 >> 16) & 0xFF], inv[(s2 >> 8) & 0xFF], inv[s1 & 0xFF]) ^ rk[n][0], pOut);
    StoreWord(Column(inv[s1 >> 24], inv[(s0 >> 16) & 0xFF], inv[(s3 >> 8) & 0xFF], inv[s2 & 0xFF]) ^ rk[n][1], pOut + 4);
    StoreWord(Column(inv[s2 >> 24], inv[(s1 >> 16) & 0xFF], inv[(s0 >> 8) & 0xFF], inv[s3 & 0xFF]) ^ rk[n][2], pOut + 8);
    StoreWord(Column(inv[s3 >> 24], inv[(s2 >> 16) & 0xFF], inv[(s1 >> 8) & 0xFF], inv[s0 & 0xFF]) ^ rk[n][3], pOut + 12);
}

// The general path for 6- and 8-word blocks, in the object's work areas.
// Enciphering and deciphering differ only in their keys, tables and final box
// and in the direction of the row shifts (nShift1..3 columns on).
void CRijndaelCipher::TransformBlockWide(const unsigned char* pIn, unsigned char* pOut,
                                         const std::uint32_t (*roundKeys)[MAX_BLOCK_WORDS],
                                         const std::uint32_t (*tables)[256], const std::uint8_t* pFinalBox,
                                         int nShift1, int nShift2, int nShift3)
{
    const int nb = m_nBlockBytes / 4;
    for (int j = 0; j < nb; ++j)
        m_stateWords[j] = LoadWord(pIn + 4 * j) ^ roundKeys[0][j];
    for (int r = 1; r < m_nRounds; ++r)
    {
        // The remainder wraps the columns: with 6 words and a shift of 1, column 5 reads row 1
        // from column 0. Results go to m_tempWords, as later columns still need the old state.
        // Since both areas belong to the object, two wide transformations must not run on it at
        // once.
        for (int j = 0; j < nb; ++j)
            m_tempWords[j] = tables[0][m_stateWords[j] >> 24] ^ tables[1][(m_stateWords[(j + nShift1) % nb] >> 16) & 0xFF]
                             ^ tables[2][(m_stateWords[(j + nShift2) % nb] >> 8) & 0xFF]
                             ^ tables[3][m_stateWords[(j + nShift3) % nb] & 0xFF] ^ roundKeys[r][j];
        std::memcpy(m_stateWords, m_tempWords, sizeof(std::uint32_t) * static_cast<std::size_t>(nb));
    }
    for (int j = 0; j < nb; ++j)
        StoreWord(Column(pFinalBox[m_stateWords[j] >> 24], pFinalBox[(m_stateWords[(j + nShift1) % nb] >> 16) & 0xFF],
                         pFinalBox[(m_stateWords[(j + nShift2) % nb] >> 8) & 0xFF],
                         pFinalBox[m_stateWords[(j + nShift3) % nb] & 0xFF])
                      ^ roundKeys[m_nRounds][j],
                  pOut + 4 * j);
}

void CRijndaelCipher::EncipherBlockWide(const unsigned char* pIn, unsigned char* pOut)
{
    const CShiftOffsets c = ShiftOffsets(m_nBlockBytes / 4);
    TransformBlockWide(pIn, pOut, m_encRoundKeys, s_tables.te, s_tables.sbox, c.n1, c.n2, c.n3);
}

void CRijndaelCipher::DecipherBlockWide(const unsigned char* pIn, unsigned char* pOut)
{
    // InvShiftRows takes row k from the column (block words - offset) places on.
    const int nb = m_nBlockBytes / 4;
    // For 8-word blocks the offsets 1, 3, 4 become 7, 5, 4, which undoes the enciphering shift
    // modulo 8.
    const CShiftOffsets c = ShiftOffsets(nb);
    TransformBlockWide(pIn, pOut, m_decRoundKeys, s_tables.td, s_tables.invSbox, nb - c.n1, nb - c.n2, nb - c.n3);
}

inline void CRijndaelCipher::EncipherOne(const unsigned char* pIn, unsigned char* pOut)
{
    if (m_nBlockBytes == 16)
        EncipherBlock16(pIn, pOut);
    else
        EncipherBlockWide(pIn, pOut);
}

inline void CRijndaelCipher::DecipherOne(const unsigned char* pIn, unsigned char* pOut)
{
    if (m_nBlockBytes == 16)
        DecipherBlock16(pIn, pOut);
    else
        DecipherBlockWide(pIn, pOut);
}

// Handles exactly one block of the size given to SetKey, and neither reads nor changes the chain.
void CRijndaelCipher::EncipherBlock(const unsigned char* pIn, unsigned char* pOut)
{
    RequireKey();
    EncipherOne(pIn, pOut);
}

void CRijndaelCipher::DecipherBlock(const unsigned char* pIn, unsigned char* pOut)
{
    RequireKey();
    DecipherOne(pIn, pOut);
}

// The chain is not reset between calls, so a long message may be passed in several pieces of whole
// blocks. Decipher advances the same chain, so an object that has enciphered a message in a
// chained mode must have its chain back at the start before deciphering it.
void CRijndaelCipher::Encipher(const unsigned char* pIn, unsigned char* pOut, std::size_t nLength, CipherMode eMode)
{
    RequireKey();
    RequireLength(nLength);
    const auto nBlock = static_cast<std::size_t>(m_nBlockBytes);
    const int nb = m_nBlockBytes;
    unsigned char work[MAX_BLOCK_BYTES];

    switch (eMode)
    {
    case ModeCbc:
        // Z = Z ^ in; out = E(Z); Z = out. The input block is read before
        // its output is written, so pOut may be pIn.
        for (std::size_t i = 0; i < nLength; i += nBlock)
        {
            XorBytes(m_runningChain, pIn + i, nb);
            EncipherOne(m_runningChain, pOut + i);
            std::memcpy(m_runningChain, pOut + i, nBlock);
        }
        break;
    case ModeCfb:
        // out = E(Z) ^ in; Z = out.
        for (std::size_t i = 0; i < nLength; i += nBlock)
        {
            // The enciphered chain goes to work rather than pOut, which would overwrite the input
            // when both are the same buffer.
            EncipherOne(m_runningChain, work);
            for (int k = 0; k < nb; ++k)
                pOut[i + k] = static_cast<unsigned char>(work[k] ^ pIn[i + k]);
            std::memcpy(m_runningChain, pOut + i, nBlock);
        }
        break;
    // Any other mode value enciphers each block on its own, leaving the chain alone; equal input
    // blocks then give equal output blocks. The block size is tested once, outside the loops.
    default:
        if (m_nBlockBytes == 16)
        {
            for (std::size_t i = 0; i < nLength; i += 16)
                EncipherBlock16(pIn + i, pOut + i);
        }
        else
        {
            for (std::size_t i = 0; i < nLength; i += nBlock)
                EncipherBlockWide(pIn + i, pOut + i);
        }
        break;
    }
}

void CRijndaelCipher::Decipher(const unsigned char* pIn, unsigned char* pOut, std::size_t nLength, CipherMode eMode)
{
    RequireKey();
    RequireLength(nLength);
    const auto nBlock = static_cast<std::size_t>(m_nBlockBytes);
    const int nb = m_nBlockBytes;
    unsigned char work[MAX_BLOCK_BYTES];
    unsigned char input[MAX_BLOCK_BYTES];

    switch (eMode)
    {
    case ModeCbc:
        // out = D(in) ^ Z; Z = in. The input block is kept aside first, so
        // that the same buffer for both still deciphers correctly.
        for (std::size_t i = 0; i < nLength; i += nBlock)
        {
            std::memcpy(input, pIn + i, nBlock);
            DecipherOne(input, pOut + i);
            XorBytes(pOut + i, m_runningChain, nb);
            std::memcpy(m_runningChain, input, nBlock);
        }
        break;
    case ModeCfb:
        // out = E(Z) ^ in; Z = in: the feedback mode deciphers with the
        // enciphering direction of the block cipher.
        for (std::size_t i = 0; i < nLength; i += nBlock)
        {
            EncipherOne(m_runningChain, work);
            // Saving the input in the chain before pOut is written lets both buffers be the same;
            // the XOR below then reads the saved copy.
            std::memcpy(m_runningChain, pIn + i, nBlock);
            for (int k = 0; k < nb; ++k)
                pOut[i + k] = static_cast<unsigned char>(work[k] ^ m_runningChain[k]);
        }
        break;
    // Mirrors the default case of Encipher: independent blocks, with the chain untouched.
    default:
        if (m_nBlockBytes == 16)
        {
            for (std::size_t i = 0; i < nLength; i += 16)
                DecipherBlock16(pIn + i, pOut + i);
        }
        else
        {
            for (std::size_t i = 0; i < nLength; i += nBlock)
                DecipherBlockWide(pIn + i, pOut + i);
        }
        break;
    }
}
