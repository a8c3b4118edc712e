// Black preservation: the mode setter, the black tone curve, pure black
// and the rest in both modes, ink scaling, and every fallback to ordinary
// precalculation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "transform/black_preserve.h"
#include "tables/curve_interp.h"
#include "error_recorder.h"
#include "errors.h"
#include "tintwell.h"
#include "xform_profiles.h"

using namespace tnw::detail;

namespace {

using xf::LutPtr;
using xf::ProfilePtr;
using xf::TransformPtr;

using GammaPtr = xf::CurvePtr;

// Puts the process-wide mode back after each test.
class BlackPreserveTest : public EngineTest {
protected:
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
    int savedMode = tnwSetPreserveBlackMode(-1);
    ~BlackPreserveTest() override { tnwSetPreserveBlackMode(savedMode); }
};

using InkResponse = std::function<double(double)>;

// The synthetic printer of xform_profiles.h with its black ink acting as
// black^gamma (gamma below 1: a darker black ink), A2B and B2A consistent.
// 17-point tables on both sides, so two such profiles differ only by gamma.
tnwProfile *InkProfile(double gamma, const std::vector<std::string> &omit = {})
{
    const InkResponse toEffective = [gamma](double k) { return std::pow(k, gamma); };
    const InkResponse fromEffective = [gamma](double k) { return std::pow(k, 1.0 / gamma); };
    tnwProfile *p = xf::NewProfile(TNW_CLASS_OUTPUT, TNW_SPACE_CMYK, TNW_SPACE_LAB);
    xf::AddPrinterLUTs(
        p, omit,
        [toEffective] {
            return xf::GridLUT(17, 4, 3, [toEffective](const uint16_t in[], uint16_t out[]) {
                const double cmyk[4] = {xf::Unit(in[0]), xf::Unit(in[1]), xf::Unit(in[2]),
                                        toEffective(xf::Unit(in[3]))};
                tnwLab lab;
                xf::CmykToLab(cmyk, &lab);
                tnwEncodeLab(out, &lab);
            });
        },
        [fromEffective] {
            return xf::GridLUT(17, 3, 4, [fromEffective](const uint16_t in[], uint16_t out[]) {
                tnwLab lab;
                tnwDecodeLab(&lab, in);
                double cmyk[4];
                xf::LabToCmyk(lab, cmyk);
                cmyk[3] = fromEffective(cmyk[3]);
                for (int i = 0; i < 4; i++)
                    out[i] = xf::Word(cmyk[i]);
            });
        });
    return p;
}

constexpr double kDarkInk = 0.7;  // the output's black: K^0.7

// Matching lightness needs output K^0.7 = input K: K_out = K_in^(1 / 0.7).
double ExpectedBlack(double k) { return std::pow(k, 1.0 / kDarkInk); }

uint16_t Node(int i, int points) { return _tnwQuantizeWord(i, points); }

// Node (c, m, y, k) of a 4-input, 4-output grid.
const uint16_t *NodeValues(const tnwLUT *lut, int c, int m, int y, int k)
{
    const int p = lut->gridPoints;
    return lut->grid + size_t((((c * p + m) * p + y) * p + k) * 4);
}

// --- The mode --------------------------------------------------------------------

TEST_F(BlackPreserveTest, ModeSetterReturnsThePreviousModeAndNegativeOnlyQueries)
{
    tnwSetPreserveBlackMode(TNW_PRESERVE_BLACK_INK_ONLY);
    EXPECT_EQ(tnwSetPreserveBlackMode(TNW_PRESERVE_FULL_K_PLANE), TNW_PRESERVE_BLACK_INK_ONLY);
    EXPECT_EQ(tnwSetPreserveBlackMode(-1), TNW_PRESERVE_FULL_K_PLANE);
    EXPECT_EQ(tnwSetPreserveBlackMode(-7), TNW_PRESERVE_FULL_K_PLANE);
    EXPECT_EQ(tnwSetPreserveBlackMode(0), TNW_PRESERVE_FULL_K_PLANE);
    EXPECT_EQ(tnwSetPreserveBlackMode(-1), 0);
}

// --- Ink scaling -------------------------------------------------------------------

struct ScaleCase {
    double limit;
    uint16_t in[4], out[4];
};

TEST(ScaleInkToLimit, ScalesCmyByOneFactorAndKeepsBlack)
{
    const ScaleCase cases[] = {
        {200000, {30000, 30000, 30000, 30000}, {30000, 30000, 30000, 30000}},  // under
        {120000, {30000, 30000, 30000, 30000}, {30000, 30000, 30000, 30000}},  // exactly at
        // 150000 of CMY + 50000 K over 140000: f = 1 - 60000/150000 = 0.6.
        {140000, {50000, 50000, 50000, 50000}, {30000, 30000, 30000, 50000}},
        {100000, {65535, 0, 0, 65535}, {34465, 0, 0, 65535}},  // f = 1 - 31070/65535
        // Black alone over the limit: nothing to scale, no division by zero.
        {30000, {0, 0, 0, 65535}, {0, 0, 0, 65535}},
        // More black than the limit: the colour inks go.
        {30000, {100, 200, 300, 65535}, {0, 0, 0, 65535}},
        {0, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const ScaleCase &c : cases) {
        uint16_t v[4] = {c.in[0], c.in[1], c.in[2], c.in[3]};
        ScaleInkToLimit(v, c.limit);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(v[k], c.out[k]) << "limit " << c.limit << " channel " << k;
    }
}

// --- The black tone curve ------------------------------------------------------------

TEST_F(BlackPreserveTest, BlackToneCurveMatchesLightness)
{
    ProfilePtr plain(InkProfile(1.0));
    ProfilePtr plain2(InkProfile(1.0));
    ProfilePtr dark(InkProfile(kDarkInk));
    TransformPtr same(tnwCreateTransform(plain.get(), xf::kCMYK16, plain2.get(), xf::kCMYK16, 1, TNW_XF_NO_PRECALC));
    TransformPtr toDark(tnwCreateTransform(plain.get(), xf::kCMYK16, dark.get(), xf::kCMYK16, 1, TNW_XF_NO_PRECALC));
    ASSERT_TRUE(same && toDark) << DescribeReports(errors);

    GammaPtr identity(_tnwBuildBlackToneCurve(same.get(), 256));
    ASSERT_NE(identity, nullptr);
    ASSERT_EQ(identity->n, 256);
    int worst = 0;
    for (int i = 0; i < 256; i++)
        worst = std::max(worst, std::abs(int(identity->entries[i]) - i * 257));
    EXPECT_LE(worst, 40);  // identical profiles: rounding of two curve inversions

    GammaPtr curve(_tnwBuildBlackToneCurve(toDark.get(), 256));
    ASSERT_NE(curve, nullptr);
    for (int i : {32, 64, 128, 192, 224}) {
        const double k = i / 255.0;
        // 17-point tables of a curved response: 1 % of full scale.
        EXPECT_NEAR(curve->entries[i], ExpectedBlack(k) * 65535, 655) << "K " << k;
    }
    EXPECT_EQ(curve->entries[0], 0);
    EXPECT_NEAR(curve->entries[255], 65535, 40);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(BlackPreserveTest, BlackToneCurveRefusesOtherSpacesAndFallingCurves)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(InkProfile(1.0));
    TransformPtr rgb(tnwCreateTransform(srgb.get(), xf::kRGB16, cmyk.get(), xf::kCMYK16, 1, TNW_XF_NO_PRECALC));
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(_tnwBuildBlackToneCurve(rgb.get(), 256), nullptr);

    // An output whose black ink lightens as it grows: the curve would fall.
    tnwProfile *p = InkProfile(1.0, {"A2B0", "A2B1", "A2B2"});
    for (const char *tag : {"A2B0", "A2B1", "A2B2"})
        xf::AddLUT(p, TNW_SIG(tag),
                   xf::GridLUT(9, 4, 3, [](const uint16_t in[], uint16_t out[]) {
                       const double ink[4] = {xf::Unit(in[0]), xf::Unit(in[1]), xf::Unit(in[2]),
                                              1.0 - xf::Unit(in[3])};
                       tnwLab lab;
                       xf::CmykToLab(ink, &lab);
                       tnwEncodeLab(out, &lab);
                   }));
    ProfilePtr fading(p);
    TransformPtr x(tnwCreateTransform(cmyk.get(), xf::kCMYK16, fading.get(), xf::kCMYK16, 1, TNW_XF_NO_PRECALC));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(_tnwBuildBlackToneCurve(x.get(), 256), nullptr);
    // Creation then falls back to ordinary precalculation.
    tnwSetPreserveBlackMode(TNW_PRESERVE_BLACK_INK_ONLY);
    TransformPtr kept(tnwCreateTransform(cmyk.get(), xf::kCMYK16, fading.get(), xf::kCMYK16, 1,
                                         TNW_XF_PRESERVE_BLACK));
    TransformPtr plain(tnwCreateTransform(cmyk.get(), xf::kCMYK16, fading.get(), xf::kCMYK16, 1, 0));
    ASSERT_TRUE(kept && plain);
    ASSERT_EQ(kept->deviceLinkLut->gridBytes, plain->deviceLinkLut->gridBytes);
    EXPECT_EQ(std::memcmp(kept->deviceLinkLut->grid, plain->deviceLinkLut->grid, plain->deviceLinkLut->gridBytes), 0);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// --- Both modes ------------------------------------------------------------------------

// Pure K goes through the black tone curve and stays pure K, in both modes.
// Between grid nodes the 17-point grid bends the curve a little: 1.5 %.
TEST_F(BlackPreserveTest, PureBlackStaysPureBlackInBothModes)
{
    ProfilePtr plain(InkProfile(1.0));
    ProfilePtr dark(InkProfile(kDarkInk));
    for (int mode : {TNW_PRESERVE_BLACK_INK_ONLY, TNW_PRESERVE_FULL_K_PLANE}) {
        tnwSetPreserveBlackMode(mode);
        TransformPtr x(tnwCreateTransform(plain.get(), xf::kCMYK16, dark.get(), xf::kCMYK16, 1,
                                          TNW_XF_PRESERVE_BLACK));
        TransformPtr ordinary(tnwCreateTransform(plain.get(), xf::kCMYK16, dark.get(), xf::kCMYK16, 1, 0));
        ASSERT_TRUE(x && ordinary) << DescribeReports(errors);
        for (double k : {0.1, 0.3, 0.5, 0.8, 1.0}) {
            const uint16_t in[4] = {0, 0, 0, xf::Word(k)};
            uint16_t out[4] = {}, usual[4] = {};
            tnwApplyTransform(x.get(), in, out, 1);
            tnwApplyTransform(ordinary.get(), in, usual, 1);
            EXPECT_EQ(out[0], 0) << mode << " K " << k;
            EXPECT_EQ(out[1], 0) << mode << " K " << k;
            EXPECT_EQ(out[2], 0) << mode << " K " << k;
            EXPECT_NEAR(out[3], ExpectedBlack(k) * 65535, 1000) << mode << " K " << k;
            // Without preservation black is rebuilt from all four inks.
            EXPECT_GT(usual[0] + usual[1] + usual[2], 0) << "K " << k;
        }
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// Mode 0 replaces only the pure-K nodes; every other node holds the ordinary
// result exactly.
TEST_F(BlackPreserveTest, InkOnlyModeKeepsTheOrdinaryResultWhereverThereIsColour)
{
    ProfilePtr plain(InkProfile(1.0));
    ProfilePtr dark(InkProfile(kDarkInk));
    tnwSetPreserveBlackMode(TNW_PRESERVE_BLACK_INK_ONLY);
    TransformPtr x(tnwCreateTransform(plain.get(), xf::kCMYK16, dark.get(), xf::kCMYK16, 1, TNW_XF_PRESERVE_BLACK));
    TransformPtr ordinary(tnwCreateTransform(plain.get(), xf::kCMYK16, dark.get(), xf::kCMYK16, 1, 0));
    TransformPtr pipeline(tnwCreateTransform(plain.get(), xf::kCMYK16, dark.get(), xf::kCMYK16, 1, TNW_XF_NO_PRECALC));
    ASSERT_TRUE(x && ordinary && pipeline) << DescribeReports(errors);
    GammaPtr curve(_tnwBuildBlackToneCurve(pipeline.get(), 256));
    ASSERT_NE(curve, nullptr);
    tnwCurveParams params;
    _tnwInitCurveParams(curve->n, &params);

    const tnwLUT *a = x->deviceLinkLut, *b = ordinary->deviceLinkLut;
    ASSERT_EQ(a->gridPoints, 17);
    ASSERT_EQ(b->gridPoints, 17);
    int colourNodes = 0;
    for (int c = 0; c < 17; c++)
        for (int m = 0; m < 17; m++)
            for (int y = 0; y < 17; y++)
                for (int k = 0; k < 17; k++) {
                    const uint16_t *got = NodeValues(a, c, m, y, k);
                    if (c == 0 && m == 0 && y == 0) {
                        const uint16_t want = _tnwInterpolateCurve16(Node(k, 17), curve->entries, &params);
                        ASSERT_EQ(got[0] + got[1] + got[2], 0) << "K node " << k;
                        ASSERT_EQ(got[3], want) << "K node " << k;
                        continue;
                    }
                    const uint16_t *usual = NodeValues(b, c, m, y, k);
                    ASSERT_EQ(std::memcmp(got, usual, 4 * sizeof(uint16_t)), 0)
                        << "node " << c << " " << m << " " << y << " " << k;
                    colourNodes++;
                }
    EXPECT_EQ(colourNodes, 17 * 17 * 17 * 17 - 17);
}

// Mode 1 holds every node's black on the curve and finds cyan, magenta and
// yellow that give the input's colour with that black, within the output's
// total ink.
TEST_F(BlackPreserveTest, FullKPlaneModeHoldsBlackOnTheCurveAndKeepsTheColour)
{
    ProfilePtr plain(InkProfile(1.0));
    ProfilePtr dark(InkProfile(kDarkInk));
    ProfilePtr lab(tnwCreateLabIdentityProfile(nullptr));
    tnwSetPreserveBlackMode(TNW_PRESERVE_FULL_K_PLANE);
    TransformPtr x(tnwCreateTransform(plain.get(), xf::kCMYK16, dark.get(), xf::kCMYK16, 1,
                                      TNW_XF_PRESERVE_BLACK | TNW_XF_GRID_SIZE(9)));
    TransformPtr pipeline(tnwCreateTransform(plain.get(), xf::kCMYK16, dark.get(), xf::kCMYK16, 1, TNW_XF_NO_PRECALC));
    TransformPtr inLab(tnwCreateTransform(plain.get(), xf::kCMYK16, lab.get(), TNW_FORMAT_LAB_DOUBLE, 1, TNW_XF_NO_PRECALC));
    TransformPtr outLab(tnwCreateTransform(dark.get(), xf::kCMYK16, lab.get(), TNW_FORMAT_LAB_DOUBLE, 1, TNW_XF_NO_PRECALC));
    TransformPtr roundTrip(tnwCreateTransform(dark.get(), xf::kCMYK16, dark.get(), xf::kCMYK16, 1, TNW_XF_NO_PRECALC));
    ASSERT_TRUE(x && pipeline && inLab && outLab && roundTrip) << DescribeReports(errors);
    GammaPtr curve(_tnwBuildBlackToneCurve(pipeline.get(), 256));
    ASSERT_NE(curve, nullptr);
    tnwCurveParams params;
    _tnwInitCurveParams(curve->n, &params);

    // The output's largest total ink, walked as the builder walks it.
    double limit = 0;
    for (int i = 0; i < 9 * 9 * 9 * 9; i++) {
        const uint16_t node[4] = {Node(i / 729, 9), Node(i / 81 % 9, 9), Node(i / 9 % 9, 9), Node(i % 9, 9)};
        uint16_t out[4];
        tnwApplyTransform(roundTrip.get(), node, out, 1);
        limit = std::max(limit, double(out[0]) + out[1] + out[2] + out[3]);
    }

    const tnwLUT *lut = x->deviceLinkLut;
    ASSERT_EQ(lut->gridPoints, 9);
    int checked = 0;
    double worstDE = 0;
    for (int c = 0; c < 9; c++)
        for (int m = 0; m < 9; m++)
            for (int y = 0; y < 9; y++)
                for (int k = 0; k < 9; k++) {
                    if (c == 0 && m == 0 && y == 0 && k == 0)
                        continue;  // paper: the white fix owns this node
                    const uint16_t *got = NodeValues(lut, c, m, y, k);
                    const uint16_t want = _tnwInterpolateCurve16(Node(k, 9), curve->entries, &params);
                    ASSERT_EQ(got[3], want) << c << " " << m << " " << y << " " << k;
                    // Each scaled ink rounds to nearest: up to 1.5 codes over.
                    ASSERT_LE(double(got[0]) + got[1] + got[2] + got[3], limit + 1.5) << c << " " << m << " " << y << " " << k;
                    // Light colours lie inside what the dark-ink press reaches
                    // with that black: the search lands within 3 delta E.
                    if (c <= 4 && m <= 4 && y <= 4 && k <= 4) {
                        const uint16_t node[4] = {Node(c, 9), Node(m, 9), Node(y, 9), Node(k, 9)};
                        tnwLab wanted, reached;
                        tnwApplyTransform(inLab.get(), node, &wanted, 1);
                        tnwApplyTransform(outLab.get(), got, &reached, 1);
                        worstDE = std::max(worstDE, tnwDeltaE76(&wanted, &reached));
                        checked++;
                    }
                }
    EXPECT_GT(checked, 100);
    EXPECT_LE(worstDE, 3.0);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// --- Fallbacks ------------------------------------------------------------------

bool SameGrid(const tnwLUT *a, const tnwLUT *b)
{
    return a && b && a->gridPoints == b->gridPoints && a->gridBytes == b->gridBytes &&
           std::memcmp(a->grid, b->grid, a->gridBytes) == 0;
}

// The output lacks A2B1 (intent 1, no fallback to A2B0): no preservation,
// and nothing reported on the way, under the default action with a handler
// that passes every report on, so any report would end the process.
TEST(BlackPreserveFallback, MissingOutputTableFallsBackWithoutAReport)
{
    EXPECT_EXIT(
        {
            tnwInstallErrorHandler([](int, const char *) { return 0; });
            tnwSetErrorAction(TNW_ONERROR_EXIT);
            ProfilePtr in(InkProfile(1.0));
            ProfilePtr out(InkProfile(kDarkInk, {"A2B1"}));
            bool same = true;
            for (int mode : {0, 1}) {
                tnwSetPreserveBlackMode(mode);
                TransformPtr kept(tnwCreateTransform(in.get(), xf::kCMYK16, out.get(), xf::kCMYK16, 1,
                                                     TNW_XF_PRESERVE_BLACK));
                TransformPtr plain(tnwCreateTransform(in.get(), xf::kCMYK16, out.get(), xf::kCMYK16, 1, 0));
                same = same && kept && plain && SameGrid(kept->deviceLinkLut, plain->deviceLinkLut);
            }
            std::exit(same ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The K-plane search reads the output as Lab; an XYZ output falls back in
// mode 1 and is preserved in mode 0.
TEST_F(BlackPreserveTest, FullKPlaneNeedsALabOutput)
{
    ProfilePtr in(InkProfile(1.0));
    ProfilePtr out(InkProfile(kDarkInk));
    tnwSetProfilePCS(out.get(), TNW_SPACE_XYZ);
    for (int mode : {0, 1}) {
        tnwSetPreserveBlackMode(mode);
        TransformPtr kept(tnwCreateTransform(in.get(), xf::kCMYK16, out.get(), xf::kCMYK16, 1,
                                             TNW_XF_PRESERVE_BLACK | TNW_XF_GRID_SIZE(5)));
        TransformPtr plain(tnwCreateTransform(in.get(), xf::kCMYK16, out.get(), xf::kCMYK16, 1, TNW_XF_GRID_SIZE(5)));
        ASSERT_TRUE(kept && plain) << DescribeReports(errors);
        EXPECT_EQ(SameGrid(kept->deviceLinkLut, plain->deviceLinkLut), mode == 1) << mode;
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// Grids the engine cannot hold give NULL before anything is built; the
// builder leaves the caller's formatters as they were.
TEST_F(BlackPreserveTest, RefusedGridsAndFormattersKept)
{
    ProfilePtr in(InkProfile(1.0));
    ProfilePtr out(InkProfile(kDarkInk));
    TransformPtr x(tnwCreateTransform(in.get(), xf::kCMYK8, out.get(), xf::kCMYK8, 1, TNW_XF_NO_PRECALC));
    ASSERT_NE(x, nullptr);
    tnwPixelFormat inBefore, outBefore, inAfter, outAfter;
    tnwPixelReader rBefore, rAfter;
    tnwPixelWriter wBefore, wAfter;
    tnwQueryFormatters(x.get(), &inBefore, &rBefore, &outBefore, &wBefore);
    for (uint32_t points : {1u, 255u})
        EXPECT_EQ(_tnwPrecalculateBlackPreserving(x.get(), TNW_XF_GRID_SIZE(points)), nullptr) << points;
    LutPtr lut(_tnwPrecalculateBlackPreserving(x.get(), TNW_XF_GRID_SIZE(5)));
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->gridPoints, 5);
    tnwQueryFormatters(x.get(), &inAfter, &rAfter, &outAfter, &wAfter);
    EXPECT_EQ(inAfter, inBefore);
    EXPECT_EQ(outAfter, outBefore);
    EXPECT_EQ(rAfter, rBefore);
    EXPECT_EQ(wAfter, wBefore);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

} // namespace
