// photoapply's own reader of a JPEG's APPn and COM markers.
//
// libjpeg's marker saving appends each saved marker by walking its list
// from the head, so a file of many tiny markers costs time in the square of
// their number. This reader takes over those markers (jpeg_set_marker_processor):
// it keeps at most kMaxProfileMarkers ICC profile markers and
// kMaxOtherMarkers others, each whole, in a list it appends to at the tail,
// and skips the rest, counting them. JFIF (APP0) and Adobe (APP14) markers
// are examined as libjpeg itself does, saved or not, so the decoder's
// density, JFIF and Adobe fields keep their meaning.
#ifndef TNW_PHOTOAPPLY_MARKER_READER_H
#define TNW_PHOTOAPPLY_MARKER_READER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

// More than the 255 pieces an ICC profile can have, so that a repeated
// piece still shows as damage.
constexpr unsigned kMaxProfileMarkers = 256;
// Far more than any camera or editor writes (EXIF, XMP and its extension,
// IPTC, comments).
constexpr unsigned kMaxOtherMarkers = 1024;

struct SavedMarkerList {
    jpeg_marker_struct *head = nullptr;
    jpeg_marker_struct *tail = nullptr;
    unsigned profileMarkers = 0;
    unsigned otherMarkers = 0;
    unsigned long skipped = 0;  // markers past the bounds
    std::vector<std::unique_ptr<jpeg_marker_struct>> nodes;
    std::vector<std::unique_ptr<JOCTET[]>> blocks;
};

// Installs the reader for APP0..APP15 and COM on `decompressor`, saving into
// `list` (which must outlive the header read). Uses the decompressor's
// client_data. Call before jpeg_read_header. The source must not suspend
// (stdio and memory sources do not): a suspending one ends with libjpeg's
// "Suspension not allowed here" error.
void SaveMarkersBounded(j_decompress_ptr decompressor, SavedMarkerList *list);

#endif
