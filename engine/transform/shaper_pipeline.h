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

namespace tnw::detail {

// Entries of the gray lightness curves.
constexpr int TNW_GRAY_LIGHTNESS_ENTRIES = 4096;

} // namespace tnw::detail

#endif
