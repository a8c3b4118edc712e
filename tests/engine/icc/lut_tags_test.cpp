// LUT tag reader: lut16, lut8 with its Lab adjustments and grayFix, lutAtoB
// and lutBtoA with their elements, and the shapes that are refused.
#include <gtest/gtest.h>

#include <string>

#include "case_names.h"
#include "error_recorder.h"
#include "icc_builder.h"
#include "tintwell.h"

namespace {

using icc::Bytes;
using icc::LutParts;
using icc::MabParts;
using icc::ProfileBuilder;

// Four-character ICC signatures, padded with a space where the name is shorter ("RGB "). For a
// device link, pcs holds the output colour space instead of a connection space.
struct Space {
    const char *cls, *space, *pcs;
};

// Wraps one tag body in a profile and opens it. The default XYZ connection space matters: with
// "Lab " the reader also adjusts or re-encodes the tables, which would blur tests that are not
// about Lab. The opened pointer is not checked here.
icc::ProfilePtr OneLut(const char *sig, const Bytes &body, Space s = {"prtr", "RGB ", "XYZ "})
{
    return icc::Open(ProfileBuilder().Class(s.cls).Space(s.space).Pcs(s.pcs).Tag(sig, body).Build());
}

uint32_t Sig(const char *s) { return TNW_SIG(s); }

// Builds a LUT that should act as the identity. max is the top table value, so lut16 bodies use
// 65535 and lut8 bodies need 255 with 256 entries. Passing 0 points leaves the grid empty, which
// makes a gridless LUT. Tables lie channel after channel: with 4 entries, inTables[1] is the
// second entry of channel 0 and inTables[4] the first of channel 1.
LutParts Ramps(unsigned in, unsigned out, unsigned points, unsigned entries = 2, unsigned max = 65535)
{
    LutParts p;
    p.inputs = in;
    p.outputs = out;
    p.points = points;
    p.inEntries = p.outEntries = entries;
    p.inTables = icc::RampTables(in, entries, max);
    p.grid = points ? icc::IdentityGrid(in, out, points, max) : std::vector<uint16_t>{};
    p.outTables = icc::RampTables(out, entries, max);
    return p;
}

// Runs one pixel through the LUT in zero-filled 16-channel buffers, so `in` must hold no more than
// 16 values. The result is cut to the LUT's output count, which lets callers compare whole
// vectors.
std::vector<uint16_t> Apply(const tnwLUT *lut, std::vector<uint16_t> in)
{
    uint16_t a[16] = {}, b[16] = {};
    for (size_t i = 0; i < in.size(); i++)
        a[i] = in[i];
    tnwApplyLUT(lut, a, b);
    return std::vector<uint16_t>(b, b + lut->outputs);
}

class LutTags : public EngineTest {};

// The matrix takes effect only with three inputs and a matrix other than the identity. The
// four-input case carries the same 1.5 scale as the second case but must leave the flag off.
TEST_F(LutTags, Lut16ReadsTablesGridAndMatrixFlag)
{
    struct Case {
        const char *what;
        unsigned inputs;
        std::vector<double> matrix;
        bool matrixFlag;
        Space space;
    };
    const Case cases[] = {
        {"3 inputs, identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, false, {"prtr", "RGB ", "XYZ "}},
        {"3 inputs, scaled", 3, {1.5, 0, 0, 0, 1, 0, 0, 0, 1}, true, {"prtr", "RGB ", "XYZ "}},
        {"4 inputs, scaled", 4, {1.5, 0, 0, 0, 1, 0, 0, 0, 1}, false, {"prtr", "CMYK", "XYZ "}},
    };
    for (const Case &c : cases) {
        LutParts p = Ramps(c.inputs, 3, 2);
        p.matrix = c.matrix;
        auto prof = OneLut("A2B0", icc::Lut16Body(p), c.space);
        tnwLUT *lut = tnwReadLUTTag(prof.get(), Sig("A2B0"));
        ASSERT_NE(lut, nullptr) << c.what << DescribeReports(errors);
        EXPECT_EQ(bool(lut->flags & TNW_LUT_MATRIX), c.matrixFlag) << c.what;
        // Converts to s15.16 for comparison: 1.5 * 65536 = 98304.
        EXPECT_EQ(lut->matrix1.v[0].n[0], int32_t(c.matrix[0] * 65536)) << c.what;  // kept even when unused
        EXPECT_EQ(lut->flags & (TNW_LUT_CURVES_IN | TNW_LUT_CURVES_OUT), 0u) << c.what;  // ramps
        EXPECT_TRUE(lut->flags & TNW_LUT_GRID);
        EXPECT_EQ(lut->inputs, int(c.inputs));
        EXPECT_EQ(lut->gridPoints, 2);
        EXPECT_EQ(lut->inEntries, 2);
        tnwDestroyLUT(lut);
    }
    // The recorder gathers reports over the whole loop, so this one check covers all three cases.
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(LutTags, Lut16CurvesGridAndValuesRoundTrip)
{
    LutParts p = Ramps(3, 3, 3, 4);
    p.inTables[1] = 30000;  // channel 0: 0, 30000, 43690, 65535: not linear
    auto prof = OneLut("A2B0", icc::Lut16Body(p));
    tnwLUT *lut = tnwReadLUTTag(prof.get(), Sig("A2B0"));
    ASSERT_NE(lut, nullptr) << DescribeReports(errors);
    EXPECT_TRUE(lut->flags & TNW_LUT_CURVES_IN);
    EXPECT_FALSE(lut->flags & TNW_LUT_CURVES_OUT);
    EXPECT_EQ(lut->inCurves[0][1], 30000);
    // Three points on each of three axes give 27 nodes, each holding 3 outputs of 2 bytes: 162
    // bytes.
    EXPECT_EQ(lut->gridBytes, size_t(3 * 27 * 2));
    // Outputs are interleaved by node, so output o of node n is at 3 * n + o. Node 26, output 2 is
    // word 80, the last of 81.
    EXPECT_EQ(lut->grid[3 * 26 + 2], 65535);  // last node, last output
    // The identity grid with ramps gives the inputs back where channel 0's
    // curve is a ramp too (at 0 and 65535).
    std::vector<uint16_t> out = Apply(lut, {65535, 0x4000, 0});
    EXPECT_EQ(out[0], 65535);
    EXPECT_NEAR(out[1], 0x4000, 1);  // grid rounding
    EXPECT_EQ(out[2], 0);
    tnwDestroyLUT(lut);
}

TEST_F(LutTags, GridlessLut8AndLut16)
{
    auto prof = OneLut("A2B0", icc::Lut8Body(Ramps(3, 3, 0, 256, 255)));
    tnwLUT *lut = tnwReadLUTTag(prof.get(), Sig("A2B0"));
    ASSERT_NE(lut, nullptr) << DescribeReports(errors);
    EXPECT_FALSE(lut->flags & TNW_LUT_GRID);
    EXPECT_EQ(lut->grid, nullptr);
    EXPECT_EQ(lut->inEntries, 256);
    EXPECT_EQ(lut->inCurves[2][255], 0xFFFF);  // bytes become b * 257
    // Compared exactly, unlike the grid test: with no grid there is no interpolation to round the
    // values.
    EXPECT_EQ(Apply(lut, {1000, 2000, 3000}), (std::vector<uint16_t>{1000, 2000, 3000}));
    tnwDestroyLUT(lut);
}

// 8-bit tables of Lab-PCS profiles: what happens to matrix and grid.
struct Lut8LabCase {
    const char *what;
    const char *sig;
    Space space;
    // The factor undoes the gap between the two 16-bit Lab encodings: 0xFF00 * 257 / 256 = 0xFFFF.
    bool scaled;     // matrix1 x 257/256 and TNW_LUT_MATRIX
    // A grid byte b is stored as b * 256 instead of b * 257, so 0xFF becomes 0xFF00, not 0xFFFF.
    bool highBytes;  // grid values keep their high byte
};

class Lut8Lab : public EngineTest, public ::testing::WithParamInterface<Lut8LabCase> {};

TEST_P(Lut8Lab, AdjustsMatrixOrGrid)
{
    const Lut8LabCase &c = GetParam();
    LutParts p = Ramps(3, 3, 2, 256, 255);
    // A two-point identity grid holds only 0 and 255, and 0 widens to 0 either way. The middle
    // value 0x80 separates the two widenings: 0x8000 against 0x8080.
    p.grid[3] = 0x80;  // node 1, output 0
    auto prof = OneLut(c.sig, icc::Lut8Body(p), c.space);
    tnwLUT *lut = tnwReadLUTTag(prof.get(), Sig(c.sig));
    ASSERT_NE(lut, nullptr) << c.what << DescribeReports(errors);
    EXPECT_EQ(bool(lut->flags & TNW_LUT_MATRIX), c.scaled) << c.what;
    // 1.00390625 in s15.16 is 0x10100.
    EXPECT_EQ(lut->matrix1.v[1].n[1], c.scaled ? 0x10100 : 0x10000) << c.what;
    // An off-diagonal element must stay zero, since the adjustment multiplies the matrix and adds
    // nothing to it.
    EXPECT_EQ(lut->matrix1.v[0].n[1], 0) << c.what;
    EXPECT_EQ(lut->grid[3], c.highBytes ? 0x8000 : 0x8080) << c.what;
    // gridBytes counts bytes and the grid holds 16-bit words, so half of it, less one, is the
    // index of the last value.
    EXPECT_EQ(lut->grid[lut->gridBytes / 2 - 1], c.highBytes ? 0xFF00 : 0xFFFF) << c.what;
    tnwDestroyLUT(lut);
}

// The side that holds Lab decides the adjustment. Lab on the input side (B2A0, pre1) scales the
// matrix; Lab on the output side (A2B0) keeps the high bytes. The abstract profile has Lab on both
// sides and gets both, and the XYZ profile gets neither.
INSTANTIATE_TEST_SUITE_P(
    Table, Lut8Lab,
    ::testing::Values(Lut8LabCase{"RGB B2A0", "B2A0", {"prtr", "RGB ", "Lab "}, true, false},
                      Lut8LabCase{"RGB A2B0", "A2B0", {"prtr", "RGB ", "Lab "}, false, true},
                      Lut8LabCase{"RGB pre1", "pre1", {"prtr", "RGB ", "Lab "}, true, false},
                      Lut8LabCase{"Lab to Lab", "A2B0", {"abst", "Lab ", "Lab "}, true, true},
                      Lut8LabCase{"XYZ PCS", "B2A0", {"prtr", "RGB ", "XYZ "}, false, false}),
    CaseWhatName());

// grayFix: on only when it brings the Lab white closer to the device white.
TEST_F(LutTags, GrayFixIsChosenByTrial)
{
    // Grid with outputs 1 and 2 inverted: a*, b* of 0x8000 map nearer to
    // the RGB white 0xFFFF once the fix takes 128 off them.
    LutParts inverted = Ramps(3, 3, 2, 256, 255);
    // Two points on three axes make 8 nodes. Output 0 keeps its ramp; outputs 1 and 2 run
    // downwards, so a lower a* or b* input gives a higher output. On the plain identity grid the
    // fix would move 0x8000 down to 0x7F80, away from 0xFFFF, so there it stays off.
    for (size_t n = 0; n < 8; n++)
        for (size_t o = 1; o < 3; o++)
            inverted.grid[3 * n + o] = uint16_t(255 - inverted.grid[3 * n + o]);
    struct Case {
        const char *what;
        LutParts parts;
        const char *space;
        int grayFix;
    };
    // The "HSV " case uses the same inverted grid that turns the fix on for RGB. Only the missing
    // device white keeps it at 0.
    const Case cases[] = {{"identity grid", Ramps(3, 3, 2, 256, 255), "RGB ", 0},
                          {"inverted a, b", inverted, "RGB ", 1},
                          {"no known white", inverted, "HSV ", 0}};
    for (const Case &c : cases) {
        auto prof = OneLut("B2A0", icc::Lut8Body(c.parts), {"prtr", c.space, "Lab "});
        tnwLUT *lut = tnwReadLUTTag(prof.get(), Sig("B2A0"));
        ASSERT_NE(lut, nullptr) << c.what << DescribeReports(errors);
        EXPECT_EQ(lut->grayFix, c.grayFix) << c.what;
        tnwDestroyLUT(lut);
    }
    // Four outputs: the trial reads zero-filled channels, so the choice is
    // the same every time.
    LutParts cmyk = Ramps(3, 4, 2, 256, 255);
    auto prof = OneLut("B2A0", icc::Lut8Body(cmyk), {"prtr", "CMYK", "Lab "});
    // -1 marks that no read has happened yet. The test does not fix which choice is right for
    // CMYK, only that repeated reads agree with the first.
    int first = -1;
    for (int i = 0; i < 3; i++) {
        tnwLUT *lut = tnwReadLUTTag(prof.get(), Sig("B2A0"));
        ASSERT_NE(lut, nullptr) << DescribeReports(errors);
        if (first < 0)
            first = lut->grayFix;
        EXPECT_EQ(lut->grayFix, first);
        tnwDestroyLUT(lut);
    }
}

// Parts for a LUT with A curves, a two-point CLUT and B curves, but no matrix or M curves. The B
// curves are empty `curv` bodies, which ICC defines as the identity, and the A curves are explicit
// two-entry ramps. In an A-to-B LUT the A curves sit on the input side and the B curves on the
// output side, hence their counts.
MabParts AbParts(unsigned in, unsigned out)
{
    MabParts m;
    m.inputs = in;
    m.outputs = out;
    for (unsigned i = 0; i < out; i++)
        m.bCurves.push_back(icc::CurvBody({}));
    m.hasClut = true;
    for (unsigned i = 0; i < in; i++)
        m.gridPoints[i] = 2;
    m.clut = icc::IdentityGrid(in, out, 2);
    for (unsigned i = 0; i < in; i++)
        m.aCurves.push_back(icc::CurvBody({0, 65535}));
    return m;
}

// In an A-to-B LUT data runs through the A curves, CLUT, M curves, matrix and B curves. The M
// curves and matrix therefore land in the fields applied after the grid, and the PRE flags must
// stay clear.
TEST_F(LutTags, LutAtoBPlacesItsElements)
{
    MabParts m = AbParts(3, 3);
    m.hasMatrix = true;
    // Nine coefficients by rows, then three offsets. In s15.16 the 2 becomes 0x20000 and the 0.5
    // becomes 0x8000, as checked below.
    m.matrix = {2, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0, 0};
    m.mCurves = {icc::ParaBody(0, {2.0}), icc::ParaBody(0, {1.0}), icc::ParaBody(0, {1.0})};
    for (const char *pcs : {"Lab ", "XYZ "}) {
        auto prof = OneLut("A2B0", icc::MabBody("mAB ", m), {"prtr", "RGB ", pcs});
        tnwLUT *lut = tnwReadLUTTag(prof.get(), Sig("A2B0"));
        ASSERT_NE(lut, nullptr) << pcs << DescribeReports(errors);
        EXPECT_TRUE(lut->flags & TNW_LUT_GRID);
        EXPECT_TRUE(lut->flags & TNW_LUT_MATRIX_POST);
        EXPECT_EQ(lut->postMatrix.v[0].n[0], 0x20000);
        EXPECT_EQ(lut->postOffset.n[0], 0x8000);
        EXPECT_TRUE(lut->flags & TNW_LUT_CURVES_POST);
        // Parametric curves have no table of their own and are sampled to 4096 entries.
        EXPECT_EQ(lut->postEntries, 4096);
        // These A curves are plain ramps, yet the flag is set. For this tag type the presence of
        // the element counts, whereas a lut16 ramp table sets no flag.
        EXPECT_TRUE(lut->flags & TNW_LUT_CURVES_IN);   // A curves
        EXPECT_TRUE(lut->flags & TNW_LUT_CURVES_OUT);  // B curves
        EXPECT_FALSE(lut->flags & (TNW_LUT_MATRIX_PRE | TNW_LUT_CURVES_PRE | TNW_LUT_IN_V2_TO_V4));
        EXPECT_EQ(bool(lut->flags & TNW_LUT_OUT_V4_TO_V2), std::string(pcs) == "Lab ") << pcs;
        tnwDestroyLUT(lut);
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// B curves come first in a B-to-A LUT, so they become the input curves. The flags are compared
// whole, which also proves that no grid, matrix or output curves appear.
TEST_F(LutTags, LutBtoAWithOnlyBCurves)
{
    MabParts m;
    m.inputs = m.outputs = 3;
    // A `curv` with a single u8Fixed8 value is a pure gamma: 0x0200 / 256 = 2.0.
    m.bCurves = {icc::GammaCurvBody(0x0200), icc::GammaCurvBody(0x0200), icc::GammaCurvBody(0x0200)};
    auto prof = OneLut("B2A0", icc::MabBody("mBA ", m), {"prtr", "RGB ", "Lab "});
    tnwLUT *lut = tnwReadLUTTag(prof.get(), Sig("B2A0"));
    ASSERT_NE(lut, nullptr) << DescribeReports(errors);
    EXPECT_EQ(lut->flags, TNW_LUT_CURVES_IN | TNW_LUT_IN_V2_TO_V4);
    EXPECT_EQ(lut->inEntries, 4096);
    tnwDestroyLUT(lut);
}

// An abstract profile's tables hold version 4 Lab on both sides, whatever
// the header version: its device side is re-encoded as well as its PCS side.
TEST_F(LutTags, AbstractLutAtoBAndBtoAReencodeBothSides)
{
    // All four encoding flags, so that the masked comparison also catches a conversion that should
    // not be there, while the curve flags are ignored.
    constexpr uint32_t kEncodings =
        TNW_LUT_IN_V2_TO_V4 | TNW_LUT_OUT_V4_TO_V2 | TNW_LUT_IN_V4_TO_V2 | TNW_LUT_OUT_V2_TO_V4;
    MabParts m;
    m.inputs = m.outputs = 3;
    m.bCurves = {icc::CurvBody({}), icc::CurvBody({}), icc::CurvBody({})};
    struct Case {
        const char *what, *sig, *type;
        uint32_t version;
        Space space;
        uint32_t flags;
    };
    // Each side is judged by its own space: a Lab input sets IN_V2_TO_V4 and a Lab output sets
    // OUT_V4_TO_V2. The version 2 case expects the same flags as the version 4 one.
    const Case cases[] = {
        {"v4 abstract mAB", "A2B0", "mAB ", 0x04200000, {"abst", "Lab ", "Lab "},
         TNW_LUT_IN_V2_TO_V4 | TNW_LUT_OUT_V4_TO_V2},
        {"v2 abstract mAB", "A2B1", "mAB ", 0x02100000, {"abst", "Lab ", "Lab "},
         TNW_LUT_IN_V2_TO_V4 | TNW_LUT_OUT_V4_TO_V2},
        {"v4 abstract mBA", "B2A0", "mBA ", 0x04200000, {"abst", "Lab ", "Lab "},
         TNW_LUT_IN_V2_TO_V4 | TNW_LUT_OUT_V4_TO_V2},
        {"abstract Lab to XYZ", "A2B0", "mAB ", 0x04200000, {"abst", "Lab ", "XYZ "}, TNW_LUT_IN_V2_TO_V4},
        {"abstract XYZ to Lab", "A2B0", "mAB ", 0x04200000, {"abst", "XYZ ", "Lab "}, TNW_LUT_OUT_V4_TO_V2},
        // A device profile's device side is no Lab.
        {"v4 printer mAB", "A2B0", "mAB ", 0x04200000, {"prtr", "RGB ", "Lab "}, TNW_LUT_OUT_V4_TO_V2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto prof = icc::Open(ProfileBuilder()
                                  .Version(c.version)
                                  .Class(c.space.cls)
                                  .Space(c.space.space)
                                  .Pcs(c.space.pcs)
                                  .Tag(c.sig, icc::MabBody(c.type, m))
                                  .Build());
        ASSERT_NE(prof, nullptr) << DescribeReports(errors);
        tnwLUT *lut = tnwReadLUTTag(prof.get(), Sig(c.sig));
        ASSERT_NE(lut, nullptr) << DescribeReports(errors);
        EXPECT_EQ(lut->flags & kEncodings, c.flags);
        tnwDestroyLUT(lut);
    }
    // The identity curves and the two re-encodings give back v2 white, gray
    // and black codes.
    auto prof = icc::Open(
        ProfileBuilder().Version(0x04200000).Class("abst").Space("Lab ").Pcs("Lab ").Tag("A2B0", icc::MabBody("mAB ", m)).Build());
    tnwLUT *lut = tnwReadLUTTag(prof.get(), Sig("A2B0"));
    ASSERT_NE(lut, nullptr);
    // Traced for white: 0xFF00 * 257 / 256 = 0xFFFF on the way in, and back to 0xFF00 on the way
    // out. The gray L of 0x7F80 gives 32767.5, and rounding it either way still returns 0x7F80.
    for (std::vector<uint16_t> v : {std::vector<uint16_t>{0xFF00, 0x8000, 0x8000}, {0x7F80, 0x8000, 0x8000},
                                    {0, 0x0100, 0xFE00}}) {
        EXPECT_EQ(Apply(lut, v), v) << v[0] << "," << v[1] << "," << v[2];
    }
    tnwDestroyLUT(lut);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(LutTags, MixedLengthCurveSetsShareTheLongestCount)
{
    MabParts m = AbParts(3, 3);
    // One set with 2 entries, a parametric curve and 17 entries. All channels share a single
    // inEntries, so the shorter tables are resampled to the 4096 of the parametric one.
    m.aCurves = {icc::CurvBody({0, 65535}), icc::ParaBody(0, {1.0}), icc::CurvBody(icc::RampTables(1, 17))};
    auto prof = OneLut("A2B0", icc::MabBody("mAB ", m));
    tnwLUT *lut = tnwReadLUTTag(prof.get(), Sig("A2B0"));
    ASSERT_NE(lut, nullptr) << DescribeReports(errors);
    EXPECT_EQ(lut->inEntries, 4096);
    EXPECT_EQ(lut->inCurves[0][4095], 65535);
    // An exact ramp gives 2048 / 4095 * 65535 = 32775.5. The tolerance covers rounding in the 17
    // stored points and in the resampling.
    EXPECT_NEAR(lut->inCurves[2][2048], 32776, 2);  // the 17-point ramp resampled
    tnwDestroyLUT(lut);
}

TEST_F(LutTags, NoSeekAfterTheLastCurveOfASet)
{
    // A curve set whose last curve ends 2 bytes short of a 4-byte boundary
    // at the very end of the profile: seeking on after it would fail.
    MabParts m;
    m.inputs = m.outputs = 3;
    // Each body takes 8 bytes of type header, 4 of count and 3 * 2 of entries: 18 bytes, padded to
    // 20. The distinct middle entries tell the curves apart.
    m.aCurves = {icc::CurvBody({0, 1, 65535}), icc::CurvBody({0, 2, 65535}), icc::CurvBody({0, 3, 65535})};
    Bytes body = icc::MabBody("mBA ", m);
    Bytes bytes = ProfileBuilder().Class("prtr").Space("RGB ").Pcs("XYZ ").Tag("B2A0", body).Build();
    ASSERT_EQ(bytes.size() % 4, 0u);
    // The last curve ends in 65535, so a zero final byte proves that the padding is there to be
    // cut.
    ASSERT_EQ(bytes[bytes.size() - 1], 0);
    bytes.resize(bytes.size() - 2);
    // Shortens the tag by the two bytes removed, or it would reach past the end of the data. The
    // size field follows the 128-byte header, the 4-byte tag count, and the entry's signature and
    // offset.
    icc::PutU32(bytes, 128 + 4 + 8, icc::GetU32(bytes, 128 + 4 + 8) - 2);
    auto prof = icc::Open(bytes);
    tnwLUT *lut = tnwReadLUTTag(prof.get(), Sig("B2A0"));
    ASSERT_NE(lut, nullptr) << DescribeReports(errors);
    // The A curves of a B-to-A LUT are its output curves. Reading 3 here shows that the third
    // curve, the one at the cut end, was really loaded.
    EXPECT_EQ(lut->outCurves[2][1], 3);
    tnwDestroyLUT(lut);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// A device link has no connection space, so the reader has to match the four outputs against the
// CMYK in the PCS field.
TEST_F(LutTags, DeviceLinkOutputsAreThePcsFieldsSpace)
{
    MabParts m = AbParts(3, 4);
    auto prof = OneLut("A2B0", icc::MabBody("mAB ", m), {"link", "RGB ", "CMYK"});
    tnwLUT *lut = tnwReadLUTTag(prof.get(), Sig("A2B0"));
    ASSERT_NE(lut, nullptr) << DescribeReports(errors);
    EXPECT_EQ(lut->outputs, 4);
    tnwDestroyLUT(lut);
}

struct RefusedLut {
    const char *what;
    const char *sig;
    // A function rather than ready bytes, so the body is built when its test runs and not while
    // the table is being registered.
    std::function<Bytes()> body;
    Space space;
    const char *report;  // fragment
};

class LutRefused : public EngineTest, public ::testing::WithParamInterface<RefusedLut> {};

TEST_P(LutRefused, GivesNullWithAReport)
{
    const RefusedLut &c = GetParam();
    auto prof = OneLut(c.sig, c.body(), c.space);
    // The profile itself must open, so that the null below comes from the tag reader and not from
    // a failed open.
    ASSERT_TRUE(prof);
    EXPECT_EQ(tnwReadLUTTag(prof.get(), Sig(c.sig)), nullptr) << c.what;
    EXPECT_TRUE(errors.SawFragment(c.report)) << c.what << "\n" << DescribeReports(errors);
}

const Space kRGB = {"prtr", "RGB ", "XYZ "};

// Changes the point count of one axis and leaves the CLUT data as it was. The parts are taken by
// value, so the caller's copy stays unchanged. dim is a zero-based input channel.
Bytes WithClutPoints(MabParts m, int dim, uint8_t points)
{
    m.gridPoints[size_t(dim)] = points;
    return icc::MabBody("mAB ", m);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LutRefused,
    ::testing::Values(
        RefusedLut{"curv type", "A2B0", [] { return icc::CurvBody({}); }, kRGB, "Bad tag signature 63757276 found."},
        RefusedLut{"precision 3", "A2B0", [] {
                       MabParts m = AbParts(3, 3);
                       // ICC defines 1 and 2 here, the number of bytes in each CLUT value.
                       m.precision = 3;
                       return icc::MabBody("mAB ", m);
                   }, kRGB, "Unknow precission of '3'"},
        RefusedLut{"grid points differ", "A2B0", [] { return WithClutPoints(AbParts(3, 3), 2, 3); }, kRGB,
                   "different sizes"},
        RefusedLut{"1-point CLUT", "A2B0", [] {
                       MabParts m = AbParts(3, 3);
                       m.gridPoints = {1, 1, 1};
                       // The CLUT is rebuilt to match the single point, so the refusal is about
                       // the point count and not about missing data.
                       m.clut = icc::IdentityGrid(3, 3, 1);
                       return icc::MabBody("mAB ", m);
                   }, kRGB, "Unsupported grid of 1 points"},
        RefusedLut{"2-input grid", "A2B0", [] { return icc::Lut16Body(Ramps(2, 3, 2)); }, {"prtr", "2CLR", "XYZ "},
                   "Unsupported restoration (2 channels)"},
        RefusedLut{"A2B0 inputs not the space's", "A2B0", [] { return icc::Lut16Body(Ramps(4, 3, 2)); }, kRGB,
                   "of 4 inputs and 3 outputs does not fit"},
        RefusedLut{"B2A0 outputs not the space's", "B2A0", [] { return icc::Lut16Body(Ramps(3, 3, 2)); },
                   {"prtr", "CMYK", "Lab "}, "of 3 inputs and 3 outputs does not fit"},
        RefusedLut{"gamt of 3 outputs", "gamt", [] { return icc::Lut16Body(Ramps(3, 3, 2)); }, kRGB, "does not fit"},
        RefusedLut{"pre0 of 4 inputs", "pre0", [] { return icc::Lut16Body(Ramps(4, 3, 2)); }, {"prtr", "CMYK", "Lab "},
                   "does not fit"},
        RefusedLut{"17 channels", "D2B0", [] { return icc::Lut16Body(Ramps(17, 3, 0)); }, kRGB, "of 17 inputs"},
        RefusedLut{"lut16 one-entry output tables", "A2B0", [] {
                       LutParts p = Ramps(3, 3, 2);
                       p.outEntries = 1;
                       // One value for each of the three outputs, keeping the table size in step
                       // with outEntries so that only the entry count is at fault.
                       p.outTables = {0, 0, 0};
                       return icc::Lut16Body(p);
                   }, kRGB, "Unsupported curve of 1 entries"},
        RefusedLut{"grid of 9 inputs", "D2B0", [] { return icc::Lut16Body(Ramps(9, 3, 2)); }, kRGB,
                   "Unsupported restoration (9 channels)"},
        RefusedLut{"gridless with more outputs", "A2B0", [] {
                       // Only a CLUT can change the number of channels; curves alone map each
                       // channel to itself, so one input cannot feed three outputs.
                       MabParts m;
                       m.inputs = 1;
                       m.outputs = 3;
                       m.bCurves = {icc::CurvBody({}), icc::CurvBody({}), icc::CurvBody({})};
                       return icc::MabBody("mAB ", m);
                   }, {"prtr", "GRAY", "XYZ "}, "cannot give 3 outputs from 1 inputs"},
        RefusedLut{"matrix on one channel", "A2B0", [] {
                       MabParts m;
                       m.inputs = 1;
                       m.outputs = 1;
                       // The matrix is 3 by 3 and needs three channels. The link from GRAY to GRAY
                       // makes the one-channel counts agree with the profile, leaving the matrix
                       // as the reason for refusal.
                       m.hasMatrix = true;
                       return icc::MabBody("mAB ", m);
                   }, {"link", "GRAY", "GRAY"}, "does not fit"},
        RefusedLut{"element outside the tag", "A2B0", [] {
                       Bytes b = icc::MabBody("mAB ", AbParts(3, 3));
                       // The element offsets start at byte 12, in the order B, matrix, M, CLUT, A,
                       // four bytes each, so the CLUT offset is at 24. The new value, 1 MiB, is
                       // far past the end of this small tag.
                       icc::PutU32(b, 12 + 12, 0x00100000u);  // CLUT offset
                       return b;
                   }, kRGB, "element outside it"},
        RefusedLut{"bad curve in a set", "A2B0", [] {
                       MabParts m = AbParts(3, 3);
                       // Only the second curve is bad, as ICC defines parametric types 0 to 4. One
                       // unreadable curve must refuse the whole LUT.
                       m.aCurves[1] = icc::ParaBody(7, {1});
                       return icc::MabBody("mAB ", m);
                   }, kRGB, "Unknown parametric curve type '7' found."},
        RefusedLut{"cut grid", "A2B0", [] {
                       Bytes b = icc::Lut16Body(Ramps(3, 3, 2));
                       // The output tables at the end take 3 * 2 * 2 = 12 bytes, so cutting 20
                       // also removes the last 8 bytes of the 48-byte grid.
                       b.resize(b.size() - 20);
                       return b;
                   }, kRGB, "is too small"}),
    CaseWhatName());

} // namespace
