// Writes the inputs of photoapply_bench.sh into a directory: a 24-Mpixel
// noisy RGB JPEG (quality 90, the library's default 2 x 2 chroma sampling,
// like a camera's) of the engine benchmark's image kind, a 16 x 16 one for
// the set-up time, and the synthetic CMYK LUT printer of the engine's
// transform benchmark as a file, so that the program and the engine
// benchmark convert the same kind of pixels through the same profile. With
// "markers" it writes instead the inputs of photoapply_markers_bench.sh: a
// 64 x 64 JPEG after 0, 20,000, 100,000 and 160,000 one-byte APP2 markers
// (not ICC pieces), the kind of file whose marker list once cost time in the
// square of its length. Built and run by the scripts, not by CMake.
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "xform_profiles.h"

namespace {

constexpr unsigned kWidth = 6000;
constexpr unsigned kHeight = 4000;
constexpr unsigned kTinySide = 16;
constexpr int kQuality = 90;
constexpr unsigned kMarkersSide = 64;

// The engine benchmark's "noisy" image: a gradient per channel plus +-8.
unsigned Gradient(unsigned channel, unsigned x, unsigned y, unsigned width, unsigned height)
{
    switch (channel) {
    case 0: return x * 255 / (width - 1);
    case 1: return y * 255 / (height - 1);
    default: return (x + y) * 255 / (width + height - 2);
    }
}

bool WriteJpeg(const std::string &path, unsigned width, unsigned height, unsigned markers = 0)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);  // a library error ends the generator
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = width;
    c.image_height = height;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, kQuality, TRUE);
    jpeg_start_compress(&c, TRUE);
    const JOCTET one = 'x';
    for (unsigned i = 0; i < markers; i++)
        jpeg_write_marker(&c, JPEG_APP0 + 2, &one, 1);
    std::vector<uint8_t> row(size_t(width) * 3);
    while (c.next_scanline < height) {
        const unsigned y = c.next_scanline;
        const std::vector<uint8_t> noise = xf::NoiseBytes(row.size(), 7 + y);
        for (unsigned x = 0; x < width; x++)
            for (unsigned ch = 0; ch < 3; ch++) {
                const size_t k = size_t(x) * 3 + ch;
                int v = int(Gradient(ch, x, y, width, height)) + int(noise[k] % 17) - 8;
                row[k] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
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
    const bool markerFiles = argc == 3 && std::string(argv[2]) == "markers";
    if (argc != 2 && !markerFiles) {
        std::fprintf(stderr, "usage: photoapply_inputs <directory> [markers]\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    if (markerFiles) {
        for (unsigned markers : {0u, 20000u, 100000u, 160000u})
            ok = ok && WriteJpeg(dir + "/markers_" + std::to_string(markers) + ".jpg", kMarkersSide,
                                 kMarkersSide, markers);
    } else {
        ok = WriteJpeg(dir + "/rgb.jpg", kWidth, kHeight) &&
             WriteJpeg(dir + "/rgb_tiny.jpg", kTinySide, kTinySide) &&
             WriteProfile(dir + "/cmyk.icc", xf::SyntheticCMYK());
    }
    if (!ok)
        std::fprintf(stderr, "photoapply_inputs: could not write the inputs\n");
    return ok ? 0 : 1;
}
