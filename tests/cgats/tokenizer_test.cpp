// CGATS tokenizer: numbers, words, strings, comments, keywords, the odd
// characters, and include files (name joining, nesting limit, descriptors).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "cgats.h"
#include "engine_owners.h"
#include "error_recorder.h"
#include "errors.h"

using namespace tnw::detail;
namespace fs = std::filesystem;

namespace {

using tnwtest::DocPtr;

// One symbol as the tests compare it: its kind together with the text TokenText gives for it.
// Tokenize turns an input into a vector of these, and the tables below hold the vectors expected,
// so kind, text, order and number of symbols are all checked by one comparison.
struct Token {
    CgatsSymbol symbol;
    std::string text;  // TokenText for values, "" otherwise
    // Both members count: an Integer "7" and an Ident "7" have the same text and still differ.
    bool operator==(const Token &o) const { return symbol == o.symbol && text == o.text; }
};

// gtest finds this through argument-dependent lookup and prints both vectors with it when a
// comparison fails. The kind appears as its enum number.
std::ostream &operator<<(std::ostream &os, const Token &t)
{
    return os << "{" << static_cast<int>(t.symbol) << ", \"" << t.text << "\"}";
}

// A document reading `text` as memory input, before its first symbol.
DocPtr MemoryInput(const std::string &text)
{
    // The document gets its own copy of the text. Callers pass temporary strings that are gone
    // before the first NextSymbol, so readPos must not point into the argument.
    DocPtr doc(tnwCGATSCreate());
    doc->inputCopy = static_cast<char *>(std::malloc(text.size() + 1));
    // Copying by size instead of up to a NUL keeps NUL bytes inside the text, which some inputs
    // below hold on purpose.
    std::memcpy(doc->inputCopy, text.data(), text.size());
    doc->inputCopy[text.size()] = '\0';
    doc->readPos = doc->inputCopy;
    // The added NUL lies outside the range. For "A\0B" readEnd is inputCopy + 3, so the NUL at
    // index 1 is met as a character and not as the end.
    doc->readEnd = doc->inputCopy + text.size();
    return doc;
}

// Reads the text symbol by symbol, up to the end or an error.
std::vector<Token> Tokenize(const std::string &text)
{
    DocPtr doc = MemoryInput(text);
    std::vector<Token> out;
    // A tokenizer that stopped making progress would loop here for good. After 1000 symbols the
    // vector is returned as it stands and the comparison in the test fails instead.
    for (int guard = 0; guard < 1000; guard++) {
        NextSymbol(doc.get());
        Token t{doc->symbol, ""};
        // Only these four kinds have a text. For another symbol TokenText returns 0 and reports
        // its third argument, which would spoil the tests that expect no reports.
        if (t.symbol == CgatsSymbol::Integer || t.symbol == CgatsSymbol::Real || t.symbol == CgatsSymbol::Ident ||
            t.symbol == CgatsSymbol::String) {
            // Room for the 255 characters a string keeps, plus the NUL.
            char buffer[256];
            TokenText(doc.get(), buffer, "unused");
            t.text = buffer;
        }
        // The symbol is stored before the stop test, so the vector includes the EndOfFile or
        // SyntaxError that ended the reading.
        out.push_back(t);
        if (t.symbol == CgatsSymbol::EndOfFile || t.symbol == CgatsSymbol::SyntaxError)
            break;
    }
    return out;
}

constexpr CgatsSymbol INT = CgatsSymbol::Integer;
constexpr CgatsSymbol REAL = CgatsSymbol::Real;
constexpr CgatsSymbol IDENT = CgatsSymbol::Ident;
constexpr CgatsSymbol STR = CgatsSymbol::String;
constexpr CgatsSymbol EOL = CgatsSymbol::EndOfLine;
constexpr CgatsSymbol END = CgatsSymbol::EndOfFile;
constexpr CgatsSymbol ERR = CgatsSymbol::SyntaxError;

class CgatsTokenizerTest : public EngineTest {
protected:
    // With this action a reported error does not end the run: the failing call returns, and the
    // test then inspects the recorded report.
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
};

// The text of a number is formatted from the value read, not copied from the source, so "1.50"
// gives "1.5" and "007" gives "7".
TEST_F(CgatsTokenizerTest, NumbersAndTheirText)
{
    struct Row {
        const char *input;
        std::vector<Token> tokens;  // EndOfFile follows
    };
    // Letters right after decimal digits join them into a word, built from the number's text:
    // "007x" becomes "7x". After a real, a hex or a binary number they start a new word instead,
    // so "0x1FG" is 31 and "G". An exponent counts only after a decimal point: "1.5e3" is a real,
    // "1e5" a word. In "0bad" the prefix "0b" is consumed without a binary digit, which leaves 0
    // and "ad".
    const Row rows[] = {
        {"1.5", {{REAL, "1.5"}}},
        {"1.50", {{REAL, "1.5"}}},
        {"007", {{INT, "7"}}},
        {"0x1F", {{INT, "31"}}},
        {"0X1f", {{INT, "31"}}},
        {"0b101", {{INT, "5"}}},
        {"0B11", {{INT, "3"}}},
        {"1.5e3", {{REAL, "1500"}}},
        {"2.5E-2", {{REAL, "0.025"}}},
        {"1.0e+2", {{REAL, "100"}}},
        {"5.", {{REAL, "5"}}},
        {"0", {{INT, "0"}}},
        {"0.25", {{REAL, "0.25"}}},
        {"-1.5", {{IDENT, "-1.5"}}},  // "-", "+" and "." start words
        {"+3", {{IDENT, "+3"}}},
        {".5", {{IDENT, ".5"}}},
        {"12AB", {{IDENT, "12AB"}}},
        {"1e5", {{IDENT, "1e5"}}},
        {"007x", {{IDENT, "7x"}}},
        {"0bad", {{INT, "0"}, {IDENT, "ad"}}},
        {"0x1FG", {{INT, "31"}, {IDENT, "G"}}},
        {"1.5abc", {{REAL, "1.5"}, {IDENT, "abc"}}},
        // 32-bit wrapping, computed without signed overflow.
        {"4294967295", {{INT, "-1"}}},
        {"4294967296", {{INT, "0"}}},
        {"2147483648", {{INT, "-2147483648"}}},
        {"0xFFFFFFFF", {{INT, "-1"}}},
        {"0x100000001", {{INT, "1"}}},
        {"99999999999999999999x", {{IDENT, "1661992959x"}}},  // 10^20 - 1 modulo 2^32
        // Huge exponents stop growing instead of overflowing.
        {"1.0e99999999999999", {{REAL, "inf"}}},
        {"1.0e-99999999999999", {{REAL, "0"}}},
        {"12 34", {{INT, "12"}, {INT, "34"}}},
    };
    for (const Row &r : rows) {
        std::vector<Token> expected = r.tokens;
        expected.push_back({END, ""});
        EXPECT_EQ(Tokenize(r.input), expected) << r.input;
    }
    // The recorder is not cleared between rows, so this covers them all: neither wrapping nor an
    // infinite result is reported.
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// The document's number format applies when TokenText formats a real; integers do not pass through
// it.
TEST_F(CgatsTokenizerTest, RealsFollowTheNumberFormat)
{
    DocPtr doc = MemoryInput("1.5 7");
    ASSERT_EQ(tnwCGATSSetNumberFormat(doc.get(), "%.3f"), 1);
    char buffer[256];
    NextSymbol(doc.get());
    ASSERT_EQ(TokenText(doc.get(), buffer, "x"), 1);
    EXPECT_STREQ(buffer, "1.500");
    NextSymbol(doc.get());
    ASSERT_EQ(TokenText(doc.get(), buffer, "x"), 1);
    EXPECT_STREQ(buffer, "7") << "integers keep %d";
    NextSymbol(doc.get());
    // At the end of the input there is no value to format. TokenText then returns 0 and uses its
    // third argument as the message.
    EXPECT_EQ(TokenText(doc.get(), buffer, "Sample data expected"), 0);
    // Reports begin with the file name. Memory input has none, so the text starts at the colon.
    EXPECT_EQ(errors.Last(), ": Line 1, Sample data expected");
}

// Keywords match in any case, but only as whole words: the trailing underscore makes "BEGIN_DATA_"
// an ordinary word.
TEST_F(CgatsTokenizerTest, WordsAndKeywords)
{
    // A word keeps 127 characters. The other 73 are skipped and do not become a second word, which
    // is why "next" follows directly in the expected list.
    std::string longWord(200, 'w');
    const std::vector<Token> expected = {
        {CgatsSymbol::BeginData, ""}, {CgatsSymbol::BeginData, ""}, {CgatsSymbol::BeginDataFormat, ""},
        {CgatsSymbol::EndData, ""},   {CgatsSymbol::EndDataFormat, ""}, {CgatsSymbol::Keyword, ""},
        {IDENT, "BEGIN_DATA_"},       {IDENT, std::string(127, 'w')},   {IDENT, "next"},
        {END, ""},
    };
    EXPECT_EQ(Tokenize("begin_data BEGIN_DATA Begin_Data_Format END_DATA end_data_format keyword BEGIN_DATA_ " +
                       longWord + " next"),
              expected);
}

// A string ends at the same quote character that opened it, at a line end or at the end of the
// input. A "#" inside it starts no comment.
TEST_F(CgatsTokenizerTest, Strings)
{
    std::string s300(300, 's');
    struct Row {
        std::string input;
        std::vector<Token> tokens;
    };
    const Row rows[] = {
        {"\"two words\"", {{STR, "two words"}}},
        {"'single'", {{STR, "single"}}},
        {"\"it's\"", {{STR, "it's"}}},        // the other quote is ordinary
        {"'say \"hi\"'", {{STR, "say \"hi\""}}},
        {"\"\"", {{STR, ""}}},
        {"\"a#b\"", {{STR, "a#b"}}},
        // A line feed ends the string, is consumed, and yields no line end.
        {"\"broken\nnext", {{STR, "broken"}, {IDENT, "next"}}},
        {"\"cr\rnext", {{STR, "cr"}, {IDENT, "next"}}},
        // 255 characters kept, the rest skipped up to the closing quote.
        {"\"" + s300 + "\" next", {{STR, std::string(255, 's')}, {IDENT, "next"}}},
        {"\"" + s300 + "\nnext", {{STR, std::string(255, 's')}, {IDENT, "next"}}},
        {"\"open at the end", {{STR, "open at the end"}}},
    };
    for (const Row &r : rows) {
        std::vector<Token> expected = r.tokens;
        expected.push_back({END, ""});
        // Reports are left unchecked here, because text over 255 characters draws a warning. The
        // next test covers that.
        EXPECT_EQ(Tokenize(r.input), expected) << r.input;
    }
}

TEST_F(CgatsTokenizerTest, QuotedTextOverTheLimitIsCutWithAWarning)
{
    // Its tail was once read as symbols: here a new property key.
    DocPtr doc = MemoryInput("\n\"" + std::string(255, 'a') + "KEY 1\"\nNEXT");
    NextSymbol(doc.get());
    NextSymbol(doc.get());
    ASSERT_EQ(doc->symbol, STR);
    char text[256];
    ASSERT_EQ(TokenText(doc.get(), text, "unused"), 1);
    EXPECT_EQ(std::string(text), std::string(255, 'a'));
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(errors.Last(), ": Line 2, Quoted text cut to 255 characters");
    // A warning only: the symbol is still a String and reading goes on.
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_WARNING);
    // The next symbol is the line end after the closing quote. The tail "KEY 1" and the quote
    // itself have been skipped.
    NextSymbol(doc.get());
    EXPECT_EQ(doc->symbol, EOL);
    NextSymbol(doc.get());
    ASSERT_EQ(doc->symbol, IDENT);
    EXPECT_STREQ(doc->ident, "NEXT");

    // 255 characters are within the limit: kept whole, no warning.
    errors.Clear();
    // The boundary case: 255 characters fill the limit exactly, so the closing quote is found with
    // nothing left to skip.
    DocPtr exact = MemoryInput("\"" + std::string(255, 'b') + "\"");
    NextSymbol(exact.get());
    ASSERT_EQ(TokenText(exact.get(), text, "unused"), 1);
    EXPECT_EQ(std::string(text), std::string(255, 'b'));
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// A comment runs up to the line end, which still yields its own symbol, and "\r\n" counts as one
// line end. The three line feeds take the line number from 1 to 4.
TEST_F(CgatsTokenizerTest, CommentsLineEndsAndLineNumbers)
{
    DocPtr doc = MemoryInput("KEY#hidden words\n\n# whole line\r\nVALUE");
    const CgatsSymbol expected[] = {IDENT, EOL, EOL, EOL, IDENT, END};
    for (CgatsSymbol s : expected) {
        NextSymbol(doc.get());
        EXPECT_EQ(doc->symbol, s);
    }
    EXPECT_STREQ(doc->ident, "VALUE");
    EXPECT_EQ(doc->line, 4);
}

TEST_F(CgatsTokenizerTest, UnrecognizedCharacters)
{
    struct Row {
        std::string input;
        const char *report;
    };
    // The byte is widened to an int before it is printed in hex, so bytes from 0x80 up show their
    // sign: 0x80 is -128 and prints as 0xffffff80.
    const Row rows[] = {
        {"A \f", ": Line 1, Unrecognized character: 0xc"},
        {"A \x01", ": Line 1, Unrecognized character: 0x1"},
        {"A \x7f", ": Line 1, Unrecognized character: 0x7f"},
        // Memory bytes are signed: 0xE9 is -23.
        {"A \xe9t\xe9", ": Line 1, Unrecognized character: 0xffffffe9"},
        {"\n\n\x80", ": Line 3, Unrecognized character: 0xffffff80"},
    };
    for (const Row &r : rows) {
        // Each row expects exactly one report, so those of the row before must go.
        errors.Clear();
        std::vector<Token> got = Tokenize(r.input);
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.back().symbol, ERR) << r.input;
        EXPECT_EQ(errors.Last(), r.report) << r.input;
        // Tokenize stops at the SyntaxError, so the second 0xE9 in the row with two of them is not
        // reached.
        EXPECT_EQ(errors.Count(), 1u);
    }
}

TEST_F(CgatsTokenizerTest, OnlyTheEndOfTheBytesEndsMemoryInput)
{
    // 0xFF is a character like other bytes above 0x7F: inside a text or a
    // comment it is kept or skipped, elsewhere refused. A NUL is refused.
    struct Row {
        // The rows with a NUL give the length explicitly. Built from the literal alone, the string
        // would end at that NUL.
        std::string input;
        std::vector<Token> tokens;
        const char *report;  // NULL: none
    };
    // A signed 0xFF byte is -1, the usual value of EOF, so the end must be told from the read
    // position and not from the character. The literals are split after "\xff" because a hex
    // escape takes in all hex digits that follow, and "B" is one. A NUL ends a string or a comment
    // and is then refused itself, so the row with the quoted "A" yields the String first and the
    // error after it.
    const Row rows[] = {
        {"\"A\xff" "B\"", {{STR, "A\xff" "B"}, {END, ""}}, nullptr},
        {"A#c\xff" "B\nC", {{IDENT, "A"}, {EOL, ""}, {IDENT, "C"}, {END, ""}}, nullptr},
        {"A\xff" "B", {{IDENT, "A"}, {ERR, ""}}, ": Line 1, Unrecognized character: 0xffffffff"},
        {std::string("A\0B", 3), {{IDENT, "A"}, {ERR, ""}}, ": Line 1, Unrecognized character: 0x0"},
        {std::string("\"A\0B\"", 5), {{STR, "A"}, {ERR, ""}}, ": Line 1, Unrecognized character: 0x0"},
        {std::string("A#c\0\nB", 6), {{IDENT, "A"}, {ERR, ""}}, ": Line 1, Unrecognized character: 0x0"},
    };
    for (const Row &r : rows) {
        errors.Clear();
        EXPECT_EQ(Tokenize(r.input), r.tokens) << r.input;
        if (r.report) {
            EXPECT_EQ(errors.Last(), r.report) << r.input;
        } else {
            EXPECT_TRUE(errors.Empty()) << r.input << DescribeReports(errors);
        }
    }
}

// The mark 0x1A is consumed without setting a symbol, so doc->symbol still holds the last one. One
// line feed therefore gives two EndOfLine entries here.
TEST_F(CgatsTokenizerTest, DosEndOfFileMarkRepeatsThePreviousSymbol)
{
    const std::vector<Token> expected = {{IDENT, "A"}, {EOL, ""}, {EOL, ""}, {END, ""}};
    EXPECT_EQ(Tokenize("A\n\x1a"), expected);
}

// Include files live in a private directory per test.
class CgatsIncludeTest : public CgatsTokenizerTest {
protected:
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/tnw_cgats_include_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Creates missing parent directories, so that "data/sub/x.it8" needs no preparation, and
    // returns the full path for loading.
    std::string Write(const std::string &relative, const std::string &text)
    {
        fs::path p = fs::path(dir_) / relative;
        fs::create_directories(p.parent_path());
        // The stream is a temporary that is closed at the end of this statement, so the file is
        // complete before a load opens it. Binary mode keeps line feeds and NUL bytes as given.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    // Counts the entries of /proc/self/fd. "." and "..", and the descriptor opendir itself uses,
    // are counted on every call, so only the difference between two calls means something.
    static int OpenDescriptors()
    {
        int n = 0;
        DIR *d = opendir("/proc/self/fd");
        while (readdir(d))
            n++;
        closedir(d);
        return n;
    }

    std::string dir_;
};

const char kSheetHead[] = "CGATS.17\n";

// From data/main.it8 the name "sub/x.it8" becomes data/sub/x.it8, while the absolute name is taken
// as it is. LAST shows that reading resumes in the main file after the includes, and all
// properties end up in the same table.
TEST_F(CgatsIncludeTest, RelativeNamesJoinTheIncludingDirectory)
{
    Write("data/sub/x.it8", "FROM_SUB 1\n");
    Write("abs/x.it8", "FROM_ABS 2\n");
    Write("data/y.it8", "FROM_SIBLING 3\n");
    std::string main = Write("data/main.it8", std::string(kSheetHead) + "$INCLUDE \"sub/x.it8\"\n.include '" + dir_ +
                                                  "/abs/x.it8'\n$include \"y.it8\"\nLAST 4\n");
    DocPtr doc(tnwCGATSLoadFile(main.c_str()));
    ASSERT_TRUE(doc) << DescribeReports(errors);
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "FROM_SUB"), "1");
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "FROM_ABS"), "2");
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "FROM_SIBLING"), "3");
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "LAST"), "4");
}

TEST_F(CgatsIncludeTest, NameWithoutDirectoryIsUsedUnchanged)
{
    // Memory input has no name, so its includes resolve from the working
    // directory; an absolute name works from anywhere.
    std::string inc = Write("inc.it8", "INCLUDED yes\n");
    std::string text = std::string(kSheetHead) + "$INCLUDE \"" + inc + "\"\n";
    DocPtr doc(tnwCGATSLoadMemory(text.data(), text.size()));
    ASSERT_TRUE(doc) << DescribeReports(errors);
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "INCLUDED"), "yes");

    // With no including file there is no directory to put in front, so the report repeats the name
    // exactly as written.
    std::string relative = std::string(kSheetHead) + "$INCLUDE \"tnw_surely_absent_file.it8\"\n";
    EXPECT_FALSE(tnwCGATSLoadMemory(relative.data(), relative.size()));
    EXPECT_EQ(errors.Last(), ": Line 2, File tnw_surely_absent_file.it8 not found");
}

TEST_F(CgatsIncludeTest, NineteenNestedIncludesWorkTheTwentiethFails)
{
    // level k includes level k + 1; level 19 is the deepest file allowed.
    auto buildChain = [&](int deepest) {
        // File k holds the property LEVEL_k and, unless it is the deepest, an include of file k +
        // 1.
        for (int k = 1; k <= deepest; k++) {
            std::string body = "LEVEL_" + std::to_string(k) + " " + std::to_string(k) + "\n";
            if (k < deepest)
                body += "$INCLUDE \"l" + std::to_string(k + 1) + ".it8\"\n";
            // Each depth gets a directory of its own, so the chain of 20 does not pick up files of
            // the chain of 19.
            Write("chain" + std::to_string(deepest) + "/l" + std::to_string(k) + ".it8", body);
        }
        return Write("chain" + std::to_string(deepest) + "/main.it8", std::string(kSheetHead) + "$INCLUDE \"l1.it8\"\n");
    };

    int before = OpenDescriptors();
    DocPtr ok(tnwCGATSLoadFile(buildChain(19).c_str()));
    ASSERT_TRUE(ok) << DescribeReports(errors);
    EXPECT_STREQ(tnwCGATSPropertyText(ok.get(), "LEVEL_19"), "19");
    EXPECT_TRUE(errors.Empty());
    // The document is still alive here, so the streams were closed by the load itself and not by
    // freeing the document.
    EXPECT_EQ(OpenDescriptors(), before);

    std::string main20 = buildChain(20);
    DocPtr failed(tnwCGATSLoadFile(main20.c_str()));
    EXPECT_FALSE(failed);
    ASSERT_EQ(errors.Count(), 1u);
    // Reported from level 19, on its include line: the count runs on through
    // every file, and the line end after each include name is dropped.
    EXPECT_EQ(errors.Last(), dir_ + "/chain20/l19.it8: Line 21, Too many recursion levels");
    EXPECT_EQ(OpenDescriptors(), before) << "every include stream is closed";
}

TEST_F(CgatsIncludeTest, FailedIncludesCloseEveryStream)
{
    Write("mid.it8", "MID 1\n$INCLUDE \"missing.it8\"\n");
    // The length is 13 bytes up to the first line feed, 1 for the NUL and 8 for "AFTER 2\n": 22.
    Write("nul.it8", std::string("NUL_INSIDE 1\n\0AFTER 2\n", 22));
    Write("bad.it8", "BAD \f\n");
    Write("noname.it8", "$INCLUDE 42\n");
    Write("opened.it8", "$INCLUDE \"nul.it8\"\n");
    // Writing a file below it makes dir.it8 a directory.
    Write("dir.it8/keep", "");

    struct Row {
        const char *include;
        bool loads;
        std::string report;  // "" none
    };
    const Row rows[] = {
        {"mid.it8", false, dir_ + "/mid.it8: Line 3, File " + dir_ + "/missing.it8 not found"},
        // A NUL inside an include is reported there, the stream closed.
        {"nul.it8", false, dir_ + "/nul.it8: Line 3, Unrecognized character: 0x0"},
        {"opened.it8", false, dir_ + "/nul.it8: Line 3, Unrecognized character: 0x0"},
        {"bad.it8", false, dir_ + "/bad.it8: Line 2, Unrecognized character: 0xc"},
        {"noname.it8", false, dir_ + "/noname.it8: Line 2, Filename expected"},
        // Not a regular file: refused, never opened.
        {"dir.it8", false, dir_ + "/main.it8: Line 2, File " + dir_ + "/dir.it8 not found"},
    };
    for (const Row &r : rows) {
        errors.Clear();
        std::string main = Write("main.it8", std::string(kSheetHead) + "$INCLUDE \"" + r.include + "\"\n");
        // Taken after Write, whose stream is closed by then, so a difference below can come only
        // from the load.
        int before = OpenDescriptors();
        DocPtr doc(tnwCGATSLoadFile(main.c_str()));
        EXPECT_EQ(bool(doc), r.loads) << r.include << DescribeReports(errors);
        if (r.report.empty()) {
            EXPECT_TRUE(errors.Empty()) << r.include << DescribeReports(errors);
        } else {
            ASSERT_FALSE(errors.Empty()) << r.include;
            // The first report is the one that names the cause, so that one is compared.
            EXPECT_EQ(errors.Reports()[0].text, r.report) << r.include;
        }
        EXPECT_EQ(OpenDescriptors(), before) << r.include;
    }
}

TEST_F(CgatsIncludeTest, DirectiveInPlaceOfTheFileNameIsNoRecursion)
{
    // Each directive once read the next one as its file name, nesting a call
    // per directive: a long enough line overflowed the stack.
    std::string text = std::string(kSheetHead);
    for (int i = 0; i < 200000; i++)
        text += "$INCLUDE ";
    text += "\"x.it8\"\n";
    EXPECT_FALSE(tnwCGATSLoadMemory(text.data(), text.size()));
    ASSERT_EQ(errors.Count(), 1u) << DescribeReports(errors);
    EXPECT_EQ(errors.Last(), ": Line 2, Filename expected");
}

// Reading /dev/zero would never come to an end. It is refused with the same message as an absent
// file.
TEST_F(CgatsIncludeTest, DevicesAreRefused)
{
    std::string text = std::string(kSheetHead) + "$INCLUDE \"/dev/zero\"\n";
    EXPECT_FALSE(tnwCGATSLoadMemory(text.data(), text.size()));
    EXPECT_EQ(errors.Last(), ": Line 2, File /dev/zero not found");
}

TEST_F(CgatsIncludeTest, NamesTooLongForTheFrameAreRefusedNotCut)
{
    // Joined names of 256 characters: cutting them to 255 would name the
    // file that does exist, so they are refused, and reported whole.
    std::string prefix = dir_ + "/";
    // Sized so that prefix and name make exactly 255 characters. With a 30-character prefix, for
    // example, the name has 225.
    std::string shortName(255 - prefix.size(), 'n');
    Write(shortName, "CUT_NAME_OPENED 1\n");
    std::string longName = shortName + "x";
    // Both files exist, so the failures below come from the length of the name alone.
    Write(longName, "LONG 1\n");

    std::string main = Write("main.it8", std::string(kSheetHead) + "$INCLUDE \"" + longName + "\"\n");
    // The quoted name itself is under the string limit; only after joining it to the directory
    // does it reach 256.
    DocPtr relative(tnwCGATSLoadFile(main.c_str()));
    EXPECT_FALSE(relative);
    EXPECT_EQ(errors.Last(), prefix + "main.it8: Line 2, File " + prefix + longName + " not found");

    // Given whole as a string it is longer than a string keeps (255).
    errors.Clear();
    // Here the tokenizer cuts the 256 characters to 255, and what is left is the path of the short
    // file. It is refused even so, and the report shows the cut name.
    std::string text = std::string(kSheetHead) + "$INCLUDE \"" + prefix + longName + "\"\n";
    DocPtr absolute(tnwCGATSLoadMemory(text.data(), text.size()));
    EXPECT_FALSE(absolute);
    EXPECT_EQ(errors.Last(), ": Line 2, File " + prefix + shortName + " not found");
}

} // namespace
