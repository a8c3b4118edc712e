// CGATS parser and loaders: the grammar, the count checks, the text test,
// memory and file input, real-world sheets and fuzz regressions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The length is passed as it stands, with no terminator counted, so a NUL inside the text reaches
// the parser like any other byte. A refused load gives an empty DocPtr, which the tests read as
// false.
DocPtr Load(const std::string &text) { return DocPtr(tnwCGATSLoadMemory(text.data(), text.size())); }

// A file that cannot be opened reads as an empty string, with no error of its own; a caller that
// must tell the two apart has to check for that, as FuzzRegressions does.
std::string ReadFile(const std::string &path)
{
    // Binary mode keeps CR LF pairs and bytes above 0x7F as they are on disk.
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators copy raw characters; formatted reads with >> would skip the blanks
    // and line ends that the grammar depends on.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Base of the parser tests. GoogleTest builds a new object for each test, so the error action
// below is set before the test body runs and ends with it.
class CgatsParserTest : public EngineTest {
protected:
    // Many tests here provoke fatal reports on purpose and then look at the result and the
    // recorded text, so the engine has to carry on after an error.
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
};

// One patch, A1, with one value, 255. SecondTableAfterData appends a further table to this text,
// so it has to stay a complete sheet that ends after END_DATA and its line end.
const char kSmallest[] =
    "CGATS.17\n"
    "NUMBER_OF_FIELDS 2\n"
    "NUMBER_OF_SETS 1\n"
    "BEGIN_DATA_FORMAT\n"
    "SAMPLE_ID RGB_R\n"
    "END_DATA_FORMAT\n"
    "BEGIN_DATA\n"
    "A1 255\n"
    "END_DATA\n";

// Four spellings of the same sheet have to give the same document. The checks in the loop are
// shared, so a new layout must keep one patch named A1 in some case, an RGB_R of 255 and the type
// CGATS.17.
TEST_F(CgatsParserTest, SmallestSheetInItsLayouts)
{
    const std::string layouts[] = {
        kSmallest,
        // cells on two lines
        "CGATS.17\nNUMBER_OF_FIELDS 2\nNUMBER_OF_SETS 1\nBEGIN_DATA_FORMAT\nSAMPLE_ID\nRGB_R\nEND_DATA_FORMAT\n"
        "BEGIN_DATA\nA1\n255\nEND_DATA\n",
        // two properties on one line, blank lines, CR LF, no final line end
        "CGATS.17\r\n\r\nNUMBER_OF_FIELDS 2 NUMBER_OF_SETS 1\r\nBEGIN_DATA_FORMAT\r\n\tSAMPLE_ID\tRGB_R\r\n"
        "END_DATA_FORMAT\r\nBEGIN_DATA\r\n\"A1\"\t0xFF\r\nEND_DATA",
        // keywords in any case, end of data at end of input
        "CGATS.17\nnumber_of_fields 2\nnumber_of_sets 1\nbegin_data_format\nsample_id rgb_r end_data_format\n"
        "begin_data\na1 255",
    };
    for (const std::string &text : layouts) {
        // Reports add up in the recorder; without this a report from one layout would also fail
        // the ones after it.
        errors.Clear();
        DocPtr doc = Load(text);
        ASSERT_TRUE(doc) << text << DescribeReports(errors);
        EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
        EXPECT_EQ(tnwCGATSCountTables(doc.get()), 1);
        EXPECT_STREQ(tnwCGATSGetFileType(doc.get()), "CGATS.17");
        EXPECT_EQ(CurrentTable(doc.get())->patchCount, 1);
        EXPECT_EQ(CurrentTable(doc.get())->sampleIdColumn, 0);
        // Patch and field names are matched without regard to case: the sheets write both A1 and
        // a1, and both are found from either spelling.
        EXPECT_EQ(FindPatchRow(doc.get(), "a1"), 0);
        // The value is compared as a number because the layouts write it in two ways: 255, and
        // 0xFF in the third one.
        EXPECT_EQ(tnwCGATSGetValueNumber(doc.get(), "A1", "rgb_r"), 255.0);
    }
}

TEST_F(CgatsParserTest, HeaderValuesAreNormalisedTextWithTheirStyle)
{
    // KEYWORD "F" names a key and gives it no value; the value found under F comes from the line
    // after it.
    DocPtr doc = Load("CGATS.17\nA 007\nB \"quoted text\"\nC 1.50\nD 0x1F\nE -1.5\nKEYWORD \"F\"\nF 'single'\n");
    ASSERT_TRUE(doc) << DescribeReports(errors);
    struct Row {
        const char *key, *value;
        CgatsValueStyle style;
    };
    const Row rows[] = {
        {"A", "7", CgatsValueStyle::Plain},         {"B", "quoted text", CgatsValueStyle::Quoted},
        {"C", "1.5", CgatsValueStyle::Plain},       {"D", "31", CgatsValueStyle::Plain},
        {"E", "-1.5", CgatsValueStyle::Plain},      {"F", "single", CgatsValueStyle::Quoted},
    };
    for (const Row &r : rows) {
        CgatsProperty *p = nullptr;
        ASSERT_TRUE(FindKey(CurrentTable(doc.get())->header, r.key, &p)) << r.key;
        EXPECT_STREQ(p->value, r.value) << r.key;
        EXPECT_EQ(p->style, r.style) << r.key;
    }
}

TEST_F(CgatsParserTest, FileTypeLine)
{
    struct Row {
        std::string text;
        const char *type;
        const char *property;  // set by what follows a tab, or NULL
    };
    const Row rows[] = {
        {"CGATS.17\nX 1\n", "CGATS.17", nullptr},
        {"  \tIT8.7/2 target\nX 1\n", "IT8.7/2 target", nullptr},
        {"CGATS.17\tKEY value\n", "CGATS.17", "value"},
        {std::string(120, 'T') + "\nX 1\n", nullptr, nullptr},
    };
    for (const Row &r : rows) {
        DocPtr doc = Load(r.text);
        ASSERT_TRUE(doc) << r.text << DescribeReports(errors);
        // A null type in a row stands for the 120 character type, which is built here instead of
        // being spelled out.
        std::string expected = r.type ? r.type : std::string(120, 'T');
        EXPECT_EQ(std::string(tnwCGATSGetFileType(doc.get())), expected);
        // EXPECT_STREQ takes two NULLs as equal, so the rows with a null property check that KEY
        // is absent.
        EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "KEY"), r.property);
    }
}

// The text test looks at the start of the input alone: the first line has to end within the first
// 132 bytes, and the bytes before that end, apart from the very first, have to be acceptable as
// text.
TEST_F(CgatsParserTest, LooksLikeText)
{
    struct Row {
        std::string bytes;
        int text;
    };
    // The row with a NUL gives its length, 10, because a string built from the bare literal would
    // stop after the C. The two rows of repeated C sit on either side of the limit: 131 letters
    // put the line end at byte 132, and 132 letters put it at byte 133.
    const Row rows[] = {
        {"CGATS.17\nX", 1},
        {"CGATS.17\n", 1},                       // the writer's smallest sheet: its first line ends
        {"\nKEY 1\n", 1},                        // an empty first line
        {"\n", 1},
        {"CGATS.17", 0},                         // a first line that does not end
        {"", 0},
        {std::string("C\0GATS.17\n", 10), 0},    // a NUL as second byte
        {"\x01GATS.17\nXY", 1},                  // the first byte is never looked at
        {"\xEF\xBB\xBF" "CGATS.17\n", 0},        // a UTF-8 mark: 0xBB is above 0x7F
        {std::string(131, 'C') + "\n", 1},       // the line end is the 132nd byte
        {std::string(132, 'C') + "\n", 0},       // past the bytes looked at
        {"CGATS.17\tKEY\n", 1},
        {"CGATS.17\rKEY\n", 1},
        {"CGATS 17 \x1b[0m\n", 0},
    };
    for (const Row &r : rows)
        EXPECT_EQ(LooksLikeText(reinterpret_cast<const uint8_t *>(r.bytes.data()), r.bytes.size()), r.text)
            << r.bytes.size() << " bytes";
}

// A failed text test gives NULL and no report, unlike a syntax error. Callers can therefore offer
// a block of unknown content without raising an error.
TEST_F(CgatsParserTest, InputThatIsNotTextIsRefusedSilently)
{
    // With 140 letters the first line end is byte 141, past the 132 bytes looked at, although the
    // rest is a well-formed header.
    std::string longFirstLine = std::string(140, 'C') + "\nNUMBER_OF_FIELDS 1\n";
    EXPECT_FALSE(Load(longFirstLine));
    EXPECT_FALSE(Load("CGATS.17"));
    EXPECT_FALSE(tnwCGATSLoadMemory(nullptr, 100));
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);

    // The same from a file.
    fs::path path = fs::temp_directory_path() / "tnw_cgats_long_first_line.txt";
    // The stream is a temporary, destroyed at the end of this statement; the file is thus flushed
    // and closed before the load opens it.
    std::ofstream(path, std::ios::binary) << longFirstLine;
    EXPECT_FALSE(tnwCGATSLoadFile(path.c_str()));
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
    fs::remove(path);
}

// A NUL is no end of a sheet: one inside it is reported, in memory and in a
// file, and nothing after it is dropped without a word. NULs at the very end
// of a block are a caller's terminator.
TEST_F(CgatsParserTest, NulInsideASheetIsAnError)
{
    // The explicit length carries the text past its NUL: 9 bytes for the type line, 7 for KEEP, 1
    // for the NUL and 10 for the last line make 27. A changed literal needs a new count.
    const std::string text = std::string("CGATS.17\nKEEP 1\n\0DROPPED 2\n", 27);
    EXPECT_FALSE(Load(text));
    ASSERT_EQ(errors.Count(), 1u) << DescribeReports(errors);
    EXPECT_EQ(errors.Last(), ": Line 3, Unrecognized character: 0x0");

    errors.Clear();
    // The process id in the name keeps test runs that go on at the same time from writing over
    // each other's file.
    fs::path path = fs::temp_directory_path() / ("tnw_cgats_nul_inside_" + std::to_string(getpid()) + ".it8");
    // Here the NUL is inside a quoted text, where it is refused as well. The 19 bytes are 9 for
    // the type line and 10 for the KEY line.
    std::ofstream(path, std::ios::binary) << std::string("CGATS.17\nKEY \"a\0b\"\n", 19);
    EXPECT_FALSE(tnwCGATSLoadFile(path.c_str()));
    EXPECT_EQ(errors.Last(), path.string() + ": Line 2, Unrecognized character: 0x0");
    fs::remove(path);

    errors.Clear();
    DocPtr terminated = Load(std::string("CGATS.17\nKEY 1\n\0\0", 17));
    ASSERT_TRUE(terminated) << DescribeReports(errors);
    EXPECT_STREQ(tnwCGATSPropertyText(terminated.get(), "KEY"), "1");
}

// The byte 0xFF is a byte like any other above 0x7F, in memory as in a
// file: kept inside a text, refused outside one, never an end of input.
TEST_F(CgatsParserTest, ByteFFIsAnOrdinaryByte)
{
    // The literal is split after \xff because a hex escape takes in every hex digit that follows,
    // and b is one. The same holds for the A of AFTER further down.
    const std::string text = "CGATS.17\nKEY \"a\xff" "b\"\nAFTER 1\n";
    DocPtr memory = Load(text);
    ASSERT_TRUE(memory) << DescribeReports(errors);
    EXPECT_STREQ(tnwCGATSPropertyText(memory.get(), "KEY"), "a\xff" "b");
    EXPECT_STREQ(tnwCGATSPropertyText(memory.get(), "AFTER"), "1");

    fs::path path = fs::temp_directory_path() / ("tnw_cgats_byte_ff_" + std::to_string(getpid()) + ".it8");
    std::ofstream(path, std::ios::binary) << text;
    DocPtr file(tnwCGATSLoadFile(path.c_str()));
    ASSERT_TRUE(file) << DescribeReports(errors);
    EXPECT_STREQ(tnwCGATSPropertyText(file.get(), "KEY"), "a\xff" "b");
    EXPECT_STREQ(tnwCGATSPropertyText(file.get(), "AFTER"), "1");
    fs::remove(path);

    // Outside a text it is an unrecognized character, not a quiet end.
    EXPECT_FALSE(Load("CGATS.17\nKEY 1\n\xff" "AFTER 2\n"));
    // The report shows the byte sign-extended to 32 bits, so 0xFF is printed as 0xffffffff.
    EXPECT_EQ(errors.Last(), ": Line 3, Unrecognized character: 0xffffffff");
}

struct FailureRow {
    const char *name;
    std::string body;  // after "CGATS.17\n"
    // A failed load may leave more than one report, so the comparison is with the first, the one
    // nearest the cause.
    std::string first; // the first report
};

TEST_F(CgatsParserTest, SyntaxErrorsAndCountMismatches)
{
    const std::string head = "NUMBER_OF_FIELDS 1\nNUMBER_OF_SETS 2\nBEGIN_DATA_FORMAT\nSAMPLE_ID\nEND_DATA_FORMAT\n";
    const FailureRow rows[] = {
        {"number at header start", "12 X\n", ": Line 2, expected keyword or identifier"},
        {"string at header start", "\"s\" X\n", ": Line 2, expected keyword or identifier"},
        {"stray END_DATA", "END_DATA\n", ": Line 2, expected keyword or identifier"},
        {"key without value", "KEY\nOTHER 1\n", ": Line 3, Property data expected"},
        {"key at end", "KEY", ": Line 2, Property data expected"},
        {"keyword without name", "KEYWORD\n", ": Line 3, Keyword expected"},
        {"format without line end", "NUMBER_OF_FIELDS 1\nBEGIN_DATA_FORMAT A\nEND_DATA_FORMAT\n",
         ": Line 3, Expected separator"},
        {"number as field name", "NUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nA 5\nEND_DATA_FORMAT\n",
         ": Line 4, Sample type expected"},
        {"string as field name", "NUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nA \"B\"\nEND_DATA_FORMAT\n",
         ": Line 4, Sample type expected"},
        {"one field too many", "NUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nA B C\nEND_DATA_FORMAT\n",
         ": Line 6, Count mismatch. NUMBER_OF_FIELDS was 2, found 3\n"},
        {"two fields too many", "NUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nA B C D\nEND_DATA_FORMAT\n",
         ": Line 4, More than NUMBER_OF_FIELDS fields."},
        {"one field too few", "NUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nA\nEND_DATA_FORMAT\n",
         ": Line 6, Count mismatch. NUMBER_OF_FIELDS was 2, found 1\n"},
        {"fields without count", "BEGIN_DATA_FORMAT\nA\nEND_DATA_FORMAT\n",
         ": Line 3, AllocateDataFormat: Unknown NUMBER_OF_FIELDS"},
        {"data without line end", head + "BEGIN_DATA A\nB\nEND_DATA\n", ": Line 7, Expected separator"},
        {"keyword among cells", head + "BEGIN_DATA\nA\nKEYWORD\nEND_DATA\n", ": Line 9, Sample data expected"},
        {"third row in the spare row", head + "BEGIN_DATA\nA\nB\nC\nEND_DATA\n",
         ": Line 12, Count mismatch. NUMBER_OF_SETS was 2, found 3\n"},
        {"fourth row", head + "BEGIN_DATA\nA\nB\nC\nD\nEND_DATA\n",
         ": Line 11, Patch 3 out of range, there are 2 patches"},
        // No cell stored means no grid: the count is 0 whatever NUMBER_OF_SETS says.
        {"empty data", head + "BEGIN_DATA\nEND_DATA\n", ": Line 9, Count mismatch. NUMBER_OF_SETS was 0, found 1\n"},
        {"empty data, no counts", "BEGIN_DATA\nEND_DATA\n",
         ": Line 4, Count mismatch. NUMBER_OF_SETS was 0, found 1\n"},
        {"negative count", "NUMBER_OF_FIELDS -1\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1\nEND_DATA\n",
         ": Line 5, AllocateDataSet: Unable to allocate data array"},
        {"huge count", "NUMBER_OF_FIELDS 2\nNUMBER_OF_SETS 99999999999\nBEGIN_DATA\n1\nEND_DATA\n",
         ": Line 5, AllocateDataSet: Unable to allocate data array"},
        {"unrecognized byte", "KEY \x02\n", ": Line 2, Unrecognized character: 0x2"},
        // Without a field count the cells have no rows (they were once kept
        // as empty patches, the cells dropped).
        {"data without field count", "NUMBER_OF_SETS 2\nBEGIN_DATA\nA\nEND_DATA\n",
         ": Line 4, NUMBER_OF_FIELDS expected before the data"},
        {"data with no fields", "NUMBER_OF_FIELDS 0\nNUMBER_OF_SETS 2\nBEGIN_DATA\nA\nEND_DATA\n",
         ": Line 5, NUMBER_OF_FIELDS expected before the data"},
    };
    for (const FailureRow &r : rows) {
        errors.Clear();
        EXPECT_FALSE(Load(std::string("CGATS.17\n") + r.body)) << r.name;
        ASSERT_FALSE(errors.Empty()) << r.name;
        EXPECT_EQ(errors.Reports()[0].text, r.first) << r.name << "\n" << DescribeReports(errors);
        // Each of these rows is a failed load, and its first report has to be fatal; a warning
        // such as the one for a cut text would not stop a load.
        EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL) << r.name;
    }
}

// Sheets at the edge of the count checks that still have to load. A table without data has 0
// patches.
TEST_F(CgatsParserTest, CountsThatAreAccepted)
{
    const std::string head = "NUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nSAMPLE_ID V\nEND_DATA_FORMAT\n";
    struct Row {
        const char *name;
        std::string body;
        int patches;
    };
    // In the first row five cells over 2 fields fill rows 0 and 1 and begin row 2, which makes the
    // 3 sets declared. The checks after the loop pick rows 3 and 4 by position, so a new row
    // belongs at the end.
    const Row rows[] = {
        // A last row begun but not finished still counts as a set.
        {"extra cell starts a third set", head + "NUMBER_OF_SETS 3\nBEGIN_DATA\nA 1\nB 2\nC\nEND_DATA\n", 3},
        {"line ends carry no meaning", head + "NUMBER_OF_SETS 2\nBEGIN_DATA\nA\n1 B\n\n2\nEND_DATA\n", 2},
        {"empty data format", "BEGIN_DATA_FORMAT\nEND_DATA_FORMAT\n", 0},
        {"second format stores from 0", head + "BEGIN_DATA_FORMAT\nSAMPLE_ID W\nEND_DATA_FORMAT\n", 0},
        // Without a data format the first cell is still in row 0.
        {"data without format", "NUMBER_OF_FIELDS 1\nNUMBER_OF_SETS 1\nBEGIN_DATA\nA\nEND_DATA\n", 1},
    };
    for (const Row &r : rows) {
        errors.Clear();
        DocPtr doc = Load(std::string("CGATS.17\n") + r.body);
        ASSERT_TRUE(doc) << r.name << DescribeReports(errors);
        EXPECT_EQ(CurrentTable(doc.get())->patchCount, r.patches) << r.name;
    }
    DocPtr unnamed = Load(std::string("CGATS.17\n") + rows[4].body);
    EXPECT_STREQ(tnwCGATSGetCell(unnamed.get(), 0, 0), "A");
    DocPtr twice = Load(std::string("CGATS.17\n") + rows[3].body);
    // The second format writes over the first from field 0, so W takes the place of V at index 1
    // and V can no longer be found.
    EXPECT_EQ(tnwCGATSFindField(twice.get(), "W"), 1);
    EXPECT_EQ(tnwCGATSFindField(twice.get(), "V"), -1);
}

TEST_F(CgatsParserTest, FieldCountRaisedAfterTheNamesStaysInsideTheArrays)
{
    // Names allocated for 2 fields, the grid for 9: lookups, the fix-up and
    // the field listing stay inside the name array.
    DocPtr doc = Load("CGATS.17\nNUMBER_OF_FIELDS 2\nBEGIN_DATA_FORMAT\nSAMPLE_ID LABEL\nEND_DATA_FORMAT\n"
                      "NUMBER_OF_FIELDS 9\nNUMBER_OF_SETS 1\nBEGIN_DATA\nA TARGET 3 4 5 6 7 8 9\nEND_DATA\n");
    ASSERT_TRUE(doc) << DescribeReports(errors);
    EXPECT_EQ(CurrentTable(doc.get())->fieldCount, 9);
    char **names = nullptr;
    // The listing follows the size of the name array, made when 2 fields were declared, and not
    // the 9 fields of the grid; going by fieldCount would read past its end.
    EXPECT_EQ(tnwCGATSListFields(doc.get(), &names), 3);
    EXPECT_EQ(tnwCGATSFindField(doc.get(), "NOPE"), -1);
    EXPECT_STREQ(tnwCGATSGetValue(doc.get(), "A", "LABEL"), "TARGET");
    // Cells are reached by index, so the unnamed column 8 can still be read although no lookup by
    // name leads to it.
    EXPECT_EQ(tnwCGATSGetCellNumber(doc.get(), 0, 8), 9.0);
    // Fields 2 to 8 have no names, so the sheet cannot be saved to read back.
    uint32_t size = 0;
    // A NULL block asks for the length alone, yet the missing name is already found in this
    // counting call.
    EXPECT_EQ(tnwCGATSSaveMemory(doc.get(), nullptr, &size), 0);
    // The sheet has ten lines, all read by the load, so the line counter stands at 11 when the
    // save reports.
    EXPECT_EQ(errors.Last(), ": Line 11, Cannot save field 2: it has no name");
}

TEST_F(CgatsParserTest, SecondTableAfterData)
{
    DocPtr doc = Load(std::string(kSmallest) + "\nOTHER_TABLE yes\nNUMBER_OF_FIELDS 1\nNUMBER_OF_SETS 1\n"
                                               "BEGIN_DATA_FORMAT\nSAMPLE_ID\nEND_DATA_FORMAT\nBEGIN_DATA\nZ\nEND_DATA\n");
    ASSERT_TRUE(doc) << DescribeReports(errors);
    EXPECT_EQ(tnwCGATSCountTables(doc.get()), 2);
    // Lookups work on the current table. The load creates table 1 last but goes back to table 0,
    // which is why OTHER_TABLE is not found until table 1 is selected.
    EXPECT_EQ(doc->currentTable, 0) << "table 0 is current after a load";
    EXPECT_EQ(tnwCGATSPropertyText(doc.get(), "OTHER_TABLE"), nullptr);
    ASSERT_EQ(tnwCGATSSelectTable(doc.get(), 1), 1);
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "OTHER_TABLE"), "yes");
    EXPECT_EQ(FindPatchRow(doc.get(), "z"), 0);
}

TEST_F(CgatsParserTest, TwoHundredFiftySixthTableIsRefused)
{
    std::string table =
        "NUMBER_OF_FIELDS 1\nNUMBER_OF_SETS 1\nBEGIN_DATA_FORMAT\nA\nEND_DATA_FORMAT\nBEGIN_DATA\nx\nEND_DATA\n";
    std::string text = "CGATS.17\n";
    for (int i = 0; i < 255; i++)
        text += table;
    DocPtr full = Load(text);
    ASSERT_TRUE(full) << DescribeReports(errors);
    // The line end after the last END_DATA does not open a table; it takes a further entry to do
    // that.
    EXPECT_EQ(tnwCGATSCountTables(full.get()), 255);

    DocPtr over = Load(text + "ONE_MORE 1\n");
    EXPECT_FALSE(over);
    // Tables are numbered from 0, so the refused number 255 is the 256th table.
    EXPECT_EQ(errors.Last(), ": Line 2042, Table 255 is out of sequence");
}

TEST_F(CgatsParserTest, LoadFileReportsMissingFileByItsName)
{
    EXPECT_FALSE(tnwCGATSLoadFile("/nonexistent/dir/sheet.it8"));
    // Exactly one report: the missing file must not also be reported as a bad sheet.
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(errors.Last(), "File '/nonexistent/dir/sheet.it8' not found");
}

TEST_F(CgatsParserTest, ErrorsInFilesNameTheFileAndLine)
{
    fs::path path = fs::temp_directory_path() / "tnw_cgats_error_line.it8";
    std::ofstream(path, std::ios::binary) << "CGATS.17\nA 1\nB 2\nKEY\n";
    EXPECT_FALSE(tnwCGATSLoadFile(path.c_str()));
    EXPECT_EQ(errors.Last(), path.string() + ": Line 5, Property data expected");
    fs::remove(path);
}

// Sheets in the shapes instruments and profiling tools write.
TEST_F(CgatsParserTest, InstrumentTargetDescription)
{
    DocPtr doc(tnwCGATSLoadFile(TNW_TEST_DATA "/cgats/it87_target.it8"));
    ASSERT_TRUE(doc) << DescribeReports(errors);
    EXPECT_STREQ(tnwCGATSGetFileType(doc.get()), "IT8.7/2");
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "ORIGINATOR"), "Tintwell test suite");
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "serial"), "TW-0001");
    EXPECT_EQ(tnwCGATSPropertyNumber(doc.get(), "NUMBER_OF_SETS"), 6.0);

    char **names = nullptr;
    ASSERT_EQ(tnwCGATSListFields(doc.get(), &names), 10);
    EXPECT_STREQ(names[0], "SAMPLE_ID");
    EXPECT_STREQ(names[9], "LAB_B");

    struct Row {
        const char *patch, *field;
        double value;
    };
    const Row rows[] = {
        {"A01", "XYZ_X", 96.42},  {"A01", "LAB_L", 100.0}, {"a03", "lab_a", 80.09},
        {"A04", "LAB_A", -86.18}, {"A05", "RGB_B", 255.0}, {"GS00", "XYZ_Y", 21.59},
    };
    for (const Row &r : rows)
        EXPECT_DOUBLE_EQ(tnwCGATSGetValueNumber(doc.get(), r.patch, r.field), r.value) << r.patch << " " << r.field;
    EXPECT_STREQ(tnwCGATSGetValue(doc.get(), "A04", "LAB_A"), "-86.18");  // a word, kept as written
    EXPECT_STREQ(tnwCGATSGetValue(doc.get(), "A02", "LAB_L"), "7.5");     // a real, normalised
    // An unknown patch, and below it an unknown field, give NULL and not an empty text.
    EXPECT_EQ(tnwCGATSGetValue(doc.get(), "A99", "LAB_L"), nullptr);
    EXPECT_EQ(tnwCGATSGetValue(doc.get(), "A01", "LAB_C"), nullptr);

    const char **keys = nullptr;
    int count = tnwCGATSListProperties(doc.get(), &keys);
    ASSERT_EQ(count, 9);  // comments in the file and KEYWORD lines are not kept
    EXPECT_STREQ(keys[0], "ORIGINATOR");
    EXPECT_STREQ(keys[7], "NUMBER_OF_FIELDS");
    EXPECT_STREQ(keys[8], "NUMBER_OF_SETS");
}

TEST_F(CgatsParserTest, MultiTableSheetSelectsByLabel)
{
    // The load rewrites a LABEL cell that refers to another table into label, table number and
    // type, here TARGET 1 IT8. Selecting by label reads that form back and gives the table number.
    DocPtr doc(tnwCGATSLoadFile(TNW_TEST_DATA "/cgats/multi_table.cgats"));
    ASSERT_TRUE(doc) << DescribeReports(errors);
    EXPECT_EQ(tnwCGATSCountTables(doc.get()), 2);
    EXPECT_STREQ(tnwCGATSGetValue(doc.get(), "T1", "LABEL"), "TARGET 1 IT8");
    EXPECT_STREQ(tnwCGATSGetValue(doc.get(), "T2", "LABEL"), "OTHER");

    // T2 holds the plain word OTHER, which names no table, so the selection fails with -1. The
    // loop of checks below relies on the next call, which makes table 1 current.
    EXPECT_EQ(tnwCGATSSelectTableByLabel(doc.get(), "T2", nullptr, nullptr), -1);
    EXPECT_EQ(tnwCGATSSelectTableByLabel(doc.get(), "t1", "", "it8"), 1);
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "DESCRIPTOR"), "CMYK characterisation");
    EXPECT_EQ(tnwCGATSGetValueNumber(doc.get(), "P2", "CMYK_M"), 100.0);
    EXPECT_EQ(tnwCGATSGetValueNumber(doc.get(), "P3", "CMYK_K"), 100.0);
    EXPECT_EQ(tnwCGATSGetValueNumber(doc.get(), "P3", "CMYK_C"), 0.0);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

// Reads one input of the cgats_load fuzz corpus, found relative to the test data folder. A missing
// file gives an empty string.
std::string Regression(const char *file)
{
    return ReadFile(std::string(TNW_TEST_DATA "/../../fuzz/regressions/cgats_load/") + file);
}

// Inputs the fuzzer and a mutation run found; each must load or fail
// cleanly, with the report it names. The fuzz replay also saves and reloads
// every one that loads.
TEST_F(CgatsParserTest, FuzzRegressions)
{
    struct Row {
        const char *file;
        const char *guards;
        bool loads;
        const char *report;  // the first report, or NULL for none
    };
    // Loading and reporting are separate columns because they are independent: a cut text loads
    // with a warning, and an input that fails the text test is refused with no report.
    const Row rows[] = {
        {"arena_alignment_property_node", "property nodes handed out on pointer boundaries", true, nullptr},
        {"include_directive_as_file_name", "a directive read as a file name fails, never recurses", false,
         ": Line 2, Filename expected"},
        {"ff_in_quoted_text", "0xFF in a text once ended a memory load", true, nullptr},
        {"count_in_exponent_form", "3e1 fields once read as 30 names and 3 cells a row", true, nullptr},
        {"data_without_field_count", "cells without NUMBER_OF_FIELDS once loaded as empty patches", false,
         ": Line 4, NUMBER_OF_FIELDS expected before the data"},
        {"smallest_saved_sheet", "a new document's 9 bytes were once not text", true, nullptr},
        {"quoted_text_over_the_limit", "a long text's tail was once read as a new key", true,
         ": Line 2, Quoted text cut to 255 characters"},
        {"nul_inside_a_sheet", "a NUL once ended a sheet silently", false,
         ": Line 9, Unrecognized character: 0x0"},
        {"two_tables_with_type_lines", "a further table's type line was once no property", true, nullptr},
        {"file_type_after_blanks_with_high_bytes", "blanks before a type once hid its bytes from the text test",
         false, nullptr},
        {"key_rewritten_into_a_binary_number", "loads; its key is refused by the writer", true, nullptr},
        {"further_table_of_an_empty_data_format", "an empty further table once vanished in a save", true, nullptr},
    };
    for (const Row &r : rows) {
        std::string bytes = Regression(r.file);
        // A missing file would read as empty bytes, which the loader refuses without a report. The
        // row that expects exactly that would then pass without testing its input.
        ASSERT_FALSE(bytes.empty()) << r.file;
        errors.Clear();
        DocPtr doc = Load(bytes);
        EXPECT_EQ(bool(doc), r.loads) << r.file << ": " << r.guards << DescribeReports(errors);
        if (r.report) {
            ASSERT_FALSE(errors.Empty()) << r.file;
            // Only the first report is compared; quoted_text_over_the_limit, for one, leaves two.
            EXPECT_EQ(errors.Reports()[0].text, r.report) << r.file;
        } else {
            EXPECT_TRUE(errors.Empty()) << r.file << DescribeReports(errors);
        }
    }
}

TEST_F(CgatsParserTest, CountsAreReadOneWay)
{
    DocPtr doc = Load(Regression("count_in_exponent_form"));
    ASSERT_TRUE(doc) << DescribeReports(errors);
    char **names = nullptr;
    // NUMBER_OF_FIELDS is 3e1 here. The names, the grid and the lookups have to agree on 30, so
    // the checks below look at the last name and the last cell, both at index 29.
    EXPECT_EQ(tnwCGATSListFields(doc.get(), &names), 30);
    EXPECT_EQ(tnwCGATSCountPatches(doc.get()), 1);
    EXPECT_STREQ(names[29], "F29");
    EXPECT_STREQ(tnwCGATSGetCell(doc.get(), 0, 29), "29");
    EXPECT_STREQ(tnwCGATSGetValue(doc.get(), "P1", "F1"), "1");

    struct Row {
        const char *text;
        int count;
    };
    // A fraction is cut off, so 2.9 counts as 2, while 30e-1 is exactly 3. Negative numbers, nan
    // and words give -1, which keeps a bad count apart from an absent one, 0. A value too large
    // for an int stops at INT_MAX.
    const Row rows[] = {{"3e1", 30}, {"2.9", 2}, {"30e-1", 3}, {"-1", -1}, {"nan", -1}, {"abc", -1},
                        {"1e300", INT_MAX}, {nullptr, 0}};
    for (const Row &r : rows)
        EXPECT_EQ(CountFromText(r.text), r.count) << (r.text ? r.text : "NULL");
}

TEST_F(CgatsParserTest, LongQuotedTextIsCutAndItsRestSkipped)
{
    DocPtr doc = Load(Regression("quoted_text_over_the_limit"));
    ASSERT_TRUE(doc) << DescribeReports(errors);
    EXPECT_EQ(std::string(tnwCGATSPropertyText(doc.get(), "DESCRIPTOR")), std::string(255, 'd'));
    // The part of the text past 255 characters is skipped up to its closing quote, so a KEY inside
    // it does not become a property.
    EXPECT_EQ(tnwCGATSPropertyText(doc.get(), "KEY"), nullptr);
    EXPECT_EQ(std::string(tnwCGATSGetCell(doc.get(), 0, 0)), std::string(255, 'c'));
    // One warning for the property and one for the cell: the limit applies to quoted text in the
    // header and in the data alike.
    ASSERT_EQ(errors.Count(), 2u) << DescribeReports(errors);
    EXPECT_EQ(errors.Reports()[1].text, ": Line 9, Quoted text cut to 255 characters");
    EXPECT_EQ(errors.Reports()[1].severity, TNW_SEV_WARNING);
}

// Profiling packages write a patch set as tables that each begin with their
// own type line; each table keeps its type and its properties, and a save
// writes the type lines back.
TEST_F(CgatsParserTest, FurtherTablesWithTheirOwnTypeLines)
{
    DocPtr doc = Load(Regression("two_tables_with_type_lines"));
    ASSERT_TRUE(doc) << DescribeReports(errors);
    ASSERT_EQ(tnwCGATSCountTables(doc.get()), 2);
    EXPECT_STREQ(tnwCGATSGetFileType(doc.get()), "CTI1");
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "DESCRIPTOR"), "Patch set");
    // The type line of table 0 is kept as its type and does not show up as a property without a
    // value.
    EXPECT_EQ(tnwCGATSPropertyText(doc.get(), "CTI1"), nullptr);
    EXPECT_EQ(tnwCGATSGetValueNumber(doc.get(), "2", "RGB_G"), 255.0);
    ASSERT_EQ(tnwCGATSSelectTable(doc.get(), 1), 1);
    // The file type asked for is that of the current table, so after the selection this reads the
    // type line of table 1.
    EXPECT_STREQ(tnwCGATSGetFileType(doc.get()), "CTI1");
    EXPECT_STREQ(CurrentTable(doc.get())->type, "CTI1");
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "DESCRIPTOR"), "Device white");
    EXPECT_EQ(tnwCGATSPropertyText(doc.get(), "ORIGINATOR"), nullptr);
    EXPECT_EQ(tnwCGATSGetCellNumber(doc.get(), 0, 1), 255.0);

    uint32_t size = 0;
    // Saving takes two calls: the first, with a NULL block, sets size to the bytes needed, and the
    // second fills a block of that size.
    ASSERT_EQ(tnwCGATSSaveMemory(doc.get(), nullptr, &size), 1) << DescribeReports(errors);
    std::string text(size, '\0');
    tnwCGATSSaveMemory(doc.get(), text.data(), &size);
    // The size includes a terminating NUL, which is dropped so that text holds the sheet alone.
    text.resize(size - 1);
    // The type line has to follow END_DATA directly and come before the first property of its
    // table; anywhere else the reload would take it for a key without a value.
    EXPECT_NE(text.find("END_DATA\nCTI1\nDESCRIPTOR\t\"Device white\"\n"), std::string::npos) << text;
    DocPtr back = Load(text);
    ASSERT_TRUE(back) << DescribeReports(errors);
    ASSERT_EQ(tnwCGATSSelectTable(back.get(), 1), 1);
    EXPECT_STREQ(tnwCGATSGetFileType(back.get()), "CTI1");

    // Only at the start of a further table: in table 0, or after a first
    // entry, a word alone is still a key without a value.
    errors.Clear();
    EXPECT_FALSE(Load("CGATS.17\nCTI1\n"));
    EXPECT_EQ(errors.Last(), ": Line 3, Property data expected");
    errors.Clear();
    // The appended A 1 opens a third table and is its first entry, so the CTI2 after it is too
    // late to be a type line and fails as a key.
    EXPECT_FALSE(Load(Regression("two_tables_with_type_lines") + "\nA 1\nCTI2\n"));
    EXPECT_EQ(errors.Last(), ": Line 30, Property data expected");
}

} // namespace
