// Built-in profiles: helpers shared with the profiles-from-transforms code.
//
// The public constructors (null output, gray, RGB, sRGB, XYZ and Lab
// identities, the abstract BCHSW profile) are declared in tintwell.h. Each
// builds a profile without a stream whose tags are owned copies added with
// tnwAddTag, in the order that becomes the saved file's tag order.
#ifndef TNW_BUILTIN_PROFILES_H
#define TNW_BUILTIN_PROFILES_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// The manufacturer text of every built-in profile but the null output one.
constexpr const char *TNW_BUILTIN_MANUFACTURER = "(tinw internal)";

// The sRGB primaries (x, y, Y): red (0.64, 0.33, 1), green (0.30, 0.60, 1),
// blue (0.15, 0.06, 1).
extern const tnwPrimaryChromaticities TNW_SRGB_PRIMARIES;

// 1 when `space` is "XYZ " or "Lab ", else 0.
int IsPcsSpace(uint32_t space);

} // namespace tnw::detail

#endif
