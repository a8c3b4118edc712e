// Precalculation: a transform's whole per-pixel pipeline sampled into one
// device-link LUT, and the white fix that lands the entry space's white
// exactly on the exit space's white.
//
// The grid walker and the choice of grid points live in grid_sampler.h; this
// module feeds the transform's own pipeline to the walker.
#ifndef TNW_PRECALC_H
#define TNW_PRECALC_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// 1 when a grid of `points` per input, `inputs` inputs and `outputs` outputs
// is one the engine can build: points 2..255, inputs 1 or 3..8, outputs 1..16,
// node values (counted in 64 bits) within TNW_MAX_GRID_BYTES. Never reports.
int _tnwPrecalcShapeFits(int points, int inputs, int outputs);

// 0 after reporting "Grid of %d points for %d channels is too large" (points,
// inputs) when a shape otherwise in range passes TNW_MAX_GRID_BYTES; 1 for
// every other shape, which _tnwPrecalcShapeFits still judges. Creators call
// it first, so a refused size is told as such.
int _tnwPrecalcGridSizeAllowed(int points, int inputs, int outputs);

// The white fix on the transform's device-link LUT. 0 when it does not apply
// (no LUT, absolute intent or absolute proof intent, no known white on either
// side); 1 otherwise, also when nothing was patched (input curves present,
// the white between nodes). An entry space of other than 1, 3 or 4 channels
// reports "(internal) %d Channels are not supported on PatchLUT".
int _tnwFixWhiteOnLUT(tnwColorTransform *xform);

} // namespace tnw::detail

#endif
