// CGATS access functions: tables, header properties and comments, fields
// and cells by index or by name, and their numeric forms.
#include "cgats.h"

#include <climits>
#include <cstdlib>
#include <cstring>

using namespace tnw::detail;

namespace {

// Value text of `key` in the current table's header, or NULL.
CgatsProperty *FindProperty(CgatsDocument *doc, const char *key)
{
    return TableFindKey(CurrentTable(doc), key);
}

// A number format may hold literal text and "%%", and exactly one
// conversion of a double: flags, width, precision and one of e E f g G.
// Anything else would hand printf arguments it was never given.
bool IsNumberFormat(const char *format)
{
    // The accepted format is later copied under this same limit, so a longer one could not be kept
    // whole.
    if (std::strlen(format) > static_cast<size_t>(kNumberFormatMax))
        return false;
    // In "%5.2f%%" the first percent sign takes width 5, precision 2 and f and counts as one
    // conversion, and the pair after it is skipped as literal text. "%d" fails on its letter, and
    // "%*f" fails because the star is neither flag nor digit.
    int conversions = 0;
    for (const char *c = format; *c; c++) {
        if (*c != '%')
            continue;
        c++;
        if (*c == '%')
            continue;
        while (*c && std::strchr("-+ #0", *c))
            c++;
        while (IsAsciiDigit(*c))
            c++;
        if (*c == '.') {
            c++;
            while (IsAsciiDigit(*c))
                c++;
        }
        // The test for the terminator is needed because strchr also finds the terminating zero.
        // Without it a format ending in "%" would count as a conversion and the loop would step
        // past the end of the string.
        if (!*c || !std::strchr("eEfgG", *c))
            return false;
        conversions++;
    }
    return conversions == 1;
}

// One whitespace-delimited word of at most `max` characters; false when
// there is none or it is longer.
bool ReadLabelWord(const char **text, char *dest, size_t max)
{
    const char *c = *text;
    while (*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\f' || *c == '\v')
        c++;
    size_t n = 0;
    while (*c && !(*c == ' ' || *c == '\t' || *c == '\n' || *c == '\r' || *c == '\f' || *c == '\v')) {
        // On this return the caller's position is unchanged and dest has no terminator, so dest
        // must not be used. On success up to max characters plus the terminator are written, so
        // dest needs max + 1 bytes.
        if (n >= max)
            return false;
        dest[n++] = *c++;
    }
    dest[n] = '\0';
    *text = c;
    return n > 0;
}

} // namespace

// Table 0's type is the document's first line; a further table has its
// own only when its text began with one.
const char *tnwCGATSGetFileType(CgatsDocument *doc)
{
    const CgatsTable *t = CurrentTable(doc);
    return doc->currentTable > 0 && t->type ? t->type : doc->fileType;
}

int tnwCGATSSetFileType(CgatsDocument *doc, const char *type)
{
    if (doc->currentTable == 0) {
        CopyText(doc->fileType, type, kSetFileTypeMax);
        return 1;
    }
    char text[kSetFileTypeMax + 1];
    CopyText(text, type, kSetFileTypeMax);
    char *copy = ArenaString(doc, text);
    if (!copy)
        return ReportSyntaxError(doc, "AddToList: out of memory");
    CurrentTable(doc)->type = copy;
    return 1;
}

int tnwCGATSCountTables(CgatsDocument *doc) { return doc->tableCount; }

// Selects an existing table, or adds one when n is exactly the current count. With three tables, 0
// to 2 select, 3 adds a fourth if kMaxTables allows, and 4 is an error that leaves the selection
// as it was.
int tnwCGATSSelectTable(CgatsDocument *doc, int n)
{
    if (n >= 0 && n < doc->tableCount) {
        doc->currentTable = n;
        return n;
    }
    if (n == doc->tableCount && n < kMaxTables) {
        AddTable(doc);
        doc->currentTable = n;
        return n;
    }
    ReportSyntaxError(doc, "Table %d is out of sequence", n);
    return -1;
}

// Follows a label cell of the current table to the table it names and makes that one current. A
// missing cell, a malformed label or a wrong type returns -1 before the selection changes.
int tnwCGATSSelectTableByLabel(CgatsDocument *doc, const char *patch, const char *field, const char *expectedType)
{
    if (!field || !*field)
        field = "LABEL";
    const char *text = tnwCGATSGetValue(doc, patch, field);
    if (!text)
        return -1;

    // "<word> <table> <type>", as the fix-up writes label cells, read the
    // way "%s %d %s" reads: the number ends at its last digit.
    char label[kCellTextMax + 1];
    char type[kCellTextMax + 1];
    // For "Patches 2 CGATS.17" the steps below read the word "Patches", the number 2 and the type
    // "CGATS.17". The first word is read only to get past it.
    const char *c = text;
    if (!ReadLabelWord(&c, label, kCellTextMax))
        return -1;
    char *end = nullptr;
    long table = std::strtol(c, &end, 10);
    // strtol leaves end at c when it finds no digits, which tells a missing number from a real 0.
    if (end == c)
        return -1;
    c = end;
    if (!ReadLabelWord(&c, type, kCellTextMax))
        return -1;
    // long may be wider than int. Where it has 64 bits, 5000000000 would otherwise narrow to
    // 705032704; here it becomes INT_MAX.
    if (table > INT_MAX || table < INT_MIN)
        table = table > 0 ? INT_MAX : INT_MIN;

    // A null or empty expectedType accepts any type.
    if (expectedType && *expectedType && !EqualsIgnoreCase(type, expectedType))
        return -1;
    return tnwCGATSSelectTable(doc, static_cast<int>(table));
}

// Null restores the default format. A rejected format is reported and the one in use stays.
int tnwCGATSSetNumberFormat(CgatsDocument *doc, const char *format)
{
    if (!format) {
        CopyText(doc->numberFormat, kDefaultNumberFormat, kNumberFormatMax);
        return 1;
    }
    if (!IsNumberFormat(format))
        return ReportSyntaxError(doc, "Invalid number format");
    CopyText(doc->numberFormat, format, kNumberFormatMax);
    return 1;
}

// The result points at the value stored in the document, not at a copy, and is null when the key
// is absent.
const char *tnwCGATSPropertyText(CgatsDocument *doc, const char *key)
{
    CgatsProperty *p = FindProperty(doc, key);
    return p ? p->value : nullptr;
}

double tnwCGATSPropertyNumber(CgatsDocument *doc, const char *key)
{
    return DoubleFromText(tnwCGATSPropertyText(doc, key));
}

// Counts the header entries, then fills an array of that size. The array comes from the document's
// arena and its entries are the stored keys, so the caller must not free either.
int tnwCGATSListProperties(CgatsDocument *doc, const char ***keys)
{
    int count = 0;
    for (CgatsProperty *p = CurrentTable(doc)->header; p; p = p->next)
        count++;
    auto *list = static_cast<const char **>(ArenaAlloc(doc, static_cast<size_t>(count) * sizeof(char *)));
    if (!list) {
        *keys = nullptr;
        return 0;
    }
    int i = 0;
    for (CgatsProperty *p = CurrentTable(doc)->header; p; p = p->next)
        list[i++] = p->key;
    *keys = list;
    return count;
}

int tnwCGATSSetPropertyRaw(CgatsDocument *doc, const char *key, const char *value)
{
    return AddToList(doc, CurrentTable(doc), key, value, CgatsValueStyle::Plain);
}

int tnwCGATSSetPropertyText(CgatsDocument *doc, const char *key, const char *text)
{
    if (!text || !*text)
        return 0;
    return AddToList(doc, CurrentTable(doc), key, text, CgatsValueStyle::Quoted);
}

// The text kept is decimal, so 255 is stored as "255"; only the Hex style marks it as a
// hexadecimal value.
int tnwCGATSSetPropertyInHex(CgatsDocument *doc, const char *key, int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return AddToList(doc, CurrentTable(doc), key, text, CgatsValueStyle::Hex);
}

int tnwCGATSSetPropertyNumber(CgatsDocument *doc, const char *key, double value)
{
    char text[kPropertyNumberMax + 1];
    FormatNumber(doc, text, sizeof text, value);
    return AddToList(doc, CurrentTable(doc), key, text, CgatsValueStyle::Plain);
}

// Comments go into the same list as the header properties, under kCommentKey.
int tnwCGATSAddComment(CgatsDocument *doc, const char *text)
{
    if (!text || !*text)
        return 0;
    return AddToList(doc, CurrentTable(doc), kCommentKey, text, CgatsValueStyle::Plain);
}

// Hands out the table's own name array. If there is none, names receives null while the declared
// field count is still returned, so callers need to test the pointer before looping.
int tnwCGATSListFields(CgatsDocument *doc, char ***names)
{
    CgatsTable *t = CurrentTable(doc);
    if (names)
        *names = t->fieldNames;
    if (!t->fieldNames)
        return t->fieldCount;
    // Never more entries than the array was allocated with.
    if (t->fieldCount > 0 && static_cast<size_t>(t->fieldCount) > t->fieldNameCapacity)
        return static_cast<int>(t->fieldNameCapacity);
    return t->fieldCount;
}

int tnwCGATSSetField(CgatsDocument *doc, int index, const char *name)
{
    return StoreField(doc, index, name);
}

int tnwCGATSFindField(CgatsDocument *doc, const char *name) { return FindFieldColumn(doc, name); }

int tnwCGATSCountPatches(CgatsDocument *doc)
{
    if (!doc)
        return 0;
    const CgatsTable *t = CurrentTable(doc);
    if (!t->cells || t->patchCount <= 0)
        return 0;
    // Bounded by the grid as allocated, so a caller's loop over the patches
    // stays inside it: a field count raised since then (names set after the
    // first cell) is a longer row stride, and fewer whole rows fit.
    int rows = t->patchCount < t->allocatedPatches ? t->patchCount : t->allocatedPatches;
    if (t->fieldCount > 0) {
        // A grid of 100 cells allocated for 5 fields holds 20 rows; if the field count has since
        // become 8, only 100 / 8 = 12 whole rows fit. The check above keeps a zero field count out
        // of the division.
        size_t whole = t->cellCapacity / static_cast<size_t>(t->fieldCount);
        if (whole < static_cast<size_t>(rows))
            rows = static_cast<int>(whole);
    }
    return rows;
}

const char *tnwCGATSGetCell(CgatsDocument *doc, int patch, int field) { return CellAt(doc, patch, field); }

double tnwCGATSGetCellNumber(CgatsDocument *doc, int patch, int field)
{
    return DoubleFromText(CellAt(doc, patch, field));
}

int tnwCGATSSetCell(CgatsDocument *doc, int patch, int field, const char *text)
{
    return StoreCell(doc, patch, field, text);
}

// The number is stored as text, so reading it back gives only the precision the formatting kept.
int tnwCGATSSetCellNumber(CgatsDocument *doc, int patch, int field, double value)
{
    char text[kTokenTextMax + 1];
    FormatNumber(doc, text, sizeof text, value);
    return StoreCell(doc, patch, field, text);
}

// Resolves the field to a column and the patch to a row in the current table; null means that
// either is unknown or that the cell has no text.
const char *tnwCGATSGetValue(CgatsDocument *doc, const char *patch, const char *field)
{
    int column = FindFieldColumn(doc, field);
    if (column < 0)
        return nullptr;
    int row = FindPatchRow(doc, patch);
    if (row < 0)
        return nullptr;
    return CellAt(doc, row, column);
}

double tnwCGATSGetValueNumber(CgatsDocument *doc, const char *patch, const char *field)
{
    return DoubleFromText(tnwCGATSGetValue(doc, patch, field));
}

// Writes a cell by name. The field must already exist, and for fields other than SAMPLE_ID the
// patch must too, so a row's identifier has to be set before its other values.
int tnwCGATSSetValue(CgatsDocument *doc, const char *patch, const char *field, const char *text)
{
    int column = FindFieldColumn(doc, field);
    if (column < 0)
        return 0;

    CgatsTable *t = CurrentTable(doc);
    // The first write to a table without patches allocates its storage, which has to happen before
    // the row searches below.
    if (t->patchCount == 0) {
        AllocateDataFormat(doc);
        AllocateDataSet(doc);
        FixUpAfterLoad(doc);
    }

    // Setting an identifier claims the first row that has none: if rows 0 and 1 are named and row
    // 2 is empty, text goes into row 2. The patch argument is not looked up here and appears only
    // in the error raised when no row is free.
    if (EqualsIgnoreCase(field, "SAMPLE_ID")) {
        for (int p = 0; p < t->patchCount; p++)
            if (!CellAt(doc, p, t->sampleIdColumn))
                return StoreCell(doc, p, t->sampleIdColumn, text);
        return ReportSyntaxError(doc, "Couldn't add more patches '%s'\n", patch);
    }

    int row = FindPatchRow(doc, patch);
    if (row < 0)
        return 0;
    return StoreCell(doc, row, column, text);
}

// Formats into a local buffer and leaves the lookup, allocation and identifier rules to
// tnwCGATSSetValue.
int tnwCGATSSetValueNumber(CgatsDocument *doc, const char *patch, const char *field, double value)
{
    char text[kTokenTextMax + 1];
    FormatNumber(doc, text, sizeof text, value);
    return tnwCGATSSetValue(doc, patch, field, text);
}

// Without a buffer the result is the document's own text. With one, the text is copied and the
// buffer returned, so it needs room for kCellTextMax characters and a terminator. An empty cell
// returns null and leaves the buffer untouched.
const char *tnwCGATSPatchSampleId(CgatsDocument *doc, int patch, char *buffer)
{
    CgatsTable *t = CurrentTable(doc);
    const char *cell = CellAt(doc, patch, t->sampleIdColumn);
    if (!cell)
        return nullptr;
    if (!buffer)
        return cell;
    CopyText(buffer, cell, kCellTextMax);
    return buffer;
}
