// White points and chromatic adaptation against published values: the CIE
// daylight locus, the Bradford matrix, the sRGB primaries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "error_recorder.h"
#include "color/matrix.h"
#include "tintwell.h"
#include "color/white_point.h"

using namespace tnw::detail;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

tnwMatrix3 MakeMatrix(const double (&e)[3][3])
{
    tnwMatrix3 m;
    for (int i = 0; i < 3; i++)
        _tnwTripleSet(&m.v[i], e[i][0], e[i][1], e[i][2]);
    return m;
}

void ExpectMatrixNear(const tnwMatrix3 &m, const double (&e)[3][3], double tol)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(m.v[i].n[j], e[i][j], tol) << "element (" << i << ", " << j << ")";
}

void ExpectIdentity(const tnwMatrix3 &m, double tol)
{
    const double id[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ExpectMatrixNear(m, id, tol);
}

// ---------------------------------------------------------------------------
// Daylight locus
// ---------------------------------------------------------------------------

using DaylightTest = EngineTest;

TEST_F(DaylightTest, MatchesCieTablesOfTheDIlluminants)
{
    // CIE 15:2004 Colorimetry, Table T.3 (CIE 1931 chromaticities of the D
    // illuminants). The D series sit at 1.4388 / 1.4380 times their nominal
    // temperatures. The locus formula is a fit to the tabulated spectra, so
    // 2e-4 is its stated agreement with the tables.
    struct Case { const char *name; int kelvin; double x, y; } cases[] = {
        {"D50", 5003, 0.34567, 0.35850},
        {"D55", 5503, 0.33242, 0.34743},
        {"D65", 6504, 0.31271, 0.32902},
        {"D75", 7504, 0.29902, 0.31485},
    };
    for (const auto &c : cases) {
        tnwxyY w;
        ASSERT_EQ(tnwWhitePointFromTemp(c.kelvin, &w), 1) << c.name;
        EXPECT_NEAR(w.x, c.x, 2e-4) << c.name;
        EXPECT_NEAR(w.y, c.y, 2e-4) << c.name;
        EXPECT_EQ(w.Y, 1.0) << c.name;
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(DaylightTest, RangeEndsAndTheSplitAt7000)
{
    // The daylight-locus cubics for x_D (CIE 15:2004) evaluated
    // independently in double precision. At 7000 K and 7001 K the two fits
    // differ by about 5e-7, so 1e-8 tells which one ran.
    struct Case { int kelvin; double x, y; } cases[] = {
        {4000, 0.382343625, 0.383766261},
        {7000, 0.305357431, 0.321646345},   // low-temperature cubic
        {7001, 0.305343337, 0.321631717},   // high-temperature cubic
        {25000, 0.249853670, 0.254799464},
        {6504, 0.312714057, 0.329119099},
        {5000, 0.345741000, 0.358666153},
    };
    for (const auto &c : cases) {
        tnwxyY w;
        ASSERT_EQ(tnwWhitePointFromTemp(c.kelvin, &w), 1) << c.kelvin;
        EXPECT_NEAR(w.x, c.x, 1e-8) << c.kelvin;
        EXPECT_NEAR(w.y, c.y, 1e-8) << c.kelvin;
        EXPECT_EQ(w.Y, 1.0);
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(DaylightTest, RefusesTemperaturesOutsideTheLocus)
{
    for (int kelvin : {3999, 25001, 0, -6500, 100000}) {
        errors.Clear();
        tnwxyY w = {7, 8, 9};
        EXPECT_EQ(tnwWhitePointFromTemp(kelvin, &w), 0) << kelvin;
        EXPECT_EQ(w.x, 7);  // unwritten
        EXPECT_EQ(w.y, 8);
        EXPECT_EQ(w.Y, 9);
        ASSERT_EQ(errors.Count(), 1u) << kelvin;
        EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
        EXPECT_EQ(errors.Last(), "tnwWhitePointFromTemp: invalid temp");
    }
}

// ---------------------------------------------------------------------------
// Chromaticity
// ---------------------------------------------------------------------------

TEST(Chromaticity, D50AndRoundTrip)
{
    // D50 (0.9642, 1, 0.8249): x = 0.9642 / 2.7891, y = 1 / 2.7891.
    const tnwxyY *d50 = tnwD50WhitexyY();
    EXPECT_NEAR(d50->x, 0.3457029, 5e-8);
    EXPECT_NEAR(d50->y, 0.3585386, 5e-8);
    EXPECT_EQ(d50->Y, 1.0);
    EXPECT_EQ(tnwD50WhitexyY(), d50);

    const tnwXYZ values[] = {{0.2, 0.3, 0.4}, {0.9642, 1.0, 0.8249}, {1.5, 0.01, 0.0}, {0.05, 0.5, 2.0}};
    for (const auto &v : values) {
        tnwxyY c;
        tnwXYZ back;
        tnwxyYFromXYZ(&c, &v);
        EXPECT_EQ(c.Y, v.Y);
        tnwXYZFromxyY(&back, &c);
        EXPECT_NEAR(back.X, v.X, 1e-15);
        EXPECT_NEAR(back.Y, v.Y, 0);
        EXPECT_NEAR(back.Z, v.Z, 1e-15);
    }
}

// ---------------------------------------------------------------------------
// Bradford adaptation
// ---------------------------------------------------------------------------

TEST(Bradford, ConeMatrixIsThePublishedOne)
{
    // The Bradford cone-response matrix (K. M. Lam, 1985) as published.
    const double expected[3][3] = {
        {0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
    ExpectMatrixNear(*_tnwBradfordMatrix(), expected, 0);
}

TEST(Bradford, D65ToD50MatchesLindbloom)
{
    // B. Lindbloom, "Chromatic Adaptation" (brucelindbloom.com): Bradford
    // D65 -> D50, computed from D65 (0.95047, 1, 1.08883) and D50 (0.96422,
    // 1, 0.82521). Published to 7 decimals, hence 1e-6.
    const tnwXYZ d65 = {0.95047, 1.0, 1.08883}, d50 = {0.96422, 1.0, 0.82521};
    const double lindbloom[3][3] = {
        {1.0478112, 0.0228866, -0.0501270},
        {0.0295424, 0.9904844, -0.0170491},
        {-0.0092345, 0.0150436, 0.7521316},
    };
    tnwMatrix3 m;
    EXPECT_EQ(tnwBuildAdaptationMatrix(&m, nullptr, &d65, &d50), 1);
    ExpectMatrixNear(m, lindbloom, 1e-6);

    // The same matrix through an explicit cone space.
    tnwMatrix3 m2;
    EXPECT_EQ(tnwBuildAdaptationMatrix(&m2, _tnwBradfordMatrix(), &d65, &d50), 1);
    ExpectMatrixNear(m2, lindbloom, 1e-6);

    // Lindbloom's D50 -> D65 is its inverse.
    const double back[3][3] = {
        {0.9555766, -0.0230393, 0.0631636},
        {-0.0282895, 1.0099416, 0.0210077},
        {0.0122982, -0.0204830, 1.3299098},
    };
    EXPECT_EQ(tnwBuildAdaptationMatrix(&m, nullptr, &d50, &d65), 1);
    ExpectMatrixNear(m, back, 1e-6);
}

TEST(Bradford, AdaptingToTheSameWhiteIsIdentity)
{
    const tnwXYZ whites[] = {{0.9642, 1.0, 0.8249}, {0.95047, 1.0, 1.08883}, {1.0985, 1.0, 0.35585}};
    for (const auto &w : whites) {
        tnwMatrix3 m;
        EXPECT_EQ(tnwBuildAdaptationMatrix(&m, nullptr, &w, &w), 1);
        ExpectIdentity(m, 1e-14);
        tnwXYZ v = {0.3, 0.2, 0.7}, out;
        EXPECT_EQ(tnwAdaptXYZ(&out, &w, &w, &v), 1);
        EXPECT_NEAR(out.X, v.X, 1e-14);
        EXPECT_NEAR(out.Y, v.Y, 1e-14);
        EXPECT_NEAR(out.Z, v.Z, 1e-14);
    }
}

TEST(Bradford, AdaptingTheFromWhiteGivesTheToWhite)
{
    // Illuminant A (1.09850, 1, 0.35585) to D50 and D65 to A.
    const tnwXYZ a = {1.09850, 1.0, 0.35585}, d50 = {0.9642, 1.0, 0.8249}, d65 = {0.95047, 1.0, 1.08883};
    struct Case { const tnwXYZ *from, *to; } cases[] = {{&a, &d50}, {&d65, &a}, {&d50, &d65}};
    for (const auto &c : cases) {
        tnwXYZ out;
        EXPECT_EQ(tnwAdaptXYZ(&out, c.from, c.to, c.from), 1);
        EXPECT_NEAR(out.X, c.to->X, 1e-12);
        EXPECT_NEAR(out.Y, c.to->Y, 1e-12);
        EXPECT_NEAR(out.Z, c.to->Z, 1e-12);
    }
    // In place: out the same record as the value.
    tnwXYZ v = d65;
    tnwAdaptXYZ(&v, &d65, &d50, &v);
    EXPECT_NEAR(v.Z, d50.Z, 1e-12);
}

TEST(Bradford, UnusableWhitesGiveTheIdentityNeverNaN)
{
    const tnwXYZ d50 = {0.9642, 1.0, 0.8249};
    const tnwXYZ bad[] = {{0, 0, 0}, {kNaN, 1, 1}, {1, std::numeric_limits<double>::infinity(), 1}};
    for (const auto &b : bad) {
        tnwMatrix3 m;
        EXPECT_EQ(tnwBuildAdaptationMatrix(&m, nullptr, &b, &d50), 1);
        ExpectIdentity(m, 0);
        EXPECT_EQ(tnwBuildAdaptationMatrix(&m, nullptr, &d50, &b), 1);
        if (std::isfinite(b.X) && std::isfinite(b.Y))
            continue;  // a zero to-white is a valid (singular) result
        ExpectIdentity(m, 0);
    }
    tnwXYZ v = {0.1, 0.2, 0.3}, out;
    EXPECT_EQ(tnwAdaptXYZ(&out, &bad[0], &d50, &v), 1);
    EXPECT_EQ(out.X, 0.1);
    EXPECT_EQ(out.Z, 0.3);

    // A singular cone matrix cannot be inverted: identity.
    const tnwMatrix3 singular = MakeMatrix({{1, 2, 3}, {2, 4, 6}, {0, 0, 1}});
    tnwMatrix3 m;
    EXPECT_EQ(tnwBuildAdaptationMatrix(&m, &singular, &d50, &bad[0]), 1);
    ExpectIdentity(m, 0);
}

// ---------------------------------------------------------------------------
// RGB matrices
// ---------------------------------------------------------------------------

const tnwPrimaryChromaticities kSrgbPrimaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};

TEST(Primaries, SrgbMatrixMatchesIec61966)
{
    // IEC 61966-2-1 (sRGB), linear RGB to XYZ under D65 (0.3127, 0.3290),
    // published to four decimals.
    const double srgb[3][3] = {
        {0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    tnwxyY d65 = {0.3127, 0.3290, 1.0};
    tnwMatrix3 m;
    ASSERT_EQ(tnwPrimariesToMatrix(&m, &d65, &kSrgbPrimaries), 1);
    ExpectMatrixNear(m, srgb, 5e-5);
}

TEST(Primaries, RowsSumToTheWhiteWhateverItsLuminance)
{
    const tnwPrimaryChromaticities wide = {{0.7347, 0.2653, 0}, {0.1152, 0.8264, 0}, {0.1566, 0.0177, 0}};
    const tnwxyY whites[] = {{0.3127, 0.3290, 1.0}, {0.3457, 0.3585, 0.25}, {0.4476, 0.4074, 100.0}};
    for (const auto *prim : {&kSrgbPrimaries, &wide}) {
        for (const auto &w : whites) {
            tnwMatrix3 m;
            ASSERT_EQ(tnwPrimariesToMatrix(&m, &w, prim), 1);
            const double W[3] = {w.x / w.y, 1.0, (1 - w.x - w.y) / w.y};
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(m.v[i].n[0] + m.v[i].n[1] + m.v[i].n[2], W[i], 1e-12) << "row " << i;
        }
    }
}

TEST(Primaries, RefusesSingularPrimariesAndBadWhites)
{
    tnwMatrix3 m, untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);

    const tnwPrimaryChromaticities twoEqual = {{0.64, 0.33, 1}, {0.64, 0.33, 1}, {0.15, 0.06, 1}};
    const tnwPrimaryChromaticities nanPrimary = {{0.64, kNaN, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    tnwxyY d65 = {0.3127, 0.3290, 1.0};
    struct Case { const char *what; tnwxyY white; const tnwPrimaryChromaticities *prim; } cases[] = {
        {"two equal primaries", d65, &twoEqual},
        {"white y = 0", {0.3127, 0.0, 1.0}, &kSrgbPrimaries},
        {"white y < 0", {0.3127, -0.3, 1.0}, &kSrgbPrimaries},
        {"white x NaN", {kNaN, 0.3290, 1.0}, &kSrgbPrimaries},
        {"white y infinite", {0.3, std::numeric_limits<double>::infinity(), 1.0}, &kSrgbPrimaries},
        {"primary NaN", d65, &nanPrimary},
    };
    ErrorRecorder errors;
    for (const auto &c : cases) {
        m = untouched;
        EXPECT_EQ(tnwPrimariesToMatrix(&m, &c.white, c.prim), 0) << c.what;
        EXPECT_EQ(std::memcmp(&m, &untouched, sizeof m), 0) << c.what << ": output written";
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST(Primaries, WhiteToD50AndBack)
{
    // The sRGB matrix adapted to D50 (Bradford) maps RGB white to the D50
    // white; adapting back restores the D65 matrix.
    tnwxyY d65 = {0.3127, 0.3290, 1.0};
    tnwMatrix3 start, m;
    ASSERT_EQ(tnwPrimariesToMatrix(&start, &d65, &kSrgbPrimaries), 1);
    m = start;
    EXPECT_EQ(tnwMatrixWhiteToD50(&m, &d65), 1);
    const tnwXYZ *d50 = tnwD50WhiteXYZ();
    EXPECT_NEAR(m.v[0].n[0] + m.v[0].n[1] + m.v[0].n[2], d50->X, 1e-12);
    EXPECT_NEAR(m.v[1].n[0] + m.v[1].n[1] + m.v[1].n[2], d50->Y, 1e-12);
    EXPECT_NEAR(m.v[2].n[0] + m.v[2].n[1] + m.v[2].n[2], d50->Z, 1e-12);
    // ICC sRGB profile colorants (D50-adapted with Bradford), to three decimals.
    EXPECT_NEAR(m.v[0].n[0], 0.4361, 1e-3);
    EXPECT_NEAR(m.v[1].n[1], 0.7169, 1e-3);
    EXPECT_NEAR(m.v[2].n[2], 0.7142, 1e-3);

    EXPECT_EQ(tnwMatrixD50ToWhite(&m, &d65), 1);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(m.v[i].n[j], start.v[i].n[j], 1e-12);
}

TEST(Primaries, MatrixAdaptationUsesTheWhitesLuminance)
{
    // The white is taken at its own Y: a white of Y 0.5 halves the cone
    // responses of the target, so the adapted matrix is half as bright.
    tnwMatrix3 full, half;
    _tnwMatrixSetIdentity(&full);
    _tnwMatrixSetIdentity(&half);
    tnwxyY d65 = {0.3127, 0.3290, 1.0}, d65half = {0.3127, 0.3290, 0.5};
    tnwMatrixD50ToWhite(&full, &d65);
    tnwMatrixD50ToWhite(&half, &d65half);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(half.v[i].n[j], full.v[i].n[j] * 0.5, 1e-14);
}

TEST(Primaries, UnusableWhiteLeavesTheMatrix)
{
    const tnwxyY bad[] = {{0.3, 0.0, 1.0}, {0.3, -1.0, 1.0}, {kNaN, 0.3, 1.0}, {0.3, 0.3, kNaN}};
    tnwMatrix3 start = MakeMatrix({{0.4, 0.3, 0.2}, {0.2, 0.7, 0.1}, {0.0, 0.1, 0.9}});
    for (const auto &w : bad) {
        tnwMatrix3 m = start;
        EXPECT_EQ(tnwMatrixWhiteToD50(&m, &w), 1);
        EXPECT_EQ(std::memcmp(&m, &start, sizeof m), 0);
        EXPECT_EQ(tnwMatrixD50ToWhite(&m, &w), 1);
        EXPECT_EQ(std::memcmp(&m, &start, sizeof m), 0);
    }
}

} // namespace
