#include "marker_reader.h"

#include <cstring>

#include <jerror.h>

#include "jpeg_markers.h"

namespace {

// What a marker's head must hold to be looked at (JFIF: identifier,
// version, units and densities; Adobe: identifier, version, flags and
// transform).
constexpr size_t kHeadBytes = 14;
constexpr size_t kJfifLength = 14;
constexpr size_t kAdobeLength = 12;
constexpr int kApp14 = JPEG_APP0 + 14;

// The next byte of the source; a source that cannot deliver one at once is
// a suspending source, which this reader does not serve.
uint8_t NextByte(j_decompress_ptr c)
{
    jpeg_source_mgr *src = c->src;
    if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(c))
        ERREXIT(c, JERR_CANT_SUSPEND);
    src->bytes_in_buffer--;
    return *src->next_input_byte++;
}

void ReadBytes(j_decompress_ptr c, JOCTET *to, size_t count)
{
    jpeg_source_mgr *src = c->src;
    while (count > 0) {
        if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(c))
            ERREXIT(c, JERR_CANT_SUSPEND);
        size_t n = src->bytes_in_buffer < count ? src->bytes_in_buffer : count;
        std::memcpy(to, src->next_input_byte, n);
        src->next_input_byte += n;
        src->bytes_in_buffer -= n;
        to += n;
        count -= n;
    }
}

void SkipBytes(j_decompress_ptr c, size_t count)
{
    if (count > 0)
        (*c->src->skip_input_data)(c, static_cast<long>(count));
}

// The decoder's fields that libjpeg sets from a JFIF or Adobe marker.
void Examine(j_decompress_ptr c, int marker, const JOCTET *head, size_t length)
{
    if (marker == JPEG_APP0 && length >= kJfifLength && std::memcmp(head, "JFIF", 5) == 0) {
        c->saw_JFIF_marker = TRUE;
        c->JFIF_major_version = head[5];
        c->JFIF_minor_version = head[6];
        c->density_unit = head[7];
        c->X_density = static_cast<UINT16>(head[8] << 8 | head[9]);
        c->Y_density = static_cast<UINT16>(head[10] << 8 | head[11]);
        if (c->JFIF_major_version != 1)
            WARNMS2(c, JWRN_JFIF_MAJOR, c->JFIF_major_version, c->JFIF_minor_version);
    } else if (marker == kApp14 && length >= kAdobeLength && std::memcmp(head, "Adobe", 5) == 0) {
        c->saw_Adobe_marker = TRUE;
        c->Adobe_transform = head[11];
    }
}

boolean ReadMarker(j_decompress_ptr c)
{
    auto *list = static_cast<SavedMarkerList *>(c->client_data);
    const int marker = c->unread_marker;
    const unsigned high = NextByte(c);
    const unsigned total = high << 8 | NextByte(c);
    if (total < 2)
        ERREXIT(c, JERR_BAD_LENGTH);
    const size_t length = total - 2;

    JOCTET head[kHeadBytes];
    const size_t headLength = length < kHeadBytes ? length : kHeadBytes;
    ReadBytes(c, head, headLength);
    Examine(c, marker, head, headLength);

    jpeg_marker_struct probe{};
    probe.marker = static_cast<UINT8>(marker);
    probe.data = head;
    probe.data_length = static_cast<unsigned>(headLength);
    const bool profile = IsProfileMarker(&probe) != 0;
    unsigned &kept = profile ? list->profileMarkers : list->otherMarkers;
    if (kept >= (profile ? kMaxProfileMarkers : kMaxOtherMarkers)) {
        SkipBytes(c, length - headLength);
        list->skipped++;
        return TRUE;
    }
    kept++;

    // The list owns the block before the rest is read: a library error
    // that jumps out of the read leaves nothing unowned.
    list->blocks.emplace_back(new JOCTET[length > 0 ? length : 1]);
    JOCTET *data = list->blocks.back().get();
    std::memcpy(data, head, headLength);
    ReadBytes(c, data + headLength, length - headLength);
    list->nodes.push_back(std::make_unique<jpeg_marker_struct>());
    jpeg_marker_struct *added = list->nodes.back().get();
    added->next = nullptr;
    added->marker = static_cast<UINT8>(marker);
    added->original_length = static_cast<unsigned>(length);
    added->data_length = static_cast<unsigned>(length);
    added->data = data;
    if (list->tail != nullptr)
        list->tail->next = added;
    else
        list->head = added;
    list->tail = added;
    return TRUE;
}

} // namespace

void SaveMarkersBounded(j_decompress_ptr decompressor, SavedMarkerList *list)
{
    decompressor->client_data = list;
    for (int app = 0; app < 16; app++)
        jpeg_set_marker_processor(decompressor, JPEG_APP0 + app, ReadMarker);
    jpeg_set_marker_processor(decompressor, JPEG_COM, ReadMarker);
}
