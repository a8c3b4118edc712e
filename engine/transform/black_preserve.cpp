// Black-preserving precalculation.
#include "transform/black_preserve.h"

#include <cmath>

#include "tables/curve_interp.h"
#include "errors.h"
#include "tables/grid_sampler.h"
#include "pixels/pixel_formats.h"
#include "transform/precalc.h"
#include "tables/tone_curves.h"
#include "transform/transform.h"

namespace tnw::detail {

namespace {

// The process-wide mode, read once per precalculation.
int gPreserveBlackMode = TNW_PRESERVE_BLACK_INK_ONLY;

constexpr tnwPixelFormat kCmyk16 = TNW_FMT_SPACE(TNW_PIXEL_CMYK) | TNW_FMT_CHANNELS(4) | TNW_FMT_SAMPLE(2);

// What the samplers need for every node; one record for both walks. Owns
// the helpers and releases them with itself.
struct BlackCargo {
    tnwColorTransform *xform = nullptr;       // the transform being precalculated
    tnwColorTransform *inputToLab = nullptr;  // input CMYK to 16-bit Lab
    tnwGammaTable *curve = nullptr;           // black tone curve
    tnwCurveParams curveParams = {};
    tnwLUT *outputLut = nullptr;              // the output's device-to-PCS table
    tnwColorTransform *roundTrip = nullptr;   // output CMYK to output CMYK
    double inkLimit = 0;                      // largest total ink of the round trip
    tnwProfile *lab = nullptr;

    BlackCargo() = default;
    BlackCargo(const BlackCargo &) = delete;
    BlackCargo &operator=(const BlackCargo &) = delete;
    ~BlackCargo()
    {
        tnwFreeTransform(inputToLab);
        tnwFreeTransform(roundTrip);
        tnwDestroyLUT(outputLut);
        tnwDestroyGamma(curve);
        tnwReleaseProfile(lab);
    }

    uint16_t Black(uint16_t k) const { return _tnwInterpolateCurve16(k, curve->entries, &curveParams); }
};

bool NoColorInk(const uint16_t in[]) { return in[0] == 0 && in[1] == 0 && in[2] == 0; }

void PureBlack(uint16_t out[], uint16_t k)
{
    out[0] = out[1] = out[2] = 0;
    out[3] = k;
}

int MaxInkSampler(uint16_t in[16], uint16_t out[16], void *cargo)
{
    BlackCargo *c = static_cast<BlackCargo *>(cargo);
    tnwApplyTransform(c->roundTrip, in, out, 1);
    const double ink = double(out[0]) + out[1] + out[2] + out[3];
    if (ink > c->inkLimit)
        c->inkLimit = ink;
    return 1;
}

int PureBlackSampler(uint16_t in[16], uint16_t out[16], void *cargo)
{
    const BlackCargo *c = static_cast<const BlackCargo *>(cargo);
    if (NoColorInk(in))
        PureBlack(out, c->Black(in[3]));
    else
        tnwApplyTransform(c->xform, in, out, 1);
    return 1;
}

int BlackPlaneSampler(uint16_t in[16], uint16_t out[16], void *cargo)
{
    const BlackCargo *c = static_cast<const BlackCargo *>(cargo);
    const uint16_t k = c->Black(in[3]);
    if (NoColorInk(in)) {
        PureBlack(out, k);
        return 1;
    }
    tnwApplyTransform(c->xform, in, out, 1);
    if (out[3] == k)
        return 1;
    // The input's colour with black held at k: cyan, magenta and yellow are
    // searched from the ordinary result.
    uint16_t target[TNW_MAX_CHANNELS] = {};
    tnwApplyTransform(c->inputToLab, in, target, 1);
    target[3] = k;
    const uint16_t hint[3] = {out[0], out[1], out[2]};
    uint16_t found[4] = {};
    tnwSolveLUTInverse(c->outputLut, target, found, hint);
    found[3] = k;
    ScaleInkToLimit(found, c->inkLimit);
    for (int i = 0; i < 4; i++)
        out[i] = found[i];
    return 1;
}

// A helper transform made with reports switched off.
tnwColorTransform *QuietTransform(tnwProfile *input, tnwPixelFormat inputFormat, tnwProfile *output,
                                  tnwPixelFormat outputFormat, int intent, uint32_t flags)
{
    tnwErrorActionScope silent(TNW_ONERROR_SILENT);
    return tnwCreateTransform(input, inputFormat, output, outputFormat, intent, flags);
}

// The output's device-to-PCS table for the intent (no fallback to A2B0),
// read with reports switched off; NULL when it has none.
tnwLUT *ReadOutputTable(tnwProfile *output, int intent)
{
    const uint32_t tag = _tnwDeviceToPcsTag(intent);
    if (!tag || !tnwHasTag(output, tag))
        return nullptr;
    tnwErrorActionScope silent(TNW_ONERROR_SILENT);
    tnwLUT *lut = tnwReadLUTTag(output, tag);
    if (lut && (lut->inputs != 4 || lut->outputs != 3)) {
        tnwDestroyLUT(lut);
        return nullptr;
    }
    return lut;
}

} // namespace

extern "C" int tnwSetPreserveBlackMode(int mode)
{
    const int previous = gPreserveBlackMode;
    if (mode >= 0)
        gPreserveBlackMode = mode;
    return previous;
}

void ScaleInkToLimit(uint16_t cmyk[4], double limit)
{
    const double cmy = double(cmyk[0]) + cmyk[1] + cmyk[2];
    const double total = cmy + cmyk[3];
    if (total <= limit)
        return;
    // Black alone over the limit leaves no colour ink to take from.
    double f = cmy > 0.0 ? 1.0 - (total - limit) / cmy : 0.0;
    if (f < 0.0)
        f = 0.0;
    for (int i = 0; i < 3; i++)
        cmyk[i] = uint16_t(std::floor(cmyk[i] * f + 0.5));
}

namespace {

// Darkness of pure black ink: entry i := 0xFFFF - L (16-bit Lab) of the
// pixel (0, 0, 0, K_i) through `profile` at `intent` with `flags` (plus
// TNW_XF_NO_PRECALC), K_i the i-th of n even steps. NULL when the transform
// cannot be made (its reports are the caller's to silence).
tnwGammaTable *BuildKToLightness(tnwProfile *profile, int n, int intent, uint32_t flags)
{
    tnwProfile *lab = tnwCreateLabIdentityProfile(nullptr);
    if (!lab)
        return nullptr;
    tnwColorTransform *x = tnwCreateTransform(profile, kCmyk16, lab, TNW_FORMAT_LAB_16, intent,
                                              flags | TNW_XF_NO_PRECALC);
    tnwGammaTable *curve = x ? tnwNewGamma(n) : nullptr;
    if (curve) {
        for (int i = 0; i < n; i++) {
            const uint16_t cmyk[4] = {0, 0, 0, _tnwQuantizeWord(i, n)};
            uint16_t out[TNW_MAX_CHANNELS] = {};
            tnwApplyTransform(x, cmyk, out, 1);
            curve->entries[i] = uint16_t(0xFFFF - out[0]);
        }
    }
    tnwFreeTransform(x);
    tnwReleaseProfile(lab);
    return curve;
}

} // namespace

tnwGammaTable *_tnwBuildBlackToneCurve(tnwColorTransform *xform, int n)
{
    if (xform->entrySpace != TNW_SPACE_CMYK || xform->exitSpace != TNW_SPACE_CMYK)
        return nullptr;
    tnwGammaTable *in, *out;
    {
        tnwErrorActionScope silent(TNW_ONERROR_SILENT);
        in = BuildKToLightness(xform->inputProfile, n, xform->intent, xform->flags);
        out = BuildKToLightness(xform->outputProfile, n, xform->intent, xform->flags);
    }
    tnwGammaTable *curve = in && out ? tnwComposeGamma(in, out) : nullptr;
    tnwDestroyGamma(in);
    tnwDestroyGamma(out);
    if (curve && !CurveNeverDecreases(curve)) {
        tnwDestroyGamma(curve);
        return nullptr;
    }
    return curve;
}

tnwLUT *_tnwPrecalculateBlackPreserving(tnwColorTransform *xform, uint32_t flags)
{
    tnwProfile *input = xform->inputProfile;
    tnwProfile *output = xform->outputProfile;
    if (!input || !output || xform->entrySpace != TNW_SPACE_CMYK || xform->exitSpace != TNW_SPACE_CMYK)
        return nullptr;
    const int mode = gPreserveBlackMode;
    // The K-plane search reads the output's table as Lab.
    if (mode != TNW_PRESERVE_BLACK_INK_ONLY && tnwGetProfilePCS(output) != TNW_SPACE_LAB)
        return nullptr;
    const int points = _tnwChooseGridPoints(xform->entrySpace, flags);
    if (!_tnwPrecalcShapeFits(points, 4, 4))
        return nullptr;

    BlackCargo c;
    c.xform = xform;
    c.curve = _tnwBuildBlackToneCurve(xform, TNW_BLACK_CURVE_ENTRIES);
    if (!c.curve)
        return nullptr;
    _tnwInitCurveParams(c.curve->n, &c.curveParams);

    c.lab = tnwCreateLabIdentityProfile(nullptr);
    if (!c.lab)
        return nullptr;
    const uint32_t bpc = xform->flags & TNW_XF_BPC;
    c.inputToLab = QuietTransform(input, kCmyk16, c.lab, TNW_FORMAT_LAB_16, xform->intent,
                                  TNW_XF_NO_PRECALC | bpc);
    c.outputLut = ReadOutputTable(output, xform->intent);
    c.roundTrip = QuietTransform(output, kCmyk16, output, kCmyk16, xform->intent, TNW_XF_NO_PRECALC);
    if (!c.inputToLab || !c.outputLut || !c.roundTrip)
        return nullptr;

    tnwLUT *lut = tnwAllocLUT();
    if (!lut || !tnwAttachLUTGrid(lut, points, 4, 4)) {
        tnwDestroyLUT(lut);
        return nullptr;
    }

    // Grid nodes go through the transform as 16-bit CMYK pixels; the
    // caller's formatters are put back afterwards.
    tnwPixelFormat inputFormat, outputFormat;
    tnwPixelReader reader;
    tnwPixelWriter writer;
    tnwQueryFormatters(xform, &inputFormat, &reader, &outputFormat, &writer);
    tnwInstallFormatters(xform, kCmyk16, _tnwSelectPixelReader(nullptr, kCmyk16), kCmyk16,
                         _tnwSelectPixelWriter(nullptr, kCmyk16));
    const bool ok = tnwSampleLUTGrid(lut, MaxInkSampler, &c, 0) &&
                    tnwSampleLUTGrid(lut, mode == TNW_PRESERVE_BLACK_INK_ONLY ? PureBlackSampler
                                                                              : BlackPlaneSampler,
                                     &c, 0);
    tnwInstallFormatters(xform, inputFormat, reader, outputFormat, writer);
    if (!ok) {
        tnwDestroyLUT(lut);
        return nullptr;
    }
    return lut;
}

} // namespace tnw::detail
