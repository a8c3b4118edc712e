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
//  - A version 4 save writes its own text tags (desc, cprt, dmnd, dmdd and
//    the texts inside pseq) as multiLocalizedUnicode, one en/US record; a
//    version 2 save writes textDescription and text, as before.
//  - A tag is encoded from its owned copy (tag_store) by signature; which
//    type is written for which signature is the table kEncoderRows.
//  - The writer reports nothing itself except the two lut8 table-size
//    messages and a copy of the wrong kind (tag_store's message); any failed
//    Write just makes the step return 0.
#ifndef TNW_PROFILE_WRITER_H
#define TNW_PROFILE_WRITER_H

#include <cstddef>
#include <cstdint>
#include <ctime>

#include "tintwell.h"

namespace tnw::detail {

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

// The multiLocalizedUnicode element the writer makes: one record of 12
// bytes, language "en", country "US", its text right after the record.
constexpr uint32_t TNW_MLUC_RECORD_SIZE = 12;
constexpr unsigned TNW_MLUC_LANGUAGE = 0x656E;   // "en"
constexpr unsigned TNW_MLUC_COUNTRY = 0x5553;    // "US"
constexpr uint32_t TNW_MLUC_TEXT_OFFSET = 16 + TNW_MLUC_RECORD_SIZE;

// What one save holds for all its passes: the raw bytes of tags that live
// only in a source stream, read by the save routines before the output is
// bound (the output replaces the stream handle; bytes[i] NULL means entry i
// has no raw bytes), and the save's time, so that every pass writes the same
// header date (0: the current time).
struct tnwSourceTags {
    const uint8_t *bytes[TNW_MAX_TABLE_TAG];
    uint32_t sizes[TNW_MAX_TABLE_TAG];
    std::time_t savedAt;
};

// Builds the 128-byte header (profile size = the bytes-written counter as
// it stands, the save's time or else the current time, in UTC), resets the
// counter to 0 and writes the header. 1, or 0 when the Write fails.
int WriteHeader(tnwProfile *profile, const tnwSourceTags *source = nullptr);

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

} // namespace tnw::detail

#endif
