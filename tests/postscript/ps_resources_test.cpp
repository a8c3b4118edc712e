// PostScript CSA and CRD generation: golden texts, the two-pass length
// query, the structure of every resource over a sweep of profiles, and the
// edge cases and messages of the generators.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "error_recorder.h"
#include "ps_check.h"
#include "ps_profiles.h"
#include "xform_profiles.h"

using namespace tnw::detail;

namespace {

using xf::ProfilePtr;

// Which generator, and its arguments.
struct Request {
    // False sends the request to the CSA generator, which takes no flags, so the flags value is
    // then ignored.
    bool crd;
    // The four intents run from 0 to 3, in the order of the names array in
    // LutCsaCarriesTheRequestedIntent.
    int intent;
    uint32_t flags;  // CRD only
};

// Both generators return the length of the whole text, even when the block holds less, and 0 when
// they refuse the profile or intent. A null block with capacity 0 therefore asks for the length
// alone.
uint32_t Generate(tnwProfile *p, const Request &r, void *block, uint32_t capacity)
{
    return r.crd ? tnwBuildPostScriptCRDFlags(p, r.intent, r.flags, block, capacity)
                 : tnwBuildPostScriptCSA(p, r.intent, block, capacity);
}

// The text through the two calls a caller makes; empty when the first call
// fails. Checks that both calls agree on the length.
std::string TwoPass(tnwProfile *p, const Request &r)
{
    const uint32_t size = Generate(p, r, nullptr, 0);
    // Stopping at a refusal keeps the recorded reports to those of a single call.
    if (size == 0)
        return "";
    // There is no room for a terminating NUL, and none is expected: the whole-text comparisons
    // further down end at the last character.
    std::string text(size, '\0');
    // An EXPECT rather than an ASSERT, because the fatal gtest macros need a function that returns
    // void. The lengths agree even if the clock ticks between the calls, since the date has a
    // fixed width.
    EXPECT_EQ(Generate(p, r, text.data(), size), size);
    return text;
}

std::string Describe(const std::vector<std::string> &problems)
{
    std::string all;
    // Ten problems are enough to find the cause; a badly broken text could yield far more and
    // flood the failure message.
    for (size_t i = 0; i < problems.size() && i < 10; i++)
        all += problems[i] + "\n";
    return all;
}

std::string GoldenPath(const std::string &name)
{
    return std::string(TNW_TEST_DATA) + "/postscript/" + name + ".ps.txt";
}

// A file that can't be opened gives an empty string, which the golden test takes as missing.
// Binary mode keeps line ends as stored, so the comparison is byte for byte.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// --- Golden texts ----------------------------------------------------------

tnwProfile *EscapedNames()
{
    // The names hold what a PostScript string has to escape or could trip over: balanced and
    // unbalanced parentheses, a backslash and a byte above 127. The blank after \xe9 also ends the
    // hex escape, which would otherwise swallow a following hex digit.
    return psprof::NamedColors({"Plain 100", "Red (warm) \\ shade", "Caf\xe9 au lait", "only )"});
}

tnwProfile *SixColour() { return psprof::SixColorPrinter(); }

struct GoldenCase {
    // Used both as the test's name suffix and as the golden file's name, so it must be unique and
    // keep to letters, digits and underscores, as gtest demands of parameter names.
    const char *name;
    // Returns a new profile that the caller owns; the test puts it in a ProfilePtr at once.
    std::function<tnwProfile *()> make;
    Request request;
};

// Makers that take arguments, even defaulted ones, are wrapped in lambdas, since std::function
// calls them with none. A new row needs its golden file, which a run with TNW_UPDATE_GOLDEN set
// writes.
const GoldenCase kGoldenCases[] = {
    {"csa_rgb_shaper", tnwCreateSRGBVirtualProfile, {false, 0, 0}},
    {"csa_gray", psprof::Gray22, {false, 0, 0}},
    {"csa_cmyk_lut", [] { return xf::SyntheticCMYK(); }, {false, 0, 0}},
    {"csa_rgb_lut", [] { return xf::RgbLutProfile(2.2); }, {false, 1, 0}},
    {"csa_named", EscapedNames, {false, 0, 0}},
    {"crd_rgb", psprof::WideRGB, {true, 0, 0}},
    {"crd_cmyk", [] { return xf::SyntheticCMYK(); }, {true, 0, 0}},
    {"crd_gray", psprof::Gray22, {true, 1, 0}},
    {"crd_cmyk_absolute", [] { return xf::SyntheticCMYK(); }, {true, 3, TNW_XF_BPC}},
    {"crd_cmyk_bpc", [] { return xf::SyntheticCMYK(); }, {true, 0, TNW_XF_BPC}},
    {"crd_rgb_omit", psprof::WideRGB, {true, 1, TNW_PS_OMIT_RESOURCE}},
    {"crd_named", EscapedNames, {true, 0, 0}},
    {"crd_link_lab_cmyk", psprof::LabToCmykLink, {true, 0, 0}},
    {"crd_six_colour", SixColour, {true, 0, 0}},
};

// Deriving from EngineTest gives each case a fresh recorder, so reports from one case can't reach
// the next.
class PsGolden : public EngineTest, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(PsGolden, MatchesTheGoldenTextAndIsWellFormed)
{
    const GoldenCase &c = GetParam();
    ProfilePtr p(c.make());
    ASSERT_TRUE(p);
    const std::string text = TwoPass(p.get(), c.request);
    ASSERT_FALSE(text.empty()) << DescribeReports(errors);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
    // The structure is checked on the text as generated, before masking changes it.
    const std::vector<std::string> problems = pscheck::StructureProblems(text);
    EXPECT_TRUE(problems.empty()) << Describe(problems);

    // The stored text is masked too, so a change to the masking calls for new golden files.
    const std::string masked = pscheck::MaskForGolden(text);
    // Being set is what counts: even an empty value or 0 switches to writing. The skip keeps such
    // a run from being counted as a passed comparison.
    if (std::getenv("TNW_UPDATE_GOLDEN")) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the skip returns.
        std::ofstream(GoldenPath(c.name), std::ios::binary) << masked;
        GTEST_SKIP() << "golden written";
    }
    const std::string golden = ReadFile(GoldenPath(c.name));
    ASSERT_FALSE(golden.empty()) << "missing " << GoldenPath(c.name);
    EXPECT_EQ(masked, golden);
}

INSTANTIATE_TEST_SUITE_P(Cases, PsGolden, ::testing::ValuesIn(kGoldenCases),
                         [](const ::testing::TestParamInfo<GoldenCase> &case_info) {
                             // The row csa_gray, for example, runs as
                             // Cases/PsGolden.MatchesTheGoldenTextAndIsWellFormed/csa_gray.
                             return std::string(case_info.param.name);
                         });

// --- Length query ----------------------------------------------------------

// The text with the date of its "% Created: " line blanked: two calls a
// second apart differ there and nowhere else.
std::string WithoutDate(std::string text)
{
    const std::string created = "% Created: ";
    const size_t at = text.find(created);
    // A text without the line comes back unchanged, so callers can pass a CSA and a CRD alike.
    if (at != std::string::npos) {
        const size_t from = at + created.size();
        const size_t end = text.find('\n', from);
        // Replaces up to the newline but not the newline itself, or to the end of a text cut off
        // inside the date.
        text.replace(from, (end == std::string::npos ? text.size() : end) - from, "<date>");
    }
    return text;
}

// The block is as long as the full text and filled with '#', but the generator is told it has one
// byte less. It must still return the full length, which is how a caller learns that the text was
// cut.
TEST_F(EngineTest, BlockOneByteShortStoresAllButTheLastByte)
{
    ProfilePtr p(xf::SyntheticCMYK());
    for (const Request &r : {Request{false, 0, 0}, Request{true, 1, 0}}) {
        const std::string full = TwoPass(p.get(), r);
        ASSERT_FALSE(full.empty());
        std::string block(full.size(), '#');
        const uint32_t n = Generate(p.get(), r, block.data(), uint32_t(full.size() - 1));
        EXPECT_EQ(n, full.size());
        // The two texts come from separate calls, so their dates have to be blanked before they
        // can be compared.
        EXPECT_EQ(WithoutDate(block.substr(0, full.size() - 1)),
                  WithoutDate(full.substr(0, full.size() - 1)));
        // The byte just past the stated capacity must keep its filler, or the generator has
        // written beyond the block.
        EXPECT_EQ(block.back(), '#');
    }
    // A short block is a normal outcome, told by the returned length and not by an error report.
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// --- Structure over a sweep ------------------------------------------------

struct SweepProfile {
    // Appears in failure messages only, so unlike a golden case's name it may contain hyphens.
    const char *name;
    std::function<tnwProfile *()> make;
};

const SweepProfile kSweep[] = {
    {"srgb", tnwCreateSRGBVirtualProfile},
    {"lab", [] { return tnwCreateLabIdentityProfile(nullptr); }},
    {"lab4", [] { return tnwCreateLabIdentityProfileV4(nullptr); }},
    {"xyz", tnwCreateXYZIdentityProfile},
    {"null", tnwCreateNullOutputProfile},
    {"bchsw", [] { return tnwCreateBCHSWProfile(9, 5, 1.1, 10, 5, 5000, 6500); }},
    {"gray-virtual",
     [] {
         // The curve is released when the lambda returns, before the sweep uses the profile.
         xf::CurvePtr g(tnwNewGammaFromExponent(256, 1.8));
         return tnwCreateGrayVirtualProfile(tnwD50WhitexyY(), g.get());
     }},
    {"gray22", psprof::Gray22},
    {"wide-rgb", psprof::WideRGB},
    {"rgb-lut", [] { return xf::RgbLutProfile(2.2); }},
    {"rgb-lut-dip", [] { return xf::RgbLutProfile(1.8, true); }},
    {"cmyk", [] { return xf::SyntheticCMYK(); }},
    {"cmyk-v4", [] { return xf::SyntheticCMYK(xf::kV4); }},
    {"named", EscapedNames},
    {"lab-cmyk-link", psprof::LabToCmykLink},
    {"rgb-cmyk-link", [] { return xf::RgbToCmykLink(); }},
    {"six-colour", psprof::SixColorPrinter},
    {"dimming-abstract", xf::DimmingAbstract},
    {"ink-limit", [] { return tnwCreateInkLimitingLink(TNW_SPACE_CMYK, 250); }},
};

// Tries 19 profiles with 4 intents and 3 requests, 228 combinations in all. Some are expected to
// be refused; what fails the test is a refusal without a report, or a text with structural
// problems.
TEST(PsSweep, EveryGeneratedResourceIsWellFormed)
{
    int generated = 0;
    for (const SweepProfile &s : kSweep) {
        ProfilePtr p(s.make());
        ASSERT_TRUE(p) << s.name;
        for (int intent = 0; intent < 4; intent++) {
            for (const Request &r : {Request{false, intent, 0}, Request{true, intent, 0},
                                     Request{true, intent, TNW_XF_BPC | TNW_PS_OMIT_RESOURCE}}) {
                // A recorder for each request starts with an empty list, so the check for a
                // reported reason can't be met by an earlier refusal.
                ErrorRecorder errors;
                const std::string text = TwoPass(p.get(), r);
                if (text.empty()) {
                    // A refusal always says why.
                    EXPECT_FALSE(errors.Empty()) << s.name << (r.crd ? " CRD " : " CSA ") << intent;
                    continue;
                }
                generated++;
                const std::vector<std::string> problems = pscheck::StructureProblems(text);
                EXPECT_TRUE(problems.empty())
                    << s.name << (r.crd ? " CRD " : " CSA ") << intent << "\n" << Describe(problems);
            }
        }
    }
    // Guards against a sweep in which everything is refused with a message, which would otherwise
    // pass without checking a single text.
    EXPECT_GT(generated, 0);
}

// --- CSA edge cases --------------------------------------------------------

bool Contains(const std::string &text, const std::string &piece)
{
    return text.find(piece) != std::string::npos;
}

// An exponent of 1.0 makes the table linear, and the generator writes it as the empty procedure
// {}, which leaves its operand as it is. The matrix is then the D50 white, so the gray value
// scales that white.
TEST_F(EngineTest, GrayWithLinearCurveDecodesByIdentity)
{
    xf::CurvePtr g(tnwNewGammaFromExponent(256, 1.0));
    ProfilePtr p(xf::GrayProfile(TNW_SPACE_XYZ, g.get()));
    // Intent 2 is requested on purpose, to show that the Perceptual line doesn't follow the
    // request.
    const std::string text = TwoPass(p.get(), {false, 2, 0});
    EXPECT_TRUE(Contains(text, "[ /CIEBasedA\n  <<\n/DecodeA {} bind  \n/MatrixA [ 0.9642 1.0000 0.8249 ]\n"))
        << text;
    // The shaper-based arrays always carry the perceptual intent line.
    EXPECT_TRUE(Contains(text, "/RenderingIntent (Perceptual)\n>>\n]\n")) << text;
}

// When the three curves are equal, one procedure is written and duplicated twice, which leaves the
// three operands that the DecodeABC array needs.
TEST_F(EngineTest, RgbShaperWithEqualCurvesWritesDupTwice)
{
    ProfilePtr p(xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kGamma22));
    const std::string text = TwoPass(p.get(), {false, 3, 0});
    EXPECT_TRUE(Contains(text, "/DecodeABC [ { 2.2 exp } bind dup dup ]\n")) << text;
    // Column j of the matrix: the XYZ of primary j.
    EXPECT_TRUE(Contains(text, "/MatrixABC [ 0.436081 0.222504 0.013931 0.385071 0.716873 0.097107 "
                               "0.143082 0.060623 0.714172 ]\n"))
        << text;
    EXPECT_TRUE(Contains(text, "/RenderingIntent (Perceptual)\n")) << text;
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(EngineTest, LutCsaCarriesTheRequestedIntent)
{
    ProfilePtr p(xf::RgbLutProfile(2.2));
    for (int intent = 0; intent < 4; intent++) {
        // Indexed by the intent number.
        const char *names[] = {"Perceptual", "RelativeColorimetric", "Saturation",
                               "AbsoluteColorimetric"};
        const std::string text = TwoPass(p.get(), {false, intent, 0});
        // The blanks before the closing brackets are part of the match: the table-based form
        // indents them, while the shaper form in the gray test does not.
        EXPECT_TRUE(Contains(text, std::string("/RenderingIntent (") + names[intent] + ")\n   >>\n]\n"))
            << intent;
        // The prefix is 17 characters long. Its newline straight after DEF is what tells the
        // three-channel form from CIEBasedDEFG.
        EXPECT_EQ(text.compare(0, 17, "[ /CIEBasedDEF\n<<"), 0);
    }
}

// The list passed to SyntheticCMYK names the tags to leave out, so A2B0 is the one device-to-Lab
// table that remains. Intent 3 must still find it and sample it, here at 17 points for each of the
// four inks.
TEST_F(EngineTest, AbsoluteIntentWithOnlyA2B0IsLutBased)
{
    ProfilePtr p(xf::SyntheticCMYK(xf::kV2, {"A2B1", "A2B2"}));
    const std::string text = TwoPass(p.get(), {false, 3, 0});
    EXPECT_EQ(text.compare(0, 18, "[ /CIEBasedDEFG\n<<"), 0) << text.substr(0, 40);
    EXPECT_TRUE(Contains(text, "/Table [ 17  17  17  17  [\n[<"));
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(EngineTest, NoLutTagsMakesTheProfileShaperBased)
{
    // A CMYK printer with only B2A tables has no shaper-matrix either.
    ProfilePtr p(xf::SyntheticCMYK(xf::kV2, {"A2B0", "A2B1", "A2B2"}));
    // A refusal already shows in the length query, so no buffer is needed.
    EXPECT_EQ(tnwBuildPostScriptCSA(p.get(), 0, nullptr, 0), 0u);
    EXPECT_TRUE(errors.Saw("This profile is not suitable for input")) << DescribeReports(errors);
}

// Comparing the whole text also proves that a named-colour CSA carries no date line. The first
// number of each entry, 10 and then 20, tells the colours apart and fixes their order.
TEST_F(EngineTest, NamedColourCsaIsADictionaryOfLabValues)
{
    ProfilePtr p(psprof::NamedColors({"first", "second"}));
    const std::string text = TwoPass(p.get(), {false, 0, 0});
    EXPECT_EQ(text, "<<\n"
                    "(colorlistcomment) (Named color CSA)\n"
                    "(Prefix) [ (Pantone ) (PANTONE ) ]\n"
                    "(Suffix) [ ( CV) ( CVC) ( C) ]\n"
                    "  (first) [ 10.000 0.000 0.000 ]\n"
                    "  (second) [ 20.000 0.000 0.000 ]\n"
                    ">>\n");
}

TEST_F(EngineTest, LutProfilesOfOtherChannelCountsAreRefused)
{
    struct Case {
        uint32_t space;
        int channels;
    } cases[] = {{TNW_SPACE_5CLR, 5}, {TNW_SPACE_6CLR, 6}};
    for (const Case &c : cases) {
        // Saw searches everything recorded since the last clear, so the first case's reports must
        // not remain for the second.
        errors.Clear();
        ProfilePtr p(xf::NewProfile(TNW_CLASS_OUTPUT, c.space, TNW_SPACE_LAB));
        xf::AddLUT(p.get(), TNW_SIG("A2B0"),
                   xf::GridLUT(3, c.channels, 3, [](const uint16_t[], uint16_t out[]) {
                       // The table's content is a constant, as the refusal depends on the channel
                       // count and not on the colours.
                       out[0] = 0x8000;
                       out[1] = out[2] = 0x8000;
                   }));
        EXPECT_EQ(tnwBuildPostScriptCSA(p.get(), 0, nullptr, 0), 0u);
        EXPECT_TRUE(errors.Saw("Only 3, 4 channels supported for CSA. This profile has " +
                               std::to_string(c.channels) + " channels."))
            << DescribeReports(errors);
    }
}

// Two refusals with different causes: a link whose output is CMYK, and a CMY profile that has the
// complete set of matrix and curve tags, so that its colour space is what remains to object to.
TEST_F(EngineTest, CsaRefusals)
{
    ProfilePtr link(xf::RgbToCmykLink());
    EXPECT_EQ(tnwBuildPostScriptCSA(link.get(), 0, nullptr, 0), 0u);
    EXPECT_TRUE(errors.Saw("Invalid output color space")) << DescribeReports(errors);

    errors.Clear();
    ProfilePtr cmy(xf::NewProfile(TNW_CLASS_DISPLAY, TNW_SPACE_CMY, TNW_SPACE_XYZ));
    const uint32_t xyzTags[3] = {TNW_SIG("rXYZ"), TNW_SIG("gXYZ"), TNW_SIG("bXYZ")};
    const uint32_t trcTags[3] = {TNW_SIG("rTRC"), TNW_SIG("gTRC"), TNW_SIG("bTRC")};
    for (int i = 0; i < 3; i++) {
        // The rows of kSRGBColorants are X, Y and Z and the columns are the primaries, so column i
        // is gathered here. For i = 0 that is red, about 0.4361, 0.2225 and 0.0139.
        tnwXYZ c = {xf::kSRGBColorants[0][i], xf::kSRGBColorants[1][i], xf::kSRGBColorants[2][i]};
        tnwAddTag(cmy.get(), xyzTags[i], &c);
        xf::AddCurve(cmy.get(), trcTags[i], xf::Curve::kGamma22);
    }
    EXPECT_EQ(tnwBuildPostScriptCSA(cmy.get(), 0, nullptr, 0), 0u);
    EXPECT_TRUE(errors.Saw("Profile is not suitable for CSA. Unsupported colorspace."))
        << DescribeReports(errors);
}

// Unlike the RGB-to-CMYK link refused in CsaRefusals, this link ends in Lab, so it can be
// described as a CSA although its class is a link.
TEST_F(EngineTest, LabLinkCsaIsSampledFromTheLink)
{
    // A CMYK-to-Lab link: its CSA is a DEFG table of the link's own colours.
    ProfilePtr link(xf::NewProfile(TNW_CLASS_LINK, TNW_SPACE_CMYK, TNW_SPACE_LAB));
    xf::AddLUT(link.get(), TNW_SIG("A2B0"), xf::SyntheticA2B());
    ProfilePtr printer(xf::SyntheticCMYK());
    const std::string viaLink = TwoPass(link.get(), {false, 0, 0});
    ASSERT_FALSE(viaLink.empty()) << DescribeReports(errors);
    EXPECT_TRUE(Contains(viaLink, "/BlackPoint [0.000000 0.000000 0.000000]\n"));
    EXPECT_TRUE(pscheck::StructureProblems(viaLink).empty());
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(EngineTest, IntentOutsideTheTableIsRefused)
{
    ProfilePtr p(xf::SyntheticCMYK());
    // -1 and 4 lie just outside the valid range on either side; 1000 lies far from it.
    for (int intent : {-1, 4, 1000}) {
        errors.Clear();
        EXPECT_EQ(tnwBuildPostScriptCSA(p.get(), intent, nullptr, 0), 0u);
        EXPECT_TRUE(errors.Saw("Unsupported intent " + std::to_string(intent)));
        // Both generators use the same message, so without this clear the CSA's report would
        // satisfy the check on the CRD.
        errors.Clear();
        EXPECT_EQ(tnwBuildPostScriptCRD(p.get(), intent, nullptr, 0), 0u);
        EXPECT_TRUE(errors.Saw("Unsupported intent " + std::to_string(intent)));
        // Index 0 is the CRD's first report because the list was just cleared. Control gets back
        // here after a fatal report because the recording handler returns nonzero.
        EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
    }
}

// --- CRD edge cases --------------------------------------------------------

TEST_F(EngineTest, OmittedResourceIsTheDictionaryAlone)
{
    ProfilePtr p(psprof::WideRGB());
    const std::string bare = TwoPass(p.get(), {true, 0, TNW_PS_OMIT_RESOURCE});
    const std::string full = TwoPass(p.get(), {true, 0, 0});
    // Without the resource wrapper the text starts and ends with the dictionary's own brackets,
    // with no header in front.
    EXPECT_EQ(bare.compare(0, 3, "<<\n"), 0);
    EXPECT_EQ(bare.substr(bare.size() - 3), ">>\n");
    EXPECT_EQ(full.compare(0, 15, "%!PS-Adobe-3.0\n"), 0);
    // This holds only while the dictionary contains nothing that changes between two calls; the
    // date belongs to the header around it.
    EXPECT_TRUE(full.ends_with(
        ">>\n/Current exch /ColorRendering defineresource pop\n%%EndResource\n\n% CRD End\n"));
    // The dictionary itself is the same.
    EXPECT_TRUE(Contains(full, "%%BeginResource\n" + bare + "/Current exch"));
}

TEST_F(EngineTest, FlagsBeyondBpcAndOmissionChangeNothing)
{
    ProfilePtr p(xf::SyntheticCMYK());
    const std::string plain = TwoPass(p.get(), {true, 1, TNW_PS_OMIT_RESOURCE});
    // Bits that would mean a grid size, no precalculation or a null
    // transform to transform creation.
    const uint32_t noise = TNW_XF_GRID_SIZE(5) | TNW_XF_NO_PRECALC | TNW_XF_NULL | TNW_XF_HIGHRES;
    // The noise asks for a 5-point grid among other things, yet the text must be identical and, as
    // the next check shows, sampled at 33 points.
    EXPECT_EQ(TwoPass(p.get(), {true, 1, TNW_PS_OMIT_RESOURCE | noise}), plain);
    EXPECT_TRUE(Contains(plain, "/RenderTable [ 33  33  33  [\n<"));
}

TEST_F(EngineTest, PqrTransformFollowsIntentAndBpc)
{
    ProfilePtr p(xf::SyntheticCMYK());
    // Black point compensation is requested as well, and the absolute intent must win over it.
    // Each procedure receives four white and black point arrays below the value, and the four exch
    // pop pairs drop them and leave the value unchanged.
    const std::string absolute = TwoPass(p.get(), {true, 3, TNW_XF_BPC | TNW_PS_OMIT_RESOURCE});
    EXPECT_TRUE(Contains(absolute, "% Absolute colorimetric -- no transformation\n"
                                   "/TransformPQR [\n"
                                   "{exch pop exch pop exch pop exch pop} bind dup dup]\n"));
    const std::string bpc = TwoPass(p.get(), {true, 0, TNW_XF_BPC | TNW_PS_OMIT_RESOURCE});
    EXPECT_TRUE(Contains(bpc, "% VonKries-like transform in Bradford Cone Space plus BPC\n"));
    // The index 5 picks the third of the P, Q, R components, and the closing bracket in the match
    // shows that this is the last of the three procedures.
    EXPECT_TRUE(Contains(bpc, "{4 index 5 get div 2 index 5 get mul 2 index 5 get 2 index 5 get sub "
                              "mul 2 index 5 get 4 index 5 get 3 index 5 get sub mul sub 3 index 5 "
                              "get 3 index 5 get exch sub div exch pop exch pop exch pop exch pop } "
                              "bind\n]\n"));
    const std::string plain = TwoPass(p.get(), {true, 2, TNW_PS_OMIT_RESOURCE});
    // Traced from the top of the stack, the procedure drops the destination black, multiplies the
    // value by the destination white's component 3, drops the source black and divides by the
    // source white's component 3. A value equal to the source white thus becomes the destination
    // white.
    EXPECT_TRUE(Contains(plain, "% VonKries-like transform in Bradford Cone Space\n/TransformPQR [\n"
                                "{exch pop exch 3 get mul exch pop exch 3 get div} bind\n"));
}

// One empty transfer procedure is written and duplicated once less than there are channels: gray
// has no dup, CMYK three and the six-colour printer five.
TEST_F(EngineTest, TransferProceduresFollowTheDeviceChannels)
{
    struct Case {
        std::function<tnwProfile *()> make;
        const char *tail;
    } cases[] = {
        {[] { return xf::SyntheticCMYK(); }, "]  4 {} bind dup dup dup ]\n"},
        {psprof::Gray22, "]  1 {} bind ]\n"},
        {psprof::LabToCmykLink, "]  4 {} bind dup dup dup ]\n"},
        {psprof::SixColorPrinter, "]  6 {} bind dup dup dup dup dup ]\n"},
    };
    for (const Case &c : cases) {
        ProfilePtr p(c.make());
        const std::string text = TwoPass(p.get(), {true, 0, TNW_PS_OMIT_RESOURCE});
        // The leading '>' and newline tie the match to the end of the last hex string, so the
        // count is found right behind the render table.
        EXPECT_TRUE(Contains(text, std::string(">\n") + c.tail)) << c.tail;
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// The render table's node (l, a, b) of a 33-point CRD as its hex digits.
std::string RenderNode(const std::string &text, int l, int a, int b, int outputs)
{
    size_t p = text.find("/RenderTable [ 33  33  33  [\n");
    // Every L* layer is one hex string, so l + 1 opening brackets are passed: the first for l = 0,
    // the 33rd for l = 32.
    for (int i = 0; i <= l; i++)
        p = text.find('<', p + 1);
    std::string digits;
    // The hex strings are wrapped over several lines, so newlines are dropped to make the offsets
    // below valid.
    for (size_t q = p + 1; text[q] != '>'; q++)
        if (text[q] != '\n')
            digits += text[q];
    // b varies fastest, and an output takes two digits. Node a = 16, b = 0 with 4 outputs starts
    // at (16 * 33 + 0) * 8 = 4224 and is 8 digits long.
    const size_t at = size_t((a * 33 + b) * outputs * 2);
    return digits.substr(at, size_t(outputs * 2));
}

TEST_F(EngineTest, WhiteFixWritesDeviceWhiteExceptForAbsoluteIntent)
{
    ProfilePtr link(psprof::LabToCmykLink());
    const std::string relative = TwoPass(link.get(), {true, 1, TNW_PS_OMIT_RESOURCE});
    // L* 100 with a* at the neutral node: the CMYK white; b* anywhere.
    EXPECT_EQ(RenderNode(relative, 32, 16, 0, 4), "00000000");
    EXPECT_EQ(RenderNode(relative, 32, 0, 16, 4), "00000000");
    // a* and b* both one node below neutral: as sampled.
    EXPECT_NE(RenderNode(relative, 32, 15, 15, 4), "00000000");

    ProfilePtr printer(xf::SyntheticCMYK());
    // Both texts come from the same printer, so the intent alone accounts for the difference at
    // the white node: the absolute one keeps the sampled ink, the relative one gets no ink at all.
    const std::string absolute = TwoPass(printer.get(), {true, 3, TNW_PS_OMIT_RESOURCE});
    const std::string rel = TwoPass(printer.get(), {true, 1, TNW_PS_OMIT_RESOURCE});
    EXPECT_EQ(RenderNode(rel, 32, 16, 0, 4), "00000000");
    EXPECT_NE(RenderNode(absolute, 32, 16, 0, 4), "00000000");
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// The source side decides: LabToCmykLink is accepted in the tests above, while this link starts
// from RGB.
TEST_F(EngineTest, CrdRefusesALinkThatDoesNotStartFromLab)
{
    ProfilePtr link(xf::RgbToCmykLink());
    EXPECT_EQ(tnwBuildPostScriptCRD(link.get(), 0, nullptr, 0), 0u);
    EXPECT_TRUE(errors.Saw("Cannot use devicelink profile for CRD creation")) << DescribeReports(errors);
}

// The listed B2A tags are left out. The A2B tables that remain lead from device to Lab, which is
// the wrong direction for a CRD.
TEST_F(EngineTest, CrdOfAProfileWithoutOutputTablesIsRefused)
{
    ProfilePtr p(xf::SyntheticCMYK(xf::kV2, {"B2A0", "B2A1", "B2A2"}));
    EXPECT_EQ(tnwBuildPostScriptCRD(p.get(), 0, nullptr, 0), 0u);
    EXPECT_TRUE(errors.Saw("Cannot create transform Lab -> Profile in CRD creation"))
        << DescribeReports(errors);
}

// The spot table holds device values from 0 to 1 instead of Lab. Its dictionary ends without a
// newline, because in the full resource the /HPSpotTable definition follows on the same line.
TEST_F(EngineTest, NamedColourCrdIsASpotTable)
{
    ProfilePtr p(psprof::NamedColors({"one", "two"}));
    const std::string bare = TwoPass(p.get(), {true, 0, TNW_PS_OMIT_RESOURCE});
    EXPECT_EQ(bare, "<<\n"
                    "(colorlistcomment) (Named profile) \n"
                    "(Prefix) [ (Pantone ) (PANTONE ) ]\n"
                    "(Suffix) [ ( CV) ( CVC) ( C) ]\n"
                    "  (one) [ 1.000 0.500 0.000 ]\n"
                    "  (two) [ 0.500 0.250 0.000 ]\n"
                    "   >>");
    const std::string full = TwoPass(p.get(), {true, 0, 0});
    EXPECT_TRUE(full.ends_with(
        "\n   >> /Current exch /HPSpotTable defineresource pop\n%%EndResource\n\n% CRD End\n"));
}

TEST_F(EngineTest, ProfileTextsCannotBreakTheDscComments)
{
    ProfilePtr p(psprof::WideRGB());
    // A raw line break would end the comment and let the rest of the name start a line of its own
    // in the file.
    tnwAddTag(p.get(), TNW_SIG("desc"), "Wide\r\nRGB\f(test) %%EOF\x1b");
    const std::string text = TwoPass(p.get(), {true, 0, 0});
    // Each control character becomes one blank, so CR LF leaves two and the final escape one
    // before the newline. The %%EOF stays as it is, since it no longer can begin a line.
    EXPECT_TRUE(Contains(text, "% Source: Wide  RGB (test) %%EOF \n"
                               "% Description: Wide  RGB (test) %%EOF \n"
                               "% Created: "))
        << text.substr(0, 300);
    EXPECT_TRUE(pscheck::StructureProblems(text).empty());
}

TEST_F(EngineTest, CreatedLineHasTheFixedDateForm)
{
    ProfilePtr p(psprof::Gray22());
    const std::string text = TwoPass(p.get(), {true, 0, 0});
    const size_t at = text.find("% Created: ");
    ASSERT_NE(at, std::string::npos);
    const size_t end = text.find('\n', at);
    // "Sat Dec 26 18:49:47 2026": 24 characters.
    EXPECT_EQ(end - at - 11, 24u) << text.substr(at, 40);
    EXPECT_EQ(text.substr(end, 4), "\n%\n%");
}

} // namespace
