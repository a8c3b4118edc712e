// Gamut check and soft-proofing grids.
#include "transform/gamut_proof.h"

#include <cmath>

#include "errors.h"
#include "tables/grid_sampler.h"
#include "transform/precalc.h"
#include "transform/prelinearization.h"

namespace tnw::detail {

namespace {

int GamutGridSampler(uint16_t in[16], uint16_t out[16], void *cargo);

// The 16-bit chunky format of n channels with no colour space.
constexpr tnwPixelFormat Chunky16(int n)
{
    return TNW_FMT_CHANNELS(uint32_t(n)) | TNW_FMT_SAMPLE(2);
}

// The Lab identity and the trial transforms of one build, all released
// when the build goes out of scope.
struct TrialSet {
    tnwProfile *lab = tnwCreateLabIdentityProfile(nullptr);
    tnwGamutCargo cargo = {};

    TrialSet() = default;
    TrialSet(const TrialSet &) = delete;
    TrialSet &operator=(const TrialSet &) = delete;
    ~TrialSet()
    {
        tnwFreeTransform(cargo.inputToLab);
        tnwFreeTransform(cargo.forward);
        tnwFreeTransform(cargo.reverse);
        tnwReleaseProfile(lab);
    }

    // Lab to the proof (at `intent`) and back (relative colorimetric), with
    // the proof side in the proof space's own channel count. The caller has
    // switched reports off.
    bool MakeRoundTrip(tnwProfile *proof, int intent)
    {
        const tnwPixelFormat device = Chunky16(tnwColorSpaceChannels(tnwGetProfileSpace(proof)));
        cargo.forward = tnwCreateTransform(lab, TNW_FORMAT_LAB_16, proof, device, intent,
                                           TNW_XF_NO_PRECALC);
        cargo.reverse = tnwCreateTransform(proof, device, lab, TNW_FORMAT_LAB_16,
                                           TNW_RENDER_RELATIVE, TNW_XF_NO_PRECALC);
        return cargo.forward && cargo.reverse;
    }
};

// Lab in and out: the first three channels through forward, then reverse.
void RoundTrip(const tnwGamutCargo *c, const uint16_t in[16], uint16_t out[16])
{
    uint16_t device[TNW_MAX_CHANNELS] = {};
    tnwApplyTransform(c->forward, in, device, 1);
    tnwApplyTransform(c->reverse, device, out, 1);
}

double DeltaE(const uint16_t a[3], const uint16_t b[3])
{
    tnwLab la, lb;
    tnwDecodeLab(&la, a);
    tnwDecodeLab(&lb, b);
    return tnwDeltaE76(&la, &lb);
}

// Attaches the Lab prelinearization curves as the LUT's input curves.
bool AttachLabPrelin(tnwLUT *lut)
{
    tnwGammaTable *curves[3] = {};
    BuildLabPrelinCurves(curves);
    const bool ok = curves[0] && curves[1] && curves[2] && tnwAttachLUTCurves(lut, curves, TNW_LUT_SET_IN);
    tnwDestroyGammaTriple(curves);
    return ok;
}

// A grid LUT of `points`, `inputs` and `outputs`, optionally with the Lab
// prelinearization curves, filled by `sampler`; NULL when the shape cannot
// be held (refused before anything is allocated) or a step fails.
tnwLUT *SampleGrid(int points, int inputs, int outputs, bool labCurves, tnwGridSampler sampler,
                   tnwGamutCargo *cargo)
{
    if (!_tnwPrecalcShapeFits(points, inputs, outputs))
        return nullptr;
    tnwLUT *lut = tnwAllocLUT();
    if (!lut || !tnwAttachLUTGrid(lut, points, inputs, outputs) || (labCurves && !AttachLabPrelin(lut)) ||
        !tnwSampleLUTGrid(lut, sampler, cargo, lut->flags)) {
        tnwDestroyLUT(lut);
        return nullptr;
    }
    return lut;
}

// The gamut grid of `proof`, addressed by Lab without an input profile and
// by the input profile's device values with one.
tnwLUT *BuildGamutCheckLUT(tnwProfile *input, tnwProfile *proof, int intent)
{
    TrialSet trials;
    if (!trials.lab)
        return nullptr;
    int points = TNW_GAMUT_LAB_POINTS, inputs = 3;
    bool made;
    {
        tnwErrorActionScope silent(TNW_ONERROR_SILENT);
        const bool own = tnwProfileSupportsIntent(proof, intent, TNW_DIR_INPUT) ||
                         tnwProfileSupportsIntent(proof, intent, TNW_DIR_OUTPUT);
        trials.cargo.threshold = own ? TNW_GAMUT_THRESHOLD : TNW_GAMUT_THRESHOLD_STRICT;
        made = true;
        if (input) {
            // The grid is evaluated on the input pixel's channels, so its
            // shape comes from the input's space, not the proof's.
            const uint32_t space = tnwGetProfileSpace(input);
            inputs = tnwColorSpaceChannels(space);
            points = _tnwChooseGridPoints(space, TNW_XF_HIGHRES);
            trials.cargo.inputToLab = tnwCreateTransform(input, Chunky16(inputs), trials.lab,
                                                         TNW_FORMAT_LAB_16, intent, TNW_XF_NO_PRECALC);
            made = trials.cargo.inputToLab != nullptr;
        }
        made = trials.MakeRoundTrip(proof, TNW_RENDER_RELATIVE) && made;
    }
    if (!made)
        return nullptr;
    return SampleGrid(points, inputs, 1, input == nullptr, GamutGridSampler, &trials.cargo);
}

} // namespace

uint16_t GamutAmount(double d1, double d2, double threshold)
{
    double amount = 0.0;
    if (d1 < threshold && d2 != threshold) {
        amount = 0.0;
    } else if (d1 > threshold && d2 < threshold) {
        amount = std::floor(d1 - threshold + 0.5);
    } else {
        const double r = d2 == 0.0 ? d1 : d1 / d2;
        amount = r > threshold ? std::floor(r - threshold + 0.5) : 0.0;
    }
    // Differences of decoded Lab stay far inside 32 bits; the node keeps the
    // low 16 bits.
    return uint16_t(uint32_t(int64_t(amount)));
}

namespace {

// Grid samplers (tnwGridSampler). Cargo: the forward and reverse transforms
// of a tnwGamutCargo. ProofGridSampler: in through forward, the result
// through reverse into out[0..2]. GamutGridSampler: out[0] := the gamut
// amount of the node (first converted by inputToLab when set). Always 1.
int ProofGridSampler(uint16_t in[16], uint16_t out[16], void *cargo)
{
    RoundTrip(static_cast<const tnwGamutCargo *>(cargo), in, out);
    return 1;
}

int GamutGridSampler(uint16_t in[16], uint16_t out[16], void *cargo)
{
    const tnwGamutCargo *c = static_cast<const tnwGamutCargo *>(cargo);
    uint16_t lab[TNW_MAX_CHANNELS] = {in[0], in[1], in[2]};
    if (c->inputToLab)
        tnwApplyTransform(c->inputToLab, in, lab, 1);
    uint16_t first[TNW_MAX_CHANNELS] = {}, second[TNW_MAX_CHANNELS] = {};
    RoundTrip(c, lab, first);
    if (first[0] == 0xFFFF && first[1] == 0xFFFF && first[2] == 0xFFFF) {
        out[0] = TNW_GAMUT_OVERFLOW;
        return 1;
    }
    RoundTrip(c, first, second);
    out[0] = GamutAmount(DeltaE(lab, first), DeltaE(first, second), c->threshold);
    return 1;
}

} // namespace

tnwLUT *_tnwBuildProofGrid(tnwProfile *proof, int intent)
{
    if (!proof)
        return nullptr;
    if (intent == TNW_RENDER_ABSOLUTE)
        intent = TNW_RENDER_RELATIVE;
    TrialSet trials;
    if (!trials.lab)
        return nullptr;
    bool made;
    {
        tnwErrorActionScope silent(TNW_ONERROR_SILENT);
        made = trials.MakeRoundTrip(proof, intent);
    }
    if (!made)
        return nullptr;
    return SampleGrid(TNW_PROOF_GRID_POINTS, 3, 3, true, ProofGridSampler, &trials.cargo);
}

tnwLUT *_tnwGamutCheckLUTForProfile(tnwProfile *profile, int intent)
{
    if (!profile)
        return nullptr;
    return BuildGamutCheckLUT(nullptr, profile, intent);
}

tnwLUT *_tnwGamutCheckLUTForTransform(tnwColorTransform *xform)
{
    if (!xform->proofProfile || !xform->inputProfile)
        return nullptr;
    return BuildGamutCheckLUT(xform->inputProfile, xform->proofProfile, xform->intent);
}

} // namespace tnw::detail
