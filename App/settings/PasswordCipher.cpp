/*
 * Encrypts and decrypts byte buffers with AES-128, each 16-byte block on its own. aesEncrypt and
 * aesDecrypt check their arguments, copy the input into a new zero-padded buffer, run the block
 * functions on it in place and hand the buffer to the caller, who must free it with delete[]. The
 * block functions expand the key once per call and then walk the blocks; decryption also turns the
 * key schedule round so that it can use the same table-driven form. The look-up tables are
 * computed on first use and only read afterwards.
 */
#include "PasswordCipher.h"

#include <cstdint>
#include <cstring>

// AES-128 as in FIPS-197, with the standard S-box and round constants, so the password file reads
// with any AES-128-ECB implementation. Table-driven: each round is four look-ups per column.

namespace {

// The two S-boxes and the round tables, computed rather than written out. A round table joins the
// byte substitution and the column mixing in one look-up.
struct Tables {
    uint8_t sbox[256];
    uint8_t inverseSbox[256];
    // Encryption round tables: column (2s, s, s, 3s) and its three byte rotations.
    uint32_t te[4][256];
    // Decryption round tables: column (14s', 9s', 13s', 11s') for s' of the inverse S-box, rotated.
    uint32_t td[4][256];

    Tables()
    {
        // The S-box: multiplicative inverse in GF(2^8) followed by the affine map.
        uint8_t p = 1, q = 1;
        // p is multiplied by 3, which generates all 255 non-zero elements, while q is divided by
        // 3, so q stays the inverse of p. The loop ends when p is back at 1.
        do {
            p = static_cast<uint8_t>(p ^ (p << 1) ^ ((p & 0x80) ? 0x1b : 0)); // p * 3
            q ^= static_cast<uint8_t>(q << 1);                                   // q / 3
            q ^= static_cast<uint8_t>(q << 2);
            q ^= static_cast<uint8_t>(q << 4);
            if (q & 0x80)
                q ^= 0x09;
            const uint8_t x = static_cast<uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4));
            // The first pass has p = 3 and q = 0xf6; the rotations combine to 0x18, and 0x18 ^
            // 0x63 gives sbox[3] = 0x7b.
            sbox[p] = static_cast<uint8_t>(x ^ 0x63);
        } while (p != 1);
        // Zero has no inverse and the loop does not reach it; the affine map of 0 is 0x63.
        sbox[0] = 0x63;
        // The S-box is a permutation, so this fills all 256 entries. It must be complete before
        // the decryption tables below read it.
        for (int i = 0; i < 256; ++i)
            inverseSbox[sbox[i]] = static_cast<uint8_t>(i);

        for (int i = 0; i < 256; ++i) {
            const uint8_t s = sbox[i];
            // For i = 0, s is 0x63, 2s is 0xc6 and 3s is 0xa5, so the word is 0xc66363a5.
            const uint32_t e = (uint32_t(mul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | mul(s, 3);
            const uint8_t v = inverseSbox[i];
            const uint32_t d = (uint32_t(mul(v, 14)) << 24) | (uint32_t(mul(v, 9)) << 16) | (uint32_t(mul(v, 13)) << 8)
                               | mul(v, 11);
            // Rotation r serves the byte in row r of a column: te[1][0] is 0xa5c66363.
            for (int r = 0; r < 4; ++r) {
                te[r][i] = ror(e, 8 * r);
                td[r][i] = ror(d, 8 * r);
            }
        }
    }

    static uint8_t rotl8(uint8_t x, int n) { return static_cast<uint8_t>((x << n) | (x >> (8 - n))); }
    // A shift by 32 bits is undefined for a 32-bit value, hence the separate case for 0.
    static uint32_t ror(uint32_t x, int n) { return n == 0 ? x : (x >> n) | (x << (32 - n)); }
    // Multiplies in GF(2^8) by shifting and adding; 0x1b brings an overflowing product back to a
    // byte. mul(0x63, 3) is 0xc6 ^ 0x63 = 0xa5.
    static uint8_t mul(uint8_t a, uint8_t b)
    {
        uint8_t r = 0;
        while (b) {
            if (b & 1)
                r ^= a;
            a = static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
            b >>= 1;
        }
        return r;
    }
};

// A local static is built on the first call, once even if several threads arrive together.
const Tables &tables()
{
    static const Tables t;
    return t;
}

// FIPS-197 round constants for the key words 4, 8, ..., 40, in the top byte.
const uint32_t kRoundConstants[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                      0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000};

// The first byte becomes the top byte whatever the machine's byte order: 01 02 03 04 loads as
// 0x01020304. store is the exact reverse.
inline uint32_t load(const unsigned char *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

inline void store(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Makes the 44 words of the 11 round keys, four words each; the first four are the key itself.
void expandKey(const unsigned char *key, uint32_t w[44])
{
    const uint8_t *s = tables().sbox;
    for (int i = 0; i < 4; ++i)
        w[i] = load(key + 4 * i);
    for (int i = 4; i < 44; ++i) {
        uint32_t t = w[i - 1];
        if (i % 4 == 0) {
            t = (t << 8) | (t >> 24); // RotWord
            t = (uint32_t(s[t >> 24]) << 24) | (uint32_t(s[(t >> 16) & 0xff]) << 16)
                | (uint32_t(s[(t >> 8) & 0xff]) << 8) | s[t & 0xff]; // SubWord
            // Word 4 takes the first constant and word 40 the tenth.
            t ^= kRoundConstants[i / 4 - 1];
        }
        w[i] = w[i - 4] ^ t;
    }
}

// Round keys of the equivalent inverse cipher: reversed, with InvMixColumns on rounds 1 to 9.
void inverseKey(const uint32_t w[44], uint32_t d[44])
{
    const Tables &t = tables();
    for (int round = 0; round <= 10; ++round)
        for (int c = 0; c < 4; ++c)
            d[4 * round + c] = w[4 * (10 - round) + c];
    // Words 4 to 39 are rounds 1 to 9. The td tables apply the inverse S-box first, so passing
    // each byte through sbox cancels it and leaves only InvMixColumns.
    for (int i = 4; i < 40; ++i) {
        const uint32_t v = d[i];
        d[i] = t.td[0][t.sbox[v >> 24]] ^ t.td[1][t.sbox[(v >> 16) & 0xff]] ^ t.td[2][t.sbox[(v >> 8) & 0xff]]
               ^ t.td[3][t.sbox[v & 0xff]];
    }
}

// Encrypts 16 bytes in place with the schedule from expandKey.
void encryptBlock(unsigned char *block, const uint32_t rk[44])
{
    const Tables &t = tables();
    uint32_t s0 = load(block) ^ rk[0], s1 = load(block + 4) ^ rk[1];
    uint32_t s2 = load(block + 8) ^ rk[2], s3 = load(block + 12) ^ rk[3];
    for (int round = 1; round < 10; ++round) {
        const uint32_t *k = rk + 4 * round;
        // Taking each byte from the next column along does the ShiftRows step. The results go to
        // t0 to t3 because all four lines need the old state.
        const uint32_t t0 = t.te[0][s0 >> 24] ^ t.te[1][(s1 >> 16) & 0xff] ^ t.te[2][(s2 >> 8) & 0xff] ^ t.te[3][s3 & 0xff] ^ k[0];
        const uint32_t t1 = t.te[0][s1 >> 24] ^ t.te[1][(s2 >> 16) & 0xff] ^ t.te[2][(s3 >> 8) & 0xff] ^ t.te[3][s0 & 0xff] ^ k[1];
        const uint32_t t2 = t.te[0][s2 >> 24] ^ t.te[1][(s3 >> 16) & 0xff] ^ t.te[2][(s0 >> 8) & 0xff] ^ t.te[3][s1 & 0xff] ^ k[2];
        const uint32_t t3 = t.te[0][s3 >> 24] ^ t.te[1][(s0 >> 16) & 0xff] ^ t.te[2][(s1 >> 8) & 0xff] ^ t.te[3][s2 & 0xff] ^ k[3];
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    const uint8_t *s = t.sbox;
    const uint32_t *k = rk + 40;
    // The last round has no column mixing, so it uses the plain S-box instead of the round tables.
    auto last = [s](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return (uint32_t(s[a >> 24]) << 24) | (uint32_t(s[(b >> 16) & 0xff]) << 16) | (uint32_t(s[(c >> 8) & 0xff]) << 8)
               | s[d & 0xff];
    };
    store(block, last(s0, s1, s2, s3) ^ k[0]);
    store(block + 4, last(s1, s2, s3, s0) ^ k[1]);
    store(block + 8, last(s2, s3, s0, s1) ^ k[2]);
    store(block + 12, last(s3, s0, s1, s2) ^ k[3]);
}

// Mirrors encryptBlock but needs the schedule from inverseKey; with the plain one the middle
// rounds would not undo the encryption.
void decryptBlock(unsigned char *block, const uint32_t dk[44])
{
    const Tables &t = tables();
    uint32_t s0 = load(block) ^ dk[0], s1 = load(block + 4) ^ dk[1];
    uint32_t s2 = load(block + 8) ^ dk[2], s3 = load(block + 12) ^ dk[3];
    for (int round = 1; round < 10; ++round) {
        const uint32_t *k = dk + 4 * round;
        // The columns are taken in the opposite direction, s0, s3, s2, s1, which undoes ShiftRows.
        const uint32_t t0 = t.td[0][s0 >> 24] ^ t.td[1][(s3 >> 16) & 0xff] ^ t.td[2][(s2 >> 8) & 0xff] ^ t.td[3][s1 & 0xff] ^ k[0];
        const uint32_t t1 = t.td[0][s1 >> 24] ^ t.td[1][(s0 >> 16) & 0xff] ^ t.td[2][(s3 >> 8) & 0xff] ^ t.td[3][s2 & 0xff] ^ k[1];
        const uint32_t t2 = t.td[0][s2 >> 24] ^ t.td[1][(s1 >> 16) & 0xff] ^ t.td[2][(s0 >> 8) & 0xff] ^ t.td[3][s3 & 0xff] ^ k[2];
        const uint32_t t3 = t.td[0][s3 >> 24] ^ t.td[1][(s2 >> 16) & 0xff] ^ t.td[2][(s1 >> 8) & 0xff] ^ t.td[3][s0 & 0xff] ^ k[3];
        s0 = t0; s1 = t1; s2 = t2; s3 = t3;
    }
    const uint8_t *si = t.inverseSbox;
    const uint32_t *k = dk + 40;
    auto last = [si](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        return (uint32_t(si[a >> 24]) << 24) | (uint32_t(si[(b >> 16) & 0xff]) << 16)
               | (uint32_t(si[(c >> 8) & 0xff]) << 8) | si[d & 0xff];
    };
    store(block, last(s0, s3, s2, s1) ^ k[0]);
    store(block + 4, last(s1, s0, s3, s2) ^ k[1]);
    store(block + 8, last(s2, s1, s0, s3) ^ k[2]);
    store(block + 12, last(s3, s2, s1, s0) ^ k[3]);
}

// Checks the arguments and makes the zero-padded copy; false (results untouched) when refused.
bool prepare(const unsigned char *input, int inputLength, const char *key, unsigned char **output, int *outputLength,
             int *length)
{
    // The key is measured as a C string, so it must be null-terminated and have exactly 16
    // non-zero bytes. Empty input is refused too.
    if (!key || std::strlen(key) != 16 || !input || inputLength < 1 || !output || !outputLength)
        return false;
    *length = ((inputLength - 1) & ~15) + 16;
    return true;
}

// length is inputLength rounded up to whole blocks: 1 to 16 give 16 and 17 gives 32, so input that
// already fills its blocks gets no extra one.
unsigned char *paddedCopy(const unsigned char *input, int inputLength, int length)
{
    // The parentheses zero the array, which supplies the padding. The extra byte stays zero behind
    // the data and is not counted in the length.
    unsigned char *buffer = new unsigned char[static_cast<size_t>(length) + 1]();
    std::memcpy(buffer, input, static_cast<size_t>(inputLength));
    return buffer;
}

} // namespace

// key must point to 16 bytes. Only whole blocks are changed: with length 20 the last 4 bytes stay
// as they are.
void aes128EncryptBlocks(const unsigned char *key, unsigned char *data, int length)
{
    uint32_t rk[44];
    expandKey(key, rk);
    for (int offset = 0; offset + 16 <= length; offset += 16)
        encryptBlock(data + offset, rk);
}

void aes128DecryptBlocks(const unsigned char *key, unsigned char *data, int length)
{
    uint32_t rk[44], dk[44];
    expandKey(key, rk);
    // Both schedules are needed, since the decryption keys are derived from the encryption ones.
    inverseKey(rk, dk);
    for (int offset = 0; offset + 16 <= length; offset += 16)
        decryptBlock(data + offset, dk);
}

// Returns 0, or -2 for refused arguments, in which case there is no buffer to free.
int aesEncrypt(const unsigned char *input, int inputLength, const char *key, unsigned char **output,
               int *outputLength)
{
    int length = 0;
    if (!prepare(input, inputLength, key, output, outputLength, &length))
        return -2;
    unsigned char *buffer = paddedCopy(input, inputLength, length);
    aes128EncryptBlocks(reinterpret_cast<const unsigned char *>(key), buffer, length);
    *output = buffer;
    *outputLength = length;
    return 0;
}

// The padding is not removed, as nothing in the data marks where it starts: "abc" encrypted and
// decrypted again comes back with length 16, three characters and 13 zeros.
int aesDecrypt(const unsigned char *input, int inputLength, const char *key, unsigned char **output,
               int *outputLength)
{
    int length = 0;
    if (!prepare(input, inputLength, key, output, outputLength, &length))
        return -2;
    unsigned char *buffer = paddedCopy(input, inputLength, length);
    aes128DecryptBlocks(reinterpret_cast<const unsigned char *>(key), buffer, length);
    *output = buffer;
    *outputLength = length;
    return 0;
}
