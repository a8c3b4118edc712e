// Grid interpolation speed: the per-pixel kernels of every LUT-based
// transform, over 1M random pixels on 33-point grids, with 3 and 4 outputs.
// Reported as Mpixel/s.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "tables/grid_interp.h"
#include "tables/lut8.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

// Times the grid kernels on synthetic data built from a fixed seed. Make fills a LUT's grid and a
// pixel buffer before timing starts; Run then fetches the kernel pointer and grid once and calls
// the kernel directly for each pixel. BM_ApplyLUTGridOnly sends its pixels through tnwApplyLUT
// instead, which adds the cost of that call's own dispatch. The argument given at registration is
// the number of output channels.
constexpr int kPixels = 1 << 20;
constexpr int kPoints = 33;

struct LutDeleter {
    void operator()(tnwLUT *l) const { tnwDestroyLUT(l); }
};

struct Fixture {
    std::unique_ptr<tnwLUT, LutDeleter> lut;
    std::vector<uint16_t> in;   // kPixels * inputs
    std::vector<uint16_t> out;  // kPixels * outputs
};

// A random grid and random pixels; eight-bit pixels are b * 257 as the pixel
// readers deliver them.
Fixture Make(int inputs, int outputs, bool tetrahedral, bool eightBit)
{
    Fixture f;
    f.lut.reset(tnwAllocLUT());
    tnwAttachLUTGrid(f.lut.get(), kPoints, inputs, outputs);
    std::mt19937 rng(42);
    // gridBytes counts bytes, so half of it is the number of 16-bit entries.
    for (size_t i = 0; i < f.lut->gridBytes / 2; i++)
        f.lut->grid[i] = uint16_t(rng());
    // Reconfigures the LUT's own parameters in place, because Run reads the routine from them
    // later. Without this call the routine stays the one chosen when the grid was attached.
    if (tetrahedral)
        _tnwConfigureGrid(kPoints, inputs, outputs, 1, &f.lut->gridParams);
    if (eightBit)
        tnwPrepareLUT8Bit(f.lut.get());
    f.in.resize(size_t(kPixels) * inputs);
    // Multiplying by 257 repeats the byte in both halves: 0xAB becomes 0xABAB and 255 becomes
    // 65535, so eight-bit input still spans the full range.
    for (auto &v : f.in)
        v = eightBit ? uint16_t((rng() & 0xFF) * 257) : uint16_t(rng());
    f.out.resize(size_t(kPixels) * outputs);
    return f;
}

void Run(benchmark::State &state, int inputs, bool tetrahedral, bool eightBit)
{
    const int outputs = int(state.range(0));
    Fixture f = Make(inputs, outputs, tetrahedral, eightBit);
    // p and grid point into the LUT that f owns, so f must live until the loop ends.
    const tnwCurveParams *p = &f.lut->gridParams;
    const tnwGridInterpolator routine = p->routine;
    const uint16_t *grid = f.lut->grid;
    for (auto _ : state) {
        const uint16_t *in = f.in.data();
        uint16_t *out = f.out.data();
        for (int i = 0; i < kPixels; i++, in += inputs, out += outputs)
            routine(in, out, grid, p);
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

void BM_GridTetrahedral16(benchmark::State &state) { Run(state, 3, true, false); }
void BM_GridTetrahedral8(benchmark::State &state) { Run(state, 3, true, true); }
void BM_GridTrilinear16(benchmark::State &state) { Run(state, 3, false, false); }
void BM_GridInterp4(benchmark::State &state) { Run(state, 4, false, false); }

// Through tnwApplyLUT, as the workers call it (grid-only fast path).
void BM_ApplyLUTGridOnly(benchmark::State &state)
{
    const int outputs = int(state.range(0));
    // Same shape and seed as BM_GridTetrahedral16, so both run over identical grids and pixels and
    // their rates can be compared directly.
    Fixture f = Make(3, outputs, true, false);
    for (auto _ : state) {
        const uint16_t *in = f.in.data();
        uint16_t *out = f.out.data();
        for (int i = 0; i < kPixels; i++, in += 3, out += outputs)
            tnwApplyLUT(f.lut.get(), in, out);
        benchmark::DoNotOptimize(f.out.data());
        benchmark::ClobberMemory();
    }
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(kPixels) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_GridTetrahedral16)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridTetrahedral8)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridTrilinear16)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridInterp4)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyLUTGridOnly)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond);
