// Gamut check and soft-proofing grids.
//
// Both are built by running trial transforms through the proof profile,
// between a built-in Lab identity (16-bit version 2 Lab) and the proof's
// device space (16-bit, the proof space's own channel count, no colour
// space). The trial transforms are created with reports switched off and
// the error action put back on every path, so a proof profile that cannot
// serve simply yields NULL: creation then takes its fallbacks (the proof's
// preview and gamt tags, then its warnings). Nothing here reports.
//
//   grid             inputs                points  input curves  outputs
//   preview          Lab                   33      Lab prelin    Lab
//   gamut, by Lab    Lab                   53      Lab prelin    1
//   gamut, by input  input profile's space high-resolution points  1
//
// A gamut node holds 0 in gamut, else the amount out of gamut; 0xFF00 for
// colours whose first round trip overflows to 0xFFFF in all three channels.
#ifndef TNW_GAMUT_PROOF_H
#define TNW_GAMUT_PROOF_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// Grid points of the preview grid and of the Lab-addressed gamut grid.
constexpr int TNW_PROOF_GRID_POINTS = 33;
constexpr int TNW_GAMUT_LAB_POINTS = 53;
// Round-trip thresholds (CIE 1976 delta E): the profile's own tables for the
// intent, or its fallback tables.
constexpr double TNW_GAMUT_THRESHOLD = 5.0;
constexpr double TNW_GAMUT_THRESHOLD_STRICT = 1.0;
// The mark of a colour whose round trip overflows.
constexpr uint16_t TNW_GAMUT_OVERFLOW = 0xFF00;

// A soft-proof PCS-to-PCS grid simulating `proof` at `intent` (absolute
// taken as relative colorimetric), or NULL.
tnwLUT *_tnwBuildProofGrid(tnwProfile *proof, int intent);

// A gamut-check grid addressed by Lab, for `profile` at `intent`, or NULL.
tnwLUT *_tnwGamutCheckLUTForProfile(tnwProfile *profile, int intent);

// A gamut-check grid addressed by the transform's input colour space, from
// its proof profile and intent, or NULL (also without a proof profile).
tnwLUT *_tnwGamutCheckLUTForTransform(tnwColorTransform *xform);

// What the gamut samplers need for every node.
struct tnwGamutCargo {
    tnwColorTransform *inputToLab;  // input device to Lab, or NULL for a Lab grid
    tnwColorTransform *forward;     // Lab to proof device
    tnwColorTransform *reverse;     // proof device to Lab
    double threshold;
};

// The gamut amount of a node from d1 = dE(node, round trip 1) and d2 =
// dE(round trip 1, round trip 2) against threshold T, first match:
//   d1 < T and d2 != T    0
//   d1 > T and d2 < T     floor(d1 - T + 0.5)
//   otherwise             r = d1 / d2 (d1 when d2 is 0); floor(r - T + 0.5)
//                         when r > T, else 0
// The low 16 bits of the integer are kept.
uint16_t GamutAmount(double d1, double d2, double threshold);

} // namespace tnw::detail

#endif
