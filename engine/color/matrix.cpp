// Fixed point, vectors and matrices.
#include "color/matrix.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace tnw::detail {

// ---------------------------------------------------------------------------
// Saturating conversions
// ---------------------------------------------------------------------------

int32_t _tnwSaturateToRange(double x, int32_t lo, int32_t hi)
{
    // Written so that NaN falls into the first test.
    if (!(x >= double(lo)))
        return lo;
    // Testing against hi before the cast matters, because converting an out-of-range double to an
    // integer is undefined.
    if (x >= double(hi))
        return hi;
    return int32_t(x);  // in range now: truncation toward zero is defined
}

int32_t _tnwSaturateToInt32(double x)
{
    return _tnwSaturateToRange(x, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
}

uint32_t _tnwSaturateToUint32(double x)
{
    if (!(x >= 0.0))
        return 0;
    // The limit is exact in a double, so whatever passes both tests is below 2^32 and fits the
    // cast.
    if (x >= 4294967295.0)
        return 0xFFFFFFFFu;
    return uint32_t(x);
}

uint16_t _tnwQuickSaturateWord(double d)
{
    // Rounding comes before the range tests, so -0.4 becomes 0 by rounding and 65534.5 becomes
    // 65535.
    d = std::floor(d + 0.5);
    if (!(d >= 0.0))
        return 0;
    if (d >= 65535.0)
        return 0xFFFF;
    return uint16_t(d);
}

int32_t _tnwDoubleToFixed(double d)
{
    // The product can leave the int32 range: 32768.0 * 65536 is 2^31, which saturates to INT32_MAX
    // instead of turning negative. In range, 1.0 gives 65536.5 and is cut to 0x10000.
    return _tnwSaturateToInt32(d * 65536.0 + 0.5);
}

// ---------------------------------------------------------------------------
// Fixed-point arithmetic
// ---------------------------------------------------------------------------

namespace {

// The low 32 bits of a 64-bit value as a signed 32-bit number.
inline int32_t Low32(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

inline int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

} // namespace

int32_t _tnwFixedMultiply(int32_t a, int32_t b)
{
    // |a * b| <= 2^62, so neither the product nor the rounding term overflows.
    int64_t p = int64_t(a) * int64_t(b) + 0x8000;
    // Results beyond 32 bits wrap rather than saturate. In range, 1.5 * 1.5 is 0x18000 * 0x18000 =
    // 0x240000000, which shifts to 0x24000, or 2.25.
    return Low32(p >> 16);
}

int32_t _tnwFixedMultiplySelf(int32_t a)
{
    return _tnwFixedMultiply(a, a);
}

int32_t _tnwFixedInterpolate(int32_t t, int32_t lo, int32_t hi)
{
    // A wrapped difference still lands on the right end: t = 0 gives lo, and t = 0x10000 gives lo
    // + d, whose low 32 bits are hi. For t = 0x8000, lo = 100, hi = 201, d is 101, the rounded
    // half is 51 and the result is 151.
    int64_t d = WrapSub(hi, lo);
    int64_t p = (int64_t(t) * d + 0x8000) >> 16;
    return Low32(int64_t(lo) + p);
}

int32_t _tnwToFixedDomain(int64_t m)
{
    int32_t v = Low32(m);
    // The quotient is the correction that stretches 0xFFFF steps to 0x10000. 0x7FFF gives quotient
    // 0 and stays; 0x8000 gives 65535 / 65535 = 1 and becomes 0x8001; 0xFFFF becomes 0x10000.
    int32_t q = WrapAdd(v, 0x7FFF) / 0xFFFF;  // truncates toward zero
    return WrapAdd(v, q);
}

int64_t _tnwToFixedDomainWide(int64_t m)
{
    // For w = 0xFFFF and a domain of 32, m is 2097120, the quotient is 32 and the sum is 2097152:
    // cell 32 with fraction 0. A table reader must expect that last position.
    return m + (m + 0x7FFF) / 0xFFFF;
}

int32_t _tnwFixedToWord(int32_t v)
{
    // Undoes _tnwToFixedDomain for 16-bit values: 0x8001 loses 1 and returns to 0x8000, while
    // 0x7FFF loses nothing.
    return WrapSub(v, WrapAdd(v, 0x7FFF) >> 16);
}

namespace {

// w * (f / 65536) in floating point, truncated toward zero; the low 16 bits.
uint16_t _tnwWordScaleFixed(uint16_t w, int32_t f)
{
    // |w * f / 65536| < 2^31, so the truncation to 64 bits is always defined.
    double r = double(w) * (double(f) / 65536.0);
    // The result wraps instead of clamping: 0xFFFF with factor 0x20000 is 131070, kept as 0xFFFE.
    // Going through int64 first keeps the conversion defined for negative products.
    return uint16_t(uint64_t(int64_t(r)) & 0xFFFF);
}

} // namespace

void _tnwWordTripleScale(uint16_t w[3], const tnwFixedTriple *f)
{
    // Multiplying by exactly 1.0 would return the same words, so this exit only saves work.
    if (f->n[0] == 0x10000 && f->n[1] == 0x10000 && f->n[2] == 0x10000)
        return;
    for (int i = 0; i < 3; i++)
        w[i] = _tnwWordScaleFixed(w[i], f->n[i]);
}

// ---------------------------------------------------------------------------
// Construction and conversion
// ---------------------------------------------------------------------------

void _tnwTripleSet(tnwTriple *out, double x, double y, double z)
{
    out->n[0] = x;
    out->n[1] = y;
    out->n[2] = z;
}

namespace {

// Each component through _tnwDoubleToFixed.
void _tnwFixedTripleSet(tnwFixedTriple *out, double x, double y, double z)
{
    out->n[0] = _tnwDoubleToFixed(x);
    out->n[1] = _tnwDoubleToFixed(y);
    out->n[2] = _tnwDoubleToFixed(z);
}

} // namespace

void _tnwTripleToFixed(tnwFixedTriple *out, const tnwTriple *in)
{
    _tnwFixedTripleSet(out, in->n[0], in->n[1], in->n[2]);
}

namespace {

// Each component divided by 65536 (exact).
void _tnwTripleFromFixed(tnwTriple *out, const tnwFixedTriple *in)
{
    for (int i = 0; i < 3; i++)
        out->n[i] = double(in->n[i]) / 65536.0;
}

} // namespace

void _tnwMatrixToFixed(tnwFixedMatrix3 *out, const tnwMatrix3 *in)
{
    for (int i = 0; i < 3; i++)
        _tnwTripleToFixed(&out->v[i], &in->v[i]);
}

void _tnwMatrixFromFixed(tnwMatrix3 *out, const tnwFixedMatrix3 *in)
{
    for (int i = 0; i < 3; i++)
        _tnwTripleFromFixed(&out->v[i], &in->v[i]);
}

void _tnwMatrixSetIdentity(tnwMatrix3 *out)
{
    _tnwTripleSet(&out->v[0], 1, 0, 0);
    _tnwTripleSet(&out->v[1], 0, 1, 0);
    _tnwTripleSet(&out->v[2], 0, 0, 1);
}

namespace {

// out_i = floor(s * v_i + 0.5), saturated to int32 (NaN gives INT32_MIN).
void _tnwTripleScaleRound(int32_t out[3], const tnwTriple *v, double s)
{
    for (int i = 0; i < 3; i++)
        out[i] = _tnwSaturateToInt32(std::floor(s * v->n[i] + 0.5));
}

} // namespace

// Rounds with floor, unlike _tnwMatrixToFixed: with s = 65536, an element of -1.0 gives -65536
// here and -65535 there.
void _tnwMatrixScaleRound(int32_t out[3][3], const tnwMatrix3 *m, double s)
{
    for (int i = 0; i < 3; i++)
        _tnwTripleScaleRound(out[i], &m->v[i], s);
}

// ---------------------------------------------------------------------------
// Vector and matrix operations
// ---------------------------------------------------------------------------

void _tnwTripleExchange(tnwTriple *a, tnwTriple *b)
{
    // The full copy also makes a == b harmless, which _tnwMatrixInvert relies on when the pivot
    // row is already in place.
    tnwTriple t = *a;
    *a = *b;
    *b = t;
}

void _tnwTripleDivide(tnwTriple *out, const tnwTriple *v, double d)
{
    // Multiplying by a rounded reciprocal can differ from a true division in the last bit, so
    // replacing it may change results slightly.
    _tnwTripleScale(out, v, 1.0 / d);
}

void _tnwTripleScale(tnwTriple *out, const tnwTriple *v, double s)
{
    for (int i = 0; i < 3; i++)
        out->n[i] = v->n[i] * s;
}

void _tnwTripleMultiplyEach(tnwTriple *out, const tnwTriple *a, const tnwTriple *b)
{
    for (int i = 0; i < 3; i++)
        out->n[i] = a->n[i] * b->n[i];
}

void _tnwTripleSubtract(tnwTriple *out, const tnwTriple *a, const tnwTriple *b)
{
    for (int i = 0; i < 3; i++)
        out->n[i] = a->n[i] - b->n[i];
}

void _tnwTripleCross(tnwTriple *out, const tnwTriple *a, const tnwTriple *b)
{
    const double *p = a->n, *q = b->n;
    // The result is built in a local because each component reads two others of both inputs;
    // writing straight to out would spoil them when out is a or b.
    tnwTriple r;
    r.n[0] = p[1] * q[2] - q[1] * p[2];
    r.n[1] = p[2] * q[0] - q[2] * p[0];
    r.n[2] = p[0] * q[1] - q[0] * p[1];
    *out = r;
}

void _tnwTripleClipUnit(tnwTriple *v)
{
    for (int i = 0; i < 3; i++) {
        if (v->n[i] < 0)
            v->n[i] = 0;
        else if (v->n[i] > 1)
            v->n[i] = 1;
    }
}

double _tnwTripleDistance(const tnwTriple *a, const tnwTriple *b)
{
    double dx = a->n[0] - b->n[0], dy = a->n[1] - b->n[1], dz = a->n[2] - b->n[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double _tnwTripleLength(const tnwTriple *v)
{
    return std::sqrt(v->n[0] * v->n[0] + v->n[1] * v->n[1] + v->n[2] * v->n[2]);
}

void _tnwMatrixMultiply(tnwMatrix3 *out, const tnwMatrix3 *a, const tnwMatrix3 *b)
{
    // Each element is stored while later ones still need the inputs. If out were a, element (i, 0)
    // would be overwritten before (i, 1) reads it.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out->v[i].n[j] = a->v[i].n[0] * b->v[0].n[j] + a->v[i].n[1] * b->v[1].n[j] +
                             a->v[i].n[2] * b->v[2].n[j];
}

void _tnwMatrixApply(tnwTriple *out, const tnwMatrix3 *m, const tnwTriple *v)
{
    // Component 0 is written before row 1 reads v, which is why the two must be separate.
    for (int i = 0; i < 3; i++)
        out->n[i] = m->v[i].n[0] * v->n[0] + m->v[i].n[1] * v->n[1] + m->v[i].n[2] * v->n[2];
}

void _tnwFixedMatrixApply(tnwFixedTriple *out, const tnwFixedMatrix3 *m, const tnwFixedTriple *v)
{
    // Copying v first allows out to be v, and the 64-bit type makes each product below a 64-bit
    // one.
    const int64_t v0 = v->n[0], v1 = v->n[1], v2 = v->n[2];
    for (int i = 0; i < 3; i++) {
        // Each product fits 64 bits but three may not: sum modulo 2^64. Only
        // bits 16..47 of the sum reach the result, and wrap keeps those exact.
        uint64_t s = uint64_t(m->v[i].n[0] * v0) + uint64_t(m->v[i].n[1] * v1) +
                     uint64_t(m->v[i].n[2] * v2) + 0x8000u;
        // A logical shift is enough even for negative sums: the bits it fills with zeros lie above
        // bit 47 and are cut off by the cast.
        out->n[i] = int32_t(uint32_t(s >> 16));
    }
}

void _tnwMatrixScale(tnwMatrix3 *out, const tnwMatrix3 *m, double s)
{
    for (int i = 0; i < 3; i++)
        _tnwTripleScale(&out->v[i], &m->v[i], s);
}

double _tnwMatrixDeterminant(const tnwMatrix3 *m)
{
    const tnwTriple *r = m->v;
    return r[0].n[0] * (r[1].n[1] * r[2].n[2] - r[1].n[2] * r[2].n[1]) -
           r[0].n[1] * (r[1].n[0] * r[2].n[2] - r[1].n[2] * r[2].n[0]) +
           r[0].n[2] * (r[1].n[0] * r[2].n[1] - r[1].n[1] * r[2].n[0]);
}

int _tnwMatrixInvert(tnwMatrix3 *m, tnwMatrix3 *out)
{
    // Each row operation on m is repeated on out. Once m has been reduced to the identity, out,
    // which started as the identity, holds the inverse.
    _tnwMatrixSetIdentity(out);
    for (int c = 0; c < 3; c++) {
        // The pivot is the largest magnitude in column c among rows c and below; rows above have
        // already served as pivots. For a first column of (0, 1, 0), row 1 is chosen and swapped
        // up, so the zero at the top does not stop the inversion.
        int p = c;
        for (int i = c + 1; i < 3; i++)
            if (std::fabs(m->v[i].n[c]) > std::fabs(m->v[p].n[c]))
                p = i;
        _tnwTripleExchange(&m->v[p], &m->v[c]);
        _tnwTripleExchange(&out->v[p], &out->v[c]);

        double x = m->v[c].n[c];
        // The test is exact, with no tolerance: a tiny nonzero pivot is accepted and leads to very
        // large entries in the inverse.
        if (x == 0.0)
            return -1;
        // x is a copy of the pivot, because dividing row c of m turns that element into 1.
        _tnwTripleDivide(&out->v[c], &out->v[c], x);
        _tnwTripleDivide(&m->v[c], &m->v[c], x);

        // Column c is cleared in rows above the pivot as well as below, so no back substitution is
        // needed afterwards.
        for (int j = 0; j < 3; j++) {
            if (j == c)
                continue;
            // The factor is saved before either row changes, since the subtraction on m clears
            // this very element. With a pivot row (1, 2, 0) and row j (3, 7, 1), f is 3 and row j
            // becomes (0, 1, 1).
            double f = m->v[j].n[c];
            tnwTriple t;
            _tnwTripleScale(&t, &out->v[c], f);
            _tnwTripleSubtract(&out->v[j], &out->v[j], &t);
            _tnwTripleScale(&t, &m->v[c], f);
            _tnwTripleSubtract(&m->v[j], &m->v[j], &t);
        }
    }
    return 1;
}

int _tnwMatrixSolve(tnwTriple *x, const tnwMatrix3 *m, const tnwTriple *b)
{
    // Inversion consumes its input, so it works on a copy and the caller's matrix stays intact.
    tnwMatrix3 work = *m, inverse;
    if (_tnwMatrixInvert(&work, &inverse) < 0)
        return 0;
    // x is written only after a successful inversion. It must not be b, because _tnwMatrixApply
    // stores components while still reading its input vector.
    _tnwMatrixApply(x, &inverse, b);
    return 1;
}

// ---------------------------------------------------------------------------
// Comparisons
// ---------------------------------------------------------------------------

int _tnwWithinRange(double lo, double hi, double v)
{
    return (lo <= v && v <= hi) ? 1 : 0;
}

int _tnwFixedTripleNearlyEqual(const tnwFixedTriple *a, const tnwFixedTriple *b, double tol)
{
    for (int i = 0; i < 3; i++) {
        // Converting first puts the values in the same units as tol and keeps the bounds from
        // overflowing int32. One fixed-point step is 1 / 65536, so a smaller nonnegative tol
        // accepts only equal values.
        double A = double(a->n[i]) / 65536.0;
        double B = double(b->n[i]) / 65536.0;
        if (!_tnwWithinRange(A - tol, A + tol, B))
            return 0;
    }
    return 1;
}

int _tnwTripleNearlyEqual(const tnwTriple *a, const tnwTriple *b, double tol)
{
    // The interval is centred on a and includes its ends; a NaN in either component or in tol
    // makes the triples unequal.
    for (int i = 0; i < 3; i++)
        if (!_tnwWithinRange(a->n[i] - tol, a->n[i] + tol, b->n[i]))
            return 0;
    return 1;
}

int _tnwFixedMatrixIsIdentity(const tnwFixedMatrix3 *f, double tol)
{
    tnwMatrix3 identity;
    tnwFixedMatrix3 fixedIdentity;
    _tnwMatrixSetIdentity(&identity);
    // The reference takes the normal conversion and comes out as exactly 0x10000 and 0. With tol =
    // 1.0 / 65536, a diagonal element of 0xFFFF still passes; with tol = 0 it does not.
    _tnwMatrixToFixed(&fixedIdentity, &identity);
    for (int i = 0; i < 3; i++)
        if (!_tnwFixedTripleNearlyEqual(&fixedIdentity.v[i], &f->v[i], tol))
            return 0;
    return 1;
}

} // namespace tnw::detail
