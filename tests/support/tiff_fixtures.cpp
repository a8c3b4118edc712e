/*
 * Turns in-memory page descriptions into TIFF files through libtiff, and turns such files back
 * into the same descriptions. A page's samples are always held chunky, whatever the file's layout;
 * one shared traversal maps each strip or tile, chunky or planar, to positions in that array, so
 * writing and reading agree on the order. Writing a page sets its tags first, because libtiff
 * derives piece sizes and numbers from them, then its pixels, then closes the directory before the
 * next page starts. A chosen strip can be stored damaged, and a single tag can be changed
 * afterwards by editing the file's bytes directly.
 */
#include "tiff_fixtures.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tiffx {

namespace {

// Silences libtiff while fixtures are written and read; tests look at the
// program's messages, not at their own.
struct QuietTiff {
    // The handlers are global to the process, so the previous ones are kept here and put back on
    // destruction. An instance must therefore outlive the libtiff calls it is meant to silence.
    TIFFErrorHandler error, warning;
    QuietTiff() : error(TIFFSetErrorHandler(nullptr)), warning(TIFFSetWarningHandler(nullptr)) {}
    ~QuietTiff()
    {
        TIFFSetErrorHandler(error);
        TIFFSetWarningHandler(warning);
    }
};

// Depths other than 16 take one whole byte per sample; nothing here packs bits. PutSample and
// GetSample both index by this size and must stay in step with it.
size_t SampleBytes(const Page &p) { return p.bitsPerSample == 16 ? 2 : 1; }

// Samples past the end of a piece are dropped: pages whose pieces libtiff
// sizes differently (subsampled YCbCr) are written for their tags only.
void PutSample(std::vector<uint8_t> &buf, size_t at, const Page &p, uint16_t v)
{
    // With 16-bit samples a 6-byte buffer holds positions 0 to 2: position 2 ends at byte 6 and
    // fits, position 3 would end at byte 8 and is dropped.
    if ((at + 1) * SampleBytes(p) > buf.size())
        return;
    // Two-byte samples are copied in host byte order, as libtiff expects from its callers; memcpy
    // also avoids any alignment demand on the byte buffer.
    if (SampleBytes(p) == 2)
        std::memcpy(&buf[at * 2], &v, 2);
    else
        buf[at] = static_cast<uint8_t>(v);
}

// An 8-bit value is widened without scaling, so 200 comes back as 200 and not as 51400. Unlike
// PutSample it does not test the position, which must lie within the buffer.
uint16_t GetSample(const std::vector<uint8_t> &buf, size_t at, const Page &p)
{
    if (SampleBytes(p) == 2) {
        uint16_t v;
        std::memcpy(&v, &buf[at * 2], 2);
        return v;
    }
    return buf[at];
}

// Sample s of pixel (x, y), chunky.
size_t ChunkyIndex(const Page &p, uint32_t x, uint32_t y, int s)
{
    // The casts make the product size_t wide before it can overflow 32 bits. For a page 4 wide
    // with 3 samples per pixel, sample 1 of pixel (2, 1) is (1 * 4 + 2) * 3 + 1 = 19.
    return (size_t(y) * p.width + x) * size_t(p.samplesPerPixel) + size_t(s);
}

// Visits every sample of piece `piece`, plane `plane`, in the piece's own
// order: calls f(position in the piece, chunky index or SIZE_MAX for padding).
template <typename F>
void ForPiece(const Page &p, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, int plane, F f)
{
    // A planar piece carries one sample per pixel, all from the given plane, while a chunky piece
    // carries every sample of each pixel and ignores the plane.
    bool planar = p.planarConfig == 2;
    int perPixel = planar ? 1 : p.samplesPerPixel;
    size_t pos = 0;
    for (uint32_t y = y0; y < y0 + h; y++) {
        for (uint32_t x = x0; x < x0 + w; x++) {
            for (int s = 0; s < perPixel; s++, pos++) {
                int sample = planar ? plane : s;
                // Tiles at the right and bottom edges reach beyond the page. With width 100 and
                // tiles of 64, the second tile covers columns 64 to 127, and those from 100 on are
                // padding; the position still advances over them, which keeps the following rows
                // aligned.
                bool inside = x < p.width && y < p.length;
                f(pos, inside ? ChunkyIndex(p, x, y, sample) : SIZE_MAX);
            }
        }
    }
}

// Sets the tags in an order libtiff depends on, and stops at the first one refused. Depth and
// sample count precede the colour map and the extra samples, which libtiff sizes or checks against
// them, and compression precedes the predictor, which belongs to the codec. Optional fields
// holding their "absent" value are skipped, so the file lacks the tag altogether.
bool SetTags(TIFF *t, const Page &p)
{
    bool ok = TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width) &&
              TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.length) &&
              TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bitsPerSample) &&
              TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samplesPerPixel) &&
              TIFFSetField(t, TIFFTAG_PLANARCONFIG, p.planarConfig) &&
              TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
    if (p.photometric != kAbsent)
        ok = ok && TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
    std::vector<uint16_t> ramp;
    // The palette is a gray ramp with 2^bits entries over the full 16-bit range: at 8 bits the
    // step is 65535 / 255 = 257, so entry 1 is 257 and entry 255 is 65535. The limit of 16 bits
    // keeps the product within 32 bits, its largest value being 65535 * 65535.
    if (p.photometric == PHOTOMETRIC_PALETTE && p.bitsPerSample <= 16) {
        for (uint32_t i = 0; i < (1u << p.bitsPerSample); i++)
            ramp.push_back(uint16_t(i * 65535u / ((1u << p.bitsPerSample) - 1)));
        ok = ok && TIFFSetField(t, TIFFTAG_COLORMAP, ramp.data(), ramp.data(), ramp.data());
    }
    if (p.predictor != 0)
        ok = ok && TIFFSetField(t, TIFFTAG_PREDICTOR, p.predictor);
    if (p.tileWidth != 0) {
        ok = ok && TIFFSetField(t, TIFFTAG_TILEWIDTH, p.tileWidth) &&
             TIFFSetField(t, TIFFTAG_TILELENGTH, p.tileLength);
    } else if (p.rowsPerStrip != 0) {
        ok = ok && TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
    }
    // The counts passed to TIFFSetField are cast because it is variadic: libtiff fetches a 16-bit
    // count here and a 32-bit one for the ICC profile, and the compiler cannot convert a size_t
    // for it.
    if (!p.extraSamples.empty())
        ok = ok && TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(p.extraSamples.size()),
                                p.extraSamples.data());
    if (p.inkSet != 0)
        ok = ok && TIFFSetField(t, TIFFTAG_INKSET, p.inkSet);
    if (!p.iccProfile.empty())
        ok = ok && TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(p.iccProfile.size()),
                                p.iccProfile.data());
    if (p.whitePoint.size() == 2)
        ok = ok && TIFFSetField(t, TIFFTAG_WHITEPOINT, p.whitePoint.data());
    if (p.primaries.size() == 6)
        ok = ok && TIFFSetField(t, TIFFTAG_PRIMARYCHROMATICITIES, p.primaries.data());
    if (!p.description.empty())
        ok = ok && TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, p.description.c_str());
    if (p.sampleFormat != 0)
        ok = ok && TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, p.sampleFormat);
    // Zero is a valid value for this tag and the next, so absence is marked by a negative number
    // instead.
    if (p.minSampleValue >= 0)
        ok = ok && TIFFSetField(t, TIFFTAG_MINSAMPLEVALUE, uint16_t(p.minSampleValue));
    if (p.maxSampleValue >= 0)
        ok = ok && TIFFSetField(t, TIFFTAG_MAXSAMPLEVALUE, uint16_t(p.maxSampleValue));
    // The JPEG pseudo-tags exist once the compression is set.
    if (p.compression == COMPRESSION_JPEG && p.jpegQuality != 0)
        ok = ok && TIFFSetField(t, TIFFTAG_JPEGQUALITY, p.jpegQuality);
    if (p.compression == COMPRESSION_JPEG && p.jpegTablesMode >= 0)
        ok = ok && TIFFSetField(t, TIFFTAG_JPEGTABLESMODE, p.jpegTablesMode);
    return ok;
}

// Stores a strip through the raw call, which bypasses the codec. Uncompressed data is cut to half
// its bytes, so a 100-byte strip holds 50 and ReadPage finds it short; for a compressed page the
// buffer is overwritten with 0xFF bytes that the codec never produced.
bool WriteBroken(TIFF *t, const Page &p, uint32_t strip, std::vector<uint8_t> &buf)
{
    if (p.compression == COMPRESSION_NONE)
        return TIFFWriteRawStrip(t, strip, buf.data(), tmsize_t(buf.size() / 2)) >= 0;
    std::fill(buf.begin(), buf.end(), 0xFF);
    return TIFFWriteRawStrip(t, strip, buf.data(), tmsize_t(buf.size())) >= 0;
}

// Needs the tags already set, since tiling, piece sizes and piece numbers all come from them, and
// a sample array of the full page size, since it is indexed unchecked. The brokenPiece field is
// consulted for strips only.
bool WritePixels(TIFF *t, const Page &p)
{
    int planes = p.planarConfig == 2 ? p.samplesPerPixel : 1;
    if (TIFFIsTiled(t)) {
        tmsize_t size = TIFFTileSize(t);
        std::vector<uint8_t> buf(static_cast<size_t>(size));
        for (int plane = 0; plane < planes; plane++) {
            for (uint32_t y = 0; y < p.length; y += p.tileLength) {
                for (uint32_t x = 0; x < p.width; x += p.tileWidth) {
                    // The buffer is reused for every tile, so it is cleared first; otherwise the
                    // padding of an edge tile would keep samples of the tile before it.
                    std::fill(buf.begin(), buf.end(), 0);
                    ForPiece(p, x, y, p.tileWidth, p.tileLength, plane, [&](size_t pos, size_t i) {
                        if (i != SIZE_MAX)
                            PutSample(buf, pos, p, p.samples[i]);
                    });
                    uint32_t tile = TIFFComputeTile(t, x, y, 0, uint16_t(plane));
                    if (TIFFWriteEncodedTile(t, tile, buf.data(), size) < 0)
                        return false;
                }
            }
        }
        return true;
    }
    uint32_t rps = p.rowsPerStrip != 0 ? p.rowsPerStrip : p.length;
    for (int plane = 0; plane < planes; plane++) {
        for (uint32_t y = 0; y < p.length; y += rps) {
            uint32_t rows = std::min(rps, p.length - y);
            // The last strip may be shorter: 10 rows at 4 per strip give 4, 4 and 2, and the size
            // must follow the actual row count.
            tmsize_t size = TIFFVStripSize(t, rows);
            std::vector<uint8_t> buf(static_cast<size_t>(size));
            // A strip spans exactly the page width and only rows that exist, so no position is
            // padding and the index needs no SIZE_MAX test.
            ForPiece(p, 0, y, p.width, rows, plane, [&](size_t pos, size_t i) {
                PutSample(buf, pos, p, p.samples[i]);
            });
            // Strip numbers run on across planes, and brokenPiece counts the same way. With 3
            // strips per plane, the second strip of plane 1 is number 4.
            uint32_t strip = TIFFComputeStrip(t, y, uint16_t(plane));
            if (int(strip) == p.brokenPiece) {
                if (!WriteBroken(t, p, strip, buf))
                    return false;
                continue;
            }
            if (TIFFWriteEncodedStrip(t, strip, buf.data(), size) < 0)
                return false;
        }
    }
    return true;
}

// Fills a page from the current directory. On a decoding failure it returns false at once, leaving
// the tags and the pieces read so far in place and the remaining samples zero.
bool ReadPage(TIFF *t, Page *p)
{
    // libtiff writes exactly 16 or 32 bits through the pointer it is given, so values pass through
    // these variables before being converted to the field's own type.
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &p->width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &p->length);
    p->photometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &u16) ? u16 : kAbsent;
    // The defaulted getter supplies the TIFF default when a tag is missing, such as 1 bit and 1
    // sample; the plain getter used for optional tags reports absence, which becomes the field's
    // marker value.
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &u16);
    p->bitsPerSample = u16;
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &u16);
    p->samplesPerPixel = u16;
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &u16);
    p->planarConfig = u16;
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &u16);
    p->compression = u16;
    p->predictor = TIFFGetField(t, TIFFTAG_PREDICTOR, &u16) ? u16 : 0;
    p->rowsPerStrip = TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &u32) ? u32 : 0;
    p->tileWidth = TIFFGetField(t, TIFFTAG_TILEWIDTH, &u32) ? u32 : 0;
    p->tileLength = TIFFGetField(t, TIFFTAG_TILELENGTH, &u32) ? u32 : 0;
    uint16_t count = 0;
    uint16_t *types = nullptr;
    p->extraSamples.clear();
    // The arrays and strings libtiff hands back remain its own and may go away with the directory,
    // so each is copied into the page.
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &types))
        p->extraSamples.assign(types, types + count);
    p->inkSet = TIFFGetField(t, TIFFTAG_INKSET, &u16) ? u16 : 0;
    uint32_t iccCount = 0;
    uint8_t *icc = nullptr;
    p->iccProfile.clear();
    if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &iccCount, &icc))
        p->iccProfile.assign(icc, icc + iccCount);
    char *text = nullptr;
    p->description = TIFFGetField(t, TIFFTAG_IMAGEDESCRIPTION, &text) && text ? text : "";
    float *floats = nullptr;
    p->whitePoint.clear();
    if (TIFFGetField(t, TIFFTAG_WHITEPOINT, &floats))
        p->whitePoint.assign(floats, floats + 2);
    p->primaries.clear();
    if (TIFFGetField(t, TIFFTAG_PRIMARYCHROMATICITIES, &floats))
        p->primaries.assign(floats, floats + 6);
    p->sampleFormat = TIFFGetField(t, TIFFTAG_SAMPLEFORMAT, &u16) ? u16 : 0;
    p->minSampleValue = TIFFGetField(t, TIFFTAG_MINSAMPLEVALUE, &u16) ? u16 : -1;
    p->maxSampleValue = TIFFGetField(t, TIFFTAG_MAXSAMPLEVALUE, &u16) ? u16 : -1;
    uint32_t tablesCount = 0;
    uint8_t *tables = nullptr;
    p->jpegTables.clear();
    // This tag is registered by the JPEG codec, so it is asked for only when that codec is in use.
    if (p->compression == COMPRESSION_JPEG &&
        TIFFGetField(t, TIFFTAG_JPEGTABLES, &tablesCount, &tables) && tables != nullptr)
        p->jpegTables.assign(tables, tables + tablesCount);

    p->samples.assign(size_t(p->width) * p->length * size_t(p->samplesPerPixel), 0);
    int planes = p->planarConfig == 2 ? p->samplesPerPixel : 1;
    if (TIFFIsTiled(t)) {
        tmsize_t size = TIFFTileSize(t);
        std::vector<uint8_t> buf(static_cast<size_t>(size));
        for (int plane = 0; plane < planes; plane++)
            for (uint32_t y = 0; y < p->length; y += p->tileLength)
                for (uint32_t x = 0; x < p->width; x += p->tileWidth) {
                    uint32_t tile = TIFFComputeTile(t, x, y, 0, uint16_t(plane));
                    if (TIFFReadEncodedTile(t, tile, buf.data(), size) < 0)
                        return false;
                    ForPiece(*p, x, y, p->tileWidth, p->tileLength, plane,
                             [&](size_t pos, size_t i) {
                                 if (i != SIZE_MAX)
                                     p->samples[i] = GetSample(buf, pos, *p);
                             });
                }
        return true;
    }
    uint32_t rps = p->rowsPerStrip != 0 ? p->rowsPerStrip : p->length;
    if (rps > p->length)
        rps = p->length;
    for (int plane = 0; plane < planes; plane++)
        for (uint32_t y = 0; y < p->length; y += rps) {
            uint32_t rows = std::min(rps, p->length - y);
            tmsize_t size = TIFFVStripSize(t, rows);
            std::vector<uint8_t> buf(static_cast<size_t>(size));
            uint32_t strip = TIFFComputeStrip(t, y, uint16_t(plane));
            // A short count is a failure as well as a negative one, which is how a truncated
            // uncompressed strip is noticed.
            if (TIFFReadEncodedStrip(t, strip, buf.data(), size) != size)
                return false;
            ForPiece(*p, 0, y, p->width, rows, plane,
                     [&](size_t pos, size_t i) { p->samples[i] = GetSample(buf, pos, *p); });
        }
    return true;
}

// A file that cannot be opened gives an empty string, the same result as an empty file.
std::string Slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace

Page RgbPage(uint32_t width, uint32_t length, int bits)
{
    Page p;
    p.width = width;
    p.length = length;
    p.bitsPerSample = bits;
    p.samples.assign(size_t(width) * length * 3, 0);
    return p;
}

Page GrayPage(uint32_t width, uint32_t length, int bits, bool minIsWhite)
{
    Page p = RgbPage(width, length, bits);
    p.photometric = minIsWhite ? 0 : 1;
    p.samplesPerPixel = 1;
    // The array made by RgbPage has three samples per pixel and must be resized, or Write would
    // reject the page for its sample count.
    p.samples.assign(size_t(width) * length, 0);
    return p;
}

Page CmykPage(uint32_t width, uint32_t length, int bits)
{
    Page p = RgbPage(width, length, bits);
    // Photometric 5 is the TIFF value for separated images and ink set 1 names the CMYK inks, so
    // the zeroed samples mean no ink.
    p.photometric = 5;
    p.samplesPerPixel = 4;
    p.inkSet = 1;
    p.samples.assign(size_t(width) * length * 4, 0);
    return p;
}

// Stops at the first page that fails and leaves the file as it then stands. An empty list of pages
// still creates the file and returns true.
bool Write(const std::string &path, const std::vector<Page> &pages)
{
    QuietTiff quiet;
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr)
        return false;
    bool ok = true;
    for (const Page &p : pages) {
        // WritePixels indexes the samples without a bounds check, so a page whose array does not
        // match its dimensions is refused before anything of it is written.
        if (p.samples.size() != size_t(p.width) * p.length * size_t(p.samplesPerPixel)) {
            ok = false;
            break;
        }
        ok = SetTags(t, p) && WritePixels(t, p) && TIFFWriteDirectory(t);
        if (!ok)
            break;
    }
    TIFFClose(t);
    return ok;
}

bool Read(const std::string &path, std::vector<Page> *pages)
{
    QuietTiff quiet;
    pages->clear();
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return false;
    bool ok = true;
    // Opening the file already loads the first directory, so the page is read before advancing. A
    // page that fails to decode is still appended and the later ones are still read; only the
    // result turns false.
    do {
        Page p;
        if (!ReadPage(t, &p))
            ok = false;
        pages->push_back(std::move(p));
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    return ok;
}

int CountPages(const std::string &path)
{
    QuietTiff quiet;
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return -1;
    int n = TIFFNumberOfDirectories(t);
    TIFFClose(t);
    return n;
}

// Overwrites one SHORT value in place, without libtiff and so without its checks on the value.
// Pages count from 0, and only little-endian files are accepted. Returns false when the page is
// not reached or has no matching entry of count 1.
bool PatchShortTag(const std::string &path, int page, uint16_t tag, uint16_t value)
{
    std::vector<uint8_t> b = ReadFileBytes(path);
    // Reads beyond the end yield 0, so a bad offset ends the walk as a missing page or an empty
    // directory.
    auto u16 = [&](size_t at) { return at + 2 <= b.size() ? uint16_t(b[at] | b[at + 1] << 8) : uint16_t(0); };
    auto u32 = [&](size_t at) {
        return at + 4 <= b.size() ? uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16 : uint32_t(0);
    };
    if (b.size() < 8 || b[0] != 'I' || b[1] != 'I')
        return false;
    size_t ifd = u32(4);
    // A directory is a 2-byte count, 12-byte entries and the 4-byte offset of the next directory,
    // 0 after the last. With 10 entries at offset 100, the next offset is stored at 100 + 2 + 120
    // = 222.
    for (int i = 0; i < page && ifd != 0; i++)
        ifd = u32(ifd + 2 + size_t(u16(ifd)) * 12);
    if (ifd == 0)
        return false;
    for (size_t k = 0; k < u16(ifd); k++) {
        size_t entry = ifd + 2 + k * 12;
        // A single SHORT sits inside the entry itself, in the first two bytes of its value field,
        // so the file keeps its size and offsets. With a larger count, as for the bit depths of an
        // RGB page, the field may hold an offset instead, and such entries are passed over.
        if (u16(entry) == tag && u16(entry + 2) == TIFF_SHORT && u32(entry + 4) == 1) {
            b[entry + 8] = uint8_t(value);
            b[entry + 9] = uint8_t(value >> 8);
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
            return bool(f);
        }
    }
    return false;
}

std::vector<uint8_t> ReadFileBytes(const std::string &path)
{
    std::string s = Slurp(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

} // namespace tiffx
