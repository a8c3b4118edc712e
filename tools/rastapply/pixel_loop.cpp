// rastapply's pixel loop: strips or tiles, plane by plane, through the
// transform; the Lab formatters of TIFF CIELab and ICCLab pages (8 and 16
// bits); and the JPEG quality read back from a page's
// quantisation tables, so that a re-encoded page keeps its quality.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <vector>

#include "rastapply.h"

namespace {

// libtiff's piece routines: strips and tiles read and write alike.
typedef tmsize_t (*PieceRead)(TIFF *, uint32_t, void *, tmsize_t);
typedef tmsize_t (*PieceWrite)(TIFF *, uint32_t, void *, tmsize_t);

struct PieceIo {
    PieceRead read;
    PieceWrite write;
    const char *name;
};

const PieceIo kStripIo = {TIFFReadEncodedStrip, TIFFWriteEncodedStrip, "strip"};
const PieceIo kTileIo = {TIFFReadEncodedTile, TIFFWriteEncodedTile, "tile"};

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
    return (format & TNW_FMT_PLANAR)
               ? static_cast<int>(tnwFormatChannels(format) + tnwFormatExtra(format))
               : 1;
}

// The extra samples (alpha and the like) of a page, which the transform
// passes over: copied from input to output by the loop itself, scaled when
// the sample size changes. Colours premultiplied by an associated alpha are
// divided by it before the transform and multiplied back after it. Lab
// pages, whose a* and b* may be signed, keep their samples as stored.
struct ExtraPlan {
    uint32_t extra = 0;     // extra samples carried; 0 when the output has none
    int associated = -1;    // index among the extras of the associated alpha, or -1
};

ExtraPlan PlanExtraSamples(const tnwColorTransform *xform, TIFF *in)
{
    ExtraPlan plan;
    const uint32_t extra = tnwFormatExtra(xform->inputFormat);
    if (extra == 0 || tnwFormatExtra(xform->outputFormat) != extra)
        return plan;
    plan.extra = extra;
    uint16_t count = 0;
    uint16_t *types = nullptr;
    const bool lab = tnwFormatSpace(xform->inputFormat) == TNW_PIXEL_LAB ||
                     tnwFormatSpace(xform->outputFormat) == TNW_PIXEL_LAB;
    if (!lab && TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &count, &types) && types != nullptr) {
        for (uint32_t k = 0; k < extra && k < count; k++) {
            if (types[k] == EXTRASAMPLE_ASSOCALPHA) {
                plan.associated = static_cast<int>(k);
                break;
            }
        }
    }
    return plan;
}

// One side of a piece: where sample s of pixel i lies in its buffer.
struct SampleGrid {
    uint8_t *base;
    size_t bytes;          // 1 or 2
    uint32_t channels;     // colour channels
    uint32_t perPixel;     // samples of a chunky pixel
    bool planar;
    size_t planeBytes;     // distance between planes

    SampleGrid(uint8_t *buffer, tnwPixelFormat format, size_t pieceBytes)
        : base(buffer), bytes(tnwFormatSample(format)), channels(tnwFormatChannels(format)),
          perPixel(tnwFormatChannels(format) + tnwFormatExtra(format)),
          planar((format & TNW_FMT_PLANAR) != 0), planeBytes(pieceBytes)
    {
    }
    uint8_t *At(uint64_t i, uint32_t s) const
    {
        return planar ? base + s * planeBytes + i * bytes : base + (i * perPixel + s) * bytes;
    }
    uint32_t Max() const { return bytes == 2 ? 0xFFFFu : 0xFFu; }
    uint32_t Load(uint64_t i, uint32_t s) const
    {
        const uint8_t *p = At(i, s);
        if (bytes == 1)
            return *p;
        uint16_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    void Store(uint64_t i, uint32_t s, uint32_t v) const
    {
        uint8_t *p = At(i, s);
        if (bytes == 1) {
            *p = static_cast<uint8_t>(v);
            return;
        }
        const uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(p, &w, sizeof w);
    }
};

// v x to / from, rounded, for values of 0..from.
uint32_t Rescale(uint32_t v, uint32_t to, uint32_t from)
{
    return static_cast<uint32_t>((uint64_t(v) * to + from / 2) / from);
}

// Associated alpha: colour / alpha before the transform (alpha 0 keeps
// colour 0, which is all a premultiplied colour can be there).
void DivideByAlpha(const SampleGrid &g, const ExtraPlan &plan, uint64_t pixels)
{
    const uint32_t alphaSample = g.channels + uint32_t(plan.associated);
    const uint32_t top = g.Max();
    for (uint64_t i = 0; i < pixels; i++) {
        const uint32_t alpha = g.Load(i, alphaSample);
        for (uint32_t c = 0; c < g.channels; c++) {
            uint32_t v = alpha == 0 ? 0 : Rescale(g.Load(i, c), top, alpha);
            g.Store(i, c, v > top ? top : v);
        }
    }
}

void MultiplyByAlpha(const SampleGrid &g, const ExtraPlan &plan, uint64_t pixels)
{
    const uint32_t alphaSample = g.channels + uint32_t(plan.associated);
    const uint32_t top = g.Max();
    for (uint64_t i = 0; i < pixels; i++) {
        const uint32_t alpha = g.Load(i, alphaSample);
        for (uint32_t c = 0; c < g.channels; c++)
            g.Store(i, c, Rescale(g.Load(i, c), alpha, top));
    }
}

void CopyExtraSamples(const SampleGrid &from, const SampleGrid &to, const ExtraPlan &plan,
                      uint64_t pixels)
{
    const uint32_t fromTop = from.Max(), toTop = to.Max();
    for (uint64_t i = 0; i < pixels; i++) {
        for (uint32_t k = 0; k < plan.extra; k++) {
            uint32_t v = from.Load(i, from.channels + k);
            if (fromTop != toTop)
                v = Rescale(v, toTop, fromTop);
            to.Store(i, to.channels + k, v);
        }
    }
}

// Moves piece `index` of every plane: reads `inPiece` bytes of each input
// plane, converts `pixels` pixels, writes `outPiece` bytes of each output
// plane. Planes lie one piece size apart in both buffers, which is the
// spacing the transform expects for `pixels` pixels.
int MovePiece(const PieceIo &io, tnwColorTransform *xform, TIFF *in, TIFF *out,
              const PageBuffers &buffers, const ExtraPlan &plan, uint32_t index,
              uint32_t perPlane, int inputPlanes, int outputPlanes, tmsize_t inPiece,
              tmsize_t outPiece, uint64_t pixels)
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
        const int errorsBefore = TiffErrorCount;
        tmsize_t got = io.read(in, piece, place, inPiece);
        if (got < 0) {
            // libtiff fails some pieces without a word (a tile whose data
            // lies past the end of the file): the failure is still the
            // input's, and is counted as one.
            if (TiffErrorCount == errorsBefore)
                TIFFError(TIFFFileName(in), "Cannot read %s %u", io.name, piece);
            return 0;
        }
        // A piece that decodes short leaves defined bytes behind it.
        if (got < inPiece)
            std::memset(place + got, 0, size_t(inPiece - got));
    }
    const SampleGrid inputGrid(buffers.input, xform->inputFormat, size_t(inPiece));
    const SampleGrid outputGrid(buffers.output, xform->outputFormat, size_t(outPiece));
    if (plan.associated >= 0)
        DivideByAlpha(inputGrid, plan, pixels);
    tnwApplyTransform(xform, buffers.input, buffers.output, static_cast<uint32_t>(pixels));
    if (plan.extra > 0) {
        CopyExtraSamples(inputGrid, outputGrid, plan, pixels);
        if (plan.associated >= 0)
            MultiplyByAlpha(outputGrid, plan, pixels);
    }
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
    const ExtraPlan plan = PlanExtraSamples(xform, in);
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
        if (!MovePiece(kStripIo, xform, in, out, buffers, plan, i, perPlane, inputPlanes,
                       outputPlanes, inPiece, outPiece, rows * width))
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
    const ExtraPlan plan = PlanExtraSamples(xform, in);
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
        if (!MovePiece(kTileIo, xform, in, out, buffers, plan, i, perPlane, inputPlanes,
                       outputPlanes, inTile, outTile, pixels))
            return 0;
    }
    return 1;
}

namespace {

// The Lab formatters of TIFF Lab pages, stamped out per file encoding,
// sample size, layout and engine-side encoding. The file's encoding is
// fixed by its Photometric and sample size; the words the transform takes
// follow the Lab profile's tables. Both sides are linear scales of L* and of
// a* and b* (offset to unsigned), so each sample maps to its word by one
// rounded integer ratio. A chunky pixel is L, a, b and the page's extra
// samples (passed over); a planar one takes L, a and b from the first three
// planes, one stride apart.
enum class FileLab { kCie, kIcc };

// A file encoding: L* 100 at kL100; a* and b* kPerUnit codes a unit, stored
// unsigned around the middle after flipping kSign (CIELab's signed samples).
template <FileLab kKind, typename Sample>
struct FileScale;
// CIELab 8 bits: L* over 0..255; a* and b* signed bytes.
template <>
struct FileScale<FileLab::kCie, uint8_t> {
    static constexpr uint32_t kL100 = 255, kPerUnit = 1, kSign = 0x80;
};
// CIELab 16 bits: L* over 0..65535; a* and b* signed words of 256 per unit.
template <>
struct FileScale<FileLab::kCie, uint16_t> {
    static constexpr uint32_t kL100 = 65535, kPerUnit = 256, kSign = 0x8000;
};
// ICCLab 8 bits: L* over 0..255; a* and b* unsigned around 128.
template <>
struct FileScale<FileLab::kIcc, uint8_t> {
    static constexpr uint32_t kL100 = 255, kPerUnit = 1, kSign = 0;
};
// ICCLab 16 bits: the ICC version 2 words, L* 100 at 0xFF00, a* 0 at 0x8000.
template <>
struct FileScale<FileLab::kIcc, uint16_t> {
    static constexpr uint32_t kL100 = 0xFF00, kPerUnit = 256, kSign = 0;
};

// The engine's words of a Lab version: L* 100 at kL100, kPerUnit a unit.
template <int kVersion>
struct WordScale {
    static constexpr uint32_t kL100 = 0xFF00, kPerUnit = 256;
};
template <>
struct WordScale<4> {
    static constexpr uint32_t kL100 = 0xFFFF, kPerUnit = 257;
};

// v x to / from, rounded half up, at most `top`.
uint32_t Scaled(uint32_t v, uint32_t to, uint32_t from, uint32_t top)
{
    const uint64_t r = (uint64_t(v) * to + from / 2) / from;
    return r > top ? top : static_cast<uint32_t>(r);
}

template <FileLab kKind, typename Sample, int kVersion>
void SamplesToWords(const Sample s[3], uint16_t channels[TNW_MAX_CHANNELS])
{
    using F = FileScale<kKind, Sample>;
    using W = WordScale<kVersion>;
    channels[0] = static_cast<uint16_t>(Scaled(s[0], W::kL100, F::kL100, 0xFFFF));
    for (int c = 1; c < 3; c++)
        channels[c] = static_cast<uint16_t>(Scaled(s[c] ^ F::kSign, W::kPerUnit, F::kPerUnit, 0xFFFF));
}

template <FileLab kKind, typename Sample, int kVersion>
void WordsToSamples(const uint16_t channels[TNW_MAX_CHANNELS], Sample s[3])
{
    using F = FileScale<kKind, Sample>;
    using W = WordScale<kVersion>;
    constexpr uint32_t kTop = sizeof(Sample) == 1 ? 0xFF : 0xFFFF;
    s[0] = static_cast<Sample>(Scaled(channels[0], F::kL100, W::kL100, F::kL100));
    for (int c = 1; c < 3; c++)
        s[c] = static_cast<Sample>(Scaled(channels[c], F::kPerUnit, W::kPerUnit, kTop) ^ F::kSign);
}

template <FileLab kKind, typename Sample, int kVersion>
const uint8_t *ReadLab(const tnwColorTransform *xform, uint16_t channels[TNW_MAX_CHANNELS],
                       const uint8_t *input)
{
    Sample s[3];
    std::memcpy(s, input, sizeof s);
    SamplesToWords<kKind, Sample, kVersion>(s, channels);
    return input + (3 + tnwFormatExtra(xform->inputFormat)) * sizeof(Sample);
}

template <FileLab kKind, typename Sample, int kVersion>
const uint8_t *ReadLabPlanar(const tnwColorTransform *xform, uint16_t channels[TNW_MAX_CHANNELS],
                             const uint8_t *input)
{
    size_t stride = size_t(xform->inputStride) * sizeof(Sample);
    Sample s[3];
    for (int c = 0; c < 3; c++)
        std::memcpy(&s[c], input + size_t(c) * stride, sizeof(Sample));
    SamplesToWords<kKind, Sample, kVersion>(s, channels);
    return input + sizeof(Sample);
}

template <FileLab kKind, typename Sample, int kVersion>
uint8_t *WriteLab(const tnwColorTransform *xform, const uint16_t channels[TNW_MAX_CHANNELS],
                  uint8_t *output)
{
    Sample s[3];
    WordsToSamples<kKind, Sample, kVersion>(channels, s);
    std::memcpy(output, s, sizeof s);
    return output + (3 + tnwFormatExtra(xform->outputFormat)) * sizeof(Sample);
}

template <FileLab kKind, typename Sample, int kVersion>
uint8_t *WriteLabPlanar(const tnwColorTransform *xform, const uint16_t channels[TNW_MAX_CHANNELS],
                        uint8_t *output)
{
    size_t stride = size_t(xform->outputStride) * sizeof(Sample);
    Sample s[3];
    WordsToSamples<kKind, Sample, kVersion>(channels, s);
    for (int c = 0; c < 3; c++)
        std::memcpy(output + size_t(c) * stride, &s[c], sizeof(Sample));
    return output + sizeof(Sample);
}

// The formatters by file encoding, sample size, layout and engine version.
struct LabRow {
    FileLab kind;
    uint32_t sampleBytes;
    bool planar;
    int version;
    tnwPixelReader reader;
    tnwPixelWriter writer;
};

#define TNW_LAB_ROW(kind, Sample, planar, version)                                      \
    {kind, sizeof(Sample), planar, version,                                            \
     planar ? ReadLabPlanar<kind, Sample, version> : ReadLab<kind, Sample, version>,    \
     planar ? WriteLabPlanar<kind, Sample, version> : WriteLab<kind, Sample, version>}
#define TNW_LAB_ROWS(kind)                                                              \
    TNW_LAB_ROW(kind, uint8_t, false, 2), TNW_LAB_ROW(kind, uint8_t, true, 2),          \
        TNW_LAB_ROW(kind, uint16_t, false, 2), TNW_LAB_ROW(kind, uint16_t, true, 2),    \
        TNW_LAB_ROW(kind, uint8_t, false, 4), TNW_LAB_ROW(kind, uint8_t, true, 4),      \
        TNW_LAB_ROW(kind, uint16_t, false, 4), TNW_LAB_ROW(kind, uint16_t, true, 4)

const LabRow kLabRows[] = {TNW_LAB_ROWS(FileLab::kCie), TNW_LAB_ROWS(FileLab::kIcc)};

#undef TNW_LAB_ROWS
#undef TNW_LAB_ROW

const LabRow *FindLabRow(tnwPixelFormat format, int labKind, const LabCodec &codec)
{
    if (tnwFormatChannels(format) != 3 || tnwFormatSpace(format) != TNW_PIXEL_LAB ||
        (labKind != 0 && labKind != 1))
        return nullptr;
    const FileLab kind = labKind == 0 ? FileLab::kCie : FileLab::kIcc;
    const bool planar = (format & TNW_FMT_PLANAR) != 0;
    const int version = codec.version4 ? 4 : 2;
    for (const LabRow &row : kLabRows) {
        if (row.kind == kind && row.sampleBytes == tnwFormatSample(format) &&
            row.planar == planar && row.version == version)
            return &row;
    }
    return nullptr;
}

} // namespace

tnwPixelReader SelectTiffLabReader(tnwPixelFormat format, int labKind, const LabCodec &codec)
{
    const LabRow *row = FindLabRow(format, labKind, codec);
    return row != nullptr ? row->reader : nullptr;
}

tnwPixelWriter SelectTiffLabWriter(tnwPixelFormat format, int labKind, const LabCodec &codec)
{
    const LabRow *row = FindLabRow(format, labKind, codec);
    return row != nullptr ? row->writer : nullptr;
}

namespace {

// JPEG markers and limits of the table search.
constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kQuantTables = 0xDB;
constexpr uint8_t kTemMarker = 0x01;
constexpr uint8_t kFirstRestart = 0xD0;
constexpr uint8_t kLastRestart = 0xD7;
constexpr int kQuantEntries = 64;
constexpr int kBaselineMaxEntry = 255;
constexpr int kExtendedMaxEntry = 32767;
constexpr int kBestQuality = 100;
// The tables stand at the head of a strip: a few kilobytes are plenty.
constexpr tmsize_t kMaxTableSearchBytes = 64 * 1024;

// The luminance quantisation table of the JPEG standard (Annex K.1), in
// natural (row by row) order: the base that libjpeg scales by quality.
const uint16_t kLuminanceBase[kQuantEntries] = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
};

// The natural position of each entry as a DQT segment stores them (zig-zag).
const uint8_t kZigZagToNatural[kQuantEntries] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// libjpeg's scaling of a base entry at `quality` (1..100), clamped to 1..maxEntry.
int ScaledEntry(int base, int quality, int maxEntry)
{
    long scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    long entry = (base * scale + 50) / 100;
    if (entry < 1)
        entry = 1;
    if (entry > maxEntry)
        entry = maxEntry;
    return static_cast<int>(entry);
}

// The quality whose scaled luminance table lies nearest `table` (zig-zag
// order): the exact one for tables libjpeg made, the closest for others.
// Ties go to the higher quality, which loses less.
int QualityOfTable(const uint16_t table[kQuantEntries], int maxEntry)
{
    int best = kBestQuality;
    long bestDistance = -1;
    for (int q = kBestQuality; q >= 1; q--) {
        long distance = 0;
        for (int k = 0; k < kQuantEntries; k++) {
            int expected = ScaledEntry(kLuminanceBase[kZigZagToNatural[k]], q, maxEntry);
            distance += std::labs(long(table[k]) - expected);
        }
        if (bestDistance < 0 || distance < bestDistance) {
            best = q;
            bestDistance = distance;
        }
    }
    return best;
}

// Table 0 of the DQT segments of a JPEG stream, up to its first scan. 1 with
// `table` and its largest possible entry filled, 0 when there is none.
int FindLuminanceTable(const uint8_t *data, size_t size, uint16_t table[kQuantEntries],
                       int *maxEntry)
{
    if (size < 2 || data[0] != kMarker || data[1] != kStartOfImage)
        return 0;
    size_t at = 2;
    while (at + 2 <= size) {
        if (data[at] != kMarker)
            return 0;
        uint8_t marker = data[at + 1];
        at += 2;
        if (marker == kMarker) {  // a fill byte: the marker follows
            at--;
            continue;
        }
        if (marker == kEndOfImage || marker == kStartOfScan)
            return 0;
        if (marker == kTemMarker || (marker >= kFirstRestart && marker <= kLastRestart))
            continue;
        if (at + 2 > size)
            return 0;
        size_t length = size_t(data[at]) << 8 | data[at + 1];
        if (length < 2 || length > size - at)
            return 0;
        if (marker == kQuantTables) {
            size_t p = at + 2, end = at + length;
            while (p < end) {
                int precision = data[p] >> 4, id = data[p] & 0x0F;
                size_t entryBytes = precision ? 2 : 1;
                p++;
                if (precision > 1 || entryBytes * kQuantEntries > end - p)
                    return 0;
                if (id == 0) {
                    for (int k = 0; k < kQuantEntries; k++)
                        table[k] = precision ? uint16_t(data[p + 2 * size_t(k)] << 8 |
                                                        data[p + 2 * size_t(k) + 1])
                                             : data[p + size_t(k)];
                    *maxEntry = precision ? kExtendedMaxEntry : kBaselineMaxEntry;
                    return 1;
                }
                p += entryBytes * kQuantEntries;
            }
        }
        at += length;
    }
    return 0;
}

} // namespace

int JpegQualityOfTables(const uint8_t *data, size_t size)
{
    uint16_t table[kQuantEntries];
    int maxEntry = kBaselineMaxEntry;
    if (data == nullptr || !FindLuminanceTable(data, size, table, &maxEntry))
        return 0;
    return QualityOfTable(table, maxEntry);
}

int JpegQualityOfPage(TIFF *in)
{
    uint32_t count = 0;
    void *tables = nullptr;
    if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &count, &tables) && tables != nullptr) {
        int quality = JpegQualityOfTables(static_cast<const uint8_t *>(tables), count);
        if (quality != 0)
            return quality;
    }
    // Without shared tables each piece carries its own; the first one is
    // asked only when it holds bytes, so the search itself reports nothing.
    const bool tiled = TIFFIsTiled(in);
    const uint32_t pieces = tiled ? TIFFNumberOfTiles(in) : TIFFNumberOfStrips(in);
    const uint64_t stored = pieces != 0 ? TIFFGetStrileByteCount(in, 0) : 0;
    if (stored == 0)
        return 0;
    tmsize_t size = stored < uint64_t(kMaxTableSearchBytes) ? tmsize_t(stored)
                                                             : kMaxTableSearchBytes;
    std::vector<uint8_t> head(static_cast<size_t>(size));
    tmsize_t got = tiled ? TIFFReadRawTile(in, 0, head.data(), size)
                                   : TIFFReadRawStrip(in, 0, head.data(), size);
    if (got <= 0)
        return 0;
    return JpegQualityOfTables(head.data(), size_t(got));
}
