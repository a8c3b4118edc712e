// The generic grid sampler and the choice of grid points.
//
// tnwSampleLUTGrid walks every node of a LUT grid and lets a callback fill
// it; precalculation, proof and gamut grids, black-preserving and
// multiprofile links, built-in abstract profiles and the PostScript tables
// all sample their grids through it.
#ifndef TNW_GRID_SAMPLER_H
#define TNW_GRID_SAMPLER_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// Grid points per input for a transform from `space` under transform flags:
// the explicit grid size (bits 16..23) when nonzero, else by channel count
// and resolution flags (high resolution wins over low).
int _tnwChooseGridPoints(uint32_t space, uint32_t flags);

// base to the power exponent (1 or more; an exponent below 1 gives 1), by
// repeated multiplication. Callers pass shapes already checked against the
// grid size cap, so the product fits.
int IntPowerPositive(int base, int exponent);

} // namespace tnw::detail

#endif
