// Colour rendering dictionaries (CRD).
#include <cstdio>
#include <ctime>

#include "ps_pieces.h"

namespace tnw::detail {

namespace {

// Room for the device values of one named colour joined by blanks (each
// value is 0.000..1.000).
constexpr int kJoinedValuesSize = TNW_MAX_CHANNELS * 16;

void PutDscHeader(PsBuffer *b, tnwProfile *profile)
{
    // The counting and filling calls may read different times, but the stamp keeps its length, so
    // the counted size still holds.
    const time_t now = std::time(nullptr);
    // asctime's fixed 24-character form and its line feed, without its
    // shared static buffer.
    char created[64] = "";
    struct tm local;
    if (localtime_r(&now, &local))
        std::strftime(created, sizeof created, "%a %b %e %H:%M:%S %Y\n", &local);
    PsPrintf(b, "%%!PS-Adobe-3.0\n");
    PsPrintf(b, "%%\n");
    PsPrintf(b, "%% %s\n", "Color Rendering Dictionary (CRD)");
    // The flattened text goes as a piece of its own so that a text near the
    // piece limit never loses the line feed that ends its comment.
    PsPrintf(b, "%% Source: ");
    PsPrintf(b, "%s", PsFlattenLines(tnwGetProductName(profile)));
    PsPrintf(b, "\n");
    PsPrintf(b, "%% Description: ");
    PsPrintf(b, "%s", PsFlattenLines(tnwGetProductDescription(profile)));
    PsPrintf(b, "\n");
    PsPrintf(b, "%% Created: %s", created);
    PsPrintf(b, "%%\n");
    // Four percent signs print as two, the mark of a DSC comment. PutEndComments writes the
    // matching end, and the callers write both under the same flag test.
    PsPrintf(b, "%%%%BeginResource\n");
}

void PutEndComments(PsBuffer *b)
{
    PsPrintf(b, "%%%%EndResource\n");
    PsPrintf(b, "\n%% CRD End\n");
}

// A named colour profile: the spot table of its colours' device values.
int PutNamedColorCRD(PsBuffer *b, tnwProfile *profile, int intent, uint32_t flags, int n)
{
    // The input is an index into the colour list, not a value to interpolate between grid nodes,
    // so each colour is transformed directly.
    tnwColorTransform *x = tnwCreateTransform(profile, TYPE_NAMED_COLOR_INDEX, nullptr,
                                              PsDeviceFormat(n), intent, TNW_XF_NO_PRECALC);
    if (!x)
        return 0;
    PsPrintf(b, "<<\n");
    PsPrintf(b, "(colorlistcomment) (%s) \n", "Named profile");
    PsPrintf(b, "(Prefix) [ (Pantone ) (PANTONE ) ]\n");
    PsPrintf(b, "(Suffix) [ ( CV) ( CVC) ( C) ]\n");
    const int count = tnwCountNamedColors(x);
    for (int i = 0; i < count; i++) {
        char name[TNW_NAMED_COLOR_LABEL];
        if (!tnwGetNamedColorLabels(x, i, name, nullptr, nullptr))
            continue;
        // An octal escape turns one byte into four, so four times the label size holds any escaped
        // name uncut.
        char escaped[4 * TNW_NAMED_COLOR_LABEL];
        PsEscapeString(name, escaped, int(sizeof escaped));
        const uint16_t index = uint16_t(i);
        uint16_t device[TNW_MAX_CHANNELS] = {};
        tnwApplyTransform(x, &index, device, 1);
        char joined[kJoinedValuesSize] = "";
        int used = 0;
        // Builds one blank-separated list: device values 0xFFFF and 0x8000 give "1.000 0.500".
        for (int k = 0; k < n && k < TNW_MAX_CHANNELS; k++) {
            const int w = std::snprintf(joined + used, sizeof joined - size_t(used),
                                        k ? " %.3f" : "%.3f", device[k] / 65535.0);
            // Stopping here keeps used below the buffer size, so the remaining size passed to
            // snprintf cannot wrap to a huge value.
            if (w < 0 || used + w >= int(sizeof joined))
                break;
            used += w;
        }
        PsPrintf(b, "  (%s) [ %s ]\n", escaped, joined);
    }
    PsPrintf(b, "   >>");
    if (!(flags & TNW_PS_OMIT_RESOURCE))
        PsPrintf(b, " /Current exch /HPSpotTable defineresource pop\n");
    tnwFreeTransform(x);
    if (!(flags & TNW_PS_OMIT_RESOURCE))
        PutEndComments(b);
    return 1;
}

// Each PostScript procedure finds Ws Bs Wd Bd and one component on the stack and must leave just
// the new component. The white and black arrays hold XYZ at indices 0 to 2 and PQR at 3 to 5. The
// absolute intent is tested first, so it ignores the black point flag.
void PutTransformPQR(PsBuffer *b, int intent, uint32_t flags)
{
    if (intent == TNW_RENDER_ABSOLUTE) {
        // Four "exch pop" pairs drop the four arrays and leave the component unchanged; "dup dup"
        // repeats the procedure for the other two.
        PsPrintf(b, "%% Absolute colorimetric -- no transformation\n"
                    "/TransformPQR [\n"
                    "{exch pop exch pop exch pop exch pop} bind dup dup]\n");
    } else if (flags & TNW_XF_BPC) {
        PsPrintf(b, "%% VonKries-like transform in Bradford Cone Space plus BPC\n/TransformPQR [\n");
        // With Q = P * Wd / Ws, each procedure computes (Q * (Wd - Bd) - Wd * (Bs - Bd)) / (Wd -
        // Bs), so Q = Wd stays Wd and Q = Bs becomes Bd. For Wd 0.9, Bs 0.1 and Bd 0, Q = 0.9
        // gives (0.81 - 0.09) / 0.8 = 0.9. The operand of each "index" counts the values already
        // pushed, so no step can move alone.
        for (int k = 3; k <= 5; k++)
            PsPrintf(b,
                     "{4 index %d get div 2 index %d get mul 2 index %d get 2 index %d get sub mul "
                     "2 index %d get 4 index %d get 3 index %d get sub mul sub 3 index %d get "
                     "3 index %d get exch sub div exch pop exch pop exch pop exch pop } bind\n",
                     k, k, k, k, k, k, k, k, k);
        PsPrintf(b, "]\n");
    } else {
        // Each procedure yields P * Wd / Ws: 0.8 with a source white of 1.0 and a destination
        // white of 0.9 becomes 0.72.
        PsPrintf(b, "%% VonKries-like transform in Bradford Cone Space\n"
                    "/TransformPQR [\n"
                    "{exch pop exch 3 get mul exch pop exch 3 get div} bind\n"
                    "{exch pop exch 4 get mul exch pop exch 4 get div} bind\n"
                    "{exch pop exch 5 get mul exch pop exch 5 get div} bind\n"
                    "]\n");
    }
}

// Takes XYZ to the Lab coordinates that index the table. EncodeLMN divides by the D50 white and
// applies the CIE cube root or its linear part, MatrixABC forms fY, fX - fY and fY - fZ, and
// EncodeABC scales them to 0..1. White gives 1, 0, 0 after the matrix, then 1.0, 0.502, 0.502.
void PutEncoding(PsBuffer *b)
{
    PsPrintf(b, "/EncodeLMN [\n");
    PsPrintf(b, "{ 0.964200  div dup 0.008856 le {7.787 mul 16 116 div add}{1 3 div exp} ifelse } bind\n");
    PsPrintf(b, "{ 1.000000  div dup 0.008856 le {7.787 mul 16 116 div add}{1 3 div exp} ifelse } bind\n");
    PsPrintf(b, "{ 0.824900  div dup 0.008856 le {7.787 mul 16 116 div add}{1 3 div exp} ifelse } bind\n");
    PsPrintf(b, "]\n");
    PsPrintf(b, "/MatrixABC [ 0 1 0 1 -1 1 0 0 -1 ]\n");
    PsPrintf(b, "/EncodeABC [\n");
    PsPrintf(b, "{ 116 mul  16 sub 100 div  } bind\n");
    PsPrintf(b, "{ 500 mul 128 add 255 div  } bind\n");
    PsPrintf(b, "{ 200 mul 128 add 255 div  } bind\n");
    PsPrintf(b, "]\n");
}

// The Lab-to-device transform of the CRD; NULL after a report. Only the
// no-prelinearization flag is passed: the CRD's own flags mean nothing to
// transform creation.
tnwColorTransform *CreateFromLab(tnwProfile *lab, tnwProfile *profile, int n, int intent)
{
    const tnwPixelFormat out = PsDeviceFormat(n);
    // A link already runs from one space to another, so it follows the Lab profile in a chain
    // instead of serving as the output profile.
    if (tnwGetProfileClass(profile) == TNW_CLASS_LINK) {
        tnwProfile *chain[2] = {lab, profile};
        return tnwCreateMultiprofileTransform(chain, 2, TNW_FORMAT_LAB_DOUBLE, out, intent,
                                              TNW_XF_NO_PRELIN);
    }
    return tnwCreateTransform(lab, TNW_FORMAT_LAB_DOUBLE, profile, out, intent, TNW_XF_NO_PRELIN);
}

int PutRenderingDictionary(PsBuffer *b, tnwProfile *profile, int intent, uint32_t flags,
                           uint32_t deviceSpace, int n)
{
    const bool link = tnwGetProfileClass(profile) == TNW_CLASS_LINK;
    // The table is indexed by Lab, so a link can supply it only when its own input side is Lab.
    if (link && tnwGetProfileSpace(profile) != TNW_SPACE_LAB) {
        tnwReportError(TNW_SEV_FATAL, "Cannot use devicelink profile for CRD creation");
        return 0;
    }
    tnwProfile *lab = tnwCreateLabIdentityProfileV4(nullptr);
    if (!lab)
        return 0;
    tnwSetICCVersion(lab, 0);
    tnwColorTransform *x = CreateFromLab(lab, profile, n, intent);
    if (!x) {
        tnwReportError(TNW_SEV_FATAL, "Cannot create transform Lab -> Profile in CRD creation");
        tnwReleaseProfile(lab);
        return 0;
    }
    // Set only when the LUT is made here. The cleanup destroys this one and leaves a LUT that came
    // with the transform to the transform.
    tnwLUT *own = nullptr;
    tnwLUT *lut = x->deviceLinkLut;
    if (!lut)
        lut = own = tnwPrecalculateTransform(x, TNW_XF_NO_PRELIN);
    int ok = 0;
    if (lut) {
        PsPrintf(b, "<<\n");
        PsPrintf(b, "/ColorRenderingType 1\n");
        // Black point detection refuses device links: their black is taken as 0.
        tnwXYZ black = {0, 0, 0};
        if (!link)
            tnwFindBlackPoint(&black, profile, intent, TNW_BLACKPOINT_D50);
        PsPutWhiteBlack(b, &black);
        PsPrintf(b, "%% Bradford Cone Space\n/MatrixPQR [0.8951 -0.7502 0.0389 0.2664 1.7135 "
                    "-0.0685 -0.1614 0.0367 1.0296 ] \n");
        PsPrintf(b, "/RangePQR [ -0.5 2 -0.5 2 -0.5 2 ]\n");
        PutTransformPQR(b, intent, flags);
        PutEncoding(b);
        // Only the grid is written to RenderTable, so input curves in the LUT would be lost. That
        // case leaves ok at 0, and the caller then returns 0 despite the text already produced.
        if (lut->flags & TNW_LUT_CURVES_IN) {
            tnwReportError(TNW_SEV_FATAL, "Internal error (prelinearization on CRD)");
        } else {
            PsPrintf(b, "/RenderTable ");
            // Empty inner marks leave one hexadecimal string for each value of the first input,
            // the layout RenderTable expects. The white fix is off for the absolute intent, which
            // keeps the sampled white.
            PsPutTable(b, lut, "<", ">\n", "", "", 0, intent != TNW_RENDER_ABSOLUTE, deviceSpace);
            // After the table come the channel count and one identity procedure per channel: for n
            // = 4, "4 {} bind dup dup dup".
            PsPrintf(b, " %d {} bind ", n);
            for (int i = 1; i < n; i++)
                PsPrintf(b, "dup ");
            PsPrintf(b, "]\n");
            PsPutIntent(b, intent);
            PsPrintf(b, ">>\n");
            if (!(flags & TNW_PS_OMIT_RESOURCE))
                PsPrintf(b, "/Current exch /ColorRendering defineresource pop\n");
            ok = 1;
        }
    }
    tnwDestroyLUT(own);
    tnwFreeTransform(x);
    tnwReleaseProfile(lab);
    // The closing comments follow only a finished dictionary whose opening header was written.
    if (ok && !(flags & TNW_PS_OMIT_RESOURCE))
        PutEndComments(b);
    return ok;
}

} // namespace

extern "C" uint32_t tnwBuildPostScriptCRDFlags(tnwProfile *profile, int intent, uint32_t flags, void *block,
                                    uint32_t capacity)
{
    if (!PsCheckIntent(intent))
        return 0;
    PsBuffer *b = PsNewBuffer(block, capacity, kPsWrapColumn);
    if (!b)
        return 0;
    if (!(flags & TNW_PS_OMIT_RESOURCE))
        PutDscHeader(b, profile);
    const uint32_t deviceClass = tnwGetProfileClass(profile);
    // The device side of a link is its output, held as its PCS; other classes name it as their own
    // space.
    const uint32_t deviceSpace =
        deviceClass == TNW_CLASS_LINK ? tnwGetProfilePCS(profile) : tnwGetProfileSpace(profile);
    const int n = tnwColorSpaceChannels(deviceSpace);
    const int ok = deviceClass == TNW_CLASS_NAMED
                       ? PutNamedColorCRD(b, profile, intent, flags, n)
                       : PutRenderingDictionary(b, profile, intent, flags, deviceSpace, n);
    // Read before the record is freed. A block that is too short is no failure: the full length
    // still comes back, and a caller can compare it with the capacity.
    const uint32_t used = b->used;
    PsFreeBuffer(b);
    return ok ? used : 0;
}

extern "C" uint32_t tnwBuildPostScriptCRD(tnwProfile *profile, int intent, void *block, uint32_t capacity)
{
    // Flags of 0 keep the resource wrapping and leave black point compensation off.
    return tnwBuildPostScriptCRDFlags(profile, intent, 0, block, capacity);
}

} // namespace tnw::detail
