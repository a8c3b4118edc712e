// Every program's output files, seen from outside: a run that fails (a
// missing profile, a truncated input, a full disk, a device that refuses
// every byte) ends with status 1 and leaves the folder exactly as it was:
// the previous files byte for byte, no temporary, no partial file. Also the
// refused outputs over an input, psgen's single word and same-file runs,
// and standard output that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "full_device.h"
#include "photoapply_jpeg.h"
#include "program_runner.h"
#include "tiff_fixtures.h"
#include "tintwell.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

const std::string kBin = std::string(TNW_BIN_DIR) + "/";
const std::string kPrevious = "previous output, kept byte for byte\n";

Bytes ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string &path, const Bytes &bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

Bytes FirstHalf(const Bytes &bytes) { return Bytes(bytes.begin(), bytes.begin() + bytes.size() / 2); }

// What a program is given for one run.
struct Setting {
    std::string profile;  // a profile file: good or missing
    std::string tif;      // inputs: whole or cut short
    std::string jpg;
    std::string it8;
    std::string icc;      // a profile read as the input (linkbuild, psgen)
    std::string out;      // the output under test
};

struct OutputCase {
    const char *name;
    const char *program;
    const char *output;  // its file name in the folder
    std::function<std::vector<std::string>(const Setting &)> args;
    std::vector<const char *> others = {};  // further outputs of the run, also kept
};

class OutputSafety : public ::testing::TestWithParam<OutputCase> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/output_safety_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;

        tnwProfile *srgb = tnwCreateSRGBVirtualProfile();
        ASSERT_EQ(tnwWriteProfileToFile(srgb, Path("srgb.icc").c_str()), 1);
        tnwReleaseProfile(srgb);
        const Bytes profile = ReadBytes(Path("srgb.icc"));
        WriteBytes(Path("cut.icc"), FirstHalf(profile));

        tiffx::Page page = tiffx::RgbPage(64, 64, 8);
        for (size_t i = 0; i < page.samples.size(); i++)
            page.samples[i] = uint16_t((i * 37) & 0xFF);
        page.iccProfile = profile;
        ASSERT_TRUE(tiffx::Write(Path("in.tif"), {page}));
        WriteBytes(Path("cut.tif"), FirstHalf(ReadBytes(Path("in.tif"))));

        jpx::WriteOptions o;
        o.afterStart = [&profile](j_compress_ptr c) {
            jpeg_write_icc_profile(c, profile.data(), unsigned(profile.size()));
        };
        ASSERT_TRUE(jpx::WriteFile(Path("in.jpg"), jpx::Pattern(64, 64, 3, JCS_RGB), o));
        WriteBytes(Path("cut.jpg"), FirstHalf(ReadBytes(Path("in.jpg"))));

        const Bytes sheet = ReadBytes(std::string(TNW_TEST_DATA) + "/colorcalc/rgb.it8");
        ASSERT_FALSE(sheet.empty());
        WriteBytes(Path("in.it8"), sheet);
        WriteBytes(Path("cut.it8"), FirstHalf(sheet));
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

    Setting Whole() const
    {
        return {Path("srgb.icc"), Path("in.tif"), Path("in.jpg"), Path("in.it8"), Path("srgb.icc"),
                Path(GetParam().output)};
    }

    // Every output of the case holds the previous bytes before the run.
    void PutPreviousOutputs() const
    {
        WriteBytes(Path(GetParam().output), Bytes(kPrevious.begin(), kPrevious.end()));
        for (const char *other : GetParam().others)
            WriteBytes(Path(other), Bytes(kPrevious.begin(), kPrevious.end()));
    }

    // Name and bytes of every file in the folder (devices by kind only).
    std::map<std::string, Bytes> Folder() const
    {
        std::map<std::string, Bytes> files;
        for (const auto &entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            files[name] = entry.is_regular_file() ? ReadBytes(entry.path().string()) : Bytes{'*'};
        }
        return files;
    }

    RunResult Run(const Setting &s, const RunOptions &options = {}) const
    {
        std::vector<std::string> args = GetParam().args(s);
        args.insert(args.begin(), GetParam().program);
        return RunProgram(kBin + GetParam().program, args, options);
    }

    // The run failed and changed nothing in the folder.
    void ExpectFailedAndUntouched(const Setting &s, const RunOptions &options, const char *kind)
    {
        PutPreviousOutputs();
        const std::map<std::string, Bytes> before = Folder();
        const RunResult r = Run(s, options);
        EXPECT_EQ(r.status, 1) << kind << "\n" << r.err;
        EXPECT_FALSE(r.err.empty()) << kind;
        const std::map<std::string, Bytes> after = Folder();
        EXPECT_EQ(after.size(), before.size()) << kind << ": a file was added or removed";
        for (const auto &[name, bytes] : before) {
            auto found = after.find(name);
            ASSERT_NE(found, after.end()) << kind << ": " << name << " is gone";
            EXPECT_TRUE(found->second == bytes) << kind << ": " << name << " changed";
        }
    }

    std::string dir_;
};

TEST_P(OutputSafety, ACompleteRunReplacesThePreviousFile)
{
    // The case is sound: without a fault it writes its output.
    PutPreviousOutputs();
    const size_t files = Folder().size();
    const RunResult r = Run(Whole());
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes written = ReadBytes(Path(GetParam().output));
    EXPECT_FALSE(written.empty());
    EXPECT_TRUE(written != Bytes(kPrevious.begin(), kPrevious.end()));
    EXPECT_EQ(Folder().size(), files) << "a temporary was left";
}

TEST_P(OutputSafety, MissingProfile)
{
    Setting s = Whole();
    s.profile = s.icc = Path("missing.icc");
    s.tif = GetParam().program == std::string("rastcompare") ? Path("missing.tif") : s.tif;
    ExpectFailedAndUntouched(s, {}, "missing profile");
}

TEST_P(OutputSafety, TruncatedInput)
{
    Setting s = Whole();
    s.tif = Path("cut.tif");
    s.jpg = Path("cut.jpg");
    s.it8 = Path("cut.it8");
    s.icc = Path("cut.icc");
    ExpectFailedAndUntouched(s, {}, "truncated input");
}

TEST_P(OutputSafety, DiskFull)
{
    // Every output is larger than this; the inputs are only read.
    ExpectFailedAndUntouched(Whole(), {.fileSizeLimit = 64}, "disk full");
}

TEST_P(OutputSafety, FullDevice)
{
    const std::string device = FullDevice(Path("full-device"));
    if (device.empty())
        GTEST_SKIP() << "no full device here";
    Setting s = Whole();
    s.out = device;
    ExpectFailedAndUntouched(s, {}, "full device");
    struct stat st;
    ASSERT_EQ(stat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device is written to, never replaced";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, OutputSafety,
    ::testing::Values(
        OutputCase{"RastapplyImage", "rastapply", "out.tif",
                   [](const Setting &s) { return std::vector<std::string>{"-o", s.profile, s.tif, s.out}; }},
        OutputCase{"RastapplyProfileCopy", "rastapply", "copy.icc",
                   [](const Setting &s) {
                       return std::vector<std::string>{"-o", s.profile, "-s", s.out, s.tif, s.out + ".tif"};
                   },
                   {"copy.icc.tif"}},
        OutputCase{"PhotoapplyImage", "photoapply", "out.jpg",
                   [](const Setting &s) { return std::vector<std::string>{"-o", s.profile, s.jpg, s.out}; }},
        OutputCase{"PhotoapplyProfileCopy", "photoapply", "copy.icc",
                   [](const Setting &s) {
                       return std::vector<std::string>{"-o", s.profile, "-s", s.out, s.jpg, s.out + ".jpg"};
                   },
                   {"copy.icc.jpg"}},
        OutputCase{"RastcompareDifferenceImage", "rastcompare", "diff.tif",
                   [](const Setting &s) { return std::vector<std::string>{"-o", s.out, s.tif, s.tif}; }},
        OutputCase{"RastcompareSheet", "rastcompare", "report.it8",
                   [](const Setting &s) { return std::vector<std::string>{"-g", s.out, s.tif, s.tif}; }},
        OutputCase{"ColorcalcSheet", "colorcalc", "out.it8",
                   [](const Setting &s) { return std::vector<std::string>{"-i" + s.profile, "-o*Lab", s.it8, s.out}; }},
        OutputCase{"LinkbuildProfile", "linkbuild", "link.icc",
                   [](const Setting &s) { return std::vector<std::string>{"-o", s.out, s.icc, "*Lab"}; }},
        OutputCase{"PsgenPostScript", "psgen", "out.ps",
                   [](const Setting &s) { return std::vector<std::string>{"-i" + s.icc, s.out}; }}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.name); });

// ---------------------------------------------------------------------------
// Outputs over an input, and what a replaced file keeps
// ---------------------------------------------------------------------------

class OutputFolder : public OutputSafety {};

TEST_F(OutputFolder, ProfileCopyOverAnImageIsRefusedBeforeAnythingIsWritten)
{
    fs::create_symlink(Path("in.tif"), Path("link.tif"));
    fs::create_symlink(Path("in.jpg"), Path("link.jpg"));
    struct Case {
        const char *program;
        std::string copy, input, output, message;
    } cases[] = {
        {"rastapply", Path("in.tif"), Path("in.tif"), Path("out.tif"),
         "\nError RASTAPPLY: Embedded profile would overwrite the input '" + Path("in.tif") + "'.\n"},
        {"rastapply", Path("link.tif"), Path("in.tif"), Path("out.tif"),
         "\nError RASTAPPLY: Embedded profile would overwrite the input '" + Path("link.tif") + "'.\n"},
        {"rastapply", Path("out.tif"), Path("in.tif"), Path("out.tif"),
         "\nError RASTAPPLY: Embedded profile would overwrite the output '" + Path("out.tif") + "'.\n"},
        {"photoapply", Path("in.jpg"), Path("in.jpg"), Path("out.jpg"),
         "\nError PHOTOAPPLY: Embedded profile would overwrite the input '" + Path("in.jpg") + "'.\n"},
        {"photoapply", Path("link.jpg"), Path("in.jpg"), Path("out.jpg"),
         "\nError PHOTOAPPLY: Embedded profile would overwrite the input '" + Path("link.jpg") + "'.\n"},
        {"photoapply", Path("out.jpg"), Path("in.jpg"), Path("out.jpg"),
         "\nError PHOTOAPPLY: Embedded profile would overwrite the output '" + Path("out.jpg") + "'.\n"},
    };
    const std::map<std::string, Bytes> before = Folder();
    for (const Case &c : cases) {
        RunResult r = RunProgram(kBin + c.program, {c.program, "-s", c.copy, c.input, c.output});
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.message);
        EXPECT_TRUE(Folder() == before) << c.message;
    }
}

TEST_F(OutputFolder, OutputOverTheInputIsConvertedInPlace)
{
    for (const char *program : {"rastapply", "photoapply"}) {
        const std::string in = Path(program == std::string("rastapply") ? "in.tif" : "in.jpg");
        const Bytes before = ReadBytes(in);
        const size_t files = Folder().size();
        RunResult r = RunProgram(kBin + program, {program, "-o*Lab", in, in});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(ReadBytes(in) != before) << program;
        EXPECT_EQ(Folder().size(), files) << program << ": a temporary was left";
    }
}

TEST_F(OutputFolder, ReplacedFileKeepsItsModeAndItsLink)
{
    const std::string real = Path("real.tif");
    const std::string link = Path("link.tif");
    WriteBytes(real, Bytes(kPrevious.begin(), kPrevious.end()));
    ASSERT_EQ(chmod(real.c_str(), 0604), 0);
    // Only root can hand a file to another owner; the replaced file keeps it.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(real.c_str(), 4321, 4322), 0);
    }
    fs::create_symlink(real, link);
    RunResult r = RunProgram(kBin + "rastapply", {"rastapply", Path("in.tif"), link});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(tiffx::CountPages(real), 1);
    struct stat st;
    ASSERT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4322u);
    }

    // A link to a file not made yet: the file is made where it points.
    const std::string dangling = Path("ahead.tif");
    fs::create_symlink(Path("made.tif"), dangling);
    r = RunProgram(kBin + "rastapply", {"rastapply", Path("in.tif"), dangling});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(tiffx::CountPages(Path("made.tif")), 1);
}

// ---------------------------------------------------------------------------
// psgen's single word and same-file runs
// ---------------------------------------------------------------------------

TEST_F(OutputFolder, PsgenReadsItsProfileBeforeWritingOverIt)
{
    // -i x x: the profile is read whole first, then replaced by its own CSA.
    const std::string profile = Path("srgb.icc");
    RunResult toStdout = RunProgram(kBin + "psgen", {"psgen", "-i" + profile});
    ASSERT_EQ(toStdout.status, 0) << toStdout.err;
    ASSERT_FALSE(toStdout.out.empty());
    RunResult same = RunProgram(kBin + "psgen", {"psgen", "-i" + profile, profile});
    EXPECT_EQ(same.status, 0) << same.err;
    const Bytes written = ReadBytes(profile);
    EXPECT_EQ(std::string(written.begin(), written.end()), toStdout.out);

    // A profile that fails to open costs the output nothing.
    const std::string out = Path("out.ps");
    WriteBytes(out, Bytes(kPrevious.begin(), kPrevious.end()));
    RunResult missing = RunProgram(kBin + "psgen", {"psgen", "-i" + Path("missing.icc"), out});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(ReadBytes(out) == Bytes(kPrevious.begin(), kPrevious.end()));
}

// ---------------------------------------------------------------------------
// Standard output that cannot take the results
// ---------------------------------------------------------------------------

TEST_F(OutputFolder, ResultsLostOnStandardOutputFailTheRun)
{
    const std::string device = FullDevice(Path("full-device"));
    if (device.empty())
        GTEST_SKIP() << "no full device here";
    struct Case {
        const char *program;
        std::vector<std::string> args;
        std::string input;
        std::string messageEnd;
    } cases[] = {
        {"colorcalc", {"-i*sRGB", "-o*Lab"}, "255 255 255\n",
         "colorcalc: cannot write to standard output"},
        {"whitescope", {Path("srgb.icc")}, "", "whitescope: cannot write to standard output\n"},
        {"rastcompare", {Path("in.tif"), Path("in.tif")}, "",
         "\nError RASTCOMPARE: Cannot write to standard output.\n"},
        {"psgen", {"-i" + Path("srgb.icc")}, "", "psgen: cannot write 'standard output'"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), c.program);
        RunResult ok = RunProgram(kBin + c.program, args, {.input = c.input});
        EXPECT_EQ(ok.status, 0) << c.program << ": " << ok.err;
        EXPECT_FALSE(ok.out.empty()) << c.program;
        RunResult r = RunProgram(kBin + c.program, args, {.input = c.input, .outputFile = device});
        EXPECT_EQ(r.status, 1) << c.program << ": " << r.err;
        ASSERT_GE(r.err.size(), c.messageEnd.size()) << c.program << ": " << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - c.messageEnd.size()), c.messageEnd) << c.program;
    }
}

TEST_F(OutputFolder, DescriptorPathsAreWrittenThroughNotReplaced)
{
    // /dev/stdout names the open descriptor, here a plain file: its bytes
    // go into that very file (same inode), by a program's own writer and by
    // the engine's sheet writer alike.
    struct Case {
        const char *program;
        std::vector<std::string> args;
        std::string start;  // what the file must begin with
    } cases[] = {
        {"psgen", {"-i" + Path("srgb.icc"), "/dev/stdout"}, "["},
        {"colorcalc", {"-i*sRGB", "-o*Lab", Path("in.it8"), "/dev/stdout"}, "CGATS"},
    };
    for (const Case &c : cases) {
        const std::string captured = Path("captured");
        WriteBytes(captured, Bytes{});
        struct stat before;
        ASSERT_EQ(stat(captured.c_str(), &before), 0);
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), c.program);
        const size_t files = Folder().size();
        RunResult r = RunProgram(kBin + c.program, args, {.outputFile = captured});
        EXPECT_EQ(r.status, 0) << c.program << ": " << r.err;
        struct stat after;
        ASSERT_EQ(stat(captured.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.program << ": the file was replaced";
        const Bytes bytes = ReadBytes(captured);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()).compare(0, c.start.size(), c.start), 0)
            << c.program;
        EXPECT_EQ(Folder().size(), files) << c.program;
    }
}

TEST_F(OutputFolder, ProgramKilledByTheFileSizeLimitLeavesNoTemporary)
{
    // SIGXFSZ left at its default ends the program mid-write; its
    // temporary goes with it and the previous file stays.
    struct Case {
        const char *program;
        std::vector<std::string> args;
        const char *output;
    } cases[] = {
        {"rastapply", {Path("in.tif"), Path("out.tif")}, "out.tif"},
        {"photoapply", {Path("in.jpg"), Path("out.jpg")}, "out.jpg"},
        {"psgen", {"-i" + Path("srgb.icc"), Path("out.ps")}, "out.ps"},
    };
    for (const Case &c : cases) {
        WriteBytes(Path(c.output), Bytes(kPrevious.begin(), kPrevious.end()));
        const std::map<std::string, Bytes> before = Folder();
        std::string command = "ulimit -f 1; trap - XFSZ; exec '" + kBin + c.program + "'";
        for (const std::string &a : c.args)
            command += " '" + a + "'";
        RunResult r = RunProgram("/bin/sh", {"sh", "-c", command});
        EXPECT_NE(r.status, 0) << c.program << ": " << r.err;
        EXPECT_TRUE(Folder() == before) << c.program;
    }
}

} // namespace
