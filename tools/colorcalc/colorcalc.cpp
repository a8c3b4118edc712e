// colorcalc's entry point: options, help, profiles, transforms and the main loop.
#include "colorcalc.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "numbers.h"
#include "option_parser.h"
#include "stock_profiles.h"
#include "tool_report.h"
#include "transform_options.h"

// Runs colours through one colour transform, taking them from a CGATS sheet or from standard
// input. main fills the Opt variables from the command line, OpenProfiles turns them into open
// profiles, colour spaces and Lab codecs, and CreateTransforms builds the transforms from those.
// Each step reads globals that the step before it set, so their order is fixed. The main loop then
// hands each colour as 16-bit words to ConvertColor, which stores a sheet row or prints a line.
// Engine errors arrive at OnLibraryError and end the process.
const char *OptInputProfile = nullptr;
const char *OptOutputProfile = nullptr;
const char *OptProofProfile = nullptr;
const char *OptIncludeFile = nullptr;
int OptDeviceLink = 0;
int OptIntent = 0;
int OptProofIntent = 0;
int OptPrecalc = 0;
int OptKeepBlack = 0;
int OptBlackPoint = 0;
int OptGamutAlarm = 0;
int OptVerbose = 0;
int OptTerse = 0;
int OptWide = 0;
int OptHex = 0;

tnwProfile *InputProfile = nullptr;
tnwProfile *OutputProfile = nullptr;
tnwProfile *ProofProfile = nullptr;
tnwProfile *XYZProfile = nullptr;
tnwProfile *LabProfile = nullptr;
uint32_t InputSpace = 0;
uint32_t OutputSpace = 0;
tnwNamedColorList *InputChannelNames = nullptr;
tnwNamedColorList *OutputChannelNames = nullptr;
tnwColorTransform *Transform = nullptr;
tnwColorTransform *InputToXYZ = nullptr;
tnwColorTransform *InputToLab = nullptr;
const LabCodec *InputLab = nullptr;
const LabCodec *OutputLab = nullptr;

namespace {

// Every letter in both cases; -h, -H and -% are listed but not handled, so
// they end as unknown options.
const char *const kOptions = "%C:c:VvWwxXhHbBnNI:i:O:o:T:t:L:l:p:P:m:M:gGF:f:d:D:!:";

// ICC tag signatures: clrt names a profile's device colorants, and clot names those on the output
// side of a device link.
constexpr uint32_t kClrt = TNW_SIG("clrt");
constexpr uint32_t kClot = TNW_SIG("clot");

// 16 bits per channel, no colour space: the values go in and out unchanged
// whatever the profiles' spaces are.
tnwPixelFormat WordsFormat(uint32_t space)
{
    // Each channel takes one 16-bit word, so an RGB colour is three words at the start of its
    // TNW_MAX_CHANNELS array.
    return TNW_FMT_CHANNELS(uint32_t(tnwColorSpaceChannels(space))) | TNW_FMT_SAMPLE(2);
}

// Reached only when the program is started with no arguments. The text goes to standard error and
// the status is 0, so standard output stays empty.
[[noreturn]] void ShowHelp()
{
    const char s = OptionSwitch;
    std::fprintf(stderr, "usage: colorcalc [flags] [CGATS input] [CGATS output]\n\n");
    std::fprintf(stderr, "flags:\n\n");
    std::fprintf(stderr, "%cv - Verbose (Print PCS as well)\n", s);
    std::fprintf(stderr, "%cw - use 16 bits\n", s);
    std::fprintf(stderr, "%cx - Hexadecimal\n\n", s);
    std::fprintf(stderr, "%ci<profile> - Input profile (defaults to sRGB)\n", s);
    std::fprintf(stderr, "%co<profile> - Output profile (defaults to sRGB)\n", s);
    std::fprintf(stderr, "%cl<profile> - Transform by device-link profile\n", s);
    std::fprintf(stderr, "\nYou can use '*Lab', '*xyz' and others as built-in profiles\n\n");
    std::fprintf(stderr,
                 "%ct<0,1,2,3> Intent (0=Perceptual, 1=Rel.Col, 2=Saturation, 3=Abs.Col.)\n", s);
    std::fprintf(stderr, "%cd<0..1> - Observer adaptation state (abs.col. only)\n\n", s);
    std::fprintf(stderr, "%cb - Black point compensation\n", s);
    std::fprintf(stderr,
                 "%cf<n> - Preserve black (CMYK only) 0=off, 1=black ink only, 2=full K plane\n",
                 s);
    std::fprintf(stderr,
                 "%cc<0,1,2,3> Precalculates transform (0=Off, 1=Normal, 2=Hi-res, 3=LoRes)\n\n",
                 s);
    std::fprintf(stderr, "%cn - Terse output, intended for pipe usage\n", s);
    std::fprintf(stderr, "%cp<profile> - Soft proof profile\n", s);
    std::fprintf(stderr, "%cm<0,1,2,3> - Soft proof intent\n", s);
    std::fprintf(stderr, "%cg - Marks out-of-gamut colors on softproof\n\n", s);
    std::fprintf(stderr,
                 "This program is a demonstration of the Tintwell colour engine.\n"
                 "colorcalc and the engine are free software; their source code is\n"
                 "available to everyone.\n"
                 "Please send suggestions and bug reports to the Tintwell developers\n"
                 "through the project's issue tracker.\n");
    std::fflush(stderr);
    std::exit(0);
}

// Records one option in the Opt globals; profiles are opened later, so a wrong file name is not
// noticed here. Letters arrive in the case they were typed, hence the paired labels. A repeated
// option overwrites its earlier value.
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
        // The modes 0 to 3 pass; -c4 or a negative number ends the run before any profile is
        // opened.
        if (OptPrecalc < 0 || OptPrecalc > 3)
            ExitWithError("colorcalc: Unknown precalc mode '%d'", OptPrecalc);
        break;
    case 'd':
    case 'D': {
        const double state = ToDouble(argument);
        // Another value, such as 0.5, only brings the warning and is still handed to the engine
        // below.
        if (state != 0 && state != 1)
            ShowWarning("Adaptation states other that 0 or 1 are not yet implemented");
        tnwSetObserverAdaptation(state);
        break;
    }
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
    case 'i':
    case 'I':
        // The check depends on option order: -i after -l is fatal, while -l after -i replaces the
        // input profile without a message.
        if (OptDeviceLink)
            ExitWithError("colorcalc: Device-link already specified");
        OptInputProfile = argument;
        break;
    case 'l':
    case 'L':
        // The link takes the place of the input profile, and the flag makes OpenProfiles skip the
        // output and proof profiles.
        OptInputProfile = argument;
        OptDeviceLink = 1;
        break;
    case 'm':
    case 'M':
        OptProofIntent = ClampIntent(ToInt(argument));
        break;
    case 'n':
    case 'N':
        OptTerse = 1;
        break;
    case 'o':
    case 'O':
        // An -o given before -l passes this check, but OpenProfiles does not read OptOutputProfile
        // once a device link is set.
        if (OptDeviceLink)
            ExitWithError("colorcalc: Device-link already specified");
        OptOutputProfile = argument;
        break;
    case 'p':
    case 'P':
        OptProofProfile = argument;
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
    case 'x':
    case 'X':
        OptHex = 1;
        break;
    case '!':
        OptIncludeFile = argument;
        break;
    default:
        ExitWithError("colorcalc: Unknown option - run without args to see valid ones.\n");
    }
}

// The engine reports every failure to open or build a profile, and the
// handler ends the run; only a built-in profile that runs out of memory
// comes back empty without a report.
tnwProfile *MustOpen(tnwProfile *profile, const char *name)
{
    // The name is null when the option was not given; the message then shows the default profile's
    // name in its place.
    if (profile == nullptr)
        ExitWithError("colorcalc: Cannot open profile '%s'", name ? name : "*srgb");
    return profile;
}

// Gives null for a profile without the tag, and ChannelName then falls back to numbered channels.
// A list that is returned belongs to the caller; those kept in the globals are destroyed by
// ReleaseAll.
tnwNamedColorList *ColorantsOf(tnwProfile *profile, uint32_t signature)
{
    return tnwHasTag(profile, signature) ? tnwLoadColorantTable(profile, signature) : nullptr;
}

// Fills the profile, space, channel-name and codec globals. It must run after the last option is
// read and before ShowProfileInfo and CreateTransforms, which use them.
void OpenProfiles()
{
    if (OptDeviceLink) {
        // A link is opened directly as a file, without the OpenProfileByName lookup used for the
        // other profiles.
        InputProfile = MustOpen(tnwOpenFileProfile(OptInputProfile, "r"), OptInputProfile);
        InputSpace = tnwGetProfileSpace(InputProfile);
        // A device link keeps its output colour space in the header's PCS field, so this one
        // profile supplies both spaces and both lists of names. OutputProfile stays null, which
        // later code takes as the mark of a link.
        OutputSpace = tnwGetProfilePCS(InputProfile);
        InputChannelNames = ColorantsOf(InputProfile, kClrt);
        OutputChannelNames = ColorantsOf(InputProfile, kClot);
        InputLab = &LabCodecFor(InputProfile, kLabInput);
        OutputLab = &LabCodecFor(nullptr, kLabOutput);
        return;
    }
    InputProfile = MustOpen(OpenProfileByName(OptInputProfile), OptInputProfile);
    OutputProfile = MustOpen(OpenProfileByName(OptOutputProfile), OptOutputProfile);
    InputChannelNames = ColorantsOf(InputProfile, kClrt);
    OutputChannelNames = ColorantsOf(OutputProfile, kClrt);
    if (OptProofProfile)
        ProofProfile = MustOpen(OpenProfileByName(OptProofProfile), OptProofProfile);
    InputSpace = tnwGetProfileSpace(InputProfile);
    OutputSpace = tnwGetProfileSpace(OutputProfile);
    InputLab = &LabCodecFor(InputProfile, kLabInput);
    OutputLab = &LabCodecFor(OutputProfile, kLabOutput);
    // A link given with -i or -o has to be refused here, because this branch would read its header
    // space as if it were an ordinary device profile.
    if (tnwGetProfileClass(InputProfile) == TNW_CLASS_LINK ||
        tnwGetProfileClass(OutputProfile) == TNW_CLASS_LINK)
        ExitWithError("colorcalc: Use %cl flag for devicelink profiles!\n", OptionSwitch);
}

// Loads its own copy of the list and destroys it, apart from the lists held in the globals. A
// profile without the tag prints nothing, not even the title.
void ShowColorantList(tnwProfile *profile, uint32_t signature, const char *title)
{
    if (!tnwHasTag(profile, signature))
        return;
    std::printf("%s:\n", title);
    tnwNamedColorList *list = tnwLoadColorantTable(profile, signature);
    if (list) {
        // The precision limits each name to TNW_MAX_COLOR_NAME - 1 characters.
        for (int i = 0; i < list->count; i++)
            std::printf("\t%.*s\n", TNW_MAX_COLOR_NAME - 1, list->entries[i].name);
        tnwDestroyNamedColorList(list);
    }
    std::printf("\n");
}

// Writes to standard output, ahead of the first result line.
void ShowProfileInfo()
{
    std::printf("From: %s\n", tnwGetProductName(InputProfile));
    std::printf("Desc: %s\n", tnwGetProductDescription(InputProfile));
    std::printf("Info: %s\n\n", tnwGetProductInfo(InputProfile));
    ShowColorantList(InputProfile, kClrt, "Input colorant table");
    ShowColorantList(InputProfile, kClot, "Input colorant out table");
    // Null with a device link, whose two colorant lists were both printed above.
    if (OutputProfile) {
        std::printf("To  : %s\n", tnwGetProductName(OutputProfile));
        std::printf("Desc: %s\n", tnwGetProductDescription(OutputProfile));
        std::printf("Info: %s\n\n", tnwGetProductInfo(OutputProfile));
        ShowColorantList(OutputProfile, kClrt, "Output colorant table");
        // Titled as the input's list is; scripts read the verbose lines.
        ShowColorantList(OutputProfile, kClot, "Input colorant out table");
    }
}

// Reads ProofProfile and not the option text, so OpenProfiles must have run. The address of
// OptPrecalc is passed, so the helper is able to change it.
uint32_t TransformFlags()
{
    uint32_t flags = TransformFlagsFor(OptBlackPoint, &OptPrecalc, OptKeepBlack, 0);
    if (ProofProfile)
        flags |= TNW_XF_SOFT_PROOF;
    // OpenProfiles opens no proof profile for a device link, so -g together with -l ends here even
    // when -p was given.
    if (OptGamutAlarm) {
        if (ProofProfile == nullptr)
            ExitWithError("colorcalc: I need proofing profile -p for gamut checking!");
        tnwSetAlarmColor(255, 255, 255);
        flags |= TNW_XF_GAMUT_CHECK;
    }
    return flags;
}

void CreateTransforms()
{
    const uint32_t flags = TransformFlags();
    // A named colour profile takes one word, the colour's index; other inputs take one word per
    // channel of InputSpace.
    const tnwPixelFormat inputFormat =
        InputIsNamedColor() ? TYPE_NAMED_COLOR_INDEX : WordsFormat(InputSpace);
    // OutputProfile is null for a device link and ProofProfile is null without -p; the same call
    // serves these cases.
    Transform = tnwCreateTransformWithProof(InputProfile, inputFormat, OutputProfile,
                                            WordsFormat(OutputSpace), ProofProfile, OptIntent,
                                            OptProofIntent, flags);
    // A link has no output profile, so verbose mode adds no XYZ and Lab lines for it. Both extra
    // transforms share the main one's input format, which lets ConvertColor feed the same words to
    // all three.
    if (OptVerbose && OutputProfile) {
        XYZProfile = MustOpen(tnwCreateXYZIdentityProfile(), "*XYZ");
        LabProfile = MustOpen(tnwCreateLabIdentityProfile(nullptr), "*Lab");
        InputToXYZ = tnwCreateTransform(InputProfile, inputFormat, XYZProfile,
                                        TNW_FORMAT_XYZ_16, OptIntent, TNW_XF_NO_PRECALC);
        InputToLab = tnwCreateTransform(InputProfile, inputFormat, LabProfile,
                                        TNW_FORMAT_LAB_16, OptIntent, TNW_XF_NO_PRECALC);
    }
}

// Converts and writes out one colour: patch `n` of the input sheet, or -1
// for a typed colour.
void ConvertColor(int n, const uint16_t input[TNW_MAX_CHANNELS])
{
    // Starts at zero so that words beyond the output's channel count have a defined value when the
    // array is passed on.
    uint16_t output[TNW_MAX_CHANNELS] = {};
    tnwApplyTransform(Transform, input, output, 1);
    // With an output sheet nothing is printed for the colour, and -v adds no XYZ or Lab values
    // either.
    if (HaveOutputSheet()) {
        StoreCGATSRow(n, output);
        return;
    }
    ShowEncodedColor(output, OutputSpace, *OutputLab);
    if (OptVerbose && InputToXYZ && InputToLab) {
        uint16_t pcs[TNW_MAX_CHANNELS] = {};
        tnwApplyTransform(InputToXYZ, input, pcs, 1);
        // The codec argument has no effect for XYZ; ShowEncodedColor uses it for Lab only.
        ShowEncodedColor(pcs, TNW_SPACE_XYZ, *OutputLab);
        tnwApplyTransform(InputToLab, input, pcs, 1);
        // These words are in the encoding of LabProfile, which may differ from that of the output
        // profile, so the codec is chosen again here.
        ShowEncodedColor(pcs, TNW_SPACE_LAB, LabCodecFor(LabProfile, kLabOutput));
    }
}

} // namespace

int OnLibraryError(int /*severity*/, const char *text)
{
    // The text goes through "%s" so that a percent sign in an engine message is not taken as a
    // conversion. ExitWithError does not return, hence no return value.
    ExitWithError("colorcalc: %s", text);
}

void ExitWithError(const char *format, ...)
{
    // Pushes out the results printed so far, so they come before the message when both streams go
    // to one place. CloseSheets is not called on this path, so an output sheet still being built
    // is not saved.
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
    std::exit(1);
}

// Adds no line feed of its own and returns, so the run goes on after the message.
void ShowWarning(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
}

int InputIsNamedColor()
{
    // Gives 0 before OpenProfiles and again after ReleaseAll, since InputProfile is null at both
    // times.
    return InputProfile && tnwGetProfileClass(InputProfile) == TNW_CLASS_NAMED;
}

void ReleaseAll()
{
    // Either list can be null, when its profile has no colorant tag. Clearing each pointer after
    // its release lets a second call find nothing left to free.
    if (InputChannelNames)
        tnwDestroyNamedColorList(InputChannelNames);
    if (OutputChannelNames)
        tnwDestroyNamedColorList(OutputChannelNames);
    InputChannelNames = OutputChannelNames = nullptr;
    // Iterates over the addresses of the globals, since a loop over copies could not reset them.
    // Transforms go before the profiles they were created from. InputSpace, OutputSpace and the
    // codec pointers keep their values.
    for (tnwColorTransform **xform : {&Transform, &InputToXYZ, &InputToLab}) {
        if (*xform)
            tnwFreeTransform(*xform);
        *xform = nullptr;
    }
    for (tnwProfile **profile :
         {&InputProfile, &OutputProfile, &ProofProfile, &XYZProfile, &LabProfile}) {
        if (*profile)
            tnwReleaseProfile(*profile);
        *profile = nullptr;
    }
}

int main(int argc, char *argv[])
{
    // Comes before any profile is opened, so that the engine's reports already reach
    // OnLibraryError.
    tnwInstallErrorHandler(OnLibraryError);
    // The banner goes to standard error, which keeps it out of redirected results.
    std::fprintf(stderr, "Tintwell ColorSpace conversion calculator - v3.0\n\n");
    std::fflush(stderr);

    if (argc == 1)
        ShowHelp();

    int letter;
    // Goes through every option before any is acted on, so -v or -t may stand before or after the
    // profiles it applies to.
    while ((letter = ParseOption(argc, argv, kOptions)) != -1)
        HandleOption(letter, OptionArgument);

    OpenProfiles();
    if (OptVerbose)
        ShowProfileInfo();
    CreateTransforms();

    // Words left after the options name the sheets; without them colours are read from standard
    // input.
    if (argc > OptionIndex)
        OpenSheets(argc - OptionIndex, argv + OptionIndex);

    uint16_t input[TNW_MAX_CHANNELS];
    if (HaveInputSheet()) {
        const int count = SheetPatchCount();
        for (int n = 0; n < count; n++) {
            // Cleared for each colour, so channels that the reader does not set are 0 and not left
            // over from the colour before.
            std::fill_n(input, TNW_MAX_CHANNELS, uint16_t(0));
            LoadCGATSRow(n, input);
            ConvertColor(n, input);
        }
    } else {
        // End of file shows only after a read has met it. If the last value is followed by a line
        // feed, one more colour is asked for and the break below ends the loop; without the line
        // feed, this test ends it.
        while (!std::feof(stdin)) {
            std::fill_n(input, TNW_MAX_CHANNELS, uint16_t(0));
            if (!AskInputColor(input))
                break;
            ConvertColor(-1, input);
        }
    }

    ReleaseAll();
    // Results lost to a full disk or a closed pipe are a failed run; checked
    // before the sheet is saved, so such a run saves nothing.
    if (StandardOutputFailed())
        ExitWithError("colorcalc: cannot write to standard output");
    CloseSheets();
    return 0;
}
