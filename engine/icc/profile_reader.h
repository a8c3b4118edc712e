// Opening profiles: the header and tag directory, the opens from memory and
// from a file, the calibration date and the colorant XYZs.
//
// The bounds-checked access to tag bytes that every tag reader goes through,
// and the media points every open derives, belong to the profile record
// (icc/profile.h), which this header brings along for the tag readers.
#ifndef TNW_PROFILE_READER_H
#define TNW_PROFILE_READER_H

#include <cstddef>
#include <cstdint>

#include "icc/profile.h"
#include "tintwell.h"

namespace tnw::detail {

// The profile's header size and the bytes of one directory entry.
constexpr uint32_t TNW_HEADER_SIZE = 128;
constexpr uint32_t TNW_TAG_ENTRY_SIZE = 12;

// rXYZ, gXYZ and bXYZ (wrong types reported): 1 when all three were read.
int ReadColorantXYZs(tnwXYZ dest[3], tnwProfile *profile);

// Closes the stream, frees the owned tag copies and the record, writing
// nothing; NULL is accepted. The release routine does this after its save.
void _tnwDiscardProfile(tnwProfile *profile);

} // namespace tnw::detail

#endif
