// Gamut check and soft proofing: the gamut decision table, the grids'
// shapes and thresholds, the alarm colour on both pipelines, proofing a
// profile onto itself, and the silenced trial transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "error_recorder.h"
#include "errors.h"
#include "transform/gamut_proof.h"
#include "tintwell.h"
#include "transform/workers.h"
#include "xform_profiles.h"

using namespace tnw::detail;

namespace {

using xf::LutPtr;
using xf::ProfilePtr;
using xf::TransformPtr;

class GamutProofTest : public EngineTest {
protected:
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
};

// --- The decision table --------------------------------------------------------

struct AmountCase {
    double d1, d2, threshold;
    uint16_t amount;
};

TEST(GamutAmount, WorkedNumbersAndTheRowsAroundThem)
{
    const AmountCase cases[] = {
        {3, 0.5, 5, 0},    // inside: in gamut
        {7, 2, 5, 2},      // out, stable: floor(7 - 5 + 0.5)
        {4, 5, 5, 0},      // d2 = T: r = 0.8, not above T
        {12, 0, 5, 7},     // floor(12 - 5 + 0.5)
        {4.9, 5, 5, 0},    // d2 = T sends it to the ratio: 0.98
        {5, 5, 5, 0},      // neither row: r = 1
        {5, 0, 5, 0},      // r = d1 = T, not above it
        {6, 0, 5, 1},      // floor(1.5)
        {20, 2, 5, 15},    // floor(15.5)
        {8, 6, 5, 0},      // moves on both trips: r = 1.33
        {30, 2.5, 5, 25},
        {60, 6, 5, 5},     // r = 10: floor(5.5)
        {2, 0.1, 1, 1},    // the strict threshold
        {0.5, 0.2, 1, 0},
        {30, 10, 1, 2},    // r = 3: floor(2.5)
        {0, 0, 5, 0},
    };
    for (const AmountCase &c : cases)
        EXPECT_EQ(GamutAmount(c.d1, c.d2, c.threshold), c.amount)
            << c.d1 << " " << c.d2 << " " << c.threshold;
}

// --- Test proofs ---------------------------------------------------------------

// A press that reaches every Lab colour with a* and b* within -20..20 and
// clamps the rest; its device values are the Lab codes themselves. Its
// 65-point B2A has nodes at a*, b* = -20 and 20 (steps of 4), so the clamp
// is sampled exactly and a second round trip moves nothing. With
// `ownTables` it carries the relative colorimetric tables (A2B1, B2A1),
// else only A2B0 and B2A0, which a relative intent does not count as its own.
tnwProfile *ClippingPress(bool ownTables, const tnwXYZ *white = nullptr)
{
    tnwProfile *p = xf::NewProfile(TNW_CLASS_OUTPUT, TNW_SPACE_RGB, TNW_SPACE_LAB);
    if (white)
        tnwAddTag(p, TNW_SIG("wtpt"), white);
    auto toDevice = [](const uint16_t in[], uint16_t out[]) {
        tnwLab lab;
        tnwDecodeLab(&lab, in);
        lab.a = std::fmax(-20.0, std::fmin(20.0, lab.a));
        lab.b = std::fmax(-20.0, std::fmin(20.0, lab.b));
        tnwEncodeLab(out, &lab);
    };
    auto toLab = [](const uint16_t in[], uint16_t out[]) { std::copy(in, in + 3, out); };
    xf::AddLUT(p, TNW_SIG(ownTables ? "B2A1" : "B2A0"), xf::GridLUT(65, 3, 3, toDevice));
    xf::AddLUT(p, TNW_SIG(ownTables ? "A2B1" : "A2B0"), xf::GridLUT(3, 3, 3, toLab));
    return p;
}

// A proof whose A2B sends every colour to 0xFFFF in all three channels.
tnwProfile *OverflowingPress()
{
    tnwProfile *p = xf::NewProfile(TNW_CLASS_OUTPUT, TNW_SPACE_RGB, TNW_SPACE_LAB);
    xf::AddLUT(p, TNW_SIG("A2B0"), xf::GridLUT(3, 3, 3, [](const uint16_t[], uint16_t out[]) {
                   out[0] = out[1] = out[2] = 0xFFFF;
               }));
    xf::AddLUT(p, TNW_SIG("B2A0"), xf::GridLUT(3, 3, 3, [](const uint16_t in[], uint16_t out[]) {
                   std::copy(in, in + 3, out);
               }));
    return p;
}

// A CMYK profile without any LUT tag: no transform can be made with it.
tnwProfile *UnusablePress()
{
    return xf::SyntheticCMYK(xf::kV2, {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2"});
}

uint16_t GamutAt(const tnwLUT *lut, double L, double a, double b)
{
    const tnwLab v = {L, a, b};
    uint16_t in[16] = {}, out[16] = {};
    tnwEncodeLab(in, &v);
    tnwApplyLUT(lut, in, out);
    return out[0];
}

// --- Gamut grids -----------------------------------------------------------------

// Out of gamut by 40 (a* 60 clamped to 20; the second trip moves
// nothing): 40 - 5 = 35 with the profile's own tables, 40 - 1 = 39 with the
// strict threshold. a* 10 is inside either way.
TEST_F(GamutProofTest, ThresholdIsStrictWithoutTheIntentsOwnTables)
{
    struct Case {
        bool ownTables;
        uint16_t far;
    };
    for (Case c : {Case{true, 35}, Case{false, 39}}) {
        ProfilePtr press(ClippingPress(c.ownTables));
        LutPtr lut(_tnwGamutCheckLUTForProfile(press.get(), TNW_RENDER_RELATIVE));
        ASSERT_NE(lut, nullptr) << c.ownTables;
        EXPECT_EQ(lut->gridPoints, 53);
        EXPECT_EQ(lut->inputs, 3);
        EXPECT_EQ(lut->outputs, 1);
        EXPECT_TRUE(lut->flags & TNW_LUT_CURVES_IN);
        // Interpolated between nodes of a piecewise-linear amount: one unit.
        EXPECT_NEAR(GamutAt(lut.get(), 50, 60, 0), c.far, 1) << c.ownTables;
        EXPECT_NEAR(GamutAt(lut.get(), 70, 0, -60), c.far, 1) << c.ownTables;
        EXPECT_EQ(GamutAt(lut.get(), 50, 10, 0), 0) << c.ownTables;
        EXPECT_EQ(GamutAt(lut.get(), 30, -5, 7), 0) << c.ownTables;
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(GamutProofTest, OverflowingRoundTripMarksEveryNode)
{
    ProfilePtr press(OverflowingPress());
    LutPtr lut(_tnwGamutCheckLUTForProfile(press.get(), TNW_RENDER_PERCEPTUAL));
    ASSERT_NE(lut, nullptr);
    const size_t nodes = lut->gridBytes / sizeof(uint16_t);
    ASSERT_EQ(nodes, size_t(53 * 53 * 53));
    for (size_t i = 0; i < nodes; i += 97)
        ASSERT_EQ(lut->grid[i], TNW_GAMUT_OVERFLOW) << i;
}

// The device-addressed grid takes its shape from the input's space, which
// the precalculated gamut workers read, whatever the proof's space.
TEST_F(GamutProofTest, DeviceGridFollowsTheInputSpace)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    ProfilePtr press(ClippingPress(true));
    struct Case {
        const char *name;
        tnwProfile *input, *output, *proof;
        tnwPixelFormat in, out;
        int inputs, points;
    };
    const Case cases[] = {
        {"RGB input, CMYK proof", srgb.get(), srgb.get(), cmyk.get(), xf::kRGB16, xf::kRGB16, 3, 49},
        {"CMYK input, RGB proof", cmyk.get(), srgb.get(), press.get(), xf::kCMYK16, xf::kRGB16, 4, 23},
        {"RGB input, RGB proof", srgb.get(), cmyk.get(), press.get(), xf::kRGB16, xf::kCMYK16, 3, 49},
    };
    for (const Case &c : cases) {
        TransformPtr x(tnwCreateTransformWithProof(c.input, c.in, c.output, c.out, c.proof, 1, 1,
                                                   TNW_XF_GAMUT_CHECK | TNW_XF_GRID_SIZE(5)));
        ASSERT_NE(x, nullptr) << c.name << DescribeReports(errors);
        LutPtr lut(_tnwGamutCheckLUTForTransform(x.get()));
        ASSERT_NE(lut, nullptr) << c.name;
        EXPECT_EQ(lut->inputs, c.inputs) << c.name;
        EXPECT_EQ(lut->gridPoints, c.points) << c.name;
        EXPECT_EQ(lut->outputs, 1) << c.name;
        EXPECT_FALSE(lut->flags & TNW_LUT_CURVES_IN) << c.name;
        ASSERT_NE(x->precalcGamutLut, nullptr) << c.name;
        EXPECT_EQ(std::string(_tnwTransformWorkerName(x->worker)), "RunPrecalcGamutCachedTransform");
    }
    // sRGB pure red (a* about 80) is far outside the press;
    // mid gray is inside.
    TransformPtr x(tnwCreateTransformWithProof(srgb.get(), xf::kRGB16, cmyk.get(), xf::kCMYK16,
                                               press.get(), 1, 1, TNW_XF_GAMUT_CHECK));
    LutPtr lut(_tnwGamutCheckLUTForTransform(x.get()));
    ASSERT_NE(lut, nullptr);
    uint16_t red[16] = {65535, 0, 0}, gray[16] = {32768, 32768, 32768}, out[16] = {};
    tnwApplyLUT(lut.get(), red, out);
    EXPECT_GT(out[0], 50);
    tnwApplyLUT(lut.get(), gray, out);
    EXPECT_EQ(out[0], 0);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// --- The alarm colour on both pipelines ----------------------------------------

TEST_F(GamutProofTest, OutOfGamutInputGetsTheAlarmColour)
{
    ProfilePtr lab(tnwCreateLabIdentityProfile(nullptr));
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr press(ClippingPress(true));
    int r0, g0, b0;
    tnwGetAlarmColor(&r0, &g0, &b0);
    tnwSetAlarmColor(0x11, 0x22, 0x33);
    for (uint32_t flags : {TNW_XF_GAMUT_CHECK | TNW_XF_NO_PRECALC, TNW_XF_GAMUT_CHECK}) {
        TransformPtr x(tnwCreateTransformWithProof(lab.get(), xf::kLab16, srgb.get(), xf::kRGB8,
                                                   press.get(), 1, 1, flags));
        ASSERT_NE(x, nullptr) << flags << DescribeReports(errors);
        EXPECT_TRUE(flags & TNW_XF_NO_PRECALC ? x->gamutLut != nullptr : x->precalcGamutLut != nullptr);
        struct Pixel {
            tnwLab lab;
            bool alarm;
        };
        for (Pixel p : {Pixel{{50, 60, 0}, true}, Pixel{{60, -10, -70}, true}, Pixel{{50, 8, -6}, false},
                        Pixel{{80, 0, 0}, false}}) {
            uint16_t in[3];
            tnwEncodeLab(in, &p.lab);
            uint8_t out[3] = {};
            tnwApplyTransform(x.get(), in, out, 1);
            const bool alarm = out[0] == 0x11 && out[1] == 0x22 && out[2] == 0x33;
            EXPECT_EQ(alarm, p.alarm) << flags << " Lab " << p.lab.L << " " << p.lab.a << " " << p.lab.b;
        }
    }
    tnwSetAlarmColor(r0, g0, b0);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// --- Soft proofing -----------------------------------------------------------------

// sRGB proofed on sRGB and shown on sRGB. Inside the gamut the preview is
// the identity; only the cells of its 33-point Lab grid that straddle the
// gamut surface (8 units of a*, b* wide) bend colours near it. Measured:
// at most 1.1 delta E76 for channels 32..223, 1.7 for 16..239, 15 at the
// blue primary itself. Bounds with a little margin.
TEST_F(GamutProofTest, SoftProofingAProfileOntoItselfIsNearlyTheIdentity)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr lab(tnwCreateLabIdentityProfile(nullptr));
    TransformPtr x(tnwCreateTransformWithProof(srgb.get(), xf::kRGB8, srgb.get(), xf::kRGB8, srgb.get(),
                                               1, 1, TNW_XF_SOFT_PROOF));
    TransformPtr toLab(tnwCreateTransform(srgb.get(), xf::kRGB8, lab.get(), TNW_FORMAT_LAB_DOUBLE, 1,
                                          TNW_XF_NO_PRECALC));
    ASSERT_TRUE(x && toLab) << DescribeReports(errors);
    ASSERT_NE(x->previewLut, nullptr);
    EXPECT_EQ(x->previewLut->gridPoints, 33);
    EXPECT_TRUE(x->previewLut->flags & TNW_LUT_CURVES_IN);
    struct Case {
        int lo;
        double bound;
    };
    for (Case c : {Case{32, 1.3}, Case{16, 2.0}}) {
        double worst = 0;
        for (int r = c.lo; r <= 255 - c.lo; r += 5)
            for (int g = c.lo; g <= 255 - c.lo; g += 7)
                for (int b = c.lo; b <= 255 - c.lo; b += 11) {
                    const uint8_t in[3] = {uint8_t(r), uint8_t(g), uint8_t(b)};
                    uint8_t out[3];
                    tnwApplyTransform(x.get(), in, out, 1);
                    tnwLab a, o;
                    tnwApplyTransform(toLab.get(), in, &a, 1);
                    tnwApplyTransform(toLab.get(), out, &o, 1);
                    worst = std::max(worst, tnwDeltaE76(&a, &o));
                }
        EXPECT_LE(worst, c.bound) << "channels " << c.lo << ".." << 255 - c.lo;
    }
    // Neutrals never meet the gamut surface: gray stays gray.
    for (int v = 0; v < 256; v += 17) {
        const uint8_t in[3] = {uint8_t(v), uint8_t(v), uint8_t(v)};
        uint8_t out[3];
        tnwApplyTransform(x.get(), in, out, 1);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(out[k], v, 1) << v;
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// The preview grid of the clipping press keeps in-gamut colours and clamps
// the rest to a*, b* within 20.
TEST_F(GamutProofTest, PreviewGridShowsThePressGamut)
{
    ProfilePtr press(ClippingPress(true));
    LutPtr lut(_tnwBuildProofGrid(press.get(), TNW_RENDER_RELATIVE));
    ASSERT_NE(lut, nullptr);
    struct Case {
        tnwLab in, out;
    };
    for (Case c : {Case{{50, 10, -10}, {50, 10, -10}}, Case{{50, 60, 0}, {50, 20, 0}},
                   Case{{70, 0, -40}, {70, 0, -20}}}) {
        uint16_t in[16] = {}, out[16] = {};
        tnwEncodeLab(in, &c.in);
        tnwApplyLUT(lut.get(), in, out);
        tnwLab got;
        tnwDecodeLab(&got, out);
        // A 33-point grid whose cells hold the clamp exactly or cross it: 0.5.
        EXPECT_NEAR(got.L, c.out.L, 0.5);
        EXPECT_NEAR(got.a, c.out.a, 0.5);
        EXPECT_NEAR(got.b, c.out.b, 0.5);
    }
}

// A press whose media white is not D50: the absolute intent would re-white
// every colour, so equal grids show it was taken as relative.
TEST_F(GamutProofTest, AbsoluteIntentProofGridIsTheRelativeOne)
{
    const tnwXYZ paper = {0.90, 0.95, 0.70};
    ProfilePtr press(ClippingPress(true, &paper));
    LutPtr absolute(_tnwBuildProofGrid(press.get(), TNW_RENDER_ABSOLUTE));
    LutPtr relative(_tnwBuildProofGrid(press.get(), TNW_RENDER_RELATIVE));
    ASSERT_TRUE(absolute && relative);
    ASSERT_EQ(absolute->gridBytes, relative->gridBytes);
    EXPECT_EQ(std::memcmp(absolute->grid, relative->grid, absolute->gridBytes), 0);
    // And the media white does matter to an absolute transform of the press.
    ProfilePtr lab(tnwCreateLabIdentityProfile(nullptr));
    TransformPtr a(tnwCreateTransform(lab.get(), xf::kLab16, press.get(), xf::kRGB16, 3, TNW_XF_NO_PRECALC));
    TransformPtr r(tnwCreateTransform(lab.get(), xf::kLab16, press.get(), xf::kRGB16, 1, TNW_XF_NO_PRECALC));
    const tnwLab gray = {50, 0, 0};
    uint16_t in[3], oa[3], orl[3];
    tnwEncodeLab(in, &gray);
    tnwApplyTransform(a.get(), in, oa, 1);
    tnwApplyTransform(r.get(), in, orl, 1);
    EXPECT_NE(std::memcmp(oa, orl, sizeof oa), 0);
}

// --- Silence around the trial transforms ---------------------------------------

// A press that cannot be used gives no grid and no report; a usable one
// gives its grid. Either way the caller's error action is back afterwards.
TEST_F(GamutProofTest, ErrorActionIsRestoredAndNothingReported)
{
    ProfilePtr good(ClippingPress(true));
    ProfilePtr bad(UnusablePress());
    ProfilePtr srgb(xf::SRGB());
    for (int start : {TNW_ONERROR_EXIT, TNW_ONERROR_CONTINUE}) {
        tnwErrorActionScope set(start);
        for (tnwProfile *press : {good.get(), bad.get()}) {
            const bool usable = press == good.get();
            LutPtr proof(_tnwBuildProofGrid(press, 1));
            EXPECT_EQ(proof != nullptr, usable);
            EXPECT_EQ(_tnwCurrentErrorAction(), start);
            LutPtr gamut(_tnwGamutCheckLUTForProfile(press, 1));
            EXPECT_EQ(gamut != nullptr, usable);
            EXPECT_EQ(_tnwCurrentErrorAction(), start);
            tnwColorTransform shell = {};
            shell.inputProfile = srgb.get();
            shell.proofProfile = press;
            shell.intent = 1;
            LutPtr device(_tnwGamutCheckLUTForTransform(&shell));
            EXPECT_EQ(device != nullptr, usable);
            EXPECT_EQ(_tnwCurrentErrorAction(), start);
        }
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// Creation with such a press falls back to its warnings, reported once each.
TEST_F(GamutProofTest, UnusableProofFallsBackToTheCreatorsWarnings)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    ProfilePtr bad(UnusablePress());
    TransformPtr x(tnwCreateTransformWithProof(srgb.get(), xf::kRGB8, cmyk.get(), xf::kCMYK8, bad.get(), 1, 1,
                                               TNW_XF_SOFT_PROOF));
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(errors.Count(), 1u) << DescribeReports(errors);
    EXPECT_EQ(errors.Last(), "Sorry, the proof profile has not previewing capabilities");
}

} // namespace
