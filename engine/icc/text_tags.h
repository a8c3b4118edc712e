// Text tags and profile information: the text body reader shared by the
// text getters, the profile sequence reader and the gamut tag reader.
#ifndef TNW_TEXT_TAGS_H
#define TNW_TEXT_TAGS_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// Buffer size of the text getters: texts of at most 511 characters.
constexpr int TNW_TEXT_LIMIT = TNW_PROFILE_TEXT;
// The most records a gmtA tag may hold.
constexpr uint32_t TNW_MAX_GAMUT_STRUCTURES = 255;

} // namespace tnw::detail

#endif
