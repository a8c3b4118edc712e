// Prints, from the engine, the Lab and LCh of a few standard whites taken
// against the D50 connection white, and the CIEDE2000 differences between
// them: a quick look at the engine before any image program exists.
#include <cstdio>

#include "tintwell.h"

namespace {

struct NamedXYZ {
    const char *name;
    tnwXYZ xyz;
};

// CIE 1931 2-degree whites, Y = 1 (CIE 15:2004, Table T.3).
const NamedXYZ kWhites[] = {
    {"D50", {0.9642, 1.0, 0.8249}},
    {"D65", {0.95047, 1.0, 1.08883}},
    {"A", {1.09850, 1.0, 0.35585}},
};
constexpr int kWhiteCount = sizeof kWhites / sizeof kWhites[0];

} // namespace

int main()
{
    tnwLab lab[kWhiteCount];

    std::printf("Tintwell: standard whites as Lab and LCh against the D50 white\n\n");
    std::printf("%-5s %8s %8s %8s   %9s %9s %9s   %9s %9s\n", "white", "X", "Y", "Z", "L*",
                "a*", "b*", "C*", "h");
    for (int i = 0; i < kWhiteCount; i++) {
        const tnwXYZ &xyz = kWhites[i].xyz;
        tnwLCh lch;
        tnwLabFromXYZ(nullptr, &lab[i], &xyz);
        tnwLChFromLab(&lch, &lab[i]);
        std::printf("%-5s %8.5f %8.5f %8.5f   %9.4f %9.4f %9.4f   %9.4f %9.4f\n", kWhites[i].name,
                    xyz.X, xyz.Y, xyz.Z, lab[i].L, lab[i].a, lab[i].b, lch.C, lch.h);
    }

    std::printf("\nCIEDE2000 differences (kL = kC = kH = 1)\n\n%-5s", "");
    for (const NamedXYZ &w : kWhites)
        std::printf(" %9s", w.name);
    std::printf("\n");
    for (int i = 0; i < kWhiteCount; i++) {
        std::printf("%-5s", kWhites[i].name);
        for (int j = 0; j < kWhiteCount; j++)
            std::printf(" %9.4f", tnwDeltaE2000(&lab[i], &lab[j], 1.0, 1.0, 1.0));
        std::printf("\n");
    }
    return 0;
}
