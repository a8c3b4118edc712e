// Pieces of PostScript text shared by the CSA and CRD generators: the
// rendering intent line, the black and white point lines, tone curves as
// procedures and the CIE-based colour space arrays.
//
// Every literal here is the system's external format, passed to PsPrintf as
// it stands ("%%" writes one percent sign).
#ifndef TNW_PS_PIECES_H
#define TNW_PS_PIECES_H

#include <cstdint>

#include "ps_buffer.h"
#include "tintwell.h"

namespace tnw::detail {

// The 16-bit device format of n channels (1..15) with no colour space.
constexpr tnwPixelFormat PsDeviceFormat(int n)
{
    return TNW_FMT_CHANNELS(n) | TNW_FMT_SAMPLE(2);
}

// "/RenderingIntent (...)" with the intent's name, "Undefined" outside 0..3.
void PsPutIntent(PsBuffer *buffer, int intent);

// "/BlackPoint [...]" with `black`, then "/WhitePoint [...]" with D50.
void PsPutWhiteBlack(PsBuffer *buffer, const tnwXYZ *black);

// 1 when the intent is 0..3; else reports "Unsupported intent %d" and gives 0.
int PsCheckIntent(int intent);

} // namespace tnw::detail

#endif
