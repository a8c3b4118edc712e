// Grid interpolation: one input linear, three inputs tetrahedral or
// trilinear, four to eight inputs reduced one input at a time.
#include "tables/grid_interp.h"

#include "tables/curve_interp.h"

namespace {

// Position of one input on the grid: lower node index, fraction, and whether
// an upper node exists (not on 0xFFFF, which sits exactly on the last node).
struct GridPos {
    uint32_t k;
    uint32_t r;
    bool upper;
};

inline GridPos Locate(uint16_t v, uint32_t domain)
{
    uint32_t x = _tnwGridPosition(v, domain);
    return {x >> 16, x & 0xFFFF, v != 0xFFFF};
}

// lerp(a, b, t) = a + (((b - a) * t + 0x8000) >> 16), the product wrapping
// in 32 bits, kept to 16 bits.
inline uint32_t Lerp16(uint32_t a, uint32_t b, uint32_t t)
{
    uint32_t p = (b - a) * t + 0x8000u;
    return (a + uint32_t(int32_t(p) >> 16)) & 0xFFFF;
}

// N-input interpolation through two (N-1)-input slabs along input 0.
template <int N>
void GridInterpN(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p)
{
    GridPos pos = Locate(in[0], p->domain);
    const int32_t stride = p->strides[N - 1];
    const uint16_t *lower = grid + pos.k * stride;
    const uint16_t *upper = pos.upper ? lower + stride : lower;

    uint16_t a[TNW_MAX_LUT_CHANNELS], b[TNW_MAX_LUT_CHANNELS];
    if constexpr (N == 4) {
        // Both slabs share the cell and tetrahedron of inputs 1..3: find
        // them once.
        const uint32_t domain = p->domain;
        GridPos px = Locate(in[1], domain), py = Locate(in[2], domain), pz = Locate(in[3], domain);
        const int32_t cell = int32_t(px.k) * p->strides[2] + int32_t(py.k) * p->strides[1] + int32_t(pz.k) * p->strides[0];
        tnwTetraPath path = _tnwTetraPathOf(px.upper ? p->strides[2] : 0, py.upper ? p->strides[1] : 0,
                                            pz.upper ? p->strides[0] : 0, px.r, py.r, pz.r);
        _tnwTetraEvaluate(lower + cell, path, a, p->outputs);
        _tnwTetraEvaluate(upper + cell, path, b, p->outputs);
    } else {
        GridInterpN<N - 1>(in + 1, a, lower, p);
        GridInterpN<N - 1>(in + 1, b, upper, p);
    }
    for (int i = 0; i < p->outputs; i++)
        out[i] = uint16_t(_tnwLerpFixed(pos.r, a[i], b[i]));
}

} // namespace

int _tnwConfigureGrid(int samples, int inputs, int outputs, int tetrahedral, tnwCurveParams *params)
{
    tnwGridInterpolator routine = params->routine;
    tnwGrid8Tables *grid8 = params->grid8;
    _tnwInitCurveParams(samples, params);
    params->routine = routine;
    params->grid8 = grid8;
    params->inputs = inputs;
    params->outputs = outputs;
    params->strides[0] = outputs;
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
    GridPos pos = Locate(in[0], p->domain);
    const int32_t stride = p->strides[0];
    const uint16_t *lower = grid + pos.k * stride;
    const uint16_t *upper = pos.upper ? lower + stride : lower;
    for (int i = 0; i < p->outputs; i++)
        out[i] = uint16_t(_tnwLerpFixed(pos.r, lower[i], upper[i]));
}

void GridTrilinear16(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p)
{
    const uint32_t domain = p->domain;
    GridPos px = Locate(in[0], domain), py = Locate(in[1], domain), pz = Locate(in[2], domain);
    const int32_t x1 = px.upper ? p->strides[2] : 0;
    const int32_t y1 = py.upper ? p->strides[1] : 0;
    const int32_t z1 = pz.upper ? p->strides[0] : 0;
    const uint16_t *c = grid + px.k * p->strides[2] + py.k * p->strides[1] + pz.k * p->strides[0];
    const uint32_t rx = px.r, ry = py.r, rz = pz.r;

    for (int i = 0; i < p->outputs; i++) {
        uint32_t c000 = c[i], c100 = c[x1 + i], c010 = c[y1 + i], c110 = c[x1 + y1 + i];
        uint32_t c001 = c[z1 + i], c101 = c[x1 + z1 + i], c011 = c[y1 + z1 + i];
        uint32_t c111 = c[x1 + y1 + z1 + i];
        uint32_t a = Lerp16(Lerp16(c000, c100, rx), Lerp16(c010, c110, rx), ry);
        uint32_t b = Lerp16(Lerp16(c001, c101, rx), Lerp16(c011, c111, rx), ry);
        out[i] = uint16_t(Lerp16(a, b, rz));
    }
}

void GridTetrahedral16(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *p)
{
    const uint32_t domain = p->domain;
    GridPos px = Locate(in[0], domain), py = Locate(in[1], domain), pz = Locate(in[2], domain);
    const uint16_t *cell = grid + px.k * p->strides[2] + py.k * p->strides[1] + pz.k * p->strides[0];
    _tnwTetrahedralCell(cell, px.upper ? p->strides[2] : 0, py.upper ? p->strides[1] : 0,
                        pz.upper ? p->strides[0] : 0, px.r, py.r, pz.r, out, p->outputs);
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
