// Test-side JPEG files for the photoapply tests, written and read with
// libjpeg directly (never through the program's code), so the tests see the
// files as any other JPEG reader would.
//
//   jpx::Image rgb = jpx::Pattern(8, 4, 3, JCS_RGB);
//   jpx::WriteOptions o;  o.markers.push_back({JPEG_APP0 + 1, exifBytes});
//   ASSERT_TRUE(jpx::WriteFile(path, rgb, o));
//   jpx::Decoded d;  ASSERT_TRUE(jpx::ReadFile(path, &d));
#ifndef TNW_TEST_PHOTOAPPLY_JPEG_H
#define TNW_TEST_PHOTOAPPLY_JPEG_H

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace jpx {

using Bytes = std::vector<uint8_t>;

// Pixels as the compressor is given them (or the decoder delivers them).
struct Image {
    int width = 0;
    int height = 0;
    int components = 0;
    J_COLOR_SPACE space = JCS_UNKNOWN;
    Bytes pixels;  // width x height x components, rows top down
};

struct Marker {
    int code;    // JPEG_APP0 + n or JPEG_COM
    Bytes data;  // what follows the length field
};

struct WriteOptions {
    int quality = 95;
    J_COLOR_SPACE jpegSpace = JCS_UNKNOWN;  // JCS_UNKNOWN: the library's choice for the input
    bool fullResolution = true;             // every component 1 x 1
    int jfif = -1;                          // -1 the library's choice, 0 off, 1 on
    int adobe = -1;                         // likewise for the Adobe marker
    uint8_t densityUnit = 0;
    uint16_t xDensity = 1, yDensity = 1;
    std::vector<Marker> markers;            // written after the start, in this order
    std::function<void(j_compress_ptr)> afterStart;  // more marker writing, after `markers`
    size_t keepBytes = SIZE_MAX;            // cut the file to this many bytes
};

struct Decoded {
    Image image;
    J_COLOR_SPACE jpegSpace = JCS_UNKNOWN;
    bool sawJFIF = false, sawAdobe = false;
    uint8_t adobeTransform = 0;
    uint8_t densityUnit = 0;
    uint16_t xDensity = 0, yDensity = 0;
    std::vector<int> hSampling, vSampling;
    std::vector<unsigned> quant0;  // the first quantization table, natural order
    std::vector<Marker> markers;  // every APPn and COM, in file order
    bool hasIcc = false;
    Bytes icc;                    // libjpeg-turbo's own reassembly
    std::string warning;          // the first warning, if any
};

namespace detail {

struct ErrorManager {
    jpeg_error_mgr mgr;
    jmp_buf jump;
    std::string *warning;
};

inline void OnError(j_common_ptr object)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(object->err)->jump, 1);
}

inline void OnMessage(j_common_ptr object)
{
    auto *e = reinterpret_cast<ErrorManager *>(object->err);
    if (e->warning != nullptr && e->warning->empty()) {
        char text[JMSG_LENGTH_MAX];
        (*object->err->format_message)(object, text);
        *e->warning = text;
    }
}

inline void SetUp(ErrorManager *e, std::string *warning)
{
    jpeg_std_error(&e->mgr);
    e->mgr.error_exit = OnError;
    e->mgr.output_message = OnMessage;
    e->warning = warning;
}

} // namespace detail

// A deterministic pattern over the whole range of each sample.
inline Image Pattern(int width, int height, int components, J_COLOR_SPACE space,
                     uint32_t seed = 1)
{
    Image im{width, height, components, space, {}};
    im.pixels.resize(size_t(width) * height * components);
    uint32_t state = 2463534242u ^ seed;
    for (uint8_t &v : im.pixels) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = uint8_t(state);
    }
    return im;
}

// A smooth image (gradients), which JPEG keeps close at high quality.
inline Image Smooth(int width, int height, int components, J_COLOR_SPACE space)
{
    Image im{width, height, components, space, {}};
    im.pixels.resize(size_t(width) * height * components);
    size_t k = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < components; c++) {
                int v = 0;
                switch (c % 4) {
                case 0: v = x * 255 / (width - 1); break;
                case 1: v = y * 255 / (height - 1); break;
                case 2: v = (x + y) * 255 / (width + height - 2); break;
                default: v = 255 - x * 255 / (width - 1); break;
                }
                im.pixels[k++] = uint8_t(v);
            }
    return im;
}

// Compresses `im` into *out. False on a libjpeg error.
inline bool WriteMemory(const Image &im, const WriteOptions &o, Bytes *out)
{
    jpeg_compress_struct c;
    detail::ErrorManager e;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    detail::SetUp(&e, nullptr);
    c.err = &e.mgr;
    if (setjmp(e.jump)) {
        jpeg_destroy_compress(&c);
        std::free(buffer);
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buffer, &size);
    c.image_width = JDIMENSION(im.width);
    c.image_height = JDIMENSION(im.height);
    c.input_components = im.components;
    c.in_color_space = im.space;
    jpeg_set_defaults(&c);
    if (o.jpegSpace != JCS_UNKNOWN)
        jpeg_set_colorspace(&c, o.jpegSpace);
    if (o.jfif >= 0)
        c.write_JFIF_header = o.jfif ? TRUE : FALSE;
    if (o.adobe >= 0)
        c.write_Adobe_marker = o.adobe ? TRUE : FALSE;
    c.density_unit = o.densityUnit;
    c.X_density = o.xDensity;
    c.Y_density = o.yDensity;
    jpeg_set_quality(&c, o.quality, TRUE);
    if (o.fullResolution)
        for (int i = 0; i < c.num_components; i++)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&c, TRUE);
    for (const Marker &m : o.markers)
        jpeg_write_marker(&c, m.code, m.data.data(), unsigned(m.data.size()));
    if (o.afterStart)
        o.afterStart(&c);
    const size_t stride = size_t(im.width) * im.components;
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(im.pixels.data() + stride * c.next_scanline);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    out->assign(buffer, buffer + size);
    std::free(buffer);
    if (out->size() > o.keepBytes)
        out->resize(o.keepBytes);
    return true;
}

inline bool WriteFile(const std::string &path, const Image &im, const WriteOptions &o = {})
{
    Bytes bytes;
    if (!WriteMemory(im, o, &bytes))
        return false;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Decodes `bytes`; `outSpace` JCS_UNKNOWN keeps the library's choice. False
// on a libjpeg error (warnings are recorded and decoding goes on).
inline bool ReadMemory(const Bytes &bytes, Decoded *d, J_COLOR_SPACE outSpace = JCS_UNKNOWN)
{
    jpeg_decompress_struct c;
    detail::ErrorManager e;
    *d = Decoded{};
    detail::SetUp(&e, &d->warning);
    c.err = &e.mgr;
    if (setjmp(e.jump)) {
        jpeg_destroy_decompress(&c);
        return false;
    }
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, bytes.data(), static_cast<unsigned long>(bytes.size()));
    for (int app = 0; app < 16; app++)
        jpeg_save_markers(&c, JPEG_APP0 + app, 0xFFFF);
    jpeg_save_markers(&c, JPEG_COM, 0xFFFF);
    jpeg_read_header(&c, TRUE);
    d->jpegSpace = c.jpeg_color_space;
    d->sawJFIF = c.saw_JFIF_marker;
    d->sawAdobe = c.saw_Adobe_marker;
    d->adobeTransform = c.Adobe_transform;
    d->densityUnit = c.density_unit;
    d->xDensity = c.X_density;
    d->yDensity = c.Y_density;
    for (int i = 0; i < c.num_components; i++) {
        d->hSampling.push_back(c.comp_info[i].h_samp_factor);
        d->vSampling.push_back(c.comp_info[i].v_samp_factor);
    }
    if (c.quant_tbl_ptrs[0] != nullptr)
        d->quant0.assign(c.quant_tbl_ptrs[0]->quantval, c.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
    for (jpeg_saved_marker_ptr m = c.marker_list; m != nullptr; m = m->next)
        d->markers.push_back({m->marker, Bytes(m->data, m->data + m->data_length)});
    JOCTET *icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&c, &icc, &iccLength)) {
        d->hasIcc = true;
        d->icc.assign(icc, icc + iccLength);
        std::free(icc);
    }
    if (outSpace != JCS_UNKNOWN)
        c.out_color_space = outSpace;
    jpeg_start_decompress(&c);
    Image &im = d->image;
    im.width = int(c.output_width);
    im.height = int(c.output_height);
    im.components = c.output_components;
    im.space = c.out_color_space;
    const size_t stride = size_t(im.width) * im.components;
    im.pixels.resize(stride * im.height);
    while (c.output_scanline < c.output_height) {
        JSAMPROW row = im.pixels.data() + stride * c.output_scanline;
        jpeg_read_scanlines(&c, &row, 1);
    }
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
    return true;
}

inline bool ReadFile(const std::string &path, Decoded *d, J_COLOR_SPACE outSpace = JCS_UNKNOWN)
{
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    Bytes bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return ReadMemory(bytes, d, outSpace);
}

// The markers of `d` with code `code` whose data begins with `prefix`.
inline std::vector<Bytes> MarkersOf(const Decoded &d, int code, const std::string &prefix = "")
{
    std::vector<Bytes> found;
    for (const Marker &m : d.markers)
        if (m.code == code && m.data.size() >= prefix.size() &&
            std::memcmp(m.data.data(), prefix.data(), prefix.size()) == 0)
            found.push_back(m.data);
    return found;
}

// An ICC marker's data: identifier, number, count, piece.
inline Bytes IccMarkerData(int number, int count, const Bytes &piece)
{
    static const char kIdentifier[] = "ICC_PROFILE";  // with its NUL: 12 bytes
    Bytes b(14 + piece.size());
    std::memcpy(b.data(), kIdentifier, 12);
    b[12] = uint8_t(number);
    b[13] = uint8_t(count);
    if (!piece.empty())
        std::memcpy(b.data() + 14, piece.data(), piece.size());
    return b;
}

} // namespace jpx

#endif
