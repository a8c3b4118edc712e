// Fixed point, vectors and matrices: rounding rules, wrap, saturation and
// Gauss-Jordan inversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "color/matrix.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

tnwMatrix3 MakeMatrix(double a, double b, double c, double d, double e, double f, double g, double h, double i)
{
    tnwMatrix3 m;
    _tnwTripleSet(&m.v[0], a, b, c);
    _tnwTripleSet(&m.v[1], d, e, f);
    _tnwTripleSet(&m.v[2], g, h, i);
    return m;
}

// ---------------------------------------------------------------------------
// Saturating conversions
// ---------------------------------------------------------------------------

TEST(Saturation, DoubleToFixedRoundsAndSaturates)
{
    struct Case { double in; int32_t out; } cases[] = {
        {1.0, 0x10000},
        {-1.0, -65535},             // -65536 + 0.5 truncates toward zero
        {0.5 / 65536.0, 1},
        {0.0, 0},
        {-0.5 / 65536.0, 0},        // -0.5 + 0.5 = 0
        {32767.99997, 0x7FFFFFFF - 1},
        {1e12, INT32_MAX},
        {-1e12, INT32_MIN},
        {kInf, INT32_MAX},
        {-kInf, INT32_MIN},
        {kNaN, INT32_MIN},          // NaN gives the lower bound
    };
    for (const auto &c : cases)
        EXPECT_EQ(_tnwDoubleToFixed(c.in), c.out) << "in " << c.in;
}

TEST(Saturation, WordRoundsHalfUpAndClamps)
{
    struct Case { double in; uint16_t out; } cases[] = {
        {0.0, 0}, {0.49, 0}, {0.5, 1}, {1.5, 2}, {65534.5, 65535}, {65535.0, 65535},
        {70000.0, 65535}, {-0.51, 0}, {-1e30, 0}, {1e30, 65535}, {kNaN, 0}, {kInf, 65535},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_tnwQuickSaturateWord(c.in), c.out) << "in " << c.in;
}

TEST(Saturation, IntegerRanges)
{
    EXPECT_EQ(_tnwSaturateToRange(kNaN, -5, 5), -5);
    EXPECT_EQ(_tnwSaturateToRange(-7.9, -5, 5), -5);
    EXPECT_EQ(_tnwSaturateToRange(-4.9, -5, 5), -4);  // truncation toward zero
    EXPECT_EQ(_tnwSaturateToRange(4.9, -5, 5), 4);
    EXPECT_EQ(_tnwSaturateToRange(9.0, -5, 5), 5);
    EXPECT_EQ(_tnwSaturateToInt32(3e9), INT32_MAX);
    EXPECT_EQ(_tnwSaturateToInt32(-2147483648.0), INT32_MIN);
    EXPECT_EQ(_tnwSaturateToUint32(kNaN), 0u);
    EXPECT_EQ(_tnwSaturateToUint32(-1.0), 0u);
    EXPECT_EQ(_tnwSaturateToUint32(4294967295.5), 0xFFFFFFFFu);
    EXPECT_EQ(_tnwSaturateToUint32(3e9), 3000000000u);
}

// ---------------------------------------------------------------------------
// Fixed-point arithmetic
// ---------------------------------------------------------------------------

TEST(FixedPoint, MultiplyRoundsHalfUp)
{
    struct Case { int32_t a, b, out; } cases[] = {
        {0x18000, 0x18000, 0x24000},  // 1.5 * 1.5 = 2.25
        {0x10000, 0x12345, 0x12345},
        {1, 0x8000, 1},               // product 0x8000: exactly half, rounds up
        {-1, 0x8000, 0},              // -0x8000 / 65536 = -0.5 rounds up to 0
        {-1, 0x8001, -1},
        {-0x10000, 0x10000, -0x10000},
        {0x7FFFFFFF, 0x7FFFFFFF, int32_t(0xFFFF0000u)},  // low 32 bits of a huge product
    };
    for (const auto &c : cases)
        EXPECT_EQ(_tnwFixedMultiply(c.a, c.b), c.out) << std::hex << c.a << " * " << c.b;
    EXPECT_EQ(_tnwFixedMultiplySelf(0x18000), 0x24000);
}

TEST(FixedPoint, InterpolateWrapsTheDifference)
{
    EXPECT_EQ(_tnwFixedInterpolate(0, 100, 200), 100);
    EXPECT_EQ(_tnwFixedInterpolate(0x8000, 0, 0xFFFF), 0x8000);  // (0x8000 * 0xFFFF + 0x8000) >> 16
    EXPECT_EQ(_tnwFixedInterpolate(0xFFFF, 0, 0x10000), 0xFFFF);
    EXPECT_EQ(_tnwFixedInterpolate(0x8000, 200, 100), 150);
    // hi - lo overflows 32 bits and wraps to -2, so the result steps below lo
    // and the sum wraps round to INT32_MAX.
    EXPECT_EQ(_tnwFixedInterpolate(0xFFFF, INT32_MIN + 1, INT32_MAX), INT32_MAX);
}

TEST(FixedPoint, ToFixedDomainUnitValues)
{
    struct Case { int64_t in; int32_t out; } cases[] = {
        {0, 0}, {0x7FFF, 0x7FFF}, {0x8000, 0x8001}, {0xFFFF, 0x10000}, {1, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(_tnwToFixedDomain(c.in), c.out) << std::hex << c.in;
}

TEST(FixedPoint, ToFixedDomainWrapsModulo2To32)
{
    // 0xFFFF * 0xFFFF is beyond 32 bits: the wrapping form works on its low
    // 32 bits as two's complement (0xFFFE0001 = -131071).
    int64_t m = int64_t(0xFFFF) * 0xFFFF;
    int32_t low = int32_t(uint32_t(m));
    EXPECT_EQ(low, -131071);
    EXPECT_EQ(_tnwToFixedDomain(m), low + (low + 0x7FFF) / 0xFFFF);
    EXPECT_EQ(_tnwToFixedDomain(m), -131072);
    // The sum m + 0x7FFF wraps as well, without signed overflow.
    // INT32_MAX + 0x7FFF wraps to -2147450882, / 0xFFFF = -32768.
    EXPECT_EQ(_tnwToFixedDomain(INT32_MAX), 2147450879);
    EXPECT_EQ(_tnwToFixedDomain(-0x7FFF), -0x7FFF);  // (0) / 0xFFFF = 0
    EXPECT_EQ(_tnwToFixedDomain(-0x10000), -0x10000);  // -0x8001 / 0xFFFF truncates to 0
}

TEST(FixedPoint, WidePositionOnLargeTables)
{
    // A table of 65530 entries: every position stays inside it, and the last
    // input lands exactly on the last entry.
    const int64_t domain = 65529;
    EXPECT_EQ(_tnwToFixedDomainWide(0xFFFF * domain), domain * 0x10000);
    for (int64_t w = 0; w < 0xFFFF; w += 7) {
        int64_t x = _tnwToFixedDomainWide(w * domain);
        ASSERT_LT(x >> 16, domain) << w;
        ASSERT_GE(x, 0);
    }
    // Small tables agree with the 32-bit form.
    for (int64_t w = 0; w <= 0xFFFF; w += 255)
        EXPECT_EQ(_tnwToFixedDomainWide(w * 255), _tnwToFixedDomain(w * 255));
}

TEST(FixedPoint, FixedToWord)
{
    struct Case { int32_t in, out; } cases[] = {
        {0x10000, 0xFFFF}, {0, 0}, {0x8000, 0x8000}, {0x8001, 0x8000}, {0x20000, 0x1FFFE}, {-0x10000, -0xFFFF},
        {INT32_MAX, int32_t(0x80007FFFu)},  // v + 0x7FFF wraps negative: -(-32768) wraps too
    };
    for (const auto &c : cases)
        EXPECT_EQ(_tnwFixedToWord(c.in), c.out) << std::hex << c.in;
    // The two conversions are inverse on every 16-bit value.
    for (int32_t w = 0; w <= 0xFFFF; w++)
        ASSERT_EQ(_tnwFixedToWord(_tnwToFixedDomain(w)), w) << w;
}

TEST(FixedPoint, WordTripleScale)
{
    uint16_t w[3] = {0xFFFF, 0x1234, 0};
    tnwFixedTriple unity = {{0x10000, 0x10000, 0x10000}};
    _tnwWordTripleScale(w, &unity);
    EXPECT_EQ(w[0], 0xFFFF);
    EXPECT_EQ(w[1], 0x1234);

    tnwFixedTriple f = {{0x18000, 0x8000, -0x10000}};
    uint16_t v[3] = {0xFFFF, 0x1235, 2};
    _tnwWordTripleScale(v, &f);
    EXPECT_EQ(v[0], 0x7FFE);   // 0x17FFE.8 truncated, low 16 bits
    EXPECT_EQ(v[1], 0x091A);   // 0x91A.8 truncated toward zero
    EXPECT_EQ(v[2], 0xFFFE);   // -2, low 16 bits
}

// ---------------------------------------------------------------------------
// Construction, conversion and vector operations
// ---------------------------------------------------------------------------

TEST(Matrices, FixedConversionsRoundTrip)
{
    tnwMatrix3 m = MakeMatrix(1.0, -1.0, 0.5, 0.25, -0.125, 2.0, 0.1, 0.2, -0.3);
    tnwFixedMatrix3 f;
    _tnwMatrixToFixed(&f, &m);
    EXPECT_EQ(f.v[0].n[0], 0x10000);
    EXPECT_EQ(f.v[0].n[1], -65535);
    EXPECT_EQ(f.v[2].n[0], 6554);    // 6553.6 + 0.5 truncated
    EXPECT_EQ(f.v[2].n[2], -19660);  // -19660.8 + 0.5 truncated toward zero
    tnwMatrix3 back;
    _tnwMatrixFromFixed(&back, &f);
    EXPECT_EQ(back.v[0].n[1], -65535.0 / 65536.0);
    EXPECT_EQ(back.v[1].n[2], 2.0);
}

TEST(Matrices, ScaleRound)
{
    tnwMatrix3 m = MakeMatrix(0.5, -0.5, 1.25, 1e20, kNaN, -2.5, 0, 1, 2);
    int32_t out[3][3];
    _tnwMatrixScaleRound(out, &m, 2.0);
    EXPECT_EQ(out[0][0], 1);
    EXPECT_EQ(out[0][1], -1);
    EXPECT_EQ(out[0][2], 3);  // floor(2.5 + 0.5)
    EXPECT_EQ(out[1][0], INT32_MAX);
    EXPECT_EQ(out[1][1], INT32_MIN);
    EXPECT_EQ(out[1][2], -5);  // floor(-5 + 0.5)
    EXPECT_EQ(out[2][2], 4);
}

TEST(Vectors, Operations)
{
    tnwTriple a, b, r;
    _tnwTripleSet(&a, 1, 2, 3);
    _tnwTripleSet(&b, 4, 5, 6);
    _tnwTripleCross(&r, &a, &b);
    EXPECT_EQ(r.n[0], -3);
    EXPECT_EQ(r.n[1], 6);
    EXPECT_EQ(r.n[2], -3);
    _tnwTripleCross(&a, &a, &b);  // in place
    EXPECT_EQ(a.n[1], 6);
    _tnwTripleSet(&a, 1, 2, 3);

    EXPECT_DOUBLE_EQ(_tnwTripleLength(&a), std::sqrt(14.0));
    EXPECT_DOUBLE_EQ(_tnwTripleDistance(&a, &b), std::sqrt(27.0));
    _tnwTripleMultiplyEach(&r, &a, &b);
    EXPECT_EQ(r.n[2], 18);
    _tnwTripleSubtract(&r, &a, &b);
    EXPECT_EQ(r.n[0], -3);
    _tnwTripleDivide(&r, &a, 4);
    EXPECT_EQ(r.n[2], 0.75);
    _tnwTripleDivide(&r, &a, 0);
    EXPECT_TRUE(std::isinf(r.n[0]));
    _tnwTripleExchange(&a, &b);
    EXPECT_EQ(a.n[0], 4);
    EXPECT_EQ(b.n[0], 1);

    tnwTriple c;
    _tnwTripleSet(&c, -0.1, 1.5, kNaN);
    _tnwTripleClipUnit(&c);
    EXPECT_EQ(c.n[0], 0);
    EXPECT_EQ(c.n[1], 1);
    EXPECT_TRUE(std::isnan(c.n[2]));
}

TEST(Matrices, MultiplyAndApplyAreColumnVectorProducts)
{
    tnwMatrix3 a = MakeMatrix(1, 2, 3, 4, 5, 6, 7, 8, 10);
    tnwMatrix3 b = MakeMatrix(0, 1, 0, 0, 0, 1, 1, 0, 0);  // cyclic permutation
    tnwMatrix3 ab;
    _tnwMatrixMultiply(&ab, &a, &b);
    // Right-multiplying by a permutation moves A's columns.
    EXPECT_EQ(ab.v[0].n[0], 3);
    EXPECT_EQ(ab.v[0].n[1], 1);
    EXPECT_EQ(ab.v[2].n[0], 10);
    tnwTriple v, out;
    _tnwTripleSet(&v, 1, 0, -1);
    _tnwMatrixApply(&out, &a, &v);
    EXPECT_EQ(out.n[0], -2);
    EXPECT_EQ(out.n[2], -3);
    EXPECT_DOUBLE_EQ(_tnwMatrixDeterminant(&a), -3.0);
    tnwMatrix3 s;
    _tnwMatrixScale(&s, &a, 0.5);
    EXPECT_EQ(s.v[2].n[2], 5);
}

TEST(Matrices, FixedApplyRoundsAndMayRunInPlace)
{
    tnwFixedMatrix3 m = {{{{0x10000, 0, 0}}, {{0x8000, 0x8000, 0}}, {{0, 0, -0x10000}}}};
    tnwFixedTriple v = {{0x10000, 1, 0x12345}};
    _tnwFixedMatrixApply(&v, &m, &v);
    EXPECT_EQ(v.n[0], 0x10000);
    EXPECT_EQ(v.n[1], 0x8001);  // (0x80000000 + 0x8000 + 0x8000) >> 16
    EXPECT_EQ(v.n[2], -0x12345);

    // Three extreme products overflow a signed 64-bit sum; the low 32 bits of
    // the shifted result must still be those of the exact sum.
    tnwFixedMatrix3 big = {{{{INT32_MIN, INT32_MIN, INT32_MIN}}, {{0, 0, 0}}, {{0, 0, 0}}}};
    tnwFixedTriple w = {{INT32_MIN, INT32_MIN, INT32_MIN}};
    tnwFixedTriple r;
    _tnwFixedMatrixApply(&r, &big, &w);
    // exact sum 3 * 2^62 + 0x8000; >> 16 = 3 * 2^46 + 0; low 32 bits are 0
    EXPECT_EQ(r.n[0], 0);
}

TEST(Matrices, InvertKnownMatrix)
{
    tnwMatrix3 m = MakeMatrix(2, 0, 0, 0, 4, 0, 1, 0, 1);
    tnwMatrix3 work = m, inv;
    ASSERT_EQ(_tnwMatrixInvert(&work, &inv), 1);
    EXPECT_DOUBLE_EQ(inv.v[0].n[0], 0.5);
    EXPECT_DOUBLE_EQ(inv.v[1].n[1], 0.25);
    EXPECT_DOUBLE_EQ(inv.v[2].n[0], -0.5);
    EXPECT_DOUBLE_EQ(inv.v[2].n[2], 1.0);
    // M is consumed: it has become the identity.
    EXPECT_EQ(work.v[0].n[0], 1.0);
    EXPECT_EQ(work.v[2].n[0], 0.0);
}

TEST(Matrices, InvertPivotsOnFirstOfEqualLargest)
{
    // First column (0, 2, 2): row 1 is the pivot, not row 2. With row 1 and
    // row 2 differing elsewhere the choice is visible in the partly reduced M
    // when the second column then has a zero pivot.
    tnwMatrix3 m = MakeMatrix(0, 1, 1, 2, 2, 2, 2, 2, 5);
    tnwMatrix3 work = m, inv;
    ASSERT_EQ(_tnwMatrixInvert(&work, &inv), 1);
    tnwMatrix3 check;
    _tnwMatrixMultiply(&check, &m, &inv);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(check.v[i].n[j], i == j ? 1.0 : 0.0, 1e-15);

    // Singular after the first column: pivot row 1 = (2, 2, 2) goes to the top.
    tnwMatrix3 s = MakeMatrix(0, 0, 1, 2, 2, 2, 2, 2, 5);
    work = s;
    EXPECT_EQ(_tnwMatrixInvert(&work, &inv), -1);
    EXPECT_EQ(work.v[0].n[0], 1.0);
    EXPECT_EQ(work.v[0].n[2], 1.0);   // (2, 2, 2) / 2: row 1 was chosen
    EXPECT_EQ(inv.v[0].n[1], 0.5);    // its identity row came along
}

TEST(Matrices, SingularMatrixAndSolve)
{
    tnwMatrix3 zeroColumn = MakeMatrix(0, 1, 2, 0, 3, 4, 0, 5, 6);
    tnwMatrix3 work = zeroColumn, inv;
    EXPECT_EQ(_tnwMatrixInvert(&work, &inv), -1);

    tnwTriple x, b;
    _tnwTripleSet(&x, 7, 8, 9);
    _tnwTripleSet(&b, 1, 1, 1);
    EXPECT_EQ(_tnwMatrixSolve(&x, &zeroColumn, &b), 0);
    EXPECT_EQ(x.n[0], 7);
    EXPECT_EQ(x.n[2], 9);

    tnwMatrix3 m = MakeMatrix(2, 1, 0, 1, 3, 1, 0, 1, 4);
    tnwMatrix3 copy = m;
    _tnwTripleSet(&b, 3, 5, 5);  // solution (1, 1, 1)
    ASSERT_EQ(_tnwMatrixSolve(&x, &m, &b), 1);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(x.n[i], 1.0, 1e-15);
    EXPECT_EQ(std::memcmp(&m, &copy, sizeof m), 0);  // M stays unchanged
}

// ---------------------------------------------------------------------------
// Comparisons
// ---------------------------------------------------------------------------

TEST(Comparisons, WithinRangeIsInclusiveAndRejectsNaN)
{
    EXPECT_EQ(_tnwWithinRange(0, 1, 0), 1);
    EXPECT_EQ(_tnwWithinRange(0, 1, 1), 1);
    EXPECT_EQ(_tnwWithinRange(0, 1, 1.0000001), 0);
    EXPECT_EQ(_tnwWithinRange(kNaN, 1, 0.5), 0);
    EXPECT_EQ(_tnwWithinRange(0, kNaN, 0.5), 0);
    EXPECT_EQ(_tnwWithinRange(0, 1, kNaN), 0);
}

TEST(Comparisons, NearlyEqualAtExactlyTolerance)
{
    tnwFixedTriple a = {{0x10000, 0, 0x8000}};
    tnwFixedTriple b = {{0x10000, 0x4000, 0x8000}};  // 0.25 away in one component
    EXPECT_EQ(_tnwFixedTripleNearlyEqual(&a, &b, 0.25), 1);
    EXPECT_EQ(_tnwFixedTripleNearlyEqual(&a, &b, 0.2499), 0);

    tnwTriple x, y;
    _tnwTripleSet(&x, 1, 2, 3);
    _tnwTripleSet(&y, 1, 2.5, 3);
    EXPECT_EQ(_tnwTripleNearlyEqual(&x, &y, 0.5), 1);
    EXPECT_EQ(_tnwTripleNearlyEqual(&x, &y, 0.25), 0);
    _tnwTripleSet(&y, 1, kNaN, 3);
    EXPECT_EQ(_tnwTripleNearlyEqual(&x, &y, 1e9), 0);
}

TEST(Comparisons, FixedIdentity)
{
    tnwMatrix3 id;
    _tnwMatrixSetIdentity(&id);
    tnwFixedMatrix3 f;
    _tnwMatrixToFixed(&f, &id);
    EXPECT_EQ(_tnwFixedMatrixIsIdentity(&f, 0.0), 1);
    f.v[2].n[1] = 66;  // about 0.001
    EXPECT_EQ(_tnwFixedMatrixIsIdentity(&f, 0.0001), 0);
    EXPECT_EQ(_tnwFixedMatrixIsIdentity(&f, 0.01), 1);
}

} // namespace
