// Shaper-matrix: three tone curves and a 3x3 matrix in fixed point, the
// compact pipeline of matrix-based profiles, in three directions (device to
// PCS, PCS to device, and combined RGB to RGB).
//
//  - Device to PCS gives 1.15 XYZ (1.0 is 0x8000); PCS to device takes it.
//  - Per-pixel evaluation is integer-only; linear curve sets and an identity
//    matrix are skipped by flags set at construction.
//  - A curve's output enters the matrix on the 0..0xFFFF scale while an input
//    without curves is scaled to 0..0x10000, so white is 0x7FFF with curves
//    and 0x8000 without; later white fixes rely on that.
#ifndef TNW_SHAPER_MATRIX_H
#define TNW_SHAPER_MATRIX_H

#include <cstdint>

#include "tintwell.h"

// Copies three curves into tables of one count (the longest; shorter curves
// are resampled) and sets params for it. Returns -1 when memory runs out
// (tables already made stay in `tables`), 1 when some table is not linear,
// 0 when all three are; -2 after a report for a missing curve or one of
// fewer than 2 entries (nothing allocated).
int CopyShaperCurves(tnwGammaTable *const curves[3], uint16_t *tables[3], tnwCurveParams *params);

// The combined form's per-channel steps for every input they can see, exactly
// as tnwApplyShaperMatrix computes them:
//   input8[i][b]      the matrix input X_i for the byte b (read as b * 257);
//   product8[j][b][i] matrix element (i, j) times X_j of the byte b, the
//                     64-bit product that _tnwFixedMatrixApply sums;
//   output[i][z]      out_i for the clamped matrix result z.
struct tnwShaperLookup {
    int32_t input8[3][256];
    uint64_t product8[3][256][3];
    uint16_t output[3][65536];
};

// The lookup of a combined shaper, built on the first call and kept in the
// shaper; NULL when memory runs out (unreported: callers take the general
// path) or when the shaper is not the combined form.
const tnwShaperLookup *_tnwShaperLookup(tnwShaperMatrix *shaper);

#endif
