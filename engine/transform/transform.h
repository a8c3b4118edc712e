// Transform creation: internals shared with black point detection, the
// gamut-check and proofing builders and the profile-from-transform code.
#ifndef TNW_TRANSFORM_H
#define TNW_TRANSFORM_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// The tag of each table kind for intents 0..3 (the absolute intent reads the
// relative intent's tags); 0 for an intent outside 0..3.
uint32_t _tnwDeviceToPcsTag(int intent);  // A2B0 A2B1 A2B2 A2B1
uint32_t _tnwPcsToDeviceTag(int intent);  // B2A0 B2A1 B2A2 B2A1
uint32_t _tnwPreviewTag(int intent);      // pre0 pre1 pre2 pre1

// 1 for a gray profile with kTRC, or an RGB profile with rXYZ, gXYZ, bXYZ,
// rTRC, gTRC and bTRC; 0 otherwise (any other colour space included).
int _tnwHasShaperTags(const tnwProfile *profile);

// Fits the device-link LUT's evaluation to the transform's input format,
// after the formatters changed: the 8-bit tables serve three-byte input
// only, so any other input drops them (the 16-bit tetrahedral routine and
// the folded input curves come back), and a precalculated RGB or CMY
// transform switched back to three bytes gets them again.
void _tnwFitDeviceLinkToInput(tnwColorTransform *xform);

} // namespace tnw::detail

#endif
