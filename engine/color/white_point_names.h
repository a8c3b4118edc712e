// White point naming: known illuminants, Robertson's correlated colour
// temperature, or the raw values. The public routine is tnwDescribeWhitePoint.
#ifndef TNW_WHITE_POINT_NAMES_H
#define TNW_WHITE_POINT_NAMES_H

#include "tintwell.h"

namespace tnw::detail {

// Squared xy distance within which a white takes an illuminant's name.
constexpr double TNW_WHITE_MATCH_TOLERANCE = 5e-6;

// The correlated colour temperature of chromaticity (x, y) by Robertson's
// method: 1 with *kelvin set, or 0 when the point lies outside the
// isotemperature lines (no sign change) or the temperature is not positive.
int _tnwRobertsonTemperature(double x, double y, double *kelvin);

} // namespace tnw::detail

#endif
