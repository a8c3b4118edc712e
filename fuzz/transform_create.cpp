// Fuzz target: builds transforms from a hostile profile to and from the
// built-in sRGB and Lab identity profiles (precalculated and per pixel, with
// black point compensation and as a proof), runs a few pixels through each,
// and detects its black points. The first byte picks the flags and intent
// (unless bit 7 is set, grids get 5 points; bit 6 adds a proofing run); the rest is the profile.
// Creation must refuse what it cannot run; whatever it accepts must run
// without a read outside a grid or an overflow.
#include <cstdint>
#include <cstring>

#include "tintwell.h"

namespace {

constexpr uint32_t kFlagChoices[] = {
    0,
    TNW_XF_NO_PRECALC,
    TNW_XF_BPC,
    TNW_XF_NO_CACHE | TNW_XF_LOWRES,
    TNW_XF_NO_PRECALC | TNW_XF_BPC,
    TNW_XF_SHAPER_INPUT | TNW_XF_SHAPER_OUTPUT,
    TNW_XF_GRID_SIZE(3),
    TNW_XF_NO_PRELIN | TNW_XF_NO_WHITE_FIX,
};

// 16-bit chunky pixels with no colour space, so any profile space fits.
constexpr tnwPixelFormat Chunky16(int channels)
{
    return TNW_FMT_CHANNELS(uint32_t(channels)) | TNW_FMT_SAMPLE(2);
}

void Run(tnwColorTransform *x)
{
    if (!x)
        return;
    uint16_t in[4 * 16], out[4 * 16];
    static const uint16_t probes[4] = {0, 0x7FFF, 0xFF00, 0xFFFF};
    for (int p = 0; p < 4; p++)
        for (int c = 0; c < 16; c++)
            in[16 * p + c] = uint16_t(probes[p] ^ (c * 0x1111));
    // Both buffers hold 16 channels per pixel, the most a format can name.
    tnwApplyTransform(x, in, out, 1);
    tnwFreeTransform(x);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tnwSetErrorAction(TNW_ONERROR_SILENT);
    if (size < 1)
        return 0;
    uint32_t flags = kFlagChoices[data[0] % (sizeof kFlagChoices / sizeof kFlagChoices[0])];
    // Small grids keep runs fast; the high bit keeps the chosen resolution.
    if (!(data[0] & 0x80) && !(flags & TNW_XF_GRID_SIZE_MASK))
        flags |= TNW_XF_GRID_SIZE(5);
    const int intent = (data[0] >> 3) & 3;
    tnwProfile *p = tnwOpenMemoryProfile(data + 1, size - 1);
    if (!p)
        return 0;
    tnwProfile *srgb = tnwCreateSRGBVirtualProfile();
    tnwProfile *lab = tnwCreateLabIdentityProfile(nullptr);
    const int channels = tnwColorSpaceChannels(tnwGetProfileSpace(p));
    const tnwPixelFormat device = Chunky16(channels);
    const tnwPixelFormat pcs16 = Chunky16(3);
    if (srgb && lab) {
        Run(tnwCreateTransform(p, device, lab, pcs16, intent, flags));
        Run(tnwCreateTransform(lab, pcs16, p, device, intent, flags));
        Run(tnwCreateTransform(srgb, pcs16, p, device, intent, flags));
        Run(tnwCreateTransform(p, device, srgb, pcs16, intent, flags));
        Run(tnwCreateTransform(p, TYPE_NAMED_COLOR_INDEX, nullptr, device, intent, flags));
        // Proof and gamut grids sample hundreds of thousands of nodes: only
        // when bit 6 asks for them.
        if (data[0] & 0x40)
            Run(tnwCreateTransformWithProof(srgb, pcs16, srgb, pcs16, p, intent, intent,
                                            flags | TNW_XF_SOFT_PROOF | TNW_XF_GAMUT_CHECK));
        // A device link: the profile alone.
        Run(tnwCreateTransform(p, device, nullptr, Chunky16(tnwColorSpaceChannels(tnwGetProfilePCS(p))),
                               intent, flags));
    }
    tnwXYZ black;
    tnwFindBlackPoint(&black, p, intent, 0);
    tnwFindBlackPoint(&black, p, intent, TNW_BLACKPOINT_D50);
    tnwReleaseProfile(lab);
    tnwReleaseProfile(srgb);
    tnwReleaseProfile(p);
    return 0;
}
