// Multiprofile transforms: a chain of profiles joined through the PCS and
// sampled into one device-link LUT held by a container transform.
//
// Each profile becomes one single-step 16-bit transform (per-pixel pipeline,
// no cache); steps meet in the PCS through built-in Lab and XYZ identity
// profiles. The container is a null transform for the caller's formats that
// receives the sampled LUT; its own flags stay TNW_XF_NULL, so its worker is
// always the cached precalculated one, never a gamut check.
//
// How a profile joins the chain, given the current space (a device space,
// XYZ or Lab):
//   device link               always forwards: its colour space in, its PCS
//                             out; the colour space must be the current one
//   current space a device    forwards: the profile to the identity of its PCS
//   current space XYZ or Lab  backwards: the identity of the current space to
//                             the profile, whose colour space comes out
#ifndef TNW_MULTIPROFILE_H
#define TNW_MULTIPROFILE_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

} // namespace tnw::detail

#endif
