// Grid interpolation: evaluating a LUT grid at a point of 16-bit inputs.
//
//  - _tnwConfigureGrid fills a tnwCurveParams with the grid's strides and
//    picks the routine by input count; callers then go through
//    params->routine. The routines check nothing and never allocate.
//  - Arithmetic is 32-bit two's complement: the weighted sums of the
//    tetrahedral and trilinear routines wrap modulo 2^32 (done unsigned), the
//    division truncates toward zero, 16-bit results keep their low bits.
//  - The kernels below are templates shared with the 8-bit routine and the
//    specialised pixel loops, so that all give the same bits from one
//    arithmetic.
#ifndef TNW_GRID_INTERP_H
#define TNW_GRID_INTERP_H

#include <cstdint>

#include "tables/curve_interp.h"
#include "tintwell.h"

namespace tnw::detail {

// Fills params for a grid of samples points per input; strides[0] = outputs,
// strides[k] = strides[k - 1] * samples. The routine: 1 input GridInterp1;
// 3 inputs GridTetrahedral16 when tetrahedral is nonzero, else
// GridTrilinear16; 4..8 inputs GridInterp4..GridInterp8. Any other count
// reports "Unsupported restoration (%d channels)" (TNW_SEV_FATAL), keeps the
// previous routine and returns 0; otherwise 1.
int _tnwConfigureGrid(int samples, int inputs, int outputs, int tetrahedral, tnwCurveParams *params);

// _tnwConfigureGrid with tetrahedral 0.
int _tnwConfigureGridDefault(int samples, int inputs, int outputs, tnwCurveParams *params);

void GridInterp1(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p);
void GridTrilinear16(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p);
void GridTetrahedral16(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p);
void GridInterp4(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p);
void GridInterp5(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p);
void GridInterp6(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p);
void GridInterp7(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p);
void GridInterp8(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p);

// The tetrahedron of one cell: the path c0 -> a -> b -> c through the cube
// and the fractions r1 >= r2 >= r3 that weight its three edges.
//
// Every row of the tetrahedral table is such a path, taken along the axes in
// decreasing order of their fractions; where fractions tie, the neighbouring
// rows give the same weighted sum (modulo 2^32), so sorting the axes by
// fraction reproduces the table's results exactly whichever tie-break is
// used. The sort is done with masks, not branches: the fractions of random
// pixels would defeat a branch predictor.
struct tnwTetraPath {
    int32_t a, b, c;
    uint32_t r1, r2, r3;
};

inline void _tnwSortPair(uint32_t &r1, int32_t &o1, uint32_t &r2, int32_t &o2)
{
    uint32_t swap = 0u - uint32_t(r1 < r2);
    uint32_t t = (r1 ^ r2) & swap;
    r1 ^= t;
    r2 ^= t;
    uint32_t u = (uint32_t(o1) ^ uint32_t(o2)) & swap;
    o1 = int32_t(uint32_t(o1) ^ u);
    o2 = int32_t(uint32_t(o2) ^ u);
}

// x1, y1, z1: offsets of the upper node along inputs 0, 1, 2 (0 on the last
// node); rx, ry, rz: the fractions.
inline tnwTetraPath _tnwTetraPathOf(int32_t x1, int32_t y1, int32_t z1, uint32_t rx, uint32_t ry, uint32_t rz)
{
    uint32_t r1 = rx, r2 = ry, r3 = rz;
    int32_t o1 = x1, o2 = y1, o3 = z1;
    _tnwSortPair(r1, o1, r2, o2);
    _tnwSortPair(r2, o2, r3, o3);
    _tnwSortPair(r1, o1, r2, o2);
    return {o1, o1 + o2, o1 + o2 + o3, r1, r2, r3};
}

// Each output of the cell at `cell`: c0 + (S + 0x7FFF) / 0xFFFF, S wrapping
// in 32 bits, the quotient truncated toward zero, the sum kept to 16 bits.
//
// The kernels from here on are the one arithmetic of the grid routines and
// of the specialised pixel loops: kOutputs > 0 fixes the output count (the
// loops, whose channel loop then unrolls), 0 takes it from `outputs` (the
// routines).
template <int kOutputs = 0>
inline void _tnwTetraEvaluate(const uint16_t *cell, const tnwTetraPath &t, uint16_t out[], int outputs)
{
    const int n = kOutputs > 0 ? kOutputs : outputs;
    for (int i = 0; i < n; i++) {
        uint32_t c0 = cell[i], ca = cell[t.a + i], cb = cell[t.b + i], cc = cell[t.c + i];
        uint32_t s = (ca - c0) * t.r1 + (cb - ca) * t.r2 + (cc - cb) * t.r3;
        int32_t q = int32_t(s + 0x7FFFu) / 0xFFFF;
        out[i] = uint16_t(c0 + uint32_t(q));
    }
}

// The tetrahedral step for one cell (GridTetrahedral16 and GridTetrahedral8).
template <int kOutputs = 0>
inline void _tnwTetrahedralCell(const uint16_t *cell, int32_t x1, int32_t y1, int32_t z1,
                                uint32_t rx, uint32_t ry, uint32_t rz, uint16_t out[],
                                int outputs)
{
    _tnwTetraEvaluate<kOutputs>(cell, _tnwTetraPathOf(x1, y1, z1, rx, ry, rz), out, outputs);
}

// One input's place on the grid: the offset of its lower node, the step to
// the upper node (0 on 0xFFFF, which sits exactly on the last node) and the
// fraction between them.
struct tnwGridAxis {
    int32_t lower;
    int32_t upper;
    uint32_t r;
};

inline tnwGridAxis _tnwPlaceOnGrid(uint16_t v, uint32_t domain, int32_t stride)
{
    const uint32_t x = _tnwGridPosition(v, domain);
    return {int32_t((x >> 16) * uint32_t(stride)), v != 0xFFFF ? stride : 0, x & 0xFFFF};
}

// Three 16-bit inputs, tetrahedral; sx, sy, sz are the strides of inputs
// 0, 1, 2 (strides[2], strides[1], strides[0]).
template <int kOutputs = 0>
inline void _tnwTetrahedral16(const uint16_t in[], uint16_t out[], const uint16_t *grid, uint32_t domain,
                              int32_t sx, int32_t sy, int32_t sz, int outputs)
{
    const tnwGridAxis x = _tnwPlaceOnGrid(in[0], domain, sx), y = _tnwPlaceOnGrid(in[1], domain, sy),
                      z = _tnwPlaceOnGrid(in[2], domain, sz);
    _tnwTetrahedralCell<kOutputs>(grid + x.lower + y.lower + z.lower, x.upper, y.upper, z.upper, x.r, y.r,
                                  z.r, out, outputs);
}

// lerp(a, b, t) = a + (((b - a) * t + 0x8000) >> 16), the product wrapping
// in 32 bits, kept to 16 bits.
inline uint32_t _tnwLerp16(uint32_t a, uint32_t b, uint32_t t)
{
    const uint32_t p = (b - a) * t + 0x8000u;
    return (a + uint32_t(int32_t(p) >> 16)) & 0xFFFF;
}

// Three 16-bit inputs, trilinear; strides as for _tnwTetrahedral16.
template <int kOutputs = 0>
inline void _tnwTrilinear16(const uint16_t in[], uint16_t out[], const uint16_t *grid, uint32_t domain,
                            int32_t sx, int32_t sy, int32_t sz, int outputs)
{
    const tnwGridAxis x = _tnwPlaceOnGrid(in[0], domain, sx), y = _tnwPlaceOnGrid(in[1], domain, sy),
                      z = _tnwPlaceOnGrid(in[2], domain, sz);
    const uint16_t *c = grid + x.lower + y.lower + z.lower;
    const int32_t x1 = x.upper, y1 = y.upper, z1 = z.upper;
    const int n = kOutputs > 0 ? kOutputs : outputs;
    for (int i = 0; i < n; i++) {
        const uint32_t a = _tnwLerp16(_tnwLerp16(c[i], c[x1 + i], x.r), _tnwLerp16(c[y1 + i], c[x1 + y1 + i], x.r),
                                      y.r);
        const uint32_t b = _tnwLerp16(_tnwLerp16(c[z1 + i], c[x1 + z1 + i], x.r),
                                      _tnwLerp16(c[y1 + z1 + i], c[x1 + y1 + z1 + i], x.r), y.r);
        out[i] = uint16_t(_tnwLerp16(a, b, z.r));
    }
}

// Four 16-bit inputs: the tetrahedral cell of inputs 1..3, found once, in
// the two slabs along input 0, blended by input 0's fraction. sk, sx, sy, sz
// are strides[3], strides[2], strides[1], strides[0].
template <int kOutputs = 0>
inline void _tnwInterp4(const uint16_t in[], uint16_t out[], const uint16_t *grid, uint32_t domain, int32_t sk,
                        int32_t sx, int32_t sy, int32_t sz, int outputs)
{
    const tnwGridAxis k = _tnwPlaceOnGrid(in[0], domain, sk);
    const tnwGridAxis x = _tnwPlaceOnGrid(in[1], domain, sx), y = _tnwPlaceOnGrid(in[2], domain, sy),
                      z = _tnwPlaceOnGrid(in[3], domain, sz);
    const tnwTetraPath path = _tnwTetraPathOf(x.upper, y.upper, z.upper, x.r, y.r, z.r);
    const uint16_t *lower = grid + k.lower + x.lower + y.lower + z.lower;
    constexpr int kSlab = kOutputs > 0 ? kOutputs : TNW_MAX_LUT_CHANNELS;
    uint16_t a[kSlab], b[kSlab];
    _tnwTetraEvaluate<kOutputs>(lower, path, a, outputs);
    _tnwTetraEvaluate<kOutputs>(lower + k.upper, path, b, outputs);
    const int n = kOutputs > 0 ? kOutputs : outputs;
    for (int i = 0; i < n; i++)
        out[i] = uint16_t(_tnwLerpFixed(k.r, a[i], b[i]));
}

} // namespace tnw::detail

#endif
