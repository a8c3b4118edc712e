// Curve interpolation: evaluating a 16-bit table at a 16-bit input, forward
// in two precisions and in reverse.
//
//  - A table of n entries (n >= 2, so domain >= 1) stands for the inputs
//    i * 65535 / domain. The record and table belong to the caller.
//  - The forward routines run per channel per pixel: integers only, no
//    checks beyond the 0xFFFF shortcut. Their products of a fraction and an
//    entry difference wrap modulo 2^32 on purpose (a two-entry table 0,
//    0xFFFF reproduces every input only with the wrap); the wrap is done in
//    unsigned arithmetic.
//  - The inline helpers below are the per-pixel forms of the fixed-point
//    rules that the grid and 8-bit code share; they give exactly what
//    _tnwToFixedDomain, _tnwToFixedDomainWide and _tnwFixedInterpolate give.
#ifndef TNW_CURVE_INTERP_H
#define TNW_CURVE_INTERP_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// _tnwToFixedDomain on a value already reduced modulo 2^32: the sums wrap,
// the division truncates toward zero.
inline int32_t _tnwWrapFixedDomain(uint32_t m)
{
    int32_t q = int32_t(m + 0x7FFFu) / 0xFFFF;
    return int32_t(m + uint32_t(q));
}

// The position of v on a table of domain + 1 entries in s15.16 (cell in the
// high bits): v * domain + (v * domain + 0x7FFF) / 0xFFFF, exact. It fits in
// 32 unsigned bits for every domain below 65536.
inline uint32_t _tnwTablePosition(uint32_t v, uint32_t domain)
{
    uint64_t m = uint64_t(v) * domain;
    return uint32_t(m + (m + 0x7FFF) / 0xFFFF);
}

// The same for grids, whose domain is at most 254: 32 bits are enough.
inline uint32_t _tnwGridPosition(uint32_t v, uint32_t domain)
{
    uint32_t m = v * domain;
    return m + (m + 0x7FFF) / 0xFFFF;
}

// lo + ((t * (hi - lo) + 0x8000) >> 16) with a 64-bit product: the rule of
// _tnwFixedInterpolate for 16-bit operands.
inline int32_t _tnwLerpFixed(uint32_t t, int32_t lo, int32_t hi)
{
    int64_t p = (int64_t(t) * (hi - lo) + 0x8000) >> 16;
    return int32_t(lo + p);
}

// The bodies of _tnwInterpolateCurve16 and _tnwInterpolateCurveFixed, inline
// for the specialised pixel loops; the out-of-line routines call these.
inline uint16_t _tnwCurveStep16(uint16_t v, const uint16_t table[], uint32_t domain)
{
    if (v == 0xFFFF)
        return table[domain];
    uint32_t x = _tnwTablePosition(v, domain);
    uint32_t k = x >> 16;
    uint32_t r = x & 0xFFFF;
    int32_t y0 = table[k];
    int32_t d = int32_t(table[k + 1]) - y0;

    // r * |d| reaches 0xFFFE0001 and wraps: that wrap is part of the rounding.
    int32_t step;
    if (d >= 0) {
        uint32_t m = uint32_t(_tnwWrapFixedDomain(r * uint32_t(d)));
        step = int32_t(m + 0x8000u) >> 16;
    } else {
        uint32_t m = uint32_t(_tnwWrapFixedDomain(r * uint32_t(-d)));
        step = int32_t(0x8000u - m) >> 16;
    }
    return uint16_t(uint32_t(y0) + uint32_t(step));
}

inline int32_t _tnwCurveStepFixed(uint16_t v, const uint16_t table[], uint32_t domain)
{
    if (v == 0xFFFF)
        return table[domain];
    uint32_t x = _tnwTablePosition(v, domain);
    uint32_t k = x >> 16;
    return _tnwLerpFixed(x & 0xFFFF, table[k], table[k + 1]);
}

// samples = n, inputs = outputs = 1, domain = n - 1; strides, routine and
// grid8 are cleared.
void _tnwInitCurveParams(int n, tnwCurveParams *params);

// Forward interpolation with the 32-bit wrapping rounding; the low 16 bits.
uint16_t _tnwInterpolateCurve16(uint16_t v, const uint16_t table[], const tnwCurveParams *params);

// Forward interpolation, y0 + (((y1 - y0) * r + 0x8000) >> 16) with a 64-bit
// product; not clamped.
int32_t _tnwInterpolateCurveFixed(uint16_t v, const uint16_t table[], const tnwCurveParams *params);

// The input at which the table reaches y: bisection, then a secant in the
// cell found. Every probe stays in 0..65535 and every index in the table.
uint16_t _tnwSolveCurve16(uint16_t y, const uint16_t table[], const tnwCurveParams *params);

// floor(65535 * i / (n - 1) + 0.5): the input that entry or node i of n
// stands for (0 when n is 1).
uint16_t _tnwQuantizeWord(double i, int n);

// 1 when a table of n entries can be interpolated (n >= 2); otherwise reports
// "Unsupported curve of %d entries" (TNW_SEV_FATAL) and returns 0.
int _tnwCheckCurveEntries(int n);

} // namespace tnw::detail

#endif
