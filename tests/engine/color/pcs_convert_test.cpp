// PCS conversions: Lab, XYZ and LCh in doubles, the 16-bit encodings and
// the two 16-bit converters of the PCS stages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "error_recorder.h"
#include "color/pcs_convert.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

// A NaN compares false with every number, so a clamp written with the opposite comparison gives a
// different result. The encoding tests use it to pin the outcome.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------------------
// D50 and Lab known values
// ---------------------------------------------------------------------------

TEST(PcsWhite, D50IsTheIccConnectionWhite)
{
    // ICC.1:2010 section 7.2.16: the PCS illuminant is (0.9642, 1.0, 0.8249).
    const tnwXYZ *d50 = tnwD50WhiteXYZ();
    ASSERT_NE(d50, nullptr);
    EXPECT_EQ(d50->X, 0.9642);
    EXPECT_EQ(d50->Y, 1.0);
    EXPECT_EQ(d50->Z, 0.8249);
    // Repeated calls return the same address, so the pointer can be kept.
    EXPECT_EQ(d50, tnwD50WhiteXYZ());
}

TEST(PcsLab, WhiteIsExactlyL100)
{
    // CIE 15:2004 section 8.2.1: the reference white has L* 100, a* = b* = 0.
    // The cube root of exactly 1 is exactly 1, so no tolerance is needed.
    const tnwXYZ d50 = *tnwD50WhiteXYZ();
    // A null white must act exactly like D50 passed explicitly. The outputs start at -1 so that a
    // component left unwritten fails the check.
    for (const tnwXYZ *white : {static_cast<const tnwXYZ *>(nullptr), &d50}) {
        tnwLab lab{-1, -1, -1};
        tnwLabFromXYZ(white, &lab, &d50);
        EXPECT_EQ(lab.L, 100.0);
        EXPECT_EQ(lab.a, 0.0);
        EXPECT_EQ(lab.b, 0.0);
    }
    // Another white: its own XYZ is its L* 100.
    const tnwXYZ d65{0.95047, 1.0, 1.08883};
    tnwLab lab;
    // With the colour as its own white, all three ratios are exactly 1, so the result is exact
    // here too.
    tnwLabFromXYZ(&d65, &lab, &d65);
    EXPECT_EQ(lab.L, 100.0);
    EXPECT_EQ(lab.a, 0.0);
    EXPECT_EQ(lab.b, 0.0);
}

TEST(PcsLab, BlackAndTheZeroSpecialCase)
{
    // Starting at 1 shows that the black case really writes its zeros.
    tnwLab lab{1, 1, 1};
    const tnwXYZ black{0, 0, 0};
    tnwLabFromXYZ(nullptr, &lab, &black);
    EXPECT_EQ(lab.L, 0.0);
    EXPECT_EQ(lab.a, 0.0);
    EXPECT_EQ(lab.b, 0.0);

    // One nonzero component leaves the special case: a* moves, L* stays ~0.
    const tnwXYZ redOnly{0.01, 0, 0};
    // X / Xn is about 0.0104, just above the linear segment, so a* comes to about 40. Y and Z stay
    // at f(0) = 16/116, where 116 x 16/116 - 16 may leave a rounding residue, hence the tolerance
    // on L*.
    tnwLabFromXYZ(nullptr, &lab, &redOnly);
    EXPECT_NEAR(lab.L, 0.0, 1e-12);
    EXPECT_GT(lab.a, 1.0);
    EXPECT_NEAR(lab.b, 0.0, 1e-12);
}

// The companding curve f, observed through a* with a white of (1, 1, 1) and
// Y = 1 so that f(Y) is exactly 1: a* = 500 x (f(t) - 1), bit for bit.
double ObservedAStar(double t)
{
    // With a white of 1, the division leaves t unchanged before it reaches the curve.
    const tnwXYZ white{1, 1, 1};
    const tnwXYZ xyz{t, 1, 1};
    tnwLab lab;
    tnwLabFromXYZ(&white, &lab, &xyz);
    return lab.a;
}

// Compares bit for bit, so replacing the cube root with a more accurate one fails here, even
// though the colours would hardly change.
TEST(PcsLab, CubeRootIsTheSinglePrecisionAlgorithm)
{
    struct Case {
        double t;
        double f;  // exact result of the single-precision algorithm
    };
    const Case cases[] = {
        {1.0, 1.0},
        {8.0, 2.0},
        {0.125, 0.5},
        {0.5, 0.7937005162239075},  // cbrt(0.5) is 0.7937005259840998
        // At the threshold the linear segment gives 24/116.
        {0.008856451679035631, 0.20689655172413793},
        // One step above it the cube root takes over, in single precision.
        {std::nextafter(0.008856451679035631, 1.0), 0.2068965584039688},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        // The expected value repeats the converter's own arithmetic so that both sides round
        // alike. For t = 8 it is 500 x (2 - 1) = 500.
        EXPECT_EQ(ObservedAStar(c.t), 500.0 * (c.f - 1.0));
    }
    // Confirms that the 0.5 case can tell the two precisions apart: the a* values differ by about
    // 5e-6.
    EXPECT_NE(ObservedAStar(0.5), 500.0 * (std::cbrt(0.5) - 1.0));
}

TEST(PcsLab, KnownLightnessValues)
{
    // CIE 15:2004 formulas: L* = 116 (Y/Yn)^(1/3) - 16 above (6/29)^3, else
    // L* = (29/3)^3 Y/Yn. The single-precision cube root costs at most ~1e-5
    // in L*, so 1e-4 is the tolerance.
    struct Case {
        double Y;
        double L;
    };
    const Case cases[] = {
        {0.18, 49.496107},   // 18 % grey
        {0.5, 76.069261},
        {0.001, 0.903296},   // linear segment: 903.2963 x Y
        {0.0001, 0.0903296},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Y);
        // Scaling the D50 white by Y makes all three ratios equal to Y, so the colour is neutral
        // and a* and b* must cancel. For Y = 0.18 the cube root is about 0.5646, and 116 x 0.5646
        // - 16 gives about 49.5.
        const tnwXYZ xyz{0.9642 * c.Y, c.Y, 0.8249 * c.Y};
        tnwLab lab;
        tnwLabFromXYZ(nullptr, &lab, &xyz);
        EXPECT_NEAR(lab.L, c.L, 1e-4);
        EXPECT_NEAR(lab.a, 0.0, 1e-4);
        EXPECT_NEAR(lab.b, 0.0, 1e-4);
    }
}

TEST(PcsLab, InverseKnownValues)
{
    tnwXYZ xyz{-1, -1, -1};
    const tnwLab white{100, 0, 0};
    tnwXYZFromLab(nullptr, &xyz, &white);
    EXPECT_EQ(xyz.X, 0.9642);
    EXPECT_EQ(xyz.Y, 1.0);
    EXPECT_EQ(xyz.Z, 0.8249);

    // L* 50 is Y = (66/116)^3; L* 4 lies on the linear segment, Y = 4 x 27/24389.
    const tnwLab mid{50, 0, 0};
    // The inverse needs no cube root, just a cube, so double precision holds and the tolerance can
    // be as tight as 1e-15.
    tnwXYZFromLab(nullptr, &xyz, &mid);
    EXPECT_NEAR(xyz.Y, 0.18418651851244416, 1e-15);
    const tnwLab dark{4, 0, 0};
    // (4 + 16)/116 is about 0.172, below the 24/116 where the curve changes, so the linear branch
    // is taken.
    tnwXYZFromLab(nullptr, &xyz, &dark);
    EXPECT_NEAR(xyz.Y, 4.0 * 27.0 / 24389.0, 1e-12);

    // L* at or below 0 is black whatever a* and b* say.
    for (const tnwLab &lab : {tnwLab{0, 50, -50}, tnwLab{-3, 10, 10}}) {
        // Without the black rule, L* 0 with a* 50 would give f(X) = 16/116 + 50/500, about 0.238,
        // and so an X of about 0.013 rather than 0.
        tnwXYZFromLab(nullptr, &xyz, &lab);
        EXPECT_EQ(xyz.X, 0.0);
        EXPECT_EQ(xyz.Y, 0.0);
        EXPECT_EQ(xyz.Z, 0.0);
    }
}

TEST(PcsLab, RoundTripThroughXYZ)
{
    // Only the cube root is single precision: a relative error of about 6e-8
    // in f, so XYZ comes back within 1e-6.
    const tnwXYZ a{0.5, 0.3, 0.2};
    const tnwXYZ illuminantA{1.0985, 1.0, 0.35585};
    // The values reach both branches of the curve. Against D50, the third has all its ratios below
    // 0.008856 and takes the linear segment, while the first uses the cube root throughout.
    const tnwXYZ values[] = {{0.4124, 0.2126, 0.0193}, {0.05, 0.06, 0.07},
                             {0.002, 0.004, 0.001},   {1.2, 0.9, 0.4}};
    // The same white must go into both directions, since Lab values have no meaning without it.
    // Null stands for D50 on both sides.
    for (const tnwXYZ *white : {static_cast<const tnwXYZ *>(nullptr), &illuminantA, &a}) {
        for (const tnwXYZ &v : values) {
            tnwLab lab;
            tnwXYZ back;
            tnwLabFromXYZ(white, &lab, &v);
            tnwXYZFromLab(white, &back, &lab);
            EXPECT_NEAR(back.X, v.X, 1e-6);
            EXPECT_NEAR(back.Y, v.Y, 1e-6);
            EXPECT_NEAR(back.Z, v.Z, 1e-6);
        }
    }
}

// ---------------------------------------------------------------------------
// LCh
// ---------------------------------------------------------------------------

TEST(PcsLCh, FromLab)
{
    struct Case {
        tnwLab lab;
        tnwLCh lch;
    };
    // Hue is in degrees from 0 up to 360. For (0, -10) the angle is -90, which is wrapped to 270.
    // The clamp comes first: a* of -300 becomes -128, so the chroma is 128 and not 300.
    const Case cases[] = {
        {{50, 0, 0}, {50, 0, 0}},
        {{50, 0, -10}, {50, 10, 270}},
        {{50, 3, 4}, {50, 5, 53.13010235415598}},  // the 3-4-5 triangle
        {{50, 1, -1}, {50, std::sqrt(2.0), 315}},  // negative angle wrapped
        {{50, -10, 0}, {50, 10, 180}},
        // L* and the axes are clamped before chroma and hue.
        {{150, 300, 0}, {100, 127.9961, 0}},
        {{-5, -300, 0}, {0, 128, 180}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lab.L << " " << c.lab.a << " " << c.lab.b);
        tnwLCh lch;
        tnwLChFromLab(&lch, &c.lab);
        // Lightness is either passed through or clamped, so it must match exactly. Chroma and hue
        // come from a root and an angle and need a small tolerance.
        EXPECT_EQ(lch.L, c.lch.L);
        EXPECT_NEAR(lch.C, c.lch.C, 1e-12);
        EXPECT_NEAR(lch.h, c.lch.h, 1e-12);
    }
}

TEST(PcsLCh, NaNHueStaysNaN)
{
    // The box clamp relies on seeing a NaN hue for a NaN colour.
    const tnwLab lab{50, kNaN, 10};
    tnwLCh lch;
    tnwLChFromLab(&lch, &lab);
    EXPECT_TRUE(std::isnan(lch.h));
}

TEST(PcsLCh, ToLab)
{
    struct Case {
        tnwLCh lch;
        tnwLab lab;
    };
    // The clamp acts on the axes after the polar conversion. Chroma 300 at 225 degrees gives about
    // -212 on both axes, and each stops at -128. At 90 degrees the cosine isn't exactly zero,
    // which the tolerance on a* absorbs.
    const Case cases[] = {
        {{50, 200, 90}, {50, 0, 127.9961}},  // b* clamped
        {{50, 10, 180}, {50, -10, 0}},
        {{120, 5, 0}, {100, 5, 0}},
        {{-1, 300, 225}, {0, -128, -128}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lch.L << " " << c.lch.C << " " << c.lch.h);
        tnwLab lab;
        tnwLabFromLCh(&lab, &c.lch);
        EXPECT_EQ(lab.L, c.lab.L);
        EXPECT_NEAR(lab.a, c.lab.a, 1e-12);
        EXPECT_NEAR(lab.b, c.lab.b, 1e-12);
    }
}

// ---------------------------------------------------------------------------
// 16-bit encodings of doubles
// ---------------------------------------------------------------------------

struct EncodeCase {
    // A colour in doubles and the three codes it must encode to, shared by the Lab and XYZ
    // encoding tests.
    double in[3];
    uint16_t out[3];
};

// Builds the trace text that identifies the failing case by its input.
std::string Describe(const double in[3])
{
    std::ostringstream s;
    s << in[0] << " " << in[1] << " " << in[2];
    return s.str();
}

// L* is scaled by 652.8 and the axes by 256 after adding 128: 50 gives 32640 = 0x7F80, and an a*
// of 1 gives 129 x 256 = 0x8100. The upper L* limit is 0xFF00, while the axes use the full range.
TEST(PcsEncode, LabVersion2)
{
    const EncodeCase cases[] = {
        {{100, 0, 0}, {0xFF00, 0x8000, 0x8000}},
        {{0, 0, 0}, {0, 0x8000, 0x8000}},
        {{50, -128, 127.9961}, {0x7F80, 0, 0xFFFF}},
        {{120, -200, 200}, {0xFF00, 0, 0xFFFF}},
        {{-5, 1, -1}, {0, 0x8100, 0x7F00}},
        {{0.5 / 652.8, 0.5 / 256, -0.5 / 256}, {1, 0x8001, 0x8000}},  // halves round up
        // Values that can come from files: infinities clamp, NaN gives code 0.
        {{kInf, kInf, -kInf}, {0xFF00, 0xFFFF, 0}},
        {{kNaN, kNaN, kNaN}, {0, 0, 0}},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(Describe(c.in));
        const tnwLab lab{c.in[0], c.in[1], c.in[2]};
        // No case expects 0x1111, so an output the encoder failed to write can't pass by chance.
        uint16_t out[3] = {0x1111, 0x1111, 0x1111};
        tnwEncodeLab(out, &lab);
        EXPECT_EQ(out[0], c.out[0]);
        EXPECT_EQ(out[1], c.out[1]);
        EXPECT_EQ(out[2], c.out[2]);
    }
}

// Here L* is scaled by 655.35 and the axes by 257 after adding 128. L* 50 gives 32767.5, which
// rounds up to 0x8000, and a neutral axis gives 128 x 257 = 0x8080.
TEST(PcsEncode, LabVersion4)
{
    const EncodeCase cases[] = {
        {{100, 0, 0}, {0xFFFF, 0x8080, 0x8080}},
        {{50, -128, 127.5}, {0x8000, 0, 0xFFFF}},  // a*, b* stop at 127, not 127.9961
        {{100.5, 127, -200}, {0xFFFF, 0xFFFF, 0}},
        {{-0.1, 0, 0}, {0, 0x8080, 0x8080}},
        {{kInf, kInf, -kInf}, {0xFFFF, 0xFFFF, 0}},
        {{kNaN, kNaN, kNaN}, {0, 0, 0}},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(Describe(c.in));
        const tnwLab lab{c.in[0], c.in[1], c.in[2]};
        uint16_t out[3] = {0x1111, 0x1111, 0x1111};
        tnwEncodeLabV4(out, &lab);
        EXPECT_EQ(out[0], c.out[0]);
        EXPECT_EQ(out[1], c.out[1]);
        EXPECT_EQ(out[2], c.out[2]);
    }
}

// One is 0x8000, so codes are the value x 32768, rounded: 0.9642 gives 31594.9 and so 0x7B6B. A Y
// that isn't above zero forces all three codes to 0, whereas a NaN in X clears just its own code.
TEST(PcsEncode, XYZ115)
{
    const EncodeCase cases[] = {
        {{1, 1, 1}, {0x8000, 0x8000, 0x8000}},
        // ICC.1:2010 section 7.2.16 gives D50 in the header as these codes.
        {{0.9642, 1.0, 0.8249}, {0x7B6B, 0x8000, 0x6996}},
        {{2.5, 0.5, -1}, {0xFFFF, 0x4000, 0}},
        {{1.99996, 1.99996, 1.99996}, {0xFFFF, 0xFFFF, 0xFFFF}},
        {{0.5, 0, 0.5}, {0, 0, 0}},     // no luminance: black
        {{0.5, -1, 0.5}, {0, 0, 0}},
        {{0.5, kNaN, 0.5}, {0, 0, 0}},  // a NaN Y is no luminance either
        {{kNaN, 1, kInf}, {0, 0x8000, 0xFFFF}},
    };
    for (const EncodeCase &c : cases) {
        SCOPED_TRACE(Describe(c.in));
        const tnwXYZ xyz{c.in[0], c.in[1], c.in[2]};
        uint16_t out[3] = {0x1111, 0x1111, 0x1111};
        tnwEncodeXYZ(out, &xyz);
        EXPECT_EQ(out[0], c.out[0]);
        EXPECT_EQ(out[1], c.out[1]);
        EXPECT_EQ(out[2], c.out[2]);
    }
}

TEST(PcsDecode, NotableCodes)
{
    struct Case {
        // The decoders take different structs, so the lambdas below wrap them in one signature.
        // They capture nothing, which lets them convert to this plain function pointer.
        void (*decode)(const uint16_t in[3], double out[3]);
        uint16_t in[3];
        double out[3];
    };
    auto v2 = [](const uint16_t in[3], double out[3]) {
        tnwLab lab;
        tnwDecodeLab(&lab, in);
        out[0] = lab.L;
        out[1] = lab.a;
        out[2] = lab.b;
    };
    auto v4 = [](const uint16_t in[3], double out[3]) {
        tnwLab lab;
        tnwDecodeLabV4(&lab, in);
        out[0] = lab.L;
        out[1] = lab.a;
        out[2] = lab.b;
    };
    auto xyz = [](const uint16_t in[3], double out[3]) {
        tnwXYZ v;
        tnwDecodeXYZ(&v, in);
        out[0] = v.X;
        out[1] = v.Y;
        out[2] = v.Z;
    };
    // Decoding doesn't clamp to L* 100: the version 2 code 0xFFFF gives 65535 / 652.8 =
    // 100.390625. The encoder would bring that value back to 0xFF00.
    const Case cases[] = {
        {v2, {0xFF00, 0x8000, 0x8000}, {100, 0, 0}},
        {v2, {0xFFFF, 0xFFFF, 0}, {100.390625, 127.99609375, -128}},
        {v4, {0xFFFF, 0x8080, 0x8080}, {100, 0, 0}},
        {v4, {0, 0xFFFF, 0}, {0, 127, -128}},
        {xyz, {0x8000, 0xFFFF, 0}, {1.0, 1.999969482421875, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in[0] << " " << c.in[1] << " " << c.in[2]);
        double out[3];
        c.decode(c.in, out);
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(out[i], c.out[i], 1e-12);
    }
}

// ---------------------------------------------------------------------------
// The 16-bit converters of the PCS stages
// ---------------------------------------------------------------------------

TEST(PcsClamp, EncodedLAndAB)
{
    struct Case {
        int in, l, ab;
    };
    // The L* clamp has a hole at exactly 0xFFFF: 0xFFFE drops to 0xFF00, but 0xFFFF is returned as
    // it is. The converter tests below depend on this, so a plain minimum would break them.
    const Case cases[] = {
        {-1, -1, 0},           // L* is never negative here; a*, b* clamp
        {0, 0, 0},
        {0x8000, 0x8000, 0x8000},
        {0xFF00, 0xFF00, 0xFF00},
        {0xFF01, 0xFF00, 0xFF01},
        {0xFFFE, 0xFF00, 0xFFFE},
        {0xFFFF, 0xFFFF, 0xFFFF},  // passes unclamped in both
        {0x10000, 0xFF00, 0xFFFF},
        {200000, 0xFF00, 0xFFFF},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(_tnwClampEncodedL(c.in), c.l);
        EXPECT_EQ(_tnwClampEncodedAB(c.in), c.ab);
    }
}

// Codes in and codes out, compared exactly because the 16-bit converters must reproduce their
// rounding.
struct ConvertCase {
    uint16_t in[3];
    uint16_t out[3];
};

TEST(PcsConvert16, LabFromXYZ)
{
    // In the second case, X and Z of 0 against full Y push a* to about -431 and b* to about 172,
    // far past both ends, so the codes stop at 0 and 0xFFFF.
    const ConvertCase cases[] = {
        {{0x7B6B, 0x8000, 0x6996}, {0xFF00, 0x8000, 0x8000}},  // D50 white
        {{0, 0x8000, 0}, {0xFF00, 0, 0xFFFF}},
        {{0, 0, 0}, {0, 0x8000, 0x8000}},
        // Encoded L* of exactly 0xFFFF passes; its neighbours clamp to 0xFF00.
        {{0x7B6B, 0x814B, 0x6996}, {0xFF00, 0x7E53, 0x80AC}},
        {{0x7B6B, 0x814C, 0x6996}, {0xFFFF, 0x7E51, 0x80AD}},
        {{0x7B6B, 0x814D, 0x6996}, {0xFF00, 0x7E50, 0x80AD}},
    };
    for (const ConvertCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in[0] << " " << c.in[1] << " " << c.in[2]);
        uint16_t out[3];
        _tnwLab16FromXYZ16(c.in, out);
        EXPECT_EQ(out[0], c.out[0]);
        EXPECT_EQ(out[1], c.out[1]);
        EXPECT_EQ(out[2], c.out[2]);
    }
}

TEST(PcsConvert16, XYZFromLab)
{
    // The last case mirrors the 0x814C case above: L* code 0xFFFF is about 100.39, which gives Y
    // back as 0x814C. Z would be far above the largest encodable value and saturates.
    const ConvertCase cases[] = {
        {{0xFF00, 0x8000, 0x8000}, {0x7B6B, 0x8000, 0x6996}},
        {{0, 0x1234, 0xFFFF}, {0, 0, 0}},  // L* 0 is black whatever a*, b*
        {{0xFFFF, 0xFFFF, 0}, {0xF681, 0x814C, 0xFFFF}},  // above L* 100: no clamp on L*
    };
    for (const ConvertCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.in[0] << " " << c.in[1] << " " << c.in[2]);
        uint16_t out[3];
        _tnwXYZ16FromLab16(c.in, out);
        EXPECT_EQ(out[0], c.out[0]);
        EXPECT_EQ(out[1], c.out[1]);
        EXPECT_EQ(out[2], c.out[2]);
    }
}

// ---------------------------------------------------------------------------
// Full sweeps against tests/data/pcs16/sweeps.txt (see gen_tables.py there)
// ---------------------------------------------------------------------------

constexpr uint64_t kFnvOffset = 0xCBF29CE484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// This is 64-bit FNV-1a: each byte is XORed in before the multiplication, and swapping the two
// steps changes every hash. Bytes are taken from the low end by shifting, so 0xFF00 feeds 00 and
// then FF on any host. The state in h carries over between calls, which lets one hash cover a
// whole sweep.
void HashBytes(uint64_t &h, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; i++) {
        h ^= (value >> (8 * i)) & 0xFF;
        h *= kFnvPrime;
    }
}

// One row of a sweep: three outputs, as codes or decoded doubles.
struct SweepOutput {
    // A double holds any 16-bit code exactly, so the same type serves code outputs and decoded
    // values.
    double v[3];
};

using SweepFunction = SweepOutput (*)(const uint16_t in[3]);

SweepOutput Codes(const uint16_t out[3])
{
    return {{double(out[0]), double(out[1]), double(out[2])}};
}

// One function under test, in a form the sweep loop can call without knowing its types. The name
// must match the second word of the table's lines.
struct SweepKind {
    const char *name;
    bool doubles;  // outputs are decoded doubles, hashed by their IEEE bytes
    SweepFunction run;
};

// A round trip need not return its input: the version 2 L* code 0xFFFF decodes to about 100.39 and
// encodes to 0xFF00. The decode entries check the doubles in between, where an error too small to
// change a code would still show.
const SweepKind kSweepKinds[] = {
    {"lab16_from_xyz16", false,
     [](const uint16_t in[3]) {
         uint16_t out[3];
         _tnwLab16FromXYZ16(in, out);
         return Codes(out);
     }},
    {"xyz16_from_lab16", false,
     [](const uint16_t in[3]) {
         uint16_t out[3];
         _tnwXYZ16FromLab16(in, out);
         return Codes(out);
     }},
    {"lab_v2_roundtrip", false,
     [](const uint16_t in[3]) {
         tnwLab lab;
         uint16_t out[3];
         tnwDecodeLab(&lab, in);
         tnwEncodeLab(out, &lab);
         return Codes(out);
     }},
    {"lab_v4_roundtrip", false,
     [](const uint16_t in[3]) {
         tnwLab lab;
         uint16_t out[3];
         tnwDecodeLabV4(&lab, in);
         tnwEncodeLabV4(out, &lab);
         return Codes(out);
     }},
    {"xyz_roundtrip", false,
     [](const uint16_t in[3]) {
         tnwXYZ xyz;
         uint16_t out[3];
         tnwDecodeXYZ(&xyz, in);
         tnwEncodeXYZ(out, &xyz);
         return Codes(out);
     }},
    {"lab_v2_decode", true,
     [](const uint16_t in[3]) {
         tnwLab lab;
         tnwDecodeLab(&lab, in);
         return SweepOutput{{lab.L, lab.a, lab.b}};
     }},
    {"lab_v4_decode", true,
     [](const uint16_t in[3]) {
         tnwLab lab;
         tnwDecodeLabV4(&lab, in);
         return SweepOutput{{lab.L, lab.a, lab.b}};
     }},
    {"xyz_decode", true,
     [](const uint16_t in[3]) {
         tnwXYZ xyz;
         tnwDecodeXYZ(&xyz, in);
         return SweepOutput{{xyz.X, xyz.Y, xyz.Z}};
     }},
};

// One sweep read from the table. The kind points into kSweepKinds, so kinds can be compared by
// address. The held codes fill the two channels that stand still, and rows contains expected
// outputs for selected codes, keyed by input code.
struct Sweep {
    const SweepKind *kind = nullptr;
    int channel = 0;
    uint16_t held[3] = {0, 0, 0};
    uint64_t hash = 0;
    std::map<int, SweepOutput> rows;
};

// Returns null for a name not in the table, which the loader reports as a failure before skipping
// the line.
const SweepKind *FindKind(const std::string &name)
{
    for (const SweepKind &k : kSweepKinds)
        if (name == k.name)
            return &k;
    return nullptr;
}

// The held codes are part of the key because one function and channel may be swept with different
// fixed values. A key looks like "lab_v2_decode 0 0000 8000 8000", and it also labels failures.
std::string SweepKey(const std::string &name, int channel, const uint16_t held[3])
{
    char key[96];
    std::snprintf(key, sizeof key, "%s %d %04X %04X %04X", name.c_str(), channel,
                  unsigned(held[0]), unsigned(held[1]), unsigned(held[2]));
    return key;
}

// Reads the checked-in tables; an unreadable or malformed file fails the test.
std::vector<Sweep> LoadSweeps()
{
    std::ifstream file(std::string(TNW_TEST_DATA) + "/pcs16/sweeps.txt");
    // GoogleTest's fatal assertions can't be used in a function that returns a value. After a
    // failed open the loop reads nothing, and the caller's check for an empty result ends the
    // test.
    EXPECT_TRUE(file.good()) << "cannot open sweeps.txt";
    std::map<std::string, Sweep> sweeps;
    // The map sorts its keys, so the order of the file is kept separately.
    std::vector<std::string> order;
    std::string line;
    int lineNo = 0;
    while (std::getline(file, line)) {
        lineNo++;
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream in(line);
        std::string tag, name;
        int channel = -1;
        std::string h0, h1, h2;
        in >> tag >> name >> channel >> h0 >> h1 >> h2;
        // std::stoul throws on a missing or non-hexadecimal field.
        const uint16_t held[3] = {uint16_t(std::stoul(h0, nullptr, 16)),
                                  uint16_t(std::stoul(h1, nullptr, 16)),
                                  uint16_t(std::stoul(h2, nullptr, 16))};
        const std::string key = SweepKey(name, channel, held);
        const SweepKind *kind = FindKind(name);
        EXPECT_NE(kind, nullptr) << "line " << lineNo << ": unknown sweep " << name;
        // Later code dereferences the kind and uses the channel both as an array index and as a
        // shift count, so neither may be out of range.
        if (!kind || channel < 0 || channel > 2)
            continue;
        // A sweep line carries the hash over all its codes and must come before its rows.
        if (tag == "sweep") {
            std::string hash;
            in >> hash;
            Sweep &s = sweeps[key];
            s.kind = kind;
            s.channel = channel;
            std::memcpy(s.held, held, sizeof held);
            s.hash = std::stoull(hash, nullptr, 16);
            order.push_back(key);
        } else if (tag == "row") {
            std::string code;
            SweepOutput out;
            in >> code >> out.v[0] >> out.v[1] >> out.v[2];
            EXPECT_FALSE(in.fail()) << "line " << lineNo;
            // Indexing the map with an unknown key creates an entry without a kind. It is reported
            // here, and as its key isn't in the order list, it doesn't reach the result.
            EXPECT_EQ(sweeps.count(key), 1u) << "line " << lineNo << ": row before its sweep";
            sweeps[key].rows[int(std::stoul(code, nullptr, 16))] = out;
        } else {
            ADD_FAILURE() << "line " << lineNo << ": " << line;
        }
    }
    std::vector<Sweep> result;
    for (const std::string &key : order)
        result.push_back(sweeps[key]);
    return result;
}

// Each sweep is checked twice. The hash covers all 65536 codes, so a change in a single output
// shows, but it can't say where. The stored rows give the code, the output and both values for the
// inputs they cover.
TEST(PcsSweeps, EveryCodeOfEveryChannelMatchesTheModel)
{
    const std::vector<Sweep> sweeps = LoadSweeps();
    // Each converter and encoding is swept on each of its three channels.
    ASSERT_FALSE(sweeps.empty());
    // Builds a bit mask of the channels found for each kind: 1, 2 and 4 add up to 7. Without this,
    // a table that lost a sweep would still pass.
    for (const SweepKind &kind : kSweepKinds) {
        int channels = 0;
        for (const Sweep &s : sweeps)
            channels |= s.kind == &kind ? 1 << s.channel : 0;
        EXPECT_EQ(channels, 7) << kind.name;
    }

    for (const Sweep &s : sweeps) {
        SCOPED_TRACE(SweepKey(s.kind->name, s.channel, s.held));
        uint64_t hash = kFnvOffset;
        int rowFailures = 0;
        // The counter is an int because a 16-bit one would wrap from 0xFFFF to 0 and the loop
        // wouldn't end.
        for (int code = 0; code <= 0xFFFF; code++) {
            uint16_t in[3] = {s.held[0], s.held[1], s.held[2]};
            in[s.channel] = uint16_t(code);
            const SweepOutput out = s.kind->run(in);
            for (double v : out.v) {
                if (s.kind->doubles) {
                    // Copying the bits hashes the exact double, so even a change in the last
                    // place, or -0.0 in place of 0.0, alters the result. The row comparison treats
                    // those two zeros as equal.
                    uint64_t bits;
                    std::memcpy(&bits, &v, sizeof bits);
                    HashBytes(hash, bits, 8);
                } else {
                    HashBytes(hash, uint64_t(v), 2);
                }
            }
            const auto row = s.rows.find(code);
            // Limits the output when a whole range is wrong. The count is tested per row and a row
            // can add three failures, so up to seven may be printed.
            if (row != s.rows.end() && rowFailures < 5) {
                for (int i = 0; i < 3; i++) {
                    // The comparison is exact for decoded doubles too, so the table must give
                    // enough digits to restore each value.
                    if (out.v[i] != row->second.v[i]) {
                        ADD_FAILURE() << "code 0x" << std::hex << code << std::dec
                                      << " output " << i << ": got " << out.v[i]
                                      << ", expected " << row->second.v[i];
                        rowFailures++;
                    }
                }
            }
        }
        // Prints the computed hash in hexadecimal, the form the table uses. It can fail while all
        // the rows pass, which means the difference lies at a code without a stored row, or in the
        // sign of a zero.
        EXPECT_EQ(hash, s.hash) << std::hex << "hash 0x" << hash;
    }
}

} // namespace
