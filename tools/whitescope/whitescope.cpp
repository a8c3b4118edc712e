// whitescope: reports a white point, the media white of a profile named on
// the command line or an XYZ value typed on standard input.
//
// Everything goes to standard output. No library error handler: a profile
// that cannot be opened ends the program through the engine's own report.
#include <cstdio>
#include <cstdlib>

#include "tintwell.h"
#include "tool_report.h"

namespace {

constexpr int kDescriptionSize = 1024;
static_assert(kDescriptionSize >= TNW_WHITE_POINT_TEXT);

void ReportWhitePoint(const tnwXYZ &white)
{
    char description[kDescriptionSize];
    tnwDescribeWhitePoint(description, &white);
    std::puts(description);

    tnwLab lab;
    tnwLCh lch;
    tnwxyY xyY;
    tnwLabFromXYZ(tnwD50WhiteXYZ(), &lab, &white);
    tnwLChFromLab(&lch, &lab);
    tnwxyYFromXYZ(&xyY, &white);

    std::printf("XYZ=(%3.1f, %3.1f, %3.1f)\n", white.X, white.Y, white.Z);
    std::printf("Lab=(%3.3f, %3.3f, %3.3f)\n", lab.L, lab.a, lab.b);
    std::printf("(x,y)=(%3.3f, %3.3f)\n", xyY.x, xyY.y);
    std::printf("Hue=%3.2f, Chroma=%3.2f\n", lch.h, lch.C);
    std::printf("\n");
}

// Prompts for one value and reads it. A value that is no number, or the end
// of the input, stands for nothing the report could use: the program ends.
double AskValue(char name)
{
    std::printf("%c? ", name);
    std::fflush(stdout);
    double value;
    if (std::scanf("%lf", &value) != 1) {
        std::fprintf(stderr, "whitescope: cannot read a number for %c\n", name);
        std::exit(1);
    }
    return value;
}

// The status of a run whose report went to standard output: a report lost
// to a full disk or a closed pipe is a failure.
int FinishOutput()
{
    if (!StandardOutputFailed())
        return 0;
    std::fprintf(stderr, "whitescope: cannot write to standard output\n");
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    std::puts("Show media white of profiles, identifying black body locus. v2\n");

    if (argc == 2) {
        tnwProfile *profile = tnwOpenFileProfile(argv[1], "r");
        if (!profile)
            return 1;
        std::puts(tnwGetProductName(profile));
        tnwXYZ white;
        // A white tag that cannot be read is not D50: the engine's report
        // ends the program.
        if (!tnwReadMediaWhitePoint(&white, profile)) {
            tnwReleaseProfile(profile);
            return 1;
        }
        ReportWhitePoint(white);
        tnwReleaseProfile(profile);
        return FinishOutput();
    }

    std::puts("usage:\n\nIf no parameters are given, then this program will");
    std::puts("ask for XYZ value of media white. If parameter given, it must be");
    std::puts("the profile to inspect.\n");

    tnwXYZ white;
    white.X = AskValue('X');
    white.Y = AskValue('Y');
    white.Z = AskValue('Z');
    ReportWhitePoint(white);
    return FinishOutput();
}
