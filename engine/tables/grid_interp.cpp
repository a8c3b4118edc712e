// Grid interpolation: one input linear, three inputs tetrahedral or
// trilinear, four to eight inputs reduced one input at a time.
#include "tables/grid_interp.h"

#include "tables/curve_interp.h"

namespace tnw::detail {

namespace {

// N-input interpolation through two (N-1)-input slabs along input 0; four
// inputs are the shared kernel.
template <int N>
void GridInterpN(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p)
{
    // The recursion stops here, so the three-input form of this template is never instantiated.
    // Each input above four doubles the kernel calls: five inputs run it twice, eight run it
    // sixteen times.
    if constexpr (N == 4) {
        _tnwInterp4(in, out, grid, p->domain, p->strides[3], p->strides[2], p->strides[1], p->strides[0],
                    p->outputs);
    } else {
        // Strides run opposite to the inputs: strides[N - 1] belongs to input 0 and strides[0] to
        // the last input. Dropping input 0 and lowering N together therefore lets one parameter
        // record serve each level unchanged.
        const tnwGridAxis pos = _tnwPlaceOnGrid(in[0], p->domain, p->strides[N - 1]);
        const uint16_t *lower = grid + pos.lower;
        // At 0xFFFF the step is 0, so both slabs are the same one and nothing past the last node
        // is read.
        const uint16_t *upper = lower + pos.upper;
        uint16_t a[TNW_MAX_LUT_CHANNELS], b[TNW_MAX_LUT_CHANNELS];
        GridInterpN<N - 1>(in + 1, a, lower, p);
        GridInterpN<N - 1>(in + 1, b, upper, p);
        for (int i = 0; i < p->outputs; i++)
            out[i] = uint16_t(_tnwLerpFixed(pos.r, a[i], b[i]));
    }
}

} // namespace

int _tnwConfigureGrid(int samples, int inputs, int outputs, int tetrahedral, tnwCurveParams *params)
{
    // _tnwInitCurveParams clears both pointers. They are saved around it so that an unsupported
    // count can leave the earlier routine in place and the 8-bit tables stay attached.
    tnwGridInterpolator routine = params->routine;
    tnwGrid8Tables *grid8 = params->grid8;
    _tnwInitCurveParams(samples, params);
    params->routine = routine;
    params->grid8 = grid8;
    params->inputs = inputs;
    params->outputs = outputs;
    params->strides[0] = outputs;
    // With 17 samples and 3 outputs the strides run 3, 51, 867, 14739. All eight are filled
    // whatever the input count, and the unsigned product lets the high ones wrap without signed
    // overflow.
    for (int k = 1; k < 8; k++)
        params->strides[k] = int32_t(uint32_t(params->strides[k - 1]) * uint32_t(samples));

    switch (inputs) {
    case 1: params->routine = GridInterp1; break;
    case 3: params->routine = tetrahedral ? GridTetrahedral16 : GridTrilinear16; break;
    case 4: params->routine = GridInterp4; break;
    case 5: params->routine = GridInterp5; break;
    case 6: params->routine = GridInterp6; break;
    case 7: params->routine = GridInterp7; break;
    case 8: params->routine = GridInterp8; break;
    // Two inputs also end here. The shape and strides have been overwritten by now; only the
    // routine is still the earlier one.
    default:
        tnwReportError(TNW_SEV_FATAL, "Unsupported restoration (%d channels)", inputs);
        return 0;
    }
    return 1;
}

int _tnwConfigureGridDefault(int samples, int inputs, int outputs, tnwCurveParams *params)
{
    return _tnwConfigureGrid(samples, inputs, outputs, 0, params);
}

void GridInterp1(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p)
{
    // Neighbouring nodes lie strides[0], the output count, apart. With domain 32 an input of
    // 0x8000 gives position 0x100010: node 16, fraction 16 of 65536.
    const tnwGridAxis pos = _tnwPlaceOnGrid(in[0], p->domain, p->strides[0]);
    const uint16_t *lower = grid + pos.lower;
    const uint16_t *upper = lower + pos.upper;
    for (int i = 0; i < p->outputs; i++)
        out[i] = uint16_t(_tnwLerpFixed(pos.r, lower[i], upper[i]));
}

void GridTrilinear16(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p)
{
    _tnwTrilinear16(in, out, grid, p->domain, p->strides[2], p->strides[1], p->strides[0], p->outputs);
}

void GridTetrahedral16(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p)
{
    _tnwTetrahedral16(in, out, grid, p->domain, p->strides[2], p->strides[1], p->strides[0], p->outputs);
}

void GridInterp4(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p)
{
    GridInterpN<4>(in, out, grid, p);
}

void GridInterp5(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p)
{
    GridInterpN<5>(in, out, grid, p);
}

void GridInterp6(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p)
{
    GridInterpN<6>(in, out, grid, p);
}

void GridInterp7(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p)
{
    GridInterpN<7>(in, out, grid, p);
}

void GridInterp8(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p)
{
    GridInterpN<8>(in, out, grid, p);
}

} // namespace tnw::detail
