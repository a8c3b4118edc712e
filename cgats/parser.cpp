// CGATS parser and the two loaders, from a file and from a memory block.
#include "cgats.h"

#include <cstdlib>
#include <cstring>

namespace tnw::detail {

namespace {

void SkipEndOfLines(CgatsDocument *doc)
{
    while (doc->symbol == CgatsSymbol::EndOfLine)
        NextSymbol(doc);
}

void SkipSymbol(CgatsDocument *doc, CgatsSymbol symbol)
{
    if (doc->symbol == symbol && doc->symbol != CgatsSymbol::EndOfFile)
        NextSymbol(doc);
}

int ExpectEndOfLine(CgatsDocument *doc)
{
    if (doc->symbol != CgatsSymbol::EndOfLine)
        return ReportSyntaxError(doc, "Expected separator");
    SkipEndOfLines(doc);
    return 1;
}

// The first line, character by character: blanks skipped, then up to a tab,
// a line end or the end of input, none of them consumed.
void ReadFileType(CgatsDocument *doc)
{
    while (IsBlankChar(doc->ch))
        ReadChar(doc);
    size_t n = 0;
    // A NUL stops it too, for the first symbol to report.
    while (doc->ch != '\t' && doc->ch != '\r' && doc->ch != '\n' && doc->ch != 0 && doc->ch != kEndOfInputChar) {
        if (n < static_cast<size_t>(kFileTypeMax))
            doc->fileType[n++] = static_cast<char>(doc->ch);
        ReadChar(doc);
    }
    doc->fileType[n] = '\0';
}

// A header entry; at the start of a further table a word alone on its line
// is that table's type line instead (no key stands without a value).
int ParseHeaderProperty(CgatsDocument *doc, bool tableStart)
{
    char key[kIdentMax + 1];
    char value[kTokenTextMax + 1];
    CopyText(key, doc->ident, kIdentMax);
    NextSymbol(doc);
    if (tableStart && (doc->symbol == CgatsSymbol::EndOfLine || doc->symbol == CgatsSymbol::EndOfFile)) {
        CgatsTable *t = CurrentTable(doc);
        if (!(t->type = ArenaString(doc, key)))
            return ReportSyntaxError(doc, "AddToList: out of memory");
        SkipEndOfLines(doc);
        return 1;
    }
    if (!TokenText(doc, value, "Property data expected"))
        return 0;
    CgatsValueStyle style = doc->symbol == CgatsSymbol::String ? CgatsValueStyle::Quoted : CgatsValueStyle::Plain;
    if (!AddToList(doc, CurrentTable(doc), key, value, style))
        return 0;
    NextSymbol(doc);
    SkipEndOfLines(doc);
    return 1;
}

int ParseKeyword(CgatsDocument *doc)
{
    char name[kTokenTextMax + 1];
    NextSymbol(doc);
    if (!TokenText(doc, name, "Keyword expected"))
        return 0;
    // Any word may start a header entry, so the declaration changes nothing.
    NextSymbol(doc);
    SkipEndOfLines(doc);
    return 1;
}

int ParseDataFormat(CgatsDocument *doc)
{
    NextSymbol(doc);
    ExpectEndOfLine(doc);  // a failure leaves SyntaxError, which ends the loop below

    int i = 0;
    while (doc->symbol == CgatsSymbol::Ident) {
        if (!StoreField(doc, i, doc->ident))
            return 0;
        i++;
        NextSymbol(doc);
        SkipEndOfLines(doc);
    }
    if (doc->symbol != CgatsSymbol::EndDataFormat && doc->symbol != CgatsSymbol::EndOfLine &&
        doc->symbol != CgatsSymbol::EndOfFile && doc->symbol != CgatsSymbol::SyntaxError)
        return ReportSyntaxError(doc, "Sample type expected");

    SkipEndOfLines(doc);
    SkipSymbol(doc, CgatsSymbol::EndDataFormat);
    SkipEndOfLines(doc);

    CgatsTable *t = CurrentTable(doc);
    if (t->fieldCount != i)
        ReportSyntaxError(doc, "Count mismatch. NUMBER_OF_FIELDS was %d, found %d\n", t->fieldCount, i);
    return 1;
}

int ParseData(CgatsDocument *doc)
{
    NextSymbol(doc);
    ExpectEndOfLine(doc);  // on failure "Sample data expected" follows below

    int setsFound = 1;  // an empty data section counts as one set
    if (doc->symbol != CgatsSymbol::EndData && doc->symbol != CgatsSymbol::EndOfFile &&
        doc->symbol != CgatsSymbol::SyntaxError) {
        // Without a field count the cells have no rows to go to.
        CgatsTable *table = CurrentTable(doc);
        if (!table->cells) {
            CgatsProperty *fields = TableFindKey(table, "NUMBER_OF_FIELDS");
            if (!fields || CountFromText(fields->value) == 0)
                return ReportSyntaxError(doc, "NUMBER_OF_FIELDS expected before the data");
        }
        int p = 0;
        int f = 0;
        char cell[kTokenTextMax + 1];
        for (;;) {
            // Line ends mean nothing here: cells fill the rows by the field
            // count, which the first cell's grid fixes (so the first cell is
            // in row 0 even without a data format).
            if (table->cells && f >= table->fieldCount) {
                p++;
                f = 0;
            }
            if (!TokenText(doc, cell, "Sample data expected"))
                return 0;
            if (!StoreCell(doc, p, f, cell))
                return 0;
            NextSymbol(doc);
            SkipEndOfLines(doc);
            if (doc->symbol == CgatsSymbol::EndData || doc->symbol == CgatsSymbol::EndOfFile) {
                setsFound = p + 1;
                break;
            }
            f++;
        }
    }

    SkipEndOfLines(doc);
    SkipSymbol(doc, CgatsSymbol::EndData);
    SkipEndOfLines(doc);

    CgatsTable *t = CurrentTable(doc);
    if (t->patchCount != setsFound)
        return ReportSyntaxError(doc, "Count mismatch. NUMBER_OF_SETS was %d, found %d\n", t->patchCount, setsFound);

    // A data section ends a table; anything after it starts the next one.
    if (doc->symbol == CgatsSymbol::EndOfFile || doc->symbol == CgatsSymbol::SyntaxError)
        return 1;
    if (doc->tableCount >= kMaxTables)
        return ReportSyntaxError(doc, "Table %d is out of sequence", doc->tableCount);
    AddTable(doc);
    doc->currentTable = doc->tableCount - 1;
    return 1;
}

// Parser.
int ParseDocument(CgatsDocument *doc)
{
    ReadFileType(doc);
    NextSymbol(doc);
    SkipEndOfLines(doc);

    bool tableStart = false;  // just after a data section that began a table
    for (;;) {
        int ok = 1;
        int tables = doc->tableCount;
        bool wasStart = tableStart;
        tableStart = false;
        switch (doc->symbol) {
        case CgatsSymbol::EndOfFile:
            return 1;
        case CgatsSymbol::SyntaxError:
            return 0;
        case CgatsSymbol::EndOfLine:
            SkipEndOfLines(doc);
            tableStart = wasStart;
            break;
        case CgatsSymbol::Ident:
            ok = ParseHeaderProperty(doc, wasStart);
            break;
        case CgatsSymbol::Keyword:
            ok = ParseKeyword(doc);
            break;
        case CgatsSymbol::BeginDataFormat:
            ok = ParseDataFormat(doc);
            break;
        case CgatsSymbol::BeginData:
            ok = ParseData(doc);
            tableStart = doc->tableCount > tables;
            break;
        default:
            ok = ReportSyntaxError(doc, "expected keyword or identifier");
            break;
        }
        if (!ok)
            return 0;
    }
}

} // namespace

// The file-type line decides, as the reader takes it: blanks skipped, then
// the type up to a tab, a line feed or a carriage return, which must come
// within the bytes looked at, with no other control character and no byte
// above 0x7F before it; the block's first byte is never looked at. However
// short the block, a first line that ends is text: the writer's smallest
// sheet is "CGATS.17" and a line feed.
int LooksLikeText(const uint8_t *bytes, size_t count)
{
    if (!bytes)
        return 0;
    size_t n = count < kLooksLikeTextBytes ? count : kLooksLikeTextBytes;
    size_t i = 0;
    while (i < n && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r'))
        i++;
    for (; i < n; i++) {
        uint8_t c = bytes[i];
        if (c == '\t' || c == '\n' || c == '\r')
            return 1;
        if (i > 0 && (c < 0x20 || c >= 0x80))
            return 0;
    }
    return 0;
}

bool FileTypeReadsBack(const char *type)
{
    // Leading blanks are skipped by the reader, a tab or line end ends the
    // line, and the line must pass LooksLikeText with its line feed.
    size_t n = std::strlen(type);
    if (n >= kLooksLikeTextBytes || (n > 0 && IsBlankChar(static_cast<unsigned char>(type[0]))))
        return false;
    for (size_t i = 0; i < n; i++) {
        auto c = static_cast<unsigned char>(type[i]);
        if (c == '\t' || c == '\n' || c == '\r')
            return false;
        if (i > 0 && (c < 0x20 || c >= 0x80))
            return false;
    }
    return true;
}

} // namespace tnw::detail

using namespace tnw::detail;

CgatsDocument *tnwCGATSLoadFile(const char *fileName)
{
    std::FILE *probe = std::fopen(fileName, "r");
    if (!probe) {
        tnwReportError(TNW_SEV_FATAL, "File '%s' not found", fileName);
        return nullptr;
    }
    uint8_t head[kLooksLikeTextBytes];
    size_t got = std::fread(head, 1, sizeof head, probe);
    std::fclose(probe);
    if (!LooksLikeText(head, got))
        return nullptr;

    CgatsDocument *doc = tnwCGATSCreate();
    if (!doc)
        return nullptr;

    CgatsIncludeFrame *frame = doc->frames[0];
    const char *fullName = ArenaString(doc, fileName);
    frame->stream = fullName ? std::fopen(fileName, "r") : nullptr;
    if (!frame->stream) {
        tnwCGATSDestroy(doc);
        return nullptr;
    }
    CopyText(frame->name, fileName, kFrameNameMax);
    frame->fullName = fullName;  // includes resolve from the whole name, never a cut one

    if (!ParseDocument(doc)) {
        tnwCGATSDestroy(doc);  // closes every stream still open
        return nullptr;
    }
    FixUpAfterLoad(doc);
    doc->currentTable = 0;
    CloseAllInputs(doc);
    return doc;
}

CgatsDocument *tnwCGATSLoadMemory(const void *block, size_t length)
{
    const auto *bytes = static_cast<const uint8_t *>(block);
    if (!LooksLikeText(bytes, length))
        return nullptr;

    CgatsDocument *doc = tnwCGATSCreate();
    if (!doc)
        return nullptr;

    // NULs at the very end are a terminator (a caller's text with its NUL);
    // one anywhere else is a character the tokenizer reports.
    size_t n = length;
    while (n > 0 && bytes[n - 1] == 0)
        n--;
    if (n == SIZE_MAX || !(doc->inputCopy = static_cast<char *>(std::malloc(n + 1)))) {
        tnwCGATSDestroy(doc);
        return nullptr;
    }
    std::memcpy(doc->inputCopy, bytes, n);
    doc->inputCopy[n] = '\0';
    doc->readPos = doc->inputCopy;
    doc->readEnd = doc->inputCopy + n;

    int ok = ParseDocument(doc);
    CloseAllInputs(doc);  // include files opened from memory input
    if (!ok) {
        tnwCGATSDestroy(doc);
        return nullptr;
    }
    FixUpAfterLoad(doc);
    doc->currentTable = 0;
    std::free(doc->inputCopy);
    doc->inputCopy = nullptr;
    doc->readPos = nullptr;
    doc->readEnd = nullptr;
    return doc;
}
