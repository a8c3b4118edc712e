// Readers of the markers photoapply takes from a JPEG's saved marker list:
// the ICC profile run (APP2 "ICC_PROFILE"), the Photoshop resolution block
// (APP13) and the ITU fax flag (APP1 "G3FAX").
//
// These routines only read the list libjpeg saved (jpeg_save_markers); they
// call nothing in libjpeg, so they never reach its error exit and can be fed
// a hand-made list. Every length and offset is checked against the saved
// data before it is read.
#ifndef TNW_PHOTOAPPLY_JPEG_MARKERS_H
#define TNW_PHOTOAPPLY_JPEG_MARKERS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

// One ICC marker segment: 12-byte identifier, sequence number, count, piece.
extern const uint8_t kIccIdentifier[12];  // "ICC_PROFILE" and its NUL
// The most bytes libjpeg keeps of a saved marker: all of them.
constexpr unsigned kMarkerLimit = 0xFFFF;
constexpr size_t kIccMarkerHeader = 14;
constexpr size_t kIccMaxPiece = 65519;             // 65535 - 2 - 14
constexpr int kIccMaxPieces = 255;                 // one-byte sequence number and count
constexpr size_t kIccMaxProfile = kIccMaxPiece * kIccMaxPieces;  // 16707345 bytes

// 1 when `marker` is APP2, holds at least 14 bytes and begins with
// "ICC_PROFILE" and a NUL; else 0.
int IsProfileMarker(const jpeg_marker_struct *marker);

// Assembles the ICC profile from the ICC markers of `list` (in file order,
// pieces in any order). Returns 1 with a block from std::malloc in *data
// (the caller frees it) and its length in *length; or 0 with NULL and 0
// when the list holds no ICC marker, when the run is inconsistent (counts
// that differ, a number 0, a number above the count, a number repeated or
// missing), when the total is 0 or does not fit, or when memory runs out.
// Reports nothing.
int AssembleProfileFromList(const jpeg_marker_struct *list, uint8_t **data, size_t *length);

// The resolution information (resource 0x03ED) of the first Photoshop APP13
// marker of `list`.
struct PhotoshopResolution {
    int found;       // 1 when the block was found; the rest is then set
    uint8_t unit;    // always 1, dots per inch
    uint16_t xDensity;  // whole parts of the 16.16 resolutions
    uint16_t yDensity;
};

// Walks the image resource blocks of the first APP13 marker whose data
// begins "Photoshop" (at least 10 bytes), from offset 14. Returns the
// resolution, or found = 0 when that marker has no usable block (a marker
// shorter than 18 bytes holds none). Each block's header and data size are
// checked against the bytes left before they are read.
PhotoshopResolution FindPhotoshopResolution(const jpeg_marker_struct *list);

// 1 when an APP1 marker of `list` has at least 6 bytes of data beginning
// "G3FAX" (an ITU fax JPEG: CIE Lab in the components), else 0.
int HasFaxMarker(const jpeg_marker_struct *list);

// What becomes of an input marker in the output. The input's ICC markers
// describe the input's space, and its JFIF and Adobe markers its encoding
// (the library writes the output's own), so they are never carried; nor is
// the fax marker, unless the output again holds Lab.
enum class MarkerFate { kCarry, kDrop };
MarkerFate FateOfSavedMarker(const jpeg_marker_struct *marker, int outputIsLab);

#endif
