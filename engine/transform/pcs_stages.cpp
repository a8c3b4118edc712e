// PCS stages: converter choice, the absolute-intent and black point
// compensation matrices, the four converters, and the observer adaptation
// state that transforms copy at creation.
#include "transform/pcs_stages.h"

#include "color/matrix.h"
#include "color/pcs_convert.h"
#include "color/white_point.h"

namespace tnw::detail {

namespace {

// Only exactly 1.0 selects the fully adapted absolute mapping.
double gObserverAdaptation = 0.0;

// An identity XYZ or Lab stage within this (in units of 1.0) is dropped.
constexpr double kIdentityTolerance = 1e-5;

tnwTriple TripleOf(const tnwXYZ *v)
{
    tnwTriple t;
    _tnwTripleSet(&t, v->X, v->Y, v->Z);
    return t;
}

// Maps the input side's media white onto the output side's, in the PCS of
// each: a and b are the whites as their adaptation matrices put them, and S
// scales one onto the other. Below full adaptation the scaling is wrapped in
// the two adaptation matrices. Black points and illuminants do not enter.
void AbsoluteIntentMatrix(const tnwXYZ *inputWhite, const tnwMatrix3 *inputAdaptation,
                          const tnwXYZ *outputWhite, const tnwMatrix3 *outputAdaptation,
                          double adaptationState, tnwMatrix3 *matrix, tnwTriple *offset)
{
    tnwTriple wi = TripleOf(inputWhite), wo = TripleOf(outputWhite), a, b;
    _tnwMatrixApply(&a, inputAdaptation, &wi);
    _tnwMatrixApply(&b, outputAdaptation, &wo);

    tnwMatrix3 scale;
    _tnwMatrixSetIdentity(&scale);
    for (int k = 0; k < 3; k++)
        scale.v[k].n[k] = a.n[k] / b.n[k];

    if (adaptationState == 1.0) {
        *matrix = scale;
    } else {
        tnwMatrix3 work = *inputAdaptation, inverse, left;
        _tnwMatrixInvert(&work, &inverse);
        _tnwMatrixMultiply(&left, &inverse, &scale);
        _tnwMatrixMultiply(matrix, &left, outputAdaptation);
    }
    _tnwTripleSet(offset, 0, 0, 0);
}

// Scales each axis so that the input black (adapted from the input white to
// the input illuminant I) lands on the output black (adapted likewise to J);
// with I = J the illuminant stays where it is.
void BlackPointScaling(const tnwXYZ *inputBlack, const tnwXYZ *inputWhite,
                       const tnwXYZ *inputIlluminant, const tnwXYZ *outputBlack,
                       const tnwXYZ *outputWhite, const tnwXYZ *outputIlluminant,
                       tnwMatrix3 *matrix, tnwTriple *offset)
{
    tnwXYZ bi, bo;
    tnwAdaptXYZ(&bi, inputWhite, inputIlluminant, inputBlack);
    tnwAdaptXYZ(&bo, outputWhite, outputIlluminant, outputBlack);
    const tnwTriple tbi = TripleOf(&bi), tbo = TripleOf(&bo);
    const tnwTriple I = TripleOf(inputIlluminant), J = TripleOf(outputIlluminant);

    _tnwMatrixSetIdentity(matrix);
    for (int k = 0; k < 3; k++) {
        matrix->v[k].n[k] = (tbo.n[k] - J.n[k]) / (tbi.n[k] - I.n[k]);
        offset->n[k] = -J.n[k] * (tbo.n[k] - tbi.n[k]) / (tbi.n[k] - I.n[k]);
    }
}

// Which converter each pair of phases needs; NULL where the encodings agree.
const tnwPcsConverter kConverters[2][2] = {
    {PcsXYZToXYZ, PcsXYZToLab},  // from XYZ
    {PcsLabToXYZ, PcsLabToLab},  // from Lab
};

bool ValidPhase(int phase)
{
    return phase == TNW_PHASE_XYZ || phase == TNW_PHASE_LAB;
}

uint16_t ClampWord(int64_t v)
{
    return v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : uint16_t(v);
}

} // namespace

extern "C" double tnwSetObserverAdaptation(double state)
{
    double previous = gObserverAdaptation;
    if (state >= 0)  // negative and NaN only query
        gObserverAdaptation = state;
    return previous;
}

double _tnwCurrentObserverAdaptation()
{
    return gObserverAdaptation;
}

int _tnwSelectPcsConversion(int absolute,
                            int inputPhase, const tnwXYZ *inputBlack, const tnwXYZ *inputWhite,
                            const tnwXYZ *inputIlluminant, const tnwMatrix3 *inputAdaptation,
                            int outputPhase, const tnwXYZ *outputBlack, const tnwXYZ *outputWhite,
                            const tnwXYZ *outputIlluminant, const tnwMatrix3 *outputAdaptation,
                            int bpc, double adaptationState,
                            tnwPcsConverter *converter, tnwFixedMatrix3 *matrix,
                            tnwFixedTriple *offset)
{
    tnwMatrix3 m;
    tnwTriple off;
    _tnwMatrixSetIdentity(&m);
    _tnwTripleSet(&off, 0, 0, 0);

    if (!ValidPhase(inputPhase)) {
        tnwReportError(TNW_SEV_FATAL, "(internal) Phase error");
        return 0;
    }
    if (!ValidPhase(outputPhase)) {
        _tnwMatrixToFixed(matrix, &m);
        _tnwTripleToFixed(offset, &off);
        return 0;
    }

    if (absolute)
        AbsoluteIntentMatrix(inputWhite, inputAdaptation, outputWhite, outputAdaptation,
                             adaptationState, &m, &off);
    else if (bpc)
        BlackPointScaling(inputBlack, inputWhite, inputIlluminant, outputBlack, outputWhite,
                          outputIlluminant, &m, &off);

    tnwPcsConverter chosen = kConverters[inputPhase][outputPhase];
    // Same encodings with neither mapping: nothing to do at all.
    if (inputPhase == outputPhase && !absolute && !bpc)
        chosen = nullptr;

    _tnwMatrixToFixed(matrix, &m);
    _tnwTripleToFixed(offset, &off);

    if (chosen == PcsXYZToXYZ || chosen == PcsLabToLab) {
        const tnwFixedTriple zero = {{0, 0, 0}};
        if (_tnwFixedMatrixIsIdentity(matrix, kIdentityTolerance) &&
            _tnwFixedTripleNearlyEqual(offset, &zero, kIdentityTolerance))
            chosen = nullptr;
    }
    *converter = chosen;
    return 1;
}

void PcsXYZToXYZ(const uint16_t in[3], uint16_t out[3], const tnwFixedMatrix3 *matrix,
                 const tnwFixedTriple *offset)
{
    tnwFixedTriple v = {{2 * int32_t(in[0]), 2 * int32_t(in[1]), 2 * int32_t(in[2])}};
    _tnwFixedMatrixApply(&v, matrix, &v);
    for (int k = 0; k < 3; k++)
        out[k] = ClampWord((int64_t(offset->n[k]) + v.n[k]) >> 1);  // arithmetic: sign kept
}

void PcsXYZToLab(const uint16_t in[3], uint16_t out[3], const tnwFixedMatrix3 *matrix,
                 const tnwFixedTriple *offset)
{
    uint16_t xyz[3];
    PcsXYZToXYZ(in, xyz, matrix, offset);
    _tnwLab16FromXYZ16(xyz, out);
}

void PcsLabToXYZ(const uint16_t in[3], uint16_t out[3], const tnwFixedMatrix3 *matrix,
                 const tnwFixedTriple *offset)
{
    uint16_t xyz[3];
    _tnwXYZ16FromLab16(in, xyz);
    PcsXYZToXYZ(xyz, out, matrix, offset);
}

void PcsLabToLab(const uint16_t in[3], uint16_t out[3], const tnwFixedMatrix3 *matrix,
                 const tnwFixedTriple *offset)
{
    uint16_t xyz[3], adapted[3];
    _tnwXYZ16FromLab16(in, xyz);
    PcsXYZToXYZ(xyz, adapted, matrix, offset);
    _tnwLab16FromXYZ16(adapted, out);
}

} // namespace tnw::detail
