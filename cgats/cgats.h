// CGATS measurement sheets: the document model shared by the tokenizer,
// parser, writer and access functions.
//
// Everything a document holds is text, and every text, property node,
// field-name array, cell grid and include frame lives in the document's
// arena until tnwCGATSDestroy. Nothing in the arena is freed or reused
// before that, so pointers handed out stay valid for the document's life.
//
//  - The document holds up to kCgatsMaxTables tables; each operation acts on
//    the current table.
//  - A table's field-name array and cell grid are sized once, from
//    NUMBER_OF_FIELDS and NUMBER_OF_SETS as they stand when the first name or
//    cell is stored, with one spare entry, row and column. The counts can
//    change afterwards (a later header line, a caller, a save), so each table
//    also keeps the capacity its arrays were allocated with and every access
//    is bounded by it.
//  - Every failure goes through ReportSyntaxError, which names the input and
//    line, marks the current symbol SyntaxError and reports with severity
//    TNW_SEV_FATAL.
#ifndef TNW_CGATS_H
#define TNW_CGATS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "tintwell.h"

namespace tnw::detail {

constexpr int kMaxTables = 255;
constexpr int kMaxIncludeFrames = 20;      // the main input and 19 nested files
constexpr int kFileTypeMax = 255;          // characters of the first line kept
constexpr int kSetFileTypeMax = 254;       // characters kept by tnwCGATSSetFileType
constexpr int kIdentMax = 127;             // characters of a word kept
constexpr int kStringMax = 255;            // characters of a quoted string kept
constexpr int kTokenTextMax = 255;         // characters of a token as text
constexpr int kFrameNameMax = 255;         // characters of an include frame's name
constexpr int kCellTextMax = 255;          // SAMPLE_ID and rewritten label cells
constexpr int kNumberFormatMax = 127;
constexpr int kMessageMax = 255;           // a CGATS message before the input and line
constexpr int kComposedMessageMax = 1023;  // input, line and message
constexpr int kFormattedPieceMax = 4095;   // one formatted piece of writer output
constexpr int kPropertyNumberMax = 1023;   // a number formatted for the header
constexpr int kDefaultFieldCount = 10;     // taken when NUMBER_OF_FIELDS is unusable
constexpr size_t kLooksLikeTextBytes = 132;
// The current character at the end of the input: no byte reads as it, so
// every byte, 0xFF included, is a character, and a NUL is one too (which
// the tokenizer refuses).
constexpr int kEndOfInputChar = 256;

constexpr size_t kFirstBlockBytes = 20480;
constexpr size_t kArenaAlignment = alignof(void *);
// Real sheets have tens of thousands of patches and tens of fields (a few
// hundred for spectral data); these caps keep a hostile count from asking
// for gigabytes while leaving such sheets room to spare.
constexpr int kMaxFields = 65535;
constexpr size_t kMaxGridEntries = size_t(1) << 23;        // 64 MiB of cell pointers
constexpr size_t kMaxArenaBytes = size_t(512) << 20;       // all blocks of one document

constexpr const char *kDefaultNumberFormat = "%.10g";
constexpr const char *kDefaultFileType = "CGATS.17";
constexpr const char *kCommentKey = "# ";

enum class CgatsSymbol : int {
    None = 0,
    Integer = 1,
    Real = 2,
    Ident = 3,
    String = 4,
    Comment = 5,
    EndOfLine = 6,
    EndOfFile = 7,
    SyntaxError = 8,
    BeginData = 9,
    BeginDataFormat = 10,
    EndData = 11,
    EndDataFormat = 12,
    Keyword = 13,
    Include = 14,
};

// How the writer puts a header value.
enum class CgatsValueStyle : int {
    Plain = 0,   // the text unchanged
    Quoted = 1,  // in double quotes
    Hex = 2,     // the text read as a decimal integer, written as 0x... in upper case
};

struct CgatsProperty {
    CgatsProperty *next;
    char *key;
    char *value;  // NULL: no value
    CgatsValueStyle style;
};

struct CgatsTable {
    int fieldCount;
    int patchCount;
    int sampleIdColumn;
    CgatsProperty *header;
    char **fieldNames;         // fieldNameCapacity entries, NULL until allocated
    char **cells;              // cellCapacity entries, row stride fieldCount
    size_t fieldNameCapacity;  // field count at allocation + 1 (the spare)
    size_t cellCapacity;       // (fields + 1) * (patches + 1) at allocation
    int allocatedPatches;      // NUMBER_OF_SETS when the grid was allocated
    // The type line a further table began with (a word alone on its line,
    // as packages that write one sheet of several tables put it), or NULL:
    // the document's file type stands for the table.
    char *type;
    // Header lookups go through a hash index of the keys (comments are not
    // in it), so a hostile header of many keys cannot make a load
    // quadratic; the tail makes appends constant time.
    CgatsProperty *headerTail;
    CgatsProperty **keyIndex;  // open addressing, keyIndexSize slots (a power of 2)
    size_t keyIndexSize;
    size_t keyCount;
};

struct CgatsIncludeFrame {
    char name[kFrameNameMax + 1];  // for messages; empty for memory input
    const char *fullName;          // the whole name includes are resolved from
    std::FILE *stream;             // NULL for memory input
};

struct CgatsArenaNode {
    CgatsArenaNode *next;
    void *block;
};

} // namespace tnw::detail

struct CgatsDocument {
    char fileType[tnw::detail::kFileTypeMax + 1];
    int tableCount;
    int currentTable;
    tnw::detail::CgatsTable tables[tnw::detail::kMaxTables];

    // Arena.
    tnw::detail::CgatsArenaNode *blocks;
    uint8_t *block;
    size_t blockCapacity;
    size_t blockUsed;
    size_t arenaTotal;  // bytes of every block, held under kMaxArenaBytes

    // Tokenizer state.
    tnw::detail::CgatsSymbol symbol;
    int ch;
    int intValue;
    double realValue;
    char ident[tnw::detail::kIdentMax + 1];
    char string[tnw::detail::kStringMax + 1];
    bool stringCut;  // the last string ran past kStringMax characters

    // Input state.
    const char *readPos;
    const char *readEnd;  // the end of a memory input
    int line;
    tnw::detail::CgatsIncludeFrame *frames[tnw::detail::kMaxIncludeFrames];
    int depth;
    char *inputCopy;

    char numberFormat[tnw::detail::kNumberFormatMax + 1];
};

namespace tnw::detail {

// ASCII-only character and text helpers: never locale-dependent, safe on
// negative chars.
inline bool IsAsciiDigit(int c) { return c >= '0' && c <= '9'; }
inline int UpperAscii(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }
int CompareIgnoreCase(const char *a, const char *b);
inline bool EqualsIgnoreCase(const char *a, const char *b) { return CompareIgnoreCase(a, b) == 0; }
// Copies at most `max` characters and terminates; `dest` holds max + 1.
void CopyText(char *dest, const char *src, size_t max);

// Numbers read from text, like atoi and atof but clamped: no undefined
// behaviour on huge or odd input. NULL reads as 0.
int IntFromText(const char *text);
double DoubleFromText(const char *text);
// NUMBER_OF_FIELDS and NUMBER_OF_SETS, read one way wherever they are read:
// like atof, truncated toward zero and clamped to an int (3e1 is 30, 2.9 is
// 2); NULL is 0, and text that is not a number, NaN included, is -1.
int CountFromText(const char *text);

// Model operations.
CgatsTable *CurrentTable(CgatsDocument *doc);
void AddTable(CgatsDocument *doc);
void *ArenaAlloc(CgatsDocument *doc, size_t size);
char *ArenaString(CgatsDocument *doc, const char *text);
// Walks a property list for `key`; `last` gets each node visited.
int FindKey(CgatsProperty *first, const char *key, CgatsProperty **last);
// The same answer as FindKey on the table's header, through its index.
CgatsProperty *TableFindKey(const CgatsTable *table, const char *key);
int AddToList(CgatsDocument *doc, CgatsTable *table, const char *key, const char *value,
              CgatsValueStyle style);
void AllocateDataFormat(CgatsDocument *doc);
void AllocateDataSet(CgatsDocument *doc);
int StoreField(CgatsDocument *doc, int index, const char *name);
int StoreCell(CgatsDocument *doc, int patch, int field, const char *text);
char *CellAt(CgatsDocument *doc, int patch, int field);
int FindFieldColumn(CgatsDocument *doc, const char *name);
int FindPatchRow(CgatsDocument *doc, const char *name);
void FixUpAfterLoad(CgatsDocument *doc);
int ReportSyntaxError(CgatsDocument *doc, const char *format, ...) __attribute__((format(printf, 2, 3)));
// A warning (TNW_SEV_WARNING) with the input and line; the parse goes on.
void ReportWarning(CgatsDocument *doc, const char *message);
// The same for a message already formatted, which is not cut to kMessageMax
// (only the composed text is cut, to kComposedMessageMax).
int ReportComposed(CgatsDocument *doc, const char *message);
// Formats one double with the document's number format into `dest`.
void FormatNumber(CgatsDocument *doc, char *dest, size_t size, double value);

// Tokenizer.
void ReadChar(CgatsDocument *doc);
void NextSymbol(CgatsDocument *doc);
int TokenText(CgatsDocument *doc, char *dest, const char *message);
bool IsBlankChar(int c);
// True when `text` written bare reads back as one number or word of exactly
// this text: no keyword, no blank, quote, "#" or control character, and no
// number a reader would change (007 reads as 7, 0x1F as 31, 12345678901
// wraps). `scratch` is a zero-filled document with the default number format,
// the one every load starts with; its tokenizer state is used and nothing
// is reported.
bool ReadsBackBare(CgatsDocument *scratch, const char *text);
// The same, and read back as a word (an identifier), the only token a
// property key, a field name or a further table's type line is read from.
bool ReadsBackAsWord(CgatsDocument *scratch, const char *text);
// Closes every include stream still open, frame 0's included, and returns
// to depth 0; safe to call on any exit path.
void CloseAllInputs(CgatsDocument *doc);

// Parser.
int LooksLikeText(const uint8_t *bytes, size_t count);
// True when `type` written as the first line loads back as this file type.
bool FileTypeReadsBack(const char *type);

} // namespace tnw::detail

#endif
