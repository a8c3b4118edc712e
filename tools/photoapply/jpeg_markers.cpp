/*
 * Picks the ICC profile, the Photoshop resolution and the fax flag out of a linked list of saved
 * JPEG markers, and decides for a single marker whether the output keeps it. No state is held
 * between calls, so the routines can run in any order. IsProfileMarker guards both passes of the
 * profile assembly and the dropping of old profiles, while Begins matches the other text
 * signatures. Damaged data gives an empty result instead of an error exit, and the assembled
 * profile is the only memory handed to the caller.
 */
#include "jpeg_markers.h"

#include <cstdlib>
#include <cstring>

const uint8_t kIccIdentifier[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};

namespace {

constexpr int kApp1 = JPEG_APP0 + 1;
constexpr int kApp2 = JPEG_APP0 + 2;
constexpr int kApp13 = JPEG_APP0 + 13;
constexpr int kApp14 = JPEG_APP0 + 14;


// Photoshop image resources: "Photoshop 3.0\0", then blocks of "8BIM", a
// 16-bit resource number, a padded Pascal name, a 32-bit size and the data.
constexpr size_t kPhotoshopMinimum = 10;
// Thirteen characters of signature and the NUL.
constexpr size_t kFirstBlock = 14;
constexpr size_t kBlockFixedHeader = 4 + 2 + 4;  // signature, number, size (name apart)
constexpr size_t kSmallestBlockHeader = kBlockFixedHeader + 2;  // empty name: length and pad
constexpr unsigned kResolutionResource = 0x03ED;
constexpr uint32_t kResolutionData = 16;

constexpr size_t kFaxMinimum = 6;

// The minimum may exceed the text: "Photoshop" has 9 characters but needs 10 bytes. Both lengths
// are tested before memcmp, so the comparison stays inside the data.
int Begins(const jpeg_marker_struct *m, const char *text, size_t minimum)
{
    size_t n = std::strlen(text);
    return m->data != nullptr && m->data_length >= minimum && m->data_length >= n &&
           std::memcmp(m->data, text, n) == 0;
}

uint32_t BigEndian16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would overflow
// at << 24.
uint32_t BigEndian32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

} // namespace

// Asking for 14 bytes, not just the 12 compared, is what lets AssembleProfileFromList read bytes
// 12 and 13 unchecked.
int IsProfileMarker(const jpeg_marker_struct *marker)
{
    return marker->marker == kApp2 && marker->data != nullptr &&
           marker->data_length >= kIccMarkerHeader &&
           std::memcmp(marker->data, kIccIdentifier, sizeof kIccIdentifier) == 0;
}

int AssembleProfileFromList(const jpeg_marker_struct *list, uint8_t **data, size_t *length)
{
    *data = nullptr;
    *length = 0;

    // Indexed by sequence number, 1..255; entry 0 stays unused.
    bool seen[kIccMaxPieces + 1] = {};
    size_t pieceLength[kIccMaxPieces + 1] = {};
    size_t pieceOffset[kIccMaxPieces + 1] = {};
    int count = 0;

    for (const jpeg_marker_struct *m = list; m != nullptr; m = m->next) {
        if (!IsProfileMarker(m))
            continue;
        const int number = m->data[12];
        const int pieces = m->data[13];
        if (count == 0)
            count = pieces;
        else if (pieces != count)
            return 0;
        // This also rejects a declared count of 0, since any number is then either 0 or above the
        // count.
        if (number == 0 || number > count || seen[number])
            return 0;
        seen[number] = true;
        pieceLength[number] = m->data_length - kIccMarkerHeader;
    }
    if (count == 0)
        return 0;

    size_t total = 0;
    // Offsets follow sequence numbers, not list order: pieces of 100 and 50 bytes get offsets 0
    // and 100, total 150.
    for (int n = 1; n <= count; n++) {
        if (!seen[n])
            return 0;
        // Compared by subtraction, because the sum itself could wrap.
        if (pieceLength[n] > SIZE_MAX - total)
            return 0;
        pieceOffset[n] = total;
        total += pieceLength[n];
    }
    if (total == 0)
        return 0;

    uint8_t *block = static_cast<uint8_t *>(std::malloc(total));
    if (block == nullptr)
        return 0;
    // The same filter as the first pass, and the lengths it noted.
    for (const jpeg_marker_struct *m = list; m != nullptr; m = m->next) {
        if (!IsProfileMarker(m))
            continue;
        const int number = m->data[12];
        std::memcpy(block + pieceOffset[number], m->data + kIccMarkerHeader, pieceLength[number]);
    }
    *data = block;
    *length = total;
    return 1;
}

PhotoshopResolution FindPhotoshopResolution(const jpeg_marker_struct *list)
{
    PhotoshopResolution result = {0, 0, 0, 0};
    const jpeg_marker_struct *marker = nullptr;
    for (const jpeg_marker_struct *m = list; m != nullptr && marker == nullptr; m = m->next) {
        if (m->marker == kApp13 && Begins(m, "Photoshop", kPhotoshopMinimum))
            marker = m;
    }
    if (marker == nullptr)
        return result;

    const uint8_t *bytes = marker->data;
    const size_t size = marker->data_length;
    size_t at = kFirstBlock;
    // Each step moves on by at least the smallest header, so the walk ends.
    while (at < size) {
        const size_t left = size - at;
        if (left < kSmallestBlockHeader || std::memcmp(bytes + at, "8BIM", 4) != 0)
            break;
        const unsigned resource = BigEndian16(bytes + at + 4);
        // Length byte plus name, rounded up to even: a length of 0 gives 2, 3 gives 4, 4 gives 6.
        const size_t nameBytes = (size_t(bytes[at + 6]) & 0xFE) + 2;
        const size_t header = kBlockFixedHeader + nameBytes;
        if (header > left)
            break;
        const uint32_t dataSize = BigEndian32(bytes + at + 6 + nameBytes);
        // The header is known to fit by now, so the subtraction cannot wrap.
        if (dataSize > left - header)
            break;
        const uint8_t *blockData = bytes + at + header;
        if (resource == kResolutionResource && dataSize >= kResolutionData) {
            result.found = 1;
            result.unit = 1;
            // The first two bytes of a 16.16 value are its whole part: 01 2C 80 00 (300.5) gives
            // 300.
            result.xDensity = uint16_t(BigEndian16(blockData));
            result.yDensity = uint16_t(BigEndian16(blockData + 8));
            return result;
        }
        // The data is padded to an even length; a pad past the end ends the walk.
        at += header + dataSize + (dataSize & 1);
    }
    return result;
}

int HasFaxMarker(const jpeg_marker_struct *list)
{
    for (const jpeg_marker_struct *m = list; m != nullptr; m = m->next) {
        if (m->marker == kApp1 && Begins(m, "G3FAX", kFaxMinimum))
            return 1;
    }
    return 0;
}

MarkerFate FateOfSavedMarker(const jpeg_marker_struct *marker, int outputIsLab)
{
    // A marker the library saved cut short is not passed on as if whole.
    if (marker->data == nullptr || marker->data_length != marker->original_length)
        return MarkerFate::kDrop;
    if (IsProfileMarker(marker))
        return MarkerFate::kDrop;
    // "JFIF" is four characters, so the minimum of 5 makes data[4] readable. Other APP0 markers
    // are carried.
    if (marker->marker == JPEG_APP0 && Begins(marker, "JFIF", 5) && marker->data[4] == 0)
        return MarkerFate::kDrop;
    if (marker->marker == kApp14 && Begins(marker, "Adobe", 5))
        return MarkerFate::kDrop;
    // Left on a non-Lab output, the flag would make HasFaxMarker report Lab components when that
    // file is read again.
    if (marker->marker == kApp1 && Begins(marker, "G3FAX", kFaxMinimum) && !outputIsLab)
        return MarkerFate::kDrop;
    return MarkerFate::kCarry;
}
