// Shaper-matrix: flags at construction, the three directions, the white
// asymmetry, and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "tables/curve_interp.h"
#include "engine_owners.h"
#include "error_recorder.h"
#include "color/matrix.h"
#include "tables/shaper_matrix.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

struct ShaperDeleter {
    void operator()(tnwShaperMatrix *s) const { tnwDestroyShaperMatrix(s); }
};
using Shaper = std::unique_ptr<tnwShaperMatrix, ShaperDeleter>;

using Curve = tnwtest::CurvePtr;

tnwMatrix3 Identity()
{
    tnwMatrix3 m;
    _tnwMatrixSetIdentity(&m);
    return m;
}

// sRGB primaries adapted to D50 with the Bradford transform (B. Lindbloom,
// "RGB/XYZ Matrices", sRGB D50; rows X, Y, Z): each row sums to his D50
// white (0.96422, 1.0, 0.82521).
tnwMatrix3 SrgbToXyzD50()
{
    return tnwMatrix3{{{{0.4360747, 0.3850649, 0.1430804}},
                       {{0.2225045, 0.7168786, 0.0606169}},
                       {{0.0139322, 0.0971045, 0.7141733}}}};
}

struct Set {
    Curve c[3];
    tnwGammaTable *ptr[3];
    explicit Set(tnwGammaTable *a, tnwGammaTable *b, tnwGammaTable *d) : c{Curve(a), Curve(b), Curve(d)}, ptr{a, b, d} {}
};

Set Linear(int n = 256)
{
    return Set(tnwNewGammaFromExponent(n, 1.0), tnwNewGammaFromExponent(n, 1.0), tnwNewGammaFromExponent(n, 1.0));
}

Set Gamma(double g, int n = 1024)
{
    return Set(tnwNewGammaFromExponent(n, g), tnwNewGammaFromExponent(n, g), tnwNewGammaFromExponent(n, g));
}

TEST(ShaperMatrix, DeviceToPcsIdentity)
{
    Set lin = Linear();
    tnwMatrix3 id = Identity();
    Shaper s(tnwNewShaperMatrix(&id, lin.ptr, TNW_SHAPER_INPUT));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->flags, TNW_SHAPER_INPUT);
    uint16_t white[3] = {0xFFFF, 0xFFFF, 0xFFFF}, black[3] = {0, 0, 0}, out[3];
    tnwApplyShaperMatrix(s.get(), white, out);
    EXPECT_EQ(out[0], 0x8000);
    EXPECT_EQ(out[2], 0x8000);
    tnwApplyShaperMatrix(s.get(), black, out);
    EXPECT_EQ(out[0], 0);
}

// With curves, white leaves the curve as 0xFFFF (not 0x10000) and becomes
// 0x7FFF; without curves it is scaled to 0x10000 and becomes 0x8000. Later
// white fixes rely on exactly this.
TEST(ShaperMatrix, WhiteAsymmetry)
{
    Set g = Gamma(2.2);
    tnwMatrix3 id = Identity();
    Shaper s(tnwNewShaperMatrix(&id, g.ptr, TNW_SHAPER_INPUT));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->flags, TNW_SHAPER_INPUT | TNW_SHAPER_HAS_CURVES);
    uint16_t white[3] = {0xFFFF, 0xFFFF, 0xFFFF}, out[3];
    tnwApplyShaperMatrix(s.get(), white, out);
    EXPECT_EQ(out[0], 0x7FFF);
    EXPECT_EQ(out[1], 0x7FFF);
}

// RGB white through the sRGB D50 matrix lands on that white in 1.15 XYZ:
// (0.96422, 1.0, 0.82521) x 32768 = (31595.6, 32768, 27040.5), to one code
// (the fixed-point matrix rounds each element).
TEST(ShaperMatrix, SrgbWhiteIsD50)
{
    Set lin = Linear();
    tnwMatrix3 m = SrgbToXyzD50();
    Shaper s(tnwNewShaperMatrix(&m, lin.ptr, TNW_SHAPER_INPUT));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->flags, TNW_SHAPER_INPUT | TNW_SHAPER_HAS_MATRIX);
    uint16_t white[3] = {0xFFFF, 0xFFFF, 0xFFFF}, out[3];
    tnwApplyShaperMatrix(s.get(), white, out);
    EXPECT_NEAR(out[0], 31595.6, 1);
    EXPECT_NEAR(out[1], 32768, 1);
    EXPECT_NEAR(out[2], 27040.5, 1);
}

TEST(ShaperMatrix, PcsToDeviceIdentity)
{
    Set lin = Linear();
    tnwMatrix3 id = Identity();
    Shaper s(tnwNewShaperMatrix(&id, lin.ptr, TNW_SHAPER_OUTPUT));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->flags, TNW_SHAPER_OUTPUT);
    struct Row { uint16_t in; uint16_t out; };
    const Row rows[] = {{0x8000, 0xFFFF}, {0x8001, 0xFFFF}, {0xFFFF, 0xFFFF}, {0, 0}, {0x4000, 0x8000}};  // 0.5 rounds up
    for (const Row &r : rows) {
        uint16_t in[3] = {r.in, r.in, r.in}, out[3];
        tnwApplyShaperMatrix(s.get(), in, out);
        EXPECT_EQ(out[0], r.out) << std::hex << r.in;
    }
}

TEST(ShaperMatrix, IdentityTolerance)
{
    Set lin = Linear();
    struct Row { double delta; uint32_t flags; };
    const Row rows[] = {{0.000001, TNW_SHAPER_INPUT}, {0.0001, TNW_SHAPER_INPUT | TNW_SHAPER_HAS_MATRIX}};
    for (const Row &r : rows) {
        tnwMatrix3 m = Identity();
        m.v[1].n[2] += r.delta;
        Shaper s(tnwNewShaperMatrix(&m, lin.ptr, TNW_SHAPER_INPUT));
        EXPECT_EQ(s->flags, r.flags) << r.delta;
    }
}

// Curves within 3 of the ramp count as linear and are not evaluated: the
// result equals the curve-free path exactly, though the tables differ.
TEST(ShaperMatrix, NearlyLinearCurvesAreSkipped)
{
    Set lin = Linear(256);
    for (int i = 1; i < 255; i += 2)
        lin.ptr[0]->entries[i] = uint16_t(lin.ptr[0]->entries[i] + 3);
    tnwMatrix3 id = Identity();
    Shaper s(tnwNewShaperMatrix(&id, lin.ptr, TNW_SHAPER_OUTPUT));
    EXPECT_EQ(s->flags & TNW_SHAPER_HAS_CURVES, 0u);
    for (uint32_t v = 0; v < 0x8000; v += 13) {
        uint16_t in[3] = {uint16_t(v), 0, 0}, out[3];
        tnwApplyShaperMatrix(s.get(), in, out);
        ASSERT_EQ(out[0], uint16_t(std::min(0xFFFF, std::max(0, _tnwFixedToWord(int32_t(2 * v))))));
    }
}

// The combined RGB-to-RGB form: input curves, matrix, output curves, written
// out by hand.
TEST(ShaperMatrix, CombinedForm)
{
    Set in = Gamma(2.2), outSet = Gamma(1 / 2.2, 4096);
    tnwMatrix3 m = {{{{0.8, 0.2, 0}}, {{0, 1, 0}}, {{0.1, 0, 0.9}}}};
    Shaper s(tnwNewShaperMatrixIO(&m, in.ptr, outSet.ptr, TNW_SHAPER_INPUT | TNW_SHAPER_OUTPUT));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->flags, 0xCu | TNW_SHAPER_HAS_MATRIX | TNW_SHAPER_HAS_CURVES | TNW_SHAPER_HAS_INPUT_CURVES);
    tnwFixedMatrix3 f;
    _tnwMatrixToFixed(&f, &m);
    tnwCurveParams p1, p2;
    _tnwInitCurveParams(1024, &p2);
    _tnwInitCurveParams(4096, &p1);
    for (uint32_t v = 0; v <= 0xFFFF; v += 37) {
        uint16_t rgb[3] = {uint16_t(v), uint16_t(0xFFFF - v), uint16_t(v / 2)}, got[3];
        tnwApplyShaperMatrix(s.get(), rgb, got);
        tnwFixedTriple x;
        for (int i = 0; i < 3; i++)
            x.n[i] = _tnwInterpolateCurveFixed(rgb[i], in.ptr[i]->entries, &p2);
        _tnwFixedMatrixApply(&x, &f, &x);
        for (int i = 0; i < 3; i++) {
            uint16_t z = uint16_t(std::min(0xFFFF, std::max(0, _tnwFixedToWord(x.n[i]))));
            ASSERT_EQ(got[i], _tnwInterpolateCurve16(z, outSet.ptr[i]->entries, &p1)) << v;
        }
    }
}

TEST(ShaperMatrix, IoWithoutCurvesIsMatrixOnly)
{
    tnwMatrix3 m = SrgbToXyzD50();
    Shaper s(tnwNewShaperMatrixIO(&m, nullptr, nullptr, 0xC));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->flags, 0xCu | TNW_SHAPER_HAS_MATRIX);
    EXPECT_EQ(s->curves[0], nullptr);
    EXPECT_EQ(s->curves2[0], nullptr);
    uint16_t white[3] = {0xFFFF, 0xFFFF, 0xFFFF}, out[3];
    tnwApplyShaperMatrix(s.get(), white, out);  // no curve is touched
    EXPECT_NEAR(out[1], 0xFFFF, 1);
}

// The three TRCs of a profile may differ in length: all are resampled to the
// longest.
TEST(ShaperMatrix, MixedLengthCurvesResampled)
{
    Set mixed(tnwNewGammaFromExponent(2, 1.0), tnwNewGammaFromExponent(256, 2.2), tnwNewGammaFromExponent(1024, 1.8));
    tnwMatrix3 id = Identity();
    Shaper s(tnwNewShaperMatrix(&id, mixed.ptr, TNW_SHAPER_OUTPUT));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->params.samples, 1024);
    for (int i = 0; i < 1024; i++)
        ASSERT_EQ(s->curves[0][i], _tnwQuantizeWord(i, 1024));
    uint16_t in[3] = {0x8000, 0x8000, 0x8000}, out[3];
    tnwApplyShaperMatrix(s.get(), in, out);
    EXPECT_EQ(out[0], 0xFFFF);
}

TEST_F(EngineTest, ShaperRefusesDegenerateCurves)
{
    Set lin = Linear();
    Curve one(tnwNewGamma(1));
    tnwMatrix3 id = Identity();
    tnwGammaTable *bad[3] = {lin.ptr[0], one.get(), lin.ptr[2]};
    EXPECT_EQ(tnwNewShaperMatrix(&id, bad, TNW_SHAPER_INPUT), nullptr);
    EXPECT_TRUE(errors.Saw("Unsupported curve of 1 entries"));
    errors.Clear();
    tnwGammaTable *missing[3] = {lin.ptr[0], nullptr, lin.ptr[2]};
    EXPECT_EQ(tnwNewShaperMatrixIO(&id, missing, lin.ptr, 0xC), nullptr);
    EXPECT_TRUE(errors.Saw("Missing curve 1 of a curve set"));
    tnwDestroyShaperMatrix(nullptr);
}

} // namespace
