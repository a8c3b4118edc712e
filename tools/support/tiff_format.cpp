/*
 * Turns the tag values of a TIFF page into a pixel format word, or into a refusal message with the
 * number it prints. The input side rejects unsupported depths and planar settings first, then
 * picks a pixel type from Photometric, and lastly compares the channel count with what that type
 * needs before composing the word. The output side starts from a pixel type and takes its channel
 * count from the same table. Refusals pass through one helper, whose 0 the routines return
 * directly.
 */
#include "tiff_format.h"

#include <tiff.h>

const char *const kTiffMsgBilevel = "Sorry, bilevel TIFFs has nothig to do with ICC profiles";
const char *const kTiffMsgBits = "Sorry, 8 or 16 bits per sample only";
const char *const kTiffMsgPlanar = "Unsupported planar configuration (=%d) ";
const char *const kTiffMsgPalette = "Sorry, palette images not supported (at least on this version)";
const char *const kTiffMsgSeparation = "What a weird separation of %d channels?!?!";
const char *const kTiffMsgSubsampled = "Sorry, subsampled images not supported";
const char *const kTiffMsgPhotometric = "Unsupported TIFF color space (Photometric %d)";
const char *const kTiffMsgInputSpace = "Input profile is not operating in proper color space";
const char *const kTiffMsgOutputSpace = "Unsupported output color space";
const char *const kTiffMsgSampleFormat = "Unsupported sample format (%d)";

namespace {

// Separations of 6 to 15 inks take the types MCH6..MCHF.
constexpr int kFirstMultiInk = 6;

// Returns 0 so that a routine can record the reason and fail in one statement.
int Refuse(TiffFormatError *error, const char *message, int value)
{
    error->message = message;
    error->value = value;
    return 0;
}

// The pixel type of a Separated page by its colour channels, or 0.
int SeparationType(int channels)
{
    if (channels == 3)
        return TNW_PIXEL_CMY;
    if (channels == 4)
        return TNW_PIXEL_CMYK;
    // Seven channels give TNW_PIXEL_MCH6 + 1, which relies on the MCH types having consecutive
    // values. Five channels match no branch and yield 0.
    if (channels >= kFirstMultiInk && channels <= TNW_FMT_MAX_CHANNELS)
        return TNW_PIXEL_MCH6 + (channels - kFirstMultiInk);
    return 0;
}

} // namespace

int TiffOutputChannels(int pixelType)
{
    switch (pixelType) {
    case TNW_PIXEL_GRAY:
        return 1;
    case TNW_PIXEL_RGB:
    case TNW_PIXEL_CMY:
    case TNW_PIXEL_YCBCR:
    case TNW_PIXEL_LUV:
    case TNW_PIXEL_LAB:
        return 3;
    case TNW_PIXEL_CMYK:
        return 4;
    default:
        // The inverse of the step in SeparationType: TNW_PIXEL_MCH6 + 3 gives 9 channels.
        if (pixelType >= TNW_PIXEL_MCH6 && pixelType <= TNW_PIXEL_MCHF)
            return kFirstMultiInk + (pixelType - TNW_PIXEL_MCH6);
        return 0;
    }
}

int TiffInputFormat(const TiffPageLayout &layout, const TiffFormatOptions &options,
                    TiffPageFormat *out, TiffFormatError *error)
{
    if (layout.bitsPerSample == 1)
        return Refuse(error, kTiffMsgBilevel, 0);
    if (layout.bitsPerSample != 8 && layout.bitsPerSample != 16)
        return Refuse(error, kTiffMsgBits, 0);

    uint32_t flags = 0;
    if (layout.planarConfig == PLANARCONFIG_SEPARATE) {
        // One sample per pixel is laid out the same either way, so such a page stays chunky.
        if (options.allowPlanar && layout.samplesPerPixel != 1)
            flags |= TNW_FMT_PLANAR;
    } else if (layout.planarConfig != PLANARCONFIG_CONTIG) {
        return Refuse(error, kTiffMsgPlanar, layout.planarConfig);
    }

    // With 5 samples of which 1 is extra, 4 colour channels remain; with alphaAsChannels all 5
    // count as colour and extra is 0.
    int extra = options.alphaAsChannels ? 0 : layout.extraSamples;
    int channels = layout.samplesPerPixel - extra;
    int bytes = layout.bitsPerSample / 8;
    int labKind = -1;
    int logLuv = 0;
    int type = 0;

    switch (layout.photometric) {
    case PHOTOMETRIC_MINISWHITE:
        // This photometric stores white as 0, so the word asks for inverted samples.
        flags |= TNW_FMT_INVERTED;
        type = TNW_PIXEL_GRAY;
        break;
    case PHOTOMETRIC_MINISBLACK:
        type = TNW_PIXEL_GRAY;
        break;
    case PHOTOMETRIC_RGB:
        type = TNW_PIXEL_RGB;
        break;
    case PHOTOMETRIC_PALETTE:
        return Refuse(error, kTiffMsgPalette, 0);
    case PHOTOMETRIC_SEPARATED:
        type = SeparationType(channels);
        if (type == 0)
            return Refuse(error, kTiffMsgSeparation, channels);
        break;
    case PHOTOMETRIC_YCBCR:
        // Subsampled chroma has fewer samples than there are pixels, which a word with a fixed
        // count per pixel cannot describe.
        if (layout.subsamplingH != 1 || layout.subsamplingV != 1)
            return Refuse(error, kTiffMsgSubsampled, 0);
        type = TNW_PIXEL_YCBCR;
        break;
    case PHOTOMETRIC_CIELAB:
        type = TNW_PIXEL_LAB;
        labKind = 0;
        break;
    case PHOTOMETRIC_ICCLAB:
        type = TNW_PIXEL_LAB;
        labKind = 1;
        break;
    case PHOTOMETRIC_LOGLUV:
        type = TNW_PIXEL_LUV;
        logLuv = 1;
        // Replaces the size derived from the page's bit depth, since LogLuv samples are read as
        // 16-bit values.
        bytes = 2;
        break;
    default:
        return Refuse(error, kTiffMsgPhotometric, layout.photometric);
    }

    // The counts must fit both the fields of the word and the colour space;
    // anything else is a page no profile of this space can read.
    if (channels != TiffOutputChannels(type) || extra < 0 || extra > TNW_FMT_MAX_EXTRA)
        return Refuse(error, kTiffMsgInputSpace, 0);

    // Composed into a local, so that a failure leaves *out as it was.
    tnwPixelFormat format = 0;
    if (!tnwComposePixelFormat(type, channels, extra, bytes, flags, &format))
        return Refuse(error, kTiffMsgInputSpace, 0);

    out->format = format;
    out->pixelType = type;
    out->channels = channels;
    out->extra = extra;
    // Three colour channels and 1 extra sample make 4 planes.
    out->planes = (flags & TNW_FMT_PLANAR) ? channels + extra : 1;
    out->labKind = labKind;
    out->logLuv = logLuv;
    return 1;
}

int TiffOutputFormat(int pixelType, int planar, int wide, tnwPixelFormat *out,
                     TiffFormatError *error)
{
    int channels = TiffOutputChannels(pixelType);
    if (channels == 0)
        return Refuse(error, kTiffMsgOutputSpace, 0);
    tnwPixelFormat format = 0;
    if (!tnwComposePixelFormat(pixelType, channels, 0, wide ? 2 : 1, planar ? TNW_FMT_PLANAR : 0,
                               &format))
        return Refuse(error, kTiffMsgOutputSpace, 0);
    *out = format;
    return 1;
}
