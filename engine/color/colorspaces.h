// Colour-space tables: private part.
#ifndef TNW_COLORSPACES_H
#define TNW_COLORSPACES_H

#include "tintwell.h"

namespace tnw::detail {

// The white codes of `space` as tnwColorSpaceWhiteBlack gives them, or a
// constant array of 16 zero codes for every space without a fixed white.
// Never NULL; the caller must not change the codes.
const uint16_t *_tnwColorSpaceWhite(uint32_t space);

} // namespace tnw::detail

#endif
