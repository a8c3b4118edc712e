// Prelinearization: which chains get input curves, the curves' shape, and
// the Lab curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tables/curve_interp.h"
#include "error_recorder.h"
#include "icc_builder.h"
#include "errors.h"
#include "transform/prelinearization.h"
#include "tintwell.h"
#include "xform_profiles.h"

using namespace tnw::detail;

namespace {

using xf::LutPtr;
using xf::ProfilePtr;
using xf::TransformPtr;

class PrelinearizationTest : public EngineTest {
protected:
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
};

// The precalculated LUT of a per-pixel transform from `in` to `out`.
LutPtr Precalculate(tnwProfile *in, tnwPixelFormat inFormat, tnwProfile *out,
                    tnwPixelFormat outFormat)
{
    TransformPtr x(tnwCreateTransform(in, inFormat, out, outFormat, 1, TNW_XF_NO_PRECALC));
    if (!x)
        return nullptr;
    return LutPtr(tnwPrecalculateTransform(x.get(), 0));
}

TEST_F(PrelinearizationTest, WhichChainsGetCurves)
{
    ProfilePtr gamma22(xf::RgbLutProfile(2.2));
    ProfilePtr gamma10(xf::RgbLutProfile(1.0));
    ProfilePtr dip10(xf::RgbLutProfile(1.0, true));
    ProfilePtr shaper22(xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kGamma22));
    ProfilePtr shaper10(xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kGamma10));
    ProfilePtr lab(xf::LabIdentity());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    struct Case {
        const char *name;
        tnwProfile *in;
        tnwPixelFormat inFormat;
        tnwProfile *out;
        tnwPixelFormat outFormat;
        bool curves;
    };
    const Case cases[] = {
        {"RGB gamma 2.2 to gamma 1.0", gamma22.get(), xf::kRGB16, gamma10.get(), xf::kRGB16, true},
        // The reverse bends the other way: fitted exponent below 1.
        {"RGB gamma 1.0 to gamma 2.2", gamma10.get(), xf::kRGB16, gamma22.get(), xf::kRGB16, false},
        // Dips between L* 40 and 50: not monotonic.
        {"RGB gamma 2.2 to a response that falls", gamma22.get(), xf::kRGB16, dip10.get(), xf::kRGB16, false},
        // Runs above the ramp (B2A0 reaches white at L* 96): exponent below 1.
        {"RGB gamma 1.0 to itself", gamma10.get(), xf::kRGB16, gamma10.get(), xf::kRGB16, false},
        // Shaper-matrix white ends at 65533, not 0xFFFF: the chain does not
        // span the full range.
        {"shaper gamma 2.2 to shaper gamma 1.0", shaper22.get(), xf::kRGB16, shaper10.get(), xf::kRGB16, false},
        {"Lab to CMYK", lab.get(), xf::kLab16, cmyk.get(), xf::kCMYK16, true},
        {"Lab to Lab", lab.get(), xf::kLab16, lab.get(), xf::kLab16, false},
        {"CMYK to RGB", cmyk.get(), xf::kCMYK16, gamma10.get(), xf::kRGB16, false},
        {"RGB to CMYK", gamma22.get(), xf::kRGB16, cmyk.get(), xf::kCMYK16, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LutPtr lut = Precalculate(c.in, c.inFormat, c.out, c.outFormat);
        ASSERT_NE(lut, nullptr) << DescribeReports(errors);
        EXPECT_EQ((lut->flags & TNW_LUT_CURVES_IN) != 0, c.curves);
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// A chain whose every channel responds as x^e: an RGB input whose A2B0 puts
// m^e of the mean m of its channels into the L* code, into an RGB output whose
// B2A0 copies the L* code into each channel (both linear in the codes, so the
// grids add almost nothing). Rising, spanning 0..0xFFFF, fitted exponent e:
// only the distance from the ramp decides. Largest distances over the 4096
// entries, from x - x^e: 713 codes at e = 1.03, 946 at e = 1.04.
TEST_F(PrelinearizationTest, OnlyAResponseMoreThan768OffTheRampGetsCurves)
{
    ProfilePtr out(xf::NewProfile(TNW_CLASS_DISPLAY, TNW_SPACE_RGB, TNW_SPACE_LAB));
    xf::AddLUT(out.get(), TNW_SIG("B2A0"), xf::GridLUT(33, 3, 3, [](const uint16_t in[], uint16_t o[]) {
                   o[0] = o[1] = o[2] = in[0];
               }));
    struct Case {
        double exponent;
        bool curves;
    };
    for (const Case c : {Case{1.0, false}, Case{1.03, false}, Case{1.04, true}}) {
        SCOPED_TRACE(c.exponent);
        ProfilePtr in(xf::NewProfile(TNW_CLASS_DISPLAY, TNW_SPACE_RGB, TNW_SPACE_LAB));
        const double e = c.exponent;
        xf::AddLUT(in.get(), TNW_SIG("A2B0"), xf::GridLUT(33, 3, 3, [e](const uint16_t v[], uint16_t o[]) {
                       const double m = (xf::Unit(v[0]) + xf::Unit(v[1]) + xf::Unit(v[2])) / 3.0;
                       o[0] = xf::Word(std::pow(m, e));
                       o[1] = o[2] = 0x8000;
                   }));
        LutPtr lut = Precalculate(in.get(), xf::kRGB16, out.get(), xf::kRGB16);
        ASSERT_NE(lut, nullptr) << DescribeReports(errors);
        EXPECT_EQ((lut->flags & TNW_LUT_CURVES_IN) != 0, c.curves);
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(PrelinearizationTest, RgbCurvesFollowTheChainAndStartStraight)
{
    ProfilePtr gamma22(xf::RgbLutProfile(2.2));
    ProfilePtr gamma10(xf::RgbLutProfile(1.0));
    TransformPtr x(tnwCreateTransform(gamma22.get(), xf::kRGB16, gamma10.get(), xf::kRGB16, 1,
                                      TNW_XF_NO_PRECALC));
    ASSERT_NE(x, nullptr);
    LutPtr lut(tnwPrecalculateTransform(x.get(), 0));
    ASSERT_NE(lut, nullptr);
    ASSERT_TRUE(lut->flags & TNW_LUT_CURVES_IN);
    ASSERT_EQ(lut->inEntries, TNW_PRELIN_ENTRIES);
    for (int c = 0; c < 3; c++) {
        const uint16_t *curve = lut->inCurves[c];
        // Beyond the straight start the curve is the chain's response.
        for (int i : {100, 1000, 2048, 3000, 4095}) {
            const uint16_t v = _tnwQuantizeWord(i, TNW_PRELIN_ENTRIES);
            uint16_t px[3] = {v, v, v}, out[3];
            tnwApplyTransform(x.get(), px, out, 1);
            EXPECT_EQ(curve[i], out[c]) << i;
        }
        // The first 82 entries run straight from 0 to entry 82.
        const double y = curve[TNW_PRELIN_STRAIGHT];
        for (int j = 0; j < TNW_PRELIN_STRAIGHT; j++)
            ASSERT_EQ(curve[j], uint16_t(std::floor(j * y / TNW_PRELIN_STRAIGHT + 0.5))) << j;
        EXPECT_EQ(curve[0], 0);
        EXPECT_EQ(curve[4095], 0xFFFF);
    }
    // The grid sees the device values its nodes stand for: the LUT (curves,
    // then grid) reproduces the per-pixel chain closely.
    for (uint16_t v : {uint16_t(0x0800), uint16_t(0x4000), uint16_t(0x9000), uint16_t(0xE000)}) {
        uint16_t px[3] = {v, v, v}, want[3], got[16];
        tnwApplyTransform(x.get(), px, want, 1);
        tnwApplyLUT(lut.get(), px, got);
        EXPECT_NEAR(got[0], want[0], 64) << v;
    }
}

TEST_F(PrelinearizationTest, LabCurvesReachTheEndAtLStarHundred)
{
    tnwGammaTable *curves[3];
    BuildLabPrelinCurves(curves);
    ASSERT_NE(curves[0], nullptr);
    for (int c = 0; c < 3; c++)
        ASSERT_EQ(curves[c]->n, TNW_LAB_PRELIN_ENTRIES);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(curves[0]->entries[i], i * 257) << i;
    EXPECT_EQ(curves[0]->entries[256], 0xFFFF);
    // a and b are linear: entry i stands for 65535 i / 256.
    for (int i : {0, 1, 128, 255, 256}) {
        EXPECT_EQ(curves[1]->entries[i], _tnwQuantizeWord(i, 257)) << i;
        EXPECT_EQ(curves[2]->entries[i], _tnwQuantizeWord(i, 257)) << i;
    }
    tnwDestroyGammaTriple(curves);
}

TEST_F(PrelinearizationTest, LabEntryGetsLabCurvesInTheLut)
{
    ProfilePtr lab(xf::LabIdentity());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    LutPtr lut = Precalculate(lab.get(), xf::kLab16, cmyk.get(), xf::kCMYK16);
    ASSERT_NE(lut, nullptr);
    ASSERT_TRUE(lut->flags & TNW_LUT_CURVES_IN);
    EXPECT_EQ(lut->inEntries, TNW_LAB_PRELIN_ENTRIES);
    EXPECT_EQ(lut->inCurves[0][255], 0xFFFF);
    EXPECT_EQ(lut->inCurves[0][100], 100 * 257);
}

// --- One-channel inputs -------------------------------------------------------

// A gray display profile whose kTRC is the given curv element.
icc::Bytes GrayProfile(const icc::Bytes &trc, const char *pcs = "XYZ ")
{
    icc::ProfileBuilder b;
    b.Class("mntr").Space("GRAY").Pcs(pcs).Tag("wtpt", icc::XYZBody(0.9642, 1.0, 0.8249)).Tag("kTRC", trc);
    return b.Build();
}

// The kTRC of a gray whose codes are spaced evenly in L*: Y = the CIE
// inverse of L* = 100 i / 4095.
icc::Bytes LightnessCurve()
{
    std::vector<uint16_t> entries(4096);
    for (int i = 0; i < 4096; i++) {
        const double L = 100.0 * i / 4095.0;
        const double fy = (L + 16.0) / 116.0;
        const double Y = L > 8.0 ? fy * fy * fy : L * 27.0 / 24389.0;
        entries[size_t(i)] = uint16_t(std::lround(Y * 65535.0));
    }
    return icc::CurvBody(entries);
}

// Precalculation is there to be fast, not to change colours: for every one
// of the 256 gray codes the precalculated 8-bit transform stays within 2
// codes of the per-pixel pipeline, even where the response is steepest (a
// linear gray in the shadows, through the cube root of L*).
TEST_F(PrelinearizationTest, GrayPrecalculationFollowsThePipelineOverAllCodes)
{
    struct Input {
        const char *name;
        icc::Bytes bytes;
    };
    const Input inputs[] = {
        {"linear", GrayProfile(icc::GammaCurvBody(0x0100))},
        {"gamma 1.8", GrayProfile(icc::GammaCurvBody(0x01CD))},
        {"gamma 2.2", GrayProfile(icc::GammaCurvBody(0x0233))},
        {"L*", GrayProfile(LightnessCurve())},
        {"linear, Lab PCS", GrayProfile(icc::GammaCurvBody(0x0100), "Lab ")},
    };
    ProfilePtr srgb(tnwCreateSRGBVirtualProfile());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    struct Output {
        const char *name;
        tnwProfile *profile;
        tnwPixelFormat format;
        int channels;
    };
    const Output outputs[] = {{"sRGB", srgb.get(), xf::kRGB8, 3}, {"CMYK", cmyk.get(), xf::kCMYK8, 4}};
    for (const Input &in : inputs) {
        icc::ProfilePtr gray = icc::Open(in.bytes);
        ASSERT_TRUE(gray);
        for (const Output &out : outputs) {
            SCOPED_TRACE(std::string(in.name) + " to " + out.name);
            for (int intent : {TNW_RENDER_PERCEPTUAL, TNW_RENDER_RELATIVE}) {
                TransformPtr fast(tnwCreateTransform(gray.get(), xf::kGray8, out.profile, out.format, intent, 0));
                TransformPtr exact(tnwCreateTransform(gray.get(), xf::kGray8, out.profile, out.format, intent,
                                                      TNW_XF_NO_PRECALC));
                ASSERT_TRUE(fast && exact) << DescribeReports(errors);
                ASSERT_NE(fast->deviceLinkLut, nullptr);
                uint8_t codes[256];
                for (int i = 0; i < 256; i++)
                    codes[i] = uint8_t(i);
                std::vector<uint8_t> a(256 * size_t(out.channels)), b(a.size());
                tnwApplyTransform(fast.get(), codes, a.data(), 256);
                tnwApplyTransform(exact.get(), codes, b.data(), 256);
                int worst = 0, at = 0;
                for (size_t k = 0; k < a.size(); k++) {
                    const int d = std::abs(int(a[k]) - int(b[k]));
                    if (d > worst) {
                        worst = d;
                        at = int(k) / out.channels;
                    }
                }
                EXPECT_LE(worst, 2) << "intent " << intent << ", gray " << at;
            }
        }
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

} // namespace
