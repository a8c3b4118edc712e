// rastapply, run as a program: command line, help, messages and exit status,
// and TIFF conversions checked through the bytes of the output files.
//
// Images and profiles are made here: images with libtiff (tiff_fixtures),
// profiles with the test-side ICC writer, so no file is shared with the
// code under test.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "icc_builder.h"
#include "saved_profiles.h"
#include "tiff_fixtures.h"

namespace {

using tiffx::Page;
using tiffx::RunResult;

const std::string kProgram = std::string(TNW_BIN_DIR) + "/rastapply";

std::string Fatal(const std::string &message) { return "\nError RASTAPPLY: " + message + ".\n"; }

const std::string kBanner = "Tintwell ICC profile applier for TIFF - v5.0\n\n";

const std::string kUsage =
    kBanner +
    "usage: rastapply [flags] input.tif output.tif\n"
    "\nflags:\n\n"
    "-v - Verbose\n"
    "-i<profile> - Input profile (defaults to sRGB)\n"
    "-o<profile> - Output profile (defaults to sRGB)\n"
    "-l<profile> - Transform by device-link profile\n"
    "-t<0,1,2,3> - Intent (0=Perceptual, 1=Colorimetric, 2=Saturation, 3=Absolute)\n"
    "\n"
    "-c<0,1,2,3> - Precalculates transform (0=Off, 1=Normal, 2=Hi-res, 3=LoRes) [defaults to 1]\n"
    "\n"
    "-w - Wide output (generates 16 bps tiff)\n"
    "-a - Handle channels > 4 as alpha\n"
    "-n - Ignore embedded profile on input\n"
    "-e - Embed destination profile\n"
    "-s<new profile> - Save embedded profile as <new profile>\n"
    "\n"
    "-p<profile> - Soft proof profile\n"
    "-m<0,1,2,3> - Soft proof intent\n"
    "-g - Marks out-of-gamut colors on softproof\n"
    "\n"
    "-b - Black point compensation\n"
    "-f<n> - Preserve black (CMYK only) 0=off, 1=black ink only, 2=full K plane\n"
    "-k<0..400> - Ink-limiting in % (CMYK only)\n"
    "-d<0..1> - Observer adaptation state (abs.col. only)\n"
    "\n"
    "-h<0,1,2> - More help\n"
    "\n"
    "You can also use '*Lab' and '*XYZ' as predefined, built-in\n"
    "profiles for CIE L*a*b* and XYZ color spaces.\n";

const std::string kExamples =
    kBanner +
    "Examples:\n\n"
    "To color correct from scanner to sRGB:\n"
    "\trastapply -iscanner.icm in.tif out.tif\n"
    "To convert from monitor1 to monitor2:\n"
    "\trastapply -imon1.icm -omon2.icm in.tif out.tif\n"
    "To make a CMYK separation:\n"
    "\trastapply -oprinter.icm inrgb.tif outcmyk.tif\n"
    "To recover sRGB from a CMYK separation:\n"
    "\trastapply -iprinter.icm incmyk.tif outrgb.tif\n"
    "To convert from CIELab TIFF to sRGB\n"
    "\trastapply -i*Lab in.tif out.tif\n\n";

// --- Test profiles -----------------------------------------------------------

// Values on 0..1; Lab in the version 2 16-bit encoding scaled to 0..1.
using NodeFunction = std::function<std::vector<double>(const std::vector<double> &)>;

constexpr double kL100 = 65280.0 / 65535.0;   // L* 100
constexpr double kAB0 = 32768.0 / 65535.0;    // a*, b* 0

std::vector<uint16_t> SampleGrid(unsigned inputs, unsigned outputs, unsigned points,
                                 const NodeFunction &f)
{
    size_t nodes = 1;
    for (unsigned i = 0; i < inputs; i++)
        nodes *= points;
    std::vector<uint16_t> grid;
    for (size_t n = 0; n < nodes; n++) {
        std::vector<double> in(inputs);
        size_t rest = n;
        for (int i = int(inputs) - 1; i >= 0; i--) {  // input 0 varies slowest
            in[size_t(i)] = double(rest % points) / (points - 1);
            rest /= points;
        }
        std::vector<double> out = f(in);
        for (unsigned o = 0; o < outputs; o++)
            grid.push_back(uint16_t(std::lround(std::clamp(out[o], 0.0, 1.0) * 65535.0)));
    }
    return grid;
}

icc::Bytes LutTag(unsigned inputs, unsigned outputs, unsigned points, const NodeFunction &f)
{
    icc::LutParts parts;
    parts.inputs = inputs;
    parts.outputs = outputs;
    parts.points = points;
    parts.inTables = icc::RampTables(inputs, 2);
    parts.outTables = icc::RampTables(outputs, 2);
    parts.grid = SampleGrid(inputs, outputs, points, f);
    return icc::Lut16Body(parts);
}

// An output-class profile of `space` with `inks` channels and Lab PCS:
// darkness = L* falls as the inks' product of (1 - v); the way back lays the
// same darkness on every ink, so dark colours carry heavy total ink, or with
// `lastInkOnly` on the last ink alone (a black-only printer, whose round trip
// keeps neutrals exactly).
icc::Bytes InkProfile(const char *space, unsigned inks, const char *cls = "prtr",
                      bool lastInkOnly = false)
{
    NodeFunction toLab = [](const std::vector<double> &in) {
        double light = 1.0;
        for (double v : in)
            light *= 1.0 - v;
        return std::vector<double>{light * kL100, kAB0, kAB0};
    };
    NodeFunction fromLab = [inks, lastInkOnly](const std::vector<double> &in) {
        double dark = 1.0 - std::min(1.0, in[0] / kL100);
        if (!lastInkOnly)
            return std::vector<double>(inks, dark);
        std::vector<double> out(inks, 0.0);
        out.back() = dark;
        return out;
    };
    icc::ProfileBuilder b;
    b.Class(cls).Space(space).Pcs("Lab ");
    b.Tag("desc", icc::DescBody(std::string("test ") + space));
    b.Tag("wtpt", icc::XYZBody(0.9642, 1.0, 0.8249));
    b.Tag("A2B0", LutTag(inks, 3, 2, toLab));
    b.Tag("B2A0", LutTag(3, inks, 3, fromLab));
    return b.Build();
}

// An RGB display profile with the sRGB colorants adapted to D50 (IEC
// 61966-2.1 primaries, Bradford) and gamma 1 curves; `swapRedBlue` gives red
// the blue colorant and blue the red one.
icc::Bytes ShaperProfile(bool swapRedBlue)
{
    const double red[3] = {0.4361, 0.2225, 0.0139};
    const double green[3] = {0.3851, 0.7169, 0.0971};
    const double blue[3] = {0.1431, 0.0606, 0.7141};
    const double *r = swapRedBlue ? blue : red;
    const double *bl = swapRedBlue ? red : blue;
    icc::ProfileBuilder b;
    b.Class("mntr").Space("RGB ").Pcs("XYZ ");
    b.Tag("desc", icc::DescBody(swapRedBlue ? "swapped primaries" : "linear srgb"));
    b.Tag("wtpt", icc::XYZBody(0.9642, 1.0, 0.8249));
    b.Tag("rXYZ", icc::XYZBody(r[0], r[1], r[2]));
    b.Tag("gXYZ", icc::XYZBody(green[0], green[1], green[2]));
    b.Tag("bXYZ", icc::XYZBody(bl[0], bl[1], bl[2]));
    b.Tag("rTRC", icc::GammaCurvBody(0x100));
    b.Tag("gTRC", icc::GammaCurvBody(0x100));
    b.Tag("bTRC", icc::GammaCurvBody(0x100));
    return b.Build();
}

// A device link RGB -> CMYK: C = 1 - R, M = 1 - G, Y = 1 - B, K = 0.
icc::Bytes RgbToCmykLink()
{
    NodeFunction f = [](const std::vector<double> &in) {
        return std::vector<double>{1 - in[0], 1 - in[1], 1 - in[2], 0};
    };
    icc::ProfileBuilder b;
    b.Class("link").Space("RGB ").Pcs("CMYK");
    b.Tag("desc", icc::DescBody("test link"));
    b.Tag("A2B0", LutTag(3, 4, 2, f));
    return b.Build();
}

// A colour-space profile of YCbCr: a space rastapply cannot write.
icc::Bytes YCbCrProfile()
{
    NodeFunction same = [](const std::vector<double> &in) { return in; };
    icc::ProfileBuilder b;
    b.Class("spac").Space("YCbr").Pcs("Lab ");
    b.Tag("desc", icc::DescBody("test ycbcr"));
    b.Tag("wtpt", icc::XYZBody(0.9642, 1.0, 0.8249));
    b.Tag("A2B0", LutTag(3, 3, 2, same));
    b.Tag("B2A0", LutTag(3, 3, 2, same));
    return b.Build();
}

// A deterministic pattern that covers the whole range of each sample.
void FillPattern(Page &p, unsigned seed = 1)
{
    unsigned maxValue = p.bitsPerSample == 16 ? 65535 : 255;
    uint32_t state = 2463534242u ^ seed;
    for (uint16_t &v : p.samples) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        v = uint16_t(state % (maxValue + 1));
    }
}

int8_t Signed(uint16_t byte) { return static_cast<int8_t>(static_cast<uint8_t>(byte)); }

// --- Fixture -----------------------------------------------------------------

class RastapplyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "rastapply_test_XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name.data();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

    RunResult Run(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "rastapply");
        return tiffx::RunProgram(kProgram, args);
    }

    std::string WriteProfile(const std::string &name, const icc::Bytes &bytes) const
    {
        std::string path = Path(name);
        EXPECT_TRUE(icc::WriteFile(path, bytes));
        return path;
    }

    std::string WriteTiff(const std::string &name, const std::vector<Page> &pages) const
    {
        std::string path = Path(name);
        EXPECT_TRUE(tiffx::Write(path, pages)) << name;
        return path;
    }

    // Runs `options input output` and reads the output back; the run must
    // succeed silently.
    std::vector<Page> Convert(const std::vector<Page> &input, std::vector<std::string> options,
                              const std::string &tag = "out")
    {
        std::string in = WriteTiff(tag + "_in.tif", input);
        std::string out = Path(tag + ".tif");
        options.push_back(in);
        options.push_back(out);
        RunResult r = Run(options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::vector<Page> pages;
        EXPECT_TRUE(tiffx::Read(out, &pages)) << tag;
        return pages;
    }

    std::string dir_;
};

// --- Command line --------------------------------------------------------------

struct HelpCase {
    const char *name;
    std::vector<std::string> args;
    const std::string *expected;
};

class RastapplyHelp : public RastapplyTest, public ::testing::WithParamInterface<HelpCase> {};

void PrintTo(const HelpCase &c, std::ostream *os) { *os << c.name; }

TEST_P(RastapplyHelp, PrintsHelpAndExitsZero)
{
    const HelpCase &c = GetParam();
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, *c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, RastapplyHelp,
    ::testing::Values(HelpCase{"NoArguments", {}, &kUsage},
                      HelpCase{"OneFileName", {"in.tif"}, &kUsage},
                      HelpCase{"ThreeFileNames", {"a.tif", "b.tif", "c.tif"}, &kUsage},
                      HelpCase{"LevelZero", {"-h0"}, &kUsage},
                      HelpCase{"UnknownLevel", {"-h", "7"}, &kUsage},
                      HelpCase{"LevelOne", {"-h1"}, &kExamples},
                      HelpCase{"LevelOneUpperCaseAtOnce", {"-H1", "-x", "a", "b"}, &kExamples}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

TEST_F(RastapplyTest, HelpLevelTwoIsAParagraphAfterTheBanner)
{
    RunResult r = Run({"-h2"});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.err.compare(0, kBanner.size(), kBanner), 0) << r.err;
    std::string text = r.err.substr(kBanner.size());
    EXPECT_NE(text.find("Tintwell"), std::string::npos) << text;
    EXPECT_NE(text.find("free"), std::string::npos) << text;
    EXPECT_NE(text.find("source"), std::string::npos) << text;
    EXPECT_EQ(text.find("usage:"), std::string::npos);
}

struct FatalCase {
    const char *name;
    std::vector<std::string> args;
    const char *message;
    bool withFiles = true;  // an argument is taken from the next word, so a
                            // missing one can only be the last word
};

class RastapplyFatalOption : public RastapplyTest,
                             public ::testing::WithParamInterface<FatalCase> {};

void PrintTo(const FatalCase &c, std::ostream *os) { *os << c.name; }

TEST_P(RastapplyFatalOption, EndsWithItsMessage)
{
    const FatalCase &c = GetParam();
    std::vector<std::string> args = c.args;
    if (c.withFiles) {
        args.push_back("in.tif");
        args.push_back("out.tif");
    }
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Fatal(c.message));
}

INSTANTIATE_TEST_SUITE_P(
    Options, RastapplyFatalOption,
    ::testing::Values(
        FatalCase{"UnknownLetter", {"-x"}, "Unknown option - run without args to see valid ones"},
        FatalCase{"LetterInGroup", {"-vz"}, "Unknown option - run without args to see valid ones"},
        FatalCase{"MissingArgument", {"-v", "-t"},
                  "Unknown option - run without args to see valid ones", false},
        FatalCase{"ArgumentIsTheNextWord", {"-o", "-v", "-t"},
                  "Unknown option - run without args to see valid ones", false},
        FatalCase{"PrecalcFour", {"-c4"}, "Unknown precalc mode '4'"},
        FatalCase{"PrecalcNegative", {"-C", "-1"}, "Unknown precalc mode '-1'"},
        FatalCase{"PrecalcSaturates", {"-c", "99999999999"}, "Unknown precalc mode '2147483647'"},
        FatalCase{"PreserveBlackThree", {"-f3"}, "Unknown PreserveBlack '3'"},
        FatalCase{"PreserveBlackNegative", {"-F", "-2"}, "Unknown PreserveBlack '-2'"},
        FatalCase{"InkAbove400", {"-k400.5"}, "Ink limit must be 0%..400%"},
        FatalCase{"InkNegative", {"-K", "-1"}, "Ink limit must be 0%..400%"},
        FatalCase{"InkNotANumber", {"-knan"}, "Ink limit must be 0%..400%"},
        FatalCase{"InputAfterLink", {"-llink.icc", "-i*Lab"}, "Device-link already specified"},
        FatalCase{"OutputAfterLink", {"-L", "link.icc", "-O", "*Lab"},
                  "Device-link already specified"}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

TEST_F(RastapplyTest, OutputBeforeLinkIsAccepted)
{
    Page p = tiffx::RgbPage(2, 2, 8);
    std::string in = WriteTiff("in.tif", {p});
    std::string link = Path("missing_link.icc");
    RunResult r = Run({"-o*Lab", "-l", link, in, Path("out.tif")});
    // The link is opened with the page; the engine's report ends the run.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("File '" + link + "' not found"));
}

TEST_F(RastapplyTest, FilesThatCannotBeOpened)
{
    std::string missing = Path("missing.tif");
    RunResult r = Run({missing, Path("out.tif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nError TIFFOpen: " + missing + ": No such file or directory.\n" +
                         Fatal("Unable to open '" + missing + "'"));

    std::string in = WriteTiff("in.tif", {tiffx::RgbPage(1, 1, 8)});
    std::string nowhere = Path("no/such/dir/out.tif");
    r = Run({in, nowhere});
    EXPECT_EQ(r.status, 1);
    // The output's temporary cannot be made: refused before libtiff sees it.
    EXPECT_EQ(r.err, Fatal("Unable to write '" + nowhere + "'"));
}

TEST_F(RastapplyTest, ReportsAreCutToTheirBuffer)
{
    // The report buffer holds 512 bytes: module, ": ", message, full stop
    // and NUL. A longer message is cut, and the full stop still ends it.
    std::string missing = Path(std::string(600, 'x') + ".tif");
    RunResult r = Run({missing, Path("out.tif")});
    EXPECT_EQ(r.status, 1);
    const std::string head = "\nError RASTAPPLY: ";
    size_t at = r.err.rfind(head);
    ASSERT_NE(at, std::string::npos) << r.err;
    std::string line = r.err.substr(at + 7);  // after "\nError "
    ASSERT_EQ(line.back(), '\n');
    line.pop_back();
    EXPECT_EQ(line.size(), 511u);
    EXPECT_EQ(line.back(), '.');
    EXPECT_EQ(line.compare(0, 30, "RASTAPPLY: Unable to open '" + dir_.substr(0, 3)), 0) << line;
}

TEST_F(RastapplyTest, VerboseConversionLine)
{
    std::string in = WriteTiff("in.tif", {tiffx::RgbPage(1, 1, 8)});
    std::string out = Path("out.tif");
    std::string link = WriteProfile("link.icc", RgbToCmykLink());
    struct Row {
        std::vector<std::string> options;
        std::string line;
    };
    const Row rows[] = {
        {{"-v"}, in + "(sRGB) -> " + out + "(sRGB) [perceptual]\n"},
        {{"-V", "-o*Lab", "-t1"}, in + "(sRGB) -> " + out + "(*Lab) [relative colorimetric]\n"},
        {{"-v", "-i*sRGB", "-t2"}, in + "(*sRGB) -> " + out + "(sRGB) [saturation]\n"},
        {{"-v", "-t7"}, in + "(sRGB) -> " + out + "(sRGB) [absolute colorimetric]\n"},
        {{"-v", "-t", "-1"}, in + "(sRGB) -> " + out + "(sRGB) [perceptual]\n"},
        {{"-v", "-t3", "-l", link}, in + "(device link) -> " + out + " [absolute colorimetric]\n"},
    };
    for (const Row &row : rows) {
        std::vector<std::string> args = row.options;
        args.push_back(in);
        args.push_back(out);
        RunResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, row.line);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(RastapplyTest, AdaptationWarningOnlyAfterVerbose)
{
    Page p = tiffx::RgbPage(8, 2, 8);
    FillPattern(p);
    std::string in = WriteTiff("in.tif", {p});
    const std::string warning =
        "\nWarning RASTAPPLY: Adaptation states other that 0 or 1 are not yet implemented.\n";

    RunResult warned = Run({"-v", "-d0.5", "-t3", in, Path("a.tif")});
    EXPECT_EQ(warned.status, 0);
    EXPECT_EQ(warned.err, warning);
    RunResult later = Run({"-d0.5", "-v", "-t3", in, Path("b.tif")});
    EXPECT_EQ(later.status, 0);
    EXPECT_EQ(later.err, "");
    RunResult quiet = Run({"-d", "0.5", "-t3", in, Path("c.tif")});
    EXPECT_EQ(quiet.err, "");
    RunResult whole = Run({"-v", "-d1", "-t3", in, Path("d.tif")});
    EXPECT_EQ(whole.err, "");

    // The state is used all the same: the three runs at 0.5 agree.
    EXPECT_EQ(tiffx::ReadFileBytes(Path("a.tif")), tiffx::ReadFileBytes(Path("b.tif")));
    EXPECT_EQ(tiffx::ReadFileBytes(Path("a.tif")), tiffx::ReadFileBytes(Path("c.tif")));
}

// --- Conversions with known answers ------------------------------------------------

TEST_F(RastapplyTest, SRGBToLab8KnownValues)
{
    Page p = tiffx::RgbPage(4, 1, 8);
    p.samples = {255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 0, 255};
    std::vector<Page> out = Convert({p}, {"-o*Lab"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].photometric, 8) << "8-bit Lab is tagged CIELab";
    EXPECT_EQ(out[0].samplesPerPixel, 3);
    EXPECT_EQ(out[0].bitsPerSample, 8);
    // sRGB through Bradford to D50 (IEC 61966-2.1; Lindbloom's tables):
    // white (100, 0, 0), black (0, 0, 0), red (54.29, 80.80, 69.89), blue
    // (29.57, 68.30, -112.03; b* past -128 is not reached). L byte = L * 255 /
    // 100, a and b signed bytes; 1 for the 8-bit rounding, 2 for the grid.
    const double expected[4][3] = {
        {255, 0, 0}, {0, 0, 0}, {54.29 * 2.55, 80.80, 69.89}, {29.57 * 2.55, 68.30, -112.03}};
    for (int px = 0; px < 4; px++) {
        const uint16_t *s = &out[0].samples[size_t(px) * 3];
        EXPECT_NEAR(s[0], expected[px][0], 2.0) << "pixel " << px;
        EXPECT_NEAR(Signed(s[1]), expected[px][1], 2.0) << "pixel " << px;
        EXPECT_NEAR(Signed(s[2]), expected[px][2], 2.0) << "pixel " << px;
    }
}

TEST_F(RastapplyTest, SixteenBitLabIsICCLab)
{
    Page p = tiffx::RgbPage(2, 1, 16);
    p.samples = {65535, 65535, 65535, 65535, 0, 0};
    std::vector<Page> out = Convert({p}, {"-w", "-o*lab"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].photometric, 9);
    EXPECT_EQ(out[0].bitsPerSample, 16);
    // Version 2 words: L* 100 = 0xFF00, a* 0 = 0x8000; red L* 54.29. 0.5 %
    // of full scale for the precalculated grid.
    const uint16_t *w = out[0].samples.data();
    EXPECT_NEAR(w[0], 0xFF00, 330);
    EXPECT_NEAR(w[1], 0x8000, 330);
    EXPECT_NEAR(w[2], 0x8000, 330);
    EXPECT_NEAR(w[3], 54.29 / 100 * 0xFF00, 330);
}

TEST_F(RastapplyTest, SRGBToGray22)
{
    Page p = tiffx::RgbPage(3, 1, 8);
    p.samples = {255, 255, 255, 0, 0, 0, 128, 128, 128};
    std::vector<Page> out = Convert({p}, {"-o*Gray22"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].photometric, 1);
    EXPECT_EQ(out[0].samplesPerPixel, 1);
    // sRGB 128 has Y = ((128/255 + 0.055) / 1.055)^2.4 = 0.2159; gamma 2.2
    // gray: 255 * Y^(1/2.2) = 127.0. 1 for rounding.
    ASSERT_EQ(out[0].samples.size(), 3u);
    EXPECT_NEAR(out[0].samples[0], 255, 1);
    EXPECT_NEAR(out[0].samples[1], 0, 1);
    EXPECT_NEAR(out[0].samples[2], 127, 1);
}

TEST_F(RastapplyTest, MinIsWhiteIsReadInvertedAndWrittenMinIsBlack)
{
    Page p = tiffx::GrayPage(4, 1, 8, true);
    p.samples = {0, 10, 128, 255};
    std::vector<Page> out = Convert({p}, {"-i*Gray22", "-o*gray22"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].photometric, 1);
    const int expected[] = {255, 245, 127, 0};
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(out[0].samples[size_t(i)], expected[i], 1) << i;
}

TEST_F(RastapplyTest, CieLab8RoundTripThroughStockLab)
{
    Page p = tiffx::RgbPage(5, 1, 8);
    p.photometric = 8;
    // (L, a, b) with a, b as signed bytes: white, black, the extremes of a*
    // and b*, and a mid colour.
    p.samples = {255, 0, 0, 0, 0, 0, 128, 0x80, 0x7F, 200, 0x7F, 0x80, 100, 20, uint8_t(-20)};
    std::vector<Page> out = Convert({p}, {"-i*Lab", "-o*LAB"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].photometric, 8);
    ASSERT_EQ(out[0].samples.size(), p.samples.size());
    for (size_t i = 0; i < p.samples.size(); i++)
        EXPECT_NEAR(Signed(out[0].samples[i]), Signed(p.samples[i]), 1) << "sample " << i;
    EXPECT_EQ(out[0].samples[0], 255) << "white stays white";
}

TEST_F(RastapplyTest, CieLab8WriterClampsWordsPastTheTopByte)
{
    // 16-bit ICCLab words through the Lab identity into 8-bit CIELab: the
    // writer rounds (word + 0x80) >> 8, which carries words from 0xFF80 up
    // to 256. They stay at the top (L 255, a and b 127) instead of wrapping
    // to black and to -128; 0xFF7F is the last word below the carry.
    Page p = tiffx::RgbPage(3, 1, 16);
    p.photometric = 9;
    p.samples = {0xFFFF, 0xFFFF, 0xFFFF, 0xFF80, 0xFF80, 0xFF80, 0xFF7F, 0xFF7F, 0};
    for (const char *precalc : {"-c0", "-c1"}) {
        std::vector<Page> out = Convert({p}, {precalc, "-i*Lab", "-o*Lab"}, precalc + 1);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].photometric, 8);
        EXPECT_EQ(out[0].bitsPerSample, 8);
        const int expected[] = {255, 127, 127, 255, 127, 127, 255, 127, -128};
        ASSERT_EQ(out[0].samples.size(), 9u);
        for (size_t i = 0; i < 9; i++) {
            int got = i % 3 ? Signed(out[0].samples[i]) : out[0].samples[i];
            EXPECT_EQ(got, expected[i]) << precalc << " sample " << i;
        }
    }
}

TEST_F(RastapplyTest, CieLab8WhiteIsSRGBWhite)
{
    Page p = tiffx::RgbPage(2, 1, 8);
    p.photometric = 8;
    p.samples = {255, 0, 0, 0, 0, 0};
    std::vector<Page> out = Convert({p}, {"-i*Lab"});
    ASSERT_EQ(out.size(), 1u);
    const int expected[] = {255, 255, 255, 0, 0, 0};
    for (size_t i = 0; i < 6; i++)
        EXPECT_NEAR(out[0].samples[i], expected[i], 1) << i;
}

TEST_F(RastapplyTest, PrecalculationModesAgreeWithThePipeline)
{
    // -c0 runs the per-pixel pipeline; the grids of -c1, -c2 and -c3 must
    // stay close to it (2 in a byte: the low-resolution grid's error), and
    // -b changes nothing for profiles whose black is already 0.
    Page p = tiffx::RgbPage(32, 8, 8);
    FillPattern(p);
    std::vector<Page> exact = Convert({p}, {"-c0", "-o*Lab"}, "c0");
    ASSERT_EQ(exact.size(), 1u);
    const std::vector<std::vector<std::string>> runs = {
        {"-c1", "-o*Lab"}, {"-c2", "-o*Lab"}, {"-c3", "-o*Lab"}, {"-b", "-c0", "-o*Lab"}};
    for (size_t k = 0; k < runs.size(); k++) {
        std::vector<Page> got = Convert({p}, runs[k], "run" + std::to_string(k));
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(got[0].samples.size(), exact[0].samples.size());
        int worst = 0;
        for (size_t i = 0; i < got[0].samples.size(); i++) {
            int a = i % 3 ? Signed(got[0].samples[i]) : got[0].samples[i];
            int b = i % 3 ? Signed(exact[0].samples[i]) : exact[0].samples[i];
            worst = std::max(worst, std::abs(a - b));
        }
        EXPECT_LE(worst, 2) << runs[k][0];
    }
}

TEST_F(RastapplyTest, SoftProofShowsTheProofPrinter)
{
    // The proof printer reproduces neutrals only: proofed colours come out
    // gray, while without -p the red stays red.
    std::string printer = WriteProfile("gray_printer.icc", InkProfile("CMYK", 4));
    Page p = tiffx::RgbPage(2, 1, 8);
    p.samples = {255, 255, 255, 255, 0, 0};
    std::vector<Page> proofed = Convert({p}, {"-p", printer}, "proof");
    ASSERT_EQ(proofed.size(), 1u);
    const uint16_t *red = &proofed[0].samples[3];
    EXPECT_NEAR(red[0], red[1], 3);
    EXPECT_NEAR(red[1], red[2], 3);
    EXPECT_NEAR(proofed[0].samples[0], 255, 1);
    std::vector<Page> plain = Convert({p}, {}, "plain");
    EXPECT_NEAR(plain[0].samples[3], 255, 1);
    EXPECT_NEAR(plain[0].samples[4], 0, 1);
}

TEST_F(RastapplyTest, GamutAlarmMarksColoursOutsideTheProofGamut)
{
    // With -g a saturated red, outside the neutral-only printer's gamut, gets
    // the alarm colour (0x8FFF as a byte: 143) while white stays white. (The
    // four-ink InkProfile printer is no use here: its round trip darkens
    // neutrals too, so the gamut test's ratio of the two trips stays under
    // the threshold and nothing is flagged.)
    std::string printer = WriteProfile("black_printer.icc", InkProfile("CMYK", 4, "prtr", true));
    Page p = tiffx::RgbPage(2, 1, 8);
    p.samples = {255, 255, 255, 255, 0, 0};
    const int expected[] = {255, 255, 255, 143, 143, 143};
    for (const char *precalc : {"-c1", "-c0"}) {
        std::vector<Page> alarmed = Convert({p}, {"-g", precalc, "-p", printer}, "alarm");
        ASSERT_EQ(alarmed.size(), 1u);
        for (size_t i = 0; i < 6; i++)
            EXPECT_NEAR(alarmed[0].samples[i], expected[i], 1) << precalc << " sample " << i;
    }
}

// --- Layouts: every road gives the pixels of the plain chunky conversion -----

TEST_F(RastapplyTest, StripsPlanesTilesAndCodecsAgree)
{
    std::string cmyk = WriteProfile("cmyk.icc", InkProfile("CMYK", 4));
    Page plain = tiffx::RgbPage(37, 100, 8);
    FillPattern(plain);
    std::vector<Page> reference = Convert({plain}, {"-o" + cmyk}, "reference");
    ASSERT_EQ(reference.size(), 1u);
    EXPECT_EQ(reference[0].photometric, 5);
    EXPECT_EQ(reference[0].inkSet, 1);
    EXPECT_EQ(reference[0].samplesPerPixel, 4);

    struct Layout {
        const char *name;
        int planar, rowsPerStrip, tile, compression, predictor;
    };
    const Layout layouts[] = {
        {"strips16", 1, 16, 0, 1, 0},          // seven strips, the last of 4 rows
        {"planar16", 2, 16, 0, 1, 0},          // 3 planes in, 4 planes out, short last strip
        {"planarTiled", 2, 0, 16, 1, 0},
        {"tiles16", 1, 0, 16, 1, 0},           // 3 x 7 tiles, partial at the right and bottom
        {"lzw", 1, 16, 0, 5, 2},
        {"deflate", 1, 10, 0, 8, 0},
        {"packbits", 1, 7, 0, 32773, 0},
    };
    for (const Layout &l : layouts) {
        Page p = plain;
        p.planarConfig = l.planar;
        p.rowsPerStrip = uint32_t(l.rowsPerStrip);
        p.tileWidth = p.tileLength = uint32_t(l.tile);
        p.compression = l.compression;
        p.predictor = l.predictor;
        std::vector<Page> out = Convert({p}, {"-o" + cmyk}, l.name);
        ASSERT_EQ(out.size(), 1u) << l.name;
        EXPECT_EQ(out[0].planarConfig, l.planar) << l.name;
        EXPECT_EQ(out[0].compression, l.compression) << l.name;
        EXPECT_EQ(out[0].rowsPerStrip, l.tile ? 0u : uint32_t(l.rowsPerStrip)) << l.name;
        EXPECT_EQ(out[0].tileWidth, uint32_t(l.tile)) << l.name;
        EXPECT_TRUE(out[0].samples == reference[0].samples) << l.name;
    }
}

TEST_F(RastapplyTest, OneSamplePlanarPageGivesChunkyOutput)
{
    // PlanarConfig 2 with one sample is read as chunky; its RGB output must
    // be written chunky too, with the pixels of the chunky page.
    Page chunky = tiffx::GrayPage(9, 5, 8);
    FillPattern(chunky);
    chunky.rowsPerStrip = 2;
    Page planar = chunky;
    planar.planarConfig = 2;
    std::vector<Page> expected = Convert({chunky}, {"-i*Gray22"}, "chunky");
    std::vector<Page> got = Convert({planar}, {"-i*Gray22"}, "planar");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].planarConfig, 1);
    EXPECT_EQ(got[0].samplesPerPixel, 3);
    EXPECT_TRUE(got[0].samples == expected[0].samples);
}

TEST_F(RastapplyTest, SixteenBitInputAndWideOutput)
{
    Page p8 = tiffx::RgbPage(16, 4, 8);
    FillPattern(p8);
    Page p16 = p8;
    p16.bitsPerSample = 16;
    for (uint16_t &v : p16.samples)
        v = uint16_t(v * 257);
    std::vector<Page> from8 = Convert({p8}, {"-w", "-o*Gray22"}, "from8");
    std::vector<Page> from16 = Convert({p16}, {"-o*Gray22"}, "from16");
    ASSERT_EQ(from8.size(), 1u);
    ASSERT_EQ(from16.size(), 1u);
    EXPECT_EQ(from8[0].bitsPerSample, 16);
    EXPECT_EQ(from16[0].bitsPerSample, 8);
    // The same colours, written as words and as bytes: byte = word / 257
    // rounded, 1 for the two roundings.
    for (size_t i = 0; i < from8[0].samples.size(); i++)
        EXPECT_NEAR(from8[0].samples[i] / 257.0, from16[0].samples[i], 1.0) << i;
}

TEST_F(RastapplyTest, EveryPageIsConverted)
{
    std::vector<Page> pages;
    for (unsigned i = 0; i < 3; i++) {
        Page p = tiffx::RgbPage(5 + i, 3 + i, 8);
        FillPattern(p, i + 7);
        pages.push_back(p);
    }
    pages[1].description = "second page";
    std::vector<Page> out = Convert(pages, {"-o*Gray22"}, "multi");
    ASSERT_EQ(out.size(), 3u);
    for (unsigned i = 0; i < 3; i++) {
        std::vector<Page> single = Convert({pages[i]}, {"-o*Gray22"}, "single" + std::to_string(i));
        ASSERT_EQ(single.size(), 1u);
        EXPECT_EQ(out[i].width, pages[i].width);
        EXPECT_TRUE(out[i].samples == single[0].samples) << "page " << i;
    }
    EXPECT_EQ(out[1].description, "second page");
}

TEST_F(RastapplyTest, AlphaIsCarriedOrReadAsColour)
{
    Page rgb = tiffx::RgbPage(6, 2, 8);
    FillPattern(rgb);
    Page rgba = rgb;
    rgba.samplesPerPixel = 4;
    rgba.extraSamples = {2};
    rgba.samples.clear();
    for (size_t i = 0; i < rgb.samples.size(); i += 3) {
        rgba.samples.insert(rgba.samples.end(), rgb.samples.begin() + long(i),
                            rgb.samples.begin() + long(i) + 3);
        rgba.samples.push_back(uint16_t(i & 0xFF));
    }
    // The alpha follows the converted colour unchanged, with its
    // ExtraSamples value.
    std::vector<Page> plain = Convert({rgb}, {"-o*Lab"}, "rgb");
    std::vector<Page> carried = Convert({rgba}, {"-o*Lab"}, "rgba");
    ASSERT_EQ(carried.size(), 1u);
    EXPECT_EQ(carried[0].samplesPerPixel, 4);
    EXPECT_EQ(carried[0].extraSamples, std::vector<uint16_t>{2});
    ASSERT_EQ(carried[0].samples.size(), rgba.samples.size());
    for (size_t p = 0; p < rgba.samples.size() / 4; p++) {
        for (size_t c = 0; c < 3; c++)
            EXPECT_EQ(carried[0].samples[4 * p + c], plain[0].samples[3 * p + c]) << p;
        EXPECT_EQ(carried[0].samples[4 * p + 3], rgba.samples[4 * p + 3]) << p;
    }

    // With -a the alpha is a fourth colour channel, which no RGB profile reads.
    std::string in = WriteTiff("rgba_a.tif", {rgba});
    RunResult r = Run({"-a", in, Path("a.tif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Input profile is not operating in proper color space"));
}

TEST_F(RastapplyTest, ManyInkSeparations)
{
    // Six inks in: the engine's LUTs take up to eight inputs.
    std::string mch6 = WriteProfile("mch6.icc", InkProfile("MCH6", 6));
    std::string mchc = WriteProfile("mchc.icc", InkProfile("MCHC", 12));
    for (int planar : {1, 2}) {
        Page six = tiffx::RgbPage(3, 2, 8);
        six.planarConfig = planar;
        six.photometric = 5;
        six.samplesPerPixel = 6;
        six.inkSet = 2;
        six.samples.assign(3 * 2 * 6, 0);
        // Ink-free pixels are white in this profile; one solid pixel is black.
        std::fill(six.samples.begin() + 6, six.samples.begin() + 12, 255);
        std::vector<Page> lab =
            Convert({six}, {"-i" + mch6, "-o*Lab"}, "six" + std::to_string(planar));
        ASSERT_EQ(lab.size(), 1u);
        EXPECT_NEAR(lab[0].samples[0], 255, 1) << planar;
        EXPECT_NEAR(lab[0].samples[3], 0, 1) << planar;
    }

    // A twelve-ink page is MCHC: read as sRGB it fails the colour-space check.
    Page twelve = tiffx::RgbPage(3, 2, 8);
    twelve.photometric = 5;
    twelve.samplesPerPixel = 12;
    twelve.samples.assign(3 * 2 * 12, 0);
    std::string in = WriteTiff("twelve_srgb.tif", {twelve});
    RunResult r = Run({in, Path("x.tif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Input profile is not operating in proper color space"));

    // Written: twelve inks tagged InkSet multi-ink, or with -a eight alphas.
    Page rgb = tiffx::RgbPage(2, 1, 8);
    rgb.samples = {255, 255, 255, 0, 0, 0};
    std::vector<Page> inks = Convert({rgb}, {"-o" + mchc}, "inks");
    ASSERT_EQ(inks.size(), 1u);
    EXPECT_EQ(inks[0].photometric, 5);
    EXPECT_EQ(inks[0].samplesPerPixel, 12);
    EXPECT_EQ(inks[0].inkSet, 2);
    EXPECT_TRUE(inks[0].extraSamples.empty());
    std::vector<Page> alphas = Convert({rgb}, {"-a", "-o" + mchc}, "alphas");
    ASSERT_EQ(alphas.size(), 1u);
    EXPECT_EQ(alphas[0].inkSet, 0);
    EXPECT_EQ(alphas[0].extraSamples, std::vector<uint16_t>(8, 2));
}

TEST_F(RastapplyTest, DeviceLinkAlone)
{
    std::string link = WriteProfile("link.icc", RgbToCmykLink());
    Page p = tiffx::RgbPage(3, 1, 8);
    p.samples = {255, 0, 0, 0, 128, 255, 10, 20, 30};
    // -p and the page's tags play no part with a link.
    p.iccProfile = ShaperProfile(true);
    std::vector<Page> out = Convert({p}, {"-l", link, "-p*Lab"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].photometric, 5);
    EXPECT_EQ(out[0].samplesPerPixel, 4);
    const int expected[] = {0, 255, 255, 0, 255, 127, 0, 0, 245, 235, 225, 0};
    for (size_t i = 0; i < 12; i++)
        EXPECT_NEAR(out[0].samples[i], expected[i], 1) << i;
}

TEST_F(RastapplyTest, InkLimit400IsNoLimit)
{
    std::string cmyk = WriteProfile("cmyk.icc", InkProfile("CMYK", 4));
    Page p = tiffx::RgbPage(16, 16, 8);
    FillPattern(p);
    std::string in = WriteTiff("in.tif", {p});
    ASSERT_EQ(Run({"-o" + cmyk, in, Path("a.tif")}).status, 0);
    ASSERT_EQ(Run({"-k400", "-o" + cmyk, in, Path("b.tif")}).status, 0);
    std::vector<Page> a, b;
    ASSERT_TRUE(tiffx::Read(Path("a.tif"), &a));
    ASSERT_TRUE(tiffx::Read(Path("b.tif"), &b));
    EXPECT_TRUE(a[0].samples == b[0].samples);
    // The profile lays heavy ink on dark colours: there is something to limit.
    bool heavy = false;
    for (size_t i = 0; i < a[0].samples.size(); i += 4)
        heavy |= a[0].samples[i] + a[0].samples[i + 1] + a[0].samples[i + 2] +
                     a[0].samples[i + 3] > 3 * 255;
    EXPECT_TRUE(heavy);
}

TEST_F(RastapplyTest, InkLimitCapsTotalInk)
{
    std::string cmyk = WriteProfile("cmyk.icc", InkProfile("CMYK", 4));
    Page p = tiffx::RgbPage(16, 16, 8);
    FillPattern(p);
    std::vector<Page> out = Convert({p}, {"-k", "300", "-o" + cmyk});
    ASSERT_EQ(out.size(), 1u);
    // 300 % of 255 per pixel, plus one byte of rounding on each ink.
    for (size_t i = 0; i < out[0].samples.size(); i += 4) {
        int sum = out[0].samples[i] + out[0].samples[i + 1] + out[0].samples[i + 2] +
                  out[0].samples[i + 3];
        EXPECT_LE(sum, 3 * 255 + 4) << "pixel " << i / 4;
    }
    // After a device link whose output is CMYK the limit follows the link:
    // black RGB is 300 % of CMY through this link, capped here at 200 %.
    std::string link = WriteProfile("link.icc", RgbToCmykLink());
    std::vector<Page> linked = Convert({p}, {"-k200", "-l", link}, "linked");
    ASSERT_EQ(linked.size(), 1u);
    for (size_t i = 0; i < linked[0].samples.size(); i += 4) {
        int sum = linked[0].samples[i] + linked[0].samples[i + 1] + linked[0].samples[i + 2] +
                  linked[0].samples[i + 3];
        EXPECT_LE(sum, 2 * 255 + 4) << "pixel " << i / 4;
    }

    // A CMY output gets the engine's refusal of the ink-limiting link.
    std::string in = WriteTiff("in2.tif", {p});
    std::string cmy = WriteProfile("cmy.icc", InkProfile("CMY ", 3));
    RunResult r = Run({"-k300", "-o" + cmy, in, Path("cmy.tif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("InkLimiting: Only CMYK currently supported"));
}

TEST_F(RastapplyTest, PreserveBlackConvertsCmykToCmyk)
{
    std::string cmyk = WriteProfile("cmyk.icc", InkProfile("CMYK", 4));
    Page p = tiffx::CmykPage(4, 1, 8);
    p.samples = {0, 0, 0, 255, 0, 0, 0, 128, 0, 0, 0, 0, 50, 60, 70, 80};
    std::vector<Page> out = Convert({p}, {"-f1", "-c0", "-i" + cmyk, "-o" + cmyk});
    ASSERT_EQ(out.size(), 1u);
    // -c0 becomes -c1 with black preservation: the same precalculated link.
    std::vector<Page> precalc = Convert({p}, {"-f1", "-c1", "-i" + cmyk, "-o" + cmyk}, "c1");
    EXPECT_TRUE(out[0].samples == precalc[0].samples);
    std::vector<Page> plane = Convert({p}, {"-f2", "-i" + cmyk, "-o" + cmyk}, "f2");
    ASSERT_EQ(plane.size(), 1u);
    EXPECT_NEAR(plane[0].samples[3], 255, 1) << "the K plane keeps full black";
    // Pure black ink stays pure black ink.
    EXPECT_EQ(out[0].samples[0], 0);
    EXPECT_EQ(out[0].samples[1], 0);
    EXPECT_EQ(out[0].samples[2], 0);
    EXPECT_NEAR(out[0].samples[3], 255, 1);
}

// --- Profiles carried by the page ----------------------------------------------------

TEST_F(RastapplyTest, EmbeddedProfileWinsUnlessIgnored)
{
    icc::Bytes swapped = ShaperProfile(true);
    Page plain = tiffx::RgbPage(1, 1, 8);
    plain.samples = {255, 0, 0};
    Page tagged = plain;
    tagged.iccProfile = swapped;

    // Under the embedded profile red is the blue colorant: b* strongly
    // negative; under sRGB it is red: a* strongly positive.
    std::vector<Page> embedded = Convert({tagged}, {"-o*Lab"}, "embedded");
    std::vector<Page> named = Convert({tagged}, {"-i*sRGB", "-o*Lab"}, "named");
    std::vector<Page> ignored = Convert({tagged}, {"-n", "-o*Lab"}, "ignored");
    std::vector<Page> untagged = Convert({plain}, {"-o*Lab"}, "untagged");
    ASSERT_EQ(embedded.size(), 1u);
    EXPECT_LT(Signed(embedded[0].samples[2]), -60);
    EXPECT_TRUE(named[0].samples == embedded[0].samples) << "-i without -n: the page still wins";
    EXPECT_GT(Signed(ignored[0].samples[1]), 60);
    EXPECT_TRUE(ignored[0].samples == untagged[0].samples);
}

TEST_F(RastapplyTest, VerboseNamesTheEmbeddedProfile)
{
    Page p = tiffx::RgbPage(1, 1, 8);
    p.iccProfile = ShaperProfile(true);
    std::string in = WriteTiff("in.tif", {p});
    std::string out = Path("out.tif");
    RunResult r = Run({"-v", in, out});
    EXPECT_EQ(r.status, 0) << r.err;
    // The line names sRGB although the page's profile is used.
    std::string head = in + "(sRGB) -> " + out + "(sRGB) [perceptual] (Embedded profile found)\n";
    ASSERT_EQ(r.out.compare(0, head.size(), head), 0) << r.out;
    EXPECT_NE(r.out.find("\nProduct name: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nDescription : "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("swapped primaries"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.back(), '\n');
}

TEST_F(RastapplyTest, SavedEmbeddedProfileIsByteIdentical)
{
    icc::Bytes profile = ShaperProfile(false);
    Page tagged = tiffx::RgbPage(2, 2, 8);
    tagged.iccProfile = profile;
    Page plain = tiffx::RgbPage(2, 2, 8);
    std::string saved = Path("saved.icc");

    Convert({tagged, plain, tagged}, {"-s", saved}, "two");
    EXPECT_EQ(tiffx::ReadFileBytes(saved), profile);

    std::string none = Path("none.icc");
    Convert({plain}, {"-s" + none}, "plain");
    struct stat st;
    EXPECT_NE(stat(none.c_str(), &st), 0) << "a page without a profile writes no file";

    std::string in = WriteTiff("tagged.tif", {tagged});
    std::string unwritable = Path("no/dir/saved.icc");
    RunResult r = Run({"-s", unwritable, in, Path("x.tif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Cannot create '" + unwritable + "'"));
}

TEST_F(RastapplyTest, SavingTheEmbeddedProfileCanFail)
{
    // /dev/full takes nothing: a small profile fails when the file is
    // closed, one larger than the stream's buffer already when written.
    icc::ProfileBuilder big;
    big.Class("mntr").Space("RGB ").Pcs("XYZ ").Tag("targ", icc::TextBody(std::string(20000, 't')));
    struct Row {
        icc::Bytes profile;
        std::string message;
    };
    const icc::Bytes large = big.Build();
    const Row rows[] = {
        {ShaperProfile(false), "Error flushing file '/dev/full'"},
        {large, "Cannot write " + std::to_string(large.size()) + " bytes to /dev/full"},
    };
    for (const Row &row : rows) {
        Page p = tiffx::RgbPage(1, 1, 8);
        p.iccProfile = row.profile;
        std::string in = WriteTiff("in.tif", {p});
        RunResult r = Run({"-s/dev/full", in, Path("out.tif")});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, Fatal(row.message));
    }
}

TEST_F(RastapplyTest, EmbeddedOutputProfileIsByteIdentical)
{
    icc::Bytes profileBytes = ShaperProfile(false);
    std::string profile = WriteProfile("out.icc", profileBytes);
    Page p = tiffx::RgbPage(2, 2, 8);
    std::vector<Page> out = Convert({p, p}, {"-e", "-o", profile}, "embed");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].iccProfile, profileBytes);
    EXPECT_EQ(out[1].iccProfile, profileBytes);

    // A stock profile, and the default sRGB, have no file: they are
    // embedded as the engine saves them.
    for (const char *name : {"*Lab", "*Lab4", "*sRGB", static_cast<const char *>(nullptr)}) {
        std::vector<std::string> options = {"-e"};
        if (name != nullptr)
            options.push_back(std::string("-o") + name);
        std::vector<Page> stock = Convert({p}, options, "stock");
        ASSERT_EQ(stock.size(), 1u);
        EXPECT_TRUE(saved::SameButDate(stock[0].iccProfile, saved::StockBytes(name)))
            << (name ? name : "default");
        tnwProfile *back =
            tnwOpenMemoryProfile(stock[0].iccProfile.data(), uint32_t(stock[0].iccProfile.size()));
        ASSERT_NE(back, nullptr);
        tnwReleaseProfile(back);
    }
    // A device link has no output profile: a stock name embeds nothing.
    std::string link = WriteProfile("link.icc", RgbToCmykLink());
    std::vector<Page> linked = Convert({p}, {"-e", "-o*Lab", "-l", link}, "linked");
    ASSERT_EQ(linked.size(), 1u);
    EXPECT_TRUE(linked[0].iccProfile.empty());

    // A name that opens but cannot be read whole.
    std::string in = WriteTiff("in.tif", {p});
    std::string directory = Path("");
    RunResult r = Run({"-e", "-o", directory, in, Path("x.tif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Cannot read profile '" + directory + "'"));
}

TEST_F(RastapplyTest, ColorimetricTagsBuildTheInputProfile)
{
    // D65 white and the sRGB primaries with red and blue exchanged; libtiff's
    // default TransferFunction (gamma 2.2) gives the curves.
    Page plain = tiffx::RgbPage(2, 1, 8);
    plain.samples = {255, 255, 255, 255, 0, 0};
    Page tagged = plain;
    tagged.whitePoint = {0.3127f, 0.3290f};
    tagged.primaries = {0.15f, 0.06f, 0.30f, 0.60f, 0.64f, 0.33f};

    std::string in = WriteTiff("tagged.tif", {tagged});
    std::string out = Path("tagged_out.tif");
    RunResult r = Run({"-v", "-o*Lab", in, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, in + "(sRGB) -> " + out + "(*Lab) [perceptual] (Colorimetric TIFF)\n\n");
    std::vector<Page> got;
    ASSERT_TRUE(tiffx::Read(out, &got));
    // White is the PCS white whatever the primaries; "red" has the blue
    // primary, so b* is strongly negative.
    EXPECT_NEAR(got[0].samples[0], 255, 1);
    EXPECT_NEAR(Signed(got[0].samples[1]), 0, 1);
    EXPECT_NEAR(Signed(got[0].samples[2]), 0, 1);
    EXPECT_LT(Signed(got[0].samples[5]), -60);

    // One of the two tags alone, or -n, leaves the named profile in charge.
    std::vector<Page> untagged = Convert({plain}, {"-o*Lab"}, "untagged");
    Page whiteOnly = plain;
    whiteOnly.whitePoint = tagged.whitePoint;
    Page primariesOnly = plain;
    primariesOnly.primaries = tagged.primaries;
    EXPECT_TRUE(Convert({whiteOnly}, {"-o*Lab"}, "white")[0].samples == untagged[0].samples);
    EXPECT_TRUE(Convert({primariesOnly}, {"-o*Lab"}, "prim")[0].samples == untagged[0].samples);
    EXPECT_TRUE(Convert({tagged}, {"-n", "-o*Lab"}, "n")[0].samples == untagged[0].samples);
}

TEST_F(RastapplyTest, ColorimetricSixteenBitPage)
{
    // 16-bit pages carry 65536-entry transfer tables; the curves take every
    // 257th entry. White stays the PCS white.
    Page p = tiffx::RgbPage(1, 1, 16);
    p.samples = {65535, 65535, 65535};
    p.whitePoint = {0.3127f, 0.3290f};
    p.primaries = {0.64f, 0.33f, 0.30f, 0.60f, 0.15f, 0.06f};
    std::vector<Page> out = Convert({p}, {"-o*Lab"});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(out[0].samples[0], 255, 1);
    EXPECT_NEAR(Signed(out[0].samples[1]), 0, 1);
    EXPECT_NEAR(Signed(out[0].samples[2]), 0, 1);
}

// --- Pages and profiles that are refused ------------------------------------------------

struct HostileCase {
    const char *name;
    std::function<Page()> page;
    std::vector<std::string> options;
    const char *message;
};

void PrintTo(const HostileCase &c, std::ostream *os) { *os << c.name; }

class RastapplyHostile : public RastapplyTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(RastapplyHostile, EndsWithAClearMessage)
{
    const HostileCase &c = GetParam();
    std::string in = WriteTiff("in.tif", {c.page()});
    std::vector<std::string> args;
    for (const std::string &o : c.options)
        args.push_back(o == "@ycbcr" ? "-o" + WriteProfile("ycbcr.icc", YCbCrProfile()) : o);
    args.push_back(in);
    args.push_back(Path("out.tif"));
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Fatal(c.message));
}

Page Shaped(int photometric, int bits, int samples, std::vector<uint16_t> extras = {})
{
    Page p = tiffx::RgbPage(3, 2, bits);
    p.photometric = photometric;
    p.samplesPerPixel = samples;
    p.extraSamples = std::move(extras);
    p.samples.assign(3 * 2 * size_t(samples), 0);
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RastapplyHostile,
    ::testing::Values(
        HostileCase{"BilevelWithColourTags", [] { return Shaped(2, 1, 3); }, {},
                    "Sorry, bilevel TIFFs has nothig to do with ICC profiles"},
        HostileCase{"FourBitGray", [] { return Shaped(1, 4, 1); }, {"-i*Gray22"},
                    "Sorry, 8 or 16 bits per sample only"},
        HostileCase{"TwentySamplesRgb", [] { return Shaped(2, 8, 20); }, {},
                    "Input profile is not operating in proper color space"},
        HostileCase{"TwentyInks", [] { return Shaped(5, 8, 20); }, {},
                    "What a weird separation of 20 channels?!?!"},
        HostileCase{"FiveInks", [] { return Shaped(5, 8, 5); }, {},
                    "What a weird separation of 5 channels?!?!"},
        HostileCase{"NineExtraSamples",
                    [] { return Shaped(2, 8, 12, std::vector<uint16_t>(9, 0)); }, {},
                    "Input profile is not operating in proper color space"},
        HostileCase{"MissingPhotometric", [] { return Shaped(tiffx::kAbsent, 8, 3); }, {},
                    "Unsupported TIFF color space (Photometric -1)"},
        HostileCase{"MaskPhotometric", [] { return Shaped(4, 8, 1); }, {},
                    "Unsupported TIFF color space (Photometric 4)"},
        HostileCase{"SubsampledYCbCr", [] { return Shaped(6, 8, 3); }, {},
                    "Sorry, subsampled images not supported"},
        HostileCase{"RgbPageGrayProfile", [] { return Shaped(2, 8, 3); }, {"-i*Gray22"},
                    "Input profile is not operating in proper color space"},
        HostileCase{"XYZOutput", [] { return Shaped(2, 8, 3); }, {"-o*XYZ"},
                    "Unsupported output color space"},
        HostileCase{"YCbCrOutput", [] { return Shaped(2, 8, 3); }, {"@ycbcr"},
                    "Unsupported output colorspace"}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

TEST_F(RastapplyTest, LibtiffWarningsOnlyWhenVerbose)
{
    // Uneven byte counts of the first strips of an uncompressed page make
    // libtiff warn and recompute them; the page still converts.
    Page p = tiffx::RgbPage(8, 12, 8);
    p.rowsPerStrip = 4;
    p.brokenPiece = 1;
    std::string in = WriteTiff("uneven.tif", {p});
    RunResult quiet = Run({in, Path("a.tif")});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    RunResult verbose = Run({"-v", in, Path("b.tif")});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.err.compare(0, 9, "\nWarning "), 0) << verbose.err;
    EXPECT_NE(verbose.err.find("StripByteCounts"), std::string::npos) << verbose.err;
    EXPECT_EQ(verbose.err.substr(verbose.err.size() - 2), ".\n");
}

TEST_F(RastapplyTest, PaletteAndUnknownPlanarConfig)
{
    Page palette = Shaped(3, 8, 1);
    std::string in = WriteTiff("palette.tif", {palette});
    RunResult r = Run({in, Path("a.tif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Sorry, palette images not supported (at least on this version)"));

    // libtiff writes only 1 and 2, and refuses other values when it reads
    // the page, so the file does not open (the planar message itself is
    // covered by the layout rules' own test).
    in = WriteTiff("planar.tif", {Shaped(2, 8, 3)});
    ASSERT_TRUE(tiffx::PatchShortTag(in, 0, 284, 3));
    r = Run({in, Path("b.tif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "\nError _TIFFVSetField: " + in +
                         ": Bad value 3 for \"PlanarConfiguration\" tag.\n" +
                         Fatal("Unable to open '" + in + "'"));
}

TEST_F(RastapplyTest, BrokenStripCutsOnlyItsPage)
{
    // Three pages; the middle one has a middle strip that does not decode
    // (Deflate) or a last strip cut short (uncompressed: libtiff repairs
    // uneven counts of the first strips itself). libtiff's error is printed,
    // the page keeps what came before the strip, the last page is whole,
    // and the status is 1: the conversion is not complete.
    for (int compression : {8, 1}) {
        const int broken = compression == 1 ? 2 : 1;
        SCOPED_TRACE(compression);
        std::vector<Page> pages;
        for (unsigned i = 0; i < 3; i++) {
            Page p = tiffx::RgbPage(8, 12, 8);
            FillPattern(p, i + 1);
            p.rowsPerStrip = 4;
            p.compression = compression;
            pages.push_back(p);
        }
        pages[1].brokenPiece = broken;
        std::string in = WriteTiff("broken.tif", pages);
        std::string out = Path("broken_out.tif");
        RunResult r = Run({"-o*Gray22", in, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        ASSERT_GE(r.err.size(), 8u);
        EXPECT_EQ(r.err.compare(0, 7, "\nError "), 0) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - 2), ".\n") << r.err;
        EXPECT_EQ(r.err.find("RASTAPPLY"), std::string::npos) << r.err;

        EXPECT_EQ(tiffx::CountPages(out), 3);
        std::vector<Page> last = Convert({pages[2]}, {"-o*Gray22"}, "last");
        std::vector<Page> got;
        EXPECT_FALSE(tiffx::Read(out, &got)) << "the cut page does not read back whole";
        ASSERT_EQ(got.size(), 3u);
        std::vector<Page> first = Convert({pages[0]}, {"-o*Gray22"}, "first");
        EXPECT_TRUE(got[0].samples == first[0].samples);
        EXPECT_TRUE(got[2].samples == last[0].samples);
        // The strip before the broken one was converted and written.
        Page whole = pages[1];
        whole.brokenPiece = -1;
        std::vector<Page> middle = Convert({whole}, {"-o*Gray22"}, "middle");
        ASSERT_EQ(middle.size(), 1u);
        const size_t stripSamples = 8 * 4 * size_t(broken);
        ASSERT_EQ(got[1].samples.size(), middle[0].samples.size());
        EXPECT_TRUE(std::equal(middle[0].samples.begin(),
                               middle[0].samples.begin() + stripSamples, got[1].samples.begin()));
    }
}

// --- Output over the input --------------------------------------------------------

// The names in `dir` (a leftover temporary shows up here).
std::vector<std::string> DirectoryNames(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class RastapplySamePath : public RastapplyTest {
protected:
    // Three pages of `compression`; the conversion of a copy elsewhere is
    // what an in-place run must leave.
    void SetUp() override
    {
        RastapplyTest::SetUp();
        std::filesystem::create_directory(Path("same"));
    }
    std::vector<Page> Pages(int compression) const
    {
        std::vector<Page> pages;
        for (unsigned i = 0; i < 3; i++) {
            Page p = tiffx::RgbPage(9, 12, 8);
            FillPattern(p, i + 3);
            p.rowsPerStrip = 4;
            p.compression = compression;
            pages.push_back(p);
        }
        return pages;
    }
};

TEST_F(RastapplySamePath, ConvertsInPlaceThroughEveryName)
{
    struct Row {
        const char *name;
        int compression;
        std::string (*output)(const std::string &dir);  // the name given for y.tif
    };
    const Row rows[] = {
        {"plain", 1, [](const std::string &d) { return d + "/y.tif"; }},
        {"lzw", 5, [](const std::string &d) { return d + "/y.tif"; }},
        {"dotSlash", 1, [](const std::string &d) { return d + "/./y.tif"; }},
        {"symlink", 5, [](const std::string &d) { return d + "/link.tif"; }},
    };
    const std::string dir = Path("same");
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<Page> pages = Pages(row.compression);
        std::string reference = WriteTiff("reference_in.tif", pages);
        ASSERT_EQ(Run({"-o*Gray22", reference, Path("reference.tif")}).status, 0);

        std::string y = dir + "/y.tif";
        ASSERT_TRUE(tiffx::Write(y, pages));
        std::filesystem::remove(dir + "/link.tif");
        std::filesystem::create_symlink("y.tif", dir + "/link.tif");
        RunResult r = Run({"-o*Gray22", y, row.output(dir)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(tiffx::ReadFileBytes(y), tiffx::ReadFileBytes(Path("reference.tif")));
        EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.tif")) << "the link stays a link";
        EXPECT_EQ(DirectoryNames(dir), (std::vector<std::string>{"link.tif", "y.tif"}));
    }
}

TEST_F(RastapplySamePath, AFailureLeavesTheInputUntouched)
{
    // A set-up failure on the second page (a palette page) and a libtiff
    // error in the middle page both end with status 1; the input keeps
    // every byte and no temporary is left beside it.
    std::vector<Page> palette = Pages(1);
    palette[1] = tiffx::GrayPage(9, 12, 8);
    palette[1].photometric = 3;
    std::vector<Page> broken = Pages(8);
    broken[1].brokenPiece = 1;
    const std::string dir = Path("same");
    const std::string y = dir + "/y.tif";
    for (const std::vector<Page> *pages : {&palette, &broken}) {
        ASSERT_TRUE(tiffx::Write(y, *pages));
        std::vector<uint8_t> before = tiffx::ReadFileBytes(y);
        RunResult r = Run({"-o*Gray22", y, y});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.compare(0, 7, "\nError "), 0) << r.err;
        EXPECT_EQ(tiffx::ReadFileBytes(y), before);
        EXPECT_EQ(DirectoryNames(dir), (std::vector<std::string>{"y.tif"}));
    }
}

// --- Set-up failures and refused pages ------------------------------------------------

struct RefusedCase {
    const char *name;
    std::function<Page()> page;
    std::vector<std::string> options;
    const char *message;
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class RastapplyRefused : public RastapplyTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RastapplyRefused, EndsBeforeAnyOutputIsLeft)
{
    const RefusedCase &c = GetParam();
    std::string in = WriteTiff("in.tif", {c.page()});
    std::string out = Path("out.tif");
    std::vector<std::string> args = c.options;
    args.push_back(in);
    args.push_back(out);
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Fatal(c.message));
    EXPECT_FALSE(std::filesystem::exists(out)) << "no header-only output";
}

Page WithSampleFormat(int bits, int format)
{
    Page p = tiffx::RgbPage(4, 2, bits);
    FillPattern(p);
    p.sampleFormat = format;
    return p;
}

Page JpegPage()
{
    Page p = tiffx::RgbPage(16, 16, 8);
    FillPattern(p);
    p.compression = 7;
    return p;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, RastapplyRefused,
    ::testing::Values(
        RefusedCase{"HalfFloat", [] { return WithSampleFormat(16, 3); }, {},
                    "Unsupported sample format (3)"},
        RefusedCase{"SignedBytes", [] { return WithSampleFormat(8, 2); }, {},
                    "Unsupported sample format (2)"},
        RefusedCase{"SignedWords", [] { return WithSampleFormat(16, 2); }, {"-w"},
                    "Unsupported sample format (2)"},
        RefusedCase{"Untyped", [] { return WithSampleFormat(8, 4); }, {},
                    "Unsupported sample format (4)"},
        RefusedCase{"WideJpeg", JpegPage, {"-w"},
                    "JPEG compression cannot hold 16-bit samples: convert without -w"},
        RefusedCase{"Palette", [] { return Shaped(3, 8, 1); }, {},
                    "Sorry, palette images not supported (at least on this version)"},
        RefusedCase{"GrayProfileForRgb", [] { return Shaped(2, 8, 3); }, {"-i*Gray22"},
                    "Input profile is not operating in proper color space"}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

TEST_F(RastapplyTest, UnsignedSampleFormatConverts)
{
    // The tag saying "unsigned" converts as the page without it.
    Page plain = WithSampleFormat(8, 0);
    Page tagged = WithSampleFormat(8, 1);
    std::vector<Page> a = Convert({plain}, {"-o*Gray22"}, "plain");
    std::vector<Page> b = Convert({tagged}, {"-o*Gray22"}, "tagged");
    ASSERT_EQ(b.size(), 1u);
    EXPECT_TRUE(a[0].samples == b[0].samples);
}

TEST_F(RastapplyTest, EngineFailureLeavesNoOutput)
{
    std::string in = WriteTiff("in.tif", {tiffx::RgbPage(2, 2, 8)});
    std::string out = Path("out.tif");
    std::string missing = Path("missing.icc");
    RunResult r = Run({"-o", missing, in, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("File '" + missing + "' not found"));
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(RastapplyTest, OnlyAPlainOutputFileIsRemoved)
{
    // A symbolic link given as the output is not deleted after a set-up
    // failure (nor would a device be: only plain files are removed).
    std::string in = WriteTiff("in.tif", {Shaped(3, 8, 1)});
    std::string link = Path("link.tif");
    std::filesystem::create_symlink("named.tif", link);
    RunResult r = Run({in, link});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
}

TEST_F(RastapplyTest, LaterPageFailureCommitsNothing)
{
    // A fatal error on a later page is a failed run: no output, not a
    // file holding the pages before it.
    std::vector<Page> pages = {tiffx::RgbPage(2, 2, 8), Shaped(3, 8, 1)};
    std::string in = WriteTiff("in.tif", pages);
    std::string out = Path("out.tif");
    RunResult r = Run({in, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// --- CIELab pages with any Lab profile --------------------------------------------------

// A Lab colour-space profile file: identity tables both ways.
icc::Bytes LabProfile()
{
    NodeFunction same = [](const std::vector<double> &in) { return in; };
    icc::ProfileBuilder b;
    b.Class("spac").Space("Lab ").Pcs("Lab ");
    b.Tag("desc", icc::DescBody("test lab"));
    b.Tag("wtpt", icc::XYZBody(0.9642, 1.0, 0.8249));
    b.Tag("A2B0", LutTag(3, 3, 2, same));
    b.Tag("B2A0", LutTag(3, 3, 2, same));
    return b.Build();
}

// sRGB of the Lab patches white, black and L* 50 gray: 255, 0 and 119
// (L* 50 is Y 0.1842, sRGB-encoded 0.4663).
const int kGrayPatchSRGB[3] = {255, 0, 119};

TEST_F(RastapplyTest, CieLab8ReadsSignedWithAnyLabProfile)
{
    // White (255, 0, 0), black, and L* 50 gray with a* = b* = 0, chunky, with
    // an alpha sample, and planar. Read unsigned, a* = b* = 0 would be -128.
    std::string lab = WriteProfile("lab.icc", LabProfile());
    Page chunky = tiffx::RgbPage(3, 1, 8);
    chunky.photometric = 8;
    chunky.samples = {255, 0, 0, 0, 0, 0, 128, 0, 0};
    Page planar = chunky;
    planar.planarConfig = 2;
    Page alpha = chunky;
    alpha.samplesPerPixel = 4;
    alpha.extraSamples = {2};
    alpha.samples = {255, 0, 0, 77, 0, 0, 0, 77, 128, 0, 0, 77};
    struct Row {
        const char *name;
        const Page *page;
        std::string profile;
    };
    const Row rows[] = {
        {"LabD65", &chunky, "-i*LabD65"}, {"Lab4", &chunky, "-i*Lab4"},
        {"file", &chunky, "-i" + lab},    {"planar", &planar, "-i" + lab},
        {"alpha", &alpha, "-i*LabD65"},   {"stockPlanar", &planar, "-i*Lab"},
    };
    for (const Row &row : rows) {
        // Relative colorimetric: the version 4 profile's perceptual intent
        // would lift black to the perceptual reference black.
        std::vector<Page> out = Convert({*row.page}, {"-t1", row.profile}, row.name);
        ASSERT_EQ(out.size(), 1u) << row.name;
        // The alpha sample is carried after the colour.
        const size_t stride = size_t(row.page->samplesPerPixel);
        ASSERT_EQ(out[0].samples.size(), 3 * stride) << row.name;
        for (size_t i = 0; i < 9; i++)
            EXPECT_NEAR(out[0].samples[i / 3 * stride + i % 3], kGrayPatchSRGB[i / 3], 1)
                << row.name << " " << i;
        if (stride == 4) {
            EXPECT_EQ(out[0].samples[3], 77);
        }
    }
}

TEST_F(RastapplyTest, CieLab8WritesSignedWithAnyLabProfile)
{
    // sRGB white, black and red into CIELab: white (100, 0, 0) within one
    // code, black 0; red (54.29, 80.80, 69.89) (Lindbloom; 2 for the grid).
    std::string lab = WriteProfile("lab.icc", LabProfile());
    Page p = tiffx::RgbPage(3, 1, 8);
    p.samples = {255, 255, 255, 0, 0, 0, 255, 0, 0};
    for (const std::string &profile : std::vector<std::string>{"-o*Lab4", "-o*LabD65", "-o" + lab}) {
        std::vector<Page> out =
            Convert({p}, {"-t1", profile}, "lab" + std::to_string(profile.size()));
        ASSERT_EQ(out.size(), 1u) << profile;
        EXPECT_EQ(out[0].photometric, 8) << profile;
        const uint16_t *s = out[0].samples.data();
        EXPECT_NEAR(s[0], 255, 1) << profile;
        EXPECT_NEAR(Signed(s[1]), 0, 1) << profile;
        EXPECT_NEAR(Signed(s[2]), 0, 1) << profile;
        EXPECT_NEAR(s[3], 0, 1) << profile;
        EXPECT_NEAR(Signed(s[4]), 0, 1) << profile;
        EXPECT_NEAR(Signed(s[5]), 0, 1) << profile;
        if (profile != "-o*LabD65") {  // D50 Lab: the published red
            EXPECT_NEAR(s[6], 54.29 * 2.55, 2) << profile;
            EXPECT_NEAR(Signed(s[7]), 80.80, 2) << profile;
            EXPECT_NEAR(Signed(s[8]), 69.89, 2) << profile;
        }
    }
}

// --- 16-bit CIELab ---------------------------------------------------------------------

// White, L* 50 gray, sRGB red (54.29, 80.80, 69.89) and black as 16-bit
// CIELab: L* 100 = 65535, a* and b* signed with 256 per unit.
Page CieLab16Page()
{
    Page p = tiffx::RgbPage(4, 1, 16);
    p.photometric = 8;
    auto ab = [](double v) { return uint16_t(int16_t(std::lround(v * 256))); };
    p.samples = {65535, 0,         0,         32768, 0, 0,
                 uint16_t(std::lround(54.29 * 655.35)), ab(80.80), ab(69.89),
                 0, 0, 0};
    return p;
}

TEST_F(RastapplyTest, CieLab16ReadsSigned)
{
    // sRGB: white 255, gray 119, red (255, 0, 0), black 0; 1 for rounding,
    // 2 on red, which lies on the gamut's edge; 10 there for the
    // precalculated grid, whose cells straddle the edge.
    const int expected[12] = {255, 255, 255, 119, 119, 119, 255, 0, 0, 0, 0, 0};
    for (const char *precalc : {"-c0", "-c1"}) {
        for (int planar : {1, 2}) {
            Page p = CieLab16Page();
            p.planarConfig = planar;
            std::vector<Page> out =
                Convert({p}, {precalc, "-i*Lab"}, std::string(precalc + 1) + std::to_string(planar));
            ASSERT_EQ(out.size(), 1u);
            for (size_t i = 0; i < 12; i++)
                EXPECT_NEAR(out[0].samples[i], expected[i],
                            i / 3 != 2 ? 1 : precalc[2] == '0' ? 2 : 10)
                    << precalc << " planar " << planar << " sample " << i;
        }
    }
}

TEST_F(RastapplyTest, CieLab16WritesSigned)
{
    // A CIELab page converted with -w stays CIELab: the same patches come
    // back through Lab -> Lab, from 8-bit CIELab too. 0.05 L* and 0.05 a*, b*
    // for the two 16-bit roundings and the grid.
    Page p = CieLab16Page();
    for (const char *precalc : {"-c0", "-c1"}) {
        std::vector<Page> out = Convert({p}, {precalc, "-w", "-i*Lab", "-o*Lab"}, precalc + 1);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].photometric, 8);
        EXPECT_EQ(out[0].bitsPerSample, 16);
        for (size_t i = 0; i < 12; i++) {
            double got = i % 3 ? int16_t(out[0].samples[i]) : out[0].samples[i];
            double want = i % 3 ? int16_t(p.samples[i]) : p.samples[i];
            EXPECT_NEAR(got, want, i % 3 ? 13 : 33) << precalc << " sample " << i;
        }
    }
    Page p8 = tiffx::RgbPage(2, 1, 8);
    p8.photometric = 8;
    p8.samples = {255, 0, 0, 0, 0, 0};
    std::vector<Page> wide = Convert({p8}, {"-w", "-i*Lab", "-o*Lab"}, "wide8");
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wide[0].photometric, 8);
    EXPECT_EQ(wide[0].bitsPerSample, 16);
    const int expected[6] = {65535, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < 6; i++)
        EXPECT_NEAR(i % 3 ? int16_t(wide[0].samples[i]) : wide[0].samples[i], expected[i], 33) << i;
}

// --- Tags of the output page --------------------------------------------------------------

TEST_F(RastapplyTest, SampleValueRangeFitsTheOutputSamples)
{
    struct Row {
        int bits;
        std::vector<std::string> options;
        int min, max;            // the input's tags
        int outMin, outMax;      // the output's
    };
    const Row rows[] = {
        {16, {}, 0, 65535, 0, 255},         // 16 -> 8 bits: the output's own range
        {16, {}, 1000, 60000, 0, 255},
        {8, {"-w"}, 0, 255, 0, 65535},      // 8 -> 16 bits
        {8, {}, 10, 200, 10, 200},          // same size: kept
        {16, {"-w"}, 0, 65535, 0, 65535},
    };
    int k = 0;
    for (const Row &row : rows) {
        Page p = tiffx::RgbPage(2, 2, row.bits);
        p.minSampleValue = row.min;
        p.maxSampleValue = row.max;
        std::vector<Page> out = Convert({p}, row.options, "range" + std::to_string(k++));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].minSampleValue, row.outMin) << k;
        EXPECT_EQ(out[0].maxSampleValue, row.outMax) << k;
    }
    std::vector<Page> none = Convert({tiffx::RgbPage(2, 2, 16)}, {}, "none");
    EXPECT_EQ(none[0].maxSampleValue, -1) << "no tag in, no tag out";
}

TEST_F(RastapplyTest, JpegPageKeepsItsQuality)
{
    // libtiff writes the same tables for the same quality, so the output's
    // JPEGTABLES must be those of a quality-90 page, whether the input's
    // tables are shared (JPEGTABLES) or stand in its first strip.
    Page ref90 = JpegPage();
    ref90.jpegQuality = 90;
    Page ref75 = JpegPage();
    std::vector<Page> refs;
    ASSERT_TRUE(tiffx::Read(WriteTiff("ref90.tif", {ref90}), &refs));
    const std::vector<uint8_t> tables90 = refs[0].jpegTables;
    ASSERT_TRUE(tiffx::Read(WriteTiff("ref75.tif", {ref75}), &refs));
    const std::vector<uint8_t> tables75 = refs[0].jpegTables;
    ASSERT_FALSE(tables90.empty());
    ASSERT_NE(tables90, tables75);

    Page inStrip = ref90;
    inStrip.jpegTablesMode = 0;
    for (const Page *p : {&ref90, &inStrip}) {
        std::string in = WriteTiff("q90.tif", {*p});
        std::string out = Path("q90_out.tif");
        RunResult r = Run({"-v", in, out});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, in + "(sRGB) -> " + out + "(sRGB) [perceptual] (JPEG quality 90)\n\n");
        std::vector<Page> got;
        ASSERT_TRUE(tiffx::Read(out, &got));
        EXPECT_EQ(got[0].compression, 7);
        EXPECT_EQ(got[0].jpegTables, tables90);
    }

    // Quality 30 (scale 166) and 10 (500, entries past a byte) come back too.
    for (int quality : {30, 10}) {
        Page p = JpegPage();
        p.jpegQuality = quality;
        std::string in = WriteTiff("q.tif", {p});
        RunResult r = Run({"-v", in, Path("q_out.tif")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(" (JPEG quality " + std::to_string(quality) + ")\n"),
                  std::string::npos)
            << r.out;
    }
}

// --- Pieces that cannot be read ---------------------------------------------------

// A little-endian 32 x 32 gray TIFF of four 16 x 16 tiles, written by hand
// so that its directory stands before the tile data; `keep` cuts the file.
std::vector<uint8_t> TiledGrayFile(size_t keep)
{
    std::vector<uint8_t> f;
    auto u16 = [&f](unsigned v) { f.push_back(uint8_t(v)); f.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    const uint32_t entries = 10, ifd = 8;
    const uint32_t offsets = ifd + 2 + entries * 12 + 4, counts = offsets + 16, data = counts + 16;
    u16(0x4949); u16(42); u32(ifd);
    u16(entries);
    auto entry = [&](unsigned tag, unsigned type, uint32_t count, uint32_t value) {
        u16(tag); u16(type); u32(count); u32(value);
    };
    entry(256, 3, 1, 32);          // ImageWidth
    entry(257, 3, 1, 32);          // ImageLength
    entry(258, 3, 1, 8);           // BitsPerSample
    entry(259, 3, 1, 1);           // Compression: none
    entry(262, 3, 1, 1);           // MinIsBlack
    entry(277, 3, 1, 1);           // SamplesPerPixel
    entry(322, 3, 1, 16);          // TileWidth
    entry(323, 3, 1, 16);          // TileLength
    entry(324, 4, 4, offsets);     // TileOffsets
    entry(325, 4, 4, counts);      // TileByteCounts
    u32(0);
    for (uint32_t t = 0; t < 4; t++)
        u32(data + t * 256);
    for (uint32_t t = 0; t < 4; t++)
        u32(256);
    for (uint32_t i = 0; i < 4 * 256; i++)
        f.push_back(uint8_t(i * 7));
    if (keep < f.size())
        f.resize(keep);
    return f;
}

TEST_F(RastapplyTest, TileCutByTheEndOfTheFileIsAReadError)
{
    const size_t whole = TiledGrayFile(SIZE_MAX).size();
    std::string good = Path("tiles.tif");
    ASSERT_TRUE(icc::WriteFile(good, TiledGrayFile(SIZE_MAX)));
    RunResult r = Run({"-i*Gray22", "-o*Gray22", good, Path("good_out.tif")});
    EXPECT_EQ(r.status, 0) << r.err;

    // Cut in the middle of the third tile: libtiff itself says nothing.
    std::string cut = Path("cut.tif");
    ASSERT_TRUE(icc::WriteFile(cut, TiledGrayFile(whole - 256 - 128)));
    std::string out = Path("cut_out.tif");
    r = Run({"-i*Gray22", "-o*Gray22", cut, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "\nError " + cut + ": Cannot read tile 2.\n");
    // The tiles before the cut were converted and written.
    std::vector<Page> got;
    tiffx::Read(out, &got);
    ASSERT_EQ(got.size(), 1u);
    std::vector<Page> ref;
    ASSERT_TRUE(tiffx::Read(Path("good_out.tif"), &ref));
    ASSERT_EQ(got[0].samples.size(), ref[0].samples.size());
    for (size_t y = 0; y < 16; y++)
        for (size_t x = 0; x < 32; x++)
            EXPECT_EQ(got[0].samples[y * 32 + x], ref[0].samples[y * 32 + x]) << x << "," << y;
}

// --- Lab pages through version 2 and version 4 Lab profiles ----------------------

// White, black and L* 50 gray in each TIFF Lab encoding.
struct LabPageCase {
    const char *name;
    int photometric;
    int bits;
    std::vector<uint16_t> samples;
};

const LabPageCase kLabPages[] = {
    {"CieLab8", 8, 8, {255, 0, 0, 0, 0, 0, 128, 0, 0}},
    {"CieLab16", 8, 16, {65535, 0, 0, 0, 0, 0, 32768, 0, 0}},
    {"IccLab8", 9, 8, {255, 128, 128, 0, 128, 128, 128, 128, 128}},
    {"IccLab16", 9, 16, {65280, 32768, 32768, 0, 32768, 32768, 32640, 32768, 32768}},
};

TEST_F(RastapplyTest, LabPagesReadTheSameThroughLabAndLab4)
{
    for (const LabPageCase &c : kLabPages) {
        for (int planar : {1, 2}) {
            Page p = tiffx::RgbPage(3, 1, c.bits);
            p.photometric = c.photometric;
            p.planarConfig = planar;
            p.samples = c.samples;
            const std::string tag = std::string(c.name) + std::to_string(planar);
            std::vector<Page> v2 = Convert({p}, {"-t1", "-i*Lab"}, tag + "v2");
            std::vector<Page> v4 = Convert({p}, {"-t1", "-i*Lab4"}, tag + "v4");
            ASSERT_EQ(v2.size(), 1u);
            ASSERT_EQ(v4.size(), 1u);
            for (size_t i = 0; i < 9; i++) {
                EXPECT_NEAR(v2[0].samples[i], kGrayPatchSRGB[i / 3], 1) << tag << " " << i;
                EXPECT_NEAR(v4[0].samples[i], v2[0].samples[i], 1) << tag << " " << i;
            }
        }
    }
}

TEST_F(RastapplyTest, LabPagesWriteTheSameThroughLabAndLab4)
{
    // sRGB white, black and red: 8 bits give CIELab, -w ICCLab.
    Page p = tiffx::RgbPage(3, 1, 8);
    p.samples = {255, 255, 255, 0, 0, 0, 255, 0, 0};
    auto ab8 = [](double v) { return uint16_t(uint8_t(int8_t(std::lround(v)))); };
    auto ab16 = [](double v) { return uint16_t(std::lround((v + 128) * 256)); };
    struct Row {
        const char *name;
        std::vector<std::string> options;
        int photometric;
        std::vector<uint16_t> expected;  // red: (54.29, 80.80, 69.89), Lindbloom
        std::vector<double> tolerance;
    };
    const Row rows[] = {
        {"8", {}, 8,
         {255, 0, 0, 0, 0, 0, uint16_t(std::lround(54.29 * 2.55)), ab8(80.80), ab8(69.89)},
         {1, 1, 1, 1, 1, 1, 1, 2, 2}},
        {"16", {"-w"}, 9,
         {65280, 32768, 32768, 0, 32768, 32768, uint16_t(std::lround(54.29 * 652.8)),
          ab16(80.80), ab16(69.89)},
         {40, 40, 40, 40, 40, 40, 200, 600, 600}},
    };
    for (const Row &row : rows) {
        std::vector<Page> got[2];
        const char *profiles[2] = {"-o*Lab", "-o*Lab4"};
        for (int v = 0; v < 2; v++) {
            std::vector<std::string> options = row.options;
            options.push_back("-t1");
            options.push_back(profiles[v]);
            got[v] = Convert({p}, options, std::string(row.name) + (profiles[v] + 3));
            ASSERT_EQ(got[v].size(), 1u);
            EXPECT_EQ(got[v][0].photometric, row.photometric);
            for (size_t i = 0; i < 9; i++)
                EXPECT_NEAR(got[v][0].samples[i], row.expected[i], row.tolerance[i])
                    << row.name << profiles[v] << " " << i;
        }
        // One code of the file's own encoding between the two profiles.
        const double code = row.options.empty() ? 1 : 256;
        for (size_t i = 0; i < 9; i++)
            EXPECT_NEAR(got[1][0].samples[i], got[0][0].samples[i], code) << row.name << " " << i;
    }
}

TEST_F(RastapplyTest, LabToLabThroughLab4KeepsThePixels)
{
    // CIELab in, CIELab out, with a version 4 profile on both sides.
    for (int bits : {8, 16}) {
        Page p = tiffx::RgbPage(4, 1, bits);
        p.photometric = 8;
        if (bits == 8)
            p.samples = {255, 0, 0, 128, 0, 0, 140, 50, 0xB0, 30, 0x90, 60};
        else
            p.samples = {65535, 0, 0, 32768, 0, 0, 35000, 12800, 0xB000, 8000, 0x9000, 15360};
        std::vector<std::string> options = {"-i*Lab4", "-o*Lab4"};
        if (bits == 16)
            options.push_back("-w");
        std::vector<Page> out = Convert({p}, options, "lab" + std::to_string(bits));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].photometric, 8);
        for (size_t i = 0; i < p.samples.size(); i++) {
            const int a = p.samples[i], b = out[0].samples[i];
            int d = std::abs(a - b);
            if (bits == 16 && i % 3 != 0)
                d = std::abs(int(int16_t(a)) - int(int16_t(b)));
            EXPECT_LE(d, bits == 8 ? 1 : 256) << bits << " " << i;
        }
    }
}

// --- Extra samples ---------------------------------------------------------------

struct ExtraCase {
    const char *name;
    uint16_t type;  // the ExtraSamples value: 0 unspecified, 1 associated, 2 unassociated
    int bits;
    int planar;
    bool wide;
};

class RastapplyExtra : public RastapplyTest, public ::testing::WithParamInterface<ExtraCase> {};

void PrintTo(const ExtraCase &c, std::ostream *os) { *os << c.name; }

TEST_P(RastapplyExtra, AlphaIsCarriedIntoTheSeparation)
{
    // RGBA through the link C = 1 - R, M = 1 - G, Y = 1 - B, K = 0. The
    // colours, before any premultiplication, and their alpha: opaque, half,
    // clear and a quarter.
    const ExtraCase &c = GetParam();
    const int colour[4][3] = {{200, 100, 50}, {200, 100, 50}, {200, 100, 50}, {10, 250, 128}};
    const int alpha[4] = {255, 128, 0, 64};
    const bool associated = c.type == 1;
    const int inTop = c.bits == 16 ? 65535 : 255;
    const int outTop = c.wide ? 65535 : 255;
    const double inScale = inTop / 255.0;
    Page p = tiffx::RgbPage(4, 1, c.bits);
    p.samplesPerPixel = 4;
    p.extraSamples = {c.type};
    p.planarConfig = c.planar;
    p.samples.clear();
    for (int i = 0; i < 4; i++) {
        const double a = alpha[i] / 255.0;
        for (int k = 0; k < 3; k++)
            p.samples.push_back(
                uint16_t(std::lround(colour[i][k] * inScale * (associated ? a : 1.0))));
        p.samples.push_back(uint16_t(std::lround(alpha[i] * inScale)));
    }
    std::string link = WriteProfile("link.icc", RgbToCmykLink());
    std::vector<std::string> options = {"-l", link};
    if (c.wide)
        options.push_back("-w");
    std::vector<Page> out = Convert({p}, options, c.name);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].photometric, 5);
    EXPECT_EQ(out[0].samplesPerPixel, 5);
    EXPECT_EQ(out[0].extraSamples, std::vector<uint16_t>{c.type});
    ASSERT_EQ(out[0].samples.size(), 20u);
    // A code of the input's depth, seen at the output's, plus the link's
    // rounding; an associated colour loses what premultiplying rounded off.
    const double code = std::max(1.0, double(outTop) / inTop) + outTop / 255.0;
    for (int i = 0; i < 4; i++) {
        const double a = alpha[i] / 255.0;
        for (int k = 0; k < 3; k++) {
            double ink = (255 - colour[i][k]) / 255.0 * outTop;
            if (associated)
                ink *= a;
            const double slack = associated && alpha[i] != 255 && alpha[i] != 0
                                     ? code + outTop / 255.0 * 255.0 / alpha[i]
                                     : code;
            EXPECT_NEAR(out[0].samples[size_t(5 * i + k)], ink, slack)
                << c.name << " pixel " << i << " ink " << k;
        }
        EXPECT_EQ(out[0].samples[size_t(5 * i + 3)], 0) << c.name << " pixel " << i;
        EXPECT_EQ(out[0].samples[size_t(5 * i + 4)], std::lround(alpha[i] * outTop / 255.0))
            << c.name << " alpha of pixel " << i;
    }
    if (associated) {
        // Clear stays clear: no ink under alpha 0.
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(out[0].samples[size_t(10 + k)], 0) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Types, RastapplyExtra,
    ::testing::Values(ExtraCase{"Unspecified8", 0, 8, 1, false},
                      ExtraCase{"Associated8", 1, 8, 1, false},
                      ExtraCase{"Unassociated8", 2, 8, 1, false},
                      ExtraCase{"Associated16", 1, 16, 1, false},
                      ExtraCase{"Unassociated16", 2, 16, 1, true},
                      ExtraCase{"Associated16Wide", 1, 16, 1, true},
                      ExtraCase{"Associated8Wide", 1, 8, 1, true},
                      ExtraCase{"AssociatedPlanar", 1, 8, 2, false},
                      ExtraCase{"UnassociatedPlanar16", 2, 16, 2, false}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

TEST_F(RastapplyTest, GrayWithAlphaKeepsItsAlpha)
{
    // MinIsBlack gray and alpha to Lab: the alpha follows L*, a* and b*.
    Page p = tiffx::GrayPage(3, 1, 8);
    p.samplesPerPixel = 2;
    p.extraSamples = {2};
    p.samples = {255, 7, 0, 200, 128, 255};
    std::vector<Page> out = Convert({p}, {"-i*Gray22", "-o*Lab"}, "graya");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].photometric, 8);
    EXPECT_EQ(out[0].samplesPerPixel, 4);
    EXPECT_EQ(out[0].extraSamples, std::vector<uint16_t>{2});
    ASSERT_EQ(out[0].samples.size(), 12u);
    EXPECT_NEAR(out[0].samples[0], 255, 1);
    EXPECT_EQ(out[0].samples[3], 7);
    EXPECT_EQ(out[0].samples[4], 0);
    EXPECT_EQ(out[0].samples[7], 200);
    EXPECT_EQ(out[0].samples[11], 255);
}

TEST_F(RastapplyTest, UnreadableDescriptionPrintsEmptyWithVerbose)
{
    // The embedded profile's desc tag points past its end: the profile
    // converts, and -v names it with empty texts instead of ending the run.
    icc::Bytes profile = ShaperProfile(true);
    const uint32_t count = uint32_t(profile[128]) << 24 | uint32_t(profile[129]) << 16 |
                           uint32_t(profile[130]) << 8 | profile[131];
    for (uint32_t i = 0; i < count; i++) {
        uint8_t *entry = profile.data() + 132 + 12 * i;
        if (std::string(reinterpret_cast<char *>(entry), 4) == "desc") {
            const uint32_t beyond = uint32_t(profile.size()) + 64;
            for (int k = 0; k < 4; k++)
                entry[4 + k] = uint8_t(beyond >> (24 - 8 * k));
        }
    }
    Page p = tiffx::RgbPage(1, 1, 8);
    p.samples = {255, 0, 0};
    p.iccProfile = profile;
    std::string in = WriteTiff("in.tif", {p});
    std::string out = Path("out.tif");
    RunResult quiet = Run({in, out});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    const std::vector<uint8_t> quietBytes = tiffx::ReadFileBytes(out);
    RunResult r = Run({"-v", in, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, in + "(sRGB) -> " + out + "(sRGB) [perceptual] (Embedded profile found)\n"
                     "Product name: \nDescription : \n\n");
    EXPECT_EQ(tiffx::ReadFileBytes(out), quietBytes);
}

} // namespace
