// Pixel buffers and formats written out by hand for the reader, writer and
// formatter tests.
#ifndef TNW_TEST_PIXEL_BYTES_H
#define TNW_TEST_PIXEL_BYTES_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "tintwell.h"

namespace tnwtest {

// 16-bit samples in host byte order.
inline std::vector<uint8_t> Words(std::initializer_list<uint16_t> words)
{
    std::vector<uint8_t> out(words.size() * 2);
    size_t i = 0;
    for (uint16_t w : words) {
        std::memcpy(&out[i], &w, 2);
        i += 2;
    }
    return out;
}

// 16-bit samples, most significant byte first.
inline std::vector<uint8_t> WordsBE(std::initializer_list<uint16_t> words)
{
    std::vector<uint8_t> out;
    for (uint16_t w : words) {
        out.push_back(uint8_t(w >> 8));
        out.push_back(uint8_t(w));
    }
    return out;
}

// Double samples in host representation.
inline std::vector<uint8_t> Doubles(std::initializer_list<double> values)
{
    std::vector<uint8_t> out(values.size() * sizeof(double));
    size_t i = 0;
    for (double d : values) {
        std::memcpy(&out[i], &d, sizeof d);
        i += sizeof d;
    }
    return out;
}

// A pixel format from its fields.
constexpr tnwPixelFormat Fmt(uint32_t type, uint32_t channels, uint32_t extra, uint32_t bytes, uint32_t flags = 0)
{
    return TNW_FMT_SPACE(type) | TNW_FMT_CHANNELS(channels) | TNW_FMT_EXTRA(extra) | TNW_FMT_SAMPLE(bytes) |
           flags;
}

}  // namespace tnwtest

#endif
