// 8-bit LUT tables: a three-input tetrahedral routine for 8-bit inputs that
// looks each input's cell and fraction up instead of computing them.
//
//  - An 8-bit sample b arrives as b * 257; only its high byte is used.
//  - The upper node along an input is taken from the node position, so a
//    folded input curve that reaches 0xFFFF before byte 255 never addresses
//    past the grid, and every result equals GridTetrahedral16 on the same
//    (curve-mapped) inputs.
#ifndef TNW_LUT8_H
#define TNW_LUT8_H

#include <cstdint>

#include "tables/grid_interp.h"
#include "tintwell.h"

namespace tnw::detail {

// Three 8-bit inputs (as b * 257) through the tables: the one arithmetic of
// GridTetrahedral8 and the specialised loops (kOutputs as for the kernels of
// grid_interp.h).
template <int kOutputs = 0>
inline void _tnwTetrahedral8(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwGrid8Tables *t,
                             int outputs)
{
    const unsigned a = in[0] >> 8, b = in[1] >> 8, c = in[2] >> 8;
    _tnwTetrahedralCell<kOutputs>(grid + t->X0[a] + t->Y0[b] + t->Z0[c], t->X1[a], t->Y1[b], t->Z1[c], t->RX[a],
                                  t->RY[b], t->RZ[c], out, outputs);
}

// The grid routine that tnwPrepareLUT8Bit installs (uses params->grid8).
void GridTetrahedral8(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *params);

// Undoes tnwPrepareLUT8Bit, for inputs that are not bytes: frees the 8-bit
// tables, puts back GridTetrahedral16 and, when the LUT holds input curves,
// TNW_LUT_CURVES_IN (the curves attached with tnwAttachLUTCurves are the
// ones folded). A LUT without 8-bit tables is left alone. Returns lut.
tnwLUT *_tnwDropLUT8Bit(tnwLUT *lut);

} // namespace tnw::detail

#endif
