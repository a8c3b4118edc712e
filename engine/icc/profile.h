// Profile record and what it holds: constructors, output binding, the memory
// and file stream operations, the tag lookup, the owned tag copies' identity,
// the bounds-checked access to tag bytes, and the media points.
//
// The media points are derived here, from the wtpt, bkpt and chad tags,
// because both the reader (at open) and the tag store (when one of them is
// added) need them: with the derivation and the tag access it reads through
// in this module, the reader, the tag store and the named colour lists only
// ever call downwards into it.
//
// A profile reads through five operations bound at construction:
//
//   profile                      Read    Seek    Close   Tell    Write
//   _tnwNewMemoryProfile         memory  memory  memory  memory  -
//   _tnwNewFileProfile           file    file    file    file    -
//   _tnwNewProfile               -       -       -       -       -
//   _tnwSetMemoryOutput          same    same    memory  same    memory
//   _tnwSetFileOutput            same    same    file    same    file
//
// Every size and offset test is done in 64-bit, so no count read from a file
// can wrap a bounds check. Stream failures are reported here, once; callers
// only fail in turn.
#ifndef TNW_PROFILE_H
#define TNW_PROFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tintwell.h"

namespace tnw::detail {

// A new zero-filled record with the D50 illuminant, no stream and no
// operations; NULL when it cannot be allocated (no report). Records come from
// calloc: free one with _tnwFreeProfileRecord after closing its stream.
tnwProfile *_tnwNewProfile();

// Frees the record itself (not its stream, not its tag copies). NULL is allowed.
void _tnwFreeProfileRecord(tnwProfile *profile);

// A profile reading a private copy of `size` bytes of `block` (the caller may
// free the block at once). NULL after reporting "Couldn't allocate %ld bytes
// for profile". An empty block is allowed.
tnwProfile *_tnwNewMemoryProfile(const void *block, uint32_t size);

// A profile reading the file at `path` (opened "rb"; kept open until Close).
// The file name is the path cut to 255 characters. NULL after reporting
// "File '%s' not found".
tnwProfile *_tnwNewFileProfile(const char *path);

// 1 when `path` fits the record's file name whole (at most 255 characters).
// A profile opened for writing must refuse a longer path: cutting it would
// name a different file.
int _tnwFileNameFits(const char *path);

// Stores `path` as the profile's file name, cut to 255 characters; NULL
// empties it.
void _tnwSetProfileFileName(tnwProfile *profile, const char *path);

// Binds Write and Close to the memory stream. With a block, the stream becomes
// a new memory stream over the caller's `size` bytes (not owned); when that
// cannot be created it reports "Couldn't write to memory" and the stream is
// NULL. Without a block the stream is NULL and Write only counts.
void _tnwSetMemoryOutput(tnwProfile *profile, void *block, uint32_t size);

// Binds Write and Close to the file stream `stream`: one opened by
// _tnwBeginFileOutput, which owns it, or NULL (counting).
void _tnwSetFileOutput(tnwProfile *profile, std::FILE *stream);

// The index of the first entry with `signature`, or -1. Signature 0 gives -1
// at once and never reports; an absent signature reports "Tag '%lx' not
// found" when `report` is nonzero.
int _tnwFindTag(const tnwProfile *profile, uint32_t signature, int report);

// A new memory stream at position 0. Mode 'r' copies the block (at least one
// byte is allocated, so an empty block is a valid stream) and owns the copy;
// any other mode wraps the caller's block. NULL when allocation fails (no report).
tnwMemoryStream *MemoryStreamOpen(const void *block, uint32_t size, char mode);

// Memory stream operations (the profile's stream is a tnwMemoryStream or NULL).
//  Read: a request past the end reports "Read from memory error. Got %d bytes,
//        block should be of %d bytes" (warning), copies the bytes left, moves
//        to the end and returns 0.
//  Seek: an offset past the size reports "Pointer error; probably corrupted
//        file" and returns 1, position unchanged; the size itself is allowed.
//  Write: at the bytes-written counter; a write that would pass the block's
//        end fails (0) and writes nothing. Without a stream it only counts.
//  Close: frees an owned block and the stream, clears the handle; returns 0.
size_t MemoryStreamRead(void *buffer, size_t itemSize, size_t itemCount, tnwProfile *profile);
int MemoryStreamSeek(tnwProfile *profile, uint64_t offset);
int MemoryStreamClose(tnwProfile *profile);
uint64_t MemoryStreamTell(tnwProfile *profile);
int MemoryStreamWrite(tnwProfile *profile, size_t byteCount, const void *data);

// File stream operations (the profile's stream is a FILE or NULL).
//  Read: fewer items than asked reports "Read error. Got %d bytes, block
//        should be of %d bytes" (warning) and returns 0.
//  Seek: from the file's start; failure reports "Seek error; probably
//        corrupted file" and returns 1.
//  Write: counts first; without a file that is all (1); with one, 1 when the
//        bytes were written.
//  Close: fclose's result (0 for a NULL handle); clears the handle.
size_t FileStreamRead(void *buffer, size_t itemSize, size_t itemCount, tnwProfile *profile);
int FileStreamSeek(tnwProfile *profile, uint64_t offset);
int FileStreamClose(tnwProfile *profile);
uint64_t FileStreamTell(tnwProfile *profile);
int FileStreamWrite(tnwProfile *profile, size_t byteCount, const void *data);

// ---------------------------------------------------------------------------
// Owned tag copies
// ---------------------------------------------------------------------------
//
// Every copy a profile owns lives in one allocation behind a small header
// that records what kind of in-memory form it holds and its size, so a reader
// asked for a LUT never takes a stored text for one. Copies are made and
// freed only here (the tag store places them in the directory): a directory
// entry's copy pointer must never be passed to free().

// What an owned copy holds.
enum tnwCopyKind : uint32_t {
    TNW_COPY_BLOCK = 0,          // bytes of no declared form (anonymous blocks, _tnwStoreTag)
    TNW_COPY_TEXT,               // NUL-terminated text
    TNW_COPY_XYZ,                // tnwXYZ
    TNW_COPY_CURVE,              // tnwGammaTable, entries following the record
    TNW_COPY_LUT,                // tnwLUT whose tables are anonymous blocks
    TNW_COPY_CHROMATICITY,       // tnwPrimaryChromaticities
    TNW_COPY_NAMED_COLORS,       // tnwNamedColorList with capacity = count
    TNW_COPY_DATETIME,           // struct tm
    TNW_COPY_SEQUENCE,           // tnwProfileSequence, entries following the header
    TNW_COPY_MATRIX,             // tnwMatrix3 (chad of built profiles)
};

// A zero-filled copy of `size` bytes of kind `kind`, not yet in any
// directory; NULL when `size` passes 2^32 - 1 or memory runs out (unreported).
void *_tnwNewTagCopy(uint32_t kind, size_t size);

// Frees one copy made by _tnwNewTagCopy; NULL is allowed.
void _tnwFreeTagCopy(void *copy);

size_t _tnwCopySizeOf(const void *copy);

// The copy of directory entry `index` when it holds `kind` (a block of kind
// TNW_COPY_BLOCK is taken when fixedSize is nonzero and equals its size);
// NULL when the entry has no copy. A copy of another kind reports "Tag '%lx'
// holds data of another kind" when `report` is nonzero and sets *unusable.
const void *_tnwTagCopyFor(const tnwProfile *profile, int index, uint32_t kind, size_t fixedSize,
                           int report, int *unusable);

// Frees every owned copy and clears the pointers; the count stays.
void _tnwFreeTagCopies(tnwProfile *profile);

// ---------------------------------------------------------------------------
// Bounds-checked access to tag bytes
// ---------------------------------------------------------------------------
//
// A tag of an opened profile is read from the stream only after its
// directory entry's offset + size has been checked, in 64-bit, against the
// stream's length (_tnwSeekTag); counts read from a tag are checked against
// the bytes left in it before anything is allocated (_tnwTagHasRoom). One bad
// entry fails that tag's read, never the open.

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

// ---------------------------------------------------------------------------
// Media points
// ---------------------------------------------------------------------------

// An XYZ tag into *dest: -1 when absent or unusable ("Bad tag signature %lx
// found." when `report`), 1 after reading the stream, or the stored size.
int ReadXYZTag(tnwProfile *profile, uint32_t signature, tnwXYZ *dest, int report);

// An sf32 3x3 tag (chad) into *dest: -1 when absent or unusable (reports
// "Bad tag signature %lx found.", "Bad array size of %d entries."), else a
// positive value.
int ReadMatrixTag(tnwProfile *profile, uint32_t signature, tnwMatrix3 *dest);

// Media white point (D50 when its tag is unusable, has Y <= 0 or a value
// that is not finite), media black point ((0, 0, 0) likewise) and the
// adaptation matrix from the PCS illuminant towards the media white. Run by
// the opens, the built-in profiles and tnwAddTag of wtpt or bkpt.
void SetupMediaPoints(tnwProfile *profile);

} // namespace tnw::detail

#endif
