// Pixel writers: pack 16-bit channels into one pixel of a caller's buffer.
//
// A writer is chosen once, when a transform is created, from the output
// format word (pixel_formats.h); workers call it for every pixel. Writers
// never fail and never report.
//
//  - Returns the address of the next pixel: chunky layouts step over channels
//    and extra samples; planar layouts step one sample, plane k lying
//    k * output plane stride samples further on.
//  - A word v becomes the byte (v * 65281 + 0x800000) >> 24; 8-bit Lab keeps
//    the high byte; inverted layouts store the maximum minus the value;
//    big-endian words are stored high byte first.
//  - Extra samples are never written: they keep what the buffer held. Nothing
//    outside the pixel is written; channels a layout does not name are not read.
//
// Adding a layout: one routine, one row in the writer table, one row in the
// test table.
#ifndef TNW_PIXEL_WRITERS_H
#define TNW_PIXEL_WRITERS_H

#include "pixels/pixel_samples.h"

namespace tnw::detail {

#define TNW_PIXEL_WRITERS(X) \
    X(WriteBytesN) X(WriteBytesNSwapped) X(WriteWordsN) X(WriteWordsNSwapped) \
    X(WriteWordsNBigEndian) X(WriteWordsNSwappedBigEndian) X(WritePlanarBytes) \
    X(WritePlanarWords) X(WriteBytes6) X(WriteBytes6Swapped) X(WriteWords6) \
    X(WriteWords6Swapped) X(WriteWords6BigEndian) X(WriteWords6SwappedBigEndian) \
    X(WriteBytes4) X(WriteBytes4Inverted) X(WriteBytes4Rotated) X(WriteBytes4Swapped) \
    X(WriteBytes4SwappedRotated) X(WriteWords4) X(WriteWords4Inverted) \
    X(WriteWords4Swapped) X(WriteWords4BigEndian) X(WriteWords4BigEndianInverted) \
    X(WriteWords4SwappedBigEndian) X(WriteBytes3) X(WriteBytes3Lab) X(WriteBytes3Swapped) \
    X(WriteWords3) X(WriteWords3Swapped) X(WriteWords3BigEndian) \
    X(WriteWords3SwappedBigEndian) X(WriteBytes3Pad1) X(WriteBytes3Pad1Rotated) \
    X(WriteBytes3Pad1Swapped) X(WriteBytes3Pad1SwappedRotated) X(WriteWords3Pad1) \
    X(WriteWords3Pad1Swapped) X(WriteWords3Pad1SwappedRotated) X(WriteWords3Pad1BigEndian) \
    X(WriteWords3Pad1SwappedBigEndian) X(WriteByte1) X(WriteByte1Pad1) \
    X(WriteByte1Pad1Rotated) X(WriteWord1) X(WriteWord1BigEndian) X(WriteWord1Pad1) \
    X(WriteWord1Pad1Rotated) X(WriteWord1Pad1BigEndian) X(WriteDoublesPercent) \
    X(WriteDoublesUnit) X(WriteDoubleXYZ) X(WriteDoubleLab)

#define TNW_DECLARE_WRITER(name) \
    uint8_t *name(const tnwColorTransform *xform, \
                  const uint16_t channels[TNW_MAX_CHANNELS], uint8_t *output);
TNW_PIXEL_WRITERS(TNW_DECLARE_WRITER)
#undef TNW_DECLARE_WRITER

// The name of a writer above, "general" for a general writer, or NULL for a
// routine of neither kind. For diagnostics and tests.
const char *_tnwPixelWriterName(tnwPixelWriter writer);

// General writers for one exact layout, as the general readers.
tnwPixelWriter _tnwGeneralSampleWriter(tnwSampleCoding coding, bool planar,
                                       tnwSampleOrder order, bool inverted);
tnwPixelWriter _tnwGeneralDoubleWriter(tnwDoubleKind kind, bool planar,
                                       tnwSampleOrder order, bool inverted);

} // namespace tnw::detail

#endif
