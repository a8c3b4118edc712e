// Tone curves: record, parametric builder, inversion, composition, exponent
// estimate and the recipe checksum.
//
//  - A curve is one allocation: the record, then its entries.
//  - Entries are computed in doubles once per profile or transform.
#ifndef TNW_TONE_CURVES_H
#define TNW_TONE_CURVES_H

#include <cstddef>
#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// The checksum of a curve's type, ten parameters, count and entries (each
// number least significant byte first), register complemented at the end.
uint32_t _tnwGammaChecksum(const tnwGammaTable *curve);

// One pass of the checksum register over `count` bytes, bits most
// significant first, polynomial 0x04C11DB7, the data bit entering at the
// low end.
uint32_t ChecksumUpdate(uint32_t reg, const uint8_t bytes[], size_t count);

// 1 when no entry is greater than the next (fewer than two entries: 1).
int CurveNeverDecreases(const tnwGammaTable *curve);

} // namespace tnw::detail

#endif
