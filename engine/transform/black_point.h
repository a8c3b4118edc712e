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

// The perceptual reference medium black point of version 4 (D50 relative).
constexpr tnwXYZ TNW_PERCEPTUAL_BLACK = {0.00336, 0.0034731, 0.00287};
// A detected black lighter than this L* is taken at it.
constexpr double TNW_BLACK_MAX_LIGHTNESS = 50.0;

// The general method: the profile's device black sent through a transform to
// Lab at `intent`, limited to L* 50 and made neutral, then adapted from D50 to
// the media white unless the intent is absolute or flags hold
// TNW_BLACKPOINT_D50. 1, or 0 with (0, 0, 0).
int BlackPointByTransform(tnwProfile *profile, int intent, tnwXYZ *black, uint32_t flags);

#endif
