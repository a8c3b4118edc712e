// Named colour lists: growth, lookup, labels, and reading ncl2 tags into a
// transform's list.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "case_names.h"
#include "error_recorder.h"
#include "icc_builder.h"
#include "icc/named_colors.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

using icc::Bytes;
using icc::NamedColor;

// A transform that owns nothing but its named colour list.
struct ListTransform {
    tnwColorTransform xform;
    explicit ListTransform(int n = 0)
    {
        // The memset must come before the list is created: it leaves every other field null or 0,
        // and run afterwards it would wipe the namedColors pointer.
        std::memset(&xform, 0, sizeof xform);
        xform.namedColors = tnwCreateNamedColorList(n);
    }
    ~ListTransform()
    {
        // The null test keeps teardown quiet, because tnwDestroyNamedColorList files an error
        // report when it is given null. What gets freed is the list the transform holds at the
        // end, which need not be the one made in the constructor.
        if (xform.namedColors)
            tnwDestroyNamedColorList(xform.namedColors);
    }
    // Reads the pointer afresh on each call, so a test that goes through list() sees the current
    // list even after an add or a tag read has put another in its place.
    tnwNamedColorList *list() const { return xform.namedColors; }
};

// Three different values, so that a dropped or swapped channel shows up when an entry is read
// back.
const uint16_t kPcs[3] = {1, 2, 3};
const uint16_t kNoColorants[TNW_MAX_DEVICE_COLORANTS] = {};

class NamedColorList : public EngineTest {};

TEST_F(NamedColorList, GrowsFrom64ByDoubling)
{
    ListTransform t(0);
    ASSERT_NE(t.list(), nullptr);
    EXPECT_EQ(t.list()->count, 0);
    EXPECT_EQ(t.list()->capacity, 0);
    // After the n-th add, the capacity is what the growth rule gives.
    const struct { int adds, capacity; } steps[] = {{1, 64}, {64, 64}, {65, 128}, {128, 128}, {129, 256}};
    int added = 0;
    for (const auto &s : steps) {
        // `added` carries over from step to step, so one list grows through the whole table. The
        // steps sit on both sides of each limit: the 64th add still fits, the 65th doubles to 128
        // and the 129th to 256. Each name carries its own index, which the lookups below rely on.
        while (added < s.adds) {
            char name[16];
            std::snprintf(name, sizeof name, "c%d", added);
            ASSERT_EQ(tnwAddNamedColor(&t.xform, name, kPcs, kNoColorants), 1);
            added++;
        }
        EXPECT_EQ(t.list()->capacity, s.capacity) << "after " << s.adds;
        EXPECT_EQ(tnwCountNamedColors(&t.xform), s.adds);
    }
    // Entries survive every reallocation.
    EXPECT_EQ(tnwFindNamedColor(&t.xform, "c0"), 0);
    // The 129th entry is the one whose add forced the last growth, while c0 has lived through all
    // of them. The capital C also needs the lookup to ignore case.
    EXPECT_EQ(tnwFindNamedColor(&t.xform, "C128"), 128);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(NamedColorList, PresizedListCountsEmptyColoursThenDoubles)
{
    // A list created with a size counts its blank entries as used, so count and capacity are both
    // 3. The next add finds no free slot, doubles the capacity to 6 and lands at index 3.
    ListTransform t(3);
    EXPECT_EQ(tnwCountNamedColors(&t.xform), 3);
    EXPECT_STREQ(t.list()->entries[2].name, "");
    ASSERT_EQ(tnwAddNamedColor(&t.xform, "fourth", kPcs, kNoColorants), 1);
    EXPECT_EQ(t.list()->capacity, 6);
    EXPECT_EQ(tnwFindNamedColor(&t.xform, "fourth"), 3);
}

TEST_F(NamedColorList, EntryHoldsCutNameAndValues)
{
    ListTransform t;
    // Longer than the name field: 255 characters are kept and the rest is dropped without failing
    // the add.
    std::string longName(300, 'n');
    uint16_t colorants[TNW_MAX_DEVICE_COLORANTS];
    // Each slot gets its own value, so slot 15 must come back as 100 + 15 = 115.
    for (int i = 0; i < TNW_MAX_DEVICE_COLORANTS; i++)
        colorants[i] = uint16_t(100 + i);
    ASSERT_EQ(tnwAddNamedColor(&t.xform, longName.c_str(), kPcs, colorants), 1);
    const tnwNamedColorEntry &e = t.list()->entries[0];
    EXPECT_EQ(std::string(e.name), longName.substr(0, 255));
    EXPECT_EQ(e.pcs[2], 3);
    EXPECT_EQ(e.colorants[15], 115);
}

TEST_F(NamedColorList, FindIgnoresCaseButNotSpelling)
{
    ListTransform t;
    tnwAddNamedColor(&t.xform, "Warm Red", kPcs, kNoColorants);
    tnwAddNamedColor(&t.xform, "Cool Gray", kPcs, kNoColorants);
    EXPECT_EQ(tnwFindNamedColor(&t.xform, "WARM RED"), 0);
    EXPECT_EQ(tnwFindNamedColor(&t.xform, "cool gray"), 1);
    // One letter differs, so nothing matches. A miss has to be -1, since 0 is the index of the
    // first colour.
    EXPECT_EQ(tnwFindNamedColor(&t.xform, "Cool Grey"), -1);
    ListTransform empty;
    EXPECT_EQ(tnwFindNamedColor(&empty.xform, "Warm Red"), -1);
}

TEST_F(NamedColorList, WithoutAListEverythingIsEmpty)
{
    tnwColorTransform xform;
    // A bare transform is used here because ListTransform would create a list. With namedColors
    // null, adding and reading labels return 0, the count is 0 and a lookup gives -1, the same
    // answer as for an empty list.
    std::memset(&xform, 0, sizeof xform);
    EXPECT_EQ(tnwAddNamedColor(&xform, "x", kPcs, kNoColorants), 0);
    EXPECT_EQ(tnwCountNamedColors(&xform), 0);
    EXPECT_EQ(tnwFindNamedColor(&xform, "x"), -1);
    EXPECT_EQ(tnwGetNamedColorLabels(&xform, 0, nullptr, nullptr, nullptr), 0);
}

TEST_F(NamedColorList, LabelsAreCutTo31CharactersAndIndexChecked)
{
    ListTransform t;
    std::string name(40, 'a');
    tnwAddNamedColor(&t.xform, name.c_str(), kPcs, kNoColorants);
    // Written straight into the list's own prefix field, which holds all 32 characters. The label
    // buffer takes 31 and a terminator, so only the final exclamation mark is lost.
    std::strcpy(t.list()->prefix, "PANTONE with a long prefix text!");  // 32 characters
    char n[TNW_NAMED_COLOR_LABEL], p[TNW_NAMED_COLOR_LABEL], s[TNW_NAMED_COLOR_LABEL];
    ASSERT_EQ(tnwGetNamedColorLabels(&t.xform, 0, n, p, s), 1);
    EXPECT_EQ(std::string(n), name.substr(0, 31));
    EXPECT_EQ(std::string(p), std::string("PANTONE with a long prefix text!").substr(0, 31));
    EXPECT_STREQ(s, "");
    std::strcpy(n, "untouched");
    // With one colour in the list, index 1 is just past the end and -1 just before the start. Both
    // are refused before anything is written, which is why the buffer still reads "untouched".
    // Null may be passed for labels that aren't wanted.
    EXPECT_EQ(tnwGetNamedColorLabels(&t.xform, 1, n, nullptr, nullptr), 0);
    EXPECT_EQ(tnwGetNamedColorLabels(&t.xform, -1, n, nullptr, nullptr), 0);
    EXPECT_STREQ(n, "untouched");
}

TEST_F(NamedColorList, DestroyingNullReportsTheOnlySeverity0x2000)
{
    tnwDestroyNamedColorList(nullptr);
    // An assertion rather than an expectation, because the next check indexes the first report and
    // needs it to exist.
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_ERROR);
    EXPECT_EQ(errors.Last(), "Couldn't free a NULL named color list");
}

TEST_F(NamedColorList, ImpossibleSizeReportsOutOfMemory)
{
    // The failure gives null as well as a report, so there is no list to destroy here.
    EXPECT_EQ(tnwCreateNamedColorList(-1), nullptr);
    EXPECT_EQ(errors.Last(), "Out of memory creating named color list");
}

// --- ncl2 tags --------------------------------------------------------------

icc::Bytes NamedProfile(const Bytes &ncl2)
{
    icc::ProfileBuilder b;
    b.Class("nmcl").Space("CMYK").Pcs("Lab ").Tag("ncl2", ncl2);
    return b.Build();
}

// No value occurs twice in the two colours, so an entry, channel or colorant read from the wrong
// place can't pass by chance.
const std::vector<NamedColor> kTwoColors = {{"Warm Red", {0x8000, 0x9000, 0x7000}, {11, 12}},
                                            {"Cool Gray", {0x6000, 0x8001, 0x8002}, {21, 22}}};

class Ncl2Tag : public EngineTest {};

TEST_F(Ncl2Tag, FillsListWithNamesPcsAndGivenColorants)
{
    auto profile = icc::Open(NamedProfile(icc::Ncl2Body("Pre", "Suf", 2, kTwoColors)));
    ASSERT_TRUE(profile);
    ListTransform t;
    // The result is the number of colours in the list after the read, which for a list that began
    // empty equals the number in the tag.
    EXPECT_EQ(tnwReadNamedColorTag(&t.xform, profile.get(), TNW_SIG("ncl2")), 2);
    const tnwNamedColorList *list = t.list();
    EXPECT_STREQ(list->prefix, "Pre");
    EXPECT_STREQ(list->suffix, "Suf");
    EXPECT_EQ(list->colorantCount, 2u);
    EXPECT_STREQ(list->entries[1].name, "Cool Gray");
    EXPECT_EQ(list->entries[1].pcs[0], 0x6000);
    EXPECT_EQ(list->entries[1].pcs[2], 0x8002);
    EXPECT_EQ(list->entries[0].colorants[0], 11);
    EXPECT_EQ(list->entries[0].colorants[1], 12);
    // The tag gives two device coordinates per colour, and the slots beyond them must be 0 rather
    // than left unset.
    for (int k = 2; k < TNW_MAX_DEVICE_COLORANTS; k++)
        EXPECT_EQ(list->entries[0].colorants[k], 0) << k;
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(Ncl2Tag, ReadingTwiceAppendsAgainAndPrefixCaseMayDiffer)
{
    auto first = icc::Open(NamedProfile(icc::Ncl2Body("pre", "suf", 2, kTwoColors)));
    auto second = icc::Open(NamedProfile(icc::Ncl2Body("PRE", "SUF", 2, kTwoColors)));
    ListTransform t;
    EXPECT_EQ(tnwReadNamedColorTag(&t.xform, first.get(), TNW_SIG("ncl2")), 2);
    // The result is the total, 2 + 2 = 4, not the number just read. The second profile is accepted
    // because prefix and suffix are compared without regard to case, and its spelling then
    // replaces the first. Entry 3 is therefore its second colour.
    EXPECT_EQ(tnwReadNamedColorTag(&t.xform, second.get(), TNW_SIG("ncl2")), 4);
    EXPECT_STREQ(t.list()->prefix, "PRE");
    EXPECT_STREQ(t.list()->entries[3].name, "Cool Gray");
}

TEST_F(Ncl2Tag, NamesFillTheir32ByteFields)
{
    // Thirty-two characters fill the tag's fixed field and leave no room for a terminator, so the
    // reader has to supply one itself. The prefix is tested the same way, and the tag has no
    // device coordinates at all.
    std::string name32(32, 'q');
    auto profile = icc::Open(NamedProfile(icc::Ncl2Body(std::string(32, 'p'), "", 0, {{name32, {1, 2, 3}, {}}})));
    ListTransform t;
    ASSERT_EQ(tnwReadNamedColorTag(&t.xform, profile.get(), TNW_SIG("ncl2")), 1);
    EXPECT_EQ(std::string(t.list()->entries[0].name), name32);
    EXPECT_EQ(std::string(t.list()->prefix), std::string(32, 'p'));
}

struct RefusedCase {
    const char *what;
    Bytes body;
    const char *message;  // exact text, or a fragment when `fragment`
    bool fragment;
};

class Ncl2Refused : public EngineTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(Ncl2Refused, FailsWithItsReport)
{
    auto profile = icc::Open(NamedProfile(GetParam().body));
    ASSERT_TRUE(profile);
    ListTransform t;
    EXPECT_EQ(tnwReadNamedColorTag(&t.xform, profile.get(), TNW_SIG("ncl2")), 0) << GetParam().what;
    if (GetParam().fragment)
        EXPECT_TRUE(errors.SawFragment(GetParam().message)) << DescribeReports(errors);
    else
        EXPECT_TRUE(errors.Saw(GetParam().message)) << DescribeReports(errors);
    // An unusable named-colour tag is a warning, though the read fails.
    for (const auto &report : errors.Reports())
        EXPECT_EQ(report.severity, TNW_SEV_WARNING) << GetParam().what << ": " << report.text;
    // A refused tag must leave no half-read colours behind.
    EXPECT_EQ(t.list()->count, 0);
}

Bytes WithType(const char *type, Bytes body)
{
    // The first four bytes of a tag body are its type signature. The body comes in by value, so
    // the caller's bytes stay as they were; it must hold at least four bytes.
    for (int i = 0; i < 4; i++)
        body[size_t(i)] = uint8_t(type[i]);
    return body;
}

Bytes Cut(Bytes body, size_t n)
{
    body.resize(n);
    return body;
}

// Hex 74657874 is the ASCII for "text". The oversized count claims 0x7FFFFFFF colours where two
// are stored. Cutting at 40 bytes ends the body inside the prefix, which an ncl2 tag keeps in
// bytes 20 to 51, so the header itself can't be read in full.
INSTANTIATE_TEST_SUITE_P(
    Table, Ncl2Refused,
    ::testing::Values(
        RefusedCase{"ancient ncol", WithType("ncol", icc::Ncl2Body("", "", 0, {})),
                    "Ancient named color profiles are not supported.", false},
        RefusedCase{"text type", icc::TextBody("abc"), "Bad tag signature '74657874' found.", false},
        RefusedCase{"17 device coordinates", icc::Ncl2Body("", "", 17, kTwoColors), "17 device coordinates", true},
        RefusedCase{"count beyond the tag", icc::Ncl2Body("", "", 2, kTwoColors, 0x7FFFFFFF), "is too small", true},
        RefusedCase{"header cut short", Cut(icc::Ncl2Body("", "", 0, {}), 40), "Read from memory error", true}),
    CaseWhatName());

TEST_F(Ncl2Tag, MismatchWithTheListKeepsItUnchanged)
{
    auto profile = icc::Open(NamedProfile(icc::Ncl2Body("Pre", "Suf", 2, kTwoColors)));
    ListTransform t;
    std::strcpy(t.list()->prefix, "Other");
    // The colorant count is set to the tag's own 2, which leaves the prefix and suffix as the only
    // possible mismatch. The comparison applies even though the list has no colours yet.
    t.list()->colorantCount = 2;
    EXPECT_EQ(tnwReadNamedColorTag(&t.xform, profile.get(), TNW_SIG("ncl2")), 0);
    EXPECT_TRUE(errors.Saw("prefix/suffix/device for named color profiles mismatch."));
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_WARNING);
    EXPECT_STREQ(t.list()->prefix, "Other");
    EXPECT_EQ(t.list()->count, 0);
}

TEST_F(Ncl2Tag, AbsentTagIsReported)
{
    icc::ProfileBuilder b;
    auto profile = icc::Open(b.Build());
    ListTransform t;
    EXPECT_EQ(tnwReadNamedColorTag(&t.xform, profile.get(), TNW_SIG("ncl2")), 0);
    // 6e636c32 is "ncl2" in ASCII hex.
    EXPECT_TRUE(errors.Saw("Tag '6e636c32' not found"));
}

TEST_F(Ncl2Tag, StoredListReplacesTheTransformsList)
{
    auto profile = icc::Open(icc::ProfileBuilder().Build());
    ListTransform source;
    tnwAddNamedColor(&source.xform, "Stored", kPcs, kNoColorants);
    std::strcpy(source.list()->suffix, "S");
    ASSERT_EQ(tnwAddTag(profile.get(), TNW_SIG("ncl2"), source.list()), 1);
    ListTransform t;
    tnwAddNamedColor(&t.xform, "Old", kPcs, kNoColorants);
    // A list stored as an object takes the place of the old one, unlike a tag read from profile
    // bytes, which appends. Appending would give 2 here and leave "Old" at index 0.
    EXPECT_EQ(tnwReadNamedColorTag(&t.xform, profile.get(), TNW_SIG("ncl2")), 1);
    EXPECT_STREQ(t.list()->entries[0].name, "Stored");
    EXPECT_STREQ(t.list()->suffix, "S");
    // The transform's copy can grow like any other list.
    EXPECT_EQ(tnwAddNamedColor(&t.xform, "Next", kPcs, kNoColorants), 1);
    EXPECT_EQ(tnwFindNamedColor(&t.xform, "next"), 1);
}

} // namespace
