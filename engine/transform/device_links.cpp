// Profiles from transforms, ink-limiting and linearization links.
#include "transform/device_links.h"

#include <cmath>
#include <cstring>

#include "icc/builtin_profiles.h"
#include "pixels/pixel_formats.h"
#include "transform/precalc.h"
#include "icc/profile.h"
#include "transform/workers.h"

namespace tnw::detail {

namespace {

constexpr uint32_t kTagA2B0 = TNW_SIG("A2B0");
constexpr uint32_t kTagB2A0 = TNW_SIG("B2A0");
constexpr uint32_t kTagWtpt = TNW_SIG("wtpt");
constexpr uint32_t kTagClrt = TNW_SIG("clrt");
constexpr uint32_t kTagClot = TNW_SIG("clot");
constexpr uint32_t kTagNcl2 = TNW_SIG("ncl2");

// The three texts of a profile made here.
struct LinkTexts {
    const char *manufacturer;
    const char *description;
    const char *model;
};

constexpr LinkTexts kTransformTexts = {"Tintwell", "Device link", "Device link"};
constexpr LinkTexts kNamedTexts = {"Tintwell", "Named color Device link", "Named color Device link"};
constexpr LinkTexts kInkLimitTexts = {TNW_BUILTIN_MANUFACTURER, "tinw ink limiting device link",
                                      "ink limiting built-in"};
constexpr LinkTexts kLinearizationTexts = {TNW_BUILTIN_MANUFACTURER, "tinw linearization device link",
                                           "linearization built-in"};

bool AddTexts(tnwProfile *profile, const LinkTexts &texts)
{
    return tnwAddTag(profile, TNW_SIG("dmnd"), texts.manufacturer) &&
           tnwAddTag(profile, TNW_SIG("desc"), texts.description) &&
           tnwAddTag(profile, TNW_SIG("dmdd"), texts.model);
}

// A new built profile with its header set, or NULL.
tnwProfile *NewLinkProfile(uint32_t deviceClass, uint32_t space, uint32_t pcs, uint32_t intent)
{
    tnwProfile *profile = _tnwNewProfile();
    if (!profile)
        return nullptr;
    tnwSetProfileClass(profile, deviceClass);
    tnwSetProfileSpace(profile, space);
    tnwSetProfilePCS(profile, pcs);
    tnwSetProfileIntent(profile, intent);
    return profile;
}

// Releases a half-built profile and the LUT made for it; always NULL.
tnwProfile *Abandon(tnwProfile *profile, tnwLUT *lut)
{
    tnwDestroyLUT(lut);
    tnwReleaseProfile(profile);
    return nullptr;
}

// The texts, the D50 media white and the LUT under `lutTag`; the LUT is
// freed in every case. NULL when a tag cannot be stored.
tnwProfile *FinishLinkProfile(tnwProfile *profile, const LinkTexts &texts, uint32_t lutTag, tnwLUT *lut)
{
    if (!AddTexts(profile, texts) || !tnwAddTag(profile, kTagWtpt, tnwD50WhiteXYZ()) ||
        !tnwAddTag(profile, lutTag, lut))
        return Abandon(profile, lut);
    tnwDestroyLUT(lut);
    return profile;
}

// Class and header spaces of a profile made from a transform, first match.
struct GuessRow {
    bool entryIsPcs, exitIsPcs;
    uint32_t deviceClass;
    bool exitFirst;  // colour space X and PCS E (the LUT goes to B2A0)
};

constexpr GuessRow kGuessRows[] = {
    {false, false, TNW_CLASS_LINK, false},
    {false, true, TNW_CLASS_INPUT, false},
    {true, true, TNW_CLASS_ABSTRACT, false},
    {true, false, TNW_CLASS_OUTPUT, true},
};

GuessRow ChooseClass(uint32_t entry, uint32_t exit, bool guess)
{
    const GuessRow link = kGuessRows[0];
    if (!guess)
        return link;
    const bool e = IsPcsSpace(entry) != 0, x = IsPcsSpace(exit) != 0;
    for (const GuessRow &row : kGuessRows)
        if (row.entryIsPcs == e && row.exitIsPcs == x)
            return row;
    return link;
}

// The 16-bit chunky format of n channels with no colour space.
constexpr tnwPixelFormat Chunky16(int n)
{
    return TNW_FMT_CHANNELS(uint32_t(n)) | TNW_FMT_SAMPLE(2);
}

// A precalculated LUT sampled again from the transform's per-pixel
// pipeline, white-fixed as creation fixes it. Used in place of a LUT whose
// 8-bit tables have folded its input curves away: stored as a tag, such a
// LUT would lose the prelinearization its grid stands on.
tnwLUT *PrecalculateAgain(tnwColorTransform *xform)
{
    tnwLUT *held = xform->deviceLinkLut;
    const tnwTransformWorker worker = xform->worker;
    const tnwFastLoop fastLoop = xform->fastLoop;  // the sampling re-chooses it
    xform->deviceLinkLut = nullptr;
    xform->worker = RunPipelineTransform;
    tnwLUT *lut = tnwPrecalculateTransform(xform, xform->flags);
    if (lut && xform->intent != TNW_RENDER_ABSOLUTE && !(xform->flags & TNW_XF_NO_WHITE_FIX)) {
        xform->deviceLinkLut = lut;
        _tnwFixWhiteOnLUT(xform);
    }
    xform->deviceLinkLut = held;
    xform->worker = worker;
    xform->fastLoop = fastLoop;
    return lut;
}

// Copies a colorant table of `from` into `to` as `as`; true when there is
// none or it was stored.
bool CopyColorantTable(tnwProfile *to, uint32_t as, tnwProfile *from, uint32_t signature)
{
    if (!from || !tnwHasTag(from, signature))
        return true;
    tnwNamedColorList *list = tnwLoadColorantTable(from, signature);
    if (!list)
        return true;  // unreadable: reported by the reader, left out
    const bool ok = tnwAddTag(to, as, list) != 0;
    tnwDestroyNamedColorList(list);
    return ok;
}

tnwProfile *DeviceLinkFromTransform(tnwColorTransform *xform, uint32_t flags)
{
    tnwLUT *made = nullptr;
    const tnwLUT *lut = xform->deviceLinkLut;
    if (!lut)
        lut = made = tnwPrecalculateTransform(xform, flags);
    else if (lut->gridParams.grid8)
        lut = made = PrecalculateAgain(xform);
    if (!lut)
        return nullptr;

    const uint32_t entry = xform->entrySpace, exit = xform->exitSpace;
    const GuessRow row = ChooseClass(entry, exit, (flags & TNW_XF_GUESS_CLASS) != 0);
    tnwProfile *profile = NewLinkProfile(row.deviceClass, row.exitFirst ? exit : entry,
                                         row.exitFirst ? entry : exit, uint32_t(xform->intent));
    if (!profile)
        return Abandon(nullptr, made);
    if (!AddTexts(profile, kTransformTexts) || !tnwAddTag(profile, kTagWtpt, tnwD50WhiteXYZ()) ||
        !tnwAddTag(profile, row.exitFirst ? kTagB2A0 : kTagA2B0, lut))
        return Abandon(profile, made);
    tnwDestroyLUT(made);

    // Colorants: the input's own, and the output's (a device link's output
    // colorants are its clot).
    tnwProfile *output = xform->outputProfile;
    const uint32_t outputTable =
        output && tnwGetProfileClass(output) == TNW_CLASS_LINK ? kTagClot : kTagClrt;
    if (!CopyColorantTable(profile, kTagClrt, xform->inputProfile, kTagClrt) ||
        !CopyColorantTable(profile, kTagClot, output, outputTable))
        return Abandon(profile, nullptr);
    return profile;
}

// The named colours of the transform with the device values it gives them.
tnwProfile *NamedColorsFromTransform(tnwColorTransform *xform)
{
    tnwProfile *input = xform->inputProfile;
    tnwProfile *profile = NewLinkProfile(TNW_CLASS_NAMED, xform->exitSpace, tnwGetProfilePCS(input),
                                         uint32_t(xform->intent));
    if (!profile)
        return nullptr;
    tnwXYZ white;
    tnwGetMediaWhitePoint(&white, input);
    if (!tnwAddTag(profile, kTagWtpt, &white) || !AddTexts(profile, kNamedTexts))
        return Abandon(profile, nullptr);

    const int n = tnwCountNamedColors(xform);
    const int channels = tnwColorSpaceChannels(xform->exitSpace);
    tnwNamedColorList *list = tnwCreateNamedColorList(n);
    if (!list)
        return Abandon(profile, nullptr);
    const tnwNamedColorList *source = xform->namedColors;
    list->colorantCount = uint32_t(channels);
    std::memcpy(list->prefix, source->prefix, sizeof list->prefix);
    std::memcpy(list->suffix, source->suffix, sizeof list->suffix);

    // The device values go through 16-bit formatters of our own, whatever
    // formats the caller gave the transform; its own are put back after.
    tnwPixelFormat inputFormat, outputFormat;
    tnwPixelReader reader;
    tnwPixelWriter writer;
    tnwQueryFormatters(xform, &inputFormat, &reader, &outputFormat, &writer);
    tnwInstallFormatters(xform, TYPE_NAMED_COLOR_INDEX,
                         _tnwSelectPixelReader(xform, TYPE_NAMED_COLOR_INDEX), Chunky16(channels),
                         _tnwSelectPixelWriter(xform, Chunky16(channels)));
    for (int i = 0; i < n; i++) {
        tnwNamedColorEntry &e = list->entries[i];
        std::memcpy(e.name, source->entries[i].name, sizeof e.name);
        std::memcpy(e.pcs, source->entries[i].pcs, sizeof e.pcs);
        const uint16_t index = uint16_t(i);
        uint16_t device[TNW_MAX_CHANNELS] = {};
        tnwApplyTransform(xform, &index, device, 1);
        std::memcpy(e.colorants, device, sizeof e.colorants);
    }
    tnwInstallFormatters(xform, inputFormat, reader, outputFormat, writer);

    const bool ok = tnwAddTag(profile, kTagNcl2, list) != 0;
    tnwDestroyNamedColorList(list);
    if (!ok)
        return Abandon(profile, nullptr);
    return profile;
}

} // namespace

int LimitInkSampler(uint16_t in[16], uint16_t out[16], void *cargo)
{
    const double limit = *static_cast<const double *>(cargo) * TNW_INK_PERCENT_UNIT;
    const double cmy = double(in[0]) + double(in[1]) + double(in[2]);
    const double sum = cmy + double(in[3]);
    double ratio = 1.0;
    if (sum > limit) {
        // Nothing but black over the limit: black is kept, so CMY go.
        ratio = cmy > 0.0 ? 1.0 - (sum - limit) / cmy : 0.0;
        if (ratio < 0.0)
            ratio = 0.0;
    }
    for (int i = 0; i < 3; i++)
        out[i] = uint16_t(std::floor(in[i] * ratio + 0.5));
    out[3] = in[3];
    return 1;
}

extern "C" tnwProfile *tnwProfileFromTransform(tnwColorTransform *xform, uint32_t flags)
{
    if (!xform)
        return nullptr;
    if (xform->inputProfile && tnwGetProfileClass(xform->inputProfile) == TNW_CLASS_NAMED &&
        xform->namedColors)
        return NamedColorsFromTransform(xform);
    return DeviceLinkFromTransform(xform, flags);
}

extern "C" tnwProfile *tnwCreateInkLimitingLink(uint32_t space, double limit)
{
    if (space != TNW_SPACE_CMYK) {
        tnwReportError(TNW_SEV_FATAL, "InkLimiting: Only CMYK currently supported");
        return nullptr;
    }
    if (limit < 0.0 || limit > TNW_INK_LIMIT_MAX) {
        tnwReportError(TNW_SEV_WARNING, "InkLimiting: Limit should be between 0..400");
        limit = limit < 0.0 ? 0.0 : TNW_INK_LIMIT_MAX;
    }
    tnwProfile *profile = NewLinkProfile(TNW_CLASS_LINK, TNW_SPACE_CMYK, TNW_SPACE_CMYK,
                                         TNW_RENDER_PERCEPTUAL);
    if (!profile)
        return nullptr;
    const int channels = tnwColorSpaceChannels(TNW_SPACE_CMYK);
    tnwLUT *lut = tnwAllocLUT();
    if (!lut || !tnwAttachLUTGrid(lut, TNW_INK_LIMIT_POINTS, channels, channels) ||
        !tnwSampleLUTGrid(lut, LimitInkSampler, &limit, 0))
        return Abandon(profile, lut);
    return FinishLinkProfile(profile, kInkLimitTexts, kTagA2B0, lut);
}

extern "C" tnwProfile *tnwCreateLinearizationLink(uint32_t space, tnwGammaTable *const curves[])
{
    if (!curves)
        return nullptr;
    tnwProfile *profile = NewLinkProfile(TNW_CLASS_LINK, space, space, TNW_RENDER_PERCEPTUAL);
    if (!profile)
        return nullptr;
    const int channels = tnwColorSpaceChannels(space);
    tnwLUT *lut = tnwAllocLUT();
    if (!lut)
        return Abandon(profile, nullptr);
    // The curve set is sized from the channel counts; there is no grid.
    lut->inputs = channels;
    lut->outputs = channels;
    if (!tnwAttachLUTCurves(lut, curves, TNW_LUT_SET_IN))
        return Abandon(profile, lut);
    return FinishLinkProfile(profile, kLinearizationTexts, kTagA2B0, lut);
}

} // namespace tnw::detail
