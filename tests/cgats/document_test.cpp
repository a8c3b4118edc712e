// CGATS document model: creation, the arena, property lists, the field-name
// array and cell grid with their spare entries, capacity bounds, the fix-up
// and the error report.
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

class CgatsDocumentTest : public EngineTest {
protected:
    // Members are built in declaration order and destroyed in reverse, so the continue action is
    // in force before the document is created and still in force while it is destroyed.
    tnwErrorActionScope action{TNW_ONERROR_CONTINUE};
    DocPtr doc{tnwCGATSCreate()};
};

TEST_F(CgatsDocumentTest, NewDocumentIsEmpty)
{
    ASSERT_TRUE(doc);
    EXPECT_EQ(tnwCGATSCountTables(doc.get()), 1);
    EXPECT_STREQ(tnwCGATSGetFileType(doc.get()), "CGATS.17");
    EXPECT_STREQ(doc->numberFormat, "%.10g");
    EXPECT_EQ(doc->line, 1);
    EXPECT_EQ(doc->depth, 0);
    // Even patch 0, field 0 gives null here, because no grid exists until a cell is stored. The -1
    // and 1 probe both sides of that first cell.
    for (int p : {-1, 0, 1})
        for (int f : {-1, 0, 1})
            EXPECT_EQ(CellAt(doc.get(), p, f), nullptr);
    EXPECT_TRUE(errors.Empty());
}

TEST_F(CgatsDocumentTest, ArenaBlocksGrowByDoublingOrByRequest)
{
    // A request rounds up to 4 bytes; a block is 20480 bytes at first, then
    // twice the previous one but never smaller than the request.
    struct Step {
        size_t request;
        size_t capacity;  // of the current block afterwards
        size_t used;
    };
    // The rows run in order on one arena, so each depends on the one before. Creation has already
    // opened the first block, where 10 becomes 12 behind the frame, itself padded to 8 bytes.
    // 50001 becomes 50004, more than twice 20480 = 40960, so that block is exactly as large as the
    // request and full. The 8 then opens a block of 2 x 50004 = 100008, which leaves 100000 for
    // the next row, and the last row doubles again to 200016.
    const Step steps[] = {
        {10, 20480, ((sizeof(CgatsIncludeFrame) + 7) & ~size_t(7)) + 12},  // after include frame 0
        {50001, 50004, 50004}, // does not fit: a block of its rounded size
        {8, 100008, 8},        // a new block, twice the previous one
        {100000, 100008, 100008},  // fits exactly in what is left
        {4, 200016, 4},
    };
    for (const Step &s : steps) {
        ASSERT_NE(ArenaAlloc(doc.get(), s.request), nullptr) << s.request;
        // Both figures describe the current block only; space left unused in an earlier block does
        // not show up in them.
        EXPECT_EQ(doc->blockCapacity, s.capacity) << s.request;
        EXPECT_EQ(doc->blockUsed, s.used) << s.request;
    }
}

TEST_F(CgatsDocumentTest, ArenaMemoryIsZeroedAndPointerAligned)
{
    // Odd sizes are the hard case: a 1-byte request takes 4 bytes, so where pointers have 8 bytes
    // the next one has to skip 4 more to start on a pointer boundary.
    for (size_t size : {1, 3, 5, 7, 13}) {
        auto *p = static_cast<unsigned char *>(ArenaAlloc(doc.get(), size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(void *), 0u) << size;
        for (size_t i = 0; i < size; i++)
            EXPECT_EQ(p[i], 0);
    }
}

TEST_F(CgatsDocumentTest, ArenaRefusesBeyondItsCap)
{
    // The first request is one byte over the cap. The second guards the rounding: SIZE_MAX + 3
    // wraps to 2, which masks down to 0, so an unchecked round-up would turn it into a tiny
    // request that succeeds.
    EXPECT_EQ(ArenaAlloc(doc.get(), kMaxArenaBytes + 1), nullptr);
    EXPECT_EQ(ArenaAlloc(doc.get(), SIZE_MAX), nullptr);
    size_t before = doc->arenaTotal;
    // The cap counts every block: a second huge request no longer fits.
    ASSERT_NE(ArenaAlloc(doc.get(), kMaxArenaBytes / 2), nullptr);
    // The block opened at creation already counts towards the total, so two halves come to more
    // than the cap.
    EXPECT_EQ(ArenaAlloc(doc.get(), kMaxArenaBytes / 2), nullptr);
    EXPECT_GT(doc->arenaTotal, before);
    EXPECT_LE(doc->arenaTotal, kMaxArenaBytes);
    // Small requests still fit in what is left.
    EXPECT_NE(ArenaString(doc.get(), "still works"), nullptr);
}

TEST_F(CgatsDocumentTest, KeysAreUniqueIgnoringCaseAndKeepTheirPlace)
{
    CgatsTable *t = CurrentTable(doc.get());
    CgatsProperty **head = &t->header;
    ASSERT_TRUE(AddToList(doc.get(), t, "NUMBER_OF_SETS", "1", CgatsValueStyle::Plain));
    ASSERT_TRUE(AddToList(doc.get(), t, "ORIGINATOR", "me", CgatsValueStyle::Quoted));
    // This matches the first key, so value and style are replaced in the existing node and no
    // third node is made.
    ASSERT_TRUE(AddToList(doc.get(), t, "number_of_sets", "5", CgatsValueStyle::Hex));

    CgatsProperty *p = *head;
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->key, "NUMBER_OF_SETS");  // key as first written
    EXPECT_STREQ(p->value, "5");
    EXPECT_EQ(p->style, CgatsValueStyle::Hex);
    ASSERT_NE(p->next, nullptr);
    EXPECT_STREQ(p->next->key, "ORIGINATOR");
    EXPECT_EQ(p->next->next, nullptr);

    // A NULL value clears the value but keeps the key.
    ASSERT_TRUE(AddToList(doc.get(), t, "Originator", nullptr, CgatsValueStyle::Plain));
    EXPECT_EQ(p->next->value, nullptr);
}

TEST_F(CgatsDocumentTest, KeyIndexAgreesWithTheListThroughGrowth)
{
    // Enough keys to grow the index many times; every key is then set again
    // in another case and must land on its own node, in its first place.
    CgatsTable *t = CurrentTable(doc.get());
    // 3000 keys plus a comment at each i divisible by 100, that is 0 to 2900, gives 30 comment
    // nodes among them.
    const int n = 3000;
    for (int i = 0; i < n; i++) {
        ASSERT_TRUE(AddToList(doc.get(), t, ("key_" + std::to_string(i)).c_str(), "old", CgatsValueStyle::Plain));
        // Comments share the list with the keys but cannot be looked up, so they show whether the
        // index keeps them out while it grows.
        if (i % 100 == 0) {
            ASSERT_TRUE(AddToList(doc.get(), t, "# ", "comment", CgatsValueStyle::Plain));
        }
    }
    // Setting the keys in descending order would reverse the list if a repeated key were moved or
    // appended. Each value is the key's own number, so an update that lands on the wrong node
    // shows as well.
    for (int i = n - 1; i >= 0; i--)
        ASSERT_TRUE(AddToList(doc.get(), t, ("KEY_" + std::to_string(i)).c_str(), std::to_string(i).c_str(),
                              CgatsValueStyle::Plain));
    int index = 0, comments = 0;
    for (CgatsProperty *p = t->header; p; p = p->next) {
        if (p->key[0] == '#') {
            comments++;
            continue;
        }
        EXPECT_EQ(std::string(p->key), "key_" + std::to_string(index));
        EXPECT_EQ(std::string(p->value), std::to_string(index));
        // FindKey walks the list from its head while TableFindKey takes the table and so can use
        // the index. Comparing node pointers, not texts, proves that both reach the same node.
        CgatsProperty *walked = nullptr;
        ASSERT_TRUE(FindKey(t->header, p->key, &walked));
        EXPECT_EQ(TableFindKey(t, p->key), walked);
        index++;
    }
    EXPECT_EQ(index, n);
    EXPECT_EQ(comments, n / 100);
    // Keys run from 0 to 2999, so 3000 is the first number that was never added.
    EXPECT_EQ(TableFindKey(t, "KEY_3000"), nullptr);
    EXPECT_EQ(TableFindKey(t, "# "), nullptr);
}

TEST_F(CgatsDocumentTest, CommentsAreAlwaysAppended)
{
    CgatsTable *t = CurrentTable(doc.get());
    CgatsProperty **head = &t->header;
    ASSERT_TRUE(AddToList(doc.get(), t, "# ", "same", CgatsValueStyle::Plain));
    ASSERT_TRUE(AddToList(doc.get(), t, "# ", "same", CgatsValueStyle::Plain));
    CgatsProperty *last = nullptr;
    // Although the search fails, it still hands back the last node it walked, here the second
    // comment.
    EXPECT_EQ(FindKey(*head, "# ", &last), 0);  // a "#" key never matches
    ASSERT_NE(last, nullptr);
    EXPECT_NE(last, *head);
    EXPECT_STREQ((*head)->value, "same");
    EXPECT_STREQ(last->value, "same");
}

TEST_F(CgatsDocumentTest, GridHasSpareRowAndColumn)
{
    // Both counts have to be set before the first StoreCell, because that call sizes the grid from
    // them.
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "3");
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "2");

    struct Row {
        int patch, field;
        int ok;
        const char *report;
    };
    // With 3 fields and 2 sets, StoreCell takes patches 0 to 2 and fields 0 to 3, one past each
    // count. The next index on either side is refused with a report that names the real count,
    // without the spare.
    const Row rows[] = {
        {0, 0, 1, nullptr},
        {1, 2, 1, nullptr},
        {2, 0, 1, nullptr},  // the spare row
        {1, 3, 1, nullptr},  // the spare column
        {3, 0, 0, ": Line 1, Patch 3 out of range, there are 2 patches"},
        {-1, 0, 0, ": Line 1, Patch -1 out of range, there are 2 patches"},
        {0, 4, 0, ": Line 1, Sample 4 out of range, there are 3 samples"},
        {0, -1, 0, ": Line 1, Sample -1 out of range, there are 3 samples"},
    };
    for (const Row &r : rows) {
        errors.Clear();
        EXPECT_EQ(StoreCell(doc.get(), r.patch, r.field, "v"), r.ok) << r.patch << "," << r.field;
        if (r.report)
            EXPECT_EQ(errors.Last(), r.report);
        else
            EXPECT_TRUE(errors.Empty()) << DescribeReports(errors);
    }
    CgatsTable *t = CurrentTable(doc.get());
    // Rows are 3 entries apart, not 4, so the highest index a store can reach is 2 * 3 + 3 = 9,
    // inside the 12 entries.
    EXPECT_EQ(t->cellCapacity, 12u);  // (3 + 1) * (2 + 1)
    // Writing and reading have different bounds: the store above accepted patch 2, yet CellAt
    // stops at the counts themselves.
    EXPECT_EQ(CellAt(doc.get(), 2, 0), nullptr) << "the spare row is not readable";
    EXPECT_EQ(CellAt(doc.get(), 0, 3), nullptr) << "nor the spare column";
    // The spare column of patch 1 is the entry of field 0 of patch 2.
    EXPECT_EQ(t->cells[1 * 3 + 3], t->cells[2 * 3 + 0]);
}

TEST_F(CgatsDocumentTest, FieldNamesHaveOneSpare)
{
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "3");
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(StoreField(doc.get(), i, "F"), 1) << i;
    EXPECT_TRUE(errors.Empty());
    EXPECT_EQ(StoreField(doc.get(), 4, "F"), 0);
    EXPECT_EQ(errors.Last(), ": Line 1, More than NUMBER_OF_FIELDS fields.");
    // A negative index is refused as well, so the check needs a lower bound besides the capacity.
    EXPECT_EQ(StoreField(doc.get(), -1, "F"), 0);
}

TEST_F(CgatsDocumentTest, UnusableFieldCountFallsBackToTen)
{
    // Read like atof and truncated; what no sheet could mean is reported and
    // replaced by 10 fields.
    struct Row {
        const char *value;  // NULL: absent
        int fields;
        bool reported;
    };
    // Truncation comes before the range check: 0.9 becomes 0 and falls back, 3.9 becomes 3 and is
    // kept, and 2e1 reads as 20. The largest count taken is 65535.
    const Row rows[] = {
        {nullptr, 10, true}, {"0", 10, true},     {"-4", 10, true},  {"0.9", 10, true},
        {"1e10", 10, true},  {"inf", 10, true},   {"nan", 10, true}, {"99999999999999999999", 10, true},
        {"3", 3, false},     {"3.9", 3, false},   {"2e1", 20, false}, {"65535", 65535, false},
        {"65536", 10, true},
    };
    for (const Row &r : rows) {
        // Each row needs its own document, since the name array is sized by the first StoreField
        // and would keep the size of the first row.
        DocPtr d(tnwCGATSCreate());
        errors.Clear();
        if (r.value)
            tnwCGATSSetPropertyRaw(d.get(), "NUMBER_OF_FIELDS", r.value);
        // The store succeeds even where the count is reported, because the fallback leaves an
        // array to write into.
        EXPECT_EQ(StoreField(d.get(), 0, "SAMPLE_ID"), 1) << (r.value ? r.value : "absent");
        EXPECT_EQ(CurrentTable(d.get())->fieldCount, r.fields) << (r.value ? r.value : "absent");
        EXPECT_EQ(errors.Saw(": Line 1, AllocateDataFormat: Unknown NUMBER_OF_FIELDS"), r.reported)
            << (r.value ? r.value : "absent");
    }
}

TEST_F(CgatsDocumentTest, DataSetBeyondTheCapIsRefused)
{
    struct Row {
        const char *fields, *sets;
        bool ok;
    };
    // The cap applies to entries including the spares, (fields + 1) * (sets + 1). The first row
    // needs 51 * 40001 = 2040051. A count of -1 would give 0 * 3 = 0 entries, which is under the
    // cap, so negative counts need a refusal of their own.
    const Row rows[] = {
        {"50", "40000", true},                   // a big real sheet
        {"-1", "2", false},
        {"2", "-1", false},
        {"2", "99999999999", false},             // clamped to INT_MAX, beyond the cap
        {"2147483647", "2147483647", false},     // the product would overflow 32 bits
        {"8388607", "0", true},                  // exactly the cap: 8388608 * 1 entries
        {"8388608", "0", false},
    };
    for (const Row &r : rows) {
        DocPtr d(tnwCGATSCreate());
        errors.Clear();
        tnwCGATSSetPropertyRaw(d.get(), "NUMBER_OF_FIELDS", r.fields);
        tnwCGATSSetPropertyRaw(d.get(), "NUMBER_OF_SETS", r.sets);
        EXPECT_EQ(StoreCell(d.get(), 0, 0, "x"), r.ok ? 1 : 0) << r.fields << " x " << r.sets;
        EXPECT_EQ(errors.Saw(": Line 1, AllocateDataSet: Unable to allocate data array"), !r.ok)
            << r.fields << " x " << r.sets;
        // A refused grid has to leave the cell pointer null, as in a document that never had a
        // cell.
        EXPECT_EQ(CurrentTable(d.get())->cells != nullptr, r.ok);
    }
}

TEST_F(CgatsDocumentTest, AccessStaysInsideArraysWhenCountsGrowLater)
{
    // Names and grid sized for 2 fields and 1 set; then the counts grow.
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "2");
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "1");
    ASSERT_TRUE(StoreField(doc.get(), 0, "SAMPLE_ID"));
    ASSERT_TRUE(StoreField(doc.get(), 1, "LABEL"));
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "1000");
    ASSERT_TRUE(StoreCell(doc.get(), 0, 0, "A"));  // grid: 1000 fields now
    CgatsTable *t = CurrentTable(doc.get());
    // From here the two sizes disagree: the grid took the new count, while the name array keeps
    // its 2 + 1 entries. A loop over names bounded by fieldCount alone would read 997 entries past
    // the end.
    EXPECT_EQ(t->fieldCount, 1000);
    EXPECT_EQ(t->fieldNameCapacity, 3u);

    // Field names beyond the array: refused, not written past it.
    errors.Clear();
    // Index 3 is far below the field count of 1000, so only the capacity of the name array can
    // stop it.
    EXPECT_EQ(StoreField(doc.get(), 3, "X"), 0);
    EXPECT_EQ(errors.Last(), ": Line 1, More than NUMBER_OF_FIELDS fields.");
    EXPECT_EQ(FindFieldColumn(doc.get(), "X"), -1);
    char **names = nullptr;
    // The count covers the whole array, including the spare entry 2, which was never given a name.
    EXPECT_EQ(tnwCGATSListFields(doc.get(), &names), 3);
    // The fix-up walks only the names that exist.
    FixUpAfterLoad(doc.get());
    EXPECT_EQ(t->sampleIdColumn, 0);
    EXPECT_EQ(FindPatchRow(doc.get(), "a"), 0);
}

TEST_F(CgatsDocumentTest, FixUpRewritesLabelsAcrossTables)
{
    // LABEL cell TARGET in table 0; TARGET IT8 in table 1's header.
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "3");
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "2");
    StoreField(doc.get(), 0, "SAMPLE_ID");
    StoreField(doc.get(), 1, "LABEL");
    StoreField(doc.get(), 2, "$REF");
    StoreCell(doc.get(), 0, 0, "P1");
    StoreCell(doc.get(), 0, 1, "TARGET");
    StoreCell(doc.get(), 0, 2, "target");  // keys match ignoring case
    StoreCell(doc.get(), 1, 0, "P2");
    StoreCell(doc.get(), 1, 1, "NOWHERE");
    // The document has one table so far; selecting the index just after the last one adds a table,
    // and the properties that follow go into its header.
    ASSERT_EQ(tnwCGATSSelectTable(doc.get(), 1), 1);
    tnwCGATSSetPropertyRaw(doc.get(), "TARGET", "IT8");
    tnwCGATSSetPropertyRaw(doc.get(), "EMPTY", nullptr);

    // The fix-up takes each label cell, looks its text up as a key in the table headers, and on a
    // match rewrites it as label, table index and property value. A label that no header knows
    // stays as it was.
    FixUpAfterLoad(doc.get());
    EXPECT_EQ(doc->currentTable, 1) << "the current table is put back";
    tnwCGATSSelectTable(doc.get(), 0);
    EXPECT_STREQ(CellAt(doc.get(), 0, 1), "TARGET 1 IT8");
    EXPECT_STREQ(CellAt(doc.get(), 0, 2), "target 1 IT8");
    EXPECT_STREQ(CellAt(doc.get(), 1, 1), "NOWHERE");
}

TEST_F(CgatsDocumentTest, FixUpLastMatchingTableWinsAndEmptyValueGivesEmptyText)
{
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "2");
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "2");
    tnwCGATSSetPropertyRaw(doc.get(), "REF", "zero");
    StoreField(doc.get(), 0, "SAMPLE_ID");
    StoreField(doc.get(), 1, "LABEL");
    StoreCell(doc.get(), 0, 0, "P1");
    StoreCell(doc.get(), 0, 1, "REF");
    StoreCell(doc.get(), 1, 0, "P2");
    StoreCell(doc.get(), 1, 1, "BARE");
    tnwCGATSSelectTable(doc.get(), 1);
    tnwCGATSSetPropertyRaw(doc.get(), "REF", "one");
    tnwCGATSSetPropertyRaw(doc.get(), "BARE", nullptr);
    tnwCGATSSelectTable(doc.get(), 0);

    // REF is a key in both headers. If the match in table 0 changed the text being searched for,
    // "REF 0 zero" would no longer equal the key and table 1 could not win.
    FixUpAfterLoad(doc.get());
    EXPECT_STREQ(CellAt(doc.get(), 0, 1), "REF 1 one");  // table 0 matched too, table 1 stays
    EXPECT_STREQ(CellAt(doc.get(), 1, 1), "BARE 1 ");
}

TEST_F(CgatsDocumentTest, FixUpCutsLongSampleIdsAndFindsTheLastColumn)
{
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "3");
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "1");
    StoreField(doc.get(), 0, "SAMPLE_ID");
    StoreField(doc.get(), 1, "X");
    StoreField(doc.get(), 2, "sample_id");
    std::string longId(300, 'a');
    StoreCell(doc.get(), 0, 0, longId.c_str());
    StoreCell(doc.get(), 0, 2, "B7");

    FixUpAfterLoad(doc.get());
    EXPECT_EQ(CurrentTable(doc.get())->sampleIdColumn, 2);  // the last such field
    // Column 0 was cut although column 2 ends up as the id column, so the cut applies to both
    // columns of that name, not just to the one finally chosen.
    EXPECT_EQ(std::string(CellAt(doc.get(), 0, 0)), std::string(255, 'a'));
    // The row is found through B7 in column 2, which shows that patch lookup follows
    // sampleIdColumn.
    EXPECT_EQ(FindPatchRow(doc.get(), "b7"), 0);
}

TEST_F(CgatsDocumentTest, FindersIgnoreAsciiCaseOnly)
{
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_FIELDS", "2");
    tnwCGATSSetPropertyRaw(doc.get(), "NUMBER_OF_SETS", "2");
    StoreField(doc.get(), 1, "Lab_L");  // field 0 stays unnamed
    // In Latin-1 the bytes C9 and E9 are the two cases of one letter, so a locale-aware comparison
    // could wrongly treat them as equal. No fix-up has run here, and patch lookup reads column 0.
    StoreCell(doc.get(), 0, 0, "\xC9t\xE9");
    StoreCell(doc.get(), 1, 0, "Patch");
    EXPECT_EQ(FindFieldColumn(doc.get(), "LAB_L"), 1);
    // A prefix of a field name is not a match; the whole name has to agree.
    EXPECT_EQ(FindFieldColumn(doc.get(), "LAB"), -1);
    EXPECT_EQ(FindPatchRow(doc.get(), "PATCH"), 1);
    EXPECT_EQ(FindPatchRow(doc.get(), "\xE9t\xE9"), -1) << "bytes above 127 are not letters";
    EXPECT_EQ(FindPatchRow(doc.get(), "\xC9T\xE9"), 0);
}

TEST_F(CgatsDocumentTest, ErrorOnNewDocumentNamesEmptyInputAndLineOne)
{
    // The arguments are formatted as in printf, and the result is 0, the same value StoreCell and
    // StoreField give on failure.
    EXPECT_EQ(ReportSyntaxError(doc.get(), "Something %d", 7), 0);
    ASSERT_EQ(errors.Count(), 1u);
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_FATAL);
    EXPECT_EQ(errors.Last(), ": Line 1, Something 7");
    // The error also stays in the document as its current symbol, so it can be seen after the call
    // has returned.
    EXPECT_EQ(doc->symbol, CgatsSymbol::SyntaxError);
}

TEST_F(CgatsDocumentTest, ErrorTextIsCutAndNeverUsedAsFormat)
{
    std::string longText(400, 'x');
    ReportSyntaxError(doc.get(), "%s", longText.c_str());
    // The limit of 255 characters applies to the message alone; the input name and line number in
    // front are not counted.
    EXPECT_EQ(errors.Last(), ": Line 1, " + std::string(255, 'x'));
    errors.Clear();
    // If the finished message were used as a format a second time, its %s and %n would look for
    // arguments that do not exist.
    ReportSyntaxError(doc.get(), "%s", "100%s %n");
    EXPECT_EQ(errors.Last(), ": Line 1, 100%s %n");
}

TEST_F(CgatsDocumentTest, DestroyAcceptsNull)
{
    // There is nothing to compare: the test passes when the call returns.
    tnwCGATSDestroy(nullptr);
}

} // namespace
