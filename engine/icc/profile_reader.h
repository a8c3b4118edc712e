// Opening profiles: the header and tag directory, the media points, and the
// bounds-checked access to tag bytes that every tag reader goes through.
//
// A tag of an opened profile is read from the stream only after its
// directory entry's offset + size has been checked, in 64-bit, against the
// stream's length (_tnwSeekTag); counts read from a tag are checked against
// the bytes left in it before anything is allocated (_tnwTagHasRoom). One bad
// entry fails that tag's read, never the open.
#ifndef TNW_PROFILE_READER_H
#define TNW_PROFILE_READER_H

#include <cstddef>
#include <cstdint>

#include "tintwell.h"

// The profile's header size and the bytes of one directory entry.
constexpr uint32_t TNW_HEADER_SIZE = 128;
constexpr uint32_t TNW_TAG_ENTRY_SIZE = 12;
// Version words from this one on are read as version 4.
constexpr uint32_t TNW_VERSION_4 = 0x04000000;

// The byte range of one tag in the stream: [start, end).
struct tnwTagSpan {
    uint64_t start;
    uint64_t end;
};

// Length of the profile's stream in bytes (memory block or file); 0 without one.
uint64_t _tnwStreamLength(const tnwProfile *profile);

// Checks entry `index` against the stream and seeks to its offset. 1 with
// *span set, or 0: an entry past the stream's end reports "Tag '%lx' lies
// outside the profile" when `report` is nonzero; a failed Seek reports
// through the stream.
int _tnwSeekTag(tnwProfile *profile, int index, int report, tnwTagSpan *span);

// 1 when `count` items of `itemSize` bytes fit between the stream's current
// position and span->end (computed in 64-bit); otherwise reports "Tag '%lx'
// is too small for %lu entries" with `signature` and the count, and gives 0.
int _tnwTagHasRoom(tnwProfile *profile, const tnwTagSpan *span, uint32_t signature,
                   uint64_t count, uint64_t itemSize);

// Bytes of the span left after the stream's current position (0 when past it).
uint64_t _tnwTagBytesLeft(tnwProfile *profile, const tnwTagSpan *span);

// Reads and checks the header and directory; returns the profile, or NULL
// after closing and freeing it ("Too many tags (%d)", "Corrupted memory
// profile", "Corrupted profile: '%s'").
tnwProfile *ParseHeader(tnwProfile *profile, int fromMemory);

// Media white point (D50 when its tag is unusable, has Y <= 0 or a value
// that is not finite), media black point ((0, 0, 0) likewise) and the
// adaptation matrix from the PCS illuminant towards the media white.
void SetupMediaPoints(tnwProfile *profile);

// An XYZ tag into *dest: -1 when absent or unusable ("Bad tag signature %lx
// found." when `report`), 1 after reading the stream, or the stored size.
int ReadXYZTag(tnwProfile *profile, uint32_t signature, tnwXYZ *dest, int report);

// rXYZ, gXYZ and bXYZ (wrong types reported): 1 when all three were read.
int ReadColorantXYZs(tnwXYZ dest[3], tnwProfile *profile);

// An sf32 3x3 tag (chad) into *dest: -1 when absent or unusable (reports
// "Bad tag signature %lx found.", "Bad array size of %d entries."), else a
// positive value.
int ReadMatrixTag(tnwProfile *profile, uint32_t signature, tnwMatrix3 *dest);

// dest := matrix x source.
void ApplyMatrixToXYZ(tnwXYZ *dest, const tnwMatrix3 *matrix, const tnwXYZ *source);

// Closes the stream, frees the owned tag copies and the record, writing
// nothing; NULL is accepted. The release routine does this after its save.
void _tnwDiscardProfile(tnwProfile *profile);

#endif
