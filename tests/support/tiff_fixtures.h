// TIFF fixtures for program tests, written and read back with libtiff.
//
//   tiffx::Page p = tiffx::RgbPage(4, 2, 8);   // 8-bit RGB, 4 x 2
//   p.samples = {...};                       // chunky, one value per sample
//   tiffx::Write(path, {p});
//   std::vector<tiffx::Page> got;
//   tiffx::Read(path, &got);                  // tags and samples, chunky
//
// Samples are always given and returned chunky (pixel by pixel, sample by
// sample), whatever the page's planar configuration, strips or tiles; 8-bit
// values are taken from the low byte. Hostile pages are made by leaving tags
// out (photometric = kAbsent) or by cutting the written file.
#ifndef TNW_TEST_TIFF_FIXTURES_H
#define TNW_TEST_TIFF_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "program_runner.h"

namespace tiffx {

constexpr int kAbsent = -1;

struct Page {
    uint32_t width = 1, length = 1;
    int photometric = 2;          // kAbsent: no tag; 3 (palette) adds a gray colormap
    int bitsPerSample = 8;
    int samplesPerPixel = 3;
    int planarConfig = 1;
    int compression = 1;          // COMPRESSION_NONE
    int predictor = 0;            // 0: no tag
    uint32_t rowsPerStrip = 0;    // 0: no tag (libtiff's default)
    uint32_t tileWidth = 0;       // nonzero: tiled, with tileLength
    uint32_t tileLength = 0;
    std::vector<uint16_t> extraSamples;  // ExtraSamples types; empty: no tag
    int inkSet = 0;               // 0: no tag
    std::vector<uint8_t> iccProfile;     // empty: no tag
    std::vector<float> whitePoint;       // 2 values, or empty
    std::vector<float> primaries;        // 6 values, or empty
    std::string description;             // empty: no tag
    std::vector<uint16_t> samples;       // chunky
    // A strip (or tile) written raw and broken: half its bytes when
    // uncompressed, bytes that do not decode when compressed. -1: none.
    int brokenPiece = -1;
    int sampleFormat = 0;         // 0: no tag
    int minSampleValue = -1;      // -1: no tag
    int maxSampleValue = -1;      // -1: no tag
    int jpegQuality = 0;          // JPEG pages: 0 libtiff's default (75)
    int jpegTablesMode = -1;      // JPEG pages: -1 libtiff's default; 0 tables in every strip
    std::vector<uint8_t> jpegTables;  // read back only: the JPEGTABLES bytes, empty when absent
};

// Pages of the usual kinds, samples zero-filled.
Page RgbPage(uint32_t width, uint32_t length, int bits);
Page GrayPage(uint32_t width, uint32_t length, int bits, bool minIsWhite = false);
Page CmykPage(uint32_t width, uint32_t length, int bits);

// Writes the pages as one file; true when libtiff accepted every page.
bool Write(const std::string &path, const std::vector<Page> &pages);

// Reads every page back; false when libtiff fails on any of them (that
// page is kept with the samples read before the failure).
bool Read(const std::string &path, std::vector<Page> *pages);

// The number of pages libtiff finds, or -1 when the file does not open.
int CountPages(const std::string &path);

// Rewrites the value of a one-value SHORT tag of page `page` in place (a
// classic little-endian file, as libtiff writes it here), for values
// libtiff refuses to write. False when the file or the tag is not found.
bool PatchShortTag(const std::string &path, int page, uint16_t tag, uint16_t value);

// The whole file, or empty.
std::vector<uint8_t> ReadFileBytes(const std::string &path);

// The program runner lives in program_runner.h; these names stay for the
// TIFF program tests.
using ::RunResult;
inline RunResult RunProgram(const std::string &program, const std::vector<std::string> &args)
{
    return ::RunProgram(program, args);
}

} // namespace tiffx

#endif
