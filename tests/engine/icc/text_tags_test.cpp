// Text tags and profile information: text, textDescription and
// multiLocalizedUnicode bodies, the composed getters, the character target,
// profile sequences and gamut records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "case_names.h"
#include "error_recorder.h"
#include "icc_builder.h"
#include "icc/profile_reader.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

using icc::Bytes;
using icc::ProfileBuilder;

// Adds the tags in the order given. An empty list makes a profile without tags, which the tests
// for absent tags use.
icc::ProfilePtr WithTags(const std::vector<std::pair<const char *, Bytes>> &tags)
{
    ProfileBuilder b;
    for (const auto &t : tags)
        b.Tag(t.first, t.second);
    return icc::Open(b.Build());
}

// Reads a text tag through the bounded reader and returns it as a string. The buffer is filled
// with 'Z', so the NUL that ends the result has to come from the reader, and it must lie within
// the limit: at 512 the longest text is 511 characters. This holds for refused tags as well, since
// the buffer is measured whatever the result.
std::string ReadText(tnwProfile *p, const char *sig, int limit = 512, int *result = nullptr)
{
    std::vector<char> buffer(size_t(limit) + 4, 'Z');
    int r = tnwReadTextTagBounded(p, TNW_SIG(sig), buffer.data(), limit);
    if (result)
        *result = r;
    EXPECT_LT(std::strlen(buffer.data()), size_t(limit));
    return buffer.data();
}

class TextTags : public EngineTest {
protected:
    // The preferred language is set for the library and not for a profile, so a test that changes
    // it would alter which record later tests get. Zero for both codes means no preference.
    void TearDown() override { tnwSetPreferredLanguage(0, 0); }
};

TEST_F(TextTags, TextIsCutTo511)
{
    std::string long600(600, 'x');
    auto p = WithTags({{"cprt", icc::TextBody(long600, false)}, {"desc", icc::TextBody("short")}});
    int r;
    EXPECT_EQ(ReadText(p.get(), "cprt", 512, &r), long600.substr(0, 511));
    EXPECT_EQ(r, 511);
    EXPECT_EQ(ReadText(p.get(), "desc", 512, &r), "short");
    EXPECT_EQ(r, 6);  // the text and its NUL
    EXPECT_EQ(ReadText(p.get(), "desc", 4, &r), "sho");
    // A text that is cut returns the characters kept, limit - 1 = 3, without the NUL. The same
    // text read whole returns 6, which counts it.
    EXPECT_EQ(r, 3);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(TextTags, DescriptionKeepsItsAsciiPart)
{
    // 700 characters force a cut at 511, and the Unicode part that follows the ASCII one must not
    // show up in the result.
    std::string long700(700, 'd');
    auto p = WithTags({{"desc", icc::DescBody(long700, "unicode")}, {"dmdd", icc::DescBody("Model X", "uni")}});
    EXPECT_EQ(ReadText(p.get(), "desc"), long700.substr(0, 511));
    EXPECT_EQ(ReadText(p.get(), "dmdd"), "Model X");
    // A count larger than the tag stops at the tag's end.
    auto q = WithTags({{"desc", icc::DescBody("abc", "", 5000)}});
    // Only the start is compared: what follows "abc" up to the tag's end is not fixed by this
    // test. The point is that a count of 5000 neither fails nor is reported.
    EXPECT_EQ(ReadText(q.get(), "desc").substr(0, 3), "abc");
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// Packs two letters into one number, the first in the high byte: "de" is 0x64 and 0x65, so 0x6465.
// It reads both letters, so it must not be given an empty string.
constexpr int Code(const char two[3]) { return (two[0] << 8) | two[1]; }

struct MlucCase {
    const char *language, *country, *expected;
};

// Built on TextTags so that its TearDown clears the preference after each row.
class MlucPreference : public TextTags, public ::testing::WithParamInterface<MlucCase> {};

TEST_P(MlucPreference, PicksTheRecord)
{
    auto p = WithTags({{"desc", icc::MlucBody({{"en", "US", "English"}, {"de", "DE", "Deutsch"}})}});
    const MlucCase &c = GetParam();
    // An empty language or country is passed as 0, no preference, and never reaches Code.
    tnwSetPreferredLanguage(c.language[0] ? Code(c.language) : 0, c.country[0] ? Code(c.country) : 0);
    EXPECT_EQ(ReadText(p.get(), "desc"), c.expected);
}

// With no preference the first record wins. de_AT has no exact match and takes the German record
// by its language alone. fr_US has no French record and gets the English one, which is both the
// first and the US record.
INSTANTIATE_TEST_SUITE_P(Table, MlucPreference,
                         ::testing::Values(MlucCase{"", "", "English"}, MlucCase{"de", "DE", "Deutsch"},
                                           MlucCase{"de", "AT", "Deutsch"}, MlucCase{"fr", "US", "English"}),
                         [](const ::testing::TestParamInfo<MlucCase> &case_info) {
                             // gtest allows only letters, digits and underscores in these names
                             // and they may not be empty, so the row without a language needs a
                             // name of its own.
                             return *case_info.param.language ? std::string(case_info.param.language) + "_" + case_info.param.country
                                                              : std::string("NoLocale");
                         });

TEST_F(TextTags, MlucEdgeCases)
{
    // The three bodies are one with no records, one whose record size is 16 instead of 12, and one
    // with a text too long for the buffer. No records is not an error and gives a fixed
    // placeholder; the odd record size is refused.
    auto p = WithTags({{"desc", icc::MlucBody({})},
                       {"cprt", icc::MlucBody({{"en", "US", "x"}}, 16)},
                       {"dmnd", icc::MlucBody({{"en", "US", std::string(600, 'm')}})}});
    EXPECT_EQ(ReadText(p.get(), "desc"), "(no info)");
    EXPECT_EQ(ReadText(p.get(), "dmnd"), std::string(511, 'm'));
    // The refused tag is read after this check, because it is the only one of the three that may
    // leave a report.
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
    int r;
    ReadText(p.get(), "cprt", 512, &r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(errors.Last(), "multiLocalizedUnicodeType of len != 12 is not supported.");
}

TEST_F(TextTags, WrongTypeAndAbsentTagsAreReported)
{
    auto p = WithTags({{"desc", icc::CurvBody({})}});
    int r;
    ReadText(p.get(), "desc", 512, &r);
    EXPECT_EQ(r, -1);
    // 63757276 is "curv" in ASCII, the type found. The next message has 63707274, "cprt", which is
    // the tag asked for and not a type.
    EXPECT_EQ(errors.Last(), "Bad tag signature 63757276 found.");
    ReadText(p.get(), "cprt", 512, &r);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(errors.Last(), "Tag '63707274' not found");
}

TEST_F(TextTags, SimpleGettersAreEmptyWithoutTheirTags)
{
    auto p = WithTags({{"cprt", icc::TextBody("(c) us")}, {"dmdd", icc::DescBody("Model")}});
    EXPECT_STREQ(tnwGetCopyright(p.get()), "(c) us");
    EXPECT_STREQ(tnwGetModel(p.get()), "Model");
    // An absent tag gives an empty string, not null, and no report. The text tag reader called
    // directly does report it, as the test above shows.
    EXPECT_STREQ(tnwGetManufacturer(p.get()), "");
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// The tags to put in a profile and the product name they must lead to; what describes the row and
// is printed when it fails.
struct NameCase {
    const char *what;
    std::vector<std::pair<const char *, Bytes>> tags;
    const char *name;
};

class ProductName : public TextTags, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ProductName, ComposesTheName)
{
    auto p = WithTags(GetParam().tags);
    EXPECT_STREQ(tnwGetProductName(p.get()), GetParam().name) << GetParam().what;
}

// The two lengths lie on either side of the point where a model name is long enough to stand
// without its maker.
const std::string kModel20 = "Sharp Model 20 chars";            // 20 characters
const std::string kModel31 = "A model name of 31 characters!!";  // 31 characters

// Without a maker or model the description is used, and without that a placeholder. A model beats
// the description, and a maker is added after it as "model - maker". The maker is dropped when the
// model is long or already starts like it: "Tintwell Proof" shares only the beginning of "Tintwell
// Inc", so the whole maker name need not match.
INSTANTIATE_TEST_SUITE_P(
    Table, ProductName,
    ::testing::Values(
        NameCase{"nothing", {}, "{no name}"},
        NameCase{"description only", {{"desc", icc::TextBody("Described")}}, "Described"},
        NameCase{"model only", {{"dmdd", icc::TextBody("Only model")}, {"desc", icc::TextBody("d")}}, "Only model"},
        NameCase{"both, different starts", {{"dmnd", icc::TextBody("Maker")}, {"dmdd", icc::TextBody(kModel20)}},
                 "Sharp Model 20 chars - Maker"},
        NameCase{"model of 31", {{"dmnd", icc::TextBody("Maker")}, {"dmdd", icc::TextBody(kModel31)}},
                 "A model name of 31 characters!!"},
        NameCase{"model starts with the maker", {{"dmnd", icc::TextBody("Tintwell Inc")},
                                                 {"dmdd", icc::TextBody("Tintwell Proof")}},
                 "Tintwell Proof"}),
    CaseWhatName());

TEST_F(TextTags, DescriptionFallsBackWhenItIsACopyright)
{
    auto p = WithTags({{"desc", icc::TextBody("Copyright 2001 nobody")}, {"dmdd", icc::TextBody("The model")}});
    EXPECT_STREQ(tnwGetProductDescription(p.get()), "The model");
    auto q = WithTags({{"desc", icc::TextBody("Plain description")}});
    EXPECT_STREQ(tnwGetProductDescription(q.get()), "Plain description");
}

TEST_F(TextTags, ProductInfoOfAMemoryProfileEndsWithTheWhite)
{
    auto p = WithTags({{"desc", icc::TextBody("Desc")}, {"cprt", icc::TextBody("Copy")}});
    // Each part ends with a blank line. The profile has no wtpt tag, yet the white point is given
    // as D50.
    EXPECT_STREQ(tnwGetProductInfo(p.get()), "Desc\r\n\r\nCopy\r\n\r\nWhitePoint : D50\r\n\r\n");
    auto q = WithTags({{"K007", icc::TextBody("private")}});
    // A K007 tag takes over the whole answer: its text and a blank line, without even the white
    // point.
    EXPECT_STREQ(tnwGetProductInfo(q.get()), "private\r\n\r\n");
}

TEST_F(TextTags, ProductInfoOfAFileEndsWithItsName)
{
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the X
    // characters.
    char path[] = "/tmp/tnw_text_info_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp is needed only for a unique path, and WriteFile opens that path itself, so the
    // descriptor is closed at once.
    close(fd);
    ASSERT_TRUE(icc::WriteFile(path, ProfileBuilder().Build()));
    tnwProfile *p = tnwOpenFileProfile(path, "r");
    ASSERT_NE(p, nullptr);
    // A profile opened from a file gets its path as the last part, with no line break after it.
    EXPECT_EQ(std::string(tnwGetProductInfo(p)), std::string("WhitePoint : D50\r\n\r\n") + path);
    // Opened directly and held as a plain pointer, so the test has to release it itself.
    _tnwDiscardProfile(p);
    std::remove(path);
}

TEST_F(TextTags, CharTargetIsANewBufferOfTheTagSize)
{
    auto p = WithTags({{"targ", icc::TextBody("CGATS.17\nBEGIN_DATA")}});
    char *text = nullptr;
    size_t size = 0;
    ASSERT_EQ(tnwReadCharTarget(p.get(), &text, &size), 1);
    EXPECT_STREQ(text, "CGATS.17\nBEGIN_DATA");
    // The size is that of the whole tag: 8 bytes of type header, then 19 characters and their NUL.
    // The buffer returned starts after the header, so the size is not the length of the text.
    EXPECT_EQ(size, 8u + 20u);
    // The reader allocates the buffer and the caller owns it, to be released with free.
    std::free(text);
    auto none = WithTags({});
    // A pointer that is not null, so that finding null afterwards proves the reader set it. The
    // size still holds 28 from the first read and serves the same purpose.
    text = reinterpret_cast<char *>(1);
    EXPECT_EQ(tnwReadCharTarget(none.get(), &text, &size), 0);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// Mixes all three text types as elements inside one sequence. The elements vary in length, so the
// second entry comes out right only if the reader moves past the first one's texts by their size
// in the tag, even where 700 characters were cut to 511.
TEST_F(TextTags, SequenceWithDescriptionsAndMultiLocalizedTexts)
{
    icc::SequenceEntry first;
    first.mfg = TNW_SIG("ABCD");
    first.model = TNW_SIG("EFGH");
    first.attrHigh = 1;
    first.attrLow = 2;
    first.technology = TNW_SIG("fscn");
    first.manufacturerElement = icc::DescBody(std::string(700, 'a'), "wide");
    first.modelElement = icc::MlucBody({{"en", "US", "first model"}, {"de", "DE", "erstes Modell"}});
    icc::SequenceEntry second;
    second.mfg = TNW_SIG("IJKL");
    second.manufacturerElement = icc::MlucBody({{"en", "US", "second maker"}});
    second.modelElement = icc::TextBody("plain model");
    auto p = WithTags({{"pseq", icc::PseqBody({first, second})}});
    tnwProfileSequence *seq = tnwReadProfileSequence(p.get());
    ASSERT_NE(seq, nullptr) << DescribeReports(errors);
    ASSERT_EQ(seq->count, 2);
    EXPECT_EQ(seq->entries[0].deviceMfg, TNW_SIG("ABCD"));
    EXPECT_EQ(seq->entries[0].deviceModel, TNW_SIG("EFGH"));
    EXPECT_EQ(seq->entries[0].attributes[0], 1u);
    EXPECT_EQ(seq->entries[0].attributes[1], 2u);
    EXPECT_EQ(seq->entries[0].technology, TNW_SIG("fscn"));
    EXPECT_EQ(std::string(seq->entries[0].manufacturer), std::string(511, 'a'));
    EXPECT_STREQ(seq->entries[0].model, "first model");
    EXPECT_EQ(seq->entries[1].deviceMfg, TNW_SIG("IJKL"));
    EXPECT_STREQ(seq->entries[1].manufacturer, "second maker");
    EXPECT_STREQ(seq->entries[1].model, "plain model");
    tnwFreeProfileSequence(seq);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(TextTags, SequenceEdges)
{
    // A sequence starts with an 8-byte type header and a 4-byte count, so 11 bytes end one short
    // of the count.
    auto tiny = WithTags({{"pseq", Bytes{'p', 's', 'e', 'q', 0, 0, 0, 0, 0, 0, 0}}});  // 11 bytes
    EXPECT_EQ(tnwReadProfileSequence(tiny.get()), nullptr);
    auto wrong = WithTags({{"pseq", icc::TextBody("not a sequence")}});
    EXPECT_EQ(tnwReadProfileSequence(wrong.get()), nullptr);
    // Both the short tag and the wrong type give null without a report.
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
    auto empty = WithTags({{"pseq", icc::PseqBody({})}});
    tnwProfileSequence *seq = tnwReadProfileSequence(empty.get());
    // A count of zero is a valid sequence: the result is not null and still has to be freed.
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->count, 0);
    tnwFreeProfileSequence(seq);
    // One unreadable element fails the whole sequence, although the model element beside it is
    // good, and this time the type found is reported.
    icc::SequenceEntry bad;
    bad.manufacturerElement = icc::CurvBody({});
    bad.modelElement = icc::TextBody("m");
    auto broken = WithTags({{"pseq", icc::PseqBody({bad})}});
    EXPECT_EQ(tnwReadProfileSequence(broken.get()), nullptr);
    EXPECT_EQ(errors.Last(), "Bad tag signature 63757276 found.");
}

TEST_F(TextTags, GamutRecordFields)
{
    icc::GamutRecord r;
    r.firstWord = 0x01020304;
    r.second = 5;
    r.third = 6;
    // Fractions that binary holds exactly, so the values can be compared for equality; the
    // negative one shows that the sign is kept.
    r.values = {0.5, -0.25, 2.0};
    r.textElement = icc::TextBody("gamut text");
    r.params = {1.5, 2.5, 3.5, 4.5, 5.5, 6.5};
    r.word = 0xBEEF;
    icc::GamutRecord other;
    other.textElement = icc::DescBody("second");
    auto p = WithTags({{"gmtA", icc::GmtABody({r, other})}});
    tnwGamutStructure *g = tnwReadGamutStructure(p.get(), 0);
    ASSERT_NE(g, nullptr) << DescribeReports(errors);
    EXPECT_EQ(g->firstWord, 0x01020304u);
    EXPECT_EQ(g->secondValue, 5);
    EXPECT_EQ(g->thirdValue, 6);
    ASSERT_EQ(g->valueCount, 3u);
    EXPECT_EQ(g->values[1], -0.25);
    EXPECT_STREQ(g->text, "gamut text");
    EXPECT_EQ(g->param1, 1.5);
    EXPECT_EQ(g->param3, 3.5);
    EXPECT_EQ(g->param4, 4.5);
    EXPECT_EQ(g->param5, 5.5);
    EXPECT_EQ(g->param6, 6.5);
    EXPECT_EQ(g->wordValue, 0xBEEFu);
    tnwFreeGamutStructure(g);
    // The second record lies behind one of variable length, with its own values and text, so
    // reading it also checks that the first is skipped correctly. Its text is a description, and
    // it has no values.
    g = tnwReadGamutStructure(p.get(), 1);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->text, "second");
    EXPECT_EQ(g->valueCount, 0u);
    tnwFreeGamutStructure(g);
    // Two records make 0 and 1 the valid indices. Anything outside gives null without a report,
    // which lets a caller read on until null; a tag of the wrong type is reported.
    EXPECT_EQ(tnwReadGamutStructure(p.get(), 2), nullptr);
    EXPECT_EQ(tnwReadGamutStructure(p.get(), -1), nullptr);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
    auto wrong = WithTags({{"gmtA", icc::TextBody("x")}});
    EXPECT_EQ(tnwReadGamutStructure(wrong.get(), 0), nullptr);
    EXPECT_EQ(errors.Last(), "Bad tag signature '74657874' found.");
}

} // namespace
