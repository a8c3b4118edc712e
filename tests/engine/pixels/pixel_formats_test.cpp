// Pixel formats: the format word, the two formatter choices, and the install,
// query and switch operations on a hand-filled transform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "error_recorder.h"
#include "errors.h"
#include "pixel_bytes.h"
#include "pixels/pixel_formats.h"
#include "pixels/pixel_readers.h"
#include "pixels/pixel_writers.h"
#include "icc/profile.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

using tnwtest::Fmt;

// These five bits fill positions 10 to 14 of the word, 0x7C00 together. AllWords depends on that
// when it shifts a counter from 0 to 31 left by ten to produce each combination of flags.
constexpr uint32_t SW = TNW_FMT_SWAP, BE = TNW_FMT_BIG_ENDIAN, PL = TNW_FMT_PLANAR,
                   INV = TNW_FMT_INVERTED, ROT = TNW_FMT_ROTATE;

// Gives three distinguishable results, so a failed comparison tells a refused format ("NULL") from
// a routine the lookup has no name for ("(unnamed)"). Testing n also keeps a null pointer out of
// the std::string. The lookup runs before r is tested, so a null r reaches it too.
std::string ReaderName(tnwPixelReader r)
{
    const char *n = _tnwPixelReaderName(r);
    return r ? (n ? n : "(unnamed)") : "NULL";
}
std::string WriterName(tnwPixelWriter w)
{
    const char *n = _tnwPixelWriterName(w);
    return w ? (n ? n : "(unnamed)") : "NULL";
}

// ---------------------------------------------------------------------------
// The word and its fields
// ---------------------------------------------------------------------------

TEST(PixelFormatWord, CommonWordsSpellTheirFields)
{
    struct Row {
        tnwPixelFormat word;
        uint32_t type, channels, extra, sample;
    } rows[] = {
        {TNW_FORMAT_GRAY_8, TNW_PIXEL_GRAY, 1, 0, 1},   {TNW_FORMAT_CMYK_16, TNW_PIXEL_CMYK, 4, 0, 2},
        {TNW_FORMAT_LAB_16, TNW_PIXEL_LAB, 3, 0, 2},    {TNW_FORMAT_XYZ_16, TNW_PIXEL_XYZ, 3, 0, 2},
        {TNW_FORMAT_LAB_DOUBLE, TNW_PIXEL_LAB, 3, 0, 0}, {TNW_FORMAT_XYZ_DOUBLE, TNW_PIXEL_XYZ, 3, 0, 0},
        {TYPE_NAMED_COLOR_INDEX, TNW_PIXEL_ANY, 1, 0, 2},
    };
    // Paired with rows by index, so a new row needs its literal at the same place. The numbers are
    // spelled out to pin the bit layout itself: 0x60022 is space 6 << 16, channels 4 << 3 and
    // sample size 2; the index word 10 is 1 << 3 plus 2, with space 0.
    const uint32_t words[] = {0x30009, 0x60022, 0xA001A, 0x9001A, 0xA0018, 0x90018, 10};
    for (size_t i = 0; i < std::size(rows); i++) {
        EXPECT_EQ(rows[i].word, words[i]);
        EXPECT_EQ(tnwFormatSpace(rows[i].word), rows[i].type);
        EXPECT_EQ(tnwFormatChannels(rows[i].word), rows[i].channels);
        EXPECT_EQ(tnwFormatExtra(rows[i].word), rows[i].extra);
        EXPECT_EQ(tnwFormatSample(rows[i].word), rows[i].sample);
        EXPECT_EQ(rows[i].word & TNW_FMT_FLAGS_MASK, 0u);
    }
    EXPECT_EQ(TNW_FMT_SWAP | TNW_FMT_BIG_ENDIAN | TNW_FMT_PLANAR | TNW_FMT_INVERTED | TNW_FMT_ROTATE,
              0x7C00u);
}

class ComposeFormat : public EngineTest {};

TEST_F(ComposeFormat, BuildsWordsFromCounts)
{
    // Sample size 8 does not fit the three-bit field, so doubles are stored as 0; a byte count of
    // 8 and one of 0 therefore compose the same word. The MCHF row fills the channel and extra
    // fields to their limits: 7 << 7, 15 << 3 and 2 make 0x3FA below the two flags.
    struct Row {
        int type, channels, extra, bytes;
        uint32_t flags;
        tnwPixelFormat word;
    } rows[] = {
        {TNW_PIXEL_GRAY, 1, 0, 1, 0, 0x30009},
        {TNW_PIXEL_CMYK, 4, 0, 2, 0, 0x60022},
        {TNW_PIXEL_LAB, 3, 0, 8, 0, 0xA0018},  // 8 bytes: doubles
        {TNW_PIXEL_LAB, 3, 0, 0, 0, 0xA0018},
        {TNW_PIXEL_GRAY, 1, 1, 1, TNW_FMT_INVERTED, 0x32089},
        {TNW_PIXEL_MCHF, 15, 7, 2, TNW_FMT_PLANAR | TNW_FMT_BIG_ENDIAN, 0x181BFA},
        {31, 0, 0, 1, 0, 0x1F0001},
    };
    for (const Row &r : rows) {
        // Starts from a value no row expects, so a call that returns 1 without storing its result
        // is caught.
        tnwPixelFormat word = 0xDEAD;
        EXPECT_EQ(tnwComposePixelFormat(r.type, r.channels, r.extra, r.bytes, r.flags, &word), 1);
        EXPECT_EQ(word, r.word) << std::hex << r.word;
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(ComposeFormat, RefusesWhatDoesNotFitItsField)
{
    // Each row breaks one argument only. Fields take 0 to 31 for the type, 0 to 15 for channels
    // and 0 to 7 for extras. Byte counts 3 and 4 would fit three bits but name no sample size, and
    // flag 0x10000 would spill into the lowest bit of the type.
    struct Row {
        int type, channels, extra, bytes;
        uint32_t flags;
    } rows[] = {
        {4, 16, 0, 1, 0},  // 16 channels overflow four bits
        {4, 3, 8, 1, 0},   // 8 extra samples overflow three bits
        {4, -1, 0, 1, 0},  {4, 3, -1, 1, 0}, {32, 3, 0, 1, 0}, {-1, 3, 0, 1, 0},
        {4, 3, 0, 3, 0},   {4, 3, 0, 4, 0},  {4, 3, 0, -1, 0},
        {4, 3, 0, 1, 0x8000},  // not a layout flag
        {4, 3, 0, 1, 0x10000},
    };
    for (const Row &r : rows) {
        errors.Clear();
        tnwPixelFormat word = 0xDEAD;
        EXPECT_EQ(tnwComposePixelFormat(r.type, r.channels, r.extra, r.bytes, r.flags, &word), 0);
        // A refusal must leave the caller's word as it was, not cleared or half composed.
        EXPECT_EQ(word, 0xDEADu);
        // Fatal assertion, because the next line indexes the first report.
        ASSERT_EQ(errors.Count(), 1u);
        EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
        EXPECT_TRUE(errors.SawFragment("Cannot compose pixel format")) << DescribeReports(errors);
    }
}

// ---------------------------------------------------------------------------
// Choices the system relies on
// ---------------------------------------------------------------------------

class FormatterChoice : public EngineTest {};

// Passes a null transform throughout, so the choice has to follow from the format word alone.
// Reader and writer are pinned separately since one word can get a specific routine on one side
// and a general one on the other, as six big-endian words do.
TEST_F(FormatterChoice, NamedRoutinesForCommonLayouts)
{
    struct Row {
        tnwPixelFormat format;
        const char *reader;
        const char *writer;
    } rows[] = {
        {Fmt(4, 3, 0, 1), "ReadBytes3", "WriteBytes3"},
        {Fmt(10, 3, 0, 1), "ReadBytes3Lab", "WriteBytes3Lab"},
        {Fmt(4, 3, 1, 1), "ReadBytes4", "WriteBytes3Pad1"},
        {Fmt(6, 4, 0, 1), "ReadBytes4", "WriteBytes4"},
        {Fmt(6, 4, 0, 1, INV), "ReadBytes4Inverted", "WriteBytes4Inverted"},
        {TNW_FORMAT_GRAY_8, "ReadByte1", "WriteByte1"},
        {TNW_FORMAT_CMYK_16, "ReadWords4", "WriteWords4"},
        {TNW_FORMAT_LAB_16, "ReadWords3", "WriteWords3"},
        {TNW_FORMAT_LAB_DOUBLE, "ReadDoubleLab", "WriteDoubleLab"},
        {TNW_FORMAT_XYZ_DOUBLE, "ReadDoubleXYZ", "WriteDoubleXYZ"},
        {TYPE_NAMED_COLOR_INDEX, "ReadWord1", "WriteWord1"},
        // Word 0: no channels, doubles, no colour space.
        {0, "ReadDoublesPercent", "WriteDoublesPercent"},
        {Fmt(1, 1, 0, 0), "ReadDoublesPercent", "WriteDoublesPercent"},
        {Fmt(3, 1, 0, 0), "ReadDouble1", "WriteDoublesUnit"},
        {Fmt(4, 3, 0, 0), "ReadDoublesUnit", "WriteDoublesUnit"},
        {Fmt(2, 3, 0, 0), "ReadDoublesPercent", "WriteDoublesPercent"},
        {Fmt(4, 3, 0, 1, PL), "ReadPlanarBytes", "WritePlanarBytes"},
        {Fmt(6, 4, 0, 2, PL), "ReadPlanarWords", "WritePlanarWords"},
        {Fmt(0, 6, 0, 1), "ReadBytesN", "WriteBytes6"},
        {Fmt(0, 6, 0, 2, BE), "general", "WriteWords6BigEndian"},
        {Fmt(0, 8, 0, 2), "ReadWordsN", "WriteWordsN"},
        {Fmt(3, 1, 1, 1), "ReadBytes2", "WriteByte1Pad1"},
        // A one-sample pixel has no order to swap or rotate.
        {Fmt(3, 1, 0, 1, SW | ROT), "ReadByte1", "WriteByte1"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << r.format);
        EXPECT_EQ(ReaderName(_tnwSelectPixelReader(nullptr, r.format)), r.reader);
        EXPECT_EQ(WriterName(_tnwSelectPixelWriter(nullptr, r.format)), r.writer);
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(FormatterChoice, RefusalsReportOnceAndGiveNull)
{
    // The two flags are independent: a layout may be readable but not writable, or the reverse.
    // Nine byte samples, Fmt(0, 6, 3, 1), are refused on input yet accepted on output.
    struct Row {
        tnwPixelFormat format;
        bool input;   // refused on input
        bool output;  // refused on output
    } rows[] = {
        {Fmt(0, 0, 0, 1), true, true},        // one byte, nothing in it
        {Fmt(4, 3, 0, 3), true, true},        // sample sizes 3 to 7
        {Fmt(4, 3, 0, 7), true, true},
        {Fmt(4, 3, 0, 5, PL), true, true},
        {Fmt(0, 6, 3, 1), true, false},       // nine samples: too many to read, written by N
        {Fmt(0, 6, 3, 2), true, false},
        {Fmt(0, 5, 0, 1, SW), true, false},   // five to eight samples, swapped or rotated
        {Fmt(0, 8, 0, 2, ROT), true, true},
        {Fmt(4, 3, 2, 1), false, true},       // three channels, two extras
        {Fmt(4, 3, 2, 2), false, true},
        {Fmt(6, 4, 1, 1, SW), true, true},    // four or six channels with extras, swapped or rotated
        {Fmt(0, 6, 1, 2, ROT), true, true},
        {Fmt(6, 4, 1, 1), false, false},
        {Fmt(0, 5, 1, 2, SW), true, true},    // 2, 5, 7-15 channels with extras; swapped N on input
        {Fmt(0, 5, 1, 1), false, true},
        {Fmt(0, 2, 0, 2, ROT), false, true},
        {Fmt(4, 3, 0, 2, PL | BE), false, true},  // planar big-endian words: readable only
        {Fmt(0, 6, 0, 1, SW | ROT), true, true},  // six-channel swap has no rotated form
        {Fmt(9, 1, 0, 0), true, true},        // XYZ and Lab doubles take exactly three
        {Fmt(10, 4, 0, 0), true, true},
        {Fmt(10, 3, 0, 0, INV), true, true},  // inverted XYZ or Lab has no meaning
        {Fmt(9, 3, 0, 0, INV), true, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << r.format);
        errors.Clear();
        tnwPixelReader reader = _tnwSelectPixelReader(nullptr, r.format);
        if (r.input) {
            EXPECT_EQ(reader, nullptr) << ReaderName(reader);
            EXPECT_EQ(errors.Count(), 1u);
            EXPECT_EQ(errors.Last(), "Unknown input format");
        } else {
            EXPECT_NE(reader, nullptr);
            EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
        }
        // Drops the reader's report, so that the count below belongs to the writer's choice alone.
        errors.Clear();
        tnwPixelWriter writer = _tnwSelectPixelWriter(nullptr, r.format);
        if (r.output) {
            EXPECT_EQ(writer, nullptr) << WriterName(writer);
            EXPECT_EQ(errors.Count(), 1u);
            EXPECT_EQ(errors.Last(), "Unknown output format");
            // The count check above does not stop the test, so this guard keeps the index off an
            // empty list when no report was made.
            if (!errors.Empty()) {
                EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
            }
        } else {
            EXPECT_NE(writer, nullptr);
            EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
        }
    }
}

TEST_F(FormatterChoice, PlanarBigEndianWordsAreReadOnly)
{
    // The refusal table only asks for a non-null reader here; this test also pins which routine it
    // is, by address.
    const tnwPixelFormat f = Fmt(4, 3, 0, 2, PL | BE);
    EXPECT_EQ(_tnwSelectPixelReader(nullptr, f), &ReadPlanarWordsBigEndian);
    EXPECT_EQ(_tnwSelectPixelWriter(nullptr, f), nullptr);
    EXPECT_TRUE(errors.Saw("Unknown output format"));
}

// Selection with a transform whose input profile has the named colour class. The fixture owns the
// profile and the transform merely points at it, so a test may detach or replace the pointer
// without affecting the cleanup.
class NamedColorInput : public EngineTest {
protected:
    void SetUp() override
    {
        profile_ = _tnwNewProfile();
        ASSERT_NE(profile_, nullptr);
        tnwSetProfileClass(profile_, TNW_CLASS_NAMED);
        xform_.inputProfile = profile_;
    }
    // GoogleTest runs TearDown even after a fatal failure in SetUp, which is why profile_ starts
    // as nullptr instead of being left uninitialised.
    void TearDown() override { _tnwFreeProfileRecord(profile_); }
    tnwProfile *profile_ = nullptr;
    tnwColorTransform xform_ = {};
};

TEST_F(NamedColorInput, OnlyTheIndexWordIsAccepted)
{
    // Acceptance compares the whole word, not its fields: adding the gray space to 10 gives
    // 0x3000A, still one 16-bit channel, and that is refused below.
    EXPECT_EQ(_tnwSelectPixelReader(&xform_, TYPE_NAMED_COLOR_INDEX), &ReadWord1);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);

    // Even the index word with a flag or a pixel type added is refused.
    const tnwPixelFormat refused[] = {TYPE_NAMED_COLOR_INDEX | BE, TYPE_NAMED_COLOR_INDEX | INV,
                                      TYPE_NAMED_COLOR_INDEX | TNW_FMT_SPACE(TNW_PIXEL_GRAY),
                                      TNW_FORMAT_GRAY_8, Fmt(0, 1, 0, 2, PL), 0};
    for (tnwPixelFormat f : refused) {
        errors.Clear();
        EXPECT_EQ(_tnwSelectPixelReader(&xform_, f), nullptr) << std::hex << f;
        ASSERT_EQ(errors.Count(), 1u);
        EXPECT_EQ(errors.Last(), "Named color needs TYPE_NAMED_COLOR_INDEX");
        EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
    }
    // The writer side never looks at the profile.
    errors.Clear();
    EXPECT_EQ(_tnwSelectPixelWriter(&xform_, TNW_FORMAT_GRAY_8), &WriteByte1);
    EXPECT_TRUE(errors.Empty());
}

// Covers the three ways past the named colour rule: a profile of another class, a transform
// without a profile, and no transform at all. The selector therefore has to test both pointers
// before it looks at the class.
TEST_F(NamedColorInput, OtherClassesAndNoProfileAreNotChecked)
{
    tnwSetProfileClass(profile_, TNW_CLASS_DISPLAY);
    EXPECT_EQ(_tnwSelectPixelReader(&xform_, TNW_FORMAT_GRAY_8), &ReadByte1);
    xform_.inputProfile = nullptr;
    EXPECT_EQ(_tnwSelectPixelReader(&xform_, TNW_FORMAT_GRAY_8), &ReadByte1);
    EXPECT_EQ(_tnwSelectPixelReader(nullptr, TNW_FORMAT_GRAY_8), &ReadByte1);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// ---------------------------------------------------------------------------
// Every accepted word honours every flag that changes its samples' meaning.
//
// A model written from the flag definitions: logical samples are the colour
// channels then the extra samples; swap stores them reversed; rotate stores
// the last one first; both together store the reversed order with its first
// sample moved to the end; six channels swapped store 3, 0, 1, 2, 4, 5.
// ---------------------------------------------------------------------------

std::vector<uint32_t> StoredOrder(uint32_t s, bool swap, bool rotate, bool six)
{
    // The result maps a stored position to the logical sample held there. With four samples, swap
    // gives 3, 2, 1, 0; rotate gives 3, 0, 1, 2; both give 2, 1, 0, 3.
    std::vector<uint32_t> order(s);
    for (uint32_t i = 0; i < s; i++)
        order[i] = i;
    // Returns six entries whatever s is, so a caller may set six only when the pixel has exactly
    // six samples.
    if (six && swap && !rotate)
        return {3, 0, 1, 2, 4, 5};
    if (swap)
        std::reverse(order.begin(), order.end());
    // With no samples, begin() + 1 and end() - 1 would step outside the vector; with one there is
    // nothing to move. The two branches turn in opposite directions: after a swap the first entry
    // goes to the end, otherwise the last comes to the front.
    if (rotate && s > 1) {
        if (swap)
            std::rotate(order.begin(), order.begin() + 1, order.end());
        else
            std::rotate(order.begin(), order.end() - 1, order.end());
    }
    return order;
}

// Inverts StoredOrder, from logical sample to stored position: in 3, 0, 1, 2 channel 0 sits at
// position 1. An absent sample would give order.size(), one past the end; callers pass only
// channel numbers below s, which are present.
uint32_t PositionOf(const std::vector<uint32_t> &order, uint32_t logical)
{
    return uint32_t(std::find(order.begin(), order.end(), logical) - order.begin());
}

// Builds 3 * 3 * 16 * 8 * 32 = 36864 words, many of which the selectors refuse; the sweeps skip
// those after checking the report. RGB brings in the 0..1 scale for doubles, the other two types
// the 0..100 scale.
std::vector<tnwPixelFormat> AllWords()
{
    std::vector<tnwPixelFormat> words;
    // Lab bytes follow their own rule and XYZ/Lab doubles go through the
    // encoders; both have tests of their own.
    for (uint32_t type : {TNW_PIXEL_ANY, TNW_PIXEL_RGB, TNW_PIXEL_CMYK})
        for (uint32_t sample = 0; sample <= 2; sample++)
            for (uint32_t c = 0; c <= 15; c++)
                for (uint32_t e = 0; e <= 7; e++)
                    for (uint32_t flags = 0; flags < 32; flags++)
                        words.push_back(Fmt(type, c, e, sample, flags << 10));
    return words;
}

constexpr uint32_t kPlanarPixels = 3;  // call length of the planar model
// The middle pixel of three has a neighbour on each side in its plane, so an offset wrong by one
// sample lands on another pixel's value instead of passing unnoticed.
constexpr uint32_t kPlanarPixel = 1;   // the pixel under test

size_t SampleBytes(tnwPixelFormat f)
{
    return tnwFormatSample(f) == 0 ? sizeof(double) : tnwFormatSample(f);
}

TEST_F(FormatterChoice, EveryAcceptedInputWordIsReadAsItsFlagsSay)
{
    size_t accepted = 0;
    for (tnwPixelFormat f : AllWords()) {
        // The recorder is not cleared during the sweep; each word is judged by how much the
        // running count grows, one for a refusal and none for an acceptance.
        const size_t before = errors.Count();
        tnwPixelReader reader = _tnwSelectPixelReader(nullptr, f);
        if (!reader) {
            ASSERT_EQ(errors.Count(), before + 1) << std::hex << f;  // reported once
            continue;
        }
        ASSERT_EQ(errors.Count(), before) << std::hex << f;
        accepted++;

        const uint32_t c = tnwFormatChannels(f), s = c + tnwFormatExtra(f);
        const bool planar = f & PL, inverted = f & INV;
        const size_t bytes = SampleBytes(f);
        // The special six-channel order is switched off for input, so an accepted swapped word
        // with six samples is expected in plain reversed order.
        const std::vector<uint32_t> order = StoredOrder(s, f & SW, f & ROT, false);
        const size_t samples = planar ? size_t(s) * kPlanarPixels : s;
        // A word may be accepted with no samples at all, as word 0 is. The minimum of one byte
        // keeps data() a real address for that case.
        std::vector<uint8_t> stored(std::max<size_t>(samples * bytes, 1));
        const size_t start = planar ? kPlanarPixel * bytes : 0;

        // Distinct sample values; doubles on the type's scale.
        const bool unit = tnwFormatSpace(f) == uint32_t(TNW_PIXEL_RGB);
        for (size_t k = 0; k < samples; k++) {
            uint8_t *p = stored.data() + k * bytes;
            if (bytes == 1) {
                // The sum wraps at 256 for long planar buffers, but 13 is odd, so no value repeats
                // within 256 samples; the largest buffer here has 22 * 3 = 66.
                p[0] = uint8_t(0x10 + 13 * k);
            } else if (bytes == 2) {
                uint16_t w = uint16_t(0x1000 + 0x0123 * k);
                std::memcpy(p, &w, 2);
            } else {
                // From k = 20 the value passes the top of its scale (3 + 5 * 20 = 103 percent), so
                // larger layouts also exercise clamping: to 65535 when plain, to 0 when inverted.
                double d = (unit ? 0.01 : 1.0) * double(3 + 5 * k);
                std::memcpy(p, &d, sizeof d);
            }
        }
        tnwColorTransform xform = {};
        xform.inputFormat = f;
        xform.inputStride = kPlanarPixels;
        uint16_t channels[TNW_MAX_CHANNELS] = {};
        const uint8_t *next = reader(&xform, channels, stored.data() + start);
        // A planar reader moves on by one sample within its plane, while a chunky one steps over
        // the whole pixel, extra samples included.
        EXPECT_EQ(size_t(next - (stored.data() + start)), planar ? bytes : s * bytes)
            << ReaderName(reader) << std::hex << " 0x" << f;

        // Only colour channels are compared. Where an extra sample ends up differs between
        // readers, so the model makes no claim about it.
        for (uint32_t i = 0; i < c; i++) {
            // For planar data the position picks the plane and the pixel under test picks the
            // place in it: position 2 with two-byte samples starts at (2 * 3 + 1) * 2 = 14.
            const size_t at = planar ? (size_t(PositionOf(order, i)) * kPlanarPixels + kPlanarPixel) * bytes
                                     : size_t(PositionOf(order, i)) * bytes;
            const uint8_t *p = stored.data() + at;
            uint32_t want;
            if (bytes == 1) {
                want = uint32_t(inverted ? 255 - p[0] : p[0]) * 257;
            } else if (bytes == 2) {
                uint16_t w;
                std::memcpy(&w, p, 2);
                // Assembled from single bytes, so the expected value does not depend on the byte
                // order of the host.
                if (f & BE)
                    w = uint16_t((p[0] << 8) | p[1]);
                want = inverted ? 0xFFFFu - w : w;
            } else {
                double d;
                std::memcpy(&d, p, sizeof d);
                const double max = unit ? 1.0 : 100.0, scale = unit ? 65535.0 : 655.35;
                // Inversion happens on the double's own scale, before scaling and rounding. On the
                // percent scale, 8 gives 5242.8 and so 5243.
                double x = std::floor((inverted ? max - d : d) * scale + 0.5);
                // Clamped while still a double, because converting a negative or too large double
                // to uint32_t is undefined.
                want = x < 0 ? 0 : x > 65535 ? 65535 : uint32_t(x);
            }
            ASSERT_EQ(channels[i], want) << ReaderName(reader) << " format 0x" << std::hex << f
                                         << " channel " << std::dec << i;
        }
    }
    // Without this, a selector that refused each word with one report would pass the sweep without
    // a single pixel being read.
    EXPECT_GT(accepted, 0u);
}

TEST_F(FormatterChoice, EveryAcceptedOutputWordIsWrittenAsItsFlagsSay)
{
    constexpr uint8_t kSentinel = 0xAA;
    size_t accepted = 0;
    for (tnwPixelFormat f : AllWords()) {
        const size_t before = errors.Count();
        tnwPixelWriter writer = _tnwSelectPixelWriter(nullptr, f);
        if (!writer) {
            ASSERT_EQ(errors.Count(), before + 1) << std::hex << f;
            continue;
        }
        ASSERT_EQ(errors.Count(), before) << std::hex << f;
        accepted++;

        const uint32_t c = tnwFormatChannels(f), s = c + tnwFormatExtra(f);
        const bool planar = f & PL, inverted = f & INV;
        const size_t bytes = SampleBytes(f);
        // The 3, 0, 1, 2, 4, 5 order is expected only from chunky byte or word pixels with six
        // channels and no extras. Planar, double and extra-sample layouts use the plain reversal.
        const std::vector<uint32_t> order =
            StoredOrder(s, f & SW, f & ROT, c == 6 && s == 6 && bytes != 8 && !planar);
        const size_t samples = planar ? size_t(s) * kPlanarPixels : s;
        std::vector<uint8_t> out(std::max<size_t>(samples * bytes, 1), kSentinel);
        const size_t start = planar ? kPlanarPixel * bytes : 0;

        uint16_t channels[TNW_MAX_CHANNELS];
        // Gives 0x0F00, 0x1D31, 0x2B62 and so on. Both bytes change from one channel to the next,
        // so exchanged channels and exchanged bytes both show up.
        for (int i = 0; i < TNW_MAX_CHANNELS; i++)
            channels[i] = uint16_t(0x0F00 + 0x0E31 * i);
        tnwColorTransform xform = {};
        xform.outputFormat = f;
        xform.outputStride = kPlanarPixels;
        uint8_t *next = writer(&xform, channels, out.data() + start);
        EXPECT_EQ(size_t(next - (out.data() + start)), planar ? bytes : s * bytes)
            << WriterName(writer) << std::hex << " 0x" << f;

        // Starts as sentinels and receives only the colour samples. The full comparison at the end
        // therefore also demands that extra samples and neighbouring planar pixels stay untouched.
        std::vector<uint8_t> want(out.size(), kSentinel);
        const bool unit = tnwFormatSpace(f) == uint32_t(TNW_PIXEL_RGB);
        for (uint32_t i = 0; i < c; i++) {
            const size_t at = planar ? (size_t(PositionOf(order, i)) * kPlanarPixels + kPlanarPixel) * bytes
                                     : size_t(PositionOf(order, i)) * bytes;
            uint8_t *p = want.data() + at;
            const uint16_t v = channels[i];
            if (bytes == 1) {
                // Adding 128 turns the truncating division into rounding: 0x0F00 is 3840, and 3840
                // / 257 is 14.94, which becomes 15 where plain division gives 14. Inversion
                // follows the rounding, so that sample is stored as 240.
                const uint8_t b = uint8_t((v + 128) / 257);  // nearest byte
                p[0] = inverted ? uint8_t(255 - b) : b;
            } else if (bytes == 2) {
                const uint16_t w = inverted ? uint16_t(0xFFFF - v) : v;
                if (f & BE) {
                    p[0] = uint8_t(w >> 8);
                    p[1] = uint8_t(w);
                } else {
                    std::memcpy(p, &w, 2);
                }
            } else {
                const double max = unit ? 1.0 : 100.0, scale = unit ? 65535.0 : 655.35;
                // The buffers are compared byte by byte, so doubles must agree to the last bit.
                // Keep this order of operations, divide by the scale and then subtract from the
                // maximum; an algebraically equal form may round differently.
                const double d = v / scale;
                const double stored = inverted ? max - d : d;
                std::memcpy(p, &stored, sizeof stored);
            }
        }
        ASSERT_EQ(out, want) << WriterName(writer) << " format 0x" << std::hex << f;
    }
    EXPECT_GT(accepted, 0u);
}

// ---------------------------------------------------------------------------
// Install, query and switch
// ---------------------------------------------------------------------------

const uint8_t *FakeReader(const tnwColorTransform *, uint16_t *, const uint8_t *in) { return in; }
// The fakes are installed and compared by address, never called by these tests. Returning the
// pointer unchanged just satisfies the signature.
uint8_t *FakeWriter(const tnwColorTransform *, const uint16_t *, uint8_t *out) { return out; }

class Formatters : public EngineTest {
protected:
    // Fills the fields directly, so the starting state does not depend on the operations under
    // test. The sides hold different formats, which makes a value stored on the wrong side
    // visible.
    void SetUp() override
    {
        xform_.inputFormat = TNW_FORMAT_CMYK_16;
        xform_.reader = ReadWords4;
        xform_.outputFormat = TNW_FORMAT_LAB_16;
        xform_.writer = WriteWords3;
    }
    tnwColorTransform xform_ = {};
};

TEST_F(Formatters, InstallStoresEachNonNullSide)
{
    // Installing stores the word as given, without checking that the routine suits it; 0x1234 and
    // FakeReader have no relation. The null routine is what makes 0x5678 be ignored here.
    tnwInstallFormatters(&xform_, 0x1234, FakeReader, 0x5678, nullptr);
    EXPECT_EQ(xform_.inputFormat, 0x1234u);
    EXPECT_EQ(xform_.reader, &FakeReader);
    EXPECT_EQ(xform_.outputFormat, TNW_FORMAT_LAB_16);  // NULL writer: side unchanged
    EXPECT_EQ(xform_.writer, &WriteWords3);

    tnwInstallFormatters(&xform_, 0x9999, nullptr, 0x5678, FakeWriter);
    EXPECT_EQ(xform_.inputFormat, 0x1234u);
    EXPECT_EQ(xform_.reader, &FakeReader);
    EXPECT_EQ(xform_.outputFormat, 0x5678u);
    EXPECT_EQ(xform_.writer, &FakeWriter);
}

TEST_F(Formatters, QueryFillsEachNonNullOutput)
{
    tnwPixelFormat in = 0, out = 0;
    tnwPixelReader reader = nullptr;
    tnwPixelWriter writer = nullptr;
    tnwQueryFormatters(&xform_, &in, &reader, &out, &writer);
    EXPECT_EQ(in, TNW_FORMAT_CMYK_16);
    EXPECT_EQ(reader, &ReadWords4);
    EXPECT_EQ(out, TNW_FORMAT_LAB_16);
    EXPECT_EQ(writer, &WriteWords3);

    out = 7;
    // Null and non-null outputs are mixed, so each pointer has to be tested by itself rather than
    // the call giving up at the first null.
    tnwQueryFormatters(&xform_, nullptr, &reader, nullptr, nullptr);
    EXPECT_EQ(out, 7u);
    tnwQueryFormatters(&xform_, nullptr, nullptr, nullptr, nullptr);  // does nothing
}

TEST_F(Formatters, SwitchInstallsBothChoices)
{
    // The output word has an extra sample and the input word has none, so a switch that passed the
    // words to the wrong sides would fail these checks.
    tnwSwitchPixelFormats(&xform_, TNW_FORMAT_GRAY_8, Fmt(4, 3, 1, 1));
    EXPECT_EQ(xform_.inputFormat, TNW_FORMAT_GRAY_8);
    EXPECT_EQ(xform_.reader, &ReadByte1);
    EXPECT_EQ(xform_.outputFormat, Fmt(4, 3, 1, 1));
    EXPECT_EQ(xform_.writer, &WriteBytes3Pad1);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(Formatters, FailedSideKeepsItsOldFormatAndRoutine)
{
    // The scope object lives to the end of the test, so its setting covers all three switches,
    // each of which has a refused side.
    tnwErrorActionScope action(TNW_ONERROR_CONTINUE);
    // Output refused: the reader side changes, the writer side stays.
    tnwSwitchPixelFormats(&xform_, TNW_FORMAT_GRAY_8, Fmt(4, 3, 2, 1));
    EXPECT_TRUE(errors.Saw("Unknown output format"));
    EXPECT_EQ(xform_.inputFormat, TNW_FORMAT_GRAY_8);
    EXPECT_EQ(xform_.reader, &ReadByte1);
    EXPECT_EQ(xform_.outputFormat, TNW_FORMAT_LAB_16);
    EXPECT_EQ(xform_.writer, &WriteWords3);

    // Input refused: the writer side changes, the reader side stays.
    errors.Clear();
    // State carries over from the first switch: "unchanged" for the reader now means the gray
    // format and ReadByte1, not the values from SetUp.
    tnwSwitchPixelFormats(&xform_, Fmt(0, 6, 3, 1), TNW_FORMAT_CMYK_16);
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(errors.Last(), "Unknown input format");
    EXPECT_EQ(xform_.inputFormat, TNW_FORMAT_GRAY_8);
    EXPECT_EQ(xform_.reader, &ReadByte1);
    EXPECT_EQ(xform_.outputFormat, TNW_FORMAT_CMYK_16);
    EXPECT_EQ(xform_.writer, &WriteWords4);

    // The writer is chosen first, so both reports come in that order.
    errors.Clear();
    tnwSwitchPixelFormats(&xform_, Fmt(0, 0, 0, 1), Fmt(0, 0, 0, 1));
    // Both reports are indexed below, so the test has to stop here if fewer arrived.
    ASSERT_EQ(errors.Count(), 2u);
    EXPECT_EQ(errors.Reports()[0].text, "Unknown output format");
    EXPECT_EQ(errors.Reports()[1].text, "Unknown input format");
    EXPECT_EQ(xform_.inputFormat, TNW_FORMAT_GRAY_8);
    EXPECT_EQ(xform_.outputFormat, TNW_FORMAT_CMYK_16);
}

TEST_F(Formatters, NamedColorRuleAppliesOnSwitch)
{
    tnwProfile *named = _tnwNewProfile();
    ASSERT_NE(named, nullptr);
    tnwSetProfileClass(named, TNW_CLASS_NAMED);
    xform_.inputProfile = named;
    // The gray word is fine in itself and is refused only because of the profile's class, which
    // shows that the switch hands the transform to the reader's choice. The input side keeps its
    // CMYK words from SetUp.
    tnwSwitchPixelFormats(&xform_, TNW_FORMAT_GRAY_8, TNW_FORMAT_CMYK_16);
    EXPECT_TRUE(errors.Saw("Named color needs TYPE_NAMED_COLOR_INDEX"));
    EXPECT_EQ(xform_.inputFormat, TNW_FORMAT_CMYK_16);
    EXPECT_EQ(xform_.reader, &ReadWords4);
    tnwSwitchPixelFormats(&xform_, TYPE_NAMED_COLOR_INDEX, TNW_FORMAT_CMYK_16);
    EXPECT_EQ(xform_.inputFormat, TYPE_NAMED_COLOR_INDEX);
    EXPECT_EQ(xform_.reader, &ReadWord1);
    // Comes after the last switch, because each switch reads the class through
    // xform_.inputProfile. This fixture has no TearDown to free the profile, and the checks since
    // its creation are non-fatal, so this line is reached even when one fails.
    _tnwFreeProfileRecord(named);
}

} // namespace
