// Tag store: placing owned in-memory copies of tags into a profile's
// directory, and tnwAddTag.
//
// The copies themselves (their kinds, allocation, lookup and freeing) belong
// to the profile record (icc/profile.h), which this header brings along.
//
//  - An entry of signature 0 is an anonymous block (the tables of a stored
//    LUT); it is never found by signature and never written as a tag.
//  - The size recorded in the directory is the size of the in-memory copy.
#ifndef TNW_TAG_STORE_H
#define TNW_TAG_STORE_H

#include <cstddef>
#include <cstdint>

#include "icc/profile.h"
#include "tintwell.h"

namespace tnw::detail {

// The generic store: replaces the copy of `signature` (keeping the entry's
// place and stream offset) or appends a new entry, then copies `size` bytes
// of `data` as a block of kind TNW_COPY_BLOCK. NULL when nothing was stored:
// "Too many tags (%d)" with 100 when a new entry does not fit in 99, or no
// memory (unreported).
void *_tnwStoreTag(tnwProfile *profile, uint32_t signature, size_t size, const void *data);

// Typed stores: 1 stored, 0 not stored.
int _tnwStoreTextTag(tnwProfile *profile, uint32_t signature, const char *text);
int _tnwStoreMatrixTag(tnwProfile *profile, uint32_t signature, const tnwMatrix3 *matrix);

// Stores an anonymous block (signature 0) and returns the copy; NULL data or
// size 0 stores nothing and gives NULL.
void *StoreOwnedBlock(tnwProfile *profile, const void *data, size_t size);

} // namespace tnw::detail

#endif
