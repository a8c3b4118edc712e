// White points and chromatic adaptation: module internals shared with the
// PCS stages and black point detection.
//
// The public routines (chromaticity conversions, Bradford adaptation, the
// matrix of a set of primaries, the daylight locus) are declared in
// tintwell.h; none allocates or keeps state.
#ifndef TNW_WHITE_POINT_H
#define TNW_WHITE_POINT_H

#include "tintwell.h"

namespace tnw::detail {

// The published Bradford cone-response matrix (four decimals).
const tnwMatrix3 *_tnwBradfordMatrix();

// Range of tnwWhitePointFromTemp, in kelvin, both ends accepted.
constexpr int TNW_DAYLIGHT_MIN_KELVIN = 4000;
constexpr int TNW_DAYLIGHT_MAX_KELVIN = 25000;

} // namespace tnw::detail

#endif
