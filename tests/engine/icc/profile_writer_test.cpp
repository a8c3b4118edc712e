// The profile writer: header fields, the tag directory, padding and every
// tag encoder, checked against hand-computed bytes and the independent
// layout checker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "engine_owners.h"
#include "error_recorder.h"
#include "icc_checker.h"
#include "icc/profile.h"
#include "icc/profile_writer.h"
#include "icc/tag_store.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

using Bytes = std::vector<uint8_t>;

using tnwtest::CurvePtr;
using tnwtest::LutPtr;
using tnwtest::ProfilePtr;
using tnwtest::SaveToMemory;

// Gives the tests a display RGB profile with an XYZ connection space, which the header test
// expects back as "mntr", "RGB " and "XYZ ". The version is left as the library sets it, so a test
// that needs version 4 must ask for it.
ProfilePtr NewProfile()
{
    ProfilePtr p(_tnwNewProfile());
    tnwSetProfileClass(p.get(), TNW_CLASS_DISPLAY);
    tnwSetProfileSpace(p.get(), TNW_SPACE_RGB);
    tnwSetProfilePCS(p.get(), TNW_SPACE_XYZ);
    return p;
}

// The bytes of one written tag element.
Bytes TagBytes(const Bytes &file, const icc::CheckResult &r, const char *signature)
{
    // The offset and size are added in 64 bits, because a 32-bit sum could wrap round and pass the
    // bounds test. A missing or overlong tag gives an empty vector, so the caller's comparison
    // fails instead of reading outside the file.
    const icc::CheckedTag *t = r.Find(TNW_SIG(signature));
    if (!t || uint64_t(t->offset) + t->size > file.size())
        return {};
    return Bytes(file.begin() + t->offset, file.begin() + t->offset + t->size);
}

// Big-endian builder for expected bytes.
struct Expect {
    Bytes b;
    // Keeps only the low 8 bits, which lets U16 pass its value unmasked: 0x1234 goes in as 0x12
    // and then as 0x1234, cut to 0x34.
    Expect &U8(unsigned v) { b.push_back(uint8_t(v)); return *this; }
    Expect &U16(unsigned v) { return U8(v >> 8).U8(v); }
    Expect &U32(uint32_t v) { return U16(v >> 16).U16(v & 0xFFFF); }
    // Reads exactly four characters, so shorter signatures must be filled with spaces, as in "RGB
    // ".
    Expect &Sig(const char *s) { return U8(s[0]).U8(s[1]).U8(s[2]).U8(s[3]); }
    // A tag element opens with its type signature and four reserved zero bytes, 8 bytes in all.
    Expect &Type(const char *s) { return Sig(s).U32(0); }
    // Adds the closing NUL, so a count written before the text must include it: "abc" goes with a
    // count of 4.
    Expect &Text(const std::string &s) { b.insert(b.end(), s.begin(), s.end()); return U8(0); }
    Expect &Zeros(size_t n) { b.insert(b.end(), n, 0); return *this; }
};

class WriterTest : public EngineTest {};

// ---------------------------------------------------------------------------
// Header and directory
// ---------------------------------------------------------------------------

TEST_F(WriterTest, EmptyProfileIsHeaderAndZeroCount)
{
    ProfilePtr p = NewProfile();
    tnwSetProfileFlags(p.get(), 0x00000003);
    tnwSetProfileAttributes(p.get(), 0x80000001);
    tnwSetProfileIntent(p.get(), TNW_RENDER_SATURATION);
    // Sixteen different bytes, so that a shifted or reordered profile ID would show.
    uint8_t id[16];
    for (int i = 0; i < 16; i++)
        id[i] = uint8_t(0xA0 + i);
    tnwSetProfileIDBytes(p.get(), id);

    // The writer stamps the header with the clock at the moment of saving, so the test can only
    // bracket the stamp between two readings and not compare it with one value.
    std::time_t before = std::time(nullptr);
    Bytes file = SaveToMemory(p.get());
    std::time_t after = std::time(nullptr);
    // 128 bytes of header and the 4-byte tag count, which is zero here.
    ASSERT_EQ(file.size(), 132u);

    Expect e;
    e.U32(132).Sig("tinw").U32(0x02300000).Sig("mntr").Sig("RGB ").Sig("XYZ ");
    e.Zeros(12);  // date, compared below
    // The attributes field is 8 bytes wide. The profile's 32-bit value fills the first word and
    // the second is zero, followed by the intent, where saturation is 2.
    e.Sig("acsp").Sig("APPL").U32(3).Sig("tinw").U32(0).U32(0x80000001).U32(0).U32(2);
    // D50 in the header: the ICC's own illuminant words.
    e.U32(0x0000F6D6).U32(0x00010000).U32(0x0000D32D);
    e.Sig("tinw");
    for (int i = 0; i < 16; i++)
        e.U8(0xA0 + i);
    // The profile ID ends at byte 100, so 28 reserved zeros fill the header up to 128, and the
    // zero tag count follows.
    e.Zeros(28).U32(0);
    Bytes withoutDate = file;
    // The date is six 16-bit numbers in bytes 24 to 35. They are blanked so that everything else
    // can be compared in one step.
    std::fill(withoutDate.begin() + 24, withoutDate.begin() + 36, 0);
    EXPECT_EQ(withoutDate, e.b);

    // The date is the current time in UTC.
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    EXPECT_TRUE(r.Ok()) << r.Describe();
    struct tm stamp = {};
    // struct tm counts years from 1900 and months from 0, while the header holds the full year and
    // months from 1.
    stamp.tm_year = r.date[0] - 1900;
    stamp.tm_mon = r.date[1] - 1;
    stamp.tm_mday = r.date[2];
    stamp.tm_hour = r.date[3];
    stamp.tm_min = r.date[4];
    stamp.tm_sec = r.date[5];
    // timegm reads the fields as UTC. mktime would apply the local time zone and break the
    // comparison on machines set to another one.
    std::time_t written = timegm(&stamp);
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
}

// Below version 4 the header says 2.3.0; from 4.0 up the profile's own
// version word is written, so its chad and para tags keep their meaning.
TEST_F(WriterTest, VersionIs230BelowFourElseTheProfilesOwn)
{
    struct Case {
        uint32_t version;
        Bytes written;
    };
    // 0x03FFFFFF and 0x04000000 are the two sides of the limit. Everything below it, including an
    // unset version of 0, is written as 2.3.0.
    const Case cases[] = {
        {0, {0x02, 0x30, 0x00, 0x00}},
        {0x02100000, {0x02, 0x30, 0x00, 0x00}},
        {0x03FFFFFF, {0x02, 0x30, 0x00, 0x00}},
        {0x04000000, {0x04, 0x00, 0x00, 0x00}},
        {0x04200000, {0x04, 0x20, 0x00, 0x00}},
        {0x04400000, {0x04, 0x40, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        ProfilePtr p = NewProfile();
        tnwSetICCVersion(p.get(), c.version);
        Bytes file = SaveToMemory(p.get());
        ASSERT_GE(file.size(), 12u);
        EXPECT_EQ(Bytes(file.begin() + 8, file.begin() + 12), c.written) << std::hex << c.version;
        // The replacement happens only in the written bytes; saving must leave the version held by
        // the profile as it was.
        EXPECT_EQ(tnwGetICCVersion(p.get()), c.version);
    }
}

TEST_F(WriterTest, OneDescriptionTag)
{
    ProfilePtr p = NewProfile();
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("desc"), "abc"));
    Bytes file = SaveToMemory(p.get());
    // 128 header bytes, 4 for the count, 12 for one directory entry and 94 for the tag. The data
    // therefore starts at 144.
    ASSERT_EQ(file.size(), 238u);
    EXPECT_EQ(icc::BE32(file, 0), 238u);
    EXPECT_EQ(icc::BE32(file, 128), 1u);
    EXPECT_EQ(icc::BE32(file, 132), TNW_SIG("desc"));
    EXPECT_EQ(icc::BE32(file, 136), 144u);
    EXPECT_EQ(icc::BE32(file, 140), 94u);
    Expect e;
    // The 94 bytes are 8 for the type, 4 for the count, 4 for "abc" with its NUL, and 78 zeros for
    // the empty Unicode and ScriptCode parts of the description.
    e.Type("desc").U32(4).Text("abc").Zeros(78);
    EXPECT_EQ(Bytes(file.begin() + 144, file.end()), e.b);
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    EXPECT_TRUE(r.Ok()) << r.Describe();
}

TEST_F(WriterTest, OddTagsArePaddedToFourBytes)
{
    ProfilePtr p = NewProfile();
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("cprt"), "ab"));   // 11 bytes
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("targ"), "xyz"));  // 12 bytes
    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    ASSERT_EQ(r.tags.size(), 2u);
    // Two directory entries end at 132 + 2 * 12 = 156. The first tag ends at 167, so one zero byte
    // moves the next to 168, a multiple of four.
    EXPECT_EQ(r.tags[0].offset, 156u);
    EXPECT_EQ(r.tags[0].size, 11u);   // the padding is not part of the tag
    EXPECT_EQ(r.tags[1].offset, 168u);
    EXPECT_EQ(r.tags[1].size, 12u);
    EXPECT_EQ(file[167], 0);
    EXPECT_EQ(file.size(), 180u);     // nothing after the last tag
    EXPECT_EQ(TagBytes(file, r, "cprt"), Expect().Type("text").Text("ab").b);
}

TEST_F(WriterTest, AnonymousBlocksAreNeitherCountedNorListed)
{
    ProfilePtr p = NewProfile();
    LutPtr lut(tnwAllocLUT());
    ASSERT_TRUE(tnwAttachLUTGrid(lut.get(), 2, 3, 3));   // the grid becomes an anonymous block
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("A2B0"), lut.get()));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("desc"), "d"));
    // The store counts the grid block along with the two named tags, while the directory checked
    // below must list two. A writer that took its count from here would announce an entry too
    // many.
    ASSERT_EQ(tnwCountTags(p.get()), 3);
    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    ASSERT_EQ(r.tags.size(), 2u);
    EXPECT_EQ(r.tags[0].signature, TNW_SIG("A2B0"));
    EXPECT_EQ(r.tags[1].signature, TNW_SIG("desc"));
}

// ---------------------------------------------------------------------------
// Simple encoders
// ---------------------------------------------------------------------------

TEST_F(WriterTest, XYZAndChromaticityUseRoundedS15Fixed16)
{
    ProfilePtr p = NewProfile();
    tnwXYZ white = {0.9642, 1.0, 0.8249};
    // Covers a negative value, the smallest step of the 16.16 format, and a value whose product
    // with 65536 does not fit in 32 signed bits, which must stop at 0x7FFFFFFF instead of
    // wrapping.
    tnwXYZ odd = {-1.0, 1.0 / 65536, 40000.0};   // 40000 saturates
    // Each primary carries a third member, but the chrm element holds just x and y, so the 1s must
    // not appear in the expected bytes.
    tnwPrimaryChromaticities prim = {{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("wtpt"), &white));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("bkpt"), &odd));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("chrm"), &prim));
    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(TagBytes(file, r, "wtpt"), Expect().Type("XYZ ").U32(0xF6D6).U32(0x10000).U32(0xD32D).b);
    // -1.0 * 65536 + 0.5 truncates toward zero to -65535.
    EXPECT_EQ(TagBytes(file, r, "bkpt"), Expect().Type("XYZ ").U32(uint32_t(-65535)).U32(1).U32(0x7FFFFFFF).b);
    // 0.64 -> 41943, 0.33 -> 21627, 0.30 -> 19661, 0.60 -> 39322, 0.15 -> 9830, 0.06 -> 3932.
    EXPECT_EQ(TagBytes(file, r, "chrm"), Expect()
                                             .Type("chrm")
                                             .U16(3)
                                             .U16(0)
                                             .U32(41943).U32(21627)
                                             .U32(19661).U32(39322)
                                             .U32(9830).U32(3932)
                                             .b);
}

TEST_F(WriterTest, NamesAreCutTo31CharactersInTheirFields)
{
    ProfilePtr p = NewProfile();
    tnwNamedColorList *list = tnwCreateNamedColorList(2);
    ASSERT_NE(list, nullptr);
    // Longer than the 32-byte name field of the file, though it fits the list's own field. The
    // written name must stop at 31 characters to leave room for the NUL.
    std::string forty(40, 'N');
    std::strcpy(list->entries[0].name, forty.c_str());
    list->entries[0].pcs[0] = 0x1234;
    list->entries[0].pcs[1] = 0x5678;
    list->entries[0].pcs[2] = 0x9ABC;
    std::strcpy(list->entries[1].name, "cyan");
    list->entries[1].colorants[0] = 0xFFFF;
    list->entries[1].colorants[1] = 0x0101;
    // Sets how many device values follow each colour in ncl2. The clrt element has no room for
    // them and carries name and PCS only.
    list->colorantCount = 2;
    std::strcpy(list->prefix, "pre");
    std::strcpy(list->suffix, "suf");
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("clrt"), list));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("clot"), list));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("ncl2"), list));
    // The list is freed before the save, so the writer has to work from the copies that tnwAddTag
    // made.
    tnwDestroyNamedColorList(list);

    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    // Builds the expected 32-byte name field. At most 31 bytes are copied over zeros, so the last
    // byte stays NUL for text of any length.
    auto field = [](const std::string &text) {
        Bytes f(32, 0);
        std::memcpy(f.data(), text.data(), std::min<size_t>(text.size(), 31));
        return f;
    };
    Expect clrt;
    clrt.Type("clrt").U32(2);
    Bytes longName = field(forty);
    clrt.b.insert(clrt.b.end(), longName.begin(), longName.end());
    clrt.U16(0x1234).U16(0x5678).U16(0x9ABC);
    Bytes cyan = field("cyan");
    clrt.b.insert(clrt.b.end(), cyan.begin(), cyan.end());
    clrt.U16(0).U16(0).U16(0);
    EXPECT_EQ(TagBytes(file, r, "clrt"), clrt.b);
    EXPECT_EQ(TagBytes(file, r, "clot"), clrt.b);   // written as "clrt" too

    Bytes ncl2 = TagBytes(file, r, "ncl2");
    // The fixed part is 8 + 3 * 4 + 2 * 32 = 84 bytes. Each colour takes 32 for the name, 6 for
    // the PCS and 4 for two device values, giving 168 in total.
    ASSERT_EQ(ncl2.size(), 84u + 2 * (38 + 4));
    EXPECT_EQ(icc::BE32(ncl2, 0), TNW_SIG("ncl2"));
    EXPECT_EQ(icc::BE32(ncl2, 8), 0u);    // vendor flag
    EXPECT_EQ(icc::BE32(ncl2, 12), 2u);   // colours
    EXPECT_EQ(icc::BE32(ncl2, 16), 2u);   // device coordinates
    EXPECT_EQ(Bytes(ncl2.begin() + 20, ncl2.begin() + 52), field("pre"));
    EXPECT_EQ(Bytes(ncl2.begin() + 52, ncl2.begin() + 84), field("suf"));
    EXPECT_EQ(Bytes(ncl2.begin() + 84, ncl2.begin() + 116), field(forty));
    // Byte 84 + 31 is the last one of the first name field and must hold the NUL even though the
    // name was cut.
    EXPECT_EQ(ncl2[115], 0);
    // Second colour: name, PCS, then its two device values.
    size_t second = 84 + 42;
    EXPECT_EQ(icc::BE16(ncl2, second + 38), 0xFFFF);
    EXPECT_EQ(icc::BE16(ncl2, second + 40), 0x0101);
}

TEST_F(WriterTest, DateAndSequence)
{
    ProfilePtr p = NewProfile();
    struct tm date = {};
    // The year and month use the offsets of struct tm, so 104 and 1 must come out as 2004 and 2.
    // The day is 29 February of a leap year.
    date.tm_year = 104;
    date.tm_mon = 1;
    date.tm_mday = 29;
    date.tm_hour = 23;
    date.tm_min = 59;
    date.tm_sec = 58;
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("calt"), &date));
    tnwProfileSequence *seq = tnwNewProfileSequence(2);
    ASSERT_NE(seq, nullptr);
    seq->entries[0] = {TNW_SIG("ABCD"), TNW_SIG("MODL"), {1, 2}, TNW_SIG("CRT "), "maker", "model one"};
    // memset adds no NUL of its own. The count of 512 expected below relies on the byte after the
    // text being zero already in the new sequence.
    std::memset(seq->entries[1].manufacturer, 'm', 511);   // the longest text a field holds
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("pseq"), seq));
    tnwFreeProfileSequence(seq);

    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(TagBytes(file, r, "calt"), Expect().Type("dtim").U16(2004).U16(2).U16(29).U16(23).U16(59).U16(58).b);
    Bytes pseq = TagBytes(file, r, "pseq");
    Expect head;
    head.Type("pseq").U32(2).Sig("ABCD").Sig("MODL").U32(1).U32(2).Sig("CRT ");
    head.Type("desc").U32(6).Text("maker").Zeros(78);
    head.Type("desc").U32(10).Text("model one").Zeros(78);
    ASSERT_GE(pseq.size(), head.b.size());
    // The first entry is compared in full, and with it the start of the sequence. Of the second
    // entry only the length of its long text is checked.
    EXPECT_EQ(Bytes(pseq.begin(), pseq.begin() + long(head.b.size())), head.b);
    // The second entry starts where the head ends. Its fixed part takes 4 + 4 + 8 + 4 = 20 bytes
    // and the type of the nested description 8 more, so the text count lies at 28.
    EXPECT_EQ(icc::BE32(pseq, head.b.size() + 28), 512u);   // 511 characters and the NUL
}

// ---------------------------------------------------------------------------
// Tone curves
// ---------------------------------------------------------------------------

struct GammaCase {
    double gamma;
    // The expected 8.8 fixed point value, with 256 standing for an exponent of 1.0.
    uint16_t word;
};

class GammaWordTest : public WriterTest, public ::testing::WithParamInterface<GammaCase> {};

// trunc(g * 65536 + 0.5) >> 8: the low fraction bits are cut, not rounded.
TEST_P(GammaWordTest, ExponentIsOneEntryCurve)
{
    ProfilePtr p = NewProfile();
    // The curve holds 256 entries, yet a single one is expected in the file: the writer has to
    // recognise the exponent behind the table and store that.
    CurvePtr curve(tnwNewGammaFromExponent(256, GetParam().gamma));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("kTRC"), curve.get()));
    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(TagBytes(file, r, "kTRC"), Expect().Type("curv").U32(1).U16(GetParam().word).b);
}

// 1.8 is the case that tells cutting from rounding: 1.8 * 256 = 460.8 gives 460, or 0x01CC, where
// rounding would give 0x01CD. The other three come out the same either way.
INSTANTIATE_TEST_SUITE_P(Exponents, GammaWordTest,
                         ::testing::Values(GammaCase{2.2, 0x0233}, GammaCase{1.8, 0x01CC},
                                           GammaCase{1.0, 0x0100}, GammaCase{2.4, 0x0266}),
                         [](const ::testing::TestParamInfo<GammaCase> &case_info) {
                             // Test names may hold only letters, digits and underscores, so 2.2
                             // becomes "Gamma22". lround keeps a product that falls just below the
                             // whole number from losing one.
                             return "Gamma" + std::to_string(std::lround(case_info.param.gamma * 10));
                         });

TEST_F(WriterTest, CurvesKnownOnlyByTheirEntriesAreWrittenAsTables)
{
    ProfilePtr p = NewProfile();
    CurvePtr changed(tnwNewGammaFromExponent(4, 2.2));
    // One flipped bit is enough. If the writer still trusted the stored exponent, it would write a
    // one-entry curve and lose the change.
    changed->entries[1] ^= 1;   // the entries no longer match the recipe
    CurvePtr plain(tnwNewGamma(3));
    plain->entries[0] = 0;
    plain->entries[1] = 0x1234;
    plain->entries[2] = 0xFFFF;
    // The sRGB curve as g, a, b, c, d: (a * x + b) to the power g from d upwards, and c * x below
    // it.
    const double srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    CurvePtr para(tnwNewParametricGamma(2, 4, srgb));   // version 2: no "para"
    // A negative type is the inverse of a curve and must also fall back to a table. With two
    // entries both this curve and the one before reduce to their ends, 0 and 0xFFFF.
    CurvePtr inverse(tnwNewParametricGamma(2, -1, srgb));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("rTRC"), changed.get()));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("gTRC"), plain.get()));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("bTRC"), para.get()));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("kTRC"), inverse.get()));
    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();

    Expect e;
    e.Type("curv").U32(4);
    for (int i = 0; i < 4; i++)
        e.U16(changed->entries[i]);
    EXPECT_EQ(TagBytes(file, r, "rTRC"), e.b);
    EXPECT_EQ(TagBytes(file, r, "gTRC"), Expect().Type("curv").U32(3).U16(0).U16(0x1234).U16(0xFFFF).b);
    EXPECT_EQ(TagBytes(file, r, "bTRC"), Expect().Type("curv").U32(2).U16(0).U16(0xFFFF).b);
    EXPECT_EQ(TagBytes(file, r, "kTRC"), Expect().Type("curv").U32(2).U16(0).U16(0xFFFF).b);
}

TEST_F(WriterTest, ParametricCurveOfVersion4IsPara)
{
    ProfilePtr p = NewProfile();
    tnwSetICCVersion(p.get(), 0x04000000);
    // The library's type 4 is function type 3 in the file, which takes five parameters. The two
    // zeros at the end must not be written.
    const double params[7] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0, 0};
    CurvePtr srgb(tnwNewParametricGamma(16, 4, params));
    const double g[1] = {2.2};
    CurvePtr type1(tnwNewParametricGamma(16, 1, g));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("rTRC"), srgb.get()));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("gTRC"), type1.get()));
    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    // Function type 3 with g, a, b, c, d: 2.4 -> 157286, 1/1.055 -> 62119,
    // 0.055/1.055 -> 3417, 1/12.92 -> 5072, 0.04045 -> 2651.
    EXPECT_EQ(TagBytes(file, r, "rTRC"),
              Expect().Type("para").U16(3).U16(0).U32(157286).U32(62119).U32(3417).U32(5072).U32(2651).b);
    // A pure exponent stays a one-entry curve in every version.
    EXPECT_EQ(TagBytes(file, r, "gTRC"), Expect().Type("curv").U32(1).U16(0x0233).b);
}

// ---------------------------------------------------------------------------
// LUTs
// ---------------------------------------------------------------------------

TEST_F(WriterTest, Lut16WithoutCurvesOrGrid)
{
    ProfilePtr p = NewProfile();
    LutPtr lut(tnwAllocLUT());
    // No grid is attached that would set the channel counts, so they are set by hand.
    lut->inputs = 3;
    lut->outputs = 3;
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("A2B0"), lut.get()));
    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    Expect e;
    // The four bytes are inputs, outputs, grid points and a pad byte. The grid count is 0 because
    // the LUT has no grid.
    e.Type("mft2").U8(3).U8(3).U8(0).U8(0);
    // Without the matrix flag the writer puts the identity in 16.16 fixed point, since the element
    // has a matrix in every case.
    e.U32(0x10000).U32(0).U32(0).U32(0).U32(0x10000).U32(0).U32(0).U32(0).U32(0x10000);
    // Missing curves are replaced by straight lines of two entries, 0 and 0xFFFF. Three inputs and
    // three outputs make six such tables, with no grid values between the two groups.
    e.U16(2).U16(2);
    for (int i = 0; i < 6; i++)
        e.U16(0).U16(0xFFFF);
    EXPECT_EQ(TagBytes(file, r, "A2B0"), e.b);
}

// A 1-input, 2-output LUT with a matrix, 3-entry input curve, 2-point grid
// and 4-entry output curves: small enough to spell out.
LutPtr SmallLut()
{
    LutPtr lut(tnwAllocLUT());
    // EXPECT is used here because gtest's ASSERT macros return without a value and so cannot stand
    // in a function that returns one.
    EXPECT_TRUE(tnwAttachLUTGrid(lut.get(), 2, 1, 2));
    // Two grid points on one input with two outputs make 2 * 2 = 4 values, all different so that
    // their order can be checked.
    for (int i = 0; i < 4; i++)
        lut->grid[i] = uint16_t(0x1000 * (i + 1));
    CurvePtr in(tnwNewGamma(3));
    in->entries[0] = 0;
    in->entries[1] = 0x4000;
    in->entries[2] = 0xFFFF;
    tnwGammaTable *const inSet[1] = {in.get()};
    // The curves are released when this function returns, while the LUT lives on, so the attached
    // set must be a copy.
    EXPECT_TRUE(tnwAttachLUTCurves(lut.get(), inSet, TNW_LUT_SET_IN));
    CurvePtr out0(tnwNewGamma(4)), out1(tnwNewGamma(4));
    for (int i = 0; i < 4; i++) {
        // One curve rises and the other falls, so swapped output channels would show in the
        // written tables.
        out0->entries[i] = uint16_t(i * 0x5555);
        out1->entries[i] = uint16_t(0xFFFF - i * 0x5555);
    }
    tnwGammaTable *const outSet[2] = {out0.get(), out1.get()};
    EXPECT_TRUE(tnwAttachLUTCurves(lut.get(), outSet, TNW_LUT_SET_OUT));
    // The flag tells the writer to use matrix1, whose values are already in 16.16: 0x20000 is 2.0
    // and -0x10000 is -1.0. All nine differ, so a transposed matrix would be noticed.
    lut->flags |= TNW_LUT_MATRIX;
    lut->matrix1 = {{{{0x20000, 1, 2}}, {{3, 0x10000, 4}}, {{5, 6, -0x10000}}}};
    return lut;
}

TEST_F(WriterTest, Lut16WithCurvesMatrixAndGrid)
{
    ProfilePtr p = NewProfile();
    LutPtr lut = SmallLut();
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("B2A1"), lut.get()));
    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    Expect e;
    e.Type("mft2").U8(1).U8(2).U8(2).U8(0);
    e.U32(0x20000).U32(1).U32(2).U32(3).U32(0x10000).U32(4).U32(5).U32(6).U32(uint32_t(-0x10000));
    // The entry counts of the input and output tables. After them come the input tables, the grid
    // and the output tables, in that order.
    e.U16(3).U16(4);
    e.U16(0).U16(0x4000).U16(0xFFFF);
    e.U16(0x1000).U16(0x2000).U16(0x3000).U16(0x4000);
    e.U16(0).U16(0x5555).U16(0xAAAA).U16(0xFFFF);
    e.U16(0xFFFF).U16(0xAAAA).U16(0x5555).U16(0);
    EXPECT_EQ(TagBytes(file, r, "B2A1"), e.b);
}

TEST_F(WriterTest, Lut8OnRequest)
{
    ProfilePtr p = NewProfile();
    tnwChooseLUTPrecision(p.get(), 8);
    LutPtr lut(tnwAllocLUT());
    ASSERT_TRUE(tnwAttachLUTGrid(lut.get(), 2, 1, 1));
    lut->grid[0] = 0x0080;   // 128 / 257 = 0.498 -> 0
    lut->grid[1] = 0x0081;   // 129 / 257 = 0.502 -> 1
    CurvePtr out(tnwNewGamma(256));
    // Each entry is a multiple of 257, so the reduction to 8 bits is exact: 65535 - 257 = 65278
    // becomes 254.
    for (int i = 0; i < 256; i++)
        out->entries[i] = uint16_t(65535 - i * 257);
    tnwGammaTable *const outSet[1] = {out.get()};
    ASSERT_TRUE(tnwAttachLUTCurves(lut.get(), outSet, TNW_LUT_SET_OUT));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("A2B0"), lut.get()));
    Bytes file = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(file);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    Expect e;
    e.Type("mft1").U8(1).U8(1).U8(2).U8(0);
    e.U32(0x10000).U32(0).U32(0).U32(0).U32(0x10000).U32(0).U32(0).U32(0).U32(0x10000);
    // The 8-bit type stores no entry counts, since its tables have 256 entries by definition. They
    // follow the matrix directly.
    for (int i = 0; i < 256; i++)
        e.U8(i);   // no input curves: the identity bytes
    e.U8(0).U8(1);
    for (int i = 0; i < 256; i++)
        e.U8(255 - i);
    EXPECT_EQ(TagBytes(file, r, "A2B0"), e.b);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

struct Lut8RefusalCase {
    int which;
    const char *message;
};

class Lut8RefusalTest : public WriterTest, public ::testing::WithParamInterface<Lut8RefusalCase> {};

TEST_P(Lut8RefusalTest, CurvesOtherThan256EntriesFailTheSave)
{
    ProfilePtr p = NewProfile();
    tnwChooseLUTPrecision(p.get(), 8);
    LutPtr lut(tnwAllocLUT());
    lut->inputs = 3;
    lut->outputs = 3;
    // 4096 entries are accepted when the curves are attached and the tag is added. Only the 8-bit
    // encoder refuses them, so the failure comes at the save.
    CurvePtr c(tnwNewGammaFromExponent(4096, 1.0));
    tnwGammaTable *const set[3] = {c.get(), c.get(), c.get()};
    ASSERT_TRUE(tnwAttachLUTCurves(lut.get(), set, GetParam().which));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("A2B0"), lut.get()));
    uint32_t size = 0;
    // A null buffer asks only for the size, but the encoders run for that as well, so the refusal
    // is already seen here.
    EXPECT_EQ(tnwWriteProfileToMemory(p.get(), nullptr, &size), 0);
    EXPECT_TRUE(errors.Saw(GetParam().message)) << DescribeReports(errors);
    // The failure is passed up through the save without a second report.
    EXPECT_EQ(errors.Count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sets, Lut8RefusalTest,
                         ::testing::Values(Lut8RefusalCase{TNW_LUT_SET_IN, "LUT8 needs 256 entries on prelinearization"},
                                           Lut8RefusalCase{TNW_LUT_SET_OUT, "LUT8 needs 256 entries on postlinearization"}),
                         [](const ::testing::TestParamInfo<Lut8RefusalCase> &case_info) {
                             return std::string(case_info.param.which == TNW_LUT_SET_IN ? "Prelinearization" : "Postlinearization");
                         });

TEST_F(WriterTest, ChooseLUTPrecision)
{
    ProfilePtr p = NewProfile();
    EXPECT_EQ(p->lut8, 0);
    tnwChooseLUTPrecision(p.get(), 8);
    EXPECT_EQ(p->lut8, 1);
    // Asked for while 8 bits are in force, so that a refused depth that reset the choice to the
    // default of 0 would be noticed.
    tnwChooseLUTPrecision(p.get(), 12);
    EXPECT_EQ(p->lut8, 1);
    EXPECT_TRUE(errors.Saw("12 is an unsupported as bitdepth, use 8 or 16 only.")) << DescribeReports(errors);
    tnwChooseLUTPrecision(p.get(), 16);
    EXPECT_EQ(p->lut8, 0);
}

// ---------------------------------------------------------------------------
// Failures
// ---------------------------------------------------------------------------

TEST_F(WriterTest, CopiesNoEncoderKnowsFailWithoutReport)
{
    ProfilePtr p = NewProfile();
    tnwMatrix3 m = {};
    // Puts a matrix into the store under "chad". The save then has a copy it cannot encode, and
    // the return value of 0 is the only sign of it.
    ASSERT_TRUE(_tnwStoreMatrixTag(p.get(), TNW_SIG("chad"), &m));
    uint32_t size = 0;
    EXPECT_EQ(tnwWriteProfileToMemory(p.get(), nullptr, &size), 0);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(WriterTest, CopyOfTheWrongKindIsRefused)
{
    ProfilePtr p = NewProfile();
    // Stores text under a signature that calls for XYZ data. The writer must compare the kind of
    // the copy with the encoder it picks, and not read the text as numbers.
    ASSERT_TRUE(_tnwStoreTextTag(p.get(), TNW_SIG("rXYZ"), "not an XYZ"));
    uint32_t size = 0;
    EXPECT_EQ(tnwWriteProfileToMemory(p.get(), nullptr, &size), 0);
    EXPECT_TRUE(errors.SawFragment("holds data of another kind")) << DescribeReports(errors);
}

// A Write that fails after `budget` bytes.
uint32_t gBudget;
// Stands in for the profile's Write. A block larger than the rest of the budget is refused whole
// and leaves the budget as it was; an accepted one is charged and added to bytesWritten, which the
// writer uses as its position.
int LimitedWrite(tnwProfile *profile, size_t n, const void *)
{
    if (n > gBudget)
        return 0;
    gBudget -= uint32_t(n);
    profile->bytesWritten += uint32_t(n);
    return 1;
}

TEST_F(WriterTest, EveryStepStopsAtTheFirstFailedWrite)
{
    ProfilePtr p = NewProfile();
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("desc"), "abc"));
    p->Write = LimitedWrite;
    // The header is 128 bytes, so a budget of 127 must fail and one of 128 must just suffice.
    gBudget = 127;
    EXPECT_EQ(WriteHeader(p.get()), 0);
    gBudget = 128;
    EXPECT_EQ(WriteHeader(p.get()), 1);
    gBudget = 4 + 11;   // count and part of the one entry
    EXPECT_EQ(WriteTagDirectory(p.get()), 0);
    // WriteAllTags is called on its own here, so the position is set to where the tag data begins,
    // 128 + 4 + 12, whatever the earlier calls added.
    p->bytesWritten = 144;
    gBudget = 50;
    EXPECT_EQ(WriteAllTags(p.get()), 0);
    p->bytesWritten = 144;
    // Exactly the size of the description. The file ends at 238, which is not a multiple of four,
    // so this also shows that no padding is written after the last tag.
    gBudget = 94;
    EXPECT_EQ(WriteAllTags(p.get()), 1);
    p->Write = nullptr;
}
}  // namespace

namespace {

// The checker must catch the faults it exists for, or every test leaning
// on it proves nothing.
struct Corruption {
    const char *name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*apply)(Bytes &bytes);
};

TEST(IccChecker, CatchesLayoutFaults)
{
    ErrorRecorder errors;
    ProfilePtr p = NewProfile();
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("cprt"), "ab"));
    CurvePtr curve(tnwNewGamma(3));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("kTRC"), curve.get()));
    const Bytes good = SaveToMemory(p.get());
    // The untouched file has to pass first; otherwise a rejection below would say nothing about
    // the damage done.
    ASSERT_TRUE(icc::CheckWrittenProfile(good).Ok());
    // Directory: cprt at 156 (11 bytes), kTRC at 168 (18 bytes).
    const Corruption cases[] = {
        {"size field", [](Bytes &b) { b[3] ^= 1; }},
        {"magic", [](Bytes &b) { b[36] = 'x'; }},
        {"reserved header byte", [](Bytes &b) { b[110] = 1; }},
        {"misaligned offset", [](Bytes &b) { b[151] = 169; }},
        {"tag past the end", [](Bytes &b) { b[155] = 40; }},
        {"curve count", [](Bytes &b) { b[179] = 4; }},
        {"type of a tag", [](Bytes &b) { b[156] = 'd'; b[157] = 'e'; b[158] = 's'; b[159] = 'c'; }},
        {"padding byte", [](Bytes &b) { b[167] = 7; }},
        {"trailing byte", [](Bytes &b) { b.push_back(0); b[3] += 1; }},
        {"text without NUL", [](Bytes &b) { b[166] = 'c'; }},
    };
    // The file is 186 bytes long. Byte 155 is the low byte of the curve's size: 40 makes it end at
    // 208. Byte 179 is the low byte of its entry count, and 166 is the NUL of "ab". The trailing
    // byte case also raises the size field to 187, so the extra byte is the only fault left to
    // find.
    for (const Corruption &c : cases) {
        // Each case starts from a fresh copy, so one fault cannot hide behind another.
        Bytes bad = good;
        c.apply(bad);
        EXPECT_FALSE(icc::CheckWrittenProfile(bad).Ok()) << c.name;
    }
}

} // namespace
