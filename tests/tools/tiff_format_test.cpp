// TIFF page layouts to pixel format words: every row of the Photometric
// table, the refusals in their order, and the counts that must never spill
// into neighbouring fields of the word.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "error_recorder.h"
#include "tiff_fixtures.h"
#include "tiff_format.h"

namespace {

// The argument order differs from the struct: `extra` comes fourth here, before `planar`, while
// TiffPageLayout stores planar first. Subsampling is fixed at 1 x 1, so a row that needs another
// value, such as SubsampledYCbCr, has to spell out the whole struct.
TiffPageLayout Layout(int photometric, int bits, int samples, int extra = 0, int planar = 1)
{
    return TiffPageLayout{photometric, bits, samples, planar, extra, 1, 1};
}

// One layout that must be accepted, with everything the call should fill in. The expected log-Luv
// flag has no field, because the test derives it from the photometric value.
struct Accepted {
    const char *name;
    TiffPageLayout layout;
    // First the alpha flag, which counts extra samples as colours when 1, then the planar flag,
    // which keeps a planar page described as chunky when 0.
    TiffFormatOptions options;
    // Example for RGB with 8 bits: type 4 << 16, three channels << 3 = 0x18, and one byte per
    // sample give 0x40019. Ink separations use type 9 + inks, so six inks are 15 and fifteen are
    // 24.
    tnwPixelFormat format;
    // Stays 1 for chunky reading. For planar reading it counts extra samples too, so RGBA expects
    // 4 although the channel field of its word holds 3.
    int planes;
    // -1 for pages that are not Lab, 0 for photometric 8 and 1 for photometric 9. Both Lab kinds
    // share type 10 in the word, so this field is what tells them apart.
    int labKind;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Failures then show the row name rather than a byte dump.
void PrintTo(const Accepted &c, std::ostream *os) { *os << c.name; }

class TiffInputFormatAccepts : public EngineTest, public ::testing::WithParamInterface<Accepted> {};

// Expected words composed by hand from the field layout: sample | channels
// << 3 | extra << 7 | flags | type << 16.
const Accepted kAccepted[] = {
    {"MinIsWhiteGrayIsInverted", Layout(0, 8, 1), {0, 1}, 0x30000 | 0x2000 | (1 << 3) | 1, 1, -1},
    {"MinIsBlackGray16", Layout(1, 16, 1), {0, 1}, 0x30000 | (1 << 3) | 2, 1, -1},
    {"Rgb8", Layout(2, 8, 3), {0, 1}, 0x40019, 1, -1},
    {"RgbaSetsExtraApart", Layout(2, 8, 4, 1), {0, 1}, 0x40000 | (1 << 7) | (3 << 3) | 1, 1, -1},
    {"PlanarRgb16", Layout(2, 16, 3, 0, 2), {0, 1}, 0x40000 | 0x1000 | (3 << 3) | 2, 3, -1},
    {"PlanarRgbaReadsFourPlanes", Layout(2, 8, 4, 1, 2), {0, 1},
     0x40000 | 0x1000 | (1 << 7) | (3 << 3) | 1, 4, -1},
    {"PlanarOneSampleIsChunky", Layout(1, 8, 1, 0, 2), {0, 1}, 0x30009, 1, -1},
    {"PlanarKeptChunkyOnRequest", Layout(2, 8, 3, 0, 2), {0, 0}, 0x40019, 1, -1},
    {"Cmy", Layout(5, 8, 3), {0, 1}, 0x50019, 1, -1},
    {"Cmyk16", Layout(5, 16, 4), {0, 1}, 0x60022, 1, -1},
    {"CmykPlusAlpha", Layout(5, 8, 5, 1), {0, 1}, 0x60000 | (1 << 7) | (4 << 3) | 1, 1, -1},
    {"SixInks", Layout(5, 8, 6), {0, 1}, (15u << 16) | (6 << 3) | 1, 1, -1},
    {"TwelveInksAreMchc", Layout(5, 8, 12), {0, 1}, (21u << 16) | (12 << 3) | 1, 1, -1},
    {"FifteenInks", Layout(5, 16, 15), {0, 1}, (24u << 16) | (15 << 3) | 2, 1, -1},
    {"YCbCrUnsubsampled", Layout(6, 8, 3), {0, 1}, 0x70019, 1, -1},
    {"CieLab8", Layout(8, 8, 3), {0, 1}, 0xA0019, 1, 0},
    {"IccLab16", Layout(9, 16, 3), {0, 1}, 0xA001A, 1, 1},
    {"LogLuvTakesWords", Layout(32845, 8, 3), {0, 1}, 0x8001A, 1, -1},
    {"AlphaFlagMakesEveryInkAColour", Layout(5, 8, 6, 2), {1, 1}, (15u << 16) | (6 << 3) | 1, 1,
     -1},
};

TEST_P(TiffInputFormatAccepts, Word)
{
    const Accepted &c = GetParam();
    TiffPageFormat got{};
    TiffFormatError error{nullptr, 0};
    ASSERT_EQ(TiffInputFormat(c.layout, c.options, &got, &error), 1) << error.message;
    EXPECT_EQ(got.format, c.format) << std::hex << got.format;
    // The space is taken from the expected word rather than the returned one, so a wrong word
    // cannot make a wrong pixelType pass.
    EXPECT_EQ(got.pixelType, static_cast<int>(tnwFormatSpace(c.format)));
    EXPECT_EQ(got.planes, c.planes);
    EXPECT_EQ(got.labKind, c.labKind);
    EXPECT_EQ(got.logLuv, c.layout.photometric == 32845 ? 1 : 0);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// Row names become test names, so they must be unique and made of letters and digits, without
// blanks or dashes.
INSTANTIATE_TEST_SUITE_P(Layouts, TiffInputFormatAccepts, ::testing::ValuesIn(kAccepted),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

struct Refused {
    const char *name;
    TiffPageLayout layout;
    int alpha;
    const char *message;
    // The number that goes with a message containing %d: the planar configuration, the ink count
    // or the photometric value. Rows whose message takes no number expect 0.
    int value;
};

void PrintTo(const Refused &c, std::ostream *os) { *os << c.name; }

class TiffInputFormatRefuses : public EngineTest, public ::testing::WithParamInterface<Refused> {};

// Several rows guard the bit fields. Twenty samples << 3 is 0xA0, which would read as four
// channels plus one extra; eight extras << 7 is 0x400, past the three-bit extra field. Five extras
// among three samples would leave -2 colours. BilevelBeforePalette breaks two rules at once and so
// fixes which refusal wins.
const Refused kRefused[] = {
    {"Bilevel", Layout(2, 1, 3), 0, kTiffMsgBilevel, 0},
    {"BilevelBeforePalette", Layout(3, 1, 1), 0, kTiffMsgBilevel, 0},
    {"FourBits", Layout(1, 4, 1), 0, kTiffMsgBits, 0},
    {"ThirtyTwoBits", Layout(2, 32, 3), 0, kTiffMsgBits, 0},
    {"PlanarThree", Layout(2, 8, 3, 0, 3), 0, kTiffMsgPlanar, 3},
    {"PlanarZero", Layout(2, 8, 3, 0, 0), 0, kTiffMsgPlanar, 0},
    {"Palette", Layout(3, 8, 1), 0, kTiffMsgPalette, 0},
    {"SeparationOfTwo", Layout(5, 8, 2), 0, kTiffMsgSeparation, 2},
    {"SeparationOfFive", Layout(5, 8, 5), 0, kTiffMsgSeparation, 5},
    {"SeparationOfTwenty", Layout(5, 8, 20), 0, kTiffMsgSeparation, 20},
    {"CmykAlphaReadAsFiveInks", Layout(5, 8, 5, 1), 1, kTiffMsgSeparation, 5},
    {"SubsampledYCbCr", {6, 8, 3, 1, 0, 2, 2}, 0, kTiffMsgSubsampled, 0},
    {"Mask", Layout(4, 8, 1), 0, kTiffMsgPhotometric, 4},
    {"Photometric7", Layout(7, 8, 3), 0, kTiffMsgPhotometric, 7},
    {"PhotometricAbsent", Layout(TIFF_PHOTOMETRIC_ABSENT, 8, 3), 0, kTiffMsgPhotometric, -1},
    // Counts that do not fit the colour space or the word's fields.
    {"RgbOfTwentySamples", Layout(2, 8, 20), 0, kTiffMsgInputSpace, 0},
    {"NineExtraSamples", Layout(2, 8, 12, 9), 0, kTiffMsgInputSpace, 0},
    {"EightExtraSamples", Layout(1, 8, 9, 8), 0, kTiffMsgInputSpace, 0},
    {"MoreExtrasThanSamples", Layout(2, 8, 3, 5), 0, kTiffMsgInputSpace, 0},
    {"GrayOfThree", Layout(1, 8, 3), 0, kTiffMsgInputSpace, 0},
    {"InvertedGrayOfTwo", Layout(0, 8, 2), 0, kTiffMsgInputSpace, 0},
    {"RgbaWithAlphaFlag", Layout(2, 8, 4, 1), 1, kTiffMsgInputSpace, 0},
    {"LabOfFour", Layout(8, 8, 4), 0, kTiffMsgInputSpace, 0},
    {"YCbCrOfOne", Layout(6, 8, 1), 0, kTiffMsgInputSpace, 0},
};

TEST_P(TiffInputFormatRefuses, Message)
{
    const Refused &c = GetParam();
    TiffPageFormat got{};
    // An arbitrary marker that no refusal should overwrite; a zeroed result could not show whether
    // the call had written 0.
    got.format = 0x12345;
    TiffFormatError error{nullptr, 0};
    // The planar flag is on for every row, so the planar refusals are tested with planar reading
    // requested.
    ASSERT_EQ(TiffInputFormat(c.layout, {c.alpha, 1}, &got, &error), 0);
    EXPECT_STREQ(error.message, c.message);
    EXPECT_EQ(error.value, c.value);
    EXPECT_EQ(got.format, 0x12345u) << "the result must stay untouched";
    // Refused before the word is composed: the engine sees nothing.
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffInputFormatRefuses, ::testing::ValuesIn(kRefused),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

// The refusal rows compare against the same constants the code uses and would not notice a changed
// text. These literals do, down to the trailing blank, and they keep %d as the place for the
// error's value.
TEST(TiffFormatMessages, TextsAsPrinted)
{
    EXPECT_STREQ(kTiffMsgBilevel, "Sorry, bilevel TIFFs has nothig to do with ICC profiles");
    EXPECT_STREQ(kTiffMsgPlanar, "Unsupported planar configuration (=%d) ");
    EXPECT_STREQ(kTiffMsgPalette, "Sorry, palette images not supported (at least on this version)");
    EXPECT_STREQ(kTiffMsgSeparation, "What a weird separation of %d channels?!?!");
    EXPECT_STREQ(kTiffMsgPhotometric, "Unsupported TIFF color space (Photometric %d)");
}

class TiffOutputFormatTest : public EngineTest {};

// The type alone decides the channel count, so MCH6 must give 6 << 3 and MCHF 15 << 3. `planar`
// adds 0x1000, and `wide` turns the sample size from 1 into 2 bytes.
TEST_F(TiffOutputFormatTest, WordsByPixelType)
{
    struct Row {
        int type;
        int planar, wide;
        tnwPixelFormat format;
    };
    const Row rows[] = {
        {TNW_PIXEL_GRAY, 0, 0, 0x30009},
        {TNW_PIXEL_RGB, 0, 1, 0x4001A},
        {TNW_PIXEL_CMY, 0, 0, 0x50019},
        {TNW_PIXEL_CMYK, 1, 0, 0x60000 | 0x1000 | (4 << 3) | 1},
        {TNW_PIXEL_YCBCR, 0, 0, 0x70019},
        {TNW_PIXEL_LUV, 0, 0, 0x80019},
        {TNW_PIXEL_LAB, 0, 0, 0xA0019},
        {TNW_PIXEL_LAB, 0, 1, 0xA001A},
        {TNW_PIXEL_MCH6, 0, 0, (15u << 16) | (6 << 3) | 1},
        {TNW_PIXEL_MCHF, 0, 1, (24u << 16) | (15 << 3) | 2},
    };
    for (const Row &r : rows) {
        tnwPixelFormat got = 0;
        TiffFormatError error{nullptr, 0};
        ASSERT_EQ(TiffOutputFormat(r.type, r.planar, r.wide, &got, &error), 1) << r.type;
        EXPECT_EQ(got, r.format) << "type " << r.type;
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(TiffOutputFormatTest, TypesWithoutChannelsAreRefused)
{
    // Besides named types, the list tries both ends of the range: -1, and 25, which is one past
    // the fifteen-ink type 24.
    const int refused[] = {TNW_PIXEL_XYZ, TNW_PIXEL_ANY, TNW_PIXEL_LUVK, TNW_PIXEL_HSV,
                           TNW_PIXEL_YXY, -1, 25};
    for (int type : refused) {
        // A non-zero marker, so the check below proves that a refusal leaves the caller's word
        // alone.
        tnwPixelFormat got = 7;
        TiffFormatError error{nullptr, 0};
        EXPECT_EQ(TiffOutputFormat(type, 0, 0, &got, &error), 0) << type;
        EXPECT_STREQ(error.message, "Unsupported output color space");
        EXPECT_EQ(got, 7u);
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST(TiffReadPageLayout, TagsAsThePageStoresThem)
{
    // Pages written with libtiff and read back. ExtraSamples is taken as
    // stored: libtiff itself counts the two inks past CMYK of a six-ink page
    // without the tag as extra samples, which would make it CMYK plus two.
    // A missing Photometric stays missing; a YCbCr page without
    // YCbCrSubsampling gets the TIFF default 2 x 2.
    struct Row {
        const char *name;
        tiffx::Page page;
        TiffPageLayout expected;
    };
    // Builds a 3 x 2 page and then overrides its shape. The sample buffer is resized to match the
    // new count, 36 zeros for six inks. Unlike Layout, the fourth argument here is the planar
    // configuration.
    auto shaped = [](int photometric, int bits, int samples, int planar = 1,
                     std::vector<uint16_t> extras = {}) {
        tiffx::Page p = tiffx::RgbPage(3, 2, bits);
        p.photometric = photometric;
        p.samplesPerPixel = samples;
        p.planarConfig = planar;
        p.extraSamples = std::move(extras);
        p.samples.assign(3 * 2 * size_t(samples), 0);
        return p;
    };
    // `extras` lists the type of each extra sample, so {2} means one extra of type 2 and is
    // expected back as a count of 1. No row writes a subsampling tag, hence 2 x 2 even for gray
    // and RGB.
    const Row rows[] = {
        {"SixInksNoTag", shaped(5, 8, 6), {5, 8, 6, 1, 0, 2, 2}},
        {"RgbaWithTag", shaped(2, 8, 4, 1, {2}), {2, 8, 4, 1, 1, 2, 2}},
        {"PlanarGray16", shaped(1, 16, 1, 2), {1, 16, 1, 2, 0, 2, 2}},
        {"NoPhotometric", shaped(tiffx::kAbsent, 8, 3), {TIFF_PHOTOMETRIC_ABSENT, 8, 3, 1, 0, 2, 2}},
        {"YCbCrDefaultSubsampling", shaped(6, 8, 3), {6, 8, 3, 1, 0, 2, 2}},
    };
    const std::string path = ::testing::TempDir() + "tiff_format_test_layout.tif";
    for (const Row &r : rows) {
        // Each row overwrites the same file, so the handle must be closed before the next turn of
        // the loop.
        ASSERT_TRUE(tiffx::Write(path, {r.page})) << r.name;
        // The warning handler is global to libtiff. It is silenced for the open alone and put back
        // before the assertion, so a failed open cannot leave later tests without warnings.
        TIFFErrorHandler quiet = TIFFSetWarningHandler(nullptr);
        TIFF *t = TIFFOpen(path.c_str(), "r");
        TIFFSetWarningHandler(quiet);
        ASSERT_NE(t, nullptr) << r.name;
        TiffPageLayout got = TiffReadPageLayout(t);
        TIFFClose(t);
        // The layout holds plain numbers, so it can be compared after the file is closed. EXPECT
        // rather than ASSERT lets one run report every field that differs.
        EXPECT_EQ(got.photometric, r.expected.photometric) << r.name;
        EXPECT_EQ(got.bitsPerSample, r.expected.bitsPerSample) << r.name;
        EXPECT_EQ(got.samplesPerPixel, r.expected.samplesPerPixel) << r.name;
        EXPECT_EQ(got.planarConfig, r.expected.planarConfig) << r.name;
        EXPECT_EQ(got.extraSamples, r.expected.extraSamples) << r.name;
        EXPECT_EQ(got.subsamplingH, r.expected.subsamplingH) << r.name;
        EXPECT_EQ(got.subsamplingV, r.expected.subsamplingV) << r.name;
    }
    std::remove(path.c_str());
}

} // namespace
