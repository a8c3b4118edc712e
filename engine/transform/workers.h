// Transform workers: the routines that run a transform over a buffer, the
// conversion steps of the per-pixel pipeline, and the one-pixel cache.
//
// A worker is chosen once, at creation; everything a worker could decide
// from the transform's fixed state (which stages exist, whether the device
// link is a bare grid) is decided once per call, never per pixel, by picking
// an instantiation of one loop template.
//
//  - Every worker clears its 16-channel buffers once per call, so channels a
//    reader does not fill read as 0.
//  - The cached workers keep the last pixel and its result in the transform
//    between calls (cacheIn, cacheOut); invariant: cacheOut is the result
//    for cacheIn.
//  - Workers report nothing but "Color %d out of range" (named colours).
//  - The gamut-free precalculated workers and the shaper worker hand calls in
//    the common pixel formats to the specialised loop stored in the
//    transform (fast_paths.h), which gives the same bytes and leaves the same
//    cache; the loops here are the reference it is tested against.
#ifndef TNW_WORKERS_H
#define TNW_WORKERS_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

#define TNW_TRANSFORM_WORKERS(X) \
    X(RunNullTransform) X(RunPipelineTransform) X(RunNamedColorTransform) \
    X(RunShaperTransform) X(RunPrecalcTransform) X(RunPrecalcGamutTransform) \
    X(RunPrecalcCachedTransform) X(RunPrecalcGamutCachedTransform)

#define TNW_DECLARE_WORKER(name) \
    void name(tnwColorTransform *xform, const uint8_t *input, uint8_t *output, uint32_t count);
TNW_TRANSFORM_WORKERS(TNW_DECLARE_WORKER)
#undef TNW_DECLARE_WORKER

// The name of a worker above, or NULL. For diagnostics and tests.
const char *_tnwTransformWorkerName(tnwTransformWorker worker);

// Conversion steps: each forwards to one object the transform owns.
//   DeviceToPCSByLUT     tnwApplyLUT on the device-to-PCS LUT
//   DeviceToPCSByShaper  tnwApplyShaperMatrix on the input shaper
//   NamedColorToPCS      PCS of entry in[0] of the named colour list;
//                        an index at or past the count warns "Color %d out
//                        of range" and leaves out as it was
//   PCSToDeviceByLUT     tnwApplyLUT on the PCS-to-device LUT
//   PCSToDeviceByShaper  tnwApplyShaperMatrix on the output shaper
void DeviceToPCSByLUT(const tnwColorTransform *xform, const uint16_t in[], uint16_t out[]);
void DeviceToPCSByShaper(const tnwColorTransform *xform, const uint16_t in[], uint16_t out[]);
void NamedColorToPCS(const tnwColorTransform *xform, const uint16_t in[], uint16_t out[]);
void PCSToDeviceByLUT(const tnwColorTransform *xform, const uint16_t in[], uint16_t out[]);
void PCSToDeviceByShaper(const tnwColorTransform *xform, const uint16_t in[], uint16_t out[]);

// Picks the precalculated worker for a transform whose device-link LUT is in
// place (gamut or not, cached unless TNW_XF_NO_CACHE), seeds the cache with
// the result for an all-zero pixel and chooses the worker's specialised loop.
void ChooseWorker(tnwColorTransform *xform);

// The process-wide alarm colour as three 16-bit values.
void _tnwAlarmColorWords(uint16_t out[3]);

} // namespace tnw::detail

#endif
