// Precalculation: grid shape and refusals, node positions, the caller's
// formatters and gamut LUT left in place, and the white fix.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "error_recorder.h"
#include "errors.h"
#include "icc_builder.h"
#include "transform/precalc.h"
#include "tintwell.h"
#include "xform_profiles.h"

using namespace tnw::detail;

namespace {

using xf::LutPtr;
using xf::ProfilePtr;
using xf::TransformPtr;

class PrecalcTest : public EngineTest {
protected:
    // As a fixture member this scope opens before each test body and closes after it, because
    // gtest builds a new fixture for every test.
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
};

// A per-pixel transform to precalculate by hand.
TransformPtr PerPixel(tnwProfile *in, tnwPixelFormat inFormat, tnwProfile *out,
                      tnwPixelFormat outFormat, int intent = 1)
{
    // Creation must not build a device link here: the tests call tnwPrecalculateTransform
    // themselves, and one of them relies on the transform starting without a LUT.
    return TransformPtr(tnwCreateTransform(in, inFormat, out, outFormat, intent, TNW_XF_NO_PRECALC));
}

TEST_F(PrecalcTest, GridShapeFollowsTheFlagsAndSpaces)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    TransformPtr rgbToCmyk = PerPixel(srgb.get(), xf::kRGB8, cmyk.get(), xf::kCMYK8);
    TransformPtr cmykToRgb = PerPixel(cmyk.get(), xf::kCMYK8, srgb.get(), xf::kRGB8);
    ASSERT_NE(rgbToCmyk, nullptr);
    ASSERT_NE(cmykToRgb, nullptr);
    struct Case {
        // Borrowed from the TransformPtrs above. Several rows share one transform, so
        // precalculating must leave it fit to be precalculated again.
        tnwColorTransform *x;
        uint32_t flags;
        int points, inputs, outputs;
    };
    // The rows also fix precedence: an explicit grid size beats TNW_XF_HIGHRES (5 points), and
    // TNW_XF_HIGHRES beats TNW_XF_LOWRES when both are set (23 points).
    const Case cases[] = {
        {rgbToCmyk.get(), 0, 33, 3, 4},
        {rgbToCmyk.get(), TNW_XF_GRID_SIZE(5) | TNW_XF_HIGHRES, 5, 3, 4},
        {rgbToCmyk.get(), TNW_XF_LOWRES, 17, 3, 4},
        {cmykToRgb.get(), 0, 17, 4, 3},
        {cmykToRgb.get(), TNW_XF_HIGHRES | TNW_XF_LOWRES, 23, 4, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        // Input curves would set a further bit in the LUT's flags, and the last check in this loop
        // compares the whole flags word.
        LutPtr lut(tnwPrecalculateTransform(c.x, c.flags | TNW_XF_NO_PRELIN));
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(lut->gridPoints, c.points);
        EXPECT_EQ(lut->inputs, c.inputs);
        EXPECT_EQ(lut->outputs, c.outputs);
        EXPECT_EQ(lut->flags, TNW_LUT_GRID);  // a bare grid
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// Node i of 33 along an input stands for floor(65535 i / 32 + 0.5); a node is
// exactly the transform of its position.
TEST_F(PrecalcTest, EachNodeHoldsTheTransformOfItsPosition)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    // With 16-bit formats on both sides the words compare exactly; 8-bit pixels would round away
    // small differences.
    TransformPtr x = PerPixel(srgb.get(), xf::kRGB16, cmyk.get(), xf::kCMYK16);
    LutPtr lut(tnwPrecalculateTransform(x.get(), TNW_XF_NO_PRELIN));
    ASSERT_NE(lut, nullptr);
    // Unequal coordinates such as {1, 2, 3} expose swapped axes, which the two corners cannot.
    // Node 16 sits on a rounding tie: 65535 * 16 / 32 + 0.5 is exactly 32768.
    const int nodes[][3] = {{0, 0, 0}, {1, 2, 3}, {32, 0, 16}, {31, 30, 29}, {32, 32, 32}};
    for (const auto &n : nodes) {
        uint16_t in[3];
        for (int k = 0; k < 3; k++)
            in[k] = uint16_t(std::floor(65535.0 * n[k] / 32 + 0.5));
        uint16_t want[4];
        tnwApplyTransform(x.get(), in, want, 1);
        // The first input varies slowest and the four outputs of a node lie together. Node {1, 2,
        // 3} is number (1 * 33 + 2) * 33 + 3 = 1158, so its words start at 4632.
        const size_t at = size_t(((n[0] * 33) + n[1]) * 33 + n[2]) * 4;
        for (int c = 0; c < 4; c++)
            EXPECT_EQ(lut->grid[at + c], want[c]) << n[0] << " " << n[1] << " " << n[2];
    }
    EXPECT_EQ(std::floor(65535.0 * 1 / 32 + 0.5), 2048);  // the second node
}

TEST_F(PrecalcTest, RefusedShapesGiveNullBeforeAllocating)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    ProfilePtr mch8(xf::NewProfile(TNW_CLASS_OUTPUT, TNW_SPACE_MCH8, TNW_SPACE_LAB));
    TransformPtr x = PerPixel(srgb.get(), xf::kRGB8, cmyk.get(), xf::kCMYK8);
    ASSERT_NE(x, nullptr);
    // A single point per input leaves no cell to interpolate across.
    EXPECT_EQ(tnwPrecalculateTransform(x.get(), TNW_XF_GRID_SIZE(1)), nullptr);
    // 255 points over 8 inputs overflows 32 bits many times over; the count
    // is made in 64 bits and stopped at the cap.
    x->entrySpace = TNW_SPACE_MCH8;
    EXPECT_EQ(tnwPrecalculateTransform(x.get(), TNW_XF_GRID_SIZE(255)), nullptr);
    x->entrySpace = TNW_SPACE_CMYK;
    // With four inputs the node count, 4,228,250,625, still fits in 32 bits, but four outputs make
    // it 16,913,002,500 words, which does not.
    EXPECT_EQ(tnwPrecalculateTransform(x.get(), TNW_XF_GRID_SIZE(255)), nullptr);
    // The entry space was only borrowed for the refusals, so the real one goes back before the
    // transform is destroyed.
    x->entrySpace = TNW_SPACE_RGB;
    // A refused shape is reported by the null result alone; no error is raised.
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);

    // 255^3 nodes * 8 outputs * 2 bytes = 265,302,000 bytes. The ninth output below makes it
    // 298,464,750, so the cap lies between the two.
    EXPECT_EQ(_tnwPrecalcShapeFits(255, 3, 8), 1);   // 265 MB: just under the cap
    EXPECT_EQ(_tnwPrecalcShapeFits(255, 3, 9), 0);
    EXPECT_EQ(_tnwPrecalcShapeFits(2, 2, 3), 0);    // no two-input interpolator
    // This grid is small, 610,929 words, so it is the 17 outputs that are refused and not the
    // size.
    EXPECT_EQ(_tnwPrecalcShapeFits(33, 3, 17), 0);
    // About 101 MB, well below the size accepted above: the limit of 255 points per input is what
    // refuses it.
    EXPECT_EQ(_tnwPrecalcShapeFits(256, 3, 3), 0);
    // 255^8 is about 1.79e19, close to the top of unsigned 64 bits, and 16 outputs go past it. A
    // check made only on the finished product would be testing a wrapped number.
    EXPECT_EQ(_tnwPrecalcShapeFits(255, 8, 16), 0);
}

TEST_F(PrecalcTest, LeavesTheCallersFormattersAndGamutLutAsTheyWere)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    TransformPtr x = PerPixel(srgb.get(), xf::kRGB8, cmyk.get(), xf::kCMYK8);
    // Saved before the call, so that a formatter exchanged during sampling and not put back shows
    // up below.
    const tnwPixelReader reader = x->reader;
    const tnwPixelWriter writer = x->writer;
    // A gamut LUT that flags everything must not be sampled into the grid.
    x->gamutLut = xf::GridLUT(2, 3, 1, [](const uint16_t[], uint16_t out[]) { out[0] = 0xFFFF; });
    tnwLUT *gamut = x->gamutLut;
    LutPtr with(tnwPrecalculateTransform(x.get(), TNW_XF_NO_PRELIN));
    EXPECT_EQ(x->gamutLut, gamut);
    EXPECT_EQ(x->reader, reader);
    EXPECT_EQ(x->writer, writer);
    EXPECT_EQ(x->inputFormat, xf::kRGB8);
    EXPECT_EQ(x->outputFormat, xf::kCMYK8);
    // The pointer must be cleared along with the LUT, or the second precalculation and the
    // transform's destruction would meet freed memory.
    tnwDestroyLUT(x->gamutLut);
    x->gamutLut = nullptr;
    LutPtr without(tnwPrecalculateTransform(x.get(), TNW_XF_NO_PRELIN));
    ASSERT_NE(with, nullptr);
    ASSERT_NE(without, nullptr);
    // Equal sizes are asserted first because memcmp reads with->gridBytes bytes from both grids.
    ASSERT_EQ(with->gridBytes, without->gridBytes);
    EXPECT_EQ(std::memcmp(with->grid, without->grid, with->gridBytes), 0);
}

// --- The white fix -------------------------------------------------------------

// The offset of the node at position p on every input.
size_t DiagonalNode(const tnwLUT *lut, int p)
{
    size_t at = 0;
    // Strides count words, outputs included. For 17 points, 3 inputs and 4 outputs they are 1156,
    // 68 and 4, so p = 16 gives 1228 * 16 = 19648, the start of the last node in 19652 words.
    for (int k = 0; k < lut->inputs; k++)
        at += size_t(lut->gridParams.strides[k]) * size_t(p);
    return at;
}

struct WhiteCase {
    const char *name;
    int points;
    bool lab;         // Lab entry instead of RGB
    int intent;
    bool patched;     // the white node is rewritten
    // Return value of the fix, kept apart from `patched` because the Lab row returns 1 although no
    // node changes.
    int result;
};

TEST_F(PrecalcTest, WhiteFixPatchesTheWhiteNodeWhenItFallsOnOne)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr lab(xf::LabIdentity());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    // RGB white is 0xFFFF on each input and so the last node for either point count. Lab white has
    // L* at 65280 * 32 / 65535 = 31.875, between nodes 31 and 32.
    const WhiteCase cases[] = {
        {"RGB, 17 points", 17, false, 1, true, 1},
        {"RGB, 18 points", 18, false, 1, true, 1},
        {"Lab white 0xFF00 between nodes", 33, true, 1, false, 1},
        {"absolute intent keeps the sampled white", 17, false, 3, false, 0},
    };
    for (const WhiteCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Creation must leave the white alone so that the explicit call below does the work.
        // Prelinearization stays off because the Lab curves carry 0xFF00 to 0xFFFF, which would
        // put L* white on the last node.
        TransformPtr x(tnwCreateTransform(c.lab ? lab.get() : srgb.get(), c.lab ? xf::kLab16 : xf::kRGB16,
                                          cmyk.get(), xf::kCMYK16, c.intent,
                                          TNW_XF_GRID_SIZE(uint32_t(c.points)) | TNW_XF_NO_WHITE_FIX |
                                              TNW_XF_NO_PRELIN));
        ASSERT_NE(x, nullptr) << DescribeReports(errors);
        tnwLUT *lut = x->deviceLinkLut;
        ASSERT_EQ(lut->gridPoints, c.points);
        // Spoil every node value, then fix.
        std::vector<uint16_t> before(lut->grid, lut->grid + lut->gridBytes / 2);
        // The filler differs from the 0 expected for CMYK white, so each patched word counts as
        // changed, even where the sampled grid already held 0.
        for (size_t i = 0; i < before.size(); i++)
            lut->grid[i] = 0x4242;
        EXPECT_EQ(_tnwFixWhiteOnLUT(x.get()), c.result);
        const size_t white = DiagonalNode(lut, c.points - 1);
        size_t changed = 0;
        for (size_t i = 0; i < before.size(); i++)
            changed += lut->grid[i] != 0x4242;
        if (c.patched) {
            // Four words are one CMYK node. Together with the values checked at `white`, this
            // count shows that no other node was touched.
            EXPECT_EQ(changed, 4u);
            for (int ch = 0; ch < 4; ch++)
                EXPECT_EQ(lut->grid[white + ch], 0);  // CMYK white: no ink
        } else {
            EXPECT_EQ(changed, 0u);
        }
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(PrecalcTest, WhiteFixWritesLabWhiteForAnRgbToLabLink)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr lab(xf::LabIdentity());
    TransformPtr x(tnwCreateTransform(srgb.get(), xf::kRGB16, lab.get(), xf::kLab16, 0,
                                      TNW_XF_GRID_SIZE(9) | TNW_XF_NO_WHITE_FIX));
    ASSERT_NE(x, nullptr);
    tnwLUT *lut = x->deviceLinkLut;
    const size_t white = DiagonalNode(lut, 8);
    // 1 matches none of the expected words, so a node that was merely sampled correctly cannot
    // pass for a fixed one.
    lut->grid[white] = lut->grid[white + 1] = lut->grid[white + 2] = 1;
    EXPECT_EQ(_tnwFixWhiteOnLUT(x.get()), 1);
    EXPECT_EQ(lut->grid[white], 0xFF00);
    EXPECT_EQ(lut->grid[white + 1], 0x8000);
    EXPECT_EQ(lut->grid[white + 2], 0x8000);
}

TEST_F(PrecalcTest, WhiteFixDoesNotApplyWithoutKnownWhitesOrLut)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    TransformPtr x = PerPixel(srgb.get(), xf::kRGB16, cmyk.get(), xf::kCMYK16);
    EXPECT_EQ(_tnwFixWhiteOnLUT(x.get()), 0);  // no device-link LUT
    x->deviceLinkLut = tnwPrecalculateTransform(x.get(), TNW_XF_NO_PRELIN);
    // Only the field changes; the grid keeps its four outputs. Each refusal is undone before the
    // next, so every 0 has a single cause.
    x->exitSpace = TNW_SPACE_MCH5;
    EXPECT_EQ(_tnwFixWhiteOnLUT(x.get()), 0);
    x->exitSpace = TNW_SPACE_CMYK;
    x->proofProfile = cmyk.get();
    x->proofIntent = 3;
    EXPECT_EQ(_tnwFixWhiteOnLUT(x.get()), 0);
    // proofIntent stays at 3, so the success below also shows that it counts only together with a
    // proofing profile.
    x->proofProfile = nullptr;
    EXPECT_EQ(_tnwFixWhiteOnLUT(x.get()), 1);
}

// The white of a created transform: the fix lands sRGB white on no ink.
TEST_F(PrecalcTest, CreatedTransformMapsWhiteExactly)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr cmyk(xf::SyntheticCMYK());
    for (uint32_t flags : {0u, uint32_t(TNW_XF_NO_CACHE)}) {
        TransformPtr x(tnwCreateTransform(srgb.get(), xf::kRGB8, cmyk.get(), xf::kCMYK8, 0, flags));
        ASSERT_NE(x, nullptr);
        const uint8_t white[3] = {255, 255, 255};
        // Starts at nonzero values, so the zeros expected below must really have been written.
        uint8_t out[4] = {1, 1, 1, 1};
        tnwApplyTransform(x.get(), white, out, 1);
        // Vectors compare contents where arrays would compare addresses. The extra parentheses
        // keep the commas in the braces from splitting the macro's arguments.
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
    }
}

// A Lab output profile's white is written in the encoding its tables give,
// so a precalculated transform ends where the per-pixel one does: version 4
// for *Lab4, version 2 for *Lab and for a version 4 abstract file, whose
// device side the reader turns into version 2.
TEST_F(PrecalcTest, WhiteOfALabOutputFollowsItsTables)
{
    ProfilePtr srgb(xf::SRGB());
    ProfilePtr lab2(tnwCreateLabIdentityProfile(nullptr));
    ProfilePtr lab4(tnwCreateLabIdentityProfileV4(nullptr));
    // A version 4 abstract Lab identity with lutAtoB and lutBtoA tables.
    const icc::Bytes abstractBytes = icc::LabIdentityTables("abst", 0x04200000, true, true);
    // abstractBytes is declared before this handle and so is destroyed after it.
    ProfilePtr abstract(tnwOpenMemoryProfile(abstractBytes.data(), uint32_t(abstractBytes.size())));
    ASSERT_NE(abstract, nullptr);
    struct Row {
        tnwProfile *lab;
        std::vector<uint16_t> white;
    };
    // L* 100 is 0xFF00 in version 2 and 0xFFFF in version 4; a or b of zero is 0x8000 and 0x8080.
    const Row rows[] = {{lab2.get(), {0xFF00, 0x8000, 0x8000}},
                        {lab4.get(), {0xFFFF, 0x8080, 0x8080}},
                        {abstract.get(), {0xFF00, 0x8000, 0x8000}}};
    for (const Row &row : rows) {
        TransformPtr x(tnwCreateTransform(srgb.get(), xf::kRGB8, row.lab, TNW_FORMAT_LAB_16, 1, 0));
        ASSERT_NE(x, nullptr);
        // Makes sure the white comes through a precalculated grid and not the per-pixel pipeline.
        ASSERT_NE(x->deviceLinkLut, nullptr);
        const uint8_t white[3] = {255, 255, 255};
        uint16_t out[3] = {};
        tnwApplyTransform(x.get(), white, out, 1);
        EXPECT_EQ(std::vector<uint16_t>(out, out + 3), row.white);
    }
}

} // namespace
