// Writes the inputs of photoapply_markers_bench.sh into a directory: a 64 x 64
// RGB JPEG without extra markers, and the same picture after 20,000,
// 100,000 and 160,000 one-byte APP2 markers (not ICC pieces), the kind of
// file whose marker list once cost time in the square of its length. Built
// and run by the script, not by CMake.
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr unsigned kSide = 64;

bool WriteJpeg(const std::string &path, unsigned markers)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);  // a library error ends the generator
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = kSide;
    c.image_height = kSide;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    const JOCTET one = 'x';
    for (unsigned i = 0; i < markers; i++)
        jpeg_write_marker(&c, JPEG_APP0 + 2, &one, 1);
    std::vector<JSAMPLE> row(size_t(kSide) * 3);
    while (c.next_scanline < kSide) {
        for (unsigned x = 0; x < kSide; x++) {
            row[size_t(x) * 3] = JSAMPLE(x * 4);
            row[size_t(x) * 3 + 1] = JSAMPLE(c.next_scanline * 4);
            row[size_t(x) * 3 + 2] = 128;
        }
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    return std::fclose(f) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: photoapply_markers_inputs directory\n");
        return 1;
    }
    const std::string dir = argv[1];
    for (unsigned markers : {0u, 20000u, 100000u, 160000u}) {
        if (!WriteJpeg(dir + "/markers_" + std::to_string(markers) + ".jpg", markers)) {
            std::fprintf(stderr, "cannot write the inputs\n");
            return 1;
        }
    }
    return 0;
}
