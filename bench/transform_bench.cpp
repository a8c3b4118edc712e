// Whole transforms over a 4-Mpixel buffer, single thread, reported as
// Mpixel/s ("Mpix/s" counter).
//
// Images: "noisy" is a gradient plus +-8 (8-bit units) of noise per channel,
// so the one-pixel cache rarely hits; "flat" is one colour throughout, so the
// cache serves nearly every pixel. Profiles: the built-in sRGB, a synthetic
// CMYK LUT printer, a gamma 2.2 RGB matrix-shaper display and the built-in
// Lab identity (tests/support/xform_profiles.h). The "_general" cases run
// the same transforms with the specialised pixel loops switched off.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/support/xform_profiles.h"
#include "transform/fast_paths.h"

using namespace tnw::detail;

namespace {

constexpr uint32_t kWidth = 2048;
constexpr uint32_t kHeight = 2048;
constexpr uint32_t kPixels = kWidth * kHeight;

enum class Side { kSRGB, kCMYK, kDisplay, kLab };

struct Case {
    const char *name;
    Side in, out;
    tnwPixelFormat inFormat, outFormat;
    uint32_t flags;
    bool general = false;  // the general worker loops, specialised loops off
};

// The profiles, built once and kept for the whole run.
tnwProfile *ProfileFor(Side s)
{
    static tnwProfile *srgb = tnwCreateSRGBVirtualProfile();
    static tnwProfile *cmyk = xf::SyntheticCMYK();
    static tnwProfile *display = xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kGamma22);
    static tnwProfile *lab = tnwCreateLabIdentityProfile(nullptr);
    switch (s) {
    case Side::kSRGB: return srgb;
    case Side::kCMYK: return cmyk;
    case Side::kDisplay: return display;
    case Side::kLab: return lab;
    }
    return nullptr;
}

// One channel value of pixel (x, y): a gradient per channel plus noise.
uint32_t Gradient(int channel, uint32_t x, uint32_t y)
{
    switch (channel % 4) {
    case 0: return x * 255 / (kWidth - 1);
    case 1: return y * 255 / (kHeight - 1);
    case 2: return (x + y) * 255 / (kWidth + kHeight - 2);
    default: return 64 + (x ^ y) % 64;
    }
}

std::vector<uint8_t> MakeImage(tnwPixelFormat format, bool noisy)
{
    const uint32_t channels = tnwFormatChannels(format);
    const uint32_t bytes = tnwFormatSample(format);
    std::vector<uint8_t> image(size_t(kPixels) * channels * bytes);
    const std::vector<uint8_t> noise = xf::NoiseBytes(size_t(kPixels) * channels, 7);
    const bool lab = tnwFormatSpace(format) == uint32_t(TNW_PIXEL_LAB);
    size_t k = 0;
    for (uint32_t y = 0; y < kHeight; y++)
        for (uint32_t x = 0; x < kWidth; x++)
            for (uint32_t c = 0; c < channels; c++, k++) {
                int v = noisy ? int(Gradient(int(c), x, y)) + int(noise[k] % 17) - 8 : 150 - 40 * int(c);
                // Lab a* and b* stay near the neutral axis (0x80 is 0).
                if (lab && c > 0)
                    v = 128 + (v - 128) / 2;
                v = v < 0 ? 0 : (v > 255 ? 255 : v);
                if (bytes == 1) {
                    image[k] = uint8_t(v);
                } else {
                    const uint16_t w = uint16_t(lab ? v << 8 : v * 257);
                    std::memcpy(&image[2 * k], &w, 2);
                }
            }
    return image;
}

void RunCase(benchmark::State &state, const Case &c, bool noisy)
{
    xf::TransformPtr x(tnwCreateTransform(ProfileFor(c.in), c.inFormat, ProfileFor(c.out),
                                          c.outFormat, TNW_RENDER_PERCEPTUAL, c.flags));
    if (!x) {
        state.SkipWithError("transform not created");
        return;
    }
    const int fastPaths = _tnwSetFastPaths(c.general ? 0 : 1);
    const std::vector<uint8_t> in = MakeImage(c.inFormat, noisy);
    std::vector<uint8_t> out(size_t(kPixels) * tnwFormatChannels(c.outFormat) *
                             tnwFormatSample(c.outFormat));
    for (auto _ : state) {
        tnwApplyTransform(x.get(), in.data(), out.data(), kPixels);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    _tnwSetFastPaths(fastPaths);
    state.counters["Mpix/s"] = benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

const Case kCases[] = {
    {"sRGB8_to_CMYK8", Side::kSRGB, Side::kCMYK, xf::kRGB8, xf::kCMYK8, 0},
    {"sRGB16_to_CMYK16", Side::kSRGB, Side::kCMYK, xf::kRGB16, xf::kCMYK16, 0},
    {"sRGB8_to_RGB8_shaper", Side::kSRGB, Side::kDisplay, xf::kRGB8, xf::kRGB8, 0},
    {"sRGB16_to_RGB16_shaper", Side::kSRGB, Side::kDisplay, xf::kRGB16, xf::kRGB16, 0},
    {"CMYK8_to_sRGB8", Side::kCMYK, Side::kSRGB, xf::kCMYK8, xf::kRGB8, 0},
    {"CMYK16_to_sRGB16", Side::kCMYK, Side::kSRGB, xf::kCMYK16, xf::kRGB16, 0},
    {"Lab16_to_sRGB16", Side::kLab, Side::kSRGB, xf::kLab16, xf::kRGB16, 0},
    {"sRGB8_to_CMYK8_noprecalc", Side::kSRGB, Side::kCMYK, xf::kRGB8, xf::kCMYK8, TNW_XF_NO_PRECALC},
    {"sRGB16_to_CMYK16_noprecalc", Side::kSRGB, Side::kCMYK, xf::kRGB16, xf::kCMYK16, TNW_XF_NO_PRECALC},
    {"sRGB8_to_RGB8_noprecalc", Side::kSRGB, Side::kDisplay, xf::kRGB8, xf::kRGB8, TNW_XF_NO_PRECALC},
    {"sRGB16_to_RGB16_noprecalc", Side::kSRGB, Side::kDisplay, xf::kRGB16, xf::kRGB16, TNW_XF_NO_PRECALC},
    {"CMYK8_to_sRGB8_noprecalc", Side::kCMYK, Side::kSRGB, xf::kCMYK8, xf::kRGB8, TNW_XF_NO_PRECALC},
    {"CMYK16_to_sRGB16_noprecalc", Side::kCMYK, Side::kSRGB, xf::kCMYK16, xf::kRGB16, TNW_XF_NO_PRECALC},
    {"Lab16_to_sRGB16_noprecalc", Side::kLab, Side::kSRGB, xf::kLab16, xf::kRGB16, TNW_XF_NO_PRECALC},
    // The reference loops that the specialised ones must equal, for the
    // speed-up of each.
    {"sRGB8_to_CMYK8_general", Side::kSRGB, Side::kCMYK, xf::kRGB8, xf::kCMYK8, 0, true},
    {"sRGB16_to_CMYK16_general", Side::kSRGB, Side::kCMYK, xf::kRGB16, xf::kCMYK16, 0, true},
    {"sRGB8_to_RGB8_shaper_general", Side::kSRGB, Side::kDisplay, xf::kRGB8, xf::kRGB8, 0, true},
    {"sRGB16_to_RGB16_shaper_general", Side::kSRGB, Side::kDisplay, xf::kRGB16, xf::kRGB16, 0, true},
    {"CMYK8_to_sRGB8_general", Side::kCMYK, Side::kSRGB, xf::kCMYK8, xf::kRGB8, 0, true},
    {"CMYK16_to_sRGB16_general", Side::kCMYK, Side::kSRGB, xf::kCMYK16, xf::kRGB16, 0, true},
};

// The errors of a failed creation go to standard error instead of ending
// the run.
int BenchErrorHandler(int, const char *message)
{
    std::fprintf(stderr, "engine: %s\n", message);
    return 1;
}

const bool kRegistered = [] {
    tnwInstallErrorHandler(BenchErrorHandler);
    for (const Case &c : kCases)
        for (bool noisy : {true, false}) {
            const std::string name = std::string(c.name) + (noisy ? "/noisy" : "/flat");
            benchmark::RegisterBenchmark(name.c_str(), [&c, noisy](benchmark::State &s) { RunCase(s, c, noisy); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    return true;
}();

} // namespace
