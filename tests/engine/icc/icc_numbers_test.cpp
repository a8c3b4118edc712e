// ICC number encodings: big-endian loads and stores, file order, the fixed-point decoders, the tag type
// header, dateTimeNumber both ways, percent XYZ and the checked powers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "error_recorder.h"
#include "icc/icc_numbers.h"
#include "icc/profile.h"

using namespace tnw::detail;

namespace {

// The file's four bytes as they land in a host integer.
uint32_t FileOrder(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    const uint8_t bytes[4] = {b0, b1, b2, b3};
    uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The file's two bytes as they land in a host integer.
uint16_t FileOrder16(uint8_t b0, uint8_t b1)
{
    const uint8_t bytes[2] = {b0, b1};
    uint16_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Big-endian bytes and their values, with the top bit set so that a load
// which sign-extends or swaps the wrong way shows.
TEST(ByteOrder, LoadsAndStoresAreBigEndianOnAnyHost)
{
    const struct {
        uint8_t b[4];
        uint32_t value32;
        uint16_t value16;  // of the first two bytes
    } cases[] = {
        {{0x12, 0x34, 0x56, 0x78}, 0x12345678u, 0x1234},
        {{0xFF, 0x00, 0x00, 0x80}, 0xFF000080u, 0xFF00},
        {{0x80, 0xFF, 0x7F, 0x01}, 0x80FF7F01u, 0x80FF},
        {{0x00, 0x00, 0x00, 0x00}, 0u, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFu, 0xFFFF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value32);
        EXPECT_EQ(LoadBigEndian32(c.b), c.value32);
        EXPECT_EQ(LoadBigEndian16(c.b), c.value16);
        uint8_t out[4] = {};
        StoreBigEndian32(out, c.value32);
        EXPECT_EQ(std::memcmp(out, c.b, 4), 0);
        uint8_t out16[3] = {0, 0, 0xAA};
        StoreBigEndian16(out16, c.value16);
        EXPECT_EQ(std::memcmp(out16, c.b, 2), 0);
        EXPECT_EQ(out16[2], 0xAA);  // two bytes only

        // File order: the bytes copied into a host integer, turned into the
        // value, and back into the same file-order integer.
        uint32_t file32 = FileOrder(c.b[0], c.b[1], c.b[2], c.b[3]);
        EXPECT_EQ(SwapValue32(file32), c.value32);
        EXPECT_EQ(SwapValue32(SwapValue32(file32)), file32);
        uint16_t file16 = FileOrder16(c.b[0], c.b[1]);
        EXPECT_EQ(SwapValue16(file16), c.value16);
        uint16_t v16 = file16;
        SwapInPlace16(&v16);
        EXPECT_EQ(v16, c.value16);
        uint32_t v32 = file32;
        SwapInPlace32(&v32);
        EXPECT_EQ(v32, c.value32);
    }
    // A signature read from file bytes spells its characters first-highest.
    EXPECT_EQ(SwapValue32(FileOrder('a', 'c', 's', 'p')), TNW_SIG("acsp"));
    const uint8_t acsp[4] = {'a', 'c', 's', 'p'};
    EXPECT_EQ(LoadBigEndian32(acsp), TNW_SIG("acsp"));
}

// ICC.1 4.6 (s15Fixed16Number) and 4.9 (u8Fixed8Number) value examples.
TEST(FixedPoint, S15Fixed16FromFileBytes)
{
    const struct {
        uint8_t b[4];
        double value;
    } cases[] = {
        {{0x00, 0x01, 0x00, 0x00}, 1.0},
        {{0xFF, 0xFF, 0x80, 0x00}, -0.5},
        {{0x80, 0x00, 0x00, 0x00}, -32768.0},
        {{0x00, 0x00, 0x00, 0x01}, 1.0 / 65536},
        {{0x7F, 0xFF, 0xFF, 0xFF}, 32767.0 + 65535.0 / 65536},
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1.0 / 65536},
        {{0x00, 0x00, 0xF6, 0xD6}, 0.9642},  // D50 X, as profiles encode it (0xF6D6 / 65536 = 0.96420288...)
    };
    for (const auto &c : cases) {
        double got = S15Fixed16ToDouble(FileOrder(c.b[0], c.b[1], c.b[2], c.b[3]));
        if (c.value == 0.9642)
            EXPECT_NEAR(got, c.value, 0.5 / 65536);  // within half a step of the encoding
        else
            EXPECT_EQ(got, c.value) << std::hex << int(c.b[0]) << int(c.b[1]) << int(c.b[2]) << int(c.b[3]);
    }
}

TEST(FixedPoint, U8Fixed8InHostOrder)
{
    const struct {
        uint16_t word;
        double value;
    } cases[] = {
        {0x0100, 1.0}, {0x01CD, 1.80078125}, {0x0000, 0.0}, {0x0080, 0.5}, {0xFFFF, 255.0 + 255.0 / 256},
    };
    for (const auto &c : cases)
        EXPECT_EQ(U8Fixed8ToDouble(c.word), c.value) << std::hex << c.word;
}

// 2004-02-29 23:59:58, a leap day, as a dateTimeNumber.
const uint8_t kLeapDay[12] = {0x07, 0xD4, 0x00, 0x02, 0x00, 0x1D, 0x00, 0x17, 0x00, 0x3B, 0x00, 0x3A};

TEST(DateTime, FromICCAndBack)
{
    struct tm t;
    std::memset(&t, 0x5A, sizeof t);  // stale fields must not survive
    DateTimeFromICC(kLeapDay, &t);
    EXPECT_EQ(t.tm_year, 104);
    EXPECT_EQ(t.tm_mon, 1);
    EXPECT_EQ(t.tm_mday, 29);
    EXPECT_EQ(t.tm_hour, 23);
    EXPECT_EQ(t.tm_min, 59);
    EXPECT_EQ(t.tm_sec, 58);
    EXPECT_EQ(t.tm_wday, -1);
    EXPECT_EQ(t.tm_yday, -1);
    EXPECT_EQ(t.tm_isdst, 0);

    uint8_t back[12];
    std::memset(back, 0xEE, sizeof back);
    DateTimeToICC(back, &t);
    EXPECT_EQ(std::memcmp(back, kLeapDay, sizeof back), 0);
}

TEST(DateTime, ToICCWritesBigEndianFields)
{
    struct tm t {};
    t.tm_year = 126;  // 2026
    t.tm_mon = 11;    // December
    t.tm_mday = 31;
    t.tm_hour = 0;
    t.tm_min = 1;
    t.tm_sec = 60;    // a leap second passes through unchanged
    uint8_t icc[12];
    DateTimeToICC(icc, &t);
    const uint8_t expected[12] = {0x07, 0xEA, 0x00, 0x0C, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x01, 0x00, 0x3C};
    EXPECT_EQ(std::memcmp(icc, expected, sizeof icc), 0);
}

TEST(ScaleDown, PercentValuesComeBackToUnitScale)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        tnwXYZ in, out;
    } cases[] = {
        {{96.42, 100.0, 82.49}, {0.9642, 1.0, 0.8249}},  // two divisions
        {{96.42, 1.5, 82.49}, {96.42, 1.5, 82.49}},      // one component at unit scale: left alone
        {{300, 300, 300}, {0.3, 0.3, 0.3}},              // three divisions
        {{2.0, 50, 50}, {2.0, 50, 50}},                  // exactly 2 is not above 2
        {{0.9642, 1.0, 0.8249}, {0.9642, 1.0, 0.8249}},
        {{inf, inf, inf}, {inf, inf, inf}},              // must not loop forever
    };
    for (const auto &c : cases) {
        tnwXYZ v = c.in;
        ScaleDownXYZ(&v);
        SCOPED_TRACE(testing::Message() << c.in.X << " " << c.in.Y << " " << c.in.Z);
        // Repeated division by 10 is exact to a few ulps.
        EXPECT_DOUBLE_EQ(v.X, c.out.X);
        EXPECT_DOUBLE_EQ(v.Y, c.out.Y);
        EXPECT_DOUBLE_EQ(v.Z, c.out.Z);
    }
}

TEST(Powers, IntPowerAndItsOverflowCheck)
{
    const struct {
        int base, exponent;
        bool fits;
        int value;
    } cases[] = {
        {33, 3, true, 35937},
        {17, 0, true, 1},
        {2, 30, true, 1 << 30},
        {255, 3, true, 16581375},
        {-3, 3, true, -27},
        {0, 0, true, 1},
        {0, 7, true, 0},
        {1, INT_MAX, true, 1},        // no long loop for a base that cannot grow
        {-1, INT_MAX, true, -1},
        {-1, 1000000000, true, 1},
        {2, 31, false, 0},            // 2^31 passes INT_MAX
        {256, 4, false, 0},           // 2^32: 0 in wrapping 32-bit arithmetic
        {255, 4, false, 0},           // 4228250625
        {65536, 2, false, 0},
        {3, -1, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << "^" << c.exponent);
        int result = 12345;
        EXPECT_EQ(CheckedIntPower(c.base, c.exponent, &result), c.fits);
        if (c.fits) {
            EXPECT_EQ(result, c.value);
            EXPECT_EQ(IntPower(c.base, c.exponent), c.value);
        } else {
            EXPECT_EQ(result, 12345);
            EXPECT_EQ(IntPower(c.base, c.exponent), -1);
        }
    }
}

TEST(Powers, CheckedProductRefusesOverflowAndLimit)
{
    uint64_t r = 7;
    EXPECT_TRUE(CheckedProduct(1000, 1000, 1000000, &r));
    EXPECT_EQ(r, 1000000u);
    EXPECT_FALSE(CheckedProduct(1000, 1001, 1000000, &r));
    EXPECT_FALSE(CheckedProduct(UINT64_MAX, 2, UINT64_MAX, &r));
    EXPECT_FALSE(CheckedProduct(0x100000000ull, 0x100000000ull, UINT64_MAX, &r));  // 2^64 wraps to 0
    EXPECT_EQ(r, 1000000u);
    EXPECT_TRUE(CheckedProduct(0, UINT64_MAX, 0, &r));
    EXPECT_EQ(r, 0u);
}

// ---------------------------------------------------------------------------
// The 8-byte tag type header, read through a profile's stream.
// ---------------------------------------------------------------------------

TEST_F(EngineTest, ReadTypeSignatureSkipsTheReservedBytes)
{
    const uint8_t bytes[] = {'c', 'u', 'r', 'v', 0xDE, 0xAD, 0xBE, 0xEF, 'X', 'Y', 'Z', ' ', 0, 0, 0, 0};
    tnwProfile *profile = _tnwNewMemoryProfile(bytes, sizeof bytes);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(ReadTypeSignature(profile), TNW_SIG("curv"));
    EXPECT_EQ(profile->Tell(profile), 8u);
    EXPECT_EQ(ReadTypeSignature(profile), TNW_SIG("XYZ "));
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
    profile->Close(profile);
    _tnwFreeProfileRecord(profile);
}

TEST_F(EngineTest, ReadTypeSignatureGivesZeroOnAShortHeader)
{
    const uint8_t bytes[] = {'c', 'u', 'r', 'v', 0, 0};
    tnwProfile *profile = _tnwNewMemoryProfile(bytes, sizeof bytes);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(ReadTypeSignature(profile), 0u);
    EXPECT_EQ(errors.Last(), "Read from memory error. Got 6 bytes, block should be of 8 bytes");
    profile->Close(profile);
    _tnwFreeProfileRecord(profile);

    // A profile built in memory has no stream to read from.
    errors.Clear();
    profile = _tnwNewProfile();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(ReadTypeSignature(profile), 0u);
    EXPECT_TRUE(errors.Empty());
    _tnwFreeProfileRecord(profile);
}

} // namespace
