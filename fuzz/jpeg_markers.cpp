// Fuzz target: photoapply's marker readers over a hostile list of saved
// JPEG markers, built straight from the input (libjpeg itself is not run, so
// its error exit is never reached): the ICC profile run assembly, the
// Photoshop resolution walk, the fax flag and the carry-over filter.
//
// The input is a sequence of records: a selector byte, a big-endian 16-bit
// length and that many data bytes (fewer at the end of the input). The
// selector's low four bits give APP0..APP15; bit 0x10 puts "ICC_PROFILE\0"
// before the data, bit 0x20 "Photoshop 3.0\0" (both: a COM marker), so the
// fuzzer reaches the deeper checks without guessing the identifiers. Each
// marker's data is a heap block of its exact size, so an overread shows.
//
// The seeds in fuzz/corpus/jpeg_markers: a profile in two pieces stored
// out of order, a Photoshop block list ending in a resolution block after an
// odd-length name, and a fax marker beside JFIF and Adobe markers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "jpeg_markers.h"

namespace {

constexpr size_t kMaxMarkers = 300;

const uint8_t kPhotoshop[] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<jpeg_marker_struct> nodes;
    std::vector<uint8_t *> blocks;
    size_t at = 0;
    size_t dataTotal = 0;
    while (at + 3 <= size && nodes.size() < kMaxMarkers) {
        const uint8_t selector = data[at];
        size_t length = size_t(data[at + 1]) << 8 | data[at + 2];
        at += 3;
        if (length > size - at)
            length = size - at;
        const uint8_t *prefix = nullptr;
        size_t prefixLength = 0;
        int code = JPEG_APP0 + (selector & 0x0F);
        switch (selector & 0x30) {
        case 0x10:
            prefix = kIccIdentifier;
            prefixLength = sizeof kIccIdentifier;
            break;
        case 0x20:
            prefix = kPhotoshop;
            prefixLength = sizeof kPhotoshop;
            break;
        case 0x30:
            code = JPEG_COM;
            break;
        default:
            break;
        }
        const size_t total = prefixLength + length;
        uint8_t *block = static_cast<uint8_t *>(std::malloc(total ? total : 1));
        if (prefixLength)
            std::memcpy(block, prefix, prefixLength);
        if (length)
            std::memcpy(block + prefixLength, data + at, length);
        at += length;
        blocks.push_back(block);
        jpeg_marker_struct m{};
        m.marker = static_cast<UINT8>(code);
        m.original_length = static_cast<unsigned int>(total + ((selector & 0x40) ? 1 : 0));
        m.data_length = static_cast<unsigned int>(total);
        m.data = block;
        nodes.push_back(m);
        dataTotal += total;
    }
    for (size_t i = 0; i + 1 < nodes.size(); i++)
        nodes[i].next = &nodes[i + 1];
    const jpeg_marker_struct *list = nodes.empty() ? nullptr : &nodes[0];

    uint8_t *profile = nullptr;
    size_t length = 0;
    if (AssembleProfileFromList(list, &profile, &length)) {
        // The profile is made of the markers' bytes, so it is never longer.
        if (profile == nullptr || length == 0 || length > dataTotal)
            std::abort();
        std::free(profile);
    } else if (profile != nullptr || length != 0) {
        std::abort();
    }

    PhotoshopResolution r = FindPhotoshopResolution(list);
    if (r.found && r.unit != 1)
        std::abort();
    (void)HasFaxMarker(list);
    for (const jpeg_marker_struct &m : nodes) {
        MarkerFate fate = FateOfSavedMarker(&m, m.data_length & 1);
        if (fate == MarkerFate::kCarry && IsProfileMarker(&m))
            std::abort();
    }

    for (uint8_t *block : blocks)
        std::free(block);
    return 0;
}
