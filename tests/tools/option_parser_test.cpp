// The shared option parser, driven through whole command lines. The parser's
// state is process-wide, so each case resets it the way a fresh process
// starts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "option_parser.h"

namespace {

// rastapply's option string: every letter in both cases.
const char *kRastapplyOptions = "aAeEbBwWnNvVGgh:H:i:I:o:O:P:p:t:T:c:C:l:L:M:m:K:k:S:s:D:d:f:F:";

struct Step {
    int result;            // letter, -1 or '?'
    const char *argument;  // expected OptionArgument, or nullptr
};

struct Case {
    const char *name;
    std::vector<const char *> words;  // after the program name
    std::vector<Step> steps;          // the last one is the -1 or '?' that stops the loop
    int finalIndex;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Puts the parser back as a fresh process has it. Running it to its end on
// an empty vector also clears the private cursor, which an error leaves
// inside the previous test's words.
void ResetParser()
{
    OptionIndex = 1;
    OptionSwitch = '-';
    OptionArgument = nullptr;
    OptionErrorReport = 0;
    char prog[] = "prog";
    char *none[] = {prog, nullptr};
    ParseOption(1, none, "");
    OptionIndex = 1;
}

class OptionParserTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { ResetParser(); }
};

TEST_P(OptionParserTest, Sequence)
{
    const Case &c = GetParam();
    std::vector<std::string> storage{"prog"};
    for (const char *w : c.words)
        storage.emplace_back(w);
    std::vector<char *> argv;
    for (auto &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());

    for (size_t i = 0; i < c.steps.size(); i++) {
        int got = ParseOption(argc, argv.data(), kRastapplyOptions);
        ASSERT_EQ(got, c.steps[i].result) << "step " << i;
        if (c.steps[i].argument)
            ASSERT_STREQ(OptionArgument, c.steps[i].argument) << "step " << i;
        else
            ASSERT_EQ(OptionArgument, nullptr) << "step " << i;
    }
    EXPECT_EQ(OptionIndex, c.finalIndex);
}

const Case kCases[] = {
    {"NoArguments", {}, {{-1, nullptr}}, 1},
    {"FlagThenFiles", {"-v", "in.tif", "out.tif"}, {{'v', nullptr}, {-1, nullptr}}, 2},
    {"GroupedFlags", {"-vb", "in.tif"}, {{'v', nullptr}, {'b', nullptr}, {-1, nullptr}}, 2},
    {"BothCases", {"-V", "-B"}, {{'V', nullptr}, {'B', nullptr}, {-1, nullptr}}, 3},
    {"AttachedArgument", {"-ofile.icm", "x"}, {{'o', "file.icm"}, {-1, nullptr}}, 2},
    {"SeparateArgument", {"-o", "file.icm", "x"}, {{'o', "file.icm"}, {-1, nullptr}}, 3},
    {"ArgumentAfterGroupedFlag", {"-tv"}, {{'t', "v"}, {-1, nullptr}}, 2},
    {"FlagThenArgumentInGroup", {"-vi*Lab", "a"}, {{'v', nullptr}, {'i', "*Lab"}, {-1, nullptr}}, 2},
    {"NextWordTakenWhateverItStartsWith", {"-o", "-v"}, {{'o', "-v"}, {-1, nullptr}}, 3},
    {"MissingArgument", {"-o"}, {{'?', nullptr}}, 2},
    {"DoubleDashEndsAndIsSkipped", {"--", "-v"}, {{-1, nullptr}}, 2},
    {"DoubleDashPrefixWord", {"--verbose", "-v"}, {{-1, nullptr}}, 2},
    {"LoneDashEndsAndIsSkipped", {"-", "a"}, {{-1, nullptr}}, 2},
    {"NonOptionWordEnds", {"in.tif", "-v"}, {{-1, nullptr}}, 1},
    {"UnknownLetter", {"-z"}, {{'?', nullptr}}, 1},
    {"ColonIsNotALetter", {"-:"}, {{'?', nullptr}}, 1},
};

INSTANTIATE_TEST_SUITE_P(Table, OptionParserTest, ::testing::ValuesIn(kCases),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

class OptionParserErrors : public ::testing::Test {
protected:
    void SetUp() override { ResetParser(); }
    void TearDown() override { ResetParser(); }
};

TEST_F(OptionParserErrors, ErrorSetsEinval)
{
    std::string prog = "prog", word = "-q";
    char *argv[] = {prog.data(), word.data(), nullptr};
    errno = 0;
    EXPECT_EQ(ParseOption(2, argv, "v"), '?');
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(OptionParserErrors, ErrorReportPrintsSystemText)
{
    OptionErrorReport = 1;
    std::string prog = "prog", word = "-q";
    char *argv[] = {prog.data(), word.data(), nullptr};
    testing::internal::CaptureStderr();
    ParseOption(2, argv, "v");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, std::string("get command line option: ") + std::strerror(EINVAL) + "\n");
}

} // namespace
