// Colour, end to end: the CSA and CRD texts run through a small PostScript
// evaluator (tests/support/ps_eval.h) as a RIP would run them, compared with
// the engine's own transform between the same profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "error_recorder.h"
#include "ps_eval.h"
#include "ps_profiles.h"
#include "xform_profiles.h"

using namespace tnw::detail;

namespace {

using xf::ProfilePtr;

std::string CsaText(tnwProfile *p, int intent)
{
    std::string text(tnwBuildPostScriptCSA(p, intent, nullptr, 0), '\0');
    tnwBuildPostScriptCSA(p, intent, text.data(), uint32_t(text.size()));
    return text;
}

std::string CrdText(tnwProfile *p, int intent, uint32_t flags)
{
    std::string text(tnwBuildPostScriptCRDFlags(p, intent, flags, nullptr, 0), '\0');
    tnwBuildPostScriptCRDFlags(p, intent, flags, text.data(), uint32_t(text.size()));
    return text;
}

// The CSA's array, as the text leaves it on the stack.
bool LoadCSA(pseval::Interpreter &ps, const std::string &text, pseval::Object *csa)
{
    if (!ps.Run(text) || ps.Depth() != 1)
        return false;
    *csa = ps.Pop();
    return true;
}

// The CRD, defined as the current ColorRendering resource by its own text.
bool LoadCRD(pseval::Interpreter &ps, const std::string &text, pseval::Object *crd)
{
    if (!ps.Run(text) || ps.Depth() != 0)
        return false;
    const pseval::Dictionary *d = ps.Resource("ColorRendering", "Current");
    if (!d)
        return false;
    crd->type = pseval::Type::Dictionary;
    crd->dict = std::make_shared<pseval::Dictionary>(*d);
    return true;
}

TEST_F(EngineTest, SrgbCsaGivesTheD50WhiteAndPrimaries)
{
    ProfilePtr srgb(tnwCreateSRGBVirtualProfile());
    pseval::Interpreter ps;
    pseval::Object csa;
    ASSERT_TRUE(LoadCSA(ps, CsaText(srgb.get(), 0), &csa)) << ps.Error();
    struct Case {
        std::vector<double> rgb;
        tnwXYZ xyz;
    } cases[] = {
        // D50 white; the sRGB primaries adapted to D50 (ICC sRGB profile,
        // Lindbloom's sRGB D50 matrix columns).
        {{1, 1, 1}, {0.9642, 1.0, 0.8249}},
        {{1, 0, 0}, {0.4360747, 0.2225045, 0.0139322}},
        {{0, 1, 0}, {0.3850649, 0.7168786, 0.0971045}},
        {{0, 0, 1}, {0.1430804, 0.0606169, 0.7141733}},
        {{0, 0, 0}, {0, 0, 0}},
        // Mid gray: the sRGB curve gives 0.21404 at 0.5 (IEC 61966-2-1).
        {{0.5, 0.5, 0.5}, {0.9642 * 0.21404, 0.21404, 0.8249 * 0.21404}},
    };
    for (const Case &c : cases) {
        tnwXYZ xyz;
        ASSERT_TRUE(pseval::ColorFromCSA(ps, csa, c.rgb, &xyz)) << ps.Error();
        // Tolerance: s15.16 colorants and a 1024-entry curve.
        EXPECT_NEAR(xyz.X, c.xyz.X, 0.002) << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2];
        EXPECT_NEAR(xyz.Y, c.xyz.Y, 0.002);
        EXPECT_NEAR(xyz.Z, c.xyz.Z, 0.002);
    }
}

TEST_F(EngineTest, GrayAndLabTableCsasDecodeToXYZ)
{
    // Gray 2.2: Y = v^2.2 on the D50 axis.
    ProfilePtr gray(psprof::Gray22());
    pseval::Interpreter ps;
    pseval::Object csa;
    ASSERT_TRUE(LoadCSA(ps, CsaText(gray.get(), 0), &csa)) << ps.Error();
    tnwXYZ xyz;
    ASSERT_TRUE(pseval::ColorFromCSA(ps, csa, {0.5}, &xyz)) << ps.Error();
    EXPECT_NEAR(xyz.Y, std::pow(0.5, 2.2), 0.002);
    EXPECT_NEAR(xyz.X, 0.9642 * std::pow(0.5, 2.2), 0.002);

    // The RGB LUT profile: L* = 100 m^2.2 of the mean m, neutral.
    ProfilePtr lut(xf::RgbLutProfile(2.2));
    pseval::Interpreter ps2;
    ASSERT_TRUE(LoadCSA(ps2, CsaText(lut.get(), 1), &csa)) << ps2.Error();
    for (double m : {0.25, 0.5, 0.75, 1.0}) {
        ASSERT_TRUE(pseval::ColorFromCSA(ps2, csa, {m, m, m}, &xyz)) << ps2.Error();
        tnwLab lab;
        tnwLabFromXYZ(nullptr, &lab, &xyz);
        // Tolerance: one 8-bit table step of L* (100 / 255) and the grid.
        EXPECT_NEAR(lab.L, 100.0 * std::pow(m, 2.2), 0.6) << m;
        EXPECT_NEAR(lab.a, 0.0, 0.6);
        EXPECT_NEAR(lab.b, 0.0, 0.6);
    }
}

// The colour a LUT-based CSA gives, against the engine's transform from the
// same profile to Lab, as CIE 1976 differences over a grid of device values.
struct LabDifferences {
    double max = 0;
    double mean = 0;
};

LabDifferences CompareCsaWithEngine(tnwProfile *profile, int channels, int intent, int steps)
{
    LabDifferences r;
    pseval::Interpreter ps;
    pseval::Object csa;
    if (!LoadCSA(ps, CsaText(profile, intent), &csa)) {
        ADD_FAILURE() << ps.Error();
        return r;
    }
    ProfilePtr lab(tnwCreateLabIdentityProfile(nullptr));
    xf::TransformPtr x(tnwCreateTransform(profile, xf::Format(TNW_PIXEL_ANY, channels, 2), lab.get(),
                                          TNW_FORMAT_LAB_DOUBLE, intent, 0));
    if (!x) {
        ADD_FAILURE() << "no engine transform";
        return r;
    }
    int nodes = 1;
    for (int k = 0; k < channels; k++)
        nodes *= steps + 1;
    double total = 0;
    for (int n = 0; n < nodes; n++) {
        uint16_t codes[4] = {};
        std::vector<double> unit(static_cast<size_t>(channels));
        int rest = n;
        for (int k = channels - 1; k >= 0; k--) {
            codes[k] = uint16_t(std::lround(65535.0 * (rest % (steps + 1)) / steps));
            unit[size_t(k)] = codes[k] / 65535.0;
            rest /= steps + 1;
        }
        tnwLab engine;
        tnwApplyTransform(x.get(), codes, &engine, 1);
        tnwXYZ xyz;
        if (!pseval::ColorFromCSA(ps, csa, unit, &xyz)) {
            ADD_FAILURE() << ps.Error();
            return r;
        }
        tnwLab viaPs;
        tnwLabFromXYZ(nullptr, &viaPs, &xyz);
        const double de = std::sqrt((viaPs.L - engine.L) * (viaPs.L - engine.L) +
                                    (viaPs.a - engine.a) * (viaPs.a - engine.a) +
                                    (viaPs.b - engine.b) * (viaPs.b - engine.b));
        r.max = std::max(r.max, de);
        total += de;
    }
    r.mean = total / nodes;
    return r;
}

TEST_F(EngineTest, LutCsasGiveTheEngineColours)
{
    // Bound: the table holds Lab in bytes (L* steps of 100/255, a* and b*
    // steps of 1), so a node is off by up to half a step in each: delta E
    // 0.74; interpolation between the bytes adds little on these smooth
    // models. Measured: see the closing note.
    struct Case {
        const char *name;
        std::function<tnwProfile *()> make;
        int channels;
        int steps;
    } cases[] = {
        {"cmyk", [] { return xf::SyntheticCMYK(); }, 4, 8},
        {"rgb-lut", [] { return xf::RgbLutProfile(2.2); }, 3, 16},
    };
    for (const Case &c : cases) {
        ProfilePtr p(c.make());
        for (int intent : {0, 1}) {
            const LabDifferences d = CompareCsaWithEngine(p.get(), c.channels, intent, c.steps);
            std::printf("%s CSA, intent %d: delta E max %.3f, mean %.3f\n", c.name, intent, d.max, d.mean);
            EXPECT_LE(d.max, 1.0) << c.name;
            EXPECT_LE(d.mean, 0.5) << c.name;
        }
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(EngineTest, GrayLinkCsaComesFromTheLinksOwnColours)
{
    // A gray-to-Lab device link whose L* rises linearly with the gray value:
    // its CIEBasedA decodes gray 0.5 to L* 50 (Y 0.18419, CIE 1976).
    ProfilePtr link(xf::NewProfile(TNW_CLASS_LINK, TNW_SPACE_GRAY, TNW_SPACE_LAB));
    xf::AddLUT(link.get(), TNW_SIG("A2B0"), xf::GridLUT(2, 1, 3, [](const uint16_t in[], uint16_t out[]) {
                   out[0] = in[0] ? 0xFF00 : 0;
                   out[1] = out[2] = 0x8000;
               }));
    const std::string text = CsaText(link.get(), 0);
    ASSERT_FALSE(text.empty()) << DescribeReports(errors);
    EXPECT_TRUE(text.starts_with("[ /CIEBasedA\n"));
    EXPECT_NE(text.find("/BlackPoint [0.000000 0.000000 0.000000]\n"), std::string::npos);
    pseval::Interpreter ps;
    pseval::Object csa;
    ASSERT_TRUE(LoadCSA(ps, text, &csa)) << ps.Error();
    for (const auto &[gray, y] : {std::pair{0.5, 0.18419}, std::pair{1.0, 1.0}, std::pair{0.0, 0.0}}) {
        tnwXYZ xyz;
        ASSERT_TRUE(pseval::ColorFromCSA(ps, csa, {gray}, &xyz)) << ps.Error();
        // Tolerance: the 256-entry curve and 16-bit entries.
        EXPECT_NEAR(xyz.Y, y, 0.003) << gray;
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

struct Differences {
    int max = 0;
    double mean = 0;
    int count = 0;
    int maxBelowTop = 0;  // colours below the render table's top L* cell
};

// L* of the render table's last node but one (31 of 32 steps): above it,
// the white fix of the L* 100 nodes takes part in the interpolation.
constexpr double kTopCellL = 100.0 * 31.0 / 32.0;

// The engine's answer for one 8-bit RGB pixel.
using Reference = std::function<void(const uint8_t rgb[3], uint8_t device[4])>;

// An RGB input CSA followed by the output profile's CRD, against `reference`,
// on a 9x9x9 grid of 8-bit RGB inputs.
Differences CompareWithEngine(tnwProfile *input, tnwProfile *output, int channels, int intent,
                              uint32_t crdFlags, const Reference &reference)
{
    Differences d;
    pseval::Interpreter ps;
    pseval::Object csa, crd;
    if (!LoadCSA(ps, CsaText(input, intent), &csa) ||
        !LoadCRD(ps, CrdText(output, intent, crdFlags), &crd)) {
        ADD_FAILURE() << ps.Error();
        return d;
    }
    tnwXYZ white, black;
    EXPECT_TRUE(pseval::CsaWhiteBlack(csa, &white, &black));
    long total = 0;
    for (int r = 0; r < 9; r++)
        for (int g = 0; g < 9; g++)
            for (int b = 0; b < 9; b++) {
                const uint8_t rgb[3] = {uint8_t(std::lround(r * 255 / 8.0)),
                                        uint8_t(std::lround(g * 255 / 8.0)),
                                        uint8_t(std::lround(b * 255 / 8.0))};
                uint8_t engine[4] = {};
                reference(rgb, engine);
                tnwXYZ xyz;
                std::vector<double> device;
                if (!pseval::ColorFromCSA(ps, csa, {rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0},
                                          &xyz) ||
                    !pseval::RenderWithCRD(ps, crd, xyz, white, black, &device) ||
                    int(device.size()) != channels) {
                    ADD_FAILURE() << ps.Error();
                    return d;
                }
                tnwLab lab;
                tnwLabFromXYZ(nullptr, &lab, &xyz);
                for (int k = 0; k < channels; k++) {
                    const long code = std::lround(std::clamp(device[size_t(k)], 0.0, 1.0) * 255.0);
                    const int diff = int(std::labs(code - long(engine[k])));
                    d.max = std::max(d.max, diff);
                    if (lab.L < kTopCellL)
                        d.maxBelowTop = std::max(d.maxBelowTop, diff);
                    total += diff;
                    d.count++;
                }
            }
    d.mean = double(total) / d.count;
    return d;
}

struct ColorCase {
    const char *name;
    std::function<tnwProfile *()> output;
    tnwPixelFormat format;
    int channels;
    int intent;
    // Bounds in 8-bit codes against the engine's direct transform: over all
    // inputs, over inputs below the render table's top L* cell, and the mean;
    // then against the engine's route through Lab and the very Lab-to-device
    // transform the render table is sampled from (below the top cell, mean).
    int directMax;
    int directBelowTop;
    double directMean;
    int labBelowTop;
    double labMean;
};

// The aim is 3 codes with a mean of 1. The bounds below are the measured
// ones; two properties of the format keep the maximum above the aim:
//  - the white fix writes device white at every L* 100 node whose a* or b*
//    is neutral, so colours in the top L* cell (96.875..100) are drawn
//    towards white where the engine keeps their tint: up to 30 codes of
//    yellow on the CMYK printer, 14 on the RGB display; below that cell the
//    CMYK printer stays within 3;
//  - the render table is a 33-point grid over Lab interpolated linearly:
//    it cannot follow a gamma-2.2 channel near 0 (dark blue on the RGB
//    display: 10 where the engine's exact shaper chain gives 36) nor the
//    crease where a colour leaves the device gamut; the engine's own Lab
//    route through the same grid stays within 4 (RGB) and 5 (CMYK) there.
// The means stay below 1 code everywhere.
const ColorCase kColorCases[] = {
    {"cmyk_perceptual", [] { return xf::SyntheticCMYK(); }, xf::kCMYK8, 4, 0, 30, 3, 1.0, 5, 1.0},
    {"cmyk_relative", [] { return xf::SyntheticCMYK(); }, xf::kCMYK8, 4, 1, 30, 3, 1.0, 5, 1.0},
    {"rgb_perceptual", psprof::WideRGB, xf::kRGB8, 3, 0, 26, 26, 1.0, 4, 1.0},
    {"rgb_relative", psprof::WideRGB, xf::kRGB8, 3, 1, 26, 26, 1.0, 4, 1.0},
};

class PsColor : public EngineTest, public ::testing::WithParamInterface<ColorCase> {};

TEST_P(PsColor, CsaThenCrdMatchesTheEngineTransform)
{
    const ColorCase &c = GetParam();
    ProfilePtr srgb(tnwCreateSRGBVirtualProfile());
    ProfilePtr out(c.output());

    xf::TransformPtr direct(tnwCreateTransform(srgb.get(), xf::kRGB8, out.get(), c.format, c.intent, 0));
    ASSERT_TRUE(direct);
    const Differences d = CompareWithEngine(
        srgb.get(), out.get(), c.channels, c.intent, 0,
        [&](const uint8_t rgb[3], uint8_t device[4]) { tnwApplyTransform(direct.get(), rgb, device, 1); });

    // The CRD's own Lab side: a version 4 Lab identity read as version 0.
    ProfilePtr labIn(tnwCreateLabIdentityProfile(nullptr));
    ProfilePtr labOut(tnwCreateLabIdentityProfileV4(nullptr));
    tnwSetICCVersion(labOut.get(), 0);
    xf::TransformPtr toLab(tnwCreateTransform(srgb.get(), xf::kRGB8, labIn.get(), TNW_FORMAT_LAB_DOUBLE,
                                              c.intent, 0));
    xf::TransformPtr fromLab(tnwCreateTransform(labOut.get(), TNW_FORMAT_LAB_DOUBLE, out.get(), c.format,
                                                c.intent, TNW_XF_NO_PRELIN));
    ASSERT_TRUE(toLab && fromLab);
    const Differences l = CompareWithEngine(
        srgb.get(), out.get(), c.channels, c.intent, 0, [&](const uint8_t rgb[3], uint8_t device[4]) {
            tnwLab lab;
            tnwApplyTransform(toLab.get(), rgb, &lab, 1);
            tnwApplyTransform(fromLab.get(), &lab, device, 1);
        });

    std::printf("%s: direct max %d codes (%d below L* %.3f), mean %.3f; through Lab max %d codes "
                "(%d below), mean %.3f (%d values)\n",
                c.name, d.max, d.maxBelowTop, kTopCellL, d.mean, l.max, l.maxBelowTop, l.mean, d.count);
    RecordProperty("direct_max_codes", d.max);
    RecordProperty("direct_mean_codes", std::to_string(d.mean));
    RecordProperty("lab_max_codes", l.max);
    RecordProperty("lab_mean_codes", std::to_string(l.mean));
    EXPECT_EQ(d.count, 9 * 9 * 9 * c.channels);
    EXPECT_LE(d.max, c.directMax);
    EXPECT_LE(d.maxBelowTop, c.directBelowTop);
    EXPECT_LE(d.mean, c.directMean);
    EXPECT_LE(l.maxBelowTop, c.labBelowTop);
    EXPECT_LE(l.mean, c.labMean);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

INSTANTIATE_TEST_SUITE_P(Cases, PsColor, ::testing::ValuesIn(kColorCases),
                         [](const ::testing::TestParamInfo<ColorCase> &case_info) {
                             return std::string(case_info.param.name);
                         });

TEST_F(EngineTest, CrdRendersD50WhiteAsDeviceWhite)
{
    struct Case {
        std::function<tnwProfile *()> make;
        std::vector<double> white;
    } cases[] = {
        {psprof::WideRGB, {1, 1, 1}},
        {[] { return xf::SyntheticCMYK(); }, {0, 0, 0, 0}},
        {psprof::Gray22, {1}},
    };
    const tnwXYZ d50 = {TNW_D50_X, TNW_D50_Y, TNW_D50_Z};
    const tnwXYZ zero = {0, 0, 0};
    for (const Case &c : cases) {
        ProfilePtr p(c.make());
        pseval::Interpreter ps;
        pseval::Object crd;
        ASSERT_TRUE(LoadCRD(ps, CrdText(p.get(), 1, 0), &crd)) << ps.Error();
        std::vector<double> device;
        ASSERT_TRUE(pseval::RenderWithCRD(ps, crd, d50, d50, zero, &device)) << ps.Error();
        ASSERT_EQ(device.size(), c.white.size());
        for (size_t k = 0; k < device.size(); k++)
            EXPECT_NEAR(device[k], c.white[k], 0.5 / 255) << k;
    }
}

TEST_F(EngineTest, EvaluatorRefusesWhatItDoesNotKnow)
{
    // The evaluator must fail loudly, so that a generator slip cannot pass
    // as a colour difference.
    const char *bad[] = {"1 2 foo", "(open", "{ 1 2", "1 0 div", "[ 1 2 >>", "-8 0.5 exp",
                         "[1 2] 0.5 get", "<12 4G>"};
    for (const char *text : bad) {
        pseval::Interpreter ps;
        EXPECT_FALSE(ps.Run(text)) << text;
        EXPECT_FALSE(ps.Error().empty()) << text;
    }
    pseval::Interpreter ps;
    ASSERT_TRUE(ps.Run("1 2 3 3 -1 roll (a\\(b\\)\\101) <41 42> 4 index 2 exp"));
    EXPECT_EQ(ps.Pop().number, 4.0);  // 2 squared
    EXPECT_EQ(ps.Pop().text, "AB");
    EXPECT_EQ(ps.Pop().text, "a(b)A");
}

} // namespace
