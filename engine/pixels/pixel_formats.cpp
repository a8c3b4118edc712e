// Pixel formats: composing format words and choosing readers and writers.
#include "pixels/pixel_formats.h"

#include <cstddef>

#include "pixels/pixel_readers.h"
#include "pixels/pixel_writers.h"

namespace tnw::detail {

namespace {

// Turns a pixel format word into the routine that reads or writes such pixels, and composes format
// words from their parts. The two selectors split formats by layout: doubles first, then planar,
// then chunky. Chunky formats walk a table whose first matching row decides, while the other
// choosers test the format directly. Each path prefers a specialised routine and turns to a
// general one when the format carries a flag that routine does not honour. A NULL from a chooser
// means the format is refused, and the selector reports it.
bool _tnwIsUnitDoubleType(uint32_t pixelType);

// Sample codes as the format word holds them. Doubles use 0, not 8, which is why
// tnwComposePixelFormat translates their size.
constexpr uint32_t kDoubles = 0;
constexpr uint32_t kByte = 1;
constexpr uint32_t kWord = 2;

constexpr uint32_t SWAP = TNW_FMT_SWAP;
constexpr uint32_t BE = TNW_FMT_BIG_ENDIAN;
constexpr uint32_t INV = TNW_FMT_INVERTED;
constexpr uint32_t ROT = TNW_FMT_ROTATE;

// Negative, so it cannot be mistaken for a required count.
constexpr int kAny = -1;

// Flags that change what stored samples mean, by sample size. Big-endian
// means nothing for bytes and doubles; the double routines are chunky, so a
// planar double layout is handled like a flag.
constexpr uint32_t kByteMeaning = SWAP | ROT | INV;
// Byte order matters for words, so a big-endian word format needs a routine that honours BE.
constexpr uint32_t kWordMeaning = SWAP | ROT | INV | BE;
constexpr uint32_t kDoubleMeaning = SWAP | ROT | INV | TNW_FMT_PLANAR;

// Order flags mean nothing for a pixel of one sample.
uint32_t MeaningOf(tnwPixelFormat format, uint32_t meaning)
{
    // A lone gray sample with SWAP set is the same as one without it, so the flag is dropped and
    // the plain routine can serve. INV stays, because it changes the value itself.
    if (tnwFormatChannels(format) + tnwFormatExtra(format) <= 1)
        meaning &= ~(SWAP | ROT);
    return format & meaning;
}

// sixSwap selects the special swapped order of the six-channel writer rows. It has no effect when
// ROT is set as well, since that pair is tested first.
tnwSampleOrder OrderOf(tnwPixelFormat format, bool sixSwap)
{
    if (tnwFormatChannels(format) + tnwFormatExtra(format) <= 1)
        return TNW_ORDER_NATURAL;
    const bool swap = format & SWAP, rotate = format & ROT;
    if (swap && rotate)
        return TNW_ORDER_SWAP_ROTATE;
    if (swap)
        return sixSwap ? TNW_ORDER_SIX_SWAP : TNW_ORDER_SWAP;
    return rotate ? TNW_ORDER_ROTATE : TNW_ORDER_NATURAL;
}

// ---------------------------------------------------------------------------
// Reader rows: first match wins. A row matches a chunky format of its sample
// size whose samples per pixel s lie in its range, which has all the row's
// flags, and whose extra count, channel count and pixel type fit where the
// row names them. A NULL reader refuses the format. The flags a row names are
// the flags its routine honours.
// ---------------------------------------------------------------------------

struct ReaderRow {
    // A sample code, 1 or 2; doubles never reach the tables.
    uint32_t sample;
    // Inclusive range of colour channels plus extra samples together.
    uint32_t sMin, sMax;
    // Flags the format must have. It may have others too; WalkRows decides what becomes of those.
    uint32_t flags;
    int extra;     // kAny or the required extra count
    int channels;  // kAny or the required channel count
    bool lab;      // pixel type Lab required
    // NULL makes the row a refusal, which also keeps later, looser rows from matching.
    tnwPixelReader reader;
    tnwSampleCoding coding;  // for the general routine that stands in
    // Handed to the general reader, so that it delivers the samples in the same arrangement as the
    // row's own routine.
    tnwReaderShape shape;
};

// A row for exactly s samples per pixel, however they divide into channels and extras.
constexpr ReaderRow R(uint32_t sample, uint32_t s, uint32_t flags, tnwPixelReader reader,
                      tnwSampleCoding coding, tnwReaderShape shape)
{
    return {sample, s, s, flags, kAny, kAny, false, reader, coding, shape};
}

constexpr tnwSampleCoding CB = TNW_CODING_BYTE;
constexpr tnwSampleCoding CW = TNW_CODING_WORD;
constexpr tnwReaderShape GRAY = TNW_SHAPE_GRAY;
constexpr tnwReaderShape GRAY_ALPHA = TNW_SHAPE_GRAY_ALPHA;
constexpr tnwReaderShape SAMPLES = TNW_SHAPE_SAMPLES;
constexpr tnwReaderShape CHANNELS = TNW_SHAPE_CHANNELS;

// Within a sample count, rows with more flags or conditions must precede looser ones, because a
// row with no flags matches whatever flags the format has. Four byte samples with SWAP and INV
// pass the SWAP | ROT row and match SWAP; INV is left over, so the general reader takes over with
// swapped order and inversion. For 5 to 8 samples, SWAP and ROT meet refusing rows first. More
// than 8 samples match no row and are refused.
const ReaderRow kReaderRows[] = {
    R(kByte, 1, INV, ReadByte1Inverted, CB, GRAY),
    R(kByte, 1, 0, ReadByte1, CB, GRAY),
    // Two colour channels are two channels, not gray and alpha.
    {kByte, 2, 2, 0, kAny, 2, false, ReadBytesN, CB, CHANNELS},
    R(kByte, 2, ROT, ReadBytes2Rotated, CB, GRAY_ALPHA),
    R(kByte, 2, 0, ReadBytes2, CB, GRAY_ALPHA),
    R(kByte, 3, SWAP, ReadBytes3Swapped, CB, SAMPLES),
    {kByte, 3, 3, 0, 2, kAny, false, ReadByte1Skip2, CB, GRAY},
    {kByte, 3, 3, 0, kAny, kAny, true, ReadBytes3Lab, TNW_CODING_LAB_BYTE, SAMPLES},
    R(kByte, 3, 0, ReadBytes3, CB, SAMPLES),
    R(kByte, 4, SWAP | ROT, ReadBytes4SwappedRotated, CB, SAMPLES),
    R(kByte, 4, SWAP, ReadBytes4Swapped, CB, SAMPLES),
    R(kByte, 4, ROT, ReadBytes4Rotated, CB, SAMPLES),
    R(kByte, 4, INV, ReadBytes4Inverted, CB, SAMPLES),
    R(kByte, 4, 0, ReadBytes4, CB, SAMPLES),
    {kByte, 5, 8, SWAP, kAny, kAny, false, nullptr, CB, CHANNELS},
    {kByte, 5, 8, ROT, kAny, kAny, false, nullptr, CB, CHANNELS},
    {kByte, 5, 8, 0, kAny, kAny, false, ReadBytesN, CB, CHANNELS},

    R(kWord, 1, BE, ReadWord1BigEndian, CW, GRAY),
    R(kWord, 1, INV, ReadWord1Inverted, CW, GRAY),
    R(kWord, 1, 0, ReadWord1, CW, GRAY),
    {kWord, 2, 2, 0, kAny, 2, false, ReadWordsN, CW, CHANNELS},
    R(kWord, 2, BE, ReadWords2BigEndian, CW, GRAY_ALPHA),
    R(kWord, 2, ROT, ReadWords2Rotated, CW, GRAY_ALPHA),
    R(kWord, 2, 0, ReadWords2, CW, GRAY_ALPHA),
    R(kWord, 3, SWAP | BE, ReadWords3SwappedBigEndian, CW, SAMPLES),
    R(kWord, 3, SWAP, ReadWords3Swapped, CW, SAMPLES),
    R(kWord, 3, BE, ReadWords3BigEndian, CW, SAMPLES),
    R(kWord, 3, 0, ReadWords3, CW, SAMPLES),
    R(kWord, 4, SWAP | BE, ReadWords4SwappedBigEndian, CW, SAMPLES),
    R(kWord, 4, SWAP | ROT, ReadWords4SwappedRotated, CW, SAMPLES),
    R(kWord, 4, SWAP, ReadWords4Swapped, CW, SAMPLES),
    {kWord, 4, 4, 0, 3, kAny, false, ReadWord1Skip3, CW, GRAY},
    R(kWord, 4, BE | INV, ReadWords4BigEndianInverted, CW, SAMPLES),
    R(kWord, 4, BE, ReadWords4BigEndian, CW, SAMPLES),
    R(kWord, 4, ROT, ReadWords4Rotated, CW, SAMPLES),
    R(kWord, 4, INV, ReadWords4Inverted, CW, SAMPLES),
    R(kWord, 4, 0, ReadWords4, CW, SAMPLES),
    {kWord, 5, 8, SWAP, kAny, kAny, false, nullptr, CW, CHANNELS},
    {kWord, 5, 8, ROT, kAny, kAny, false, nullptr, CW, CHANNELS},
    {kWord, 5, 8, 0, kAny, kAny, false, ReadWordsN, CW, CHANNELS},
};

// Only missing flags rule a row out; surplus flags in the format do not.
bool RowMatches(const ReaderRow &row, tnwPixelFormat format)
{
    const uint32_t c = tnwFormatChannels(format), e = tnwFormatExtra(format);
    const uint32_t s = c + e;
    return tnwFormatSample(format) == row.sample && s >= row.sMin && s <= row.sMax &&
           (format & row.flags) == row.flags &&
           (row.extra == kAny || e == uint32_t(row.extra)) &&
           (row.channels == kAny || c == uint32_t(row.channels)) &&
           (!row.lab || tnwFormatSpace(format) == uint32_t(TNW_PIXEL_LAB));
}

// The walk both choosers share. The first row that matches the format wins:
// a row without a routine refuses it; a row whose routine honours every flag
// that changes what the samples mean gives that routine; otherwise the row's
// general routine stands in, made by `general` from the row and its coding
// (words read big-endian when the format says so).
template <class Row, size_t N, class Routine, class General>
Routine WalkRows(const Row (&rows)[N], Routine Row::*routine, tnwPixelFormat format, General general)
{
    // The first match is final: once a row matches, the walk returns, even if a later row would
    // fit the format more closely.
    for (const Row &row : rows) {
        if (!RowMatches(row, format))
            continue;
        // routine is a pointer to member, which lets one walk serve the reader and the writer
        // table.
        if (!(row.*routine))
            return nullptr;
        // BE is absent from the byte mask, so a big-endian flag on a byte format is ignored and
        // does not force the general routine.
        const uint32_t meaning = row.sample == kWord ? kWordMeaning : kByteMeaning;
        // Flags that matter but that the row does not name. For a row with SWAP and a format with
        // SWAP | INV, INV remains and the fast routine is passed over.
        if (!(MeaningOf(format, meaning) & ~row.flags))
            return row.*routine;
        tnwSampleCoding coding = row.coding;
        // The row's coding describes native words. A row reached without naming BE would otherwise
        // have its big-endian samples read or written in the wrong order.
        if (row.sample == kWord && (format & BE))
            coding = TNW_CODING_WORD_BE;
        return general(row, coding);
    }
    return nullptr;
}

// XYZ and Lab are tested first because _tnwIsUnitDoubleType answers false for them, which would
// put them among the percent types.
tnwDoubleKind DoubleKindOf(tnwPixelFormat format)
{
    const uint32_t type = tnwFormatSpace(format);
    if (type == uint32_t(TNW_PIXEL_XYZ))
        return TNW_DOUBLE_XYZ;
    if (type == uint32_t(TNW_PIXEL_LAB))
        return TNW_DOUBLE_LAB;
    return _tnwIsUnitDoubleType(type) ? TNW_DOUBLE_UNIT : TNW_DOUBLE_PERCENT;
}

tnwPixelReader ChooseDoubleReader(tnwPixelFormat format)
{
    tnwDoubleKind kind = DoubleKindOf(format);
    tnwPixelReader reader = ReadDoublesPercent;
    switch (kind) {
    case TNW_DOUBLE_XYZ: reader = ReadDoubleXYZ; break;
    case TNW_DOUBLE_LAB: reader = ReadDoubleLab; break;
    case TNW_DOUBLE_UNIT:
        if (tnwFormatChannels(format) == 1) {
            // kind changes along with reader, so the general routine below also gets the
            // one-channel kind when a flag calls for it.
            kind = TNW_DOUBLE_UNIT1;
            reader = ReadDouble1;
        } else {
            reader = ReadDoublesUnit;
        }
        break;
    default: break;
    }
    // XYZ and Lab always take three samples: any other count would reach
    // beyond the pixel.
    if ((kind == TNW_DOUBLE_XYZ || kind == TNW_DOUBLE_LAB) && tnwFormatChannels(format) != 3)
        return nullptr;
    // The plain double readers serve only chunky layouts without order or inversion flags. RGB
    // doubles with INV, for instance, get a general reader of the unit kind, in natural order and
    // inverted.
    if (MeaningOf(format, kDoubleMeaning))
        return _tnwGeneralDoubleReader(kind, format & TNW_FMT_PLANAR, OrderOf(format, false),
                                       format & INV);
    return reader;
}

// Planar formats use no table, so the table's limit of 8 samples does not apply to them. Doubles
// never arrive here, since the selector sends them elsewhere before it looks at the planar flag.
tnwPixelReader ChoosePlanarReader(tnwPixelFormat format)
{
    const uint32_t sample = tnwFormatSample(format);
    tnwPixelReader reader;
    tnwSampleCoding coding;
    uint32_t honoured = 0, meaning;
    if (sample == kByte) {
        reader = ReadPlanarBytes;
        coding = TNW_CODING_BYTE;
        meaning = kByteMeaning;
    } else if (sample == kWord) {
        meaning = kWordMeaning;
        if (format & BE) {
            reader = ReadPlanarWordsBigEndian;
            coding = TNW_CODING_WORD_BE;
            // The big-endian routine already deals with BE, so the flag alone must not lead to the
            // general reader. Plain big-endian words keep the fast routine; adding INV leaves INV
            // over and brings in the general one.
            honoured = BE;
        } else {
            reader = ReadPlanarWords;
            coding = TNW_CODING_WORD;
        }
    } else {
        return nullptr;
    }
    if (MeaningOf(format, meaning) & ~honoured)
        return _tnwGeneralSampleReader(coding, TNW_SHAPE_CHANNELS, true, OrderOf(format, false),
                                       format & INV);
    return reader;
}

tnwPixelReader ChooseChunkyReader(tnwPixelFormat format)
{
    // The lambda runs only when the matched row's own routine falls short of the format's flags.
    // The row supplies the shape, the format the order and inversion.
    return WalkRows(kReaderRows, &ReaderRow::reader, format,
                    [format](const ReaderRow &row, tnwSampleCoding coding) {
                        return _tnwGeneralSampleReader(coding, row.shape, false, OrderOf(format, false),
                                                       format & INV);
                    });
}

// ---------------------------------------------------------------------------
// Writer rows, the same way: by sample size, channel range and extra range.
// ---------------------------------------------------------------------------

struct WriterRow {
    uint32_t sample;
    // Colour channels alone. Readers match on channels plus extras, while writers keep the two
    // apart because extra samples need room in the output.
    uint32_t cMin, cMax;
    // Inclusive range of extra samples; kE as the upper end accepts any count the format word
    // allows.
    uint32_t eMin, eMax;
    // Required flags, with the same meaning as in ReaderRow.
    uint32_t flags;
    bool lab;
    bool six;  // the six-channel layouts, whose swapped order is 3, 0, 1, 2, 4, 5
    // NULL refuses the format, as in the reader rows.
    tnwPixelWriter writer;
    // Used only when the general writer stands in for the row's routine.
    tnwSampleCoding coding;
};

// Short for the largest extra count, so that the rows can say "this many or more".
constexpr uint32_t kE = TNW_FMT_MAX_EXTRA;

// Covers rows with one channel count, no Lab condition and the plain coding of their sample size.
// Rows that need anything else are written out in full in the table.
constexpr WriterRow Wr(uint32_t sample, uint32_t c, uint32_t eMin, uint32_t eMax, uint32_t flags,
                       tnwPixelWriter writer)
{
    return {sample, c, c, eMin, eMax, flags, false, false, writer,
            sample == kWord ? TNW_CODING_WORD : TNW_CODING_BYTE};
}
// Six channels without extras. The six flag makes OrderOf answer with the six-channel swapped
// order when the general writer stands in.
constexpr WriterRow Six(uint32_t sample, uint32_t flags, tnwPixelWriter writer)
{
    return {sample, 6, 6, 0, 0, flags, false, true, writer,
            sample == kWord ? TNW_CODING_WORD : TNW_CODING_BYTE};
}
// Channel counts served only by the N-sample writers: 2, 5 and 7 to 15.
constexpr WriterRow Ns(uint32_t sample, uint32_t cMin, uint32_t cMax, uint32_t eMin,
                       uint32_t eMax, uint32_t flags, tnwPixelWriter writer)
{
    return {sample, cMin, cMax, eMin, eMax, flags, false, false, writer,
            sample == kWord ? TNW_CODING_WORD : TNW_CODING_BYTE};
}
// Three rows each, because the counts served are not contiguous: 3, 4 and 6 channels have rows of
// their own.
#define TNW_NSAMPLE_ROWS(sample, eMin, eMax, flags, writer) \
    Ns(sample, 2, 2, eMin, eMax, flags, writer), Ns(sample, 5, 5, eMin, eMax, flags, writer), \
        Ns(sample, 7, 15, eMin, eMax, flags, writer)
// Four and six channels are split off here because with extra samples they are laid out by the
// N-sample writers, while 2, 5 and 7 to 15 channels with extras are refused.
#define TNW_FOUR_SIX_ROWS(sample, eMin, eMax, flags, writer) \
    Ns(sample, 4, 4, eMin, eMax, flags, writer), Ns(sample, 6, 6, eMin, eMax, flags, writer)

// Order matters as in the reader table: rows with more flags stand before the row without flags
// for the same counts. Three word channels with one extra and ROT match only the plain row; ROT is
// left over, so the general writer does the rotation. Four or six channels with extras are refused
// for SWAP or ROT, yet INV alone reaches the general writer through the row without flags.
const WriterRow kWriterRows[] = {
    Wr(kByte, 1, 1, 1, ROT, WriteByte1Pad1Rotated),
    Wr(kByte, 1, 1, 1, 0, WriteByte1Pad1),
    // One channel with several extra samples: laid out by the N-sample writer.
    Wr(kByte, 1, 2, kE, 0, WriteBytesN),
    Wr(kByte, 1, 0, 0, 0, WriteByte1),
    Wr(kByte, 3, 0, 0, SWAP, WriteBytes3Swapped),
    {kByte, 3, 3, 0, 0, 0, true, false, WriteBytes3Lab, TNW_CODING_LAB_BYTE},
    Wr(kByte, 3, 0, 0, 0, WriteBytes3),
    Wr(kByte, 3, 1, 1, SWAP | ROT, WriteBytes3Pad1SwappedRotated),
    Wr(kByte, 3, 1, 1, SWAP, WriteBytes3Pad1Swapped),
    Wr(kByte, 3, 1, 1, ROT, WriteBytes3Pad1Rotated),
    Wr(kByte, 3, 1, 1, 0, WriteBytes3Pad1),
    Wr(kByte, 3, 2, kE, 0, nullptr),
    Wr(kByte, 4, 0, 0, SWAP | ROT, WriteBytes4SwappedRotated),
    Wr(kByte, 4, 0, 0, SWAP, WriteBytes4Swapped),
    Wr(kByte, 4, 0, 0, ROT, WriteBytes4Rotated),
    Wr(kByte, 4, 0, 0, INV, WriteBytes4Inverted),
    Wr(kByte, 4, 0, 0, 0, WriteBytes4),
    Six(kByte, SWAP, WriteBytes6Swapped),
    Six(kByte, 0, WriteBytes6),
    TNW_FOUR_SIX_ROWS(kByte, 1, kE, SWAP, nullptr),
    TNW_FOUR_SIX_ROWS(kByte, 1, kE, ROT, nullptr),
    TNW_FOUR_SIX_ROWS(kByte, 1, kE, 0, WriteBytesN),
    TNW_NSAMPLE_ROWS(kByte, 1, kE, 0, nullptr),
    TNW_NSAMPLE_ROWS(kByte, 0, 0, ROT, nullptr),
    TNW_NSAMPLE_ROWS(kByte, 0, 0, SWAP, WriteBytesNSwapped),
    TNW_NSAMPLE_ROWS(kByte, 0, 0, 0, WriteBytesN),

    Wr(kWord, 1, 1, 1, BE, WriteWord1Pad1BigEndian),
    Wr(kWord, 1, 1, 1, ROT, WriteWord1Pad1Rotated),
    Wr(kWord, 1, 1, 1, 0, WriteWord1Pad1),
    {kWord, 1, 1, 2, kE, BE, false, false, WriteWordsNBigEndian, TNW_CODING_WORD_BE},
    Wr(kWord, 1, 2, kE, 0, WriteWordsN),
    Wr(kWord, 1, 0, 0, BE, WriteWord1BigEndian),
    Wr(kWord, 1, 0, 0, 0, WriteWord1),
    Wr(kWord, 3, 0, 0, SWAP | BE, WriteWords3SwappedBigEndian),
    Wr(kWord, 3, 0, 0, SWAP, WriteWords3Swapped),
    Wr(kWord, 3, 0, 0, BE, WriteWords3BigEndian),
    Wr(kWord, 3, 0, 0, 0, WriteWords3),
    Wr(kWord, 3, 1, 1, SWAP | BE, WriteWords3Pad1SwappedBigEndian),
    Wr(kWord, 3, 1, 1, SWAP | ROT, WriteWords3Pad1SwappedRotated),
    Wr(kWord, 3, 1, 1, SWAP, WriteWords3Pad1Swapped),
    Wr(kWord, 3, 1, 1, BE, WriteWords3Pad1BigEndian),
    Wr(kWord, 3, 1, 1, 0, WriteWords3Pad1),
    Wr(kWord, 3, 2, kE, 0, nullptr),
    Wr(kWord, 4, 0, 0, SWAP | BE, WriteWords4SwappedBigEndian),
    Wr(kWord, 4, 0, 0, SWAP, WriteWords4Swapped),
    Wr(kWord, 4, 0, 0, BE | INV, WriteWords4BigEndianInverted),
    Wr(kWord, 4, 0, 0, BE, WriteWords4BigEndian),
    Wr(kWord, 4, 0, 0, INV, WriteWords4Inverted),
    Wr(kWord, 4, 0, 0, 0, WriteWords4),
    Six(kWord, SWAP | BE, WriteWords6SwappedBigEndian),
    Six(kWord, SWAP, WriteWords6Swapped),
    Six(kWord, BE, WriteWords6BigEndian),
    Six(kWord, 0, WriteWords6),
    TNW_FOUR_SIX_ROWS(kWord, 1, kE, SWAP, nullptr),
    TNW_FOUR_SIX_ROWS(kWord, 1, kE, ROT, nullptr),
    TNW_FOUR_SIX_ROWS(kWord, 1, kE, 0, WriteWordsN),
    TNW_NSAMPLE_ROWS(kWord, 1, kE, 0, nullptr),
    TNW_NSAMPLE_ROWS(kWord, 0, 0, ROT, nullptr),
    TNW_NSAMPLE_ROWS(kWord, 0, 0, SWAP | BE, WriteWordsNSwappedBigEndian),
    TNW_NSAMPLE_ROWS(kWord, 0, 0, SWAP, WriteWordsNSwapped),
    TNW_NSAMPLE_ROWS(kWord, 0, 0, BE, WriteWordsNBigEndian),
    TNW_NSAMPLE_ROWS(kWord, 0, 0, 0, WriteWordsN),
};

#undef TNW_NSAMPLE_ROWS
#undef TNW_FOUR_SIX_ROWS

// WalkRows, defined above, finds this overload through the type of its row argument.
bool RowMatches(const WriterRow &row, tnwPixelFormat format)
{
    const uint32_t c = tnwFormatChannels(format), e = tnwFormatExtra(format);
    return tnwFormatSample(format) == row.sample && c >= row.cMin && c <= row.cMax &&
           e >= row.eMin && e <= row.eMax && (format & row.flags) == row.flags &&
           (!row.lab || tnwFormatSpace(format) == uint32_t(TNW_PIXEL_LAB));
}

// Mirrors ChooseDoubleReader, except that one channel needs no kind of its own: WriteDoublesUnit
// takes any channel count.
tnwPixelWriter ChooseDoubleWriter(tnwPixelFormat format)
{
    const tnwDoubleKind kind = DoubleKindOf(format);
    tnwPixelWriter writer = WriteDoublesPercent;
    switch (kind) {
    case TNW_DOUBLE_XYZ: writer = WriteDoubleXYZ; break;
    case TNW_DOUBLE_LAB: writer = WriteDoubleLab; break;
    case TNW_DOUBLE_UNIT: writer = WriteDoublesUnit; break;
    default: break;
    }
    // As on the reading side, XYZ and Lab doubles are accepted only with three channels.
    if ((kind == TNW_DOUBLE_XYZ || kind == TNW_DOUBLE_LAB) && tnwFormatChannels(format) != 3)
        return nullptr;
    if (MeaningOf(format, kDoubleMeaning))
        return _tnwGeneralDoubleWriter(kind, format & TNW_FMT_PLANAR, OrderOf(format, false),
                                       format & INV);
    return writer;
}

tnwPixelWriter ChoosePlanarWriter(tnwPixelFormat format)
{
    const uint32_t sample = tnwFormatSample(format);
    tnwPixelWriter writer;
    tnwSampleCoding coding;
    if (sample == kByte) {
        writer = WritePlanarBytes;
        coding = TNW_CODING_BYTE;
    } else if (sample == kWord && !(format & BE)) {
        writer = WritePlanarWords;
        coding = TNW_CODING_WORD;
    } else {
        return nullptr;
    }
    // The byte mask is enough for words here too, because BE has already been refused above.
    if (MeaningOf(format, kByteMeaning))
        return _tnwGeneralSampleWriter(coding, true, OrderOf(format, false), format & INV);
    return writer;
}

tnwPixelWriter ChooseChunkyWriter(tnwPixelFormat format)
{
    return WalkRows(kWriterRows, &WriterRow::writer, format,
                    [format](const WriterRow &row, tnwSampleCoding coding) -> tnwPixelWriter {
                        // The six-channel swapped order has no rotated form.
                        if (row.six && (format & SWAP) && (format & ROT))
                            return nullptr;
                        // row.six carries the special order over, so six swapped and inverted
                        // channels still come out as 3, 0, 1, 2, 4, 5.
                        return _tnwGeneralSampleWriter(coding, false, OrderOf(format, row.six), format & INV);
                    });
}

// A missing transform or input profile counts as not named, so a format can be checked without
// either.
bool IsNamedColorInput(const tnwColorTransform *xform)
{
    return xform && xform->inputProfile &&
           tnwGetProfileClass(xform->inputProfile) == TNW_CLASS_NAMED;
}

// Double samples: pixel types whose doubles run 0..1 (gray, RGB, YCbCr, Luv,
// LuvK, HSV, HLS, Yxy); every other type but XYZ and Lab runs 0..100.
bool _tnwIsUnitDoubleType(uint32_t pixelType)
{
    // XYZ and Lab also fall to the default, but DoubleKindOf has sorted them out before it asks.
    switch (pixelType) {
    case TNW_PIXEL_GRAY:
    case TNW_PIXEL_RGB:
    case TNW_PIXEL_YCBCR:
    case TNW_PIXEL_LUV:
    case TNW_PIXEL_LUVK:
    case TNW_PIXEL_HSV:
    case TNW_PIXEL_HLS:
    case TNW_PIXEL_YXY:
        return true;
    default:
        return false;
    }
}

} // namespace

// Returns NULL after a report when the format cannot be read. The named colour case returns early
// with its own message, so a failure is reported here once.
tnwPixelReader _tnwSelectPixelReader(const tnwColorTransform *xform, tnwPixelFormat format)
{
    // The whole format word is compared, so even one additional flag on the index format is turned
    // away for a named colour profile.
    if (IsNamedColorInput(xform) && format != TYPE_NAMED_COLOR_INDEX) {
        tnwReportError(TNW_SEV_FATAL, "Named color needs TYPE_NAMED_COLOR_INDEX");
        return nullptr;
    }
    tnwPixelReader reader;
    // Doubles come before the planar test because ChooseDoubleReader handles planar doubles
    // itself.
    if (tnwFormatSample(format) == kDoubles)
        reader = ChooseDoubleReader(format);
    else if (format & TNW_FMT_PLANAR)
        reader = ChoosePlanarReader(format);
    else
        reader = ChooseChunkyReader(format);
    if (!reader)
        tnwReportError(TNW_SEV_FATAL, "Unknown input format");
    return reader;
}

// The transform plays no part in the choice: the format alone decides, and a named colour profile
// puts no condition on the output.
tnwPixelWriter _tnwSelectPixelWriter(const tnwColorTransform *xform, tnwPixelFormat format)
{
    (void)xform;
    tnwPixelWriter writer;
    // Same order of tests as for readers, since ChooseDoubleWriter also covers planar doubles.
    if (tnwFormatSample(format) == kDoubles)
        writer = ChooseDoubleWriter(format);
    else if (format & TNW_FMT_PLANAR)
        writer = ChoosePlanarWriter(format);
    else
        writer = ChooseChunkyWriter(format);
    if (!writer)
        tnwReportError(TNW_SEV_FATAL, "Unknown output format");
    return writer;
}

// Returns 1 when the parts fit a format word. That does not mean the selectors support it: three
// byte channels with two extras compose, but the writer table refuses them.
extern "C" int tnwComposePixelFormat(int pixelType, int channels, int extra, int bytes, uint32_t flags,
                          tnwPixelFormat *format)
{
    // A size of 8 becomes code 0, while 1 and 2 stand for themselves. A size of 4 stays 4 and
    // fails the range test below.
    const int sample = bytes == int(sizeof(double)) ? 0 : bytes;
    if (pixelType < 0 || pixelType > 31 || channels < 0 || channels > TNW_FMT_MAX_CHANNELS ||
        extra < 0 || extra > TNW_FMT_MAX_EXTRA || sample < 0 || sample > 2 ||
        (flags & ~TNW_FMT_FLAGS_MASK)) {
        tnwReportError(TNW_SEV_FATAL,
                       "Cannot compose pixel format: type %d, %d channels, %d extra, %d bytes, "
                       "flags 0x%X",
                       pixelType, channels, extra, bytes, unsigned(flags));
        return 0;
    }
    // A NULL format makes the call a check of the arguments only. On failure *format is left as it
    // was.
    if (format)
        *format = TNW_FMT_SAMPLE(uint32_t(sample)) | TNW_FMT_CHANNELS(uint32_t(channels)) |
                  TNW_FMT_EXTRA(uint32_t(extra)) | flags | TNW_FMT_SPACE(uint32_t(pixelType));
    return 1;
}

} // namespace tnw::detail
