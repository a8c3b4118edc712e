// Profile ID: MD5 over the profile bytes with three header fields zeroed.
#include "icc/profile_id.h"

#include <cstdlib>
#include <cstring>

namespace tnw::detail {

namespace {

// floor(|sin(i + 1)| * 2^32), the additive constants of RFC 1321.
constexpr uint32_t kAdd[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left rotations per step, four per round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

constexpr uint32_t kInitial[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
constexpr size_t kBlock = 64;

// The header and the fields the ID leaves out.
constexpr size_t kHeaderSize = 128;
// Byte offsets from the start of the profile; all three lie inside the 128-byte header, which is
// why a size check against kHeaderSize covers them.
constexpr size_t kFlagsOffset = 44;
constexpr size_t kIntentOffset = 64;
constexpr size_t kIDOffset = 84;

// n must stay within 1 to 31, since a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t RotateLeft(uint32_t v, int n)
{
    return (v << n) | (v >> (32 - n));
}

// Folds exactly 64 bytes into state. Words are assembled byte by byte as little-endian, so the
// result doesn't depend on the host's byte order or the block's alignment.
void CompressBlock(uint32_t state[4], const uint8_t block[kBlock])
{
    uint32_t m[16];
    for (int i = 0; i < 16; i++)
        m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; i++) {
        const int round = i / 16;
        uint32_t f;
        int g;
        // Each round reads all 16 words once, in its own order: in round 1, i = 16 gives g = 81 %
        // 16 = 1 and i = 17 gives 86 % 16 = 6.
        switch (round) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
        }
        const uint32_t next = b + RotateLeft(a + f + kAdd[i] + m[g], kShift[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the incoming state, not stored over it, so every earlier
    // block still counts; the sums wrap modulo 2^32.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void _tnwMD5(const uint8_t *data, size_t size, uint8_t digest[16])
{
    uint32_t state[4] = {kInitial[0], kInitial[1], kInitial[2], kInitial[3]};
    size_t done = 0;
    // Comparing size - done cannot wrap, as done never passes size.
    for (; size - done >= kBlock; done += kBlock)
        CompressBlock(state, data + done);

    // The tail, the 0x80 marker, zeros, and the length in bits (little-endian).
    uint8_t tail[2 * kBlock] = {};
    const size_t rest = size - done;
    if (rest > 0)
        std::memcpy(tail, data + done, rest);
    tail[rest] = 0x80;
    // The marker and the 8 length bytes must fit after the rest: 55 left over gives 64, one block;
    // 56 gives 65, so a second block is needed.
    const size_t tailSize = rest + 1 + 8 <= kBlock ? kBlock : 2 * kBlock;
    const uint64_t bits = uint64_t(size) * 8u;
    for (int i = 0; i < 8; i++)
        tail[tailSize - 8 + size_t(i)] = uint8_t(bits >> (8 * i));
    for (size_t k = 0; k < tailSize; k += kBlock)
        CompressBlock(state, tail + k);

    for (int w = 0; w < 4; w++)
        for (int i = 0; i < 4; i++)
            digest[4 * w + i] = uint8_t(state[w] >> (8 * i));
}

// Returns 0 with id untouched when the profile is shorter than a header or the copy can't be
// allocated.
int _tnwComputeProfileID(const uint8_t *bytes, size_t size, uint8_t id[TNW_PROFILE_ID_SIZE])
{
    if (size < kHeaderSize)
        return 0;
    auto *copy = static_cast<uint8_t *>(std::malloc(size));
    if (!copy)
        return 0;
    // The fields are cleared in a private copy because the input is const. With the ID field
    // zeroed too, storing the result in the header leaves a later computation unchanged.
    std::memcpy(copy, bytes, size);
    std::memset(copy + kFlagsOffset, 0, 4);
    std::memset(copy + kIntentOffset, 0, 4);
    std::memset(copy + kIDOffset, 0, TNW_PROFILE_ID_SIZE);
    _tnwMD5(copy, size, id);
    std::free(copy);
    return 1;
}

int _tnwProfileIDIsZero(const uint8_t id[TNW_PROFILE_ID_SIZE])
{
    for (int i = 0; i < TNW_PROFILE_ID_SIZE; i++)
        if (id[i] != 0)
            return 0;
    return 1;
}

} // namespace tnw::detail
