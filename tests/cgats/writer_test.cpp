// CGATS writer: golden bytes, quoting and value styles, round trips, the
// memory-save trio, files, and counts changed after allocation.
#include <gtest/gtest.h>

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

using namespace cgats;
namespace fs = std::filesystem;

namespace {

using tnwtest::DocPtr;

DocPtr Load(const std::string &text) { return DocPtr(tnwCGATSLoadMemory(text.data(), text.size())); }

// The whole text through the two-call memory save.
std::string Save(CgatsDocument *doc)
{
    uint32_t size = 0;
    EXPECT_EQ(tnwCGATSSaveMemory(doc, nullptr, &size), 1);
    std::vector<char> block(size);
    uint32_t capacity = size;
    EXPECT_EQ(tnwCGATSSaveMemory(doc, block.data(), &capacity), 1);
    EXPECT_EQ(capacity, size);
    return std::string(block.data(), size - 1);
}

class CgatsWriterTest : public EngineTest {
protected:
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
};

// Builds the small sheet: two fields, one patch.
DocPtr SmallSheet()
{
    DocPtr doc(tnwCGATSCreate());
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "2");
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "1");
    tnwCGATSSetField(doc.get(), 0, "SAMPLE_ID");
    tnwCGATSSetField(doc.get(), 1, "RGB_R");
    tnwCGATSSetValue(doc.get(), "A1", "SAMPLE_ID", "A1");
    tnwCGATSSetValue(doc.get(), "A1", "RGB_R", "255");
    return doc;
}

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
    EXPECT_EQ(Save(back.get()), kSmallGolden);
    EXPECT_STREQ(tnwCGATSGetValue(back.get(), "a1", "rgb_r"), "255");
}

TEST_F(CgatsWriterTest, HeaderLinesByStyle)
{
    DocPtr doc(tnwCGATSCreate());
    tnwCGATSSetPropertyRaw(doc.get(), "PLAIN", "255");
    tnwCGATSSetPropertyInHex(doc.get(), "HEX", 255);
    tnwCGATSSetPropertyInHex(doc.get(), "NEGATIVE_HEX", -1);
    tnwCGATSSetPropertyText(doc.get(), "QUOTED", "two words");
    tnwCGATSSetPropertyRaw(doc.get(), "BARE", nullptr);
    tnwCGATSAddComment(doc.get(), "Data follows");
    tnwCGATSAddComment(doc.get(), "two\nlines");
    // Hex values read as clamped integers: no overflow on huge text.
    AddToList(doc.get(), CurrentTable(doc.get()), "BIG_HEX", "99999999999", CgatsValueStyle::Hex);
    std::string longValue(5000, 'v');  // longer than one formatted piece
    tnwCGATSSetPropertyText(doc.get(), "LONG", longValue.c_str());
    EXPECT_EQ(Save(doc.get()), "CGATS.17\n"
                               "PLAIN\t255\n"
                               "HEX\t0xFF\n"
                               "NEGATIVE_HEX\t0xFFFFFFFF\n"
                               "QUOTED\t\"two words\"\n"
                               "BARE\n"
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
    tnwCGATSSetField(doc.get(), 2, "TAB");  // field 1 unnamed
    tnwCGATSSetCell(doc.get(), 0, 0, "two words");
    tnwCGATSSetCell(doc.get(), 0, 2, "a\tb");
    tnwCGATSSetCell(doc.get(), 0, 3, "");
    EXPECT_EQ(Save(doc.get()), "CGATS.17\nNUMBER_OF_FIELDS\t4\nNUMBER_OF_SETS\t1\n"
                               "BEGIN_DATA_FORMAT\n SAMPLE_ID\t \tTAB\t \nEND_DATA_FORMAT\n"
                               "BEGIN_DATA\n \"two words\"\t\"\"\ta\tb\t\"\"\nEND_DATA\n");
}

TEST_F(CgatsWriterTest, ZeroFieldsAndZeroSets)
{
    // With no names the name line is the blank alone, so END_DATA_FORMAT
    // follows on it; a row of no fields is the blank alone too.
    DocPtr doc(tnwCGATSCreate());
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "1");
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "1");
    tnwCGATSSetField(doc.get(), 0, "A");
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "0");
    EXPECT_EQ(Save(doc.get()), "CGATS.17\nNUMBER_OF_FIELDS\t0\nNUMBER_OF_SETS\t1\n"
                               "BEGIN_DATA_FORMAT\n END_DATA_FORMAT\n");
}

TEST_F(CgatsWriterTest, StyleRoundTrip)
{
    // Hex comes back Plain with the value as decimal; a bare key cannot be
    // read back at all.
    DocPtr doc(tnwCGATSCreate());
    tnwCGATSSetPropertyInHex(doc.get(), "HEX", 255);
    tnwCGATSSetPropertyText(doc.get(), "QUOTED", "q v");
    DocPtr back = Load(Save(doc.get()));
    ASSERT_TRUE(back) << DescribeReports(errors);
    CgatsProperty *p = nullptr;
    ASSERT_TRUE(FindKey(CurrentTable(back.get())->header, "HEX", &p));
    EXPECT_STREQ(p->value, "255");
    EXPECT_EQ(p->style, CgatsValueStyle::Plain);
    ASSERT_TRUE(FindKey(CurrentTable(back.get())->header, "QUOTED", &p));
    EXPECT_STREQ(p->value, "q v");
    EXPECT_EQ(p->style, CgatsValueStyle::Quoted);

    tnwCGATSSetPropertyRaw(doc.get(), "BARE", nullptr);
    EXPECT_FALSE(Load(Save(doc.get())));
    EXPECT_EQ(errors.Last(), ": Line 5, Property data expected");
}

TEST_F(CgatsWriterTest, MemorySaveTrio)
{
    DocPtr doc = SmallSheet();
    const size_t length = std::strlen(kSmallGolden);

    uint32_t size = 12345;
    EXPECT_EQ(tnwCGATSSaveMemory(doc.get(), nullptr, &size), 1);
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
    capacity = static_cast<uint32_t>(length - 1);
    EXPECT_EQ(tnwCGATSSaveMemory(doc.get(), block.data(), &capacity), 1);
    EXPECT_EQ(capacity, length + 1);
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(errors.Last(), "Write to memory overflows in CGATS parser");
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
    const size_t kept = length - std::strlen("END_DATA\n");
    EXPECT_EQ(std::string(block.data(), kept), std::string(kSmallGolden, kept));
    EXPECT_EQ(block[kept], '#');
}

TEST_F(CgatsWriterTest, EveryPieceBeyondTheBlockIsReported)
{
    DocPtr doc = SmallSheet();
    std::vector<char> block(16);
    uint32_t capacity = 16;
    tnwCGATSSaveMemory(doc.get(), block.data(), &capacity);
    EXPECT_GT(errors.Count(), 5u);
    EXPECT_EQ(std::string(block.data(), 9), "CGATS.17\n");
}

TEST_F(CgatsWriterTest, SaveLeavesTheLastTableCurrent)
{
    DocPtr doc(tnwCGATSCreate());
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
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), kSmallGolden);
    DocPtr back(tnwCGATSLoadFile(path.c_str()));
    ASSERT_TRUE(back) << DescribeReports(errors);
    EXPECT_STREQ(tnwCGATSGetValue(back.get(), "A1", "RGB_R"), "255");
    fs::remove(path);

    EXPECT_EQ(tnwCGATSSaveFile(doc.get(), "/nonexistent/dir/out.it8"), 0);
    EXPECT_TRUE(errors.Empty()) << "no message when the file cannot be created";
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
    for (const std::string &sheet : sheets) {
        DocPtr first = Load(sheet);
        ASSERT_TRUE(first) << DescribeReports(errors);
        std::string once = Save(first.get());
        EXPECT_EQ(once, sheet) << "this sheet is already in the writer's form";
        DocPtr second = Load(once);
        ASSERT_TRUE(second) << DescribeReports(errors);
        EXPECT_EQ(Save(second.get()), once);
        ASSERT_EQ(tnwCGATSCountTables(second.get()), 2);
        tnwCGATSSelectTable(second.get(), 0);
        EXPECT_STREQ(tnwCGATSGetValue(second.get(), "A1", "NAME"), "mid grey");
        EXPECT_EQ(tnwCGATSGetValueNumber(second.get(), "A2", "LAB_L"), -0.5);
    }
}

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

TEST_F(CgatsWriterTest, CountsRaisedAfterAllocationWriteMissingEntries)
{
    DocPtr doc = SmallSheet();
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "4");
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "3");
    EXPECT_EQ(Save(doc.get()), "CGATS.17\nNUMBER_OF_FIELDS\t4\nNUMBER_OF_SETS\t3\n"
                               "BEGIN_DATA_FORMAT\n SAMPLE_ID\tRGB_R\t \t \nEND_DATA_FORMAT\n"
                               "BEGIN_DATA\n A1\t255\nEND_DATA\n");
    // The patch count was not raised past the one row allocated.
    EXPECT_EQ(CurrentTable(doc.get())->patchCount, 1);
    EXPECT_EQ(StoreCell(doc.get(), 2, 0, "x"), 0);

    // Lowering NUMBER_OF_SETS lowers the count that is written.
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "0");
    EXPECT_EQ(Save(doc.get()), "CGATS.17\nNUMBER_OF_FIELDS\t4\nNUMBER_OF_SETS\t0\n"
                               "BEGIN_DATA_FORMAT\n SAMPLE_ID\tRGB_R\t \t \nEND_DATA_FORMAT\n"
                               "BEGIN_DATA\nEND_DATA\n");
}

TEST_F(CgatsWriterTest, HugeFieldCountIsNotWrittenOutWhole)
{
    // A loaded sheet may raise NUMBER_OF_FIELDS after its names.
    DocPtr doc = Load("CGATS.17\nNUMBER_OF_FIELDS 1\nBEGIN_DATA_FORMAT\nA\nEND_DATA_FORMAT\n"
                      "NUMBER_OF_FIELDS 2000000000\n");
    ASSERT_TRUE(doc) << DescribeReports(errors);
    uint32_t size = 0;
    tnwCGATSSaveMemory(doc.get(), nullptr, &size);
    EXPECT_LT(size, 200000u);
}

} // namespace
