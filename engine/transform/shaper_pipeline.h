// Shaper pipelines of a transform: shaper-matrices built from a gray or RGB
// profile's tone-curve and colorant tags, for a side without a usable LUT.
//
// The shaper side always works in XYZ, also for a gray profile whose PCS is
// Lab: its kTRC is then read as L* and turned into XYZ curves here. The
// builders report nothing themselves (the tag readers report missing tags);
// every curve they read is released on every path.
#ifndef TNW_SHAPER_PIPELINE_H
#define TNW_SHAPER_PIPELINE_H

#include "tintwell.h"

// Entries of the gray lightness curves.
constexpr int TNW_GRAY_LIGHTNESS_ENTRIES = 4096;

// Reads `gray` as L* (65535 is L* 100) and fills out[0..2] with new curves of
// X / 0.9642, Y and Z / 0.8249 of (L*, 0, 0) under D50, so that white gives
// 65535 in each. The caller owns the curves; on failure (no memory, a curve
// of fewer than 2 entries) all three are NULL.
void BuildGrayLightnessCurves(const tnwGammaTable *gray, tnwGammaTable *out[3]);

#endif
