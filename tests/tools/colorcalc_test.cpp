// colorcalc, run as a program: command line, help, prompts on a terminal and
// bare results through a pipe, every entry and print form, named colours,
// CGATS sheets in and out, and the messages and exit statuses.
//
// Profiles are made here (the in-memory test profiles saved to files, and
// identity device links from the test-side ICC writer), so no profile file
// is shared with the code under test. Identity links carry a value from the
// typed word to the printed one unchanged, which shows the entry and print
// rules alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bradford_reference.h"
#include "engine_owners.h"
#include "icc_builder.h"
#include "program_runner.h"
#include "xform_profiles.h"

namespace {

// Both paths start from macros set by the build, which must expand to string literals for this
// concatenation to compile. The data path ends in a slash, so a sheet name is appended to it
// directly, as in kData + "rgb.it8".
const std::string kProgram = std::string(TNW_BIN_DIR) + "/colorcalc";
const std::string kData = std::string(TNW_TEST_DATA) + "/colorcalc/";
// The program writes this to stderr, so stdout carries prompts and results alone. Tests compare
// r.err exactly with the banner plus an expected message, and a stray warning therefore fails
// them.
const std::string kBanner = "Tintwell ColorSpace conversion calculator - v3.0\n\n";
// In terminal mode this opens the prompt for each colour, including the one at which the user
// quits, so expected terminal output holds it once more than the number of colours converted.
const std::string kEnter = "\nEnter values, 'q' to quit\n";

// Built from kBanner when the program starts. Strings at this level are initialised from top to
// bottom within the file, so kBanner has to stay above this definition.
const std::string kHelp =
    kBanner +
    "usage: colorcalc [flags] [CGATS input] [CGATS output]\n\n"
    "flags:\n\n"
    "-v - Verbose (Print PCS as well)\n"
    "-w - use 16 bits\n"
    "-x - Hexadecimal\n\n"
    "-i<profile> - Input profile (defaults to sRGB)\n"
    "-o<profile> - Output profile (defaults to sRGB)\n"
    "-l<profile> - Transform by device-link profile\n"
    "\nYou can use '*Lab', '*xyz' and others as built-in profiles\n\n"
    "-t<0,1,2,3> Intent (0=Perceptual, 1=Rel.Col, 2=Saturation, 3=Abs.Col.)\n"
    "-d<0..1> - Observer adaptation state (abs.col. only)\n\n"
    "-b - Black point compensation\n"
    "-f<n> - Preserve black (CMYK only) 0=off, 1=black ink only, 2=full K plane\n"
    "-c<0,1,2,3> Precalculates transform (0=Off, 1=Normal, 2=Hi-res, 3=LoRes)\n\n"
    "-n - Terse output, intended for pipe usage\n"
    "-p<profile> - Soft proof profile\n"
    "-m<0,1,2,3> - Soft proof intent\n"
    "-g - Marks out-of-gamut colors on softproof\n\n"
    "This program is a demonstration of the Tintwell colour engine.\n"
    "colorcalc and the engine are free software; their source code is\n"
    "available to everyone.\n"
    "Please send suggestions and bug reports to the Tintwell developers\n"
    "through the project's issue tracker.\n";

// --- Test profiles -------------------------------------------------------------

// A device link of class link from `inSpace` (n channels) to `outSpace`
// (m channels) whose output channel i is input channel i (0 beyond n):
// two-point grid and two-entry ramps, so every value passes unchanged.
icc::Bytes IdentityLink(const char *inSpace, unsigned n, const char *outSpace, unsigned m,
                        const std::vector<std::string> &inNames = {},
                        const std::vector<std::string> &outNames = {})
{
    // The link is put together in memory as an ICC profile. The A2B0 tag carries the transform,
    // and its form depends on whether the two channel counts are equal; the colorant name tables
    // are optional.
    icc::ProfileBuilder b;
    b.Class("link").Space(inSpace).Pcs(outSpace);
    b.Tag("desc", icc::DescBody(std::string("identity ") + inSpace));
    if (n == m) {
        // Identity curves alone: no grid to round a value between nodes.
        icc::MabParts parts;
        parts.inputs = n;
        parts.outputs = m;
        // A curve body with no entries is the ICC form of the identity curve. With one such curve
        // per channel and no other stage, a 16-bit code such as 0x8080 leaves the link as 0x8080.
        for (unsigned i = 0; i < n; i++)
            parts.bCurves.push_back(icc::CurvBody({}));
        b.Tag("A2B0", icc::MabBody("mAB ", parts));
    } else {
        icc::LutParts parts;
        parts.inputs = n;
        parts.outputs = m;
        parts.points = 2;
        parts.inTables = icc::RampTables(n, 2);
        parts.outTables = icc::RampTables(m, 2);
        parts.grid = icc::IdentityGrid(n, m, 2);
        b.Tag("A2B0", icc::Lut16Body(parts));
    }
    // The tests look at the colorant names and nothing else in these tables, so the numeric parts
    // of each entry stay zero or empty.
    auto names = [](const std::vector<std::string> &list) {
        std::vector<icc::NamedColor> colorants;
        for (const std::string &name : list)
            colorants.push_back({name, {0, 0, 0}, {}});
        return icc::ClrtBody(colorants);
    };
    // Names in clrt label the entry prompts and names in clot label the printed results. An empty
    // list leaves its tag out, and the program then falls back on its own labels, such as R, G and
    // B for an RGB link.
    if (!inNames.empty())
        b.Tag("clrt", names(inNames));
    if (!outNames.empty())
        b.Tag("clot", names(outNames));
    return b.Build();
}

// One row for each link file written in SetUpTestSuite. The space is a four-character ICC
// signature, so shorter names are padded with a space ("RGB "), and the channel count has to agree
// with that signature because it sets the number of curves.
struct IdentitySpace {
    const char *file;
    const char *space;
    unsigned channels;
};

// Identity links written for the value table.
const IdentitySpace kIdentitySpaces[] = {
    {"gray.lnk", "GRAY", 1}, {"rgb.lnk", "RGB ", 3},  {"cmy.lnk", "CMY ", 3},
    {"cmyk.lnk", "CMYK", 4}, {"mch6.lnk", "MCH6", 6}, {"6clr.lnk", "6CLR", 6},
    {"hls.lnk", "HLS ", 3},  {"hsv.lnk", "HSV ", 3},  {"luv.lnk", "Luv ", 3},
    {"ycbr.lnk", "YCbr", 3}, {"yxy.lnk", "Yxy ", 3},  {"mch5.lnk", "MCH5", 5},
};

// With its ending zero the name takes 31 bytes and fits the 32-byte name field of an ICC colorant
// table. Prompts and the verbose tables show it whole; only the label of a printed result is cut,
// to "A colorant name of thirty-".
constexpr const char *kLongName = "A colorant name of thirty-one.";  // 30 characters, cut at 26

// Runs the program against profiles saved in a temporary directory. The parameterised fixtures
// below derive from this class and so inherit its static setup; each of those suites makes its own
// directory and profiles and removes them at its end. Tests in one suite share the directory, so a
// file a test writes stays there for the later ones, and writing the same name again replaces it.
class ColorcalcTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // mkdtemp overwrites the six X characters in place, so it needs a writable buffer with an
        // ending zero, which the vector provides. The finished name is copied to dir_ only after
        // the call succeeds.
        std::string pattern = ::testing::TempDir() + "colorcalc_test_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name.data();

        // Made once per suite, since sampling the CMYK tables and writing the files for each test
        // would repeat the same work. Save takes over each profile, so nothing is left to free
        // here.
        Save("srgb.icc", xf::SRGB());
        Save("cmyk.icc", xf::SyntheticCMYK());
        Save("named.icc", xf::NamedColorProfile(5));
        Save("rgb2cmyk.icc", xf::RgbToCmykLink());
        for (const IdentitySpace &s : kIdentitySpaces)
            ASSERT_TRUE(icc::WriteFile(Path(s.file),
                                       IdentityLink(s.space, s.channels, s.space, s.channels)));
        // The output table names two of the three channels on purpose: the third has to be printed
        // as "Channel #3". The long name sits in both tables so that its whole form in the prompt
        // and its cut form in the result can both be checked.
        ASSERT_TRUE(icc::WriteFile(
            Path("names.lnk"),
            IdentityLink("3CLR", 3, "3CLR", 3, {"Cyan", kLongName, "Orange"}, {"Blue", kLongName})));
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    // Takes ownership of the profile: the owner frees it on return, also when the write check
    // fails. The raw pointer stays usable for the write because the owner lives to the end of the
    // function. The null check comes first, so a builder that failed is reported under its own
    // assertion.
    static void Save(const std::string &file, tnwProfile *profile)
    {
        ASSERT_NE(profile, nullptr);
        xf::ProfilePtr owner(profile);
        ASSERT_EQ(tnwWriteProfileToFile(profile, Path(file).c_str()), 1) << file;
    }

    static std::string Path(const std::string &name) { return dir_ + "/" + name; }

    // Puts the program's name in front of the arguments as argv[0], so Run({}) starts the program
    // with no arguments of its own. The list is taken by value, which leaves the caller's copy
    // unchanged. By default the input is empty and the program sees a pipe; with terminal set it
    // sees a terminal and prompts.
    static RunResult Run(std::vector<std::string> args, const std::string &input = "",
                         bool terminal = false)
    {
        args.insert(args.begin(), "colorcalc");
        return RunProgram(kProgram, args, {.input = input, .terminal = terminal});
    }

    // Read in binary mode so that comparisons are byte for byte, line ends included. A file that
    // does not open gives an empty string.
    static std::string ReadText(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The temporary stream is destroyed at the end of its statement, which flushes and closes the
    // file before the path is returned and the program can be started on it. The text is written
    // by its length, so a sheet with zero bytes in it arrives whole.
    static std::string WriteText(const std::string &name, const std::string &text)
    {
        const std::string path = Path(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Kept without a trailing slash; Path and the "@" replacement add one. It is static because
    // the suite-level setup has no fixture object to store it in.
    static std::string dir_;
};

std::string ColorcalcTest::dir_;

// --- Command line ----------------------------------------------------------------

TEST_F(ColorcalcTest, NoArgumentsShowsTheHelp)
{
    RunResult r = Run({});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kHelp);
    EXPECT_EQ(r.out, "");
}

TEST_F(ColorcalcTest, AnyArgumentStartsTheConversion)
{
    // Even a lone option: nothing typed, nothing converted, no help.
    RunResult r = Run({"-n"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.out, "");
}

// A command line that must fail and the text it must leave. The cases are created before the
// suite's setup has made a directory, so paths are written with markers and filled in when the
// test runs.
struct FatalCase {
    const char *name;
    std::vector<std::string> args;
    std::string message;  // after the banner; "@" stands for the test directory
    // In args, "@" stands for the test directory and a leading "#" for tests/data/colorcalc.
};

class ColorcalcFatal : public ColorcalcTest, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(ColorcalcFatal, EndsWithItsMessage)
{
    std::vector<std::string> args = GetParam().args;
    for (std::string &a : args) {
        if (!a.empty() && a[0] == '#')
            a = kData + a.substr(1);
        const size_t at = a.find('@');
        if (at != std::string::npos)
            a.replace(at, 1, dir_ + "/");
    }
    std::string message = GetParam().message;
    const size_t at = message.find('@');
    if (at != std::string::npos)
        message.replace(at, 1, dir_ + "/");
    // A complete three-channel colour waits on the input. Had a bad option been accepted with a
    // three-channel source, the colour would be converted and printed, and the empty-output check
    // would catch it.
    RunResult r = Run(args, "0 0 0\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kBanner + message);
    EXPECT_EQ(r.out, "");
}

// This message ends with a newline and several others do not. The comparison is exact, so each
// expected text has to keep its own ending.
const std::string kUnknown = "colorcalc: Unknown option - run without args to see valid ones.\n";

// The lambda turns each case's name into part of the test's name, so names must be unique within
// the list and made of letters and digits. The cases also fix parsing rules: a value may stand in
// the next word ("-c" then "-1"), an option whose value is absent counts as unknown, and a device
// link excludes a later -i or -o.
INSTANTIATE_TEST_SUITE_P(
    Options, ColorcalcFatal,
    ::testing::Values(
        FatalCase{"UnknownLetter", {"-z"}, kUnknown},
        FatalCase{"HelpLetterIsUnknown", {"-h"}, kUnknown},
        FatalCase{"UpperHelpLetterIsUnknown", {"-H"}, kUnknown},
        FatalCase{"PercentIsUnknown", {"-%"}, kUnknown},
        FatalCase{"MissingArgument", {"-i"}, kUnknown},
        FatalCase{"PrecalcFour", {"-c4"}, "colorcalc: Unknown precalc mode '4'"},
        FatalCase{"PrecalcNegative", {"-c", "-1"}, "colorcalc: Unknown precalc mode '-1'"},
        FatalCase{"PreserveBlackThree", {"-f3"}, "Unknown PreserveBlack '3'"},
        FatalCase{"InputAfterLink", {"-l@rgb.lnk", "-i*Lab"}, "colorcalc: Device-link already specified"},
        FatalCase{"OutputAfterLink", {"-l@rgb.lnk", "-o*Lab"}, "colorcalc: Device-link already specified"},
        FatalCase{"LinkAsInput", {"-i@rgb2cmyk.icc"}, "colorcalc: Use -l flag for devicelink profiles!\n"},
        FatalCase{"LinkAsOutput", {"-o@rgb2cmyk.icc"}, "colorcalc: Use -l flag for devicelink profiles!\n"},
        FatalCase{"GamutWithoutProof", {"-g"}, "colorcalc: I need proofing profile -p for gamut checking!"},
        // A link drops the proof profile, so -g has none.
        FatalCase{"GamutWithLinkAndProof", {"-l@rgb2cmyk.icc", "-p@cmyk.icc", "-g"},
                  "colorcalc: I need proofing profile -p for gamut checking!"},
        FatalCase{"MissingProfile", {"-i@none.icc"}, "colorcalc: File '@none.icc' not found"},
        FatalCase{"UnsupportedInputSpace", {"-l@mch5.lnk"}, "colorcalc: Unsupported 5 channel profile"},
        FatalCase{"TooManySheets", {"-i*Lab", "-o*Lab", "#rgb.it8", "@o1.it8", "@o2.it8"},
                  "colorcalc: Too many CGATS files"}),
    [](const auto &case_info) { return case_info.param.name; });

TEST_F(ColorcalcTest, AdaptationStateWarnsAndGoesOn)
{
    // The value 0.5 draws a warning, not an error: the status is 0 and the colour is still
    // converted. L* 50 is the whole code 32640 (50 x 652.8), so it returns from the 16-bit form as
    // exactly 50.0000.
    RunResult r = Run({"-d0.5", "-i*Lab", "-o*Lab"}, "50 0 0\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kBanner + "Adaptation states other that 0 or 1 are not yet implemented");
    EXPECT_EQ(r.out, "L*=50.0000 a*=0.0000 b*=0.0000 \n");

    for (const char *quiet : {"-d0", "-d1"}) {
        RunResult q = Run({quiet, "-i*Lab", "-o*Lab"}, "50 0 0\n");
        EXPECT_EQ(q.err, kBanner) << quiet;
    }
}

TEST_F(ColorcalcTest, OptionsInEitherCase)
{
    // Both the option letters and the built-in profile names are spelled differently in the two
    // runs. The first result is pinned to literal text and the second compared with it, so two
    // equally wrong outputs do not pass.
    RunResult lower = Run({"-i*lab", "-o*lab", "-n"}, "50 10 -20\n");
    RunResult upper = Run({"-I*Lab", "-O*LAB", "-N"}, "50 10 -20\n");
    EXPECT_EQ(lower.status, 0);
    EXPECT_EQ(lower.out, "50.0000 10.0000 -20.0000 \n");
    EXPECT_EQ(upper.out, lower.out);
}

// -f1 with the default -c0: normal precalculation with black preservation,
// black ink only, so a K-only colour stays K-only through CMYK -> CMYK.
TEST_F(ColorcalcTest, PreserveBlackKeepsBlackInk)
{
    // The run without -f1 is the control. In the printer's model K = 50 % alone gives R = G = B =
    // 0.5; the inverse then takes K = 0.6 x 0.5 = 0.3 and C = M = Y = 1 - 0.5 / 0.7, about 29 %.
    // Black preservation has to stop that spread into the other inks.
    const std::string printer = Path("cmyk.icc");
    RunResult plain = Run({"-i" + printer, "-o" + printer}, "0 0 0 50\n");
    RunResult kept = Run({"-i" + printer, "-o" + printer, "-f1"}, "0 0 0 50\n");
    ASSERT_EQ(kept.status, 0) << kept.err;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The amount of K is left open, because the check concerns the empty C, M and Y channels.
    EXPECT_EQ(kept.out.rfind("C=0.00 M=0.00 Y=0.00 K=", 0), 0u) << kept.out;
    EXPECT_NE(plain.out.rfind("C=0.00 M=0.00 Y=0.00 K=", 0), 0u) << plain.out;
}

// The alarm colour is white: a Lab colour far outside the printer's gamut
// comes out as RGB white on the soft proof.
TEST_F(ColorcalcTest, GamutCheckMarksWhite)
{
    // The second colour, a mid gray the printer can reach, is the control: without it a program
    // that printed white for every input would pass. No -o is given, so the result is in the
    // default sRGB.
    RunResult r = Run({"-i*Lab", "-p" + Path("cmyk.icc"), "-g"}, "50 0 -120\n50 0 0\n");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    std::string outside, inside;
    std::getline(lines, outside);
    std::getline(lines, inside);
    EXPECT_EQ(outside, "R=255.00 G=255.00 B=255.00 ");
    EXPECT_NE(inside, "R=255.00 G=255.00 B=255.00 ");
}

// --- Entry and print forms ---------------------------------------------------------

struct ValueCase {
    // The input is all the text on stdin and the expected output is all of stdout. Each complete
    // colour gives one line, with a space before its newline, and that space is part of the
    // comparison.
    const char *name;
    std::vector<std::string> args;  // "@" stands for the test directory
    std::string input;
    std::string out;
};

class ColorcalcValues : public ColorcalcTest, public ::testing::WithParamInterface<ValueCase> {};

// Any warning fails these cases, since stderr must hold the banner alone.
TEST_P(ColorcalcValues, PrintsThroughAPipe)
{
    std::vector<std::string> args = GetParam().args;
    for (std::string &a : args) {
        const size_t at = a.find('@');
        if (at != std::string::npos)
            a.replace(at, 1, dir_ + "/");
    }
    RunResult r = Run(args, GetParam().input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.out, GetParam().out);
}

// Decimal bytes are widened by 257: 128 becomes 32896, which is 0x8080, and prints as 32896 / 257
// = 128.00. Percent channels scale to 100, so byte 51 of a 6CLR colour prints as 51 / 255 = 20.00.
// Words outside the range are clamped ("1e999" gives 255, hexadecimal 100 gives 0xff) and words
// that are not numbers give 0. Quitting in the middle of a colour drops the part already typed and
// leaves the later lines unread.
INSTANTIATE_TEST_SUITE_P(
    Spaces, ColorcalcValues,
    ::testing::Values(
        ValueCase{"Gray", {"-l@gray.lnk"}, "128\n", "G=128.00 \n"},
        // 255, 128, 0 become 0xFFFF, 0x8080, 0; 300 is above the maximum, -5 below 0.
        ValueCase{"RgbDecimal", {"-l@rgb.lnk"}, "255 128 0\n300 -5 12.5\n",
                  "R=255.00 G=128.00 B=0.00 \nR=255.00 G=0.00 B=12.50 \n"},
        ValueCase{"RgbNotANumber", {"-l@rgb.lnk"}, "nan abc 1e999\n", "R=0.00 G=0.00 B=255.00 \n"},
        ValueCase{"RgbTerse", {"-l@rgb.lnk", "-n"}, "255 128 0\n", "255.00 128.00 0.00 \n"},
        // 80 is 0x8080 typed, 0x80 printed; with -w both are 16-bit.
        ValueCase{"RgbHex", {"-l@rgb.lnk", "-x"}, "ff 80 0\n100 -1 zz\n",
                  "R=0xff G=0x80 B=0x0 \nR=0xff G=0x0 B=0x0 \n"},
        ValueCase{"RgbWideHex", {"-l@rgb.lnk", "-x", "-w"}, "FFFF 8080 1\n10000 ffffffffffffffffffff 0\n",
                  "R=0xffff G=0x8080 B=0x1 \nR=0xffff G=0xffff B=0x0 \n"},
        ValueCase{"RgbWideHexTerse", {"-l@rgb.lnk", "-x", "-w", "-n"}, "FFFF 8080 1\n",
                  "0xffff 0x8080 0x1 \n"},
        ValueCase{"Cmy", {"-l@cmy.lnk"}, "50 100 0\n", "C=50.00 M=100.00 Y=0.00 \n"},
        ValueCase{"Cmyk", {"-l@cmyk.lnk"}, "100 0 0 0\n50 25 12.5 101\n",
                  "C=100.00 M=0.00 Y=0.00 K=0.00 \nC=50.00 M=25.00 Y=12.50 K=100.00 \n"},
        // A percent channel is typed as 0..FF in hexadecimal mode.
        ValueCase{"CmykHex", {"-l@cmyk.lnk", "-x"}, "80 0 FF 0\n", "C=0x80 M=0x0 Y=0xff K=0x0 \n"},
        ValueCase{"Mch6", {"-l@mch6.lnk"}, "10 20 30 40 50 60\n",
                  "C=10.00 M=20.00 Y=30.00 K=40.00 c=50.00 m=60.00 \n"},
        // 6CLR is typed as bytes per channel and printed as MCH6 is.
        ValueCase{"SixColours", {"-l@6clr.lnk"}, "255 0 51 102 153 204\n",
                  "C=100.00 M=0.00 Y=20.00 K=40.00 c=60.00 m=80.00 \n"},
        ValueCase{"Hls", {"-l@hls.lnk"}, "1 2 3\n", "H=1.00 l=2.00 s=3.00 \n"},
        ValueCase{"Hsv", {"-l@hsv.lnk"}, "1 2 3\n", "H=1.00 s=2.00 v=3.00 \n"},
        ValueCase{"Luv", {"-l@luv.lnk"}, "1 2 3\n", "L=1.00 u=2.00 v=3.00 \n"},
        ValueCase{"YCbCr", {"-l@ycbr.lnk"}, "1 2 3\n", "Y=1.00 Cb=2.00 Cr=3.00 \n"},
        ValueCase{"Yxy", {"-l@yxy.lnk"}, "1 2 3\n", "Y=1.00 x=2.00 y=3.00 \n"},
        // Output names from the link's clot, cut to 26 characters before the
        // "=", and "Channel #3" past the list's end.
        ValueCase{"NamedChannels", {"-l@names.lnk"}, "255 0 128\n",
                  "Blue=255.00 A colorant name of thirty-=0.00 Channel #3=128.00 \n"},
        ValueCase{"Lab", {"-i*Lab", "-o*Lab"}, "50 10 -20\n100 0 0\n",
                  "L*=50.0000 a*=10.0000 b*=-20.0000 \nL*=100.0000 a*=0.0000 b*=0.0000 \n"},
        // Typed XYZ has Y = 1 for the white; printed XYZ is scaled by 100.
        ValueCase{"Xyz", {"-i*XYZ", "-o*XYZ"}, "0.5 1 0.25\n", "X=50.0000 Y=100.0000 Z=25.0000 \n"},
        // The Lab encoder clamps L* above 100; a NaN is 0.
        ValueCase{"LabClamped", {"-i*Lab", "-o*Lab"}, "150 0 0\nnan 0 0\n",
                  "L*=100.0000 a*=0.0000 b*=0.0000 \nL*=0.0000 a*=0.0000 b*=0.0000 \n"},
        ValueCase{"QuitWord", {"-l@rgb.lnk"}, "1 2 3\n4 quit 6\n7 8 9\n", "R=1.00 G=2.00 B=3.00 \n"},
        ValueCase{"UpperQuitWord", {"-l@rgb.lnk"}, "Q\n", ""},
        // The colour under way when the input ends is dropped.
        ValueCase{"EndOfInputDropsTheColour", {"-l@rgb.lnk"}, "1 2 3\n4 5", "R=1.00 G=2.00 B=3.00 \n"}),
    [](const auto &case_info) { return case_info.param.name; });

TEST_F(ColorcalcTest, PromptsOnATerminal)
{
    // On a terminal the prompts and results share stdout. The expected text has no echo of the
    // typed words: after the third prompt come a newline, the result line and the opening of the
    // next colour, where "q" ends the run with "Done.".
    RunResult r = Run({"-l" + Path("rgb.lnk")}, "255 128 0\nq\n", true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.out, kEnter + "R (0..255)? G (0..255)? B (0..255)? \n" + "R=255.00 G=128.00 B=0.00 \n" +
                         kEnter + "R (0..255)? Done.\n");
}

TEST_F(ColorcalcTest, TerminalPromptsByEntryForm)
{
    // One table entry per way of typing. The range in the prompt follows the entry form: 0..100
    // for inks, 0..255 for RGB, 0..FF under -x for both, and 0..FFFF when -w is added. Lab and XYZ
    // prompts show no range.
    struct Case {
        std::vector<std::string> args;
        std::string input, out;
    };
    const Case cases[] = {
        {{"-l" + Path("cmyk.lnk")}, "50 0 0 0\nq\n",
         kEnter + "C (0..100)? M (0..100)? Y (0..100)? K (0..100)? \nC=50.00 M=0.00 Y=0.00 K=0.00 \n" +
             kEnter + "C (0..100)? Done.\n"},
        {{"-l" + Path("rgb.lnk"), "-x"}, "ff 0 0\nq\n",
         kEnter + "R (0..FF)? G (0..FF)? B (0..FF)? \nR=0xff G=0x0 B=0x0 \n" + kEnter + "R (0..FF)? Done.\n"},
        {{"-l" + Path("cmyk.lnk"), "-x", "-w"}, "q\n", kEnter + "C (0..FFFF)? Done.\n"},
        {{"-i*Lab", "-o*Lab"}, "50 0 0\nq\n",
         kEnter + "L*? a*? b*? \nL*=50.0000 a*=0.0000 b*=0.0000 \n" + kEnter + "L*? Done.\n"},
        {{"-i*XYZ", "-o*XYZ"}, "Quit\n", kEnter + "X? Done.\n"},
        // Input names from the link's clrt, whole in the prompt.
        {{"-l" + Path("names.lnk")}, "1 2 q\n",
         kEnter + "Cyan (0..255)? " + kLongName + " (0..255)? Orange (0..255)? Done.\n"},
        // The end of input on a terminal: no "Done.".
        {{"-i*Lab", "-o*Lab"}, "50 0 0\n",
         kEnter + "L*? a*? b*? \nL*=50.0000 a*=0.0000 b*=0.0000 \n" + kEnter + "L*? "},
    };
    // Each case is a separate run, and a failure is labelled with the typed input or the first
    // argument to tell which one it was.
    for (const Case &c : cases) {
        RunResult r = Run(c.args, c.input, true);
        EXPECT_EQ(r.status, 0) << c.input;
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, kBanner);
    }
}

// A word of more than 4095 characters is read 4095 at a time.
TEST_F(ColorcalcTest, LongWordIsReadInPieces)
{
    // The word has 4096 characters. Its first 4095, all zeros, are read as R = 0, and the "7" left
    // over becomes G, so the 8 moves to B. The 9 starts a second colour, which is dropped when the
    // input ends.
    const std::string word = std::string(4095, '0') + "7";
    RunResult r = Run({"-l" + Path("rgb.lnk")}, word + " 8 9\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "R=0.00 G=7.00 B=8.00 \n");
}

// --- Named colours ------------------------------------------------------------------

// Colour i of the test profile has the PCS Lab (i * 1000 / 652.8, 0, 0).
TEST_F(ColorcalcTest, NamedColourByIndex)
{
    // Index 2 selects PCS codes (2000, 0x8000, 0x8000). L* is 2000 / 652.8 = 3.0637, and 0x8000 is
    // the zero of a* and b*. The name is printed with the list's prefix and suffix around it,
    // after a newline.
    const std::string named = "-i" + Path("named.icc");
    RunResult r = Run({named, "-o*Lab"}, "2\n0\n");
    EXPECT_EQ(r.status, 0) << r.err;
    char expected[128];
    std::snprintf(expected, sizeof expected, "\npre colour 2 suf: L*=%.4f a*=0.0000 b*=0.0000 \n",
                  2000 / 652.8);
    EXPECT_EQ(r.out, std::string(expected) + "\npre colour 0 suf: L*=0.0000 a*=0.0000 b*=0.0000 \n");

    // The highest index in the prompt comes from the profile's own list: five colours give 0..4.
    RunResult t = Run({named, "-o*Lab"}, "4\nq\n", true);
    std::snprintf(expected, sizeof expected, "\npre colour 4 suf: L*=%.4f a*=0.0000 b*=0.0000 \n",
                  4000 / 652.8);
    EXPECT_EQ(t.out, kEnter + "Color index (0..4)? " + expected + kEnter + "Color index (0..4)? Done.\n");
}

TEST_F(ColorcalcTest, NamedColourIndexOutOfRange)
{
    // 5 is the first index past the list and -1 the first below it. The third value does not fit
    // an int and is reported as the largest one, 2147483647, so it is refused as out of range
    // without wrapping round to an index that exists.
    for (const char *index : {"5", "-1", "99999999999"}) {
        RunResult r = Run({"-i" + Path("named.icc"), "-o*Lab"}, std::string(index) + "\n");
        EXPECT_EQ(r.status, 1);
        const std::string shown = std::string(index) == "99999999999" ? "2147483647" : index;
        EXPECT_EQ(r.err, kBanner + "colorcalc: Named color " + shown + " out of range!");
    }
}

// --- Verbose ----------------------------------------------------------------------

std::string ProfileLines(const char *lead, tnwProfile *p)
{
    // The texts come from the engine's own functions for the same profile, so the tests fix the
    // layout that -v prints and do not depend on the wording inside a profile.
    std::string s = std::string(lead) + tnwGetProductName(p) + "\n";
    s += std::string("Desc: ") + tnwGetProductDescription(p) + "\n";
    s += std::string("Info: ") + tnwGetProductInfo(p) + "\n\n";
    return s;
}

TEST_F(ColorcalcTest, VerboseShowsProfilesAndThePcs)
{
    // Both ends are the built-in Lab profile, so one profile object supplies the expected text for
    // the "From" and the "To" block.
    xf::ProfilePtr lab(tnwCreateLabIdentityProfile(nullptr));
    const std::string head = ProfileLines("From: ", lab.get()) + ProfileLines("To  : ", lab.get());
    RunResult r = Run({"-v", "-i*Lab", "-o*Lab"}, "100 0 0\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The Lab white is D50: XYZ (0x7B6B, 0x8000, 0x6996) in 1.15.
    char xyz[128];
    // The PCS values are printed scaled by 100: 31595 x 100 / 32768 gives X = 96.4203 and 27030 x
    // 100 / 32768 gives Z = 82.4890. Computing them from the codes keeps the 16-bit rounding in
    // the expectation.
    std::snprintf(xyz, sizeof xyz, "X=%.4f Y=%.4f Z=%.4f \n", 0x7B6B * 100.0 / 32768, 100.0,
                  0x6996 * 100.0 / 32768);
    // The order is part of the check: the profile blocks, the converted colour, then the PCS value
    // twice, first as XYZ and then as Lab.
    EXPECT_EQ(r.out, head + "L*=100.0000 a*=0.0000 b*=0.0000 \n" + xyz +
                         "L*=100.0000 a*=0.0000 b*=0.0000 \n");
}

TEST_F(ColorcalcTest, VerboseLinkShowsItsColorantsAndNoPcs)
{
    // The profile is read back from the file the program will open, so both take their texts from
    // the same bytes. It must have opened before ProfileLines uses it.
    tnwtest::ProfilePtr link(tnwOpenFileProfile(Path("names.lnk").c_str(), "r"));
    ASSERT_NE(link, nullptr);
    // A link is one profile, so there is a "From" block and no "To" block. The output table lists
    // the two names stored in clot; the third channel gets a made-up label only when a value is
    // printed.
    const std::string head = ProfileLines("From: ", link.get()) + "Input colorant table:\n\tCyan\n\t" +
                             kLongName + "\n\tOrange\n\n" + "Input colorant out table:\n\tBlue\n\t" +
                             kLongName + "\n\n";
    RunResult r = Run({"-v", "-l" + Path("names.lnk")}, "1 2 3\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, head + "Blue=1.00 A colorant name of thirty-=2.00 Channel #3=3.00 \n");
}

// --- Colour results -------------------------------------------------------------

// sRGB (IEC 61966-2-1) through its published D65 matrix, Bradford adapted to
// D50 (the published cone matrix), then CIE Lab against D50: the answer
// colour science fixes, computed here from published numbers alone.
tnwLab ExpectedSrgbLab(double r, double g, double b)
{
    // Takes unit values and follows the fixed path: remove the sRGB curve, apply the D65 matrix,
    // adapt to D50, convert to Lab. For white the matrix rows add up to (0.9505, 1.0, 1.0890),
    // almost the D65 white used below, so the result is very close to L* 100 with a* and b* near
    // 0.
    auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const double rgb[3] = {lin(r), lin(g), lin(b)};
    const double m[3][3] = {{0.4124, 0.3576, 0.1805}, {0.2126, 0.7152, 0.0722}, {0.0193, 0.1192, 0.9505}};
    double xyz[3];
    for (int i = 0; i < 3; i++)
        xyz[i] = m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2];
    const double d50[3] = {0.9642, 1.0, 0.8249};
    // The first argument is the white the matrix refers to and the second the white that Lab is
    // measured against. Leaving this step out would give white a clear colour cast in Lab.
    const tnwXYZ adapted = tnwtest::BradfordAdapt({0.95047, 1.0, 1.08883}, {d50[0], d50[1], d50[2]},
                                                  {xyz[0], xyz[1], xyz[2]});
    const double out[3] = {adapted.X, adapted.Y, adapted.Z};
    // The cube root holds above 216 / 24389, about 0.0089. Below it CIE Lab uses a straight line
    // that meets the root at that point, which keeps very dark colours finite and smooth.
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    const double fx = f(out[0] / d50[0]), fy = f(out[1] / d50[1]), fz = f(out[2] / d50[2]);
    return tnwLab{116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

// Lines that do not carry all three labels are skipped without a failure, so a caller has to check
// how many colours came back before it indexes the result. Terse output has no labels and gives an
// empty list.
std::vector<tnwLab> ParseLabLines(const std::string &out)
{
    std::vector<tnwLab> labs;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        tnwLab lab;
        if (std::sscanf(line.c_str(), "L*=%lf a*=%lf b*=%lf", &lab.L, &lab.a, &lab.b) == 3)
            labs.push_back(lab);
    }
    return labs;
}

TEST_F(ColorcalcTest, SrgbPrimariesAndWhiteReachTheirD50Lab)
{
    // The typed lines repeat the patches in the same order, scaled from 1 to 255. The result is
    // matched to its patch by position, so the two have to be changed together.
    const double patches[][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::string typed = "255 255 255\n255 0 0\n0 255 0\n0 0 255\n";
    // The profile made by the tests, and the built-in sRGB (the default input).
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-i" + Path("srgb.icc"), "-o*Lab"}, std::vector<std::string>{"-o*Lab"}}) {
        RunResult r = Run(args, typed);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<tnwLab> got = ParseLabLines(r.out);
        // Guards the loop below, which would otherwise pass with no comparisons if no line could
        // be parsed.
        ASSERT_EQ(got.size(), 4u) << r.out;
        for (size_t i = 0; i < got.size(); i++) {
            const tnwLab want = ExpectedSrgbLab(patches[i][0], patches[i][1], patches[i][2]);
            // 0.05: the 4-digit published matrix and the 16-bit Lab codes
            // (a*, b* in steps of 1/256) each move a value by about 0.01.
            EXPECT_NEAR(got[i].L, want.L, 0.05) << args[0] << " patch " << i;
            EXPECT_NEAR(got[i].a, want.a, 0.05) << args[0] << " patch " << i;
            EXPECT_NEAR(got[i].b, want.b, 0.05) << args[0] << " patch " << i;
        }
    }
}

// RGB -> *Lab typed in decimal, in hexadecimal and in 16-bit hexadecimal
// reaches the same 16-bit values, so the same lines; -n drops the labels.
TEST_F(ColorcalcTest, RgbToLabInEveryEntryForm)
{
    // A byte v stands for the word v x 257: 128 is 0x8080, 51 is 0x3333, 102 is 0x6666 and 204 is
    // 0xCCCC. The wide run types those words directly, so all of the runs hand the transform the
    // same codes.
    const std::string srgb = "-i" + Path("srgb.icc");
    RunResult decimal = Run({srgb, "-o*Lab"}, "255 128 0\n51 102 204\n");
    RunResult hex = Run({srgb, "-o*Lab", "-x"}, "FF 80 0\n33 66 cc\n");
    RunResult wide = Run({srgb, "-o*Lab", "-x", "-w"}, "FFFF 8080 0\n3333 6666 CCCC\n");
    RunResult terse = Run({srgb, "-o*Lab", "-n"}, "255 128 0\n51 102 204\n");
    ASSERT_EQ(decimal.status, 0) << decimal.err;
    // The other runs are compared with this one, so it must first be shown to hold two real
    // results; otherwise empty outputs would agree with each other.
    EXPECT_EQ(ParseLabLines(decimal.out).size(), 2u) << decimal.out;
    EXPECT_EQ(hex.out, decimal.out);
    EXPECT_EQ(wide.out, decimal.out);
    // Builds the terse form by deleting labels. Each of them is three characters long, and the
    // inner loop ends because every pass removes one occurrence. Spaces and line ends stay and
    // have to match too.
    std::string unlabelled = decimal.out;
    for (const char *label : {"L*=", "a*=", "b*="})
        for (size_t at; (at = unlabelled.find(label)) != std::string::npos;)
            unlabelled.erase(at, 3);
    EXPECT_EQ(terse.out, unlabelled);
}

// What colorcalc does for one CMYK colour typed in percent, done with the
// engine directly and printed with the Lab format.
std::string EngineCmykToLab(tnwProfile *cmyk, tnwProfile *lab, const double percent[4])
{
    // Uses 16-bit samples on both sides, intent 0 and no precalculated table, to agree with what
    // the program does when no option changes them. A different setting could move the fourth
    // decimal and break the exact text comparison.
    xf::TransformPtr x(tnwCreateTransform(cmyk, TNW_FMT_CHANNELS(4) | TNW_FMT_SAMPLE(2), lab,
                                          TNW_FMT_CHANNELS(3) | TNW_FMT_SAMPLE(2), 0, TNW_XF_NO_PRECALC));
    uint16_t in[4], out[3];
    // Percent is scaled to the full 16-bit range and rounded to the nearest code: 12.5 % is
    // 8191.875 and becomes 8192. The program has to round in the same way for the lines to be
    // equal.
    for (int i = 0; i < 4; i++)
        in[i] = uint16_t(std::floor(percent[i] * 65535 / 100 + 0.5));
    tnwApplyTransform(x.get(), in, out, 1);
    tnwLab v;
    tnwDecodeLab(&v, out);
    char line[128];
    std::snprintf(line, sizeof line, "L*=%.4f a*=%.4f b*=%.4f \n", v.L, v.a, v.b);
    return line;
}

TEST_F(ColorcalcTest, CmykPrinterMatchesTheEngine)
{
    tnwtest::ProfilePtr cmyk(tnwOpenFileProfile(Path("cmyk.icc").c_str(), "r"));
    tnwtest::ProfilePtr lab(tnwCreateLabIdentityProfile(nullptr));
    ASSERT_NE(cmyk, nullptr);
    // The list covers bare paper, each ink alone at full strength and two mixtures. Paper stays
    // first because the check at the end reads the first result as white.
    const double colours[][4] = {{0, 0, 0, 0}, {100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 100, 0},
                                 {0, 0, 0, 100}, {25, 50, 75, 10}, {12.5, 33.3, 66.7, 90}};
    std::string typed, expected;
    for (const auto &c : colours) {
        char line[96];
        // The %g format writes these short decimals just as they stand in the table, so the
        // program reads back the same number that the direct engine call uses.
        std::snprintf(line, sizeof line, "%g %g %g %g\n", c[0], c[1], c[2], c[3]);
        typed += line;
        expected += EngineCmykToLab(cmyk.get(), lab.get(), c);
    }
    RunResult r = Run({"-i" + Path("cmyk.icc"), "-o*Lab"}, typed);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    // Paper white is the model's white: L* 100.
    std::vector<tnwLab> got = ParseLabLines(r.out);
    ASSERT_FALSE(got.empty());
    // This ties the result to the model and not merely to the engine. With no ink the model gives
    // 0.02 D50 + 0.98 D50, which is D50 itself.
    EXPECT_NEAR(got[0].L, 100.0, 0.1);
}

// --- CGATS sheets ---------------------------------------------------------------

// Golden sheets: an input sheet in tests/data/colorcalc through a command,
// compared byte for byte with the stored output sheet. TNW_UPDATE_GOLDEN=1
// rewrites the stored sheets instead (look at the diff before keeping it).
struct GoldenCase {
    // The name serves twice, as the test's name and as the output sheet's file name, so it must be
    // unique and usable as both.
    const char *name;
    const char *input;
    std::vector<std::string> args;  // "@" stands for the test directory
    const char *golden;
};

class ColorcalcGolden : public ColorcalcTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(ColorcalcGolden, MatchesTheStoredSheet)
{
    std::vector<std::string> args = GetParam().args;
    for (std::string &a : args) {
        const size_t at = a.find('@');
        if (at != std::string::npos)
            a.replace(at, 1, dir_ + "/");
    }
    // The input sheet is pushed before the output sheet because the program tells the two apart by
    // their order. The result goes to the temporary directory, and the stored sheet is only read
    // unless an update was asked for.
    const std::string out = Path(std::string(GetParam().name) + ".it8");
    args.push_back(kData + GetParam().input);
    args.push_back(out);
    RunResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kBanner);
    EXPECT_EQ(r.out, "");
    const std::string golden = kData + GetParam().golden;
    // The variable counts by its presence, whatever its value. The run then replaces the stored
    // sheet in the test data and returns before the comparison, so an updating run checks only the
    // exit status and the two streams.
    if (std::getenv("TNW_UPDATE_GOLDEN")) {
        std::ofstream(golden, std::ios::binary) << ReadText(out);
        return;
    }
    EXPECT_EQ(ReadText(out), ReadText(golden));
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, ColorcalcGolden,
    ::testing::Values(GoldenCase{"RgbToLab", "rgb.it8", {"-i*srgb", "-o*Lab"}, "rgb_to_lab.golden"},
                      GoldenCase{"CmykToLab", "cmyk.it8", {"-i@cmyk.icc", "-o*Lab"}, "cmyk_to_lab.golden"},
                      GoldenCase{"XyzToLab", "xyz.it8", {"-i*XYZ", "-o*Lab"}, "xyz_to_lab.golden"},
                      GoldenCase{"LabToCmyk", "lab.it8", {"-i*Lab", "-o@cmyk.icc"}, "lab_to_cmyk.golden"},
                      GoldenCase{"LabToXyz", "lab.it8", {"-i*Lab", "-o*XYZ"}, "lab_to_xyz.golden"},
                      GoldenCase{"LabToRgb", "lab.it8", {"-i*Lab", "-o*srgb"}, "lab_to_rgb.golden"},
                      GoldenCase{"RgbIdentityWithInclude", "rgb.it8", {"-l@rgb.lnk", "-!extra.it8"},
                                 "rgb_identity.golden"}),
    [](const auto &case_info) { return case_info.param.name; });

const std::string kRgbFields = "SAMPLE_ID RGB_R RGB_G RGB_B";

// Puts the parts of a small sheet together. The field count is passed by hand and has to match the
// names in the format line. Each row brings its own newline, as END_DATA follows the last one
// directly. The set count is not checked against the rows, which lets a case declare a wrong one.
std::string Sheet(const std::string &fields, int sets, const std::string &rows, int fieldCount)
{
    return "CGATS.17\nNUMBER_OF_FIELDS\t" + std::to_string(fieldCount) + "\nNUMBER_OF_SETS\t" +
           std::to_string(sets) + "\nBEGIN_DATA_FORMAT\n" + fields + "\nEND_DATA_FORMAT\nBEGIN_DATA\n" +
           rows + "END_DATA\n";
}

// A sheet's values through the RGB identity link into an output sheet,
// loaded back with the CGATS library.
TEST_F(ColorcalcTest, SheetScalesRgbBothWays)
{
    // The three rows cover values in range, above and below it, not a number, and between two
    // bytes. On the way back each patch is first found by position, to check that order and names
    // are kept, and then its values are read by name.
    const std::string in = WriteText(
        "scales.it8", Sheet("SAMPLE_ID RGB_R RGB_G RGB_B", 3, "A 255 128 300\nB -5 nan 0.2\nC 1 2 3\n", 4));
    const std::string out = Path("scales_out.it8");
    RunResult r = Run({"-l" + Path("rgb.lnk"), in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    tnwtest::DocPtr doc(tnwCGATSLoadFile(out.c_str()));
    ASSERT_NE(doc, nullptr);
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "ORIGINATOR"), "colorcalc");
    EXPECT_EQ(tnwCGATSPropertyNumber(doc.get(), "NUMBER_OF_SETS"), 3);
    EXPECT_EQ(tnwCGATSPropertyNumber(doc.get(), "NUMBER_OF_FIELDS"), 4);
    // 300 clamps to 255; -5 and NaN to 0; 0.2 is 51 / 65535 of the range, written as 51 / 257.
    const char *want[3][3] = {{"255", "128", "255"}, {"0", "0", "0.1984435798"}, {"1", "2", "3"}};
    const char *names[3] = {"A", "B", "C"};
    for (int p = 0; p < 3; p++) {
        EXPECT_STREQ(tnwCGATSPatchSampleId(doc.get(), p, nullptr), names[p]);
        const char *fields[3] = {"RGB_R", "RGB_G", "RGB_B"};
        for (int f = 0; f < 3; f++)
            EXPECT_STREQ(tnwCGATSGetValue(doc.get(), names[p], fields[f]), want[p][f]) << p << f;
    }
}

TEST_F(ColorcalcTest, SheetScalesCmykXyzAndLab)
{
    // Each case converts a sheet of one patch and checks one field of the result. XYZ in a sheet
    // has 100 for the white's Y, as in printed results, whereas a typed XYZ has 1.
    struct Case {
        std::string link, fields;
        int count;
        std::string row, field;
        std::string want;
    };
    const Case cases[] = {
        {"-l" + Path("cmyk.lnk"), "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K", 5, "P 100 50 0 -1\n", "CMYK_C", "100"},
        {"-i*XYZ", "SAMPLE_ID XYZ_X XYZ_Y XYZ_Z", 4, "P 50 100 25\n", "XYZ_Y", "100"},
        {"-i*XYZ", "SAMPLE_ID XYZ_X XYZ_Y XYZ_Z", 4, "P 50 100 25\n", "XYZ_X", "50"},
        // A Lab patch without LAB_A converts with a* = 0.
        {"-i*Lab", "SAMPLE_ID LAB_L LAB_B", 3, "P 50 -20\n", "LAB_A", "0"},
        {"-i*Lab", "SAMPLE_ID LAB_L LAB_B", 3, "P 50 -20\n", "LAB_B", "-20"},
    };
    for (const Case &c : cases) {
        const std::string in = WriteText("scale.it8", Sheet(c.fields, 1, c.row, c.count));
        const std::string out = Path("scale_out.it8");
        // The CMYK link holds both ends of the conversion, and an -o after -l is an error, so an
        // output profile is added only for the other cases. It is the same space as the input,
        // which leaves scaling as the thing tested.
        std::vector<std::string> args = {c.link};
        if (c.link != "-l" + Path("cmyk.lnk"))
            args.push_back(c.link == "-i*XYZ" ? "-o*XYZ" : "-o*Lab");
        args.push_back(in);
        args.push_back(out);
        RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        tnwtest::DocPtr doc(tnwCGATSLoadFile(out.c_str()));
        ASSERT_NE(doc, nullptr);
        EXPECT_STREQ(tnwCGATSGetValue(doc.get(), "P", c.field.c_str()), c.want.c_str()) << c.fields;
    }
}

// Without an output sheet the patches are printed, with no prompt even on
// a terminal, with the verbose lines when asked.
TEST_F(ColorcalcTest, SheetWithoutOutputPrints)
{
    // The two passes expect the same text. Patches come from the sheet, so a terminal has nothing
    // to be asked for and no prompt may appear.
    const std::string in =
        WriteText("print.it8", Sheet("SAMPLE_ID LAB_L LAB_A LAB_B", 2, "a 50 10 -20\nb 100 0 0\n", 4));
    for (bool terminal : {false, true}) {
        RunResult r = Run({"-i*Lab", "-o*Lab", in}, "", terminal);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "L*=50.0000 a*=10.0000 b*=-20.0000 \nL*=100.0000 a*=0.0000 b*=0.0000 \n");
    }
    // The profile blocks and the PCS lines surround the results here, so the lines are searched
    // for and the whole output is not compared. The newline in front of the second pattern shows
    // that no label comes before the number.
    RunResult v = Run({"-n", "-v", "-i*Lab", "-o*Lab", in});
    EXPECT_NE(v.out.find("50.0000 10.0000 -20.0000 \n"), std::string::npos);
    EXPECT_NE(v.out.find("\n100.0000 0.0000 0.0000 \n"), std::string::npos);
}

// Patch n of the input becomes patch n of the output, each from its own
// row: two patches with one SAMPLE_ID (a measuring run that repeated a
// name) keep both names and both colours.
TEST_F(ColorcalcTest, SheetDuplicateSampleIds)
{
    const std::string in = WriteText("dup.it8", Sheet(kRgbFields, 2, "X 255 0 0\nX 0 255 0\n", 4));
    const tnwLab red = ExpectedSrgbLab(1, 0, 0), green = ExpectedSrgbLab(0, 1, 0);
    const std::string out = Path("dup_out.it8");
    RunResult r = Run({"-i*srgb", "-o*Lab", in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    tnwtest::DocPtr doc(tnwCGATSLoadFile(out.c_str()));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(tnwCGATSCountPatches(doc.get()), 2);
    const tnwLab want[2] = {red, green};
    for (int p = 0; p < 2; p++) {
        EXPECT_STREQ(tnwCGATSPatchSampleId(doc.get(), p, nullptr), "X") << p;
        EXPECT_NEAR(tnwCGATSGetCellNumber(doc.get(), p, 1), want[p].L, 0.05) << p;
        EXPECT_NEAR(tnwCGATSGetCellNumber(doc.get(), p, 2), want[p].a, 0.05) << p;
        EXPECT_NEAR(tnwCGATSGetCellNumber(doc.get(), p, 3), want[p].b, 0.05) << p;
    }

    // Printed, the same two colours in order.
    RunResult printed = Run({"-i*srgb", "-o*Lab", in});
    ASSERT_EQ(printed.status, 0) << printed.err;
    std::vector<tnwLab> got = ParseLabLines(printed.out);
    ASSERT_EQ(got.size(), 2u) << printed.out;
    for (int p = 0; p < 2; p++) {
        EXPECT_NEAR(got[size_t(p)].L, want[p].L, 0.05) << p;
        EXPECT_NEAR(got[size_t(p)].a, want[p].a, 0.05) << p;
    }
}

TEST_F(ColorcalcTest, SheetOfNamedColours)
{
    // Each name is quoted because it contains a space. The sheet has no colour fields: the name
    // alone picks the colour, without regard to case, and the results follow the order of the
    // rows. With -n the line loses the colour's name as well as the labels.
    const std::string in = WriteText(
        "named.it8", "CGATS.17\nNUMBER_OF_FIELDS\t1\nNUMBER_OF_SETS\t2\nBEGIN_DATA_FORMAT\nSAMPLE_ID\n"
                     "END_DATA_FORMAT\nBEGIN_DATA\n\"colour 3\"\n\"COLOUR 1\"\nEND_DATA\n");
    RunResult r = Run({"-i" + Path("named.icc"), "-o*Lab", "-n", in});
    EXPECT_EQ(r.status, 0) << r.err;
    char expected[128];
    std::snprintf(expected, sizeof expected, "%.4f 0.0000 0.0000 \n%.4f 0.0000 0.0000 \n", 3000 / 652.8,
                  1000 / 652.8);
    EXPECT_EQ(r.out, expected);

    // A name that is not in the list ends the run with status 1, and the message repeats the name
    // as the sheet has it.
    const std::string missing = WriteText(
        "missing_name.it8", "CGATS.17\nNUMBER_OF_FIELDS\t1\nNUMBER_OF_SETS\t1\nBEGIN_DATA_FORMAT\nSAMPLE_ID\n"
                            "END_DATA_FORMAT\nBEGIN_DATA\nnothing\nEND_DATA\n");
    RunResult m = Run({"-i" + Path("named.icc"), "-o*Lab", missing});
    EXPECT_EQ(m.status, 1);
    EXPECT_EQ(m.err, kBanner + "colorcalc: Named color 'nothing' not found in the profile");
}

// A sheet with no data and no NUMBER_OF_SETS converts nothing and writes a
// sheet of no sets.
TEST_F(ColorcalcTest, SheetWithoutSets)
{
    const std::string in = WriteText("empty.it8", "CGATS.17\nNUMBER_OF_FIELDS\t4\nBEGIN_DATA_FORMAT\n"
                                                  "SAMPLE_ID RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n");
    const std::string out = Path("empty_out.it8");
    RunResult r = Run({"-l" + Path("rgb.lnk"), in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole file is compared, header comments and tabs included. The output still declares its
    // four fields, but there is no BEGIN_DATA block because there are no rows to put in it.
    EXPECT_EQ(ReadText(out), "CGATS.17\nORIGINATOR\t\"colorcalc\"\n#\n# Data follows\n#\nNUMBER_OF_SETS\t0\n"
                             "NUMBER_OF_FIELDS\t4\nBEGIN_DATA_FORMAT\n SAMPLE_ID\tRGB_R\tRGB_G\tRGB_B\n"
                             "END_DATA_FORMAT\n");
}

// A sheet that must be refused. The marker has two meanings here: in the arguments it is the test
// directory and in the message it is the path of the input sheet, which is known only once the
// sheet has been written.
struct SheetFatalCase {
    const char *name;
    std::string text;
    std::vector<std::string> args;  // before the sheet names
    bool withOutput;
    std::string message;  // "@" stands for the sheet's path
};

class ColorcalcSheetFatal : public ColorcalcTest, public ::testing::WithParamInterface<SheetFatalCase> {};

TEST_P(ColorcalcSheetFatal, EndsWithItsMessage)
{
    const SheetFatalCase &c = GetParam();
    const std::string in = WriteText(std::string(c.name) + ".it8", c.text);
    std::vector<std::string> args;
    for (std::string a : c.args) {
        const size_t at = a.find('@');
        if (at != std::string::npos)
            a.replace(at, 1, dir_ + "/");
        args.push_back(a);
    }
    args.push_back(in);
    // The output path is worked out even when it is not passed on, so the last check, that a
    // failed run leaves no output sheet, applies to all cases alike.
    const std::string out = Path(std::string(c.name) + "_out.it8");
    if (c.withOutput)
        args.push_back(out);
    std::string message = c.message;
    const size_t at = message.find('@');
    if (at != std::string::npos)
        message.replace(at, 1, in);
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kBanner + message);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(std::filesystem::exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Sheets, ColorcalcSheetFatal,
    ::testing::Values(
        SheetFatalCase{"NotText", std::string("CGATS.17\0\1\2\3\4\5\6\7\10\11\12", 20), {"-l@rgb.lnk"}, true,
                       "colorcalc: '@' is not recognized as a CGATS file"},
        // More sets declared than rows: the reader refuses the sheet.
        SheetFatalCase{"MoreSetsThanData", Sheet(kRgbFields, 5, "A 1 2 3\n", 4), {"-l@rgb.lnk"}, true,
                       "colorcalc: @: Line 10, Count mismatch. NUMBER_OF_SETS was 5, found 1\n"},
        SheetFatalCase{"NoSampleIdField", Sheet("RGB_R RGB_G RGB_B", 1, "1 2 3\n", 3), {"-l@rgb.lnk"}, true,
                       "colorcalc: Patch 0 has no SAMPLE_ID"},
        SheetFatalCase{"EmptySampleId", Sheet(kRgbFields, 2, "A 1 2 3\n\"\" 4 5 6\n", 4), {"-l@rgb.lnk"},
                       true, "colorcalc: Patch 1 has no SAMPLE_ID"},
        SheetFatalCase{"MissingColourField", Sheet("SAMPLE_ID RGB_R RGB_G", 1, "A 1 2\n", 3), {"-l@rgb.lnk"},
                       true, "colorcalc: Field 'RGB_B' not found"},
        SheetFatalCase{"MissingColourFieldPrinted", Sheet("SAMPLE_ID CMYK_C CMYK_M CMYK_Y", 1, "A 1 2 3\n", 4),
                       {"-l@cmyk.lnk"}, false, "colorcalc: Field 'CMYK_K' not found"},
        SheetFatalCase{"UnsupportedInputSpace", Sheet(kRgbFields, 1, "A 1 2 3\n", 4), {"-l@hls.lnk"}, false,
                       "colorcalc: Unsupported 3 channel profile for CGATS"},
        SheetFatalCase{"UnsupportedOutputSpace", Sheet(kRgbFields, 1, "A 1 2 3\n", 4), {"-l@mch6.lnk"}, true,
                       "colorcalc: Unsupported 6 channel profile for CGATS"},
        SheetFatalCase{"BadSyntax", "CGATS.17\n\"oops\"\n", {"-l@rgb.lnk"}, true,
                       "colorcalc: @: Line 2, expected keyword or identifier"}),
    [](const auto &case_info) { return case_info.param.name; });

TEST_F(ColorcalcTest, SheetFileNotFound)
{
    // No test writes a sheet of this name, so the path cannot exist in the fresh directory.
    const std::string in = Path("absent.it8");
    RunResult r = Run({"-l" + Path("rgb.lnk"), in});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kBanner + "colorcalc: File '" + in + "' not found");
}

// NUMBER_OF_SETS 1e300 is read as the number it is wherever it is read, so
// no grid can be made for it and the sheet is refused (it was once read as
// 1 for the grid and 1e300 elsewhere).
TEST_F(ColorcalcTest, HugeDeclaredSetCount)
{
    const std::string in = WriteText("huge.it8", "CGATS.17\nNUMBER_OF_FIELDS\t4\nNUMBER_OF_SETS\t1e300\n"
                                                 "BEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B\n"
                                                 "END_DATA_FORMAT\nBEGIN_DATA\nA 1 2 3\nEND_DATA\n");
    const std::string out = Path("huge_out.it8");
    RunResult r = Run({"-l" + Path("rgb.lnk"), in, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kBanner + "colorcalc: " + in + ": Line 8, AllocateDataSet: Unable to allocate data array");
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A sheet that declares sets but holds no data converts nothing.
TEST_F(ColorcalcTest, DeclaredSetsWithoutData)
{
    const std::string in = WriteText("nodata.it8", "CGATS.17\nNUMBER_OF_FIELDS\t4\nNUMBER_OF_SETS\t1000\n"
                                                   "BEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B\n"
                                                   "END_DATA_FORMAT\n");
    const std::string out = Path("nodata_out.it8");
    RunResult r = Run({"-l" + Path("rgb.lnk"), in, out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    tnwtest::DocPtr doc(tnwCGATSLoadFile(out.c_str()));
    ASSERT_NE(doc, nullptr);
    // The output declares the number of patches converted, not the 1000 that the input header
    // claims.
    EXPECT_EQ(tnwCGATSPropertyNumber(doc.get(), "NUMBER_OF_SETS"), 0);
}

TEST_F(ColorcalcTest, FailedSaveIsAnError)
{
    // The folders in this path do not exist and the program does not create them, so the input
    // sheet is readable and the save is the step that fails.
    const std::string out = Path("no/such/folder/out.it8");
    RunResult r = Run({"-i*srgb", "-o*Lab", kData + "rgb.it8", out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, kBanner + "colorcalc: couldn't save output cgats '" + out + "'");
}

// The output sheet's name is used whole, however long.
TEST_F(ColorcalcTest, LongOutputNameIsKeptWhole)
{
    // Common file systems limit one path component to 255 bytes, so the length is spread over two
    // folders and a file. Together they give 120 + 1 + 120 + 1 + 44 = 286 characters before the
    // test directory is added. The folders are made here because saving a sheet does not create
    // them.
    std::string folder = Path(std::string(120, 'd'));
    folder += "/" + std::string(120, 'e');
    std::filesystem::create_directories(folder);
    const std::string out = folder + "/" + std::string(40, 'f') + ".it8";
    ASSERT_GT(out.size(), 255u);
    RunResult r = Run({"-i*srgb", "-o*Lab", kData + "rgb.it8", out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(out));
}

// A characterisation sheet of the usual shape (SAMPLE_ID, CMYK, XYZ and Lab
// fields, 1617 patches) through the CMYK printer: every patch comes out, in
// order, with the engine's Lab for its CMYK values.
TEST_F(ColorcalcTest, CharacterisationSheet)
{
    constexpr int kPatches = 1617;
    std::string rows;
    std::vector<std::array<double, 4>> cmyks;
    // A fixed seed gives the same patches in every run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int p = 0; p < kPatches; p++) {
        std::array<double, 4> c;
        for (double &v : c) {
            // Unsigned arithmetic wraps at 32 bits, which this generator relies on. The lowest
            // eight bits are dropped because in such a generator they repeat after short cycles;
            // the remainder 0..1000 divided by 10 then gives tenths of a percent.
            seed = seed * 1103515245u + 12345u;
            v = double((seed >> 8) % 1001) / 10.0;  // 0.0 .. 100.0 in tenths
        }
        cmyks.push_back(c);
        // The model works on values from 0 to 1, while the sheet holds percent. The XYZ and Lab
        // columns give the sheet its usual shape; with a CMYK input profile the program must
        // convert from the CMYK columns and pass over them.
        const double unit[4] = {c[0] / 100, c[1] / 100, c[2] / 100, c[3] / 100};
        tnwLab lab;
        xf::CmykToLab(unit, &lab);
        tnwXYZ xyz;
        tnwXYZFromLab(nullptr, &xyz, &lab);
        char line[256];
        // One decimal writes each ink value without loss, so the program reads the same number
        // that is kept in cmyks for the comparison. The number p + 1 serves as a unique SAMPLE_ID,
        // which matters because patches are found by name.
        std::snprintf(line, sizeof line, "%d %.1f %.1f %.1f %.1f %.4f %.4f %.4f %.4f %.4f %.4f\n", p + 1, c[0],
                      c[1], c[2], c[3], xyz.X * 100, xyz.Y * 100, xyz.Z * 100, lab.L, lab.a, lab.b);
        rows += line;
    }
    const std::string in = WriteText(
        "characterisation.it8",
        "CGATS.17\nORIGINATOR\t\"test\"\nDESCRIPTOR\t\"synthetic printer\"\nNUMBER_OF_FIELDS\t11\n"
        "NUMBER_OF_SETS\t" + std::to_string(kPatches) +
            "\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z LAB_L LAB_A LAB_B\n"
            "END_DATA_FORMAT\nBEGIN_DATA\n" + rows + "END_DATA\n");
    const std::string out = Path("characterisation_out.it8");
    RunResult r = Run({"-i" + Path("cmyk.icc"), "-o*Lab", in, out});
    ASSERT_EQ(r.status, 0) << r.err;

    tnwtest::DocPtr doc(tnwCGATSLoadFile(out.c_str()));
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(tnwCGATSPropertyNumber(doc.get(), "NUMBER_OF_SETS"), kPatches);
    // The patch count must be right before the loop below asks for patches by position.
    ASSERT_EQ(tnwCGATSCountPatches(doc.get()), kPatches);
    tnwtest::ProfilePtr cmyk(tnwOpenFileProfile(Path("cmyk.icc").c_str(), "r"));
    tnwtest::ProfilePtr lab(tnwCreateLabIdentityProfile(nullptr));
    // One transform serves all patches. Its settings are those of EngineCmykToLab, so the expected
    // values come from the same calculation as the program's.
    xf::TransformPtr x(tnwCreateTransform(cmyk.get(), TNW_FMT_CHANNELS(4) | TNW_FMT_SAMPLE(2), lab.get(),
                                          TNW_FMT_CHANNELS(3) | TNW_FMT_SAMPLE(2), 0, TNW_XF_NO_PRECALC));
    for (int p = 0; p < kPatches; p++) {
        const std::string id = std::to_string(p + 1);
        ASSERT_STREQ(tnwCGATSPatchSampleId(doc.get(), p, nullptr), id.c_str());
        uint16_t w[4], o[3];
        for (int i = 0; i < 4; i++)
            w[i] = uint16_t(std::floor(cmyks[size_t(p)][size_t(i)] * 65535 / 100 + 0.5));
        tnwApplyTransform(x.get(), w, o, 1);
        tnwLab want;
        tnwDecodeLab(&want, o);
        // The sheet holds ten significant digits.
        EXPECT_NEAR(tnwCGATSGetValueNumber(doc.get(), id.c_str(), "LAB_L"), want.L, 1e-7) << id;
        // Ten digits leave eight decimals for values from 10 up to 100 and seven from 100 on, so
        // rounding in the sheet moves a value by at most 0.00000005. The tolerance is twice that,
        // far below one step of the 16-bit Lab codes.
        EXPECT_NEAR(tnwCGATSGetValueNumber(doc.get(), id.c_str(), "LAB_A"), want.a, 1e-7) << id;
        EXPECT_NEAR(tnwCGATSGetValueNumber(doc.get(), id.c_str(), "LAB_B"), want.b, 1e-7) << id;
    }
}

// --- Lab in the encoding of the profile's version -------------------------------

// *Lab4 takes and gives Lab in the version 4 encoding, *Lab in the version 2
// one; typed, printed and through sheets both give the same numbers.
TEST_F(ColorcalcTest, Lab4AndLabGiveTheSameNumbers)
{
    struct Case {
        const char *name;
        std::vector<std::string> v2, v4;
        std::string typed, out;  // `out` "" when only the two are compared
    };
    const Case cases[] = {
        // Was 100.3891 0.5000 0.5000 through *Lab4: version 4 words read as version 2.
        {"white to Lab", {"-t1", "-i*srgb", "-o*Lab"}, {"-t1", "-i*srgb", "-o*Lab4"}, "255 255 255\n", ""},
        {"Lab white to RGB", {"-t1", "-i*Lab", "-o*srgb"}, {"-t1", "-i*Lab4", "-o*srgb"}, "100 0 0\n",
         "R=255.00 G=255.00 B=255.00 \n"},
        {"Lab through Lab", {"-t1", "-i*Lab", "-o*Lab"}, {"-t1", "-i*Lab4", "-o*Lab4"}, "50 10 -20\n",
         ""},
        {"Lab4 into Lab", {"-t1", "-i*Lab", "-o*Lab"}, {"-t1", "-i*Lab4", "-o*Lab"}, "75 -30 40\n",
         "L*=75.0000 a*=-30.0000 b*=40.0000 \n"},
        {"colours to Lab", {"-t1", "-i*srgb", "-o*Lab"}, {"-t1", "-i*srgb", "-o*Lab4"}, "255 0 0\n0 128 255\n", ""},
    };
    for (const Case &c : cases) {
        RunResult v2 = Run(c.v2, c.typed);
        RunResult v4 = Run(c.v4, c.typed);
        ASSERT_EQ(v4.status, 0) << c.name << v4.err;
        if (!c.out.empty()) {
            EXPECT_EQ(v2.out, c.out) << c.name;
        }
        // Lab printed from either encoding is rounded to 1/256 (a*, b*) and
        // 1/652.8 or 1/655.35 (L*): the two differ by no more than that.
        std::vector<tnwLab> a = ParseLabLines(v2.out), b = ParseLabLines(v4.out);
        ASSERT_EQ(a.size(), b.size()) << c.name;
        if (a.empty()) {
            EXPECT_EQ(v4.out, v2.out) << c.name;
            continue;
        }
        for (size_t i = 0; i < a.size(); i++) {
            EXPECT_NEAR(a[i].L, b[i].L, 0.005) << c.name;
            EXPECT_NEAR(a[i].a, b[i].a, 0.005) << c.name;
            EXPECT_NEAR(a[i].b, b[i].b, 0.005) << c.name;
        }
        if (!c.out.empty()) {
            EXPECT_EQ(v4.out, c.out) << c.name;
        }
    }
    std::vector<tnwLab> white = ParseLabLines(Run({"-t1", "-i*srgb", "-o*Lab4"}, "255 255 255\n").out);
    ASSERT_EQ(white.size(), 1u);
    EXPECT_NEAR(white[0].L, 100, 0.005);
    EXPECT_NEAR(white[0].a, 0, 0.005);
    EXPECT_NEAR(white[0].b, 0, 0.005);
}

TEST_F(ColorcalcTest, Lab4SheetsReadAndWriteTheSameNumbers)
{
    // Lab read from a sheet into *Lab4 and *Lab.
    const std::string lab =
        WriteText("lab4_in.it8", Sheet("SAMPLE_ID LAB_L LAB_A LAB_B", 2, "W 100 0 0\nM 50 10 -20\n", 4));
    for (const char *input : {"-i*Lab", "-i*Lab4"}) {
        const std::string out = Path("lab4_rgb.it8");
        RunResult r = Run({input, "-o*srgb", lab, out});
        ASSERT_EQ(r.status, 0) << input << r.err;
        tnwtest::DocPtr doc(tnwCGATSLoadFile(out.c_str()));
        ASSERT_NE(doc, nullptr);
        for (int f = 1; f <= 3; f++) {
            EXPECT_NEAR(tnwCGATSGetCellNumber(doc.get(), 0, f), 255, 0.01) << input << " field " << f;
        }
    }
    // Lab4 to Lab4 is the identity within one code (L* steps of 1/655.35).
    RunResult through = Run({"-i*Lab4", "-o*Lab4", lab, Path("lab4_lab4.it8")});
    ASSERT_EQ(through.status, 0) << through.err;
    tnwtest::DocPtr same(tnwCGATSLoadFile(Path("lab4_lab4.it8").c_str()));
    ASSERT_NE(same, nullptr);
    EXPECT_NEAR(tnwCGATSGetCellNumber(same.get(), 1, 1), 50, 0.002);
    EXPECT_NEAR(tnwCGATSGetCellNumber(same.get(), 1, 2), 10, 0.002);
    EXPECT_NEAR(tnwCGATSGetCellNumber(same.get(), 1, 3), -20, 0.002);

    // Lab written from *Lab4 and *Lab: sRGB white is L* 100, a* b* 0.
    const std::string rgb = WriteText("lab4_rgb_in.it8", Sheet(kRgbFields, 1, "W 255 255 255\n", 4));
    for (const char *output : {"-o*Lab", "-o*Lab4"}) {
        const std::string out = Path("lab4_out.it8");
        RunResult r = Run({"-i*srgb", output, rgb, out});
        ASSERT_EQ(r.status, 0) << output << r.err;
        tnwtest::DocPtr doc(tnwCGATSLoadFile(out.c_str()));
        ASSERT_NE(doc, nullptr);
        EXPECT_NEAR(tnwCGATSGetCellNumber(doc.get(), 0, 1), 100, 0.005) << output;
        EXPECT_NEAR(tnwCGATSGetCellNumber(doc.get(), 0, 2), 0, 0.005) << output;
        EXPECT_NEAR(tnwCGATSGetCellNumber(doc.get(), 0, 3), 0, 0.005) << output;
    }
}

// A device link hands its Lab output back in the version 2 encoding, the
// engine converting what its lutAtoB table gives, while its Lab input goes in
// as that table holds it, version 4 under either header: a Lab identity link
// gives the typed values back (through the link's version they were 49.81
// 9.46 -20.42 under a version 2 header, 99.61 -0.5 -0.5 for white under 4).
TEST_F(ColorcalcTest, LabThroughIdentityLinksOfEitherVersion)
{
    for (int major : {2, 4}) {
        SCOPED_TRACE(major);
        icc::Bytes link = IdentityLink("Lab ", 3, "Lab ", 3);
        link[8] = uint8_t(major);
        link[9] = 0x20;
        const std::string path = Path("lab_identity.lnk");
        ASSERT_TRUE(icc::WriteFile(path, link));
        RunResult r = Run({"-l" + path}, "50 10 -20\n100 0 0\n");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<tnwLab> got = ParseLabLines(r.out);
        ASSERT_EQ(got.size(), 2u) << r.out;
        const tnwLab typed[2] = {{50, 10, -20}, {100, 0, 0}};
        for (size_t i = 0; i < 2; i++) {
            EXPECT_NEAR(got[i].L, typed[i].L, 0.01) << i;
            EXPECT_NEAR(got[i].a, typed[i].a, 0.01) << i;
            EXPECT_NEAR(got[i].b, typed[i].b, 0.01) << i;
        }
    }
}

} // namespace
