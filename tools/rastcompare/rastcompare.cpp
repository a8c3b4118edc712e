// rastcompare's entry point: options, help, the checks of the two images,
// their embedded profiles and the pixel loop.
#include <tiffio.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "option_parser.h"
#include "rastcompare.h"
#include "safe_output.h"
#include "tiff_output.h"
#include "tiff_format.h"
#include "tiff_handlers.h"
#include "tool_report.h"

TIFF *FirstTiff = nullptr;
TIFF *SecondTiff = nullptr;
TIFF *DiffTiff = nullptr;
SafeOutput DiffOutput;
tnwProfile *LabProfile = nullptr;

int OptVerbose = 0;
const char *OptDiffImage = nullptr;
const char *OptCgatsReport = nullptr;

uint16_t ImageSamples = 0;

namespace {

const char *const kModule = "RASTCOMPARE";
const char *const kOptions = "o:O:hHvVg:G:";

// The largest 8-bit sample.
constexpr int kMaxSample = 255;

// Adds one pixel's channel differences to the statistics and returns the
// combined difference.
using PixelComparer = double (*)(const uint8_t *first, const uint8_t *second);

// The combined difference is the Euclidean length of the channel
// differences over sqrt(channels), so that it stays on 0..255.
template <int kChannels>
double ComparePixel(const uint8_t *first, const uint8_t *second)
{
    static_assert(kChannels == 1 || kChannels == 3 || kChannels == 4);
    double squares = 0;
    for (int c = 0; c < kChannels; c++) {
        const double d = std::fabs(double(second[c]) - double(first[c]));
        AddStatsSample(&ChannelStats[c], d);
        squares += d * d;
    }
    if constexpr (kChannels == 1)
        return std::sqrt(squares);
    else if constexpr (kChannels == 3)
        return std::sqrt(squares) / 1.7320508075688772;
    else
        return std::sqrt(squares) * 0.5;
}

// What each Photometric compares; any other Photometric is refused.
struct CompareRow {
    int photometric;
    int channels;
    PixelComparer compare;
};

const CompareRow kCompareRows[] = {
    {PHOTOMETRIC_MINISWHITE, 1, ComparePixel<1>},
    {PHOTOMETRIC_MINISBLACK, 1, ComparePixel<1>},
    {PHOTOMETRIC_RGB, 3, ComparePixel<3>},
    {PHOTOMETRIC_SEPARATED, 4, ComparePixel<4>},
};

// The row for the image, or NULL when its pixels cannot be compared: an
// unknown or absent Photometric, or fewer samples than its colour channels.
// Samples past the colour channels (alpha) are stepped over.
const CompareRow *FindCompareRow(int photometric, int samples)
{
    for (const CompareRow &row : kCompareRows) {
        if (row.photometric == photometric)
            return samples >= row.channels ? &row : nullptr;
    }
    return nullptr;
}

// The Photometric as stored, or TIFF_PHOTOMETRIC_ABSENT.
int PhotometricOf(TIFF *tiff)
{
    uint16_t photometric = 0;
    return TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) ? photometric
                                                                 : TIFF_PHOTOMETRIC_ABSENT;
}

// Counts of different colour spaces say nothing about each other; gray
// is one space whichever end is black. A first image without Photometric
// is refused by its own message later.
bool SameColourSpace(int first, int second)
{
    auto gray = [](int p) { return p == PHOTOMETRIC_MINISWHITE || p == PHOTOMETRIC_MINISBLACK; };
    return first == TIFF_PHOTOMETRIC_ABSENT || first == second || (gray(first) && gray(second));
}

// The row's first sample of every pixel turned over (255 - v) into `to`, so
// that a MinIsWhite row counts as the MinIsBlack one it is compared with.
void InvertGrayRow(const uint8_t *from, uint8_t *to, uint32_t width, size_t stride)
{
    std::memcpy(to, from, size_t(width) * stride);
    for (uint32_t x = 0; x < width; x++)
        to[x * stride] = uint8_t(kMaxSample - from[x * stride]);
}

// A difference as a gray level: rounded, and saturated at 255 so that a
// large difference never shows as a small one. tnwDeltaE76's 65536 for
// colours it cannot take becomes 255 as well.
uint8_t DifferenceLevel(double value)
{
    const double rounded = value + 0.5;
    if (!(rounded < kMaxSample))
        return kMaxSample;
    return uint8_t(rounded);
}

[[noreturn]] void ShowUsage()
{
    const char s = OptionSwitch;
    std::fprintf(stderr, "Tintwell TIFF compare utility. v1.0\n\n");
    std::fprintf(stderr, "usage: rastcompare [flags] input.tif output.tif\n");
    std::fprintf(stderr, "\nflags:\n\n");
    std::fprintf(stderr, "%co<tiff>   - Output TIFF file\n", s);
    std::fprintf(stderr, "%cg<CGATS>  - Output results in CGATS file\n", s);
    std::fprintf(stderr, "\n");
    std::fprintf(stderr, "%cv - Verbose (show warnings)\n", s);
    std::fprintf(stderr, "%ch - This help\n", s);
    std::fflush(stderr);
    std::exit(0);
}

void HandleOption(int letter, const char *argument)
{
    switch (letter) {
    case 'g':
    case 'G':
        OptCgatsReport = argument;
        break;
    case 'h':
    case 'H':
        ShowUsage();
    case 'o':
    case 'O':
        OptDiffImage = argument;
        break;
    case 'v':
    case 'V':
        OptVerbose = 1;
        break;
    default:
        ExitWithError("Unknown option - run without args to see valid ones");
    }
}

// The tag is read as stored: a tag libtiff reports as absent fails.
void RequireShortTagValue(TIFF *first, TIFF *second, ttag_t tag, uint16_t expected,
                          const char *description)
{
    uint16_t a = 0, b = 0;
    if (!TIFFGetField(first, tag, &a) || a != expected)
        ExitWithError("%s is not proper", description);
    if (!TIFFGetField(second, tag, &b) || b != a)
        ExitWithError("%s is not proper", description);
}

void RequireSameShortTag(TIFF *first, TIFF *second, ttag_t tag, const char *description)
{
    uint16_t a = 0, b = 0;
    if (!TIFFGetField(first, tag, &a) || !TIFFGetField(second, tag, &b) || a != b)
        ExitWithError("%s is different", description);
}

void RequireSameLongTag(TIFF *first, TIFF *second, ttag_t tag, const char *description)
{
    uint32_t a = 0, b = 0;
    if (!TIFFGetField(first, tag, &a) || !TIFFGetField(second, tag, &b) || a != b)
        ExitWithError("%s is different", description);
}

// The transform of the image's embedded profile to Lab doubles, and the
// image's pixel format word; 0 and no transform when it embeds no profile.
tnwPixelFormat TransformFromEmbeddedProfile(TIFF *tiff, tnwProfile **profile,
                                            tnwColorTransform **xform)
{
    *profile = nullptr;
    *xform = nullptr;
    uint32_t count = 0;
    void *bytes = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &count, &bytes) || bytes == nullptr)
        return 0;
    *profile = tnwOpenMemoryProfile(bytes, count);
    if (*profile == nullptr)
        return 0;  // the engine has reported why
    if (OptVerbose) {
        std::fprintf(stdout, "Embedded profile found : %s\n", tnwGetProductDescription(*profile));
        std::fflush(stdout);
    }

    // Alpha is always set apart, and step 5 has already required 8-bit
    // chunky samples; both Lab Photometrics read as plain Lab.
    const TiffPageLayout layout = TiffReadPageLayout(tiff);
    TiffPageFormat format{};
    TiffFormatError error{};
    if (!TiffInputFormat(layout, TiffFormatOptions{0, 0}, &format, &error))
        ExitWithError(error.message, error.value);

    *xform = tnwCreateTransform(*profile, format.format, LabProfile, TNW_FORMAT_LAB_DOUBLE,
                                TNW_RENDER_RELATIVE, TNW_XF_NO_PRECALC);
    return format.format;
}

int BytesPerPixel(tnwPixelFormat format)
{
    return int(tnwFormatSample(format) * (tnwFormatChannels(format) + tnwFormatExtra(format)));
}

// The bytes of a row of `width` pixels, as compared and as converted.
uint64_t RowBytes(uint32_t width, tnwPixelFormat format)
{
    const int pixel = BytesPerPixel(format) > ImageSamples ? BytesPerPixel(format) : ImageSamples;
    return uint64_t(width) * uint64_t(pixel);
}

// A row buffer that holds both libtiff's scanline and `pixelBytes`, or NULL.
uint8_t *NewRowBuffer(TIFF *tiff, uint64_t pixelBytes)
{
    uint64_t size = uint64_t(TIFFScanlineSize64(tiff));
    if (size < pixelBytes)
        size = pixelBytes;
    if (size == 0 || size > uint64_t(INT64_MAX))
        return nullptr;
    return static_cast<uint8_t *>(_TIFFmalloc(tmsize_t(size)));
}

} // namespace

void ExitWithError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    WriteToolReport("\nError", kModule, format, args);
    va_end(args);
    if (LabProfile != nullptr)
        tnwReleaseProfile(LabProfile);
    TIFF *open[] = {FirstTiff, SecondTiff};
    for (TIFF *tiff : open) {
        if (tiff != nullptr)
            TIFFClose(tiff);
    }
    // Its temporary is removed at exit; nothing of it is kept.
    if (DiffTiff != nullptr)
        DiscardTiffOutput(DiffTiff);
    std::exit(1);
}

int main(int argc, char *argv[])
{
    int letter;
    while ((letter = ParseOption(argc, argv, kOptions)) != -1)
        HandleOption(letter, OptionArgument);
    if (argc - OptionIndex != 2)
        ShowUsage();
    const char *firstName = argv[OptionIndex];
    const char *secondName = argv[OptionIndex + 1];

    TiffShowWarnings = OptVerbose;
    TIFFSetErrorHandler(OnTiffError);
    TIFFSetWarningHandler(OnTiffWarning);

    // Checked before anything is opened: an output over an input would
    // destroy it, and two outputs in one file would destroy each other.
    for (const char *input : {firstName, secondName}) {
        if (SameFileTarget(OptDiffImage, input))
            ExitWithError("Difference image would overwrite the input '%s'", OptDiffImage);
        if (SameFileTarget(OptCgatsReport, input))
            ExitWithError("CGATS report would overwrite the input '%s'", OptCgatsReport);
    }
    if (SameFileTarget(OptDiffImage, OptCgatsReport))
        ExitWithError("Difference image and CGATS report name the same file '%s'", OptDiffImage);

    FirstTiff = TIFFOpen(firstName, "r");
    if (FirstTiff == nullptr)
        ExitWithError("Unable to open '%s'", firstName);
    SecondTiff = TIFFOpen(secondName, "r");
    if (SecondTiff == nullptr)
        ExitWithError("Unable to open '%s'", secondName);
    if (OptDiffImage != nullptr) {
        // Written beside its target and renamed over it once complete.
        DiffTiff = OpenTiffOutput(&DiffOutput, OptDiffImage);
        if (DiffTiff == nullptr)
            ExitWithError("Unable to create '%s'", OptDiffImage);
    }

    RequireShortTagValue(FirstTiff, SecondTiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG,
                         "Planar Config");
    RequireShortTagValue(FirstTiff, SecondTiff, TIFFTAG_BITSPERSAMPLE, 8, "8 bit per sample");
    RequireSameLongTag(FirstTiff, SecondTiff, TIFFTAG_IMAGEWIDTH, "Image width");
    RequireSameLongTag(FirstTiff, SecondTiff, TIFFTAG_IMAGELENGTH, "Image length");
    RequireSameShortTag(FirstTiff, SecondTiff, TIFFTAG_SAMPLESPERPIXEL, "Samples per pixel");
    const int photometricValue = PhotometricOf(FirstTiff);
    const int secondPhotometric = PhotometricOf(SecondTiff);
    if (!SameColourSpace(photometricValue, secondPhotometric))
        ExitWithError("Images are in different colour spaces");
    // Of a MinIsWhite and a MinIsBlack image, the MinIsWhite one is turned
    // over before its counts are compared; the colour difference reads it
    // through its own profile, inverted format and all, as it is stored.
    const bool invertFirst = photometricValue == PHOTOMETRIC_MINISWHITE &&
                             secondPhotometric == PHOTOMETRIC_MINISBLACK;
    const bool invertSecond = photometricValue == PHOTOMETRIC_MINISBLACK &&
                              secondPhotometric == PHOTOMETRIC_MINISWHITE;

    LabProfile = tnwCreateLabIdentityProfile(nullptr);

    for (RunningStats &stats : ChannelStats)
        ResetStats(&stats);
    ResetStats(&CountDiffStats);
    ResetStats(&DeltaEStats);

    uint32_t width = 0, length = 0;
    TIFFGetField(FirstTiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(FirstTiff, TIFFTAG_IMAGELENGTH, &length);
    TIFFGetField(FirstTiff, TIFFTAG_SAMPLESPERPIXEL, &ImageSamples);

    tnwProfile *firstProfile = nullptr, *secondProfile = nullptr;
    tnwColorTransform *firstXform = nullptr, *secondXform = nullptr;
    const tnwPixelFormat firstFormat =
        TransformFromEmbeddedProfile(FirstTiff, &firstProfile, &firstXform);
    const tnwPixelFormat secondFormat =
        TransformFromEmbeddedProfile(SecondTiff, &secondProfile, &secondXform);
    const bool measureDeltaE = firstXform != nullptr && secondXform != nullptr;

    // A row holds the pixels compared and the pixels the transforms read
    // (the same ImageSamples bytes each for every page that gets that far).
    uint8_t *firstRow = NewRowBuffer(FirstTiff, RowBytes(width, firstFormat));
    uint8_t *secondRow = NewRowBuffer(SecondTiff, RowBytes(width, secondFormat));
    uint8_t *diffRow = static_cast<uint8_t *>(_TIFFmalloc(tmsize_t(width > 0 ? width : 1)));
    uint8_t *invertedRow = nullptr;
    if (invertFirst || invertSecond)
        invertedRow = NewRowBuffer(invertFirst ? FirstTiff : SecondTiff,
                                   RowBytes(width, invertFirst ? firstFormat : secondFormat));
    tnwLab *firstLab = nullptr, *secondLab = nullptr;
    if (measureDeltaE) {
        firstLab = static_cast<tnwLab *>(std::calloc(width > 0 ? width : 1, sizeof(tnwLab)));
        secondLab = static_cast<tnwLab *>(std::calloc(width > 0 ? width : 1, sizeof(tnwLab)));
    }
    int failed = firstRow == nullptr || secondRow == nullptr || diffRow == nullptr ||
                 (measureDeltaE && (firstLab == nullptr || secondLab == nullptr)) ||
                 ((invertFirst || invertSecond) && invertedRow == nullptr);

    if (DiffTiff != nullptr) {
        TIFFSetField(DiffTiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(DiffTiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(DiffTiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(DiffTiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(DiffTiff, TIFFTAG_IMAGELENGTH, length);
        TIFFSetField(DiffTiff, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(DiffTiff, TIFFTAG_BITSPERSAMPLE, 8);
    }

    const CompareRow *row = FindCompareRow(photometricValue, ImageSamples);
    const size_t stride = ImageSamples;
    // The difference image shows the colour difference when there is one.
    const bool levelsFromCounts = DiffTiff != nullptr && !measureDeltaE;
    for (uint32_t r = 0; r < length && !failed; r++) {
        if (TIFFReadScanline(FirstTiff, firstRow, r, 0) < 0 ||
            TIFFReadScanline(SecondTiff, secondRow, r, 0) < 0) {
            failed = 1;
            break;
        }
        if (row == nullptr)
            ExitWithError("Unsupported channels: %d", ImageSamples);
        const uint8_t *firstCounts = firstRow;
        const uint8_t *secondCounts = secondRow;
        if (invertFirst) {
            InvertGrayRow(firstRow, invertedRow, width, stride);
            firstCounts = invertedRow;
        } else if (invertSecond) {
            InvertGrayRow(secondRow, invertedRow, width, stride);
            secondCounts = invertedRow;
        }
        for (uint32_t x = 0; x < width; x++) {
            const double combined =
                row->compare(firstCounts + x * stride, secondCounts + x * stride);
            AddStatsSample(&CountDiffStats, combined);
            if (levelsFromCounts)
                diffRow[x] = DifferenceLevel(combined);
        }
        if (measureDeltaE) {
            tnwApplyTransform(firstXform, firstRow, firstLab, width);
            tnwApplyTransform(secondXform, secondRow, secondLab, width);
            for (uint32_t x = 0; x < width; x++) {
                const double dE = tnwDeltaE76(&firstLab[x], &secondLab[x]);
                AddStatsSample(&DeltaEStats, dE);
                if (DiffTiff != nullptr)
                    diffRow[x] = DifferenceLevel(dE);
            }
        }
        if (DiffTiff != nullptr && TIFFWriteScanline(DiffTiff, diffRow, r, 0) < 0)
            failed = 1;
    }

    tnwFreeTransform(firstXform);
    tnwFreeTransform(secondXform);
    if (firstProfile != nullptr)
        tnwReleaseProfile(firstProfile);
    if (secondProfile != nullptr)
        tnwReleaseProfile(secondProfile);
    _TIFFfree(firstRow);
    _TIFFfree(secondRow);
    _TIFFfree(diffRow);
    if (invertedRow != nullptr)
        _TIFFfree(invertedRow);
    std::free(firstLab);
    std::free(secondLab);
    if (DiffTiff != nullptr && (!TIFFWriteDirectory(DiffTiff) || TiffOutputFailed(DiffTiff)))
        failed = 1;
    if (failed)
        ExitWithError("Error comparing images");
    // Closed before the report is written, so a difference image that
    // cannot be finished leaves no report claiming success.
    if (DiffTiff != nullptr) {
        TIFF *diff = DiffTiff;
        DiffTiff = nullptr;
        if (!CloseTiffOutput(diff))
            ExitWithError("Unable to create '%s'", OptDiffImage);
    }

    if (OptCgatsReport != nullptr)
        WriteCgatsReport(OptCgatsReport, row != nullptr ? row->channels : 0, firstName,
                         secondName);
    else
        PrintTextReport();

    tnwReleaseProfile(LabProfile);
    LabProfile = nullptr;
    TIFFClose(FirstTiff);
    TIFFClose(SecondTiff);
    FirstTiff = SecondTiff = nullptr;
    if (StandardOutputFailed())
        ExitWithError("Cannot write to standard output");
    // Statistics of data libtiff could not decode are shown, but the run is
    // no success: its difference image is not kept.
    if (TiffErrorCount > 0) {
        AbandonSafeOutput(&DiffOutput);
        return 1;
    }
    if (OptDiffImage != nullptr && !CommitSafeOutput(&DiffOutput))
        ExitWithError("Unable to create '%s'", OptDiffImage);
    return 0;
}
