// PCS stages: the step between a transform's input side and its output side
// in the profile connection space.
//
// A stage is a converter (or NULL: the three values pass unchanged) with an
// s15.16 matrix and offset acting on XYZ, 1.0 at the white's Y. Creation
// chooses it once with _tnwSelectPcsConversion; the pipeline then runs it per
// pixel. Converters never fail and never report.
//
// Selection, first match (absolute mapping wins over BPC):
//   absolute        -> matrix of the media whites (AbsoluteIntentMatrix)
//   BPC             -> black point scaling (BlackPointScaling)
//   neither         -> identity, zero offset
// The converter follows the two phases; an XYZ-to-XYZ or Lab-to-Lab stage
// whose matrix is the identity and whose offset is zero (within 1e-5) is
// dropped. Encoding changes always stay.
#ifndef TNW_PCS_STAGES_H
#define TNW_PCS_STAGES_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// One side of a stage: its phase (TNW_PHASE_XYZ or TNW_PHASE_LAB) and the
// profile's media black, media white, illuminant and adaptation matrix.
// Chooses the converter and stores it with the matrix and offset; returns 1.
// An input phase other than 0 or 1 reports "(internal) Phase error" (fatal)
// and returns 0 with nothing stored; an output phase other than 0 or 1
// returns 0 with the identity matrix and zero offset stored and the
// converter slot as it was.
int _tnwSelectPcsConversion(int absolute,
                            int inputPhase, const tnwXYZ *inputBlack, const tnwXYZ *inputWhite,
                            const tnwXYZ *inputIlluminant, const tnwMatrix3 *inputAdaptation,
                            int outputPhase, const tnwXYZ *outputBlack, const tnwXYZ *outputWhite,
                            const tnwXYZ *outputIlluminant, const tnwMatrix3 *outputAdaptation,
                            int bpc, double adaptationState,
                            tnwPcsConverter *converter, tnwFixedMatrix3 *matrix,
                            tnwFixedTriple *offset);

// The four converters (tnwPcsConverter). XYZ values are doubled to s15.16,
// multiplied by the matrix (rounded), the offset added, halved with the sign
// kept and clamped to 0..0xFFFF; Lab sides go through the version 2 Lab
// encoders against D50.
void PcsXYZToXYZ(const uint16_t in[3], uint16_t out[3], const tnwFixedMatrix3 *matrix,
                 const tnwFixedTriple *offset);
void PcsXYZToLab(const uint16_t in[3], uint16_t out[3], const tnwFixedMatrix3 *matrix,
                 const tnwFixedTriple *offset);
void PcsLabToXYZ(const uint16_t in[3], uint16_t out[3], const tnwFixedMatrix3 *matrix,
                 const tnwFixedTriple *offset);
void PcsLabToLab(const uint16_t in[3], uint16_t out[3], const tnwFixedMatrix3 *matrix,
                 const tnwFixedTriple *offset);

// The process-wide observer adaptation state, read without changing it.
double _tnwCurrentObserverAdaptation();

} // namespace tnw::detail

#endif
