// Precalculation and the white fix.
#include "transform/precalc.h"

#include <cmath>

#include "tables/grid_sampler.h"
#include "pixels/pixel_formats.h"
#include "transform/prelinearization.h"

namespace tnw::detail {

namespace {

// The transform's formatters, kept while grid nodes are fed through it.
struct SavedFormatters {
    tnwPixelFormat inputFormat, outputFormat;
    tnwPixelReader reader;
    tnwPixelWriter writer;
};

// The 16-bit chunky format of n channels with no colour space.
constexpr tnwPixelFormat Chunky16(int n)
{
    return TNW_FMT_CHANNELS(uint32_t(n)) | TNW_FMT_SAMPLE(2);
}

// Writes the exit white into the node the entry white addresses.
void PatchLUT(tnwLUT *lut, const uint16_t entryWhite[], int entryChannels,
              const uint16_t exitWhite[], int exitChannels)
{
    if (entryChannels != 1 && entryChannels != 3 && entryChannels != 4) {
        tnwReportError(TNW_SEV_FATAL, "(internal) %d Channels are not supported on PatchLUT",
                       entryChannels);
        return;
    }
    const int points = lut->gridPoints;
    const int32_t *strides = lut->gridParams.strides;
    uint64_t offset = 0;
    for (int k = 0; k < entryChannels; k++) {
        // Callers have checked that the white falls on a node.
        const uint64_t p = uint64_t(entryWhite[k]) * uint64_t(points - 1) / 65535u;
        offset += p * uint64_t(strides[entryChannels - 1 - k]);
    }
    const int n = exitChannels < lut->outputs ? exitChannels : lut->outputs;
    for (int i = 0; i < n; i++)
        lut->grid[offset + uint64_t(i)] = exitWhite[i];
}

// Grid sampler with a transform as cargo: the node goes through the transform
// as one 16-bit pixel. Always 1.
int TransformSampler(uint16_t in[16], uint16_t out[16], void *cargo)
{
    tnwApplyTransform(static_cast<tnwColorTransform *>(cargo), in, out, 1);
    return 1;
}

} // namespace

namespace {

// The grid's node values, counted in 64 bits, stay within TNW_MAX_GRID_BYTES.
bool GridBytesFit(int points, int inputs, int outputs)
{
    uint64_t bytes = uint64_t(outputs) * sizeof(uint16_t);
    for (int i = 0; i < inputs; i++) {
        bytes *= uint64_t(points);  // stays below 2^64: checked at every step
        if (bytes > TNW_MAX_GRID_BYTES)
            return false;
    }
    return true;
}

bool ShapeInRange(int points, int inputs, int outputs)
{
    return points >= 2 && points <= TNW_MAX_GRID_POINTS && (inputs == 1 || (inputs >= 3 && inputs <= 8)) &&
           outputs >= 1 && outputs <= TNW_MAX_LUT_CHANNELS;
}

} // namespace

int _tnwPrecalcShapeFits(int points, int inputs, int outputs)
{
    return ShapeInRange(points, inputs, outputs) && GridBytesFit(points, inputs, outputs);
}

int _tnwPrecalcGridSizeAllowed(int points, int inputs, int outputs)
{
    if (!ShapeInRange(points, inputs, outputs) || GridBytesFit(points, inputs, outputs))
        return 1;
    tnwReportError(TNW_SEV_FATAL, "Grid of %d points for %d channels is too large", points, inputs);
    return 0;
}

extern "C" tnwLUT *tnwPrecalculateTransform(tnwColorTransform *xform, uint32_t flags)
{
    // The gamut alarm must not be sampled into the result.
    tnwLUT *gamut = xform->gamutLut;
    xform->gamutLut = nullptr;

    const int nIn = tnwColorSpaceChannels(xform->entrySpace);
    const int nOut = tnwColorSpaceChannels(xform->exitSpace);
    const int points = _tnwChooseGridPoints(xform->entrySpace, flags);

    tnwLUT *lut = nullptr;
    if (_tnwPrecalcShapeFits(points, nIn, nOut)) {
        lut = tnwAllocLUT();
        if (lut && !tnwAttachLUTGrid(lut, points, nIn, nOut)) {
            tnwDestroyLUT(lut);
            lut = nullptr;
        }
    }
    if (!lut) {
        xform->gamutLut = gamut;
        return nullptr;
    }

    // Grid nodes go through the transform as 16-bit pixels; the caller's
    // formatters are put back afterwards.
    const SavedFormatters saved = {xform->inputFormat, xform->outputFormat, xform->reader,
                                   xform->writer};
    tnwInstallFormatters(xform, Chunky16(nIn), _tnwSelectPixelReader(nullptr, Chunky16(nIn)),
                         Chunky16(nOut), _tnwSelectPixelWriter(nullptr, Chunky16(nOut)));

    if (!(flags & TNW_XF_NO_PRELIN))
        _tnwPrelinearizeFromTransforms(&xform, 1, lut);

    // With input curves attached, each node's inputs are taken back through
    // them, so the pipeline sees the device values the node stands for.
    const int ok = tnwSampleLUTGrid(lut, TransformSampler, xform, lut->flags);

    tnwInstallFormatters(xform, saved.inputFormat, saved.reader, saved.outputFormat,
                         saved.writer);
    xform->gamutLut = gamut;
    if (!ok) {
        tnwDestroyLUT(lut);
        return nullptr;
    }
    return lut;
}

int _tnwFixWhiteOnLUT(tnwColorTransform *xform)
{
    tnwLUT *lut = xform->deviceLinkLut;
    if (!lut || xform->intent == TNW_RENDER_ABSOLUTE)
        return 0;
    if (xform->proofProfile && xform->proofIntent == TNW_RENDER_ABSOLUTE)
        return 0;
    const uint16_t *entryWhite = nullptr, *exitWhite = nullptr;
    int entryChannels = 0, exitChannels = 0;
    if (!tnwColorSpaceWhiteBlack(xform->entrySpace, &entryWhite, nullptr, &entryChannels) ||
        !tnwColorSpaceWhiteBlack(xform->exitSpace, &exitWhite, nullptr, &exitChannels))
        return 0;

    // A Lab output profile whose tables give version 4 words (*Lab4) takes
    // its white in that encoding too.
    static const uint16_t kLabV4White[3] = {0xFFFF, 0x8080, 0x8080};
    if (xform->exitSpace == TNW_SPACE_LAB && tnwLabSideIsVersion4(xform->outputProfile, 1))
        exitWhite = kLabV4White;

    if (lut->flags & TNW_LUT_CURVES_IN)
        return 1;
    // A grid that does not match the entry space has no node to patch.
    if (!(lut->flags & TNW_LUT_GRID) || !lut->grid || lut->inputs != entryChannels)
        return 1;

    const int points = lut->gridPoints;
    for (int k = 0; k < entryChannels; k++) {
        const double p = entryWhite[k] * (points - 1) / 65535.0;
        if (p != std::floor(p))
            return 1;  // the white falls between nodes
    }
    PatchLUT(lut, entryWhite, entryChannels, exitWhite, exitChannels);
    return 1;
}

} // namespace tnw::detail
