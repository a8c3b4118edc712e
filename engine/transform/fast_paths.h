// Specialised pixel loops for the formats that carry nearly all pixels.
//
// The general workers call a reader, an evaluation and a writer through
// pointers for every pixel. For chunky pixels of three or four bytes or
// words, and the evaluations those meet (a device-link grid of three or four
// inputs, bare or framed by input and output curves, and the combined
// shaper), these loops do the same arithmetic, through the same kernels, with
// every choice made before the call: the loop is stored in the transform. Their
// results are bit-identical to the general loops, which stay the reference:
// tests compare the two.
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

namespace tnw::detail {

// Chooses the specialised loop for the transform's worker, reader, writer
// and device-link LUT or combined shaper, and stores it in xform->fastLoop
// (NULL when none fits, or the worker has none). Called with the worker's
// choice and whenever a side's formatter changes, so no call looks it up.
void _tnwChooseFastLoop(tnwColorTransform *xform);

// Runs one call of the gamut-free precalculated workers or the combined
// shaper worker through the stored loop, keeping the one-pixel cache when
// `cached` is nonzero. Returns 1 when it ran the call, 0 (nothing done) when
// the general loop must.
int _tnwRunFastLoop(tnwColorTransform *xform, const uint8_t *input, uint8_t *output, uint32_t count,
                    int cached);

// 1 when a specialised loop runs the transform's calls, else 0. For tests
// and diagnostics.
int _tnwHasFastPath(const tnwColorTransform *xform);

// Switches the specialised loops off (0) or on (nonzero, the default) for the
// whole process and returns the previous setting. For tests and benchmarks
// that compare them with the general loops.
int _tnwSetFastPaths(int enabled);

} // namespace tnw::detail

#endif
