// CGATS access functions: table selection, properties, number formats,
// fields, cells, building a sheet by names and selection by label.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "cgats.h"
#include "engine_owners.h"
#include "error_recorder.h"
#include "errors.h"

using namespace tnw::detail;

namespace {

using tnwtest::DocPtr;

// Each test drives the C functions of a CGATS document on a fresh fixture that holds one empty
// document, then checks return values, stored text and the last recorded report. Errors are set to
// continue, so a refused call returns its failure value and the test can go on to read the report.
// The tests build sheets in one order: field and set counts first, then field names, then values,
// because the grid is allocated by the first value and takes its size from the counts at that
// moment.
class CgatsAccessTest : public EngineTest {
protected:
    // Declared before the document, so it is destroyed after it, and the continue action is in
    // force for the document's whole life.
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
    DocPtr doc{tnwCGATSCreate()};

    // NUMBER_OF_FIELDS 2, NUMBER_OF_SETS 2, fields SAMPLE_ID and RGB_R.
    void TwoByTwo()
    {
        tnwCGATSSetPropertyNumber(doc.get(), "NUMBER_OF_FIELDS", 2);
        tnwCGATSSetPropertyNumber(doc.get(), "NUMBER_OF_SETS", 2);
        // A failed ASSERT here returns from this helper only; the calling test still runs on.
        ASSERT_EQ(tnwCGATSSetField(doc.get(), 0, "SAMPLE_ID"), 1);
        ASSERT_EQ(tnwCGATSSetField(doc.get(), 1, "RGB_R"), 1);
    }
};

TEST_F(CgatsAccessTest, SelectTableAppendsOnlyTheNextOne)
{
    // The return value is the index now current. A new document already has table 0, and an index
    // equal to the table count appends one table, so selecting 1 leaves two.
    EXPECT_EQ(tnwCGATSSelectTable(doc.get(), 0), 0);
    EXPECT_EQ(tnwCGATSSelectTable(doc.get(), 1), 1);
    EXPECT_EQ(tnwCGATSCountTables(doc.get()), 2);
    EXPECT_TRUE(errors.Empty());

    struct Row {
        int n;
        const char *report;
    };
    // With two tables present, 2 would be the next to append, so 3 is the first index that leaves
    // a gap.
    const Row rows[] = {
        {3, ": Line 1, Table 3 is out of sequence"},
        {-1, ": Line 1, Table -1 is out of sequence"},
    };
    for (const Row &r : rows) {
        errors.Clear();
        // Failure is -1 and not 0, since 0 is a valid table index.
        EXPECT_EQ(tnwCGATSSelectTable(doc.get(), r.n), -1);
        EXPECT_EQ(errors.Last(), r.report);
        EXPECT_EQ(doc->currentTable, 1) << "the current table stays";
    }
}

TEST_F(CgatsAccessTest, NoTwoHundredFiftySixthTable)
{
    // Table 0 exists already, so the loop appends kMaxTables - 1 more and ends with the document
    // full, at indexes 0 to 254.
    for (int i = 1; i < kMaxTables; i++)
        ASSERT_EQ(tnwCGATSSelectTable(doc.get(), i), i);
    // Index 255 equals the table count, which would normally append; here the limit refuses it
    // with the same report as a gap.
    EXPECT_EQ(tnwCGATSSelectTable(doc.get(), 255), -1);
    EXPECT_EQ(errors.Last(), ": Line 1, Table 255 is out of sequence");
    EXPECT_EQ(tnwCGATSCountTables(doc.get()), 255);
}

TEST_F(CgatsAccessTest, NumbersBecomeTextThroughTheNumberFormat)
{
    // The default format is "%.10g", so 5.0 loses its decimals and 1/3 keeps ten significant
    // digits.
    tnwCGATSSetPropertyNumber(doc.get(), "NUMBER_OF_SETS", 5.0);
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "NUMBER_OF_SETS"), "5");
    tnwCGATSSetPropertyNumber(doc.get(), "THIRD", 1.0 / 3.0);
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "THIRD"), "0.3333333333");
    // The format applies when a number is stored, so the property is set again below to turn "5"
    // into "5.000".
    ASSERT_EQ(tnwCGATSSetNumberFormat(doc.get(), "%.3f"), 1);
    tnwCGATSSetPropertyNumber(doc.get(), "NUMBER_OF_SETS", 5.0);
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "NUMBER_OF_SETS"), "5.000");
    // A null format restores the default.
    ASSERT_EQ(tnwCGATSSetNumberFormat(doc.get(), nullptr), 1);
    EXPECT_STREQ(doc->numberFormat, "%.10g");
}

TEST_F(CgatsAccessTest, NumberFormatAcceptsOneFloatingConversionOnly)
{
    struct Row {
        const char *format;
        bool ok;
    };
    // Flags, width, precision, literal text and "%%" may surround the one conversion. The refused
    // rows would make printf expect something other than a single double: another type, a second
    // argument, an extra int for "*", or no argument at all. Length modifiers, "%a" and a stray
    // closing percent sign are refused too.
    const Row rows[] = {
        {"%.3f", true},   {"%g", true},      {"%e", true},      {"%E", true},     {"%G", true},
        {"%-+ #012.4f", true}, {"%10.2f units", true}, {"100%% %.1f", true},
        {"%s", false},    {"%d", false},     {"%n", false},     {"%f %f", false}, {"text", false},
        {"%*.2f", false}, {"%.*f", false},   {"%lf", false},    {"%Lf", false},   {"%a", false},
        {"%", false},     {"%%", false},     {"%.2f%", false},
    };
    for (const Row &r : rows) {
        // "%.2e" appears in no row, so a kept format can be told from a replaced one.
        ASSERT_EQ(tnwCGATSSetNumberFormat(doc.get(), "%.2e"), 1);
        errors.Clear();
        EXPECT_EQ(tnwCGATSSetNumberFormat(doc.get(), r.format), r.ok ? 1 : 0) << r.format;
        if (r.ok) {
            EXPECT_TRUE(errors.Empty()) << r.format;
            EXPECT_STREQ(doc->numberFormat, r.format);
        } else {
            EXPECT_EQ(errors.Last(), ": Line 1, Invalid number format") << r.format;
            EXPECT_STREQ(doc->numberFormat, "%.2e") << "the previous format is kept";
        }
    }
    // The text is well formed, one conversion followed by literals, so its length is the only
    // reason to refuse it.
    std::string tooLong = "%.3f" + std::string(124, 'x');  // 128 characters
    EXPECT_EQ(tnwCGATSSetNumberFormat(doc.get(), tooLong.c_str()), 0);
}

TEST_F(CgatsAccessTest, HexPropertyStoresDecimalText)
{
    // Hex is kept as a style beside the value: the text stays decimal "255", so reading it back as
    // a number needs no hex parsing.
    ASSERT_EQ(tnwCGATSSetPropertyInHex(doc.get(), "FLAGS", 255), 1);
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "FLAGS"), "255");
    EXPECT_EQ(CurrentTable(doc.get())->header->style, CgatsValueStyle::Hex);
    // Property names are matched without regard to case.
    EXPECT_EQ(tnwCGATSPropertyNumber(doc.get(), "flags"), 255.0);
}

TEST_F(CgatsAccessTest, PropertySettersAndComments)
{
    // Empty and null texts are refused before an entry is made, which the null header below
    // proves.
    EXPECT_EQ(tnwCGATSSetPropertyText(doc.get(), "EMPTY", ""), 0);
    EXPECT_EQ(tnwCGATSSetPropertyText(doc.get(), "NULL", nullptr), 0);
    EXPECT_EQ(tnwCGATSAddComment(doc.get(), ""), 0);
    EXPECT_EQ(tnwCGATSAddComment(doc.get(), nullptr), 0);
    EXPECT_EQ(CurrentTable(doc.get())->header, nullptr) << "nothing was set";

    // Four calls leave three entries. The comment is listed under the key "# ", and "a" finds "A",
    // replacing its value while the first spelling and position stay.
    ASSERT_EQ(tnwCGATSAddComment(doc.get(), "made by a test"), 1);
    ASSERT_EQ(tnwCGATSSetPropertyRaw(doc.get(), "A", "1"), 1);
    ASSERT_EQ(tnwCGATSSetPropertyText(doc.get(), "B", "two"), 1);
    ASSERT_EQ(tnwCGATSSetPropertyRaw(doc.get(), "a", "3"), 1);

    const char **keys = nullptr;
    ASSERT_EQ(tnwCGATSListProperties(doc.get(), &keys), 3);
    EXPECT_STREQ(keys[0], "# ");
    EXPECT_STREQ(keys[1], "A");
    EXPECT_STREQ(keys[2], "B");
    EXPECT_STREQ(tnwCGATSPropertyText(doc.get(), "A"), "3");
    EXPECT_EQ(tnwCGATSPropertyText(doc.get(), "# "), nullptr) << "comments are not looked up";
    EXPECT_EQ(tnwCGATSPropertyText(doc.get(), "MISSING"), nullptr);
    // A missing property reads as 0.0, so the number alone does not tell it from a stored zero.
    EXPECT_EQ(tnwCGATSPropertyNumber(doc.get(), "MISSING"), 0.0);
}

TEST_F(CgatsAccessTest, FileType)
{
    ASSERT_EQ(tnwCGATSSetFileType(doc.get(), "IT8.7/1"), 1);
    EXPECT_STREQ(tnwCGATSGetFileType(doc.get()), "IT8.7/1");
    // An overlong type is cut to 254 characters, not refused.
    std::string longType(300, 't');
    tnwCGATSSetFileType(doc.get(), longType.c_str());
    EXPECT_EQ(std::string(tnwCGATSGetFileType(doc.get())), std::string(254, 't'));
}

TEST_F(CgatsAccessTest, BuildingASheetByNames)
{
    TwoByTwo();
    // Writing SAMPLE_ID for an unknown patch claims the next free row. Any other field needs a
    // patch that already exists, as the "Z" call below shows.
    EXPECT_EQ(tnwCGATSSetValue(doc.get(), "A", "SAMPLE_ID", "A"), 1);
    EXPECT_EQ(tnwCGATSSetValue(doc.get(), "B", "sample_id", "B"), 1);
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
    // Both rows are taken by A and B, so a third patch has nowhere to go; this failure is
    // reported, unlike a failed lookup.
    EXPECT_EQ(tnwCGATSSetValue(doc.get(), "C", "SAMPLE_ID", "C"), 0);
    EXPECT_EQ(errors.Last(), ": Line 1, Couldn't add more patches 'C'\n");

    errors.Clear();
    EXPECT_EQ(tnwCGATSSetValue(doc.get(), "a", "rgb_r", "10"), 1);
    EXPECT_EQ(tnwCGATSSetValueNumber(doc.get(), "B", "RGB_R", 20.5), 1);
    EXPECT_EQ(tnwCGATSSetValue(doc.get(), "A", "NEVER_NAMED", "1"), 0);
    EXPECT_EQ(tnwCGATSSetValue(doc.get(), "Z", "RGB_R", "1"), 0);
    EXPECT_TRUE(errors.Empty()) << "lookups that find nothing say nothing";

    EXPECT_STREQ(tnwCGATSGetCell(doc.get(), 0, 1), "10");
    EXPECT_EQ(tnwCGATSGetCellNumber(doc.get(), 1, 1), 20.5);
    EXPECT_EQ(tnwCGATSGetValueNumber(doc.get(), "b", "RGB_R"), 20.5);
    EXPECT_EQ(tnwCGATSGetValueNumber(doc.get(), "missing", "RGB_R"), 0.0);
    // Row 5 is beyond the two patches and reads as 0.0, like a patch name that is not found.
    EXPECT_EQ(tnwCGATSGetCellNumber(doc.get(), 5, 0), 0.0);
    EXPECT_EQ(tnwCGATSFindField(doc.get(), "rgb_r"), 1);
    EXPECT_EQ(tnwCGATSFindField(doc.get(), "RGB_G"), -1);
}

TEST_F(CgatsAccessTest, SetValueBeforeCountsAddsNoPatch)
{
    // Fields named but NUMBER_OF_SETS never set: the grid has no patch.
    tnwCGATSSetPropertyNumber(doc.get(), "NUMBER_OF_FIELDS", 1);
    tnwCGATSSetField(doc.get(), 0, "SAMPLE_ID");
    EXPECT_EQ(tnwCGATSSetValue(doc.get(), "A", "SAMPLE_ID", "A"), 0);
    EXPECT_EQ(errors.Last(), ": Line 1, Couldn't add more patches 'A'\n");
}

TEST_F(CgatsAccessTest, CellsByIndex)
{
    TwoByTwo();
    // A write by index allocates the grid without naming a patch, so the SAMPLE_ID cell of row 0
    // is still null afterwards.
    EXPECT_EQ(tnwCGATSSetCellNumber(doc.get(), 0, 1, 1.5), 1);
    EXPECT_STREQ(tnwCGATSGetCell(doc.get(), 0, 1), "1.5");
    EXPECT_EQ(tnwCGATSGetCell(doc.get(), 0, 0), nullptr) << "empty";
    EXPECT_EQ(tnwCGATSSetCell(doc.get(), 3, 0, "x"), 0);
    EXPECT_EQ(errors.Last(), ": Line 1, Patch 3 out of range, there are 2 patches");

    char **names = nullptr;
    EXPECT_EQ(tnwCGATSListFields(doc.get(), &names), 2);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[1], "RGB_R");
}

TEST_F(CgatsAccessTest, CountPatchesIsTheRowsTheGridHolds)
{
    EXPECT_EQ(tnwCGATSCountPatches(nullptr), 0);
    EXPECT_EQ(tnwCGATSCountPatches(doc.get()), 0) << "no grid yet";
    tnwCGATSSetPropertyNumber(doc.get(), "NUMBER_OF_SETS", 1e9);
    EXPECT_EQ(tnwCGATSCountPatches(doc.get()), 0) << "a count alone is no patch";

    TwoByTwo();
    EXPECT_EQ(tnwCGATSCountPatches(doc.get()), 0) << "names alone allocate no grid";
    // The first value allocates the grid. The count is 2 although only one row has been filled,
    // because it counts rows and not samples.
    tnwCGATSSetValue(doc.get(), "A", "SAMPLE_ID", "A");
    EXPECT_EQ(tnwCGATSCountPatches(doc.get()), 2) << "the rows the grid was sized with";

    // NUMBER_OF_SETS raised (to a number no int holds) after the grid.
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "1e300");
    // The count comes from the grid, so the huge property value is never turned into a row count.
    EXPECT_EQ(tnwCGATSCountPatches(doc.get()), 2);
    EXPECT_EQ(tnwCGATSPropertyNumber(doc.get(), "NUMBER_OF_SETS"), 1e300);
    tnwCGATSSetPropertyNumber(doc.get(), "NUMBER_OF_SETS", 1);
    EXPECT_EQ(tnwCGATSCountPatches(doc.get()), 2) << "the grid keeps its rows until a save";
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);

    tnwCGATSSelectTable(doc.get(), 1);
    EXPECT_EQ(tnwCGATSCountPatches(doc.get()), 0) << "acts on the current table";
}

TEST_F(CgatsAccessTest, CountPatchesAfterALoadIsTheRowsRead)
{
    // The text holds two tables; the second begins right after END_DATA, with its own counts and
    // field names.
    const std::string text =
        "CGATS.17\nNUMBER_OF_FIELDS 2\nNUMBER_OF_SETS 3\n"
        "BEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R\nEND_DATA_FORMAT\n"
        "BEGIN_DATA\nA 1\nB 2\nC 3\nEND_DATA\n"
        "NUMBER_OF_FIELDS 1\nNUMBER_OF_SETS 1\n"
        "BEGIN_DATA_FORMAT\nSAMPLE_ID\nEND_DATA_FORMAT\n"
        "BEGIN_DATA\nX\nEND_DATA\n";
    DocPtr loaded(tnwCGATSLoadMemory(text.data(), text.size()));
    ASSERT_NE(loaded, nullptr) << DescribeReports(errors);
    EXPECT_EQ(tnwCGATSCountPatches(loaded.get()), 3);
    tnwCGATSSelectTable(loaded.get(), 1);
    EXPECT_EQ(tnwCGATSCountPatches(loaded.get()), 1);

    // A save lowers the patch count to NUMBER_OF_SETS, never raises it.
    tnwCGATSSelectTable(loaded.get(), 0);
    tnwCGATSSetPropertyNumber(loaded.get(), "NUMBER_OF_SETS", 2);
    uint32_t size = 0;
    // A null block only asks for the size, yet this pass also brings the patch count down from 3
    // to 2.
    tnwCGATSSaveMemory(loaded.get(), nullptr, &size);
    // Table 0 is selected again so that the check does not depend on which table a save leaves
    // current.
    tnwCGATSSelectTable(loaded.get(), 0);
    EXPECT_EQ(tnwCGATSCountPatches(loaded.get()), 2);
    tnwCGATSSetPropertyNumber(loaded.get(), "NUMBER_OF_SETS", 50);
    tnwCGATSSaveMemory(loaded.get(), nullptr, &size);
    tnwCGATSSelectTable(loaded.get(), 0);
    EXPECT_EQ(tnwCGATSCountPatches(loaded.get()), 3) << "never beyond the rows allocated";
}

TEST_F(CgatsAccessTest, CountPatchesCountsWholeRowsOnly)
{
    // Cells before names: the grid is sized for 1 field and 2 patches
    // (2 x 3 entries); names then raise the row stride to 4 fields, and
    // only one whole row fits.
    tnwCGATSSetPropertyNumber(doc.get(), "NUMBER_OF_FIELDS", 1);
    tnwCGATSSetPropertyNumber(doc.get(), "NUMBER_OF_SETS", 2);
    ASSERT_EQ(tnwCGATSSetCell(doc.get(), 0, 0, "A"), 1);
    // Raising the field count does not resize the grid that the cell write above allocated.
    tnwCGATSSetPropertyNumber(doc.get(), "NUMBER_OF_FIELDS", 4);
    ASSERT_EQ(tnwCGATSSetField(doc.get(), 0, "SAMPLE_ID"), 1);
    ASSERT_EQ(tnwCGATSListFields(doc.get(), nullptr), 4);

    // Six entries at four per row hold 6 / 4 = 1 whole row. Trusting NUMBER_OF_SETS would give 2,
    // and the second row would cover entries 4 to 7, past the end.
    int patches = tnwCGATSCountPatches(doc.get());
    EXPECT_EQ(patches, 1);
    for (int p = 0; p < patches; p++)
        for (int f = 0; f < 4; f++)
            tnwCGATSGetCell(doc.get(), p, f);  // inside the grid under the sanitizers
}

TEST_F(CgatsAccessTest, PatchSampleId)
{
    TwoByTwo();
    tnwCGATSSetValue(doc.get(), "A7", "SAMPLE_ID", "A7");
    char buffer[256] = {};
    EXPECT_EQ(tnwCGATSPatchSampleId(doc.get(), 0, buffer), buffer);
    EXPECT_STREQ(buffer, "A7");
    // With no buffer the result points into the document itself, so it is compared as a pointer
    // and must not be freed by the caller.
    const char *own = tnwCGATSPatchSampleId(doc.get(), 0, nullptr);
    EXPECT_EQ(own, tnwCGATSGetCell(doc.get(), 0, 0)) << "the cell's own text";
    // Row 1 exists but has no sample name, and row 9 does not exist; both give null.
    EXPECT_EQ(tnwCGATSPatchSampleId(doc.get(), 1, buffer), nullptr);
    EXPECT_EQ(tnwCGATSPatchSampleId(doc.get(), 9, nullptr), nullptr);
}

TEST_F(CgatsAccessTest, SelectTableByLabel)
{
    tnwCGATSSetPropertyNumber(doc.get(), "NUMBER_OF_FIELDS", 3);
    tnwCGATSSetPropertyNumber(doc.get(), "NUMBER_OF_SETS", 5);
    tnwCGATSSetField(doc.get(), 0, "SAMPLE_ID");
    tnwCGATSSetField(doc.get(), 1, "LABEL");
    tnwCGATSSetField(doc.get(), 2, "OTHER");
    const char *patches[] = {"P1", "P2", "P3", "P4", "P5"};
    for (const char *p : patches)
        tnwCGATSSetValue(doc.get(), p, "SAMPLE_ID", p);
    // A label is three items: a word, a table number and a type. This one leads to table 1 with
    // type IT8.
    tnwCGATSSetValue(doc.get(), "P1", "LABEL", "TARGET 1 IT8");
    tnwCGATSSetValue(doc.get(), "P2", "LABEL", "TARGET 1");
    tnwCGATSSetValue(doc.get(), "P3", "LABEL", (std::string(256, 'w') + " 1 IT8").c_str());
    tnwCGATSSetValue(doc.get(), "P4", "LABEL", "TARGET 7 IT8");
    tnwCGATSSetValue(doc.get(), "P5", "OTHER", "REF x1 IT8");
    tnwCGATSSetValue(doc.get(), "P5", "LABEL", "REF 1it8");  // the number ends at its last digit
    // Table 1 is appended so that labels naming it have a target; table 7 stays absent for P4.
    tnwCGATSSelectTable(doc.get(), 1);
    tnwCGATSSelectTable(doc.get(), 0);

    struct Row {
        const char *patch, *field, *type;
        int result;
    };
    // A null or empty field means LABEL, and a null or empty type accepts whatever type the label
    // holds. Names and types match without regard to case.
    const Row rows[] = {
        {"P1", nullptr, nullptr, 1}, {"P1", "", "", 1},         {"p1", "label", "it8", 1},
        {"P1", nullptr, "CMYK", -1}, {"P2", nullptr, nullptr, -1},  // two items only
        {"P3", nullptr, nullptr, -1},                            // a word over 255 characters
        {"P5", "OTHER", nullptr, -1},                            // no table number
        {"P5", nullptr, "IT8", 1},
        {"P9", nullptr, nullptr, -1},                            // no such patch
    };
    for (const Row &r : rows) {
        // A successful row leaves table 1 current, which has no patches, so each lookup must start
        // from table 0 again.
        tnwCGATSSelectTable(doc.get(), 0);
        EXPECT_EQ(tnwCGATSSelectTableByLabel(doc.get(), r.patch, r.field, r.type), r.result) << r.patch;
    }
    EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);

    tnwCGATSSelectTable(doc.get(), 0);
    // The label of P4 is well formed, so the failure comes from selecting table 7 and is reported;
    // the malformed or unmatched labels above fail silently.
    EXPECT_EQ(tnwCGATSSelectTableByLabel(doc.get(), "P4", nullptr, nullptr), -1);
    EXPECT_EQ(errors.Last(), ": Line 1, Table 7 is out of sequence");
}

} // namespace
