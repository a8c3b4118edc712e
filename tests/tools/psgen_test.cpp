// psgen, run as a program: options, help, messages and exit status, and
// the PostScript text it writes compared with the generators' own text for
// the same profile file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_owners.h"
#include "error_recorder.h"
#include "full_device.h"
#include "program_runner.h"
#include "ps_check.h"
#include "ps_profiles.h"
#include "xform_profiles.h"

using namespace tnw::detail;

namespace {

namespace fs = std::filesystem;

// TNW_BIN_DIR must be a string literal supplied by the build; it names the directory holding the
// program under test.
const std::string kProgram = std::string(TNW_BIN_DIR) + "/psgen";

const std::string kBanner = "Tintwell PostScript converter - v1.4\n\n";
// Built from kBanner when the program starts, so it has to stay below kBanner in this file.
const std::string kUnknown = kBanner + "Unknown option - run without args to see valid ones.\n";
// Compared as a prefix only, because the help goes on with a closing paragraph that is checked by
// its number of lines, not its wording.
const std::string kUsageHead =
    kBanner +
    "usage: psgen [flags]\n\n"
    "flags:\n\n"
    "-i<profile> - Input profile: Generates Color Space Array (CSA)\n"
    "-o<profile> - Output profile: Generates Color Rendering Dictionary(CRD)\n"
    "-t<0,1,2,3> - Intent (0=Perceptual, 1=Colorimetric, 2=Saturation, 3=Absolute)\n"
    "-b - Black point compensation (CRD only)\n"
    "-u - Do NOT generate resource name on CRD\n"
    "\n";

std::string ReadFile(const std::string &path)
{
    // Binary mode keeps line endings as written, so the comparison is byte for byte. A file that
    // can't be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The "% Created: " date differs from run to run.
std::string MaskDate(const std::string &text)
{
    std::string t = text;
    for (size_t at = t.find("% Created: "); at != std::string::npos;
         at = t.find("% Created: ", at + 1)) {
        // The marker is 11 characters long, so the date starts at at + 11 and runs up to the
        // newline. For "% Created: Mon\n" at offset 0, end is 14 and 14 - 0 - 11 = 3 characters
        // are replaced. The newline itself stays, so line structure is still compared.
        const size_t end = t.find('\n', at);
        t.replace(at + 11, end - at - 11, "<date>");
    }
    return t;
}

// The profile files are written once for the whole suite and shared by its tests, so a test must
// not alter them and should remove what it adds to the directory.
class PsgenTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test processes running at the same time out of each other's
        // directory. This must be set before the first Save, since Path dereferences dir_.
        dir_ = new fs::path(fs::temp_directory_path() /
                            ("psgen_test_" + std::to_string(getpid())));
        fs::create_directories(*dir_);
        Save("srgb.icc", tnwCreateSRGBVirtualProfile());
        Save("cmyk.icc", xf::SyntheticCMYK());
        Save("rgblut.icc", xf::RgbLutProfile(2.2));
        Save("gray.icc", psprof::Gray22());
        Save("rgbcmyk.icc", xf::RgbToCmykLink());
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(*dir_);
        delete dir_;
    }
    // Takes over the profile and releases it once it is on disk. The ASSERT macros need a void
    // function, and a failure leaves only Save, so SetUpTestSuite carries on with the next
    // profile.
    static void Save(const std::string &name, tnwProfile *p)
    {
        ASSERT_TRUE(p);
        ASSERT_EQ(tnwWriteProfileToFile(p, Path(name).c_str()), 1);
        tnwReleaseProfile(p);
    }
    static std::string Path(const std::string &name) { return (*dir_ / name).string(); }

    // The generators' text for a profile file, as psgen should write it.
    static std::string CSA(const std::string &name, int intent)
    {
        tnwtest::ProfilePtr p(tnwOpenFileProfile(Path(name).c_str(), "r"));
        // The first call, with no buffer, gives the size for the string; the second fills it. Both
        // must get the same profile and intent.
        std::string text(tnwBuildPostScriptCSA(p.get(), intent, nullptr, 0), '\0');
        tnwBuildPostScriptCSA(p.get(), intent, text.data(), uint32_t(text.size()));
        return text;
    }
    // The date is already masked here, so a test masks only the program's output before comparing.
    static std::string CRD(const std::string &name, int intent, uint32_t flags)
    {
        tnwtest::ProfilePtr p(tnwOpenFileProfile(Path(name).c_str(), "r"));
        std::string text(tnwBuildPostScriptCRDFlags(p.get(), intent, flags, nullptr, 0), '\0');
        tnwBuildPostScriptCRDFlags(p.get(), intent, flags, text.data(), uint32_t(text.size()));
        return MaskDate(text);
    }

    static RunResult Run(const std::vector<std::string> &args)
    {
        // argv[0] is the program name by convention; the options under test start after it.
        std::vector<std::string> argv = {"psgen"};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(kProgram, argv);
    }

    // A new fixture object is built for each test, so no test inherits another's recorder.
    ErrorRecorder errors;
    static fs::path *dir_;
};

fs::path *PsgenTest::dir_ = nullptr;

TEST_F(PsgenTest, NoArgumentsShowsTheHelp)
{
    const RunResult r = Run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.compare(0, kUsageHead.size(), kUsageHead), 0) << r.err;
    // Five lines of the closing paragraph.
    const std::string tail = r.err.substr(kUsageHead.size());
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 5) << tail;
}

TEST_F(PsgenTest, CsaOfAShaperProfileToStandardOutput)
{
    const RunResult r = Run({"-i" + Path("srgb.icc")});
    EXPECT_EQ(r.status, 0) << r.err;
    // The banner belongs on standard error; on standard output it would end up inside the
    // PostScript.
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.out, CSA("srgb.icc", 0));
    EXPECT_EQ(r.out.compare(0, 15, "[ /CIEBasedABC\n"), 0);
}

TEST_F(PsgenTest, CsaIsImmediatelyFollowedByTheCrd)
{
    // Here the profile is a separate word after -i and -o, while other tests attach it to the
    // option.
    const RunResult r = Run({"-i", Path("srgb.icc"), "-o", Path("cmyk.icc")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(MaskDate(r.out), CSA("srgb.icc", 0) + CRD("cmyk.icc", 0, 0));
    EXPECT_TRUE(pscheck::StructureProblems(r.out).empty());
}

TEST_F(PsgenTest, OutputFileGetsTheTextAndStandardOutputNothing)
{
    const std::string out = Path("out.ps");
    // The lone word that is not an option names the output file.
    const RunResult r = Run({"-o" + Path("gray.icc"), "-t1", out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(MaskDate(ReadFile(out)), CRD("gray.icc", 1, 0));
    fs::remove(out);
}

TEST_F(PsgenTest, IntentIsConvertedAndClamped)
{
    // Intents are held to 0..3: 7 becomes 3 and -2 becomes 0. Text without digits counts as 0. The
    // two long numbers don't fit a 64-bit integer and must still land on the limit of their own
    // sign instead of wrapping round.
    struct Case {
        std::string arg;
        int intent;
    } cases[] = {{"-t7", 3}, {"-t3", 3}, {"-t2", 2}, {"-t-2", 0}, {"-tx", 0},
                 {"-T1", 1}, {"-t99999999999999999999", 3}, {"-t-99999999999999999999", 0}};
    for (const Case &c : cases) {
        const RunResult r = Run({c.arg, "-i" + Path("rgblut.icc")});
        EXPECT_EQ(r.status, 0) << c.arg << r.err;
        EXPECT_EQ(r.out, CSA("rgblut.icc", c.intent)) << c.arg;
    }
}

TEST_F(PsgenTest, BlackPointAndOmissionShapeTheCrd)
{
    // Letters work in either case, and "-bu" must give the same flags as the two options passed
    // apart.
    struct Case {
        std::vector<std::string> args;
        uint32_t flags;
    } cases[] = {
        {{"-b"}, TNW_XF_BPC},
        {{"-B"}, TNW_XF_BPC},
        {{"-u"}, TNW_PS_OMIT_RESOURCE},
        {{"-U", "-b"}, TNW_PS_OMIT_RESOURCE | TNW_XF_BPC},
        {{"-bu"}, TNW_PS_OMIT_RESOURCE | TNW_XF_BPC},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back("-O" + Path("cmyk.icc"));
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(MaskDate(r.out), CRD("cmyk.icc", 0, c.flags)) << c.args[0];
    }
    // Without the resource name the output is the bare dictionary, from its opening << to its
    // closing >>.
    const RunResult bare = Run({"-u", "-o" + Path("cmyk.icc")});
    EXPECT_EQ(bare.out.compare(0, 3, "<<\n"), 0);
    EXPECT_TRUE(bare.out.ends_with(">>\n"));
}

TEST_F(PsgenTest, BlackPointAndOmissionDoNotTouchTheCsa)
{
    const std::string plain = CSA("cmyk.icc", 0);
    for (const char *flag : {"-b", "-u", "-bu"}) {
        const RunResult r = Run({std::string(flag), "-I" + Path("cmyk.icc")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, plain) << flag;
    }
}

TEST_F(PsgenTest, UnknownOptionsAndParseErrorsEndWithStatus1)
{
    // "-i" fails for want of a profile. The last case puts a valid -o before the bad option: empty
    // output shows that the whole command line is parsed before anything is converted. Naming the
    // type of the first element lets the compiler deduce the list's type.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-h"}, {"-h2"}, {"-z"}, {"-i"}, {"-o" + Path("cmyk.icc"), "-c1"}}) {
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(r.err, kUnknown) << args[0];
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(PsgenTest, TwoWordsShowTheHelpAndCreateNoFile)
{
    // Only one output file is accepted, so a second word leads to the help, with status 0, before
    // either file is opened.
    const std::string a = Path("a.ps"), b = Path("b.ps");
    const RunResult r = Run({"-i" + Path("srgb.icc"), a, b});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.compare(0, kUsageHead.size(), kUsageHead), 0);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
}

TEST_F(PsgenTest, OneWordWithoutProfilesShowsTheHelpAndTouchesNothing)
{
    // A user who forgets -i must not lose the profile named.
    const std::string absent = Path("empty.ps");
    const std::string profile = Path("kept.icc");
    { std::ofstream(profile, std::ios::binary) << "profile bytes"; }
    // One word names no file and the other an existing one, covering both creation and truncation.
    for (const std::string &word : {absent, profile}) {
        const RunResult r = Run({word});
        EXPECT_EQ(r.status, 0) << word;
        EXPECT_EQ(r.err.compare(0, kUsageHead.size(), kUsageHead), 0) << word;
    }
    EXPECT_FALSE(fs::exists(absent));
    std::ifstream in(profile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "profile bytes");
    fs::remove(profile);
}

TEST_F(PsgenTest, EngineReportsEndTheProgram)
{
    const std::string missing = Path("missing.icc");
    const RunResult gone = Run({"-i" + missing});
    EXPECT_EQ(gone.status, 1);
    // The message ends without a newline, and the comparison covers all of standard error.
    EXPECT_EQ(gone.err, kBanner + "psgen: File '" + missing + "' not found");
    EXPECT_EQ(gone.out, "");

    // A link to CMYK has no CIE side for a CSA; nothing is written at all.
    const RunResult refused = Run({"-i" + Path("rgbcmyk.icc"), "-o" + Path("gray.icc")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, kBanner + "psgen: Invalid output color space");
    EXPECT_EQ(refused.out, "");

    const RunResult link = Run({"-o" + Path("rgbcmyk.icc")});
    EXPECT_EQ(link.status, 1);
    EXPECT_EQ(link.err, kBanner + "psgen: Cannot use devicelink profile for CRD creation");
}

TEST_F(PsgenTest, OutputFileThatCannotBeCreated)
{
    // The parent directories don't exist, and psgen is expected to report that, not create them.
    const std::string out = Path("no/such/dir/out.ps");
    const RunResult r = Run({"-i" + Path("srgb.icc"), out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kBanner + "psgen: cannot create '" + out + "'");
}

TEST_F(PsgenTest, AFullDeviceIsAFailureNotASuccess)
{
    const std::string full = FullDevice(Path("full"));
    if (full.empty())
        GTEST_SKIP() << "no full device";
    // Opening the device works and only writing fails, hence "cannot write" and not "cannot
    // create". With buffered output such an error may surface only at the flush or close, so the
    // status has to take those into account.
    const RunResult r = Run({"-i" + Path("cmyk.icc"), full});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kBanner + "psgen: cannot write '" + full + "'");
}

} // namespace
