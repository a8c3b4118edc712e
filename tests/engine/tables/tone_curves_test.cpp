// Tone curves: record, parametric types, inversion, composition, exponent
// estimate and checksum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "tables/curve_interp.h"
#include "engine_owners.h"
#include "error_recorder.h"
#include "tintwell.h"
#include "tables/tone_curves.h"

using namespace tnw::detail;

namespace {

// sRGB decoding: IEC 61966-2-1 (d = 0.04045, c = 1/12.92, a = 1/1.055,
// b = 0.055/1.055, g = 2.4).
const double kSrgb[7] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0, 0};

double SrgbDecode(double x)
{
    return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double SrgbEncode(double y)
{
    return y <= 0.0031308 ? y * 12.92 : 1.055 * std::pow(y, 1 / 2.4) - 0.055;
}

using Curve = tnwtest::CurvePtr;

TEST_F(EngineTest, NewGammaIsZeroFilled)
{
    Curve c(tnwNewGamma(10));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->n, 10);
    EXPECT_EQ(c->recipe.type, 0);
    EXPECT_EQ(c->recipe.checksum, 0u);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(c->entries[i], 0);
    for (double p : c->recipe.params)
        EXPECT_EQ(p, 0.0);
    EXPECT_TRUE(errors.Empty());
}

TEST_F(EngineTest, NewGammaCapsAtLimitWithWarning)
{
    Curve c(tnwNewGamma(70000));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->n, 65530);
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_WARNING);
    EXPECT_EQ(errors.Last(), "Couldn't create gammatable of more than 65530 entries; 65530 assumed");
    c->entries[65529] = 7;  // the whole capped table is addressable
}

TEST(ToneCurves, DestroyAcceptsNullAndTripleClears)
{
    tnwDestroyGamma(nullptr);
    tnwGammaTable *three[3] = {tnwNewGamma(2), nullptr, tnwNewGamma(4)};
    tnwDestroyGammaTriple(three);
    EXPECT_EQ(three[0], nullptr);
    EXPECT_EQ(three[1], nullptr);
    EXPECT_EQ(three[2], nullptr);
}

TEST(ToneCurves, CopyKeepsWholeRecord)
{
    Curve src(tnwNewParametricGamma(64, 4, kSrgb));
    ASSERT_TRUE(src);
    Curve copy(tnwCopyGamma(src.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->entries, src->entries);
    EXPECT_EQ(copy->n, 64);
    EXPECT_EQ(copy->recipe.type, 4);
    EXPECT_EQ(copy->recipe.checksum, src->recipe.checksum);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(copy->recipe.params[i], src->recipe.params[i]);
    for (int i = 0; i < 64; i++)
        EXPECT_EQ(copy->entries[i], src->entries[i]);
}

TEST(ToneCurves, ExponentOneIsTheRamp)
{
    Curve c(tnwNewGammaFromExponent(4096, 1.0));
    ASSERT_TRUE(c);
    for (int i = 0; i < 4096; i++)
        ASSERT_EQ(c->entries[i], uint16_t(std::floor(i * 65535.0 / 4095 + 0.5))) << i;
    EXPECT_EQ(c->entries[0], 0);
    EXPECT_EQ(c->entries[4095], 0xFFFF);
    EXPECT_EQ(c->recipe.type, 1);
    EXPECT_EQ(c->recipe.params[0], 1.0);
}

TEST(ToneCurves, TypeTwoStartsAtHalf)
{
    const double p[3] = {1, 1, -0.5};
    Curve c(tnwNewParametricGamma(257, 2, p));
    ASSERT_TRUE(c);
    for (int i = 0; i <= 128; i++)
        EXPECT_EQ(c->entries[i], 0) << i;
    EXPECT_EQ(c->entries[256], 0x8000);  // 0.5 * 65535 + 0.5
    for (int i = 129; i < 256; i++)
        EXPECT_LT(c->entries[i], c->entries[i + 1]);
}

// sRGB decoding (type 4) and encoding (type -4) against the IEC formulas,
// to the rounding of one entry.
TEST(ToneCurves, SrgbDecodeAndEncode)
{
    Curve dec(tnwNewParametricGamma(4096, 4, kSrgb));
    Curve enc(tnwNewParametricGamma(4096, -4, kSrgb));
    ASSERT_TRUE(dec && enc);
    for (int i = 0; i < 4096; i++) {
        double x = i / 4095.0;
        EXPECT_NEAR(dec->entries[i], SrgbDecode(x) * 65535, 1.0) << i;
        EXPECT_NEAR(enc->entries[i], SrgbEncode(x) * 65535, 2.0) << i;  // the split points differ by 1e-7
    }
    EXPECT_EQ(dec->entries[4095], 0xFFFF);
    EXPECT_EQ(enc->entries[4095], 0xFFFF);
}

TEST(ToneCurves, TypeMinusFiveWithoutOffsetsEqualsMinusFour)
{
    Curve m4(tnwNewParametricGamma(1024, -4, kSrgb));
    Curve m5(tnwNewParametricGamma(1024, -5, kSrgb));  // e = f = 0
    ASSERT_TRUE(m4 && m5);
    for (int i = 0; i < 1024; i++)
        ASSERT_EQ(m4->entries[i], m5->entries[i]) << i;
}

TEST(ToneCurves, EveryTypeAgainstItsFormula)
{
    // g, a, b, c, d, e, f chosen so that every branch is visited.
    const double p[7] = {2.2, 0.9, 0.1, 0.05, 0.2, 0.03, 0.02};
    const double g = p[0], a = p[1], b = p[2], c = p[3], d = p[4], e = p[5], f = p[6];
    auto formula = [&](int type, double x) -> double {
        switch (type) {
        case 1: return std::pow(x, g);
        case 2: return (x >= -b / a && a * x + b > 0) ? std::pow(a * x + b, g) : 0;
        case 3: return x >= -b / a ? std::pow(a * x + b, g) + c : c;
        case 4: return x >= d ? std::pow(a * x + b, g) : c * x;
        case 5: return x >= d ? std::pow(a * x + b, g) + e : c * x + f;
        case -1: return std::pow(x, 1 / g);
        case -2: return std::max(0.0, (std::pow(x, 1 / g) - b) / a);
        case -3: return x >= c ? std::max(0.0, (std::pow(x - c, 1 / g) - b) / a) : -b / a;
        case -4: return x >= std::pow(a * d + b, g) ? (std::pow(x, 1 / g) - b) / a : x / c;
        case -5: return x >= std::pow(a * d + b, g) + e ? (std::pow(x - e, 1 / g) - b) / a : (x - f) / c;
        }
        return 0;
    };
    for (int type : {1, 2, 3, 4, 5, -1, -2, -3, -4, -5}) {
        Curve curve(tnwNewParametricGamma(101, type, p));
        ASSERT_TRUE(curve) << type;
        for (int i = 0; i < 101; i++) {
            double y = formula(type, i / 100.0) * 65535 + 0.5;
            double expected = y > 65535 ? 65535 : (y < 0 ? 0 : std::floor(y));
            ASSERT_EQ(curve->entries[i], expected) << "type " << type << " i " << i;
        }
    }
}

TEST_F(EngineTest, UnsupportedParametricTypes)
{
    struct Row { int type; const char *message; };
    const Row rows[] = {
        {0, "Unsupported parametric curve type=-1"},
        {6, "Unsupported parametric curve type=5"},
        {-6, "Unsupported parametric curve type=5"},
        {7, "Unsupported parametric curve type=6"},
    };
    for (const Row &r : rows) {
        errors.Clear();
        EXPECT_EQ(tnwNewParametricGamma(256, r.type, nullptr), nullptr) << r.type;  // params never read
        ASSERT_EQ(errors.Count(), 1u);
        EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
        EXPECT_EQ(errors.Last(), r.message);
    }
}

// Parameters that make no number give clamped entries, NaN as 0.
TEST(ToneCurves, NonNumbersGiveClampedEntries)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double rows[][7] = {
        {nan, 0, 0, 0, 0, 0, 0},      // type 1: x^NaN
        {2.2, 0, 0, 0, 0, 0, 0},      // type -2 below: division by a = 0
        {-1, 0, 0, 0, 0, 0, 0},       // type 1: 0^-1 is infinity
        {inf, 1, 0, 0, 0, 0, 0},
    };
    for (const auto &p : rows) {
        for (int type : {1, -2, 3, -5}) {
            Curve c(tnwNewParametricGamma(33, type, p));
            ASSERT_TRUE(c);
            for (int i = 0; i < 33; i++)
                EXPECT_LE(c->entries[i], 0xFFFF);
        }
    }
    const double nanGamma[1] = {nan};
    Curve c(tnwNewParametricGamma(16, 1, nanGamma));
    for (int i = 0; i < 15; i++)
        EXPECT_EQ(c->entries[i], 0) << i;
    EXPECT_EQ(c->entries[15], 0xFFFF);  // 1^NaN is 1 (IEEE 754 pow)
    const double negative[1] = {-1};
    Curve inv(tnwNewParametricGamma(16, 1, negative));
    EXPECT_EQ(inv->entries[0], 0xFFFF);  // 0^-1 = infinity, clamped
}

TEST(ToneCurves, ChecksumOnlyOnParametricCurves)
{
    const double p[1] = {2.2};
    Curve a(tnwNewParametricGamma(256, 1, p));
    Curve b(tnwNewParametricGamma(256, 1, p));
    Curve c(tnwNewParametricGamma(257, 1, p));
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(a->recipe.checksum, 0u);
    EXPECT_EQ(a->recipe.checksum, b->recipe.checksum);
    EXPECT_NE(a->recipe.checksum, c->recipe.checksum);
    EXPECT_EQ(a->recipe.checksum, _tnwGammaChecksum(a.get()));
    Curve inv(tnwInvertGamma(256, a.get()));
    EXPECT_EQ(inv->recipe.checksum, 0u);
    Curve plain(tnwNewGamma(256));
    EXPECT_EQ(plain->recipe.checksum, 0u);
}

// The register rule on known inputs: with no bytes the register is kept; one
// byte 0x80 from 0 shifts a single bit in; a set top bit folds in the
// polynomial.
TEST(ToneCurves, ChecksumUpdateRule)
{
    const uint8_t one[1] = {0x80};
    EXPECT_EQ(ChecksumUpdate(0x12345678u, one, 0), 0x12345678u);
    EXPECT_EQ(ChecksumUpdate(0, one, 1), 0x80u);
    // 0x80000000 then eight zero bits, worked by hand: the polynomial comes
    // in at the first bit and once more at the seventh.
    const uint8_t zero[1] = {0};
    EXPECT_EQ(ChecksumUpdate(0x80000000u, zero, 1), 0x690CE0EEu);
}

// A whole record, little-endian fields in order: type 1, parameters
// {1.0, 0, ...}, n = 2, entries 0, 0xFFFF. The value was worked out
// separately from the bit rule (a short script over the packed bytes).
TEST(ToneCurves, ChecksumOfKnownRecord)
{
    Curve c(tnwNewGammaFromExponent(2, 1.0));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->recipe.checksum, 0xE1B9BA72u);
}

TEST(ToneCurves, InvertUndoesTheCurve)
{
    Curve g(tnwNewGammaFromExponent(4096, 2.2));
    Curve inv(tnwInvertGamma(4096, g.get()));
    ASSERT_TRUE(inv);
    EXPECT_EQ(inv->n, 4096);
    EXPECT_EQ(inv->recipe.type, 0);
    for (int i = 0; i < 4096; i++) {
        double x = i / 4095.0;
        EXPECT_NEAR(inv->entries[i], std::pow(x, 1 / 2.2) * 65535, 40.0) << i;  // steep near 0
    }
    EXPECT_EQ(inv->entries[0], 0);
    EXPECT_EQ(inv->entries[4095], 0xFFFF);
}

TEST(ToneCurves, ComposeWithItselfIsTheRamp)
{
    Curve g(tnwNewGammaFromExponent(1024, 1.8));
    Curve id(tnwComposeGamma(g.get(), g.get()));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->n, 256);
    for (int i = 0; i < 256; i++)
        EXPECT_NEAR(id->entries[i], i * 257, 64.0) << i;  // the flat foot of 1.8 limits the inverse
    // A then the inverse of the identity is A.
    Curve ramp(tnwNewGammaFromExponent(2, 1.0));
    Curve same(tnwComposeGamma(g.get(), ramp.get()));
    tnwCurveParams p;
    _tnwInitCurveParams(1024, &p);
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(same->entries[i], _tnwInterpolateCurve16(uint16_t(i * 257), g->entries, &p));
}

TEST_F(EngineTest, DegenerateCurvesRefused)
{
    Curve one(tnwNewGamma(1));
    Curve ok(tnwNewGammaFromExponent(16, 2.0));
    EXPECT_EQ(tnwInvertGamma(16, one.get()), nullptr);
    EXPECT_TRUE(errors.Saw("Unsupported curve of 1 entries"));
    errors.Clear();
    EXPECT_EQ(tnwComposeGamma(ok.get(), one.get()), nullptr);
    EXPECT_TRUE(errors.Saw("Unsupported curve of 1 entries"));
}

TEST(ToneCurves, FitGamma)
{
    for (double g : {1.0, 1.8, 2.2, 3.0}) {
        Curve c(tnwNewGammaFromExponent(1024, g));
        EXPECT_NEAR(tnwFitGamma(c.get()), g, 0.01) << g;
    }
    // Scattered per-entry exponents: alternating curves of 0.5 and 4.0.
    Curve lo(tnwNewGammaFromExponent(256, 0.5)), hi(tnwNewGammaFromExponent(256, 4.0));
    Curve mixed(tnwNewGamma(256));
    for (int i = 0; i < 256; i++)
        mixed->entries[i] = (i % 2) ? lo->entries[i] : hi->entries[i];
    EXPECT_EQ(tnwFitGamma(mixed.get()), -1.0);
    // Nothing counted: not a number.
    Curve zero(tnwNewGamma(16));
    EXPECT_TRUE(std::isnan(tnwFitGamma(zero.get())));
}

TEST(ToneCurves, NeverDecreases)
{
    Curve c(tnwNewGammaFromExponent(16, 2.2));
    EXPECT_EQ(CurveNeverDecreases(c.get()), 1);
    c->entries[8] = uint16_t(c->entries[9] + 1);
    EXPECT_EQ(CurveNeverDecreases(c.get()), 0);
    Curve one(tnwNewGamma(1));
    EXPECT_EQ(CurveNeverDecreases(one.get()), 1);
}

} // namespace
