// CGATS writer: a document as text, into a file, a caller's block, or only
// counted.
#include "cgats.h"

#include <cstdarg>
#include <cstring>

namespace cgats {

namespace {

struct CgatsSink {
    std::FILE *stream;  // NULL when writing to memory or counting
    uint8_t *base;      // NULL when only counting
    uint8_t *pos;
    size_t used;        // bytes produced, stored or not
    size_t capacity;    // 0 when counting
};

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

// NUMBER_OF_FIELDS or NUMBER_OF_SETS of the current table, never negative.
int CountProperty(CgatsDocument *doc, const char *key)
{
    CgatsProperty *p = TableFindKey(CurrentTable(doc), key);
    int n = p ? IntFromText(p->value) : 0;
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

        PutText(sink, p->key);
        if (p->value) {
            // Values are put whole, in pieces, so long ones are never cut.
            switch (p->style) {
            case CgatsValueStyle::Quoted:
                PutText(sink, "\t\"");
                PutText(sink, p->value);
                PutText(sink, "\"");
                break;
            case CgatsValueStyle::Hex:
                PutFormatted(sink, "\t0x%X", static_cast<unsigned>(IntFromText(p->value)));
                break;
            case CgatsValueStyle::Plain:
            default:
                PutText(sink, "\t");
                PutText(sink, p->value);
                break;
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
        PutText(sink, name);
        PutText(sink, i + 1 < count ? "\t" : "\n");
    }
    PutText(sink, "END_DATA_FORMAT\n");
}

void PutCell(CgatsSink *sink, const char *cell)
{
    if (!cell || !*cell) {
        PutText(sink, "\"\"");
    } else if (std::strchr(cell, ' ')) {
        PutText(sink, "\"");
        PutText(sink, cell);
        PutText(sink, "\"");
    } else {
        PutText(sink, cell);
    }
}

void PutData(CgatsDocument *doc, CgatsSink *sink)
{
    CgatsTable *t = CurrentTable(doc);
    if (!t->cells)
        return;
    PutText(sink, "BEGIN_DATA\n");
    // The patch count follows NUMBER_OF_SETS but never beyond the rows the
    // grid was allocated with.
    int sets = CountProperty(doc, "NUMBER_OF_SETS");
    t->patchCount = sets < t->allocatedPatches ? sets : t->allocatedPatches;
    for (int p = 0; p < t->patchCount; p++) {
        PutText(sink, " ");
        for (int f = 0; f < t->fieldCount; f++) {
            PutCell(sink, CellAt(doc, p, f));
            PutText(sink, f + 1 < t->fieldCount ? "\t" : "\n");
        }
    }
    PutText(sink, "END_DATA\n");
}

void WriteDocument(CgatsDocument *doc, CgatsSink *sink)
{
    PutText(sink, doc->fileType);
    PutText(sink, "\n");
    for (int i = 0; i < doc->tableCount; i++) {
        doc->currentTable = i;
        PutHeader(doc, sink);
        PutFieldList(doc, sink);
        PutData(doc, sink);
    }
}

} // namespace

} // namespace cgats

using namespace cgats;

int tnwCGATSSaveFile(CgatsDocument *doc, const char *fileName)
{
    std::FILE *stream = std::fopen(fileName, "w");
    if (!stream)
        return 0;
    CgatsSink sink = {stream, nullptr, nullptr, 0, 0};
    WriteDocument(doc, &sink);
    std::fclose(stream);
    return 1;
}

int tnwCGATSSaveMemory(CgatsDocument *doc, void *block, uint32_t *size)
{
    CgatsSink sink = {nullptr, nullptr, nullptr, 0, 0};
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
