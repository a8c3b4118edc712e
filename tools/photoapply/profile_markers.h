// ICC profiles in JPEG APP2 markers, through libjpeg's objects.
//
// A profile travels as a run of APP2 segments "ICC_PROFILE\0", sequence
// number (from 1), count, then at most 65519 profile bytes each; the pieces
// in sequence order give the profile file. The parsing itself is in
// jpeg_markers.h.
#ifndef TNW_PHOTOAPPLY_PROFILE_MARKERS_H
#define TNW_PHOTOAPPLY_PROFILE_MARKERS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// Asks the decompressor to save APP2 markers whole (up to 0xFFFF bytes);
// call before jpeg_read_header.
void KeepProfileMarkers(j_decompress_ptr decompressor);

// The profile of the decompressor's saved markers (AssembleProfileFromList):
// 1 with a std::malloc block the caller frees, or 0 with NULL and 0.
int LoadProfileFromMarkers(j_decompress_ptr decompressor, uint8_t **data, size_t *length);

// Pieces a profile of `length` bytes takes: length / 65519, plus one for a
// remainder; 0 for an empty profile.
size_t ProfileMarkerCount(size_t length);

// Writes the profile as a run of ICC markers. The compressor must have
// started and no scanline may have been written. A length of 0 writes
// nothing. A profile longer than kIccMaxProfile does not fit the one-byte
// count: nothing is written and 0 is returned (the caller refuses it before
// the compressor starts); otherwise 1.
int EmbedProfileMarkers(j_compress_ptr compressor, const uint8_t *profile, size_t length);

#endif
