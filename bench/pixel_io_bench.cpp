// Pixel readers and writers: one read and one write per pixel, the inner loop
// of every transform worker without the conversion in between.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "pixels/pixel_formats.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

// Measures how fast pixels pass from memory to a channel array and back for several layouts.
// RoundTrip selects the reader and writer for one format, then chains them: each routine returns
// the position of the next pixel, and that pointer feeds the following call. Fmt packs a layout
// into a format value for the registrations at the end.
constexpr uint32_t kPixels = 1 << 16;  // one 256 x 256 tile per iteration

void RoundTrip(benchmark::State &state, tnwPixelFormat format)
{
    tnwColorTransform xform = {};
    xform.inputFormat = format;
    xform.outputFormat = format;
    // In the planar case one plane is 65536 one-byte samples, the stride given here, and three
    // planes make up the 196608-byte buffer.
    xform.inputStride = kPixels;
    xform.outputStride = kPixels;
    tnwPixelReader reader = _tnwSelectPixelReader(&xform, format);
    tnwPixelWriter writer = _tnwSelectPixelWriter(&xform, format);
    if (!reader || !writer) {
        state.SkipWithError("format not accepted");
        return;
    }
    // Extra samples take up memory although they are not colour channels, so they count towards
    // the buffer size: RGBA8 needs 65536 * (3 + 1) * 1 = 262144 bytes.
    const size_t samples = tnwFormatChannels(format) + tnwFormatExtra(format);
    const size_t bytes = size_t(kPixels) * samples * tnwFormatSample(format);
    std::vector<uint8_t> in(bytes), out(bytes);
    // A repeatable pattern: 31 is odd, so each run of 256 bytes holds every byte value once.
    for (size_t i = 0; i < bytes; i++)
        in[i] = uint8_t(i * 31 + 7);

    for (auto _ : state) {
        const uint8_t *p = in.data();
        uint8_t *q = out.data();
        uint16_t channels[TNW_MAX_CHANNELS] = {};
        for (uint32_t k = 0; k < kPixels; k++) {
            p = reader(&xform, channels, p);
            q = writer(&xform, channels, q);
        }
        benchmark::DoNotOptimize(q);
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel"] = benchmark::Counter(
        double(state.iterations()) * kPixels / 1e6, benchmark::Counter::kIsRate);
}

constexpr tnwPixelFormat Fmt(uint32_t type, uint32_t channels, uint32_t extra, uint32_t bytes,
                             uint32_t flags = 0)
{
    return TNW_FMT_SPACE(type) | TNW_FMT_CHANNELS(channels) | TNW_FMT_EXTRA(extra) |
           TNW_FMT_SAMPLE(bytes) | flags;
}

BENCHMARK_CAPTURE(RoundTrip, RGB8, Fmt(TNW_PIXEL_RGB, 3, 0, 1));
BENCHMARK_CAPTURE(RoundTrip, RGBA8, Fmt(TNW_PIXEL_RGB, 3, 1, 1));
BENCHMARK_CAPTURE(RoundTrip, RGB16, Fmt(TNW_PIXEL_RGB, 3, 0, 2));
BENCHMARK_CAPTURE(RoundTrip, CMYK8, Fmt(TNW_PIXEL_CMYK, 4, 0, 1));
BENCHMARK_CAPTURE(RoundTrip, PlanarRGB8, Fmt(TNW_PIXEL_RGB, 3, 0, 1, TNW_FMT_PLANAR));
// A stand-in general routine, for comparison: TIFF MinIsWhite gray with alpha.
BENCHMARK_CAPTURE(RoundTrip, InvertedGrayAlpha8, Fmt(TNW_PIXEL_GRAY, 1, 1, 1, TNW_FMT_INVERTED));

} // namespace
