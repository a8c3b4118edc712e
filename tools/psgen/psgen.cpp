// psgen: PostScript colour space arrays (CSA) and colour rendering
// dictionaries (CRD) from ICC profiles.
//
// One pass: banner, options, then at most one CSA and one CRD, in that
// order, to the file named on the command line or to standard output. Every
// engine report ends the program (status 1).
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "numbers.h"
#include "option_parser.h"
#include "safe_output.h"
#include "tintwell.h"
#include "tool_report.h"

namespace {

const char *const kOptions = "uUbBI:i:O:o:T:t:";

const char *OptInputProfile = nullptr;
const char *OptOutputProfile = nullptr;
int OptIntent = 0;
int OptBlackPoint = 0;
int OptOmitResource = 0;

FILE *Output = stdout;
const char *OutputName = "standard output";

[[noreturn]] __attribute__((format(printf, 1, 2))) void ExitWithError(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fflush(stderr);
    std::exit(1);
}

int OnLibraryError(int /*severity*/, const char *text)
{
    ExitWithError("psgen: %s", text);
}

[[noreturn]] void ShowUsage()
{
    const char s = OptionSwitch;
    std::fprintf(stderr, "usage: psgen [flags]\n\n");
    std::fprintf(stderr, "flags:\n\n");
    std::fprintf(stderr, "%ci<profile> - Input profile: Generates Color Space Array (CSA)\n", s);
    std::fprintf(stderr,
                 "%co<profile> - Output profile: Generates Color Rendering Dictionary(CRD)\n", s);
    std::fprintf(stderr,
                 "%ct<0,1,2,3> - Intent (0=Perceptual, 1=Colorimetric, 2=Saturation, "
                 "3=Absolute)\n",
                 s);
    std::fprintf(stderr, "%cb - Black point compensation (CRD only)\n", s);
    std::fprintf(stderr, "%cu - Do NOT generate resource name on CRD\n", s);
    std::fprintf(stderr, "\n");
    std::fprintf(stderr,
                 "psgen shows the Tintwell colour engine at work: it writes the PostScript\n"
                 "colour resources of ICC profiles.\n"
                 "The program and the engine are free software; their source code is\n"
                 "available to everyone.\n"
                 "Please send suggestions and bug reports to the Tintwell developers.\n");
    std::exit(0);
}

void HandleOption(int letter, const char *argument)
{
    switch (letter) {
    case 'i':
    case 'I':
        OptInputProfile = argument;
        break;
    case 'o':
    case 'O':
        OptOutputProfile = argument;
        break;
    case 't':
    case 'T':
        OptIntent = ClampIntent(ToInt(argument));
        break;
    case 'b':
    case 'B':
        OptBlackPoint = 1;
        break;
    case 'u':
    case 'U':
        OptOmitResource = 1;
        break;
    default:
        ExitWithError("Unknown option - run without args to see valid ones.\n");
    }
}

// A generator: the text's length with block NULL, the text itself with a block.
using Generator = uint32_t (*)(tnwProfile *profile, void *block, uint32_t capacity);

uint32_t Flags()
{
    return (OptBlackPoint ? TNW_XF_BPC : 0) | (OptOmitResource ? TNW_PS_OMIT_RESOURCE : 0);
}

uint32_t GenerateCSA(tnwProfile *profile, void *block, uint32_t capacity)
{
    return tnwBuildPostScriptCSA(profile, OptIntent, block, capacity);
}

uint32_t GenerateCRD(tnwProfile *profile, void *block, uint32_t capacity)
{
    return tnwBuildPostScriptCRDFlags(profile, OptIntent, Flags(), block, capacity);
}

// Asks the generator for the size, then for the text, and appends it to
// `text`. A text whose length differs between the two calls is refused.
void GenerateResource(const char *profileName, Generator generate, std::string *text)
{
    tnwProfile *profile = tnwOpenFileProfile(profileName, "r");
    if (!profile)
        return;  // reported (and ended) by the engine's handler
    const uint32_t size = generate(profile, nullptr, 0);
    if (size == 0) {
        tnwReleaseProfile(profile);
        return;
    }
    const unsigned long bytes = static_cast<unsigned long>(size) + 1;
    char *block = static_cast<char *>(std::malloc(bytes));
    if (!block) {
        tnwReleaseProfile(profile);
        ExitWithError("psgen: out of memory (%lu bytes)", bytes);
    }
    const bool sameLength = generate(profile, block, size) == size;
    if (sameLength)
        text->append(block, size);
    // Freed before any exit, so that nothing is left behind.
    std::free(block);
    tnwReleaseProfile(profile);
    if (!sameLength)
        ExitWithError("psgen: generated text changed length");
}

} // namespace

int main(int argc, char *argv[])
{
    std::fprintf(stderr, "Tintwell PostScript converter - v1.4\n\n");

    int letter;
    while ((letter = ParseOption(argc, argv, kOptions)) != -1)
        HandleOption(letter, OptionArgument);

    tnwInstallErrorHandler(OnLibraryError);

    const int words = argc - OptionIndex;
    if (words > 1 || (!OptInputProfile && !OptOutputProfile))
        ShowUsage();

    // Every profile is read and every text made before the output is
    // opened: a missing profile, or an output that names one of them, must
    // not cost the file that was there.
    std::string text;
    if (OptInputProfile)
        GenerateResource(OptInputProfile, GenerateCSA, &text);
    if (OptOutputProfile)
        GenerateResource(OptOutputProfile, GenerateCRD, &text);

    SafeOutput output;
    if (words == 1) {
        OutputName = argv[OptionIndex];
        Output = OpenSafeOutputStream(&output, OutputName);
        if (!Output)
            ExitWithError("psgen: cannot create '%s'", OutputName);
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), Output) == text.size();
    // A full disk shows only when the buffered text is flushed.
    const bool closed = Output == stdout ? !StandardOutputFailed() : CloseOutputStream(Output) != 0;
    if (!written || !closed || !CommitSafeOutput(&output))
        ExitWithError("psgen: cannot write '%s'", OutputName);
    return 0;
}
