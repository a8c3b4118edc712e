// whitescope, run as a program: the report of a profile's media white and of
// typed XYZ values, byte for byte, and what ends it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "icc_builder.h"
#include "icc_checker.h"
#include "program_runner.h"
#include "xform_profiles.h"

namespace {

using xf::ProfilePtr;

// Starts the built whitescope program with chosen arguments and standard input, then compares its
// exit status and its two output streams with expected text. The constants are pieces of that
// output, and a test joins them in printing order: title, then usage and prompts when values are
// typed, then the report. Fixture tests write a profile into a scratch folder and pass its path,
// while the tests of typed values feed numbers through standard input.
const std::string kProgram = std::string(TNW_BIN_DIR) + "/whitescope";
const std::string kTitle = "Show media white of profiles, identifying black body locus. v2\n\n";
const std::string kUsage =
    "usage:\n\nIf no parameters are given, then this program will\n"
    "ask for XYZ value of media white. If parameter given, it must be\n"
    "the profile to inspect.\n\n";
// The prompts stand on one line because the typed answers, and their line ends, are not part of
// the program's output.
const std::string kPrompts = "X? Y? Z? ";

// The report of the D50 white (0.9642, 1.0, 0.8249).
const std::string kD50Report =
    "WhitePoint : D50\n"
    "XYZ=(1.0, 1.0, 0.8)\n"
    "Lab=(100.000, 0.000, 0.000)\n"
    "(x,y)=(0.346, 0.359)\n"
    "Hue=0.00, Chroma=0.00\n"
    "\n";

RunResult RunWhitescope(std::vector<std::string> args, const std::string &input = "")
{
    // The list begins with the program's own name, as argv[0], so callers pass only the real
    // arguments.
    args.insert(args.begin(), "whitescope");
    return RunProgram(kProgram, args, {.input = input});
}

class WhitescopeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "whitescope_test_XXXXXX";
        // mkdtemp edits the name in place and needs a terminated, writable array. The range copy
        // leaves out the string's terminator, so it is added by hand.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir_ = name.data();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Takes ownership of the profile and frees it on return, even when the write fails, so callers
    // hand over a raw pointer or release() their own. The check is an EXPECT because the ASSERT
    // macros cannot be used in a function that returns a value.
    std::string Save(const std::string &name, tnwProfile *built) const
    {
        ProfilePtr p(built);
        const std::string path = dir_ + "/" + name;
        EXPECT_EQ(tnwWriteProfileToFile(p.get(), path.c_str()), 1);
        return path;
    }

    std::string dir_;
};

// A profile without a media white point tag stands for D50 exactly (a stored
// tag would carry the s15.16 rounding into the last digits of Lab); without
// text tags its product name is "{no name}".
TEST_F(WhitescopeTest, D50ReportOfAProfile)
{
    tnwProfile *p = tnw::detail::_tnwNewProfile();
    tnwSetProfileClass(p, TNW_CLASS_DISPLAY);
    tnwSetProfileSpace(p, TNW_SPACE_GRAY);
    tnwSetProfilePCS(p, TNW_SPACE_XYZ);
    xf::AddCurve(p, TNW_SIG("kTRC"), xf::Curve::kGamma22);
    const std::string path = Save("gray.icc", p);

    RunResult r = RunWhitescope({path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kTitle + "{no name}\n" + kD50Report);
}

TEST_F(WhitescopeTest, ProductNameAndStoredWhite)
{
    ProfilePtr built(xf::MatrixShaperRGB(xf::kSRGBColorants, xf::Curve::kSRGB));
    const tnwXYZ d65 = {0.9505, 1.0, 1.089};
    tnwAddTag(built.get(), TNW_SIG("wtpt"), &d65);
    tnwAddTag(built.get(), TNW_SIG("desc"), "Daylight display");
    const std::string path = Save("d65.icc", built.release());

    RunResult r = RunWhitescope({path});
    EXPECT_EQ(r.status, 0);
    // Only the start is compared byte for byte, since the stored white is rounded to s15.16 and
    // that can reach the last digits of Lab. One decimal turns 0.9505 into 1.0 and 1.089 into 1.1.
    const std::string head = kTitle + "Daylight display\nWhitePoint : D65 (daylight)\nXYZ=(1.0, 1.0, 1.1)\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    // The sum is 0.9505 + 1 + 1.089 = 3.0395, so x = 0.9505 / 3.0395 = 0.313 and y = 1 / 3.0395 =
    // 0.329.
    EXPECT_NE(r.out.find("\n(x,y)=(0.313, 0.329)\n"), std::string::npos) << r.out;
}

TEST(Whitescope, TypedValuesGiveTheSameReport)
{
    RunResult r = RunWhitescope({}, "0.9642\n1\n0.8249\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kTitle + kUsage + kPrompts + kD50Report);
}

TEST(Whitescope, TwoArgumentsAreLikeNone)
{
    // Neither name is opened: the run ends with status 0 and reads its values from the input.
    // Blanks separate the numbers as well as line ends do.
    RunResult r = RunWhitescope({"a.icc", "b.icc"}, "0.9642 1 0.8249");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTitle + kUsage + kPrompts + kD50Report);
}

TEST(Whitescope, NamesOfTypedWhites)
{
    // The first row sums to 2.45435, so x = 1.0985 / 2.45435 = 0.4476 and y = 0.4074, which is
    // illuminant A. The last row lies at about (0.170, 0.068), far from the named whites, and the
    // report falls back to the values themselves, with 11.16667 shortened to 11.
    struct Case {
        const char *input;
        const char *name;
    };
    // Chromaticities of the naming rules written as XYZ with Y = 1.
    const Case cases[] = {
        {"1.0985 1 0.35585", "WhitePoint : CIE illuminant A"},
        {"0.98072 1 1.18225", "WhitePoint : CIE illuminant C"},
        {"0.95047 1 1.08883", "WhitePoint : D65 (daylight)"},
        {"1.081168 1 0.393464", "White point near 3000K"},
        {"2.5 1 11.16667", "Unknown white point (X:2.5, Y:1, Z:11)"},
    };
    for (const Case &c : cases) {
        RunResult r = RunWhitescope({}, c.input);
        EXPECT_EQ(r.status, 0) << c.input;
        const std::string head = kTitle + kUsage + kPrompts + c.name + "\n";
        EXPECT_EQ(r.out.substr(0, head.size()), head) << c.input;
    }
}

TEST(Whitescope, UnreadableValues)
{
    // Each prompt appears just before its value is read, so the output ends with the prompt of the
    // value that failed. With "0.9642\n" X is read, "Y? " is shown, the input ends, and the
    // message names Y.
    struct Case {
        const char *input;
        char value;
        const char *promptsShown;
    };
    const Case cases[] = {
        {"", 'X', "X? "},
        {"white", 'X', "X? "},
        {"0.9642\n", 'Y', "X? Y? "},
        {"0.9642 1 z", 'Z', "X? Y? Z? "},
    };
    for (const Case &c : cases) {
        RunResult r = RunWhitescope({}, c.input);
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_EQ(r.out, kTitle + kUsage + c.promptsShown) << c.input;
        EXPECT_EQ(r.err, std::string("whitescope: cannot read a number for ") + c.value + "\n");
    }
}

TEST(Whitescope, ProfileThatCannotBeOpened)
{
    RunResult r = RunWhitescope({"/no/such/profile.icc"});
    EXPECT_EQ(r.status, 1);
    // The title is printed before the profile is opened, so it stands alone in the output when the
    // opening fails.
    EXPECT_EQ(r.out, kTitle);
    EXPECT_EQ(r.err, "tinw: Error #12288; File '/no/such/profile.icc' not found\n");
}

// A media white tag that is there but cannot be read is not D50: the
// report is the engine's, the status 1, and no white is printed.
TEST_F(WhitescopeTest, UnreadableMediaWhiteEndsWithTheEnginesReport)
{
    ProfilePtr srgb(tnwCreateSRGBVirtualProfile());
    uint32_t size = 0;
    // The first call has no buffer and only yields the size; the second fills a buffer of exactly
    // that size.
    ASSERT_EQ(tnwWriteProfileToMemory(srgb.get(), nullptr, &size), 1);
    icc::Bytes whole(size);
    ASSERT_EQ(tnwWriteProfileToMemory(srgb.get(), whole.data(), &size), 1);
    const icc::CheckResult check = icc::CheckWrittenProfile(whole);
    const icc::CheckedTag *wtpt = check.Find(icc::Sig("wtpt"));
    const icc::CheckedTag *desc = check.Find(icc::Sig("desc"));
    ASSERT_TRUE(wtpt && desc);
    // Cut inside the white tag; the description before it stays whole.
    ASSERT_LT(desc->offset + desc->size, wtpt->offset);
    // Ten bytes keep the tag's 8-byte type header and 2 bytes of X. The tag table still gives the
    // full size, so the tag now reaches past the end of the file.
    icc::Bytes truncated(whole.begin(), whole.begin() + wtpt->offset + 10);

    // The white tag holds a well-formed curve, so the message is expected to name the type found,
    // 'curv', and not the tag 'wtpt'.
    icc::ProfileBuilder wrongType;
    wrongType.Class("mntr").Space("GRAY").Pcs("XYZ ").Tag("desc", icc::DescBody("Odd white"))
        .Tag("kTRC", icc::GammaCurvBody(0x0233)).Tag("wtpt", icc::CurvBody({0, 65535}));
    // An XYZ triple needs 8 + 3 * 4 = 20 bytes. This body stops after Y, at 16, while lying wholly
    // inside the file, so only the check of the tag's own size can catch it.
    icc::ProfileBuilder shortTag;
    shortTag.Class("mntr").Space("GRAY").Pcs("XYZ ").Tag("desc", icc::DescBody("Short white"))
        .Tag("kTRC", icc::GammaCurvBody(0x0233))
        .Tag("wtpt", icc::Writer().TypeHeader("XYZ ").S15(0.9642).S15(1.0).b);

    struct Case {
        const char *file;
        icc::Bytes bytes;
        std::string out, err;
    };
    char outside[64], tooSmall[64], badType[64];
    // The engine prints signatures as hex numbers, so 'wtpt' appears as 77747074. The casts make
    // the argument's type match %lx.
    std::snprintf(outside, sizeof outside, "Tag '%lx' lies outside the profile", (unsigned long)icc::Sig("wtpt"));
    std::snprintf(tooSmall, sizeof tooSmall, "Tag '%lx' is too small for 1 entries", (unsigned long)icc::Sig("wtpt"));
    std::snprintf(badType, sizeof badType, "Bad tag signature %lx found.", (unsigned long)icc::Sig("curv"));
    const Case cases[] = {
        {"truncated.icc", truncated, "sRGB built-in - (tinw internal)\n", outside},
        {"wrongtype.icc", wrongType.Build(), "Odd white\n", badType},
        {"short.icc", shortTag.Build(), "Short white\n", tooSmall},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = dir_ + "/" + c.file;
        ASSERT_TRUE(icc::WriteFile(path, c.bytes));
        RunResult r = RunWhitescope({path});
        EXPECT_EQ(r.status, 1);
        // The product name is printed before the white is read, so it is there in each case, with
        // no WhitePoint line after it.
        EXPECT_EQ(r.out, kTitle + c.out);
        EXPECT_EQ(r.err, "tinw: Error #12288; " + c.err + "\n");
    }
}

} // namespace
