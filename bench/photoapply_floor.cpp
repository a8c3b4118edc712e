// The codec floor of photoapply_bench.sh for the conversion it times: reads
// an RGB JPEG and writes a CMYK JPEG laid out as photoapply writes one
// (YCCK with Adobe and JFIF markers, every component at full resolution from
// quality 70 up), with the inks made by a plain per-byte copy instead of a
// colour transform. Its time is libjpeg's share of photoapply's run.
// Built and run by the script, not by CMake.
//   photoapply_floor QUALITY in.jpg out.jpg
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: photoapply_floor QUALITY in.jpg out.jpg\n");
        return 2;
    }
    const int quality = std::atoi(argv[1]);
    FILE *in = std::fopen(argv[2], "rb");
    FILE *out = std::fopen(argv[3], "wb");
    if (in == nullptr || out == nullptr)
        return 1;
    jpeg_decompress_struct d;
    jpeg_compress_struct c;
    jpeg_error_mgr e;  // a library error ends the program
    d.err = jpeg_std_error(&e);
    c.err = &e;
    jpeg_create_decompress(&d);
    jpeg_create_compress(&c);
    jpeg_stdio_src(&d, in);
    jpeg_stdio_dest(&c, out);
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_RGB;
    jpeg_copy_critical_parameters(&d, &c);
    c.in_color_space = JCS_CMYK;
    c.input_components = 4;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, quality == 100 ? JCS_CMYK : JCS_YCCK);
    c.write_JFIF_header = TRUE;
    jpeg_set_quality(&c, quality, TRUE);
    if (quality >= 70)
        for (int i = 0; i < c.num_components; i++)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_decompress(&d);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> rgb(size_t(d.output_width) * 3), cmyk(size_t(d.output_width) * 4);
    JSAMPROW inRow = rgb.data(), outRow = cmyk.data();
    while (d.output_scanline < d.output_height) {
        jpeg_read_scanlines(&d, &inRow, 1);
        for (size_t x = 0; x < d.output_width; x++) {
            cmyk[4 * x] = rgb[3 * x];
            cmyk[4 * x + 1] = rgb[3 * x + 1];
            cmyk[4 * x + 2] = rgb[3 * x + 2];
            cmyk[4 * x + 3] = JSAMPLE((rgb[3 * x] + rgb[3 * x + 2]) >> 1);
        }
        jpeg_write_scanlines(&c, &outRow, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_finish_compress(&c);
    jpeg_destroy_decompress(&d);
    jpeg_destroy_compress(&c);
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
