// Fuzz target: a hostile TIFF file read from memory. For each of its first
// pages the layout is read and turned into format words by the rules
// rastapply and rastcompare share (with and without -a), and the page's
// strips or tiles go through rastapply's own strip and tile loops, with a
// null transform from the page's format word to an output word of the same
// colour space (RGB when that space cannot be written), into a TIFF that
// is discarded, extra samples carried (associated alpha divided out and
// multiplied back). The Lab formatters run on CIELab and ICCLab pages (8 and
// 16 bits, chunky and planar; the engine side in the version 2 or 4
// encoding by the input's length), and the JPEG quality search on JPEG
// pages' tables.
//
// Those loops end the process only when memory runs out; pages whose pieces
// would need more than kMaxPieceBytes are skipped, so any fatal report here
// is a fault and aborts.
//
// The seeds in fuzz/corpus/tiff_page are small pages written with libtiff:
// 8-bit RGB strips, 16-bit planar RGB with a short last strip, RGBA with
// LZW, MinIsWhite gray with Deflate, CMYK tiles with partial edge tiles,
// 8-bit CIELab, 16-bit ICCLab with PackBits, six planar inks in tiles, a
// file of two pages, planar 8- and 16-bit CIELab, JPEG at quality 90 with
// shared tables and with tables in the strip, a half-float page and planar
// RGBA with associated alpha; and, written by hand, gray tiles whose last
// ones lie past the end of the file.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rastapply.h"
#include "tiff_format.h"

namespace {

constexpr int kMaxPages = 4;
constexpr uint64_t kMaxPieceBytes = 4u << 20;
constexpr uint64_t kMaxPixels = 1u << 22;

struct MemoryFile {
    const uint8_t *data;
    uint64_t size;
    uint64_t position;
};

tmsize_t MemoryRead(thandle_t handle, void *buffer, tmsize_t count)
{
    auto *f = static_cast<MemoryFile *>(handle);
    if (count <= 0 || f->position >= f->size)
        return 0;
    uint64_t n = f->size - f->position;
    if (uint64_t(count) < n)
        n = uint64_t(count);
    std::memcpy(buffer, f->data + f->position, size_t(n));
    f->position += n;
    return tmsize_t(n);
}

tmsize_t RefuseWrite(thandle_t, void *, tmsize_t) { return 0; }

// The output file keeps no bytes, only its length, so long pages stay cheap.
tmsize_t DiscardWrite(thandle_t handle, void *, tmsize_t count)
{
    auto *f = static_cast<MemoryFile *>(handle);
    f->position += uint64_t(count);
    if (f->position > f->size)
        f->size = f->position;
    return count;
}

tmsize_t ReadNothing(thandle_t, void *, tmsize_t) { return 0; }

toff_t Seek(thandle_t handle, toff_t offset, int whence)
{
    auto *f = static_cast<MemoryFile *>(handle);
    uint64_t base = whence == SEEK_CUR ? f->position : whence == SEEK_END ? f->size : 0;
    f->position = base + offset;
    return f->position;
}

int Close(thandle_t) { return 0; }
toff_t Size(thandle_t handle) { return static_cast<MemoryFile *>(handle)->size; }
int NoMap(thandle_t, void **, toff_t *) { return 0; }
void NoUnmap(thandle_t, void *, toff_t) {}

void Quiet(const char *, const char *, va_list) {}

// The output page's colour tags, as rastapply writes them.
int SetColorTags(TIFF *out, int pixelType, int wide)
{
    int channels = TiffOutputChannels(pixelType);
    int photometric = PHOTOMETRIC_SEPARATED;
    if (pixelType == TNW_PIXEL_GRAY)
        photometric = PHOTOMETRIC_MINISBLACK;
    else if (pixelType == TNW_PIXEL_RGB)
        photometric = PHOTOMETRIC_RGB;
    else if (pixelType == TNW_PIXEL_LAB)
        photometric = wide ? PHOTOMETRIC_ICCLAB : PHOTOMETRIC_CIELAB;
    else if (pixelType != TNW_PIXEL_CMY && pixelType != TNW_PIXEL_CMYK &&
             (pixelType < TNW_PIXEL_MCH6 || pixelType > TNW_PIXEL_MCHF))
        return 0;
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, wide ? 16 : 8);
    return 1;
}

// The geometry rastapply copies; compression is left out so the output
// costs nothing to encode.
void CopyGeometry(TIFF *in, TIFF *out, int planar)
{
    uint32_t v = 0;
    TIFFGetFieldDefaulted(in, TIFFTAG_IMAGEWIDTH, &v);
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, v);
    TIFFGetFieldDefaulted(in, TIFFTAG_IMAGELENGTH, &v);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, v);
    TIFFSetField(out, TIFFTAG_PLANARCONFIG, planar ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    if (TIFFGetField(in, TIFFTAG_ROWSPERSTRIP, &v))
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, v);
    if (TIFFGetField(in, TIFFTAG_TILEWIDTH, &v))
        TIFFSetField(out, TIFFTAG_TILEWIDTH, v);
    if (TIFFGetField(in, TIFFTAG_TILELENGTH, &v))
        TIFFSetField(out, TIFFTAG_TILELENGTH, v);
}

bool SmallEnough(TIFF *in, int planes)
{
    uint32_t width = 0, length = 0;
    TIFFGetFieldDefaulted(in, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(in, TIFFTAG_IMAGELENGTH, &length);
    if (uint64_t(width) * length > kMaxPixels)
        return false;
    tmsize_t piece = TIFFIsTiled(in) ? TIFFTileSize(in) : TIFFStripSize(in);
    return piece > 0 && uint64_t(piece) * uint64_t(planes) <= kMaxPieceBytes;
}

// The version 4 Lab codec, which LabCodecFor gives for *Lab4 and version 4 tables.
const LabCodec kLabV4Codec = {1, tnwDecodeLabV4, tnwEncodeLabV4};

// `version4` picks the engine-side Lab encoding of the Lab formatters.
void MovePage(TIFF *in, TIFF *out, const TiffPageFormat &input, int bits, int version4)
{
    int planar = (input.format & TNW_FMT_PLANAR) != 0;
    int wide = bits == 16;
    int outputType = TiffOutputChannels(input.pixelType) != 0 ? input.pixelType : TNW_PIXEL_RGB;
    tnwPixelFormat outputFormat = 0;
    TiffFormatError error{};
    if (!TiffOutputFormat(outputType, planar, wide, &outputFormat, &error) ||
        !SetColorTags(out, outputType, wide)) {
        outputType = TNW_PIXEL_RGB;
        if (!TiffOutputFormat(outputType, planar, wide, &outputFormat, &error) ||
            !SetColorTags(out, outputType, wide))
            return;
    }
    // The page's extra samples go along, as rastapply carries them.
    uint16_t extraCount = 0;
    uint16_t *extraTypes = nullptr;
    if (input.extra > 0 && TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) &&
        extraTypes != nullptr && extraCount >= input.extra) {
        outputFormat |= TNW_FMT_EXTRA(uint32_t(input.extra));
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, TiffOutputChannels(outputType) + input.extra);
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, uint16_t(input.extra), extraTypes);
    }
    CopyGeometry(in, out, planar);
    const int outputPlanes =
        TiffOutputChannels(outputType) + int(tnwFormatExtra(outputFormat));
    if (!SmallEnough(in, input.planes) || !SmallEnough(out, outputPlanes))
        return;

    tnwColorTransform *xform =
        tnwCreateTransform(nullptr, input.format, nullptr, outputFormat, 0, TNW_XF_NULL);
    if (xform == nullptr)
        return;
    const LabCodec &chosen = version4 ? kLabV4Codec : LabCodecFor(nullptr, kLabInput);
    if (input.labKind >= 0) {
        if (tnwPixelReader reader = SelectTiffLabReader(input.format, input.labKind, chosen))
            tnwInstallFormatters(xform, input.format, reader, 0, nullptr);
    }
    if (outputType == TNW_PIXEL_LAB) {
        const int cieLab = !wide || input.labKind == 0;
        if (tnwPixelWriter writer = SelectTiffLabWriter(outputFormat, cieLab ? 0 : 1, chosen))
            tnwInstallFormatters(xform, 0, nullptr, outputFormat, writer);
    }
    if (TIFFIsTiled(in))
        TransformByTiles(xform, in, out, input.planes);
    else
        TransformByStrips(xform, in, out, input.planes);
    tnwFreeTransform(xform);
}

} // namespace

// rastapply's fatal report, reached from the loops only when memory runs out.
void ExitWithError(const char *, ...) { std::abort(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tnwSetErrorAction(TNW_ONERROR_SILENT);
    TIFFSetErrorHandler(Quiet);
    TIFFSetWarningHandler(Quiet);
    // The JPEG table search takes any bytes, a whole file among them.
    JpegQualityOfTables(data, size);

    MemoryFile source = {data, size, 0};
    // "m": libtiff must not map the caller's bytes.
    TIFF *in = TIFFClientOpen("fuzz.tif", "rm", &source, MemoryRead, RefuseWrite, Seek, Close,
                              Size, NoMap, NoUnmap);
    if (in == nullptr)
        return 0;
    MemoryFile sink = {nullptr, 0, 0};
    TIFF *out = TIFFClientOpen("out.tif", "w", &sink, ReadNothing, DiscardWrite, Seek, Close,
                               Size, NoMap, NoUnmap);
    if (out == nullptr) {
        TIFFClose(in);
        return 0;
    }

    for (int page = 0; page < kMaxPages; page++) {
        TiffPageLayout layout = TiffReadPageLayout(in);
        TiffPageFormat input{};
        TiffPageFormat asChannels{};
        TiffFormatError error{};
        TiffInputFormat(layout, TiffFormatOptions{1, 1}, &asChannels, &error);
        if (TiffInputFormat(layout, TiffFormatOptions{0, 1}, &input, &error)) {
            if (input.logLuv)
                TIFFSetField(in, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_16BIT);
            uint16_t compression = COMPRESSION_NONE;
            TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
            if (compression == COMPRESSION_JPEG)
                JpegQualityOfPage(in);
            MovePage(in, out, input, layout.bitsPerSample, int(size & 1));
        }
        TIFFWriteDirectory(out);
        if (!TIFFReadDirectory(in))
            break;
    }
    TIFFClose(out);
    TIFFClose(in);
    return 0;
}
