/* A program outside the project: built by scripts/test against an installed
 * Tintwell, once through pkg-config and once through find_package(Tintwell).
 * Converts sRGB red to Lab (D50) and checks the known value and that the
 * linked library is the one the header describes. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <tintwell.h>

int main(void)
{
    const unsigned char red[3] = {255, 0, 0};
    tnwLab lab;
    tnwProfile *srgb = tnwCreateSRGBVirtualProfile();
    tnwProfile *labProfile = tnwCreateLabIdentityProfile(NULL);
    const tnwPixelFormat rgb8 = TNW_FMT_SPACE(TNW_PIXEL_RGB) | TNW_FMT_CHANNELS(3) | TNW_FMT_SAMPLE(1);
    tnwColorTransform *xform =
        tnwCreateTransform(srgb, rgb8, labProfile, TNW_FORMAT_LAB_DOUBLE, TNW_RENDER_RELATIVE, 0);
    if (xform == NULL)
        return 1;
    tnwApplyTransform(xform, red, &lab, 1);
    tnwFreeTransform(xform);
    tnwReleaseProfile(labProfile);
    tnwReleaseProfile(srgb);

    printf("Tintwell %s: sRGB red is Lab %.2f %.2f %.2f\n", tnwGetVersion(), lab.L, lab.a, lab.b);
    if (strcmp(tnwGetVersion(), TNW_VERSION_STRING) != 0)
        return 1;
    /* sRGB red adapted to D50: L* 54.29, a* 80.80, b* 69.89. */
    return fabs(lab.L - 54.29) < 0.1 && fabs(lab.a - 80.80) < 0.1 && fabs(lab.b - 69.89) < 0.1 ? 0 : 1;
}
