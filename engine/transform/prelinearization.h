// Prelinearization: per-channel input curves installed in a device-link LUT
// before it is sampled, so that its grid nodes are spaced evenly in a better
// behaved domain (the cube root of L* near black, the gamma of RGB devices).
//
// The sampler takes each node back through the curves; the LUT applies them
// in front of the grid when it runs. Three cases get curves: Lab entry with
// a non-Lab exit, RGB-to-RGB chains whose response bends upward, and
// one-channel entries whose output does not move at an even pace (the curve
// then measures the distance the output has travelled).
#ifndef TNW_PRELINEARIZATION_H
#define TNW_PRELINEARIZATION_H

#include "tintwell.h"

namespace tnw::detail {

// Entries of the RGB prelinearization curves, and of the straight start.
constexpr int TNW_PRELIN_ENTRIES = 4096;
constexpr int TNW_PRELIN_STRAIGHT = 82;        // floor(4096 * 0.02 + 0.5)
constexpr int TNW_PRELIN_MIN_DEPARTURE = 0x300; // off the ramp by more than this
// The share of the straight ramp in a one-channel curve, which keeps it
// rising where the chain's output stands still.
constexpr double TNW_PRELIN_RAMP_SHARE = 0.2;
// Entries of the Lab curves.
constexpr int TNW_LAB_PRELIN_ENTRIES = 257;

// May attach input curves to `lut` (grid attached) for the chain ts[0..n-1]
// applied in order, judged by the entry space of ts[0] and the exit space of
// ts[n-1]. The transforms are run on single 16-bit pixels: their formatters
// must be the 16-bit chunky ones. Nothing is reported.
void _tnwPrelinearizeFromTransforms(tnwColorTransform *const ts[], int n, tnwLUT *lut);

// Three new curves of 257 entries (caller owns): L reaching 0xFFFF at the
// version 2 code of L* 100 (0xFF00), a and b linear. NULLs when memory runs out.
void BuildLabPrelinCurves(tnwGammaTable *out[3]);

} // namespace tnw::detail

#endif
