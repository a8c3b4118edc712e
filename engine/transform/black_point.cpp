// Black point detection.
#include "transform/black_point.h"

#include "icc/profile_reader.h"
#include "transform/transform.h"

namespace tnw::detail {

namespace {

constexpr tnwPixelFormat kCmyk16Format = TNW_FMT_SPACE(TNW_PIXEL_CMYK) | TNW_FMT_CHANNELS(4) |
                                         TNW_FMT_SAMPLE(2);

void Clear(tnwXYZ *black)
{
    black->X = black->Y = black->Z = 0.0;
}

// Lighter than L* 50 becomes L* 50; the black is always neutral.
void LimitBlack(tnwLab *lab)
{
    if (lab->L > TNW_BLACK_MAX_LIGHTNESS)
        lab->L = TNW_BLACK_MAX_LIGHTNESS;
    lab->a = lab->b = 0.0;
}

// A D50-relative black, adapted to the profile's media white unless `d50`.
void Finish(tnwXYZ *black, const tnwXYZ *d50Black, const tnwProfile *profile, bool d50)
{
    if (d50) {
        *black = *d50Black;
        return;
    }
    tnwXYZ white;
    tnwGetMediaWhitePoint(&white, profile);
    tnwAdaptXYZ(black, tnwD50WhiteXYZ(), &white, d50Black);
}

void FinishFromLab(tnwXYZ *black, tnwLab lab, const tnwProfile *profile, bool d50)
{
    LimitBlack(&lab);
    tnwXYZ xyz;
    tnwXYZFromLab(nullptr, &xyz, &lab);
    Finish(black, &xyz, profile, d50);
}

// Relative colorimetric black of a CMYK output profile: Lab black to CMYK
// through the perceptual table, and back through the colorimetric one.
int BlackPointByRoundTrip(tnwProfile *profile, tnwXYZ *black, uint32_t flags)
{
    // Without both perceptual tables the trial transforms would fail with a
    // fatal report; the fallback is the general method's answer of nothing.
    if (!tnwProfileSupportsIntent(profile, TNW_RENDER_PERCEPTUAL, TNW_DIR_INPUT) ||
        !tnwProfileSupportsIntent(profile, TNW_RENDER_PERCEPTUAL, TNW_DIR_OUTPUT))
        return 0;
    tnwProfile *lab = tnwCreateLabIdentityProfile(nullptr);
    if (!lab)
        return 0;
    tnwColorTransform *toDevice = tnwCreateTransform(lab, TNW_FORMAT_LAB_DOUBLE, profile,
                                                     kCmyk16Format, TNW_RENDER_PERCEPTUAL,
                                                     TNW_XF_NO_PRECALC);
    tnwColorTransform *toLab = toDevice ? tnwCreateTransform(profile, kCmyk16Format, lab,
                                                             TNW_FORMAT_LAB_DOUBLE,
                                                             TNW_RENDER_RELATIVE,
                                                             TNW_XF_NO_PRECALC)
                                        : nullptr;
    int found = 0;
    if (toDevice && toLab) {
        tnwLab start = {0.0, 0.0, 0.0}, result;
        uint16_t cmyk[TNW_MAX_CHANNELS] = {};
        tnwApplyTransform(toDevice, &start, cmyk, 1);
        tnwApplyTransform(toLab, cmyk, &result, 1);
        FinishFromLab(black, result, profile, (flags & TNW_BLACKPOINT_D50) != 0);
        found = 1;
    }
    tnwFreeTransform(toDevice);
    tnwFreeTransform(toLab);
    tnwReleaseProfile(lab);
    return found;
}

// The general method: the profile's device black sent through a transform to
// Lab at `intent`, limited to L* 50 and made neutral, then adapted from D50 to
// the media white unless the intent is absolute or flags hold
// TNW_BLACKPOINT_D50. 1, or 0 with (0, 0, 0).
int BlackPointByTransform(tnwProfile *profile, int intent, tnwXYZ *black, uint32_t flags)
{
    Clear(black);
    if (!tnwProfileSupportsIntent(profile, intent, TNW_DIR_INPUT))
        return 0;
    const uint16_t *deviceBlack = nullptr;
    int channels = 0;
    if (!tnwColorSpaceWhiteBlack(tnwGetProfileSpace(profile), nullptr, &deviceBlack, &channels))
        return 0;

    tnwProfile *lab = tnwCreateLabIdentityProfile(nullptr);
    if (!lab)
        return 0;
    const tnwPixelFormat input = TNW_FMT_CHANNELS(uint32_t(channels)) | TNW_FMT_SAMPLE(2);
    tnwColorTransform *xform = tnwCreateTransform(profile, input, lab, TNW_FORMAT_LAB_DOUBLE,
                                                  intent, TNW_XF_NO_PRECALC);
    int found = 0;
    if (xform) {
        uint16_t device[TNW_MAX_CHANNELS] = {};
        for (int i = 0; i < channels; i++)
            device[i] = deviceBlack[i];
        tnwLab result;
        tnwApplyTransform(xform, device, &result, 1);
        FinishFromLab(black, result, profile,
                      intent == TNW_RENDER_ABSOLUTE || (flags & TNW_BLACKPOINT_D50));
        found = 1;
    }
    tnwFreeTransform(xform);
    tnwReleaseProfile(lab);
    return found;
}

} // namespace

extern "C" int tnwFindBlackPoint(tnwXYZ *black, tnwProfile *profile, int intent, uint32_t flags)
{
    Clear(black);
    const bool v4 = tnwGetICCVersion(profile) >= TNW_VERSION_4;
    if (v4 && (intent == TNW_RENDER_PERCEPTUAL || intent == TNW_RENDER_SATURATION)) {
        // A shaper-matrix profile is measured through its colorimetric tags,
        // always relative to its medium.
        if (_tnwHasShaperTags(profile))
            return BlackPointByTransform(profile, TNW_RENDER_RELATIVE, black, 0);
        Finish(black, &TNW_PERCEPTUAL_BLACK, profile, (flags & TNW_BLACKPOINT_D50) != 0);
        return 1;
    }
    if (intent == TNW_RENDER_RELATIVE && tnwGetProfileClass(profile) == TNW_CLASS_OUTPUT &&
        tnwGetProfileSpace(profile) == TNW_SPACE_CMYK) {
        const int found = BlackPointByRoundTrip(profile, black, flags);
        if (!found)
            Clear(black);
        return found;
    }
    return BlackPointByTransform(profile, intent, black, flags);
}

} // namespace tnw::detail
