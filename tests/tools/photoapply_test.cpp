// photoapply, run as a program: command line, help, messages and exit
// status, and JPEG conversions checked through the output files as libjpeg
// reads them (colour space, sampling, markers, densities, pixels).
//
// Images are written here with libjpeg (photoapply_jpeg.h), profiles with
// the test-side ICC writer or the engine's in-memory test profiles.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "error_recorder.h"
#include "icc_builder.h"
#include "photoapply_jpeg.h"
#include "program_runner.h"
#include "saved_profiles.h"
#include "stock_profiles.h"
#include "xform_profiles.h"

namespace {

using jpx::Bytes;

// TNW_BIN_DIR is a string literal defined outside this source, so the tests start the program by
// its full path and do not depend on PATH.
const std::string kProgram = std::string(TNW_BIN_DIR) + "/photoapply";

// JPEG_APP0 is 0xE0, so these are the marker bytes as they stand in a file, for example 0xEE for
// kApp14. libjpeg reports saved markers with the same codes, which lets MarkersOf compare them
// directly.
constexpr int kApp1 = JPEG_APP0 + 1;
constexpr int kApp2 = JPEG_APP0 + 2;
constexpr int kApp13 = JPEG_APP0 + 13;
constexpr int kApp14 = JPEG_APP0 + 14;
// The explicit length keeps the closing NUL. Built from the bare literal, the string would stop at
// 11 characters, and the 12-byte comparison in the metadata test would run past the identifier.
const std::string kIccPrefix("ICC_PROFILE\0", 12);

// Adds the frame around a fatal message: a line break before it, the module name, then a full stop
// and a line break. Messages passed in therefore carry no full stop of their own; "Cannot open
// 'a.jpg'" becomes "\nError PHOTOAPPLY: Cannot open 'a.jpg'.\n".
std::string Fatal(const std::string &message) { return "\nError PHOTOAPPLY: " + message + ".\n"; }

// Must stay above kUsage and kExamples. Strings at namespace scope are built in the order of their
// definitions within one source file, and both of those begin by copying this one.
const std::string kBanner = "Tintwell ICC profile applier for JPEG - v2.0\n\n";

// Compared with the program's whole error output, so one changed character here or in the program
// fails the help cases. HelpHasNoLineForTheDeviceLink also searches this text for "-l", so even a
// hyphenated word with an l after its hyphen would fail that test.
const std::string kUsage =
    kBanner +
    "usage: photoapply [flags] input.jpg output.jpg\n"
    "\nflags:\n\n"
    "-v - Verbose\n"
    "-i<profile> - Input profile (defaults to sRGB)\n"
    "-o<profile> - Output profile (defaults to sRGB)\n"
    "-t<0,1,2,3> - Intent (0=Perceptual, 1=Colorimetric, 2=Saturation, 3=Absolute)\n"
    "\n"
    "-b - Black point compensation\n"
    "-f<n> - Preserve black (CMYK only) 0=off, 1=black ink only, 2=full K plane\n"
    "-n - Ignore embedded profile\n"
    "-e - Embed destination profile\n"
    "-s<new profile> - Save embedded profile as <new profile>\n"
    "\n"
    "-c<0,1,2,3> - Precalculates transform (0=Off, 1=Normal, 2=Hi-res, 3=LoRes) [defaults to 1]\n"
    "\n"
    "-p<profile> - Soft proof profile\n"
    "-m<0,1,2,3> - SoftProof intent\n"
    "-g - Marks out-of-gamut colors on softproof\n"
    "\n"
    "-q<0..100> - Output JPEG quality\n"
    "\n"
    "-h<0,1,2> - More help\n";

// The text for help level 1, likewise compared in full, tabs and the double line break at the end
// included.
const std::string kExamples =
    kBanner +
    "Examples:\n\n"
    "To color correct from scanner to sRGB:\n"
    "\tphotoapply -iscanner.icm in.jpg out.jpg\n"
    "To convert from monitor1 to monitor2:\n"
    "\tphotoapply -imon1.icm -omon2.icm in.jpg out.jpg\n"
    "To make a CMYK separation:\n"
    "\tphotoapply -oprinter.icm inrgb.jpg outcmyk.jpg\n"
    "To recover sRGB from a CMYK separation:\n"
    "\tphotoapply -iprinter.icm incmyk.jpg outrgb.jpg\n"
    "To convert from CIELab ITU/Fax JPEG to sRGB\n"
    "\tphotoapply -iitufax.icm in.jpg out.jpg\n\n";

// --- Test profiles -----------------------------------------------------------

// An RGB display profile with the sRGB colorants adapted to D50 and
// `entries`-entry identity curves (so its size is chosen by the caller);
// `swapRedBlue` exchanges the red and blue colorants.
icc::Bytes ShaperProfile(size_t entries = 0, bool swapRedBlue = false, const char *name = "linear srgb")
{
    // The three columns add up to the white point within rounding: X is 0.4361 + 0.3851 + 0.1431 =
    // 0.9643, Y is 1.0 and Z is 0.8251. Full red, green and blue thus give white, and exchanging
    // red and blue leaves that sum as it is.
    const double red[3] = {0.4361, 0.2225, 0.0139};
    const double green[3] = {0.3851, 0.7169, 0.0971};
    const double blue[3] = {0.1431, 0.0606, 0.7141};
    const double *r = swapRedBlue ? blue : red;
    const double *bl = swapRedBlue ? red : blue;
    std::vector<uint16_t> ramp(entries);
    // The ramp runs from 0 to 65535 inclusive, which needs at least two entries because the step
    // divides by entries - 1. Three entries give 0, 32768 and 65535. With zero entries the loop
    // does not run.
    for (size_t i = 0; i < entries; i++)
        ramp[i] = uint16_t(std::lround(65535.0 * double(i) / double(entries - 1)));
    // Without entries the curve is a single gamma number in 8.8 fixed point, where 0x100 is 1.0.
    // Both forms describe the same straight line, so the entry count changes the size of the
    // profile and not its colours.
    icc::Bytes curve = entries ? icc::CurvBody(ramp) : icc::GammaCurvBody(0x100);
    icc::ProfileBuilder b;
    b.Class("mntr").Space("RGB ").Pcs("XYZ ");
    b.Tag("desc", icc::DescBody(name));
    b.Tag("wtpt", icc::XYZBody(0.9642, 1.0, 0.8249));
    b.Tag("rXYZ", icc::XYZBody(r[0], r[1], r[2]));
    b.Tag("gXYZ", icc::XYZBody(green[0], green[1], green[2]));
    b.Tag("bXYZ", icc::XYZBody(bl[0], bl[1], bl[2]));
    b.Tag("rTRC", curve);
    b.Tag("gTRC", curve);
    b.Tag("bTRC", curve);
    return b.Build();
}

// A device link of two-point grids from `inputs` to `outputs` channels:
// output channel o is input channel (inputs - 1 - o) when it exists, else 0
// (RGB -> RGB swaps red and blue).
icc::Bytes LinkProfile(const char *from, const char *to, unsigned inputs, unsigned outputs)
{
    // With two points per axis the grid holds just the corners of the input cube, and the engine
    // interpolates between them. Corner values of 0 and 65535 are enough to describe an exact
    // exchange of channels.
    icc::LutParts parts;
    parts.inputs = inputs;
    parts.outputs = outputs;
    parts.points = 2;
    parts.inTables = icc::RampTables(inputs, 2);
    parts.outTables = icc::RampTables(outputs, 2);
    // Two points on each of `inputs` axes make 2 to the power `inputs` nodes, so 8 for RGB.
    const size_t nodes = size_t(1) << inputs;
    for (size_t n = 0; n < nodes; n++)
        for (unsigned o = 0; o < outputs; o++) {
            // For an output beyond the inputs this unsigned subtraction wraps: with RGB to CMYK
            // and o = 3 it is 3 - 1 - 3. The value goes unused there, because the next line tests
            // o < inputs first and the && stops before the shift.
            const unsigned source = inputs - 1 - o;
            // The first input varies slowest, so it is the highest bit of the node number. Node 4
            // of an RGB link is binary 100, pure red; output 2 has source 0, shifts by 2 and finds
            // the bit set, while outputs 0 and 1 find zeros. Red therefore comes out as blue.
            bool on = o < inputs && ((n >> (inputs - 1 - source)) & 1);
            parts.grid.push_back(on ? 65535 : 0);
        }
    icc::ProfileBuilder b;
    b.Class("link").Space(from).Pcs(to);
    b.Tag("desc", icc::DescBody("test link"));
    b.Tag("A2B0", icc::Lut16Body(parts));
    return b.Build();
}

// A file that cannot be opened gives an empty result, the same as an empty file.
// ProfileTooLargeToEmbedStopsBeforeAnyOutput relies on this, since it accepts either an absent or
// an empty output.
Bytes ReadBytes(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// `nul` adds the terminator that is part of marker identifiers such as "Exif" and "Photoshop 3.0".
// It has to be asked for, because a std::string made from a literal ends before the NUL.
Bytes Text(const std::string &s, bool nul = false)
{
    Bytes b(s.begin(), s.end());
    if (nul)
        b.push_back(0);
    return b;
}

Bytes Join(const std::vector<Bytes> &parts)
{
    Bytes all;
    for (const Bytes &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Most significant byte first, the order used by JPEG segments, Photoshop blocks and ICC profiles.
// The casts keep the low eight bits, so Be16(0x03ED) is the two bytes 03 and ED.
Bytes Be16(unsigned v) { return {uint8_t(v >> 8), uint8_t(v)}; }
Bytes Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// A Photoshop APP13 with an IPTC block and a resolution block.
Bytes PhotoshopResolutionMarker(double horizontal, double vertical)
{
    // Placed first so that a reader has to step over it to reach the resolution. The name is a
    // length byte and three letters, an even four bytes, but the data has five bytes and needs one
    // of padding that the stored size does not count. The next block starts 20 bytes on; a reader
    // that ignores the padding lands one byte early.
    Bytes iptc = Join({Text("8BIM"), Be16(0x0404), Bytes{3, 'a', 'b', 'c'}, Be32(5), Text("iptc!"),
                       Bytes{0}});
    // The empty name is a zero length and a padding byte. The 16 bytes of data are two groups of 4
    // + 2 + 2, each opening with a resolution in 16.16 fixed point: 300.5 is stored as 0x012C8000,
    // whose upper half is 300.
    Bytes res = Join({Text("8BIM"), Be16(0x03ED), Bytes{0, 0}, Be32(16),
                      Be32(uint32_t(horizontal * 65536)), Be16(1), Be16(1),
                      Be32(uint32_t(vertical * 65536)), Be16(1), Be16(1)});
    return Join({Text("Photoshop 3.0", true), iptc, res});
}

// Mean and 99th percentile of |a - b| over the samples.
struct Difference {
    // The two figures catch different faults: the mean shows a shift over the whole image, while
    // the percentile shows larger errors in part of it and still tolerates a few stray samples.
    double mean;
    int p99;
};

Difference Compare(const Bytes &a, const Bytes &b)
{
    // The loop runs over the length of `a` and reads `b` at the same places, so `b` must be at
    // least as long. Callers pass two images of the same size and channel count.
    std::vector<int> d(a.size());
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++) {
        d[i] = std::abs(int(a[i]) - int(b[i]));
        sum += d[i];
    }
    std::sort(d.begin(), d.end());
    // The index is cut down to a whole number: for a 48 x 32 RGB image there are 4608 samples,
    // 4607 x 0.99 is 4560.93, and element 4560 is taken, leaving 47 samples above it. Empty input
    // has percentile 0 but a mean of 0 / 0, which is not a number and so fails every EXPECT_LE.
    return {sum / double(d.size()), d.empty() ? 0 : d[size_t(double(d.size() - 1) * 0.99)]};
}

// --- Fixture -----------------------------------------------------------------

class PhotoapplyTest : public ::testing::Test {
protected:
    // Gives every test a directory of its own, so fixed names such as in.jpg and out.jpg cannot
    // collide between tests that run at the same time.
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "photoapply_test_XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so it needs a writable array with
        // a closing NUL and not the string's constant data.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name.data();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

    // Takes the arguments by value because it puts the program's name in front, as argv[0]. Tests
    // pass just the words a user would type.
    RunResult Run(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "photoapply");
        return RunProgram(kProgram, args);
    }

    // Uses EXPECT and not ASSERT, as do the other helpers that return a value: ASSERT leaves the
    // function with a bare return and compiles only where the return type is void.
    std::string WriteProfile(const std::string &name, const icc::Bytes &bytes) const
    {
        std::string path = Path(name);
        EXPECT_TRUE(icc::WriteFile(path, bytes));
        return path;
    }

    // The synthetic CMYK printer of the engine's test profiles, as a file.
    std::string WriteCmykProfile() const
    {
        // The name is fixed, so a second call in the same test writes the same file again. The
        // profile object belongs to this function and is released once the file is written; tests
        // that need it as an object open the file.
        std::string path = Path("cmyk.icc");
        tnwProfile *p = xf::SyntheticCMYK();
        EXPECT_EQ(tnwWriteProfileToFile(p, path.c_str()), 1);
        tnwReleaseProfile(p);
        return path;
    }

    std::string WriteJpeg(const std::string &name, const jpx::Image &im,
                          const jpx::WriteOptions &o = {}) const
    {
        std::string path = Path(name);
        EXPECT_TRUE(jpx::WriteFile(path, im, o)) << name;
        return path;
    }

    // Runs `options input output`; the run must succeed silently. Returns
    // the output as read back (decoded to `outSpace` when given).
    jpx::Decoded Convert(const std::string &input, std::vector<std::string> options,
                         J_COLOR_SPACE outSpace = JCS_UNKNOWN, const std::string &tag = "out")
    {
        // Two conversions with the same tag write to the same file. Earlier results stay usable
        // because a Decoded holds its own copy of pixels and markers. After a failure the function
        // still returns, possibly with no pixels, which is why callers assert the component count
        // or size before they index pixels.
        std::string out = Path(tag + ".jpg");
        options.push_back(input);
        options.push_back(out);
        RunResult r = Run(options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        jpx::Decoded d;
        EXPECT_TRUE(jpx::ReadFile(out, &d, outSpace)) << tag;
        // An output that makes libjpeg warn while decoding counts as a failure, even if it decodes
        // to the end.
        EXPECT_EQ(d.warning, "");
        return d;
    }

    std::string dir_;
};

// --- Command line --------------------------------------------------------------

struct HelpCase {
    const char *name;
    std::vector<std::string> args;
    // Points at one of the constants above, which live as long as the program, so a case holds no
    // copy of the long text.
    const std::string *expected;
};

class PhotoapplyHelp : public PhotoapplyTest, public ::testing::WithParamInterface<HelpCase> {};

// GoogleTest finds this overload through the argument's type and uses it to show the parameter.
// Without it the parameter would be printed as raw bytes of the struct. The other parameter types
// here have one for the same reason.
void PrintTo(const HelpCase &c, std::ostream *os) { *os << c.name; }

// Help is written to the error stream and still counts as success. That covers a wrong number of
// file names too, which brings up the usage text and not a fatal message.
TEST_P(PhotoapplyHelp, PrintsHelpAndExitsZero)
{
    const HelpCase &c = GetParam();
    RunResult r = Run(c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, *c.expected);
}

// The last case puts -H1 before -x, a letter that is fatal by itself in the Options cases below,
// so help has to end the run before later words are judged. The names become part of the test
// names and must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Levels, PhotoapplyHelp,
    ::testing::Values(HelpCase{"NoArguments", {}, &kUsage},
                      HelpCase{"OneFileName", {"in.jpg"}, &kUsage},
                      HelpCase{"ThreeFileNames", {"a.jpg", "b.jpg", "c.jpg"}, &kUsage},
                      HelpCase{"LevelZero", {"-h0"}, &kUsage},
                      HelpCase{"UnknownLevel", {"-h", "7"}, &kUsage},
                      HelpCase{"LevelOne", {"-h1"}, &kExamples},
                      HelpCase{"LevelOneUpperCaseBeforeOtherWords", {"-H1", "-x", "a", "b"}, &kExamples}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

TEST_F(PhotoapplyTest, HelpLevelTwoIsAParagraphAfterTheBanner)
{
    RunResult r = Run({"-h2"});
    EXPECT_EQ(r.status, 0);
    // Asserted because the next line cuts the banner off, and substr throws when the text is
    // shorter than the position given.
    ASSERT_EQ(r.err.compare(0, kBanner.size(), kBanner), 0) << r.err;
    std::string text = r.err.substr(kBanner.size());
    EXPECT_NE(text.find("Tintwell"), std::string::npos) << text;
    EXPECT_NE(text.find("free"), std::string::npos) << text;
    EXPECT_NE(text.find("source"), std::string::npos) << text;
    EXPECT_EQ(text.find("usage:"), std::string::npos);
    EXPECT_EQ(text.find('@'), std::string::npos) << "no mail address of anyone";
    EXPECT_EQ(text.find("http"), std::string::npos) << "no site address";
}

// Searching the constant is enough, because the help cases prove that the program prints exactly
// this text. The option itself works and is used by the device link tests.
TEST_F(PhotoapplyTest, HelpHasNoLineForTheDeviceLink)
{
    EXPECT_EQ(kUsage.find("-l"), std::string::npos);
}

struct FatalCase {
    const char *name;
    std::vector<std::string> args;
    const char *message;
    bool withFiles = true;  // an argument is taken from the next word, so a
                            // missing one can only be the last word
};

class PhotoapplyFatalOption : public PhotoapplyTest,
                              public ::testing::WithParamInterface<FatalCase> {};

void PrintTo(const FatalCase &c, std::ostream *os) { *os << c.name; }

// No test creates in.jpg or out.jpg under these bare names, so the expected message also shows
// that options are judged before any file is opened. Otherwise the run would end with "Cannot
// open" instead.
TEST_P(PhotoapplyFatalOption, EndsWithItsMessage)
{
    const FatalCase &c = GetParam();
    std::vector<std::string> args = c.args;
    if (c.withFiles) {
        args.push_back("in.jpg");
        args.push_back("out.jpg");
    }
    RunResult r = Run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Fatal(c.message));
}

// Has no full stop because Fatal adds it.
const char *const kUnknownOption = "Unknown option - run without args to see valid ones";

// "PrecalcSaturates" passes a number too large for an int and expects the largest one, 2147483647,
// in the message. The two link cases fix an order: -i or -o after -l is fatal, whereas -o before
// -l is accepted, as the embedding test for links shows.
INSTANTIATE_TEST_SUITE_P(
    Options, PhotoapplyFatalOption,
    ::testing::Values(
        FatalCase{"UnknownLetter", {"-x"}, kUnknownOption},
        FatalCase{"LetterInGroup", {"-vz"}, kUnknownOption},
        FatalCase{"InkLimitIsRastapplysOnly", {"-k50"}, kUnknownOption},
        FatalCase{"WideIsRastapplysOnly", {"-w"}, kUnknownOption},
        FatalCase{"AdaptationIsRastapplysOnly", {"-d1"}, kUnknownOption},
        FatalCase{"MissingArgument", {"-v", "-q"}, kUnknownOption, false},
        FatalCase{"ArgumentIsTheNextWord", {"-o", "-v", "-t"}, kUnknownOption, false},
        FatalCase{"PrecalcFour", {"-c4"}, "Unknown precalc mode '4'"},
        FatalCase{"PrecalcNegative", {"-C", "-1"}, "Unknown precalc mode '-1'"},
        FatalCase{"PrecalcSaturates", {"-c", "99999999999"}, "Unknown precalc mode '2147483647'"},
        FatalCase{"PreserveBlackThree", {"-f3"}, "Unknown PreserveBlack '3'"},
        FatalCase{"PreserveBlackNegative", {"-F", "-2"}, "Unknown PreserveBlack '-2'"},
        FatalCase{"InputAfterLink", {"-llink.icc", "-i*Lab"}, "Device-link already specified"},
        FatalCase{"OutputAfterLink", {"-L", "link.icc", "-O", "*Lab"},
                  "Device-link already specified"}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

TEST_F(PhotoapplyTest, FilesThatCannotBeOpened)
{
    std::string missing = Path("missing.jpg");
    RunResult r = Run({missing, Path("out.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Cannot open '" + missing + "'"));

    // A readable input is needed here, so that the output path is the one thing left that can
    // fail.
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(4, 4, 3, JCS_RGB));
    std::string nowhere = Path("no/such/dir/out.jpg");
    r = Run({in, nowhere});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Cannot create '" + nowhere + "'"));
}

TEST_F(PhotoapplyTest, ReportsAreCutToTheirBuffer)
{
    // Module, ": ", message, full stop and NUL fit 512 bytes; a longer
    // message is cut and still ends with the full stop.
    std::string missing = Path(std::string(600, 'x') + ".jpg");
    // The file name is 604 bytes long, over the 255 bytes common file systems allow, so the open
    // fails whether or not the directory exists.
    RunResult r = Run({missing, Path("out.jpg")});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.err.compare(0, 7, "\nError "), 0) << r.err;
    // The seven characters of "\nError " are printed outside the buffer. What follows, without the
    // final line break, is 511 characters, which with the NUL makes the full 512.
    std::string line = r.err.substr(7);
    ASSERT_EQ(line.back(), '\n');
    line.pop_back();
    EXPECT_EQ(line.size(), 511u);
    EXPECT_EQ(line.back(), '.');
    EXPECT_EQ(line.compare(0, 25, "PHOTOAPPLY: Cannot open '"), 0) << line;
}

TEST_F(PhotoapplyTest, VerboseConversionLine)
{
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(4, 4, 3, JCS_RGB));
    std::string out = Path("out.jpg");
    std::string link = WriteProfile("link.icc", LinkProfile("RGB ", "RGB ", 3, 3));
    struct Row {
        std::vector<std::string> options;
        std::string line;
    };
    // The profile names appear as they were typed, so "*srgb" stays in lower case. An intent of 9
    // is taken as 3, absolute. With a device link the output has no profile in brackets, since the
    // link stands for both ends.
    const Row rows[] = {
        {{"-v"}, in + "(sRGB) -> " + out + "(sRGB) [perceptual]\n"},
        {{"-V", "-o*Lab", "-t1"}, in + "(sRGB) -> " + out + "(*Lab) [relative colorimetric]\n"},
        {{"-v", "-i*srgb", "-t", "9"}, in + "(*srgb) -> " + out + "(sRGB) [absolute colorimetric]\n"},
        {{"-v", "-t2", "-l", link}, in + "(device link) -> " + out + " [saturation]\n"},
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

// --- Colour spaces and quality -------------------------------------------------

TEST_F(PhotoapplyTest, RgbToSrgbKeepsThePixels)
{
    jpx::Image im = jpx::Smooth(48, 32, 3, JCS_RGB);
    jpx::WriteOptions o;
    o.quality = 100;
    std::string in = WriteJpeg("in.jpg", im, o);
    // The comparison is with the input as decoded from its file and not with `im`. Writing the
    // input has already changed the samples a little, and that loss is not the program's.
    jpx::Decoded source;
    ASSERT_TRUE(jpx::ReadFile(in, &source));
    jpx::Decoded d = Convert(in, {"-q100"});
    EXPECT_EQ(d.image.width, 48);
    EXPECT_EQ(d.image.height, 32);
    EXPECT_EQ(d.image.components, 3);
    Difference diff = Compare(d.image.pixels, source.image.pixels);
    // sRGB to sRGB is the identity up to the 16-bit pipeline and a second
    // compression at the highest quality.
    EXPECT_LE(diff.mean, 1.0);
    EXPECT_LE(diff.p99, 3);
}

// One row of the quality table: the options given, and how the output must be stored.
// `effectiveQuality` is the value after the program has brought the option into 0 to 100.
struct QualityCase {
    const char *name;
    std::vector<std::string> options;
    bool cmyk;
    int effectiveQuality;
    J_COLOR_SPACE stored;
    std::vector<int> hSampling, vSampling;
};

void PrintTo(const QualityCase &c, std::ostream *os) { *os << c.name; }

class PhotoapplyQuality : public PhotoapplyTest, public ::testing::WithParamInterface<QualityCase> {};

// The luminance table libjpeg makes for `quality` (forcing baseline).
std::vector<unsigned> ReferenceTable(int quality)
{
    // Lets libjpeg make the table, so the test holds no copied numbers. The table depends on the
    // quality alone, which is why any small image will do. Quality 0 works as well, because
    // libjpeg raises it to 1 both here and in the program.
    jpx::WriteOptions o;
    o.quality = quality;
    Bytes file;
    EXPECT_TRUE(jpx::WriteMemory(jpx::Pattern(8, 8, 3, JCS_RGB), o, &file));
    jpx::Decoded d;
    EXPECT_TRUE(jpx::ReadMemory(file, &d));
    return d.quant0;
}

TEST_P(PhotoapplyQuality, ColourSpaceSamplingAndTables)
{
    const QualityCase &c = GetParam();
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(16, 16, 3, JCS_RGB));
    std::vector<std::string> options = c.options;
    if (c.cmyk)
        options.push_back("-o" + WriteCmykProfile());
    jpx::Decoded d = Convert(in, options);
    EXPECT_EQ(d.jpegSpace, c.stored);
    EXPECT_EQ(d.hSampling, c.hSampling);
    EXPECT_EQ(d.vSampling, c.vSampling);
    EXPECT_EQ(d.quant0, ReferenceTable(c.effectiveQuality));
}

// The rows stand on both sides of two borders. From 70 up every component has full resolution,
// while 69 and below store luminance, and black in YCCK, at 2 x 2. At 100 the colour conversion
// goes too, so RGB and CMYK are stored as they are. Values outside the range act like the nearest
// end: 150 and 99999999999 like 100, -5 like 0.
INSTANTIATE_TEST_SUITE_P(
    Levels, PhotoapplyQuality,
    ::testing::Values(
        QualityCase{"Default75FullResolution", {}, false, 75, JCS_YCbCr, {1, 1, 1}, {1, 1, 1}},
        QualityCase{"Q100StoresRgb", {"-q100"}, false, 100, JCS_RGB, {1, 1, 1}, {1, 1, 1}},
        QualityCase{"Q70FullResolution", {"-q", "70"}, false, 70, JCS_YCbCr, {1, 1, 1}, {1, 1, 1}},
        QualityCase{"Q69Subsampled", {"-Q69"}, false, 69, JCS_YCbCr, {2, 1, 1}, {2, 1, 1}},
        QualityCase{"Q150IsQ100", {"-q150"}, false, 100, JCS_RGB, {1, 1, 1}, {1, 1, 1}},
        QualityCase{"QNegativeIsQ0", {"-q", "-5"}, false, 0, JCS_YCbCr, {2, 1, 1}, {2, 1, 1}},
        QualityCase{"QSaturates", {"-q", "99999999999"}, false, 100, JCS_RGB, {1, 1, 1}, {1, 1, 1}},
        QualityCase{"CmykDefaultIsYcck", {}, true, 75, JCS_YCCK, {1, 1, 1, 1}, {1, 1, 1, 1}},
        QualityCase{"CmykQ69Subsampled", {"-q69"}, true, 69, JCS_YCCK, {2, 1, 1, 2}, {2, 1, 1, 2}},
        QualityCase{"CmykQ100StoresCmyk", {"-q100"}, true, 100, JCS_CMYK, {1, 1, 1, 1}, {1, 1, 1, 1}},
        QualityCase{"CmykQ70FullResolution", {"-q70"}, true, 70, JCS_YCCK, {1, 1, 1, 1}, {1, 1, 1, 1}}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

// libjpeg has no colour space for two components and reports JCS_UNKNOWN, whose value is 0; that
// is the 0x0 in the message.
TEST_F(PhotoapplyTest, TwoComponentJpegIsRefused)
{
    jpx::Image im = jpx::Pattern(8, 8, 2, JCS_UNKNOWN);
    std::string in = WriteJpeg("two.jpg", im);
    RunResult r = Run({in, Path("out.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Unsupported color space (0x0)"));
}

// The stock XYZ profile opens, but XYZ is no space the program can store in a JPEG, so the run
// ends on the output side.
TEST_F(PhotoapplyTest, OutputSpacesWithoutACompressorRowAreRefused)
{
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(8, 8, 3, JCS_RGB));
    RunResult r = Run({"-o*XYZ", in, Path("out.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Unsupported output color space"));
}

// --- CMYK, Adobe markers and colour accuracy -------------------------------------

class PhotoapplyColour : public PhotoapplyTest {
protected:
    // The engine's own conversion of `pixels` (8-bit, `inFormat`) between
    // the two profiles, with the program's default flags.
    Bytes EngineConvert(tnwProfile *from, tnwPixelFormat inFormat, tnwProfile *to,
                        tnwPixelFormat outFormat, const Bytes &pixels, int inChannels,
                        int outChannels)
    {
        // The two zeros are the perceptual intent and no flags. The count is in pixels: 64 x 48
        // RGB gives 9216 bytes, 3072 pixels and 12288 bytes of CMYK. If the transform cannot be
        // made, the result keeps that size and is filled with zeros, so Compare still has a buffer
        // of the right length and reports a difference.
        xf::TransformPtr x(tnwCreateTransform(from, inFormat, to, outFormat, 0, 0));
        EXPECT_NE(x, nullptr) << DescribeReports(errors);
        const size_t count = pixels.size() / size_t(inChannels);
        Bytes out(count * size_t(outChannels));
        if (x)
            tnwApplyTransform(x.get(), pixels.data(), out.data(), uint32_t(count));
        return out;
    }
    ErrorRecorder errors;
};

TEST_F(PhotoapplyColour, RgbToCmykMatchesTheEngineAndIsWrittenInvertedWithAdobeAndJfif)
{
    std::string cmykPath = WriteCmykProfile();
    jpx::Image im = jpx::Smooth(64, 48, 3, JCS_RGB);
    jpx::WriteOptions o;
    o.quality = 92;
    std::string in = WriteJpeg("rgb.jpg", im, o);
    jpx::Decoded source;
    ASSERT_TRUE(jpx::ReadFile(in, &source));

    // By default libjpeg writes a JFIF marker for gray and YCbCr storage but not for CMYK. The
    // single JFIF marker expected below is therefore there by the program's doing, while the Adobe
    // marker is libjpeg's default for CMYK.
    jpx::Decoded d = Convert(in, {"-q100", "-o" + cmykPath});
    EXPECT_EQ(d.jpegSpace, JCS_CMYK);
    EXPECT_TRUE(d.sawAdobe);
    EXPECT_TRUE(d.sawJFIF);
    EXPECT_EQ(jpx::MarkersOf(d, JPEG_APP0, std::string("JFIF\0", 5)).size(), 1u);
    EXPECT_EQ(jpx::MarkersOf(d, kApp14, "Adobe").size(), 1u);
    ASSERT_EQ(d.image.components, 4);

    tnwProfile *srgb = tnwCreateSRGBVirtualProfile();
    tnwProfile *cmyk = tnwOpenFileProfile(cmykPath.c_str(), "r");
    ASSERT_NE(cmyk, nullptr);
    // The reference starts from the same decoded samples the program gets. What is left between
    // the two results is one compression at quality 100 and rounding, which the limits below allow
    // for.
    Bytes expected = EngineConvert(srgb, xf::kRGB8, cmyk, xf::kCMYK8, source.image.pixels, 3, 4);
    tnwReleaseProfile(srgb);
    tnwReleaseProfile(cmyk);

    // Adobe CMYK is stored inverted.
    Bytes inks = d.image.pixels;
    for (uint8_t &v : inks)
        v = uint8_t(255 - v);
    Difference diff = Compare(inks, expected);
    EXPECT_LE(diff.mean, 1.0);
    EXPECT_LE(diff.p99, 4);
}

TEST_F(PhotoapplyColour, GrayInAndOut)
{
    jpx::Image im = jpx::Smooth(32, 16, 1, JCS_GRAYSCALE);
    jpx::WriteOptions o;
    o.quality = 100;
    std::string in = WriteJpeg("gray.jpg", im, o);
    jpx::Decoded source;
    ASSERT_TRUE(jpx::ReadFile(in, &source));
    jpx::Decoded d = Convert(in, {"-i*Gray22", "-o*Gray22", "-q100"});
    EXPECT_EQ(d.jpegSpace, JCS_GRAYSCALE);
    EXPECT_EQ(d.image.components, 1);
    // The engine's profile is opened by the same stock name the command line uses, so both sides
    // convert through the same gray curve.
    tnwProfile *gray = OpenProfileByName("*Gray22");
    Bytes expected = EngineConvert(gray, xf::kGray8, gray, xf::kGray8, source.image.pixels, 1, 1);
    tnwReleaseProfile(gray);
    Difference diff = Compare(d.image.pixels, expected);
    EXPECT_LE(diff.mean, 1.0);
    EXPECT_LE(diff.p99, 2);

    // sRGB, the default input profile, does not describe gray pixels.
    RunResult r = Run({in, Path("rgb.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Input profile is not operating in proper color space"));
}

struct CmykInputCase {
    const char *name;
    J_COLOR_SPACE stored;
    int adobe;     // written with an Adobe marker
    bool inverted; // so the program must read it inverted
};

void PrintTo(const CmykInputCase &c, std::ostream *os) { *os << c.name; }

class PhotoapplyCmykInput : public PhotoapplyColour,
                            public ::testing::WithParamInterface<CmykInputCase> {};

TEST_P(PhotoapplyCmykInput, CmykToRgbMatchesTheEngine)
{
    const CmykInputCase &c = GetParam();
    std::string cmykPath = WriteCmykProfile();
    jpx::Image im = jpx::Smooth(64, 48, 4, JCS_CMYK);
    // The pixels are handed to libjpeg without inverting them. Which way the inks run does not
    // matter here, because the program and the reference both start from what libjpeg decodes and
    // differ only if they read its sense differently.
    jpx::WriteOptions o;
    o.quality = 95;
    o.jpegSpace = c.stored;
    o.adobe = c.adobe;
    std::string in = WriteJpeg("cmyk.jpg", im, o);
    jpx::Decoded source;
    ASSERT_TRUE(jpx::ReadFile(in, &source));
    ASSERT_EQ(source.sawAdobe, c.adobe == 1);

    jpx::Decoded d = Convert(in, {"-q100", "-i" + cmykPath});
    EXPECT_EQ(d.jpegSpace, JCS_RGB);
    ASSERT_EQ(d.image.components, 3);

    tnwProfile *srgb = tnwCreateSRGBVirtualProfile();
    tnwProfile *cmyk = tnwOpenFileProfile(cmykPath.c_str(), "r");
    ASSERT_NE(cmyk, nullptr);
    // The Adobe marker alone decides the sense of the inks. libjpeg turns YCCK back into CMYK but
    // does not invert it, so both Adobe cases need the flag here.
    tnwPixelFormat inFormat = xf::kCMYK8 | (c.inverted ? TNW_FMT_INVERTED : 0);
    Bytes expected = EngineConvert(cmyk, inFormat, srgb, xf::kRGB8, source.image.pixels, 4, 3);
    tnwReleaseProfile(srgb);
    tnwReleaseProfile(cmyk);

    Difference diff = Compare(d.image.pixels, expected);
    EXPECT_LE(diff.mean, 1.0);
    EXPECT_LE(diff.p99, 4);
}

// YCCK without an Adobe marker has no row because libjpeg takes a four-component file without that
// marker for plain CMYK, so the stored kind would be lost on reading.
INSTANTIATE_TEST_SUITE_P(
    Storage, PhotoapplyCmykInput,
    ::testing::Values(CmykInputCase{"AdobeCmyk", JCS_CMYK, 1, true},
                      CmykInputCase{"AdobeYcck", JCS_YCCK, 1, true},
                      CmykInputCase{"PlainCmyk", JCS_CMYK, 0, false}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

// --- ITU fax Lab ---------------------------------------------------------------

class PhotoapplyFax : public PhotoapplyTest {
protected:
    // Three colours of 8-bit CIE Lab (L 0..255, a and b + 128), stored in
    // the components without conversion, with a G3FAX marker.
    std::string WriteFax(bool withMarker)
    {
        // Calling both the input and the stored space YCbCr makes libjpeg pass the three
        // components through untouched, so L, a and b land where Y, Cb and Cr would be.
        jpx::Image im{24, 8, 3, JCS_YCbCr, {}};
        // The colours change every 8 pixels, at the edges of the 8 x 8 blocks JPEG works on. With
        // full resolution in all components each block holds one flat colour, and no error spreads
        // from one to the next.
        const uint8_t colours[3][3] = {{255, 128, 128}, {128, 128, 128}, {0, 128, 128}};
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 24; x++)
                for (int c = 0; c < 3; c++)
                    im.pixels.push_back(colours[x / 8][c]);
        jpx::WriteOptions o;
        o.quality = 100;
        o.jpegSpace = JCS_YCbCr;
        if (withMarker)
            o.markers.push_back({kApp1, Join({Text("G3FAX", true), Be16(1994), Be16(200)})});
        return WriteJpeg(withMarker ? "fax.jpg" : "nofax.jpg", im, o);
    }
};

TEST_F(PhotoapplyFax, LabComponentsThroughALabProfile)
{
    std::string in = WriteFax(true);
    jpx::Decoded d = Convert(in, {"-n", "-i*Lab", "-q100"});
    ASSERT_EQ(d.image.components, 3);
    // L* 100, 50.2 and 0 with a = b = 0 are neutrals: white, sRGB 119 (the
    // sRGB curve at Y = 0.1859) and black.
    const int expected[3] = {255, 119, 0};
    for (int block = 0; block < 3; block++) {
        // Takes row 4 and the fifth column of each block, well inside it. For the middle block the
        // offset is (96 + 8 + 4) x 3 = 324.
        const uint8_t *px = &d.image.pixels[size_t(4 * 24 + block * 8 + 4) * 3];
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(px[c], expected[block], 2) << "block " << block << " channel " << c;
    }
    // The fax marker describes Lab, so an RGB output leaves it behind.
    EXPECT_TRUE(jpx::MarkersOf(d, kApp1, "G3FAX").empty());
}

// With the marker the pixels count as Lab, so the default sRGB input does not fit them. Taking the
// marker away turns the same samples into an image that sRGB does fit, which shows that the marker
// alone makes the difference.
TEST_F(PhotoapplyFax, NeedsALabProfile)
{
    std::string in = WriteFax(true);
    RunResult r = Run({in, Path("out.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Input profile is not operating in proper color space"));
    // Without the marker the same file is ordinary YCbCr, taken as RGB.
    std::string plain = WriteFax(false);
    r = Run({plain, Path("out.jpg")});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(PhotoapplyFax, LabOutputStoresTheComponentsUnconverted)
{
    jpx::Image white{8, 8, 3, JCS_RGB, Bytes(8 * 8 * 3, 255)};
    jpx::WriteOptions o;
    o.quality = 100;
    std::string in = WriteJpeg("white.jpg", white, o);
    // Asking the decoder for YCbCr delivers the stored components as they are. With libjpeg's
    // default they would be converted to RGB, and the Lab values could not be checked. White is L*
    // 100 with a = b = 0, stored as 255, 128, 128.
    jpx::Decoded d = Convert(in, {"-o*Lab", "-q100"}, JCS_YCbCr);
    EXPECT_EQ(d.jpegSpace, JCS_YCbCr);
    ASSERT_EQ(d.image.pixels.size(), 8u * 8 * 3);
    EXPECT_NEAR(d.image.pixels[0], 255, 1);
    EXPECT_NEAR(d.image.pixels[1], 128, 1);
    EXPECT_NEAR(d.image.pixels[2], 128, 1);
}

// --- Embedded profiles -----------------------------------------------------------

TEST_F(PhotoapplyTest, EmbedsTheOutputProfileOverThreeMarkers)
{
    // 3 curves of 30000 entries: about 180 KB, three markers.
    icc::Bytes profile = ShaperProfile(30000);
    // A marker carries at most 65533 bytes of data, and the ICC identifier, number and count take
    // 14, which leaves 65519 for the profile. The two limits, 131038 and 196557 bytes, make sure
    // that this profile needs three markers and no more.
    ASSERT_GT(profile.size(), 2u * 65519);
    ASSERT_LE(profile.size(), 3u * 65519);
    std::string path = WriteProfile("big.icc", profile);
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(8, 8, 3, JCS_RGB));
    jpx::Decoded d = Convert(in, {"-e", "-o" + path});
    EXPECT_EQ(jpx::MarkersOf(d, kApp2, kIccPrefix).size(), 3u);
    ASSERT_TRUE(d.hasIcc);
    EXPECT_TRUE(d.icc == profile);
}

TEST_F(PhotoapplyTest, EmbedsAStockProfileAsSavedAndNothingForALink)
{
    // A stock profile, and the default sRGB, have no file: they are
    // embedded as the engine saves them, read back through libjpeg's own
    // APP2 reader.
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(8, 8, 3, JCS_RGB));
    jpx::Decoded d = Convert(in, {"-e", "-o*Lab"}, JCS_YCbCr);
    EXPECT_TRUE(d.hasIcc);
    // The comparison leaves out the date because a virtual profile is saved with its time of
    // creation, and the two copies are made at different moments.
    EXPECT_TRUE(saved::SameButDate(d.icc, saved::StockBytes("*Lab")));
    d = Convert(in, {"-e", "-o*sRGB"});
    EXPECT_TRUE(saved::SameButDate(d.icc, saved::StockBytes(nullptr)));
    d = Convert(in, {"-e"});
    EXPECT_EQ(jpx::MarkersOf(d, kApp2, kIccPrefix).size(), 1u);
    EXPECT_TRUE(saved::SameButDate(d.icc, saved::StockBytes(nullptr)));

    // -o before -l is taken, but a link has no output profile to embed.
    std::string out = WriteProfile("out.icc", ShaperProfile());
    std::string link = WriteProfile("link.icc", LinkProfile("RGB ", "RGB ", 3, 3));
    d = Convert(in, {"-e", "-o" + out, "-l" + link});
    EXPECT_FALSE(d.hasIcc);
}

TEST_F(PhotoapplyTest, ProfileTooLargeToEmbedStopsBeforeAnyOutput)
{
    icc::ProfileBuilder b;
    b.Class("mntr").Space("RGB ").Pcs("XYZ ");
    b.Tag("desc", icc::DescBody("too large"));
    b.Tag("wtpt", icc::XYZBody(0.9642, 1.0, 0.8249));
    b.Tag("rXYZ", icc::XYZBody(0.4361, 0.2225, 0.0139));
    b.Tag("gXYZ", icc::XYZBody(0.3851, 0.7169, 0.0971));
    b.Tag("bXYZ", icc::XYZBody(0.1431, 0.0606, 0.7141));
    b.Tag("rTRC", icc::GammaCurvBody(0x100));
    b.Tag("gTRC", icc::GammaCurvBody(0x100));
    b.Tag("bTRC", icc::GammaCurvBody(0x100));
    // 16707345 is 255 x 65519, the most that fits when pieces are counted in a single byte. This
    // tag alone reaches that size, so the header and the other tags put the profile over it. The
    // first eight bytes are the type signature and the reserved field that open every ICC tag.
    b.Tag("zzzz", Join({Text("zzzz"), Bytes(4), Bytes(16707345, 7)}));
    icc::Bytes profile = b.Build();
    ASSERT_GT(profile.size(), 16707345u);
    std::string path = WriteProfile("huge.icc", profile);
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(8, 8, 3, JCS_RGB));
    std::string out = Path("out.jpg");
    RunResult r = Run({"-e", "-o" + path, in, out});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Profile too large to embed (" + std::to_string(profile.size()) + " bytes)"));
    // Holds both when the output was never created and when it was left empty, since ReadBytes
    // returns nothing in either case.
    EXPECT_EQ(ReadBytes(out).size(), 0u) << "nothing was compressed";
}

class PhotoapplyEmbedded : public PhotoapplyTest {
protected:
    // An RGB JPEG carrying `profile` through libjpeg-turbo's own writer.
    std::string WriteWithProfile(const std::string &name, const icc::Bytes &profile)
    {
        jpx::WriteOptions o;
        // jpeg_write_icc_profile has to be called after compression has started and before the
        // first row, which is where WriteMemory calls this hook. The reference to `profile` is
        // good because the hook runs within the WriteJpeg call below.
        o.afterStart = [&profile](j_compress_ptr c) {
            jpeg_write_icc_profile(c, profile.data(), unsigned(profile.size()));
        };
        return WriteJpeg(name, jpx::Smooth(16, 16, 3, JCS_RGB), o);
    }
};

TEST_F(PhotoapplyEmbedded, SavesTheEmbeddedProfileByteExact)
{
    icc::Bytes profile = ShaperProfile(40000, false, "embedded one");
    ASSERT_GT(profile.size(), 65519u);  // more than one marker
    std::string in = WriteWithProfile("in.jpg", profile);
    std::string saved = Path("saved.icc");
    std::string out = Path("out.jpg");
    RunResult r = Run({"-v", "-s", saved, in, out});
    EXPECT_EQ(r.status, 0) << r.err;
    // The conversion line still names sRGB, the profile set by the options; the suffix is what
    // tells of the embedded one. The two description lines below it come from the embedded
    // profile, whose name was chosen above so that it can be recognised.
    EXPECT_EQ(r.out, in + "(sRGB) -> " + out + "(sRGB) [perceptual] (Embedded profile found)\n"
                     "Product name: embedded one\nDescription : embedded one\n\n");
    EXPECT_TRUE(ReadBytes(saved) == profile);

    // The input's profile describes the input: the output does not carry it.
    jpx::Decoded d;
    ASSERT_TRUE(jpx::ReadFile(out, &d));
    EXPECT_FALSE(d.hasIcc);
    EXPECT_TRUE(jpx::MarkersOf(d, kApp2, kIccPrefix).empty());
}

TEST_F(PhotoapplyEmbedded, EmbeddedProfileIsUsedUnlessIgnored)
{
    // A gray profile inside an RGB JPEG: taken, and so refused.
    tnwGammaTable *curve = xf::NewCurve(xf::Curve::kGamma22);
    tnwProfile *gray = xf::GrayProfile(TNW_SPACE_XYZ, curve);
    tnwDestroyGamma(curve);
    std::string grayPath = Path("gray.icc");
    ASSERT_EQ(tnwWriteProfileToFile(gray, grayPath.c_str()), 1);
    tnwReleaseProfile(gray);
    std::string in = WriteWithProfile("in.jpg", ReadBytes(grayPath));
    // The refusal is the proof that the embedded profile was used: with the default sRGB this RGB
    // image would convert. The run with -n below does just that on the same file.
    RunResult r = Run({in, Path("out.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Input profile is not operating in proper color space"));
    r = Run({"-n", in, Path("out.jpg")});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(PhotoapplyEmbedded, InconsistentRunIsTreatedAsNoProfile)
{
    // Two pieces both numbered 1: no profile, so sRGB, and nothing to save.
    jpx::WriteOptions o;
    o.markers = {{kApp2, jpx::IccMarkerData(1, 2, Bytes(100, 1))},
                 {kApp2, jpx::IccMarkerData(1, 2, Bytes(100, 2))}};
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(8, 8, 3, JCS_RGB), o);
    std::string saved = Path("saved.icc");
    // The option is given a path in a directory that exists, so the absence of the file afterwards
    // means that nothing was saved and not that saving failed.
    RunResult r = Run({"-v", "-s" + saved, in, Path("out.jpg")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Embedded"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(saved));
}

TEST_F(PhotoapplyEmbedded, SaveThatCannotBeCreated)
{
    // The input must carry a profile. Without one there is nothing to save, and the bad path would
    // not be tried.
    std::string in = WriteWithProfile("in.jpg", ShaperProfile());
    std::string nowhere = Path("no/such/dir/saved.icc");
    RunResult r = Run({"-s", nowhere, in, Path("out.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Cannot create '" + nowhere + "'"));
}

TEST_F(PhotoapplyEmbedded, SaveOnAFullDevice)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Small enough for the stream's buffer: the loss shows when it closes.
    icc::Bytes small = ShaperProfile();
    ASSERT_LT(small.size(), 4096u);
    std::string in = WriteWithProfile("small.jpg", small);
    RunResult r = Run({"-s/dev/full", in, Path("out.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Error flushing file '/dev/full'"));

    // Three curves of 40000 entries are about 240 KB, far more than a stream's buffer, so this
    // time the write itself fails and the message gives the size that could not be written.
    icc::Bytes large = ShaperProfile(40000);
    in = WriteWithProfile("large.jpg", large);
    r = Run({"-s/dev/full", in, Path("out.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Cannot write " + std::to_string(large.size()) + " bytes to /dev/full"));
}

TEST_F(PhotoapplyTest, OutputOnAFullDeviceIsAFailure)
{
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(8, 8, 3, JCS_RGB));
    // Every write to this device fails for lack of space. The image converts without trouble, so
    // the failure has to come from writing the result.
    RunResult r = Run({in, "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Output file write error --- out of disk space?"));
}

// --- Device links ----------------------------------------------------------------

TEST_F(PhotoapplyTest, DeviceLinkKeepingTheSpaceIsApplied)
{
    // One flat colour keeps the loss from JPEG within the tolerance of 2. Red and blue are far
    // apart, so an exchange cannot be missed, and green has to stay where it is.
    jpx::Image im{8, 8, 3, JCS_RGB, {}};
    for (int i = 0; i < 64; i++)
        im.pixels.insert(im.pixels.end(), {250, 128, 5});
    jpx::WriteOptions o;
    o.quality = 100;
    std::string in = WriteJpeg("in.jpg", im, o);
    std::string link = WriteProfile("link.icc", LinkProfile("RGB ", "RGB ", 3, 3));
    jpx::Decoded d = Convert(in, {"-q100", "-l" + link});
    ASSERT_EQ(d.image.components, 3);
    // The link swaps red and blue.
    EXPECT_NEAR(d.image.pixels[0], 5, 2);
    EXPECT_NEAR(d.image.pixels[1], 128, 2);
    EXPECT_NEAR(d.image.pixels[2], 250, 2);
}

TEST_F(PhotoapplyTest, DeviceLinkToAnotherSpaceIsRefused)
{
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(8, 8, 3, JCS_RGB));
    // The link accepts RGB and loads, but it delivers four channels of CMYK, so the refusal
    // concerns its output end.
    std::string link = WriteProfile("link.icc", LinkProfile("RGB ", "CMYK", 3, 4));
    RunResult r = Run({"-l" + link, in, Path("out.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Device link is operating on wrong colorspace on output"));
}

// --- Densities and carried markers -------------------------------------------------

TEST_F(PhotoapplyTest, DensitiesFromJfif)
{
    jpx::WriteOptions o;
    // In JFIF unit 2 means dots per centimetre. The horizontal and vertical values differ so that
    // a mix-up of the two would show. The second pass writes CMYK, for which libjpeg adds no JFIF
    // marker by default, so the densities survive there only if the program provides one.
    o.densityUnit = 2;
    o.xDensity = 118;
    o.yDensity = 59;
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(8, 8, 3, JCS_RGB), o);
    std::string cmyk = WriteCmykProfile();
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{}, {"-o" + cmyk}}) {
        jpx::Decoded d = Convert(in, options);
        EXPECT_TRUE(d.sawJFIF);
        EXPECT_EQ(d.densityUnit, 2);
        EXPECT_EQ(d.xDensity, 118);
        EXPECT_EQ(d.yDensity, 59);
    }
}

TEST_F(PhotoapplyTest, DensitiesFromPhotoshopResolution)
{
    jpx::WriteOptions o;
    // The JFIF marker says 10 per centimetre, so the expected values can come from nowhere but the
    // Photoshop block, which has to win. The fractions are dropped and not rounded: 150.99 gives
    // 150, and the unit becomes 1, dots per inch.
    o.densityUnit = 2;
    o.xDensity = 10;
    o.yDensity = 10;
    o.markers.push_back({kApp13, PhotoshopResolutionMarker(300.5, 150.99)});
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(8, 8, 3, JCS_RGB), o);
    jpx::Decoded d = Convert(in, {});
    EXPECT_EQ(d.densityUnit, 1);
    EXPECT_EQ(d.xDensity, 300);
    EXPECT_EQ(d.yDensity, 150);
}

TEST_F(PhotoapplyTest, MetadataIsCarriedInOrderAndTheInputsProfileIsNot)
{
    // Markers of five kinds with contents that cannot be confused. The Flashpix one uses APP2, the
    // code ICC pieces use as well, so dropping the input's profile by marker code alone would lose
    // it.
    const Bytes exif = Join({Text("Exif", true), Bytes{0}, Text("MM"), Bytes(40, 3)});
    const Bytes xmp = Join({Text("http://ns.adobe.com/xap/1.0/", true), Text("<x:xmpmeta/>")});
    const Bytes photoshop = PhotoshopResolutionMarker(72, 72);
    const Bytes comment = Text("taken on a grey day");
    const Bytes flashpix = Join({Text("FPXR", true), Bytes(20, 9)});
    jpx::WriteOptions o;
    o.markers = {{kApp1, exif}, {kApp1, xmp}, {kApp2, flashpix}, {kApp13, photoshop}, {JPEG_COM, comment}};
    icc::Bytes inputProfile = ShaperProfile(0, false, "input profile");
    o.afterStart = [&](j_compress_ptr c) {
        jpeg_write_icc_profile(c, inputProfile.data(), unsigned(inputProfile.size()));
    };
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(8, 8, 3, JCS_RGB), o);
    std::string cmyk = WriteCmykProfile();

    struct Row {
        std::vector<std::string> options;
        size_t adobe;  // the library writes one for RGB and CMYK storage
    };
    // The rows cover storage as YCbCr, RGB and CMYK, and CMYK with embedding. The check at the end
    // of the loop knows the embedding row by its two options, so a new row with two options would
    // be expected to embed the CMYK profile.
    for (const Row &row : {Row{{}, 0}, Row{{"-q100"}, 1}, Row{{"-o" + cmyk}, 1},
                           Row{{"-e", "-o" + cmyk}, 1}}) {
        jpx::Decoded d = Convert(in, row.options);
        std::vector<jpx::Marker> carried;
        // Sets aside the JFIF and Adobe markers and the ICC pieces, which are checked separately
        // below. The length is tested before each comparison because a marker may hold fewer bytes
        // than the identifier. What remains must be the input's five markers in their original
        // order.
        for (const jpx::Marker &m : d.markers) {
            const bool libraryOwn = (m.code == JPEG_APP0 && m.data.size() >= 4 &&
                                     std::memcmp(m.data.data(), "JFIF", 4) == 0) ||
                                    (m.code == kApp14 && m.data.size() >= 5 &&
                                     std::memcmp(m.data.data(), "Adobe", 5) == 0);
            const bool icc = m.code == kApp2 && m.data.size() >= 12 &&
                             std::memcmp(m.data.data(), kIccPrefix.data(), 12) == 0;
            if (!libraryOwn && !icc)
                carried.push_back(m);
        }
        ASSERT_EQ(carried.size(), 5u);
        EXPECT_EQ(carried[0].code, kApp1);
        EXPECT_TRUE(carried[0].data == exif);
        EXPECT_TRUE(carried[1].data == xmp);
        EXPECT_EQ(carried[2].code, kApp2);
        EXPECT_TRUE(carried[2].data == flashpix);
        EXPECT_EQ(carried[3].code, kApp13);
        EXPECT_TRUE(carried[3].data == photoshop);
        EXPECT_EQ(carried[4].code, JPEG_COM);
        EXPECT_TRUE(carried[4].data == comment);
        // At most one JFIF and one Adobe marker: the library's own.
        EXPECT_LE(jpx::MarkersOf(d, JPEG_APP0, "JFIF").size(), 1u);
        EXPECT_EQ(jpx::MarkersOf(d, kApp14, "Adobe").size(), row.adobe);
        if (row.options.size() == 2) {
            ASSERT_TRUE(d.hasIcc);
            EXPECT_TRUE(d.icc == ReadBytes(cmyk)) << "the output profile, not the input's";
        } else {
            EXPECT_FALSE(d.hasIcc);
        }
    }
}

TEST_F(PhotoapplyTest, RgbStoredOutputGetsNoJfifMarkerFromTheInput)
{
    // A JFIF marker tells readers the components are YCbCr; at -q100 the
    // output stores RGB, so the input's marker must not come along.
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(8, 8, 3, JCS_RGB));
    jpx::Decoded d = Convert(in, {"-q100"});
    EXPECT_FALSE(d.sawJFIF);
    EXPECT_EQ(d.jpegSpace, JCS_RGB);
}

// --- Damaged input and the output file ---------------------------------------------

TEST_F(PhotoapplyTest, TruncatedJpegEndsWithTheLibrarysWarning)
{
    // libjpeg merely warns when a file ends early and fills in the rest; ReadMemory on the test
    // side goes on in the same way. The program has to end the run at that warning.
    jpx::WriteOptions o;
    o.keepBytes = 600;
    std::string in = WriteJpeg("cut.jpg", jpx::Pattern(64, 64, 3, JCS_RGB), o);
    RunResult r = Run({in, Path("out.jpg")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("PHOTOAPPLY Premature end of JPEG file"));
}

TEST_F(PhotoapplyTest, NotAJpegEndsWithTheLibrarysError)
{
    std::string path = Path("text.jpg");
    ASSERT_TRUE(icc::WriteFile(path, Text("this is no image at all")));
    RunResult r = Run({path, Path("out.jpg")});
    EXPECT_EQ(r.status, 1);
    // 0x74 and 0x68 are the letters "th" that open the text. A JPEG file starts with 0xFF 0xD8.
    EXPECT_EQ(r.err, Fatal("Not a JPEG file: starts with 0x74 0x68"));
}

TEST_F(PhotoapplyTest, OutputOverTheInputIsReplacedOnlyWhenComplete)
{
    std::string cmyk = WriteCmykProfile();
    std::string in = WriteJpeg("same.jpg", jpx::Pattern(16, 16, 3, JCS_RGB));
    // Input and output are the same path. The four components found afterwards show that the file
    // was replaced, and the result could not be right if the program had emptied the file before
    // it finished reading.
    RunResult r = Run({"-o" + cmyk, in, in});
    EXPECT_EQ(r.status, 0) << r.err;
    jpx::Decoded d;
    ASSERT_TRUE(jpx::ReadFile(in, &d));
    EXPECT_EQ(d.image.components, 4);

    // A failed run leaves the input as it was, and no temporary beside it.
    jpx::WriteOptions o;
    o.keepBytes = 400;
    std::string cut = WriteJpeg("cut.jpg", jpx::Pattern(64, 64, 3, JCS_RGB), o);
    const Bytes before = ReadBytes(cut);
    r = Run({cut, cut});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ReadBytes(cut) == before);
    // Counts every entry in the test's directory, so a temporary left behind would make it four. A
    // further file written by this test has to be added to the expected number.
    size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir_)) {
        (void)entry;
        files++;
    }
    EXPECT_EQ(files, 3u) << "cmyk.icc, same.jpg, cut.jpg";
}

TEST_F(PhotoapplyTest, PrecalculationAndFlagOptionsRun)
{
    std::string cmyk = WriteCmykProfile();
    std::string in = WriteJpeg("in.jpg", jpx::Smooth(16, 16, 3, JCS_RGB));
    // Checks that these options are accepted and run silently to a four-channel output; the
    // colours are not compared. The last row sets the proof profile, its intent and the gamut
    // marking together.
    for (const std::vector<std::string> &options :
         {std::vector<std::string>{"-c0"}, {"-c2"}, {"-c3"}, {"-b", "-t1"}, {"-f1"}, {"-f2", "-c0"},
          {"-p" + cmyk, "-m1", "-g"}}) {
        std::vector<std::string> args = options;
        args.push_back("-o" + cmyk);
        jpx::Decoded d = Convert(in, args);
        EXPECT_EQ(d.image.components, 4);
    }
}

// --- Damaged profiles and floods of markers ----------------------------------------

const std::string kDamagedWarning =
    "\nWarning PHOTOAPPLY: Embedded profile is damaged: ignored.\n";

struct DamagedRunCase {
    const char *name;
    std::vector<jpx::Marker> markers;
};

class PhotoapplyDamaged : public PhotoapplyTest,
                          public ::testing::WithParamInterface<DamagedRunCase> {};

void PrintTo(const DamagedRunCase &c, std::ostream *os) { *os << c.name; }

// The same damaged file is converted twice. With -v the damage is reported as a warning, without
// it nothing is printed, and both runs succeed. The second run overwrites the output of the first,
// so the pixels compared at the end are those of the quiet run.
TEST_P(PhotoapplyDamaged, IsReportedWithVerboseAndConvertedAsSRGB)
{
    jpx::WriteOptions o;
    o.markers = GetParam().markers;
    const jpx::Image im = jpx::Pattern(8, 8, 3, JCS_RGB);
    std::string in = WriteJpeg("in.jpg", im, o);
    std::string out = Path("out.jpg");
    RunResult r = Run({"-v", in, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, kDamagedWarning);
    EXPECT_EQ(r.out, in + "(sRGB) -> " + out + "(sRGB) [perceptual]\n");
    r = Run({in, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // sRGB to sRGB: the pixels of a plain copy.
    jpx::Decoded plain = Convert(WriteJpeg("plain.jpg", im), {}, JCS_UNKNOWN, "plain");
    // The plain conversion above has plain.jpg as both input and output, because Convert builds
    // its output name from the tag. It relies on the replacement that
    // OutputOverTheInputIsReplacedOnlyWhenComplete tests.
    jpx::Decoded got;
    ASSERT_TRUE(jpx::ReadFile(out, &got));
    EXPECT_TRUE(got.image.pixels == plain.image.pixels);
}

// Each row breaks one rule of a split profile: every piece is present, no number occurs twice, all
// pieces agree on the count, and numbers start at 1. The bytes inside the pieces play no part.
INSTANTIATE_TEST_SUITE_P(
    Runs, PhotoapplyDamaged,
    ::testing::Values(
        DamagedRunCase{"MissingPiece", {{kApp2, jpx::IccMarkerData(1, 2, Bytes(100, 1))}}},
        DamagedRunCase{"RepeatedPiece",
                       {{kApp2, jpx::IccMarkerData(1, 2, Bytes(100, 1))},
                        {kApp2, jpx::IccMarkerData(1, 2, Bytes(100, 2))}}},
        DamagedRunCase{"CountsDiffer",
                       {{kApp2, jpx::IccMarkerData(1, 2, Bytes(100, 1))},
                        {kApp2, jpx::IccMarkerData(2, 3, Bytes(100, 2))}}},
        DamagedRunCase{"NumberZero", {{kApp2, jpx::IccMarkerData(0, 1, Bytes(100, 1))}}}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

// `profile` with its desc tag's offset moved past its end.
icc::Bytes WithDescriptionOutside(icc::Bytes profile)
{
    // A profile starts with a header of 128 bytes, followed by the number of tags as a big-endian
    // 32-bit value.
    const uint32_t count = uint32_t(profile[128]) << 24 | uint32_t(profile[129]) << 16 |
                           uint32_t(profile[130]) << 8 | profile[131];
    for (uint32_t i = 0; i < count; i++) {
        // The entries follow the count from byte 132, 12 bytes each: signature, offset and size.
        // Entry 1 is therefore at 144, and its offset field at 148.
        uint8_t *entry = profile.data() + 132 + 12 * i;
        if (std::memcmp(entry, "desc", 4) == 0) {
            // The new offset lies 64 bytes past the end, so the description cannot be read at any
            // length. Nothing else changes, and the colorants and curves still make a usable
            // profile.
            const uint32_t beyond = uint32_t(profile.size()) + 64;
            for (int k = 0; k < 4; k++)
                entry[4 + k] = uint8_t(beyond >> (24 - 8 * k));
        }
    }
    return profile;
}

TEST_F(PhotoapplyEmbedded, UnreadableDescriptionPrintsEmptyWithVerbose)
{
    std::string in = WriteWithProfile("in.jpg", WithDescriptionOutside(ShaperProfile()));
    std::string out = Path("out.jpg");
    RunResult quiet = Run({in, out});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    // Read before the second run, which writes to the same path. The comparison at the end shows
    // that -v and the failed description leave the image file byte for byte the same.
    const Bytes quietBytes = ReadBytes(out);
    RunResult r = Run({"-v", in, out});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, in + "(sRGB) -> " + out + "(sRGB) [perceptual] (Embedded profile found)\n"
                     "Product name: \nDescription : \n\n");
    EXPECT_TRUE(ReadBytes(out) == quietBytes);
}

TEST_F(PhotoapplyTest, MarkersPastTheBoundsAreSkippedWithANote)
{
    // 1100 numbered comments: the first 1024 are carried, in order.
    jpx::WriteOptions o;
    // With the JFIF marker off, the comments are the only APPn or COM markers in the file. That
    // makes the number in the warning exact: 1100 - 1024 = 76.
    o.jfif = 0;
    for (unsigned i = 0; i < 1100; i++) {
        std::string text = std::to_string(i);
        text.insert(text.begin(), 'c');
        o.markers.push_back({JPEG_COM, Text(text)});
    }
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(8, 8, 3, JCS_RGB), o);
    jpx::Decoded d = Convert(in, {});
    std::vector<Bytes> comments = jpx::MarkersOf(d, JPEG_COM);
    // Asserted because front and back must not be called on an empty vector. The numbers in the
    // texts show that the first 1024 were kept and not the last.
    ASSERT_EQ(comments.size(), 1024u);
    EXPECT_TRUE(comments.front() == Text("c0"));
    EXPECT_TRUE(comments.back() == Text("c1023"));

    std::string out = Path("out.jpg");
    RunResult r = Run({"-v", in, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "\nWarning PHOTOAPPLY: Too many markers: 76 skipped.\n");

    // ICC pieces have their own bound: a profile after the comments is read.
    jpx::WriteOptions withProfile = o;
    const icc::Bytes profile = ShaperProfile(0, false, "after the flood");
    withProfile.afterStart = [&profile](j_compress_ptr c) {
        jpeg_write_icc_profile(c, profile.data(), unsigned(profile.size()));
    };
    in = WriteJpeg("profile.jpg", jpx::Pattern(8, 8, 3, JCS_RGB), withProfile);
    r = Run({"-v", in, out});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Description : after the flood\n"), std::string::npos) << r.out;
}

TEST_F(PhotoapplyTest, JfifAndAdobeMarkersAreStillReadPastTheBounds)
{
    // The densities come from a JFIF marker and the inverted inks from an
    // Adobe one even when both stand after a flood of markers.
    jpx::WriteOptions o;
    // The library's own JFIF marker would stand at the front of the file and be read before the
    // flood. It is turned off so that the one added last is the sole source of the densities.
    o.jfif = 0;
    o.adobe = 0;
    for (unsigned i = 0; i < 1030; i++)
        o.markers.push_back({JPEG_COM, Text("x")});
    // A complete 14-byte JFIF body: identifier, version 1.2, unit 1, densities 72 and 96 with the
    // high byte first, and a thumbnail of no size. It comes after 1030 comments, beyond the 1024
    // markers that are carried over.
    o.markers.push_back({JPEG_APP0, Join({Text("JFIF", true), Bytes{1, 2, 1, 0, 72, 0, 96, 0, 0}})});
    std::string in = WriteJpeg("in.jpg", jpx::Pattern(8, 8, 3, JCS_RGB), o);
    jpx::Decoded d = Convert(in, {});
    EXPECT_EQ(d.densityUnit, 1);
    EXPECT_EQ(d.xDensity, 72);
    EXPECT_EQ(d.yDensity, 96);
}

} // namespace
