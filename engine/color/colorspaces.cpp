// Colour-space tables: pixel types, channel counts, fixed white and black.
#include "color/colorspaces.h"

#include <iterator>

namespace tnw::detail {

namespace {

// Index = pixel type. Types 1 and 2 are older codes for gray and RGB: they
// name a space but no signature maps back to them.
constexpr uint32_t kSpaceOfPixelType[] = {
    TNW_SPACE_UNKNOWN, TNW_SPACE_GRAY, TNW_SPACE_RGB,
    TNW_SPACE_GRAY,  TNW_SPACE_RGB,  TNW_SPACE_CMY,  TNW_SPACE_CMYK,
    TNW_SPACE_YCBCR, TNW_SPACE_LUV,  TNW_SPACE_XYZ,  TNW_SPACE_LAB,
    TNW_SPACE_LUVK,  TNW_SPACE_HSV,  TNW_SPACE_HLS,  TNW_SPACE_YXY,
    TNW_SPACE_MCH6,  TNW_SPACE_MCH7, TNW_SPACE_MCH8, TNW_SPACE_MCH9,
    TNW_SPACE_MCHA,  TNW_SPACE_MCHB, TNW_SPACE_MCHC, TNW_SPACE_MCHD,
    TNW_SPACE_MCHE,  TNW_SPACE_MCHF,
};

// One signature with its pixel type and channel count. FindSpace returns the first row that
// matches, so a second row for the same signature would never be seen.
struct SpaceRow {
    uint32_t space;
    int pixelType;  // -1: no pixel type
    int channels;
};

// The reverse of kSpaceOfPixelType, kept by hand: where pixelType is not -1, it must be the index
// of an entry there for the same space. The two multichannel names for one count share a type, so
// the trip back is not always exact: TNW_SPACE_6CLR gives 15, and 15 gives TNW_SPACE_MCH6.
constexpr SpaceRow kSpaceRows[] = {
    {TNW_SPACE_GRAY, 3, 1},   {TNW_SPACE_RGB, 4, 3},    {TNW_SPACE_CMY, 5, 3},
    {TNW_SPACE_CMYK, 6, 4},   {TNW_SPACE_YCBCR, 7, 3},  {TNW_SPACE_LUV, 8, 3},
    {TNW_SPACE_XYZ, 9, 3},    {TNW_SPACE_LAB, 10, 3},   {TNW_SPACE_LUVK, 11, 4},
    {TNW_SPACE_HSV, 12, 3},   {TNW_SPACE_HLS, 13, 3},   {TNW_SPACE_YXY, 14, 3},
    {TNW_SPACE_MCH6, 15, 6},  {TNW_SPACE_6CLR, 15, 6},
    {TNW_SPACE_MCH7, 16, 7},  {TNW_SPACE_7CLR, 16, 7},
    {TNW_SPACE_MCH8, 17, 8},  {TNW_SPACE_8CLR, 17, 8},
    {TNW_SPACE_MCH9, 18, 9},  {TNW_SPACE_9CLR, 18, 9},
    {TNW_SPACE_MCHA, 19, 10}, {TNW_SPACE_ACLR, 19, 10},
    {TNW_SPACE_MCHB, 20, 11}, {TNW_SPACE_BCLR, 20, 11},
    {TNW_SPACE_MCHC, 21, 12}, {TNW_SPACE_CCLR, 21, 12},
    {TNW_SPACE_MCHD, 22, 13}, {TNW_SPACE_DCLR, 22, 13},
    {TNW_SPACE_MCHE, 23, 14}, {TNW_SPACE_ECLR, 23, 14},
    {TNW_SPACE_MCHF, 24, 15}, {TNW_SPACE_FCLR, 24, 15},
    // Counted but without a pixel type.
    {TNW_SPACE_2CLR, -1, 2},  {TNW_SPACE_4CLR, -1, 4},  {TNW_SPACE_5CLR, -1, 5},
    {TNW_SPACE_MCH5, -1, 5},
};

// The count reported for a signature without a row. A caller cannot tell this answer from a real
// three-channel space.
constexpr int kDefaultChannels = 3;

// Linear search; the result points into the constant table, or is null when the signature has no
// row, so both callers test it.
const SpaceRow *FindSpace(uint32_t space)
{
    for (const SpaceRow &row : kSpaceRows)
        if (row.space == space)
            return &row;
    return nullptr;
}

constexpr uint16_t kGrayWhite[] = {0xFFFF};
constexpr uint16_t kGrayBlack[] = {0};
constexpr uint16_t kRgbWhite[] = {0xFFFF, 0xFFFF, 0xFFFF};
constexpr uint16_t kRgbBlack[] = {0, 0, 0};
// Neutral a and b are not zero: the codes are offset by 128 and scaled by 256, so 0 becomes 128 *
// 256 = 0x8000.
constexpr uint16_t kLabWhite[] = {0xFF00, 0x8000, 0x8000};  // version 2 L* 100
constexpr uint16_t kLabBlack[] = {0, 0x8000, 0x8000};
// Ink spaces run the other way from RGB: white is no ink, so all codes are 0.
constexpr uint16_t kCmykWhite[] = {0, 0, 0, 0};
constexpr uint16_t kCmykBlack[] = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
constexpr uint16_t kCmyWhite[] = {0, 0, 0};
constexpr uint16_t kCmyBlack[] = {0xFFFF, 0xFFFF, 0xFFFF};
constexpr uint16_t kZeroWhite[16] = {};

// Both arrays must hold at least `channels` codes, since readers get bare pointers and this count.
struct WhiteBlackRow {
    uint32_t space;
    const uint16_t *white;
    const uint16_t *black;
    int channels;
};

constexpr WhiteBlackRow kWhiteBlackRows[] = {
    {TNW_SPACE_GRAY, kGrayWhite, kGrayBlack, 1},
    {TNW_SPACE_RGB, kRgbWhite, kRgbBlack, 3},
    {TNW_SPACE_LAB, kLabWhite, kLabBlack, 3},
    {TNW_SPACE_CMYK, kCmykWhite, kCmykBlack, 4},
    {TNW_SPACE_CMY, kCmyWhite, kCmyBlack, 3},
};

} // namespace

extern "C" uint32_t tnwColorSpaceOfPixelType(int type)
{
    // The upper bound is cast to int so that the comparison stays signed. With 25 entries, 24 is
    // the last valid type.
    if (type <= 0 || type >= int(std::size(kSpaceOfPixelType)))
        return TNW_SPACE_UNKNOWN;
    return kSpaceOfPixelType[type];
}

extern "C" int tnwPixelTypeOfColorSpace(uint32_t space)
{
    const SpaceRow *row = FindSpace(space);
    // -1 covers two cases: a signature without a row, and a listed one such as TNW_SPACE_5CLR that
    // has no pixel type.
    return row ? row->pixelType : -1;
}

extern "C" int tnwColorSpaceChannels(uint32_t space)
{
    const SpaceRow *row = FindSpace(space);
    return row ? row->channels : kDefaultChannels;
}

// Each output pointer may be null and is then skipped. On a return of 0 none of them is written,
// so a caller must test the result before using them.
extern "C" int tnwColorSpaceWhiteBlack(uint32_t space, const uint16_t **white,
                            const uint16_t **black, int *channels)
{
    for (const WhiteBlackRow &row : kWhiteBlackRows) {
        if (row.space != space)
            continue;
        if (white)
            *white = row.white;
        if (black)
            *black = row.black;
        if (channels)
            *channels = row.channels;
        return 1;
    }
    return 0;
}

const uint16_t *_tnwColorSpaceWhite(uint32_t space)
{
    const uint16_t *white = nullptr;
    if (tnwColorSpaceWhiteBlack(space, &white, nullptr, nullptr))
        return white;
    return kZeroWhite;
}

} // namespace tnw::detail
