// Specialised pixel loops for the formats that carry nearly all pixels.
//
// The general workers call a reader, an evaluation and a writer through
// pointers for every pixel. For chunky pixels of three or four bytes or
// words, and the evaluations those meet (a device-link grid of three or four
// inputs, bare or framed by input and output curves, and the combined
// shaper), these loops do the same arithmetic with every choice made once per
// call. Their results are bit-identical to the general loops, which stay the
// reference: tests compare the two.
//
//  - The one-pixel cache keeps its meaning. A run of leading pixels equal to
//    the stored cache input is served from the stored output, as in the
//    general loop. After that the cache always holds the previous pixel and
//    its own result, so a pixel equal to its predecessor repeats that output
//    and any other is evaluated. At the end the transform's cache holds the
//    last pixel and its result, as after the general loop.
//  - Evaluations are pure functions of the pixel, so the uncached workers
//    may repeat a predecessor's output too.
#ifndef TNW_FAST_PATHS_H
#define TNW_FAST_PATHS_H

#include <cstdint>

#include "tintwell.h"

// Runs one call of the gamut-free precalculated workers when a specialised
// loop fits the transform's reader, writer and device-link LUT, keeping the
// one-pixel cache when `cached` is set. Returns 1 when it ran the call, 0
// (nothing done) when the general loop must.
int _tnwRunFastPrecalc(tnwColorTransform *xform, const uint8_t *input, uint8_t *output,
                       uint32_t count, bool cached);

// The same for the combined shaper worker.
int _tnwRunFastShaper(tnwColorTransform *xform, const uint8_t *input, uint8_t *output,
                      uint32_t count);

// 1 when a specialised loop would run the transform's calls, else 0. For
// tests and diagnostics.
int _tnwHasFastPath(tnwColorTransform *xform);

// Switches the specialised loops off (0) or on (nonzero, the default) for the
// whole process and returns the previous setting. For tests and benchmarks
// that compare them with the general loops.
int _tnwSetFastPaths(int enabled);

#endif
