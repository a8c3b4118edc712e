// Saving and releasing profiles: the memory-block protocol, files, the
// same-file rule, tags copied from a source stream, and release.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bradford_reference.h"
#include "engine_owners.h"
#include "error_recorder.h"
#include "full_device.h"
#include "icc_builder.h"
#include "icc_checker.h"
#include "icc/profile.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

using Bytes = std::vector<uint8_t>;

using tnwtest::LutPtr;
using tnwtest::ProfilePtr;
using tnwtest::SaveToMemory;

// A private directory, removed with whatever is left in it.
class TempDir {
public:
    // The check is an EXPECT because gtest's ASSERT macros return from the enclosing function and
    // cannot be used in a constructor.
    TempDir()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/tnw_save_test_XXXXXX";
        char *made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "/tmp";
    }
    // rmdir removes only an empty directory, so the entries go first. std::remove on a symbolic
    // link deletes the link and leaves its target. Subdirectories with content are not descended
    // into, so tests keep their files flat. Tests declare the TempDir before their ProfilePtr, so
    // an open profile is destroyed before its directory goes.
    ~TempDir()
    {
        for (const std::string &name : Names())
            std::remove((path_ + "/" + name).c_str());
        rmdir(path_.c_str());
    }
    std::string File(const std::string &name) const { return path_ + "/" + name; }
    // Returns entries in readdir order, which is unspecified: a test that expects more than one
    // name must sort the result or compare just the count. A directory that cannot be opened gives
    // an empty list.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        if (DIR *d = opendir(path_.c_str())) {
            while (dirent *e = readdir(d))
                if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

private:
    std::string path_;
};

// A file that cannot be opened and an empty file both give an empty vector, so a caller that must
// tell them apart needs another check, such as FileExists.
Bytes ReadFile(const std::string &path)
{
    Bytes bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return bytes;
    // An int, not a char: fgetc returns 0 to 255 for data and a negative EOF, so a 0xFF byte in a
    // profile does not end the loop early.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back(uint8_t(c));
    std::fclose(f);
    return bytes;
}

// stat follows symbolic links, so a link whose target is gone counts as missing. Tests that care
// about the link itself call lstat.
bool FileExists(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Bytes 24 to 35 of an ICC header are the creation date and time, six 16-bit numbers. Two saves of
// one profile may fall in different seconds, so these twelve bytes are zeroed before comparing.
// The argument is taken by value, so the caller's bytes keep their date, and input shorter than 36
// bytes comes back unchanged.
Bytes WithoutDate(Bytes bytes)
{
    if (bytes.size() >= 36)
        std::fill(bytes.begin() + 24, bytes.begin() + 36, 0);
    return bytes;
}

// A built profile with texts, an XYZ and a LUT with a grid (anonymous blocks).
ProfilePtr BuiltProfile(int gridPoints = 2)
{
    ProfilePtr p(_tnwNewProfile());
    tnwSetProfileClass(p.get(), TNW_CLASS_ABSTRACT);
    tnwSetProfileSpace(p.get(), TNW_SPACE_LAB);
    tnwSetProfilePCS(p.get(), TNW_SPACE_LAB);
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(tnwAddTag(p.get(), TNW_SIG("desc"), "saved"));
    EXPECT_TRUE(tnwAddTag(p.get(), TNW_SIG("cprt"), "none"));
    tnwXYZ white = {0.9642, 1.0, 0.8249};
    EXPECT_TRUE(tnwAddTag(p.get(), TNW_SIG("wtpt"), &white));
    LutPtr lut(tnwAllocLUT());
    // The grid holds gridPoints cubed nodes of three 16-bit outputs. With 2 points that is 8 * 3 =
    // 24 values or 48 bytes; with 17 it is 4913 * 3 = 14739 values or 29478 bytes, which is what
    // the failed-write tests need to get past their 4096-byte limit.
    EXPECT_TRUE(tnwAttachLUTGrid(lut.get(), gridPoints, 3, 3));
    // The product is cut to 16 bits, so entry 9 is 71271 - 65536 = 5735. Because 7919 is odd, no
    // value repeats within the first 65536 entries, and a shifted or swapped entry changes the
    // saved bytes.
    for (size_t i = 0; i < lut->gridBytes / 2; i++)
        lut->grid[i] = uint16_t(i * 7919);
    // Both `white` and `lut` are gone once this function returns, yet the profile is saved
    // afterwards, so the tests depend on tnwAddTag having kept its own copy of the data.
    EXPECT_TRUE(tnwAddTag(p.get(), TNW_SIG("A2B0"), lut.get()));
    return p;
}

class SaveTest : public EngineTest {};

// ---------------------------------------------------------------------------
// Memory blocks
// ---------------------------------------------------------------------------

TEST_F(SaveTest, SizeQueryThenExactBlockThenOneByteShort)
{
    ProfilePtr p = BuiltProfile();
    uint32_t size = 0;
    // With a null block the call stores the needed byte count in `size` and writes no profile
    // data.
    ASSERT_EQ(tnwWriteProfileToMemory(p.get(), nullptr, &size), 1);
    // Header 128, count 4, 4 entries of 12, desc 8+4+6+78 = 96 (to 276),
    // cprt 8+5 = 13 (276..289), wtpt at 292 (20), A2B0 at 312:
    // 52 + 2 * (6 + 6 + 3 * 8) = 124.
    EXPECT_EQ(size, 436u);

    // The 0xAB fill makes bytes the writer did not reach recognizable in the checks below.
    Bytes exact(size, 0xAB);
    // The last argument works both ways: it carries the block's size in and the number of bytes
    // written out, so it is set again before each call.
    uint32_t capacity = size;
    ASSERT_EQ(tnwWriteProfileToMemory(p.get(), exact.data(), &capacity), 1);
    EXPECT_EQ(capacity, size);
    icc::CheckResult r = icc::CheckWrittenProfile(exact);
    EXPECT_TRUE(r.Ok()) << r.Describe();

    Bytes shorter(size - 1, 0xAB);
    capacity = size - 1;
    // At 435 bytes for a 436-byte profile the call has to refuse before storing anything, not stop
    // partway. It signals this by its result alone; no error is reported.
    EXPECT_EQ(tnwWriteProfileToMemory(p.get(), shorter.data(), &capacity), 0);
    EXPECT_EQ(shorter, Bytes(size - 1, 0xAB));   // untouched
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);

    // A larger block is fine and reports the bytes written.
    Bytes larger(size + 10, 0xAB);
    capacity = size + 10;
    ASSERT_EQ(tnwWriteProfileToMemory(p.get(), larger.data(), &capacity), 1);
    EXPECT_EQ(capacity, size);
    // Index 436 is the first byte after the profile. It still holds the fill, so the writer kept
    // to the profile's own length and not to the capacity it was given.
    EXPECT_EQ(larger[size], 0xAB);
}

// A save needs a running byte count and a place to write to, and the record has fields for both.
// This test takes a snapshot, saves, and requires the same values afterwards, so a caller can go
// on using the profile or save it again.
TEST_F(SaveTest, SaveLeavesTheRecordAsItWas)
{
    ProfilePtr p = BuiltProfile();
    // A leftover count that no save would produce. It catches two mistakes: a save that leaves its
    // own count behind, and one that starts counting from the old value.
    p->bytesWritten = 77;
    const int count = tnwCountTags(p.get());
    std::vector<uint32_t> offsets(p->tagOffsets, p->tagOffsets + count);
    std::vector<uint32_t> sizes(p->tagSizes, p->tagSizes + count);
    // These are the pointers themselves, so the comparison after the save also fails if a tag's
    // data was freed and allocated anew with equal content.
    std::vector<void *> copies(p->tagCopies, p->tagCopies + count);
    Bytes first = SaveToMemory(p.get());
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(tnwCountTags(p.get()), count);
    EXPECT_EQ(std::vector<uint32_t>(p->tagOffsets, p->tagOffsets + count), offsets);
    EXPECT_EQ(std::vector<uint32_t>(p->tagSizes, p->tagSizes + count), sizes);
    EXPECT_EQ(std::vector<void *>(p->tagCopies, p->tagCopies + count), copies);
    EXPECT_EQ(p->stream, nullptr);
    EXPECT_EQ(p->Write, nullptr);
    EXPECT_EQ(p->Close, nullptr);
    EXPECT_EQ(p->bytesWritten, 77u);
    // The size field does not come from the stale counter.
    EXPECT_EQ(icc::BE32(first, 0), first.size());
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------

TEST_F(SaveTest, FileAndMemoryGiveTheSameBytesButTheDate)
{
    TempDir dir;
    ProfilePtr p = BuiltProfile();
    // Comparing the memory save with `a`, and `a` with `b`, covers two things: both destinations
    // get the same bytes, and one save does not change what the next one writes.
    Bytes memory = SaveToMemory(p.get());
    ASSERT_EQ(tnwWriteProfileToFile(p.get(), dir.File("a.icc").c_str()), 1);
    ASSERT_EQ(tnwWriteProfileToFile(p.get(), dir.File("b.icc").c_str()), 1);
    Bytes a = ReadFile(dir.File("a.icc"));
    EXPECT_EQ(WithoutDate(a), WithoutDate(memory));
    EXPECT_EQ(WithoutDate(ReadFile(dir.File("b.icc"))), WithoutDate(a));
    EXPECT_EQ(p->Write, nullptr);
    EXPECT_EQ(p->stream, nullptr);
}

TEST_F(SaveTest, FileThatCannotBeCreatedIsReported)
{
    TempDir dir;
    ProfilePtr p = BuiltProfile();
    // The directory "missing" is not created, so neither the target nor a temporary beside it can
    // be made there.
    std::string path = dir.File("missing/x.icc");
    EXPECT_EQ(tnwWriteProfileToFile(p.get(), path.c_str()), 0);
    EXPECT_TRUE(errors.Saw("Couldn't write to file '" + path + "'")) << DescribeReports(errors);
    // One failure gives one report. Its severity is fatal, yet the call still returns 0 to the
    // caller and leaves no stream or write function on the profile.
    ASSERT_EQ(errors.Count(), 1u) << DescribeReports(errors);
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
    EXPECT_EQ(p->Write, nullptr);
    EXPECT_EQ(p->stream, nullptr);
}

// Lowers the file-size limit so writes past `bytes` fail (EFBIG, with
// SIGXFSZ ignored), and restores both on scope exit.
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, because the default action of SIGXFSZ ends the
    // process instead of letting the write fail. Both settings belong to the whole process, so
    // keep the object's scope down to the save: other files written meanwhile come under the same
    // limit.
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        struct rlimit limit = previous_;
        // Lowering just the soft limit and leaving the hard one alone lets an unprivileged process
        // raise it again in the destructor.
        limit.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        // Undone in reverse order: the limit goes back up while the signal is still ignored, so no
        // write can meet the low limit with the old handler in place.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    // False when setrlimit refused the new limit. Tests assert this first, since without the limit
    // the save would succeed and they would fail for a misleading reason.
    bool Active() const { return active_; }

private:
    struct rlimit previous_;
    void (*previousHandler_)(int);
    bool active_ = false;
};

TEST_F(SaveTest, FailedWriteRemovesThePartialFile)
{
    TempDir dir;
    ProfilePtr p = BuiltProfile(17);   // about 30 KB: past stdio's buffer
    std::string path = dir.File("big.icc");
    // Declared outside the block so that the limit is lifted before the result is checked.
    int result;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        result = tnwWriteProfileToFile(p.get(), path.c_str());
    }
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(FileExists(path));
    // An empty directory also rules out a leftover temporary under another name, which the check
    // of the target path alone would miss.
    EXPECT_TRUE(dir.Names().empty());
}

TEST_F(SaveTest, FailedWriteToADeviceLeavesTheDevice)
{
    // A failed save removes only a plain file: never the device it was
    // written to, nor the user's link to it.
    TempDir dir;
    const std::string device = FullDevice(dir.File("full-device"));
    // An empty path means that no such device can be had on this system, so there is nothing to
    // test.
    if (device.empty())
        GTEST_SKIP() << "no full device here";
    ProfilePtr p = BuiltProfile(17);
    std::string link = dir.File("full.icc");
    ASSERT_EQ(symlink(device.c_str(), link.c_str()), 0);
    // The link comes first. If the save through it had removed the device as well, the lstat of
    // the device in the second round would fail.
    for (const std::string &path : {link, device}) {
        EXPECT_EQ(tnwWriteProfileToFile(p.get(), path.c_str()), 0) << path;
        struct stat status;
        // lstat examines the link itself, so this holds only while the link is still there; stat
        // would look through it to the device.
        EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    }
    struct stat status;
    ASSERT_EQ(stat(device.c_str(), &status), 0);
    // Existence alone is not enough: a save that put a plain file in the device's place would
    // leave the path valid but lose the character device.
    EXPECT_TRUE(S_ISCHR(status.st_mode));
    unlink(link.c_str());
    // Only a device node set up for this test is removed; /dev/full belongs to the system.
    if (device != "/dev/full")
        unlink(device.c_str());
}

// ---------------------------------------------------------------------------
// Opened profiles: stream-only tags and the same-file rule
// ---------------------------------------------------------------------------

// A version 4 profile with tags the writer has no encoder for (chad, an
// mluc description), a linked pair and an XYZ.
Bytes SourceProfileBytes()
{
    icc::ProfileBuilder b;
    b.Version(0x04300000).Class("mntr").Space("RGB ").Pcs("XYZ ");
    // There are four directory entries here and no bXYZ. Later tests count on both: they expect 4
    // tags in a plain copy, 5 after adding cprt, and a colorant matrix that cannot be read.
    b.Tag("desc", icc::MlucBody({{"en", "US", "source text"}}));
    b.Tag("chad", icc::Sf32Body({1.0479, 0.0229, -0.0502, 0.0296, 0.9904, -0.0171, -0.0092, 0.0151, 0.7519}));
    b.Tag("rXYZ", icc::XYZBody(0.4361, 0.2225, 0.0139));
    // A link is a second directory entry pointing at the same element, so gXYZ has the data of
    // rXYZ without storing it twice.
    b.Link("gXYZ", "rXYZ");
    return b.Build();
}

TEST_F(SaveTest, StreamOnlyTagsAreCopiedFromTheSource)
{
    Bytes source = SourceProfileBytes();
    ProfilePtr p(tnwOpenMemoryProfile(source.data(), source.size()));
    ASSERT_NE(p, nullptr);
    // Adding a tag makes the directory 12 bytes longer, so the copied elements cannot simply keep
    // their old offsets.
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("cprt"), "added"));
    Bytes saved = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(saved);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    // The four entries of the source plus cprt; the linked gXYZ counts as an entry of its own.
    ASSERT_EQ(r.tags.size(), 5u);

    icc::CheckResult original = icc::CheckWrittenProfile(source);
    for (const char *sig : {"desc", "chad", "rXYZ", "gXYZ"}) {
        uint32_t s = TNW_SIG(sig);
        const icc::CheckedTag *from = original.Find(s);
        const icc::CheckedTag *to = r.Find(s);
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        // Each side is cut out with the offset from its own directory, because the elements may
        // have moved. Size and content must match exactly, which shows that the tags were copied
        // as raw bytes and not encoded again.
        EXPECT_EQ(Bytes(saved.begin() + to->offset, saved.begin() + to->offset + to->size),
                  Bytes(source.begin() + from->offset, source.begin() + from->offset + from->size))
            << sig;
    }
    // The copy reads back through the engine's own reader.
    ProfilePtr back(tnwOpenMemoryProfile(saved.data(), saved.size()));
    ASSERT_NE(back, nullptr);
    char text[512];
    EXPECT_GT(tnwReadTextTag(back.get(), TNW_SIG("desc"), text), 0);
    EXPECT_STREQ(text, "source text");
    EXPECT_GT(tnwReadTextTag(back.get(), TNW_SIG("cprt"), text), 0);
    EXPECT_STREQ(text, "added");
    tnwMatrix3 m;
    EXPECT_EQ(tnwReadColorantMatrix(&m, back.get()), 0);   // bXYZ is absent
    // A report about the absent tag is allowed but not required; a report list without one fails.
    EXPECT_TRUE(errors.Empty() || errors.SawFragment("not found")) << DescribeReports(errors);
}

// A version 4 sRGB display profile as a file holds it: media white D50 in
// wtpt, the Bradford D65 to D50 adaptation in chad, the D50-adapted
// colorants and the sRGB curve as para.
Bytes VersionFourDisplayBytes()
{
    const tnwXYZ d65 = {0.95047, 1.0, 1.08883}, d50 = {TNW_D50_X, TNW_D50_Y, TNW_D50_Z};
    std::vector<double> chad(9);
    for (int j = 0; j < 3; j++) {
        // Column j of a matrix is its result for the j-th unit vector. Adapting (1,0,0), (0,1,0)
        // and (0,0,1) in turn therefore yields the whole D65 to D50 matrix.
        const tnwXYZ column = tnwtest::BradfordAdapt(d65, d50, tnwXYZ{j == 0 ? 1.0 : 0, j == 1 ? 1.0 : 0, j == 2 ? 1.0 : 0});
        // The nine values are stored row by row, so a column is spread three apart: for j = 1 it
        // fills entries 1, 4 and 7.
        chad[0 + j] = column.X;
        chad[3 + j] = column.Y;
        chad[6 + j] = column.Z;
    }
    // Parametric type 3 takes g, a, b, c, d and means (aX + b)^g from d upwards and cX below. At X
    // = 1 it gives (1/1.055 + 0.055/1.055)^2.4 = 1; at X = 0.04045 both branches give about
    // 0.00313.
    const Bytes curve = icc::ParaBody(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045});
    icc::ProfileBuilder b;
    b.Version(0x04300000).Class("mntr").Space("RGB ").Pcs("XYZ ");
    b.Tag("desc", icc::MlucBody({{"en", "US", "v4 sRGB"}}));
    b.Tag("wtpt", icc::XYZBody(d50.X, d50.Y, d50.Z));
    b.Tag("chad", icc::Sf32Body(chad));
    // The three colorants add up to (0.96422, 1.0, 0.82521), so full red, green and blue together
    // land on the D50 white of the connection space.
    b.Tag("rXYZ", icc::XYZBody(0.4360747, 0.2225045, 0.0139322));
    b.Tag("gXYZ", icc::XYZBody(0.3850649, 0.7168786, 0.0971045));
    b.Tag("bXYZ", icc::XYZBody(0.1430804, 0.0606169, 0.7141733));
    b.Tag("rTRC", curve);
    b.Link("gTRC", "rTRC");
    b.Link("bTRC", "rTRC");
    return b.Build();
}

// Lab (doubles) of a few RGB pixels through the profile at `intent`.
std::vector<double> LabOf(tnwProfile *rgb, int intent)
{
    ProfilePtr lab(tnwCreateLabIdentityProfile(nullptr));
    // Sample size 2 goes with the uint16_t input and 0 with the double output. A change to either
    // format has to be matched by the buffer it describes.
    const tnwPixelFormat rgb16 = TNW_FMT_SPACE(TNW_PIXEL_RGB) | TNW_FMT_CHANNELS(3) | TNW_FMT_SAMPLE(2);
    const tnwPixelFormat labDouble = TNW_FMT_SPACE(TNW_PIXEL_LAB) | TNW_FMT_CHANNELS(3) | TNW_FMT_SAMPLE(0);
    tnwColorTransform *x = tnwCreateTransform(rgb, rgb16, lab.get(), labDouble, intent, 0);
    EXPECT_NE(x, nullptr);
    // The empty result tells the caller that there was no transform, so callers must check the
    // size before they index into it.
    if (!x)
        return {};
    // Five pixels: white, two greys and two colors. 0x0800 is about 0.031 of full scale, below
    // 0.04045, so the dark grey uses the linear part of the curve.
    const uint16_t in[] = {0xFFFF, 0xFFFF, 0xFFFF, 0x8000, 0x8000, 0x8000, 0x0800, 0x0800, 0x0800,
                           0xFFFF, 0x2000, 0x1000, 0x1234, 0xABCD, 0x5555};
    std::vector<double> out(std::size(in));
    // The count is in pixels, not samples: 15 values / 3 channels = 5.
    tnwApplyTransform(x, in, out.data(), uint32_t(std::size(in) / 3));
    tnwFreeTransform(x);
    return out;
}

TEST_F(SaveTest, ResavedVersionFourProfileKeepsItsVersionAndMeaning)
{
    const Bytes source = VersionFourDisplayBytes();
    ProfilePtr original(tnwOpenMemoryProfile(source.data(), uint32_t(source.size())));
    ASSERT_NE(original, nullptr) << DescribeReports(errors);
    Bytes saved = SaveToMemory(original.get());
    icc::CheckResult r = icc::CheckWrittenProfile(saved);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(r.version, 0x04300000u);
    ProfilePtr reopened(tnwOpenMemoryProfile(saved.data(), uint32_t(saved.size())));
    ASSERT_NE(reopened, nullptr) << DescribeReports(errors);
    EXPECT_EQ(tnwGetICCVersion(reopened.get()), 0x04300000u);

    // The media white is D65 through chad, in both.
    for (tnwProfile *p : {original.get(), reopened.get()}) {
        tnwXYZ white;
        tnwGetMediaWhitePoint(&white, p);
        EXPECT_NEAR(white.X, 0.95047, 2e-4);
        EXPECT_NEAR(white.Y, 1.0, 2e-4);
        EXPECT_NEAR(white.Z, 1.08883, 2e-4);
    }
    // Absolute colorimetric white is D65 seen under D50: L* 100, a* -2.39,
    // b* -19.36 (a copy read as version 2 gives a* = b* = 0). Both copies
    // give the same numbers.
    const std::vector<double> absolute = LabOf(original.get(), TNW_RENDER_ABSOLUTE);
    ASSERT_EQ(absolute.size(), 15u);
    // With D50 near (0.9642, 1, 0.8249), a* is 500 * (cbrt(0.95047 / 0.9642) - 1), about -2.4, and
    // b* is 200 * (1 - cbrt(1.08883 / 0.8249)), about -19.4.
    EXPECT_NEAR(absolute[0], 100.0, 0.1);
    EXPECT_NEAR(absolute[1], -2.39, 0.1);
    EXPECT_NEAR(absolute[2], -19.36, 0.1);
    // Exact equality of doubles is intended: the resaved tags carry the same numbers, so both
    // transforms compute alike and no tolerance is needed.
    EXPECT_EQ(LabOf(reopened.get(), TNW_RENDER_ABSOLUTE), absolute);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(SaveTest, StreamTagOutsideTheSourceFailsTheSave)
{
    icc::ProfileBuilder b;
    b.Class("mntr").Space("RGB ").Pcs("XYZ ");
    b.Tag("desc", icc::DescBody("ok"));
    // This entry claims data that ends at 120 + 4000 = 4120, while the whole source is a few
    // hundred bytes long.
    b.RawEntry(TNW_SIG("lumi"), 120, 4000);
    Bytes source = b.Build();
    ProfilePtr p(tnwOpenMemoryProfile(source.data(), source.size()));
    // Opening succeeds in spite of the bad entry; the fault comes up when a save has to copy that
    // tag's data.
    ASSERT_NE(p, nullptr);
    // Drops anything reported while opening, so the check below sees what the save itself
    // reported.
    errors.Clear();
    uint32_t size = 0;
    // Even the size query fails, so a caller does not get a size for a profile that could not be
    // written.
    EXPECT_EQ(tnwWriteProfileToMemory(p.get(), nullptr, &size), 0);
    EXPECT_TRUE(errors.SawFragment("lies outside the profile")) << DescribeReports(errors);
    // The profile still reads after the failed save.
    char text[512];
    EXPECT_GE(tnwReadTextTag(p.get(), TNW_SIG("desc"), text), 0) << DescribeReports(errors);
    EXPECT_STREQ(text, "ok");
}

TEST_F(SaveTest, SavingOverTheSourceFileGoesThroughATemporary)
{
    TempDir dir;
    std::string path = dir.File("p.icc");
    ASSERT_TRUE(icc::WriteFile(path, SourceProfileBytes()));
    // 0640 is neither the 0600 of a private temporary nor the 0644 of a usual new file, so finding
    // it afterwards shows that the mode was carried over from the old file.
    chmod(path.c_str(), 0640);
    ProfilePtr p(tnwOpenFileProfile(path.c_str(), "r"));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("cprt"), "kept"));

    // The profile still reads from the file it is about to replace. Truncating that file first
    // would destroy desc and chad, which have no other source, so the new content must be complete
    // before it takes the name.
    ASSERT_EQ(tnwWriteProfileToFile(p.get(), path.c_str()), 1) << DescribeReports(errors);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.icc"});   // no temporary left
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // The open profile still reads its old data through its own stream.
    char text[512];
    // On POSIX systems a rename over an open file leaves the old content available to streams that
    // already have it open.
    EXPECT_GT(tnwReadTextTag(p.get(), TNW_SIG("desc"), text), 0);
    EXPECT_STREQ(text, "source text");

    Bytes written = ReadFile(path);
    icc::CheckResult r = icc::CheckWrittenProfile(written);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    // Opening by path again reaches the new file, which has the copied desc as well as the added
    // cprt, while `p` remains on the old one.
    ProfilePtr back(tnwOpenFileProfile(path.c_str(), "r"));
    ASSERT_NE(back, nullptr);
    EXPECT_GT(tnwReadTextTag(back.get(), TNW_SIG("desc"), text), 0);
    EXPECT_STREQ(text, "source text");
    EXPECT_GT(tnwReadTextTag(back.get(), TNW_SIG("cprt"), text), 0);
    EXPECT_STREQ(text, "kept");
}

TEST_F(SaveTest, SavingThroughALinkToTheSourceReplacesTheLinkedFile)
{
    TempDir dir;
    std::string path = dir.File("p.icc");
    std::string link = dir.File("link.icc");
    ASSERT_TRUE(icc::WriteFile(path, SourceProfileBytes()));
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    ProfilePtr p(tnwOpenFileProfile(path.c_str(), "r"));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("cprt"), "via link"));
    // The profile was opened as p.icc and is saved as link.icc. The two paths differ as strings
    // but lead to one file, so a comparison of names would not notice that the source is being
    // overwritten.
    ASSERT_EQ(tnwWriteProfileToFile(p.get(), link.c_str()), 1) << DescribeReports(errors);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    // A rename onto the link's own name would have turned it into a plain file and left p.icc as
    // it was.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    icc::CheckResult r = icc::CheckWrittenProfile(ReadFile(path));
    ASSERT_TRUE(r.Ok()) << r.Describe();
    // The source has no cprt, so finding it under the real path shows that the new content reached
    // the linked file.
    EXPECT_NE(r.Find(TNW_SIG("cprt")), nullptr);
    EXPECT_EQ(dir.Names().size(), 2u);
}

TEST_F(SaveTest, FailedSaveOverTheSourceKeepsTheOriginal)
{
    TempDir dir;
    std::string path = dir.File("p.icc");
    ASSERT_TRUE(icc::WriteFile(path, SourceProfileBytes()));
    Bytes before = ReadFile(path);
    ProfilePtr p(tnwOpenFileProfile(path.c_str(), "r"));
    ASSERT_NE(p, nullptr);
    LutPtr lut(tnwAllocLUT());
    ASSERT_TRUE(tnwAttachLUTGrid(lut.get(), 17, 3, 3));   // about 30 KB
    // The large LUT makes the new profile exceed the limit below, so the save fails after it has
    // begun writing.
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("A2B0"), lut.get()));
    int result;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        result = tnwWriteProfileToFile(p.get(), path.c_str());
    }
    EXPECT_EQ(result, 0);
    // Compared in full, date included: the original must not be rewritten at all, not even with
    // equivalent content.
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"p.icc"});
}

// Replacing the file by rename needs only the directory's permission; a
// read-only file must still refuse the save, as it does for any profile.
TEST_F(SaveTest, ReadOnlySourceFileRefusesTheSave)
{
    // Root passes the permission check, so the save would succeed and the test would have nothing
    // to show.
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    TempDir dir;
    std::string path = dir.File("ro.icc");
    ASSERT_TRUE(icc::WriteFile(path, SourceProfileBytes()));
    chmod(path.c_str(), 0444);
    Bytes before = ReadFile(path);
    ProfilePtr p(tnwOpenFileProfile(path.c_str(), "r"));
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("cprt"), "must not land"));
    EXPECT_EQ(tnwWriteProfileToFile(p.get(), path.c_str()), 0);
    EXPECT_TRUE(errors.Saw("Couldn't write to file '" + path + "'")) << DescribeReports(errors);
    EXPECT_EQ(errors.Count(), 1u);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"ro.icc"});
}

TEST_F(SaveTest, SavingAnOpenedProfileElsewhereLeavesTheSource)
{
    TempDir dir;
    std::string path = dir.File("p.icc");
    ASSERT_TRUE(icc::WriteFile(path, SourceProfileBytes()));
    Bytes before = ReadFile(path);
    ProfilePtr p(tnwOpenFileProfile(path.c_str(), "r"));
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(tnwWriteProfileToFile(p.get(), dir.File("copy.icc").c_str()), 1);
    EXPECT_EQ(ReadFile(path), before);
    icc::CheckResult r = icc::CheckWrittenProfile(ReadFile(dir.File("copy.icc")));
    EXPECT_TRUE(r.Ok()) << r.Describe();
    // The four entries of the source, as nothing was added to this profile.
    EXPECT_EQ(r.tags.size(), 4u);
}

// ---------------------------------------------------------------------------
// Release
// ---------------------------------------------------------------------------

TEST_F(SaveTest, ReleaseOfNullReturnsZero)
{
    EXPECT_EQ(tnwReleaseProfile(nullptr), 0);
    EXPECT_TRUE(errors.Empty());
}

TEST_F(SaveTest, ReleaseWritesAProfileOpenedForWriting)
{
    TempDir dir;
    std::string path = dir.File("w.icc");
    // A plain pointer, because the test releases the profile itself and needs the return value. An
    // owner would release it a second time. The same goes for the release tests below.
    tnwProfile *p = tnwOpenFileProfile(path.c_str(), "w");
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(FileExists(path));   // nothing touched before release
    tnwSetProfileClass(p, TNW_CLASS_LINK);
    ASSERT_TRUE(tnwAddTag(p, TNW_SIG("desc"), "written on release"));
    // The result is that of the save which the release performs: 1 when the file was written.
    EXPECT_EQ(tnwReleaseProfile(p), 1);
    Bytes bytes = ReadFile(path);
    icc::CheckResult r = icc::CheckWrittenProfile(bytes);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    EXPECT_EQ(r.deviceClass, TNW_SIG("link"));
    ASSERT_EQ(r.tags.size(), 1u);
}

TEST_F(SaveTest, ModeW8WritesLutsAsLut8)
{
    TempDir dir;
    std::string path = dir.File("w8.icc");
    // The digit after "w" selects 8-bit tables, so the LUT comes out as an mft1 element.
    tnwProfile *p = tnwOpenFileProfile(path.c_str(), "w8");
    ASSERT_NE(p, nullptr);
    LutPtr lut(tnwAllocLUT());
    ASSERT_TRUE(tnwAttachLUTGrid(lut.get(), 2, 3, 3));
    ASSERT_TRUE(tnwAddTag(p, TNW_SIG("A2B0"), lut.get()));
    EXPECT_EQ(tnwReleaseProfile(p), 1);
    icc::CheckResult r = icc::CheckWrittenProfile(ReadFile(path));
    ASSERT_TRUE(r.Ok()) << r.Describe();
    ASSERT_EQ(r.tags.size(), 1u);
    EXPECT_EQ(r.tags[0].type, TNW_SIG("mft1"));
}

TEST_F(SaveTest, ReleaseWhoseSaveFailsStillFreesAndReturnsZero)
{
    TempDir dir;
    std::string path = dir.File("missing/w.icc");
    tnwProfile *p = tnwOpenFileProfile(path.c_str(), "w");
    ASSERT_NE(p, nullptr);
    // Gives the profile tag data to free on the path where the save fails.
    ASSERT_TRUE(tnwAddTag(p, TNW_SIG("desc"), "lost"));
    EXPECT_EQ(tnwReleaseProfile(p), 0);   // the leak checker sees the rest
    EXPECT_TRUE(errors.Saw("Couldn't write to file '" + path + "'")) << DescribeReports(errors);
}

TEST_F(SaveTest, ReleaseOfAnOpenedFileFreesAddedTagsAndClosesIt)
{
    TempDir dir;
    std::string path = dir.File("r.icc");
    ASSERT_TRUE(icc::WriteFile(path, SourceProfileBytes()));
    tnwProfile *p = tnwOpenFileProfile(path.c_str(), "r");
    ASSERT_NE(p, nullptr);
    // Mode "r" still accepts added tags; they live in memory and are dropped at release unless the
    // caller saves the profile explicitly.
    ASSERT_TRUE(tnwAddTag(p, TNW_SIG("cprt"), "added"));
    LutPtr lut(tnwAllocLUT());
    ASSERT_TRUE(tnwAttachLUTGrid(lut.get(), 3, 3, 3));
    ASSERT_TRUE(tnwAddTag(p, TNW_SIG("A2B0"), lut.get()));
    EXPECT_EQ(tnwReleaseProfile(p), 1);
    EXPECT_EQ(ReadFile(path), SourceProfileBytes());   // released, not saved
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// ---------------------------------------------------------------------------
// Version 4 saves: text types and the profile ID
// ---------------------------------------------------------------------------

// The v4 sRGB display profile with a recorded ID (any nonzero bytes: the
// source's own, now stale for the edited profile).
Bytes VersionFourWithID(bool zeroID)
{
    Bytes bytes = VersionFourDisplayBytes();
    // The profile ID takes up header bytes 84 to 99. The values start at 0xA0 + 84 = 0xF4 and wrap
    // past 0xFF, ending at 3, so byte 96 is 0 while the ID as a whole is not.
    if (!zeroID)
        for (size_t k = 84; k < 100; k++)
            bytes[k] = uint8_t(0xA0 + k);
    return bytes;
}

// The text an mluc element holds in its first record, read with the
// checker's big-endian reads (UTF-16BE widened from 8 bits by the writer).
std::string MlucText(const Bytes &bytes, const icc::CheckedTag &tag)
{
    std::string text;
    // In an mluc element the first record starts at byte 16: language, country, then the text's
    // length at 20 and its offset at 24. The offset counts from the start of the element, so the
    // tag's own offset is added when reading. The length is in bytes: "Maker" has 10.
    const uint64_t length = icc::BE32(bytes, tag.offset + 20), offset = icc::BE32(bytes, tag.offset + 24);
    // Steps by one 16-bit unit; the i + 1 test keeps an odd last byte from being read as half a
    // unit. Narrowing to char works because the texts here are plain ASCII.
    for (uint64_t i = 0; i + 1 < length; i += 2)
        text += char(icc::BE16(bytes, tag.offset + offset + i));
    return text;
}

// An opened version 4 profile edited in memory is saved in version 4 form:
// the texts the engine writes are multiLocalizedUnicode, the ID is the MD5
// of the saved bytes, and the checker (its own reading, its own MD5) agrees.
TEST_F(SaveTest, EditedVersionFourProfileGetsVersionFourTypesAndItsOwnID)
{
    const Bytes source = VersionFourWithID(false);
    ProfilePtr p(tnwOpenMemoryProfile(source.data(), uint32_t(source.size())));
    ASSERT_NE(p, nullptr) << DescribeReports(errors);
    // The source already has a desc, so this replaces an existing tag, while cprt and the others
    // are new.
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("desc"), "Edited sRGB"));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("cprt"), "No copyright"));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("dmnd"), "Maker"));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("dmdd"), "Model"));
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("targ"), "IT8"));   // text in version 4 too

    TempDir dir;
    const std::string path = dir.File("edited.icc");
    ASSERT_EQ(tnwWriteProfileToFile(p.get(), path.c_str()), 1) << DescribeReports(errors);
    // The date is among the hashed bytes, so the two saves may rightly carry different IDs. Each
    // one is therefore compared with the ID computed from its own bytes, not with the other's.
    for (const Bytes &saved : {SaveToMemory(p.get()), ReadFile(path)}) {
        icc::CheckResult r = icc::CheckWrittenProfile(saved);
        ASSERT_TRUE(r.Ok()) << r.Describe();
        EXPECT_EQ(r.version, 0x04300000u);
        EXPECT_EQ(r.profileID, r.computedID);
        EXPECT_NE(r.profileID, (std::array<uint8_t, 16>{}));
        const struct {
            // A null text means that only the type is checked, as MlucText cannot read a plain
            // text element.
            const char *tag, *type, *text;
        } expected[] = {{"desc", "mluc", "Edited sRGB"}, {"cprt", "mluc", "No copyright"},
                        {"dmnd", "mluc", "Maker"}, {"dmdd", "mluc", "Model"}, {"targ", "text", nullptr}};
        for (const auto &e : expected) {
            const icc::CheckedTag *t = r.Find(icc::Sig(e.tag));
            ASSERT_NE(t, nullptr) << e.tag;
            EXPECT_EQ(t->type, icc::Sig(e.type)) << e.tag;
            if (e.text) {
                EXPECT_EQ(MlucText(saved, *t), e.text) << e.tag;
                EXPECT_EQ(icc::BE16(saved, t->offset + 16), 0x656E) << e.tag;   // "en"
                EXPECT_EQ(icc::BE16(saved, t->offset + 18), 0x5553) << e.tag;   // "US"
            }
        }
        // The engine reads its own save back.
        ProfilePtr back(tnwOpenMemoryProfile(saved.data(), uint32_t(saved.size())));
        ASSERT_NE(back, nullptr);
        char text[512];
        EXPECT_GT(tnwReadTextTag(back.get(), TNW_SIG("desc"), text), 0);
        EXPECT_STREQ(text, "Edited sRGB");
        EXPECT_GT(tnwReadTextTag(back.get(), TNW_SIG("cprt"), text), 0);
        EXPECT_STREQ(text, "No copyright");
    }
    // The record keeps the ID it was opened with.
    EXPECT_EQ(tnwGetProfileIDBytes(p.get())[0], 0xA0 + 84);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// A zero ID means none was recorded: it stays zero. A version 2 profile's ID
// bytes are reserved there and written as they are, and its texts keep the
// version 2 types.
TEST_F(SaveTest, ZeroIDAndVersionTwoIDAreWrittenAsTheyAre)
{
    const Bytes zero = VersionFourWithID(true);
    ProfilePtr v4(tnwOpenMemoryProfile(zero.data(), uint32_t(zero.size())));
    ASSERT_NE(v4, nullptr);
    ASSERT_TRUE(tnwAddTag(v4.get(), TNW_SIG("desc"), "Edited"));
    icc::CheckResult r = icc::CheckWrittenProfile(SaveToMemory(v4.get()));
    ASSERT_TRUE(r.Ok()) << r.Describe();
    // The tag was edited here too, so it is the zero ID in the header, not the lack of changes,
    // that keeps a new ID from being computed.
    EXPECT_EQ(r.profileID, (std::array<uint8_t, 16>{}));

    ProfilePtr v2(_tnwNewProfile());
    tnwSetProfileClass(v2.get(), TNW_CLASS_DISPLAY);
    uint8_t id[16];
    // Bytes 1 to 16 in order, so a moved or reversed ID would show.
    for (int k = 0; k < 16; k++)
        id[k] = uint8_t(k + 1);
    tnwSetProfileIDBytes(v2.get(), id);
    ASSERT_TRUE(tnwAddTag(v2.get(), TNW_SIG("desc"), "abc"));
    ASSERT_TRUE(tnwAddTag(v2.get(), TNW_SIG("cprt"), "c"));
    const Bytes saved = SaveToMemory(v2.get());
    r = icc::CheckWrittenProfile(saved);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    // No version was set, so this is what a new profile starts with, and it is why the version 2
    // text types are expected below.
    EXPECT_EQ(r.version, 0x02300000u);
    for (int k = 0; k < 16; k++)
        EXPECT_EQ(r.profileID[size_t(k)], k + 1) << k;
    EXPECT_EQ(r.Find(icc::Sig("desc"))->type, icc::Sig("desc"));
    EXPECT_EQ(r.Find(icc::Sig("cprt"))->type, icc::Sig("text"));
    // desc "abc" at 156 (two entries), 8 + 4 + 4 + 78 bytes, as ever.
    EXPECT_EQ(r.Find(icc::Sig("desc"))->offset, 156u);
    EXPECT_EQ(r.Find(icc::Sig("desc"))->size, 94u);
}

// A version 4 profile sequence carries its texts as mluc elements.
TEST_F(SaveTest, VersionFourSequenceTextsAreMultiLocalized)
{
    ProfilePtr p(_tnwNewProfile());
    tnwSetProfileClass(p.get(), TNW_CLASS_LINK);
    // The version decides which text form the save uses; without this call the profile would stay
    // at the version 2 default.
    tnwSetICCVersion(p.get(), 0x04200000);
    tnwProfileSequence *seq = tnwNewProfileSequence(2);
    ASSERT_NE(seq, nullptr);
    // In UTF-16 these texts take 14, 6, 2 and 16 bytes. With such uneven lengths, a reader that
    // misjudges one element does not find the next one where it expects it.
    std::strcpy(seq->entries[0].manufacturer, "Maker A");
    std::strcpy(seq->entries[0].model, "odd");
    std::strcpy(seq->entries[1].manufacturer, "B");
    std::strcpy(seq->entries[1].model, "Model B2");
    ASSERT_TRUE(tnwAddTag(p.get(), TNW_SIG("pseq"), seq));
    // The sequence is freed before the save, so the profile has to be working from its own copy by
    // now.
    tnwFreeProfileSequence(seq);
    const Bytes saved = SaveToMemory(p.get());
    icc::CheckResult r = icc::CheckWrittenProfile(saved);
    ASSERT_TRUE(r.Ok()) << r.Describe();
    const icc::CheckedTag *t = r.Find(icc::Sig("pseq"));
    ASSERT_NE(t, nullptr);
    // A pseq element starts with 12 bytes of signature, reserved space and count. Each entry then
    // has 20 fixed bytes: manufacturer 4, model 4, attributes 8, technology 4. The first embedded
    // text therefore begins at byte 32.
    EXPECT_EQ(icc::BE32(saved, t->offset + 12 + 20), icc::Sig("mluc"));

    ProfilePtr back(tnwOpenMemoryProfile(saved.data(), uint32_t(saved.size())));
    ASSERT_NE(back, nullptr);
    tnwProfileSequence *read = tnwReadProfileSequence(back.get());
    ASSERT_NE(read, nullptr) << DescribeReports(errors);
    ASSERT_EQ(read->count, 2);
    EXPECT_STREQ(read->entries[0].manufacturer, "Maker A");
    EXPECT_STREQ(read->entries[0].model, "odd");
    EXPECT_STREQ(read->entries[1].manufacturer, "B");
    EXPECT_STREQ(read->entries[1].model, "Model B2");
    // The sequence returned by the reader belongs to the caller, who must free it.
    tnwFreeProfileSequence(read);
}

} // namespace

// ---------------------------------------------------------------------------
// Every file save replaces its target only once complete
// ---------------------------------------------------------------------------

TEST_F(SaveTest, FailedSaveKeepsThePreviousFileAndItsPermissions)
{
    TempDir dir;
    std::string path = dir.File("old.icc");
    // Three bytes that are no profile at all: the save must preserve whatever the target held, and
    // this profile was not opened from it.
    const Bytes before = {'o', 'l', 'd'};
    ASSERT_TRUE(icc::WriteFile(path, before));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ProfilePtr p = BuiltProfile(17);
    int result;
    {
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Active());
        result = tnwWriteProfileToFile(p.get(), path.c_str());
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(errors.Saw("Couldn't write to file '" + path + "'")) << DescribeReports(errors);
    EXPECT_EQ(ReadFile(path), before);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.icc"});

    // A save that succeeds replaces it and keeps its mode (and, where the
    // user may give it, its owner).
    const bool root = geteuid() == 0;
    if (root) {
        // Ordinary users cannot give files away, so the ownership part runs only as root.
        ASSERT_EQ(chown(path.c_str(), 4321, 4322), 0);
    }
    // The same profile object is saved again after the failure, so this also shows that a failed
    // save leaves it usable.
    ASSERT_EQ(tnwWriteProfileToFile(p.get(), path.c_str()), 1) << DescribeReports(errors);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // The mask 07777 takes in the set-ID and sticky bits as well as the nine permission bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(status.st_uid, 4321u);
        EXPECT_EQ(status.st_gid, 4322u);
    }
    // More than the earlier limit allowed, so the complete profile is in place and not a part of
    // it.
    EXPECT_GT(status.st_size, 4096);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"old.icc"});
}

TEST_F(SaveTest, NewFileGetsTheUmaskModeNotTheTemporarysOwnerOnly)
{
    TempDir dir;
    std::string path = dir.File("new.icc");
    // A fixed umask makes the expected mode independent of the environment: 0666 without 022 is
    // 0644. A temporary made by mkstemp would have 0600.
    mode_t mask = umask(022);
    ProfilePtr p = BuiltProfile();
    int result = tnwWriteProfileToFile(p.get(), path.c_str());
    // The umask applies to the whole process, so it is put back before the first assertion that
    // could leave the test early.
    umask(mask);
    ASSERT_EQ(result, 1);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST_F(SaveTest, SavingThroughALinkReplacesTheLinkedFileAndKeepsTheLink)
{
    TempDir dir;
    std::string real = dir.File("real.icc");
    std::string link = dir.File("link.icc");
    ASSERT_TRUE(icc::WriteFile(real, Bytes{'x'}));
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    // This profile was built in memory and has no source file, so following the link cannot depend
    // on the same-file check.
    ProfilePtr p = BuiltProfile();
    ASSERT_EQ(tnwWriteProfileToFile(p.get(), link.c_str()), 1) << DescribeReports(errors);
    struct stat status;
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    // An ICC header alone is 128 bytes, so the single byte that was here has been replaced by a
    // profile.
    EXPECT_GT(ReadFile(real).size(), 128u);
    std::vector<std::string> names = dir.Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.icc", "real.icc"}));
}
