// Fixed point, vectors and matrices: the engine's small numerical kernel.
//
// 3-vectors and 3x3 matrices of doubles for colorimetry, their s15.16 twins
// for the per-pixel path, conversions between 16-bit channel values, doubles
// and s15.16, Gauss-Jordan inversion, and the saturating double-to-integer
// conversions every module uses for values that may come from files.
//
//  - Nothing here allocates, reports or keeps state.
//  - A matrix is applied to a column vector: out_i = sum_j M(i, j) * v_j.
//  - Integer routines work in 32-bit two's complement where the interpolation
//    code relies on wrap; the wrap is done in unsigned arithmetic, so no
//    signed overflow ever happens.
//  - Element-wise routines may write in place (out the same record as an
//    input) unless the line says otherwise.
#ifndef TNW_MATRIX_H
#define TNW_MATRIX_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// ---------------------------------------------------------------------------
// Saturating conversions from doubles (values that can come from files)
// ---------------------------------------------------------------------------

// trunc(x) clamped to lo..hi; NaN gives lo.
int32_t _tnwSaturateToRange(double x, int32_t lo, int32_t hi);

// trunc(x) clamped to the int32 range; NaN gives INT32_MIN.
int32_t _tnwSaturateToInt32(double x);

// trunc(x) clamped to 0..UINT32_MAX; NaN gives 0.
uint32_t _tnwSaturateToUint32(double x);

// floor(d + 0.5) clamped to 0..0xFFFF (halves round up); NaN gives 0.
uint16_t _tnwQuickSaturateWord(double d);

// A double to s15.16: d * 65536 + 0.5 truncated toward zero (so -1.0 gives
// -65535), clamped to the int32 range; NaN gives INT32_MIN.
int32_t _tnwDoubleToFixed(double d);

// ---------------------------------------------------------------------------
// Fixed-point arithmetic (per pixel: integers only)
// ---------------------------------------------------------------------------

// (a * b + 0x8000) >> 16 with an exact 64-bit product; the low 32 bits.
int32_t _tnwFixedMultiply(int32_t a, int32_t b);

// _tnwFixedMultiply(a, a).
int32_t _tnwFixedMultiplySelf(int32_t a);

// lo + ((t * (hi - lo) + 0x8000) >> 16): the difference wraps in 32 bits,
// product and sum are 64-bit, the shift arithmetic; the low 32 bits.
int32_t _tnwFixedInterpolate(int32_t t, int32_t lo, int32_t hi);

// m + (m + 0x7FFF) / 0xFFFF in 32-bit two's complement: m is first reduced
// modulo 2^32, the sums wrap and the division truncates toward zero. This is
// the form for products that must wrap (fraction times entry difference).
// For a 16-bit value w it maps 0..0xFFFF onto 0..0x10000.
int32_t _tnwToFixedDomain(int64_t m);

// The same rule computed exactly in 64 bits, for table positions w * domain:
// cell in bits 16 and up, fraction in the low 16 bits. Tables above 32769
// entries give positions beyond 32 bits; w = 0xFFFF gives domain * 0x10000.
int64_t _tnwToFixedDomainWide(int64_t m);

// v - ((v + 0x7FFF) >> 16), wrapping, arithmetic shift: an s15.16 unit value
// back to the 16-bit scale (0x10000 gives 0xFFFF). Callers clamp the result.
int32_t _tnwFixedToWord(int32_t v);

// Each w_i = _tnwWordScaleFixed(w_i, f_i), in place; nothing at all when
// every factor is exactly 0x10000.
void _tnwWordTripleScale(uint16_t w[3], const tnwFixedTriple *f);

// ---------------------------------------------------------------------------
// Construction and conversion
// ---------------------------------------------------------------------------

void _tnwTripleSet(tnwTriple *out, double x, double y, double z);
void _tnwTripleToFixed(tnwFixedTriple *out, const tnwTriple *in);
void _tnwMatrixToFixed(tnwFixedMatrix3 *out, const tnwMatrix3 *in);
void _tnwMatrixFromFixed(tnwMatrix3 *out, const tnwFixedMatrix3 *in);
void _tnwMatrixSetIdentity(tnwMatrix3 *out);
// _tnwTripleScaleRound on each row.
void _tnwMatrixScaleRound(int32_t out[3][3], const tnwMatrix3 *m, double s);

// ---------------------------------------------------------------------------
// Vector and matrix operations
// ---------------------------------------------------------------------------

void _tnwTripleExchange(tnwTriple *a, tnwTriple *b);
// out = v * (1 / d): the reciprocal is formed once; d = 0 follows IEEE rules.
void _tnwTripleDivide(tnwTriple *out, const tnwTriple *v, double d);
void _tnwTripleScale(tnwTriple *out, const tnwTriple *v, double s);
void _tnwTripleMultiplyEach(tnwTriple *out, const tnwTriple *a, const tnwTriple *b);
void _tnwTripleSubtract(tnwTriple *out, const tnwTriple *a, const tnwTriple *b);
// (a1 b2 - b1 a2, a2 b0 - b2 a0, a0 b1 - b0 a1); out may be a or b.
void _tnwTripleCross(tnwTriple *out, const tnwTriple *a, const tnwTriple *b);
// Components below 0 become 0, above 1 become 1; a NaN stays.
void _tnwTripleClipUnit(tnwTriple *v);
double _tnwTripleDistance(const tnwTriple *a, const tnwTriple *b);
double _tnwTripleLength(const tnwTriple *v);

// out = A * B; out must not share storage with A or B.
void _tnwMatrixMultiply(tnwMatrix3 *out, const tnwMatrix3 *a, const tnwMatrix3 *b);
// out = M * v; out must not be v.
void _tnwMatrixApply(tnwTriple *out, const tnwMatrix3 *m, const tnwTriple *v);
// out_i = (M(i,0) v_0 + M(i,1) v_1 + M(i,2) v_2 + 0x8000) >> 16, the low 32
// bits of a 64-bit sum; v is read first, so out may be v.
void _tnwFixedMatrixApply(tnwFixedTriple *out, const tnwFixedMatrix3 *m, const tnwFixedTriple *v);
void _tnwMatrixScale(tnwMatrix3 *out, const tnwMatrix3 *m, double s);
// Full cofactor expansion along row 0.
double _tnwMatrixDeterminant(const tnwMatrix3 *m);
// Gauss-Jordan with partial pivoting (first of equal magnitudes wins).
// Returns 1 with out = M^-1, or -1 on a zero pivot (out and M partly
// reduced). M is consumed: it becomes the identity; pass a copy if needed.
int _tnwMatrixInvert(tnwMatrix3 *m, tnwMatrix3 *out);
// x = M^-1 * b and 1, or 0 (x untouched) when M is singular. M is unchanged.
int _tnwMatrixSolve(tnwTriple *x, const tnwMatrix3 *m, const tnwTriple *b);

// ---------------------------------------------------------------------------
// Comparisons
// ---------------------------------------------------------------------------

// 1 when lo <= v <= hi (inclusive); 0 when any of them is NaN.
int _tnwWithinRange(double lo, double hi, double v);
// 1 when every component of b lies within tol of a's (in units of 1.0).
int _tnwFixedTripleNearlyEqual(const tnwFixedTriple *a, const tnwFixedTriple *b, double tol);
int _tnwTripleNearlyEqual(const tnwTriple *a, const tnwTriple *b, double tol);
// 1 when F is within tol of the identity, element by element.
int _tnwFixedMatrixIsIdentity(const tnwFixedMatrix3 *f, double tol);

} // namespace tnw::detail

#endif
