// CGATS sheets from memory: the tokenizer, parser, include handling, the
// fix-up, the access functions a program would call on a loaded sheet, and
// the writer with a reload of what it wrote.
//
// Run with -rss_limit_mb=1024: a document's arena is capped at 512 MiB, most
// of it never touched, so anything near the limit is a leak or a runaway.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = SetUpOnce();
    (void)ready;

    CgatsDocument *doc = tnwCGATSLoadMemory(data, size);
    if (!doc)
        return 0;
    Exercise(doc);

    // Whatever a load accepted, a save must be able to write back.
    uint32_t needed = 0;
    if (!tnwCGATSSaveMemory(doc, nullptr, &needed) || needed == 0)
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
    tnwCGATSDestroy(doc);

    CgatsDocument *again = tnwCGATSLoadMemory(text.data(), needed - 1);
    tnwCGATSDestroy(again);
    return 0;
}
