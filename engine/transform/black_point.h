// Black point detection: the darkest colour a profile reproduces for an
// intent, measured through small transforms to the built-in Lab identity
// profile (D50), or the fixed perceptual black of version 4.
//
// Nothing here reports on its own: a profile that cannot give a black point
// yields (0, 0, 0) and 0.
#ifndef TNW_BLACK_POINT_H
#define TNW_BLACK_POINT_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// The perceptual reference medium black point of version 4 (D50 relative).
constexpr tnwXYZ TNW_PERCEPTUAL_BLACK = {0.00336, 0.0034731, 0.00287};
// A detected black lighter than this L* is taken at it.
constexpr double TNW_BLACK_MAX_LIGHTNESS = 50.0;

} // namespace tnw::detail

#endif
