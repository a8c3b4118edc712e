// One page of rastapply: profiles, pixel formats, output tags and transform.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <vector>

#include "file_bytes.h"
#include "profile_texts.h"
#include "rastapply.h"
#include "stock_profiles.h"
#include "tiff_format.h"
#include "transform_options.h"

namespace {

// Curve entries of a profile built from colorimetric TIFF tags.
constexpr int kTransferEntries = 256;

// libjpeg's own default, for JPEG pages whose tables cannot be read.
constexpr int kDefaultJpegQuality = 75;

const char *const kMsgWideJpeg = "JPEG compression cannot hold 16-bit samples: convert without -w";

// Everything a page owns; released together at the end of the page.
struct PageProfiles {
    tnwProfile *input = nullptr;
    tnwProfile *output = nullptr;
    tnwProfile *proof = nullptr;
    tnwProfile *inkLimit = nullptr;
};

void ReleasePageProfiles(PageProfiles &p)
{
    tnwProfile *all[] = {p.input, p.output, p.inkLimit, p.proof};
    for (tnwProfile *profile : all) {
        if (profile != nullptr)
            tnwReleaseProfile(profile);
    }
    p = PageProfiles{};
}

// -e: the output profile goes into tag 34675: a profile file byte for byte
// (read before anything else of the page), a stock profile (or the default
// sRGB) as the engine saves it. A device link has no output profile of its
// own, so a stock name then embeds nothing.
void SetEmbeddedProfile(TIFF *out, const std::vector<uint8_t> &bytes)
{
    static const uint8_t kEmpty = 0;
    const uint8_t *data = bytes.empty() ? &kEmpty : bytes.data();
    TIFFSetField(out, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(bytes.size()), data);
}

// TIFF counts the tag's bytes in 32 bits.
constexpr size_t kMaxEmbeddedBytes = UINT32_MAX - 1;

void EmbedOutputFile(TIFF *out, const char *name)
{
    std::vector<uint8_t> bytes;
    switch (ReadWholeFile(name, kMaxEmbeddedBytes, &bytes)) {
    case FileBytesResult::kCannotOpen:
        return;
    case FileBytesResult::kCannotRead:
        ExitWithError("Cannot read profile '%s'", name);
    case FileBytesResult::kRead:
        break;
    }
    SetEmbeddedProfile(out, bytes);
}

void EmbedSavedProfile(TIFF *out, tnwProfile *output)
{
    std::vector<uint8_t> bytes;
    if (!SaveProfileToBytes(output, kMaxEmbeddedBytes, &bytes))
        ExitWithError("Cannot embed the output profile");
    SetEmbeddedProfile(out, bytes);
}

// The embedded profile of the page, or NULL when it has none.
tnwProfile *OpenEmbeddedProfile(TIFF *in)
{
    uint32_t count = 0;
    void *bytes = nullptr;
    if (!TIFFGetField(in, TIFFTAG_ICCPROFILE, &count, &bytes) || bytes == nullptr)
        return nullptr;
    tnwProfile *profile = tnwOpenMemoryProfile(bytes, count);
    if (OptVerbose) {
        std::fprintf(stdout, " (Embedded profile found)\n");
        if (profile != nullptr) {
            std::fprintf(stdout, "Product name: %s\n",
                         ProfileTextForReport(tnwGetProductName, profile, OnLibraryError));
            std::fprintf(stdout, "Description : %s\n",
                         ProfileTextForReport(tnwGetProductDescription, profile, OnLibraryError));
        }
        std::fflush(stdout);
    }
    if (profile != nullptr && OptSaveEmbeddedTo != nullptr)
        SaveProfileBytes(&ProfileCopy, OptSaveEmbeddedTo, bytes, count, ExitWithError);
    return profile;
}

// A profile from WhitePoint, PrimaryChromaticities and TransferFunction, or
// NULL when the page lacks one of the two chromaticity tags.
tnwProfile *OpenColorimetricProfile(TIFF *in)
{
    float *whitePoint = nullptr;
    float *primaries = nullptr;
    if (!TIFFGetField(in, TIFFTAG_WHITEPOINT, &whitePoint) || whitePoint == nullptr)
        return nullptr;
    if (!TIFFGetField(in, TIFFTAG_PRIMARYCHROMATICITIES, &primaries) || primaries == nullptr)
        return nullptr;

    // The transfer tables hold 1 << BitsPerSample entries; read them only
    // for depths whose tables the curves can be taken from.
    uint16_t bits = 0;
    TIFFGetFieldDefaulted(in, TIFFTAG_BITSPERSAMPLE, &bits);
    if (bits != 8 && bits != 16)
        return nullptr;
    const uint16_t *tables[3] = {nullptr, nullptr, nullptr};
    if (!TIFFGetFieldDefaulted(in, TIFFTAG_TRANSFERFUNCTION, &tables[0], &tables[1], &tables[2]) ||
        tables[0] == nullptr)
        return nullptr;
    // A one-sample page has one table, used for all three curves.
    if (tables[1] == nullptr || tables[2] == nullptr)
        tables[1] = tables[2] = tables[0];
    // 16-bit tables are sampled at the 8-bit codes: entry i * 257.
    const size_t step = bits == 16 ? 257 : 1;

    tnwxyY white = {whitePoint[0], whitePoint[1], 1.0};
    tnwPrimaryChromaticities chroma = {
        {primaries[0], primaries[1], 1.0},
        {primaries[2], primaries[3], 1.0},
        {primaries[4], primaries[5], 1.0},
    };
    tnwGammaTable *curves[3] = {nullptr, nullptr, nullptr};
    tnwProfile *profile = nullptr;
    for (int c = 0; c < 3; c++) {
        curves[c] = tnwNewGamma(kTransferEntries);
        if (curves[c] == nullptr)
            goto done;
        for (int i = 0; i < kTransferEntries; i++)
            curves[c]->entries[i] = tables[c][i * step];
    }
    profile = tnwCreateRGBVirtualProfile(&white, &chroma, curves);
    if (profile != nullptr && OptVerbose) {
        std::fprintf(stdout, " (Colorimetric TIFF)\n");
        std::fflush(stdout);
    }
done:
    for (tnwGammaTable *curve : curves)
        tnwDestroyGamma(curve);
    return profile;
}

// Photometric, SamplesPerPixel, InkSet or ExtraSamples, then BitsPerSample.
// Lab is tagged CIELab when `cieLab`, else ICCLab. The input's extra
// samples (`extraTypes`, its ExtraSamples values) follow the colour
// channels.
void SetOutputColorTags(TIFF *out, int pixelType, int bytesPerSample, int cieLab,
                        const std::vector<uint16_t> &extraTypes)
{
    int bits = bytesPerSample * 8;
    switch (pixelType) {
    case TNW_PIXEL_GRAY:
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
        break;
    case TNW_PIXEL_RGB:
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
        break;
    case TNW_PIXEL_CMY:
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(out, TIFFTAG_INKSET, INKSET_MULTIINK);
        break;
    case TNW_PIXEL_CMYK:
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(out, TIFFTAG_INKSET, INKSET_CMYK);
        break;
    case TNW_PIXEL_LAB:
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC,
                     cieLab ? PHOTOMETRIC_CIELAB : PHOTOMETRIC_ICCLAB);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 3);
        break;
    default: {
        int inks = TiffOutputChannels(pixelType);
        if (pixelType < TNW_PIXEL_MCH6 || pixelType > TNW_PIXEL_MCHF)
            ExitWithError("Unsupported output colorspace");
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, inks);
        if (OptAlpha) {
            uint16_t types[TNW_FMT_MAX_CHANNELS];
            for (int i = 0; i < inks - 4; i++)
                types[i] = EXTRASAMPLE_UNASSALPHA;
            TIFFSetField(out, TIFFTAG_EXTRASAMPLES, inks - 4, types);
        } else {
            TIFFSetField(out, TIFFTAG_INKSET, INKSET_MULTIINK);
        }
        break;
    }
    }
    if (!extraTypes.empty()) {
        const int colour = TiffOutputChannels(pixelType);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, colour + static_cast<int>(extraTypes.size()));
        TIFFSetField(out, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extraTypes.size()),
                     extraTypes.data());
    }
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, bits);
}

// The ExtraSamples values of the samples the page sets apart, or none.
std::vector<uint16_t> InputExtraTypes(TIFF *in, int extra)
{
    uint16_t count = 0;
    uint16_t *types = nullptr;
    std::vector<uint16_t> kept;
    if (extra > 0 && TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &count, &types) && types != nullptr)
        kept.assign(types, types + (count < extra ? count : extra));
    return kept;
}

// The descriptive tags copied from page to page, in this order.
// SampleRange values are counted in the page's own sample size.
enum class TagKind { U16, U32, Float, Text, SampleRange };
struct CopiedTag {
    uint32_t tag;
    TagKind kind;
};
const CopiedTag kCopiedTags[] = {
    {TIFFTAG_SUBFILETYPE, TagKind::U32},
    {TIFFTAG_IMAGEWIDTH, TagKind::U32},
    {TIFFTAG_IMAGELENGTH, TagKind::U32},
    {TIFFTAG_PLANARCONFIG, TagKind::U16},
    {TIFFTAG_COMPRESSION, TagKind::U16},
    {TIFFTAG_PREDICTOR, TagKind::U16},
    {TIFFTAG_THRESHHOLDING, TagKind::U16},
    {TIFFTAG_FILLORDER, TagKind::U16},
    {TIFFTAG_ORIENTATION, TagKind::U16},
    {TIFFTAG_MINSAMPLEVALUE, TagKind::SampleRange},
    {TIFFTAG_MAXSAMPLEVALUE, TagKind::SampleRange},
    {TIFFTAG_XRESOLUTION, TagKind::Float},
    {TIFFTAG_YRESOLUTION, TagKind::Float},
    {TIFFTAG_RESOLUTIONUNIT, TagKind::U16},
    {TIFFTAG_ROWSPERSTRIP, TagKind::U32},
    {TIFFTAG_XPOSITION, TagKind::Float},
    {TIFFTAG_YPOSITION, TagKind::Float},
    {TIFFTAG_IMAGEDEPTH, TagKind::U32},
    {TIFFTAG_TILEDEPTH, TagKind::U32},
    {TIFFTAG_TILEWIDTH, TagKind::U32},
    {TIFFTAG_TILELENGTH, TagKind::U32},
    {TIFFTAG_ARTIST, TagKind::Text},
    {TIFFTAG_IMAGEDESCRIPTION, TagKind::Text},
    {TIFFTAG_MAKE, TagKind::Text},
    {TIFFTAG_MODEL, TagKind::Text},
    {TIFFTAG_DATETIME, TagKind::Text},
    {TIFFTAG_HOSTCOMPUTER, TagKind::Text},
    {TIFFTAG_PAGENAME, TagKind::Text},
    {TIFFTAG_DOCUMENTNAME, TagKind::Text},
};

// MinSampleValue and MaxSampleValue of an output of `outputBits`: kept
// when the sample size is kept (cut to what the samples can hold), else the
// output's own full range.
uint16_t OutputSampleRange(uint32_t tag, uint16_t value, int inputBits, int outputBits)
{
    const uint16_t top = static_cast<uint16_t>((1u << outputBits) - 1);
    if (inputBits != outputBits)
        return tag == TIFFTAG_MAXSAMPLEVALUE ? top : 0;
    return value > top ? top : value;
}

void CopyTags(TIFF *in, TIFF *out, int inputBits, int outputBits)
{
    for (const CopiedTag &t : kCopiedTags) {
        switch (t.kind) {
        case TagKind::SampleRange: {
            uint16_t v = 0;
            if (TIFFGetField(in, t.tag, &v))
                TIFFSetField(out, t.tag, OutputSampleRange(t.tag, v, inputBits, outputBits));
            break;
        }
        case TagKind::U16: {
            uint16_t v = 0;
            if (TIFFGetField(in, t.tag, &v))
                TIFFSetField(out, t.tag, v);
            break;
        }
        case TagKind::U32: {
            uint32_t v = 0;
            if (TIFFGetField(in, t.tag, &v))
                TIFFSetField(out, t.tag, v);
            break;
        }
        case TagKind::Float: {
            float v = 0;
            if (TIFFGetField(in, t.tag, &v))
                TIFFSetField(out, t.tag, static_cast<double>(v));
            break;
        }
        case TagKind::Text: {
            char *v = nullptr;
            if (TIFFGetField(in, t.tag, &v) && v != nullptr)
                TIFFSetField(out, t.tag, v);
            break;
        }
        }
    }
}

// The output keeps the input's JPEG quality, read from its tables.
void SetJpegQuality(TIFF *in, TIFF *out)
{
    int quality = JpegQualityOfPage(in);
    if (OptVerbose) {
        if (quality != 0)
            std::fprintf(stdout, " (JPEG quality %d)\n", quality);
        else
            std::fprintf(stdout, " (JPEG quality %d: no quantisation table found)\n",
                         kDefaultJpegQuality);
        std::fflush(stdout);
    }
    TIFFSetField(out, TIFFTAG_JPEGQUALITY, quality != 0 ? quality : kDefaultJpegQuality);
}

tnwColorTransform *CreatePageTransform(PageProfiles &p, tnwPixelFormat inputFormat,
                                       tnwPixelFormat outputFormat, int outputType,
                                       uint32_t outputSpace, uint32_t flags)
{
    if (OptInkLimit != 400.0 && (outputType == TNW_PIXEL_CMY || outputType == TNW_PIXEL_CMYK)) {
        // The ink-limiting link works in the output's own space, so it
        // closes the chain; with a device link it follows the link.
        p.inkLimit = tnwCreateInkLimitingLink(outputSpace, OptInkLimit);
        if (p.inkLimit == nullptr)
            return nullptr;
        tnwProfile *chain[5];
        int n = 0;
        chain[n++] = p.input;
        if (!OptDeviceLink) {
            if (p.proof != nullptr) {
                chain[n++] = p.proof;
                chain[n++] = p.proof;
            }
            chain[n++] = p.output;
        }
        chain[n++] = p.inkLimit;
        return tnwCreateMultiprofileTransform(chain, n, inputFormat, outputFormat, OptIntent,
                                              flags);
    }
    return tnwCreateTransformWithProof(p.input, inputFormat, OptDeviceLink ? nullptr : p.output,
                                       outputFormat, p.proof, OptIntent, OptProofIntent, flags);
}

} // namespace

void ConvertPage(TIFF *in, TIFF *out, const char *inputProfileName,
                 const char *outputProfileName)
{
    tnwSetObserverAdaptation(OptAdaptation);

    const int stockOutput = IsStockProfileName(outputProfileName);
    if (OptEmbedOutput && !stockOutput)
        EmbedOutputFile(out, outputProfileName);

    uint32_t flags = TransformFlagsFor(OptBlackPoint, &OptPrecalc, OptKeepBlack, OptGamutAlarm);

    PageProfiles p;
    if (OptDeviceLink) {
        p.input = tnwOpenFileProfile(inputProfileName, "r");
    } else {
        if (!OptNoEmbedded) {
            p.input = OpenEmbeddedProfile(in);
            if (p.input == nullptr)
                p.input = OpenColorimetricProfile(in);
        }
        if (p.input == nullptr)
            p.input = OpenProfileByName(inputProfileName);
        p.output = OpenProfileByName(outputProfileName);
        if (OptProofProfile != nullptr) {
            p.proof = OpenProfileByName(OptProofProfile);
            flags |= TNW_XF_SOFT_PROOF;
        }
    }
    if (p.input == nullptr || (!OptDeviceLink && p.output == nullptr)) {
        // The engine has reported why; nothing can be converted.
        ReleasePageProfiles(p);
        return;
    }
    if (OptEmbedOutput && stockOutput && p.output != nullptr)
        EmbedSavedProfile(out, p.output);

    TiffPageLayout layout = TiffReadPageLayout(in);
    TiffFormatOptions options = {OptAlpha, 1};
    TiffPageFormat input{};
    TiffFormatError error{};
    if (!TiffInputFormat(layout, options, &input, &error))
        ExitWithError(error.message, error.value);
    if (input.logLuv)
        TIFFSetField(in, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_16BIT);
    if (tnwPixelTypeOfColorSpace(tnwGetProfileSpace(p.input)) != input.pixelType)
        ExitWithError("%s", kTiffMsgInputSpace);
    // Floating-point and signed samples would be read as unsigned integers.
    if (layout.sampleFormat != SAMPLEFORMAT_UINT)
        ExitWithError(kTiffMsgSampleFormat, layout.sampleFormat);
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
    // libtiff's JPEG codec encodes 8-bit samples only: a 16-bit page would
    // be written without its image data.
    if (OptWide && compression == COMPRESSION_JPEG)
        ExitWithError("%s", kMsgWideJpeg);

    uint32_t outputSpace =
        OptDeviceLink ? tnwGetProfilePCS(p.input) : tnwGetProfileSpace(p.output);
    int outputType = tnwPixelTypeOfColorSpace(outputSpace);
    tnwPixelFormat outputFormat = 0;
    if (!TiffOutputFormat(outputType, (input.format & TNW_FMT_PLANAR) != 0, OptWide,
                          &outputFormat, &error))
        ExitWithError("%s", error.message);
    // 8-bit Lab is written as CIELab; 16-bit Lab as ICCLab, except that a
    // CIELab page stays CIELab.
    const int cieLabInput = input.labKind == 0;
    const int cieLabOutput = outputType == TNW_PIXEL_LAB && (!OptWide || cieLabInput);
    // Extra samples go to the output unchanged, as many as the input sets apart.
    const std::vector<uint16_t> extraTypes = InputExtraTypes(in, input.extra);
    if (!extraTypes.empty())
        outputFormat |= TNW_FMT_EXTRA(extraTypes.size());
    SetOutputColorTags(out, outputType, OptWide ? 2 : 1, cieLabOutput, extraTypes);
    CopyTags(in, out, layout.bitsPerSample, OptWide ? 16 : 8);
    if (compression == COMPRESSION_JPEG)
        SetJpegQuality(in, out);
    // A one-sample page stored as "separate planes" is read as a chunky
    // one; its output, which may have several channels, must then be
    // chunky as well, or its planes would not match the output word.
    if (!(outputFormat & TNW_FMT_PLANAR))
        TIFFSetField(out, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);

    tnwColorTransform *xform =
        CreatePageTransform(p, input.format, outputFormat, outputType, outputSpace, flags);
    if (xform != nullptr) {
        // A Lab page's encoding is fixed by its Photometric and sample size;
        // the transform's words follow the Lab profile's tables.
        if (input.labKind >= 0) {
            if (tnwPixelReader reader =
                    SelectTiffLabReader(input.format, input.labKind, LabCodecFor(p.input, kLabInput)))
                tnwInstallFormatters(xform, input.format, reader, 0, nullptr);
        }
        if (outputType == TNW_PIXEL_LAB) {
            // A device link hands its Lab out as the engine's PCS words,
            // which are in the version 2 encoding.
            tnwProfile *labSide = OptDeviceLink ? nullptr : p.output;
            if (tnwPixelWriter writer =
                    SelectTiffLabWriter(outputFormat, cieLabOutput ? 0 : 1, LabCodecFor(labSide, kLabOutput)))
                tnwInstallFormatters(xform, 0, nullptr, outputFormat, writer);
        }

        if (TIFFIsTiled(in))
            TransformByTiles(xform, in, out, input.planes);
        else
            TransformByStrips(xform, in, out, input.planes);
        tnwFreeTransform(xform);
    }

    ReleasePageProfiles(p);
    TIFFWriteDirectory(out);
}
