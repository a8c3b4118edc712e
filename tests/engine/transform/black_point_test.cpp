// Black point detection: the version 4 perceptual black, shaper-matrix
// profiles, the CMYK round trip, the L* 50 limit, spaces without a device
// black, and the adaptation to the media white.
#include <gtest/gtest.h>

#include <cmath>

#include "transform/black_point.h"
#include "bradford_reference.h"
#include "error_recorder.h"
#include "errors.h"
#include "tintwell.h"
#include "xform_profiles.h"

using namespace tnw::detail;

namespace {

using tnwtest::BradfordAdapt;
using xf::ProfilePtr;

class BlackPointTest : public EngineTest {
protected:
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
};

// D65 as a media white (CIE 15, 2-degree observer, Y = 1).
constexpr tnwXYZ kD65 = {0.95047, 1.0, 1.08883};
// The PCS white, where the Bradford reference starts.
constexpr tnwXYZ kD50 = {TNW_D50_X, TNW_D50_Y, TNW_D50_Z};

// CIE: L* 50 is Y = ((50 + 16) / 116)^3 of the white.
const double kYOfL50 = std::pow(66.0 / 116.0, 3.0);

void SetMediaWhite(tnwProfile *p, const tnwXYZ &white)
{
    tnwAddTag(p, TNW_SIG("wtpt"), &white);
}

void ExpectXYZNear(const tnwXYZ &got, const tnwXYZ &want, double tol)
{
    EXPECT_NEAR(got.X, want.X, tol);
    EXPECT_NEAR(got.Y, want.Y, tol);
    EXPECT_NEAR(got.Z, want.Z, tol);
}

TEST_F(BlackPointTest, VersionFourPerceptualBlackOfALutProfile)
{
    ProfilePtr cmyk(xf::SyntheticCMYK(xf::kV4));
    SetMediaWhite(cmyk.get(), kD65);
    for (int intent : {0, 2}) {
        tnwXYZ black;
        EXPECT_EQ(tnwFindBlackPoint(&black, cmyk.get(), intent, TNW_BLACKPOINT_D50), 1);
        EXPECT_DOUBLE_EQ(black.X, 0.00336);
        EXPECT_DOUBLE_EQ(black.Y, 0.0034731);
        EXPECT_DOUBLE_EQ(black.Z, 0.00287);
        EXPECT_EQ(tnwFindBlackPoint(&black, cmyk.get(), intent, 0), 1);
        // 1e-9: both sides are the same Bradford formula in doubles.
        ExpectXYZNear(black, BradfordAdapt(kD50, kD65, {0.00336, 0.0034731, 0.00287}), 1e-9);
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// An RGB shaper profile whose curves start at 0.05, so its black is not zero.
tnwProfile *RaisedBlackShaper(uint32_t version)
{
    tnwProfile *p = xf::NewProfile(TNW_CLASS_DISPLAY, TNW_SPACE_RGB, TNW_SPACE_XYZ, version);
    tnwGammaTable *g = tnwNewGamma(256);
    for (int i = 0; i < 256; i++)
        g->entries[i] = xf::Word(0.05 + 0.95 * std::pow(i / 255.0, 2.2));
    const char *trc[3] = {"rTRC", "gTRC", "bTRC"};
    const char *xyz[3] = {"rXYZ", "gXYZ", "bXYZ"};
    for (int i = 0; i < 3; i++) {
        tnwXYZ c = {xf::kSRGBColorants[0][i], xf::kSRGBColorants[1][i], xf::kSRGBColorants[2][i]};
        tnwAddTag(p, TNW_SIG(xyz[i]), &c);
        tnwAddTag(p, TNW_SIG(trc[i]), g);
    }
    tnwDestroyGamma(g);
    return p;
}

TEST_F(BlackPointTest, VersionFourShaperIsMeasuredAndAlwaysAdapted)
{
    ProfilePtr rgb(RaisedBlackShaper(xf::kV4));
    SetMediaWhite(rgb.get(), kD65);
    tnwXYZ plain, d50;
    EXPECT_EQ(tnwFindBlackPoint(&plain, rgb.get(), 0, 0), 1);
    EXPECT_EQ(tnwFindBlackPoint(&d50, rgb.get(), 0, TNW_BLACKPOINT_D50), 1);
    // The caller's D50 flag is not passed on: both are adapted.
    EXPECT_DOUBLE_EQ(plain.X, d50.X);
    EXPECT_DOUBLE_EQ(plain.Y, d50.Y);
    EXPECT_DOUBLE_EQ(plain.Z, d50.Z);
    // Measured: the curves give 0.05 of each colorant, so the D50 black is
    // 0.05 D50 (a neutral, L* 26.7), then adapted to D65. 0.001: the 16-bit
    // pipeline of the measuring transform.
    ExpectXYZNear(plain, BradfordAdapt(kD50, kD65, {0.05 * TNW_D50_X, 0.05, 0.05 * TNW_D50_Z}), 0.001);
    EXPECT_GT(plain.Y, 0.03);  // not the perceptual black
}

TEST_F(BlackPointTest, CmykRelativeIsMeasuredByTheLabRoundTrip)
{
    ProfilePtr cmyk(xf::SyntheticCMYK(xf::kV2));
    tnwXYZ black;
    EXPECT_EQ(tnwFindBlackPoint(&black, cmyk.get(), 1, 0), 1) << DescribeReports(errors);
    // Lab 0 goes to (1, 1, 1, 0.6) through B2A0, whose black in the model is
    // XYZ 0.02 D50 (L* 15.5, neutral). 0.001: two 16-bit grids.
    ExpectXYZNear(black, {0.02 * TNW_D50_X, 0.02, 0.02 * TNW_D50_Z}, 0.001);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(BlackPointTest, CmykRoundTripWithoutPerceptualTablesGivesNothingQuietly)
{
    for (const char *missing : {"A2B0", "B2A0"}) {
        SCOPED_TRACE(missing);
        ProfilePtr cmyk(xf::SyntheticCMYK(xf::kV2, {missing}));
        tnwXYZ black = {1, 1, 1};
        errors.Clear();
        EXPECT_EQ(tnwFindBlackPoint(&black, cmyk.get(), 1, 0), 0);
        EXPECT_EQ(black.X, 0.0);
        EXPECT_EQ(black.Y, 0.0);
        EXPECT_EQ(black.Z, 0.0);
        EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
    }
}

// A gray profile whose device black is L* 60 (Y 0.2812).
tnwProfile *GrayBlackAtL60()
{
    const double y0 = std::pow(76.0 / 116.0, 3.0);
    tnwGammaTable *g = tnwNewGamma(256);
    for (int i = 0; i < 256; i++)
        g->entries[i] = xf::Word(y0 + (1 - y0) * i / 255.0);
    tnwProfile *p = xf::GrayProfile(TNW_SPACE_XYZ, g);
    tnwDestroyGamma(g);
    return p;
}

TEST_F(BlackPointTest, LighterThanFiftyIsTakenAtFiftyAndNeutral)
{
    ProfilePtr gray(GrayBlackAtL60());
    tnwXYZ black;
    EXPECT_EQ(tnwFindBlackPoint(&black, gray.get(), 1, 0), 1);
    // L* 50, a* = b* = 0 against D50: Y = 0.18419.
    ExpectXYZNear(black, {kYOfL50 * TNW_D50_X, kYOfL50, kYOfL50 * TNW_D50_Z}, 1e-9);
    EXPECT_NEAR(black.Y, 0.18419, 1e-5);
}

TEST_F(BlackPointTest, AbsoluteIntentIsNeverAdapted)
{
    ProfilePtr gray(GrayBlackAtL60());
    SetMediaWhite(gray.get(), kD65);
    const tnwXYZ l50 = {kYOfL50 * TNW_D50_X, kYOfL50, kYOfL50 * TNW_D50_Z};
    tnwXYZ absolute, relative;
    EXPECT_EQ(tnwFindBlackPoint(&absolute, gray.get(), 3, 0), 1);
    ExpectXYZNear(absolute, l50, 1e-9);
    EXPECT_EQ(tnwFindBlackPoint(&relative, gray.get(), 1, 0), 1);
    ExpectXYZNear(relative, BradfordAdapt(kD50, kD65, l50), 1e-9);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(BlackPointTest, SpacesWithoutADeviceBlackGiveNothing)
{
    ProfilePtr mch8(xf::NewProfile(TNW_CLASS_OUTPUT, TNW_SPACE_MCH8, TNW_SPACE_LAB));
    xf::AddLUT(mch8.get(), TNW_SIG("A2B0"),
               xf::GridLUT(2, 8, 3, [](const uint16_t[], uint16_t out[]) { out[0] = out[1] = out[2] = 0; }));
    ProfilePtr noTables(xf::NewProfile(TNW_CLASS_OUTPUT, TNW_SPACE_RGB, TNW_SPACE_LAB));
    for (tnwProfile *p : {mch8.get(), noTables.get()}) {
        tnwXYZ black = {1, 1, 1};
        EXPECT_EQ(tnwFindBlackPoint(&black, p, 0, 0), 0);
        EXPECT_EQ(black.X, 0.0);
        EXPECT_EQ(black.Y, 0.0);
        EXPECT_EQ(black.Z, 0.0);
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

} // namespace
