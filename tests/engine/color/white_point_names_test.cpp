// White point naming: known illuminants, Robertson temperatures, unknown whites.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "case_names.h"
#include "error_recorder.h"
#include "tintwell.h"
#include "color/white_point_names.h"

using namespace tnw::detail;

namespace {

std::string Describe(const tnwXYZ &white)
{
    char text[TNW_WHITE_POINT_TEXT + 8];
    std::memset(text, 'Z', sizeof text);
    tnwDescribeWhitePoint(text, &white);
    EXPECT_LT(std::strlen(text), size_t(TNW_WHITE_POINT_TEXT));
    // Nothing past the promised 60 characters is touched.
    for (size_t i = TNW_WHITE_POINT_TEXT; i < sizeof text; i++)
        EXPECT_EQ(text[i], 'Z');
    return text;
}

// The XYZ of chromaticity (x, y) at Y = 1.
tnwXYZ FromChromaticity(double x, double y) { return {x / y, 1.0, (1 - x - y) / y}; }

struct NameCase {
    const char *what;
    tnwXYZ white;
    const char *expected;
};

class WhitePointNames : public EngineTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(WhitePointNames, NamesTheWhite)
{
    EXPECT_EQ(Describe(GetParam().white), GetParam().expected) << GetParam().what;
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// Expected names: rows 1-3 come before the daylight rows; D50 lies within
// 2.2e-3 of the 5000 K daylight point (0.34574, 0.35867). CIE D75 as
// tabulated (CIE 15:2004, 0.29902, 0.31485) lies within the tolerance of the
// 7400 K row too (1.9e-3 away), which comes first. Temperatures: the
// Planckian locus at 3000 K lies at (0.4369, 0.4041) (Wyszecki & Stiles,
// table 1(3.11)'s locus points), truncated, never rounded.
INSTANTIATE_TEST_SUITE_P(
    Table, WhitePointNames,
    ::testing::Values(
        NameCase{"D50 white", {0.9642, 1.0, 0.8249}, "WhitePoint : D50"},
        NameCase{"D65 chromaticity", FromChromaticity(0.3127, 0.3291), "WhitePoint : D65 (daylight)"},
        NameCase{"illuminant A", FromChromaticity(0.4476, 0.4074), "WhitePoint : CIE illuminant A"},
        NameCase{"illuminant C", FromChromaticity(0.3101, 0.3162), "WhitePoint : CIE illuminant C"},
        NameCase{"CIE D75", FromChromaticity(0.29902, 0.31485), "WhitePoint : D74"},
        NameCase{"Planckian 3000 K", FromChromaticity(0.4369, 0.4041), "White point near 3000K"},
        NameCase{"far from the locus", FromChromaticity(0.15, 0.06),
                 "Unknown white point (X:2.5, Y:1, Z:13)"}),
    CaseWhatName());

// Robertson's method on the published table: the locus points of known
// temperatures (CIE 1960 uv of the Planckian radiator, Wyszecki & Stiles)
// come back within the table's interpolation error (about 1%).
TEST(RobertsonTemperature, RecoversPlanckianTemperatures)
{
    struct Point {
        double x, y, kelvin;
    };
    const Point points[] = {{0.5267, 0.4133, 2000}, {0.4369, 0.4041, 3000},
                            {0.3805, 0.3768, 4000}, {0.3451, 0.3516, 5000},
                            {0.3221, 0.3318, 6000}, {0.2807, 0.2884, 10000}};
    for (const Point &p : points) {
        double t = 0;
        ASSERT_TRUE(_tnwRobertsonTemperature(p.x, p.y, &t)) << p.kelvin;
        EXPECT_NEAR(t, p.kelvin, p.kelvin * 0.01) << p.kelvin;
    }
}

TEST(RobertsonTemperature, OutsideTheLinesHasNoTemperature)
{
    double t = 0;
    // Redder than the 600-mired line (below 1667 K) and bluer than the first.
    EXPECT_FALSE(_tnwRobertsonTemperature(0.60, 0.39, &t));
    EXPECT_FALSE(_tnwRobertsonTemperature(0.15, 0.06, &t));
    EXPECT_FALSE(_tnwRobertsonTemperature(NAN, 0.3, &t));
}

// A point a hair off the first isotemperature line (its (u, v) moved 1e-9 of
// the way to the second line's) has a temperature of about 1e14 K: no int
// holds it, so it is named as unknown rather than printed wrapped.
TEST(WhitePointNamesEdges, TemperatureBeyondAnIntIsUnknown)
{
    const double x = 0.23987104566957673, y = 0.23403612853198827;
    double t = 0;
    ASSERT_TRUE(_tnwRobertsonTemperature(x, y, &t));
    EXPECT_GT(t, 2147483647.0);
    EXPECT_EQ(Describe(FromChromaticity(x, y)).rfind("Unknown white point (X:", 0), 0u);
}

TEST(WhitePointNamesEdges, NonFiniteAndHugeValuesStayInTheBuffer)
{
    ErrorRecorder errors;
    EXPECT_EQ(Describe({NAN, NAN, NAN}).rfind("Unknown white point", 0), 0u);
    EXPECT_EQ(Describe({-1.5e300, 1e-300, -9.9e307}).rfind("Unknown white point", 0), 0u);
}

} // namespace
