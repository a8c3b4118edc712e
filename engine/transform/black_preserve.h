// Black-preserving precalculation of CMYK-to-CMYK transforms.
//
// Through the PCS a CMYK-to-CMYK transform rebuilds black from all four
// inks. Here the device link is sampled so that black follows a
// black-to-black tone curve matched on lightness between the two profiles:
//
//   mode                          pure K (C = M = Y = 0)   any other colour
//   TNW_PRESERVE_BLACK_INK_ONLY   (0, 0, 0, curve(K))      the ordinary result
//   TNW_PRESERVE_FULL_K_PLANE     (0, 0, 0, curve(K))      K := curve(K); C, M, Y
//                                                          searched for the input's
//                                                          Lab, then held to the
//                                                          output's total ink
//
// Nothing here reports: every missing piece (spaces other than CMYK, a
// falling black curve, no device-to-PCS tag of the intent in the output, a
// PCS other than Lab for the K-plane search, a grid the engine cannot hold,
// a helper transform that cannot be made, no memory) gives NULL with
// everything released, and creation precalculates the ordinary way. Helper
// transforms are made with reports switched off, the error action being put
// back on every path.
#ifndef TNW_BLACK_PRESERVE_H
#define TNW_BLACK_PRESERVE_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// Entries of the black tone curve.
constexpr int TNW_BLACK_CURVE_ENTRIES = 256;

// A 4-in, 4-out device link keeping the black of a CMYK-to-CMYK transform,
// or NULL. The transform keeps its formatters.
tnwLUT *_tnwPrecalculateBlackPreserving(tnwColorTransform *xform, uint32_t flags);

// The input's K mapped to the output's K of equal lightness, as a new curve
// of n entries (256 from tnwComposeGamma), or NULL when a side is not CMYK,
// a helper transform cannot be made, or the curve falls anywhere.
tnwGammaTable *_tnwBuildBlackToneCurve(tnwColorTransform *xform, int n);

// Scales cyan, magenta and yellow of `cmyk` by one factor so that the total
// of the four stays within `limit` (a sum of four 16-bit channels); black is
// untouched. With no cyan, magenta or yellow there is nothing to scale.
void ScaleInkToLimit(uint16_t cmyk[4], double limit);

} // namespace tnw::detail

#endif
