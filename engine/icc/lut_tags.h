// LUT tag reader: lut8, lut16, lutAtoB and lutBtoA into a staged tnwLUT.
//
// Before a table is allocated the reader knows it fits: channel counts at
// most 16 and matching the tag's role in the profile, grids of 1 or 3..8
// inputs with 2..255 points (0: no grid) and the same points along every
// input, element offsets inside the tag, and every count times its element
// size within the bytes the tag has left. tnwReadLUTTag is public.
#ifndef TNW_LUT_TAGS_H
#define TNW_LUT_TAGS_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

} // namespace tnw::detail

#endif
