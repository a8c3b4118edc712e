// Sampled curves: a floating-point work form of tone curves, and Whittaker
// smoothing of work curves and of 16-bit tables.
//
//  - Smoothing works on at most TNW_MAX_SMOOTH_POINTS points, in single
//    precision, with its working arrays on the stack (indices 1..m).
//  - A smoothing result that would fall somewhere, or lie mostly at 0 or at
//    full scale, is refused and the input left as it was.
#ifndef TNW_SAMPLED_CURVES_H
#define TNW_SAMPLED_CURVES_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// 0 when v <= lo; k - 1 when v >= hi; otherwise v * s - lo * s with
// s = (k - 1) / (hi - lo).
double NormalizeSample(int k, double v, double lo, double hi);

// The z minimising sum w_i (y_i - z_i)^2 + lambda * sum (second difference
// of z)^2, by elimination on the pentadiagonal system. w, y and z are
// indexed 1..m (m >= 4).
void WhittakerSmooth(const float w[], const float y[], float z[], float lambda, int m);

// Smooths a bare 16-bit table in place holding both end points (weight
// 65535, lambda = n). 1 when replaced, 0 when left as it was (nearly linear,
// fewer than 4 entries, refused result, or more than 4096 entries:
// "_tnwSmoothEndpoints: too many points.").
int _tnwSmoothEndpoints(uint16_t table[], int n);

} // namespace tnw::detail

#endif
