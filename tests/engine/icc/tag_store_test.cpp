// Tag store: adding tags, replacing them, the directory limit, LUT tables as
// anonymous blocks, copies independent of the caller, and read-back of added
// tags through the readers (also on profiles opened from a stream).
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "error_recorder.h"
#include "icc_builder.h"
#include "icc/profile.h"
#include "icc/profile_reader.h"
#include "icc/tag_store.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

// Adds tags to profiles in memory and reads them back through the ordinary readers, checking entry
// count, order and sizes as well as the data. BuiltProfile supplies an empty profile and discards
// it, with what was stored in it, when the test ends. Most tests follow the same order: add the
// caller's object, change or free it, then read, so that a store keeping the caller's pointer
// would show. Several look into the directory itself, where a LUT takes one named entry plus
// entries with signature 0 for its tables. Later tests open a stream first and let added copies
// take over from its tags.
struct BuiltProfile {
    tnwProfile *p = _tnwNewProfile();
    ~BuiltProfile() { _tnwDiscardProfile(p); }
};

// Makes a LUT with three inputs and three outputs that the caller must destroy. The two switches
// decide how many tables hang off it, and so how many directory entries it takes when stored:
// eight with both, one with neither.
tnwLUT *ThreeByThreeLUT(bool curves, bool grid)
{
    tnwLUT *lut = tnwAllocLUT();
    lut->inputs = lut->outputs = 3;
    if (grid) {
        tnwAttachLUTGrid(lut, 2, 3, 3);
        // gridBytes counts bytes while the grid holds 16-bit values, hence the halving. Two points
        // per axis with three inputs and three outputs make 24 values, 0 to 23000, each different,
        // so a misplaced node changes the output.
        for (size_t i = 0; i < lut->gridBytes / 2; i++)
            lut->grid[i] = uint16_t(i * 1000);
    }
    if (curves) {
        tnwGammaTable *c = tnwNewGammaFromExponent(256, 2.2);
        // One table serves all three channels. It is destroyed once, right after attaching, and
        // the LUT is used later, so the LUT must hold its own copies by then.
        tnwGammaTable *set[3] = {c, c, c};
        tnwAttachLUTCurves(lut, set, TNW_LUT_SET_IN);
        tnwAttachLUTCurves(lut, set, TNW_LUT_SET_OUT);
        tnwDestroyGamma(c);
    }
    return lut;
}

class TagStore : public EngineTest {};

TEST_F(TagStore, ReplacingKeepsOneEntryInItsPlace)
{
    BuiltProfile b;
    // The cprt tag goes in between on purpose: if replacing meant removing and appending, desc
    // would end up at index 1 instead of 0.
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("desc"), "first"), 1);
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("cprt"), "c"), 1);
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("desc"), "second text"), 1);
    EXPECT_EQ(tnwCountTags(b.p), 2);
    EXPECT_EQ(tnwTagSignatureAt(b.p, 0), TNW_SIG("desc"));
    EXPECT_EQ(b.p->tagSizes[0], 12u);  // the text and its NUL
    char text[512];
    // The return value counts the terminator: eleven characters of "second text" and a NUL.
    EXPECT_EQ(tnwReadTextTag(b.p, TNW_SIG("desc"), text), 12);
    EXPECT_STREQ(text, "second text");
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(TagStore, EmptyTextIsAOneByteCopy)
{
    BuiltProfile b;
    // An empty string is still data: its NUL is stored, giving a size of 1 and not a refused tag.
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("targ"), ""), 1);
    EXPECT_EQ(b.p->tagSizes[0], 1u);
}

TEST_F(TagStore, DirectoryTakes99ThenReportsButStillReplaces)
{
    BuiltProfile b;
    // The signatures run upward from 0x41000000, so none repeats and each store takes a new entry
    // until 99 are used.
    for (int i = 0; i < 99; i++)
        ASSERT_EQ(_tnwStoreTextTag(b.p, 0x41000000u + uint32_t(i), "t"), 1) << i;
    EXPECT_TRUE(errors.Empty());
    EXPECT_EQ(tnwAddTag(b.p, TNW_SIG("desc"), "one too many"), 0);
    // The number in the message is the count the directory would have reached, 99 + 1, not the
    // count it holds.
    EXPECT_EQ(errors.Last(), "Too many tags (100)");
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
    EXPECT_EQ(tnwCountTags(b.p), 99);
    // Signature 0x41000005 is among those already stored. Replacing needs no new entry, so it
    // works in a full directory and the count stays at 99.
    EXPECT_EQ(_tnwStoreTextTag(b.p, 0x41000005u, "replaced"), 1);
    EXPECT_EQ(tnwCountTags(b.p), 99);
}

TEST_F(TagStore, UnsupportedSignaturesAreReported)
{
    BuiltProfile b;
    tnwMatrix3 m = {};
    // None of these signatures can be added, so the zero matrix is just a valid pointer to pass. A
    // refusal must return 0, name the signature in hex and leave the directory empty.
    for (const char *sig : {"chad", "lumi", "tech", "meas"}) {
        errors.Clear();
        uint32_t s = TNW_SIG(sig);
        EXPECT_EQ(tnwAddTag(b.p, s, &m), 0) << sig;
        char expected[64];
        std::snprintf(expected, sizeof expected, "tnwAddTag: Tag '%x' is unsupported", unsigned(s));
        EXPECT_EQ(errors.Last(), expected);
    }
    EXPECT_EQ(tnwCountTags(b.p), 0);
}

TEST_F(TagStore, LutTablesBecomeAnonymousBlocks)
{
    BuiltProfile b;
    tnwLUT *full = ThreeByThreeLUT(true, true);
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("A2B0"), full), 1);
    EXPECT_EQ(tnwCountTags(b.p), 8);  // the tag, 3 + 3 curves, the grid
    // The tag takes its place first; its tables follow it.
    EXPECT_EQ(tnwTagSignatureAt(b.p, 0), TNW_SIG("A2B0"));
    int anonymous = 0;
    for (int i = 1; i < tnwCountTags(b.p); i++)
        anonymous += tnwTagSignatureAt(b.p, i) == 0;
    EXPECT_EQ(anonymous, 7);
    EXPECT_TRUE(tnwHasTag(b.p, TNW_SIG("A2B0")));
    EXPECT_FALSE(tnwHasTag(b.p, 0));

    tnwLUT *bare = tnwAllocLUT();
    bare->inputs = bare->outputs = 3;
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("B2A0"), bare), 1);
    EXPECT_EQ(tnwCountTags(b.p), 9);
    EXPECT_EQ(tnwTagSignatureAt(b.p, 8), TNW_SIG("B2A0"));

    // Replacing frees the old blocks: the new tables take their entries.
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("A2B0"), full), 1);
    EXPECT_EQ(tnwCountTags(b.p), 9);
    EXPECT_EQ(tnwTagSignatureAt(b.p, 0), TNW_SIG("A2B0"));  // its place kept
    EXPECT_EQ(tnwTagSignatureAt(b.p, 1), TNW_SIG("B2A0"));
    tnwDestroyLUT(full);
    tnwDestroyLUT(bare);
}

TEST_F(TagStore, StoredLutIsIndependentOfTheCallersTables)
{
    BuiltProfile b;
    tnwLUT *lut = ThreeByThreeLUT(true, true);
    uint16_t in[16] = {0x4000, 0x8000, 0xC000}, expected[16] = {}, got[16] = {};
    // The reference output is taken before the LUT is stored and overwritten. The arrays have 16
    // slots, but just the first three carry channels.
    tnwApplyLUT(lut, in, expected);
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("A2B1"), lut), 1);
    // Scribble over and free everything the caller owned.
    for (size_t i = 0; i < lut->gridBytes / 2; i++)
        lut->grid[i] = 0xFFFF;
    // Also damages an input curve, so a copy that duplicated the grid but shared the curves would
    // be noticed.
    lut->inCurves[0][100] = 0;
    tnwDestroyLUT(lut);

    tnwLUT *back = tnwReadLUTTag(b.p, TNW_SIG("A2B1"));
    ASSERT_NE(back, nullptr);
    tnwApplyLUT(back, in, got);
    // Equality is exact: the copy holds the same table values and must run the same arithmetic.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(got[i], expected[i]) << i;
    tnwDestroyLUT(back);
}

TEST_F(TagStore, StoredCopyOfAn8BitLutRunsTheSame16BitPath)
{
    BuiltProfile b;
    tnwLUT *lut = ThreeByThreeLUT(true, true);
    // Inputs of the b * 257 form: the 8-bit and the 16-bit tetrahedral
    // routines give the same bits on them.
    uint16_t in[16] = {0x1212, 0x8080, 0xEEEE}, before[16] = {}, after[16] = {};
    // Preparing must come before the reference run, so that the expected values come from the LUT
    // in its 8-bit form, and before storing, so that the store meets a LUT with 8-bit data
    // attached. As an example of the inputs, 0x12 * 257 = 0x1212.
    ASSERT_NE(tnwPrepareLUT8Bit(lut), nullptr);
    tnwApplyLUT(lut, in, before);
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("A2B0"), lut), 1);
    tnwDestroyLUT(lut);
    tnwLUT *back = tnwReadLUTTag(b.p, TNW_SIG("A2B0"));
    ASSERT_NE(back, nullptr);
    // The 8-bit tables are not part of the stored copy, so the LUT read back has none and takes
    // the 16-bit route.
    EXPECT_EQ(back->gridParams.grid8, nullptr);
    EXPECT_TRUE(back->flags & TNW_LUT_CURVES_IN);  // the folded curves come back
    tnwApplyLUT(back, in, after);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(after[i], before[i]) << i;
    tnwDestroyLUT(back);
}

TEST_F(TagStore, CurvesListsSequencesAndDatesReadBack)
{
    BuiltProfile b;
    tnwGammaTable *curve = tnwNewGammaFromExponent(1024, 1.8);
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("kTRC"), curve), 1);
    // Changes the caller's curve after adding it. Entry 500 of 1024 at exponent 1.8 is about
    // 18,000, so reading a zero back would mean the table is shared.
    curve->entries[500] = 0;
    tnwGammaTable *back = tnwReadToneCurveTag(b.p, TNW_SIG("kTRC"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->n, 1024);
    EXPECT_NE(back->entries[500], 0);
    EXPECT_EQ(back->recipe.type, curve->recipe.type);
    tnwDestroyGamma(back);
    tnwDestroyGamma(curve);

    tnwNamedColorList *list = tnwCreateNamedColorList(2);
    // Fills the second entry, not the first, so a copy that stopped after the header or after one
    // element would lose the name.
    std::strcpy(list->entries[1].name, "Magenta");
    list->entries[1].pcs[1] = 77;
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("clot"), list), 1);
    tnwDestroyNamedColorList(list);
    tnwNamedColorList *colorants = tnwLoadColorantTable(b.p, TNW_SIG("clot"));
    ASSERT_NE(colorants, nullptr);
    EXPECT_EQ(colorants->count, 2);
    // The list read back has room for exactly the entries it holds.
    EXPECT_EQ(colorants->capacity, 2);
    EXPECT_STREQ(colorants->entries[1].name, "Magenta");
    EXPECT_EQ(colorants->entries[1].pcs[1], 77);
    tnwDestroyNamedColorList(colorants);

    // The sequence gets the same treatment: data in the last entry, the original freed before
    // reading. The technology signature is four characters long, counting its trailing space.
    tnwProfileSequence *seq = tnwNewProfileSequence(2);
    seq->entries[1].technology = TNW_SIG("CRT ");
    std::strcpy(seq->entries[1].model, "model two");
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("pseq"), seq), 1);
    tnwFreeProfileSequence(seq);
    tnwProfileSequence *seqBack = tnwReadProfileSequence(b.p);
    ASSERT_NE(seqBack, nullptr);
    EXPECT_EQ(seqBack->count, 2);
    EXPECT_EQ(seqBack->entries[1].technology, TNW_SIG("CRT "));
    EXPECT_STREQ(seqBack->entries[1].model, "model two");
    tnwFreeProfileSequence(seqBack);

    struct tm date = {};
    // tm_year counts from 1900, so 99 means 1999. The date is stored from a struct tm and read
    // back into another.
    date.tm_year = 99;
    date.tm_mday = 3;
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("calt"), &date), 1);
    struct tm dateBack;
    ASSERT_EQ(tnwReadCalibrationDateTime(&dateBack, b.p), 1);
    EXPECT_EQ(dateBack.tm_year, 99);
    EXPECT_EQ(dateBack.tm_mday, 3);

    tnwPrimaryChromaticities primaries = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    // The chromaticities are checked for acceptance alone: the add returns 1 and nothing is
    // reported.
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("chrm"), &primaries), 1);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(TagStore, MediaWhiteFollowsTheAddedTagButColorantsDoNot)
{
    BuiltProfile b;
    // The class has to be set before the white point goes in, because the matrix derived from wtpt
    // depends on it: a display profile without chad gets Bradford.
    tnwSetProfileClass(b.p, TNW_CLASS_DISPLAY);
    tnwXYZ d65 = {0.9505, 1.0, 1.089}, white;
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("rXYZ"), &d65), 1);
    tnwGetMediaWhitePoint(&white, b.p);
    EXPECT_EQ(white.X, 0.0);  // untouched: nothing derived yet
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("wtpt"), &d65), 1);
    tnwGetMediaWhitePoint(&white, b.p);
    // 1.089 has no exact s15.16 form, so exact equality shows that the added white was kept as
    // doubles and not rounded to the file's number format.
    EXPECT_EQ(white.Z, 1.089);
    EXPECT_NE(b.p->adaptationMatrix.v[2].n[2], 1.0);  // Bradford from D50 to D65
}

// A profile opened from a stream reads what was added from the added copy:
// the stream's old tag is no longer what the readers see.
TEST_F(TagStore, OpenedProfilesReadAddedTagsFromTheirCopies)
{
    icc::ProfileBuilder builder;
    builder.Class("prtr").Tag("wtpt", icc::XYZBody(0.9642, 1.0, 0.8249)).Tag("desc", icc::TextBody("from file"))
        .Tag("kTRC", icc::CurvBody({0, 65535}));
    auto p = icc::Open(builder.Build());
    ASSERT_TRUE(p);
    // Values far from the white in the stream, so the media point read next can have come from
    // nowhere but the added copy.
    tnwXYZ a = {0.5, 0.6, 0.7}, white;
    ASSERT_EQ(tnwAddTag(p.get(), TNW_SIG("wtpt"), &a), 1);
    tnwGetMediaWhitePoint(&white, p.get());
    EXPECT_EQ(white.X, 0.5);
    ASSERT_EQ(tnwAddTag(p.get(), TNW_SIG("desc"), "added"), 1);
    char text[512];
    EXPECT_EQ(tnwReadTextTag(p.get(), TNW_SIG("desc"), text), 6);
    EXPECT_STREQ(text, "added");
    // Both added tags took over the entries of their namesakes, and kTRC was left alone, so there
    // are still three.
    EXPECT_EQ(tnwCountTags(p.get()), 3);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// Adding a media tag to an opened version 4 profile derives the points again
// with the chad still in its stream: an added D50 white under a D65-to-D50
// Bradford chad is D65 again, and the stream's black point comes along.
TEST_F(TagStore, AddedMediaWhiteOfVersion4GoesThroughTheStreamsChad)
{
    const std::vector<double> bradfordD65toD50 = {1.0478112, 0.0228866, -0.0501270, 0.0295424, 0.9904844,
                                                  -0.0170491, -0.0092345, 0.0150436, 0.7521316};
    icc::ProfileBuilder builder;
    // The stream's own white is 0.5 in each component, which no expected value below matches, so a
    // stale white point would fail the test.
    builder.Class("mntr").Version(0x04200000).Tag("wtpt", icc::XYZBody(0.5, 0.5, 0.5))
        .Tag("bkpt", icc::XYZBody(0, 0, 0)).Tag("chad", icc::Sf32Body(bradfordD65toD50));
    auto p = icc::Open(builder.Build());
    ASSERT_TRUE(p);
    // The points are derived by undoing the chad matrix. That matrix takes D65 to D50, so its
    // inverse takes the D50 added here back to D65.
    tnwXYZ d50 = *tnwD50WhiteXYZ(), white, black;
    ASSERT_EQ(tnwAddTag(p.get(), TNW_SIG("wtpt"), &d50), 1);
    tnwGetMediaWhitePoint(&white, p.get());
    // Lindbloom's D65 for his matrix; his D50 differs from ours by 3e-4.
    EXPECT_NEAR(white.X, 0.95047, 5e-4);
    EXPECT_NEAR(white.Y, 1.0, 5e-4);
    EXPECT_NEAR(white.Z, 1.08883, 5e-4);
    tnwGetMediaBlackPoint(&black, p.get());
    // Black at zero stays zero under any matrix, so this holds whichever way the chad is applied,
    // as long as the point is derived from the stream's tag.
    EXPECT_EQ(black.Y, 0.0);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// A reader that meets a copy of another kind refuses it instead of taking
// its bytes for a different form.
TEST_F(TagStore, ReadersCheckTheKindOfACopy)
{
    BuiltProfile b;
    // Stores a string under a signature that normally holds a LUT. The reader has to go by the
    // kind recorded for the copy, not by the signature asked for.
    ASSERT_NE(_tnwStoreTextTag(b.p, TNW_SIG("A2B0"), "not a LUT"), 0);
    EXPECT_EQ(tnwReadLUTTag(b.p, TNW_SIG("A2B0")), nullptr);
    EXPECT_EQ(errors.Last(), "Tag '41324230' holds data of another kind");
    errors.Clear();
    EXPECT_EQ(tnwReadToneCurveTag(b.p, TNW_SIG("A2B0")), nullptr);
    EXPECT_EQ(tnwLoadColorantTable(b.p, TNW_SIG("A2B0")), nullptr);
    // One report from the curve reader and one from the colorant reader, since the list was
    // cleared after the LUT attempt.
    EXPECT_EQ(errors.Count(), 2u);
    // A plain block of a fixed form's size is taken as that form.
    tnwXYZ xyz = {0.1, 0.2, 0.3}, out;
    ASSERT_NE(_tnwStoreTag(b.p, TNW_SIG("gXYZ"), sizeof xyz, &xyz), nullptr);
    EXPECT_GT(ReadXYZTag(b.p, TNW_SIG("gXYZ"), &out, 1), 0);
    EXPECT_EQ(out.Z, 0.3);
}

TEST_F(TagStore, OwnedBlocksNeedDataAndSize)
{
    BuiltProfile b;
    int x = 5;
    // A null pointer or a size of zero gives null and takes no entry. The valid call afterwards
    // returns the address of the copy and files it under signature 0, like the tables of a LUT.
    EXPECT_EQ(StoreOwnedBlock(b.p, nullptr, 4), nullptr);
    EXPECT_EQ(StoreOwnedBlock(b.p, &x, 0), nullptr);
    EXPECT_EQ(tnwCountTags(b.p), 0);
    void *copy = StoreOwnedBlock(b.p, &x, sizeof x);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*static_cast<int *>(copy), 5);
    EXPECT_EQ(tnwTagSignatureAt(b.p, 0), 0u);
}

TEST_F(TagStore, FullDirectoryPartWayThroughALutLeavesNoTrace)
{
    BuiltProfile b;
    // Leaves 4 of the 99 entries free while the LUT needs 8, so the tag and its first tables still
    // fit and the failure comes part way through.
    for (int i = 0; i < 95; i++)
        ASSERT_EQ(_tnwStoreTextTag(b.p, 0x41000000u + uint32_t(i), "t"), 1);
    tnwLUT *lut = ThreeByThreeLUT(true, true);  // needs 8 entries
    EXPECT_EQ(tnwAddTag(b.p, TNW_SIG("A2B0"), lut), 0);
    EXPECT_EQ(errors.Last(), "Too many tags (100)");
    // The count is back at 95: the entries taken before the failure were given up, the tag's own
    // included.
    EXPECT_EQ(tnwCountTags(b.p), 95);
    EXPECT_FALSE(tnwHasTag(b.p, TNW_SIG("A2B0")));
    tnwDestroyLUT(lut);
}

// A lutBtoA LUT has pre-grid curves as well: the stored copy owns them too.
TEST_F(TagStore, StoredCopyOwnsPreAndPostCurves)
{
    icc::MabParts m;
    m.inputs = m.outputs = 3;
    for (int i = 0; i < 3; i++) {
        // Each curve stage has a different shape: exponent 1.5 (0x0180 is 1 + 128 / 256), exponent
        // 2, and a three-point table. Swapping or dropping a stage would change the output.
        m.bCurves.push_back(icc::GammaCurvBody(0x0180));
        m.mCurves.push_back(icc::ParaBody(0, {2.0}));
        m.aCurves.push_back(icc::CurvBody({0, 20000, 65535}));
    }
    m.hasMatrix = true;
    // Nine matrix coefficients followed by three offsets: the first channel is halved and raised
    // by 0.1, the others pass unchanged.
    m.matrix = {0.5, 0, 0, 0, 1, 0, 0, 0, 1, 0.1, 0, 0};
    m.hasClut = true;
    m.gridPoints = {3, 3, 3};
    m.clut = icc::IdentityGrid(3, 3, 3);
    auto p = icc::Open(icc::ProfileBuilder().Class("prtr").Space("RGB ").Pcs("XYZ ")
                           .Tag("B2A0", icc::MabBody("mBA ", m)).Build());
    tnwLUT *lut = tnwReadLUTTag(p.get(), TNW_SIG("B2A0"));
    ASSERT_NE(lut, nullptr) << DescribeReports(errors);
    // The test is pointless unless the LUT read from the stream has pre-grid curves, so it stops
    // here if the flag is missing.
    ASSERT_TRUE(lut->flags & TNW_LUT_CURVES_PRE);
    uint16_t in[16] = {0x3000, 0x9000, 0xF000}, expected[16] = {}, got[16] = {};
    tnwApplyLUT(lut, in, expected);
    // Stores the LUT into the profile it was read from. It replaces the stream's B2A0 entry, so
    // the second read comes from the copy, after the caller's LUT is gone.
    ASSERT_EQ(tnwAddTag(p.get(), TNW_SIG("B2A0"), lut), 1);
    EXPECT_EQ(tnwCountTags(p.get()), 1 + 3 + 3 + 3 + 1);  // the tag, in, out, pre curves, grid
    tnwDestroyLUT(lut);
    tnwLUT *back = tnwReadLUTTag(p.get(), TNW_SIG("B2A0"));
    ASSERT_NE(back, nullptr);
    tnwApplyLUT(back, in, got);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(got[i], expected[i]) << i;
    tnwDestroyLUT(back);
}

// Each replacement of a LUT tag gives its old tables' entries back, so a
// profile edited any number of times still has room for more tags, and what
// is read back and saved is the last LUT.
TEST_F(TagStore, ReplacingALutManyTimesTakesNoMoreEntriesThanOnce)
{
    BuiltProfile b;
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("desc"), "edited"), 1);
    tnwLUT *lut = ThreeByThreeLUT(true, true);
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("A2B0"), lut), 1);
    const int once = tnwCountTags(b.p);
    EXPECT_EQ(once, 9);
    for (int round = 1; round <= 30; round++) {
        lut->grid[0] = uint16_t(round * 100);
        ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("A2B0"), lut), 1) << round;
        ASSERT_EQ(tnwCountTags(b.p), once) << round;
    }
    EXPECT_EQ(tnwAddTag(b.p, TNW_SIG("cprt"), "still room"), 1);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);

    tnwLUT *back = tnwReadLUTTag(b.p, TNW_SIG("A2B0"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->grid[0], 3000);
    EXPECT_EQ(back->grid[1], lut->grid[1]);
    tnwDestroyLUT(back);
    tnwDestroyLUT(lut);

    uint32_t size = 0;
    ASSERT_EQ(tnwWriteProfileToMemory(b.p, nullptr, &size), 1);
    icc::Bytes bytes(size);
    ASSERT_EQ(tnwWriteProfileToMemory(b.p, bytes.data(), &size), 1);
    EXPECT_EQ(icc::GetU32(bytes, 128), 3u);  // desc, A2B0, cprt: no anonymous entry listed
}

// The old tables leave the directory before the new ones are stored: a
// replacement fits a nearly full directory, and one that still does not fit
// leaves the old LUT whole.
TEST_F(TagStore, ReplacementInAFullDirectoryReusesTheOldEntries)
{
    BuiltProfile b;
    tnwLUT *full = ThreeByThreeLUT(true, true);
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("A2B0"), full), 1);
    for (int i = 0; i < 91; i++)
        ASSERT_EQ(_tnwStoreTextTag(b.p, 0x41000000u + uint32_t(i), "t"), 1) << i;
    ASSERT_EQ(tnwCountTags(b.p), 99);
    full->grid[0] = 4321;
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("A2B0"), full), 1) << DescribeReports(errors);
    EXPECT_EQ(tnwCountTags(b.p), 99);

    // A bare LUT in place of the full one, then the full one cannot come
    // back once its entries are taken.
    tnwLUT *bare = tnwAllocLUT();
    bare->inputs = bare->outputs = 3;
    ASSERT_EQ(tnwAddTag(b.p, TNW_SIG("A2B0"), bare), 1);
    EXPECT_EQ(tnwCountTags(b.p), 92);
    for (int i = 91; i < 98; i++)
        ASSERT_EQ(_tnwStoreTextTag(b.p, 0x41000000u + uint32_t(i), "t"), 1) << i;
    ASSERT_EQ(tnwCountTags(b.p), 99);
    errors.Clear();
    EXPECT_EQ(tnwAddTag(b.p, TNW_SIG("A2B0"), full), 0);
    EXPECT_EQ(errors.Last(), "Too many tags (100)");
    EXPECT_EQ(tnwCountTags(b.p), 99);
    tnwLUT *back = tnwReadLUTTag(b.p, TNW_SIG("A2B0"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->grid, nullptr);
    tnwDestroyLUT(back);

    // The same failure with a full LUT in place keeps its tables.
    BuiltProfile c;
    ASSERT_EQ(tnwAddTag(c.p, TNW_SIG("A2B0"), full), 1);
    for (int i = 0; i < 91; i++)
        ASSERT_EQ(_tnwStoreTextTag(c.p, 0x41000000u + uint32_t(i), "t"), 1) << i;
    tnwLUT *bigger = tnwAllocLUT();
    bigger->inputs = bigger->outputs = 3;
    tnwAttachLUTGrid(bigger, 2, 3, 3);
    tnwGammaTable *curve = tnwNewGammaFromExponent(256, 1.0);
    tnwGammaTable *set[3] = {curve, curve, curve};
    tnwAttachLUTCurves(bigger, set, TNW_LUT_SET_IN);
    tnwAttachLUTCurves(bigger, set, TNW_LUT_SET_OUT);
    tnwAttachLUTCurves(bigger, set, TNW_LUT_SET_PRE);
    tnwDestroyGamma(curve);
    errors.Clear();
    EXPECT_EQ(tnwAddTag(c.p, TNW_SIG("A2B0"), bigger), 0);  // needs 10 blocks, 7 free
    EXPECT_EQ(errors.Last(), "Too many tags (100)");
    EXPECT_EQ(tnwCountTags(c.p), 99);
    back = tnwReadLUTTag(c.p, TNW_SIG("A2B0"));
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->grid, nullptr);
    EXPECT_EQ(back->grid[0], 4321);
    uint16_t in[16] = {0x4000, 0x8000, 0xC000}, expected[16] = {}, got[16] = {};
    tnwApplyLUT(full, in, expected);
    tnwApplyLUT(back, in, got);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(got[i], expected[i]) << i;
    tnwDestroyLUT(back);
    tnwDestroyLUT(bigger);
    tnwDestroyLUT(bare);
    tnwDestroyLUT(full);
}

} // namespace
