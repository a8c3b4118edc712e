// Colour differences: CIE76, CIE94, CMC 1:1, CIEDE2000 and BFD, and the box
// clamp of a Lab colour.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "error_recorder.h"
#include "tintwell.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;

// ---------------------------------------------------------------------------
// An independent model of this engine's CIE94, CMC and BFD weightings.
// Chroma and hue are taken here with hypot and a separate angle routine, and
// the hue difference as dH^2 = 2 (C1 C2 - a1 a2 - b1 b2), the identity of
// Sharma et al. (2005) eq. 11, rather than from dE^2 - dL^2 - dC^2.
// ---------------------------------------------------------------------------

struct Polar {
    double a, b, C, h;  // a*, b* clamped as the engine's LCh clamps them
};

Polar ToPolar(const tnwLab &lab)
{
    Polar p;
    p.a = std::fmin(std::fmax(lab.a, -128.0), 127.9961);
    p.b = std::fmin(std::fmax(lab.b, -128.0), 127.9961);
    p.C = std::hypot(p.a, p.b);
    double h = std::atan2(p.b, p.a) * 180.0 / kPi;
    p.h = h < 0 ? h + 360.0 : h;
    return p;
}

double CosDeg(double d)
{
    return std::cos(d * kPi / 180.0);
}

double HueDifferenceSquared(const Polar &p1, const Polar &p2)
{
    return std::fmax(0.0, 2.0 * (p1.C * p2.C - p1.a * p2.a - p1.b * p2.b));
}

double ModelDeltaE94(const tnwLab &x, const tnwLab &y)
{
    const Polar p1 = ToPolar(x), p2 = ToPolar(y);
    const double cg = std::sqrt(p1.C * p2.C);
    const double sc = 1 + 0.048 * cg, sh = 1 + 0.014 * cg;
    const double dL = x.L - y.L, dC = p1.C - p2.C;
    return std::sqrt(dL * dL + (dC / sc) * (dC / sc) + HueDifferenceSquared(p1, p2) / (sh * sh));
}

// `highBranch` forces the choice of T so a test can show both sides.
double ModelDeltaECMC(const tnwLab &ref, const tnwLab &y, bool highBranch)
{
    const Polar p1 = ToPolar(ref), p2 = ToPolar(y);
    const double t = highBranch ? 0.56 + std::fabs(0.2 * CosDeg(p1.h + 168))
                                : 0.36 + std::fabs(0.4 * CosDeg(p1.h + 35));
    const double sc = 0.0638 * p1.C / (1 + 0.0131 * p1.C) + 0.638;
    const double sl = ref.L < 16 ? 0.511 : 0.040975 * ref.L / (1 + 0.01765 * ref.L);
    const double c4 = std::pow(p1.C, 4);
    const double f = std::sqrt(c4 / (c4 + 1900));
    const double sh = sc * (f * t + 1 - f);
    const double dL = y.L - ref.L, dC = p2.C - p1.C;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) +
                     HueDifferenceSquared(p1, p2) / (sh * sh));
}

double ModelLightnessBFD(double L)
{
    const double Y = L > 7.996969 ? std::pow((L + 16) / 116, 3) * 100 : L / 903.3 * 100;
    return 54.6 * std::log10(Y + 1.5) - 9.6;
}

double ModelDeltaEBFD(const tnwLab &x, const tnwLab &y)
{
    const Polar p1 = ToPolar(x), p2 = ToPolar(y);
    const double cm = (p1.C + p2.C) / 2, hm = (p1.h + p2.h) / 2;
    const double dc = 0.035 * cm / (1 + 0.00365 * cm) + 0.521;
    const double g = std::sqrt(std::pow(cm, 4) / (std::pow(cm, 4) + 14000));
    const double t = 0.627 + 0.055 * CosDeg(hm - 254) - 0.040 * CosDeg(2 * hm - 136) +
                     0.070 * CosDeg(3 * hm - 31) + 0.049 * CosDeg(4 * hm + 114) -
                     0.015 * CosDeg(5 * hm - 103);
    const double dh = dc * (g * t + 1 - g);
    const double rh = -0.260 * CosDeg(hm - 308) - 0.379 * CosDeg(2 * hm - 160) -
                      0.636 * CosDeg(3 * hm + 254) + 0.226 * CosDeg(4 * hm + 140) -
                      0.194 * CosDeg(5 * hm + 280);
    const double rt = rh * std::sqrt(std::pow(cm, 6) / (std::pow(cm, 6) + 7e7));
    const double dC = (p2.C - p1.C) / dc;
    const double dH = std::sqrt(HueDifferenceSquared(p1, p2)) / dh;
    const double dB = ModelLightnessBFD(x.L) - ModelLightnessBFD(y.L);
    return std::sqrt(dB * dB + dC * dC + dH * dH + rt * dC * dH);
}

// A Lab colour whose hue, as tnwLChFromLab computes it, is exactly `h`:
// the polar point nudged along b* by a few ulps until atan2 lands on it.
tnwLab LabWithExactHue(double L, double C, double h)
{
    const double a = C * std::cos(h * kPi / 180);
    const double b0 = C * std::sin(h * kPi / 180);
    double up = b0, down = b0;
    for (int i = 0; i < 1000; i++) {
        for (double b : {up, down}) {
            const tnwLab lab{L, a, b};
            tnwLCh lch;
            tnwLChFromLab(&lch, &lab);
            if (lch.h == h)
                return lab;
        }
        up = std::nextafter(up, 1e9);
        down = std::nextafter(down, -1e9);
    }
    ADD_FAILURE() << "no Lab with hue exactly " << h;
    return {L, a, b0};
}

// Model agreement: the routes differ only in rounding.
constexpr double kModelTolerance = 1e-9;

// ---------------------------------------------------------------------------
// CIE76
// ---------------------------------------------------------------------------

TEST(DeltaE76, CasesAndRangeLimits)
{
    struct Case {
        tnwLab x, y;
        double dE;
    };
    const Case cases[] = {
        {{50, 0, 0}, {50, 3, 4}, 5},
        {{40, 10, 10}, {50, 10, 10}, 10},
        {{0, 5, 5}, {0, -5, -5}, 0},         // both L* exactly 0
        {{-1, 0, 0}, {50, 0, 0}, 65536},     // negative L*
        {{50, 0, 0}, {50, 200, 0}, 200},     // the limit itself is accepted
        {{50, 0, 0}, {50, 200.5, 0}, 65536},
        {{50, 0, -200.5}, {50, 0, 0}, 65536},
        {{50, 0, 0}, {50, 0, -200}, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.y.L << " " << c.y.a << " " << c.y.b);
        EXPECT_DOUBLE_EQ(tnwDeltaE76(&c.x, &c.y), c.dE);
    }
}

// ---------------------------------------------------------------------------
// CIEDE2000
// ---------------------------------------------------------------------------

// The 34 test pairs of G. Sharma, W. Wu and E. N. Dalal, "The CIEDE2000
// color-difference formula: implementation notes, supplementary test data,
// and mathematical observations", Color Res. Appl. 30(1), 21-30 (2005),
// Table 1, with kL = kC = kH = 1. The published values have four decimals,
// so 1e-4 covers their rounding.
struct SharmaPair {
    tnwLab x, y;
    double dE00;
};

const SharmaPair kSharmaPairs[] = {
    {{50.0000, 2.6772, -79.7751}, {50.0000, 0.0000, -82.7485}, 2.0425},
    {{50.0000, 3.1571, -77.2803}, {50.0000, 0.0000, -82.7485}, 2.8615},
    {{50.0000, 2.8361, -74.0200}, {50.0000, 0.0000, -82.7485}, 3.4412},
    {{50.0000, -1.3802, -84.2814}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -1.1848, -84.8006}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, -0.9009, -85.5211}, {50.0000, 0.0000, -82.7485}, 1.0000},
    {{50.0000, 0.0000, 0.0000}, {50.0000, -1.0000, 2.0000}, 2.3669},
    {{50.0000, -1.0000, 2.0000}, {50.0000, 0.0000, 0.0000}, 2.3669},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0009}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0010}, 7.1792},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0011}, 7.2195},
    {{50.0000, 2.4900, -0.0010}, {50.0000, -2.4900, 0.0012}, 7.2195},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0009, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0010, -2.4900}, 4.8045},
    {{50.0000, -0.0010, 2.4900}, {50.0000, 0.0011, -2.4900}, 4.7461},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 0.0000, -2.5000}, 4.3065},
    {{50.0000, 2.5000, 0.0000}, {73.0000, 25.0000, -18.0000}, 27.1492},
    {{50.0000, 2.5000, 0.0000}, {61.0000, -5.0000, 29.0000}, 22.8977},
    {{50.0000, 2.5000, 0.0000}, {56.0000, -27.0000, -3.0000}, 31.9030},
    {{50.0000, 2.5000, 0.0000}, {58.0000, 24.0000, 15.0000}, 19.4535},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.1736, 0.5854}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2972, 0.0000}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 1.8634, 0.5757}, 1.0000},
    {{50.0000, 2.5000, 0.0000}, {50.0000, 3.2592, 0.3350}, 1.0000},
    {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}, 1.2644},
    {{63.0109, -31.0961, -5.8663}, {62.8187, -29.7946, -4.0864}, 1.2630},
    {{61.2901, 3.7196, -5.3901}, {61.4292, 2.2480, -4.9620}, 1.8731},
    {{35.0831, -44.1164, 3.7933}, {35.0232, -40.0716, 1.5901}, 1.8645},
    {{22.7233, 20.0904, -46.6940}, {23.0331, 14.9730, -42.5619}, 2.0373},
    {{36.4612, 47.8580, 18.3852}, {36.2715, 50.5065, 21.2231}, 1.4146},
    {{90.8027, -2.0831, 1.4410}, {91.1528, -1.6435, 0.0447}, 1.4441},
    {{90.9257, -0.5406, -0.9208}, {88.6381, -0.8985, -0.7239}, 1.5381},
    {{6.7747, -0.2908, -2.4247}, {5.8714, -0.0985, -2.2286}, 0.6377},
    {{2.0776, 0.0795, -1.1350}, {0.9033, -0.0636, -0.5514}, 0.9082},
};

TEST(DeltaE2000, SharmaWuDalalTestPairs)
{
    int index = 1;
    for (const SharmaPair &p : kSharmaPairs) {
        SCOPED_TRACE(testing::Message() << "pair " << index++);
        const double forward = tnwDeltaE2000(&p.x, &p.y, 1, 1, 1);
        EXPECT_NEAR(forward, p.dE00, 1e-4);
        // The formula is symmetric; the hue-difference sign flips exactly.
        EXPECT_DOUBLE_EQ(tnwDeltaE2000(&p.y, &p.x, 1, 1, 1), forward);
    }
}

TEST(DeltaE2000, IdenticalColoursAndLightnessOnly)
{
    for (const tnwLab &lab : {tnwLab{50, 20, -30}, tnwLab{0, 0, 0}, tnwLab{100, -60, 90}})
        EXPECT_EQ(tnwDeltaE2000(&lab, &lab, 1, 1, 1), 0.0);

    // Only L* differs: |dL| / SL, SL from the mean lightness (Sharma eq. 17).
    const tnwLab x{40, 10, 10}, y{60, 10, 10};
    const double lm = 50.0;
    const double sl = 1 + 0.015 * (lm - 50) * (lm - 50) / std::sqrt(20 + (lm - 50) * (lm - 50));
    EXPECT_NEAR(tnwDeltaE2000(&x, &y, 1, 1, 1), 20 / sl, 1e-12);
    const tnwLab z{70, 10, 10};  // mean 55: SL above 1
    const double sl55 = 1 + 0.015 * 25 / std::sqrt(45.0);
    EXPECT_NEAR(tnwDeltaE2000(&x, &z, 1, 1, 1), 30 / sl55, 1e-12);
    // The weights divide their own term only.
    EXPECT_NEAR(tnwDeltaE2000(&x, &z, 2, 1, 1), 15 / sl55, 1e-12);
    EXPECT_NEAR(tnwDeltaE2000(&x, &z, 1, 3, 7), 30 / sl55, 1e-12);
}

TEST(DeltaE2000, WeightsOnAChromaticPair)
{
    // Sharma pair 17 is mostly hue and chroma: raising kC and kH lowers it,
    // raising kL alone changes only the lightness term.
    const SharmaPair &p = kSharmaPairs[16];
    const double base = tnwDeltaE2000(&p.x, &p.y, 1, 1, 1);
    EXPECT_LT(tnwDeltaE2000(&p.x, &p.y, 1, 2, 2), base);
    EXPECT_LT(tnwDeltaE2000(&p.x, &p.y, 2, 1, 1), base);
}

// ---------------------------------------------------------------------------
// CIE94
// ---------------------------------------------------------------------------

TEST(DeltaE94, EngineWeightsAgainstTheModel)
{
    // Pure L*: the weights do not touch lightness.
    const tnwLab l1{50, 10, 0}, l2{52, 10, 0};
    EXPECT_NEAR(tnwDeltaE94(&l1, &l2), 2.0, 1e-12);

    // Pure chroma: dC / (1 + 0.048 sqrt(C1 C2)); the textbook 0.045 differs.
    const tnwLab c1{50, 10, 0}, c2{50, 20, 0};
    EXPECT_NEAR(tnwDeltaE94(&c1, &c2), 10 / (1 + 0.048 * std::sqrt(200.0)), 1e-12);

    // Pure hue at equal chroma 10: dH = dE, divided by 1 + 0.014 x 10.
    const tnwLab h1{50, 10, 0}, h2{50, 0, 10};
    EXPECT_NEAR(tnwDeltaE94(&h1, &h2), std::sqrt(200.0) / 1.14, 1e-12);

    const tnwLab zero1{0, 10, 10}, zero2{0, -20, 5};
    EXPECT_EQ(tnwDeltaE94(&zero1, &zero2), 0.0);

    const tnwLab pairs[][2] = {
        {{50, 2.5, 0}, {73, 25, -18}},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}},
        {{35, -44, 3.8}, {35, -40, 1.6}},
        {{90, -2, 1.4}, {91, -1.6, 0.05}},
        {{20, 100, 100}, {25, 90, 110}},  // chromas beyond 127.9961 (axes are not)
    };
    for (const auto &p : pairs) {
        SCOPED_TRACE(testing::Message() << p[1].L << " " << p[1].a << " " << p[1].b);
        EXPECT_NEAR(tnwDeltaE94(&p[0], &p[1]), ModelDeltaE94(p[0], p[1]), kModelTolerance);
    }
}

// ---------------------------------------------------------------------------
// CMC 1:1
// ---------------------------------------------------------------------------

TEST(DeltaECMC, HueBoundariesOfTheWeight)
{
    // 164 and 345 themselves take the 0.36 branch, the interior the 0.56 one.
    struct Case {
        double h;
        bool highBranch;
    };
    const Case cases[] = {{163.5, false}, {164.0, false}, {164.5, true},
                          {300.0, true},  {344.5, true},  {345.0, false}, {20.0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.h);
        const tnwLab ref = LabWithExactHue(50, 30, c.h);
        // A sample with hue, chroma and lightness all moved.
        const double hs = (c.h + 15) * kPi / 180;
        const tnwLab sample{52, 33 * std::cos(hs), 33 * std::sin(hs)};
        const double got = tnwDeltaECMC(&ref, &sample);
        EXPECT_NEAR(got, ModelDeltaECMC(ref, sample, c.highBranch), kModelTolerance);
        // The two branches really differ here, so the case tells them apart.
        EXPECT_GT(std::fabs(got - ModelDeltaECMC(ref, sample, !c.highBranch)), 1e-4);
    }
}

TEST(DeltaECMC, LightnessWeightAndReference)
{
    // SL is 0.511 below L* 16 of the reference, the formula from 16 on.
    for (double L : {15.9, 16.0, 50.0}) {
        SCOPED_TRACE(L);
        const tnwLab ref{L, 20, 20}, sample{L + 1, 20, 20};
        const double sl = L < 16 ? 0.511 : 0.040975 * L / (1 + 0.01765 * L);
        EXPECT_NEAR(tnwDeltaECMC(&ref, &sample), 1 / sl, 1e-12);
    }
    // The first colour is the reference: swapping the colours changes it.
    const tnwLab x{50, 40, 10}, y{55, 10, 40};
    EXPECT_GT(std::fabs(tnwDeltaECMC(&x, &y) - tnwDeltaECMC(&y, &x)), 1e-3);
    const tnwLab zero1{0, 10, 10}, zero2{0, -20, 5};
    EXPECT_EQ(tnwDeltaECMC(&zero1, &zero2), 0.0);
}

// ---------------------------------------------------------------------------
// BFD
// ---------------------------------------------------------------------------

TEST(DeltaEBFD, AgainstTheModel)
{
    for (const tnwLab &lab : {tnwLab{50, 20, -30}, tnwLab{5, 1, 1}})
        EXPECT_EQ(tnwDeltaEBFD(&lab, &lab), 0.0);
    const tnwLab zero1{0, 10, 10}, zero2{0, -20, 5};
    EXPECT_EQ(tnwDeltaEBFD(&zero1, &zero2), 0.0);

    const tnwLab pairs[][2] = {
        {{50, 2.5, 0}, {73, 25, -18}},
        {{60.2574, -34.0099, 36.2677}, {60.4626, -34.1751, 39.4387}},
        {{35, -44, 3.8}, {35, -40, 1.6}},
        {{50, 30, -5}, {50, 30, 5}},   // hues 350.5 and 9.5: the plain mean is 180
        {{5, 2, 2}, {30, -3, 4}},      // one lightness on the linear segment
    };
    for (const auto &p : pairs) {
        SCOPED_TRACE(testing::Message() << p[1].L << " " << p[1].a << " " << p[1].b);
        EXPECT_NEAR(tnwDeltaEBFD(&p[0], &p[1]), ModelDeltaEBFD(p[0], p[1]), kModelTolerance);
    }
}

TEST(DeltaEBFD, LightnessBranchAtTheThreshold)
{
    // Neutral colours: the result is the difference of the BFD lightnesses.
    // At 7.996969 the linear branch holds; the cube branch would differ by
    // about 4e-5, far above the tolerance.
    const double L = 7.996969;
    const tnwLab x{L, 0, 0}, y{50, 0, 0};
    const double linearY = L / 903.3 * 100;
    const double cubeY = std::pow((L + 16) / 116, 3) * 100;
    const double bfd50 = 54.6 * std::log10(std::pow(66.0 / 116, 3) * 100 + 1.5) - 9.6;
    const double linear = bfd50 - (54.6 * std::log10(linearY + 1.5) - 9.6);
    const double cube = bfd50 - (54.6 * std::log10(cubeY + 1.5) - 9.6);
    ASSERT_GT(std::fabs(linear - cube), 1e-5);
    EXPECT_NEAR(tnwDeltaEBFD(&x, &y), linear, 1e-9);
}

// ---------------------------------------------------------------------------
// Box clamp
// ---------------------------------------------------------------------------

TEST(LimitLabToBox, MovesAlongTheHueLine)
{
    struct Case {
        tnwLab in;
        double amax, amin, bmax, bmin;
        tnwLab out;
    };
    const Case cases[] = {
        {{50, 80, 20}, 50, -50, 50, -50, {50, 50, 12.5}},
        {{50, 20, 80}, 50, -50, 50, -50, {50, 12.5, 50}},
        {{50, 0, -90}, 50, -50, 50, -50, {50, 0, -50}},
        {{50, 0, 90}, 50, -50, 50, -50, {50, 0, 50}},
        {{120, 10, 10}, 50, -50, 50, -50, {100, 10, 10}},
        {{-5, 30, 30}, 50, -50, 50, -50, {0, 0, 0}},
        {{50, -80, 60}, 50, -50, 50, -50, {50, -50, 37.5}},
        {{50, -20, -80}, 50, -50, 50, -50, {50, -12.5, -50}},
        {{50, 50, -50}, 50, -50, 50, -50, {50, 50, -50}},  // on the corner: inside
        // The sector, not the box corner, picks the side: hue 40 goes to
        // a* = amax although b* then lies above bmax.
        {{50, 100, 83.90996311772800}, 50, -50, 20, -20, {50, 50, 41.954981558864}},
        // An a* beyond the LCh clamp still gives the slope from the raw values.
        {{50, 300, 30}, 100, -100, 100, -100, {50, 100, 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.L << " " << c.in.a << " " << c.in.b);
        tnwLab lab = c.in;
        tnwLimitLabToBox(&lab, c.amax, c.amin, c.bmax, c.bmin);
        EXPECT_EQ(lab.L, c.out.L);
        EXPECT_NEAR(lab.a, c.out.a, 1e-9);
        EXPECT_NEAR(lab.b, c.out.b, 1e-9);
    }
}

class LimitLabToBoxReports : public EngineTest {};

TEST_F(LimitLabToBoxReports, NaNHueIsAnInvalidAngle)
{
    tnwLab lab{50, kNaN, 10};
    tnwLimitLabToBox(&lab, 50, -50, 50, -50);
    ASSERT_EQ(errors.Count(), 1u) << DescribeReports(errors);
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
    EXPECT_EQ(errors.Reports()[0].text, "Invalid angle");
    EXPECT_TRUE(std::isnan(lab.a));
    EXPECT_EQ(lab.b, 10.0);

    // A well-formed colour reports nothing.
    errors.Clear();
    tnwLab fine{50, 80, 20};
    tnwLimitLabToBox(&fine, 50, -50, 50, -50);
    EXPECT_TRUE(errors.Empty());
}

} // namespace
