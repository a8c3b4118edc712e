// Pixel samples: the rules every reader and writer shares (how bytes, words
// and doubles become 16-bit channel values and back, where each sample is
// stored), and the names of the general layouts.
#ifndef TNW_PIXEL_SAMPLES_H
#define TNW_PIXEL_SAMPLES_H

#include <cstdint>
#include <cstring>

#include "tintwell.h"

namespace tnw::detail {

// ---------------------------------------------------------------------------
// Sample rules
// ---------------------------------------------------------------------------

// A byte in both halves of a word: the exact inverse of _tnwWordToByte.
inline uint16_t _tnwByteToWord(uint8_t b) { return uint16_t(b * 257u); }

// v / 257 rounded to nearest, without a division; no value falls on a half.
inline uint8_t _tnwWordToByte(uint16_t v)
{
    return uint8_t((uint32_t(v) * 65281u + 0x800000u) >> 24);
}

// 8-bit Lab: the byte is the high half of the version 2 code (255 is L* 100,
// 0xFF00), and is written back truncated.
inline uint16_t _tnwLabByteToWord(uint8_t b) { return uint16_t(b << 8); }
inline uint8_t _tnwLabWordToByte(uint16_t v) { return uint8_t(v >> 8); }

// 16-bit samples in host order and most significant byte first. Buffers
// carry no alignment promise, so words are copied byte-wise.
inline uint16_t _tnwLoadWord(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void _tnwStoreWord(uint8_t *p, uint16_t v) { std::memcpy(p, &v, sizeof v); }
inline uint16_t _tnwLoadWordBE(const uint8_t *p) { return uint16_t((p[0] << 8) | p[1]); }
inline void _tnwStoreWordBE(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline double _tnwLoadDouble(const uint8_t *p)
{
    double d;
    std::memcpy(&d, p, sizeof d);
    return d;
}
inline void _tnwStoreDouble(uint8_t *p, double d) { std::memcpy(p, &d, sizeof d); }

constexpr double TNW_UNIT_DOUBLE_SCALE = 65535.0;
constexpr double TNW_PERCENT_DOUBLE_SCALE = 655.35;

// ---------------------------------------------------------------------------
// General routines
// ---------------------------------------------------------------------------

// How stored samples are coded. Inversion is applied to the stored sample.
enum tnwSampleCoding {
    TNW_CODING_BYTE,     // b * 257 in, rounded byte out
    TNW_CODING_LAB_BYTE, // b << 8 in, high byte out
    TNW_CODING_WORD,     // host order
    TNW_CODING_WORD_BE,  // most significant byte first
};

// Where logical sample i (channels first, then extra samples) of an s-sample
// pixel is stored.
enum tnwSampleOrder {
    TNW_ORDER_NATURAL,      // i
    TNW_ORDER_SWAP,         // reversed: s - 1 - i
    TNW_ORDER_ROTATE,       // the last sample first: (i + 1) mod s
    TNW_ORDER_SWAP_ROTATE,  // reversed, its first sample moved to the end
    TNW_ORDER_SIX_SWAP,     // six channels stored 3, 0, 1, 2, 4, 5
};

// Which channel slots a reader fills from the logical samples.
enum tnwReaderShape {
    TNW_SHAPE_GRAY,        // sample 0 to channels 0-2
    TNW_SHAPE_GRAY_ALPHA,  // sample 0 to channels 0-2, sample 1 to channel 3
    TNW_SHAPE_SAMPLES,   // sample i to channel i for every sample, extras included
    TNW_SHAPE_CHANNELS,  // sample i to channel i for the colour channels only
};

// Double samples by meaning.
enum tnwDoubleKind {
    TNW_DOUBLE_UNIT,     // 0..1 per channel
    TNW_DOUBLE_UNIT1,    // one 0..1 sample repeated into channels 0-2
    TNW_DOUBLE_PERCENT,  // 0..100 per channel
    TNW_DOUBLE_XYZ,
    TNW_DOUBLE_LAB,
};

// Stored position of logical sample i among s samples.
inline uint32_t _tnwStoredPosition(tnwSampleOrder order, uint32_t i, uint32_t s)
{
    switch (order) {
    case TNW_ORDER_NATURAL: return i;
    case TNW_ORDER_SWAP: return s - 1 - i;
    case TNW_ORDER_ROTATE: return (i + 1) % s;
    case TNW_ORDER_SWAP_ROTATE: return (2 * s - 2 - i) % s;
    case TNW_ORDER_SIX_SWAP: {
        static constexpr uint32_t kSix[6] = {1, 2, 3, 0, 4, 5};
        return i < 6 ? kSix[i] : i;
    }
    }
    return i;
}

} // namespace tnw::detail

#endif
