// Transform creation and release.
//
// Creation decides everything about a conversion once: the profiles' classes
// and colour spaces against the pixel formats, a LUT tag or the shaper-matrix
// tags for each side, the proof stage, the PCS stages with black point
// compensation, the precalculated device link, the white fix, and the
// worker, reader and writer. The steps run in a fixed order; each failure
// reports once and releases everything already attached.
#include "transform/transform.h"

#include <cstdlib>
#include <cstring>

#include "tables/shaper_matrix.h"
#include "transform/black_point.h"
#include "transform/black_preserve.h"
#include "transform/gamut_proof.h"
#include "tables/grid_interp.h"
#include "tables/grid_sampler.h"
#include "tables/lut8.h"
#include "color/matrix.h"
#include "transform/pcs_stages.h"
#include "pixels/pixel_formats.h"
#include "transform/fast_paths.h"
#include "transform/precalc.h"
#include "transform/workers.h"

namespace tnw::detail {

namespace {

constexpr uint32_t kTagA2B0 = TNW_SIG("A2B0");
constexpr uint32_t kTagB2A0 = TNW_SIG("B2A0");
constexpr uint32_t kTagPre0 = TNW_SIG("pre0");
constexpr uint32_t kTagGamt = TNW_SIG("gamt");
constexpr uint32_t kTagNcl2 = TNW_SIG("ncl2");
constexpr uint32_t kTagKTRC = TNW_SIG("kTRC");
constexpr uint32_t kRgbTRC[3] = {TNW_SIG("rTRC"), TNW_SIG("gTRC"), TNW_SIG("bTRC")};
constexpr uint32_t kRgbXYZ[3] = {TNW_SIG("rXYZ"), TNW_SIG("gXYZ"), TNW_SIG("bXYZ")};

// Tags by intent; the absolute intent reads the relative intent's.
constexpr uint32_t kDeviceToPcsTags[4] = {TNW_SIG("A2B0"), TNW_SIG("A2B1"), TNW_SIG("A2B2"),
                                          TNW_SIG("A2B1")};
constexpr uint32_t kPcsToDeviceTags[4] = {TNW_SIG("B2A0"), TNW_SIG("B2A1"), TNW_SIG("B2A2"),
                                          TNW_SIG("B2A1")};
constexpr uint32_t kPreviewTags[4] = {TNW_SIG("pre0"), TNW_SIG("pre1"), TNW_SIG("pre2"),
                                      TNW_SIG("pre1")};

// Version words above this one are major version 4 or later.
constexpr uint32_t kLastVersion3 = 0x3FFFFFF;

inline bool ValidIntent(int intent)
{
    return intent >= TNW_RENDER_PERCEPTUAL && intent <= TNW_RENDER_ABSOLUTE;
}

tnwColorTransform *Fail(tnwColorTransform *xform, const char *message)
{
    tnwReportError(TNW_SEV_FATAL, "%s", message);
    tnwFreeTransform(xform);
    return nullptr;
}

// Fails after a callee has reported (or, for the 8-bit tables, silently).
tnwColorTransform *FailQuietly(tnwColorTransform *xform)
{
    tnwFreeTransform(xform);
    return nullptr;
}

// 1 when the format names no colour space, or the profile's colour space
// (side 0) or PCS (side 1).
int CheckFormatSpace(const tnwProfile *profile, tnwPixelFormat format, int side)
{
    const uint32_t type = tnwFormatSpace(format);
    if (type == 0)
        return 1;
    const uint32_t space = side == 0 ? tnwGetProfileSpace(profile) : tnwGetProfilePCS(profile);
    return int(type) == tnwPixelTypeOfColorSpace(space) ? 1 : 0;
}

int PhaseOfPCS(const tnwProfile *profile)
{
    const uint32_t pcs = tnwGetProfilePCS(profile);
    if (pcs == TNW_SPACE_LAB)
        return TNW_PHASE_LAB;
    if (pcs == TNW_SPACE_XYZ)
        return TNW_PHASE_XYZ;
    tnwReportError(TNW_SEV_FATAL, "Invalid PCS");
    return TNW_PHASE_XYZ;
}

// The points one profile brings to a PCS stage.
struct StageSide {
    int phase;
    tnwXYZ black, white, illuminant;
    tnwMatrix3 adaptation;
};

StageSide SideOf(tnwProfile *profile, int phase)
{
    StageSide s;
    s.phase = phase;
    tnwGetMediaBlackPoint(&s.black, profile);
    tnwGetMediaWhitePoint(&s.white, profile);
    tnwGetIlluminant(&s.illuminant, profile);
    tnwReadAdaptationMatrix(&s.adaptation, profile);
    return s;
}

bool SameXYZ(const tnwXYZ &a, const tnwXYZ &b)
{
    return a.X == b.X && a.Y == b.Y && a.Z == b.Z;
}

void SelectStage(int absolute, const StageSide &in, const StageSide &out, int bpc, double state,
                 tnwPcsConverter *converter, tnwFixedMatrix3 *matrix, tnwFixedTriple *offset)
{
    _tnwSelectPcsConversion(absolute, in.phase, &in.black, &in.white, &in.illuminant,
                            &in.adaptation, out.phase, &out.black, &out.white, &out.illuminant,
                            &out.adaptation, bpc, state, converter, matrix, offset);
}

// The PCS stages, with black point compensation switched on for
// version 4 profiles at the perceptual and saturation intents.
void SetUpStages(tnwColorTransform *x)
{
    tnwProfile *input = x->inputProfile;
    tnwProfile *output = x->outputProfile;
    StageSide in = SideOf(input, x->inputPhase);
    StageSide out = SideOf(output, x->outputPhase);
    int bpc = (x->flags & TNW_XF_BPC) ? 1 : 0;

    if (!x->previewLut && !x->gamutLut) {
        if ((x->intent == TNW_RENDER_PERCEPTUAL || x->intent == TNW_RENDER_SATURATION) &&
            (tnwGetICCVersion(input) > kLastVersion3 || tnwGetICCVersion(output) > kLastVersion3))
            bpc = 1;
        if (x->intent == TNW_RENDER_ABSOLUTE || tnwGetProfileClass(input) == TNW_CLASS_LINK ||
            tnwGetProfileClass(output) == TNW_CLASS_LINK)
            bpc = 0;
        if (bpc) {
            tnwFindBlackPoint(&in.black, input, x->intent, 0);
            tnwFindBlackPoint(&out.black, output, x->intent, 0);
            if (SameXYZ(in.black, out.black))
                bpc = 0;
        }
        SelectStage(x->intent == TNW_RENDER_ABSOLUTE, in, out, bpc, x->adaptationState,
                    &x->stage1, &x->stage1Matrix, &x->stage1Offset);
        return;
    }

    StageSide proof = SideOf(x->proofProfile, x->proofPhase);
    if (bpc) {
        tnwFindBlackPoint(&proof.black, x->proofProfile, x->intent, 0);
        tnwFindBlackPoint(&in.black, input, x->intent, 0);
        tnwFindBlackPoint(&out.black, output, x->intent, 0);
        if (SameXYZ(in.black, proof.black))
            bpc = 0;
    }
    SelectStage(x->intent == TNW_RENDER_ABSOLUTE, in, proof, bpc, x->adaptationState, &x->stage1,
                &x->stage1Matrix, &x->stage1Offset);
    SelectStage(x->proofIntent == TNW_RENDER_ABSOLUTE, proof, out, 0, 0.0, &x->stage2,
                &x->stage2Matrix, &x->stage2Offset);
}

// A LUT read for one side of a transform, with its channel counts checked
// against the spaces it connects: NULL when either does not match.
tnwLUT *ReadSideLUT(tnwProfile *profile, uint32_t tag, int inputs, int outputs)
{
    tnwLUT *lut = tnwReadLUTTag(profile, tag);
    if (lut && (lut->inputs != inputs || lut->outputs != outputs)) {
        tnwDestroyLUT(lut);
        return nullptr;
    }
    return lut;
}

// Device links: a device link runs its own A2B0 and nothing else.
tnwColorTransform *FinishDeviceLink(tnwColorTransform *x)
{
    tnwProfile *link = x->inputProfile;
    if (!CheckFormatSpace(link, x->inputFormat, 0))
        return Fail(x, "Device link is operating on wrong colorspace on input");
    if (!CheckFormatSpace(link, x->outputFormat, 1))
        return Fail(x, "Device link is operating on wrong colorspace on output");
    x->deviceLinkLut = ReadSideLUT(link, kTagA2B0, tnwColorSpaceChannels(tnwGetProfileSpace(link)),
                                   tnwColorSpaceChannels(tnwGetProfilePCS(link)));
    if (!x->deviceLinkLut)
        return Fail(x, "Noncompliant device-link profile");
    if (x->proofProfile)
        tnwReportError(TNW_SEV_WARNING, "Proofing not supported on device link transforms");
    if (x->outputProfile)
        tnwReportError(TNW_SEV_WARNING,
                       "Output profile should be NULL, since this is a device-link transform");
    x->proofProfile = nullptr;
    x->outputProfile = nullptr;

    x->inputPhase = x->proofPhase = x->outputPhase = -1;
    ChooseWorker(x);
    x->entrySpace = tnwGetProfileSpace(link);
    x->exitSpace = tnwGetProfilePCS(link);
    tnwLUT *lut = x->deviceLinkLut;
    if ((x->entrySpace == TNW_SPACE_RGB || x->entrySpace == TNW_SPACE_CMY) && lut->inputs == 3 &&
        (lut->flags & TNW_LUT_GRID))
        lut->gridParams.routine = GridTetrahedral16;
    _tnwChooseFastLoop(x);
    return x;
}

// The proof stage: soft proofing and the per-pixel gamut check. Returns the
// output tag, which soft proofing takes from the proof intent.
uint32_t SetUpProof(tnwColorTransform *x, uint32_t outputTag)
{
    tnwProfile *proof = x->proofProfile;
    if (x->flags & TNW_XF_SOFT_PROOF) {
        x->previewLut = _tnwBuildProofGrid(proof, x->intent);
        x->proofPhase = TNW_PHASE_LAB;
        outputTag = kPcsToDeviceTags[x->proofIntent];
        if (!x->previewLut) {
            const uint32_t preview = tnwHasTag(proof, kPreviewTags[x->intent])
                                         ? kPreviewTags[x->intent]
                                         : (tnwHasTag(proof, kTagPre0) ? kTagPre0 : 0);
            // A preview maps the PCS onto itself: three channels each way.
            if (preview)
                x->previewLut = ReadSideLUT(proof, preview, 3, 3);
            if (x->previewLut) {
                x->proofPhase = PhaseOfPCS(proof);
            } else {
                tnwReportError(TNW_SEV_WARNING,
                               "Sorry, the proof profile has not previewing capabilities");
                x->proofProfile = proof = nullptr;
            }
        }
    }
    if ((x->flags & TNW_XF_GAMUT_CHECK) && (x->flags & TNW_XF_NO_PRECALC) && proof) {
        x->gamutLut = _tnwGamutCheckLUTForProfile(proof, x->intent);
        x->proofPhase = TNW_PHASE_LAB;
        if (!x->gamutLut) {
            // A gamut tag reads the three PCS values and flags in its first output.
            if (tnwHasTag(proof, kTagGamt))
                x->gamutLut = ReadSideLUT(proof, kTagGamt, 3, 1);
            if (!x->gamutLut)
                tnwReportError(TNW_SEV_WARNING,
                               "Sorry, the proof profile has not gamut checking capabilities");
        }
    }
    return outputTag;
}

// The combined shaper: two RGB shaper-matrix profiles joined into one
// shaper-matrix.
tnwShaperMatrix *SmeltShapers(tnwProfile *input, tnwProfile *output)
{
    tnwMatrix3 in, out, outInverse, m;
    if (!tnwReadColorantMatrix(&in, input) || !tnwReadColorantMatrix(&out, output))
        return nullptr;
    if (_tnwMatrixInvert(&out, &outInverse) < 0)
        return nullptr;
    _tnwMatrixMultiply(&m, &outInverse, &in);

    tnwGammaTable *inCurves[3] = {}, *outCurves[3] = {};
    bool complete = true;
    for (int i = 0; i < 3 && complete; i++) {
        inCurves[i] = tnwReadToneCurveTag(input, kRgbTRC[i]);
        outCurves[i] = inCurves[i] ? tnwReadReversedToneCurveTag(output, kRgbTRC[i]) : nullptr;
        complete = inCurves[i] && outCurves[i];
    }
    tnwShaperMatrix *shaper =
        complete ? tnwNewShaperMatrixIO(&m, inCurves, outCurves, TNW_SHAPER_INPUT | TNW_SHAPER_OUTPUT)
                 : nullptr;
    tnwDestroyGammaTriple(inCurves);
    tnwDestroyGammaTriple(outCurves);
    return shaper;
}

bool IsByteTriple(tnwPixelFormat format)
{
    return tnwFormatSample(format) == 1 && tnwFormatChannels(format) == 3;
}

// A precalculated LUT of an RGB or CMY entry: the one the device-link set-up
// makes tetrahedral, with 8-bit tables for three-byte input.
bool TetrahedralDeviceLink(const tnwColorTransform *x)
{
    const tnwLUT *lut = x->deviceLinkLut;
    return lut && (x->entrySpace == TNW_SPACE_RGB || x->entrySpace == TNW_SPACE_CMY) &&
           lut->inputs == 3 && (lut->flags & TNW_LUT_GRID);
}

// The device-link set-up: tetrahedral interpolation for RGB and CMY entries,
// and the 8-bit tables when the input is three bytes per pixel. Lab, YCbCr
// and other three-channel entries stay trilinear on the 16-bit path.
bool ConfigureDeviceLink(tnwColorTransform *x)
{
    if (!TetrahedralDeviceLink(x))
        return true;
    tnwLUT *lut = x->deviceLinkLut;
    _tnwConfigureGrid(lut->gridPoints, lut->inputs, lut->outputs, 1, &lut->gridParams);
    if (IsByteTriple(x->inputFormat))
        return tnwPrepareLUT8Bit(lut) != nullptr;
    return true;
}

// The pixel reader and writer for the formats; false when either has none
// (the selector has reported it).
bool SelectFormatters(tnwColorTransform *x, tnwPixelFormat inputFormat, tnwPixelFormat outputFormat)
{
    x->reader = _tnwSelectPixelReader(x, inputFormat);
    if (!x->reader)
        return false;
    x->writer = _tnwSelectPixelWriter(x, outputFormat);
    return x->writer != nullptr;
}

} // namespace

void _tnwFitDeviceLinkToInput(tnwColorTransform *xform)
{
    tnwLUT *lut = xform->deviceLinkLut;
    if (!lut)
        return;
    const tnwCurveParams *p = &lut->gridParams;
    if (!IsByteTriple(xform->inputFormat)) {
        // This gives the LUT of a transform created for the wider input. The
        // white fix patched the white node of the folded LUT only, but
        // prelinearization curves are attached only when the pipeline takes
        // white to white, so that node holds the white either way.
        _tnwDropLUT8Bit(lut);
        return;
    }
    // Back to bytes: the tables creation made for them. Only precalculated
    // transforms had them (a device link's own table keeps the 16-bit
    // routine), and without memory for them the 16-bit routine stays, which
    // gives the same results.
    if (p->routine == GridTetrahedral16 && TetrahedralDeviceLink(xform) &&
        !(xform->flags & TNW_XF_NO_PRECALC) && xform->inputProfile &&
        tnwGetProfileClass(xform->inputProfile) != TNW_CLASS_LINK)
        tnwPrepareLUT8Bit(lut);
}

uint32_t _tnwDeviceToPcsTag(int intent)
{
    return ValidIntent(intent) ? kDeviceToPcsTags[intent] : 0;
}

uint32_t _tnwPcsToDeviceTag(int intent)
{
    return ValidIntent(intent) ? kPcsToDeviceTags[intent] : 0;
}

uint32_t _tnwPreviewTag(int intent)
{
    return ValidIntent(intent) ? kPreviewTags[intent] : 0;
}

int _tnwHasShaperTags(const tnwProfile *profile)
{
    const uint32_t space = tnwGetProfileSpace(profile);
    if (space == TNW_SPACE_GRAY)
        return tnwHasTag(profile, kTagKTRC);
    if (space != TNW_SPACE_RGB)
        return 0;
    for (int i = 0; i < 3; i++)
        if (!tnwHasTag(profile, kRgbXYZ[i]) || !tnwHasTag(profile, kRgbTRC[i]))
            return 0;
    return 1;
}

extern "C" int tnwProfileSupportsIntent(tnwProfile *profile, int intent, int direction)
{
    if (tnwGetProfileClass(profile) == TNW_CLASS_LINK)
        return tnwGetProfileIntent(profile) == uint32_t(intent) ? 1 : 0;
    const uint32_t *table;
    switch (direction) {
    case TNW_DIR_INPUT: table = kDeviceToPcsTags; break;
    case TNW_DIR_OUTPUT: table = kPcsToDeviceTags; break;
    case TNW_DIR_PREVIEW: table = kPreviewTags; break;
    default:
        tnwReportError(TNW_SEV_FATAL, "Unexpected direction (%d)", direction);
        return 0;
    }
    if (!ValidIntent(intent))
        return 0;
    if (tnwHasTag(profile, table[intent]))
        return 1;
    return _tnwHasShaperTags(profile);
}

extern "C" tnwColorTransform *tnwCreateTransformWithProof(tnwProfile *input, tnwPixelFormat inputFormat,
                                               tnwProfile *output, tnwPixelFormat outputFormat,
                                               tnwProfile *proof, int intent, int proofIntent,
                                               uint32_t flags)
{
    // Intents.
    if (uint32_t(intent) > uint32_t(TNW_RENDER_ABSOLUTE) || !ValidIntent(proofIntent)) {
        tnwReportError(TNW_SEV_FATAL, "tnwCreateTransform: intent mismatch");
        return nullptr;
    }

    // The record, and the formatters for the caller's formats.
    auto *x = static_cast<tnwColorTransform *>(std::calloc(1, sizeof(tnwColorTransform)));
    if (!x) {
        tnwReportError(TNW_SEV_FATAL, "tnwCreateTransform: malloc() failed");
        return nullptr;
    }
    x->inputFormat = inputFormat;
    x->outputFormat = outputFormat;
    x->intent = intent;
    x->proofIntent = proofIntent;
    x->inputProfile = input;
    x->outputProfile = output;
    x->proofProfile = proof;
    x->flags = flags;
    x->adaptationState = _tnwCurrentObserverAdaptation();
    x->worker = RunPipelineTransform;
    if (!SelectFormatters(x, inputFormat, outputFormat))
        return FailQuietly(x);

    // Null transform.
    if ((flags & TNW_XF_NULL) || (!input && !output)) {
        x->worker = RunNullTransform;
        return x;
    }

    // Input profile; device links.
    if (!input)
        return Fail(x, "Input profile cannot be NULL!");
    if (tnwGetProfileClass(input) == TNW_CLASS_LINK)
        return FinishDeviceLink(x);

    // Input colour space.
    if (!CheckFormatSpace(input, inputFormat, 0))
        return Fail(x, "Input profile is operating on wrong colorspace");
    x->entrySpace = tnwGetProfileSpace(input);

    // Named colours.
    const bool named = tnwGetProfileClass(input) == TNW_CLASS_NAMED;
    if (named) {
        x->namedColors = tnwCreateNamedColorList(0);
        if (!x->namedColors)
            return FailQuietly(x);
        tnwReadNamedColorTag(x, input, kTagNcl2);
        if (!output) {
            x->worker = RunNamedColorTransform;
            x->exitSpace = x->entrySpace;
            return x;
        }
        x->flags |= TNW_XF_NO_PRECALC;
    }

    // Output profile.
    if (!output)
        return Fail(x, "Output profile cannot be NULL!");
    if (!CheckFormatSpace(output, outputFormat, 0))
        return Fail(x, "Output profile is operating on wrong colorspace");
    x->exitSpace = tnwGetProfileSpace(output);
    if (tnwGetProfileClass(output) == TNW_CLASS_NAMED)
        return Fail(x, "Named color profiles are not supported as output");

    // Absolute colorimetry rests on the media whites: a white tag that
    // cannot be read fails the transform (the reader has said why) rather
    // than passing for D50. The relative intents never use it.
    tnwXYZ white;
    if (intent == TNW_RENDER_ABSOLUTE &&
        (!tnwReadMediaWhitePoint(&white, input) || !tnwReadMediaWhitePoint(&white, output)))
        return FailQuietly(x);
    if (x->proofProfile && proofIntent == TNW_RENDER_ABSOLUTE && !tnwReadMediaWhitePoint(&white, x->proofProfile))
        return FailQuietly(x);

    // Phases.
    x->inputPhase = PhaseOfPCS(input);
    x->proofPhase = -1;
    x->outputPhase = PhaseOfPCS(output);

    // Tags of each side.
    uint32_t inputTag = kDeviceToPcsTags[intent];
    if (!tnwHasTag(input, inputTag))
        inputTag = tnwHasTag(input, kTagA2B0) ? kTagA2B0 : 0;
    uint32_t outputTag = kPcsToDeviceTags[intent];
    if (x->proofProfile)
        outputTag = SetUpProof(x, outputTag);
    if (!tnwHasTag(output, outputTag)) {
        outputTag = kTagB2A0;
        if (tnwGetProfileClass(output) == TNW_CLASS_ABSTRACT && !tnwHasTag(output, kTagB2A0))
            outputTag = kTagA2B0;
        if (!tnwHasTag(output, outputTag))
            outputTag = 0;
    }
    if (x->flags & TNW_XF_SHAPER_INPUT)
        inputTag = 0;
    if (x->flags & TNW_XF_SHAPER_OUTPUT)
        outputTag = 0;

    // Device to PCS.
    const int entryChannels = tnwColorSpaceChannels(x->entrySpace);
    const int exitChannels = tnwColorSpaceChannels(x->exitSpace);
    bool combined = false;
    if (named) {
        x->deviceToPcs = NamedColorToPCS;
    } else if (inputTag) {
        x->deviceToPcs = DeviceToPCSByLUT;
        x->deviceToPcsLut = ReadSideLUT(input, inputTag, entryChannels, 3);
        if (!x->deviceToPcsLut)
            return Fail(x, "profile is unsuitable for input");
    } else if (!outputTag && !x->proofProfile && intent != TNW_RENDER_ABSOLUTE &&
               x->entrySpace == TNW_SPACE_RGB && x->exitSpace == TNW_SPACE_RGB &&
               !(x->flags & TNW_XF_BPC)) {
        combined = true;
        x->worker = RunShaperTransform;
        x->flags |= TNW_XF_NO_PRECALC;
        x->combinedShaper = SmeltShapers(input, output);
        if (!x->combinedShaper)
            return Fail(x, "unable to smelt shaper-matrix, required tags missing");
        // The pixel loops' tables are built here, so that no call allocates.
        if (!_tnwShaperLookup(x->combinedShaper))
            return Fail(x, "tnwCreateTransform: malloc() failed");
        x->inputPhase = x->outputPhase = TNW_PHASE_XYZ;
    } else {
        x->deviceToPcs = DeviceToPCSByShaper;
        x->inputShaper = tnwMakeDeviceToPcsShaper(input);
        if (!x->inputShaper)
            return Fail(x, "profile is unsuitable for input");
        x->inputPhase = TNW_PHASE_XYZ;
    }

    // PCS to device.
    if (!combined) {
        if (outputTag) {
            x->pcsToDevice = PCSToDeviceByLUT;
            x->pcsToDeviceLut = ReadSideLUT(output, outputTag, 3, exitChannels);
            if (!x->pcsToDeviceLut)
                return Fail(x, "profile is unsuitable for output");
        } else {
            x->pcsToDevice = PCSToDeviceByShaper;
            x->outputShaper = tnwMakePcsToDeviceShaper(output);
            if (!x->outputShaper)
                return Fail(x, "profile is unsuitable for output");
            x->outputPhase = TNW_PHASE_XYZ;
        }
    }

    // PCS stages.
    SetUpStages(x);

    // Precalculation, unless the per-pixel pipeline is kept.
    if (!(x->flags & TNW_XF_NO_PRECALC)) {
        if (!_tnwPrecalcGridSizeAllowed(_tnwChooseGridPoints(x->entrySpace, x->flags), entryChannels,
                                        exitChannels))
            return FailQuietly(x);
        if (x->entrySpace == TNW_SPACE_CMYK && x->exitSpace == TNW_SPACE_CMYK &&
            (x->flags & TNW_XF_PRESERVE_BLACK))
            x->deviceLinkLut = _tnwPrecalculateBlackPreserving(x, x->flags);
        if (!x->deviceLinkLut)
            x->deviceLinkLut = tnwPrecalculateTransform(x, x->flags);
        if (x->proofProfile && (x->flags & TNW_XF_GAMUT_CHECK))
            x->precalcGamutLut = _tnwGamutCheckLUTForTransform(x);
        if (!x->deviceLinkLut) {
            tnwReportError(TNW_SEV_FATAL, "Cannot precalculate %d->%d channels transform!",
                           int(tnwFormatChannels(inputFormat)), int(tnwFormatChannels(outputFormat)));
            return FailQuietly(x);
        }
        if (!ConfigureDeviceLink(x))
            return FailQuietly(x);
        if (intent != TNW_RENDER_ABSOLUTE && !(x->flags & TNW_XF_NO_WHITE_FIX))
            _tnwFixWhiteOnLUT(x);
        ChooseWorker(x);
    }

    // The caller's formatters, and the specialised loop they and the worker
    // take.
    if (!SelectFormatters(x, inputFormat, outputFormat))
        return FailQuietly(x);
    _tnwChooseFastLoop(x);
    return x;
}

extern "C" tnwColorTransform *tnwCreateTransform(tnwProfile *input, tnwPixelFormat inputFormat,
                                      tnwProfile *output, tnwPixelFormat outputFormat,
                                      int intent, uint32_t flags)
{
    return tnwCreateTransformWithProof(input, inputFormat, output, outputFormat, nullptr, intent,
                                       TNW_RENDER_ABSOLUTE, flags);
}

extern "C" void tnwFreeTransform(tnwColorTransform *xform)
{
    if (!xform)
        return;
    tnwDestroyLUT(xform->deviceToPcsLut);
    tnwDestroyLUT(xform->pcsToDeviceLut);
    tnwDestroyLUT(xform->gamutLut);
    tnwDestroyLUT(xform->previewLut);
    tnwDestroyLUT(xform->deviceLinkLut);
    tnwDestroyLUT(xform->precalcGamutLut);
    tnwDestroyShaperMatrix(xform->inputShaper);
    tnwDestroyShaperMatrix(xform->outputShaper);
    tnwDestroyShaperMatrix(xform->combinedShaper);
    if (xform->namedColors)
        tnwDestroyNamedColorList(xform->namedColors);
    std::free(xform);
}

} // namespace tnw::detail
