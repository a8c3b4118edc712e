// Writes the inputs of rastcompare_bench.sh into a directory: two 24-Mpixel
// noisy 8-bit RGB TIFFs (uncompressed, 16 rows per strip) with the built-in
// sRGB profile embedded, the second a little darker and with its own noise
// so that every pixel differs, and the same pair without profiles. Built
// and run by the script, not by CMake.
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "xform_profiles.h"

namespace {

// Generates image pairs strip by strip from a gradient, seeded noise and a darkening offset. main
// first turns the sRGB profile into bytes with ProfileBytes, then passes them, or an empty vector,
// to WriteImage. The pixels depend only on seed and offset, so the bare files repeat those of the
// files with a profile. The first failure stops the remaining writes and gives exit code 1.
constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;
constexpr uint32_t kRowsPerStrip = 16;
constexpr uint16_t kChannels = 3;

// The transform benchmark's "noisy" image: a gradient per channel plus +-8.
uint32_t Gradient(uint32_t channel, uint32_t x, uint32_t y)
{
    switch (channel) {
    // Integer division rounds down: x = 3000 gives 765000 / 5999 = 127, and only the last column
    // reaches 255.
    case 0: return x * 255 / (kWidth - 1);
    case 1: return y * 255 / (kHeight - 1);
    default: return (x + y) * 255 / (kWidth + kHeight - 2);
    }
}

bool WriteImage(const std::string &path, const std::vector<uint8_t> &profile, uint32_t seed,
                int darken)
{
    TIFF *t = TIFFOpen(path.c_str(), "w");
    if (t == nullptr)
        return false;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, kChannels);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
    // An empty profile leaves the tag out. TIFFSetField is variadic, so the count needs the cast
    // to the exact type the library reads.
    if (!profile.empty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, uint32_t(profile.size()), profile.data());
    const size_t rowSamples = size_t(kWidth) * kChannels;
    std::vector<uint8_t> strip(rowSamples * kRowsPerStrip);
    bool ok = true;
    for (uint32_t y0 = 0; y0 < kHeight && ok; y0 += kRowsPerStrip) {
        const uint32_t rows = std::min(kRowsPerStrip, kHeight - y0);
        // Each strip gets its own seed. The two images start at 7 and 99, and as 92 is no multiple
        // of 16, no strip of one shares a seed with a strip of the other.
        const std::vector<uint8_t> noise = xf::NoiseBytes(rowSamples * rows, seed + y0);
        size_t k = 0;
        for (uint32_t y = y0; y < y0 + rows; y++)
            for (uint32_t x = 0; x < kWidth; x++)
                for (uint32_t c = 0; c < kChannels; c++, k++) {
                    // The noise term runs from -8 to 8. With gradient 127, noise byte 20 and
                    // darken 3 the result is 127 + 3 - 8 - 3 = 119; at gradient 0 it can fall to
                    // -11, hence the clamp.
                    const int v = int(Gradient(c, x, y)) + int(noise[k] % 17) - 8 - darken;
                    strip[k] = uint8_t(std::clamp(v, 0, 255));
                }
        ok = TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, y0, 0), strip.data(), tmsize_t(k)) >= 0;
    }
    ok = ok && TIFFWriteDirectory(t);
    TIFFClose(t);
    return ok;
}

// Takes over the profile and releases it on every path. A null profile or a failed write gives an
// empty vector, which main treats as failure.
std::vector<uint8_t> ProfileBytes(tnwProfile *profile)
{
    std::vector<uint8_t> bytes;
    uint32_t size = 0;
    // The first call, with no buffer, only asks for the size; the second fills the buffer.
    if (profile != nullptr && tnwWriteProfileToMemory(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!tnwWriteProfileToMemory(profile, bytes.data(), &size))
            bytes.clear();
    }
    if (profile != nullptr)
        tnwReleaseProfile(profile);
    return bytes;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: rastcompare_inputs <directory>\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<uint8_t> srgb = ProfileBytes(tnwCreateSRGBVirtualProfile());
    const bool ok = !srgb.empty() &&
                    WriteImage(dir + "/first.tif", srgb, 7, 0) &&
                    WriteImage(dir + "/second.tif", srgb, 99, 3) &&
                    WriteImage(dir + "/first_bare.tif", {}, 7, 0) &&
                    WriteImage(dir + "/second_bare.tif", {}, 99, 3);
    if (!ok)
        std::fprintf(stderr, "rastcompare_inputs: could not write the inputs\n");
    return ok ? 0 : 1;
}
