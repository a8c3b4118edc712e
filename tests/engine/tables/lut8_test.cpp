// 8-bit LUT tables: the table-driven tetrahedral routine against the 16-bit
// one, folding of input curves, and the upper step at the grid's end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>

#include "tables/curve_interp.h"
#include "engine_owners.h"
#include "error_recorder.h"
#include "tables/grid_interp.h"
#include "tables/lut8.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

using Lut = tnwtest::LutPtr;
using Curve = tnwtest::CurvePtr;

Lut RandomRgbLut(int points, int outputs, uint32_t seed)
{
    Lut lut(tnwAllocLUT());
    EXPECT_EQ(tnwAttachLUTGrid(lut.get(), points, 3, outputs), lut.get());
    std::mt19937 rng(seed);
    for (size_t i = 0; i < lut->gridBytes / 2; i++)
        lut->grid[i] = uint16_t(rng());
    // The 16-bit reference runs tetrahedral, as the 8-bit tables do.
    _tnwConfigureGrid(points, 3, outputs, 1, &lut->gridParams);
    return lut;
}

// A curve that reaches full scale early (byte 230) and stays there.
Curve EarlySaturatingCurve()
{
    Curve c(tnwNewGamma(256));
    for (int i = 0; i < 256; i++)
        c->entries[i] = uint16_t(std::min(0xFFFF, i * 257 * 256 / 230));
    return c;
}

// All 2^24 byte triples, b x 257 in: the 8-bit routine equals the 16-bit
// tetrahedral routine on the same inputs (without curves), and the 16-bit
// routine after the input curves (with the curves folded in).
TEST(Lut8, EveryByteTripleMatchesSixteenBitPath)
{
    Curve g1(tnwNewGammaFromExponent(256, 2.2)), g2(tnwNewGammaFromExponent(4096, 0.45));
    Curve early = EarlySaturatingCurve();
    tnwGammaTable *set[3] = {g1.get(), g2.get(), early.get()};

    for (bool curves : {false, true}) {
        Lut lut = RandomRgbLut(33, 3, curves ? 2 : 1);
        if (curves) {
            ASSERT_EQ(tnwAttachLUTCurves(lut.get(), set, TNW_LUT_SET_IN), lut.get());
        }
        Lut fast(tnwCloneLUT(lut.get()));
        ASSERT_EQ(tnwPrepareLUT8Bit(fast.get()), fast.get());
        EXPECT_EQ(fast->flags, TNW_LUT_GRID);  // curves folded away
        EXPECT_EQ(fast->gridParams.routine, GridTetrahedral8);

        // Input curves applied once per byte, as the 16-bit path would.
        uint16_t mapped[3][256];
        for (int j = 0; j < 3; j++)
            for (int b = 0; b < 256; b++)
                mapped[j][b] = curves ? _tnwInterpolateCurve16(uint16_t(b * 257), lut->inCurves[j], &lut->inParams)
                                      : uint16_t(b * 257);
        long mismatches = 0;
        for (int r = 0; r < 256; r++)
            for (int g = 0; g < 256; g++)
                for (int b = 0; b < 256; b++) {
                    uint16_t in16[3] = {mapped[0][r], mapped[1][g], mapped[2][b]};
                    uint16_t in8[3] = {uint16_t(r * 257), uint16_t(g * 257), uint16_t(b * 257)};
                    uint16_t want[3], got[3];
                    GridTetrahedral16(in16, want, lut->grid, &lut->gridParams);
                    GridTetrahedral8(in8, got, fast->grid, &fast->gridParams);
                    mismatches += (want[0] != got[0]) + (want[1] != got[1]) + (want[2] != got[2]);
                }
        EXPECT_EQ(mismatches, 0) << (curves ? "with" : "without") << " folded curves";
    }
}

// 0xFF00 and 0xFFFF share entry 255 and take no upper step; the low byte is
// ignored everywhere.
TEST(Lut8, HighByteOnly)
{
    Lut lut = RandomRgbLut(17, 4, 7);
    ASSERT_EQ(tnwPrepareLUT8Bit(lut.get()), lut.get());
    const uint16_t *lastNode = lut->grid + lut->gridBytes / 2 - 4;
    for (uint16_t top : std::initializer_list<uint16_t>{0xFF00, 0xFFFF}) {
        uint16_t in[3] = {top, top, top}, out[4];
        tnwApplyLUT(lut.get(), in, out);
        for (int o = 0; o < 4; o++)
            EXPECT_EQ(out[o], lastNode[o]);
    }
    std::mt19937 rng(1);
    for (int t = 0; t < 5000; t++) {
        uint16_t a[3] = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng())};
        uint16_t b[3] = {uint16_t((a[0] & 0xFF00) | (rng() & 0xFF)), uint16_t((a[1] & 0xFF00) | (rng() & 0xFF)),
                         uint16_t((a[2] & 0xFF00) | (rng() & 0xFF))};
        uint16_t x[4], y[4];
        tnwApplyLUT(lut.get(), a, x);
        tnwApplyLUT(lut.get(), b, y);
        ASSERT_EQ(std::memcmp(x, y, sizeof x), 0);
    }
}

TEST(Lut8, IdentityCurvesGiveSameTablesAndClearFlag)
{
    Lut plain = RandomRgbLut(33, 3, 3);
    Lut withCurves(tnwCloneLUT(plain.get()));
    Curve ramp(tnwNewGammaFromExponent(4096, 1.0));
    tnwGammaTable *set[3] = {ramp.get(), ramp.get(), ramp.get()};
    tnwAttachLUTCurves(withCurves.get(), set, TNW_LUT_SET_IN);
    ASSERT_EQ(tnwPrepareLUT8Bit(plain.get()), plain.get());
    ASSERT_EQ(tnwPrepareLUT8Bit(withCurves.get()), withCurves.get());
    EXPECT_EQ(withCurves->flags & TNW_LUT_CURVES_IN, 0u);
    EXPECT_EQ(std::memcmp(plain->gridParams.grid8, withCurves->gridParams.grid8, sizeof(tnwGrid8Tables)), 0);
}

// Preparing a prepared LUT (or its clone) keeps the curves folded in before.
TEST(Lut8, PreparingTwiceKeepsFoldedCurves)
{
    Lut lut = RandomRgbLut(17, 3, 21);
    Curve g(tnwNewGammaFromExponent(256, 2.2));
    tnwGammaTable *set[3] = {g.get(), g.get(), g.get()};
    tnwAttachLUTCurves(lut.get(), set, TNW_LUT_SET_IN);
    ASSERT_EQ(tnwPrepareLUT8Bit(lut.get()), lut.get());
    tnwGrid8Tables once = *lut->gridParams.grid8;
    Lut clone(tnwCloneLUT(lut.get()));
    ASSERT_EQ(tnwPrepareLUT8Bit(lut.get()), lut.get());
    ASSERT_EQ(tnwPrepareLUT8Bit(clone.get()), clone.get());
    EXPECT_EQ(std::memcmp(&once, lut->gridParams.grid8, sizeof once), 0);
    EXPECT_EQ(std::memcmp(&once, clone->gridParams.grid8, sizeof once), 0);
}

// Dropping the tables gives back the LUT as it was before preparing: the
// 16-bit tetrahedral routine and the folded curves, with the same results on
// 16-bit inputs (whose low bytes the tables would have ignored).
TEST(Lut8, DroppingTheTablesRestoresTheSixteenBitLut)
{
    Curve g(tnwNewGammaFromExponent(256, 2.2));
    tnwGammaTable *set[3] = {g.get(), g.get(), g.get()};
    for (bool curves : {false, true}) {
        SCOPED_TRACE(curves ? "with curves" : "without curves");
        Lut before = RandomRgbLut(17, 3, 33);
        if (curves) {
            ASSERT_EQ(tnwAttachLUTCurves(before.get(), set, TNW_LUT_SET_IN), before.get());
        }
        Lut lut(tnwCloneLUT(before.get()));
        ASSERT_EQ(tnwPrepareLUT8Bit(lut.get()), lut.get());
        ASSERT_EQ(_tnwDropLUT8Bit(lut.get()), lut.get());
        EXPECT_EQ(lut->flags, before->flags);
        EXPECT_EQ(lut->gridParams.routine, GridTetrahedral16);
        EXPECT_EQ(lut->gridParams.grid8, nullptr);
        std::mt19937 rng(5);
        for (int i = 0; i < 20000; i++) {
            uint16_t in[16] = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng())};
            uint16_t a[16] = {}, b[16] = {};
            tnwApplyLUT(before.get(), in, a);
            tnwApplyLUT(lut.get(), in, b);
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << in[0] << "," << in[1] << "," << in[2];
        }
        // A LUT without tables is left as it is.
        ASSERT_EQ(_tnwDropLUT8Bit(lut.get()), lut.get());
        EXPECT_EQ(lut->flags, before->flags);
    }
}

// The upper step comes from the node position, not from byte 255. With a
// folded curve that ends below 0xFFFF, byte 255 sits inside the last cell and
// interpolates toward the last node, as the 16-bit path does; taking "no
// step at byte 255" instead would return the lower node's side of the cell.
// (This is the one place where the result differs from that rule.)
TEST(Lut8, UpperStepFromNodePositionAtByte255)
{
    Lut lut = RandomRgbLut(9, 3, 11);
    Curve low(tnwNewGamma(256));
    for (int i = 0; i < 256; i++)
        low->entries[i] = uint16_t(i * 240);  // ends at 61200
    tnwGammaTable *set[3] = {low.get(), low.get(), low.get()};
    tnwAttachLUTCurves(lut.get(), set, TNW_LUT_SET_IN);
    Lut fast(tnwCloneLUT(lut.get()));
    ASSERT_EQ(tnwPrepareLUT8Bit(fast.get()), fast.get());

    const tnwGrid8Tables *t = fast->gridParams.grid8;
    EXPECT_EQ(t->X1[255], fast->gridParams.strides[2]);  // still a step to take
    EXPECT_NE(t->RX[255], 0);

    uint16_t in8[3] = {0xFFFF, 0xFFFF, 0xFFFF}, got[3], want[3], noStep[3];
    uint16_t in16[3] = {61200, 61200, 61200};
    GridTetrahedral8(in8, got, fast->grid, &fast->gridParams);
    GridTetrahedral16(in16, want, lut->grid, &lut->gridParams);
    for (int o = 0; o < 3; o++)
        EXPECT_EQ(got[o], want[o]);
    const uint16_t *cell = fast->grid + t->X0[255] + t->Y0[255] + t->Z0[255];
    _tnwTetrahedralCell(cell, 0, 0, 0, t->RX[255], t->RY[255], t->RZ[255], noStep, 3);
    EXPECT_NE(std::memcmp(got, noStep, sizeof got), 0);
}

// A curve that saturates at byte 230 puts bytes 230..255 on the last node:
// no upper step there, so nothing past the grid is addressed (ASan).
TEST(Lut8, EarlySaturationStaysInsideGrid)
{
    Lut lut = RandomRgbLut(2, 3, 13);
    Curve early = EarlySaturatingCurve();
    tnwGammaTable *set[3] = {early.get(), early.get(), early.get()};
    tnwAttachLUTCurves(lut.get(), set, TNW_LUT_SET_IN);
    ASSERT_EQ(tnwPrepareLUT8Bit(lut.get()), lut.get());
    const tnwGrid8Tables *t = lut->gridParams.grid8;
    for (int b = 230; b < 256; b++) {
        EXPECT_EQ(t->X1[b], 0) << b;
        EXPECT_EQ(t->X0[b], lut->gridParams.strides[2]) << b;
    }
    for (int b = 200; b < 256; b++) {
        uint16_t in[3] = {uint16_t(b * 257), uint16_t(b * 257), uint16_t(b * 257)}, out[3];
        tnwApplyLUT(lut.get(), in, out);
    }
}

TEST(Lut8, RefusesOtherLuts)
{
    Lut cmyk(tnwAllocLUT());
    tnwAttachLUTGrid(cmyk.get(), 9, 4, 3);
    EXPECT_EQ(tnwPrepareLUT8Bit(cmyk.get()), nullptr);
    EXPECT_EQ(cmyk->gridParams.routine, GridInterp4);
    EXPECT_EQ(cmyk->gridParams.grid8, nullptr);
    Lut none(tnwAllocLUT());
    EXPECT_EQ(tnwPrepareLUT8Bit(none.get()), nullptr);
}

} // namespace
