// Multiprofile transforms.
#include "transform/multiprofile.h"

#include <cstring>

#include "icc/builtin_profiles.h"
#include "icc/named_colors.h"
#include "tables/grid_sampler.h"
#include "transform/precalc.h"
#include "transform/prelinearization.h"
#include "transform/workers.h"

namespace tnw::detail {

namespace {

constexpr uint32_t kTagNcl2 = TNW_SIG("ncl2");

// The 16-bit chunky format of n channels with no colour space.
constexpr tnwPixelFormat Chunky16(int n)
{
    return TNW_FMT_CHANNELS(uint32_t(n)) | TNW_FMT_SAMPLE(2);
}

// Everything a chain build holds; whatever is still held when it goes out
// of scope is released, so every failure path leaves nothing behind.
struct ChainBuild {
    tnwColorTransform *container = nullptr;
    tnwProfile *lab = nullptr;
    tnwProfile *xyz = nullptr;
    tnwLUT *lut = nullptr;
    tnwColorTransform *steps[TNW_MAX_CHAIN_PROFILES + 1] = {};  // NULL-terminated
    int count = 0;

    ChainBuild() = default;
    ChainBuild(const ChainBuild &) = delete;
    ChainBuild &operator=(const ChainBuild &) = delete;
    ~ChainBuild()
    {
        while (count > 0)
            tnwFreeTransform(steps[--count]);
        tnwDestroyLUT(lut);
        tnwReleaseProfile(xyz);
        tnwReleaseProfile(lab);
        tnwFreeTransform(container);
    }

    // Hands the container to the caller.
    tnwColorTransform *TakeContainer()
    {
        tnwColorTransform *x = container;
        container = nullptr;
        return x;
    }

    tnwProfile *IdentityOf(uint32_t space) const { return space == TNW_SPACE_LAB ? lab : xyz; }
};

bool IsNamed(const tnwProfile *p) { return tnwGetProfileClass(p) == TNW_CLASS_NAMED; }
bool IsLink(const tnwProfile *p) { return tnwGetProfileClass(p) == TNW_CLASS_LINK; }

// Appends the colours of `profile`'s ncl2 tag to the transform's list. The
// tag is read into a list of its own first: the tag reader replaces, rather
// than extends, a list when the profile was built in memory. A list whose
// prefix, suffix or device count differs from the transform's cannot join
// it: false after the report, as when a further list is read.
bool AppendNamedColors(tnwColorTransform *xform, tnwProfile *profile)
{
    tnwColorTransform scratch = {};
    scratch.namedColors = tnwCreateNamedColorList(0);
    if (!scratch.namedColors)
        return false;
    tnwReadNamedColorTag(&scratch, profile, kTagNcl2);
    const tnwNamedColorList *found = scratch.namedColors;
    bool ok = found->count == 0 ||
              _tnwNamedColorListAccepts(xform->namedColors, found->prefix, found->suffix, found->colorantCount);
    if (ok && found->count > 0) {
        tnwNamedColorList *list = xform->namedColors;
        std::memcpy(list->prefix, found->prefix, sizeof list->prefix);
        std::memcpy(list->suffix, found->suffix, sizeof list->suffix);
        list->colorantCount = found->colorantCount;
    }
    for (int i = 0; ok && i < found->count; i++) {
        const tnwNamedColorEntry &e = found->entries[i];
        if (!tnwAddNamedColor(xform, e.name, e.pcs, e.colorants))
            break;
    }
    tnwDestroyNamedColorList(scratch.namedColors);
    return ok;
}

// Named colour profiles only: the first makes the transform, the others
// add their colours to its list.
tnwColorTransform *JoinNamedColors(tnwProfile *profiles[], int count, tnwPixelFormat inputFormat,
                                   tnwPixelFormat outputFormat, int intent, uint32_t flags)
{
    tnwColorTransform *xform =
        tnwCreateTransform(profiles[0], inputFormat, nullptr, outputFormat, intent, flags);
    if (!xform)
        return nullptr;
    for (int i = 1; i < count; i++)
        if (!AppendNamedColors(xform, profiles[i])) {
            tnwFreeTransform(xform);
            return nullptr;
        }
    return xform;
}

// The step transform that joins `p` to the chain at `current`, with its
// out-side in *outSide; NULL after a report (the mismatch, or the
// creator's own).
tnwColorTransform *CreateStep(const ChainBuild &b, tnwProfile *p, uint32_t current, int intent,
                              uint32_t stepFlags, uint32_t *outSide)
{
    const bool link = IsLink(p);
    const bool currentIsPcs = IsPcsSpace(current) != 0;
    const bool backwards = !link && currentIsPcs;
    const uint32_t in = backwards ? tnwGetProfilePCS(p) : tnwGetProfileSpace(p);
    const uint32_t out = backwards ? tnwGetProfileSpace(p) : tnwGetProfilePCS(p);
    const tnwPixelFormat inFormat = Chunky16(tnwColorSpaceChannels(in));
    const tnwPixelFormat outFormat = Chunky16(tnwColorSpaceChannels(out));
    *outSide = out;

    if (link || (!currentIsPcs && in != current)) {
        if (in != current) {
            tnwReportError(TNW_SEV_FATAL, "tnwCreateMultiprofileTransform: ColorSpace mismatch");
            return nullptr;
        }
        return tnwCreateTransform(p, inFormat, nullptr, outFormat, intent, stepFlags);
    }
    if (!currentIsPcs)
        return tnwCreateTransform(p, inFormat, b.IdentityOf(out), outFormat, intent, stepFlags);
    // From the PCS: the current space's identity to the profile; a PCS of
    // the profile other than the current space is bridged by the PCS stage.
    return tnwCreateTransform(b.IdentityOf(current), inFormat, p, outFormat, intent, stepFlags);
}

// Grid sampler whose cargo is a NULL-terminated array of step transforms:
// the first step maps the node's inputs into out, each further step maps out
// in place (one 16-bit pixel each). Always 1.
int ChainSampler(uint16_t in[16], uint16_t out[16], void *cargo)
{
    tnwColorTransform *const *steps = static_cast<tnwColorTransform *const *>(cargo);
    tnwApplyTransform(steps[0], in, out, 1);
    for (int i = 1; steps[i]; i++)
        tnwApplyTransform(steps[i], out, out, 1);
    return 1;
}

} // namespace

extern "C" tnwColorTransform *tnwCreateMultiprofileTransform(tnwProfile *profiles[], int count,
                                                  tnwPixelFormat inputFormat,
                                                  tnwPixelFormat outputFormat, int intent,
                                                  uint32_t flags)
{
    if (!profiles || count <= 0) {
        tnwReportError(TNW_SEV_FATAL, "tnwCreateMultiprofileTransform: no profiles");
        return nullptr;
    }
    if (count > TNW_MAX_CHAIN_PROFILES) {
        tnwReportError(TNW_SEV_FATAL,
                       "What are you trying to do with more that 255 profiles?!?, of course aborted");
        return nullptr;
    }

    // Two ordinary profiles are an ordinary transform.
    if (count == 2 && !IsLink(profiles[0]) && !IsLink(profiles[1]) &&
        !(IsNamed(profiles[0]) && IsNamed(profiles[1])))
        return tnwCreateTransform(profiles[0], inputFormat, profiles[1], outputFormat, intent, flags);

    ChainBuild b;
    b.container = tnwCreateTransform(nullptr, inputFormat, nullptr, outputFormat, intent, TNW_XF_NULL);
    if (!b.container)
        return nullptr;
    if (flags & TNW_XF_NULL)
        return b.TakeContainer();

    int named = 0;
    for (int i = 0; i < count; i++)
        named += IsNamed(profiles[i]) ? 1 : 0;
    if (named == count)
        return JoinNamedColors(profiles, count, inputFormat, outputFormat, intent, flags);
    if (named > 0) {
        tnwReportError(TNW_SEV_FATAL,
                       "Could not mix named color profiles with other types in multiprofile transform");
        return nullptr;
    }

    b.lab = tnwCreateLabIdentityProfile(nullptr);
    b.xyz = tnwCreateXYZIdentityProfile();
    if (!b.lab || !b.xyz)
        return nullptr;

    const uint32_t entry = tnwGetProfileSpace(profiles[0]);
    const uint32_t stepFlags = flags | TNW_XF_NO_PRECALC | TNW_XF_NO_CACHE;
    uint32_t current = entry;
    for (int i = 0; i < count; i++) {
        uint32_t outSide = 0;
        tnwColorTransform *step = CreateStep(b, profiles[i], current, intent, stepFlags, &outSide);
        if (!step)
            return nullptr;
        b.steps[b.count++] = step;
        current = outSide;
    }

    tnwColorTransform *x = b.container;
    x->entrySpace = entry;
    x->exitSpace = current;
    x->inputProfile = profiles[0];
    x->outputProfile = profiles[count - 1];

    // A grid the engine cannot hold (one point, too many bytes) is refused
    // before anything is allocated; a size past the cap says so.
    const int points = _tnwChooseGridPoints(entry, flags);
    const int nIn = tnwColorSpaceChannels(entry);
    const int nOut = tnwColorSpaceChannels(current);
    if (!_tnwPrecalcGridSizeAllowed(points, nIn, nOut) || !_tnwPrecalcShapeFits(points, nIn, nOut))
        return nullptr;
    b.lut = tnwAllocLUT();
    if (!b.lut || !tnwAttachLUTGrid(b.lut, points, nIn, nOut))
        return nullptr;
    if (!(flags & TNW_XF_NO_PRELIN))
        _tnwPrelinearizeFromTransforms(b.steps, b.count, b.lut);
    if (!tnwSampleLUTGrid(b.lut, ChainSampler, b.steps, b.lut->flags))
        return nullptr;

    x->deviceLinkLut = b.lut;
    b.lut = nullptr;
    // As in ordinary creation, the white is fixed before the worker seeds
    // its cache from the LUT.
    if (intent != TNW_RENDER_ABSOLUTE && !(flags & TNW_XF_NO_WHITE_FIX))
        _tnwFixWhiteOnLUT(x);
    ChooseWorker(x);
    return b.TakeContainer();
}

} // namespace tnw::detail
