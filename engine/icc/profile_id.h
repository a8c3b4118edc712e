// Profile ID: the MD5 digest (RFC 1321) that a version 4 header carries in
// bytes 84 to 99, computed over the whole profile with the header's flags
// (44..47), rendering intent (64..67) and profile ID (84..99) set to zero.
#ifndef TNW_PROFILE_ID_H
#define TNW_PROFILE_ID_H

#include <cstddef>
#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// The MD5 digest of `size` bytes at `data` into digest[0..15].
void _tnwMD5(const uint8_t *data, size_t size, uint8_t digest[16]);

// The profile ID of the profile bytes at `bytes` (`size` of them, at least
// the 128-byte header) into id[0..15]; the bytes themselves are not changed.
// 0 when there is no whole header or no memory for the work copy.
int _tnwComputeProfileID(const uint8_t *bytes, size_t size, uint8_t id[TNW_PROFILE_ID_SIZE]);

// 1 when all 16 ID bytes are zero (no ID recorded).
int _tnwProfileIDIsZero(const uint8_t id[TNW_PROFILE_ID_SIZE]);

} // namespace tnw::detail

#endif
