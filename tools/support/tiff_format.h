// TIFF page layouts as pixel format words, shared by the TIFF programs.
//
// TiffReadPageLayout reads the page's tags into a TiffPageLayout; the other
// routines turn it into the format word a transform is created with, or name
// the message that refuses the page. Nothing here reports anything: the
// caller prints the refusal through its own fatal report, with
// TiffFormatError::value for the messages that carry a "%d".
//
// Words are composed with tnwComposePixelFormat only after every count has
// been checked against its field and its colour space, so a hostile page
// (20 samples, 9 extra samples, a gray page of three channels) is refused
// with the program's own message and never packed into neighbouring bits.
#ifndef TNW_TIFF_FORMAT_H
#define TNW_TIFF_FORMAT_H

#include <tiffio.h>

#include "tintwell.h"

// The Photometric value a caller stores when the page has no such tag. It
// matches no row, so the page ends with "Unsupported TIFF color space
// (Photometric -1)".
constexpr int TIFF_PHOTOMETRIC_ABSENT = -1;

// The tags of one page that decide its pixel layout.
struct TiffPageLayout {
    int photometric;       // tag 262 as stored, or TIFF_PHOTOMETRIC_ABSENT
    int bitsPerSample;     // 258
    int samplesPerPixel;   // 277
    int planarConfig;      // 284: 1 contiguous, 2 separate
    int extraSamples;      // the count of tag 338 (0 when absent)
    int subsamplingH;      // 530, horizontal and vertical (1, 1 when absent)
    int subsamplingV;
    int sampleFormat = SAMPLEFORMAT_UINT;  // 339 as stored (1 unsigned when absent)
};

// The layout as the page stores it: Photometric as stored (absent gives
// TIFF_PHOTOMETRIC_ABSENT); BitsPerSample, SamplesPerPixel, PlanarConfig and
// YCbCrSubsampling and SampleFormat with libtiff's defaults; the ExtraSamples count as
// stored, since libtiff's defaulting invents extra samples for pages without
// the tag, which would turn a many-ink separation into CMYK. Inline, so only
// the programs that read TIFF files link libtiff.
inline TiffPageLayout TiffReadPageLayout(TIFF *in)
{
    TiffPageLayout layout{};
    uint16_t photometric = 0;
    layout.photometric = TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric)
                             ? photometric
                             : TIFF_PHOTOMETRIC_ABSENT;
    uint16_t bits = 0, samples = 0, planar = 0;
    TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(in, TIFFTAG_PLANARCONFIG, &planar);
    layout.bitsPerSample = bits;
    layout.samplesPerPixel = samples;
    layout.planarConfig = planar;
    uint16_t extraCount = 0;
    uint16_t *extraTypes = nullptr;
    if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes))
        layout.extraSamples = extraCount;
    uint16_t subH = 1, subV = 1;
    TIFFGetFieldDefaulted(in, TIFFTAG_YCBCRSUBSAMPLING, &subH, &subV);
    layout.subsamplingH = subH;
    layout.subsamplingV = subV;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(in, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    layout.sampleFormat = sampleFormat;
    return layout;
}

// What the caller may change in the rules.
struct TiffFormatOptions {
    int alphaAsChannels;   // every sample is a colour channel: extra samples are not set apart
    int allowPlanar;       // PlanarConfig 2 gives a planar word; 0 keeps the word chunky
};

// The input side of a page.
struct TiffPageFormat {
    tnwPixelFormat format;  // the word for the transform
    int pixelType;          // TNW_PIXEL_...
    int channels;           // colour channels
    int extra;              // extra samples set apart
    int planes;             // planes to read: channels + extra for a planar word, else 1
    int labKind;            // 0 CIELab (8), 1 ICCLab (9), -1 any other page
    int logLuv;             // 1 for Photometric 32845: 16-bit samples through SGILOGDATAFMT
};

// Why a page was refused: the message is a printf format; `value` fills its
// "%d" when it has one.
struct TiffFormatError {
    const char *message;
    int value;
};

// The messages, written once.
extern const char *const kTiffMsgBilevel;         // "Sorry, bilevel TIFFs has nothig to do with ICC profiles"
extern const char *const kTiffMsgBits;            // "Sorry, 8 or 16 bits per sample only"
extern const char *const kTiffMsgPlanar;          // "Unsupported planar configuration (=%d) "
extern const char *const kTiffMsgPalette;         // "Sorry, palette images not supported (at least on this version)"
extern const char *const kTiffMsgSeparation;      // "What a weird separation of %d channels?!?!"
extern const char *const kTiffMsgSubsampled;      // "Sorry, subsampled images not supported"
extern const char *const kTiffMsgPhotometric;     // "Unsupported TIFF color space (Photometric %d)"
extern const char *const kTiffMsgInputSpace;      // "Input profile is not operating in proper color space"
extern const char *const kTiffMsgOutputSpace;     // "Unsupported output color space"
// Not checked by TiffInputFormat: a program refuses pages whose
// TiffPageLayout::sampleFormat is not SAMPLEFORMAT_UINT with it.
extern const char *const kTiffMsgSampleFormat;    // "Unsupported sample format (%d)"

// The pixel type of the page and its input format word. Checks, in this
// order: bits per sample (1 bilevel, then 8 or 16 only), the planar
// configuration, the Photometric row (palette, separations of 3, 4 or 6..15
// channels, YCbCr subsampling, unknown values), then the counts: colour
// channels must fit the pixel type (gray 1, RGB, YCbCr, Luv and Lab 3, CMYK
// 4), at most 15 channels and 7 extra samples, else kTiffMsgInputSpace.
// Returns 1 with *out filled, or 0 with *error filled and *out untouched.
int TiffInputFormat(const TiffPageLayout &layout, const TiffFormatOptions &options,
                    TiffPageFormat *out, TiffFormatError *error);

// Colour channels of an output pixel type: gray 1; RGB, CMY, YCbCr, Luv and
// Lab 3; CMYK 4; MCH6..MCHF 6..15; 0 for every other type.
int TiffOutputChannels(int pixelType);

// The output word for `pixelType` (no extra samples, no inversion), planar
// when `planar`, 2 bytes per sample when `wide`, else 1. Returns 1, or 0
// with *error set to kTiffMsgOutputSpace for a type with no channel count.
int TiffOutputFormat(int pixelType, int planar, int wide, tnwPixelFormat *out,
                     TiffFormatError *error);

#endif
