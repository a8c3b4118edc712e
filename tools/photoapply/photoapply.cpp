// photoapply: converts a JPEG image from one colour profile to another,
// scanline by scanline, through libjpeg.
//
// The input profile is the image's embedded ICC profile, a named profile or
// a device link; with -e the output profile goes into the output's APP2
// markers. The input's other markers (EXIF, XMP, IPTC, comments) are carried
// into the output. Every libjpeg error and warning ends the program.
#include <sys/stat.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "file_bytes.h"
#include "jpeg_markers.h"
#include "marker_reader.h"
#include "numbers.h"
#include "option_parser.h"
#include "profile_texts.h"
#include "profile_markers.h"
#include "safe_output.h"
#include "stock_profiles.h"
#include "tintwell.h"
#include "tool_report.h"
#include "transform_options.h"

int OptVerbose = 0;
const char *OptInputProfile = nullptr;
const char *OptOutputProfile = nullptr;
const char *OptProofProfile = nullptr;
const char *OptSaveEmbeddedTo = nullptr;
int OptDeviceLink = 0;
int OptIntent = 0;
int OptProofIntent = 0;
int OptPrecalc = 1;
int OptKeepBlack = 0;
int OptBlackPoint = 0;
int OptGamutAlarm = 0;
int OptNoEmbedded = 0;
int OptEmbedOutput = 0;
int OptQuality = 75;

int IsITUFax = 0;

jpeg_decompress_struct InputJpeg;
jpeg_compress_struct OutputJpeg;
jpeg_error_mgr SharedJpegErrors;
SavedMarkerList InputMarkers;

namespace {

const char *const kModule = "PHOTOAPPLY";
const char *const kOptions = "bBnNvVGgh:H:i:I:o:O:P:p:t:T:c:C:Q:q:M:m:L:l:eEs:S:F:f:";

constexpr int kMaxQuality = 100;
// At this quality and above every component is stored at full resolution.
constexpr int kFullResolutionQuality = 70;

const char *const kIntentNames[] = {
    "perceptual",
    "relative colorimetric",
    "saturation",
    "absolute colorimetric",
};

const char *const kMsgColorSpace = "Unsupported color space (0x%x)";

// The converted image and the -s copy of the embedded profile, committed
// together at the end of a run that wrote them completely.
SafeOutput ImageOutput;
SafeOutput ProfileCopy;

[[noreturn]] void ExitWithError(const char *format, ...) __attribute__((format(printf, 1, 2)));

void ExitWithError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    WriteToolReport("\nError", kModule, format, args);
    va_end(args);
    std::exit(1);
}

int OnLibraryError(int /*severity*/, const char *text)
{
    ExitWithError("%s", text);
}

// Prints "\nWarning PHOTOAPPLY: <message>.\n" on standard error, only with -v.
void ShowWarning(const char *format, ...) __attribute__((format(printf, 1, 2)));

void ShowWarning(const char *format, ...)
{
    if (!OptVerbose)
        return;
    va_list args;
    va_start(args, format);
    WriteToolReport("\nWarning", kModule, format, args);
    va_end(args);
}

void OnJpegError(j_common_ptr object)
{
    char text[JMSG_LENGTH_MAX];
    (*object->err->format_message)(object, text);
    ExitWithError("%s", text);
}

// libjpeg sends its first warning here too (corrupt data, a file cut
// short): a damaged image is refused rather than converted.
void OnJpegMessage(j_common_ptr object)
{
    char text[JMSG_LENGTH_MAX];
    (*object->err->format_message)(object, text);
    ExitWithError("%s %s", kModule, text);
}

void SetUpJpegErrors()
{
    jpeg_std_error(&SharedJpegErrors);
    SharedJpegErrors.error_exit = OnJpegError;
    SharedJpegErrors.output_message = OnJpegMessage;
}

[[noreturn]] void ShowUsage(int level)
{
    const char s = OptionSwitch;
    std::fprintf(stderr, "Tintwell ICC profile applier for JPEG - v2.0\n\n");
    switch (level) {
    case 1:
        std::fprintf(stderr,
                     "Examples:\n\n"
                     "To color correct from scanner to sRGB:\n"
                     "\tphotoapply %ciscanner.icm in.jpg out.jpg\n"
                     "To convert from monitor1 to monitor2:\n"
                     "\tphotoapply %cimon1.icm %comon2.icm in.jpg out.jpg\n"
                     "To make a CMYK separation:\n"
                     "\tphotoapply %coprinter.icm inrgb.jpg outcmyk.jpg\n"
                     "To recover sRGB from a CMYK separation:\n"
                     "\tphotoapply %ciprinter.icm incmyk.jpg outrgb.jpg\n"
                     "To convert from CIELab ITU/Fax JPEG to sRGB\n"
                     "\tphotoapply %ciitufax.icm in.jpg out.jpg\n\n",
                     s, s, s, s, s, s);
        break;
    case 2:
        std::fprintf(stderr,
                     "photoapply shows the Tintwell colour engine at work: it converts a\n"
                     "JPEG image from one ICC profile to another.\n"
                     "The program and the engine are free software; their source code is\n"
                     "available to everyone.\n"
                     "Please send suggestions and bug reports to the Tintwell developers\n"
                     "through the project's issue tracker.\n\n");
        break;
    default:
        std::fprintf(stderr, "usage: photoapply [flags] input.jpg output.jpg\n");
        std::fprintf(stderr, "\nflags:\n\n");
        std::fprintf(stderr, "%cv - Verbose\n", s);
        std::fprintf(stderr, "%ci<profile> - Input profile (defaults to sRGB)\n", s);
        std::fprintf(stderr, "%co<profile> - Output profile (defaults to sRGB)\n", s);
        std::fprintf(stderr,
                     "%ct<0,1,2,3> - Intent (0=Perceptual, 1=Colorimetric, 2=Saturation, "
                     "3=Absolute)\n",
                     s);
        std::fprintf(stderr, "\n");
        std::fprintf(stderr, "%cb - Black point compensation\n", s);
        std::fprintf(stderr,
                     "%cf<n> - Preserve black (CMYK only) 0=off, 1=black ink only, 2=full K "
                     "plane\n",
                     s);
        std::fprintf(stderr, "%cn - Ignore embedded profile\n", s);
        std::fprintf(stderr, "%ce - Embed destination profile\n", s);
        std::fprintf(stderr, "%cs<new profile> - Save embedded profile as <new profile>\n", s);
        std::fprintf(stderr, "\n");
        std::fprintf(stderr,
                     "%cc<0,1,2,3> - Precalculates transform (0=Off, 1=Normal, 2=Hi-res, "
                     "3=LoRes) [defaults to 1]\n",
                     s);
        std::fprintf(stderr, "\n");
        std::fprintf(stderr, "%cp<profile> - Soft proof profile\n", s);
        std::fprintf(stderr, "%cm<0,1,2,3> - SoftProof intent\n", s);
        std::fprintf(stderr, "%cg - Marks out-of-gamut colors on softproof\n", s);
        std::fprintf(stderr, "\n");
        std::fprintf(stderr, "%cq<0..100> - Output JPEG quality\n", s);
        std::fprintf(stderr, "\n");
        std::fprintf(stderr, "%ch<0,1,2> - More help\n", s);
        break;
    }
    std::fflush(stderr);
    std::exit(0);
}

void HandleOption(int letter, const char *argument)
{
    switch (letter) {
    case 'b':
    case 'B':
        OptBlackPoint = 1;
        break;
    case 'c':
    case 'C':
        OptPrecalc = ToInt(argument);
        if (OptPrecalc < 0 || OptPrecalc > 3)
            ExitWithError("Unknown precalc mode '%d'", OptPrecalc);
        break;
    case 'e':
    case 'E':
        OptEmbedOutput = 1;
        break;
    case 'f':
    case 'F':
        OptKeepBlack = ToInt(argument);
        if (OptKeepBlack < 0 || OptKeepBlack > 2)
            ExitWithError("Unknown PreserveBlack '%d'", OptKeepBlack);
        break;
    case 'g':
    case 'G':
        OptGamutAlarm = 1;
        break;
    case 'h':
    case 'H':
        ShowUsage(ToInt(argument));
    case 'i':
    case 'I':
        if (OptDeviceLink)
            ExitWithError("Device-link already specified");
        OptInputProfile = argument;
        break;
    case 'l':
    case 'L':
        OptInputProfile = argument;
        OptDeviceLink = 1;
        break;
    case 'm':
    case 'M':
        OptProofIntent = ClampIntent(ToInt(argument));
        break;
    case 'n':
    case 'N':
        OptNoEmbedded = 1;
        break;
    case 'o':
    case 'O':
        if (OptDeviceLink)
            ExitWithError("Device-link already specified");
        OptOutputProfile = argument;
        break;
    case 'p':
    case 'P':
        OptProofProfile = argument;
        break;
    case 'q':
    case 'Q': {
        int quality = ToInt(argument);
        OptQuality = quality < 0 ? 0 : (quality > kMaxQuality ? kMaxQuality : quality);
        break;
    }
    case 's':
    case 'S':
        OptSaveEmbeddedTo = argument;
        break;
    case 't':
    case 'T':
        OptIntent = ClampIntent(ToInt(argument));
        break;
    case 'v':
    case 'V':
        OptVerbose = 1;
        break;
    default:
        ExitWithError("Unknown option - run without args to see valid ones");
    }
}

// The input profile, by the first rule that applies: device link, -n, the
// embedded profile, the named one (sRGB by default).
tnwProfile *OpenInputProfile()
{
    if (OptDeviceLink)
        return tnwOpenFileProfile(OptInputProfile, "r");
    if (OptNoEmbedded)
        return OpenProfileByName(OptInputProfile);
    uint8_t *block = nullptr;
    size_t length = 0;
    if (AssembleProfileFromList(InputMarkers.head, &block, &length)) {
        tnwProfile *profile = tnwOpenMemoryProfile(block, length);
        if (OptVerbose) {
            std::fprintf(stdout, " (Embedded profile found)\n");
            if (profile != nullptr) {
                std::fprintf(stdout, "Product name: %s\n",
                             ProfileTextForReport(tnwGetProductName, profile, OnLibraryError));
                std::fprintf(stdout, "Description : %s\n",
                             ProfileTextForReport(tnwGetProductDescription, profile,
                                                  OnLibraryError));
            }
            std::fflush(stdout);
        }
        if (profile != nullptr && OptSaveEmbeddedTo != nullptr)
            SaveProfileBytes(&ProfileCopy, OptSaveEmbeddedTo, block, length, ExitWithError);
        std::free(block);
        return profile;
    }
    // ICC markers that do not make one profile (a piece missing or
    // repeated, counts that differ) are passed over like no profile.
    for (const jpeg_marker_struct *m = InputMarkers.head; m != nullptr; m = m->next) {
        if (IsProfileMarker(m)) {
            ShowWarning("Embedded profile is damaged: ignored");
            break;
        }
    }
    return OpenProfileByName(OptInputProfile);
}

// Adobe CMYK stores every ink inverted. The program turns such lines over
// itself (255 - b, exactly what the engine's inverted byte formats do), so
// the transform sees plain CMYK bytes and runs the engine's specialised
// loops, which serve plain layouts only.
int InputInverted = 0;
int OutputInverted = 0;

void InvertLine(JSAMPLE *line, size_t samples)
{
    for (size_t i = 0; i < samples; i++)
        line[i] = static_cast<JSAMPLE>(255 - line[i]);
}

// The input's pixel layout, and the decoder's output colour space for it.
tnwPixelFormat InputFormat()
{
    int type = 0;
    if (IsITUFax) {
        // CIE Lab stored in the components: taken as they are.
        InputJpeg.out_color_space = JCS_YCbCr;
        type = TNW_PIXEL_LAB;
    } else {
        switch (InputJpeg.jpeg_color_space) {
        case JCS_GRAYSCALE:
            InputJpeg.out_color_space = JCS_GRAYSCALE;
            type = TNW_PIXEL_GRAY;
            break;
        case JCS_RGB:
        case JCS_YCbCr:
            InputJpeg.out_color_space = JCS_RGB;
            type = TNW_PIXEL_RGB;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            InputJpeg.out_color_space = JCS_CMYK;
            type = TNW_PIXEL_CMYK;
            // Adobe's CMYK JPEGs store every ink inverted.
            InputInverted = InputJpeg.saw_Adobe_marker;
            break;
        default:
            ExitWithError(kMsgColorSpace, static_cast<unsigned>(InputJpeg.jpeg_color_space));
        }
    }
    const int channels = tnwColorSpaceChannels(tnwColorSpaceOfPixelType(type));
    return TNW_FMT_SPACE(type) | TNW_FMT_CHANNELS(channels) | TNW_FMT_SAMPLE(1);
}

// How each output pixel type is compressed.
struct OutputRow {
    int pixelType;
    J_COLOR_SPACE inputSpace;  // what the compressor is given
    J_COLOR_SPACE jpegSpace;   // what it stores below the highest quality
    int components;
};
const OutputRow kOutputRows[] = {
    {TNW_PIXEL_GRAY, JCS_GRAYSCALE, JCS_GRAYSCALE, 1},
    {TNW_PIXEL_RGB, JCS_RGB, JCS_YCbCr, 3},
    {TNW_PIXEL_CMYK, JCS_CMYK, JCS_YCCK, 4},
    {TNW_PIXEL_YCBCR, JCS_YCbCr, JCS_YCbCr, 3},
    // Lab is stored in the components unconverted.
    {TNW_PIXEL_LAB, JCS_YCbCr, JCS_YCbCr, 3},
};

const OutputRow *OutputRowOf(int pixelType)
{
    for (const OutputRow &row : kOutputRows) {
        if (row.pixelType == pixelType)
            return &row;
    }
    return nullptr;
}

// Compressor set-up, in this order: the critical parameters of the input,
// the colour spaces of the output, the library's defaults, the quality.
void SetUpCompressor(const OutputRow &row)
{
    jpeg_copy_critical_parameters(&InputJpeg, &OutputJpeg);
    OutputJpeg.in_color_space = row.inputSpace;
    OutputJpeg.input_components = row.components;
    OutputJpeg.jpeg_color_space = OptQuality == kMaxQuality ? row.inputSpace : row.jpegSpace;
    const J_COLOR_SPACE stored = OutputJpeg.jpeg_color_space;
    jpeg_set_defaults(&OutputJpeg);
    jpeg_set_colorspace(&OutputJpeg, stored);
    if (row.pixelType == TNW_PIXEL_CMYK)
        OutputJpeg.write_JFIF_header = TRUE;
    jpeg_set_quality(&OutputJpeg, OptQuality, TRUE);
    if (OptQuality >= kFullResolutionQuality) {
        for (int i = 0; i < OutputJpeg.num_components; i++) {
            OutputJpeg.comp_info[i].h_samp_factor = 1;
            OutputJpeg.comp_info[i].v_samp_factor = 1;
        }
    }
}

// -e: the output profile, read before the compressor starts, so that a
// profile that cannot be embedded stops the run before any output: a
// profile file byte for byte, a stock profile (the default sRGB too) as the
// engine saves it.
void ReadProfileToEmbed(const char *name, tnwProfile *output, std::vector<uint8_t> *bytes)
{
    if (IsStockProfileName(name)) {
        if (!SaveProfileToBytes(output, kIccMaxProfile, bytes))
            ExitWithError("Cannot embed the output profile");
        return;
    }
    switch (ReadWholeFile(name, kIccMaxProfile, bytes)) {
    case FileBytesResult::kCannotOpen:
        bytes->clear();
        return;
    case FileBytesResult::kCannotRead: {
        struct stat st;
        if (stat(name, &st) == 0 && static_cast<uint64_t>(st.st_size) > kIccMaxProfile)
            ExitWithError("Profile too large to embed (%lu bytes)",
                          static_cast<unsigned long>(st.st_size));
        ExitWithError("Cannot read profile '%s'", name);
    }
    case FileBytesResult::kRead:
        return;
    }
}

// The input's saved markers the output keeps, in the order saved.
void CarrySavedMarkers(int outputIsLab)
{
    for (const jpeg_marker_struct *m = InputMarkers.head; m != nullptr; m = m->next) {
        if (FateOfSavedMarker(m, outputIsLab) == MarkerFate::kCarry)
            jpeg_write_marker(&OutputJpeg, m->marker, m->data, m->data_length);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    int letter;
    while ((letter = ParseOption(argc, argv, kOptions)) != -1)
        HandleOption(letter, OptionArgument);

    tnwInstallErrorHandler(OnLibraryError);

    if (argc - OptionIndex != 2)
        ShowUsage(0);
    const char *inputName = argv[OptionIndex];
    const char *outputName = argv[OptionIndex + 1];

    if (OptVerbose) {
        if (OptDeviceLink)
            std::fprintf(stdout, "%s(device link) -> %s [%s]", inputName, outputName,
                         kIntentNames[OptIntent]);
        else
            std::fprintf(stdout, "%s(%s) -> %s(%s) [%s]", inputName,
                         OptInputProfile ? OptInputProfile : "sRGB", outputName,
                         OptOutputProfile ? OptOutputProfile : "sRGB", kIntentNames[OptIntent]);
        std::fflush(stdout);
    }

    // Checked before anything is opened: a copy over an image would
    // destroy it.
    RefuseProfileCopyOver(OptSaveEmbeddedTo, inputName, outputName, ExitWithError);

    FILE *in = std::fopen(inputName, "rb");
    if (in == nullptr)
        ExitWithError("Cannot open '%s'", inputName);
    SetUpJpegErrors();
    InputJpeg.err = &SharedJpegErrors;
    jpeg_create_decompress(&InputJpeg);
    jpeg_stdio_src(&InputJpeg, in);
    SaveMarkersBounded(&InputJpeg, &InputMarkers);
    jpeg_read_header(&InputJpeg, TRUE);
    if (InputMarkers.skipped > 0)
        ShowWarning("Too many markers: %lu skipped", InputMarkers.skipped);

    // The output goes to a temporary beside it and replaces it only once
    // complete; an output that names the input is converted in place so.
    FILE *out = OpenSafeOutputStream(&ImageOutput, outputName);
    if (out == nullptr)
        ExitWithError("Cannot create '%s'", outputName);
    OutputJpeg.err = &SharedJpegErrors;
    jpeg_create_compress(&OutputJpeg);
    jpeg_stdio_dest(&OutputJpeg, out);

    uint32_t flags = TransformFlagsFor(OptBlackPoint, &OptPrecalc, OptKeepBlack, OptGamutAlarm);

    tnwProfile *input = OpenInputProfile();
    tnwProfile *output = nullptr;
    tnwProfile *proof = nullptr;
    if (!OptDeviceLink) {
        output = OpenProfileByName(OptOutputProfile);
        if (OptProofProfile != nullptr) {
            proof = OpenProfileByName(OptProofProfile);
            flags |= TNW_XF_SOFT_PROOF;
        }
    }
    // The engine has reported (and ended the run) when a profile failed.
    if (input == nullptr || (!OptDeviceLink && output == nullptr) ||
        (OptProofProfile != nullptr && !OptDeviceLink && proof == nullptr))
        return 1;

    IsITUFax = HasFaxMarker(InputMarkers.head);
    const PhotoshopResolution resolution = FindPhotoshopResolution(InputMarkers.head);

    const tnwPixelFormat inputFormat = InputFormat();
    const int inputType = static_cast<int>(tnwFormatSpace(inputFormat));
    if (tnwGetProfileSpace(input) != tnwColorSpaceOfPixelType(inputType))
        ExitWithError("Input profile is not operating in proper color space");

    // A device link keeps the input's space (the engine refuses a link whose
    // output space differs).
    const int outputType =
        OptDeviceLink ? inputType : tnwPixelTypeOfColorSpace(tnwGetProfileSpace(output));
    const OutputRow *row = OutputRowOf(outputType);
    if (row == nullptr)
        ExitWithError("Unsupported output color space");
    SetUpCompressor(*row);

    const tnwPixelFormat outputFormat =
        TNW_FMT_SPACE(outputType) | TNW_FMT_CHANNELS(row->components) | TNW_FMT_SAMPLE(1);
    // The library writes an Adobe marker for CMYK and YCCK: inverted inks.
    OutputInverted = outputType == TNW_PIXEL_CMYK && OutputJpeg.write_Adobe_marker;
    tnwColorTransform *xform = tnwCreateTransformWithProof(
        input, inputFormat, output, outputFormat, proof, OptIntent, OptProofIntent, flags);
    if (xform == nullptr)
        return 1;

    if (resolution.found) {
        OutputJpeg.density_unit = resolution.unit;
        OutputJpeg.X_density = resolution.xDensity;
        OutputJpeg.Y_density = resolution.yDensity;
    } else {
        OutputJpeg.density_unit = InputJpeg.density_unit;
        OutputJpeg.X_density = InputJpeg.X_density;
        OutputJpeg.Y_density = InputJpeg.Y_density;
    }

    std::vector<uint8_t> embedded;
    if (OptEmbedOutput && !OptDeviceLink)
        ReadProfileToEmbed(OptOutputProfile, output, &embedded);

    jpeg_start_decompress(&InputJpeg);
    // The decoder's lines must be the pixels the transform and the
    // compressor expect, or a line would be read past its end.
    if (InputJpeg.output_components != static_cast<int>(tnwFormatChannels(inputFormat)) ||
        InputJpeg.output_width != OutputJpeg.image_width ||
        InputJpeg.output_height != OutputJpeg.image_height ||
        OutputJpeg.input_components != static_cast<int>(tnwFormatChannels(outputFormat)))
        ExitWithError(kMsgColorSpace, static_cast<unsigned>(InputJpeg.jpeg_color_space));
    jpeg_start_compress(&OutputJpeg, TRUE);

    CarrySavedMarkers(outputType == TNW_PIXEL_LAB);
    if (!embedded.empty())
        EmbedProfileMarkers(&OutputJpeg, embedded.data(), embedded.size());

    std::vector<JSAMPLE> inputLine(size_t(InputJpeg.output_width) * InputJpeg.output_components);
    std::vector<JSAMPLE> outputLine(size_t(OutputJpeg.image_width) * OutputJpeg.input_components);
    JSAMPROW inputRow = inputLine.data();
    JSAMPROW outputRow = outputLine.data();
    while (InputJpeg.output_scanline < InputJpeg.output_height) {
        jpeg_read_scanlines(&InputJpeg, &inputRow, 1);
        if (InputInverted)
            InvertLine(inputRow, inputLine.size());
        tnwApplyTransform(xform, inputRow, outputRow, InputJpeg.output_width);
        if (OutputInverted)
            InvertLine(outputRow, outputLine.size());
        jpeg_write_scanlines(&OutputJpeg, &outputRow, 1);
    }

    jpeg_finish_decompress(&InputJpeg);
    jpeg_finish_compress(&OutputJpeg);
    tnwFreeTransform(xform);
    tnwReleaseProfile(input);
    if (output != nullptr)
        tnwReleaseProfile(output);
    if (proof != nullptr)
        tnwReleaseProfile(proof);
    if (OptVerbose) {
        std::fprintf(stdout, "\n");
        std::fflush(stdout);
    }
    jpeg_destroy_decompress(&InputJpeg);
    jpeg_destroy_compress(&OutputJpeg);
    std::fclose(in);
    if (!CloseOutputStream(out))
        ExitWithError("Error flushing file '%s'", outputName);
    if (!CommitSafeOutput(&ProfileCopy))
        ExitWithError("Cannot create '%s'", OptSaveEmbeddedTo);
    if (!CommitSafeOutput(&ImageOutput))
        ExitWithError("Cannot create '%s'", outputName);
    if (OptVerbose && StandardOutputFailed())
        ExitWithError("Cannot write to standard output");
    return 0;
}
