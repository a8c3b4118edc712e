// Device-link style profiles built in memory: profiles made from transforms,
// the ink-limiting link and the linearization link.
//
// The results are ordinary built profiles: no stream, every tag an owned
// copy, released with tnwReleaseProfile and saved with the profile writer.
//
// Class of a profile made from a transform with TNW_XF_GUESS_CLASS, by
// whether the entry space E and the exit space X are XYZ or Lab:
//   E device, X device   link   colour space E, PCS X, LUT as A2B0
//   E device, X PCS      scnr   colour space E, PCS X, LUT as A2B0
//   E PCS,    X PCS      abst   colour space E, PCS X, LUT as A2B0
//   E PCS,    X device   prtr   colour space X, PCS E, LUT as B2A0
#ifndef TNW_DEVICE_LINKS_H
#define TNW_DEVICE_LINKS_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// The ink-limiting link's grid points per input.
constexpr int TNW_INK_LIMIT_POINTS = 17;
// The most ink, in percent: four channels at 100 %.
constexpr double TNW_INK_LIMIT_MAX = 400.0;
// One percent of coverage on the 16-bit channel scale.
constexpr double TNW_INK_PERCENT_UNIT = 655.35;

// Grid sampler for a CMYK node with a pointer to the limit (double,
// percent) as cargo: when c + m + y + k exceeds the limit, cyan, magenta
// and yellow are scaled by 1 - excess / (c + m + y) (never below 0; 0 when
// there is no cyan, magenta or yellow to scale); black passes unchanged.
// Always 1.
int LimitInkSampler(uint16_t in[16], uint16_t out[16], void *cargo);

} // namespace tnw::detail

#endif
