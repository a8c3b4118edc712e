// Sampled curves: construction, range and limits, conversion from and to
// tone curves, joining, and Whittaker smoothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine_owners.h"
#include "error_recorder.h"
#include "tables/sampled_curves.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

struct SampledDeleter {
    // Engine curves must go back through the engine's own destroy function, not through delete,
    // which is what unique_ptr would call by default.
    void operator()(tnwSampledCurve *c) const { tnwDestroySampledCurve(c); }
};
using Sampled = std::unique_ptr<tnwSampledCurve, SampledDeleter>;

using Curve = tnwtest::CurvePtr;

// Copies the values into a new engine curve, so the vector may be a temporary, as it is in most
// calls below.
Sampled FromValues(const std::vector<double> &v)
{
    Sampled s(tnwNewSampledCurve(int(v.size())));
    for (size_t i = 0; i < v.size(); i++)
        s->values[i] = v[i];
    return s;
}

TEST(SampledCurves, NewCopyDestroy)
{
    Sampled s(tnwNewSampledCurve(5));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->n, 5);
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(s->values[i], 0.0);
    s->values[3] = 42;
    Sampled c(tnwCopySampledCurve(s.get()));
    // Separate storage is what lets both owners destroy their curve without freeing the same
    // values twice.
    EXPECT_NE(c->values, s->values);
    EXPECT_EQ(c->values[3], 42);
    tnwDestroySampledCurve(nullptr);
}

TEST(SampledCurves, RangeLimitNormalize)
{
    Sampled s = FromValues({-10, 100, 70000, 300});
    double lo, hi;
    // The range is reported within the 16-bit code range, not as the raw minimum and maximum.
    tnwSampledCurveRange(s.get(), &lo, &hi);
    EXPECT_EQ(lo, 0);      // -10 raised to 0
    EXPECT_EQ(hi, 65535);  // 70000 lowered
    Sampled t = FromValues({5, 100, 300});
    tnwSampledCurveRange(t.get(), &lo, &hi);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 300);

    // Limiting changes the curve in place: -10 rises to 50, 100 is inside and stays, and 70000
    // falls to 200.
    tnwLimitSampledCurve(s.get(), 50, 200);
    EXPECT_EQ(s->values[0], 50);
    EXPECT_EQ(s->values[1], 100);
    EXPECT_EQ(s->values[2], 200);

    Sampled n = FromValues({0, 50, 100, 150, 200});
    // Maps 50..150 onto positions 0..10 of an 11-point table, clamping what lies outside. 100 is
    // halfway and gives 5, 0 falls below the range and gives 0, and 200 lies above it and gives
    // 10.
    tnwNormalizeSampledCurve(n.get(), 50, 150, 11);
    const double expected[] = {0, 0, 5, 10, 10};
    for (int i = 0; i < 5; i++)
        EXPECT_DOUBLE_EQ(n->values[i], expected[i]) << i;
    // Arguments are the point count, the value, then the minimum and maximum: 1 is halfway from 0
    // to 2, so the result is half of 255 and keeps its fraction.
    EXPECT_EQ(NormalizeSample(256, 1, 0, 2), 127.5);
}

TEST_F(EngineTest, ConvertGammaToSampledCurve)
{
    Curve ramp(tnwNewGammaFromExponent(4096, 1.0));
    // Sampling at as many points as the curve has entries puts each sample on an entry, so no
    // interpolation error can enter. 4096 is also the largest count accepted; 4097 below is
    // refused.
    Sampled s(tnwConvertGammaToSampledCurve(ramp.get(), 4096));
    ASSERT_TRUE(s);
    // Each entry reproduced: 0, 16, 32, ... 65535.
    for (int i = 0; i < 4096; i++)
        ASSERT_EQ(s->values[i], ramp->entries[i]) << i;
    EXPECT_EQ(s->values[1], 16);
    EXPECT_EQ(s->values[2], 32);
    EXPECT_EQ(s->values[4095], 65535);
    EXPECT_TRUE(errors.Empty());

    EXPECT_EQ(tnwConvertGammaToSampledCurve(ramp.get(), 4097), nullptr);
    EXPECT_EQ(errors.Last(), "tnwConvertGammaToSampledCurve: too many points (max=4096)");
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
}

TEST(SampledCurves, QuantizeSampledCurve)
{
    // Covers a value below range, a half that rounds up, a value above range and the two exact
    // ends.
    Sampled s = FromValues({-5, 32767.5, 70000, 65535, 0});
    Curve c(tnwQuantizeSampledCurve(s.get(), 65535));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->n, 5);
    EXPECT_EQ(c->entries[0], 0);
    EXPECT_EQ(c->entries[1], 32768);
    EXPECT_EQ(c->entries[2], 65535);
    EXPECT_EQ(c->entries[3], 65535);
    EXPECT_EQ(c->entries[4], 0);
    // max scales: half of max is half scale.
    Sampled h = FromValues({500});
    // 500 of 1000 is 32767.5 on the 16-bit scale, which rounds up to 32768.
    Curve q(tnwQuantizeSampledCurve(h.get(), 1000));
    EXPECT_EQ(q->entries[0], 32768);
}

TEST_F(EngineTest, JoinSampledCurves)
{
    std::vector<double> v;
    // The steps grow from 10 to 970, so x is unevenly spaced. Joining pairs x and y by index and
    // resamples y at even steps of x; since both are the same curve, the result must be a straight
    // line. Code that stepped evenly through the index instead would return the parabola.
    for (int i = 0; i < 50; i++)
        v.push_back(1000 + i * i * 10.0);
    Sampled x = FromValues(v), y = FromValues(v);
    Sampled j(tnwJoinSampledCurves(x.get(), y.get(), 101));
    ASSERT_TRUE(j);
    const double lo = 1000, hi = 1000 + 49 * 49 * 10.0;
    // The span is 24010, so 101 points lie 240.1 apart: 1000, 1240.1, 1480.2 and so on.
    for (int i = 0; i < 101; i++)
        EXPECT_NEAR(j->values[i], lo + i * (hi - lo) / 100, 1e-6) << i;

    Sampled shorter = FromValues({1, 2, 3});
    // 50 x values cannot be paired with 3 y values.
    EXPECT_EQ(tnwJoinSampledCurves(x.get(), shorter.get(), 10), nullptr);
    EXPECT_EQ(errors.Last(), "tnwJoinSampledCurves: invalid curve.");

    // A step of no width gives no division by zero.
    Sampled xs = FromValues({0, 0, 100}), ys = FromValues({0, 50, 100});
    // The five positions are x = 0, 25, 50, 75 and 100, and the first falls on the step where x
    // stays at 0 while y goes from 0 to 50.
    Sampled step(tnwJoinSampledCurves(xs.get(), ys.get(), 5));
    ASSERT_TRUE(step);
    for (int i = 0; i < 5; i++)
        EXPECT_FALSE(std::isnan(step->values[i]));
}

// Known answers of the smoother: with lambda 0 nothing is smoothed; a
// straight line has no second differences and stays (to float rounding).
TEST(SampledCurves, WhittakerKnownAnswers)
{
    const int m = 20;
    // The smoother counts from 1 to m, so the arrays have one element more and index 0 is unused.
    // Equal weights of 1 trust all points alike.
    std::vector<float> w(m + 1, 1.0f), y(m + 1), z(m + 1);
    std::mt19937 rng(1);
    for (int i = 1; i <= m; i++)
        y[i] = float(rng() % 1000);
    WhittakerSmooth(w.data(), y.data(), z.data(), 0.0f, m);
    for (int i = 1; i <= m; i++)
        EXPECT_EQ(z[i], y[i]) << i;
    // Neighbours such as 137, 174 and 211 give 137 - 2 * 174 + 211 = 0, so even a lambda of 50 has
    // nothing to penalise.
    for (int i = 1; i <= m; i++)
        y[i] = 100.0f + 37.0f * static_cast<float>(i);
    WhittakerSmooth(w.data(), y.data(), z.data(), 50.0f, m);
    for (int i = 1; i <= m; i++)
        EXPECT_NEAR(z[i], y[i], 0.05) << i;
}

TEST_F(EngineTest, SmoothSampledCurve)
{
    Sampled s(tnwNewSampledCurve(100));
    std::mt19937 rng(3);
    // Noise of up to 399 on steps of 600 leaves the curve rising, with a top value of at most
    // 59799.
    for (int i = 0; i < 100; i++)
        s->values[i] = i * 600 + double(rng() % 400);
    double roughBefore = 0, roughAfter = 0;
    // Roughness is the sum of absolute second differences, the quantity the smoother penalises.
    // Both ends are left out because they lack a neighbour on one side.
    for (int i = 1; i < 99; i++)
        roughBefore += std::fabs(s->values[i - 1] - 2 * s->values[i] + s->values[i + 1]);
    EXPECT_EQ(tnwSmoothSampledCurve(s.get(), 10.0), 1);
    for (int i = 1; i < 99; i++)
        roughAfter += std::fabs(s->values[i - 1] - 2 * s->values[i] + s->values[i + 1]);
    EXPECT_LT(roughAfter, roughBefore / 4);

    Sampled big(tnwNewSampledCurve(4097));
    // A marker value, to show that the refused call leaves the curve as it was.
    big->values[7] = 5;
    EXPECT_EQ(tnwSmoothSampledCurve(big.get(), 1.0), 0);
    EXPECT_EQ(errors.Last(), "tnwSmoothSampledCurve: too many points.");
    EXPECT_EQ(big->values[7], 5);
}

// A rising curve (exponent 1.2) with noise of +-60 codes on its inner
// entries: far from the ramp, and smoothing must keep it rising.
Curve NoisyCurve(int n, uint32_t seed)
{
    Curve c(tnwNewGammaFromExponent(n, 1.2));
    std::mt19937 rng(seed);
    // The ends keep their exact values. The clamp matters near black: entry 1 of a 4096-entry
    // curve is about 3, so noise of -60 would go negative and wrap to a high code in the cast.
    for (int i = 1; i < n - 1; i++)
        c->entries[i] = uint16_t(std::clamp(int(c->entries[i]) + int(rng() % 121) - 60, 0, 65535));
    return c;
}

TEST_F(EngineTest, SmoothGamma)
{
    Curve lin(tnwNewGammaFromExponent(256, 1.0));
    // Entry 10 moves from 2570 to 2573. The curve still counts as linear, so smoothing declines
    // with 0 and must keep even this small bump.
    lin->entries[10] = uint16_t(lin->entries[10] + 3);
    Curve before(tnwCopyGamma(lin.get()));
    EXPECT_EQ(tnwSmoothGamma(lin.get(), 1.0), 0);
    EXPECT_EQ(std::memcmp(lin->entries, before->entries, 512), 0);

    // Finer curves carry the same noise on smaller steps: more smoothing.
    struct Row { int n; double lambda; };
    for (Row r : {Row{256, 10.0}, Row{4096, 20000.0}}) {
        const int n = r.n;
        // The length doubles as the seed, so each size gets its own repeatable noise.
        Curve noisy = NoisyCurve(n, n);
        EXPECT_EQ(tnwSmoothGamma(noisy.get(), r.lambda), 1) << n;
        for (int i = 1; i < n; i++)
            ASSERT_LE(noisy->entries[i - 1], noisy->entries[i]) << i;
    }
    EXPECT_TRUE(errors.Empty());

    Curve huge = NoisyCurve(4097, 1);
    Curve copy(tnwCopyGamma(huge.get()));
    EXPECT_EQ(tnwSmoothGamma(huge.get(), 1.0), 0);
    EXPECT_EQ(errors.Last(), "tnwSmoothGamma: too many points.");
    EXPECT_EQ(std::memcmp(huge->entries, copy->entries, 4097 * 2), 0);
}

// A result that is more than a third zeros, or full scale, is refused even
// when it rises.
TEST(SampledCurves, SmoothGammaRefusesMostlyFlatResults)
{
    struct Row { int zeros; int fulls; int result; };
    // A third of 100 entries is a little over 33, so 40 zeros or 40 full-scale entries are
    // refused. With 20 of each the flat entries also add up to 40, but the two kinds are counted
    // apart and the curve passes.
    const Row rows[] = {{40, 0, 0}, {0, 40, 0}, {20, 20, 1}};
    for (const Row &r : rows) {
        const int n = 100;
        Curve c(tnwNewGamma(n));
        for (int i = 0; i < n; i++) {
            if (i < r.zeros)
                c->entries[i] = 0;
            else if (i >= n - r.fulls)
                c->entries[i] = 65535;
            else
                c->entries[i] = uint16_t(1000 + (i - r.zeros) * 400);
        }
        Curve before(tnwCopyGamma(c.get()));
        // lambda 0 keeps every value, so the counts are those of the input.
        EXPECT_EQ(tnwSmoothGamma(c.get(), 0.0), r.result) << r.zeros << " " << r.fulls;
        if (!r.result) {
            EXPECT_EQ(std::memcmp(c->entries, before->entries, n * 2), 0);
        }
    }
}

TEST_F(EngineTest, SmoothEndpointsHoldsEnds)
{
    Curve noisy = NoisyCurve(256, 9);
    // Ends other than 0 and 65535, so that the check shows the curve's own end values being held
    // and not just black and white.
    noisy->entries[0] = 100;
    noisy->entries[255] = 65000;
    EXPECT_EQ(_tnwSmoothEndpoints(noisy->entries, 256), 1);
    EXPECT_NEAR(noisy->entries[0], 100, 1);
    EXPECT_NEAR(noisy->entries[255], 65000, 1);

    std::vector<uint16_t> big(4097);
    // The last entry is 4096 * 4096 / 257 = 65280, so the parabola stays within 16 bits over all
    // 4097 entries.
    for (int i = 0; i < 4097; i++)
        big[i] = uint16_t(i * i / 257);
    EXPECT_EQ(_tnwSmoothEndpoints(big.data(), 4097), 0);
    EXPECT_EQ(errors.Last(), "_tnwSmoothEndpoints: too many points.");
}

TEST(SampledCurves, ComposeSmoothedOfItselfIsTheRamp)
{
    Curve g(tnwNewGammaFromExponent(1024, 2.2));
    // Composing a curve with itself pairs equal outputs of the two, which leads each input back to
    // itself.
    Curve id(tnwComposeGammaSmoothed(g.get(), g.get(), 512));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->n, 512);
    // Neighbouring ramp entries are about 128 apart, so the tolerance of 300 allows a little over
    // two output steps for sampling and smoothing.
    for (int i = 0; i < 512; i++)
        EXPECT_NEAR(id->entries[i], i * 65535.0 / 511, 300) << i;
}

} // namespace
