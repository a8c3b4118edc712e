// The shared pieces of the programs: reports, numbers, whole-file reads and
// outputs that name their input.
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
#include "numbers.h"
#include "safe_output.h"
#include "tool_report.h"

namespace {

// Checks the helpers the programs share: report text, number parsing, whole-file reads, file
// identity and outputs that may overwrite their input. Report turns variadic arguments into the
// va_list that FormatToolReport takes. The file tests run in FileTest, which gives each one its
// own directory. An output test goes from BeginSafeOutput, through its own write to the returned
// path, to CommitSafeOutput or AbandonSafeOutput; the last two take no argument, so the pending
// output is remembered between the calls.
std::string Report(const char *module, const char *format, ...)
{
    char buffer[kToolReportSize];
    // Prefilled with a non-zero byte, so a missing terminator cannot be hidden by a buffer that
    // happened to hold zeros.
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
    EXPECT_EQ(Report(nullptr, "%d pages", 3), "3 pages.");
    EXPECT_EQ(Report("M", ""), "M: .");
}

TEST(ToolReport, LongTextIsCutAndKeepsItsFullStop)
{
    // A message far longer than the buffer (under ASan any overrun shows).
    std::string huge(5000, 'a');
    std::string r = Report("PHOTOAPPLY", "%s", huge.c_str());
    // One byte of the buffer is left for the terminator. The check is an ASSERT because the lines
    // below index from the end of the string.
    ASSERT_EQ(r.size(), kToolReportSize - 1);
    EXPECT_EQ(r.compare(0, 12, "PHOTOAPPLY: "), 0);
    EXPECT_EQ(r.back(), '.');
    EXPECT_EQ(r[r.size() - 2], 'a');
    // A module name that alone fills the buffer.
    std::string longModule(600, 'M');
    r = Report(longModule.c_str(), "tail");
    EXPECT_EQ(r.size(), kToolReportSize - 1);
    EXPECT_EQ(r.back(), '.');
}

TEST(ToolReport, FormatBoundedCuts)
{
    char small[8];
    // The result is the number of characters kept, not the 10 that the whole text has: 8 bytes
    // hold 7 letters and the terminator.
    EXPECT_EQ(FormatBounded(small, sizeof small, "%s", "abcdefghij"), 7u);
    EXPECT_STREQ(small, "abcdefg");
    EXPECT_EQ(FormatBounded(small, sizeof small, "%d", 42), 2u);
    EXPECT_STREQ(small, "42");
}

struct IntCase {
    const char *text;
    int expected;
};

TEST(Numbers, IntegersReadAsAtoiButSaturate)
{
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
    // Kept out of the table because the loop streams the text into its failure message, which a
    // null pointer does not allow.
    EXPECT_EQ(ToInt(nullptr), 0);
}

TEST(Numbers, HexWordsSaturate)
{
    // The 0x prefix is optional and both letter cases are accepted: 0x1F is 16 + 15 = 31. Digits
    // alone are still read in base 16, so "8080" is 32896.
    const IntCase cases[] = {
        {"FF", 255}, {"ff", 255}, {"0x1F", 31}, {"FFFFFFFFFFFF", INT_MAX}, {"zz", 0}, {"8080", 0x8080},
    };
    for (const IntCase &c : cases)
        EXPECT_EQ(ToInt(c.text, 16), c.expected) << '"' << c.text << '"';
}

TEST(Numbers, DoublesReadAsAtof)
{
    EXPECT_DOUBLE_EQ(ToDouble("0.5"), 0.5);
    EXPECT_DOUBLE_EQ(ToDouble(" 1e3x"), 1000.0);
    EXPECT_DOUBLE_EQ(ToDouble("abc"), 0.0);
    EXPECT_DOUBLE_EQ(ToDouble(""), 0.0);
    // Infinity and NaN come through as they are, so a caller that needs a finite number must test
    // for them.
    EXPECT_TRUE(std::isinf(ToDouble("1e999")));
    EXPECT_TRUE(std::isnan(ToDouble("nan")));
}

TEST(Numbers, IntentClamp)
{
    const IntCase cases[] = {{"-1", 0}, {"0", 0}, {"2", 2}, {"3", 3}, {"4", 3}, {"99999999999", 3}};
    for (const IntCase &c : cases)
        EXPECT_EQ(ClampIntent(ToInt(c.text)), c.expected) << c.text;
}

class FileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tnw_support_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string Path(const std::string &name) const { return dir_ + "/" + name; }
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file when Put returns.
    void Put(const std::string &name, const std::string &bytes) const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Get(const std::string &name) const
    {
        std::ifstream f(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // ls -A also lists names that begin with a dot, so a hidden temporary is counted. The result
    // is -1 when the command gives no number, which matches no expected count.
    int CountEntries() const
    {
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
    std::string bytes(200000, '\0');
    // Since 7 is odd, the pattern runs through all 256 byte values, zero and line ends included,
    // every 256 bytes.
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = char(i * 7);
    Put("p.icc", bytes);
    std::vector<uint8_t> got;
    EXPECT_EQ(ReadWholeFile(Path("p.icc").c_str(), 1 << 20, &got), FileBytesResult::kRead);
    EXPECT_EQ(std::string(got.begin(), got.end()), bytes);

    Put("empty", "");
    EXPECT_EQ(ReadWholeFile(Path("empty").c_str(), 10, &got), FileBytesResult::kRead);
    EXPECT_TRUE(got.empty());

    // The limit is one below the size of 200000: a file that is too long is refused whole, not cut
    // to the limit.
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
    // Same bytes as a, so that only the identity of the file can tell them apart.
    Put("b", "1");
    ASSERT_EQ(symlink(Path("a").c_str(), Path("link").c_str()), 0);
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
    chmod(Path("in").c_str(), 0640);
    const char *path = BeginSafeOutput(Path("in").c_str(), Path("in").c_str());
    ASSERT_NE(path, nullptr);
    EXPECT_NE(std::string(path), Path("in"));
    EXPECT_EQ(std::string(path).compare(0, dir_.size(), dir_), 0) << "beside the target";
    std::ofstream(path, std::ios::binary) << "converted";
    EXPECT_EQ(Get("in"), "original") << "untouched until the commit";
    EXPECT_TRUE(CommitSafeOutput());
    EXPECT_EQ(Get("in"), "converted");
    struct stat st;
    ASSERT_EQ(stat(Path("in").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(CountEntries(), 1) << "no temporary left";
}

TEST_F(FileTest, AbandonedOutputLeavesTheInput)
{
    Put("in", "original");
    // The output and input names differ as text but lead to one file, so a temporary is needed
    // here too.
    ASSERT_EQ(symlink(Path("in").c_str(), Path("link").c_str()), 0);
    const char *path = BeginSafeOutput(Path("link").c_str(), Path("in").c_str());
    ASSERT_NE(path, nullptr);
    std::ofstream(path, std::ios::binary) << "half";
    AbandonSafeOutput();
    EXPECT_EQ(Get("in"), "original");
    EXPECT_EQ(CountEntries(), 2);
    // Through the link, the commit replaces the file it points to and keeps the link.
    path = BeginSafeOutput(Path("link").c_str(), Path("in").c_str());
    ASSERT_NE(path, nullptr);
    std::ofstream(path, std::ios::binary) << "new";
    EXPECT_TRUE(CommitSafeOutput());
    EXPECT_EQ(Get("in"), "new");
    struct stat st;
    // lstat looks at the link itself; stat would follow it and report a regular file.
    ASSERT_EQ(lstat(Path("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(FileTest, OtherOutputIsWrittenInPlace)
{
    Put("in", "x");
    const char *path = BeginSafeOutput(Path("out").c_str(), Path("in").c_str());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path), Path("out"));
    EXPECT_TRUE(CommitSafeOutput());
}

} // namespace
