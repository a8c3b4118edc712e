// rastapply's entry point: options, help, reports and the page loop.
#include "rastapply.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "numbers.h"
#include "option_parser.h"
#include "safe_output.h"
#include "tiff_handlers.h"
#include "tiff_output.h"
#include "tool_report.h"
#include "transform_options.h"

// Set by -v. It opens the progress line on stdout, lets ShowWarning print, and is copied to
// TiffShowWarnings for libtiff's warnings.
int OptVerbose = 0;
// Holds the -i profile or, with -l, the device link. Null is reported as sRGB in the verbose line,
// as it is for the output profile.
const char *OptInputProfile = nullptr;
const char *OptOutputProfile = nullptr;
const char *OptProofProfile = nullptr;
const char *OptSaveEmbeddedTo = nullptr;
// Once set, a later -i or -o ends the run, because a device link describes the whole conversion by
// itself.
int OptDeviceLink = 0;
// Indexes kIntentNames in the verbose line, so it must stay within 0..3; HandleOption passes the
// number through ClampIntent before storing it.
int OptIntent = 0;
int OptProofIntent = 0;
int OptPrecalc = 1;
int OptKeepBlack = 0;
// In percent, summed over the inks: 400 is four CMYK inks at 100 each, the same as the upper bound
// -k accepts.
double OptInkLimit = 400.0;
double OptAdaptation = 0.0;
int OptBlackPoint = 0;
int OptGamutAlarm = 0;
int OptNoEmbedded = 0;
int OptEmbedOutput = 0;
int OptWide = 0;
int OptAlpha = 0;
// Unlike ImageOutput this has external linkage. main commits it just before the image, or abandons
// it together with the image.
SafeOutput ProfileCopy;

namespace {

const char *const kModule = "RASTAPPLY";
// A colon after a letter means that it takes an argument. Both cases of a letter are listed
// because HandleOption treats them alike; a new option needs its entry here and its case there.
const char *const kOptions = "aAeEbBwWnNvVGgh:H:i:I:o:O:P:p:t:T:c:C:l:L:M:m:K:k:S:s:D:d:f:F:";

constexpr double kMaxInkLimit = 400.0;

// The converted image and the -s copy of the embedded profile, committed
// together at the end of a run that wrote them completely.
SafeOutput ImageOutput;

// The order is that of the ICC intent numbers, which are also the values -t takes: 1 gives
// "relative colorimetric".
const char *const kIntentNames[] = {
    "perceptual",
    "relative colorimetric",
    "saturation",
    "absolute colorimetric",
};


// Prints to stderr and ends the process with status 0, also when main calls it for a wrong number
// of file names. Levels 1 and 2 pick the examples and the program notes; any other number gives
// the flag list.
[[noreturn]] void ShowUsage(int level)
{
    const char s = OptionSwitch;
    std::fprintf(stderr, "Tintwell ICC profile applier for TIFF - v5.0\n\n");
    switch (level) {
    case 1:
        // The text holds six %c conversions, matched by the six s arguments; an added example must
        // extend both.
        std::fprintf(stderr,
                     "Examples:\n\n"
                     "To color correct from scanner to sRGB:\n"
                     "\trastapply %ciscanner.icm in.tif out.tif\n"
                     "To convert from monitor1 to monitor2:\n"
                     "\trastapply %cimon1.icm %comon2.icm in.tif out.tif\n"
                     "To make a CMYK separation:\n"
                     "\trastapply %coprinter.icm inrgb.tif outcmyk.tif\n"
                     "To recover sRGB from a CMYK separation:\n"
                     "\trastapply %ciprinter.icm incmyk.tif outrgb.tif\n"
                     "To convert from CIELab TIFF to sRGB\n"
                     "\trastapply %ci*Lab in.tif out.tif\n\n",
                     s, s, s, s, s, s);
        break;
    case 2:
        std::fprintf(stderr,
                     "rastapply shows the Tintwell colour engine at work: it converts the\n"
                     "pages of a TIFF image from one ICC profile to another.\n"
                     "The program and the engine are free software; their source code is\n"
                     "available to everyone.\n"
                     "Please send suggestions and bug reports to the Tintwell developers\n"
                     "through the project's issue tracker.\n\n");
        break;
    default:
        std::fprintf(stderr, "usage: rastapply [flags] input.tif output.tif\n");
        std::fprintf(stderr, "\nflags:\n\n");
        std::fprintf(stderr, "%cv - Verbose\n", s);
        std::fprintf(stderr, "%ci<profile> - Input profile (defaults to sRGB)\n", s);
        std::fprintf(stderr, "%co<profile> - Output profile (defaults to sRGB)\n", s);
        std::fprintf(stderr, "%cl<profile> - Transform by device-link profile\n", s);
        std::fprintf(stderr,
                     "%ct<0,1,2,3> - Intent (0=Perceptual, 1=Colorimetric, 2=Saturation, "
                     "3=Absolute)\n",
                     s);
        std::fprintf(stderr, "\n");
        std::fprintf(stderr,
                     "%cc<0,1,2,3> - Precalculates transform (0=Off, 1=Normal, 2=Hi-res, "
                     "3=LoRes) [defaults to 1]\n",
                     s);
        std::fprintf(stderr, "\n");
        std::fprintf(stderr, "%cw - Wide output (generates 16 bps tiff)\n", s);
        std::fprintf(stderr, "%ca - Handle channels > 4 as alpha\n", s);
        std::fprintf(stderr, "%cn - Ignore embedded profile on input\n", s);
        std::fprintf(stderr, "%ce - Embed destination profile\n", s);
        std::fprintf(stderr, "%cs<new profile> - Save embedded profile as <new profile>\n", s);
        std::fprintf(stderr, "\n");
        std::fprintf(stderr, "%cp<profile> - Soft proof profile\n", s);
        std::fprintf(stderr, "%cm<0,1,2,3> - Soft proof intent\n", s);
        std::fprintf(stderr, "%cg - Marks out-of-gamut colors on softproof\n", s);
        std::fprintf(stderr, "\n");
        std::fprintf(stderr, "%cb - Black point compensation\n", s);
        std::fprintf(stderr,
                     "%cf<n> - Preserve black (CMYK only) 0=off, 1=black ink only, 2=full K "
                     "plane\n",
                     s);
        std::fprintf(stderr, "%ck<0..400> - Ink-limiting in %% (CMYK only)\n", s);
        std::fprintf(stderr, "%cd<0..1> - Observer adaptation state (abs.col. only)\n", s);
        std::fprintf(stderr, "\n");
        std::fprintf(stderr, "%ch<0,1,2> - More help\n", s);
        std::fprintf(stderr, "\n");
        std::fprintf(stderr, "You can also use '*Lab' and '*XYZ' as predefined, built-in\n");
        std::fprintf(stderr, "profiles for CIE L*a*b* and XYZ color spaces.\n");
        break;
    }
    std::fflush(stderr);
    std::exit(0);
}

// Runs once per option, in command-line order, so a repeated -o keeps its last value. Profile and
// file names are stored as pointers without copying, so their text must outlive the page loop. Bad
// values end the run here, before any file is opened.
void HandleOption(int letter, const char *argument)
{
    switch (letter) {
    case 'a':
    case 'A':
        OptAlpha = 1;
        break;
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
    case 'd':
    case 'D':
        OptAdaptation = ToDouble(argument);
        // The value is kept even when the warning fires. ShowWarning tests OptVerbose at this
        // moment, so "-v -d0.5" warns while "-d0.5 -v" stays quiet.
        if (OptAdaptation != 0 && OptAdaptation != 1)
            ShowWarning("Adaptation states other that 0 or 1 are not yet implemented");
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
        // No break is needed: ShowUsage never returns, so control cannot reach the -i case below.
        ShowUsage(ToInt(argument));
    case 'i':
    case 'I':
        if (OptDeviceLink)
            ExitWithError("Device-link already specified");
        OptInputProfile = argument;
        break;
    case 'k':
    case 'K':
        OptInkLimit = ToDouble(argument);
        // Written so that a limit that is no number is refused as well.
        if (!(OptInkLimit >= 0 && OptInkLimit <= kMaxInkLimit))
            ExitWithError("Ink limit must be 0%%..400%%");
        break;
    case 'l':
    case 'L':
        // The link takes the input profile's place, replacing an earlier -i; OptDeviceLink tells
        // the two uses apart.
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
    case 'w':
    case 'W':
        OptWide = 1;
        break;
    default:
        ExitWithError("Unknown option - run without args to see valid ones");
    }
}

} // namespace

// The report starts with a newline because main leaves its verbose line unfinished. std::exit runs
// the destructors of static objects but not those of locals in the callers, so nothing after a
// call to this executes.
void ExitWithError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    WriteToolReport("\nError", kModule, format, args);
    va_end(args);
    std::exit(1);
}

// The text goes through "%s" so that a percent sign in it is printed, not read as a conversion.
// The int result suits the handler's signature; control never returns to the engine.
int OnLibraryError(int /*severity*/, const char *text)
{
    ExitWithError("%s", text);
}

void ShowWarning(const char *format, ...)
{
    va_list args;
    if (!OptVerbose)
        return;
    // Started after the verbosity test, so the early return leaves no va_start without its va_end.
    va_start(args, format);
    WriteToolReport("\nWarning", kModule, format, args);
    va_end(args);
}

int main(int argc, char *argv[])
{
    int letter;
    while ((letter = ParseOption(argc, argv, kOptions)) != -1)
        HandleOption(letter, OptionArgument);

    tnwInstallErrorHandler(OnLibraryError);
    // Copied after all options are parsed, so -v counts wherever it stands among them.
    TiffShowWarnings = OptVerbose;

    if (argc - OptionIndex != 2)
        ShowUsage(0);
    const char *inputName = argv[OptionIndex];
    const char *outputName = argv[OptionIndex + 1];

    // The line is left without a newline until the pages are done. Flushing it now puts it ahead
    // of any report that follows.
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

    // Installed before TIFFOpen, so that a failure to open already goes through these handlers.
    TIFFSetErrorHandler(OnTiffError);
    TIFFSetWarningHandler(OnTiffWarning);

    // Checked before anything is opened: a copy over an image would
    // destroy it.
    RefuseProfileCopyOver(OptSaveEmbeddedTo, inputName, outputName, ExitWithError);

    TIFF *in = TIFFOpen(inputName, "r");
    if (in == nullptr)
        ExitWithError("Unable to open '%s'", inputName);
    // The output goes to a temporary beside it and replaces it only once
    // complete; an output that names the input is converted in place so.
    TIFF *out = OpenTiffOutput(&ImageOutput, outputName);
    if (out == nullptr) {
        TIFFClose(in);
        ExitWithError("Unable to write '%s'", outputName);
    }

    // TIFFOpen has already loaded the first directory, hence the test at the end.
    // TIFFReadDirectory returns 0 after the last page and also for a directory it cannot read.
    do {
        ConvertPage(in, out, OptInputProfile, OptOutputProfile);
        // Tested after each page, so a failed write stops the run before the next page is
        // converted.
        if (TiffOutputFailed(out))
            ExitWithError("Unable to write '%s'", outputName);
    } while (TIFFReadDirectory(in));

    if (OptVerbose) {
        std::fprintf(stdout, "\n");
        std::fflush(stdout);
    }

    // The input is closed before the commit because the output may be about to replace that very
    // file.
    TIFFClose(in);
    // Closing can still write buffered data, so its result has to be known before the temporary
    // replaces anything.
    if (!CloseTiffOutput(out))
        ExitWithError("Unable to write '%s'", outputName);
    // A libtiff read error cut a page short: the converted pages are kept,
    // but it is not the whole conversion, and the status says so. An input
    // that was to be replaced is then left as it was.
    const bool cut = TiffErrorCount > 0;
    // With a read error, converting a.tif onto itself abandons both outputs, while a.tif to b.tif
    // goes on to commit both and still returns 1.
    if (cut && SameFile(outputName, inputName)) {
        AbandonSafeOutput(&ImageOutput);
        AbandonSafeOutput(&ProfileCopy);
        return 1;
    }
    // Committed ahead of the image: if this fails, the run ends while the image's target is still
    // untouched.
    if (!CommitSafeOutput(&ProfileCopy))
        ExitWithError("Cannot create '%s'", OptSaveEmbeddedTo);
    if (!CommitSafeOutput(&ImageOutput))
        ExitWithError("Unable to write '%s'", outputName);
    // Checked last, so lost verbose text turns the status to 1 but leaves the committed files in
    // place.
    if (OptVerbose && StandardOutputFailed())
        ExitWithError("Cannot write to standard output");
    return cut ? 1 : 0;
}
