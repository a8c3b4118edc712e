// rastapply's pixel loop: strips or tiles, plane by plane, through the
// transform; and the 8-bit CIELab formatters of TIFF CIELab pages.
#include <cstdint>
#include <cstring>

#include "rastapply.h"

namespace {

// 8-bit CIELab stores a* and b* as two's-complement bytes around 0.
constexpr uint16_t kLabOffset = 0x8000;
constexpr uint32_t kByteRound = 0x80;
constexpr uint32_t kMaxL = 255;
constexpr int kMaxAB = 127;

// libtiff's piece routines: strips and tiles read and write alike.
typedef tmsize_t (*PieceRead)(TIFF *, uint32_t, void *, tmsize_t);
typedef tmsize_t (*PieceWrite)(TIFF *, uint32_t, void *, tmsize_t);

struct PieceIo {
    PieceRead read;
    PieceWrite write;
};

const PieceIo kStripIo = {TIFFReadEncodedStrip, TIFFWriteEncodedStrip};
const PieceIo kTileIo = {TIFFReadEncodedTile, TIFFWriteEncodedTile};

// The two buffers of a page, one piece per plane each, freed on every road out.
struct PageBuffers {
    uint8_t *input = nullptr;
    uint8_t *output = nullptr;
    ~PageBuffers()
    {
        if (input != nullptr)
            _TIFFfree(input);
        if (output != nullptr)
            _TIFFfree(output);
    }
};

uint8_t *AllocatePieces(tmsize_t pieceSize, int planes)
{
    size_t size = static_cast<size_t>(pieceSize);
    if (planes > 0 && size > SIZE_MAX / static_cast<size_t>(planes))
        ExitOutOfMemory(SIZE_MAX);
    size *= static_cast<size_t>(planes);
    uint8_t *buffer = static_cast<uint8_t *>(_TIFFmalloc(static_cast<tmsize_t>(size)));
    if (buffer == nullptr)
        ExitOutOfMemory(size);
    return buffer;
}

// Bytes one plane of `pixels` pixels occupies in a buffer of `format`: every
// sample of the pixel in chunky order, one sample in planar order.
uint64_t PlaneBytes(tnwPixelFormat format, uint64_t pixels)
{
    uint64_t sample = tnwFormatSample(format) == 0 ? 8 : tnwFormatSample(format);
    uint64_t samples = (format & TNW_FMT_PLANAR)
                           ? 1
                           : tnwFormatChannels(format) + tnwFormatExtra(format);
    return pixels * sample * samples;
}

int OutputPlanes(const tnwColorTransform *xform)
{
    tnwPixelFormat format = xform->outputFormat;
    return (format & TNW_FMT_PLANAR) ? static_cast<int>(tnwFormatChannels(format)) : 1;
}

// Moves piece `index` of every plane: reads `inPiece` bytes of each input
// plane, converts `pixels` pixels, writes `outPiece` bytes of each output
// plane. Planes lie one piece size apart in both buffers, which is the
// spacing the transform expects for `pixels` pixels.
int MovePiece(const PieceIo &io, tnwColorTransform *xform, TIFF *in, TIFF *out,
              const PageBuffers &buffers, uint32_t index, uint32_t perPlane, int inputPlanes,
              int outputPlanes, tmsize_t inPiece, tmsize_t outPiece, uint64_t pixels)
{
    if (pixels == 0)
        return 1;
    if (pixels > UINT32_MAX || PlaneBytes(xform->inputFormat, pixels) > uint64_t(inPiece) ||
        PlaneBytes(xform->outputFormat, pixels) > uint64_t(outPiece)) {
        TIFFError(TIFFFileName(in), "Piece %u does not hold its %llu pixels", index,
                  static_cast<unsigned long long>(pixels));
        return 0;
    }
    for (int j = 0; j < inputPlanes; j++) {
        uint32_t piece = index + static_cast<uint32_t>(j) * perPlane;
        uint8_t *place = buffers.input + size_t(j) * size_t(inPiece);
        tmsize_t got = io.read(in, piece, place, inPiece);
        if (got < 0)
            return 0;
        // A piece that decodes short leaves defined bytes behind it.
        if (got < inPiece)
            std::memset(place + got, 0, size_t(inPiece - got));
    }
    tnwApplyTransform(xform, buffers.input, buffers.output, static_cast<uint32_t>(pixels));
    for (int j = 0; j < outputPlanes; j++) {
        uint32_t piece = index + static_cast<uint32_t>(j) * perPlane;
        if (io.write(out, piece, buffers.output + size_t(j) * size_t(outPiece), outPiece) < 0)
            return 0;
    }
    return 1;
}

} // namespace

void ExitOutOfMemory(size_t size)
{
    ExitWithError("Out of memory on allocating %zu bytes.", size);
}

int TransformByStrips(tnwColorTransform *xform, TIFF *in, TIFF *out, int inputPlanes)
{
    tmsize_t inStrip = TIFFStripSize(in);
    tmsize_t outStrip = TIFFStripSize(out);
    if (inStrip <= 0 || outStrip <= 0 || inputPlanes <= 0)
        return 0;  // libtiff has reported the overflow
    int outputPlanes = OutputPlanes(xform);
    uint32_t perPlane = TIFFNumberOfStrips(in) / static_cast<uint32_t>(inputPlanes);
    uint32_t width = 0, rowsPerStrip = 0, length = 0;
    TIFFGetFieldDefaulted(in, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    TIFFGetFieldDefaulted(in, TIFFTAG_IMAGELENGTH, &length);

    PageBuffers buffers;
    buffers.input = AllocatePieces(inStrip, inputPlanes);
    buffers.output = AllocatePieces(outStrip, outputPlanes);

    uint64_t rowsLeft = length;
    for (uint32_t i = 0; i < perPlane; i++) {
        uint64_t rows = rowsLeft < rowsPerStrip ? rowsLeft : rowsPerStrip;
        rowsLeft -= rows;
        // Each strip is read, converted and written at its own size, so the
        // planes of the last, shorter strip lie as close as its pixels ask.
        tmsize_t inPiece = TIFFVStripSize(in, static_cast<uint32_t>(rows));
        tmsize_t outPiece = TIFFVStripSize(out, static_cast<uint32_t>(rows));
        if (inPiece > inStrip || outPiece > outStrip || inPiece < 0 || outPiece < 0)
            return 0;
        if (!MovePiece(kStripIo, xform, in, out, buffers, i, perPlane, inputPlanes, outputPlanes,
                       inPiece, outPiece, rows * width))
            return 0;
    }
    return 1;
}

int TransformByTiles(tnwColorTransform *xform, TIFF *in, TIFF *out, int inputPlanes)
{
    tmsize_t inTile = TIFFTileSize(in);
    tmsize_t outTile = TIFFTileSize(out);
    if (inTile <= 0 || outTile <= 0 || inputPlanes <= 0)
        return 0;  // libtiff has reported the overflow
    int outputPlanes = OutputPlanes(xform);
    uint32_t perPlane = TIFFNumberOfTiles(in) / static_cast<uint32_t>(inputPlanes);
    uint32_t tileWidth = 0, tileLength = 0;
    TIFFGetFieldDefaulted(in, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetFieldDefaulted(in, TIFFTAG_TILELENGTH, &tileLength);

    PageBuffers buffers;
    buffers.input = AllocatePieces(inTile, inputPlanes);
    buffers.output = AllocatePieces(outTile, outputPlanes);

    // Edge tiles are stored whole, so every tile converts the same pixels.
    uint64_t pixels = uint64_t(tileWidth) * tileLength;
    for (uint32_t i = 0; i < perPlane; i++) {
        if (!MovePiece(kTileIo, xform, in, out, buffers, i, perPlane, inputPlanes, outputPlanes,
                       inTile, outTile, pixels))
            return 0;
    }
    return 1;
}

const uint8_t *ReadTiffLab8(const tnwColorTransform * /*xform*/,
                            uint16_t channels[TNW_MAX_CHANNELS], const uint8_t *input)
{
    channels[0] = static_cast<uint16_t>(input[0] << 8);
    channels[1] = static_cast<uint16_t>((input[1] << 8) - kLabOffset);
    channels[2] = static_cast<uint16_t>((input[2] << 8) - kLabOffset);
    return input + 3;
}

uint8_t *WriteTiffLab8(const tnwColorTransform * /*xform*/,
                       const uint16_t channels[TNW_MAX_CHANNELS], uint8_t *output)
{
    // Rounding carries words from 0xFF80 up past a byte: they stay at the top.
    uint32_t l = (channels[0] + kByteRound) >> 8;
    output[0] = static_cast<uint8_t>(l > kMaxL ? kMaxL : l);
    for (int c = 1; c <= 2; c++) {
        int v = static_cast<int>((channels[c] + kByteRound) >> 8) - 128;
        if (v > kMaxAB)
            v = kMaxAB;
        output[c] = static_cast<uint8_t>(static_cast<int8_t>(v));
    }
    return output + 3;
}
