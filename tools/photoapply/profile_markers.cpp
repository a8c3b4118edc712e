/*
 * Carries ICC profiles through libjpeg in both directions: reading relies on markers saved during
 * header parsing and hands the list to the assembler, while writing cuts the profile into numbered
 * pieces.
 */
#include "profile_markers.h"

#include "jpeg_markers.h"

void KeepProfileMarkers(j_decompress_ptr decompressor)
{
    jpeg_save_markers(decompressor, JPEG_APP0 + 2, kMarkerLimit);
}

int LoadProfileFromMarkers(j_decompress_ptr decompressor, uint8_t **data, size_t *length)
{
    // libjpeg drops this list when decompression finishes or is aborted, so load the profile after
    // the header is read and before then.
    return AssembleProfileFromList(decompressor->marker_list, data, length);
}

size_t ProfileMarkerCount(size_t length)
{
    // The remainder test avoids an empty last piece: 65519 bytes give 1, 65520 give 2.
    return length / kIccMaxPiece + (length % kIccMaxPiece != 0 ? 1 : 0);
}

int EmbedProfileMarkers(j_compress_ptr compressor, const uint8_t *profile, size_t length)
{
    if (length > kIccMaxProfile)
        return 0;
    const size_t count = ProfileMarkerCount(length);
    size_t done = 0;
    for (size_t number = 1; done < length; number++) {
        const size_t piece = length - done < kIccMaxPiece ? length - done : kIccMaxPiece;
        // The size leaves out the marker's two length bytes, which libjpeg adds itself; exactly
        // this many bytes must follow, or the stream is corrupt.
        jpeg_write_m_header(compressor, JPEG_APP0 + 2,
                            static_cast<unsigned int>(kIccMarkerHeader + piece));
        for (uint8_t c : kIccIdentifier)
            jpeg_write_m_byte(compressor, c);
        jpeg_write_m_byte(compressor, static_cast<int>(number));
        jpeg_write_m_byte(compressor, static_cast<int>(count));
        for (size_t i = 0; i < piece; i++)
            jpeg_write_m_byte(compressor, profile[done + i]);
        done += piece;
    }
    return 1;
}
