// The grid sampler and the grid-point chooser.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tables/curve_interp.h"
#include "engine_owners.h"
#include "error_recorder.h"
#include "tables/grid_sampler.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

using Lut = tnwtest::LutPtr;
using Curve = tnwtest::CurvePtr;

// Passed to the sampler as cargo. inputCount and outputCount must match the LUT before sampling,
// as Record copies that many words from each array.
struct Recorder {
    std::vector<std::vector<uint16_t>> inputs;
    std::vector<std::vector<uint16_t>> seen;  // node values handed in
    int inputCount = 0;
    int outputCount = 0;
    int stopAt = -1;     // return 0 on this call
    uint16_t write = 0;  // value written to every output (with writeOut)
    bool writeOut = false;
};

int Record(uint16_t in[16], uint16_t out[16], void *cargo)
{
    auto *r = static_cast<Recorder *>(cargo);
    r->inputs.emplace_back(in, in + r->inputCount);
    // Copied before the writes below, so seen holds what the sampler handed in and not the
    // callback's own results.
    r->seen.emplace_back(out, out + r->outputCount);
    if (r->writeOut)
        for (int k = 0; k < r->outputCount; k++)
            out[k] = uint16_t(r->write + k);
    // The call is already recorded, so its index is size - 1, and the default stopAt of -1 never
    // matches. Outputs are written even on the stopping call, which lets a test see whether the
    // sampler stores them.
    if (int(r->inputs.size()) - 1 == r->stopAt)
        return 0;
    return 1;
}

// Attaching returns the same LUT on success. StopsOnZero also relies on a new grid being filled
// with zeros.
Lut MakeLut(int points, int inputs, int outputs)
{
    Lut lut(tnwAllocLUT());
    EXPECT_EQ(tnwAttachLUTGrid(lut.get(), points, inputs, outputs), lut.get());
    return lut;
}

TEST(GridSampler, NodeOrderLastInputFastest)
{
    Lut lut = MakeLut(3, 3, 2);
    Recorder r;
    r.inputCount = 3;
    r.outputCount = 2;
    EXPECT_EQ(tnwSampleLUTGrid(lut.get(), Record, &r, 0), 1);
    ASSERT_EQ(r.inputs.size(), 27u);
    const uint16_t q[3] = {0, 0x8000, 0xFFFF};
    for (int i = 0; i < 27; i++) {
        // The node number is read as three base-3 digits, input 0 first: node 5 is 0, 1, 2 and
        // must arrive as 0, 0x8000, 0xFFFF.
        EXPECT_EQ(r.inputs[i][0], q[i / 9]) << i;
        EXPECT_EQ(r.inputs[i][1], q[(i / 3) % 3]) << i;
        EXPECT_EQ(r.inputs[i][2], q[i % 3]) << i;
    }
}

// 33 points: floor(65535 i / 32 + 0.5) = 0, 2048, 4096, 6144, ... 65535.
TEST(GridSampler, NodeValuesAt33Points)
{
    Lut lut = MakeLut(33, 1, 1);
    Recorder r;
    r.inputCount = 1;
    r.outputCount = 1;
    tnwSampleLUTGrid(lut.get(), Record, &r, 0);
    ASSERT_EQ(r.inputs.size(), 33u);
    // A step is 65535 / 32 = 2047.97, so node i falls i / 32 short of 2048 * i. Up to i = 16 that
    // rounds back to 2048 * i; beyond, it gives one less, as 63487 at i = 31.
    const uint16_t expected[] = {0, 2048, 4096, 6144, 8192};
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(r.inputs[i][0], expected[i]);
    EXPECT_EQ(r.inputs[16][0], 32768);  // 32767.5 rounds up
    EXPECT_EQ(r.inputs[31][0], 63487);  // 65535 * 31 / 32 = 63486.6
    EXPECT_EQ(r.inputs[32][0], 65535);
}

TEST(GridSampler, StoresResultsAndHandsInCurrentValues)
{
    Lut lut = MakeLut(2, 3, 3);
    // gridBytes counts bytes and the entries are 16-bit, hence the division by 2: 24 entries for 8
    // nodes of 3 outputs.
    for (size_t i = 0; i < lut->gridBytes / 2; i++)
        lut->grid[i] = uint16_t(1000 + i);
    Recorder r;
    r.inputCount = 3;
    r.outputCount = 3;
    r.writeOut = true;
    r.write = 7;
    EXPECT_EQ(tnwSampleLUTGrid(lut.get(), Record, &r, 0), 1);
    for (int n = 0; n < 8; n++) {
        for (int k = 0; k < 3; k++) {
            // Each node's current values are loaded before the call: node 3, output 1 shows 1000 +
            // 10 = 1010. The grid itself ends up with what the callback wrote.
            EXPECT_EQ(r.seen[n][k], 1000 + n * 3 + k);
            EXPECT_EQ(lut->grid[n * 3 + k], 7 + k);
        }
    }
}

TEST(GridSampler, StopsOnZero)
{
    Lut lut = MakeLut(2, 3, 1);
    Recorder r;
    r.inputCount = 3;
    r.outputCount = 1;
    r.writeOut = true;
    r.write = 99;
    // Calls count from 0, so the third one stops the walk. It has written 99 to its output by
    // then, yet grid[2] must stay 0.
    r.stopAt = 2;
    EXPECT_EQ(tnwSampleLUTGrid(lut.get(), Record, &r, 0), 0);
    EXPECT_EQ(r.inputs.size(), 3u);
    EXPECT_EQ(lut->grid[0], 99);  // nodes already written stay written
    EXPECT_EQ(lut->grid[1], 99);
    EXPECT_EQ(lut->grid[2], 0);   // the stopping node is not stored
    Recorder first;
    first.inputCount = 3;
    first.outputCount = 1;
    first.stopAt = 0;
    EXPECT_EQ(tnwSampleLUTGrid(lut.get(), Record, &first, 0), 0);
    EXPECT_EQ(first.inputs.size(), 1u);
}

TEST(GridSampler, InspectOnlyLeavesGridUntouched)
{
    Lut lut = MakeLut(5, 3, 3);
    for (size_t i = 0; i < lut->gridBytes / 2; i++)
        lut->grid[i] = uint16_t(i * 31);
    std::vector<uint16_t> before(lut->grid, lut->grid + lut->gridBytes / 2);
    Recorder r;
    r.inputCount = 3;
    r.outputCount = 3;
    r.writeOut = true;
    r.write = 0xABCD;
    // The callback still overwrites its output array with 0xABCD and up at each node. An undo flag
    // alongside must not cause anything to be stored.
    EXPECT_EQ(tnwSampleLUTGrid(lut.get(), Record, &r, TNW_SAMPLE_INSPECT_ONLY | TNW_SAMPLE_UNDO_CURVES_OUT), 1);
    EXPECT_EQ(r.inputs.size(), 125u);
    EXPECT_EQ(std::memcmp(before.data(), lut->grid, lut->gridBytes), 0);
    EXPECT_EQ(r.seen[4][1], before[4 * 3 + 1]);
}

// The undo flags take node inputs back through the input curves and results
// back through the output curves (reverse interpolation).
TEST(GridSampler, UndoesCurves)
{
    Lut lut = MakeLut(9, 3, 3);
    // The two curves differ in length and shape, so swapping input and output curves would show.
    // Each length also needs its own parameters, pg and ph.
    Curve g(tnwNewGammaFromExponent(1024, 2.2)), h(tnwNewGammaFromExponent(256, 0.5));
    tnwGammaTable *in[3] = {g.get(), g.get(), g.get()};
    tnwGammaTable *out[3] = {h.get(), h.get(), h.get()};
    tnwAttachLUTCurves(lut.get(), in, TNW_LUT_SET_IN);
    tnwAttachLUTCurves(lut.get(), out, TNW_LUT_SET_OUT);
    Recorder r;
    r.inputCount = 3;
    r.outputCount = 3;
    r.writeOut = true;
    r.write = 0x4000;
    // The LUT's own flags word carries both undo bits.
    EXPECT_EQ(tnwSampleLUTGrid(lut.get(), Record, &r, lut->flags), 1);
    tnwCurveParams pg, ph;
    _tnwInitCurveParams(1024, &pg);
    _tnwInitCurveParams(256, &ph);
    for (int n = 0; n < 729; n++) {
        // Base-9 digits of the node number, input 0 first: node 728 is 8, 8, 8.
        int digits[3] = {n / 81, (n / 9) % 9, n % 9};
        // The node position is quantized first and then solved through the input curve; the
        // callback sees the solved value.
        for (int j = 0; j < 3; j++)
            ASSERT_EQ(r.inputs[n][j], _tnwSolveCurve16(_tnwQuantizeWord(digits[j], 9), g->entries, &pg));
        // Results take the same reverse search through the output curve before they are stored, so
        // the grid holds neither 0x4000 nor its neighbours as written.
        for (int k = 0; k < 3; k++)
            ASSERT_EQ(lut->grid[n * 3 + k], _tnwSolveCurve16(uint16_t(0x4000 + k), h->entries, &ph));
    }
}

TEST(GridSampler, NoGridVisitsNothing)
{
    Lut lut(tnwAllocLUT());
    // Zero points leave the LUT without a grid. Sampling then succeeds with no calls, unlike the
    // refusals below, which return 0.
    tnwAttachLUTGrid(lut.get(), 0, 3, 3);
    Recorder r;
    EXPECT_EQ(tnwSampleLUTGrid(lut.get(), Record, &r, 0), 1);
    EXPECT_TRUE(r.inputs.empty());
}

// A grid whose shape was filled in by hand beyond what attaching allows is
// not walked (its positions would overrun the sampler's arrays).
TEST(GridSampler, HandFilledShapeRefused)
{
    Lut lut = MakeLut(2, 3, 3);
    Recorder r;
    r.inputCount = 3;
    r.outputCount = 3;
    lut->gridPoints = 300;
    EXPECT_EQ(tnwSampleLUTGrid(lut.get(), Record, &r, 0), 0);
    // Restored so that the output count alone causes the second refusal. 17 outputs would not fit
    // the 16-word arrays given to the callback.
    lut->gridPoints = 2;
    lut->outputs = 17;
    EXPECT_EQ(tnwSampleLUTGrid(lut.get(), Record, &r, 0), 0);
    EXPECT_TRUE(r.inputs.empty());
}

TEST(GridSampler, IntPowerPositive)
{
    EXPECT_EQ(IntPowerPositive(33, 3), 35937);
    EXPECT_EQ(IntPowerPositive(17, 4), 83521);
    EXPECT_EQ(IntPowerPositive(7, 8), 5764801);
    EXPECT_EQ(IntPowerPositive(5, 1), 5);
}

TEST(GridSampler, ChooseGridPoints)
{
    constexpr uint32_t kHigh = TNW_XF_HIGHRES, kLow = TNW_XF_LOWRES;
    struct Row { uint32_t space; uint32_t flags; int points; };
    // The rows fix the precedence: an explicit grid size wins over both resolution flags, high
    // wins over low, and the channel count decides the rest. RGB with size 5 and the high flag
    // gives 5, not 49.
    const Row rows[] = {
        {TNW_SPACE_RGB, 0, 33},            {TNW_SPACE_GRAY, 0, 33},
        {TNW_SPACE_CMYK, 0, 17},           {TNW_SPACE_MCH6, 0, 7},
        {TNW_SPACE_RGB, kHigh, 49},        {TNW_SPACE_CMYK, kHigh, 23},
        {TNW_SPACE_MCH5, kHigh, 7},        {TNW_SPACE_GRAY, kLow, 33},
        {TNW_SPACE_RGB, kLow, 17},         {TNW_SPACE_CMYK, kLow, 17},
        {TNW_SPACE_FCLR, kLow, 6},         {TNW_SPACE_RGB, kHigh | kLow, 49},  // high wins
        {TNW_SPACE_CMYK, TNW_XF_GRID_SIZE(5), 5}, {TNW_SPACE_RGB, TNW_XF_GRID_SIZE(5) | kHigh, 5},
        {TNW_SPACE_RGB, TNW_XF_GRID_SIZE(255), 255},  {TNW_SIG("nmcl"), 0, 33},             // unknown: 3 channels
    };
    for (const Row &r : rows)
        EXPECT_EQ(_tnwChooseGridPoints(r.space, r.flags), r.points) << std::hex << r.space << " " << r.flags;
}

} // namespace
