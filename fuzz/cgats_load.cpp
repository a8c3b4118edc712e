// CGATS sheets from memory: the tokenizer, parser, include handling, the
// fix-up, the access functions a program would call on a loaded sheet, and
// the writer: every sheet that loads must save, and what it saves must load
// back to the same tables, types, properties, field names and cells.
//
// Run with -rss_limit_mb=1024: a document's arena is capped at 512 MiB, most
// of it never touched, so anything near the limit is a leak or a runaway.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "cgats.h"
#include "tintwell.h"

namespace {

constexpr uint32_t kMaxWrittenBytes = 1u << 20;

int SwallowReport(int, const char *) { return 1; }

// Memory input resolves includes against the working directory: an empty
// directory of our own keeps inputs from reading the checkout.
bool SetUpOnce()
{
    tnwSetErrorAction(TNW_ONERROR_CONTINUE);
    tnwInstallErrorHandler(SwallowReport);
    char dir[] = "/tmp/tnw_fuzz_cgats_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) {
        std::perror("cgats_load: temporary directory");
        std::abort();
    }
    return true;
}

void Exercise(CgatsDocument *doc)
{
    int tables = tnwCGATSCountTables(doc);
    for (int t = 0; t < tables; t++) {
        tnwCGATSSelectTable(doc, t);
        const char **keys = nullptr;
        int nkeys = tnwCGATSListProperties(doc, &keys);
        for (int i = 0; i < nkeys; i++)
            (void)tnwCGATSPropertyNumber(doc, keys[i]);
        char **names = nullptr;
        int nfields = tnwCGATSListFields(doc, &names);
        double sets = tnwCGATSPropertyNumber(doc, "NUMBER_OF_SETS");
        int patches = sets >= 0 && sets <= 64 ? static_cast<int>(sets) : 64;
        char id[256];
        for (int p = 0; p <= patches; p++) {
            const char *sample = tnwCGATSPatchSampleId(doc, p, id);
            for (int f = 0; names && f < nfields && f < 64; f++) {
                (void)tnwCGATSGetCellNumber(doc, p, f);
                if (sample && names[f])
                    (void)tnwCGATSGetValue(doc, sample, names[f]);
            }
            if (sample)
                (void)tnwCGATSSelectTableByLabel(doc, sample, nullptr, nullptr);
        }
    }
    tnwCGATSSelectTable(doc, 0);
}

bool SameText(const char *a, const char *b)
{
    // An empty cell is written as "" and read back as an empty text.
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

// The field names the writer puts: NUMBER_OF_FIELDS of them when the table
// has names at all.
int WrittenNames(CgatsDocument *doc)
{
    using namespace tnw::detail;
    const CgatsTable *t = CurrentTable(doc);
    if (!t->fieldNames)
        return 0;
    int n = CountFromText(tnwCGATSPropertyText(doc, "NUMBER_OF_FIELDS"));
    return n < 0 ? 0 : n;
}

// The names the writer refuses: a field below the written count without a
// name (a blank in the list reads back as one name fewer), and a key, field
// name or table type that does not read back as that word (the reader's number
// rules can make one: 00x1F is the word 0x1F, which reads back as 31).
bool HasUnwritableName(CgatsDocument *doc)
{
    using namespace tnw::detail;
    static CgatsDocument scratch = [] {
        CgatsDocument d{};
        CopyText(d.numberFormat, kDefaultNumberFormat, kNumberFormatMax);
        return d;
    }();
    for (int t = 0; t < tnwCGATSCountTables(doc); t++) {
        tnwCGATSSelectTable(doc, t);
        const CgatsTable *table = CurrentTable(doc);
        if (t > 0 && table->type && !ReadsBackAsWord(&scratch, table->type))
            return true;
        for (const CgatsProperty *p = table->header; p; p = p->next)
            if (p->key[0] != '#' && !ReadsBackAsWord(&scratch, p->key))
                return true;
        int n = WrittenNames(doc);
        for (int i = 0; i < n; i++)
            if (static_cast<size_t>(i) >= table->fieldNameCapacity || !table->fieldNames[i] ||
                !ReadsBackAsWord(&scratch, table->fieldNames[i]))
                return true;
    }
    return false;
}

// Both documents as the writer shows them (each has been saved, so patch
// counts follow NUMBER_OF_SETS).
void AssertSame(CgatsDocument *a, CgatsDocument *b)
{
    using namespace tnw::detail;
    if (tnwCGATSCountTables(a) != tnwCGATSCountTables(b) || std::strcmp(a->fileType, b->fileType) != 0)
        std::abort();
    for (int t = 0; t < tnwCGATSCountTables(a); t++) {
        tnwCGATSSelectTable(a, t);
        tnwCGATSSelectTable(b, t);
        if (t > 0 && !SameText(a->tables[t].type, b->tables[t].type))
            std::abort();
        const char **ka = nullptr, **kb = nullptr;
        int na = tnwCGATSListProperties(a, &ka), nb = tnwCGATSListProperties(b, &kb);
        if (na != nb)
            std::abort();
        for (int i = 0; i < na; i++)
            if (std::strcmp(ka[i], kb[i]) != 0 || !SameText(tnwCGATSPropertyText(a, ka[i]), tnwCGATSPropertyText(b, kb[i])))
                std::abort();
        int names = WrittenNames(a);
        if (names != WrittenNames(b))
            std::abort();
        for (int i = 0; i < names; i++)
            if (!SameText(CurrentTable(a)->fieldNames[i], CurrentTable(b)->fieldNames[i]))
                std::abort();
        int patches = tnwCGATSCountPatches(a);
        int fields = CurrentTable(a)->fieldCount;
        if (patches != tnwCGATSCountPatches(b) || (patches > 0 && fields != CurrentTable(b)->fieldCount))
            std::abort();
        for (int p = 0; p < patches; p++)
            for (int f = 0; f < fields; f++)
                if (!SameText(tnwCGATSGetCell(a, p, f), tnwCGATSGetCell(b, p, f)))
                    std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = SetUpOnce();
    (void)ready;

    CgatsDocument *doc = tnwCGATSLoadMemory(data, size);
    if (!doc)
        return 0;
    Exercise(doc);

    // Whatever a load accepted, a save must be able to write back, but for
    // names the writer refuses.
    uint32_t needed = 0;
    if (!tnwCGATSSaveMemory(doc, nullptr, &needed)) {
        if (!HasUnwritableName(doc))
            std::abort();
        tnwCGATSDestroy(doc);
        return 0;
    }
    if (needed == 0)
        std::abort();
    if (needed > kMaxWrittenBytes) {
        // Huge but legal grids (blank cells by the million) are counted
        // only; writing them out again would only slow the fuzzer down.
        tnwCGATSDestroy(doc);
        return 0;
    }
    std::vector<uint8_t> text(needed);
    uint32_t capacity = needed;
    tnwCGATSSaveMemory(doc, text.data(), &capacity);
    if (capacity != needed)
        std::abort();  // counting and writing must agree
    // One byte short exercises the overflow path.
    uint32_t shorter = needed > 1 ? needed - 2 : 0;
    tnwCGATSSaveMemory(doc, text.data(), &shorter);
    tnwCGATSSaveMemory(doc, text.data(), &capacity);

    CgatsDocument *again = tnwCGATSLoadMemory(text.data(), needed - 1);
    if (!again)
        std::abort();  // the writer's text must load
    uint32_t againSize = 0;
    if (!tnwCGATSSaveMemory(again, nullptr, &againSize))
        std::abort();
    AssertSame(doc, again);
    tnwCGATSDestroy(again);
    tnwCGATSDestroy(doc);
    return 0;
}
