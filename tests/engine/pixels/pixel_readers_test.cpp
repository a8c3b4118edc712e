// Pixel readers: every reader the choice can give, on bytes built by hand.
//
// Each row is a format word and the stored bytes of one pixel; the reader is
// the one the choice gives for the word. The pixel is read twice: once with
// sentinel bytes around it (the channel array is prefilled with a sentinel,
// so slots the layout does not name must keep it), and once from a heap copy
// of exactly the pixel's bytes, so that the sanitizer build catches any read
// beyond them. Expected channels come from the layout tables of the readers,
// not from the code.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "error_recorder.h"
#include "pixel_bytes.h"
#include "pixels/pixel_formats.h"
#include "pixels/pixel_readers.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t S = 0xABCD;  // channel sentinel: no byte gives it (b * 257, b << 8)
constexpr uint8_t kSentinelByte = 0xEE;
constexpr size_t kGuard = 16;

using tnwtest::Doubles;
using tnwtest::Fmt;
using tnwtest::Words;
using tnwtest::WordsBE;

constexpr uint32_t SW = TNW_FMT_SWAP, BE = TNW_FMT_BIG_ENDIAN, PL = TNW_FMT_PLANAR,
                   INV = TNW_FMT_INVERTED, ROT = TNW_FMT_ROTATE;

struct ReaderCase {
    const char *reader;   // the routine the choice must give ("general" for a stand-in)
    tnwPixelFormat format;
    Bytes stored;         // chunky: the pixel; planar: the whole planar buffer
    size_t start;         // offset of the pixel in `stored` (planar)
    uint32_t stride;      // plane stride in samples (planar)
    std::vector<uint16_t> expected;  // channels 0.. (the rest must keep S)
    size_t advance;       // bytes from the pixel to the next one
};

std::vector<ReaderCase> ReaderCases()
{
    return {
        // Bytes. b becomes b * 257.
        {"ReadByte1", Fmt(3, 1, 0, 1), {0x80}, 0, 0, {0x8080, 0x8080, 0x8080}, 1},
        {"ReadByte1Inverted", Fmt(3, 1, 0, 1, INV), {0x00}, 0, 0, {0xFFFF, 0xFFFF, 0xFFFF}, 1},
        {"ReadByte1Inverted", Fmt(3, 1, 0, 1, INV), {0x40}, 0, 0, {0xBFBF, 0xBFBF, 0xBFBF}, 1},
        {"ReadBytes2", Fmt(3, 1, 1, 1), {0x40, 0xFF}, 0, 0, {0x4040, 0x4040, 0x4040, 0xFFFF}, 2},
        {"ReadBytes2Rotated", Fmt(3, 1, 1, 1, ROT), {0xFF, 0x40}, 0, 0,
         {0x4040, 0x4040, 0x4040, 0xFFFF}, 2},
        {"ReadByte1Skip2", Fmt(3, 1, 2, 1), {0x12, 0x34, 0x56}, 0, 0, {0x1212, 0x1212, 0x1212}, 3},
        {"ReadBytes3", Fmt(4, 3, 0, 1), {0x11, 0x22, 0x33}, 0, 0, {0x1111, 0x2222, 0x3333}, 3},
        {"ReadBytes3Lab", Fmt(10, 3, 0, 1), {255, 128, 128}, 0, 0, {0xFF00, 0x8000, 0x8000}, 3},
        {"ReadBytes3Swapped", Fmt(4, 3, 0, 1, SW), {0x11, 0x22, 0x33}, 0, 0,
         {0x3333, 0x2222, 0x1111}, 3},
        // Three channels and one extra byte: the extra sample lands in channel 3.
        {"ReadBytes4", Fmt(4, 3, 1, 1), {0x11, 0x22, 0x33, 0x44}, 0, 0,
         {0x1111, 0x2222, 0x3333, 0x4444}, 4},
        // One channel and three extra bytes fill channels 0 to 3.
        {"ReadBytes4", Fmt(3, 1, 3, 1), {0x11, 0x22, 0x33, 0x44}, 0, 0,
         {0x1111, 0x2222, 0x3333, 0x4444}, 4},
        {"ReadBytes4Inverted", Fmt(6, 4, 0, 1, INV), {0x00, 0xFF, 0x80, 0x11}, 0, 0,
         {0xFFFF, 0x0000, 0x7F7F, 0xEEEE}, 4},
        {"ReadBytes4Rotated", Fmt(6, 4, 0, 1, ROT), {0x11, 0x22, 0x33, 0x44}, 0, 0,
         {0x2222, 0x3333, 0x4444, 0x1111}, 4},
        {"ReadBytes4Swapped", Fmt(6, 4, 0, 1, SW), {0x11, 0x22, 0x33, 0x44}, 0, 0,
         {0x4444, 0x3333, 0x2222, 0x1111}, 4},
        {"ReadBytes4SwappedRotated", Fmt(4, 3, 1, 1, SW | ROT), {0x11, 0x22, 0x33, 0x44}, 0, 0,
         {0x3333, 0x2222, 0x1111, 0x4444}, 4},
        {"ReadBytesN", Fmt(0, 5, 1, 1), {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, 0, 0,
         {0x1010, 0x2020, 0x3030, 0x4040, 0x5050}, 6},
        {"ReadBytesN", Fmt(15, 6, 2, 1), {1, 2, 3, 4, 5, 6, 7, 8}, 0, 0,
         {257, 514, 771, 1028, 1285, 1542}, 8},

        // Words in host order, big-endian words high byte first.
        {"ReadWord1", Fmt(3, 1, 0, 2), Words({0x1234}), 0, 0, {0x1234, 0x1234, 0x1234}, 2},
        {"ReadWord1", TYPE_NAMED_COLOR_INDEX, Words({7}), 0, 0, {7, 7, 7}, 2},
        {"ReadWord1Inverted", Fmt(3, 1, 0, 2, INV), Words({0x1234}), 0, 0,
         {0xEDCB, 0xEDCB, 0xEDCB}, 2},
        {"ReadWord1BigEndian", Fmt(3, 1, 0, 2, BE), {0x12, 0x34}, 0, 0, {0x1234, 0x1234, 0x1234}, 2},
        {"ReadWord1Skip3", Fmt(3, 1, 3, 2), Words({0x1001, 0x2002, 0x3003, 0x4004}), 0, 0,
         {0x1001, 0x1001, 0x1001}, 8},
        {"ReadWords2", Fmt(3, 1, 1, 2), Words({0x1001, 0x2002}), 0, 0,
         {0x1001, 0x1001, 0x1001, 0x2002}, 4},
        {"ReadWords2Rotated", Fmt(3, 1, 1, 2, ROT), Words({0x2002, 0x1001}), 0, 0,
         {0x1001, 0x1001, 0x1001, 0x2002}, 4},
        {"ReadWords2BigEndian", Fmt(3, 1, 1, 2, BE), WordsBE({0x1001, 0x2002}), 0, 0,
         {0x1001, 0x1001, 0x1001, 0x2002}, 4},
        {"ReadWords3", Fmt(4, 3, 0, 2), Words({0x1001, 0x2002, 0x3003}), 0, 0,
         {0x1001, 0x2002, 0x3003}, 6},
        {"ReadWords3Swapped", Fmt(4, 3, 0, 2, SW), Words({0x1001, 0x2002, 0x3003}), 0, 0,
         {0x3003, 0x2002, 0x1001}, 6},
        {"ReadWords3BigEndian", Fmt(4, 3, 0, 2, BE), WordsBE({0x1001, 0x2002, 0x3003}), 0, 0,
         {0x1001, 0x2002, 0x3003}, 6},
        {"ReadWords3SwappedBigEndian", Fmt(4, 3, 0, 2, SW | BE), WordsBE({0x1001, 0x2002, 0x3003}),
         0, 0, {0x3003, 0x2002, 0x1001}, 6},
        {"ReadWords4", Fmt(6, 4, 0, 2), Words({0x1001, 0x2002, 0x3003, 0x4004}), 0, 0,
         {0x1001, 0x2002, 0x3003, 0x4004}, 8},
        {"ReadWords4Inverted", Fmt(6, 4, 0, 2, INV), Words({0, 0xFFFF, 0x1234, 0x8000}), 0, 0,
         {0xFFFF, 0, 0xEDCB, 0x7FFF}, 8},
        {"ReadWords4Rotated", Fmt(6, 4, 0, 2, ROT), Words({0x1001, 0x2002, 0x3003, 0x4004}), 0, 0,
         {0x2002, 0x3003, 0x4004, 0x1001}, 8},
        {"ReadWords4Swapped", Fmt(6, 4, 0, 2, SW), Words({0x1001, 0x2002, 0x3003, 0x4004}), 0, 0,
         {0x4004, 0x3003, 0x2002, 0x1001}, 8},
        {"ReadWords4SwappedRotated", Fmt(4, 3, 1, 2, SW | ROT),
         Words({0x1001, 0x2002, 0x3003, 0x4004}), 0, 0, {0x3003, 0x2002, 0x1001, 0x4004}, 8},
        {"ReadWords4BigEndian", Fmt(6, 4, 0, 2, BE), WordsBE({0x1001, 0x2002, 0x3003, 0x4004}), 0,
         0, {0x1001, 0x2002, 0x3003, 0x4004}, 8},
        {"ReadWords4BigEndianInverted", Fmt(6, 4, 0, 2, BE | INV), {0x12, 0x34, 0, 0, 0xFF, 0xFF, 0x80, 0},
         0, 0, {0xEDCB, 0xFFFF, 0, 0x7FFF}, 8},
        {"ReadWords4SwappedBigEndian", Fmt(6, 4, 0, 2, SW | BE),
         WordsBE({0x1001, 0x2002, 0x3003, 0x4004}), 0, 0, {0x4004, 0x3003, 0x2002, 0x1001}, 8},
        {"ReadWordsN", Fmt(15, 6, 0, 2), Words({1, 2, 3, 4, 5, 6}), 0, 0, {1, 2, 3, 4, 5, 6}, 12},
        {"ReadWordsN", Fmt(0, 5, 3, 2), Words({1, 2, 3, 4, 5, 6, 7, 8}), 0, 0, {1, 2, 3, 4, 5}, 16},

        // Planar: plane k lies k * stride samples on; the pixel here is number 1
        // or 2 of a call of 4 or 3 pixels, so a stride mistake reads a neighbour.
        {"ReadPlanarBytes", Fmt(4, 3, 0, 1, PL),
         {0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23, 0x30, 0x31, 0x32, 0x33}, 1, 4,
         {0x1111, 0x2121, 0x3131}, 1},
        {"ReadPlanarWords", Fmt(6, 4, 0, 2, PL),
         Words({0x100, 0x101, 0x102, 0x200, 0x201, 0x202, 0x300, 0x301, 0x302, 0x400, 0x401, 0x402}),
         4, 3, {0x102, 0x202, 0x302, 0x402}, 2},
        {"ReadPlanarWordsBigEndian", Fmt(4, 3, 0, 2, PL | BE),
         WordsBE({0x100, 0x101, 0x200, 0x201, 0x300, 0x301}), 0, 2, {0x100, 0x200, 0x300}, 2},
        // Planar extra planes are not read.
        {"ReadPlanarBytes", Fmt(4, 3, 1, 1, PL), {1, 2, 3, 4, 5, 6, 7, 8}, 0, 2, {257, 771, 1285}, 1},

        // Doubles: 0..100 for CMYK and types 0-2; 0..1 for gray and RGB.
        {"ReadDoublesPercent", Fmt(6, 4, 0, 0), Doubles({100.0, 50.0, -1.0, 120.0}), 0, 0,
         {65535, 32768, 0, 65535}, 32},
        {"ReadDoublesPercent", Fmt(1, 3, 0, 0), Doubles({100.0, 0.5, 1.0}), 0, 0, {65535, 328, 655}, 24},
        {"ReadDoublesPercent", Fmt(0, 3, 1, 0), Doubles({100.0, 0.0, 50.0, 99.0}), 0, 0,
         {65535, 0, 32768}, 32},
        {"ReadDoublesUnit", Fmt(4, 3, 0, 0), Doubles({0.5, 0.0, 1.0}), 0, 0, {32768, 0, 65535}, 24},
        {"ReadDoublesUnit", Fmt(4, 3, 1, 0), Doubles({0.5, 0.0, 1.0, 7.0}), 0, 0,
         {32768, 0, 65535}, 32},
        {"ReadDouble1", Fmt(3, 1, 0, 0), Doubles({0.5}), 0, 0, {32768, 32768, 32768}, 8},
        {"ReadDouble1", Fmt(3, 1, 2, 0), Doubles({1.0, 9.0, 9.0}), 0, 0, {65535, 65535, 65535}, 24},
        // D50 white in XYZ 1.15: X 0.9642 * 32768 = 31595.7 -> 0x7B6B; Z 0.8249 -> 0x6996.
        {"ReadDoubleXYZ", Fmt(9, 3, 0, 0), Doubles({0.9642, 1.0, 0.8249}), 0, 0,
         {0x7B6B, 0x8000, 0x6996}, 24},
        {"ReadDoubleXYZ", Fmt(9, 3, 1, 0), Doubles({0.9642, 1.0, 0.8249, 5.0}), 0, 0,
         {0x7B6B, 0x8000, 0x6996}, 32},
        // L* 100 is 0xFF00 in the version 2 encoding; a*, b* 0 are 0x8000.
        {"ReadDoubleLab", Fmt(10, 3, 0, 0), Doubles({100.0, 0.0, 0.0}), 0, 0,
         {0xFF00, 0x8000, 0x8000}, 24},
        {"ReadDoubleLab", Fmt(10, 3, 1, 0), Doubles({100.0, 0.0, 0.0, 1.0}), 0, 0,
         {0xFF00, 0x8000, 0x8000}, 32},

        // Layouts whose flags the table rows leave out: read by a general
        // routine that honours them.
        // TIFF MinIsWhite gray with an extra sample: both samples inverted.
        {"general", Fmt(3, 1, 1, 1, INV), {0x00, 0xFF}, 0, 0, {0xFFFF, 0xFFFF, 0xFFFF, 0x0000}, 2},
        {"general", Fmt(3, 1, 1, 2, INV), Words({0x1234, 0}), 0, 0,
         {0xEDCB, 0xEDCB, 0xEDCB, 0xFFFF}, 4},
        {"general", Fmt(4, 3, 0, 1, INV), {0x00, 0x80, 0xFF}, 0, 0, {0xFFFF, 0x7F7F, 0x0000}, 3},
        {"general", Fmt(4, 3, 0, 1, ROT), {0x33, 0x11, 0x22}, 0, 0, {0x1111, 0x2222, 0x3333}, 3},
        {"general", Fmt(10, 3, 0, 1, INV), {0, 127, 127}, 0, 0, {0xFF00, 0x8000, 0x8000}, 3},
        {"general", Fmt(6, 4, 0, 1, SW | INV), {0x00, 0xFF, 0x80, 0x11}, 0, 0,
         {0xEEEE, 0x7F7F, 0x0000, 0xFFFF}, 4},
        {"ReadWords3BigEndian", Fmt(3, 1, 2, 2, BE), WordsBE({0x1234, 0x5678, 0x9ABC}), 0, 0,
         {0x1234, 0x5678, 0x9ABC}, 6},
        {"general", Fmt(0, 5, 0, 2, BE), WordsBE({1, 2, 3, 4, 0x1234}), 0, 0, {1, 2, 3, 4, 0x1234}, 10},
        {"general", Fmt(3, 1, 0, 2, BE | INV), {0x12, 0x34}, 0, 0, {0xEDCB, 0xEDCB, 0xEDCB}, 2},
        {"general", Fmt(4, 3, 0, 1, PL | SW), {1, 2, 3, 4, 5, 6}, 1, 2, {1542, 1028, 514}, 1},
        {"general", Fmt(4, 3, 0, 2, PL | INV), Words({0, 1, 0x1000, 0x1001, 0xFFFF, 0xFFFE}), 2, 2,
         {0xFFFE, 0xEFFE, 1}, 2},
        {"general", Fmt(4, 3, 0, 0, PL), Doubles({0.0, 0.5, 1.0, 0.25, 0.75, 1.0}), 8, 2,
         {32768, 16384, 65535}, 8},
        {"general", Fmt(10, 3, 0, 0, PL), Doubles({50.0, 100.0, 0.0, 0.0, 0.0, 0.0}), 8, 2,
         {0xFF00, 0x8000, 0x8000}, 8},
        {"general", Fmt(4, 3, 0, 0, SW), Doubles({1.0, 0.5, 0.0}), 0, 0, {0, 32768, 65535}, 24},
        {"general", Fmt(9, 3, 1, 0, SW), Doubles({7.0, 0.8249, 1.0, 0.9642}), 0, 0,
         {0x7B6B, 0x8000, 0x6996}, 32},
        {"general", Fmt(6, 4, 0, 0, INV), Doubles({0.0, 100.0, 50.0, 25.0}), 0, 0,
         {65535, 0, 32768, 49151}, 32},
        // Two colour channels are channels 0 and 1, not gray and alpha.
        {"ReadBytesN", Fmt(0, 2, 0, 1), {0x11, 0x22}, 0, 0, {0x1111, 0x2222}, 2},
        {"ReadWordsN", Fmt(0, 2, 0, 2), Words({0x1001, 0x2002}), 0, 0, {0x1001, 0x2002}, 4},
    };
}

std::string Describe(const ReaderCase &c)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s, format 0x%X", c.reader, unsigned(c.format));
    return text;
}

class PixelReaders : public EngineTest {};

TEST_F(PixelReaders, EveryLayoutReadsItsPixelOnly)
{
    for (const ReaderCase &c : ReaderCases()) {
        SCOPED_TRACE(Describe(c));
        tnwColorTransform xform = {};
        xform.inputFormat = c.format;
        xform.inputStride = c.stride;
        tnwPixelReader reader = _tnwSelectPixelReader(&xform, c.format);
        ASSERT_NE(reader, nullptr) << DescribeReports(errors);
        const char *name = _tnwPixelReaderName(reader);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, c.reader);

        // Sentinels around the stored bytes.
        Bytes guarded(kGuard, kSentinelByte);
        guarded.insert(guarded.end(), c.stored.begin(), c.stored.end());
        guarded.insert(guarded.end(), kGuard, kSentinelByte);
        uint16_t channels[TNW_MAX_CHANNELS];
        for (uint16_t &v : channels)
            v = S;
        const uint8_t *pixel = guarded.data() + kGuard + c.start;
        const uint8_t *next = reader(&xform, channels, pixel);
        EXPECT_EQ(size_t(next - pixel), c.advance);
        for (int i = 0; i < TNW_MAX_CHANNELS; i++) {
            uint16_t want = size_t(i) < c.expected.size() ? c.expected[i] : S;
            EXPECT_EQ(channels[i], want) << "channel " << i;
        }

        // The same from an exact-size heap block: an overread is a sanitizer error.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.stored.size()]);
        std::memcpy(exact.get(), c.stored.data(), c.stored.size());
        uint16_t again[TNW_MAX_CHANNELS];
        for (uint16_t &v : again)
            v = S;
        reader(&xform, again, exact.get() + c.start);
        EXPECT_EQ(std::memcmp(again, channels, sizeof again), 0);
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(PixelReaders, ConsecutivePixelsFollowTheAdvance)
{
    // RGBA bytes, three pixels: each call must land on the next pixel.
    const uint8_t stored[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    tnwColorTransform xform = {};
    xform.inputFormat = Fmt(4, 3, 1, 1);
    tnwPixelReader reader = _tnwSelectPixelReader(&xform, xform.inputFormat);
    ASSERT_NE(reader, nullptr);
    const uint8_t *p = stored;
    uint16_t channels[TNW_MAX_CHANNELS] = {};
    for (int k = 0; k < 3; k++) {
        p = reader(&xform, channels, p);
        EXPECT_EQ(channels[0], (4 * k + 1) * 257);
        EXPECT_EQ(channels[2], (4 * k + 3) * 257);
    }
    EXPECT_EQ(p, stored + sizeof stored);
}

TEST_F(PixelReaders, PlanarPixelsOfALongCall)
{
    // Three planes of 100 pixels: pixel k comes from k, 100 + k and 200 + k.
    std::vector<uint8_t> planes(300);
    for (size_t i = 0; i < planes.size(); i++)
        planes[i] = uint8_t(i * 7);
    tnwColorTransform xform = {};
    xform.inputFormat = Fmt(4, 3, 0, 1, PL);
    xform.inputStride = 100;
    tnwPixelReader reader = _tnwSelectPixelReader(&xform, xform.inputFormat);
    ASSERT_EQ(reader, &ReadPlanarBytes);
    const uint8_t *p = planes.data();
    for (int k = 0; k < 100; k++) {
        uint16_t channels[TNW_MAX_CHANNELS] = {};
        const uint8_t *next = reader(&xform, channels, p);
        ASSERT_EQ(next, p + 1);
        EXPECT_EQ(channels[0], planes[k] * 257);
        EXPECT_EQ(channels[1], planes[100 + k] * 257);
        EXPECT_EQ(channels[2], planes[200 + k] * 257);
        p = next;
    }
}

struct DoubleScaleCase {
    tnwPixelFormat format;
    double in;
    uint16_t expected;
};

TEST_F(PixelReaders, DoubleScalesRoundHalvesUpAndClamp)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Percent: d * 655.35; unit: d * 65535; floor(x + 0.5), clamped; NaN -> 0.
    const DoubleScaleCase cases[] = {
        {Fmt(6, 1, 0, 0), 100.0, 65535}, {Fmt(6, 1, 0, 0), 50.0, 32768},
        {Fmt(6, 1, 0, 0), -1.0, 0},      {Fmt(6, 1, 0, 0), 120.0, 65535},
        {Fmt(6, 1, 0, 0), 1.0, 655},     {Fmt(6, 1, 0, 0), inf, 65535},
        {Fmt(6, 1, 0, 0), -inf, 0},      {Fmt(6, 1, 0, 0), nan, 0},
        {Fmt(4, 1, 0, 0), 0.5, 32768},   {Fmt(4, 1, 0, 0), 1.0, 65535},
        {Fmt(4, 1, 0, 0), 2.0, 65535},   {Fmt(4, 1, 0, 0), -0.2, 0},
        {Fmt(4, 1, 0, 0), nan, 0},       {Fmt(4, 1, 0, 0), inf, 65535},
        {Fmt(3, 1, 0, 0), nan, 0},       {Fmt(3, 1, 0, 0), 0.5 / 65535, 1},
        // Types 1 and 2 stand for gray and RGB but take the 0..100 scale.
        {Fmt(1, 1, 0, 0), 1.0, 655},     {Fmt(2, 1, 0, 0), 1.0, 655},
        {Fmt(31, 1, 0, 0), 100.0, 65535},
    };
    for (const DoubleScaleCase &c : cases) {
        tnwColorTransform xform = {};
        xform.inputFormat = c.format;
        tnwPixelReader reader = _tnwSelectPixelReader(&xform, c.format);
        ASSERT_NE(reader, nullptr);
        uint16_t channels[TNW_MAX_CHANNELS] = {};
        reader(&xform, channels, Doubles({c.in}).data());
        EXPECT_EQ(channels[0], c.expected) << "format 0x" << std::hex << c.format << " in " << c.in;
    }
}

TEST_F(PixelReaders, NonFiniteXYZAndLabDoublesClamp)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        tnwPixelFormat format;
        double v[3];
        uint16_t expected[3];
    } cases[] = {
        // No luminance: black.
        {Fmt(9, 3, 0, 0), {0.5, nan, 0.5}, {0, 0, 0}},
        // 1.99996 is the largest XYZ 1.15 value, 0xFFFF.
        {Fmt(9, 3, 0, 0), {inf, inf, inf}, {0xFFFF, 0xFFFF, 0xFFFF}},
        {Fmt(10, 3, 0, 0), {inf, -inf, inf}, {0xFF00, 0x0000, 0xFFFF}},
        {Fmt(10, 3, 0, 0), {-inf, 0.0, 0.0}, {0x0000, 0x8000, 0x8000}},
        // NaN gives the lowest code of each component.
        {Fmt(9, 3, 0, 0), {nan, 1.0, nan}, {0, 0x8000, 0}},
        {Fmt(10, 3, 0, 0), {nan, nan, nan}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        tnwColorTransform xform = {};
        xform.inputFormat = c.format;
        tnwPixelReader reader = _tnwSelectPixelReader(&xform, c.format);
        ASSERT_NE(reader, nullptr);
        uint16_t channels[TNW_MAX_CHANNELS] = {};
        reader(&xform, channels, Doubles({c.v[0], c.v[1], c.v[2]}).data());
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(channels[i], c.expected[i]) << i;
    }
}

TEST(PixelSampleRules, ByteToWordAndBack)
{
    for (int b = 0; b < 256; b++) {
        EXPECT_EQ(_tnwByteToWord(uint8_t(b)), b * 257);
        EXPECT_EQ(_tnwWordToByte(_tnwByteToWord(uint8_t(b))), b);
        EXPECT_EQ(_tnwLabByteToWord(uint8_t(b)), b << 8);
        EXPECT_EQ(_tnwLabWordToByte(uint16_t(b << 8)), b);
    }
}

} // namespace
