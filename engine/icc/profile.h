// Profile record and stream layer: constructors, output binding, the memory
// and file stream operations, and the tag lookup.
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

#include <cstdio>

#include "tintwell.h"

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

// Binds Write and Close to the file stream. With a path, the stream becomes
// the file opened "wb"; when that fails it reports "Couldn't write to file
// '%s'" and the stream is NULL. Without a path the stream is NULL (counting).
void _tnwSetFileOutput(tnwProfile *profile, const char *path);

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

#endif
