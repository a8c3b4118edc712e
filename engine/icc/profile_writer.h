// Profile writer: the ICC header, the tag directory and one encoder per tag
// type, written through the profile's Write operation.
//
// The save routines (profile_save) run the three steps twice: a counting
// pass that records every tag's offset and size in the directory, then a
// writing pass that emits the same bytes with the directory filled in. So
// the writer never seeks, and every encoder must be deterministic.
//
//  - Every number is written big-endian. s15.16 values are trunc(v * 65536
//    + 0.5), saturated to the int32 range for values that cannot be
//    represented.
//  - The header says version 2.3.0, except for a profile whose version word
//    is 4.0 or above, which keeps that word; tags start on 4-byte
//    boundaries, in directory order.
//  - A tag is encoded from its owned copy (tag_store) by signature; which
//    type is written for which signature is the table kEncoderRows.
//  - The writer reports nothing itself except the two lut8 table-size
//    messages and a copy of the wrong kind (tag_store's message); any failed
//    Write just makes the step return 0.
#ifndef TNW_PROFILE_WRITER_H
#define TNW_PROFILE_WRITER_H

#include <cstddef>
#include <cstdint>

#include "tintwell.h"

// The written version word of profiles below version 4: 2.3.0.
constexpr uint32_t TNW_WRITTEN_VERSION = 0x02300000;
// Header bytes, and the bytes of one written directory entry.
constexpr uint32_t TNW_WRITTEN_HEADER_SIZE = 128;
constexpr uint32_t TNW_WRITTEN_ENTRY_SIZE = 12;
// Zero bytes after the ASCII text of a written textDescription: the empty
// Unicode part (language code and count) and the empty ScriptCode part
// (code, count and 67 bytes).
constexpr uint32_t TNW_DESC_TAIL_SIZE = 78;
// The fixed text fields of colorant, named colour and sequence tags.
constexpr int TNW_NAME_FIELD_SIZE = 32;

// Raw bytes of tags that live only in a source stream, read by the save
// routines before the output is bound (the output replaces the stream
// handle). bytes[i] NULL means entry i has no raw bytes.
struct tnwSourceTags {
    const uint8_t *bytes[TNW_MAX_TABLE_TAG];
    uint32_t sizes[TNW_MAX_TABLE_TAG];
};

// The version word the header carries: the profile's own from 4.0 up,
// else TNW_WRITTEN_VERSION.
uint32_t _tnwWrittenVersion(const tnwProfile *profile);

// Builds the 128-byte header (profile size = the bytes-written counter as
// it stands, the current time in UTC), resets the counter to 0 and writes
// the header. 1, or 0 when the Write fails.
int WriteHeader(tnwProfile *profile);

// The count of entries with a nonzero signature, then signature, offset and
// size of each. 1, or 0 on the first failed write.
int WriteTagDirectory(tnwProfile *profile);

// Pads each tag to a multiple of 4, records its offset and encoded size in
// the directory and writes it. An entry without an owned copy is written
// from source->bytes when given; without them it gets the current offset,
// keeps its size and no bytes are written. 1, or 0 on the first failure
// (a failed write, an owned copy of a signature no encoder knows, a copy of
// the wrong kind, or a LUT that cannot be written in the chosen precision).
int WriteAllTags(tnwProfile *profile, const tnwSourceTags *source = nullptr);

// Encoders. Each writes one element (or part of one) and returns 1, or 0 on
// a failed write.
// The type signature and 4 reserved zero bytes.
int WriteTypeSignature(uint32_t signature, tnwProfile *profile);
// A whole "desc" element: count n + 1, the text and its NUL, 78 zero bytes.
int WriteTextDescription(const char *text, tnwProfile *profile);
// x and y as two s15.16 numbers.
int WriteChromaticity(tnwProfile *profile, double x, double y);
// n 16-bit values big-endian through a swapped copy; 0 also when the copy
// cannot be allocated.
int WriteWordTable(int n, const uint16_t *values, tnwProfile *profile);
// A whole "curv" element holding every entry of the curve.
int WriteCurveTable(const tnwGammaTable *curve, tnwProfile *profile);
// Swaps the two bytes of each of n values in place.
void SwapArray16(uint16_t *values, int n);

#endif
