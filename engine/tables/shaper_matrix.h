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

namespace tnw::detail {

} // namespace tnw::detail

// Declared in tintwell.h, so it stays a global name.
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

namespace tnw::detail {

// The lookup of a combined shaper, built on the first call and kept in the
// shaper; NULL when memory runs out (unreported: transform creation calls it
// and fails with its own report) or when the shaper is not the combined form.
const tnwShaperLookup *_tnwShaperLookup(tnwShaperMatrix *shaper);

} // namespace tnw::detail

#endif
