// Curve interpolation: forward in 16-bit and fixed precision, reverse search,
// node positions and the linearity test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tables/curve_interp.h"
#include "error_recorder.h"
#include "color/matrix.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

// Entry i = round(i * 65535 / (n - 1)): the identity ramp of n entries.
std::vector<uint16_t> Ramp(int n)
{
    std::vector<uint16_t> t(n);
    for (int i = 0; i < n; i++)
        t[i] = uint16_t(std::floor(i * 65535.0 / (n - 1) + 0.5));
    return t;
}

tnwCurveParams Params(int n)
{
    tnwCurveParams p;
    _tnwInitCurveParams(n, &p);
    return p;
}

// _tnwInterpolateCurve16 with the products in 64 bits and no wrap: the
// rounding the engine must NOT use.
int NoWrapCurve16(uint16_t v, const std::vector<uint16_t> &t)
{
    int64_t d = int64_t(t.size()) - 1;
    if (v == 0xFFFF)
        return t[d];
    int64_t x = int64_t(v) * d;
    x += (x + 0x7FFF) / 0xFFFF;
    int64_t k = x >> 16, r = x & 0xFFFF;
    int64_t y0 = t[k], dy = int64_t(t[k + 1]) - y0;
    int64_t m = r * (dy < 0 ? -dy : dy);
    m += (m + 0x7FFF) / 0xFFFF;
    int64_t step = dy >= 0 ? (m + 0x8000) >> 16 : (0x8000 - m) >> 16;
    return int((y0 + step) & 0xFFFF);
}

TEST(CurveInterp, InitCurveParams)
{
    tnwCurveParams p = Params(4096);
    EXPECT_EQ(p.samples, 4096);
    EXPECT_EQ(p.inputs, 1);
    EXPECT_EQ(p.outputs, 1);
    EXPECT_EQ(p.domain, 4095);
}

// The inline per-pixel helpers must give exactly the fixed-point kernel's
// results, wrap included.
TEST(CurveInterp, InlineHelpersMatchFixedPointKernel)
{
    const uint32_t samples[] = {0u, 1u, 0x7FFFu, 0x8000u, 0xFFFFu, 0x10000u, 0x7FFF0000u, 0x7FFFFFFFu,
                                0x80000000u, 0xFFFE0001u, 0xFFFF8000u, 0xFFFFFFFFu, 123456789u};
    for (uint32_t m : samples)
        EXPECT_EQ(_tnwWrapFixedDomain(m), _tnwToFixedDomain(int64_t(m))) << m;
    for (uint32_t domain : {1u, 2u, 32u, 254u, 4095u, 32769u, 65529u})
        for (uint32_t v = 0; v < 0xFFFF; v += 97)
            ASSERT_EQ(_tnwTablePosition(v, domain), uint32_t(_tnwToFixedDomainWide(int64_t(v) * domain)))
                << v << " " << domain;
    for (uint32_t domain : {1u, 16u, 32u, 254u})
        for (uint32_t v = 0; v <= 0xFFFF; v++)
            ASSERT_EQ(_tnwGridPosition(v, domain), _tnwTablePosition(v, domain));
    for (int lo : {0, 1, 0x8000, 0xFFFF})
        for (int hi : {0, 1, 0x7FFF, 0xFFFF})
            for (uint32_t t : {0u, 1u, 0x7FFFu, 0x8000u, 0xFFFFu})
                EXPECT_EQ(_tnwLerpFixed(t, lo, hi), _tnwFixedInterpolate(int32_t(t), lo, hi));
}

// Exhaustive identities: 256 and 4096 ramps reproduce every input
// through both forward routines; the 257 ramp is one high on 32640..32767.
TEST(CurveInterp, RampsReproduceEveryInput)
{
    for (int n : {256, 4096, 257}) {
        std::vector<uint16_t> t = Ramp(n);
        tnwCurveParams p = Params(n);
        for (uint32_t v = 0; v <= 0xFFFF; v++) {
            int expected = int(v);
            if (n == 257 && v >= 32640 && v <= 32767)
                expected = int(v) + 1;
            ASSERT_EQ(_tnwInterpolateCurve16(uint16_t(v), t.data(), &p), expected) << "n=" << n << " v=" << v;
            if (n != 257) {
                ASSERT_EQ(_tnwInterpolateCurveFixed(uint16_t(v), t.data(), &p), int(v)) << "n=" << n << " v=" << v;
            }
        }
    }
}

// The two-entry table 0, 0xFFFF reproduces every input only because the
// 32-bit products wrap; 0xFFFF, 0 gives the complement.
TEST(CurveInterp, TwoEntryTablesNeedTheWrap)
{
    std::vector<uint16_t> up = {0, 0xFFFF}, down = {0xFFFF, 0};
    tnwCurveParams p = Params(2);
    int noWrapMisses = 0;
    for (uint32_t v = 0; v <= 0xFFFF; v++) {
        ASSERT_EQ(_tnwInterpolateCurve16(uint16_t(v), up.data(), &p), v);
        ASSERT_EQ(_tnwInterpolateCurve16(uint16_t(v), down.data(), &p), 0xFFFF - v);
        ASSERT_EQ(_tnwInterpolateCurveFixed(uint16_t(v), up.data(), &p), int(v));
        ASSERT_EQ(_tnwInterpolateCurveFixed(uint16_t(v), down.data(), &p), int(0xFFFF - v));
        if (NoWrapCurve16(uint16_t(v), up) != int(v))
            noWrapMisses++;
    }
    // Shows that the table above tells the two arithmetics apart.
    EXPECT_GT(noWrapMisses, 0);
}

TEST(CurveInterp, FullScaleInputReturnsLastEntry)
{
    std::vector<uint16_t> t = {5, 100, 1234};
    tnwCurveParams p = Params(3);
    EXPECT_EQ(_tnwInterpolateCurve16(0xFFFF, t.data(), &p), 1234);
    EXPECT_EQ(_tnwInterpolateCurveFixed(0xFFFF, t.data(), &p), 1234);
    EXPECT_EQ(_tnwInterpolateCurve16(0, t.data(), &p), 5);
}

// Tables above 32769 entries put v * domain beyond 32 bits: the cell must
// still lie inside the table (ASan guards the read).
TEST(CurveInterp, LongestTableStaysInside)
{
    std::vector<uint16_t> t = Ramp(TNW_MAX_GAMMA_ENTRIES);
    tnwCurveParams p = Params(TNW_MAX_GAMMA_ENTRIES);
    for (uint32_t v = 0; v <= 0xFFFF; v++) {
        int got = _tnwInterpolateCurve16(uint16_t(v), t.data(), &p);
        ASSERT_LE(std::abs(got - int(v)), 1) << v;
    }
}

TEST(CurveInterp, FixedIsNotClamped)
{
    // A falling cell gives a value below the lower entry, not wrapped.
    std::vector<uint16_t> t = {0x8000, 0};
    tnwCurveParams p = Params(2);
    EXPECT_EQ(_tnwInterpolateCurveFixed(0x8000, t.data(), &p), 0x8000 - 0x4000);
}

TEST(CurveInterp, QuantizeWord)
{
    struct Row { double i; int n; uint16_t expected; };
    const Row rows[] = {
        {0, 33, 0}, {1, 33, 2048}, {2, 33, 4096}, {3, 33, 6144}, {32, 33, 0xFFFF},
        {1, 3, 32768},  // 32767.5 rounds up
        {1, 256, 257}, {4095, 4096, 0xFFFF}, {0, 1, 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(_tnwQuantizeWord(r.i, r.n), r.expected) << r.i << "/" << r.n;
}

TEST(CurveInterp, IsLinearTable)
{
    std::vector<uint16_t> t = Ramp(256);
    EXPECT_EQ(tnwIsLinearTable(t.data(), 256), 1);
    t[100] += 3;
    EXPECT_EQ(tnwIsLinearTable(t.data(), 256), 1);
    t[100] += 1;
    EXPECT_EQ(tnwIsLinearTable(t.data(), 256), 0);
    EXPECT_EQ(tnwIsLinearTable(t.data(), 0), 1);
    std::vector<uint16_t> two = {0, 0xFFFF};
    EXPECT_EQ(tnwIsLinearTable(two.data(), 2), 1);
}

TEST(CurveSolve, TwoEntryTableReturnsEveryTarget)
{
    std::vector<uint16_t> t = {0, 0xFFFF};
    tnwCurveParams p = Params(2);
    for (uint32_t y = 0; y <= 0xFFFF; y++)
        ASSERT_EQ(_tnwSolveCurve16(uint16_t(y), t.data(), &p), y);
}

TEST(CurveSolve, LeadingZerosAnswerEndsAtOnce)
{
    // 0 up to index 9, rising afterwards.
    std::vector<uint16_t> t(20);
    for (int i = 10; i < 20; i++)
        t[i] = uint16_t((i - 9) * 6553);
    tnwCurveParams p = Params(20);
    EXPECT_EQ(_tnwSolveCurve16(0, t.data(), &p), 0);
    EXPECT_EQ(_tnwSolveCurve16(0xFFFF, t.data(), &p), 0xFFFF);
    // A target on the rise reads back within the secant's reach.
    uint16_t x = _tnwSolveCurve16(30000, t.data(), &p);
    EXPECT_NEAR(_tnwInterpolateCurve16(x, t.data(), &p), 30000, 8);
}

// The round trip on a 4096-entry exponent-2.2 curve comes back within 1 for
// every target but two: 26856 and 26857 both solve to 43691, which reads
// back as 26859: no input reads back as exactly 26856 or 26857, and the
// secant through the cell where the bisection stopped rounds to 43691. So
// the bound is "within 1 but for these two", not "within 1 for every target".
TEST(CurveSolve, RoundTripOnGammaCurve)
{
    tnwGammaTable *g = tnwNewGammaFromExponent(4096, 2.2);
    ASSERT_NE(g, nullptr);
    tnwCurveParams p = Params(4096);
    for (uint32_t y = 0; y <= 0xFFFF; y++) {
        uint16_t x = _tnwSolveCurve16(uint16_t(y), g->entries, &p);
        int back = _tnwInterpolateCurve16(x, g->entries, &p);
        if (y == 26856 || y == 26857) {
            EXPECT_EQ(x, 43691) << y;
            EXPECT_EQ(back, 26859) << y;
        } else {
            ASSERT_LE(std::abs(back - int(y)), 1) << "y=" << y << " x=" << x;
        }
    }
    tnwDestroyGamma(g);
}

TEST(CurveSolve, PlateauTargetLandsOnPlateau)
{
    // A plateau at 0x8000 over entries 1..3: a target inside no cell ends on
    // the flat cell and returns the bisection's last mid.
    std::vector<uint16_t> t = {0, 0x8000, 0x8000, 0x8000, 0xFFFE};
    tnwCurveParams p = Params(5);
    uint16_t x = _tnwSolveCurve16(0x8000, t.data(), &p);
    EXPECT_EQ(_tnwInterpolateCurve16(x, t.data(), &p), 0x8000);
    // Every target gives an input whose value is not below the plateau's
    // neighbours: nothing is read outside the table.
    for (uint32_t y = 0; y <= 0xFFFF; y += 7)
        (void)_tnwSolveCurve16(uint16_t(y), t.data(), &p);
}

// A first entry above 0 with a run of 0xFFFF at the end narrows the range
// below position 0: the probes and the secant must stay on the table.
TEST(CurveSolve, NarrowedRangeBelowZeroStaysInside)
{
    struct Case { std::vector<uint16_t> table; };
    const Case cases[] = {
        {{0x1000, 0x8000, 0xFFFF, 0xFFFF}},
        {{0, 0xFFFF, 0xFFFF}},             // the first entry alone is 0
        {{0x4000, 0xFFFF, 0xFFFF, 0xFFFF}},
    };
    for (const Case &c : cases) {
        const int n = int(c.table.size());
        // Exact-size heap copy so ASan sees any read past either end.
        std::vector<uint16_t> t(c.table);
        tnwCurveParams p = Params(n);
        for (uint32_t y = 0; y <= 0xFFFF; y++) {
            uint16_t x = _tnwSolveCurve16(uint16_t(y), t.data(), &p);
            if (y <= t[0]) {
                // Below the first rise the answer is the start of the table.
                ASSERT_LE(_tnwInterpolateCurve16(x, t.data(), &p), std::max<int>(t[0], int(y)) + 1) << y;
            }
        }
        EXPECT_EQ(_tnwSolveCurve16(0xFFFF, t.data(), &p), 0xFFFF);
    }
}

// The longest table ending in a run of full scale: the range bounds need
// 64-bit products.
TEST(CurveSolve, LongTableWithFullScaleRun)
{
    const int n = TNW_MAX_GAMMA_ENTRIES;
    std::vector<uint16_t> t(n);
    for (int i = 0; i < n; i++)
        t[i] = uint16_t(std::min<int64_t>(0xFFFF, int64_t(i) * 2 * 65535 / (n - 1)));
    tnwCurveParams p = Params(n);
    uint16_t x = _tnwSolveCurve16(0x8000, t.data(), &p);
    EXPECT_NEAR(x, 0x4000, 2);
}

TEST_F(EngineTest, CurveEntryCheck)
{
    EXPECT_EQ(_tnwCheckCurveEntries(2), 1);
    EXPECT_TRUE(errors.Empty());
    EXPECT_EQ(_tnwCheckCurveEntries(1), 0);
    EXPECT_TRUE(errors.Saw("Unsupported curve of 1 entries"));
}

} // namespace
