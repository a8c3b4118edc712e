// Stock profile names: which built-in each name builds, case-blind and
// whole-word matching, and names that fall through to the file opener.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "error_recorder.h"
#include "stock_profiles.h"

namespace {

struct Stock {
    const char *name;
    uint32_t deviceClass;
    uint32_t space;
    uint32_t pcs;
    const char *description;
};

void PrintTo(const Stock &s, std::ostream *os) { *os << s.name; }

class StockNameTest : public EngineTest, public ::testing::WithParamInterface<Stock> {};

const Stock kStock[] = {
    {"*Lab", TNW_CLASS_ABSTRACT, TNW_SPACE_LAB, TNW_SPACE_LAB, "tinw Lab identity"},
    {"*LAB", TNW_CLASS_ABSTRACT, TNW_SPACE_LAB, TNW_SPACE_LAB, "tinw Lab identity"},
    {"*lab", TNW_CLASS_ABSTRACT, TNW_SPACE_LAB, TNW_SPACE_LAB, "tinw Lab identity"},
    {"*Lab4", TNW_CLASS_ABSTRACT, TNW_SPACE_LAB, TNW_SPACE_LAB, "tinw Lab identity v4"},
    {"*labd65", TNW_CLASS_ABSTRACT, TNW_SPACE_LAB, TNW_SPACE_LAB, "tinw Lab identity"},
    {"*XYZ", TNW_CLASS_ABSTRACT, TNW_SPACE_XYZ, TNW_SPACE_XYZ, "tinw XYZ identity"},
    {"*xyz", TNW_CLASS_ABSTRACT, TNW_SPACE_XYZ, TNW_SPACE_XYZ, "tinw XYZ identity"},
    {"*Gray22", TNW_CLASS_DISPLAY, TNW_SPACE_GRAY, TNW_SPACE_XYZ, "tinw gray virtual profile"},
    {"*srgb", TNW_CLASS_DISPLAY, TNW_SPACE_RGB, TNW_SPACE_XYZ, "sRGB built-in"},
    {"*sRGB", TNW_CLASS_DISPLAY, TNW_SPACE_RGB, TNW_SPACE_XYZ, "sRGB built-in"},
    {"*NULL", TNW_CLASS_OUTPUT, TNW_SPACE_GRAY, TNW_SPACE_LAB, nullptr},
};

TEST_P(StockNameTest, BuildsItsProfile)
{
    const Stock &s = GetParam();
    tnwProfile *p = OpenProfileByName(s.name);
    ASSERT_NE(p, nullptr) << DescribeReports(errors);
    EXPECT_EQ(tnwGetProfileClass(p), s.deviceClass);
    EXPECT_EQ(tnwGetProfileSpace(p), s.space);
    EXPECT_EQ(tnwGetProfilePCS(p), s.pcs);
    if (s.description != nullptr) {
        char text[512];
        ASSERT_GE(tnwReadTextTag(p, TNW_SIG("desc"), text), 0);
        EXPECT_STREQ(text, s.description);
    }
    tnwReleaseProfile(p);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

INSTANTIATE_TEST_SUITE_P(Names, StockNameTest, ::testing::ValuesIn(kStock),
                         [](const auto &case_info) {
                             std::string n = case_info.param.name + 1;
                             return n;
                         });

class StockProfileTest : public EngineTest {};

TEST_F(StockProfileTest, NullNameIsBuiltInSRGB)
{
    tnwProfile *p = OpenProfileByName(nullptr);
    ASSERT_NE(p, nullptr);
    char text[512];
    ASSERT_GE(tnwReadTextTag(p, TNW_SIG("desc"), text), 0);
    EXPECT_STREQ(text, "sRGB built-in");
    tnwReleaseProfile(p);
}

TEST_F(StockProfileTest, LabWhitesAreD50AndDaylight)
{
    // D50 as the PCS white; 6504 K from the CIE daylight locus (x 0.3127141,
    // y 0.3291191), so X = x / y and Z = (1 - x - y) / y. 1e-4: the media
    // white passes through s15.16-free doubles, so only rounding of the
    // locus constants remains.
    struct Row {
        const char *name;
        double X, Y, Z;
    };
    const Row rows[] = {
        {"*Lab", 0.9642, 1.0, 0.8249},
        {"*LabD65", 0.3127141 / 0.3291191, 1.0, (1 - 0.3127141 - 0.3291191) / 0.3291191},
    };
    for (const Row &r : rows) {
        tnwProfile *p = OpenProfileByName(r.name);
        ASSERT_NE(p, nullptr) << r.name;
        tnwXYZ white;
        tnwGetMediaWhitePoint(&white, p);
        EXPECT_NEAR(white.X, r.X, 1e-4) << r.name;
        EXPECT_NEAR(white.Y, r.Y, 1e-4) << r.name;
        EXPECT_NEAR(white.Z, r.Z, 1e-4) << r.name;
        tnwReleaseProfile(p);
    }
}

TEST_F(StockProfileTest, Gray22CurveIsGamma22)
{
    tnwProfile *p = OpenProfileByName("*gray22");
    ASSERT_NE(p, nullptr);
    tnwGammaTable *curve = tnwReadToneCurveTag(p, TNW_SIG("kTRC"));
    ASSERT_NE(curve, nullptr) << DescribeReports(errors);
    ASSERT_EQ(curve->n, 256);
    // (128 / 255)^2.2 * 65535 = 14386.4; 1 for the curve's rounding.
    EXPECT_NEAR(curve->entries[128], 65535.0 * std::pow(128.0 / 255.0, 2.2), 1.0);
    EXPECT_EQ(curve->entries[0], 0);
    EXPECT_EQ(curve->entries[255], 65535);
    tnwDestroyGamma(curve);
    tnwReleaseProfile(p);
}

TEST_F(StockProfileTest, Lab4IsVersion4)
{
    tnwProfile *p = OpenProfileByName("*LAB4");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(tnwGetICCVersion(p) >> 24, 4u);
    tnwReleaseProfile(p);
}

TEST_F(StockProfileTest, OtherNamesAreOpenedAsFiles)
{
    // Whole-word matching: a trailing blank, a longer or a shorter name, and
    // the empty name are file names; none of these files exists.
    const char *names[] = {"*Lab ", "*Labx", "*La", "", "Lab", "*srgb2", "*Gray"};
    for (const char *name : names) {
        errors.Clear();
        EXPECT_EQ(OpenProfileByName(name), nullptr) << '"' << name << '"';
        EXPECT_TRUE(errors.Saw(std::string("File '") + name + "' not found"))
            << '"' << name << "\": " << DescribeReports(errors);
    }
}

TEST_F(StockProfileTest, FileNameOpensTheFile)
{
    // A profile written by the engine comes back as the same space.
    const std::string path = ::testing::TempDir() + "stock_profiles_test_gray.icc";
    tnwProfile *gray = OpenProfileByName("*Gray22");
    ASSERT_NE(gray, nullptr);
    ASSERT_EQ(tnwWriteProfileToFile(gray, path.c_str()), 1) << DescribeReports(errors);
    tnwReleaseProfile(gray);
    tnwProfile *p = OpenProfileByName(path.c_str());
    ASSERT_NE(p, nullptr) << DescribeReports(errors);
    EXPECT_EQ(tnwGetProfileSpace(p), TNW_SPACE_GRAY);
    tnwReleaseProfile(p);
    std::remove(path.c_str());
}

} // namespace
