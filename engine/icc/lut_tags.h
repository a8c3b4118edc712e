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

// The channel counts a LUT tag must have in `profile`: 1 with *inputs and
// *outputs set, or 0 when the tag's role fixes neither (any other tag).
// A2Bx: the colour space's channels to the PCS's (3; a device link's PCS
// field names its output space); B2Ax the reverse; gamt 3 -> 1; pre0..2 and
// abstract tables 3 -> 3.
int _tnwLUTRoleChannels(const tnwProfile *profile, uint32_t signature, int *inputs, int *outputs);

#endif
