// Colour space arrays (CSA) and the pieces the CRD shares with them.
#include "ps_pieces.h"

#include <cmath>
#include <vector>

namespace tnw::detail {

namespace {

int PsPutCIEBasedDEF(PsBuffer *buffer, tnwLUT *lut, int intent, const tnwXYZ *black);

int PsPutCIEBasedA(PsBuffer *buffer, const uint16_t *table, int count, const tnwXYZ *black);

void PsPutCurveSet(PsBuffer *buffer, int curves, uint16_t *const tables[], int count);

constexpr uint32_t kDeviceToPcsTags[4] = {TNW_SIG("A2B0"), TNW_SIG("A2B1"), TNW_SIG("A2B2"),
                                          TNW_SIG("A2B1")};
constexpr const char *kIntentNames[4] = {"Perceptual", "RelativeColorimetric", "Saturation",
                                         "AbsoluteColorimetric"};
// The largest standard deviation of the fitted exponent that still writes a
// curve as "exp".
constexpr double kGammaFitThreshold = 0.001;
// Entries of the curve a gray LUT profile is sampled into.
constexpr int kGrayCurveEntries = 256;

uint16_t ClampedWord(double unit)
{
    const double v = std::floor(unit * 65535.0 + 0.5);
    return uint16_t(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

// A named colour profile: names with their Lab values.
int PutNamedColorCSA(PsBuffer *b, tnwProfile *profile, int intent)
{
    tnwProfile *lab = tnwCreateLabIdentityProfile(nullptr);
    if (!lab)
        return 0;
    tnwColorTransform *x = tnwCreateTransform(profile, TYPE_NAMED_COLOR_INDEX, lab,
                                              TNW_FORMAT_LAB_DOUBLE, intent, TNW_XF_NO_PRECALC);
    if (!x) {
        tnwReleaseProfile(lab);
        return 0;
    }
    PsPrintf(b, "<<\n");
    PsPrintf(b, "(colorlistcomment) (%s)\n", "Named color CSA");
    PsPrintf(b, "(Prefix) [ (Pantone ) (PANTONE ) ]\n");
    PsPrintf(b, "(Suffix) [ ( CV) ( CVC) ( C) ]\n");
    const int count = tnwCountNamedColors(x);
    for (int i = 0; i < count; i++) {
        char name[TNW_NAMED_COLOR_LABEL];
        if (!tnwGetNamedColorLabels(x, i, name, nullptr, nullptr))
            continue;
        char escaped[4 * TNW_NAMED_COLOR_LABEL];
        PsEscapeString(name, escaped, int(sizeof escaped));
        const uint16_t index = uint16_t(i);
        tnwLab value = {0, 0, 0};
        tnwApplyTransform(x, &index, &value, 1);
        PsPrintf(b, "  (%s) [ %.3f %.3f %.3f ]\n", escaped, value.L, value.a, value.b);
    }
    PsPrintf(b, ">>\n");
    tnwFreeTransform(x);
    tnwReleaseProfile(lab);
    return 1;
}

// The 256-entry Y curve of a gray LUT profile. A device link goes through
// its own transform to Lab (it cannot be joined to an XYZ profile that way).
bool SampleGrayCurve(tnwProfile *profile, int intent, tnwColorTransform *toLab,
                     uint16_t curve[kGrayCurveEntries])
{
    if (tnwGetProfileClass(profile) == TNW_CLASS_LINK) {
        for (int i = 0; i < kGrayCurveEntries; i++) {
            const uint16_t v = uint16_t(i * 257);
            tnwLab lab = {0, 0, 0};
            tnwApplyTransform(toLab, &v, &lab, 1);
            tnwXYZ xyz;
            tnwXYZFromLab(nullptr, &xyz, &lab);
            curve[i] = ClampedWord(xyz.Y);
        }
        return true;
    }
    tnwProfile *xyzProfile = tnwCreateXYZIdentityProfile();
    if (!xyzProfile)
        return false;
    tnwColorTransform *x = tnwCreateTransform(profile, TNW_FORMAT_GRAY_8, xyzProfile,
                                              TNW_FORMAT_XYZ_DOUBLE, intent, TNW_XF_NO_PRECALC);
    if (!x) {
        tnwReleaseProfile(xyzProfile);
        return false;
    }
    for (int i = 0; i < kGrayCurveEntries; i++) {
        const uint8_t v = uint8_t(i);
        tnwXYZ xyz = {0, 0, 0};
        tnwApplyTransform(x, &v, &xyz, 1);
        curve[i] = ClampedWord(xyz.Y);
    }
    tnwFreeTransform(x);
    tnwReleaseProfile(xyzProfile);
    return true;
}

// The device-to-Lab transform of a LUT-based profile; NULL after a report.
tnwColorTransform *CreateToLab(tnwProfile *profile, tnwProfile *lab, int n, int intent)
{
    const tnwPixelFormat in = PsDeviceFormat(n);
    if (tnwGetProfileClass(profile) != TNW_CLASS_LINK)
        return tnwCreateTransform(profile, in, lab, TNW_FORMAT_LAB_DOUBLE, intent, 0);
    if (tnwGetProfilePCS(profile) == TNW_SPACE_LAB)
        return tnwCreateTransform(profile, in, nullptr, TNW_FORMAT_LAB_DOUBLE, intent, 0);
    tnwProfile *chain[2] = {profile, lab};
    return tnwCreateMultiprofileTransform(chain, 2, in, TNW_FORMAT_LAB_DOUBLE, intent, 0);
}

int PutLutBasedCSA(PsBuffer *b, tnwProfile *profile, int intent)
{
    tnwProfile *lab = tnwCreateLabIdentityProfile(nullptr);
    if (!lab)
        return 0;
    const int n = tnwColorSpaceChannels(tnwGetProfileSpace(profile));
    const bool link = tnwGetProfileClass(profile) == TNW_CLASS_LINK;
    // Black point detection refuses device links: their black is taken as 0.
    tnwXYZ black = {0, 0, 0};
    if (!link)
        tnwFindBlackPoint(&black, profile, intent, TNW_BLACKPOINT_D50);

    tnwColorTransform *x = CreateToLab(profile, lab, n, intent);
    if (!x) {
        tnwReportError(TNW_SEV_FATAL, "Cannot create transform Profile -> Lab");
        tnwReleaseProfile(lab);
        return 0;
    }
    int ok = 0;
    if (n == 1) {
        std::vector<uint16_t> curve(kGrayCurveEntries);
        if (SampleGrayCurve(profile, intent, x, curve.data()))
            ok = PsPutCIEBasedA(b, curve.data(), kGrayCurveEntries, &black);
    } else if (n == 3 || n == 4) {
        // A link's own A2B0 may carry curves and matrices the table cannot
        // express, so a link is always sampled into a plain grid.
        tnwLUT *own = nullptr;
        tnwLUT *lut = link ? nullptr : x->deviceLinkLut;
        if (!lut)
            lut = own = tnwPrecalculateTransform(x, TNW_XF_NO_PRELIN);
        if (lut)
            ok = PsPutCIEBasedDEF(b, lut, intent, &black);
        tnwDestroyLUT(own);
    } else {
        tnwReportError(TNW_SEV_FATAL,
                       "Only 3, 4 channels supported for CSA. This profile has %d channels.", n);
    }
    tnwFreeTransform(x);
    tnwReleaseProfile(lab);
    return ok;
}

// Colorants and curves of three channels, whatever the header claims.
bool HasRgbShaperTags(const tnwProfile *profile)
{
    for (const char *tag : {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC"})
        if (!tnwHasTag(profile, TNW_SIG(tag)))
            return false;
    return true;
}

int PutShaperBasedCSA(PsBuffer *b, tnwProfile *profile)
{
    const uint32_t space = tnwGetProfileSpace(profile);
    // Shaper tags under a header of another space (CMY, say) are a shaper
    // profile no CSA can carry, not a profile short of tags.
    if (space != TNW_SPACE_GRAY && space != TNW_SPACE_RGB && HasRgbShaperTags(profile)) {
        tnwReportError(TNW_SEV_FATAL, "Profile is not suitable for CSA. Unsupported colorspace.");
        return 0;
    }
    tnwShaperMatrix *shaper = tnwMakeDeviceToPcsShaper(profile);
    if (!shaper) {
        tnwReportError(TNW_SEV_FATAL, "This profile is not suitable for input");
        return 0;
    }
    tnwXYZ black = {0, 0, 0};
    tnwFindBlackPoint(&black, profile, TNW_RENDER_RELATIVE, TNW_BLACKPOINT_D50);
    const int entries = shaper->params.samples;
    int ok = 1;
    switch (space) {
    case TNW_SPACE_GRAY:
        PsPutCIEBasedA(b, shaper->curves[0], entries, &black);
        break;
    case TNW_SPACE_RGB:
        PsPrintf(b, "[ /CIEBasedABC\n");
        PsPrintf(b, "<<\n");
        PsPrintf(b, "/DecodeABC [ ");
        PsPutCurveSet(b, 3, shaper->curves, entries);
        PsPrintf(b, "]\n");
        PsPrintf(b, "/MatrixABC [ ");
        for (int j = 0; j < 3; j++)
            PsPrintf(b, "%.6f %.6f %.6f ", shaper->matrix.v[0].n[j] / 65536.0,
                     shaper->matrix.v[1].n[j] / 65536.0, shaper->matrix.v[2].n[j] / 65536.0);
        PsPrintf(b, "]\n");
        PsPrintf(b, "/RangeLMN [ 0.0 0.9642 0.0 1.0000 0.0 0.8249 ]\n");
        PsPutWhiteBlack(b, &black);
        PsPutIntent(b, TNW_RENDER_PERCEPTUAL);
        PsPrintf(b, ">>\n");
        PsPrintf(b, "]\n");
        break;
    default:
        tnwReportError(TNW_SEV_FATAL, "Profile is not suitable for CSA. Unsupported colorspace.");
        ok = 0;
        break;
    }
    tnwDestroyShaperMatrix(shaper);
    return ok;
}

// The input tag a CSA reads for intent 0..3 (the absolute intent reads A2B1).
uint32_t PsDeviceToPcsTag(int intent)
{
    return (intent >= 0 && intent <= 3) ? kDeviceToPcsTags[intent] : 0;
}

} // namespace

int PsCheckIntent(int intent)
{
    if (intent >= TNW_RENDER_PERCEPTUAL && intent <= TNW_RENDER_ABSOLUTE)
        return 1;
    tnwReportError(TNW_SEV_FATAL, "Unsupported intent %d", intent);
    return 0;
}

void PsPutIntent(PsBuffer *buffer, int intent)
{
    const char *name = (intent >= 0 && intent <= 3) ? kIntentNames[intent] : "Undefined";
    PsPrintf(buffer, "/RenderingIntent (%s)\n", name);
}

void PsPutWhiteBlack(PsBuffer *buffer, const tnwXYZ *black)
{
    const tnwXYZ *white = tnwD50WhiteXYZ();
    PsPrintf(buffer, "/BlackPoint [%f %f %f]\n", black->X, black->Y, black->Z);
    PsPrintf(buffer, "/WhitePoint [%f %f %f]\n", white->X, white->Y, white->Z);
}

namespace {

// A curve of `count` 16-bit entries as a procedure on 0..1: "{} bind " when
// empty or linear, "{ g exp } bind " when an exponent fits, else a table
// lookup with linear interpolation.
void PsPutCurve(PsBuffer *buffer, const uint16_t *table, int count)
{
    if (count <= 0 || tnwIsLinearTable(table, count)) {
        PsPrintf(buffer, "{} bind ");
        return;
    }
    const double gamma = tnwFitGammaTable(table, count, kGammaFitThreshold);
    if (gamma > 0) {
        PsPrintf(buffer, "{ %g exp } bind ", gamma);
        return;
    }
    PsPrintf(buffer, "{ ");
    PsPrintf(buffer, "dup 0.0 lt { pop 0.0 } if dup 1.0 gt { pop 1.0 } if ");
    PsPrintf(buffer, " [");
    for (int i = 0; i < count; i++)
        PsPrintf(buffer, "%d ", table[i]);
    PsPrintf(buffer, "] ");
    static const char *const kInterpolate[] = {
        "dup ",   "length 1 sub ", "3 -1 roll ", "mul ",        "dup ",       "dup ",
        "floor cvi ", "exch ",     "ceiling cvi ", "3 index ", "exch ",       "get ",
        "4 -1 roll ", "3 -1 roll ", "get ",     "dup ",         "3 1 roll ",  "sub ",
        "3 -1 roll ", "dup ",      "floor cvi ", "sub ",        "mul ",       "add ",
        "65535 div "};
    for (const char *piece : kInterpolate)
        PsPrintf(buffer, "%s", piece);
    PsPrintf(buffer, " } bind ");
}

// `curves` curves of `count` entries each; a curve equal to the one before
// it is written as "dup ".
void PsPutCurveSet(PsBuffer *buffer, int curves, uint16_t *const tables[], int count)
{
    for (int i = 0; i < curves; i++) {
        bool same = i > 0;
        for (int k = 0; same && k < count; k++)
            same = tables[i][k] == tables[i - 1][k];
        if (same)
            PsPrintf(buffer, "dup ");
        else
            PsPutCurve(buffer, tables[i], count);
    }
}

// A CIEBasedA array from one curve (intent line of intent 0). Always 1.
int PsPutCIEBasedA(PsBuffer *buffer, const uint16_t *table, int count, const tnwXYZ *black)
{
    PsPrintf(buffer, "[ /CIEBasedA\n");
    PsPrintf(buffer, "  <<\n");
    PsPrintf(buffer, "/DecodeA ");
    PsPutCurve(buffer, table, count);
    PsPrintf(buffer, " \n");
    PsPrintf(buffer, "/MatrixA [ 0.9642 1.0000 0.8249 ]\n");
    PsPrintf(buffer, "/RangeLMN [ 0.0 0.9642 0.0 1.0000 0.0 0.8249 ]\n");
    PsPutWhiteBlack(buffer, black);
    PsPutIntent(buffer, TNW_RENDER_PERCEPTUAL);
    PsPrintf(buffer, ">>\n");
    PsPrintf(buffer, "]\n");
    return 1;
}

// A CIEBasedDEF (3 inputs) or CIEBasedDEFG (4 inputs) array from a LUT whose
// outputs are version 2 Lab. 1, or 0 with nothing written for another input
// count.
int PsPutCIEBasedDEF(PsBuffer *buffer, tnwLUT *lut, int intent, const tnwXYZ *black)
{
    const char *outerOpen, *outerClose, *innerOpen, *innerClose;
    if (lut->inputs == 3) {
        PsPrintf(buffer, "[ /CIEBasedDEF\n");
        outerOpen = "<";
        outerClose = ">\n";
        innerOpen = innerClose = "";
    } else if (lut->inputs == 4) {
        PsPrintf(buffer, "[ /CIEBasedDEFG\n");
        outerOpen = "[";
        outerClose = "]\n";
        innerOpen = "<";
        innerClose = ">\n";
    } else {
        return 0;
    }
    PsPrintf(buffer, "<<\n");
    if (lut->flags & TNW_LUT_GRID) {
        PsPrintf(buffer, "/Table ");
        PsPutTable(buffer, lut, outerOpen, outerClose, innerOpen, innerClose, 1, 0, 0);
        PsPrintf(buffer, "]\n");
    }
    PsPrintf(buffer, "/RangeABC [ 0 1 0 1 0 1]\n");
    PsPrintf(buffer, "/DecodeABC [\n");
    PsPrintf(buffer, "{100 mul  16 add 116 div } bind\n");
    PsPrintf(buffer, "{255 mul 128 sub 500 div } bind\n");
    PsPrintf(buffer, "{255 mul 128 sub 200 div } bind\n");
    PsPrintf(buffer, "]\n");
    PsPrintf(buffer, "/MatrixABC [ 1 1 1 1 0 0 0 0 -1]\n");
    // L, M and N are f(X/Xn), f(Y/Yn) and f(Z/Zn) here, not XYZ: a RIP clamps
    // them to this range before DecodeLMN, so it spans every value DecodeABC
    // and MatrixABC give (a white's f(X) of 1.0 must not be cut to 0.9642).
    PsPrintf(buffer, "/RangeLMN [ -0.1181 1.2540 0.1379 1.0000 -0.4971 1.6400 ]\n");
    PsPrintf(buffer, "/DecodeLMN [\n");
    PsPrintf(buffer, "{dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse "
                     "0.964200 mul} bind\n");
    PsPrintf(buffer, "{dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse } "
                     "bind\n");
    PsPrintf(buffer, "{dup 6 29 div ge {dup dup mul mul} {4 29 div sub 108 841 div mul} ifelse "
                     "0.824900 mul} bind\n");
    PsPrintf(buffer, "]\n");
    PsPutWhiteBlack(buffer, black);
    PsPutIntent(buffer, intent);
    PsPrintf(buffer, "   >>\n");
    PsPrintf(buffer, "]\n");
    return 1;
}

} // namespace

extern "C" uint32_t tnwBuildPostScriptCSA(tnwProfile *profile, int intent, void *block, uint32_t capacity)
{
    if (!PsCheckIntent(intent))
        return 0;
    PsBuffer *b = PsNewBuffer(block, capacity, kPsWrapColumn);
    if (!b)
        return 0;
    int ok;
    if (tnwGetProfileClass(profile) == TNW_CLASS_NAMED) {
        ok = PutNamedColorCSA(b, profile, intent);
    } else {
        const uint32_t pcs = tnwGetProfilePCS(profile);
        if (pcs != TNW_SPACE_XYZ && pcs != TNW_SPACE_LAB) {
            tnwReportError(TNW_SEV_FATAL, "Invalid output color space");
            ok = 0;
        } else if (tnwHasTag(profile, PsDeviceToPcsTag(intent)) ||
                   tnwHasTag(profile, TNW_SIG("A2B0"))) {
            ok = PutLutBasedCSA(b, profile, intent);
        } else {
            ok = PutShaperBasedCSA(b, profile);
        }
    }
    const uint32_t used = b->used;
    PsFreeBuffer(b);
    return ok ? used : 0;
}

} // namespace tnw::detail
