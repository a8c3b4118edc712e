// rastcompare, run as a program: command line, help, messages and exit
// status, the text report, the CGATS sheet (loaded back with the CGATS
// reader) and the bytes of the difference image.
//
// Images are written here with libtiff (tiff_fixtures), profiles with the
// test-side ICC writer. Expected statistics are worked out by hand or from
// the CIE formulas written out below, not by the program's own code.
#include <gtest/gtest.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "error_recorder.h"
#include "icc_builder.h"
#include "tiff_fixtures.h"
#include "tintwell.h"

namespace {

using tiffx::Page;
using tiffx::RunResult;

// TNW_BIN_DIR has to come from the build as a string literal, since it is turned into a
// std::string here. Run() starts this path, so the binary must be built before the tests run.
const std::string kProgram = std::string(TNW_BIN_DIR) + "/rastcompare";

// Gives the exact bytes of a fatal message: a leading line feed, the program's name, then a full
// stop and a line feed. Pass the message without its own full stop, or the comparison will see
// two.
std::string Fatal(const std::string &message)
{
    return "\nError RASTCOMPARE: " + message + ".\n";
}

// Compared for equality with the whole of standard error, so a changed space or line feed in the
// help text has to be repeated here.
const std::string kUsage =
    "Tintwell TIFF compare utility. v1.0\n\n"
    "usage: rastcompare [flags] input.tif output.tif\n"
    "\nflags:\n\n"
    "-o<tiff>   - Output TIFF file\n"
    "-g<CGATS>  - Output results in CGATS file\n"
    "\n"
    "-v - Verbose (show warnings)\n"
    "-h - This help\n";

// The counts line has two spaces before its percentage, while the dE line that can follow it has
// one.
const std::string kIdentical = "Digital counts  100% equal. mean 0, min 0, max 0, Std 0\n";

// --- Profiles and colorimetry ---------------------------------------------------

// RGB colorants as XYZ columns (red, green, blue), D50-adapted.
struct Colorants {
    // Index 0 is X, 1 is Y and 2 is Z. The three columns of the sRGB set add up to about (0.9643,
    // 1.0, 0.8251), which is the white kD50, so equal red, green and blue stay neutral.
    double red[3], green[3], blue[3];
};

// The sRGB primaries adapted to D50 with Bradford (IEC 61966-2-1; B.
// Lindbloom, "RGB/XYZ Matrices", sRGB D50), to four places.
constexpr Colorants kSRGBColorants = {
    {0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};

// The same primaries with red and blue exchanged: every colour but the
// neutrals moves.
constexpr Colorants kSwappedColorants = {
    {0.1431, 0.0606, 0.7141}, {0.3851, 0.7169, 0.0971}, {0.4361, 0.2225, 0.0139}};

// Far outside any real display: green alone reaches L* 100 and saturates
// a* and b* at the PCS limits, blue alone gives L* 0 and b* -128, so the two
// lie about 303 apart.
constexpr Colorants kWideColorants = {{1.9, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.9}};

// Written as the media white of the test profiles and also used as the divisor in IndependentLab.
// Both uses must hold the same numbers, or white would no longer come out as L* 100, a* 0, b* 0.
constexpr double kD50[3] = {0.9642, 1.0, 0.8249};

// A display profile with linear (gamma 1) curves and media white D50, so
// the relative colorimetric Lab of an 8-bit pixel is the CIE Lab of
// M x (value / 255).
icc::Bytes LinearRgbProfile(const Colorants &c, const std::string &description)
{
    // Matrix and curve profile: three colorant columns and one curve per channel. The colorants
    // are the argument because they are what makes two test profiles give different Lab for the
    // same pixel.
    icc::ProfileBuilder b;
    b.Class("mntr").Space("RGB ").Pcs("XYZ ");
    b.Tag("desc", icc::DescBody(description));
    b.Tag("wtpt", icc::XYZBody(kD50[0], kD50[1], kD50[2]));
    b.Tag("rXYZ", icc::XYZBody(c.red[0], c.red[1], c.red[2]));
    b.Tag("gXYZ", icc::XYZBody(c.green[0], c.green[1], c.green[2]));
    b.Tag("bXYZ", icc::XYZBody(c.blue[0], c.blue[1], c.blue[2]));
    // A curv tag with one entry holds the gamma as an 8.8 fixed-point number: 0x100 / 256 = 1.0, a
    // straight line. IndependentLab applies no curve, so another gamma here would break its
    // agreement with the program.
    b.Tag("rTRC", icc::GammaCurvBody(0x100));
    b.Tag("gTRC", icc::GammaCurvBody(0x100));
    b.Tag("bTRC", icc::GammaCurvBody(0x100));
    return b.Build();
}

// A gray display profile with a linear curve.
icc::Bytes LinearGrayProfile()
{
    // A gray profile needs no colorants: the single kTRC curve scales the white point, so v / 255
    // is directly the relative luminance. GrayPairWithProfiles relies on this for its expected L*.
    icc::ProfileBuilder b;
    b.Class("mntr").Space("GRAY").Pcs("XYZ ");
    b.Tag("desc", icc::DescBody("linear gray"));
    b.Tag("wtpt", icc::XYZBody(kD50[0], kD50[1], kD50[2]));
    b.Tag("kTRC", icc::GammaCurvBody(0x100));
    return b.Build();
}

// CIE 1976 L*a*b* of an RGB pixel through linear colorants, white D50
// (CIE 15:2004, 8.2.1).
tnwLab IndependentLab(const Colorants &c, const uint16_t *rgb)
{
    // Reads rgb[0] to rgb[2], so the pointer must be at the start of a whole pixel.
    double xyz[3];
    // Adds the colorant columns weighted by value / 255. A pixel (255, 0, 0) gives the red column
    // itself, and (255, 255, 255) gives the sum of the columns, about D50.
    for (int i = 0; i < 3; i++)
        xyz[i] = c.red[i] * rgb[0] / 255.0 + c.green[i] * rgb[1] / 255.0 +
                 c.blue[i] * rgb[2] / 255.0;
    // The cube root is replaced by a straight line near black. The two pieces meet at e: cbrt(216
    // / 24389) = 6 / 29, and (k x e + 16) / 116 = (8 + 16) / 116 = 6 / 29, so there is no jump
    // between them.
    auto f = [](double t) {
        const double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
        return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
    };
    const double fx = f(xyz[0] / kD50[0]), fy = f(xyz[1] / kD50[1]), fz = f(xyz[2] / kD50[2]);
    // White has f = 1 three times, giving L* 116 - 16 = 100 and a* = b* = 0. Black has f = 16 /
    // 116 three times, giving L* 0. Nothing is clipped here, so this must not be used for colours
    // beyond the PCS limits, such as those of kWideColorants.
    return tnwLab{116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

// CIE 1976 difference, the plain distance between two Lab points. It is written out so that the
// expected values do not come from tnwDeltaE76.
double IndependentDeltaE(const tnwLab &a, const tnwLab &b)
{
    return std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) +
                     (a.b - b.b) * (a.b - b.b));
}

// Mean, sample standard deviation (two-pass), minimum and maximum.
struct Summary {
    // The defaults of 0 are all replaced by Summarize except stdDev, which is also 0 for a single
    // value.
    double mean = 0, stdDev = 0, minimum = 0, maximum = 0;
};

// Needs at least one value: an empty vector would divide by zero and dereference the end iterator.
// For {0, 2, 4} the mean is 2, the squares add up to 8, and the deviation is sqrt(8 / 2) = 2.
Summary Summarize(const std::vector<double> &values)
{
    Summary s;
    double sum = 0;
    for (double v : values)
        sum += v;
    s.mean = sum / double(values.size());
    double squares = 0;
    for (double v : values)
        squares += (v - s.mean) * (v - s.mean);
    // The divisor is count - 1, which is 0 for one value, so that case is set to 0 instead of
    // becoming 0 / 0. The program is expected to report the same, as SinglePixelHasNoSpread shows.
    s.stdDev = values.size() > 1 ? std::sqrt(squares / double(values.size() - 1)) : 0;
    s.minimum = *std::min_element(values.begin(), values.end());
    s.maximum = *std::max_element(values.begin(), values.end());
    return s;
}

// --- Images ---------------------------------------------------------------------

// A deterministic pattern over the whole 0..255 range.
void FillPattern(Page &p, unsigned seed)
{
    // The same seed gives the same samples on each run, so a failure can be repeated. The 32-bit
    // arithmetic wraps by design. The state must not start at 0, because shifts and exclusive-ors
    // would keep it there.
    uint32_t state = 2463534242u ^ (seed * 2654435761u);
    for (uint16_t &v : p.samples) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Keeps the low byte, so the samples fit 8-bit pages although they are stored in 16 bits.
        // All of p.samples is overwritten, alpha included, so set special pixels after this call.
        v = uint16_t(state % 256);
    }
}

// Starts from an RGB page and widens it to four interleaved samples per pixel, all zero. Sample
// count, extra sample list and buffer size have to change together, because the page would
// otherwise describe more data than it holds.
Page RgbaPage(uint32_t width, uint32_t length)
{
    Page p = tiffx::RgbPage(width, length, 8);
    p.samplesPerPixel = 4;
    p.extraSamples = {2};  // unassociated alpha
    p.samples.assign(size_t(width) * length * 4, 0);
    return p;
}

// Makes a 3 by 2 page of zeros with a chosen layout, including layouts the program must refuse.
// Nothing checks that the arguments fit together: extras counts within samples, so RGB plus one
// extra is samples = 4.
Page Shaped(int photometric, int bits, int samples, std::vector<uint16_t> extras = {})
{
    Page p = tiffx::RgbPage(3, 2, bits);
    p.photometric = photometric;
    p.samplesPerPixel = samples;
    p.extraSamples = std::move(extras);
    p.samples.assign(3 * 2 * size_t(samples), 0);
    return p;
}

// --- The CGATS sheet --------------------------------------------------------------

struct SheetRow {
    // The members stand in the order of the sheet's columns 0 to 5, which LoadSheet reads by
    // number.
    std::string name;
    double percentEqual, mean, stdDev, minimum, maximum;
};

// Expected column titles in file order. LoadSheet does not look them up, so the comparison in
// GraySheetLoadsBackWithEveryRowAndField is what ties its column numbers to these names.
const char *const kSheetFields[] = {"SAMPLE_ID", "PER100_EQUAL", "MEAN_DE",
                                    "STDEV_DE",  "MIN_DE",       "MAX_DE"};

// A copy of what the tests need from a loaded document. While loaded is false the rest keeps its
// defaults, so check loaded or the number of rows with an ASSERT before indexing into rows.
struct Sheet {
    bool loaded = false;
    std::string fileType, originator, created;
    int sets = 0, fields = 0;
    std::vector<std::string> fieldNames;
    std::vector<SheetRow> rows;
};

// Loads a report sheet with the CGATS reader; any report of the reader fails
// the test.
Sheet LoadSheet(const std::string &path)
{
    // Must exist before the load, so that errors reported during parsing are recorded and can be
    // shown in the failure text.
    ErrorRecorder errors;
    Sheet s;
    CgatsDocument *doc = tnwCGATSLoadFile(path.c_str());
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
    // An ASSERT cannot be used in a function that returns a value, so a failed load returns an
    // empty Sheet and leaves it to the caller to stop.
    if (doc == nullptr)
        return s;
    s.loaded = true;
    s.fileType = tnwCGATSGetFileType(doc);
    const char *text = tnwCGATSPropertyText(doc, "ORIGINATOR");
    // A std::string must not be built from a null pointer. The "(none)" text lets a missing
    // property show up as an ordinary mismatch instead of a crash; the cells and field names below
    // are guarded in the same way.
    s.originator = text ? text : "(none)";
    text = tnwCGATSPropertyText(doc, "CREATED");
    s.created = text ? text : "(none)";
    // Taken from the header as written, while the rows below follow the reader's patch count.
    // Keeping both lets a test notice a header that disagrees with the table.
    s.sets = int(tnwCGATSPropertyNumber(doc, "NUMBER_OF_SETS"));
    char **names = nullptr;
    s.fields = tnwCGATSListFields(doc, &names);
    for (int i = 0; i < s.fields && names != nullptr; i++)
        s.fieldNames.push_back(names[i] ? names[i] : "(null)");
    // Columns are addressed by position, so moving a column in the report needs the same change
    // here and in kSheetFields.
    for (int p = 0; p < tnwCGATSCountPatches(doc); p++) {
        SheetRow row;
        const char *id = tnwCGATSGetCell(doc, p, 0);
        row.name = id ? id : "(none)";
        row.percentEqual = tnwCGATSGetCellNumber(doc, p, 1);
        row.mean = tnwCGATSGetCellNumber(doc, p, 2);
        row.stdDev = tnwCGATSGetCellNumber(doc, p, 3);
        row.minimum = tnwCGATSGetCellNumber(doc, p, 4);
        row.maximum = tnwCGATSGetCellNumber(doc, p, 5);
        s.rows.push_back(row);
    }
    // The texts were copied into std::string objects above, so nothing in the returned Sheet
    // refers to the document once it is destroyed.
    tnwCGATSDestroy(doc);
    return s;
}

// Keeps the order of the table, so comparing the result with a list checks both the names and the
// sequence of the rows.
std::vector<std::string> RowNames(const Sheet &s)
{
    std::vector<std::string> names;
    for (const SheetRow &r : s.rows)
        names.push_back(r.name);
    return names;
}

// The percentage is the mean's distance from 255 on the count scale, not a share of matching
// pixels. A mean of 2 gives 253 / 255 = 99.2157, even when some pixels match exactly. The same
// formula is applied to a mean colour difference.
double PercentEqual(double mean) { return (255.0 - mean) / 255.0 * 100.0; }

// --- Fixture ----------------------------------------------------------------------

class RastcompareTest : public ::testing::Test {
protected:
    // A fresh directory for each test lets the tests share names such as first.tif, also when
    // several of them run at once.
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "rastcompare_test_XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable buffer with a
        // terminating zero, not the string's own constant text.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name.data();
    }
    // Removes the images, sheets and difference files with the directory. A symbolic link in it is
    // removed as a link, and its target is not followed.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string &name) const { return dir_ + "/" + name; }

    // Puts the program's name in front as argv[0], so callers give just the options and file
    // names. The vector is taken by value because it is changed here.
    RunResult Run(std::vector<std::string> args) const
    {
        args.insert(args.begin(), "rastcompare");
        return tiffx::RunProgram(kProgram, args);
    }

    // Writes a file of one page and returns its full path. A failed write is reported but does not
    // stop the test, so later failures in the same test may stem from it.
    std::string WriteTiff(const std::string &name, const Page &page) const
    {
        std::string path = Path(name);
        EXPECT_TRUE(tiffx::Write(path, {page})) << name;
        return path;
    }

    // Compares two pages; the run must succeed without a word on standard
    // error. `options` come before the two file names.
    RunResult Compare(const Page &first, const Page &second, std::vector<std::string> options = {})
    {
        // The names are fixed, so a second Compare in the same test replaces the first pair of
        // files. The order matters: options, first image, second image.
        options.push_back(WriteTiff("first.tif", first));
        options.push_back(WriteTiff("second.tif", second));
        // Both checks are non-fatal, and the result is returned in any case so that the caller can
        // go on to show the output. Tests that expect a refusal or a warning must use Run instead.
        RunResult r = Run(options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        return r;
    }

    // The difference image's gray levels; its tags must be those of an
    // 8-bit MinIsBlack page of the inputs' size.
    std::vector<uint16_t> DifferenceLevels(const std::string &path, uint32_t width,
                                           uint32_t length)
    {
        // Reading all pages, not just the first, lets the check below notice an image with extra
        // pages.
        std::vector<Page> pages;
        EXPECT_TRUE(tiffx::Read(path, &pages));
        // Guards pages[0]. The empty result then fails the caller's comparison too, since the
        // callers expect at least one level.
        if (pages.size() != 1) {
            ADD_FAILURE() << "pages: " << pages.size();
            return {};
        }
        // In TIFF's numbering photometric 1 is MinIsBlack and compression 1 means uncompressed.
        // There is one sample per pixel whatever the inputs had, so the result holds width x
        // length levels.
        const Page &p = pages[0];
        EXPECT_EQ(p.photometric, 1);
        EXPECT_EQ(p.bitsPerSample, 8);
        EXPECT_EQ(p.samplesPerPixel, 1);
        EXPECT_EQ(p.compression, 1);
        EXPECT_EQ(p.width, width);
        EXPECT_EQ(p.length, length);
        return p.samples;
    }

    // Has no trailing slash; Path() adds the separator.
    std::string dir_;
};

// --- Command line -------------------------------------------------------------------

struct ArgsCase {
    // The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores, and it must be unique within its list.
    const char *name;
    std::vector<std::string> args;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the type.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const ArgsCase &c, std::ostream *os) { *os << c.name; }

class RastcompareHelp : public RastcompareTest, public ::testing::WithParamInterface<ArgsCase> {};

// Help is not treated as an error: status 0, yet the text goes to standard error and standard
// output stays empty. The named files do not exist, and the exact comparison also shows that no
// message about them is printed.
TEST_P(RastcompareHelp, PrintsHelpAndExitsZero)
{
    RunResult r = Run(GetParam().args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, kUsage);
}

// Two file names are needed for a comparison, so none, one or three lead to the help, as does -h
// in either case or joined to another letter.
INSTANTIATE_TEST_SUITE_P(
    Words, RastcompareHelp,
    ::testing::Values(ArgsCase{"NoArguments", {}}, ArgsCase{"OneFileName", {"a.tif"}},
                      ArgsCase{"ThreeFileNames", {"a.tif", "b.tif", "c.tif"}},
                      ArgsCase{"HelpOption", {"-h"}},
                      // Help comes at once, before the files are looked at.
                      ArgsCase{"UpperCaseHelpWithFiles", {"-H", "missing1.tif", "missing2.tif"}},
                      ArgsCase{"HelpAfterVerbose", {"-vh"}},
                      ArgsCase{"OptionsOnly", {"-v", "-g", "sheet.txt"}}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

class RastcompareBadOption : public RastcompareTest,
                             public ::testing::WithParamInterface<ArgsCase> {};

// The message goes out alone, without the help text, and the status is 1, unlike the help cases
// above.
TEST_P(RastcompareBadOption, IsFatal)
{
    RunResult r = Run(GetParam().args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Fatal("Unknown option - run without args to see valid ones"));
}

// An option that needs a file name but stands last on the line is expected to give the same
// message as an unknown letter, so the text does not tell the two apart.
INSTANTIATE_TEST_SUITE_P(
    Words, RastcompareBadOption,
    ::testing::Values(ArgsCase{"UnknownLetter", {"-x", "a.tif", "b.tif"}},
                      ArgsCase{"OutputWithoutFile", {"-o"}},
                      ArgsCase{"SheetWithoutFile", {"-v", "-G"}},
                      ArgsCase{"RastapplyLetter", {"-i*srgb", "a.tif", "b.tif"}}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

// --- Digital counts ---------------------------------------------------------------------

TEST_F(RastcompareTest, IdenticalImagesAreAllEqualAndBlack)
{
    // 7 by 5 pixels make 105 samples but 35 levels, because the difference image has one level per
    // pixel and not one per channel.
    Page p = tiffx::RgbPage(7, 5, 8);
    FillPattern(p, 3);
    const std::string diff = Path("diff.tif");
    RunResult r = Compare(p, p, {"-o", diff});
    EXPECT_EQ(r.out, kIdentical);
    EXPECT_EQ(DifferenceLevels(diff, 7, 5), std::vector<uint16_t>(35, 0));
}

TEST_F(RastcompareTest, WorkedStatistics)
{
    // Gray differences 0, 2 and 4: mean 2, min 0, max 4, Std
    // sqrt((3 x 20 - 36) / 6) = 2, equal (255 - 2) / 255 = 99.2157 %.
    Page first = tiffx::GrayPage(3, 1, 8);
    // The second pixel gets darker and the third brighter, so the test also shows that magnitudes
    // are added. Signed differences 0, 2 and -4 would give a mean of -0.67 instead of 2.
    first.samples = {10, 20, 30};
    Page second = first;
    second.samples = {10, 18, 34};
    RunResult r = Compare(first, second);
    EXPECT_EQ(r.out, "Digital counts  99.2157% equal. mean 2, min 0, max 4, Std 2\n");
}

TEST_F(RastcompareTest, SinglePixelHasNoSpread)
{
    // With one pixel the sample deviation would divide by count - 1 = 0; the report must say 0.
    // The percentage is (255 - 5) / 255 = 98.0392.
    Page first = tiffx::GrayPage(1, 1, 8);
    first.samples = {100};
    Page second = first;
    second.samples = {95};
    RunResult r = Compare(first, second);
    EXPECT_EQ(r.out, "Digital counts  98.0392% equal. mean 5, min 5, max 5, Std 0\n");
}

TEST_F(RastcompareTest, ConstantDifferenceHasNoSpread)
{
    // Three pixels each differing by (1, 0, 0): the combined difference
    // 1 / sqrt(3) is the same everywhere, but count x sum of squares - sum^2
    // rounds to a little below 0; the deviation is 0, not a NaN.
    Page first = tiffx::RgbPage(3, 1, 8);
    // Only every third sample, the red one, is raised by 1 below. The values stay well under 255,
    // so no sample leaves the 8-bit range.
    first.samples = {10, 20, 30, 40, 50, 60, 70, 80, 90};
    Page second = first;
    for (size_t i = 0; i < second.samples.size(); i += 3)
        second.samples[i] += 1;
    RunResult r = Compare(first, second);
    EXPECT_EQ(r.out, "Digital counts  99.7736% equal. mean 0.57735, min 0.57735, max 0.57735, Std 0\n");
}

// One pair per Photometric: the text line, the difference image and the
// sheet's rows, worked out by hand.
struct PairCase {
    // The two pages must have the same size, and the difference image is checked against the size
    // of the first. channelMeans and channelMaxima need one entry per colour channel, while
    // rowNames has two more for the combined and colorimetric rows.
    const char *name;
    Page first, second;
    std::string line;                      // the text report
    std::vector<uint16_t> levels;          // the difference image
    std::vector<std::string> rowNames;     // the sheet's rows
    std::vector<double> channelMeans;      // of the channel rows
    std::vector<double> channelMaxima;
    // The combined difference is the root mean square over the colour channels: divided by sqrt(3)
    // for RGB and by 2 for CMYK, unchanged for gray. It therefore stays within 0 to 255. These are
    // the values before rounding to a level, so 6.5 here goes with level 7 in the image.
    double combinedMean, combinedMax;
};

void PrintTo(const PairCase &c, std::ostream *os) { *os << c.name; }

// Replaces the samples without checking their number, which has to be width x length x samples per
// pixel.
Page WithSamples(Page p, std::vector<uint16_t> samples)
{
    p.samples = std::move(samples);
    return p;
}

// In each case one pixel differs by d and the other by 0, so the mean is d / 2 and the deviation d
// / sqrt(2). For the gray pair d is 60, which gives 30 and 42.4264.
class RastcomparePairs : public RastcompareTest, public ::testing::WithParamInterface<PairCase> {};

TEST_P(RastcomparePairs, ReportsDifferenceImageAndSheet)
{
    const PairCase &c = GetParam();
    const std::string diff = Path("diff.tif");
    // The text report and the sheet need separate runs, because with -g nothing is printed on
    // standard output.
    RunResult text = Compare(c.first, c.second, {"-o", diff});
    EXPECT_EQ(text.out, c.line);
    EXPECT_EQ(DifferenceLevels(diff, c.first.width, c.first.length), c.levels);

    const std::string sheetPath = Path("sheet.txt");
    RunResult sheetRun = Compare(c.first, c.second, {"-g", sheetPath});
    EXPECT_EQ(sheetRun.out, "");
    Sheet s = LoadSheet(sheetPath);
    ASSERT_TRUE(s.loaded);
    EXPECT_EQ(RowNames(s), c.rowNames);
    EXPECT_EQ(s.sets, int(c.rowNames.size()));
    // The channel rows are followed by EUCLIDEAN and COLORIMETRIC. This is an ASSERT because the
    // loop and the euclid row below index into rows.
    ASSERT_EQ(s.rows.size(), c.channelMeans.size() + 2);
    for (size_t i = 0; i < c.channelMeans.size(); i++) {
        EXPECT_NEAR(s.rows[i].mean, c.channelMeans[i], 1e-9) << s.rows[i].name;
        EXPECT_NEAR(s.rows[i].maximum, c.channelMaxima[i], 1e-9) << s.rows[i].name;
        // The sheet holds ten significant digits, so a percentage such as 88.23529412 can be off
        // by 5e-9. The tolerance leaves room for that.
        EXPECT_NEAR(s.rows[i].percentEqual, PercentEqual(c.channelMeans[i]), 1e-7);
    }
    const SheetRow &euclid = s.rows[c.channelMeans.size()];
    EXPECT_NEAR(euclid.mean, c.combinedMean, 1e-9);
    EXPECT_NEAR(euclid.maximum, c.combinedMax, 1e-9);
    // Holds because the second pixel of each pair is equal. A new case without an equal pixel
    // would fail here.
    EXPECT_EQ(euclid.minimum, 0);
}

// Two pixels: the first differs, the second does not.
INSTANTIATE_TEST_SUITE_P(
    Photometrics, RastcomparePairs,
    ::testing::Values(
        PairCase{"Gray",
                 WithSamples(tiffx::GrayPage(2, 1, 8), {200, 17}),
                 WithSamples(tiffx::GrayPage(2, 1, 8), {140, 17}),
                 "Digital counts  88.2353% equal. mean 30, min 0, max 60, Std 42.4264\n",
                 {60, 0},
                 {"GRAY_PLANE", "EUCLIDEAN", "COLORIMETRIC"},
                 {30},
                 {60},
                 30,
                 60},
        // Min-is-white gray compares its stored counts the same way.
        PairCase{"GrayMinIsWhite",
                 WithSamples(tiffx::GrayPage(2, 1, 8, true), {0, 255}),
                 WithSamples(tiffx::GrayPage(2, 1, 8, true), {255, 255}),
                 "Digital counts  50% equal. mean 127.5, min 0, max 255, Std 180.312\n",
                 {255, 0},
                 {"GRAY_PLANE", "EUCLIDEAN", "COLORIMETRIC"},
                 {127.5},
                 {255},
                 127.5,
                 255},
        // (30, 40, 0): 50 / sqrt(3) = 28.8675, level 29.
        PairCase{"Rgb",
                 WithSamples(tiffx::RgbPage(2, 1, 8), {100, 100, 100, 5, 6, 7}),
                 WithSamples(tiffx::RgbPage(2, 1, 8), {130, 60, 100, 5, 6, 7}),
                 "Digital counts  94.3397% equal. mean 14.4338, min 0, max 28.8675, Std 20.4124\n",
                 {29, 0},
                 {"R_PLANE", "G_PLANE", "B_PLANE", "EUCLIDEAN", "COLORIMETRIC"},
                 {15, 20, 0},
                 {30, 40, 0},
                 50 / std::sqrt(3.0) / 2,
                 50 / std::sqrt(3.0)},
        // 255 in every ink: the combined difference is 255.
        PairCase{"Cmyk",
                 WithSamples(tiffx::CmykPage(2, 1, 8), {0, 0, 0, 0, 1, 2, 3, 4}),
                 WithSamples(tiffx::CmykPage(2, 1, 8), {255, 255, 255, 255, 1, 2, 3, 4}),
                 "Digital counts  50% equal. mean 127.5, min 0, max 255, Std 180.312\n",
                 {255, 0},
                 {"C_PLANE", "M_PLANE", "Y_PLANE", "K_PLANE", "EUCLIDEAN", "COLORIMETRIC"},
                 {127.5, 127.5, 127.5, 127.5},
                 {255, 255, 255, 255},
                 127.5,
                 255},
        // (3, 4, 0, 12) and nothing else: sqrt(169) x 0.5 = 6.5, level 7.
        PairCase{"CmykHalfLevel",
                 WithSamples(tiffx::CmykPage(2, 1, 8), {10, 10, 10, 10, 0, 0, 0, 0}),
                 WithSamples(tiffx::CmykPage(2, 1, 8), {13, 6, 10, 22, 0, 0, 0, 0}),
                 "Digital counts  98.7255% equal. mean 3.25, min 0, max 6.5, Std 4.59619\n",
                 {7, 0},
                 {"C_PLANE", "M_PLANE", "Y_PLANE", "K_PLANE", "EUCLIDEAN", "COLORIMETRIC"},
                 {1.5, 2, 0, 6},
                 {3, 4, 0, 12},
                 3.25,
                 6.5}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

TEST_F(RastcompareTest, AlphaIsLeftOutAndPixelsKeepTheirStride)
{
    // RGBA pixels are four bytes apart. The pair differs only in alpha: all
    // zeros. Then the second pixel's red differs by 10: only R_PLANE sees
    // it, at that pixel, and the sheet has the rows of RGB.
    Page first = RgbaPage(3, 2);
    // The pattern fills alpha as well, so the alpha samples are not one constant that a wrong
    // stride could read unnoticed.
    FillPattern(first, 5);
    Page second = first;
    for (size_t i = 3; i < second.samples.size(); i += 4)
        second.samples[i] = uint16_t(255 - second.samples[i]);
    // 255 - v never equals v for a whole number, so alpha differs in all six pixels. If it were
    // counted, or if pixels were taken as three bytes apart, the result could not be all zeros.
    const std::string diff = Path("diff.tif");
    RunResult r = Compare(first, second, {"-o", diff});
    EXPECT_EQ(r.out, kIdentical);
    EXPECT_EQ(DifferenceLevels(diff, 3, 2), std::vector<uint16_t>(6, 0));

    // Pixel 1 starts at sample 4 because there are four samples per pixel. With a stride of three
    // the change would show up in another channel.
    first.samples[4] = 100;   // pixel 1, red
    second.samples[4] = 110;
    second.samples[5] = first.samples[5];  // green and blue equal
    second.samples[6] = first.samples[6];
    const std::string sheetPath = Path("sheet.txt");
    Compare(first, second, {"-g", sheetPath, "-o", diff});
    Sheet s = LoadSheet(sheetPath);
    ASSERT_TRUE(s.loaded);
    EXPECT_EQ(RowNames(s), (std::vector<std::string>{"R_PLANE", "G_PLANE", "B_PLANE",
                                                      "EUCLIDEAN", "COLORIMETRIC"}));
    ASSERT_EQ(s.rows.size(), 5u);
    // One pixel of six differs by 10, so the mean is 10 / 6 while the maximum stays 10.
    EXPECT_NEAR(s.rows[0].mean, 10.0 / 6, 1e-9);
    EXPECT_EQ(s.rows[0].maximum, 10);
    EXPECT_EQ(s.rows[1].maximum, 0);
    EXPECT_EQ(s.rows[2].maximum, 0);
    // 10 / sqrt(3) = 5.77, level 6, at pixel 1 only.
    EXPECT_EQ(DifferenceLevels(diff, 3, 2), (std::vector<uint16_t>{0, 6, 0, 0, 0, 0}));
}

// --- Colour differences --------------------------------------------------------------

class RastcompareColorimetric : public RastcompareTest {
protected:
    // Pixels chosen away from the darkest colours, where the PCS encoding's
    // steps weigh most.
    static Page Pattern(unsigned seed)
    {
        // 8 by 4 pixels, 32 in all; RowAtOnceEqualsPixelByPixel divides by this number.
        Page p = tiffx::RgbPage(8, 4, 8);
        FillPattern(p, seed);
        // Maps 0..255 onto 40..255 in whole numbers: 0 becomes 40, 128 becomes 40 + 107 = 147, and
        // 255 stays 255.
        for (uint16_t &v : p.samples)
            v = uint16_t(40 + v * 215 / 255);
        return p;
    }

    // The dE 1976 of every pixel pair from the independent Lab values.
    static std::vector<double> IndependentDeltaEs(const Page &first, const Colorants &firstC,
                                                  const Page &second, const Colorants &secondC)
    {
        // Both pages must have the same number of samples, since the index from the first is used
        // in the second. The loop condition i + 2 < size keeps the last read inside the buffer.
        std::vector<double> dE;
        for (size_t i = 0; i + 2 < first.samples.size(); i += 3)
            dE.push_back(IndependentDeltaE(IndependentLab(firstC, &first.samples[i]),
                                           IndependentLab(secondC, &second.samples[i])));
        return dE;
    }
};

TEST_F(RastcompareColorimetric, BothProfilesGiveDeltaE76)
{
    Page first = Pattern(11);
    Page second = Pattern(12);
    // The two profiles differ, so applying one of them to both images, or exchanging them, would
    // move the result away from the expected values.
    first.iccProfile = LinearRgbProfile(kSRGBColorants, "linear srgb");
    second.iccProfile = LinearRgbProfile(kSwappedColorants, "swapped primaries");
    const std::vector<double> dE = IndependentDeltaEs(first, kSRGBColorants, second,
                                                      kSwappedColorants);
    const Summary expected = Summarize(dE);

    const std::string diff = Path("diff.tif");
    RunResult r = Compare(first, second, {"-o", diff});
    // The report must be exactly two lines, counts first and colour difference second. The third
    // getline has to fail.
    std::istringstream lines(r.out);
    std::string countsLine, dELine, rest;
    std::getline(lines, countsLine);
    std::getline(lines, dELine);
    EXPECT_FALSE(std::getline(lines, rest));
    EXPECT_EQ(countsLine.rfind("Digital counts  ", 0), 0u) << r.out;
    double percent = 0, mean = 0, minimum = 0, maximum = 0, stdDev = 0;
    // %% matches the percent sign itself, and the result 5 means that all five numbers were read.
    // The ASSERT keeps the checks below from comparing the initial zeros.
    ASSERT_EQ(std::sscanf(dELine.c_str(), "dE Colorimetric %lf%% equal. mean %lf, min %lf, max %lf, Std %lf",
                          &percent, &mean, &minimum, &maximum, &stdDev),
              5)
        << dELine;
    // 0.02: the PCS's 16-bit XYZ steps (1/32768) move L*, a*, b* by about 0.01.
    EXPECT_NEAR(mean, expected.mean, 0.02);
    EXPECT_NEAR(minimum, expected.minimum, 0.02);
    EXPECT_NEAR(maximum, expected.maximum, 0.02);
    EXPECT_NEAR(stdDev, expected.stdDev, 0.02);
    // An error of 0.02 in the mean moves the percentage by 0.02 / 255 x 100, about 0.008, so 0.01
    // is the matching tolerance.
    EXPECT_NEAR(percent, PercentEqual(expected.mean), 0.01);
    // The pairs are chosen to differ throughout. A zero here would mean that a pair had become
    // equal, which would weaken the comparison.
    EXPECT_GT(minimum, 0) << "some pixel pair matched exactly";

    // The difference image holds the rounded colour differences.
    std::vector<uint16_t> levels = DifferenceLevels(diff, 8, 4);
    ASSERT_EQ(levels.size(), dE.size());
    // Differences within 0.05 of a half are skipped: 12.49 and 12.51 round to 12 and 13, though
    // they are equal within the tolerance of 0.02. Elsewhere the level is floor(dE + 0.5), limited
    // to 255.
    for (size_t i = 0; i < dE.size(); i++) {
        const double fraction = dE[i] - std::floor(dE[i]);
        if (std::fabs(fraction - 0.5) < 0.05)
            continue;  // too near a rounding edge for the tolerance
        EXPECT_EQ(levels[i], uint16_t(std::min(255.0, std::floor(dE[i] + 0.5)))) << "pixel " << i;
    }
}

TEST_F(RastcompareColorimetric, RowAtOnceEqualsPixelByPixel)
{
    // The program converts whole rows; the engine converting one pixel per
    // call, through the same profiles, formats and flags, must give the
    // very same mean, minimum and maximum.
    Page first = Pattern(21);
    Page second = Pattern(22);
    // Repeated pixels exercise the transform's one-pixel cache.
    for (size_t i = 6; i < 12; i++)
        first.samples[i] = first.samples[i - 3];
    // The copying loop runs upwards, so samples 9 to 11 take values that were themselves just
    // copied. Pixels 1, 2 and 3 of the first image are therefore all the same colour.
    first.iccProfile = LinearRgbProfile(kSRGBColorants, "a");
    second.iccProfile = LinearRgbProfile(kSwappedColorants, "b");

    ErrorRecorder errors;
    tnwProfile *lab = tnwCreateLabIdentityProfile(nullptr);
    tnwProfile *p1 = tnwOpenMemoryProfile(first.iccProfile.data(), first.iccProfile.size());
    tnwProfile *p2 = tnwOpenMemoryProfile(second.iccProfile.data(), second.iccProfile.size());
    // Three channels of one byte each, which is why the pixels are narrowed to uint8_t below
    // before they are handed to the engine.
    const tnwPixelFormat rgb8 = TNW_FMT_SPACE(TNW_PIXEL_RGB) | TNW_FMT_CHANNELS(3) | TNW_FMT_SAMPLE(1);
    // Intent and flags have to match what the program uses. The final comparison is exact to ten
    // digits, so a different path through the engine could show up as a mismatch.
    tnwColorTransform *x1 = tnwCreateTransform(p1, rgb8, lab, TNW_FORMAT_LAB_DOUBLE,
                                               TNW_RENDER_RELATIVE, TNW_XF_NO_PRECALC);
    tnwColorTransform *x2 = tnwCreateTransform(p2, rgb8, lab, TNW_FORMAT_LAB_DOUBLE,
                                               TNW_RENDER_RELATIVE, TNW_XF_NO_PRECALC);
    // Stops before a null transform is used. The recorded errors are printed to show why the
    // engine refused.
    ASSERT_TRUE(x1 && x2) << DescribeReports(errors);
    // The minimum starts above any possible colour difference. The sum runs over the pixels in
    // file order, which matters because adding doubles in another order can change the last
    // digits.
    double sum = 0, minimum = 1e10, maximum = 0;
    for (size_t i = 0; i < first.samples.size(); i += 3) {
        const uint8_t a[3] = {uint8_t(first.samples[i]), uint8_t(first.samples[i + 1]),
                              uint8_t(first.samples[i + 2])};
        const uint8_t b[3] = {uint8_t(second.samples[i]), uint8_t(second.samples[i + 1]),
                              uint8_t(second.samples[i + 2])};
        tnwLab la, lb;
        tnwApplyTransform(x1, a, &la, 1);
        tnwApplyTransform(x2, b, &lb, 1);
        // Uses the engine's own formula on purpose: this test compares two ways of calling the
        // engine, while BothProfilesGiveDeltaE76 checks the values against independent ones.
        const double dE = tnwDeltaE76(&la, &lb);
        sum += dE;
        minimum = std::min(minimum, dE);
        maximum = std::max(maximum, dE);
    }
    tnwFreeTransform(x1);
    tnwFreeTransform(x2);
    tnwReleaseProfile(p1);
    tnwReleaseProfile(p2);
    tnwReleaseProfile(lab);

    const std::string sheetPath = Path("sheet.txt");
    Compare(first, second, {"-g", sheetPath});
    Sheet s = LoadSheet(sheetPath);
    ASSERT_EQ(s.rows.size(), 5u);
    // Three channel rows and EUCLIDEAN come first, so the colorimetric row of an RGB pair is
    // number 4.
    const SheetRow &dE = s.rows[4];
    EXPECT_EQ(dE.name, "COLORIMETRIC");
    // The sheet keeps ten significant digits.
    auto tenDigits = [](double v) {
        // Rounds the value through the same kind of text the sheet holds and reads it back, so the
        // comparisons below can be exact instead of needing a tolerance.
        char text[32];
        std::snprintf(text, sizeof text, "%.10g", v);
        return std::strtod(text, nullptr);
    };
    // 32 is the 8 by 4 pixels of Pattern(); change both together.
    EXPECT_EQ(dE.mean, tenDigits(sum / 32));
    EXPECT_EQ(dE.minimum, tenDigits(minimum));
    EXPECT_EQ(dE.maximum, tenDigits(maximum));
}

TEST_F(RastcompareColorimetric, ConstantDeltaEHasNoSpread)
{
    // Every pixel of the first is one colour, every pixel of the second
    // another: the colour difference is one non-integer value throughout
    // (4.0253), whose radicand over 21 pixels rounds to a little below 0.
    Page first = tiffx::RgbPage(7, 3, 8);
    Page second = first;
    for (size_t i = 0; i < first.samples.size(); i += 3) {
        first.samples[i] = 200, first.samples[i + 1] = 120, first.samples[i + 2] = 90;
        second.samples[i] = 190, second.samples[i + 1] = 125, second.samples[i + 2] = 97;
    }
    first.iccProfile = LinearRgbProfile(kSRGBColorants, "a");
    // One profile for both images, so the colour difference comes from the pixels alone.
    second.iccProfile = first.iccProfile;
    RunResult r = Compare(first, second);
    // Skips the counts line in front. The ASSERT is needed because substr with npos would throw.
    const size_t at = r.out.find("dE Colorimetric ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string dELine = r.out.substr(at);
    double percent, mean, minimum, maximum, stdDev;
    ASSERT_EQ(std::sscanf(dELine.c_str(), "dE Colorimetric %lf%% equal. mean %lf, min %lf, max %lf, Std %lf",
                          &percent, &mean, &minimum, &maximum, &stdDev),
              5)
        << dELine;
    // Equal minimum and maximum as printed show that the difference really was constant over the
    // image, the condition this test depends on.
    EXPECT_EQ(minimum, maximum);
    // A whole number would add and square exactly, so the rounding this test is about would not
    // arise.
    EXPECT_NE(minimum, std::floor(minimum));
    // The last eight characters are compared as text, so a tiny nonzero deviation or a NaN cannot
    // pass as 0.
    EXPECT_EQ(dELine.substr(dELine.size() - 8), ", Std 0\n") << dELine;
}

TEST_F(RastcompareColorimetric, LargeDifferencesSaturate)
{
    // Through the wide profile pure green is L* 100, a* -128, b* 128 and
    // pure blue L* 0, b* -128: about 303 apart, which saturates at 255
    // instead of wrapping round to 47. The second pixel pair differs by
    // nothing.
    Page first = WithSamples(tiffx::RgbPage(2, 1, 8), {0, 255, 0, 60, 60, 60});
    Page second = WithSamples(tiffx::RgbPage(2, 1, 8), {0, 0, 255, 60, 60, 60});
    first.iccProfile = LinearRgbProfile(kWideColorants, "wide");
    // Both images share the profile, which makes the gray pixel pair equal and gives the minimum
    // of 0 checked below.
    second.iccProfile = first.iccProfile;
    const std::string diff = Path("diff.tif");
    const std::string sheetPath = Path("sheet.txt");
    Compare(first, second, {"-o", diff, "-g", sheetPath});
    EXPECT_EQ(DifferenceLevels(diff, 2, 1), (std::vector<uint16_t>{255, 0}));
    Sheet s = LoadSheet(sheetPath);
    ASSERT_EQ(s.rows.size(), 5u);
    // The sheet keeps the unlimited value, sqrt(100^2 + 128^2 + 256^2) = 303.2. Just the image
    // level is cut to 255.
    EXPECT_GT(s.rows[4].maximum, 300);
    EXPECT_LT(s.rows[4].maximum, 304);
    EXPECT_EQ(s.rows[4].minimum, 0);
}

TEST_F(RastcompareColorimetric, OneProfileMeasuresCountsOnly)
{
    Page first = WithSamples(tiffx::RgbPage(2, 1, 8), {100, 100, 100, 0, 0, 0});
    Page second = WithSamples(tiffx::RgbPage(2, 1, 8), {130, 60, 100, 0, 0, 0});
    // With a profile in one image alone, the report has no dE line and the difference image falls
    // back to the combined count difference: 50 / sqrt(3) = 28.87, level 29.
    second.iccProfile = LinearRgbProfile(kSRGBColorants, "only one");
    const std::string diff = Path("diff.tif");
    RunResult r = Compare(first, second, {"-o", diff});
    EXPECT_EQ(r.out,
              "Digital counts  94.3397% equal. mean 14.4338, min 0, max 28.8675, Std 20.4124\n");
    EXPECT_EQ(DifferenceLevels(diff, 2, 1), (std::vector<uint16_t>{29, 0}));

    // The sheet still has a COLORIMETRIC row, of a record without samples.
    const std::string sheetPath = Path("sheet.txt");
    Compare(first, second, {"-g", sheetPath});
    Sheet s = LoadSheet(sheetPath);
    ASSERT_EQ(s.rows.size(), 5u);
    EXPECT_EQ(s.rows[4].name, "COLORIMETRIC");
    // The minimum of a record without samples is still its start value of 1e10, and the maximum
    // its start value of 0.
    EXPECT_EQ(s.rows[4].minimum, 10000000000.0);
    EXPECT_EQ(s.rows[4].maximum, 0);
}

TEST_F(RastcompareColorimetric, RgbaPairWithProfilesLeavesAlphaOut)
{
    Page first = RgbaPage(4, 2);
    FillPattern(first, 9);
    Page second = first;
    for (size_t i = 3; i < second.samples.size(); i += 4)
        second.samples[i] = uint16_t(second.samples[i] ^ 0x5A);
    // The exclusive-or with a nonzero byte changed alpha in all eight pixels while keeping it
    // within 8 bits. The colours are equal, so both the counts and the colour difference must be
    // 0.
    first.iccProfile = LinearRgbProfile(kSRGBColorants, "srgb a");
    second.iccProfile = first.iccProfile;
    const std::string diff = Path("diff.tif");
    RunResult r = Compare(first, second, {"-o", diff});
    EXPECT_EQ(r.out, kIdentical + "dE Colorimetric 100% equal. mean 0, min 0, max 0, Std 0\n");
    EXPECT_EQ(DifferenceLevels(diff, 4, 2), std::vector<uint16_t>(8, 0));
}

TEST_F(RastcompareColorimetric, GrayPairWithProfiles)
{
    // Linear gray: L* of v / 255 under D50, from CIE 15:2004.
    Page first = WithSamples(tiffx::GrayPage(2, 1, 8), {255, 128});
    Page second = WithSamples(tiffx::GrayPage(2, 1, 8), {128, 128});
    // The second pixel pair is equal and supplies the minimum of 0. The first sets 255, which is
    // L* 100, against 128.
    first.iccProfile = LinearGrayProfile();
    second.iccProfile = first.iccProfile;
    const std::string sheetPath = Path("sheet.txt");
    Compare(first, second, {"-g", sheetPath});
    Sheet s = LoadSheet(sheetPath);
    ASSERT_EQ(s.rows.size(), 3u);
    // 128 / 255 = 0.502 lies above the straight part near black, so the cube root applies: L* is
    // about 76.2 and the expected difference about 23.8.
    const double l128 = 116.0 * std::cbrt(128.0 / 255.0) - 16.0;
    EXPECT_NEAR(s.rows[2].maximum, 100.0 - l128, 0.02);
    EXPECT_EQ(s.rows[2].minimum, 0);
}

TEST_F(RastcompareColorimetric, VerboseNamesTheProfiles)
{
    // The two profiles differ, yet the expected dE is 0. This holds because exchanging the red and
    // blue colorants leaves neutrals where they are, so the pixels here must stay neutral.
    Page first = tiffx::RgbPage(2, 2, 8);
    Page second = first;
    first.iccProfile = LinearRgbProfile(kSRGBColorants, "first profile");
    second.iccProfile = LinearRgbProfile(kSwappedColorants, "second profile");
    // The names come from the desc tags and are printed on standard output, first image first,
    // before the statistics.
    RunResult r = Compare(first, second, {"-v"});
    EXPECT_EQ(r.out, "Embedded profile found : first profile\n"
                     "Embedded profile found : second profile\n" +
                         kIdentical + "dE Colorimetric 100% equal. mean 0, min 0, max 0, Std 0\n");
}

// --- The CGATS sheet -------------------------------------------------------------------

TEST_F(RastcompareTest, GraySheetLoadsBackWithEveryRowAndField)
{
    Page first = WithSamples(tiffx::GrayPage(3, 1, 8), {10, 20, 30});
    Page second = WithSamples(tiffx::GrayPage(3, 1, 8), {10, 18, 34});
    // The files are written here and not through Compare, because their full paths are needed
    // below to check the comment in the sheet's header.
    const std::string firstPath = WriteTiff("first.tif", first);
    const std::string secondPath = WriteTiff("second.tif", second);
    const std::string sheetPath = Path("sheet.txt");
    RunResult r = Run({"-g", sheetPath, firstPath, secondPath});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");

    Sheet s = LoadSheet(sheetPath);
    ASSERT_TRUE(s.loaded);
    EXPECT_EQ(s.fileType, "RASTCOMPARE");
    EXPECT_EQ(s.originator, "RASTCOMPARE");
    EXPECT_EQ(s.sets, 3);
    EXPECT_EQ(s.fields, 6);
    EXPECT_EQ(s.fieldNames, std::vector<std::string>(std::begin(kSheetFields), std::end(kSheetFields)));
    EXPECT_EQ(RowNames(s), (std::vector<std::string>{"GRAY_PLANE", "EUCLIDEAN", "COLORIMETRIC"}));
    ASSERT_EQ(s.rows.size(), 3u);
    // With a single channel the combined difference is the channel difference itself, so the first
    // two rows hold the same numbers.
    for (int i = 0; i < 2; i++) {
        EXPECT_NEAR(s.rows[i].percentEqual, 99.21568627, 1e-8);
        EXPECT_EQ(s.rows[i].mean, 2);
        EXPECT_EQ(s.rows[i].stdDev, 2);
        EXPECT_EQ(s.rows[i].minimum, 0);
        EXPECT_EQ(s.rows[i].maximum, 4);
    }
    // No colour difference was measured: 0/0 mean and deviation.
    EXPECT_TRUE(std::isnan(s.rows[2].mean));
    // The percentage is computed from the mean, so it becomes NaN together with it. EXPECT_TRUE
    // with isnan is needed because NaN is not equal even to itself.
    EXPECT_TRUE(std::isnan(s.rows[2].stdDev));
    EXPECT_TRUE(std::isnan(s.rows[2].percentEqual));
    EXPECT_EQ(s.rows[2].minimum, 10000000000.0);
    EXPECT_EQ(s.rows[2].maximum, 0);

    // The text as written: header order, the comment naming both inputs,
    // the date in ctime's form without its line feed.
    std::ifstream in(sheetPath);
    std::stringstream text;
    text << in.rdbuf();
    // The expected text stops at the opening quote of the date, and afterDate starts at the
    // closing one, because the date changes with each run. Just its length is checked.
    const std::string head = "RASTCOMPARE\n#\n# Differences between " + firstPath + " and " +
                             secondPath + "\n#\nORIGINATOR\t\"RASTCOMPARE\"\nCREATED\t\"";
    EXPECT_EQ(text.str().compare(0, head.size(), head), 0) << text.str();
    EXPECT_EQ(s.created.size(), 24u) << s.created;  // "Mon Dec 21 04:59:08 2026"
    const std::string afterDate = "\"\n#\n#  \n#\nNUMBER_OF_FIELDS\t6\n";
    EXPECT_NE(text.str().find(afterDate), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("NUMBER_OF_SETS\t3\n"), std::string::npos);
    // Shows the column order in the raw text: name, percentage, mean, deviation, minimum, maximum,
    // separated by tabs.
    EXPECT_NE(text.str().find(" GRAY_PLANE\t99.21568627\t2\t2\t0\t4\n"), std::string::npos)
        << text.str();
}

TEST_F(RastcompareTest, SheetCommentIsBounded)
{
    Page p = tiffx::GrayPage(1, 1, 8);
    // A name of 204 characters still fits the usual limit of 255 for one path component, while
    // both paths together push the comment past 255.
    const std::string longName = std::string(200, 'n') + ".tif";
    const std::string firstPath = WriteTiff(longName, p);
    const std::string secondPath = WriteTiff("second.tif", p);
    const std::string sheetPath = Path("sheet.txt");
    RunResult r = Run({"-g", sheetPath, firstPath, secondPath});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(sheetPath);
    std::string line;
    // Records that the comment line was found. Without it a sheet with no such line would pass, as
    // the checks inside the loop would not run.
    bool seen = false;
    while (std::getline(in, line)) {
        if (line.rfind("# Differences between ", 0) != 0)
            continue;
        seen = true;
        const std::string full = "Differences between " + firstPath + " and " + secondPath;
        // Makes sure the text is long enough to be cut; with a shorter one the comparison below
        // would prove nothing about the limit.
        ASSERT_GT(full.size(), 255u);
        // The limit of 255 applies to the comment's text, without the "# " in front of it.
        EXPECT_EQ(line, "# " + full.substr(0, 255));
    }
    EXPECT_TRUE(seen);
    EXPECT_TRUE(LoadSheet(sheetPath).loaded);
}

// --- Messages, in the order they can occur ---------------------------------------------

struct RefusalCase {
    // The pages are given as functions, so they are built when a case runs and not when the list
    // is set up. The message is written without its full stop, which Fatal() adds.
    const char *name;
    std::function<Page()> first;
    std::function<Page()> second;
    std::string message;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

// Instantiated twice, once for page layouts and once for colour spaces. GoogleTest needs a
// different prefix for each, and both run the same test body.
class RastcompareRefusal : public RastcompareTest,
                           public ::testing::WithParamInterface<RefusalCase> {};

// Both files can be opened; it is their content that is refused. Empty standard output shows that
// no statistics come out before the refusal.
TEST_P(RastcompareRefusal, IsFatal)
{
    const RefusalCase &c = GetParam();
    const std::string a = WriteTiff("first.tif", c.first());
    const std::string b = WriteTiff("second.tif", c.second());
    RunResult r = Run({a, b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, Fatal(c.message));
}

// The plain valid page, 3 by 2 pixels in 8-bit RGB, from which the refusal cases depart in one or
// two points.
Page Rgb() { return Shaped(2, 8, 3); }

// Returns a function that makes a fresh Rgb() page and applies the edit. The edit is captured by
// value because the returned function outlives this call, so a reference would dangle.
template <typename Edit>
std::function<Page()> RgbWith(Edit edit)
{
    return [edit] {
        Page p = Rgb();
        edit(p);
        return p;
    };
}

// Takes the page by value, so the caller's page stays without a profile.
Page WithProfile(Page p, const icc::Bytes &profile)
{
    p.iccProfile = profile;
    return p;
}

// The order of the checks decides the message when a pair breaks several rules. A missing
// Photometric in the first image is reported as unsupported channels here, while the ColourSpaces
// list expects a different message when it is in the second.
INSTANTIATE_TEST_SUITE_P(
    Pages, RastcompareRefusal,
    ::testing::Values(
        // libtiff reports PlanarConfig 1 for a file without the tag, so the
        // check is shown with separate planes, in either image.
        RefusalCase{"PlanarFirst", [] { return Shaped(2, 8, 3); }, [] {
                        Page p = Shaped(2, 8, 3);
                        p.planarConfig = 2;
                        return p;
                    },
                    "Planar Config is not proper"},
        RefusalCase{"PlanarSecond", RgbWith([](Page &p) { p.planarConfig = 2; }), Rgb,
                    "Planar Config is not proper"},
        RefusalCase{"SixteenBits", [] { return Shaped(2, 16, 3); }, [] { return Shaped(2, 16, 3); },
                    "8 bit per sample is not proper"},
        RefusalCase{"SixteenBitsSecond", Rgb, [] { return Shaped(2, 16, 3); },
                    "8 bit per sample is not proper"},
        // Planar Config is looked at before the bits.
        RefusalCase{"PlanarBeforeBits", Rgb, [] {
                        // Breaks two rules at once, separate planes and 16 bits, so the message
                        // shows which one is checked first.
                        Page p = Shaped(2, 16, 3);
                        p.planarConfig = 2;
                        return p;
                    },
                    "Planar Config is not proper"},
        RefusalCase{"Width", Rgb, RgbWith([](Page &p) {
                        // 2 by 3 still makes six pixels, so the samples from Rgb() fit without
                        // resizing. Width and length both differ now, and the width must be the
                        // one reported.
                        p.width = 2;
                        p.length = 3;
                    }),
                    "Image width is different"},
        RefusalCase{"Length", Rgb, RgbWith([](Page &p) {
                        // A third row needs the buffer to grow to 3 x 3 pixels x 3 samples; the
                        // width stays equal so that the length check is reached.
                        p.length = 3;
                        p.samples.resize(3 * 3 * 3);
                    }),
                    "Image length is different"},
        RefusalCase{"GrayAgainstRgb", [] { return Shaped(1, 8, 1); }, Rgb,
                    "Samples per pixel is different"},
        RefusalCase{"Palette", [] { return Shaped(3, 8, 1); }, [] { return Shaped(3, 8, 1); },
                    "Unsupported channels: 1"},
        RefusalCase{"PaletteWithProfile",
                    [] { return WithProfile(Shaped(3, 8, 1), LinearGrayProfile()); },
                    [] { return WithProfile(Shaped(3, 8, 1), LinearGrayProfile()); },
                    "Sorry, palette images not supported (at least on this version)"},
        RefusalCase{"MissingPhotometric", [] { return Shaped(tiffx::kAbsent, 8, 3); }, Rgb,
                    "Unsupported channels: 3"},
        RefusalCase{"MissingPhotometricWithProfile",
                    [] {
                        // With an embedded profile the missing tag gets another message than
                        // without one, and the absent value appears in it as -1.
                        return WithProfile(Shaped(tiffx::kAbsent, 8, 3),
                                           LinearRgbProfile(kSRGBColorants, "p"));
                    },
                    Rgb, "Unsupported TIFF color space (Photometric -1)"},
        RefusalCase{"RgbOfTwoSamples", [] { return Shaped(2, 8, 2); }, [] { return Shaped(2, 8, 2); },
                    "Unsupported channels: 2"},
        RefusalCase{"SeparationOfThree", [] { return Shaped(5, 8, 3); }, [] { return Shaped(5, 8, 3); },
                    "Unsupported channels: 3"},
        RefusalCase{"CieLab", [] { return Shaped(8, 8, 3); }, [] { return Shaped(8, 8, 3); },
                    "Unsupported channels: 3"},
        RefusalCase{"TwentySamplesWithProfile",
                    [] {
                        return WithProfile(Shaped(2, 8, 20), LinearRgbProfile(kSRGBColorants, "p"));
                    },
                    [] { return Shaped(2, 8, 20); },
                    "Input profile is not operating in proper color space"},
        RefusalCase{"NineExtraSamplesWithProfile",
                    [] {
                        // Twelve samples less nine extra ones leave three colour channels, the
                        // number an RGB profile has, yet the pair is still expected to be refused.
                        return WithProfile(Shaped(2, 8, 12, std::vector<uint16_t>(9, 0)),
                                           LinearRgbProfile(kSRGBColorants, "p"));
                    },
                    [] { return Shaped(2, 8, 12, std::vector<uint16_t>(9, 0)); },
                    "Input profile is not operating in proper color space"}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

TEST_F(RastcompareTest, EngineErrorsEndTheRun)
{
    // An embedded profile the engine cannot read, or one of the wrong colour
    // space: the engine reports and ends the process (no handler installed).
    Page unreadable = Rgb();
    // Ten bytes, far shorter than the 128-byte header of an ICC profile, so they cannot be parsed
    // as one.
    unreadable.iccProfile = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'I', 'C', 'C'};
    Page wrongSpace = WithProfile(Rgb(), LinearGrayProfile());
    // Only the first image carries the bad profile. Both passes write to the same file names, the
    // second replacing the first.
    for (const Page &page : {unreadable, wrongSpace}) {
        const std::string a = WriteTiff("first.tif", page);
        const std::string b = WriteTiff("second.tif", Rgb());
        RunResult r = Run({a, b});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The text begins with the engine's prefix and does not contain the program's name, so the
        // run ended in the engine and not through the program's own fatal message.
        EXPECT_EQ(r.err.rfind("tinw: Error #", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("RASTCOMPARE"), std::string::npos) << r.err;
    }
}

TEST_F(RastcompareTest, FilesThatDoNotOpen)
{
    const std::string good = WriteTiff("good.tif", Rgb());
    const std::string missing = Path("missing.tif");
    // Each case names the file that must appear in the message, which is not always the first or
    // the last argument.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{missing, good}, "Unable to open '" + missing + "'"},
        {{good, missing}, "Unable to open '" + missing + "'"},
        // Opened before the second input is looked at: a missing first wins.
        {{missing, Path("missing2.tif")}, "Unable to open '" + missing + "'"},
    };
    for (const Case &c : cases) {
        RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // libtiff's own error first, then the program's.
        EXPECT_EQ(r.err.rfind("\nError ", 0), 0u) << r.err;
        const std::string tail = Fatal(c.message);
        // "\nError " has seven characters, so eight more than the tail means that something
        // precedes the program's message. The tail itself starts with "\nError ", and without this
        // check it would satisfy the test above alone.
        ASSERT_GE(r.err.size(), tail.size() + 8) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
    }
    // A difference image whose temporary cannot be made: the program's
    // message alone, before libtiff sees the name.
    const std::string nowhere = Path("no/such/dir.tif");
    // The same file may serve as both inputs. The parent directory does not exist, so creation
    // fails whatever rights the user running the tests has.
    RunResult r = Run({"-o", nowhere, good, good});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Unable to create '" + nowhere + "'"));
}

TEST_F(RastcompareTest, SheetThatCannotBeSavedFailsTheRun)
{
    // The statistics are printed, but a lost sheet is no success.
    const std::string good = WriteTiff("good.tif", Rgb());
    // A missing folder makes saving fail even for a privileged user, which a write-protected file
    // would not.
    const std::string sheet = Path("no/such/folder/sheet.txt");
    RunResult r = Run({"-g", sheet, good, good});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, Fatal("Unable to create '" + sheet + "'"));
}

TEST_F(RastcompareTest, TiledInputFailsTheComparison)
{
    Page tiled = tiffx::RgbPage(16, 16, 8);
    // One tile covers the whole page. TIFF asks for tile sides that are multiples of 16, which is
    // why this page is larger than the others.
    tiled.tileWidth = tiled.tileLength = 16;
    const std::string a = WriteTiff("tiled.tif", tiled);
    // Same size and layout as the tiled page apart from the strips, so the pair gets past the
    // header checks and fails when rows are read.
    const std::string b = WriteTiff("strips.tif", tiffx::RgbPage(16, 16, 8));
    RunResult r = Run({a, b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Two messages in a fixed order: libtiff's with the file's path, then the program's own.
    EXPECT_EQ(r.err, "\nError " + a + ": Can not read scanlines from a tiled image.\n" +
                         Fatal("Error comparing images"));
}

TEST_F(RastcompareTest, BrokenStripFailsTheComparison)
{
    Page broken = tiffx::RgbPage(8, 12, 8);
    // 12 rows at 4 per strip give strips 0 to 2, so the broken one is in the middle and the rows
    // before it can be read first.
    broken.rowsPerStrip = 4;
    broken.compression = 8;  // Deflate: the broken strip does not decode
    broken.brokenPiece = 1;
    FillPattern(broken, 2);
    // Copied after the pattern was filled in, so both files hold the same pixels and differ only
    // in the broken strip. A brokenPiece of -1 means none.
    Page whole = broken;
    whole.brokenPiece = -1;
    const std::string a = WriteTiff("whole.tif", whole);
    const std::string b = WriteTiff("broken.tif", broken);
    RunResult r = Run({"-o", Path("diff.tif"), a, b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("\nError ", 0), 0u) << r.err;
    const std::string tail = Fatal("Error comparing images");
    ASSERT_GT(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
    // The first mention of the name lies seven characters into the tail, just after "\nError ", so
    // the program adds a single message of its own after libtiff's.
    EXPECT_EQ(r.err.find("RASTCOMPARE"), r.err.size() - tail.size() + 7) << r.err;
}

TEST_F(RastcompareTest, LibtiffWarningsOnlyWhenVerbose)
{
    // Uneven byte counts of the first strips of an uncompressed page make
    // libtiff warn and recompute them; the comparison goes on.
    Page p = tiffx::RgbPage(8, 12, 8);
    p.rowsPerStrip = 4;
    // The page is uncompressed here, so unlike in the test above the pixels can still be read and
    // the run succeeds.
    p.brokenPiece = 1;
    const std::string a = WriteTiff("uneven.tif", p);
    // The file is compared with itself, so the counts line is known in advance and any difference
    // would come from reading the uneven strips.
    RunResult quiet = Run({a, a});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, kIdentical);
    RunResult verbose = Run({"-v", a, a});
    EXPECT_EQ(verbose.status, 0);
    // With -v the warning goes to standard error, while status and standard output remain as in
    // the quiet run.
    EXPECT_EQ(verbose.err.rfind("\nWarning ", 0), 0u) << verbose.err;
    EXPECT_NE(verbose.err.find("StripByteCounts"), std::string::npos) << verbose.err;
    EXPECT_EQ(verbose.err.substr(verbose.err.size() - 2), ".\n");
    EXPECT_EQ(verbose.out, kIdentical);
}

TEST_F(RastcompareTest, OutputsOverTheInputsOrEachOtherAreRefused)
{
    // Refused before anything is read or written: every file stays as it was.
    const std::string a = WriteTiff("first.tif", tiffx::GrayPage(3, 1, 8));
    const std::string b = WriteTiff("second.tif", tiffx::GrayPage(3, 1, 8));
    const std::string link = Path("link.tif");
    // A second name for the first input. Comparing path texts would not notice it, so this case
    // requires the files behind the names to be compared.
    std::filesystem::create_symlink(a, link);
    // Does not exist when the program starts, so the clash between the two outputs has to be found
    // without a file to look at.
    const std::string both = Path("both.out");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-o", a, a, b}, "Difference image would overwrite the input '" + a + "'"},
        {{"-o", link, a, b}, "Difference image would overwrite the input '" + link + "'"},
        {{"-g", b, a, b}, "CGATS report would overwrite the input '" + b + "'"},
        {{"-o", both, "-g", both, a, b},
         "Difference image and CGATS report name the same file '" + both + "'"},
    };
    // Read before the runs, so that the comparison at the end shows a change made by any of the
    // four cases.
    const std::vector<uint8_t> beforeA = tiffx::ReadFileBytes(a);
    const std::vector<uint8_t> beforeB = tiffx::ReadFileBytes(b);
    for (const Case &c : cases) {
        RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        // The message repeats the path as it was typed: the link's name and not that of its
        // target.
        EXPECT_EQ(r.err, Fatal(c.message));
    }
    EXPECT_EQ(tiffx::ReadFileBytes(a), beforeA);
    EXPECT_EQ(tiffx::ReadFileBytes(b), beforeB);
    // The two outputs sharing a name are refused before either is created.
    EXPECT_FALSE(std::filesystem::exists(both));
}

// --- Colour spaces and decode errors -------------------------------------------------

// Counts of two colour spaces cannot be compared, whichever comes first.
INSTANTIATE_TEST_SUITE_P(
    ColourSpaces, RastcompareRefusal,
    ::testing::Values(
        RefusalCase{"RgbAgainstCieLab", Rgb, [] { return Shaped(8, 8, 3); },
                    "Images are in different colour spaces"},
        RefusalCase{"CieLabAgainstRgb", [] { return Shaped(8, 8, 3); }, Rgb,
                    "Images are in different colour spaces"},
        RefusalCase{"RgbAgainstCmy", Rgb, [] { return Shaped(5, 8, 3); },
                    "Images are in different colour spaces"},
        RefusalCase{"RgbAgainstNoPhotometric", Rgb, [] { return Shaped(tiffx::kAbsent, 8, 3); },
                    "Images are in different colour spaces"},
        RefusalCase{"GrayAgainstPalette", [] { return Shaped(1, 8, 1); },
                    [] { return Shaped(3, 8, 1); }, "Images are in different colour spaces"}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

TEST_F(RastcompareTest, MinIsWhiteIsTurnedOverAgainstMinIsBlack)
{
    // The same picture stored both ways: no difference, in either order.
    Page black = tiffx::GrayPage(4, 1, 8);
    black.samples = {0, 10, 128, 255};
    Page white = tiffx::GrayPage(4, 1, 8, true);
    // Each value is 255 minus its partner above, such as 255 - 10 = 245, so both pages show the
    // same grays.
    white.samples = {255, 245, 127, 0};
    const std::string equal = "Digital counts  100% equal. mean 0, min 0, max 0, Std 0\n";
    EXPECT_EQ(Compare(black, white).out, equal);
    EXPECT_EQ(Compare(white, black).out, equal);
    // Two MinIsWhite images are compared as stored.
    Page other = white;
    // The last pixel differs by 4 and the others by 0: mean 1, deviation sqrt((4 x 16 - 16) / 12)
    // = 2.
    other.samples = {255, 245, 127, 4};
    EXPECT_EQ(Compare(white, other).out,
              "Digital counts  99.6078% equal. mean 1, min 0, max 4, Std 2\n");
    // With the pair one step apart the difference is that step.
    Page near = white;
    // 254 turned over is 1, against 0 in the other image, so one pixel of four differs by 1: mean
    // 0.25, deviation sqrt((4 x 1 - 1) / 12) = 0.5.
    near.samples = {254, 245, 127, 0};
    EXPECT_EQ(Compare(black, near).out,
              "Digital counts  99.902% equal. mean 0.25, min 0, max 1, Std 0.5\n");
}

// Turns the end-of-image marker of strip `strip` into an unknown marker
// (JPG0), which libjpeg meets only after the strip's lines are decoded.
bool SpoilJpegEnd(const std::string &path, uint32_t strip)
{
    // libtiff is used just to find where the strip ends in the file. The change itself is made on
    // the raw bytes, after the handle is closed.
    TIFF *t = TIFFOpen(path.c_str(), "r");
    if (t == nullptr)
        return false;
    const uint64_t end = TIFFGetStrileOffset(t, strip) + TIFFGetStrileByteCount(t, strip);
    TIFFClose(t);
    std::vector<uint8_t> bytes = tiffx::ReadFileBytes(path);
    // The range checks come first, so the two bytes are not read outside the buffer. FF D9 is
    // JPEG's end-of-image marker; anything else there means the strip is not laid out as expected,
    // and the file is left alone.
    if (end < 2 || end > bytes.size() || bytes[end - 2] != 0xFF || bytes[end - 1] != 0xD9)
        return false;
    bytes[end - 1] = 0xF0;
    return icc::WriteFile(path, bytes);
}

TEST_F(RastcompareTest, JpegDecodeErrorEndsWithStatusOneAfterTheReport)
{
    Page whole = tiffx::RgbPage(16, 16, 8);
    FillPattern(whole, 4);
    whole.compression = 7;  // JPEG
    // 16 rows at 8 per strip give two strips, and strip 0 is the one that is spoiled below.
    whole.rowsPerStrip = 8;
    const std::string a = WriteTiff("whole.tif", whole);
    // Written from the same page as the first file. JPEG is lossy, but both files go through the
    // same encoding, so they differ only in the marker changed afterwards.
    const std::string b = WriteTiff("broken.tif", whole);
    ASSERT_TRUE(SpoilJpegEnd(b, 0));
    RunResult r = Run({a, b});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("\nError ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("JPEGLib"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("RASTCOMPARE"), std::string::npos) << r.err;
    // Unlike the broken strip above, this error does not suppress the report: the counts line is
    // printed and only the status tells that decoding went wrong.
    EXPECT_EQ(r.out.rfind("Digital counts ", 0), 0u) << r.out;

    // The same pair, whole, compares clean.
    r = Run({a, a});
    // A control run: the unspoiled file gives status 0 and no message, so the failure above is due
    // to the changed marker and not to JPEG input as such.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

} // namespace
