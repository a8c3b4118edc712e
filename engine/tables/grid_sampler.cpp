// The generic grid sampler and the choice of grid points.
#include "tables/grid_sampler.h"

#include <cstring>

#include "tables/curve_interp.h"

namespace tnw::detail {

namespace {

constexpr uint32_t kHighRes = TNW_XF_HIGHRES;
constexpr uint32_t kLowRes = TNW_XF_LOWRES;

// Grid points by resolution and channel count; first match wins.
struct GridPointsRow {
    uint32_t resolution;  // kHighRes, kLowRes or 0
    int minChannels;
    int maxChannels;
    int points;
};

constexpr GridPointsRow kGridPoints[] = {
    {kHighRes, 5, 1000, 7},  {kHighRes, 4, 4, 23}, {kHighRes, 0, 3, 49},
    {kLowRes, 5, 1000, 6},   {kLowRes, 1, 1, 33},  {kLowRes, 0, 1000, 17},
    {0, 5, 1000, 7},         {0, 4, 4, 17},        {0, 0, 3, 33},
};

} // namespace

int IntPowerPositive(int base, int exponent)
{
    int r = 1;
    for (int i = 0; i < exponent; i++)
        r *= base;
    return r;
}

int _tnwChooseGridPoints(uint32_t space, uint32_t flags)
{
    int explicitPoints = int(tnwFlagsGridSize(flags));
    if (explicitPoints)
        return explicitPoints;
    const int n = tnwColorSpaceChannels(space);
    const uint32_t resolution = (flags & kHighRes) ? kHighRes : (flags & kLowRes) ? kLowRes : 0;
    for (const GridPointsRow &row : kGridPoints)
        if (row.resolution == resolution && n >= row.minChannels && n <= row.maxChannels)
            return row.points;
    return 33;  // not reached: the rows cover every count
}

extern "C" int tnwSampleLUTGrid(tnwLUT *lut, tnwGridSampler sampler, void *cargo, uint32_t flags)
{
    if (!(lut->flags & TNW_LUT_GRID) || !lut->grid)
        return 1;
    const int points = lut->gridPoints;
    const int inputs = lut->inputs;
    const int outputs = lut->outputs;
    // Attached grids always have this shape; anything else was filled in by
    // hand and would overrun the position and channel arrays below.
    if (points < 2 || points > TNW_MAX_GRID_POINTS || inputs < 1 || inputs > TNW_MAX_LUT_CHANNELS ||
        outputs < 1 || outputs > TNW_MAX_LUT_CHANNELS)
        return 0;
    const int nodes = IntPowerPositive(points, inputs);
    if (nodes < 1)
        return 1;

    // Node positions along any input, and the input curves to undo (only
    // those the LUT has).
    uint16_t position[TNW_MAX_GRID_POINTS];
    for (int i = 0; i < points; i++)
        position[i] = _tnwQuantizeWord(i, points);
    const bool undoIn = (flags & TNW_SAMPLE_UNDO_CURVES_IN) && lut->inEntries >= 2;
    const bool undoOut = (flags & TNW_SAMPLE_UNDO_CURVES_OUT) && lut->outEntries >= 2;
    const bool store = !(flags & TNW_SAMPLE_INSPECT_ONLY);

    int digit[TNW_MAX_LUT_CHANNELS] = {};
    uint16_t in[TNW_MAX_LUT_CHANNELS];
    uint16_t out[TNW_MAX_LUT_CHANNELS];
    uint16_t *node = lut->grid;
    for (int i = 0; i < nodes; i++, node += outputs) {
        std::memset(in, 0, sizeof in);
        std::memset(out, 0, sizeof out);
        for (int j = 0; j < inputs; j++) {
            in[j] = position[digit[j]];
            if (undoIn && lut->inCurves[j])
                in[j] = _tnwSolveCurve16(in[j], lut->inCurves[j], &lut->inParams);
        }
        std::memcpy(out, node, size_t(outputs) * sizeof(uint16_t));

        if (!sampler(in, out, cargo))
            return 0;

        if (store) {
            if (undoOut)
                for (int k = 0; k < outputs; k++)
                    if (lut->outCurves[k])
                        out[k] = _tnwSolveCurve16(out[k], lut->outCurves[k], &lut->outParams);
            std::memcpy(node, out, size_t(outputs) * sizeof(uint16_t));
        }

        // Next node: the last input is the fastest digit.
        for (int j = inputs - 1; j >= 0; j--) {
            if (++digit[j] < points)
                break;
            digit[j] = 0;
        }
    }
    return 1;
}

} // namespace tnw::detail
