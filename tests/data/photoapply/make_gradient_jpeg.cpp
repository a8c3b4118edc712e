// Writes gradient.jpg: a 32 x 16 baseline JFIF image (YCbCr, quality 90) of
// the same gradient as ../rastapply/gradient.tif, scaled up: red rises from
// left to right, blue falls, green rises from top to bottom.
//   g++ -std=c++20 make_gradient_jpeg.cpp -ljpeg -o make_gradient_jpeg && ./make_gradient_jpeg
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

int main()
{
    const unsigned width = 32, height = 16;
    FILE *out = std::fopen("gradient.jpg", "wb");
    if (out == nullptr)
        return 1;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(width * 3);
    for (unsigned y = 0; y < height; y++) {
        for (unsigned x = 0; x < width; x++) {
            row[x * 3 + 0] = uint8_t(x * 255 / (width - 1));
            row[x * 3 + 1] = uint8_t(y * 255 / (height - 1));
            row[x * 3 + 2] = uint8_t(255 - x * 255 / (width - 1));
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(out) == 0 ? 0 : 1;
}
