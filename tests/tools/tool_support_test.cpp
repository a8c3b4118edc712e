// The shared pieces of the programs: reports, numbers, whole-file reads and
// output files written through a temporary.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "full_device.h"
#include "numbers.h"
#include "safe_output.h"
#include "tool_report.h"

namespace {

// Checks message formatting and number parsing on plain strings, then runs the file helpers on
// real files in a scratch folder that FileTest makes and removes around each test. Report turns a
// variadic call into the va_list that FormatToolReport takes. The output tests follow one order:
// BeginSafeOutput or OpenSafeOutputStream opens the way, the test writes, and CommitSafeOutput
// then puts the bytes at the target, while an abandoned or uncommitted output leaves it as it was.
// Counting the folder's entries shows whether a temporary stayed behind.
std::string Report(const char *module, const char *format, ...)
{
    char buffer[kToolReportSize];
    // The fill makes a missing terminator visible: the string built below reads up to the first
    // zero byte, and only the formatter can have put one there.
    std::memset(buffer, 'x', sizeof buffer);
    va_list args;
    va_start(args, format);
    FormatToolReport(buffer, module, format, args);
    va_end(args);
    return std::string(buffer);
}

TEST(ToolReport, ModuleMessageAndFullStop)
{
    EXPECT_EQ(Report("RASTAPPLY", "Unable to open '%s'", "a.tif"), "RASTAPPLY: Unable to open 'a.tif'.");
    // A null module drops the ": " separator along with the name, while an empty message keeps
    // both the separator and the full stop.
    EXPECT_EQ(Report(nullptr, "%d pages", 3), "3 pages.");
    EXPECT_EQ(Report("M", ""), "M: .");
}

TEST(ToolReport, LongTextIsCutAndKeepsItsFullStop)
{
    // A message far longer than the buffer (under ASan any overrun shows).
    std::string huge(5000, 'a');
    std::string r = Report("PHOTOAPPLY", "%s", huge.c_str());
    // The text fills the buffer up to its terminator. The cut takes the message's tail, so the
    // last character is still the full stop and the one before it an 'a'.
    ASSERT_EQ(r.size(), kToolReportSize - 1);
    EXPECT_EQ(r.compare(0, 12, "PHOTOAPPLY: "), 0);
    EXPECT_EQ(r.back(), '.');
    EXPECT_EQ(r[r.size() - 2], 'a');
    // A module name that alone fills the buffer.
    std::string longModule(600, 'M');
    // Uncut, this text is 600 + 2 + 4 + 1 = 607 characters, so the size check below holds only
    // while kToolReportSize is at most 608. A larger buffer needs a longer name here.
    r = Report(longModule.c_str(), "tail");
    EXPECT_EQ(r.size(), kToolReportSize - 1);
    EXPECT_EQ(r.back(), '.');
}

TEST(ToolReport, FormatBoundedCuts)
{
    char small[8];
    // The result is the number of characters kept, not the number wanted: ten letters into 8 bytes
    // give 7 plus the terminator, where snprintf would return 10.
    EXPECT_EQ(FormatBounded(small, sizeof small, "%s", "abcdefghij"), 7u);
    EXPECT_STREQ(small, "abcdefg");
    EXPECT_EQ(FormatBounded(small, sizeof small, "%d", 42), 2u);
    EXPECT_STREQ(small, "42");
}

// One row of the decimal, hex and intent tables below.
struct IntCase {
    const char *text;
    int expected;
};

TEST(Numbers, IntegersReadAsAtoiButSaturate)
{
    // 99999999999 is above 2147483647, so it has to come back as INT_MAX and not as its wrapped
    // low bits. Text without a leading number gives 0, which a caller cannot tell from a typed
    // "0".
    const IntCase cases[] = {
        {"12", 12},
        {"-3", -3},
        {"1e3", 1},  // the integer at the start, as atoi reads it
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"abc", 0},
        {"", 0},
        {" 7", 7},
        {"7x", 7},
        {"+5", 5},
    };
    for (const IntCase &c : cases)
        EXPECT_EQ(ToInt(c.text), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(ToInt(nullptr), 0);
}

TEST(Numbers, HexWordsSaturate)
{
    // Base 16 takes either letter case and an optional 0x. Twelve F's are 2^48 - 1, which does not
    // fit an int and stops at INT_MAX.
    const IntCase cases[] = {
        {"FF", 255}, {"ff", 255}, {"0x1F", 31}, {"FFFFFFFFFFFF", INT_MAX}, {"zz", 0}, {"8080", 0x8080},
    };
    for (const IntCase &c : cases)
        EXPECT_EQ(ToInt(c.text, 16), c.expected) << '"' << c.text << '"';
}

TEST(Numbers, DoublesReadAsAtof)
{
    EXPECT_DOUBLE_EQ(ToDouble("0.5"), 0.5);
    // The leading blank is skipped and reading stops at the x, which leaves 1e3.
    EXPECT_DOUBLE_EQ(ToDouble(" 1e3x"), 1000.0);
    EXPECT_DOUBLE_EQ(ToDouble("abc"), 0.0);
    EXPECT_DOUBLE_EQ(ToDouble(""), 0.0);
    // Overflow gives infinity, and "nan" comes through as NaN, so code that needs a finite value
    // has to test for it after the call.
    EXPECT_TRUE(std::isinf(ToDouble("1e999")));
    EXPECT_TRUE(std::isnan(ToDouble("nan")));
}

TEST(Numbers, IntentClamp)
{
    // Intents are held to 0..3 in two steps: 99999999999 first saturates to INT_MAX in ToInt and
    // then drops to 3, while -1 rises to 0.
    const IntCase cases[] = {{"-1", 0}, {"0", 0}, {"2", 2}, {"3", 3}, {"4", 3}, {"99999999999", 3}};
    for (const IntCase &c : cases)
        EXPECT_EQ(ClampIntent(ToInt(c.text)), c.expected) << c.text;
}

// Each test has a folder of its own, so the entry counts start from zero. Put, Get and Path take
// names relative to that folder.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tnw_support_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // With -f, files that a test made read-only go without a prompt, and rm removes symbolic links
    // themselves without following them.
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    void Put(const std::string &name, const std::string &bytes) const
    {
        // The unnamed stream is flushed and closed at the end of this statement, so the bytes can
        // be read back on the next line. The tests write to their temporaries in the same way
        // before they commit.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Get(const std::string &name) const
    {
        std::ifstream f(Path(name), std::ios::binary);
        // A missing file also reads as "", so Get alone cannot show that a file exists.
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    int CountEntries() const
    {
        // The -A option lists dot files but leaves out "." and "..", so a hidden temporary counts
        // too. If the command fails or prints no number the result is -1, which matches no
        // expected count.
        std::string command = "ls -A '" + dir_ + "' | wc -l";
        FILE *p = popen(command.c_str(), "r");
        int n = -1;
        if (p != nullptr) {
            if (std::fscanf(p, "%d", &n) != 1)
                n = -1;
            pclose(p);
        }
        return n;
    }
    std::string dir_;
};

TEST_F(FileTest, WholeFileWithTheCountRead)
{
    // Since 7 is odd, the low byte of i * 7 runs through all 256 values, zero and line ends
    // included, so a read that treats the file as text would show.
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = char(i * 7);
    Put("p.icc", bytes);
    std::vector<uint8_t> got;
    EXPECT_EQ(ReadWholeFile(Path("p.icc").c_str(), 1 << 20, &got), FileBytesResult::kRead);
    EXPECT_EQ(std::string(got.begin(), got.end()), bytes);

    Put("empty", "");
    // The vector still holds the 200000 bytes of the first read, so an empty file has to clear it.
    EXPECT_EQ(ReadWholeFile(Path("empty").c_str(), 10, &got), FileBytesResult::kRead);
    EXPECT_TRUE(got.empty());

    // The limit is one byte below the file's size. The read is refused as a whole, and the vector
    // does not keep the first 199999 bytes.
    EXPECT_EQ(ReadWholeFile(Path("p.icc").c_str(), 199999, &got), FileBytesResult::kCannotRead);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(ReadWholeFile(Path("missing").c_str(), 10, &got), FileBytesResult::kCannotOpen);
    EXPECT_EQ(ReadWholeFile("*sRGB", 10, &got), FileBytesResult::kCannotOpen);
    // A folder opens but cannot be read.
    EXPECT_EQ(ReadWholeFile(dir_.c_str(), 10, &got), FileBytesResult::kCannotRead);
}

TEST_F(FileTest, SameFileFollowsLinks)
{
    Put("a", "1");
    Put("b", "1");
    ASSERT_EQ(symlink(Path("a").c_str(), Path("link").c_str()), 0);
    // Two names of one file have no common path to compare, so the answer has to come from the
    // file itself. File b has the same content as a but is a different file.
    ASSERT_EQ(link(Path("a").c_str(), Path("hard").c_str()), 0);
    EXPECT_TRUE(SameFile(Path("a").c_str(), Path("a").c_str()));
    EXPECT_TRUE(SameFile(Path("a").c_str(), (dir_ + "/./a").c_str()));
    EXPECT_TRUE(SameFile(Path("a").c_str(), Path("link").c_str()));
    EXPECT_TRUE(SameFile(Path("hard").c_str(), Path("a").c_str()));
    EXPECT_FALSE(SameFile(Path("a").c_str(), Path("b").c_str()));
    EXPECT_FALSE(SameFile(Path("a").c_str(), Path("missing").c_str()));
    EXPECT_FALSE(SameFile(nullptr, Path("a").c_str()));
}

TEST_F(FileTest, OutputOverItsInputGoesThroughATemporary)
{
    Put("in", "original");
    // The common umask of 022 would give a new file 0644, so finding 0640 after the commit shows
    // that the mode was taken from the replaced file.
    chmod(Path("in").c_str(), 0640);
    SafeOutput output;
    const char *path = BeginSafeOutput(&output, Path("in").c_str());
    ASSERT_NE(path, nullptr);
    EXPECT_NE(std::string(path), Path("in"));
    EXPECT_EQ(std::string(path).compare(0, dir_.size(), dir_), 0) << "beside the target";
    std::ofstream(path, std::ios::binary) << "converted";
    EXPECT_EQ(Get("in"), "original") << "untouched until the commit";
    EXPECT_TRUE(CommitSafeOutput(&output));
    EXPECT_EQ(Get("in"), "converted");
    struct stat st;
    ASSERT_EQ(stat(Path("in").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(CountEntries(), 1) << "no temporary left";
}

TEST_F(FileTest, AbandonedOutputLeavesTheInput)
{
    Put("in", "original");
    ASSERT_EQ(symlink(Path("in").c_str(), Path("link").c_str()), 0);
    SafeOutput output;
    const char *path = BeginSafeOutput(&output, Path("link").c_str());
    ASSERT_NE(path, nullptr);
    std::ofstream(path, std::ios::binary) << "half";
    AbandonSafeOutput(&output);
    EXPECT_EQ(Get("in"), "original");
    // The two entries are "in" and "link". The abandoned output object is then used for a second
    // run, so abandoning must leave it ready for another begin.
    EXPECT_EQ(CountEntries(), 2);
    // Through the link, the commit replaces the file it points to and keeps the link.
    path = BeginSafeOutput(&output, Path("link").c_str());
    ASSERT_NE(path, nullptr);
    std::ofstream(path, std::ios::binary) << "new";
    EXPECT_TRUE(CommitSafeOutput(&output));
    EXPECT_EQ(Get("in"), "new");
    struct stat st;
    // Here lstat looks at the link itself; stat would follow it and could not show that the link
    // survived.
    ASSERT_EQ(lstat(Path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Every output, not only one over an input, goes through a temporary: a
// run that ends early leaves the previous file and nothing else.
TEST_F(FileTest, EveryOutputGoesThroughATemporary)
{
    Put("out", "previous");
    {
        SafeOutput output;
        const char *path = BeginSafeOutput(&output, Path("out").c_str());
        ASSERT_NE(path, nullptr);
        EXPECT_NE(std::string(path), Path("out"));
        std::ofstream(path, std::ios::binary) << "half";
        // The second entry is the temporary, which gives the count of 1 after the scope its
        // meaning.
        EXPECT_EQ(CountEntries(), 2);
    }   // never committed: gone with its output
    EXPECT_EQ(Get("out"), "previous");
    EXPECT_EQ(CountEntries(), 1);

    // A new file's mode is 0666 less the umask: 0666 & ~027 = 0640. The mask is restored before
    // the assertion, so a failure cannot leak it into later tests, and BeginSafeOutput has to take
    // the mask into account itself, because it is gone by the commit.
    mode_t mask = umask(027);
    SafeOutput fresh;
    const char *path = BeginSafeOutput(&fresh, Path("new").c_str());
    umask(mask);
    ASSERT_NE(path, nullptr);
    std::ofstream(path, std::ios::binary) << "made";
    EXPECT_FALSE(std::ifstream(Path("new")).good()) << "no target before the commit";
    EXPECT_TRUE(CommitSafeOutput(&fresh));
    EXPECT_EQ(Get("new"), "made");
    struct stat st;
    ASSERT_EQ(stat(Path("new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a new file's mode comes from the umask";
}

TEST_F(FileTest, OutputsThatCannotBeReplacedSafely)
{
    // A device is written directly and never replaced.
    SafeOutput device;
    const char *path = BeginSafeOutput(&device, "/dev/null");
    ASSERT_NE(path, nullptr);
    EXPECT_STREQ(path, "/dev/null");
    // There is nothing to move into place, yet the commit reports success. Run as root, a rename
    // over the device would work, so its type is checked afterwards.
    EXPECT_TRUE(CommitSafeOutput(&device));
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));

    // No folder to put the temporary in: refused, nothing made.
    SafeOutput missing;
    EXPECT_EQ(BeginSafeOutput(&missing, Path("no/such/out").c_str()), nullptr);
    EXPECT_EQ(CountEntries(), 0);

    // A file its owner made read-only refuses, as opening it would.
    if (geteuid() != 0) {
        Put("ro", "kept");
        // Root is not held back by mode 0444, hence the condition. The folder stays writable, so a
        // rename over the file would succeed, and the refusal has to come from looking at the
        // file.
        chmod(Path("ro").c_str(), 0444);
        SafeOutput readOnly;
        EXPECT_EQ(BeginSafeOutput(&readOnly, Path("ro").c_str()), nullptr);
        EXPECT_EQ(Get("ro"), "kept");
        EXPECT_EQ(CountEntries(), 1);
    }
}

TEST_F(FileTest, SameTargetKnowsFilesNotYetMade)
{
    Put("a", "1");
    ASSERT_EQ(symlink(Path("a").c_str(), Path("link").c_str()), 0);
    // For two names that do not exist yet there is no file to compare, so "new" and "./new" must
    // be matched by folder and name.
    struct Case {
        std::string first, second;
        bool same;
    } cases[] = {
        {Path("a"), Path("link"), true},
        {Path("new"), dir_ + "/./new", true},
        {Path("new"), Path("other"), false},
        {Path("a"), Path("new"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SameTarget(c.first.c_str(), c.second.c_str()), c.same ? 1 : 0)
            << c.first << " " << c.second;
    EXPECT_EQ(SameTarget(nullptr, Path("a").c_str()), 0);
    // Two outputs may share a device; never a file.
    EXPECT_EQ(SameFileTarget("/dev/null", "/dev/null"), 0);
    EXPECT_EQ(SameFileTarget(Path("a").c_str(), Path("link").c_str()), 1);
    EXPECT_EQ(SameFileTarget(Path("new").c_str(), Path("new").c_str()), 1);
}

// Writes `text` to `target` through the stream and commits it; 1 when every
// step succeeded.
int WriteThroughStream(const char *target, const std::string &text)
{
    SafeOutput output;
    std::FILE *file = OpenSafeOutputStream(&output, target);
    if (file == nullptr)
        return 0;
    // The result is kept and not returned at once, so that the stream is closed after a short
    // write too.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // The order matters. Short text can sit in the stream's buffer, so a full device may report
    // its error only when the close flushes it. A failed close or write skips the commit, and the
    // temporary goes when the output leaves scope.
    return CloseOutputStream(file) && written && CommitSafeOutput(&output);
}

TEST_F(FileTest, StreamToAFullDeviceFailsAndKeepsTheDevice)
{
    const std::string device = FullDevice(Path("full-device"));
    if (device.empty())
        GTEST_SKIP() << "no full device here";
    EXPECT_EQ(WriteThroughStream(device.c_str(), "bytes"), 0);
    struct stat st;
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // The same helper succeeds on an ordinary file, so the 0 above comes from the device.
    Put("kept", "old");
    EXPECT_EQ(WriteThroughStream(Path("kept").c_str(), "new"), 1);
    EXPECT_EQ(Get("kept"), "new");
    // FullDevice may return a node other than the system's own; only such a node is removed here.
    if (device != "/dev/full")
        unlink(device.c_str());
}

} // namespace
