// 8-bit LUT tables.
#include "tables/lut8.h"

#include <cstdlib>

#include "tables/curve_interp.h"
#include "tables/grid_interp.h"

namespace tnw::detail {

extern "C" tnwLUT *tnwPrepareLUT8Bit(tnwLUT *lut)
{
    if (!(lut->flags & TNW_LUT_GRID) || lut->inputs != 3 || !lut->grid)
        return nullptr;
    // Already prepared: its input curves live in the tables now, and building
    // them again without those curves would lose them.
    if (lut->gridParams.grid8 && lut->gridParams.routine == GridTetrahedral8)
        return lut;
    auto *t = static_cast<tnwGrid8Tables *>(std::malloc(sizeof(tnwGrid8Tables)));
    if (!t)
        return nullptr;

    tnwCurveParams *p = &lut->gridParams;
    const uint32_t domain = p->domain;
    const bool fold = (lut->flags & TNW_LUT_CURVES_IN) != 0;
    int32_t *lower[3] = {t->X0, t->Y0, t->Z0};
    int32_t *upper[3] = {t->X1, t->Y1, t->Z1};
    uint16_t *frac[3] = {t->RX, t->RY, t->RZ};
    const int32_t stride[3] = {p->strides[2], p->strides[1], p->strides[0]};

    for (int i = 0; i < 256; i++) {
        for (int j = 0; j < 3; j++) {
            uint16_t w = uint16_t(i * 257);
            if (fold)
                w = _tnwInterpolateCurve16(w, lut->inCurves[j], &lut->inParams);
            uint32_t pos = _tnwGridPosition(w, domain);
            uint32_t k = pos >> 16;
            lower[j][i] = int32_t(k) * stride[j];
            upper[j][i] = k == domain ? 0 : stride[j];
            frac[j][i] = uint16_t(pos & 0xFFFF);
            t->packed[j][i] = k << 17 | (k == domain ? 0u : 0x10000u) | (pos & 0xFFFF);
        }
    }

    if (fold)
        lut->flags &= ~TNW_LUT_CURVES_IN;
    std::free(p->grid8);
    p->grid8 = t;
    p->routine = GridTetrahedral8;
    return lut;
}

tnwLUT *_tnwDropLUT8Bit(tnwLUT *lut)
{
    tnwCurveParams *p = &lut->gridParams;
    if (!p->grid8 || p->routine != GridTetrahedral8)
        return lut;
    // Folding left the input curves with the LUT; they are its input stage
    // again. The 8-bit routine is tetrahedral, so is its 16-bit successor.
    if (lut->inputs > 0 && lut->inCurves[0])
        lut->flags |= TNW_LUT_CURVES_IN;
    std::free(p->grid8);
    p->grid8 = nullptr;
    p->routine = GridTetrahedral16;
    return lut;
}

void GridTetrahedral8(const uint16_t in[], uint16_t out[], const uint16_t *grid, const tnwCurveParams *params)
{
    _tnwTetrahedral8(in, out, grid, params->grid8, params->outputs);
}

} // namespace tnw::detail
