// Installing readers and writers on a transform: each change of a side also
// settles what depends on the formats (the 8-bit tables of a precalculated
// LUT, the stored fast loop), so no call decides it again.
#include <cstddef>

#include "pixels/pixel_formats.h"
#include "transform/fast_paths.h"
#include "transform/transform.h"

namespace tnw::detail {

extern "C" void tnwInstallFormatters(tnwColorTransform *xform, tnwPixelFormat inputFormat,
                          tnwPixelReader reader, tnwPixelFormat outputFormat,
                          tnwPixelWriter writer)
{
    if (reader) {
        xform->inputFormat = inputFormat;
        xform->reader = reader;
        // The 8-bit tables of a precalculated LUT read only the high byte
        // of each input: they must follow the input format.
        _tnwFitDeviceLinkToInput(xform);
    }
    if (writer) {
        xform->outputFormat = outputFormat;
        xform->writer = writer;
    }
    if (reader || writer)
        _tnwChooseFastLoop(xform);
}

extern "C" void tnwQueryFormatters(const tnwColorTransform *xform, tnwPixelFormat *inputFormat,
                        tnwPixelReader *reader, tnwPixelFormat *outputFormat,
                        tnwPixelWriter *writer)
{
    if (inputFormat)
        *inputFormat = xform->inputFormat;
    if (reader)
        *reader = xform->reader;
    if (outputFormat)
        *outputFormat = xform->outputFormat;
    if (writer)
        *writer = xform->writer;
}

extern "C" void tnwSwitchPixelFormats(tnwColorTransform *xform, tnwPixelFormat inputFormat,
                           tnwPixelFormat outputFormat)
{
    tnwPixelWriter writer = _tnwSelectPixelWriter(xform, outputFormat);
    tnwPixelReader reader = _tnwSelectPixelReader(xform, inputFormat);
    tnwInstallFormatters(xform, inputFormat, reader, outputFormat, writer);
}

} // namespace tnw::detail
