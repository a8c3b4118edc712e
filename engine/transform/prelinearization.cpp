// Prelinearization.
#include "transform/prelinearization.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "color/matrix.h"
#include "tables/curve_interp.h"
#include "tables/tone_curves.h"

namespace tnw::detail {

namespace {

// A channel response is worth linearizing when it bends away from the ramp,
// rises throughout, spans the full range and has an exponent of 1 or more
// (a failed fit, NaN or -1, counts as below).
bool CurveIsUsable(const tnwGammaTable *curve)
{
    // The scan starts at entry 5, so the first five never count as a departure. One entry more
    // than 768 codes off the straight ramp is enough; a response closer than that everywhere is
    // left without curves.
    bool departs = false;
    for (int i = 5; i < TNW_PRELIN_ENTRIES && !departs; i++)
        departs = std::abs(int(curve->entries[i]) - int(_tnwQuantizeWord(i, TNW_PRELIN_ENTRIES))) >
                  TNW_PRELIN_MIN_DEPARTURE;
    if (!departs || !CurveNeverDecreases(curve))
        return false;
    // Both ends must be exact: black stays 0 and white stays 65535 once the curve sits in front of
    // the grid.
    if (curve->entries[0] != 0 || curve->entries[TNW_PRELIN_ENTRIES - 1] != 0xFFFF)
        return false;
    return tnwFitGamma(curve) >= 1.0;
}

// The first entries become a straight line from 0 to entry k.
void StraightenStart(tnwGammaTable *curve)
{
    // Entry k keeps its sampled value, so the line meets the curve there without a step. If entry
    // 82 holds 410, entry 41 becomes 205.
    const int k = TNW_PRELIN_STRAIGHT;
    const double y = curve->entries[k];
    for (int j = 0; j < k; j++)
        curve->entries[j] = uint16_t(std::floor(j * y / k + 0.5));
}

// Runs a ramp of equal channel values through the whole chain and takes output channel c's
// response as the input curve of channel c. The curves are attached together or not at all: one
// unusable channel drops all three.
void PrelinearizeRgb(tnwColorTransform *const ts[], int n, tnwLUT *lut)
{
    const int channels = lut->inputs;
    if (channels < 1 || channels > 3)
        return;
    tnwGammaTable *curves[3] = {};
    for (int c = 0; c < channels; c++) {
        curves[c] = tnwNewGamma(TNW_PRELIN_ENTRIES);
        if (!curves[c]) {
            tnwDestroyGammaTriple(curves);
            return;
        }
    }

    for (int i = 0; i < TNW_PRELIN_ENTRIES; i++) {
        const uint16_t v = _tnwQuantizeWord(i, TNW_PRELIN_ENTRIES);
        uint16_t pixel[TNW_MAX_CHANNELS] = {};
        uint16_t next[TNW_MAX_CHANNELS];
        for (int c = 0; c < channels; c++)
            pixel[c] = v;
        for (int t = 0; t < n; t++) {
            // Clearing the buffer makes channels a transform leaves unwritten enter the next one
            // as 0, not as leftovers from an earlier step.
            std::memset(next, 0, sizeof next);
            tnwApplyTransform(ts[t], pixel, next, 1);
            std::memcpy(pixel, next, sizeof pixel);
        }
        for (int c = 0; c < channels; c++)
            curves[c]->entries[i] = pixel[c];
    }

    bool usable = true;
    for (int c = 0; c < channels && usable; c++)
        usable = CurveIsUsable(curves[c]);
    if (usable) {
        // Straightening waits until every channel has passed, so the tests judge the sampled
        // response itself.
        for (int c = 0; c < channels; c++)
            StraightenStart(curves[c]);
        tnwAttachLUTCurves(lut, curves, TNW_LUT_SET_IN);
    }
    tnwDestroyGammaTriple(curves);
}

// One input channel: the curve follows the chain's path through its exit
// space, entry i being the path's length up to input i (all output channels
// together, TNW_PRELIN_RAMP_SHARE of the ramp mixed in so that the curve
// always rises and no stretch of the input is left with too few nodes). Nodes spaced evenly on that curve are spaced evenly along the
// output, so a few dozen points follow a response as steep as a linear gray
// through the cube root of L* near black.
void PrelinearizeOneChannel(tnwColorTransform *const ts[], int n, tnwLUT *lut)
{
    tnwGammaTable *curve = tnwNewGamma(TNW_PRELIN_ENTRIES);
    if (!curve)
        return;
    const int outputs = lut->outputs < TNW_MAX_CHANNELS ? lut->outputs : TNW_MAX_CHANNELS;
    double *length = static_cast<double *>(std::malloc(TNW_PRELIN_ENTRIES * sizeof(double)));
    if (!length) {
        tnwDestroyGamma(curve);
        return;
    }
    uint16_t previous[TNW_MAX_CHANNELS] = {};
    double total = 0;
    for (int i = 0; i < TNW_PRELIN_ENTRIES; i++) {
        uint16_t pixel[TNW_MAX_CHANNELS] = {};
        uint16_t next[TNW_MAX_CHANNELS];
        pixel[0] = _tnwQuantizeWord(i, TNW_PRELIN_ENTRIES);
        for (int t = 0; t < n; t++) {
            std::memset(next, 0, sizeof next);
            tnwApplyTransform(ts[t], pixel, next, 1);
            std::memcpy(pixel, next, sizeof pixel);
        }
        if (i > 0) {
            double step = 0;
            for (int c = 0; c < outputs; c++) {
                const double d = double(pixel[c]) - double(previous[c]);
                step += d * d;
            }
            total += std::sqrt(step);
        }
        length[i] = total;
        std::memcpy(previous, pixel, sizeof previous);
    }

    if (total > 0) {
        const double last = TNW_PRELIN_ENTRIES - 1;
        for (int i = 0; i < TNW_PRELIN_ENTRIES; i++) {
            const double share = (1.0 - TNW_PRELIN_RAMP_SHARE) * length[i] / total + TNW_PRELIN_RAMP_SHARE * i / last;
            curve->entries[i] = _tnwQuickSaturateWord(share * 65535.0);
        }
        curve->entries[0] = 0;
        curve->entries[TNW_PRELIN_ENTRIES - 1] = 0xFFFF;
        // A path run at an even pace gains nothing from curves.
        bool departs = false;
        for (int i = 1; i < TNW_PRELIN_ENTRIES && !departs; i++)
            departs = std::abs(int(curve->entries[i]) - int(_tnwQuantizeWord(i, TNW_PRELIN_ENTRIES))) >
                      TNW_PRELIN_MIN_DEPARTURE;
        if (departs) {
            tnwGammaTable *set[1] = {curve};
            tnwAttachLUTCurves(lut, set, TNW_LUT_SET_IN);
        }
    }
    std::free(length);
    tnwDestroyGamma(curve);
}

} // namespace

void BuildLabPrelinCurves(tnwGammaTable *out[3])
{
    out[0] = tnwNewGamma(TNW_LAB_PRELIN_ENTRIES);
    out[1] = tnwNewGammaFromExponent(TNW_LAB_PRELIN_ENTRIES, 1.0);
    out[2] = tnwNewGammaFromExponent(TNW_LAB_PRELIN_ENTRIES, 1.0);
    if (!out[0] || !out[1] || !out[2]) {
        tnwDestroyGammaTriple(out);
        return;
    }
    // Entries lie about 256 codes apart but rise by 257, so entry 128 holds 32896 and entry 255
    // already 65535. The extra last entry holds the curve flat from there.
    for (int i = 0; i < 256; i++)
        out[0]->entries[i] = uint16_t(i * 257);
    out[0]->entries[256] = 0xFFFF;
}

void _tnwPrelinearizeFromTransforms(tnwColorTransform *const ts[], int n, tnwLUT *lut)
{
    if (n < 1)
        return;
    const uint32_t entry = ts[0]->entrySpace;
    const uint32_t exit = ts[n - 1]->exitSpace;
    if (entry == TNW_SPACE_LAB) {
        if (exit == TNW_SPACE_LAB)
            return;
        tnwGammaTable *curves[3];
        BuildLabPrelinCurves(curves);
        if (curves[0])
            tnwAttachLUTCurves(lut, curves, TNW_LUT_SET_IN);
        tnwDestroyGammaTriple(curves);
        return;
    }
    if (entry == TNW_SPACE_RGB && exit == TNW_SPACE_RGB)
        PrelinearizeRgb(ts, n, lut);
    else if (lut->inputs == 1)
        PrelinearizeOneChannel(ts, n, lut);
}

} // namespace tnw::detail
