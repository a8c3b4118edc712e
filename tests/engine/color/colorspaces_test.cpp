// Colour-space tables: pixel types, channel counts, fixed white and black codes.
#include <gtest/gtest.h>

#include "color/colorspaces.h"
#include "error_recorder.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

// The type is a signed int, so the table can also hold -1 and check that a value below the valid
// range yields the unknown space.
struct PixelTypeRow {
    int type;
    uint32_t space;
};

// Types 1 and 2 are alternative codes for gray and RGB; 0 and 25 and above
// have no space.
const PixelTypeRow kPixelTypes[] = {
    {-1, TNW_SPACE_UNKNOWN},  {0, TNW_SPACE_UNKNOWN},   {1, TNW_SIG("GRAY")},
    {2, TNW_SIG("RGB ")},     {3, TNW_SIG("GRAY")},     {4, TNW_SIG("RGB ")},
    {5, TNW_SIG("CMY ")},     {6, TNW_SIG("CMYK")},     {7, TNW_SIG("YCbr")},
    {8, TNW_SIG("Luv ")},     {9, TNW_SIG("XYZ ")},     {10, TNW_SIG("Lab ")},
    {11, TNW_SIG("LuvK")},    {12, TNW_SIG("HSV ")},    {13, TNW_SIG("HLS ")},
    {14, TNW_SIG("Yxy ")},    {15, TNW_SIG("MCH6")},    {16, TNW_SIG("MCH7")},
    {17, TNW_SIG("MCH8")},    {18, TNW_SIG("MCH9")},    {19, TNW_SIG("MCHA")},
    {20, TNW_SIG("MCHB")},    {21, TNW_SIG("MCHC")},    {22, TNW_SIG("MCHD")},
    {23, TNW_SIG("MCHE")},    {24, TNW_SIG("MCHF")},    {25, TNW_SPACE_UNKNOWN},
    {31, TNW_SPACE_UNKNOWN},
};

// Checks the forward lookup alone. Since 1 and 3 both expect GRAY, and 2 and 4 both expect RGB,
// the mapping can't be inverted for the low codes.
TEST(ColorSpaceTables, SpaceOfEveryPixelType)
{
    for (const PixelTypeRow &row : kPixelTypes)
        EXPECT_EQ(tnwColorSpaceOfPixelType(row.type), row.space) << "type " << row.type;
}

// One signature with its expected results. A pixelType of -1 means that the lookup finds no type,
// and such a row still needs a channel count.
struct SpaceRow {
    const char *sig;
    int pixelType;
    int channels;
};

// Several signatures may share a type: MCHA and ACLR both expect type 19 and 10 channels. The
// digit in these names is hexadecimal, so A counts as 10 and F as 15.
const SpaceRow kSpaces[] = {
    {"GRAY", 3, 1},  {"RGB ", 4, 3},  {"CMY ", 5, 3},  {"CMYK", 6, 4},  {"YCbr", 7, 3},
    {"Luv ", 8, 3},  {"XYZ ", 9, 3},  {"Lab ", 10, 3}, {"LuvK", 11, 4}, {"HSV ", 12, 3},
    {"HLS ", 13, 3}, {"Yxy ", 14, 3},
    {"MCH6", 15, 6},  {"6CLR", 15, 6},  {"MCH7", 16, 7},  {"7CLR", 16, 7},
    {"MCH8", 17, 8},  {"8CLR", 17, 8},  {"MCH9", 18, 9},  {"9CLR", 18, 9},
    {"MCHA", 19, 10}, {"ACLR", 19, 10}, {"MCHB", 20, 11}, {"BCLR", 20, 11},
    {"MCHC", 21, 12}, {"CCLR", 21, 12}, {"MCHD", 22, 13}, {"DCLR", 22, 13},
    {"MCHE", 23, 14}, {"ECLR", 23, 14}, {"MCHF", 24, 15}, {"FCLR", 24, 15},
    // Counted, but no pixel type.
    {"2CLR", -1, 2}, {"4CLR", -1, 4}, {"5CLR", -1, 5}, {"MCH5", -1, 5},
    // Neither: three channels by default.
    {"3CLR", -1, 3}, {"MCH1", -1, 3}, {"MCH2", -1, 3}, {"nmcl", -1, 3}, {"\0\0\0\0", -1, 3},
};

TEST(ColorSpaceTables, PixelTypeAndChannelsOfEverySpace)
{
    for (const SpaceRow &row : kSpaces) {
        // The signature is kept as text and packed here, so the same field can label a failure.
        uint32_t sig = TNW_SIG(row.sig);
        EXPECT_EQ(tnwPixelTypeOfColorSpace(sig), row.pixelType) << row.sig;
        EXPECT_EQ(tnwColorSpaceChannels(sig), row.channels) << row.sig;
    }
}

// Going from type to space and back normalises the alternative codes: 1 becomes GRAY and returns
// as 3, 2 becomes RGB and returns as 4. From 3 to 24 the trip must give back the starting type.
TEST(ColorSpaceTables, PixelTypesOneAndTwoDoNotRoundTrip)
{
    // A format of type 1 must not match a gray profile in the format check.
    EXPECT_EQ(tnwPixelTypeOfColorSpace(tnwColorSpaceOfPixelType(1)), 3);
    EXPECT_EQ(tnwPixelTypeOfColorSpace(tnwColorSpaceOfPixelType(2)), 4);
    for (int type = 3; type <= 24; type++)
        EXPECT_EQ(tnwPixelTypeOfColorSpace(tnwColorSpaceOfPixelType(type)), type);
}

// Expected codes for one space. The arrays have room for four channels, and just the first
// `channels` entries are compared, so GRAY leaves the other three at zero unused.
struct WhiteBlackRow {
    const char *sig;
    int channels;
    uint16_t white[4];
    uint16_t black[4];
};

// Device white and black: full-on RGB/gray, no ink CMY(K); Lab white is L* 100
// in the version 2 encoding (0xFF00) with neutral a*, b* at 0x8000.
const WhiteBlackRow kWhiteBlack[] = {
    {"GRAY", 1, {0xFFFF}, {0}},
    {"RGB ", 3, {0xFFFF, 0xFFFF, 0xFFFF}, {0, 0, 0}},
    {"Lab ", 3, {0xFF00, 0x8000, 0x8000}, {0, 0x8000, 0x8000}},
    {"CMYK", 4, {0, 0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
    {"CMY ", 3, {0, 0, 0}, {0xFFFF, 0xFFFF, 0xFFFF}},
};

TEST(ColorSpaceTables, WhiteAndBlackCodes)
{
    for (const WhiteBlackRow &row : kWhiteBlack) {
        uint32_t sig = TNW_SIG(row.sig);
        const uint16_t *white = nullptr, *black = nullptr;
        int channels = -1;
        // These two checks are assertions because the loop below reads through both pointers and
        // uses the returned count as an index into arrays of four.
        ASSERT_EQ(tnwColorSpaceWhiteBlack(sig, &white, &black, &channels), 1) << row.sig;
        ASSERT_EQ(channels, row.channels) << row.sig;
        for (int i = 0; i < channels; i++) {
            EXPECT_EQ(white[i], row.white[i]) << row.sig << " white " << i;
            EXPECT_EQ(black[i], row.black[i]) << row.sig << " black " << i;
        }
        // This compares addresses, not codes: both functions must hand out the same white table.
        EXPECT_EQ(_tnwColorSpaceWhite(sig), white) << row.sig;
    }
}

// Each output pointer may be null on its own. With all three null, the call still returns 1 for a
// space that has fixed codes, so it can serve as a plain query.
TEST(ColorSpaceTables, OnlyTheRequestedOutputsAreSet)
{
    const uint16_t *black = nullptr;
    EXPECT_EQ(tnwColorSpaceWhiteBlack(TNW_SPACE_LAB, nullptr, &black, nullptr), 1);
    ASSERT_NE(black, nullptr);
    EXPECT_EQ(black[0], 0);
    EXPECT_EQ(black[1], 0x8000);
    EXPECT_EQ(black[2], 0x8000);
    EXPECT_EQ(tnwColorSpaceWhiteBlack(TNW_SPACE_RGB, nullptr, nullptr, nullptr), 1);
}

TEST(ColorSpaceTables, SpacesWithoutFixedWhiteLeaveOutputsAlone)
{
    // Its address is what matters. Both pointers start here, so any write by a failed lookup shows
    // up as a changed pointer, just as 77 would change for the count.
    const uint16_t sentinel[1] = {0x5555};
    for (uint32_t sig : {TNW_SPACE_XYZ, TNW_SPACE_YCBCR, TNW_SPACE_MCH6, TNW_SIG("nmcl")}) {
        const uint16_t *white = sentinel, *black = sentinel;
        int channels = 77;
        EXPECT_EQ(tnwColorSpaceWhiteBlack(sig, &white, &black, &channels), 0);
        EXPECT_EQ(white, sentinel);
        EXPECT_EQ(black, sentinel);
        EXPECT_EQ(channels, 77);
        // The fallback white covers any channel count a format can have.
        const uint16_t *zero = _tnwColorSpaceWhite(sig);
        // Even when the lookup reports 0, the white function must return a readable array, and the
        // loop reads 16 zero entries from it.
        ASSERT_NE(zero, nullptr);
        for (int i = 0; i < 16; i++)
            EXPECT_EQ(zero[i], 0) << i;
    }
}

} // namespace
