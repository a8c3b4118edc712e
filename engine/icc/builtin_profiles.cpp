// Built-in profiles: null output, gray and RGB display, sRGB, XYZ and Lab
// identities, and the abstract brightness/contrast/hue/saturation/white
// balance profile.
#include "icc/builtin_profiles.h"

#include <cmath>

#include "icc/profile.h"
#include "icc/profile_reader.h"

namespace tnw::detail {

const tnwPrimaryChromaticities TNW_SRGB_PRIMARIES = {
    {0.64, 0.33, 1.0},
    {0.30, 0.60, 1.0},
    {0.15, 0.06, 1.0},
};

namespace {

constexpr int kSRGBKelvin = 6504;
constexpr int kSRGBCurveEntries = 1024;
constexpr int kMinBCHSWPoints = 2;

// The three texts of a built-in profile.
struct BuiltinTexts {
    const char *description;
    const char *model;
};

constexpr BuiltinTexts kGrayTexts = {"tinw gray virtual profile", "gray built-in"};
constexpr BuiltinTexts kBCHSWTexts = {"tinw BCHSW abstract profile", "BCHSW built-in"};
constexpr BuiltinTexts kRGBTexts = {"tinw RGB virtual profile", "rgb built-in"};
constexpr BuiltinTexts kSRGBTexts = {"sRGB built-in", "sRGB built-in"};
constexpr BuiltinTexts kXYZTexts = {"tinw XYZ identity", "XYZ built-in"};
constexpr BuiltinTexts kLabTexts = {"tinw Lab identity", "Lab built-in"};
constexpr BuiltinTexts kLabV4Texts = {"tinw Lab identity v4", "Lab v4 built-in"};

// dmnd, desc and dmdd, added (or replaced in place) in that order.
bool AddTexts(tnwProfile *profile, const BuiltinTexts &texts)
{
    return tnwAddTag(profile, TNW_SIG("dmnd"), TNW_BUILTIN_MANUFACTURER) &&
           tnwAddTag(profile, TNW_SIG("desc"), texts.description) &&
           tnwAddTag(profile, TNW_SIG("dmdd"), texts.model);
}

// Sets the header fields, then the media points as an opened profile
// without white or black point tags would have them (D50, black, identity
// adaptation): a zero-filled record would otherwise claim a white of 0.
void SetHeader(tnwProfile *profile, uint32_t deviceClass, uint32_t space, uint32_t pcs)
{
    tnwSetProfileClass(profile, deviceClass);
    tnwSetProfileSpace(profile, space);
    tnwSetProfilePCS(profile, pcs);
    tnwSetProfileIntent(profile, TNW_RENDER_PERCEPTUAL);
    SetupMediaPoints(profile);
}

// A white point the constructors can use: y above 0, every value finite.
bool UsableWhite(const tnwxyY *white)
{
    return std::isfinite(white->x) && std::isfinite(white->y) && std::isfinite(white->Y) && white->y > 0;
}

// Releases a half-built profile; always NULL, for the caller's return.
tnwProfile *Abandon(tnwProfile *profile)
{
    tnwReleaseProfile(profile);
    return nullptr;
}

// Stores `lut` under each signature, then frees it. False when any store fails.
bool AddLUTAndFree(tnwProfile *profile, tnwLUT *lut, const uint32_t signatures[], int count)
{
    bool ok = lut != nullptr;
    for (int i = 0; ok && i < count; i++)
        ok = tnwAddTag(profile, signatures[i], lut) != 0;
    tnwDestroyLUT(lut);
    return ok;
}

// A display profile of `space` on the XYZ PCS with its texts and, when one
// is given, its media white. NULL when any step fails.
tnwProfile *NewDisplayProfile(uint32_t space, const BuiltinTexts &texts, const tnwxyY *white)
{
    tnwProfile *profile = _tnwNewProfile();
    if (!profile)
        return nullptr;
    SetHeader(profile, TNW_CLASS_DISPLAY, space, TNW_SPACE_XYZ);
    if (!AddTexts(profile, texts))
        return Abandon(profile);
    if (white) {
        tnwXYZ xyz;
        tnwXYZFromxyY(&xyz, white);
        if (!tnwAddTag(profile, TNW_SIG("wtpt"), &xyz))
            return Abandon(profile);
    }
    return profile;
}

// The identity profiles start from the RGB display profile with a white and
// nothing else, then become abstract profiles of `space`.
tnwProfile *NewIdentityBase(const tnwxyY *white, uint32_t space, const BuiltinTexts &texts)
{
    tnwProfile *profile = tnwCreateRGBVirtualProfile(white, nullptr, nullptr);
    if (!profile)
        return nullptr;
    tnwSetProfileClass(profile, TNW_CLASS_ABSTRACT);
    tnwSetProfileSpace(profile, space);
    tnwSetProfilePCS(profile, space);
    if (!AddTexts(profile, texts))
        return Abandon(profile);
    return profile;
}

// What BCHSWAdjustSampler needs for every node.
struct BCHSWCargo {
    double brightness;
    double contrast;
    double hue;
    double saturation;
    tnwXYZ sourceWhite;
    tnwXYZ destWhite;
};

int BCHSWAdjustSampler(uint16_t in[16], uint16_t out[16], void *cargo)
{
    const BCHSWCargo *c = static_cast<const BCHSWCargo *>(cargo);
    tnwLab lab;
    tnwLCh lch;
    tnwDecodeLab(&lab, in);
    tnwLChFromLab(&lch, &lab);
    lch.L = lch.L * c->contrast + c->brightness;
    lch.C = lch.C + c->saturation;
    lch.h = lch.h + c->hue;
    tnwLabFromLCh(&lab, &lch);
    tnwXYZ xyz;
    tnwXYZFromLab(&c->sourceWhite, &xyz, &lab);
    tnwLabFromXYZ(&c->destWhite, &lab, &xyz);
    tnwEncodeLab(out, &lab);
    return 1;
}

// The XYZ (Y = 1) of the daylight white at `kelvin`; false after the
// temperature routine's report.
bool DaylightWhite(int kelvin, tnwXYZ *white)
{
    tnwxyY xyY;
    if (!tnwWhitePointFromTemp(kelvin, &xyY))
        return false;
    xyY.Y = 1.0;
    tnwXYZFromxyY(white, &xyY);
    return true;
}

} // namespace

int IsPcsSpace(uint32_t space)
{
    return space == TNW_SPACE_XYZ || space == TNW_SPACE_LAB;
}

namespace {

// A LUT of 3 inputs and 3 outputs with no stage, which evaluates as the
// identity; NULL when memory runs out (unreported). Freed with tnwDestroyLUT.
tnwLUT *NewPassThroughLUT()
{
    tnwLUT *lut = tnwAllocLUT();
    if (!lut)
        return nullptr;
    lut->inputs = 3;
    lut->outputs = 3;
    return lut;
}

} // namespace

extern "C" tnwProfile *tnwCreateNullOutputProfile()
{
    tnwProfile *profile = _tnwNewProfile();
    if (!profile)
        return nullptr;
    SetHeader(profile, TNW_CLASS_OUTPUT, TNW_SPACE_GRAY, TNW_SPACE_LAB);

    tnwLUT *lut = tnwAllocLUT();
    tnwGammaTable *curve = tnwNewGamma(2);
    bool ok = lut && curve;
    if (ok) {
        curve->entries[0] = 0;
        curve->entries[1] = 0;
        // The curve set is sized from the channel counts.
        lut->inputs = 3;
        lut->outputs = 1;
        tnwGammaTable *const curves[1] = {curve};
        ok = tnwAttachLUTCurves(lut, curves, TNW_LUT_SET_OUT) != nullptr;
    }
    tnwDestroyGamma(curve);
    static const uint32_t kB2A0[] = {TNW_SIG("B2A0")};
    if (!ok) {
        tnwDestroyLUT(lut);
        return Abandon(profile);
    }
    if (!AddLUTAndFree(profile, lut, kB2A0, 1))
        return Abandon(profile);
    return profile;
}

extern "C" tnwProfile *tnwCreateGrayVirtualProfile(const tnwxyY *white, const tnwGammaTable *curve)
{
    if (white && !UsableWhite(white))
        return nullptr;
    tnwProfile *profile = NewDisplayProfile(TNW_SPACE_GRAY, kGrayTexts, white);
    if (!profile)
        return nullptr;
    if (curve && !tnwAddTag(profile, TNW_SIG("kTRC"), curve))
        return Abandon(profile);
    return profile;
}

extern "C" tnwProfile *tnwCreateRGBVirtualProfile(const tnwxyY *white, const tnwPrimaryChromaticities *primaries,
                                       tnwGammaTable *const curves[3])
{
    if (white && !UsableWhite(white))
        return nullptr;
    if (curves && (!curves[0] || !curves[1] || !curves[2]))
        return nullptr;
    tnwProfile *profile = NewDisplayProfile(TNW_SPACE_RGB, kRGBTexts, white);
    if (!profile)
        return nullptr;
    if (white && primaries) {
        tnwxyY unitWhite = *white;
        unitWhite.Y = 1.0;
        tnwMatrix3 m;
        if (!tnwPrimariesToMatrix(&m, &unitWhite, primaries))
            return Abandon(profile);
        tnwMatrixWhiteToD50(&m, &unitWhite);
        // Column k of the matrix is the XYZ of primary k.
        const tnwXYZ red = {m.v[0].n[0], m.v[1].n[0], m.v[2].n[0]};
        const tnwXYZ green = {m.v[0].n[1], m.v[1].n[1], m.v[2].n[1]};
        const tnwXYZ blue = {m.v[0].n[2], m.v[1].n[2], m.v[2].n[2]};
        if (!tnwAddTag(profile, TNW_SIG("rXYZ"), &red) || !tnwAddTag(profile, TNW_SIG("bXYZ"), &blue) ||
            !tnwAddTag(profile, TNW_SIG("gXYZ"), &green))
            return Abandon(profile);
    }
    if (curves) {
        if (!tnwAddTag(profile, TNW_SIG("rTRC"), curves[0]) || !tnwAddTag(profile, TNW_SIG("gTRC"), curves[1]) ||
            !tnwAddTag(profile, TNW_SIG("bTRC"), curves[2]))
            return Abandon(profile);
    }
    if (primaries && !tnwAddTag(profile, TNW_SIG("chrm"), primaries))
        return Abandon(profile);
    return profile;
}

extern "C" tnwProfile *tnwCreateSRGBVirtualProfile()
{
    tnwxyY white;
    if (!tnwWhitePointFromTemp(kSRGBKelvin, &white))
        return nullptr;
    // IEC 61966-2.1: Y = ((X + 0.055) / 1.055)^2.4 above 0.04045, X / 12.92 below.
    const double params[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    tnwGammaTable *curve = tnwNewParametricGamma(kSRGBCurveEntries, 4, params);
    if (!curve)
        return nullptr;
    tnwGammaTable *const curves[3] = {curve, curve, curve};
    tnwProfile *profile = tnwCreateRGBVirtualProfile(&white, &TNW_SRGB_PRIMARIES, curves);
    tnwDestroyGamma(curve);
    if (!profile)
        return nullptr;
    if (!AddTexts(profile, kSRGBTexts))
        return Abandon(profile);
    return profile;
}

extern "C" tnwProfile *tnwCreateXYZIdentityProfile()
{
    tnwProfile *profile = NewIdentityBase(tnwD50WhitexyY(), TNW_SPACE_XYZ, kXYZTexts);
    if (!profile)
        return nullptr;
    static const uint32_t kTags[] = {TNW_SIG("A2B0"), TNW_SIG("B2A0"), TNW_SIG("pre0")};
    if (!AddLUTAndFree(profile, NewPassThroughLUT(), kTags, 3))
        return Abandon(profile);
    return profile;
}

extern "C" tnwProfile *tnwCreateLabIdentityProfile(const tnwxyY *white)
{
    tnwProfile *profile = NewIdentityBase(white ? white : tnwD50WhitexyY(), TNW_SPACE_LAB, kLabTexts);
    if (!profile)
        return nullptr;
    static const uint32_t kTags[] = {TNW_SIG("A2B0"), TNW_SIG("B2A0")};
    if (!AddLUTAndFree(profile, NewPassThroughLUT(), kTags, 2))
        return Abandon(profile);
    return profile;
}

extern "C" tnwProfile *tnwCreateLabIdentityProfileV4(const tnwxyY *white)
{
    tnwProfile *profile = tnwCreateRGBVirtualProfile(white ? white : tnwD50WhitexyY(), nullptr, nullptr);
    if (!profile)
        return nullptr;
    tnwSetICCVersion(profile, TNW_VERSION_4);
    tnwSetProfileClass(profile, TNW_CLASS_ABSTRACT);
    tnwSetProfileSpace(profile, TNW_SPACE_LAB);
    tnwSetProfilePCS(profile, TNW_SPACE_LAB);
    if (!AddTexts(profile, kLabV4Texts))
        return Abandon(profile);

    tnwLUT *lut = NewPassThroughLUT();
    if (!lut)
        return Abandon(profile);
    // A2B0 hands version 2 Lab to the PCS; B2A0 takes it back to version 4,
    // so a transform from this profile to itself is the identity.
    lut->flags = TNW_LUT_OUT_V4_TO_V2;
    bool ok = tnwAddTag(profile, TNW_SIG("A2B0"), lut) != 0;
    lut->flags = TNW_LUT_IN_V2_TO_V4;
    ok = ok && tnwAddTag(profile, TNW_SIG("B2A0"), lut) != 0;
    tnwDestroyLUT(lut);
    if (!ok)
        return Abandon(profile);
    return profile;
}

extern "C" tnwProfile *tnwCreateBCHSWProfile(int points, double brightness, double contrast, double hue,
                                  double saturation, int sourceKelvin, int destKelvin)
{
    if (points < kMinBCHSWPoints) {
        tnwReportError(TNW_SEV_FATAL, "tnwCreateBCHSWProfile: %d grid points, at least 2 needed", points);
        return nullptr;
    }
    BCHSWCargo cargo = {brightness, contrast, hue, saturation, {}, {}};
    if (!DaylightWhite(sourceKelvin, &cargo.sourceWhite) || !DaylightWhite(destKelvin, &cargo.destWhite))
        return nullptr;

    tnwProfile *profile = _tnwNewProfile();
    if (!profile)
        return nullptr;
    SetHeader(profile, TNW_CLASS_ABSTRACT, TNW_SPACE_LAB, TNW_SPACE_LAB);

    tnwLUT *lut = tnwAllocLUT();
    if (!lut)
        return Abandon(profile);
    if (!tnwAttachLUTGrid(lut, points, 3, 3) || !tnwSampleLUTGrid(lut, BCHSWAdjustSampler, &cargo, 0)) {
        tnwDestroyLUT(lut);
        return Abandon(profile);
    }
    static const uint32_t kA2B0[] = {TNW_SIG("A2B0")};
    if (!AddTexts(profile, kBCHSWTexts) || !tnwAddTag(profile, TNW_SIG("wtpt"), tnwD50WhiteXYZ())) {
        tnwDestroyLUT(lut);
        return Abandon(profile);
    }
    if (!AddLUTAndFree(profile, lut, kA2B0, 1))
        return Abandon(profile);
    return profile;
}

} // namespace tnw::detail
