// Reading and saving a LUT profile: the big-endian numbers of a 33-point
// RGB-to-Lab grid (lut16, 107811 words) and its curves, through the memory
// stream. "read" opens the saved bytes and reads A2B0; "save" writes the
// profile to memory. Reported as bytes of profile per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "../tests/support/xform_profiles.h"

namespace {

// An RGB display profile with a Lab PCS whose A2B0 is a 33-point grid.
tnwProfile *GridProfile()
{
    tnwProfile *p = xf::NewProfile(TNW_CLASS_DISPLAY, TNW_SPACE_RGB, TNW_SPACE_LAB);
    xf::AddLUT(p, TNW_SIG("A2B0"), xf::GridLUT(33, 3, 3, [](const uint16_t in[], uint16_t out[]) {
                   out[0] = uint16_t((in[0] + in[1] + in[2]) / 3);
                   out[1] = in[1];
                   out[2] = in[2];
               }));
    return p;
}

void BM_ReadLutProfile(benchmark::State &state)
{
    xf::ProfilePtr built(GridProfile());
    const std::vector<uint8_t> bytes = tnwtest::SaveToMemory(built.get());
    if (bytes.empty()) {
        state.SkipWithError("the profile was not saved");
        return;
    }
    for (auto _ : state) {
        tnwProfile *p = tnwOpenMemoryProfile(bytes.data(), bytes.size());
        tnwLUT *lut = p ? tnwReadLUTTag(p, TNW_SIG("A2B0")) : nullptr;
        benchmark::DoNotOptimize(lut);
        if (!lut) {
            state.SkipWithError("the profile was not read");
            tnwReleaseProfile(p);
            return;
        }
        tnwDestroyLUT(lut);
        tnwReleaseProfile(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_ReadLutProfile)->Name("profile_io/read_lut16_33");

void BM_SaveLutProfile(benchmark::State &state)
{
    xf::ProfilePtr built(GridProfile());
    uint32_t size = 0;
    if (!tnwWriteProfileToMemory(built.get(), nullptr, &size)) {
        state.SkipWithError("the profile was not sized");
        return;
    }
    std::vector<uint8_t> block(size);
    for (auto _ : state) {
        uint32_t n = size;
        benchmark::DoNotOptimize(tnwWriteProfileToMemory(built.get(), block.data(), &n));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_SaveLutProfile)->Name("profile_io/save_lut16_33");

} // namespace
