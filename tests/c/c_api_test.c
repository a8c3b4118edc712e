/* The engine called from C: this program is C11, includes only the public
 * header and links the library as a C program links zlib or libtiff. It
 * exits 0 when every check holds and prints each failed check otherwise. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tintwell.h"

static int failures = 0;

static void Check(int ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "FAILED: %s\n", what);
        failures++;
    }
}

static int Near(double value, double expected, double tolerance)
{
    return fabs(value - expected) <= tolerance;
}

/* Format words built by the header's macros are integer constant
 * expressions in C: usable in static initialisers. */
static const tnwPixelFormat kRGB8 =
    TNW_FMT_SPACE(TNW_PIXEL_RGB) | TNW_FMT_CHANNELS(3) | TNW_FMT_SAMPLE(1);

/* Device classes are constants in C too, so they can label cases. */
static const char *ClassName(uint32_t deviceClass)
{
    switch (deviceClass) {
    case TNW_CLASS_DISPLAY:
        return "display";
    case TNW_CLASS_ABSTRACT:
        return "abstract";
    case TNW_SIG_CHARS('l', 'i', 'n', 'k'):
        return "link";
    default:
        return "other";
    }
}

/* sRGB bytes to Lab doubles through the Lab identity profile: the D50 values
 * of white, black, the red primary and the blue primary. */
static void ConvertsSRGBToLab(void)
{
    static const struct {
        const char *name;
        uint8_t rgb[3];
        double lab[3];
    } cases[] = {
        {"white", {255, 255, 255}, {100.0, 0.0, 0.0}},
        {"black", {0, 0, 0}, {0.0, 0.0, 0.0}},
        {"red", {255, 0, 0}, {54.29, 80.80, 69.89}},
        {"blue", {0, 0, 255}, {29.57, 68.30, -112.03}},
    };
    enum { kCount = sizeof cases / sizeof cases[0] };

    tnwProfile *srgb = tnwCreateSRGBVirtualProfile();
    tnwProfile *lab = tnwCreateLabIdentityProfile(NULL);
    Check(srgb != NULL && lab != NULL, "built-in profiles are created");
    if (srgb == NULL || lab == NULL)
        return;
    Check(strcmp(ClassName(tnwGetProfileClass(srgb)), "display") == 0, "sRGB is a display profile");
    Check(strcmp(ClassName(tnwGetProfileClass(lab)), "abstract") == 0, "Lab identity is abstract");
    Check(tnwGetProfileSpace(srgb) == TNW_SIG("RGB "), "TNW_SIG reads a text in C");

    tnwColorTransform *xform = tnwCreateTransform(srgb, kRGB8, lab, TNW_FORMAT_LAB_DOUBLE,
                                                  TNW_RENDER_RELATIVE, 0);
    Check(xform != NULL, "sRGB to Lab transform is created");
    if (xform != NULL) {
        uint8_t in[kCount][3];
        tnwLab out[kCount];
        for (int i = 0; i < kCount; i++)
            memcpy(in[i], cases[i].rgb, 3);
        tnwApplyTransform(xform, in, out, kCount);
        for (int i = 0; i < kCount; i++) {
            char what[80];
            snprintf(what, sizeof what, "%s gives Lab %.2f %.2f %.2f (got %.3f %.3f %.3f)",
                     cases[i].name, cases[i].lab[0], cases[i].lab[1], cases[i].lab[2], out[i].L,
                     out[i].a, out[i].b);
            Check(Near(out[i].L, cases[i].lab[0], 0.1) && Near(out[i].a, cases[i].lab[1], 0.1) &&
                      Near(out[i].b, cases[i].lab[2], 0.1),
                  what);
        }
        tnwFreeTransform(xform);
    }
    tnwReleaseProfile(lab);
    tnwReleaseProfile(srgb);
}

/* A profile saved into a caller's block and opened from it again. */
static void SavesAndReopensInMemory(void)
{
    tnwProfile *srgb = tnwCreateSRGBVirtualProfile();
    uint32_t size = 0;
    Check(srgb != NULL && tnwWriteProfileToMemory(srgb, NULL, &size) == 1 && size > 128,
          "profile length is counted");
    void *block = malloc(size);
    Check(block != NULL && tnwWriteProfileToMemory(srgb, block, &size) == 1,
          "profile is written to memory");
    tnwProfile *copy = block != NULL ? tnwOpenMemoryProfile(block, size) : NULL;
    free(block);
    Check(copy != NULL, "saved profile opens");
    if (copy != NULL) {
        tnwXYZ white;
        tnwGetMediaWhitePoint(&white, copy);
        char what[96];
        snprintf(what, sizeof what, "reopened sRGB has the D65 media white (got %.4f %.4f %.4f)",
                 white.X, white.Y, white.Z);
        Check(Near(white.X, 0.9505, 0.001) && Near(white.Y, 1.0, 0.001) &&
                  Near(white.Z, 1.0891, 0.001),
              what);
        Check(tnwHasTag(copy, TNW_SIG("rTRC")) && tnwHasTag(copy, TNW_SIG("rXYZ")),
              "reopened sRGB keeps its tags");
        tnwReleaseProfile(copy);
    }
    tnwReleaseProfile(srgb);
}

/* A C function as the error handler: it receives the severity and text. */
static int lastSeverity = 0;
static char lastMessage[1024];

static int RecordError(int severity, const char *message)
{
    lastSeverity = severity;
    snprintf(lastMessage, sizeof lastMessage, "%s", message);
    return 1;
}

static void ReportsThroughCHandler(void)
{
    int previous = tnwSetErrorAction(TNW_ONERROR_CONTINUE);
    tnwInstallErrorHandler(RecordError);
    tnwxyY white;
    Check(tnwWhitePointFromTemp(100, &white) == 0, "a temperature out of range fails");
    Check(lastSeverity == TNW_SEV_FATAL, "the handler sees the fatal severity");
    Check(strcmp(lastMessage, "tnwWhitePointFromTemp: invalid temp") == 0,
          "the handler sees the report's text");
    tnwInstallErrorHandler(NULL);
    tnwSetErrorAction(previous);
}

int main(void)
{
    ConvertsSRGBToLab();
    SavesAndReopensInMemory();
    ReportsThroughCHandler();
    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    return 0;
}
