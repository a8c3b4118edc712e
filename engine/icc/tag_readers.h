// Curve, matrix and colorant tag readers, and the curve body reader shared
// with the LUT tag reader.
#ifndef TNW_TAG_READERS_H
#define TNW_TAG_READERS_H

#include <cstdint>

#include "icc/profile_reader.h"
#include "tintwell.h"

namespace tnw::detail {

// Entries of the curves built from a gamma or a parametric body.
constexpr int TNW_CURVE_BODY_ENTRIES = 4096;

// Reads a curv or para body at the stream's current position (its type
// header) inside `span` (the tag `signature`, named in reports). A new curve,
// or NULL after "Unknown parametric curve type '%d' found.", "Bad tag
// signature '%lx' found.", a count the tag cannot hold, or a failed Read.
// A table of more than 65530 entries is resampled to 65530.
tnwGammaTable *ReadCurveBody(tnwProfile *profile, const tnwTagSpan *span, uint32_t signature);

} // namespace tnw::detail

#endif
