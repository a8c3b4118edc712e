// The engine's side of rastcompare's colour differences: 8-bit sRGB to Lab
// doubles through the built-in sRGB profile and the Lab identity, relative
// colorimetric, without precalculation, as rastcompare converts an image
// with an embedded profile. "row" converts 6000-pixel rows, one call each,
// as the program does; "pixel" makes one call per pixel. Reported as
// Mpixel/s ("Mpix/s" counter), single thread, over 6000 x 256 noisy pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "../tests/support/xform_profiles.h"

namespace {

constexpr uint32_t kWidth = 6000;
constexpr uint32_t kRows = 256;
constexpr uint32_t kPixels = kWidth * kRows;

std::vector<uint8_t> NoisyRgb()
{
    std::vector<uint8_t> image(size_t(kPixels) * 3);
    const std::vector<uint8_t> noise = xf::NoiseBytes(image.size(), 7);
    size_t k = 0;
    for (uint32_t y = 0; y < kRows; y++)
        for (uint32_t x = 0; x < kWidth; x++)
            for (uint32_t c = 0; c < 3; c++, k++) {
                const uint32_t base = c == 0 ? x * 255 / (kWidth - 1)
                                     : c == 1 ? y * 255 / (kRows - 1)
                                              : (x + y) * 255 / (kWidth + kRows - 2);
                const int v = int(base) + int(noise[k] % 17) - 8;
                image[k] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
    return image;
}

void RunLab(benchmark::State &state, bool perPixel)
{
    xf::ProfilePtr srgb(tnwCreateSRGBVirtualProfile());
    xf::ProfilePtr lab(tnwCreateLabIdentityProfile(nullptr));
    xf::TransformPtr x(tnwCreateTransform(srgb.get(), xf::kRGB8, lab.get(), TNW_FORMAT_LAB_DOUBLE,
                                          TNW_RENDER_RELATIVE, TNW_XF_NO_PRECALC));
    if (!x) {
        state.SkipWithError("transform not created");
        return;
    }
    const std::vector<uint8_t> in = NoisyRgb();
    std::vector<tnwLab> out(kWidth);
    for (auto _ : state) {
        for (uint32_t y = 0; y < kRows; y++) {
            const uint8_t *row = in.data() + size_t(y) * kWidth * 3;
            if (perPixel) {
                for (uint32_t i = 0; i < kWidth; i++)
                    tnwApplyTransform(x.get(), row + 3 * i, &out[i], 1);
            } else {
                tnwApplyTransform(x.get(), row, out.data(), kWidth);
            }
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    state.counters["Mpix/s"] = benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6,
                                                  benchmark::Counter::kIsRate);
}

void SRGB8_to_LabDouble_row(benchmark::State &state) { RunLab(state, false); }
void SRGB8_to_LabDouble_pixel(benchmark::State &state) { RunLab(state, true); }

BENCHMARK(SRGB8_to_LabDouble_row)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SRGB8_to_LabDouble_pixel)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
