// Writes the inputs of rastapply_bench.sh into a directory: 24-Mpixel noisy
// TIFFs (8- and 16-bit RGB, 8-bit CMYK; uncompressed, 16 rows per strip)
// and the profiles of the engine's transform benchmark as files (the
// synthetic CMYK LUT printer and the gamma 2.2 RGB matrix-shaper display), so
// that the program and the engine benchmark convert the same pixels through
// the same profiles. Built and run by the script, not by CMake.
#include <tiffio.h>

#include <cstdio>
#include <string>
#include <vector>

#include "xform_profiles.h"

namespace {

constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;
constexpr uint32_t kRowsPerStrip = 16;
// The set-up images: one strip, so their time is profile reading and
// precalculation.
constexpr uint32_t kTinySide = 16;

// The engine benchmark's "noisy" image: a gradient per channel plus +-8.
uint32_t Gradient(uint32_t channel, uint32_t x, uint32_t y)
{
    switch (channel % 4) {
    case 0: return x * 255 / (kWidth - 1);
    case 1: return y * 255 / (kHeight - 1);
    case 2: return (x + y) * 255 / (kWidth + kHeight - 2);
    default: return 64 + (x ^ y) % 64;
    }
}

bool WriteImage(const std::string &path, uint16_t photometric, uint16_t channels, uint16_t bits,
                uint32_t width = kWidth, uint32_t height = kHeight)
{
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    if (photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    const size_t rowSamples = size_t(width) * channels;
    std::vector<uint16_t> strip(rowSamples * kRowsPerStrip);
    bool ok = true;
    for (uint32_t y0 = 0; y0 < height && ok; y0 += kRowsPerStrip) {
        const uint32_t rows = std::min(kRowsPerStrip, height - y0);
        const std::vector<uint8_t> noise = xf::NoiseBytes(rowSamples * rows, 7 + y0);
        size_t k = 0;
        for (uint32_t y = y0; y < y0 + rows; y++)
            for (uint32_t x = 0; x < width; x++)
                for (uint32_t c = 0; c < channels; c++, k++) {
                    int v = int(Gradient(c, x, y)) + int(noise[k] % 17) - 8;
                    v = v < 0 ? 0 : (v > 255 ? 255 : v);
                    strip[k] = uint16_t(bits == 16 ? v * 257 : v);
                }
        std::vector<uint8_t> bytes;
        if (bits == 8)
            bytes.assign(strip.begin(), strip.begin() + long(k));
        else
            bytes.assign(reinterpret_cast<uint8_t *>(strip.data()),
                         reinterpret_cast<uint8_t *>(strip.data() + k));
        ok = TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, y0, 0), bytes.data(),
                                   tmsize_t(bytes.size())) >= 0;
    }
    ok = ok && TIFFWriteDirectory(t);
    TIFFClose(t);
    return ok;
}

bool WriteProfile(const std::string &path, tnwProfile *profile)
{
    if (profile == nullptr)
        return false;
    int ok = tnwWriteProfileToFile(profile, path.c_str());
    tnwReleaseProfile(profile);
    return ok == 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: rastapply_inputs <directory>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok =
        WriteImage(dir + "/rgb8.tif", PHOTOMETRIC_RGB, 3, 8) &&
        WriteImage(dir + "/rgb16.tif", PHOTOMETRIC_RGB, 3, 16) &&
        WriteImage(dir + "/cmyk8.tif", PHOTOMETRIC_SEPARATED, 4, 8) &&
        WriteImage(dir + "/rgb8_tiny.tif", PHOTOMETRIC_RGB, 3, 8, kTinySide, kTinySide) &&
        WriteImage(dir + "/cmyk8_tiny.tif", PHOTOMETRIC_SEPARATED, 4, 8, kTinySide, kTinySide) &&
        WriteProfile(dir + "/cmyk.icc", xf::SyntheticCMYK()) &&
        WriteProfile(dir + "/display.icc", xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kGamma22));
    if (!ok)
        std::fprintf(stderr, "rastapply_inputs: could not write the inputs\n");
    return ok ? 0 : 1;
}
