// Pixel readers: unpack one pixel of a caller's buffer into 16-bit channels.
//
// A reader is chosen once, when a transform is created, from the input
// format word (pixel_formats.h); workers call it for every pixel. Readers
// never fail and never report: the choice refuses what no reader handles.
//
//  - Returns the address of the next pixel: chunky layouts step over channels
//    and extra samples; planar layouts step one sample, plane k lying
//    k * input plane stride samples further on.
//  - A byte b becomes b * 257; 8-bit Lab becomes b << 8; inverted layouts give
//    0xFFFF - v; big-endian words are read high byte first.
//  - Only the slots a layout names are set; the others keep what the caller's
//    array held. Nothing outside the pixel is read.
//  - Doubles are rounded (halves up) and clamped; NaN gives 0.
//
// Adding a layout: one routine, one row in the reader table, one row in the
// test table.
#ifndef TNW_PIXEL_READERS_H
#define TNW_PIXEL_READERS_H

#include "pixels/pixel_samples.h"

namespace tnw::detail {

#define TNW_PIXEL_READERS(X) \
    X(ReadBytesN) X(ReadBytes4) X(ReadBytes4Inverted) X(ReadBytes4Rotated) \
    X(ReadBytes4Swapped) X(ReadBytes4SwappedRotated) X(ReadBytes3) X(ReadBytes3Lab) \
    X(ReadBytes3Swapped) X(ReadBytes2) X(ReadBytes2Rotated) X(ReadByte1) \
    X(ReadByte1Inverted) X(ReadByte1Skip2) \
    X(ReadWordsN) X(ReadWords4) X(ReadWords4Inverted) X(ReadWords4Rotated) \
    X(ReadWords4Swapped) X(ReadWords4SwappedRotated) X(ReadWords4BigEndian) \
    X(ReadWords4BigEndianInverted) X(ReadWords4SwappedBigEndian) X(ReadWords3) \
    X(ReadWords3Swapped) X(ReadWords3BigEndian) X(ReadWords3SwappedBigEndian) \
    X(ReadWords2) X(ReadWords2Rotated) X(ReadWords2BigEndian) X(ReadWord1) \
    X(ReadWord1Inverted) X(ReadWord1BigEndian) X(ReadWord1Skip3) \
    X(ReadPlanarBytes) X(ReadPlanarWords) X(ReadPlanarWordsBigEndian) \
    X(ReadDoublesPercent) X(ReadDoublesUnit) X(ReadDouble1) X(ReadDoubleXYZ) \
    X(ReadDoubleLab)

#define TNW_DECLARE_READER(name) \
    const uint8_t *name(const tnwColorTransform *xform, uint16_t channels[TNW_MAX_CHANNELS], \
                        const uint8_t *input);
TNW_PIXEL_READERS(TNW_DECLARE_READER)
#undef TNW_DECLARE_READER

// The name of a reader above, "general" for a general reader, or NULL for a
// routine of neither kind. For diagnostics and tests.
const char *_tnwPixelReaderName(tnwPixelReader reader);

// General readers for one exact layout; the order is fixed per routine, so
// nothing is decided per pixel beyond the channel-count loop. `planar` steps
// from plane to plane by the transform's plane stride. Inverted XYZ and Lab
// doubles have no meaning and get no routine (NULL).
tnwPixelReader _tnwGeneralSampleReader(tnwSampleCoding coding, tnwReaderShape shape,
                                       bool planar, tnwSampleOrder order, bool inverted);
tnwPixelReader _tnwGeneralDoubleReader(tnwDoubleKind kind, bool planar,
                                       tnwSampleOrder order, bool inverted);

} // namespace tnw::detail

#endif
