// CGATS writer: a document as text, into a file, a caller's block, or only
// counted.
//
// What is saved must load back to the same cells and values: a text goes
// bare only when the tokenizer itself, run on it, gives one number or word
// of that very text; anything else is quoted. A text no quoting can carry
// (both quote characters, a line end) fails the save in a counting pass
// run first, so a failed save writes nothing.
#include "cgats.h"
#include "file_output.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tnw::detail {

namespace {

struct CgatsSink {
    std::FILE *stream;  // NULL when writing to memory or counting
    uint8_t *base;      // NULL when only counting
    uint8_t *pos;
    size_t used;        // bytes produced, stored or not
    size_t capacity;    // 0 when counting
    CgatsDocument *scratch;  // tokenizer state for the read-back test
    bool failed;             // a text was met that no form reads back
};

// How a text is put so that a load gets the same text back.
enum class TextForm { Bare, DoubleQuoted, SingleQuoted, Unwritable };

// A string ends at its own quote character and at a line end, and has no
// escapes: a text holding both quote characters, or a line end, has no
// form that reads back.
TextForm QuotedForm(const char *text, const char **reason)
{
    if (std::strpbrk(text, "\n\r")) {
        *reason = "a line end";
        return TextForm::Unwritable;
    }
    if (!std::strchr(text, '"'))
        return TextForm::DoubleQuoted;
    if (!std::strchr(text, '\''))
        return TextForm::SingleQuoted;
    *reason = "both quote characters";
    return TextForm::Unwritable;
}

TextForm FormOf(CgatsSink *sink, const char *text, const char **reason)
{
    return ReadsBackBare(sink->scratch, text) ? TextForm::Bare : QuotedForm(text, reason);
}

void PutText(CgatsSink *sink, const char *text)
{
    if (!text)
        text = " ";
    size_t n = std::strlen(text);
    sink->used += n;
    if (sink->stream) {
        std::fwrite(text, 1, n, sink->stream);
        return;
    }
    if (!sink->base)
        return;
    if (sink->used > sink->capacity) {
        tnwReportError(TNW_SEV_FATAL, "Write to memory overflows in CGATS parser");
        return;
    }
    std::memcpy(sink->pos, text, n);
    sink->pos += n;
}

void PutFormatted(CgatsSink *sink, const char *format, ...) __attribute__((format(printf, 2, 3)));
void PutFormatted(CgatsSink *sink, const char *format, ...)
{
    char text[kFormattedPieceMax + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PutText(sink, text);
}

// Puts `text` in `form`; false for Unwritable, which puts nothing.
bool PutInForm(CgatsSink *sink, const char *text, TextForm form)
{
    if (form == TextForm::Unwritable)
        return false;
    if (form == TextForm::Bare) {
        PutText(sink, text);
        return true;
    }
    const char *quote = form == TextForm::DoubleQuoted ? "\"" : "'";
    PutText(sink, quote);
    PutText(sink, text);
    PutText(sink, quote);
    return true;
}

// The first text that cannot be written fails the save; it is reported
// once, and the rest of the pass only counts.
void RefuseText(CgatsDocument *doc, CgatsSink *sink, const char *what, const char *reason)
{
    if (!sink->failed)
        ReportSyntaxError(doc, "Cannot save %s: the text holds %s", what, reason);
    sink->failed = true;
}

// The same for a name (a key, a field, a type) that no form reads back:
// names are read only as bare words.
constexpr const char *kNotThatWord = "it does not read back as that word";

void RefuseName(CgatsDocument *doc, CgatsSink *sink, const char *what, const char *name, const char *reason)
{
    if (!sink->failed)
        ReportSyntaxError(doc, "Cannot save %s '%s': %s", what, name, reason);
    sink->failed = true;
}

// NUMBER_OF_FIELDS or NUMBER_OF_SETS of the current table, never negative.
int CountProperty(CgatsDocument *doc, const char *key)
{
    CgatsProperty *p = TableFindKey(CurrentTable(doc), key);
    int n = p ? CountFromText(p->value) : 0;
    return n < 0 ? 0 : n;
}

void PutHeader(CgatsDocument *doc, CgatsSink *sink)
{
    for (CgatsProperty *p = CurrentTable(doc)->header; p; p = p->next) {
        if (p->key[0] == '#') {
            PutText(sink, "#\n# ");
            for (const char *c = p->value ? p->value : ""; *c; c++) {
                char one[2] = {*c, '\0'};
                PutText(sink, one);
                if (*c == '\n')
                    PutText(sink, "# ");
            }
            PutText(sink, "\n#\n");
            continue;
        }

        // A key is read back only from a word, and only with a value. An
        // include key is the exception: it is written on purpose as the
        // directive, which reads its value as a file name, so always quoted.
        bool include = EqualsIgnoreCase(p->key, "$INCLUDE") || EqualsIgnoreCase(p->key, ".INCLUDE");
        if (!include && !ReadsBackAsWord(sink->scratch, p->key))
            RefuseName(doc, sink, "the property key", p->key, kNotThatWord);
        else if (!p->value)
            RefuseName(doc, sink, "the property", p->key, "it has no value");
        PutText(sink, p->key);
        if (p->value) {
            // Values are put whole, in pieces, so long ones are never cut.
            if (include) {
                const char *reason = "";
                PutText(sink, "\t");
                if (!PutInForm(sink, p->value, QuotedForm(p->value, &reason))) {
                    char what[kIdentMax + 32];
                    std::snprintf(what, sizeof what, "property %s", p->key);
                    RefuseText(doc, sink, what, reason);
                }
            } else if (p->style == CgatsValueStyle::Hex) {
                PutFormatted(sink, "\t0x%X", static_cast<unsigned>(IntFromText(p->value)));
            } else {
                // Quoted values keep their quotes; Plain ones go bare only
                // when a load reads the same text back.
                const char *reason = "";
                TextForm form = p->style == CgatsValueStyle::Quoted ? QuotedForm(p->value, &reason)
                                                                    : FormOf(sink, p->value, &reason);
                PutText(sink, "\t");
                if (!PutInForm(sink, p->value, form)) {
                    char what[kIdentMax + 32];
                    std::snprintf(what, sizeof what, "property %s", p->key);
                    RefuseText(doc, sink, what, reason);
                }
            }
        }
        PutText(sink, "\n");
    }
}

void PutFieldList(CgatsDocument *doc, CgatsSink *sink)
{
    CgatsTable *t = CurrentTable(doc);
    if (!t->fieldNames)
        return;
    PutText(sink, "BEGIN_DATA_FORMAT\n");
    PutText(sink, " ");
    // A count raised past any table's reach is not written out as millions
    // of blank names.
    int count = CountProperty(doc, "NUMBER_OF_FIELDS");
    if (count > kMaxFields)
        count = kMaxFields;
    for (int i = 0; i < count; i++) {
        // Names beyond the array as allocated are missing: a blank.
        const char *name = static_cast<size_t>(i) < t->fieldNameCapacity ? t->fieldNames[i] : nullptr;
        if (!name) {
            // A blank in the list reads back as one name fewer.
            if (!sink->failed)
                ReportSyntaxError(doc, "Cannot save field %d: it has no name", i);
            sink->failed = true;
        } else if (!ReadsBackAsWord(sink->scratch, name)) {
            RefuseName(doc, sink, "the field name", name, kNotThatWord);
        }
        PutText(sink, name);
        PutText(sink, i + 1 < count ? "\t" : "\n");
    }
    PutText(sink, "END_DATA_FORMAT\n");
}

void PutCell(CgatsDocument *doc, CgatsSink *sink, int patch, int field, const char *cell)
{
    if (!cell || !*cell) {
        PutText(sink, "\"\"");
        return;
    }
    const char *reason = "";
    if (!PutInForm(sink, cell, FormOf(sink, cell, &reason))) {
        char what[64];
        std::snprintf(what, sizeof what, "patch %d, field %d", patch, field);
        RefuseText(doc, sink, what, reason);
    }
}

void PutData(CgatsDocument *doc, CgatsSink *sink)
{
    CgatsTable *t = CurrentTable(doc);
    if (!t->cells)
        return;
    // The patch count follows NUMBER_OF_SETS but never beyond the rows the
    // grid was allocated with.
    int sets = CountProperty(doc, "NUMBER_OF_SETS");
    t->patchCount = sets < t->allocatedPatches ? sets : t->allocatedPatches;
    // No rows, or rows of no cells, would be an empty data section, which
    // reads as one set that is not there: the section is left out.
    if (t->patchCount <= 0 || t->fieldCount <= 0)
        return;
    PutText(sink, "BEGIN_DATA\n");
    for (int p = 0; p < t->patchCount; p++) {
        PutText(sink, " ");
        for (int f = 0; f < t->fieldCount; f++) {
            PutCell(doc, sink, p, f, CellAt(doc, p, f));
            PutText(sink, f + 1 < t->fieldCount ? "\t" : "\n");
        }
    }
    PutText(sink, "END_DATA\n");
}

void WriteDocument(CgatsDocument *doc, CgatsSink *sink)
{
    if (!FileTypeReadsBack(doc->fileType))
        RefuseName(doc, sink, "the file type", doc->fileType, "it does not read back as the first line");
    PutText(sink, doc->fileType);
    PutText(sink, "\n");
    for (int i = 0; i < doc->tableCount; i++) {
        doc->currentTable = i;
        // A further table's own type line: a word alone on its line.
        const char *type = i > 0 ? doc->tables[i].type : nullptr;
        if (type) {
            if (!ReadsBackAsWord(sink->scratch, type))
                RefuseName(doc, sink, "the table type", type, kNotThatWord);
            PutText(sink, type);
            PutText(sink, "\n");
        }
        size_t before = sink->used;
        PutHeader(doc, sink);
        PutFieldList(doc, sink);
        PutData(doc, sink);
        // A further table with nothing to write would not come back at
        // all: an empty data format keeps its place.
        if (i > 0 && sink->used == before)
            PutText(sink, "BEGIN_DATA_FORMAT\n END_DATA_FORMAT\n");
    }
}

} // namespace

} // namespace tnw::detail

using namespace tnw::detail;

namespace {

// A document for the read-back test, in the state every load starts from.
struct ScratchDeleter {
    void operator()(CgatsDocument *d) const { std::free(d); }
};
using ScratchPtr = std::unique_ptr<CgatsDocument, ScratchDeleter>;

ScratchPtr NewScratch(CgatsDocument *doc)
{
    ScratchPtr scratch(static_cast<CgatsDocument *>(std::calloc(1, sizeof(CgatsDocument))));
    if (!scratch) {
        ReportSyntaxError(doc, "Save: out of memory");
        return scratch;
    }
    CopyText(scratch->numberFormat, kDefaultNumberFormat, kNumberFormatMax);
    return scratch;
}

// A counting pass: 1 when every text can be written, else 0 after the
// report. Run before anything is written, so a failed save leaves no
// half-written file or block.
int CheckDocument(CgatsDocument *doc, CgatsDocument *scratch)
{
    CgatsSink sink = {nullptr, nullptr, nullptr, 0, 0, scratch, false};
    WriteDocument(doc, &sink);
    return sink.failed ? 0 : 1;
}

} // namespace

int tnwCGATSSaveFile(CgatsDocument *doc, const char *fileName)
{
    ScratchPtr scratch = NewScratch(doc);
    if (!scratch || !CheckDocument(doc, scratch.get()))
        return 0;
    // Written beside the target and renamed over it once complete: a full
    // disk or a failed close leaves the sheet that was there.
    tnwFileOutput output;
    std::FILE *stream = _tnwBeginFileOutput(&output, fileName);
    if (stream) {
        CgatsSink sink = {stream, nullptr, nullptr, 0, 0, scratch.get(), false};
        WriteDocument(doc, &sink);
        if (_tnwCommitFileOutput(&output))
            return 1;
    }
    tnwReportError(TNW_SEV_FATAL, "Couldn't write to file '%s'", fileName);
    return 0;
}

int tnwCGATSSaveMemory(CgatsDocument *doc, void *block, uint32_t *size)
{
    ScratchPtr scratch = NewScratch(doc);
    if (!scratch || !CheckDocument(doc, scratch.get()))
        return 0;
    CgatsSink sink = {nullptr, nullptr, nullptr, 0, 0, scratch.get(), false};
    if (block) {
        sink.base = static_cast<uint8_t *>(block);
        sink.pos = sink.base;
        sink.capacity = *size;
    }
    WriteDocument(doc, &sink);
    // The arena cap keeps any document far below 4 GiB of text.
    *size = sink.used < UINT32_MAX ? static_cast<uint32_t>(sink.used + 1) : UINT32_MAX;
    return 1;
}
