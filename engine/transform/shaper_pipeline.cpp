// Shaper pipelines of a transform.
#include "transform/shaper_pipeline.h"

#include "tables/curve_interp.h"
#include "color/matrix.h"

namespace tnw::detail {

namespace {

// Builds shaper-matrices that link a gray or RGB device to XYZ, one builder for each direction.
// Each builder fills a matrix and three curves, then hands both to Finish, which makes the shaper
// and releases the curves. The helpers that fill the curves leave all three slots NULL on failure,
// and Finish turns that into a NULL result, so the builders need no separate check after them.
constexpr uint32_t kTagKTRC = TNW_SIG("kTRC");
constexpr uint32_t kTagRTRC = TNW_SIG("rTRC");
constexpr uint32_t kTagGTRC = TNW_SIG("gTRC");
constexpr uint32_t kTagBTRC = TNW_SIG("bTRC");

bool AllPresent(tnwGammaTable *const curves[3])
{
    return curves[0] && curves[1] && curves[2];
}

// Three copies of g, or NULLs when one cannot be made.
void CopyThree(const tnwGammaTable *g, tnwGammaTable *out[3])
{
    for (int i = 0; i < 3; i++)
        out[i] = tnwCopyGamma(g);
    if (!AllPresent(out))
        tnwDestroyGammaTriple(out);
}

// Fills all three slots or none: a missing tag releases the curves read before it. The reversed
// form serves the PCS-to-device side.
void ReadRgbCurves(tnwProfile *profile, bool reversed, tnwGammaTable *out[3])
{
    const uint32_t tags[3] = {kTagRTRC, kTagGTRC, kTagBTRC};
    for (int i = 0; i < 3; i++) {
        out[i] = reversed ? tnwReadReversedToneCurveTag(profile, tags[i])
                          : tnwReadToneCurveTag(profile, tags[i]);
        if (!out[i]) {
            tnwDestroyGammaTriple(out);
            return;
        }
    }
}

// Takes over the three curves and releases them whether or not a shaper results, so callers must
// not use them afterwards.
tnwShaperMatrix *Finish(const tnwMatrix3 *matrix, tnwGammaTable *curves[3], uint32_t direction)
{
    tnwShaperMatrix *shaper = AllPresent(curves) ? tnwNewShaperMatrix(matrix, curves, direction)
                                                 : nullptr;
    tnwDestroyGammaTriple(curves);
    return shaper;
}

// Reads `gray` as L* (65535 is L* 100) and fills out[0..2] with new curves of
// X / 0.9642, Y and Z / 0.8249 of (L*, 0, 0) under D50, so that white gives
// 65535 in each. The caller owns the curves; on failure (no memory, a curve
// of fewer than 2 entries) all three are NULL.
void BuildGrayLightnessCurves(const tnwGammaTable *gray, tnwGammaTable *out[3])
{
    // The slots are cleared before the first early return because callers test them to detect
    // failure.
    out[0] = out[1] = out[2] = nullptr;
    if (!gray || !_tnwCheckCurveEntries(gray->n))
        return;
    tnwCurveParams params;
    // The parameters describe the gray curve's own length, which need not match the 4096 entries
    // of the new curves.
    _tnwInitCurveParams(gray->n, &params);
    for (int i = 0; i < 3; i++)
        out[i] = tnwNewGamma(TNW_GRAY_LIGHTNESS_ENTRIES);
    if (!AllPresent(out)) {
        tnwDestroyGammaTriple(out);
        return;
    }
    for (int i = 0; i < TNW_GRAY_LIGHTNESS_ENTRIES; i++) {
        const uint16_t v = _tnwQuantizeWord(i, TNW_GRAY_LIGHTNESS_ENTRIES);
        // The gray curve's output is taken as lightness, not as linear light. A w of 32768 is L*
        // 50, whose Y is about 0.184, so the Y curve gets about 12071 there.
        const uint16_t w = _tnwInterpolateCurve16(v, gray->entries, &params);
        const tnwLab lab = {w * 100.0 / 65535.0, 0.0, 0.0};
        tnwXYZ xyz;
        tnwXYZFromLab(nullptr, &xyz, &lab);
        // With a and b at 0 the colour is neutral, so dividing X and Z by their D50 values brings
        // all three curves to the same full range.
        out[0]->entries[i] = _tnwQuickSaturateWord(xyz.X * 65535.0 / TNW_D50_X);
        out[1]->entries[i] = _tnwQuickSaturateWord(xyz.Y * 65535.0);
        out[2]->entries[i] = _tnwQuickSaturateWord(xyz.Z * 65535.0 / TNW_D50_Z);
    }
}

// The tags describe one gray or three RGB channels: a header that claims
// another space (an RGB profile labelled CMYK) would have its channels
// beyond the third silently dropped.
bool SpaceHasShaper(const tnwProfile *profile)
{
    const uint32_t space = tnwGetProfileSpace(profile);
    return space == TNW_SPACE_GRAY || space == TNW_SPACE_RGB;
}

} // namespace

extern "C" tnwShaperMatrix *tnwMakeDeviceToPcsShaper(tnwProfile *profile)
{
    tnwGammaTable *curves[3] = {};
    tnwMatrix3 matrix;
    if (!SpaceHasShaper(profile))
        return nullptr;
    if (tnwGetProfileSpace(profile) == TNW_SPACE_GRAY) {
        tnwGammaTable *g = tnwReadToneCurveTag(profile, kTagKTRC);
        if (!g)
            return nullptr;
        if (tnwGetProfilePCS(profile) == TNW_SPACE_LAB)
            BuildGrayLightnessCurves(g, curves);
        else
            CopyThree(g, curves);
        tnwDestroyGamma(g);
        // Three equal curve outputs c give XYZ = c times the illuminant.
        tnwXYZ white;
        tnwGetIlluminant(&white, profile);
        const double row[3] = {white.X / 3.0, white.Y / 3.0, white.Z / 3.0};
        for (int k = 0; k < 3; k++)
            _tnwTripleSet(&matrix.v[k], row[k], row[k], row[k]);
    } else {
        if (!tnwReadColorantMatrix(&matrix, profile))
            return nullptr;
        ReadRgbCurves(profile, false, curves);
    }
    return Finish(&matrix, curves, TNW_SHAPER_INPUT);
}

extern "C" tnwShaperMatrix *tnwMakePcsToDeviceShaper(tnwProfile *profile)
{
    tnwGammaTable *curves[3] = {};
    tnwMatrix3 matrix;
    if (!SpaceHasShaper(profile))
        return nullptr;
    if (tnwGetProfileSpace(profile) == TNW_SPACE_GRAY) {
        tnwXYZ white;
        tnwGetIlluminant(&white, profile);
        if (tnwGetProfilePCS(profile) == TNW_SPACE_LAB) {
            tnwGammaTable *g = tnwReadToneCurveTag(profile, kTagKTRC);
            if (!g)
                return nullptr;
            tnwGammaTable *lightness[3];
            BuildGrayLightnessCurves(g, lightness);
            tnwDestroyGamma(g);
            if (AllPresent(lightness))
                for (int i = 0; i < 3; i++)
                    curves[i] = tnwInvertGamma(lightness[i]->n, lightness[i]);
            tnwDestroyGammaTriple(lightness);
            if (!AllPresent(curves))
                tnwDestroyGammaTriple(curves);
        } else {
            tnwGammaTable *g = tnwReadReversedToneCurveTag(profile, kTagKTRC);
            if (!g)
                return nullptr;
            CopyThree(g, curves);
            tnwDestroyGamma(g);
        }
        // Each channel carries Y relative to the illuminant's Y.
        for (int k = 0; k < 3; k++)
            _tnwTripleSet(&matrix.v[k], 0.0, 1.0 / white.Y, 0.0);
    } else {
        tnwMatrix3 colorants;
        if (!tnwReadColorantMatrix(&colorants, profile))
            return nullptr;
        if (_tnwMatrixInvert(&colorants, &matrix) < 0)
            return nullptr;
        ReadRgbCurves(profile, true, curves);
    }
    return Finish(&matrix, curves, TNW_SHAPER_OUTPUT);
}

} // namespace tnw::detail
