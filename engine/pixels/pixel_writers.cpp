// Pixel writers, stamped out from a few templates under their proper names.
#include "pixels/pixel_writers.h"

#include <cstddef>

#include "color/matrix.h"

namespace tnw::detail {

namespace {

// Sample codings. Inversion applies to the stored sample: an inverted byte is
// 255 minus the rounded byte.
template <bool Inverted> struct Byte {
    // The templates below turn sample positions into byte offsets with this size, so it must equal
    // what Store writes.
    static constexpr size_t kBytes = 1;
    static void Store(uint8_t *p, uint16_t v)
    {
        // Rounds to nearest: 0x8000 gives 128, or 127 when inverted.
        uint8_t b = _tnwWordToByte(v);
        p[0] = Inverted ? uint8_t(255 - b) : b;
    }
};
// Truncates instead of rounding: 0xFF00 and 0xFFFF both give 255, or 0 when inverted.
template <bool Inverted> struct LabByte {
    static constexpr size_t kBytes = 1;
    static void Store(uint8_t *p, uint16_t v)
    {
        uint8_t b = _tnwLabWordToByte(v);
        p[0] = Inverted ? uint8_t(255 - b) : b;
    }
};
template <bool Inverted> struct Word {
    static constexpr size_t kBytes = 2;
    // The subtraction is done in int and cannot go below zero, so narrowing it back to 16 bits
    // loses nothing.
    static void Store(uint8_t *p, uint16_t v) { _tnwStoreWord(p, Inverted ? uint16_t(0xFFFF - v) : v); }
};
template <bool Inverted> struct WordBE {
    static constexpr size_t kBytes = 2;
    // Inversion comes before the split into bytes: 0x1234 inverted is 0xEDCB, stored as ED then
    // CB.
    static void Store(uint8_t *p, uint16_t v) { _tnwStoreWordBE(p, Inverted ? uint16_t(0xFFFF - v) : v); }
};

// Must stay negative, because Take tells channel indices from skips by sign.
constexpr int kSkip = -1;  // an extra sample: passed over, not written

// The test is made at compile time, so for kSkip no store is generated, channels[-1] is never
// formed and the sample keeps its old content.
template <class S, int Source>
inline void Take(const uint16_t *channels, uint8_t *p)
{
    if constexpr (Source >= 0)
        S::Store(p, channels[Source]);
}

// A fixed layout: stored sample k comes from channel Sources[k].
template <class S, int... Sources>
inline uint8_t *WriteFixed(const uint16_t *channels, uint8_t *out)
{
    // The comma fold runs left to right, so k counts storage positions in list order. It also
    // advances for a skipped sample, which keeps the samples after it in place.
    size_t k = 0;
    (Take<S, Sources>(channels, out + (k++) * S::kBytes), ...);
    // Skipped samples count towards the pixel size: three channels and one kSkip of bytes advance
    // by 4.
    return out + sizeof...(Sources) * S::kBytes;
}

// Colour channels without extra samples; this is the number of values the general writers store.
inline uint32_t OutChannels(const tnwColorTransform *xform)
{
    return tnwFormatChannels(xform->outputFormat);
}
// Colour channels plus extra samples; stored positions and the size of a chunky pixel are worked
// out from this total.
inline uint32_t OutSamples(const tnwColorTransform *xform)
{
    return tnwFormatChannels(xform->outputFormat) + tnwFormatExtra(xform->outputFormat);
}

// Every channel/plane writer: channel i goes to stored position Order(i).
template <class S, bool Planar, tnwSampleOrder Order>
uint8_t *WriteGeneral(const tnwColorTransform *xform, const uint16_t *channels, uint8_t *out)
{
    const uint32_t c = OutChannels(xform);
    const uint32_t s = OutSamples(xform);
    // The plane stride is counted in samples, hence the factor kBytes: with a stride of 100, plane
    // 2 of a word layout starts 400 bytes on. The chunky step is just one sample.
    const size_t step = Planar ? size_t(xform->outputStride) * S::kBytes : S::kBytes;
    // The loop stops at c, so extra samples stay untouched, but positions are taken among all s
    // samples. With three channels and one extra, swap order sends channels 0, 1, 2 to positions
    // 3, 2, 1 and leaves position 0 alone, the same layout as WriteBytes3Pad1Swapped.
    for (uint32_t i = 0; i < c; i++)
        S::Store(out + size_t(_tnwStoredPosition(Order, i, s)) * step, channels[i]);
    // In planar layouts the next pixel is the next sample of the first plane; the other planes are
    // reached again through step.
    return Planar ? out + S::kBytes : out + size_t(s) * S::kBytes;
}

// Turns the run-time order into a template argument. Each order gets its own function, so workers
// pass no order and the position switch works on a constant.
template <class S, bool Planar>
tnwPixelWriter PickOrder(tnwSampleOrder order)
{
    switch (order) {
    case TNW_ORDER_NATURAL: return &WriteGeneral<S, Planar, TNW_ORDER_NATURAL>;
    case TNW_ORDER_SWAP: return &WriteGeneral<S, Planar, TNW_ORDER_SWAP>;
    case TNW_ORDER_ROTATE: return &WriteGeneral<S, Planar, TNW_ORDER_ROTATE>;
    case TNW_ORDER_SWAP_ROTATE: return &WriteGeneral<S, Planar, TNW_ORDER_SWAP_ROTATE>;
    // Positions 1, 2, 3, 0, 4, 5 for channels 0 to 5 are the inverse view of the stored sequence
    // 3, 0, 1, 2, 4, 5 used by the fixed writers.
    case TNW_ORDER_SIX_SWAP: return &WriteGeneral<S, Planar, TNW_ORDER_SIX_SWAP>;
    }
    // Reached for a value outside the enumeration; a new order needs its own case above, or it
    // ends here as NULL.
    return nullptr;
}

// Takes the coding as a template still open in its Inverted flag, so that inversion and planarity
// are both settled here. Each coding thus yields 20 functions: two flags by five orders.
template <template <bool> class S>
tnwPixelWriter PickLayout(bool planar, tnwSampleOrder order, bool inverted)
{
    if (planar)
        return inverted ? PickOrder<S<true>, true>(order) : PickOrder<S<false>, true>(order);
    return inverted ? PickOrder<S<true>, false>(order) : PickOrder<S<false>, false>(order);
}

// ---------------------------------------------------------------------------
// Doubles
// ---------------------------------------------------------------------------

constexpr size_t kDouble = sizeof(double);

// The double counterpart of WriteGeneral, with the same rules for positions, planes and extra
// samples. Inverted acts on the unit and percent kinds; the XYZ and Lab branches ignore it, so the
// picker has to refuse that combination.
template <tnwDoubleKind Kind, bool Planar, tnwSampleOrder Order, bool Inverted>
uint8_t *WriteDoublesGeneral(const tnwColorTransform *xform, const uint16_t *channels,
                             uint8_t *out)
{
    const uint32_t c = OutChannels(xform);
    const uint32_t s = OutSamples(xform);
    const size_t step = Planar ? size_t(xform->outputStride) * kDouble : kDouble;
    // Stores the value of logical channel i. All kinds go through here, so sample order and plane
    // stride apply to XYZ and Lab as well.
    auto put = [&](uint32_t i, double d) {
        _tnwStoreDouble(out + size_t(_tnwStoredPosition(Order, i, s)) * step, d);
    };

    if constexpr (Kind == TNW_DOUBLE_XYZ) {
        // The chooser takes these for three channels only.
        tnwXYZ xyz;
        // The three channels are decoded together into real XYZ values, which are stored as they
        // come, without the scaling used for unit and percent.
        tnwDecodeXYZ(&xyz, channels);
        put(0, xyz.X);
        put(1, xyz.Y);
        put(2, xyz.Z);
    } else if constexpr (Kind == TNW_DOUBLE_LAB) {
        tnwLab lab;
        // Same path as XYZ: L, a and b take logical positions 0, 1 and 2, whatever order they are
        // stored in.
        tnwDecodeLab(&lab, channels);
        put(0, lab.L);
        put(1, lab.a);
        put(2, lab.b);
    } else {
        // True for both unit kinds, which therefore share scale and maximum.
        constexpr bool kUnit = Kind != TNW_DOUBLE_PERCENT;
        constexpr double kScale = kUnit ? TNW_UNIT_DOUBLE_SCALE : TNW_PERCENT_DOUBLE_SCALE;
        constexpr double kMax = kUnit ? 1.0 : 100.0;
        // Channel 0x8000 becomes about 0.500008 as unit and 50.0008 as percent; inverted percent
        // gives about 49.9992. Nothing is rounded to a coarser step, so the 16-bit precision is
        // kept.
        for (uint32_t i = 0; i < c; i++) {
            double d = channels[i] / kScale;
            put(i, Inverted ? kMax - d : d);
        }
    }
    // The step to the next pixel uses s even for XYZ and Lab, so extra samples after the three
    // values are passed over.
    return Planar ? out + kDouble : out + size_t(s) * kDouble;
}

// Same purpose as PickOrder, with Inverted as a separate argument because doubles have no coding
// class to carry it.
template <tnwDoubleKind Kind, bool Planar, bool Inverted>
tnwPixelWriter PickDoubleOrder(tnwSampleOrder order)
{
    switch (order) {
    case TNW_ORDER_NATURAL: return &WriteDoublesGeneral<Kind, Planar, TNW_ORDER_NATURAL, Inverted>;
    case TNW_ORDER_SWAP: return &WriteDoublesGeneral<Kind, Planar, TNW_ORDER_SWAP, Inverted>;
    case TNW_ORDER_ROTATE: return &WriteDoublesGeneral<Kind, Planar, TNW_ORDER_ROTATE, Inverted>;
    case TNW_ORDER_SWAP_ROTATE:
        return &WriteDoublesGeneral<Kind, Planar, TNW_ORDER_SWAP_ROTATE, Inverted>;
    case TNW_ORDER_SIX_SWAP:
        return &WriteDoublesGeneral<Kind, Planar, TNW_ORDER_SIX_SWAP, Inverted>;
    }
    return nullptr;
}

// Settles planarity and inversion for one kind, then leaves the order to PickDoubleOrder.
template <tnwDoubleKind Kind>
tnwPixelWriter PickDoubleLayout(bool planar, tnwSampleOrder order, bool inverted)
{
    if (planar)
        return inverted ? PickDoubleOrder<Kind, true, true>(order)
                        : PickDoubleOrder<Kind, true, false>(order);
    return inverted ? PickDoubleOrder<Kind, false, true>(order)
                    : PickDoubleOrder<Kind, false, false>(order);
}

} // namespace

using B = Byte<false>;
using BI = Byte<true>;
using W = Word<false>;
using WI = Word<true>;
using WB = WordBE<false>;
using WBI = WordBE<true>;

// Repeats the signature declared in the header. The definitions sit outside the unnamed namespace
// because they must match those declarations and be visible to the code that picks them.
#define TNW_WRITER(name) \
    uint8_t *name(const tnwColorTransform *xform, const uint16_t channels[TNW_MAX_CHANNELS], \
                  uint8_t *output)

// ---------------------------------------------------------------------------
// N samples and planes
// ---------------------------------------------------------------------------

TNW_WRITER(WriteBytesN) { return WriteGeneral<B, false, TNW_ORDER_NATURAL>(xform, channels, output); }
TNW_WRITER(WriteWordsN) { return WriteGeneral<W, false, TNW_ORDER_NATURAL>(xform, channels, output); }
// The byte order is fixed by the coding, so the result is the same on any host.
TNW_WRITER(WriteWordsNBigEndian) { return WriteGeneral<WB, false, TNW_ORDER_NATURAL>(xform, channels, output); }

// The swapped N writers reverse the colour channels only: the chooser gives
// them to formats without extra samples.
TNW_WRITER(WriteBytesNSwapped) { return WriteGeneral<B, false, TNW_ORDER_SWAP>(xform, channels, output); }
// Channel i goes to position s - 1 - i, so four channels are stored as 3, 2, 1, 0.
TNW_WRITER(WriteWordsNSwapped) { return WriteGeneral<W, false, TNW_ORDER_SWAP>(xform, channels, output); }
TNW_WRITER(WriteWordsNSwappedBigEndian) { return WriteGeneral<WB, false, TNW_ORDER_SWAP>(xform, channels, output); }

// Each call touches one sample in every colour plane and returns output + 1, so the caller's
// pointer walks along the first plane.
TNW_WRITER(WritePlanarBytes) { return WriteGeneral<B, true, TNW_ORDER_NATURAL>(xform, channels, output); }
TNW_WRITER(WritePlanarWords) { return WriteGeneral<W, true, TNW_ORDER_NATURAL>(xform, channels, output); }

// ---------------------------------------------------------------------------
// Fixed layouts. Six channels with swap store 3, 0, 1, 2, 4, 5.
// ---------------------------------------------------------------------------

TNW_WRITER(WriteBytes6) { (void)xform; return WriteFixed<B, 0, 1, 2, 3, 4, 5>(channels, output); }
// The list is read by storage position: the first byte comes from channel 3, the second from
// channel 0.
TNW_WRITER(WriteBytes6Swapped) { (void)xform; return WriteFixed<B, 3, 0, 1, 2, 4, 5>(channels, output); }
TNW_WRITER(WriteWords6) { (void)xform; return WriteFixed<W, 0, 1, 2, 3, 4, 5>(channels, output); }
TNW_WRITER(WriteWords6Swapped) { (void)xform; return WriteFixed<W, 3, 0, 1, 2, 4, 5>(channels, output); }
TNW_WRITER(WriteWords6BigEndian) { (void)xform; return WriteFixed<WB, 0, 1, 2, 3, 4, 5>(channels, output); }
TNW_WRITER(WriteWords6SwappedBigEndian) { (void)xform; return WriteFixed<WB, 3, 0, 1, 2, 4, 5>(channels, output); }

// The fixed writers ignore xform, since channel count and extras are in the list. The parameter
// stays because all writers share one pointer type.
TNW_WRITER(WriteBytes4) { (void)xform; return WriteFixed<B, 0, 1, 2, 3>(channels, output); }
TNW_WRITER(WriteBytes4Inverted) { (void)xform; return WriteFixed<BI, 0, 1, 2, 3>(channels, output); }
// Last channel first, the same layout as TNW_ORDER_ROTATE with four samples.
TNW_WRITER(WriteBytes4Rotated) { (void)xform; return WriteFixed<B, 3, 0, 1, 2>(channels, output); }
TNW_WRITER(WriteBytes4Swapped) { (void)xform; return WriteFixed<B, 3, 2, 1, 0>(channels, output); }
// The reversed order 3, 2, 1, 0 with its first sample moved to the end.
TNW_WRITER(WriteBytes4SwappedRotated) { (void)xform; return WriteFixed<B, 2, 1, 0, 3>(channels, output); }
TNW_WRITER(WriteWords4) { (void)xform; return WriteFixed<W, 0, 1, 2, 3>(channels, output); }
TNW_WRITER(WriteWords4Inverted) { (void)xform; return WriteFixed<WI, 0, 1, 2, 3>(channels, output); }
TNW_WRITER(WriteWords4Swapped) { (void)xform; return WriteFixed<W, 3, 2, 1, 0>(channels, output); }
TNW_WRITER(WriteWords4BigEndian) { (void)xform; return WriteFixed<WB, 0, 1, 2, 3>(channels, output); }
TNW_WRITER(WriteWords4BigEndianInverted) { (void)xform; return WriteFixed<WBI, 0, 1, 2, 3>(channels, output); }
TNW_WRITER(WriteWords4SwappedBigEndian) { (void)xform; return WriteFixed<WB, 3, 2, 1, 0>(channels, output); }

TNW_WRITER(WriteBytes3) { (void)xform; return WriteFixed<B, 0, 1, 2>(channels, output); }
// Needs the Lab coding: 0xFF00 must come out as 255, while the rounding byte coding would give
// 254.
TNW_WRITER(WriteBytes3Lab) { (void)xform; return WriteFixed<LabByte<false>, 0, 1, 2>(channels, output); }
TNW_WRITER(WriteBytes3Swapped) { (void)xform; return WriteFixed<B, 2, 1, 0>(channels, output); }
TNW_WRITER(WriteWords3) { (void)xform; return WriteFixed<W, 0, 1, 2>(channels, output); }
TNW_WRITER(WriteWords3Swapped) { (void)xform; return WriteFixed<W, 2, 1, 0>(channels, output); }
TNW_WRITER(WriteWords3BigEndian) { (void)xform; return WriteFixed<WB, 0, 1, 2>(channels, output); }
TNW_WRITER(WriteWords3SwappedBigEndian) { (void)xform; return WriteFixed<WB, 2, 1, 0>(channels, output); }

TNW_WRITER(WriteBytes3Pad1) { (void)xform; return WriteFixed<B, 0, 1, 2, kSkip>(channels, output); }
// The extra sample comes first here, so the byte at output is left alone and channel 0 goes to
// output + 1.
TNW_WRITER(WriteBytes3Pad1Rotated) { (void)xform; return WriteFixed<B, kSkip, 0, 1, 2>(channels, output); }
TNW_WRITER(WriteBytes3Pad1Swapped) { (void)xform; return WriteFixed<B, kSkip, 2, 1, 0>(channels, output); }
TNW_WRITER(WriteBytes3Pad1SwappedRotated) { (void)xform; return WriteFixed<B, 2, 1, 0, kSkip>(channels, output); }
TNW_WRITER(WriteWords3Pad1) { (void)xform; return WriteFixed<W, 0, 1, 2, kSkip>(channels, output); }
// Reversing the whole pixel puts the extra word in front; the SwappedRotated form below keeps it
// at the end.
TNW_WRITER(WriteWords3Pad1Swapped) { (void)xform; return WriteFixed<W, kSkip, 2, 1, 0>(channels, output); }
TNW_WRITER(WriteWords3Pad1SwappedRotated) { (void)xform; return WriteFixed<W, 2, 1, 0, kSkip>(channels, output); }
TNW_WRITER(WriteWords3Pad1BigEndian) { (void)xform; return WriteFixed<WB, 0, 1, 2, kSkip>(channels, output); }
TNW_WRITER(WriteWords3Pad1SwappedBigEndian) { (void)xform; return WriteFixed<WB, kSkip, 2, 1, 0>(channels, output); }

TNW_WRITER(WriteByte1) { (void)xform; return WriteFixed<B, 0>(channels, output); }
// Writes one byte and advances by two.
TNW_WRITER(WriteByte1Pad1) { (void)xform; return WriteFixed<B, 0, kSkip>(channels, output); }
TNW_WRITER(WriteByte1Pad1Rotated) { (void)xform; return WriteFixed<B, kSkip, 0>(channels, output); }
TNW_WRITER(WriteWord1) { (void)xform; return WriteFixed<W, 0>(channels, output); }
TNW_WRITER(WriteWord1BigEndian) { (void)xform; return WriteFixed<WB, 0>(channels, output); }
TNW_WRITER(WriteWord1Pad1) { (void)xform; return WriteFixed<W, 0, kSkip>(channels, output); }
TNW_WRITER(WriteWord1Pad1Rotated) { (void)xform; return WriteFixed<W, kSkip, 0>(channels, output); }
TNW_WRITER(WriteWord1Pad1BigEndian) { (void)xform; return WriteFixed<WB, 0, kSkip>(channels, output); }

// ---------------------------------------------------------------------------
// Doubles, chunky. Planar double layouts get a general writer from the choice.
// ---------------------------------------------------------------------------

TNW_WRITER(WriteDoublesPercent)
{
    // The double writers use the general template, so channel count and extra samples are read
    // from the format for each pixel, unlike the fixed lists above.
    return WriteDoublesGeneral<TNW_DOUBLE_PERCENT, false, TNW_ORDER_NATURAL, false>(xform, channels, output);
}
TNW_WRITER(WriteDoublesUnit)
{
    return WriteDoublesGeneral<TNW_DOUBLE_UNIT, false, TNW_ORDER_NATURAL, false>(xform, channels, output);
}
TNW_WRITER(WriteDoubleXYZ)
{
    // Stores three values whatever the channel count in the format says, so it must be chosen for
    // three-channel formats.
    return WriteDoublesGeneral<TNW_DOUBLE_XYZ, false, TNW_ORDER_NATURAL, false>(xform, channels, output);
}
TNW_WRITER(WriteDoubleLab)
{
    return WriteDoublesGeneral<TNW_DOUBLE_LAB, false, TNW_ORDER_NATURAL, false>(xform, channels, output);
}

#undef TNW_WRITER

// ---------------------------------------------------------------------------
// Pickers and names
// ---------------------------------------------------------------------------

tnwPixelWriter _tnwGeneralSampleWriter(tnwSampleCoding coding, bool planar, tnwSampleOrder order,
                                       bool inverted)
{
    // The last run-time choice: coding here, then planarity and inversion in PickLayout, then
    // order in PickOrder.
    switch (coding) {
    case TNW_CODING_BYTE: return PickLayout<Byte>(planar, order, inverted);
    case TNW_CODING_LAB_BYTE: return PickLayout<LabByte>(planar, order, inverted);
    case TNW_CODING_WORD: return PickLayout<Word>(planar, order, inverted);
    case TNW_CODING_WORD_BE: return PickLayout<WordBE>(planar, order, inverted);
    }
    return nullptr;
}

tnwPixelWriter _tnwGeneralDoubleWriter(tnwDoubleKind kind, bool planar, tnwSampleOrder order,
                                       bool inverted)
{
    switch (kind) {
    case TNW_DOUBLE_UNIT:
    // Repeating one sample into three channels matters to reading alone. When writing, the
    // format's channel count decides, and one channel stores just channel 0.
    case TNW_DOUBLE_UNIT1: return PickDoubleLayout<TNW_DOUBLE_UNIT>(planar, order, inverted);
    case TNW_DOUBLE_PERCENT: return PickDoubleLayout<TNW_DOUBLE_PERCENT>(planar, order, inverted);
    case TNW_DOUBLE_XYZ:
        // Without this test an inverted request would get a writer that stores plain values,
        // because the XYZ and Lab branches ignore the flag.
        return inverted ? nullptr : PickDoubleLayout<TNW_DOUBLE_XYZ>(planar, order, false);
    case TNW_DOUBLE_LAB:
        return inverted ? nullptr : PickDoubleLayout<TNW_DOUBLE_LAB>(planar, order, false);
    }
    return nullptr;
}

namespace {

struct WriterName {
    tnwPixelWriter writer;
    const char *name;
};

// Built from the same list as the header's declarations, so a writer added there gets its name
// here without another edit.
#define TNW_WRITER_NAME(name) {&name, #name},
const WriterName kWriterNames[] = {TNW_PIXEL_WRITERS(TNW_WRITER_NAME)};
#undef TNW_WRITER_NAME

// Function pointers carry no description, so this asks the pickers for each combination again and
// compares addresses. That is up to 180 lookups, too many for per-pixel use.
bool IsGeneralWriter(tnwPixelWriter writer)
{
    const tnwSampleOrder orders[] = {TNW_ORDER_NATURAL, TNW_ORDER_SWAP, TNW_ORDER_ROTATE,
                                     TNW_ORDER_SWAP_ROTATE, TNW_ORDER_SIX_SWAP};
    for (tnwSampleOrder order : orders)
        for (int inv = 0; inv < 2; inv++)
            for (int planar = 0; planar < 2; planar++) {
                // Counts through the enumeration, so its values must stay contiguous with these
                // two at the ends. The loop over kinds below relies on the same.
                for (int coding = TNW_CODING_BYTE; coding <= TNW_CODING_WORD_BE; coding++)
                    if (_tnwGeneralSampleWriter(tnwSampleCoding(coding), planar, order, inv) == writer)
                        return true;
                // Inverted XYZ and Lab yield NULL here, which would match a NULL writer; the
                // caller has to rule that out first.
                for (int kind = TNW_DOUBLE_UNIT; kind <= TNW_DOUBLE_LAB; kind++)
                    if (_tnwGeneralDoubleWriter(tnwDoubleKind(kind), planar, order, inv) == writer)
                        return true;
            }
    return false;
}

} // namespace

// Named writers are looked up before the general ones. The returned strings are literals and must
// not be freed.
const char *_tnwPixelWriterName(tnwPixelWriter writer)
{
    for (const WriterName &row : kWriterNames)
        if (row.writer == writer)
            return row.name;
    // The NULL test must come before the search, or NULL would be reported as general.
    return writer && IsGeneralWriter(writer) ? "general" : nullptr;
}

} // namespace tnw::detail
