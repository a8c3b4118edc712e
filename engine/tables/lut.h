// The staged 16-bit LUT: construction, stage setters, evaluation, copying,
// destruction and the Newton inverse.
//
//  - Curve tables, grids and 8-bit tables are malloc'd blocks owned by the
//    LUT; code that fills a tnwLUT directly must allocate them the same way.
//  - tnwApplyLUT runs per pixel: integer arithmetic, stage flags tested in a
//    fixed order, 16-channel working arrays on the stack.
#ifndef TNW_LUT_H
#define TNW_LUT_H

#include <cstddef>
#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// 1 when a grid of `points` points per input, `inputs` inputs and `outputs`
// outputs is one the interpolators can run: points 2..255, inputs 1 or 3..8
// (else "Unsupported restoration (%d channels)"), outputs 1..16, and at most
// TNW_MAX_GRID_BYTES. Otherwise reports (TNW_SEV_FATAL) and returns 0. The
// node value count (points^inputs * outputs) goes to *values when not NULL.
int _tnwCheckGridShape(int points, int inputs, int outputs, uint64_t *values);

} // namespace tnw::detail

#endif
