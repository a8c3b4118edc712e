// PCS conversions shared between engine modules: the two 16-bit converters
// the PCS stages run between XYZ 1.15 and version 2 Lab, and the clamps of
// their encoded results.
//
// Both converters work against D50, never fail and never report. Every
// input code is valid, so they take no error path at all.
#ifndef TNW_PCS_CONVERT_H
#define TNW_PCS_CONVERT_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// XYZ 1.15 codes to version 2 Lab codes. (0, 0, 0) gives (0, 0x8000, 0x8000).
// An encoded L* above 0xFF00 becomes 0xFF00, except that exactly 0xFFFF is
// passed through unchanged; a* and b* are clamped to 0..0xFFFF.
void _tnwLab16FromXYZ16(const uint16_t xyz[3], uint16_t lab[3]);

// Version 2 Lab codes to XYZ 1.15 codes, each rounded and clamped to
// 0..0xFFFF. L* code 0 gives (0, 0, 0) whatever a* and b* are.
void _tnwXYZ16FromLab16(const uint16_t lab[3], uint16_t xyz[3]);

// The clamps of an encoded result: 0xFFFF stays 0xFFFF; for L* other values
// above 0xFF00 become 0xFF00; for a* and b* negative values become 0 and
// values above 0xFFFF become 0xFFFF. Smaller values pass unchanged.
int _tnwClampEncodedL(int v);
int _tnwClampEncodedAB(int v);

} // namespace tnw::detail

#endif
