// Pixel readers, stamped out from a few templates under their proper names.
#include "pixels/pixel_readers.h"

#include <cstddef>

#include "color/matrix.h"

namespace tnw::detail {

namespace {

// Sample codings. Inversion applies to the stored sample, so an inverted
// byte b reads as (255 - b) * 257 = 0xFFFF - b * 257.
template <bool Inverted> struct Byte {
    static constexpr size_t kBytes = 1;
    static uint16_t Load(const uint8_t *p)
    {
        return _tnwByteToWord(Inverted ? uint8_t(255 - p[0]) : p[0]);
    }
};
// Differs from Byte only in the widening step, so a layout such as ReadFixed can serve both
// codings unchanged.
template <bool Inverted> struct LabByte {
    static constexpr size_t kBytes = 1;
    static uint16_t Load(const uint8_t *p)
    {
        // The complement is taken on the stored byte, before the Lab widening. Complementing the
        // widened word instead would agree only if that widening were symmetric, so keep this
        // order.
        return _tnwLabByteToWord(Inverted ? uint8_t(255 - p[0]) : p[0]);
    }
};
template <bool Inverted> struct Word {
    static constexpr size_t kBytes = 2;
    static uint16_t Load(const uint8_t *p)
    {
        uint16_t v = _tnwLoadWord(p);
        // The subtraction is done in int and cast back to 16 bits. A loaded 0x1234 inverts to
        // 0xEDCB.
        return Inverted ? uint16_t(0xFFFF - v) : v;
    }
};
template <bool Inverted> struct WordBE {
    static constexpr size_t kBytes = 2;
    static uint16_t Load(const uint8_t *p)
    {
        uint16_t v = _tnwLoadWordBE(p);
        return Inverted ? uint16_t(0xFFFF - v) : v;
    }
};

// Targets of fixed layouts: a channel index, or one of these.
constexpr int kGray = -1;  // channels 0, 1 and 2
// A skipped sample still counts in the pixel size that ReadFixed advances by.
constexpr int kSkip = -2;  // not read

// The target is resolved at compile time, so a fixed layout carries no per-sample branch. kSkip
// matches neither branch and produces no load at all.
template <class S, int Target>
inline void Put(uint16_t *channels, const uint8_t *p)
{
    if constexpr (Target == kGray) {
        uint16_t v = S::Load(p);
        channels[0] = v;
        channels[1] = v;
        channels[2] = v;
    } else if constexpr (Target >= 0) {
        channels[Target] = S::Load(p);
    }
}

// A fixed layout: stored sample k goes to Targets[k]. Straight-line code once
// the fold is expanded.
template <class S, int... Targets>
inline const uint8_t *ReadFixed(uint16_t *channels, const uint8_t *in)
{
    // The comma fold runs left to right, so k takes 0, 1, 2 and so on in step with Targets. With
    // Targets 3, 0, 1, 2 the first stored sample goes to channel 3 and the second to channel 0.
    size_t k = 0;
    (Put<S, Targets>(channels, in + (k++) * S::kBytes), ...);
    // The advance counts each target, read or not: kGray, kSkip, kSkip over bytes loads one byte
    // and moves on by three.
    return in + sizeof...(Targets) * S::kBytes;
}

// Channel counts 0..15 and extra counts 0..7 come from the word itself, so
// positions below never pass the pixel the format describes.
inline uint32_t InChannels(const tnwColorTransform *xform)
{
    return tnwFormatChannels(xform->inputFormat);
}
// Stored samples per pixel, extras included. Chunky readers advance by this count even when they
// load only the colour channels.
inline uint32_t InSamples(const tnwColorTransform *xform)
{
    return tnwFormatChannels(xform->inputFormat) + tnwFormatExtra(xform->inputFormat);
}

// Takes the colour channels from the front of the pixel and steps over the extras without loading
// them. With three channels and one extra in words it loads three samples and advances 8 bytes. It
// looks at no order or inversion flag, so it fits only layouts stored in natural order with the
// colour first.
template <class S>
inline const uint8_t *ReadChunkyN(const tnwColorTransform *xform, uint16_t *channels,
                                  const uint8_t *in)
{
    const uint32_t n = InChannels(xform);
    for (uint32_t i = 0; i < n; i++)
        channels[i] = S::Load(in + i * S::kBytes);
    return in + size_t(InSamples(xform)) * S::kBytes;
}

// inputStride counts samples, not bytes, hence the multiplication by kBytes: a stride of 100 words
// puts the planes 200 bytes apart.
template <class S>
inline const uint8_t *ReadPlanar(const tnwColorTransform *xform, uint16_t *channels,
                                 const uint8_t *in)
{
    const uint32_t n = InChannels(xform);
    const size_t plane = size_t(xform->inputStride) * S::kBytes;
    for (uint32_t i = 0; i < n; i++)
        channels[i] = S::Load(in + i * plane);
    // The pointer stays in the first plane and moves by one sample. The other planes are reached
    // from it again on the next call.
    return in + S::kBytes;
}

// ---------------------------------------------------------------------------
// General readers: any order and inversion, chunky or planar.
// ---------------------------------------------------------------------------

template <class S, tnwReaderShape Shape, bool Planar, tnwSampleOrder Order>
const uint8_t *ReadGeneral(const tnwColorTransform *xform, uint16_t *channels,
                           const uint8_t *in)
{
    const uint32_t c = InChannels(xform);
    const uint32_t s = InSamples(xform);
    const size_t step = Planar ? size_t(xform->inputStride) * S::kBytes : S::kBytes;
    // Turns logical sample i into an address. The stored position is worked out over all s
    // samples, so extras take part in a swapped or rotated order. It is then scaled by the sample
    // size when chunky, or by the distance between planes when planar.
    auto at = [&](uint32_t i) { return in + size_t(_tnwStoredPosition(Order, i, s)) * step; };

    // One grey sample fills channels 0 to 2, and the alpha, logical sample 1, goes to channel 3,
    // as in the fixed two-sample readers. Without alpha, channel 3 is left as it was.
    if constexpr (Shape == TNW_SHAPE_GRAY || Shape == TNW_SHAPE_GRAY_ALPHA) {
        uint16_t v = S::Load(at(0));
        channels[0] = v;
        channels[1] = v;
        channels[2] = v;
        if constexpr (Shape == TNW_SHAPE_GRAY_ALPHA)
            channels[3] = S::Load(at(1));
    } else {
        // TNW_SHAPE_SAMPLES delivers the extras as further channels, while TNW_SHAPE_CHANNELS
        // drops them. For three channels and one extra, n is 4 in the first case and 3 in the
        // second.
        const uint32_t n = Shape == TNW_SHAPE_SAMPLES ? s : c;
        for (uint32_t i = 0; i < n; i++)
            channels[i] = S::Load(at(i));
    }
    // A chunky pixel is passed over whole, whatever part of it the shape loaded.
    return Planar ? in + S::kBytes : in + size_t(s) * S::kBytes;
}

// Turns the run-time order into a template argument, so the order is settled once here and the
// chosen reader does not switch on it for each pixel.
template <class S, tnwReaderShape Shape, bool Planar>
tnwPixelReader PickOrder(tnwSampleOrder order)
{
    switch (order) {
    case TNW_ORDER_NATURAL: return &ReadGeneral<S, Shape, Planar, TNW_ORDER_NATURAL>;
    case TNW_ORDER_SWAP: return &ReadGeneral<S, Shape, Planar, TNW_ORDER_SWAP>;
    case TNW_ORDER_ROTATE: return &ReadGeneral<S, Shape, Planar, TNW_ORDER_ROTATE>;
    case TNW_ORDER_SWAP_ROTATE: return &ReadGeneral<S, Shape, Planar, TNW_ORDER_SWAP_ROTATE>;
    case TNW_ORDER_SIX_SWAP: return &ReadGeneral<S, Shape, Planar, TNW_ORDER_SIX_SWAP>;
    }
    return nullptr;
}

template <class S>
tnwPixelReader PickShape(tnwReaderShape shape, bool planar, tnwSampleOrder order)
{
    // The requested shape is dropped here, so planar requests that differ only in shape get the
    // same function.
    if (planar)  // planes carry colour channels only
        return PickOrder<S, TNW_SHAPE_CHANNELS, true>(order);
    switch (shape) {
    case TNW_SHAPE_GRAY: return PickOrder<S, TNW_SHAPE_GRAY, false>(order);
    case TNW_SHAPE_GRAY_ALPHA: return PickOrder<S, TNW_SHAPE_GRAY_ALPHA, false>(order);
    case TNW_SHAPE_SAMPLES: return PickOrder<S, TNW_SHAPE_SAMPLES, false>(order);
    case TNW_SHAPE_CHANNELS: return PickOrder<S, TNW_SHAPE_CHANNELS, false>(order);
    }
    return nullptr;
}

// Takes the coding as an uninstantiated template, so the inversion flag can be fixed as its
// argument before shape and order are picked.
template <template <bool> class S>
tnwPixelReader PickInversion(tnwReaderShape shape, bool planar, tnwSampleOrder order,
                             bool inverted)
{
    return inverted ? PickShape<S<true>>(shape, planar, order)
                    : PickShape<S<false>>(shape, planar, order);
}

// ---------------------------------------------------------------------------
// Doubles
// ---------------------------------------------------------------------------

constexpr size_t kDouble = sizeof(double);

// XYZ and Lab go through their own encoders, and the other kinds are scaled sample by sample.
// Inverted takes effect only in the scaled branch, which is why _tnwGeneralDoubleReader refuses it
// for XYZ and Lab.
template <tnwDoubleKind Kind, bool Planar, tnwSampleOrder Order, bool Inverted>
const uint8_t *ReadDoublesGeneral(const tnwColorTransform *xform, uint16_t *channels,
                                  const uint8_t *in)
{
    const uint32_t c = InChannels(xform);
    const uint32_t s = InSamples(xform);
    const size_t step = Planar ? size_t(xform->inputStride) * kDouble : kDouble;
    // Applies order and layout to doubles as ReadGeneral does to samples, so the code below can
    // work with logical indexes alone.
    auto at = [&](uint32_t i) {
        return _tnwLoadDouble(in + size_t(_tnwStoredPosition(Order, i, s)) * step);
    };

    if constexpr (Kind == TNW_DOUBLE_XYZ) {
        // The chooser takes these for three channels only.
        tnwXYZ xyz = {at(0), at(1), at(2)};
        tnwEncodeXYZ(channels, &xyz);
    } else if constexpr (Kind == TNW_DOUBLE_LAB) {
        tnwLab lab = {at(0), at(1), at(2)};
        tnwEncodeLab(channels, &lab);
    } else {
        // kMax is full scale in the caller's own units, so inversion happens before scaling: 30
        // percent becomes 70, and a unit value of 0.25 becomes 0.75.
        constexpr bool kUnit = Kind != TNW_DOUBLE_PERCENT;
        constexpr double kScale = kUnit ? TNW_UNIT_DOUBLE_SCALE : TNW_PERCENT_DOUBLE_SCALE;
        constexpr double kMax = kUnit ? 1.0 : 100.0;
        auto get = [&](uint32_t i) {
            double d = at(i);
            // No range check comes before this call. A unit value of 1.2 inverts to -0.2, so
            // handling out-of-range input rests on _tnwQuickSaturateWord.
            return _tnwQuickSaturateWord((Inverted ? kMax - d : d) * kScale);
        };
        if constexpr (Kind == TNW_DOUBLE_UNIT1) {
            uint16_t v = get(0);  // chosen for exactly one channel
            channels[0] = v;
            channels[1] = v;
            channels[2] = v;
        } else {
            // Only the colour channels are stored; extras are passed over by the advance at the
            // end.
            for (uint32_t i = 0; i < c; i++)
                channels[i] = get(i);
        }
    }
    if constexpr (Planar)
        return in + kDouble;
    // XYZ and Lab take three samples whatever the count says; the chooser
    // makes sure it says three.
    return in + size_t(s) * kDouble;
}

template <tnwDoubleKind Kind, bool Planar, bool Inverted>
tnwPixelReader PickDoubleOrder(tnwSampleOrder order)
{
    switch (order) {
    case TNW_ORDER_NATURAL: return &ReadDoublesGeneral<Kind, Planar, TNW_ORDER_NATURAL, Inverted>;
    case TNW_ORDER_SWAP: return &ReadDoublesGeneral<Kind, Planar, TNW_ORDER_SWAP, Inverted>;
    case TNW_ORDER_ROTATE: return &ReadDoublesGeneral<Kind, Planar, TNW_ORDER_ROTATE, Inverted>;
    case TNW_ORDER_SWAP_ROTATE:
        return &ReadDoublesGeneral<Kind, Planar, TNW_ORDER_SWAP_ROTATE, Inverted>;
    // No double reader is offered for this order, so callers must be ready for a null result.
    case TNW_ORDER_SIX_SWAP: return nullptr;
    }
    return nullptr;
}

// Both inversion values are instantiated for each Kind, XYZ and Lab included, although those two
// are requested only with inverted false.
template <tnwDoubleKind Kind>
tnwPixelReader PickDoubleLayout(bool planar, tnwSampleOrder order, bool inverted)
{
    if (planar)
        return inverted ? PickDoubleOrder<Kind, true, true>(order)
                        : PickDoubleOrder<Kind, true, false>(order);
    return inverted ? PickDoubleOrder<Kind, false, true>(order)
                    : PickDoubleOrder<Kind, false, false>(order);
}

} // namespace

// ---------------------------------------------------------------------------
// Bytes
// ---------------------------------------------------------------------------

using B = Byte<false>;
using BI = Byte<true>;
using W = Word<false>;
using WI = Word<true>;
using WB = WordBE<false>;
using WBI = WordBE<true>;

// Gives each named reader the same signature, so that its address fits the tnwPixelReader field in
// kReaderNames. The bodies rely on the parameter names xform, channels and input.
#define TNW_READER(name) \
    const uint8_t *name(const tnwColorTransform *xform, uint16_t channels[TNW_MAX_CHANNELS], \
                        const uint8_t *input)

TNW_READER(ReadBytesN) { return ReadChunkyN<B>(xform, channels, input); }
// The fixed readers ignore the transform: sample count and order are built into the target list.
// Such a reader must be paired only with a format of exactly that pixel size, since its advance,
// here 4 bytes, does not follow the format word.
TNW_READER(ReadBytes4) { (void)xform; return ReadFixed<B, 0, 1, 2, 3>(channels, input); }
TNW_READER(ReadBytes4Inverted) { (void)xform; return ReadFixed<BI, 0, 1, 2, 3>(channels, input); }
// Stored bytes A0 10 20 30 give channel 3 = 0xA0A0, then channels 0 to 2 = 0x1010, 0x2020, 0x3030.
TNW_READER(ReadBytes4Rotated) { (void)xform; return ReadFixed<B, 3, 0, 1, 2>(channels, input); }
TNW_READER(ReadBytes4Swapped) { (void)xform; return ReadFixed<B, 3, 2, 1, 0>(channels, input); }
// Only the first three samples are reversed: stored bytes 10 20 30 40 put 0x3030 in channel 0,
// 0x1010 in channel 2 and 0x4040 in channel 3.
TNW_READER(ReadBytes4SwappedRotated) { (void)xform; return ReadFixed<B, 2, 1, 0, 3>(channels, input); }
// Three-sample readers write channels 0 to 2 and leave the rest of the array untouched.
TNW_READER(ReadBytes3) { (void)xform; return ReadFixed<B, 0, 1, 2>(channels, input); }
TNW_READER(ReadBytes3Lab) { (void)xform; return ReadFixed<LabByte<false>, 0, 1, 2>(channels, input); }
TNW_READER(ReadBytes3Swapped) { (void)xform; return ReadFixed<B, 2, 1, 0>(channels, input); }
TNW_READER(ReadBytes2) { (void)xform; return ReadFixed<B, kGray, 3>(channels, input); }
// The leading sample goes to channel 3 and the second one is spread over channels 0 to 2, the
// reverse of ReadBytes2.
TNW_READER(ReadBytes2Rotated) { (void)xform; return ReadFixed<B, 3, kGray>(channels, input); }
TNW_READER(ReadByte1) { (void)xform; return ReadFixed<B, kGray>(channels, input); }
TNW_READER(ReadByte1Inverted) { (void)xform; return ReadFixed<BI, kGray>(channels, input); }
TNW_READER(ReadByte1Skip2) { (void)xform; return ReadFixed<B, kGray, kSkip, kSkip>(channels, input); }

// ---------------------------------------------------------------------------
// Words
// ---------------------------------------------------------------------------

TNW_READER(ReadWordsN) { return ReadChunkyN<W>(xform, channels, input); }
TNW_READER(ReadWords4) { (void)xform; return ReadFixed<W, 0, 1, 2, 3>(channels, input); }
TNW_READER(ReadWords4Inverted) { (void)xform; return ReadFixed<WI, 0, 1, 2, 3>(channels, input); }
TNW_READER(ReadWords4Rotated) { (void)xform; return ReadFixed<W, 3, 0, 1, 2>(channels, input); }
TNW_READER(ReadWords4Swapped) { (void)xform; return ReadFixed<W, 3, 2, 1, 0>(channels, input); }
TNW_READER(ReadWords4SwappedRotated) { (void)xform; return ReadFixed<W, 2, 1, 0, 3>(channels, input); }
TNW_READER(ReadWords4BigEndian) { (void)xform; return ReadFixed<WB, 0, 1, 2, 3>(channels, input); }
TNW_READER(ReadWords4BigEndianInverted) { (void)xform; return ReadFixed<WBI, 0, 1, 2, 3>(channels, input); }
// Two separate reversals: the target list reverses the samples, while the WB coding deals with the
// byte order inside each one.
TNW_READER(ReadWords4SwappedBigEndian) { (void)xform; return ReadFixed<WB, 3, 2, 1, 0>(channels, input); }
TNW_READER(ReadWords3) { (void)xform; return ReadFixed<W, 0, 1, 2>(channels, input); }
TNW_READER(ReadWords3Swapped) { (void)xform; return ReadFixed<W, 2, 1, 0>(channels, input); }
TNW_READER(ReadWords3BigEndian) { (void)xform; return ReadFixed<WB, 0, 1, 2>(channels, input); }
TNW_READER(ReadWords3SwappedBigEndian) { (void)xform; return ReadFixed<WB, 2, 1, 0>(channels, input); }
TNW_READER(ReadWords2) { (void)xform; return ReadFixed<W, kGray, 3>(channels, input); }
TNW_READER(ReadWords2Rotated) { (void)xform; return ReadFixed<W, 3, kGray>(channels, input); }
TNW_READER(ReadWords2BigEndian) { (void)xform; return ReadFixed<WB, kGray, 3>(channels, input); }
TNW_READER(ReadWord1) { (void)xform; return ReadFixed<W, kGray>(channels, input); }
TNW_READER(ReadWord1Inverted) { (void)xform; return ReadFixed<WI, kGray>(channels, input); }
TNW_READER(ReadWord1BigEndian) { (void)xform; return ReadFixed<WB, kGray>(channels, input); }
// Loads one word but advances 8 bytes, because the three skipped words belong to the pixel.
TNW_READER(ReadWord1Skip3) { (void)xform; return ReadFixed<W, kGray, kSkip, kSkip, kSkip>(channels, input); }

// ---------------------------------------------------------------------------
// Planar
// ---------------------------------------------------------------------------

TNW_READER(ReadPlanarBytes) { return ReadPlanar<B>(xform, channels, input); }
TNW_READER(ReadPlanarWords) { return ReadPlanar<W>(xform, channels, input); }
TNW_READER(ReadPlanarWordsBigEndian) { return ReadPlanar<WB>(xform, channels, input); }

// ---------------------------------------------------------------------------
// Doubles, chunky. Planar double layouts get a general reader from the choice.
// ---------------------------------------------------------------------------

TNW_READER(ReadDoublesPercent)
{
    return ReadDoublesGeneral<TNW_DOUBLE_PERCENT, false, TNW_ORDER_NATURAL, false>(xform, channels, input);
}
TNW_READER(ReadDoublesUnit)
{
    return ReadDoublesGeneral<TNW_DOUBLE_UNIT, false, TNW_ORDER_NATURAL, false>(xform, channels, input);
}
TNW_READER(ReadDouble1)
{
    // Loads one sample and copies it to channels 0 to 2, yet advances by the sample count in the
    // format word, so extras are stepped over.
    return ReadDoublesGeneral<TNW_DOUBLE_UNIT1, false, TNW_ORDER_NATURAL, false>(xform, channels, input);
}
TNW_READER(ReadDoubleXYZ)
{
    // Always loads three doubles, while the advance follows the format word: 24 bytes for three
    // channels, 32 with one extra.
    return ReadDoublesGeneral<TNW_DOUBLE_XYZ, false, TNW_ORDER_NATURAL, false>(xform, channels, input);
}
TNW_READER(ReadDoubleLab)
{
    return ReadDoublesGeneral<TNW_DOUBLE_LAB, false, TNW_ORDER_NATURAL, false>(xform, channels, input);
}

#undef TNW_READER

// ---------------------------------------------------------------------------
// Pickers and names
// ---------------------------------------------------------------------------

tnwPixelReader _tnwGeneralSampleReader(tnwSampleCoding coding, tnwReaderShape shape,
                                       bool planar, tnwSampleOrder order, bool inverted)
{
    // Each picker below fixes one more property as a template argument: coding here, then
    // inversion, shape and finally order. A new coding needs a case here and must lie within the
    // range that IsGeneralReader walks.
    switch (coding) {
    case TNW_CODING_BYTE: return PickInversion<Byte>(shape, planar, order, inverted);
    case TNW_CODING_LAB_BYTE: return PickInversion<LabByte>(shape, planar, order, inverted);
    case TNW_CODING_WORD: return PickInversion<Word>(shape, planar, order, inverted);
    case TNW_CODING_WORD_BE: return PickInversion<WordBE>(shape, planar, order, inverted);
    }
    return nullptr;
}

tnwPixelReader _tnwGeneralDoubleReader(tnwDoubleKind kind, bool planar, tnwSampleOrder order,
                                       bool inverted)
{
    switch (kind) {
    case TNW_DOUBLE_UNIT: return PickDoubleLayout<TNW_DOUBLE_UNIT>(planar, order, inverted);
    case TNW_DOUBLE_UNIT1: return PickDoubleLayout<TNW_DOUBLE_UNIT1>(planar, order, inverted);
    case TNW_DOUBLE_PERCENT: return PickDoubleLayout<TNW_DOUBLE_PERCENT>(planar, order, inverted);
    case TNW_DOUBLE_XYZ:
        // An inverted request gets null, since ReadDoublesGeneral would ignore the flag for this
        // kind and return uninverted values.
        return inverted ? nullptr : PickDoubleLayout<TNW_DOUBLE_XYZ>(planar, order, false);
    case TNW_DOUBLE_LAB:
        return inverted ? nullptr : PickDoubleLayout<TNW_DOUBLE_LAB>(planar, order, false);
    }
    return nullptr;
}

namespace {

struct ReaderName {
    tnwPixelReader reader;
    const char *name;
};

#define TNW_READER_NAME(name) {&name, #name},
// The list macro expands to one row per reader, with address and text made from the same token, so
// the two cannot drift apart.
const ReaderName kReaderNames[] = {TNW_PIXEL_READERS(TNW_READER_NAME)};
#undef TNW_READER_NAME

// General readers are not recorded anywhere, so this asks the pickers for each combination again
// and compares addresses. It is a slow search, suited to naming a reader rather than to work done
// per pixel.
bool IsGeneralReader(tnwPixelReader reader)
{
    const tnwSampleOrder orders[] = {TNW_ORDER_NATURAL, TNW_ORDER_SWAP, TNW_ORDER_ROTATE,
                                     TNW_ORDER_SWAP_ROTATE, TNW_ORDER_SIX_SWAP};
    for (tnwSampleOrder order : orders)
        for (int inv = 0; inv < 2; inv++)
            for (int planar = 0; planar < 2; planar++) {
                // The loops step through the enumerators as integers, so the codings and shapes
                // must be contiguous and the named bounds must be the first and last.
                for (int coding = TNW_CODING_BYTE; coding <= TNW_CODING_WORD_BE; coding++)
                    for (int shape = TNW_SHAPE_GRAY; shape <= TNW_SHAPE_CHANNELS; shape++)
                        if (_tnwGeneralSampleReader(tnwSampleCoding(coding), tnwReaderShape(shape),
                                                    planar, order, inv) == reader)
                            return true;
                for (int kind = TNW_DOUBLE_UNIT; kind <= TNW_DOUBLE_LAB; kind++)
                    if (_tnwGeneralDoubleReader(tnwDoubleKind(kind), planar, order, inv) == reader)
                        return true;
            }
    return false;
}

} // namespace

// The result is a string literal or null, so the caller has nothing to free.
const char *_tnwPixelReaderName(tnwPixelReader reader)
{
    for (const ReaderName &row : kReaderNames)
        if (row.reader == reader)
            return row.name;
    // The null test must come first. The pickers return null for combinations they do not offer,
    // such as doubles in six-swap order, so a null reader would match one of those and be called
    // general.
    return reader && IsGeneralReader(reader) ? "general" : nullptr;
}

} // namespace tnw::detail
