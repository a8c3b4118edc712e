// Writes gradient.tif: a 16 x 4 8-bit RGB gradient, one strip, uncompressed.
// Red rises from left to right, blue falls, green rises from top to bottom.
//   g++ -std=c++20 make_gradient.cpp -ltiff -o make_gradient && ./make_gradient
#include <tiffio.h>

#include <cstdint>
#include <vector>

int main()
{
    const uint32_t width = 16, length = 4;
    TIFF *t = TIFFOpen("gradient.tif", "w");
    if (t == nullptr)
        return 1;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, length);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, length);
    TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, "Tintwell demo gradient");
    std::vector<uint8_t> pixels;
    for (uint32_t y = 0; y < length; y++)
        for (uint32_t x = 0; x < width; x++) {
            pixels.push_back(uint8_t(x * 17));
            pixels.push_back(uint8_t(y * 85));
            pixels.push_back(uint8_t(255 - x * 17));
        }
    int ok = TIFFWriteEncodedStrip(t, 0, pixels.data(), tmsize_t(pixels.size())) >= 0 &&
             TIFFWriteDirectory(t);
    TIFFClose(t);
    return ok ? 0 : 1;
}
