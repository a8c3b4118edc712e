// CGATS document model: creation, the arena, property lists, the field-name
// array and cell grid, the fix-up after a load and the error report.
#include "cgats.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace tnw::detail {

// Bytes are compared as unsigned after ASCII upper-casing, so values above 0x7F sort after the
// ASCII ones and must match exactly. The terminator takes part in the comparison: "AB" against
// "abc" reaches 0 against 'C' and yields -1.
int CompareIgnoreCase(const char *a, const char *b)
{
    for (;; a++, b++) {
        int ca = UpperAscii(static_cast<unsigned char>(*a));
        int cb = UpperAscii(static_cast<unsigned char>(*b));
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            return 0;
    }
}

// The length scan stops at max, so src is not read past that many characters and longer text is
// cut without a report. A NULL src gives an empty string.
void CopyText(char *dest, const char *src, size_t max)
{
    size_t n = 0;
    if (src)
        while (n < max && src[n])
            n++;
    std::memcpy(dest, src ? src : "", n);
    dest[n] = '\0';
}

// Leading digits are enough: "12abc" reads as 12, and text with no leading number reads as 0.
// strtol saturates at the limits of long, and the two clamps below bring a wider long into int
// range before the cast.
int IntFromText(const char *text)
{
    if (!text)
        return 0;
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

double DoubleFromText(const char *text)
{
    return text ? std::strtod(text, nullptr) : 0.0;
}

// Unlike DoubleFromText, this tells "no number" from zero: empty text and "abc" give -1, while "0"
// and "-0.5" give 0. Callers rely on the negative result to reject the count.
int CountFromText(const char *text)
{
    if (!text)
        return 0;
    char *end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || std::isnan(value))
        return -1;
    value = std::trunc(value);
    // The limits are tested while the value is still a double, because converting an out-of-range
    // double to int is undefined. Infinity ends here as INT_MAX.
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

CgatsTable *CurrentTable(CgatsDocument *doc)
{
    return &doc->tables[doc->currentTable];
}

// The new table is zeroed, since NULL fieldNames, cells and keyIndex are what trigger their
// allocation on first use. The current table does not change; a caller that wants to work on the
// new one must select it.
void AddTable(CgatsDocument *doc)
{
    // Callers check the table limit; this keeps the array safe regardless.
    if (doc->tableCount >= kMaxTables)
        return;
    CgatsTable *t = &doc->tables[doc->tableCount];
    std::memset(t, 0, sizeof *t);
    doc->tableCount++;
}

// Bump allocation from the newest block. The memory returned is zero-filled, because blocks come
// from calloc and no piece is handed out twice; ArenaString and the pointer arrays depend on that.
// On failure NULL is returned and the document is unchanged.
void *ArenaAlloc(CgatsDocument *doc, size_t size)
{
    if (size > kMaxArenaBytes)
        return nullptr;
    // The size test above keeps this addition from wrapping. A request of 6 bytes takes 8; if 12
    // bytes are already used, an 8-byte pointer alignment moves the start to 16.
    size_t rounded = (size + 3) & ~size_t(3);
    // Sizes are counted in 4-byte units, but property nodes and pointer
    // arrays need pointer alignment on a 64-bit host, so each piece starts
    // on a pointer boundary.
    size_t offset = (doc->blockUsed + (kArenaAlignment - 1)) & ~(kArenaAlignment - 1);

    // The offset is tested first because aligning can push it past the end of the block, and the
    // subtraction would then wrap. Whatever remains of the old block is left unused.
    if (!doc->block || offset > doc->blockCapacity || doc->blockCapacity - offset < rounded) {
        size_t capacity = doc->block ? doc->blockCapacity * 2 : kFirstBlockBytes;
        // A request larger than the doubled size gets a block of its own size, and later doubling
        // continues from there.
        if (capacity < rounded)
            capacity = rounded;
        if (doc->arenaTotal + capacity > kMaxArenaBytes) {
            // Near the cap the doubling gives way to what is left.
            if (doc->arenaTotal + rounded > kMaxArenaBytes)
                return nullptr;
            capacity = kMaxArenaBytes - doc->arenaTotal;
        }
        auto *node = static_cast<CgatsArenaNode *>(std::malloc(sizeof(CgatsArenaNode)));
        if (!node)
            return nullptr;
        // calloc: large grids stay untouched (and unbacked) until cells arrive.
        void *block = std::calloc(1, capacity ? capacity : 4);
        if (!block) {
            std::free(node);
            return nullptr;
        }
        node->block = block;
        node->next = doc->blocks;
        doc->blocks = node;
        doc->block = static_cast<uint8_t *>(block);
        doc->blockCapacity = capacity;
        doc->blockUsed = 0;
        doc->arenaTotal += capacity;
        offset = 0;
    }

    void *p = doc->block + offset;
    doc->blockUsed = offset + rounded;
    return p;
}

// text must not be NULL; callers with an optional value test it first. NULL comes back when the
// arena has no room.
char *ArenaString(CgatsDocument *doc, const char *text)
{
    size_t n = std::strlen(text);
    auto *p = static_cast<char *>(ArenaAlloc(doc, n + 1));
    if (p)
        std::memcpy(p, text, n);  // the terminator comes from the zero fill
    return p;
}

// When nothing matches, last is left at the final node of the list, but an empty list does not
// write it at all, so the caller must initialise it. A key starting with '#' matches nothing and
// walks to the end.
int FindKey(CgatsProperty *first, const char *key, CgatsProperty **last)
{
    bool comment = key[0] == '#';
    for (CgatsProperty *p = first; p; p = p->next) {
        if (last)
            *last = p;
        if (!comment && EqualsIgnoreCase(p->key, key))
            return 1;
    }
    return 0;
}

namespace {

constexpr size_t kFirstKeyIndexSize = 16;

// FNV-1a over the key with ASCII letters upper-cased, matching
// EqualsIgnoreCase.
size_t KeyHash(const char *key)
{
    uint64_t h = 14695981039346656037ull;
    for (const char *c = key; *c; c++) {
        h ^= static_cast<uint64_t>(UpperAscii(static_cast<unsigned char>(*c)));
        h *= 1099511628211ull;
    }
    return static_cast<size_t>(h);
}

// Linear probing from the hashed slot. The size must be a power of two for the mask to work, and a
// slot must be free or the loop would not end. Duplicates are not looked for; AddToList has
// already ruled them out.
void IndexPlace(CgatsProperty **slots, size_t size, CgatsProperty *node)
{
    size_t mask = size - 1;
    size_t i = KeyHash(node->key) & mask;
    while (slots[i])
        i = (i + 1) & mask;
    slots[i] = node;
}

// Adds a node to the table's key index, growing it (in the arena, the old
// slots abandoned) to keep it at most half full. 0 when the arena fails.
int IndexInsert(CgatsDocument *doc, CgatsTable *t, CgatsProperty *node)
{
    // With 16 slots, eight keys fit; the ninth gives 18 > 16 and moves the index to 32 slots. An
    // empty table has size 0, so its first key also passes through here.
    if ((t->keyCount + 1) * 2 > t->keyIndexSize) {
        size_t size = t->keyIndexSize ? t->keyIndexSize * 2 : kFirstKeyIndexSize;
        auto *slots = static_cast<CgatsProperty **>(ArenaAlloc(doc, size * sizeof(CgatsProperty *)));
        if (!slots)
            return 0;
        // Slot positions depend on the mask, so each node is placed afresh instead of the array
        // being copied. The table switches to the new slots only once they are filled.
        for (size_t i = 0; i < t->keyIndexSize; i++)
            if (t->keyIndex[i])
                IndexPlace(slots, size, t->keyIndex[i]);
        t->keyIndex = slots;
        t->keyIndexSize = size;
    }
    IndexPlace(t->keyIndex, t->keyIndexSize, node);
    t->keyCount++;
    return 1;
}

} // namespace

// The probe ends at the first empty slot, which exists because the index is kept at most half
// full. This stays correct only while nodes are never taken out of the index and their keys do not
// change.
CgatsProperty *TableFindKey(const CgatsTable *t, const char *key)
{
    if (key[0] == '#' || !t->keyIndex)
        return nullptr;
    size_t mask = t->keyIndexSize - 1;
    for (size_t i = KeyHash(key) & mask; t->keyIndex[i]; i = (i + 1) & mask)
        if (EqualsIgnoreCase(t->keyIndex[i]->key, key))
            return t->keyIndex[i];
    return nullptr;
}

// An existing key keeps its node and its place in the header, and only the value and style are
// replaced. Comment keys are not found by the lookup, so each one adds a new node and repeated
// comments are all kept in order.
int AddToList(CgatsDocument *doc, CgatsTable *t, const char *key, const char *value, CgatsValueStyle style)
{
    if (CgatsProperty *found = TableFindKey(t, key)) {
        char *copy = nullptr;
        // The copy is made before the node is touched, so running out of memory leaves the old
        // value and style in place.
        if (value && !(copy = ArenaString(doc, value)))
            return ReportSyntaxError(doc, "AddToList: out of memory");
        found->value = copy;
        found->style = style;
        return 1;
    }

    auto *node = static_cast<CgatsProperty *>(ArenaAlloc(doc, sizeof(CgatsProperty)));
    char *keyCopy = node ? ArenaString(doc, key) : nullptr;
    char *valueCopy = nullptr;
    if (keyCopy && value)
        valueCopy = ArenaString(doc, value);
    if (!node || !keyCopy || (value && !valueCopy))
        return ReportSyntaxError(doc, "AddToList: out of memory");
    // The node is completed and indexed before it is linked. If the index cannot grow, the node is
    // in neither the index nor the list, and the two stay in agreement.
    node->key = keyCopy;
    node->value = valueCopy;
    node->style = style;
    node->next = nullptr;
    // Keys beginning with "#" (comments) never match, so need no index.
    if (keyCopy[0] != '#' && !IndexInsert(doc, t, node))
        return ReportSyntaxError(doc, "AddToList: out of memory");

    if (t->headerTail)
        t->headerTail->next = node;
    else
        t->header = node;
    t->headerTail = node;
    return 1;
}

// NULL means either that the key is absent or that it has no value; CountFromText turns both into
// 0.
static const char *PropertyValue(CgatsTable *t, const char *key)
{
    CgatsProperty *p = TableFindKey(t, key);
    return p ? p->value : nullptr;
}

// Does nothing once the array exists, so a later change to NUMBER_OF_FIELDS does not resize it. A
// bad count is reported, which sets the current symbol to SyntaxError, yet the array is still
// allocated with the default count.
void AllocateDataFormat(CgatsDocument *doc)
{
    CgatsTable *t = CurrentTable(doc);
    if (t->fieldNames)
        return;

    // What no sheet could mean (below 1, not a number, beyond the field
    // cap) falls back to the default count.
    int wanted = CountFromText(PropertyValue(t, "NUMBER_OF_FIELDS"));
    if (wanted < 1 || wanted > kMaxFields) {
        ReportSyntaxError(doc, "AllocateDataFormat: Unknown NUMBER_OF_FIELDS");
        wanted = kDefaultFieldCount;
    }
    t->fieldCount = wanted;

    // The extra entry is the spare: with 3 fields there are 4 entries, and StoreField accepts
    // indexes 0 to 3.
    size_t entries = static_cast<size_t>(t->fieldCount) + 1;
    t->fieldNames = static_cast<char **>(ArenaAlloc(doc, entries * sizeof(char *)));
    if (!t->fieldNames) {
        ReportSyntaxError(doc, "AllocateDataFormat: Unable to allocate dataFormat array");
        return;
    }
    t->fieldNameCapacity = entries;
}

// Both counts are read from the header again, replacing the fieldCount that AllocateDataFormat may
// have set. On failure cells stays NULL, which is how StoreCell learns of it.
void AllocateDataSet(CgatsDocument *doc)
{
    CgatsTable *t = CurrentTable(doc);
    if (t->cells)
        return;

    t->fieldCount = CountFromText(PropertyValue(t, "NUMBER_OF_FIELDS"));
    t->patchCount = CountFromText(PropertyValue(t, "NUMBER_OF_SETS"));

    // (fields + 1) * (patches + 1) in size_t; each factor is at most 2^31,
    // so the product is checked against the cap by division first.
    char **cells = nullptr;
    size_t entries = 0;
    if (t->fieldCount >= 0 && t->patchCount >= 0) {
        size_t rows = static_cast<size_t>(t->patchCount) + 1;
        size_t columns = static_cast<size_t>(t->fieldCount) + 1;
        // 3 fields and 2 sets need 4 * 3 = 12 entries. Dividing the cap by the rows avoids forming
        // a product that could overflow. Missing counts read as 0 and still give a grid of one
        // entry.
        if (columns <= kMaxGridEntries / rows) {
            entries = rows * columns;
            cells = static_cast<char **>(ArenaAlloc(doc, entries * sizeof(char *)));
        }
    }
    if (!cells) {
        ReportSyntaxError(doc, "AllocateDataSet: Unable to allocate data array");
        return;
    }
    t->cells = cells;
    t->cellCapacity = entries;
    t->allocatedPatches = t->patchCount;
}

int StoreField(CgatsDocument *doc, int index, const char *name)
{
    CgatsTable *t = CurrentTable(doc);
    if (!t->fieldNames)
        AllocateDataFormat(doc);

    // An index equal to fieldCount passes and lands in the spare entry; readers that stop at
    // fieldCount do not see it.
    if (index > t->fieldCount)
        return ReportSyntaxError(doc, "More than NUMBER_OF_FIELDS fields.");
    if (index < 0 || !t->fieldNames)
        return 0;
    // The count may have grown past the array since it was allocated.
    if (static_cast<size_t>(index) >= t->fieldNameCapacity)
        return ReportSyntaxError(doc, "More than NUMBER_OF_FIELDS fields.");

    char *copy = ArenaString(doc, name);
    if (!copy)
        return ReportSyntaxError(doc, "AddToList: out of memory");
    t->fieldNames[index] = copy;
    return 1;
}

// The grid entry of (patch, field), or SIZE_MAX when it lies outside the
// grid as allocated.
static size_t CellIndex(const CgatsTable *t, int patch, int field)
{
    if (!t->cells || patch < 0 || field < 0 || t->fieldCount < 0)
        return SIZE_MAX;
    // The stride is the present fieldCount, not the one at allocation, so a changed count moves
    // where each cell is found. The capacity test then keeps the index inside the array whatever
    // the counts have become.
    size_t index = static_cast<size_t>(patch) * static_cast<size_t>(t->fieldCount) +
                   static_cast<size_t>(field);
    return index < t->cellCapacity ? index : SIZE_MAX;
}

int StoreCell(CgatsDocument *doc, int patch, int field, const char *text)
{
    CgatsTable *t = CurrentTable(doc);
    if (!t->cells) {
        AllocateDataSet(doc);
        if (!t->cells)
            return 0;
    }

    // Equality is let through for both patch and field, which reaches the spare row and column.
    // With 3 fields and 2 patches the highest index is 2 * 3 + 3 = 9, within the 12 entries.
    if (patch > t->patchCount || patch < 0)
        return ReportSyntaxError(doc, "Patch %d out of range, there are %d patches", patch, t->patchCount);
    if (field > t->fieldCount || field < 0)
        return ReportSyntaxError(doc, "Sample %d out of range, there are %d samples", field, t->fieldCount);

    size_t index = CellIndex(t, patch, field);
    // The column count at allocation is recovered from the capacity: 12 entries over 2 + 1 rows is
    // 4 columns, less the spare gives 3. The message thus names the limit the grid really has.
    if (index == SIZE_MAX) {
        // Only after NUMBER_OF_FIELDS grew beyond the grid's allocation.
        int allocatedFields = static_cast<int>(t->cellCapacity / (static_cast<size_t>(t->allocatedPatches) + 1)) - 1;
        return ReportSyntaxError(doc, "Sample %d out of range, there are %d samples", field, allocatedFields);
    }

    char *copy = ArenaString(doc, text);
    if (!copy)
        return ReportSyntaxError(doc, "AddToList: out of memory");
    t->cells[index] = copy;
    return 1;
}

// Stricter than StoreCell: the spare row and column are refused here. NULL stands both for a
// position out of range and for a cell that was not stored.
char *CellAt(CgatsDocument *doc, int patch, int field)
{
    CgatsTable *t = CurrentTable(doc);
    if (patch < 0 || patch >= t->patchCount || field < 0 || field >= t->fieldCount)
        return nullptr;
    size_t index = CellIndex(t, patch, field);
    return index == SIZE_MAX ? nullptr : t->cells[index];
}

// The name of field `index`, or NULL when unnamed or beyond the array.
static const char *FieldName(const CgatsTable *t, int index)
{
    if (!t->fieldNames || index < 0 || static_cast<size_t>(index) >= t->fieldNameCapacity)
        return nullptr;
    return t->fieldNames[index];
}

// With duplicate names the lowest column wins. The capacity check ends the loop early when
// fieldCount has grown beyond the name array, since no further index could hold a name.
int FindFieldColumn(CgatsDocument *doc, const char *name)
{
    CgatsTable *t = CurrentTable(doc);
    for (int i = 0; i < t->fieldCount; i++) {
        if (static_cast<size_t>(i) >= t->fieldNameCapacity)
            break;
        const char *field = FieldName(t, i);
        if (field && EqualsIgnoreCase(field, name))
            return i;
    }
    return -1;
}

// Rows are matched on sampleIdColumn, which is 0 unless FixUpAfterLoad found a SAMPLE_ID field, so
// a sheet without one is searched by its first column. The first matching row is returned.
int FindPatchRow(CgatsDocument *doc, const char *name)
{
    CgatsTable *t = CurrentTable(doc);
    for (int p = 0; p < t->patchCount; p++) {
        const char *cell = CellAt(doc, p, t->sampleIdColumn);
        if (cell && EqualsIgnoreCase(cell, name))
            return p;
    }
    return -1;
}

// Rewrites label cells that name a property of some table as
// "<cell> <table> <value>", the form table selection by label reads.
static void RewriteLabelColumn(CgatsDocument *doc, int column)
{
    CgatsTable *t = CurrentTable(doc);
    for (int k = 0; k < t->patchCount; k++) {
        // The loaded text is kept for the whole inner loop, so later tables are compared with the
        // original label and not with a rewritten one. If several tables have the key, the last of
        // them decides the cell.
        char *loaded = CellAt(doc, k, column);
        if (!loaded)
            continue;
        for (int m = 0; m < doc->tableCount; m++) {
            CgatsProperty *match = TableFindKey(&doc->tables[m], loaded);
            if (!match)
                continue;
            char text[kCellTextMax + 1];
            // A cell "GRID" matching a property GRID of value 5 in table 2, counted from 0,
            // becomes "GRID 2 5". Text beyond kCellTextMax characters is cut.
            std::snprintf(text, sizeof text, "%s %d %s", loaded, m, match->value ? match->value : "");
            char *copy = ArenaString(doc, text);
            size_t index = CellIndex(t, k, column);
            if (copy && index != SIZE_MAX)
                t->cells[index] = copy;
        }
    }
}

// CurrentTable and CellAt work on the selected table, so the loop moves currentTable and restores
// it at the end. It must run after all tables are read, because label cells may name properties of
// later tables.
void FixUpAfterLoad(CgatsDocument *doc)
{
    int saved = doc->currentTable;
    for (int i = 0; i < doc->tableCount; i++) {
        doc->currentTable = i;
        CgatsTable *t = CurrentTable(doc);
        t->sampleIdColumn = 0;
        if (t->fieldCount > 0 && !t->fieldNames)
            continue;

        for (int j = 0; j < t->fieldCount; j++) {
            if (static_cast<size_t>(j) >= t->fieldNameCapacity)
                break;
            const char *name = FieldName(t, j);
            if (!name)
                continue;
            if (EqualsIgnoreCase(name, "SAMPLE_ID")) {
                // The loop goes on after a match, so with repeated SAMPLE_ID fields the last one
                // becomes the lookup column.
                t->sampleIdColumn = j;
                for (int k = 0; k < t->patchCount; k++) {
                    char *cell = CellAt(doc, k, j);
                    if (cell && std::strlen(cell) > static_cast<size_t>(kCellTextMax))
                        cell[kCellTextMax] = '\0';  // the cell is this table's own copy
                }
            } else if (EqualsIgnoreCase(name, "LABEL") || name[0] == '$') {
                RewriteLabelColumn(doc, j);
            }
        }
    }
    doc->currentTable = saved;
}

// Returns 0 so that a caller can report and fail in a single return statement. The symbol is set
// before the report goes out.
int ReportComposed(CgatsDocument *doc, const char *message)
{
    const CgatsIncludeFrame *frame = doc->frames[doc->depth];
    char composed[kComposedMessageMax + 1];
    std::snprintf(composed, sizeof composed, "%s: Line %d, %s", frame ? frame->name : "", doc->line, message);

    doc->symbol = CgatsSymbol::SyntaxError;
    tnwReportError(TNW_SEV_FATAL, "%s", composed);
    return 0;
}

// Leaves the current symbol alone, which is what separates it from ReportComposed.
void ReportWarning(CgatsDocument *doc, const char *message)
{
    const CgatsIncludeFrame *frame = doc->frames[doc->depth];
    char composed[kComposedMessageMax + 1];
    std::snprintf(composed, sizeof composed, "%s: Line %d, %s", frame ? frame->name : "", doc->line, message);
    tnwReportError(TNW_SEV_WARNING, "%s", composed);
}

// The message is cut to kMessageMax characters before the input name and line are added, so a long
// argument cannot crowd them out.
int ReportSyntaxError(CgatsDocument *doc, const char *format, ...)
{
    char message[kMessageMax + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    return ReportComposed(doc, message);
}

void FormatNumber(CgatsDocument *doc, char *dest, size_t size, double value)
{
    // The format is checked to hold exactly one floating-point conversion
    // whenever it is set (tnwCGATSSetNumberFormat).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(dest, size, doc->numberFormat, value);
#pragma GCC diagnostic pop
}

} // namespace tnw::detail

using namespace tnw::detail;

// calloc leaves the arena, the frame pointers and the counts at zero, the state ArenaAlloc and
// AddTable start from. Table 0 exists from the outset, so CurrentTable is valid at once.
CgatsDocument *tnwCGATSCreate()
{
    auto *doc = static_cast<CgatsDocument *>(std::calloc(1, sizeof(CgatsDocument)));
    if (!doc)
        return nullptr;

    AddTable(doc);
    doc->currentTable = 0;
    doc->symbol = CgatsSymbol::None;
    doc->ch = ' ';
    doc->line = 1;
    doc->depth = 0;

    doc->frames[0] = static_cast<CgatsIncludeFrame *>(ArenaAlloc(doc, sizeof(CgatsIncludeFrame)));
    if (!doc->frames[0]) {
        // Destroy copes with a half-built document: the block list is empty and inputCopy is NULL
        // at this point.
        tnwCGATSDestroy(doc);
        return nullptr;
    }
    doc->frames[0]->fullName = "";
    CopyText(doc->numberFormat, kDefaultNumberFormat, kNumberFormatMax);
    CopyText(doc->fileType, kDefaultFileType, kFileTypeMax);
    return doc;
}

void tnwCGATSDestroy(CgatsDocument *doc)
{
    if (!doc)
        return;
    // Inputs are closed first because the include frames that hold the streams live in the arena
    // blocks released below.
    CloseAllInputs(doc);
    for (CgatsArenaNode *node = doc->blocks; node;) {
        // The link is read before its node is freed. The nodes come from malloc, not from the
        // arena, so each needs its own free beside its block.
        CgatsArenaNode *next = node->next;
        std::free(node->block);
        std::free(node);
        node = next;
    }
    std::free(doc->inputCopy);
    std::free(doc);
}
