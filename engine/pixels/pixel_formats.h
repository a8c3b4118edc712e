// Pixel formats: the formatter choice.
//
// The choice is made once per transform, from the format word, by walking a
// table of rows (first match wins). A row whose routine does not honour a
// flag that changes what the samples mean (inverted, big-endian, swapped or
// rotated order) is never used as if the flag were absent: the choice falls
// back to a general routine stamped out for exactly that layout.
#ifndef TNW_PIXEL_FORMATS_H
#define TNW_PIXEL_FORMATS_H

#include "pixels/pixel_samples.h"
#include "tintwell.h"

namespace tnw::detail {

// The reader for `format`, or NULL after reporting "Unknown input format" (or,
// for a transform whose input profile holds named colours, "Named color needs
// TYPE_NAMED_COLOR_INDEX" unless the word is exactly TYPE_NAMED_COLOR_INDEX).
// `xform` may be NULL; only its input profile is consulted.
tnwPixelReader _tnwSelectPixelReader(const tnwColorTransform *xform, tnwPixelFormat format);

// The writer for `format`, or NULL after reporting "Unknown output format".
// `xform` is not consulted.
tnwPixelWriter _tnwSelectPixelWriter(const tnwColorTransform *xform, tnwPixelFormat format);

} // namespace tnw::detail

#endif
