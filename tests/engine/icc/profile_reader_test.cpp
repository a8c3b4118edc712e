// Opening profiles: header fields, the tag directory and its limits, media
// points and adaptation, the openers' modes, and a table of hostile
// profiles that must each fail cleanly with a report.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "case_names.h"
#include "error_recorder.h"
#include "icc_builder.h"
#include "icc/profile_reader.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

using icc::Bytes;
using icc::ProfileBuilder;

// Published Bradford matrices between D50 and D65 (B. Lindbloom,
// "Chromatic Adaptation", brucelindbloom.com, whites D50 = (0.96422, 1,
// 0.82521) and D65 = (0.95047, 1, 1.08883)). Our D50 differs from
// Lindbloom's by 3e-4 in Z, which moves the entries by up to 6e-4.
const double kBradfordD50toD65[3][3] = {{0.9555766, -0.0230393, 0.0631636},
                                         {-0.0282895, 1.0099416, 0.0210077},
                                         {0.0122982, -0.0204830, 1.3299098}};
// The opposite direction to the matrix above. This is the form a version 4 chad tag holds: from
// the actual white to D50.
const double kBradfordD65toD50[3][3] = {{1.0478112, 0.0228866, -0.0501270},
                                         {0.0295424, 0.9904844, -0.0170491},
                                         {-0.0092345, 0.0150436, 0.7521316}};
const tnwXYZ kD65 = {0.95047, 1.0, 1.08883};

void ExpectMatrixNear(const tnwMatrix3 &m, const double expected[3][3], double tol)
{
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_NEAR(m.v[i].n[j], expected[i][j], tol) << i << "," << j;
}

void ExpectIdentity(const tnwMatrix3 &m)
{
    // Compares almost to the last bit, so a matrix that was computed and came out close to
    // identity would not pass. It has to be identity as set.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_DOUBLE_EQ(m.v[i].n[j], i == j ? 1.0 : 0.0) << i << "," << j;
}

void ExpectXYZNear(const tnwXYZ &a, const tnwXYZ &b, double tol)
{
    EXPECT_NEAR(a.X, b.X, tol);
    EXPECT_NEAR(a.Y, b.Y, tol);
    EXPECT_NEAR(a.Z, b.Z, tol);
}

// Row by row, the order in which a chad tag stores its nine numbers.
std::vector<double> Flat(const double m[3][3])
{
    return {m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]};
}

class OpenProfile : public EngineTest {};

TEST_F(OpenProfile, KeepsHeaderFieldsAndIdBytes)
{
    std::array<uint8_t, 16> id;
    for (int i = 0; i < 16; i++)
        id[size_t(i)] = uint8_t(0xF0 + i);
    ProfileBuilder b;
    b.Class("prtr").Space("CMYK").Pcs("Lab ").Version(0x02400000).Intent(2).Flags(0x3).Attributes(0x11223344, 0x55667788)
        .ProfileID(id).Created(2004, 2, 29, 23, 59, 58);
    auto p = icc::Open(b.Build());
    ASSERT_TRUE(p) << DescribeReports(errors);
    EXPECT_EQ(tnwGetProfileClass(p.get()), TNW_CLASS_OUTPUT);
    EXPECT_EQ(tnwGetProfileSpace(p.get()), TNW_SPACE_CMYK);
    EXPECT_EQ(tnwGetProfilePCS(p.get()), TNW_SPACE_LAB);
    EXPECT_EQ(tnwGetICCVersion(p.get()), 0x02400000u);
    EXPECT_EQ(tnwGetProfileIntent(p.get()), 2u);
    EXPECT_EQ(tnwGetProfileFlags(p.get()), 3u);
    // Two attribute words go into the header, and the getter returns the first of them.
    EXPECT_EQ(tnwGetProfileAttributes(p.get()), 0x11223344u);
    EXPECT_EQ(std::memcmp(tnwGetProfileIDBytes(p.get()), id.data(), 16), 0);
    struct tm t;
    tnwGetCreationDateTime(&t, p.get());
    // struct tm counts years from 1900 and months from 0, so 2004 reads as 104 and February as 1.
    // The date is a leap day, which must come through as 29.
    EXPECT_EQ(t.tm_year, 104);
    EXPECT_EQ(t.tm_mon, 1);
    EXPECT_EQ(t.tm_mday, 29);
    EXPECT_EQ(t.tm_sec, 58);
    tnwXYZ ill;
    tnwGetIlluminant(&ill, p.get());
    // A tolerance of 0 demands equality. 0.9642 has no exact s15.16 form (the nearest,
    // 63190/65536, is about 0.964203), so only the constant itself passes, not a number decoded
    // from the header.
    ExpectXYZNear(ill, {0.9642, 1.0, 0.8249}, 0);
    EXPECT_EQ(tnwCountTags(p.get()), 0);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(OpenProfile, Version2DisplayKeepsD65AndAdaptsFromD50)
{
    ProfileBuilder b;
    // There is no chad tag, so the engine has to work out the adaptation from the media white
    // alone. The white itself is returned as stored.
    b.Class("mntr").Version(0x02100000).Tag("wtpt", icc::XYZBody(kD65.X, kD65.Y, kD65.Z));
    auto p = icc::Open(b.Build());
    ASSERT_TRUE(p);
    tnwXYZ white;
    tnwGetMediaWhitePoint(&white, p.get());
    ExpectXYZNear(white, kD65, 2e-5);  // s15.16 quantisation
    ExpectMatrixNear(p->adaptationMatrix, kBradfordD50toD65, 7e-4);
}

TEST_F(OpenProfile, Version2PrinterKeepsIdentity)
{
    ProfileBuilder b;
    // Same version and same white as the display profile above; only the class differs. The
    // identity result shows that the adaptation of version 2 whites is confined by class.
    b.Class("prtr").Version(0x02100000).Tag("wtpt", icc::XYZBody(kD65.X, kD65.Y, kD65.Z));
    auto p = icc::Open(b.Build());
    ExpectIdentity(p->adaptationMatrix);
}

TEST_F(OpenProfile, Version4ChadGivesTheMediaWhiteBack)
{
    ProfileBuilder b;
    // A version 4 profile stores its white already adapted to D50 and says in chad how it got
    // there. The reader applies the inverse of chad, so the D50 stored here comes back as D65, and
    // that inverse is kept as the adaptation matrix.
    b.Class("mntr").Version(0x04200000).Tag("wtpt", icc::XYZBody(0.9642, 1.0, 0.8249))
        .Tag("chad", icc::Sf32Body(Flat(kBradfordD65toD50)));
    auto p = icc::Open(b.Build());
    ASSERT_TRUE(p);
    tnwXYZ white;
    tnwGetMediaWhitePoint(&white, p.get());
    ExpectXYZNear(white, kD65, 5e-4);  // Lindbloom's D50 differs from ours by 3e-4
    ExpectMatrixNear(p->adaptationMatrix, kBradfordD50toD65, 7e-4);
    // tnwReadAdaptationMatrix gives chad itself, the other direction.
    tnwMatrix3 chad;
    // The tolerance is tight because these are the stored numbers themselves, changed only by
    // s15.16 rounding of at most half of 1/65536, about 8e-6. The inverse checked above also
    // carries the difference between the two D50 values.
    EXPECT_EQ(tnwReadAdaptationMatrix(&chad, p.get()), 1);
    ExpectMatrixNear(chad, kBradfordD65toD50, 2e-5);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// `build` adds tags to a printer profile; `white` and `black` are the media points expected after
// opening. The matrix is checked only where `identity` is set.
struct MediaCase {
    const char *what;
    std::function<void(ProfileBuilder &)> build;
    tnwXYZ white, black;
    bool identity;
};

class MediaPoints : public EngineTest, public ::testing::WithParamInterface<MediaCase> {};

TEST_P(MediaPoints, FallBackOrScale)
{
    ProfileBuilder b;
    // An output profile gets no computed adaptation in version 2, so a white other than D50 still
    // leaves the matrix at identity.
    b.Class("prtr");
    GetParam().build(b);
    auto p = icc::Open(b.Build());
    ASSERT_TRUE(p) << GetParam().what;
    tnwXYZ white, black;
    tnwGetMediaWhitePoint(&white, p.get());
    tnwGetMediaBlackPoint(&black, p.get());
    ExpectXYZNear(white, GetParam().white, 2e-5);
    ExpectXYZNear(black, GetParam().black, 2e-5);
    if (GetParam().identity)
        ExpectIdentity(p->adaptationMatrix);
}

// Also the white that the table below expects wherever the wtpt tag is missing or unusable.
const tnwXYZ kD50 = {0.9642, 1.0, 0.8249};

INSTANTIATE_TEST_SUITE_P(
    Table, MediaPoints,
    ::testing::Values(
        MediaCase{"no media tags", [](ProfileBuilder &) {}, kD50, {0, 0, 0}, true},
        MediaCase{"percent scale", [](ProfileBuilder &b) {
                      b.Tag("wtpt", icc::XYZBody(96.42, 100.0, 82.49)).Tag("bkpt", icc::XYZBody(3.0, 3.1, 2.5));
                  }, kD50, {0.3, 0.31, 0.25}, true},
        MediaCase{"old XYZ type value", [](ProfileBuilder &b) {
                      // The body is laid out as XYZ but carries another type signature, which the
                      // reader must accept as well: the white comes from the tag, not from the
                      // fallback.
                      b.Tag("wtpt", icc::XYZTypeBody(0x07C3B10C, 0.95, 1.0, 1.09));
                  }, {0.95, 1.0, 1.09}, {0, 0, 0}, true},
        MediaCase{"white of Y 0", [](ProfileBuilder &b) { b.Tag("wtpt", icc::XYZBody(0.5, 0.0, 0.5)); },
                  kD50, {0, 0, 0}, true},
        MediaCase{"negative white", [](ProfileBuilder &b) { b.Tag("wtpt", icc::XYZBody(-0.9, -1.0, -0.8)); },
                  kD50, {0, 0, 0}, true},
        MediaCase{"wrong types", [](ProfileBuilder &b) {
                      // Neither type can supply an XYZ value, so each point takes its own default:
                      // D50 for white and zero for black.
                      b.Tag("wtpt", icc::TextBody("white")).Tag("bkpt", icc::CurvBody({}));
                  }, kD50, {0, 0, 0}, true},
        MediaCase{"white past the end", [](ProfileBuilder &b) { b.RawEntry(TNW_SIG("wtpt"), 0xFFFFFFF0u, 20); },
                  kD50, {0, 0, 0}, true},
        MediaCase{"version 4 without chad", [](ProfileBuilder &b) {
                      // With no chad there is nothing to undo, so the white comes back just as it
                      // is stored.
                      b.Version(0x04000000).Tag("wtpt", icc::XYZBody(0.95, 1.0, 1.09));
                  }, {0.95, 1.0, 1.09}, {0, 0, 0}, true},
        MediaCase{"version 4 singular chad", [](ProfileBuilder &b) {
                      // The second row is twice the first, so the determinant is 0 and the matrix
                      // has no inverse. The reader then acts as if chad were absent: white as
                      // stored, matrix identity.
                      b.Version(0x04000000).Tag("wtpt", icc::XYZBody(0.95, 1.0, 1.09))
                          .Tag("chad", icc::Sf32Body({1, 2, 3, 2, 4, 6, 0, 0, 1}));
                  }, {0.95, 1.0, 1.09}, {0, 0, 0}, true}),
    CaseWhatName());

TEST_F(OpenProfile, MediaTagProblemsAreSilent)
{
    ProfileBuilder b;
    // One tag has the wrong type and the other points past the end of this small profile. Media
    // points are read while opening and have defaults, so neither problem is reported, whereas the
    // tag readers called later do report such things.
    b.Tag("wtpt", icc::TextBody("white")).RawEntry(TNW_SIG("bkpt"), 4000, 20);
    auto p = icc::Open(b.Build());
    ASSERT_TRUE(p);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(OpenProfile, ShortMediaWhiteIsNotReadFromTheNextTag)
{
    // A wtpt holding only X and Y, followed by a tag whose bytes would make
    // a plausible Z: the white falls back to D50 instead.
    icc::Bytes shortWhite = icc::XYZBody(0.9505, 1.0, 1.089);
    // An XYZ body is 8 bytes of type header and three 4-byte numbers, 20 in all. Dropping the last
    // 4 leaves X and Y intact and Z missing.
    shortWhite.resize(shortWhite.size() - 4);
    ProfileBuilder b;
    b.Tag("wtpt", shortWhite).Tag("bkpt", icc::XYZBody(1.089, 0, 0));
    auto p = icc::Open(b.Build());
    ASSERT_TRUE(p);
    tnwXYZ white;
    tnwGetMediaWhitePoint(&white, p.get());
    // The stored X of 0.9505 is about 0.014 away from D50, far outside the tolerance. This shows
    // that the whole point is replaced, not just the missing Z.
    EXPECT_NEAR(white.X, TNW_D50_X, 1e-4);
    EXPECT_NEAR(white.Z, TNW_D50_Z, 1e-4);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(OpenProfile, BadChadOfVersion4IsReportedButOpens)
{
    ProfileBuilder b;
    // Twelve numbers, where a 3x3 matrix takes nine. The tag is reported and ignored, and the
    // profile opens with the identity matrix.
    b.Version(0x04000000).Tag("chad", icc::Sf32Body({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    auto p = icc::Open(b.Build());
    ASSERT_TRUE(p);
    EXPECT_TRUE(errors.Saw("Bad array size of 4 entries.")) << DescribeReports(errors);
    ExpectIdentity(p->adaptationMatrix);
    // Cleared so that what follows is judged, and printed on failure, without the reports of the
    // first profile.
    errors.Clear();
    ProfileBuilder c;
    c.Version(0x04000000).Tag("chad", icc::XYZBody(1, 1, 1));
    auto q = icc::Open(c.Build());
    ASSERT_TRUE(q);
    // 58595a20 is the ASCII for "XYZ " with its trailing space, the type found where a number
    // array was expected.
    EXPECT_TRUE(errors.Saw("Bad tag signature 58595a20 found.")) << DescribeReports(errors);
}

TEST_F(OpenProfile, TagCountLimitIs100)
{
    for (uint32_t n : {0u, 1u, 100u}) {
        ProfileBuilder b;
        // Adding the index to the base gives every tag its own signature, so the count never
        // depends on how duplicates are treated.
        for (uint32_t i = 0; i < n; i++)
            b.Tag(0x41000000u + i, icc::TextBody("t"));
        auto p = icc::Open(b.Build());
        ASSERT_TRUE(p) << n;
        EXPECT_EQ(tnwCountTags(p.get()), int(n));
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
    ProfileBuilder b;
    for (uint32_t i = 0; i < 101; i++)
        b.Tag(0x41000000u + i, icc::TextBody("t"));
    EXPECT_FALSE(icc::Open(b.Build()));
    // A refused profile leaves two reports in a fixed order: first the reader's reason, then the
    // opener's general verdict. Tests that look at errors.Last() see the second one.
    ASSERT_EQ(errors.Count(), 2u) << DescribeReports(errors);
    EXPECT_EQ(errors.Reports()[0].text, "Too many tags (101)");
    EXPECT_EQ(errors.Reports()[1].text, "Corrupted memory profile");
}

TEST_F(OpenProfile, DirectoryKeepsEntriesInFileOrder)
{
    ProfileBuilder b;
    // The linked entry has a signature of its own but shares the data of "cprt", which is why its
    // offset below must equal that of entry 1.
    b.Tag("desc", icc::TextBody("a")).Tag("cprt", icc::TextBody("bb")).Link("dmnd", "cprt");
    Bytes bytes = b.Build();
    auto p = icc::Open(bytes);
    ASSERT_TRUE(p);
    EXPECT_EQ(tnwTagSignatureAt(p.get(), 0), TNW_SIG("desc"));
    EXPECT_EQ(tnwTagSignatureAt(p.get(), 2), TNW_SIG("dmnd"));
    EXPECT_EQ(p->tagOffsets[2], p->tagOffsets[1]);
    // The directory starts at 132, after the 128-byte header and the 4-byte count, and its entries
    // are 12 bytes long. Entry 1 is therefore at 144, with its size in the last four bytes, at
    // 152.
    EXPECT_EQ(p->tagSizes[1], icc::GetU32(bytes, 132 + 12 + 8));
}

TEST_F(OpenProfile, MemoryCopyIsPrivate)
{
    ProfileBuilder b;
    b.Tag("cprt", icc::TextBody("mine"));
    Bytes bytes = b.Build();
    auto p = icc::Open(bytes);
    // Wiping the caller's buffer after opening shows that the profile doesn't read from it any
    // more. The 5 returned below is "mine" with its terminator.
    std::fill(bytes.begin(), bytes.end(), 0);
    char text[512];
    EXPECT_EQ(tnwReadTextTag(p.get(), TNW_SIG("cprt"), text), 5);
    EXPECT_STREQ(text, "mine");
}

struct CorruptCase {
    const char *what;
    // A function rather than finished bytes, so the profile is built when the test runs and not
    // while the table is being registered.
    std::function<Bytes()> bytes;
};

class CorruptHeader : public EngineTest, public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptHeader, MemoryAndFileRefuseIt)
{
    Bytes bytes = GetParam().bytes();
    EXPECT_FALSE(icc::Open(bytes)) << GetParam().what;
    EXPECT_EQ(errors.Last(), "Corrupted memory profile") << DescribeReports(errors);
    errors.Clear();
    // A writable array, because mkstemp puts the generated name in place of the X characters.
    char path[] = "/tmp/tnw_reader_corrupt_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Only the unique name is needed. The descriptor is closed at once and WriteFile opens the
    // path for itself.
    close(fd);
    ASSERT_TRUE(icc::WriteFile(path, bytes));
    EXPECT_EQ(tnwOpenFileProfile(path, "r"), nullptr);
    // The same bytes fail through both openers, but the closing report differs: the file opener
    // names the path, the memory opener has none to name.
    EXPECT_EQ(errors.Last(), std::string("Corrupted profile: '") + path + "'") << DescribeReports(errors);
    std::remove(path);
}

Bytes Cut(Bytes b, size_t n)
{
    b.resize(n);
    return b;
}

// The cuts fall at different stages of reading. 100 bytes end inside the 128-byte header, 130
// bytes end inside the tag count at 128 to 131, and the empty profile has nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Table, CorruptHeader,
    ::testing::Values(
        CorruptCase{"no acsp", [] { return ProfileBuilder().Magic("xxxx").Build(); }},
        CorruptCase{"header cut", [] { return Cut(ProfileBuilder().Build(), 100); }},
        CorruptCase{"no tag count", [] { return Cut(ProfileBuilder().Build(), 130); }},
        CorruptCase{"directory cut", [] {
                        // Two 12-byte entries after byte 132 would end at 156, so a cut at 150
                        // leaves the second entry incomplete while the count still says two.
                        return Cut(ProfileBuilder().Tag("desc", icc::TextBody("x")).Tag("cprt", icc::TextBody("y")).Build(), 150);
                    }},
        CorruptCase{"empty", [] { return Bytes(); }}),
    CaseWhatName());

TEST_F(OpenProfile, HugeTagCountIsReadUnsigned)
{
    Bytes bytes = ProfileBuilder().Build();
    // The tag count sits right after the header. Taken as a signed number, 0x80000001 would be
    // negative and slip under a limit of 100; the report must show it as 2147483649.
    icc::PutU32(bytes, 128, 0x80000001u);
    EXPECT_FALSE(icc::Open(bytes));
    EXPECT_TRUE(errors.Saw("Too many tags (2147483649)")) << DescribeReports(errors);
}

class FileOpen : public EngineTest {};

TEST_F(FileOpen, ReadsFromAFileAndReportsMissingOnes)
{
    char path[] = "/tmp/tnw_reader_file_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ProfileBuilder b;
    b.Tag("wtpt", icc::XYZBody(0.95, 1.0, 1.09)).Tag("kTRC", icc::CurvBody({0, 100, 65535}));
    ASSERT_TRUE(icc::WriteFile(path, b.Build()));
    tnwProfile *p = tnwOpenFileProfile(path, "r");
    ASSERT_NE(p, nullptr) << DescribeReports(errors);
    EXPECT_STREQ(p->fileName, path);
    tnwXYZ white;
    tnwGetMediaWhitePoint(&white, p);
    EXPECT_NEAR(white.Z, 1.09, 2e-5);
    // The curve is read after opening, while the file is still on disk; discarding the profile and
    // removing the file have to wait until the tag reads are done.
    tnwGammaTable *curve = tnwReadToneCurveTag(p, TNW_SIG("kTRC"));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->n, 3);
    EXPECT_EQ(curve->entries[1], 100);
    tnwDestroyGamma(curve);
    // tnwOpenFileProfile hands back a raw pointer, unlike icc::Open, so each test that uses it has
    // to discard the profile itself.
    _tnwDiscardProfile(p);
    std::remove(path);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);

    EXPECT_EQ(tnwOpenFileProfile("/nonexistent/dir/x.icc", "r"), nullptr);
    EXPECT_EQ(errors.Last(), "File '/nonexistent/dir/x.icc' not found");
}

TEST_F(FileOpen, TagPastTheFilesEndFailsThatReadOnly)
{
    char path[] = "/tmp/tnw_reader_file_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    ProfileBuilder b;
    // The directory entry claims almost 4 GB from offset 200. Opening doesn't fail over it,
    // because the range of such a tag is checked only when the tag is read.
    b.Tag("cprt", icc::TextBody("fine")).RawEntry(TNW_SIG("desc"), 200, 0xFFFFFF00u);
    ASSERT_TRUE(icc::WriteFile(path, b.Build()));
    tnwProfile *p = tnwOpenFileProfile(path, "r");
    ASSERT_NE(p, nullptr);
    char text[512];
    EXPECT_EQ(tnwReadTextTag(p, TNW_SIG("desc"), text), -1);
    EXPECT_EQ(errors.Last(), "Tag '64657363' lies outside the profile");
    // A failed read must not spoil the profile for other tags. 5 is the length of "fine" with its
    // terminator.
    EXPECT_EQ(tnwReadTextTag(p, TNW_SIG("cprt"), text), 5);
    _tnwDiscardProfile(p);
    std::remove(path);
}

TEST_F(FileOpen, WriteModesTouchNoFileAndRefuseLongPaths)
{
    // The directory doesn't exist, yet opening succeeds: write mode only notes the path and sets
    // writeOnRelease, and leaves `stream` null.
    tnwProfile *p = tnwOpenFileProfile("/nonexistent/dir/out.icc", "w");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->writeOnRelease);
    EXPECT_FALSE(p->lut8);
    EXPECT_STREQ(p->fileName, "/nonexistent/dir/out.icc");
    EXPECT_EQ(p->stream, nullptr);
    _tnwDiscardProfile(p);
    // The mode letter may be upper case, and the 8 after it selects 8-bit tables, which plain "w"
    // leaves off.
    p = tnwOpenFileProfile("/nonexistent/out8.icc", "W8");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->lut8);
    _tnwDiscardProfile(p);
    struct stat st;
    EXPECT_NE(stat("/nonexistent/dir/out.icc", &st), 0);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);

    // The path field takes 255 characters and a terminator. One character more is refused with a
    // report instead of being cut, since a shortened path would name another file.
    std::string exact(255, 'a'), longer(256, 'a');
    p = tnwOpenFileProfile(exact.c_str(), "w");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p->fileName), exact);
    _tnwDiscardProfile(p);
    EXPECT_EQ(tnwOpenFileProfile(longer.c_str(), "w"), nullptr);
    EXPECT_EQ(errors.Last(), "File name too long for writing: '" + longer + "'");
}

TEST_F(OpenProfile, CalibrationDateReadsWithoutReports)
{
    ProfileBuilder b;
    b.Tag("calt", icc::DateTimeBody(2021, 12, 31, 23, 58, 57));
    auto p = icc::Open(b.Build());
    struct tm t;
    ASSERT_EQ(tnwReadCalibrationDateTime(&t, p.get()), 1);
    // 2021 - 1900 = 121, and December is month 11.
    EXPECT_EQ(t.tm_year, 121);
    EXPECT_EQ(t.tm_mon, 11);
    EXPECT_EQ(t.tm_mday, 31);
    EXPECT_EQ(t.tm_hour, 23);
    EXPECT_EQ(t.tm_min, 58);
    EXPECT_EQ(t.tm_sec, 57);
    // The tag stores no weekday, and the reader marks it with -1 instead of working it out.
    EXPECT_EQ(t.tm_wday, -1);

    auto none = icc::Open(ProfileBuilder().Build());
    EXPECT_EQ(tnwReadCalibrationDateTime(&t, none.get()), 0);
    Bytes cut = icc::DateTimeBody(2021, 1, 1, 0, 0, 0);
    // The full body is 20 bytes: 8 of type header and six 2-byte numbers. At 14 bytes only year,
    // month and day are left, so the read fails as a whole.
    cut.resize(14);
    auto shortTag = icc::Open(ProfileBuilder().Tag("calt", cut).Build());
    EXPECT_EQ(tnwReadCalibrationDateTime(&t, shortTag.get()), 0);
    auto outside = icc::Open(ProfileBuilder().RawEntry(TNW_SIG("calt"), 0x7FFFFFF0u, 20).Build());
    EXPECT_EQ(tnwReadCalibrationDateTime(&t, outside.get()), 0);
    // The missing, short and out-of-range tags all gave 0 without a report, so a caller learns of
    // the failure from the return value alone.
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(OpenProfile, ColorantXYZsStopAtTheFirstFailure)
{
    ProfileBuilder b;
    b.Tag("rXYZ", icc::XYZBody(0.4361, 0.2225, 0.0139)).Tag("gXYZ", icc::CurvBody({}))
        .Tag("bXYZ", icc::XYZBody(0.1431, 0.0606, 0.7141));
    auto p = icc::Open(b.Build());
    tnwXYZ c[3];
    EXPECT_EQ(ReadColorantXYZs(c, p.get()), 0);
    // 63757276 is "curv" in ASCII hex, the type of the middle tag. The good blue tag after it
    // doesn't rescue the read.
    EXPECT_EQ(errors.Last(), "Bad tag signature 63757276 found.");
    // Red was stored before green failed, so a result of 0 does not mean that the output array is
    // untouched.
    EXPECT_NEAR(c[0].X, 0.4361, 2e-5);
}

// --- Hostile profiles -------------------------------------------------------

// What a hostile case reads once the profile is open.
enum class Reader { Text, Curve, ReversedCurve, Lut, Colorants, Sequence, Gamut, Named, Target };

// `signature` has to name the tag that `bytes` builds. Otherwise the read would fail for want of
// the tag, and the expected report would not appear.
struct HostileCase {
    const char *what;
    std::function<Bytes()> bytes;
    Reader reader;
    uint32_t signature;
    const char *report;  // fragment of the report expected
};

bool ReadFails(tnwProfile *p, Reader reader, uint32_t sig)
{
    char text[512];
    // Each branch calls one reader, releases whatever it returned and tells whether it failed.
    // Releasing also matters when a read unexpectedly succeeds, so that a failing case doesn't
    // leak as well.
    switch (reader) {
    case Reader::Text:
        // Success gives a length, as in the 5 for "mine", so only a negative result counts as
        // failure.
        return tnwReadTextTag(p, sig, text) < 0;
    case Reader::Curve:
    case Reader::ReversedCurve: {
        tnwGammaTable *c = reader == Reader::Curve ? tnwReadToneCurveTag(p, sig) : tnwReadReversedToneCurveTag(p, sig);
        tnwDestroyGamma(c);
        return c == nullptr;
    }
    case Reader::Lut: {
        tnwLUT *lut = tnwReadLUTTag(p, sig);
        tnwDestroyLUT(lut);
        return lut == nullptr;
    }
    case Reader::Colorants: {
        tnwNamedColorList *l = tnwLoadColorantTable(p, sig);
        // Unlike the other release calls here, this one needs the null test: destroying a null
        // list files an error report of its own, which would mix with those of the read.
        if (l)
            tnwDestroyNamedColorList(l);
        return l == nullptr;
    }
    case Reader::Sequence: {
        tnwProfileSequence *s = tnwReadProfileSequence(p);
        tnwFreeProfileSequence(s);
        return s == nullptr;
    }
    case Reader::Gamut: {
        tnwGamutStructure *g = tnwReadGamutStructure(p, 0);
        tnwFreeGamutStructure(g);
        return g == nullptr;
    }
    case Reader::Named: {
        tnwColorTransform xform;
        std::memset(&xform, 0, sizeof xform);
        // The reader appends to a list that must already exist, so an empty one is made first and
        // destroyed once the count has been taken.
        xform.namedColors = tnwCreateNamedColorList(0);
        int n = tnwReadNamedColorTag(&xform, p, sig);
        tnwDestroyNamedColorList(xform.namedColors);
        return n == 0;
    }
    case Reader::Target: {
        char *t;
        size_t size;
        int ok = tnwReadCharTarget(p, &t, &size);
        std::free(t);
        return ok == 0;
    }
    }
    // Reached only for a value outside the enumeration; it says "did not fail", which makes the
    // test fail.
    return false;
}

class HostileProfile : public EngineTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileProfile, FailsWithAReport)
{
    auto p = icc::Open(GetParam().bytes());
    // The profile itself has to open: the damage is in a tag, and it must be noticed when that tag
    // is read, not before.
    ASSERT_TRUE(p) << GetParam().what << DescribeReports(errors);
    EXPECT_TRUE(ReadFails(p.get(), GetParam().reader, GetParam().signature)) << GetParam().what;
    EXPECT_TRUE(errors.SawFragment(GetParam().report)) << GetParam().what << "\n" << DescribeReports(errors);
}

Bytes OneTag(const char *sig, const Bytes &body, const char *space = "RGB ", const char *pcs = "XYZ ")
{
    ProfileBuilder b;
    b.Class("prtr").Space(space).Pcs(pcs).Tag(sig, body);
    return b.Build();
}

// A body with the u32 at `offset` replaced.
Bytes Patched(Bytes body, size_t offset, uint32_t value)
{
    icc::PutU32(body, offset, value);
    return body;
}

Bytes Patched8(Bytes body, size_t offset, uint8_t value)
{
    // at() throws when the offset is out of range, so a wrong offset in the table fails the test
    // instead of writing past the body.
    body.at(offset) = value;
    return body;
}

icc::LutParts SmallLut(unsigned in, unsigned out)
{
    icc::LutParts p;
    p.inputs = in;
    p.outputs = out;
    // The smallest valid table: two points per axis and two entries per curve. With 3 inputs and 3
    // outputs the grid holds 2 * 2 * 2 * 3 = 24 values. Each case then spoils one property of it.
    p.points = 2;
    p.inTables = icc::RampTables(in, 2);
    p.grid = icc::IdentityGrid(in, out, 2);
    p.outTables = icc::RampTables(out, 2);
    return p;
}

// In the wrapping case, 0xFFFFFF00 + 0x200 comes to 0x100 in 32 bits, which would look like a
// valid end, so the range check must not add that way. The cut para tag starts at 128 + 4 + 12 =
// 144 and keeps 20 of its bytes, while the directory still states the full size. The curv counts
// are patched at byte 8, right after the type header.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileProfile,
    ::testing::Values(
        HostileCase{"entry past the end", [] { return ProfileBuilder().RawEntry(TNW_SIG("desc"), 100000, 16).Build(); },
                    Reader::Text, TNW_SIG("desc"), "lies outside the profile"},
        HostileCase{"negative-looking size", [] { return ProfileBuilder().RawEntry(TNW_SIG("rTRC"), 132, 0xFFFFFFF0u).Build(); },
                    Reader::Curve, TNW_SIG("rTRC"), "lies outside the profile"},
        HostileCase{"offset + size wraps 32 bits", [] { return ProfileBuilder().RawEntry(TNW_SIG("A2B0"), 0xFFFFFF00u, 0x200).Build(); },
                    Reader::Lut, TNW_SIG("A2B0"), "lies outside the profile"},
        HostileCase{"huge curv count", [] { return OneTag("rTRC", Patched(icc::CurvBody({0, 1}), 8, 0xFFFFFFFFu)); },
                    Reader::Curve, TNW_SIG("rTRC"), "is too small for 4294967295 entries"},
        HostileCase{"huge reversed curv count", [] { return OneTag("rTRC", Patched(icc::CurvBody({0, 1}), 8, 0x80000000u)); },
                    Reader::ReversedCurve, TNW_SIG("rTRC"), "is too small"},
        HostileCase{"para type 5", [] { return OneTag("rTRC", icc::ParaBody(5, {1, 2, 3})); },
                    Reader::Curve, TNW_SIG("rTRC"), "Unknown parametric curve type '5' found."},
        HostileCase{"para cut short", [] { return Cut(OneTag("rTRC", icc::ParaBody(4, {1, 2, 3, 4, 5, 6, 7})), 128 + 4 + 12 + 20); },
                    Reader::Curve, TNW_SIG("rTRC"), "lies outside"},
        HostileCase{"255-channel lut16", [] { return OneTag("A2B0", Patched8(icc::Lut16Body(SmallLut(3, 3)), 8, 255)); },
                    Reader::Lut, TNW_SIG("A2B0"), "of 255 inputs"},
        HostileCase{"255-channel mAB", [] {
                        icc::MabParts m;
                        // Only the channel counts are set, so the refusal has to come from the
                        // number of inputs, before any curve or grid is looked at.
                        m.inputs = 255;
                        m.outputs = 3;
                        return OneTag("A2B0", icc::MabBody("mAB ", m));
                    }, Reader::Lut, TNW_SIG("A2B0"), "of 255 inputs"},
        HostileCase{"1-point grid", [] {
                        auto p = SmallLut(3, 3);
                        p.points = 1;
                        // The grid is rebuilt for one point, so the body is consistent in size and
                        // only the point count can be refused.
                        p.grid = icc::IdentityGrid(3, 3, 1);
                        return OneTag("A2B0", icc::Lut16Body(p));
                    }, Reader::Lut, TNW_SIG("A2B0"), "Unsupported grid of 1 points"},
        HostileCase{"0-entry lut16 tables", [] {
                        auto p = SmallLut(3, 3);
                        p.inEntries = 0;
                        // The tables are emptied to match the count of 0, so the grid still
                        // follows where a reader would look for it.
                        p.inTables.clear();
                        return OneTag("A2B0", icc::Lut16Body(p));
                    }, Reader::Lut, TNW_SIG("A2B0"), "Unsupported curve of 0 entries"},
        HostileCase{"grid bigger than the tag", [] {
                        auto p = SmallLut(3, 3);
                        // Only the claimed size changes; the grid data stays at 24 values. Three
                        // inputs with 255 points each would need 255 * 255 * 255 * 3 = 49,744,125
                        // values.
                        p.points = 255;
                        return OneTag("A2B0", icc::Lut16Body(p));
                    }, Reader::Lut, TNW_SIG("A2B0"), "is too small"},
        HostileCase{"clrt count beyond the tag", [] { return OneTag("clrt", icc::ClrtBody({}, 0x10000000u)); },
                    Reader::Colorants, TNW_SIG("clrt"), "is too small"},
        HostileCase{"pseq count beyond the tag", [] { return OneTag("pseq", icc::PseqBody({}, 0xFFFFFFF0u)); },
                    Reader::Sequence, TNW_SIG("pseq"), "is too small"},
        HostileCase{"gmtA with 256 records", [] { return OneTag("gmtA", icc::GmtABody({}, 256)); },
                    Reader::Gamut, TNW_SIG("gmtA"), "Too many gamut structures '256'."},
        HostileCase{"gmtA value count beyond the tag", [] {
                        icc::GamutRecord r;
                        r.values = {1};
                        r.textElement = icc::TextBody("t");
                        Bytes body = icc::GmtABody({r});
                        // The record is valid when built and only its value count is overwritten,
                        // so the one stored value is now claimed to be 0x40000000 of them.
                        return OneTag("gmtA", Patched(body, 16 + 8, 0x40000000u));
                    }, Reader::Gamut, TNW_SIG("gmtA"), "is too small"},
        HostileCase{"mluc record outside the tag", [] {
                        // The first mluc record starts at byte 16 and ends with the string's
                        // offset, at byte 24. That offset now points far beyond the tag.
                        return OneTag("desc", Patched(icc::MlucBody({{"en", "US", "abc"}}), 16 + 8, 0x7FFFFFF0u));
                    }, Reader::Text, TNW_SIG("desc"), "outside its tag"},
        HostileCase{"mluc record count beyond the tag", [] {
                        // Byte 8 holds the record count. At 12 bytes a record, 0x20000000 records
                        // need 6,442,450,944 bytes, more than 32 bits can express.
                        return OneTag("desc", Patched(icc::MlucBody({{"en", "US", "abc"}}), 8, 0x20000000u));
                    }, Reader::Text, TNW_SIG("desc"), "does not fit its tag"},
        HostileCase{"ncl2 count beyond the tag", [] { return OneTag("ncl2", icc::Ncl2Body("", "", 3, {}, 0xFFFFFFF0u)); },
                    Reader::Named, TNW_SIG("ncl2"), "is too small"},
        HostileCase{"targ larger than the file", [] { return ProfileBuilder().RawEntry(TNW_SIG("targ"), 132, 0x7FFFFFF0u).Build(); },
                    Reader::Target, TNW_SIG("targ"), "lies outside the profile"}),
    CaseWhatName());

// --- Seed corpus --------------------------------------------------------------

#include "open_profile_seeds.inc"

// Writes the fuzz seed corpus when TNW_WRITE_SEEDS names a directory:
//   TNW_WRITE_SEEDS=fuzz/corpus/open_profile build/tests/engine_profile_reader_test
// Every seed must open and read without a fatal report.
TEST(OpenProfileSeeds, OpenCleanlyAndAreWrittenOnRequest)
{
    // This test has no EngineTest fixture, so it sets up its own recorder, and does so before the
    // first profile is opened.
    ErrorRecorder errors;
    const char *dir = std::getenv("TNW_WRITE_SEEDS");
    for (const auto &seed : SeedProfiles()) {
        auto p = icc::Open(seed.second);
        // An expectation rather than an assertion, so one bad seed is named and the others are
        // still checked and written.
        EXPECT_TRUE(p) << seed.first;
        // Without the variable getenv gives null, and the test only opens the seeds and writes
        // nothing.
        if (dir) {
            EXPECT_TRUE(icc::WriteFile(std::string(dir) + "/" + seed.first, seed.second));
        }
    }
    // The recorder gathers reports over the whole loop, so a report from any one seed fails the
    // test here.
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

} // namespace
