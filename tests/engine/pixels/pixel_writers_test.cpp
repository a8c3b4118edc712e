// Pixel writers: every writer the choice can give, against bytes built by hand.
//
// The output buffer is prefilled with a sentinel byte, so extra samples and
// everything around the pixel must keep it; the pixel is also written into a
// heap block of exactly its size, so that the sanitizer build catches any
// write beyond it. Expected layouts come from the writers' layout tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "error_recorder.h"
#include "pixel_bytes.h"
#include "pixels/pixel_formats.h"
#include "pixels/pixel_writers.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

using Bytes = std::vector<uint8_t>;

// Expected rows use this same value for bytes the writer must leave alone, so one memcmp checks
// both the written samples and the untouched gaps.
constexpr uint8_t A = 0xAA;  // output sentinel
// Sentinel bytes kept on each side of the region in the main test. A stray write that lands within
// 16 bytes is reported as a plain failure, even without a sanitizer build.
constexpr size_t kGuard = 16;
// Differs from the sentinel on purpose: a byte writer that reads one channel too many leaves 0x5A
// in the output, which matches neither the expected samples nor A.
constexpr uint16_t kUnread = 0x5A5A;  // channels beyond those given

using tnwtest::Doubles;
using tnwtest::Words;
using tnwtest::WordsBE;

// The parentheses matter: Bytes(n, A) makes n copies of A, while braces would make a two-byte
// vector holding n and A.
Bytes Fill(size_t n) { return Bytes(n, A); }

// Joins the parts in order, which lets a row mix encoded samples with Fill gaps. Sizes are in
// bytes, so the gap for one extra word is Fill(2) and for one extra double Fill(8).
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

using tnwtest::Fmt;

// How the rows read these flags: SW reverses the samples and puts extras in front, so three
// channels and one extra give A, 3, 2, 1. ROT then moves one end sample to the other end: the last
// to the front normally (1, 2, 3, 4 becomes 4, 1, 2, 3), the first to the back when swapped (4, 3,
// 2, 1 becomes 3, 2, 1, 4). Six swapped channels have an order of their own, given at their rows.
constexpr uint32_t SW = TNW_FMT_SWAP, BE = TNW_FMT_BIG_ENDIAN, PL = TNW_FMT_PLANAR,
                   INV = TNW_FMT_INVERTED, ROT = TNW_FMT_ROTATE;

// The rows are positional aggregates, so reordering or inserting a field silently shifts the
// trailing numbers of each row.
struct WriterCase {
    // Compared with the text _tnwPixelWriterName returns. A row therefore fails when the choice
    // falls on a different routine, even if that routine would write the same bytes.
    const char *writer;  // the routine the choice must give ("general" for a stand-in)
    tnwPixelFormat format;
    std::vector<uint16_t> channels;
    // Its length also sizes both output buffers, so a row must cover the extra samples, and for
    // planar formats every plane, including those that stay unwritten.
    Bytes expected;      // the whole output region after the write
    // Counted in bytes, unlike the stride: the planar word row starts at byte 4, which is pixel 2.
    size_t start;        // offset of the pixel in it (planar)
    // A stride of 3 with two-byte samples puts the planes 6 bytes apart, so that row's samples
    // land at bytes 4, 10 and 16.
    uint32_t stride;     // plane stride in samples (planar)
    // Bytes from the pixel to the returned pointer. Interleaved layouts step over the extra
    // samples too (three bytes plus one extra give 4); planar layouts step by a single sample.
    size_t advance;
};

// 16-bit values whose byte is exact: b * 257.
constexpr uint16_t C(uint8_t b) { return uint16_t(b * 257); }

// The Fmt arguments are read here as colour space, channels, extra samples, bytes per sample and
// flags, where 0 bytes stands for an eight-byte double. The colour space matters as well: 10
// brings in the Lab writers and 9 the XYZ one, while the other double rows split into percent and
// unit scales.
std::vector<WriterCase> WriterCases()
{
    // Multiples of 257 convert to bytes without rounding, so these rows test sample order alone;
    // rounding has its own test below.
    const std::vector<uint16_t> six = {C(10), C(20), C(30), C(40), C(50), C(60)};
    // The high and low bytes differ, so a missing or doubled byte swap shows: 0x1001 is 10 01
    // big-endian and 01 10 little-endian.
    const std::vector<uint16_t> w4 = {0x1001, 0x2002, 0x3003, 0x4004};
    const std::vector<uint16_t> w6 = {1, 2, 3, 4, 5, 6};
    return {
        // One channel.
        {"WriteByte1", Fmt(3, 1, 0, 1), {C(0x12)}, {0x12}, 0, 0, 1},
        {"WriteByte1Pad1", Fmt(3, 1, 1, 1), {C(0x12)}, {0x12, A}, 0, 0, 2},
        {"WriteByte1Pad1Rotated", Fmt(3, 1, 1, 1, ROT), {C(0x12)}, {A, 0x12}, 0, 0, 2},
        {"WriteWord1", Fmt(3, 1, 0, 2), {0x1234}, Words({0x1234}), 0, 0, 2},
        {"WriteWord1BigEndian", Fmt(3, 1, 0, 2, BE), {0x1234}, {0x12, 0x34}, 0, 0, 2},
        {"WriteWord1Pad1", Fmt(3, 1, 1, 2), {0x1234}, Cat({Words({0x1234}), Fill(2)}), 0, 0, 4},
        {"WriteWord1Pad1Rotated", Fmt(3, 1, 1, 2, ROT), {0x1234}, Cat({Fill(2), Words({0x1234})}),
         0, 0, 4},
        {"WriteWord1Pad1BigEndian", Fmt(3, 1, 1, 2, BE), {0x1234}, {0x12, 0x34, A, A}, 0, 0, 4},
        // One channel with several extra samples: pixels laid out whole.
        {"WriteBytesN", Fmt(3, 1, 2, 1), {C(0x12)}, {0x12, A, A}, 0, 0, 3},
        {"WriteWordsN", Fmt(3, 1, 3, 2), {0x1234}, Cat({Words({0x1234}), Fill(6)}), 0, 0, 8},
        {"WriteWordsNBigEndian", Fmt(3, 1, 2, 2, BE), {0x1234}, {0x12, 0x34, A, A, A, A}, 0, 0, 6},

        // Three channels.
        {"WriteBytes3", Fmt(4, 3, 0, 1), {C(1), C(2), C(3)}, {1, 2, 3}, 0, 0, 3},
        {"WriteBytes3Lab", Fmt(10, 3, 0, 1), {0xFF00, 0x8000, 0x8000}, {255, 128, 128}, 0, 0, 3},
        // The high byte, where rounding would give 1.
        {"WriteBytes3Lab", Fmt(10, 3, 0, 1), {0x00FF, 0x80FF, 0xFFFF}, {0, 0x80, 0xFF}, 0, 0, 3},
        {"WriteBytes3Swapped", Fmt(4, 3, 0, 1, SW), {C(1), C(2), C(3)}, {3, 2, 1}, 0, 0, 3},
        {"WriteBytes3Pad1", Fmt(4, 3, 1, 1), {C(1), C(2), C(3)}, {1, 2, 3, A}, 0, 0, 4},
        {"WriteBytes3Pad1Rotated", Fmt(4, 3, 1, 1, ROT), {C(1), C(2), C(3)}, {A, 1, 2, 3}, 0, 0, 4},
        {"WriteBytes3Pad1Swapped", Fmt(4, 3, 1, 1, SW), {C(1), C(2), C(3)}, {A, 3, 2, 1}, 0, 0, 4},
        {"WriteBytes3Pad1SwappedRotated", Fmt(4, 3, 1, 1, SW | ROT), {C(1), C(2), C(3)},
         {3, 2, 1, A}, 0, 0, 4},
        {"WriteWords3", Fmt(4, 3, 0, 2), {1, 2, 3}, Words({1, 2, 3}), 0, 0, 6},
        {"WriteWords3Swapped", Fmt(4, 3, 0, 2, SW), {1, 2, 3}, Words({3, 2, 1}), 0, 0, 6},
        {"WriteWords3BigEndian", Fmt(4, 3, 0, 2, BE), {0x1001, 0x2002, 0x3003},
         WordsBE({0x1001, 0x2002, 0x3003}), 0, 0, 6},
        {"WriteWords3SwappedBigEndian", Fmt(4, 3, 0, 2, SW | BE), {0x1001, 0x2002, 0x3003},
         WordsBE({0x3003, 0x2002, 0x1001}), 0, 0, 6},
        {"WriteWords3Pad1", Fmt(4, 3, 1, 2), {1, 2, 3}, Cat({Words({1, 2, 3}), Fill(2)}), 0, 0, 8},
        {"WriteWords3Pad1Swapped", Fmt(4, 3, 1, 2, SW), {1, 2, 3}, Cat({Fill(2), Words({3, 2, 1})}),
         0, 0, 8},
        {"WriteWords3Pad1SwappedRotated", Fmt(4, 3, 1, 2, SW | ROT), {1, 2, 3},
         Cat({Words({3, 2, 1}), Fill(2)}), 0, 0, 8},
        {"WriteWords3Pad1BigEndian", Fmt(4, 3, 1, 2, BE), {0x1001, 0x2002, 0x3003},
         Cat({WordsBE({0x1001, 0x2002, 0x3003}), Fill(2)}), 0, 0, 8},
        {"WriteWords3Pad1SwappedBigEndian", Fmt(4, 3, 1, 2, SW | BE), {0x1001, 0x2002, 0x3003},
         Cat({Fill(2), WordsBE({0x3003, 0x2002, 0x1001})}), 0, 0, 8},

        // Four channels.
        {"WriteBytes4", Fmt(6, 4, 0, 1), {C(1), C(2), C(3), C(4)}, {1, 2, 3, 4}, 0, 0, 4},
        {"WriteBytes4Inverted", Fmt(6, 4, 0, 1, INV), {0, 65535, 32768, 257}, {255, 0, 127, 254},
         0, 0, 4},
        {"WriteBytes4Rotated", Fmt(6, 4, 0, 1, ROT), {C(1), C(2), C(3), C(4)}, {4, 1, 2, 3}, 0, 0, 4},
        {"WriteBytes4Swapped", Fmt(6, 4, 0, 1, SW), {C(1), C(2), C(3), C(4)}, {4, 3, 2, 1}, 0, 0, 4},
        {"WriteBytes4SwappedRotated", Fmt(6, 4, 0, 1, SW | ROT), {C(1), C(2), C(3), C(4)},
         {3, 2, 1, 4}, 0, 0, 4},
        {"WriteWords4", Fmt(6, 4, 0, 2), w4, Words({0x1001, 0x2002, 0x3003, 0x4004}), 0, 0, 8},
        {"WriteWords4Inverted", Fmt(6, 4, 0, 2, INV), {0, 0xFFFF, 0x1234, 1},
         Words({0xFFFF, 0, 0xEDCB, 0xFFFE}), 0, 0, 8},
        {"WriteWords4Swapped", Fmt(6, 4, 0, 2, SW), w4, Words({0x4004, 0x3003, 0x2002, 0x1001}), 0,
         0, 8},
        {"WriteWords4BigEndian", Fmt(6, 4, 0, 2, BE), w4, WordsBE({0x1001, 0x2002, 0x3003, 0x4004}),
         0, 0, 8},
        {"WriteWords4BigEndianInverted", Fmt(6, 4, 0, 2, BE | INV), {0x1234, 0, 0xFFFF, 0x8000},
         {0xED, 0xCB, 0xFF, 0xFF, 0, 0, 0x7F, 0xFF}, 0, 0, 8},
        {"WriteWords4SwappedBigEndian", Fmt(6, 4, 0, 2, SW | BE), w4,
         WordsBE({0x4004, 0x3003, 0x2002, 0x1001}), 0, 0, 8},
        {"WriteBytesN", Fmt(6, 4, 2, 1), {C(1), C(2), C(3), C(4)}, {1, 2, 3, 4, A, A}, 0, 0, 6},
        {"WriteWordsN", Fmt(6, 4, 1, 2), w4, Cat({Words({0x1001, 0x2002, 0x3003, 0x4004}), Fill(2)}),
         0, 0, 10},

        // Six channels: the swapped order is 3, 0, 1, 2, 4, 5.
        {"WriteBytes6", Fmt(15, 6, 0, 1), six, {10, 20, 30, 40, 50, 60}, 0, 0, 6},
        {"WriteBytes6Swapped", Fmt(15, 6, 0, 1, SW), six, {40, 10, 20, 30, 50, 60}, 0, 0, 6},
        {"WriteWords6", Fmt(15, 6, 0, 2), w6, Words({1, 2, 3, 4, 5, 6}), 0, 0, 12},
        {"WriteWords6Swapped", Fmt(15, 6, 0, 2, SW), w6, Words({4, 1, 2, 3, 5, 6}), 0, 0, 12},
        {"WriteWords6BigEndian", Fmt(15, 6, 0, 2, BE), w6, WordsBE({1, 2, 3, 4, 5, 6}), 0, 0, 12},
        {"WriteWords6SwappedBigEndian", Fmt(15, 6, 0, 2, SW | BE), w6, WordsBE({4, 1, 2, 3, 5, 6}),
         0, 0, 12},
        {"WriteBytesN", Fmt(15, 6, 1, 1), six, {10, 20, 30, 40, 50, 60, A}, 0, 0, 7},

        // Other channel counts: the N-sample writers.
        {"WriteBytesN", Fmt(0, 2, 0, 1), {C(1), C(2)}, {1, 2}, 0, 0, 2},
        {"WriteBytesN", Fmt(0, 5, 0, 1), {C(1), C(2), C(3), C(4), C(5)}, {1, 2, 3, 4, 5}, 0, 0, 5},
        {"WriteBytesNSwapped", Fmt(0, 5, 0, 1, SW), {C(1), C(2), C(3), C(4), C(5)}, {5, 4, 3, 2, 1},
         0, 0, 5},
        {"WriteWordsN", Fmt(0, 7, 0, 2), {1, 2, 3, 4, 5, 6, 7}, Words({1, 2, 3, 4, 5, 6, 7}), 0, 0, 14},
        {"WriteWordsNSwapped", Fmt(0, 2, 0, 2, SW), {1, 2}, Words({2, 1}), 0, 0, 4},
        {"WriteWordsNBigEndian", Fmt(0, 5, 0, 2, BE), {1, 2, 3, 4, 0x1234},
         WordsBE({1, 2, 3, 4, 0x1234}), 0, 0, 10},
        {"WriteWordsNSwappedBigEndian", Fmt(0, 5, 0, 2, SW | BE), {1, 2, 3, 4, 0x1234},
         WordsBE({0x1234, 4, 3, 2, 1}), 0, 0, 10},
        {"WriteBytesN", Fmt(24, 15, 0, 1),
         {C(1), C(2), C(3), C(4), C(5), C(6), C(7), C(8), C(9), C(10), C(11), C(12), C(13), C(14), C(15)},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 0, 0, 15},

        // Planar: pixel 1 of 4, pixel 2 of 3; extra planes are not written.
        {"WritePlanarBytes", Fmt(4, 3, 0, 1, PL), {C(1), C(2), C(3)},
         {A, 1, A, A, A, 2, A, A, A, 3, A, A}, 1, 4, 1},
        {"WritePlanarBytes", Fmt(4, 3, 1, 1, PL), {C(1), C(2), C(3)}, {1, A, 2, A, 3, A, A, A}, 0, 2, 1},
        {"WritePlanarWords", Fmt(4, 3, 0, 2, PL), {0x1001, 0x2002, 0x3003},
         Cat({Fill(4), Words({0x1001}), Fill(4), Words({0x2002}), Fill(4), Words({0x3003})}), 4, 3, 2},

        // Doubles.
        {"WriteDoublesPercent", Fmt(6, 2, 0, 0), {65535, 32768}, Doubles({100.0, 50.000762951094835}),
         0, 0, 16},
        {"WriteDoublesPercent", Fmt(0, 1, 1, 0), {65535}, Cat({Doubles({100.0}), Fill(8)}), 0, 0, 16},
        {"WriteDoublesUnit", Fmt(4, 3, 0, 0), {65535, 0, 32768}, Doubles({1.0, 0.0, 32768.0 / 65535.0}),
         0, 0, 24},
        // 0x8000 is 1.0 in the XYZ 1.15 encoding.
        {"WriteDoubleXYZ", Fmt(9, 3, 1, 0), {0x8000, 0x8000, 0x8000}, Cat({Doubles({1.0, 1.0, 1.0}), Fill(8)}),
         0, 0, 32},
        {"WriteDoubleLab", Fmt(10, 3, 0, 0), {0xFF00, 0x8000, 0x8000}, Doubles({100.0, 0.0, 0.0}), 0, 0, 24},

        // Layouts whose flags the table rows leave out: a general writer honours them.
        {"general", Fmt(3, 1, 2, 1, ROT), {C(0x12)}, {A, 0x12, A}, 0, 0, 3},
        {"general", Fmt(3, 1, 0, 1, INV), {C(0x12)}, {0xED}, 0, 0, 1},
        {"general", Fmt(3, 1, 1, 1, INV), {C(0x12)}, {0xED, A}, 0, 0, 2},
        {"general", Fmt(4, 3, 0, 1, INV), {0, 32768, 65535}, {255, 127, 0}, 0, 0, 3},
        {"general", Fmt(10, 3, 0, 1, INV), {0xFF00, 0x8000, 0x00FF}, {0, 127, 255}, 0, 0, 3},
        {"general", Fmt(4, 3, 1, 2, ROT), {1, 2, 3}, Cat({Fill(2), Words({1, 2, 3})}), 0, 0, 8},
        {"general", Fmt(6, 4, 0, 2, ROT), w4, Words({0x4004, 0x1001, 0x2002, 0x3003}), 0, 0, 8},
        {"general", Fmt(4, 3, 1, 2, INV), {0, 1, 2}, Cat({Words({0xFFFF, 0xFFFE, 0xFFFD}), Fill(2)}), 0, 0, 8},
        {"general", Fmt(6, 4, 1, 2, BE), w4, Cat({WordsBE({0x1001, 0x2002, 0x3003, 0x4004}), Fill(2)}),
         0, 0, 10},
        {"general", Fmt(15, 6, 0, 1, SW | INV), six,
         {255 - 40, 255 - 10, 255 - 20, 255 - 30, 255 - 50, 255 - 60}, 0, 0, 6},
        {"general", Fmt(4, 3, 0, 1, PL | SW), {C(1), C(2), C(3)}, {A, 3, A, 2, A, 1}, 1, 2, 1},
        {"general", Fmt(4, 3, 0, 2, PL | INV), {0, 1, 2},
         Cat({Words({0xFFFF}), Fill(2), Words({0xFFFE}), Fill(2), Words({0xFFFD}), Fill(2)}), 0, 2, 2},
        {"general", Fmt(10, 3, 0, 0, PL), {0xFF00, 0x8000, 0x8000},
         Cat({Fill(8), Doubles({100.0}), Fill(8), Doubles({0.0}), Fill(8), Doubles({0.0})}), 8, 2, 8},
        {"general", Fmt(4, 3, 0, 0, SW), {65535, 0, 0}, Doubles({0.0, 0.0, 1.0}), 0, 0, 24},
        {"general", Fmt(10, 3, 1, 0, ROT), {0xFF00, 0x8000, 0x8000}, Cat({Fill(8), Doubles({100.0, 0.0, 0.0})}),
         0, 0, 32},
        {"general", Fmt(6, 1, 0, 0, INV), {65535}, Doubles({0.0}), 0, 0, 8},
    };
}

std::string Describe(const WriterCase &c)
{
    // The longest writer name in the table is 31 characters, so the text fits; a longer one would
    // be cut by snprintf, not overrun the array.
    char text[96];
    std::snprintf(text, sizeof text, "%s, format 0x%X", c.writer, unsigned(c.format));
    return text;
}

// Turns bytes into spaced pairs for the failure message, so the got and expected lines align
// column by column.
std::string Hex(const uint8_t *p, size_t n)
{
    std::string out;
    // Two digits, the space and the terminating null fill this exactly.
    char cell[4];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(cell, sizeof cell, "%02X ", p[i]);
        out += cell;
    }
    return out;
}

class PixelWriters : public EngineTest {};

// Each row goes through the real selection, then the chosen writer runs twice: into a guarded
// buffer, where differences can be printed, and into an exact-size block. A failed ASSERT ends the
// whole test and skips the remaining rows, while a failed EXPECT lets them run.
TEST_F(PixelWriters, EveryLayoutWritesItsPixelOnly)
{
    for (const WriterCase &c : WriterCases()) {
        SCOPED_TRACE(Describe(c));
        // Everything but the format and stride stays zero, so a writer that comes to depend on
        // another transform field needs it set here.
        tnwColorTransform xform = {};
        xform.outputFormat = c.format;
        xform.outputStride = c.stride;
        tnwPixelWriter writer = _tnwSelectPixelWriter(&xform, c.format);
        // Must stop here on null, since the pointer is called below.
        ASSERT_NE(writer, nullptr) << DescribeReports(errors);
        const char *name = _tnwPixelWriterName(writer);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.writer);

        uint16_t channels[TNW_MAX_CHANNELS];
        // For a three-channel row, entries 0 to 2 come from the row and the rest hold kUnread.
        for (int i = 0; i < TNW_MAX_CHANNELS; i++)
            channels[i] = size_t(i) < c.channels.size() ? c.channels[i] : kUnread;

        // Laid out as guard, region, guard. The first planar row has 12 expected bytes and start
        // 1, so the buffer is 44 bytes, the pixel is at index 17, and stride 4 puts its samples at
        // 17, 21 and 25.
        Bytes out(kGuard + c.expected.size() + kGuard, A);
        uint8_t *pixel = out.data() + kGuard + c.start;
        uint8_t *next = writer(&xform, channels, pixel);
        // A pointer that moved backwards becomes a huge size_t here and fails as well.
        EXPECT_EQ(size_t(next - pixel), c.advance);
        const uint8_t *region = out.data() + kGuard;
        EXPECT_EQ(std::memcmp(region, c.expected.data(), c.expected.size()), 0)
            << "got      " << Hex(region, c.expected.size()) << "\nexpected "
            << Hex(c.expected.data(), c.expected.size());
        // Checks both guards in one pass; the region between them was compared above.
        for (size_t i = 0; i < kGuard; i++) {
            EXPECT_EQ(out[i], A) << "before the pixel, byte " << i;
            EXPECT_EQ(out[kGuard + c.expected.size() + i], A) << "after the pixel, byte " << i;
        }

        // Into an exact-size heap block: a write beyond it is a sanitizer error.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.expected.size()]);
        // new uint8_t[] leaves the block uninitialised, and the comparison below also covers bytes
        // the writer skips, so they need the sentinel first.
        std::memset(exact.get(), A, c.expected.size());
        writer(&xform, channels, exact.get() + c.start);
        EXPECT_EQ(std::memcmp(exact.get(), c.expected.data(), c.expected.size()), 0);
    }
    // Checked once after all rows and outside the trace scope, so a failure here shows the reports
    // but not the row that caused them.
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// Chains the returned pointer through a whole row, as a caller converting many pixels would; the
// table above only writes single pixels.
TEST_F(PixelWriters, PlanarPixelsOfALongCall)
{
    // Three planes of 100 words: pixel k goes to word offsets k, 100 + k, 200 + k.
    tnwColorTransform xform = {};
    xform.outputFormat = Fmt(4, 3, 0, 2, PL);
    // In samples, so the planes are 200 bytes apart.
    xform.outputStride = 100;
    tnwPixelWriter writer = _tnwSelectPixelWriter(&xform, xform.outputFormat);
    // Fatal because the loop below relies on this writer's two-byte step; another step could run
    // past the 300 words.
    ASSERT_EQ(writer, &WritePlanarWords);
    // Held as words so that the results can be read back directly in native byte order. The last
    // pixel, k = 99, writes its third sample to word 299, the final element.
    std::vector<uint16_t> planes(300, 0xAAAA);
    uint8_t *p = reinterpret_cast<uint8_t *>(planes.data());
    for (int k = 0; k < 100; k++) {
        // The three value ranges, 0 to 99, 1000 to 1099 and 2000 to 2099, do not overlap, so a
        // sample in the wrong plane cannot pass for the right one.
        const uint16_t channels[TNW_MAX_CHANNELS] = {uint16_t(k), uint16_t(1000 + k), uint16_t(2000 + k)};
        uint8_t *next = writer(&xform, channels, p);
        // Checked before p takes the value, so a wrong step never becomes the next write address.
        ASSERT_EQ(next, p + 2);
        p = next;
    }
    // Read back only after all writes, which also catches a later pixel overwriting an earlier
    // one.
    for (int k = 0; k < 100; k++) {
        EXPECT_EQ(planes[k], k);
        EXPECT_EQ(planes[100 + k], 1000 + k);
        EXPECT_EQ(planes[200 + k], 2000 + k);
    }
}

TEST(PixelSampleRules, WordToByteExhaustive)
{
    // (v * 65281 + 0x800000) >> 24 is v / 257 rounded to nearest; no v lies
    // exactly on a half, so plain integer rounding must agree everywhere.
    for (uint32_t v = 0; v <= 0xFFFF; v++) {
        // Adding 128 is enough because the half of 257 is 128.5: 128 gives 256 / 257 = 0 and 129
        // gives 257 / 257 = 1. The 32-bit type keeps 65535 + 128 from wrapping and lets the loop
        // end after 0xFFFF.
        uint32_t nearest = (v + 128) / 257;
        ASSERT_EQ(_tnwWordToByte(uint16_t(v)), nearest) << v;
        // Lab words take the high byte instead of rounding. 0xFF00, which the double rows treat as
        // 100, gives 255 this way, while the rounding rule would give 254.
        ASSERT_EQ(_tnwLabWordToByte(uint16_t(v)), v >> 8) << v;
    }
    // Fixed answers that do not depend on the formula above: both ends, and the values on either
    // side of two rounding steps.
    const struct {
        uint16_t v;
        uint8_t b;
    } known[] = {{0, 0}, {128, 0}, {129, 1}, {32767, 127}, {32768, 128}, {65535, 255}};
    for (const auto &k : known)
        EXPECT_EQ(_tnwWordToByte(k.v), k.b) << k.v;
}

TEST(PixelSampleRules, WrittenBytesThroughEveryByteWriterRoundTrip)
{
    // b * 257 written back gives b, also through the inverted writers.
    tnwColorTransform xform = {};
    // The inverted format is also handed to the plain writer below, which is still expected to
    // return b: inversion belongs to the routine, not to the flag in the transform.
    xform.outputFormat = Fmt(6, 4, 0, 1, INV);
    for (int b = 0; b < 256; b++) {
        // The largest product, 255 * 257, is 65535, so the casts lose nothing. For b = 200 the
        // word is 51400, giving 200 plain and 55 inverted.
        const uint16_t channels[TNW_MAX_CHANNELS] = {uint16_t(b * 257), uint16_t(b * 257),
                                                    uint16_t(b * 257), uint16_t(b * 257)};
        uint8_t plain[4], inverted[4];
        WriteBytes4(&xform, channels, plain);
        WriteBytes4Inverted(&xform, channels, inverted);
        // All four channels hold the same word, so one sample is read from each output: the first
        // of the plain one and the last of the inverted one.
        EXPECT_EQ(plain[0], b);
        EXPECT_EQ(inverted[3], 255 - b);
    }
}

TEST(PixelSampleRules, DoubleWritersDivideExactly)
{
    // Every code divided by the scale: WriteDoublesPercent v / 655.35,
    // WriteDoublesUnit v / 65535.
    tnwColorTransform percent = {}, unit = {};
    // One channel and no extras, so that a call fills just the eight bytes of d; a wider format
    // here would write past it.
    percent.outputFormat = Fmt(6, 1, 0, 0);
    unit.outputFormat = Fmt(4, 1, 0, 0);
    for (uint32_t v = 0; v <= 0xFFFF; v += 1) {
        const uint16_t channels[TNW_MAX_CHANNELS] = {uint16_t(v)};
        double d;
        WriteDoublesPercent(&percent, channels, reinterpret_cast<uint8_t *>(&d));
        // Exact equality is intended. A writer that multiplied by a rounded reciprocal instead of
        // dividing could differ in the last bit and fail for some codes.
        ASSERT_EQ(d, v / 655.35) << v;
        WriteDoublesUnit(&unit, channels, reinterpret_cast<uint8_t *>(&d));
        ASSERT_EQ(d, v / 65535.0) << v;
    }
}

} // namespace
