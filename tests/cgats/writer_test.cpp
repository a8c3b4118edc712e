// CGATS writer: golden bytes, quoting and value styles, round trips, the
// memory-save trio, files, and counts changed after allocation.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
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
#include "full_device.h"

using namespace tnw::detail;
namespace fs = std::filesystem;

namespace {

using tnwtest::DocPtr;

// Only the text's own bytes are passed, without the terminating NUL. A failed load gives an empty
// DocPtr, so callers test the result before using it.
DocPtr Load(const std::string &text) { return DocPtr(tnwCGATSLoadMemory(text.data(), text.size())); }

// The whole text through the two-call memory save.
std::string Save(CgatsDocument *doc)
{
    // Without a block the call only measures. The size it returns is one more than the length of
    // the text.
    uint32_t size = 0;
    EXPECT_EQ(tnwCGATSSaveMemory(doc, nullptr, &size), 1);
    std::vector<char> block(size);
    // Passed in as the room available and handed back as the size needed, so after a complete save
    // the two agree.
    uint32_t capacity = size;
    EXPECT_EQ(tnwCGATSSaveMemory(doc, block.data(), &capacity), 1);
    EXPECT_EQ(capacity, size);
    // The last counted byte is not part of the text, so it is left out of the result.
    return std::string(block.data(), size - 1);
}

class CgatsWriterTest : public EngineTest {
protected:
    // Refused saves are reported with fatal severity. With this action they return 0 to the test,
    // which can then check the report.
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
};

// Builds the small sheet: two fields, one patch.
DocPtr SmallSheet()
{
    DocPtr doc(tnwCGATSCreate());
    // The counts come before the first name and value because the grids are sized from them.
    // Raising a count later adds no row, as CountsRaisedAfterAllocationStayInsideTheGrid shows.
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "2");
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "1");
    tnwCGATSSetField(doc.get(), 0, "SAMPLE_ID");
    tnwCGATSSetField(doc.get(), 1, "RGB_R");
    // Storing the patch name in its own SAMPLE_ID cell claims a row for it. The next call finds
    // "A1" there and puts 255 in the same row.
    tnwCGATSSetValue(doc.get(), "A1", "SAMPLE_ID", "A1");
    tnwCGATSSetValue(doc.get(), "A1", "RGB_R", "255");
    return doc;
}

// The writer's layout byte by byte: a tab between key and value, a blank before the names and
// before each row, a tab between cells. MemorySaveTrio also takes its block sizes from the length
// of this text, so changing it moves those limits too.
const char kSmallGolden[] =
    "CGATS.17\n"
    "NUMBER_OF_FIELDS\t2\n"
    "NUMBER_OF_SETS\t1\n"
    "BEGIN_DATA_FORMAT\n"
    " SAMPLE_ID\tRGB_R\n"
    "END_DATA_FORMAT\n"
    "BEGIN_DATA\n"
    " A1\t255\n"
    "END_DATA\n";

// A new document already has the type CGATS.17. Without fields, neither the format section nor the
// data section is written.
TEST_F(CgatsWriterTest, NewDocumentWritesOnlyItsType)
{
    DocPtr doc(tnwCGATSCreate());
    EXPECT_EQ(Save(doc.get()), "CGATS.17\n");
}

TEST_F(CgatsWriterTest, SmallSheetGoldenBytesAndRoundTrip)
{
    DocPtr doc = SmallSheet();
    ASSERT_TRUE(errors.Empty()) << DescribeReports(errors);
    std::string text = Save(doc.get());
    EXPECT_EQ(text, kSmallGolden);

    DocPtr back = Load(text);
    ASSERT_TRUE(back) << DescribeReports(errors);
    // Saving what was loaded gives the same bytes, so nothing is lost or reordered on the way
    // through the reader.
    EXPECT_EQ(Save(back.get()), kSmallGolden);
    // Patch and field names are found in any case: the sheet holds "A1" and "RGB_R".
    EXPECT_STREQ(tnwCGATSGetValue(back.get(), "a1", "rgb_r"), "255");
}

TEST_F(CgatsWriterTest, HeaderLinesByStyle)
{
    DocPtr doc(tnwCGATSCreate());
    tnwCGATSSetPropertyRaw(doc.get(), "PLAIN", "255");
    tnwCGATSSetPropertyInHex(doc.get(), "HEX", 255);
    // Negative values are written as 32-bit two's complement, so -1 becomes 0xFFFFFFFF.
    tnwCGATSSetPropertyInHex(doc.get(), "NEGATIVE_HEX", -1);
    tnwCGATSSetPropertyText(doc.get(), "QUOTED", "two words");
    tnwCGATSAddComment(doc.get(), "Data follows");
    // Each line of a comment gets its own "#". Without it the second line would be read back as a
    // property.
    tnwCGATSAddComment(doc.get(), "two\nlines");
    // Hex values read as clamped integers: no overflow on huge text.
    AddToList(doc.get(), CurrentTable(doc.get()), "BIG_HEX", "99999999999", CgatsValueStyle::Hex);
    std::string longValue(5000, 'v');  // longer than one formatted piece
    tnwCGATSSetPropertyText(doc.get(), "LONG", longValue.c_str());
    // Properties and comments come out in the order they were added. A comment is framed by a bare
    // "#" line before and after it. For BIG_HEX, 99999999999 is above the largest int and becomes
    // 0x7FFFFFFF.
    EXPECT_EQ(Save(doc.get()), "CGATS.17\n"
                               "PLAIN\t255\n"
                               "HEX\t0xFF\n"
                               "NEGATIVE_HEX\t0xFFFFFFFF\n"
                               "QUOTED\t\"two words\"\n"
                               "#\n# Data follows\n#\n"
                               "#\n# two\n# lines\n#\n"
                               "BIG_HEX\t0x7FFFFFFF\n"
                               "LONG\t\"" + longValue + "\"\n");
}

TEST_F(CgatsWriterTest, CellsAreQuotedOnlyForBlanks)
{
    DocPtr doc(tnwCGATSCreate());
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "4");
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "1");
    tnwCGATSSetField(doc.get(), 0, "SAMPLE_ID");
    tnwCGATSSetField(doc.get(), 1, "EMPTY");
    tnwCGATSSetField(doc.get(), 2, "TAB");
    tnwCGATSSetField(doc.get(), 3, "BLANK");
    // The patch index comes before the field index. Field 1 is left unset on purpose: it must be
    // written as "" just like field 3, which is set to an empty text. With nothing between the
    // tabs, the reader would see one cell fewer.
    tnwCGATSSetCell(doc.get(), 0, 0, "two words");
    tnwCGATSSetCell(doc.get(), 0, 2, "a\tb");
    tnwCGATSSetCell(doc.get(), 0, 3, "");
    EXPECT_EQ(Save(doc.get()), "CGATS.17\nNUMBER_OF_FIELDS\t4\nNUMBER_OF_SETS\t1\n"
                               "BEGIN_DATA_FORMAT\n SAMPLE_ID\tEMPTY\tTAB\tBLANK\nEND_DATA_FORMAT\n"
                               "BEGIN_DATA\n \"two words\"\t\"\"\t\"a\tb\"\t\"\"\nEND_DATA\n")
        << "a tab is a blank to the reader, so a cell holding one is quoted too";
}

TEST_F(CgatsWriterTest, ZeroFieldsAndZeroSets)
{
    // With no names the name line is the blank alone, so END_DATA_FORMAT
    // follows on it; a row of no fields is the blank alone too.
    DocPtr doc(tnwCGATSCreate());
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "1");
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "1");
    tnwCGATSSetField(doc.get(), 0, "A");
    // The field is named while the count is still 1, so the sheet has a list of names although its
    // count is 0 when it is saved.
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "0");
    EXPECT_EQ(Save(doc.get()), "CGATS.17\nNUMBER_OF_FIELDS\t0\nNUMBER_OF_SETS\t1\n"
                               "BEGIN_DATA_FORMAT\n END_DATA_FORMAT\n");
}

TEST_F(CgatsWriterTest, StyleRoundTrip)
{
    // Hex comes back Plain with the value as decimal; a key without a value
    // would not read back at all, so it is not saved.
    DocPtr doc(tnwCGATSCreate());
    tnwCGATSSetPropertyInHex(doc.get(), "HEX", 255);
    tnwCGATSSetPropertyText(doc.get(), "QUOTED", "q v");
    DocPtr back = Load(Save(doc.get()));
    ASSERT_TRUE(back) << DescribeReports(errors);
    // The style is not visible through the text functions, so the test looks up the property
    // itself in the table's header list.
    CgatsProperty *p = nullptr;
    ASSERT_TRUE(FindKey(CurrentTable(back.get())->header, "HEX", &p));
    // The file holds 0xFF, which the tokenizer reads as the integer 255, and its text is decimal.
    EXPECT_STREQ(p->value, "255");
    EXPECT_EQ(p->style, CgatsValueStyle::Plain);
    ASSERT_TRUE(FindKey(CurrentTable(back.get())->header, "QUOTED", &p));
    EXPECT_STREQ(p->value, "q v");
    EXPECT_EQ(p->style, CgatsValueStyle::Quoted);

    // A null value is stored without complaint; it is the save that refuses it. An empty text is
    // different: it is written as "".
    tnwCGATSSetPropertyRaw(doc.get(), "BARE", nullptr);
    uint32_t size = 0;
    EXPECT_EQ(tnwCGATSSaveMemory(doc.get(), nullptr, &size), 0);
    // The refusal already comes in the measuring call, and the size stays as the caller set it.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(errors.Last(), ": Line 1, Cannot save the property 'BARE': it has no value");
}

TEST_F(CgatsWriterTest, MemorySaveTrio)
{
    DocPtr doc = SmallSheet();
    const size_t length = std::strlen(kSmallGolden);

    // A start value that cannot be the answer, to show that the call sets the size and does not
    // read it when there is no block.
    uint32_t size = 12345;
    EXPECT_EQ(tnwCGATSSaveMemory(doc.get(), nullptr, &size), 1);
    // One byte more than the text, so a caller who allocates this size has room to add a
    // terminating NUL.
    EXPECT_EQ(size, length + 1);

    // Exactly the size: everything stored, no report, no NUL written.
    std::vector<char> block(length + 1, '#');
    uint32_t capacity = static_cast<uint32_t>(length + 1);
    EXPECT_EQ(tnwCGATSSaveMemory(doc.get(), block.data(), &capacity), 1);
    EXPECT_EQ(std::string(block.data(), length), kSmallGolden);
    EXPECT_EQ(block[length], '#');
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);

    // One byte shorter than the text: the last piece put ("END_DATA\n") is
    // refused, the rest stays, and the full size is still reported.
    std::fill(block.begin(), block.end(), '#');
    // With length - 1 bytes, 8 are left when the 9 bytes of "END_DATA\n" are due. A piece is
    // stored whole or not at all, so none of it is written.
    capacity = static_cast<uint32_t>(length - 1);
    // The call still returns 1. A caller notices the short block by the report, or by a returned
    // size larger than the one passed in.
    EXPECT_EQ(tnwCGATSSaveMemory(doc.get(), block.data(), &capacity), 1);
    EXPECT_EQ(capacity, length + 1);
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(errors.Last(), "Write to memory overflows in CGATS parser");
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
    const size_t kept = length - std::strlen("END_DATA\n");
    EXPECT_EQ(std::string(block.data(), kept), std::string(kSmallGolden, kept));
    // The first byte after the kept text is still the filler, so no part of the refused piece was
    // copied.
    EXPECT_EQ(block[kept], '#');
}

TEST_F(CgatsWriterTest, EveryPieceBeyondTheBlockIsReported)
{
    DocPtr doc = SmallSheet();
    // The type line takes 9 of the 16 bytes, so the first property key no longer fits. Writing
    // goes on all the same, and each further piece that does not fit adds a report.
    std::vector<char> block(16);
    uint32_t capacity = 16;
    tnwCGATSSaveMemory(doc.get(), block.data(), &capacity);
    EXPECT_GT(errors.Count(), 5u);
    // Only the type line is compared; the contents of the other 7 bytes are left open.
    EXPECT_EQ(std::string(block.data(), 9), "CGATS.17\n");
}

TEST_F(CgatsWriterTest, SaveLeavesTheLastTableCurrent)
{
    DocPtr doc(tnwCGATSCreate());
    // Selecting a table one past the last creates it. Going back to table 0 before the save makes
    // sure that the 2 found afterwards was set by the writer. Code that goes on editing after a
    // save has to select its table again.
    tnwCGATSSelectTable(doc.get(), 1);
    tnwCGATSSelectTable(doc.get(), 2);
    tnwCGATSSelectTable(doc.get(), 0);
    Save(doc.get());
    EXPECT_EQ(doc->currentTable, 2);
}

TEST_F(CgatsWriterTest, FileSave)
{
    DocPtr doc = SmallSheet();
    fs::path path = fs::temp_directory_path() / "tnw_cgats_writer_test.it8";
    ASSERT_EQ(tnwCGATSSaveFile(doc.get(), path.c_str()), 1);
    std::ifstream in(path, std::ios::binary);
    // Compared with the same text as the memory save: both ways of saving must give identical
    // bytes.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), kSmallGolden);
    DocPtr back(tnwCGATSLoadFile(path.c_str()));
    ASSERT_TRUE(back) << DescribeReports(errors);
    EXPECT_STREQ(tnwCGATSGetValue(back.get(), "A1", "RGB_R"), "255");
    fs::remove(path);

    // The directory does not exist, so the file cannot be created. The call returns 0 and the
    // report names the path.
    EXPECT_EQ(tnwCGATSSaveFile(doc.get(), "/nonexistent/dir/out.it8"), 0);
    EXPECT_TRUE(errors.Saw("Couldn't write to file '/nonexistent/dir/out.it8'")) << DescribeReports(errors);
}

TEST_F(CgatsWriterTest, LoadSaveLoadKeepsTheDocument)
{
    // Tables, properties in order, comments as written back, names and cells.
    const std::string sheets[] = {
        "IT8.7/2\nORIGINATOR\t\"Tintwell\"\nNUMBER_OF_FIELDS\t3\nNUMBER_OF_SETS\t2\n"
        "BEGIN_DATA_FORMAT\n SAMPLE_ID\tLAB_L\tNAME\nEND_DATA_FORMAT\n"
        "BEGIN_DATA\n A1\t50.25\t\"mid grey\"\n A2\t-0.5\tdark\nEND_DATA\n"
        "NUMBER_OF_FIELDS\t1\nNUMBER_OF_SETS\t1\nBEGIN_DATA_FORMAT\n SAMPLE_ID\nEND_DATA_FORMAT\n"
        "BEGIN_DATA\n Z\nEND_DATA\n",
    };
    // The sheet holds two tables. The second has no type line and starts with its first property
    // right after END_DATA.
    for (const std::string &sheet : sheets) {
        DocPtr first = Load(sheet);
        ASSERT_TRUE(first) << DescribeReports(errors);
        std::string once = Save(first.get());
        EXPECT_EQ(once, sheet) << "this sheet is already in the writer's form";
        DocPtr second = Load(once);
        ASSERT_TRUE(second) << DescribeReports(errors);
        EXPECT_EQ(Save(second.get()), once);
        ASSERT_EQ(tnwCGATSCountTables(second.get()), 2);
        // The save just before left the last table current, so the first must be selected before
        // its cells are looked up.
        tnwCGATSSelectTable(second.get(), 0);
        EXPECT_STREQ(tnwCGATSGetValue(second.get(), "A1", "NAME"), "mid grey");
        // -0.5 is exact in binary, so plain equality is enough.
        EXPECT_EQ(tnwCGATSGetValueNumber(second.get(), "A2", "LAB_L"), -0.5);
    }
}

// The source files need not be in the writer's layout, so the first save is not compared with
// them. The second save must equal the first, which shows that the writer's form is stable.
TEST_F(CgatsWriterTest, RealSheetsSurviveARoundTrip)
{
    for (const char *file : {"/cgats/it87_target.it8", "/cgats/multi_table.cgats"}) {
        DocPtr first(tnwCGATSLoadFile((std::string(TNW_TEST_DATA) + file).c_str()));
        ASSERT_TRUE(first) << file << DescribeReports(errors);
        std::string once = Save(first.get());
        DocPtr second = Load(once);
        ASSERT_TRUE(second) << file << DescribeReports(errors);
        EXPECT_EQ(Save(second.get()), once) << file;
        EXPECT_EQ(tnwCGATSCountTables(second.get()), tnwCGATSCountTables(first.get()));
    }
}

TEST_F(CgatsWriterTest, CountsRaisedAfterAllocationStayInsideTheGrid)
{
    DocPtr doc = SmallSheet();
    // The grid was allocated for one patch by the values set in SmallSheet. The header now says 3,
    // but only the existing row is written.
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "3");
    EXPECT_EQ(Save(doc.get()), "CGATS.17\nNUMBER_OF_FIELDS\t2\nNUMBER_OF_SETS\t3\n"
                               "BEGIN_DATA_FORMAT\n SAMPLE_ID\tRGB_R\nEND_DATA_FORMAT\n"
                               "BEGIN_DATA\n A1\t255\nEND_DATA\n");
    // The patch count was not raised past the one row allocated.
    EXPECT_EQ(CurrentTable(doc.get())->patchCount, 1);
    // Patch 2 would be valid by the header's count of 3, but it lies outside the one allocated
    // row, so the store is refused.
    EXPECT_EQ(StoreCell(doc.get(), 2, 0, "x"), 0);

    // NUMBER_OF_SETS 0 writes no data section: an empty one does not load.
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "0");
    const std::string none = Save(doc.get());
    EXPECT_EQ(none, "CGATS.17\nNUMBER_OF_FIELDS\t2\nNUMBER_OF_SETS\t0\n"
                    "BEGIN_DATA_FORMAT\n SAMPLE_ID\tRGB_R\nEND_DATA_FORMAT\n");
    // A format section without a data section is a complete sheet for the reader.
    EXPECT_TRUE(Load(none)) << DescribeReports(errors);

    // Fields beyond the names have no name to write: a blank in the list
    // reads back as one field fewer, so the save is refused.
    errors.Clear();
    // Fields 0 and 1 have names, so field 2 is the first without one, and the report names it.
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "4");
    uint32_t size = 0;
    EXPECT_EQ(tnwCGATSSaveMemory(doc.get(), nullptr, &size), 0);
    EXPECT_EQ(errors.Last(), ": Line 1, Cannot save field 2: it has no name");
}

TEST_F(CgatsWriterTest, HugeFieldCountIsNotWrittenOutWhole)
{
    // A loaded sheet may raise NUMBER_OF_FIELDS after its names.
    DocPtr doc = Load("CGATS.17\nNUMBER_OF_FIELDS 1\nBEGIN_DATA_FORMAT\nA\nEND_DATA_FORMAT\n"
                      "NUMBER_OF_FIELDS 2000000000\n");
    ASSERT_TRUE(doc) << DescribeReports(errors);
    uint32_t size = 0;
    tnwCGATSSaveMemory(doc.get(), nullptr, &size);
    // Even one byte for each of the two billion fields would be far above this limit. The result
    // of the save is not checked, because a refusal, which leaves the size at 0, is as good as a
    // short text.
    EXPECT_LT(size, 200000u);
}

// A text, how the writer puts it, and how a source sheet can hold it.
struct TextRow {
    std::string text;
    std::string written;  // as the writer puts it; "" for the text bare
};

// Texts a reader would not give back bare: words the tokenizer takes for
// something else, numbers it rewrites, characters that end or split a word.
// The ones marked bare do read back as themselves and stay bare.
const TextRow kTextRows[] = {
    {"#5", "\"#5\""},                                 // a comment: the cell was lost
    {"a#b", "\"a#b\""},
    {"BEGIN_DATA", "\"BEGIN_DATA\""},                 // keywords end the data early
    {"begin_data", "\"begin_data\""},                 // in any case
    {"END_DATA", "\"END_DATA\""},
    {"END_DATA_FORMAT", "\"END_DATA_FORMAT\""},
    {"BEGIN_DATA_FORMAT", "\"BEGIN_DATA_FORMAT\""},
    {"KEYWORD", "\"KEYWORD\""},
    {"$INCLUDE", "\"$INCLUDE\""},                     // would run an include on reload
    {".include", "\".include\""},
    {"007", "\"007\""},                               // reads back as 7
    {"00", "\"00\""},
    {"0x1F", "\"0x1F\""},                             // as 31
    {"0b101", "\"0b101\""},                           // as 5
    {"12345678901", "\"12345678901\""},               // wraps
    {"2147483648", "\"2147483648\""},
    {"1.50", "\"1.50\""},                             // as 1.5
    {"5.", "\"5.\""},
    {"3.14159265358979", "\"3.14159265358979\""},     // more digits than a reader keeps
    {"007x", "\"007x\""},                             // as the word 7x
    {"01e5", "\"01e5\""},
    {"0bad", "\"0bad\""},                             // two tokens
    {"1.5x", "\"1.5x\""},
    {"a\tb", "\"a\tb\""},
    {"it's", "\"it's\""},
    {"say \"hi\"", "'say \"hi\"'"},                   // the quote it does not hold
    {"\"", "'\"'"},
    {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
    {std::string(200, 'w'), std::string("\"").append(200, 'w').append("\"")},  // a word keeps 127
    {"A1", ""},
    {"12AB", ""},
    {"1e5", ""},
    {"1e-05", ""},
    {"-5", ""},
    {"+12.5", ""},
    {".25", ""},
    {"2147483647", ""},
    {"1.5", ""},
    {"0", ""},
    {"$LABEL", ""},
    {"x-1.5", ""},
    {"-nan", ""},
};

// Puts a text into a source sheet so that the reader gives it back unchanged: in double quotes, or
// in single quotes if it holds a double one. A text with both has no such form, so the table has
// none.
std::string SourceQuoted(const std::string &text)
{
    char quote = text.find('"') == std::string::npos ? '"' : '\'';
    std::string quoted(1, quote);
    quoted += text;
    quoted += quote;
    return quoted;
}

// An empty `written` stands for the bare text. The empty text itself cannot be a row for that
// reason; PlainHeaderValuesReadBackAfterASave tests it separately.
std::string Written(const TextRow &row) { return row.written.empty() ? row.text : row.written; }

TEST_F(CgatsWriterTest, QuotedCellsReadBackAfterASave)
{
    // Every text quoted in the source: load, save, load gives the same cells.
    const size_t n = sizeof kTextRows / sizeof kTextRows[0];
    // One patch for each text: the name P0, P1 and so on in the first column, the text in the
    // second.
    std::string source = "CGATS.17\nNUMBER_OF_FIELDS 2\nNUMBER_OF_SETS " + std::to_string(n) +
                         "\nBEGIN_DATA_FORMAT\nSAMPLE_ID TEXT\nEND_DATA_FORMAT\nBEGIN_DATA\n";
    for (size_t i = 0; i < n; i++)
        source.append("P").append(std::to_string(i)).append(" ").append(SourceQuoted(kTextRows[i].text)).append("\n");
    source += "END_DATA\n";

    DocPtr first = Load(source);
    ASSERT_TRUE(first) << DescribeReports(errors);
    std::string once = Save(first.get());
    DocPtr second = Load(once);
    ASSERT_TRUE(second) << once << DescribeReports(errors);
    for (size_t i = 0; i < n; i++) {
        const TextRow &row = kTextRows[i];
        SCOPED_TRACE(row.text);
        // Shows first that quoting in the source kept the text intact, so a difference after the
        // save would be the writer's.
        ASSERT_STREQ(tnwCGATSGetCell(first.get(), static_cast<int>(i), 1), row.text.c_str());
        // The whole row is searched for, from its leading blank to its line feed, so that extra or
        // missing quotes are noticed. For the first text, #5, it is a blank, P0, a tab, "#5" in
        // double quotes and a line feed.
        std::string line = " P" + std::to_string(i) + "\t" + Written(row) + "\n";
        EXPECT_NE(once.find(line), std::string::npos) << once;
        EXPECT_STREQ(tnwCGATSGetCell(second.get(), static_cast<int>(i), 1), row.text.c_str());
    }
    // The writer chooses the same quotes again for texts it has quoted before.
    EXPECT_EQ(Save(second.get()), once);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
}

TEST_F(CgatsWriterTest, PlainHeaderValuesReadBackAfterASave)
{
    for (const TextRow &row : kTextRows) {
        SCOPED_TRACE(row.text);
        DocPtr doc(tnwCGATSCreate());
        // Set raw, the value has the Plain style, so any quotes in the output come from the
        // writer's look at the text and not from the style.
        tnwCGATSSetPropertyRaw(doc.get(), "VALUE", row.text.c_str());
        // A value read as a comment, a keyword or several tokens would also disturb what follows.
        // This second property shows that reading is back in step after it.
        tnwCGATSSetPropertyRaw(doc.get(), "AFTER", "1");  // nothing after the value is lost
        std::string text = Save(doc.get());
        EXPECT_EQ(text, "CGATS.17\nVALUE\t" + Written(row) + "\nAFTER\t1\n");
        DocPtr back = Load(text);
        ASSERT_TRUE(back) << DescribeReports(errors);
        EXPECT_STREQ(tnwCGATSPropertyText(back.get(), "VALUE"), row.text.c_str());
        EXPECT_STREQ(tnwCGATSPropertyText(back.get(), "AFTER"), "1");
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);

    // An empty Plain value needs its quotes too.
    DocPtr doc(tnwCGATSCreate());
    // An empty value written bare would leave the key with nothing after it on its line.
    tnwCGATSSetPropertyRaw(doc.get(), "EMPTY", "");
    EXPECT_EQ(Save(doc.get()), "CGATS.17\nEMPTY\t\"\"\n");
}

TEST_F(CgatsWriterTest, QuotedHeaderValuePicksTheQuoteItDoesNotHold)
{
    // The reader keeps the text but not the quote character used, so the writer has to choose
    // again: single quotes for the first value, which holds double ones, and double quotes for the
    // second.
    DocPtr doc = Load("CGATS.17\nDESCRIPTOR 'a \"quoted\" word'\nTITLE \"it's\"\n");
    ASSERT_TRUE(doc) << DescribeReports(errors);
    std::string text = Save(doc.get());
    EXPECT_EQ(text, "CGATS.17\nDESCRIPTOR\t'a \"quoted\" word'\nTITLE\t\"it's\"\n");
    DocPtr back = Load(text);
    ASSERT_TRUE(back) << DescribeReports(errors);
    EXPECT_STREQ(tnwCGATSPropertyText(back.get(), "DESCRIPTOR"), "a \"quoted\" word");
    EXPECT_STREQ(tnwCGATSPropertyText(back.get(), "TITLE"), "it's");
}

TEST_F(CgatsWriterTest, TextsNoFormReadsBackFailTheSave)
{
    struct Row {
        const char *what;
        // A plain function pointer is enough, since the lambdas capture nothing; each gets the
        // fresh sheet as its argument.
        void (*set)(CgatsDocument *);
        const char *report;
    };
    // The reader knows no escapes. A text holding both quote characters would end early whichever
    // one encloses it, and a line end closes a string in any case, so no written form could bring
    // these texts back. Patches and fields are counted from 0 in the reports.
    const Row rows[] = {
        {"cell with both quotes", [](CgatsDocument *d) { tnwCGATSSetCell(d, 0, 1, "it's \"x\""); },
         ": Line 1, Cannot save patch 0, field 1: the text holds both quote characters"},
        {"cell with a line feed", [](CgatsDocument *d) { tnwCGATSSetCell(d, 0, 1, "two\nlines"); },
         ": Line 1, Cannot save patch 0, field 1: the text holds a line end"},
        {"cell with a carriage return", [](CgatsDocument *d) { tnwCGATSSetCell(d, 0, 0, "a\rb"); },
         ": Line 1, Cannot save patch 0, field 0: the text holds a line end"},
        {"quoted value with both quotes",
         [](CgatsDocument *d) { tnwCGATSSetPropertyText(d, "DESCRIPTOR", "'a' \"b\""); },
         ": Line 1, Cannot save property DESCRIPTOR: the text holds both quote characters"},
        {"plain value with both quotes", [](CgatsDocument *d) { tnwCGATSSetPropertyRaw(d, "RAW", "'\""); },
         ": Line 1, Cannot save property RAW: the text holds both quote characters"},
        {"quoted value with a line feed",
         [](CgatsDocument *d) { tnwCGATSSetPropertyText(d, "DESCRIPTOR", "one\ntwo"); },
         ": Line 1, Cannot save property DESCRIPTOR: the text holds a line end"},
    };
    fs::path path = fs::temp_directory_path() / "tnw_cgats_writer_refused.it8";
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        errors.Clear();
        // A fresh sheet for each row, so that just one text is at fault and the report must name
        // that one.
        DocPtr doc = SmallSheet();
        r.set(doc.get());

        // An arbitrary start value: a refused save must leave it alone, so a caller cannot take it
        // for a measured size.
        uint32_t size = 777;
        EXPECT_EQ(tnwCGATSSaveMemory(doc.get(), nullptr, &size), 0);
        EXPECT_EQ(size, 777u) << "nothing counted";
        ASSERT_EQ(errors.Count(), 1u) << DescribeReports(errors);
        EXPECT_EQ(errors.Last(), r.report);
        EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);

        // Far more room than the small sheet needs, so the refusal cannot come from a lack of
        // space.
        std::vector<char> block(4096, '#');
        size = static_cast<uint32_t>(block.size());
        EXPECT_EQ(tnwCGATSSaveMemory(doc.get(), block.data(), &size), 0);
        EXPECT_EQ(block[0], '#') << "nothing written";

        // An existing file is left as it was.
        { std::ofstream(path) << "before"; }
        // The file must come through untouched. Opening it for writing before the texts are
        // checked would already have emptied it.
        EXPECT_EQ(tnwCGATSSaveFile(doc.get(), path.c_str()), 0);
        std::ifstream in(path, std::ios::binary);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "before");
    }
    fs::remove(path);

    // Several such texts: one report, naming the first in writing order.
    errors.Clear();
    DocPtr doc = SmallSheet();
    tnwCGATSSetCell(doc.get(), 0, 1, "it's \"x\"");
    // The second bad text goes into a later table, which is also the current one. The report must
    // still name the cell in table 0, because tables are checked in the order they are written.
    tnwCGATSSelectTable(doc.get(), 1);
    tnwCGATSSetPropertyText(doc.get(), "LATER", "'\"");
    uint32_t size = 0;
    EXPECT_EQ(tnwCGATSSaveMemory(doc.get(), nullptr, &size), 0);
    ASSERT_EQ(errors.Count(), 1u) << DescribeReports(errors);
    EXPECT_EQ(errors.Last(), ": Line 1, Cannot save patch 0, field 1: the text holds both quote characters");
}

TEST_F(CgatsWriterTest, OrdinarySheetsSaveAsBefore)
{
    // The .saved files are the writer's output before texts that do not read
    // back were quoted; ordinary sheets must not change by a byte.
    for (const char *name : {"ordinary_sheet", "it87_target", "multi_table"}) {
        SCOPED_TRACE(name);
        std::string base = std::string(TNW_TEST_DATA) + "/cgats/" + name;
        std::ifstream golden(base + ".saved", std::ios::binary);
        // The extra parentheses around the first iterator are needed: without them this line would
        // declare a function named expected.
        std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
        // A missing .saved file would read as an empty text. Stopping here makes that the reported
        // cause instead of a long difference further down.
        ASSERT_FALSE(expected.empty());
        // The name is made a std::string so that its characters are compared and not two pointers.
        const char *suffix = std::string(name) == "multi_table" ? ".cgats" : ".it8";
        DocPtr doc(tnwCGATSLoadFile((base + suffix).c_str()));
        ASSERT_TRUE(doc) << DescribeReports(errors);
        EXPECT_EQ(Save(doc.get()), expected);
        DocPtr again = Load(expected);
        ASSERT_TRUE(again) << DescribeReports(errors);
        // The stored output is itself loaded and saved again, so it is checked as input too.
        EXPECT_EQ(Save(again.get()), expected);
    }

    // A sheet built by a program: numbers through the default number format
    // and ordinary names are all written bare, as before.
    DocPtr doc(tnwCGATSCreate());
    // Zero, both signs, fractions, large integers and exponents in both directions. The number
    // format turns them into several spellings, and each must be one the reader gives back
    // unchanged.
    const double values[] = {0, 1, -1, 0.5, 1.0 / 3, 1e-5, -1e-5, 1e20, 1.5e20, 123456.789, -0.000123,
                             65535, 2147483647, 100, 96.42, -107.86, 1e-300, 1e300};
    const int count = sizeof values / sizeof values[0];
    tnwCGATSSetPropertyText(doc.get(), "ORIGINATOR", "Tintwell colorcalc");
    tnwCGATSSetPropertyNumber(doc.get(), "NUMBER_OF_FIELDS", 2);
    tnwCGATSSetPropertyNumber(doc.get(), "NUMBER_OF_SETS", count);
    tnwCGATSSetField(doc.get(), 0, "SAMPLE_ID");
    tnwCGATSSetField(doc.get(), 1, "LAB_L");
    for (int i = 0; i < count; i++) {
        // The names run from A1 to A18, one for each value.
        std::string id = std::string("A").append(std::to_string(i + 1));
        tnwCGATSSetValue(doc.get(), id.c_str(), "SAMPLE_ID", id.c_str());
        tnwCGATSSetValueNumber(doc.get(), id.c_str(), "LAB_L", values[i]);
    }
    std::string text = Save(doc.get());
    // The header is left out because the ORIGINATOR value is quoted there. The line feed in the
    // search text keeps it from matching BEGIN_DATA_FORMAT.
    std::string data = text.substr(text.find("BEGIN_DATA\n"));
    EXPECT_EQ(data.find_first_of("\"'"), std::string::npos) << data;
    DocPtr back = Load(text);
    ASSERT_TRUE(back) << DescribeReports(errors);
    // Cell texts are compared, not numbers: 1.0 / 3 is shortened by the number format, and what
    // matters is that the written text survives.
    for (int i = 0; i < count; i++)
        EXPECT_STREQ(tnwCGATSGetCell(back.get(), i, 1), tnwCGATSGetCell(doc.get(), i, 1));
}

// A key, a field name or a further table's type is read back only from one
// bare word: a name the reader would take for several words, a keyword, a
// number or a string is refused before anything is written; a word is
// saved and comes back as it was. (An include key is written as the
// directive on purpose: colorcalc's -! makes one.)
TEST_F(CgatsWriterTest, NamesThatDoNotReadBackAreRefused)
{
    // The values index the array of descriptions further down, so both must keep the same order.
    enum class Kind { Key, Field, TableType, FileType };
    struct Row {
        Kind kind;
        std::string name;
        bool saved;
    };
    // A key or field name must be a single word to the tokenizer, which also limits it to 127
    // characters. That is why "-1.5" and "1e5" pass while "1.5" and "0x1F", both numbers, do not.
    // The file type is read as the whole first line instead: it may hold blanks inside and may be
    // empty, but a blank at the start, a tab or more than 131 characters are refused.
    const Row rows[] = {
        {Kind::Key, "A B", false},           {Kind::Key, "BEGIN_DATA", false},
        {Kind::Key, "007", false},           {Kind::Key, "1.5", false},
        {Kind::Key, "KEYWORD", false},       {Kind::Key, "END_DATA", false},
        {Kind::Key, "", false},              {Kind::Key, "A\tB", false},
        {Kind::Key, "say\"x\"", false},      {Kind::Key, std::string(128, 'k'), false},
        {Kind::Key, "0x1F", false},          {Kind::Key, "KEY", true},
        {Kind::Key, "12AB", true},           {Kind::Key, "-1.5", true},
        {Kind::Key, "1e5", true},            {Kind::Key, std::string(127, 'k'), true},
        {Kind::Field, "A B", false},         {Kind::Field, "END_DATA_FORMAT", false},
        {Kind::Field, "12", false},          {Kind::Field, "two\nlines", false},
        {Kind::Field, "RGB_G", true},        {Kind::Field, "$LABEL.1", true},
        {Kind::TableType, "CTI 1", false},   {Kind::TableType, "42", false},
        {Kind::TableType, "CTI1", true},     {Kind::FileType, " CGATS.17", false},
        {Kind::FileType, "CGATS\t17", false}, {Kind::FileType, "IT8\xe9", false},
        {Kind::FileType, std::string(132, 'T'), false}, {Kind::FileType, std::string(131, 'T'), true},
        {Kind::FileType, "IT8.7/2 target", true}, {Kind::FileType, "", true},
    };
    const char *what[] = {"the property key", "the field name", "the table type", "the file type"};
    // The process id keeps test runs at the same time from using the same file.
    fs::path path = fs::temp_directory_path() / ("tnw_cgats_names_" + std::to_string(getpid()) + ".it8");
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(what[int(r.kind)]) + " '" + r.name + "'");
        errors.Clear();
        DocPtr doc = SmallSheet();
        switch (r.kind) {
        case Kind::Key:
            // Added to the header list directly, so the name reaches the writer exactly as given
            // in the row.
            AddToList(doc.get(), CurrentTable(doc.get()), r.name.c_str(), "1", CgatsValueStyle::Plain);
            break;
        case Kind::Field:
            // Renames the second column. Its cell keeps 255, which is looked up after reloading.
            tnwCGATSSetField(doc.get(), 1, r.name.c_str());
            break;
        case Kind::TableType:
            tnwCGATSSelectTable(doc.get(), 1);
            tnwCGATSSetFileType(doc.get(), r.name.c_str());
            // Gives the second table some content, so that the test can tell whether its
            // properties are still read after the type word.
            tnwCGATSSetPropertyRaw(doc.get(), "IN_TABLE_1", "yes");
            break;
        case Kind::FileType:
            tnwCGATSSetFileType(doc.get(), r.name.c_str());
            break;
        }
        { std::ofstream(path) << "before"; }
        if (!r.saved) {
            uint32_t size = 0;
            // The memory and the file save must both refuse, and the file must keep its old text.
            EXPECT_EQ(tnwCGATSSaveMemory(doc.get(), nullptr, &size), 0);
            EXPECT_EQ(tnwCGATSSaveFile(doc.get(), path.c_str()), 0);
            std::ifstream in(path, std::ios::binary);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "before");
            ASSERT_FALSE(errors.Empty());
            const std::string reason = r.kind == Kind::FileType ? "it does not read back as the first line"
                                                                : "it does not read back as that word";
            // Both saves have reported by now, so the first report is compared and not the last.
            EXPECT_EQ(errors.Reports()[0].text,
                      ": Line 1, Cannot save " + std::string(what[int(r.kind)]) + " '" + r.name + "': " + reason);
            continue;
        }
        ASSERT_EQ(tnwCGATSSaveFile(doc.get(), path.c_str()), 1) << DescribeReports(errors);
        DocPtr back(tnwCGATSLoadFile(path.c_str()));
        ASSERT_TRUE(back) << DescribeReports(errors);
        // Loading must be silent as well: a saved name may not even cause a warning.
        EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
        switch (r.kind) {
        case Kind::Key:
            EXPECT_STREQ(tnwCGATSPropertyText(back.get(), r.name.c_str()), "1");
            break;
        case Kind::Field:
            // FindField gives the column, so 1 shows that the name is still in its place and has
            // not been split into two.
            EXPECT_EQ(tnwCGATSFindField(back.get(), r.name.c_str()), 1);
            EXPECT_STREQ(tnwCGATSGetCell(back.get(), 0, 1), "255");
            break;
        case Kind::TableType:
            // A type word taken for something else would change the number of tables, so this is
            // checked before table 1 is selected.
            ASSERT_EQ(tnwCGATSCountTables(back.get()), 2);
            tnwCGATSSelectTable(back.get(), 1);
            EXPECT_EQ(std::string(tnwCGATSGetFileType(back.get())), r.name);
            EXPECT_STREQ(tnwCGATSPropertyText(back.get(), "IN_TABLE_1"), "yes");
            break;
        case Kind::FileType:
            EXPECT_EQ(std::string(tnwCGATSGetFileType(back.get())), r.name);
            break;
        }
    }
    fs::remove(path);
}

// Whatever the writer produces loads back: the smallest sheet, and a sheet
// whose counts are numbers in exponent form.
TEST_F(CgatsWriterTest, WhatIsWrittenLoadsBack)
{
    // Nothing is set at all, so the type line is the whole text. It must load as one table without
    // fields.
    DocPtr empty(tnwCGATSCreate());
    const std::string smallest = Save(empty.get());
    EXPECT_EQ(smallest, "CGATS.17\n");
    DocPtr back = Load(smallest);
    ASSERT_TRUE(back) << DescribeReports(errors);
    EXPECT_STREQ(tnwCGATSGetFileType(back.get()), "CGATS.17");
    EXPECT_EQ(tnwCGATSCountTables(back.get()), 1);

    DocPtr doc(tnwCGATSCreate());
    // 30e-1 is 3 and 20e-1 is 2, so the grid has three fields and two patches. Without a decimal
    // point the tokenizer reads such a count as a word, not as a number.
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "30e-1");  // atoi once read 30
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "20e-1");
    tnwCGATSSetField(doc.get(), 0, "SAMPLE_ID");
    tnwCGATSSetField(doc.get(), 1, "A");
    tnwCGATSSetField(doc.get(), 2, "B");
    // Each cell gets a value that shows its position: patch 1, field 2 holds 12. Every store must
    // succeed, which proves that the grid has the full size.
    for (int p = 0; p < 2; p++)
        for (int f = 0; f < 3; f++)
            EXPECT_EQ(tnwCGATSSetCellNumber(doc.get(), p, f, p * 10 + f), 1) << p << f;
    EXPECT_EQ(CurrentTable(doc.get())->fieldCount, 3);
    EXPECT_EQ(CurrentTable(doc.get())->patchCount, 2);
    const std::string text = Save(doc.get());
    DocPtr again = Load(text);
    ASSERT_TRUE(again) << text << DescribeReports(errors);
    EXPECT_EQ(Save(again.get()), text);
    // The last cell of the grid, so no row or column was dropped on the way.
    EXPECT_EQ(tnwCGATSGetCellNumber(again.get(), 1, 2), 12.0);
}

} // namespace

// A sheet save that fails part-way (a full disk, a device that refuses every
// write) is reported and leaves whatever was at the path.
TEST_F(CgatsWriterTest, FailedFileSaveIsReportedAndKeepsThePreviousFile)
{
    // A directory of its own, so that counting its entries at the end shows whether the save left
    // anything behind.
    fs::path dir = fs::temp_directory_path() / ("tnw_cgats_fail_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "sheet.it8").string();
    { std::ofstream(path, std::ios::binary) << "old"; }
    DocPtr doc = SmallSheet();
    int result;
    {
        // Writing past the file size limit raises SIGXFSZ, which ends the process by default. When
        // it is ignored, the write fails with an error that the save can report.
        void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit previous;
        getrlimit(RLIMIT_FSIZE, &previous);
        struct rlimit limit = previous;
        // Only the soft limit is lowered, so it can be raised again afterwards. 8 bytes is less
        // than the sheet's first line of 9, so the save cannot complete.
        limit.rlim_cur = 8;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        // The result is kept and checked later, because the limit holds for every file this
        // process writes and is lifted right after the save.
        result = tnwCGATSSaveFile(doc.get(), path.c_str());
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, handler);
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(errors.Saw("Couldn't write to file '" + path + "'")) << DescribeReports(errors);
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "old");
    // The old file is the only entry, so no partly written file remains next to it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    const std::string device = FullDevice((dir / "full-device").string());
    // An empty path means that no such device is available here, and this part is skipped.
    if (!device.empty()) {
        errors.Clear();
        EXPECT_EQ(tnwCGATSSaveFile(doc.get(), device.c_str()), 0);
        EXPECT_TRUE(errors.Saw("Couldn't write to file '" + device + "'")) << DescribeReports(errors);
        struct stat status;
        ASSERT_EQ(stat(device.c_str(), &status), 0);
        // The path must still be a character device. A save that put a regular file in its place
        // would have replaced the device.
        EXPECT_TRUE(S_ISCHR(status.st_mode));
    }
    fs::remove_all(dir);
}
