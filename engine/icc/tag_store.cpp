// Tag store: owned copies of tags added to a profile, and tnwAddTag.
#include "icc/tag_store.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tables/grid_interp.h"
#include "icc/named_colors.h"
#include "icc/profile.h"

namespace tnw::detail {

namespace {

// Puts a new copy into the directory under `signature`: replaces the copy of
// an entry of that signature (the entry keeps its place and stream offset)
// or appends an entry. On a full directory reports, frees the copy and gives 0.
int PlaceCopy(tnwProfile *profile, uint32_t signature, void *copy)
{
    int index = _tnwFindTag(profile, signature, 0);
    if (index < 0) {
        // Appending stops one short of the array length, so the last slot is not filled from here.
        if (profile->tagCount >= TNW_MAX_TABLE_TAG - 1) {
            tnwReportError(TNW_SEV_FATAL, "Too many tags (%d)", TNW_MAX_TABLE_TAG);
            // PlaceCopy owns the copy from the moment it is called. Callers must not free it or
            // touch it after a 0 result.
            _tnwFreeTagCopy(copy);
            return 0;
        }
        index = profile->tagCount++;
        // A new entry has no bytes in the source stream, hence no offset to keep.
        profile->tagOffsets[index] = 0;
    } else {
        // The old copy is freed only now, when the new one is complete, so the data being stored
        // may itself come from the copy it replaces.
        _tnwFreeTagCopy(profile->tagCopies[index]);
    }
    profile->tagSignatures[index] = signature;
    // This is the size of the copy in memory; the writer later records the encoded size in its
    // place.
    profile->tagSizes[index] = uint32_t(_tnwCopySizeOf(copy));
    profile->tagCopies[index] = copy;
    return 1;
}

// Removes the entries appended after `count`, anonymous or not (a store that failed
// part way withdraws what it added).
void WithdrawBlocks(tnwProfile *profile, int count)
{
    // New entries are only ever appended, so everything from count upward belongs to the failed
    // store. Each slot is cleared as well as freed, which leaves no stale pointer behind tagCount.
    for (int i = count; i < profile->tagCount; i++) {
        _tnwFreeTagCopy(profile->tagCopies[i]);
        profile->tagCopies[i] = nullptr;
        profile->tagSignatures[i] = 0;
        profile->tagSizes[i] = 0;
    }
    profile->tagCount = count;
}

// The anonymous blocks of a stored LUT, taken out of the directory while
// the LUT that replaces it is stored: its tables need those entries, and the
// old tables must survive until the new ones are all in place.
struct DetachedBlocks {
    void *copies[TNW_MAX_TABLE_TAG];
    uint32_t sizes[TNW_MAX_TABLE_TAG];
    int count = 0;
};

bool IsTableOf(const tnwLUT *lut, const void *block)
{
    if (block == lut->grid)
        return true;
    for (int i = 0; i < TNW_MAX_LUT_CHANNELS; i++)
        if (block == lut->inCurves[i] || block == lut->outCurves[i] || block == lut->preCurves[i] ||
            block == lut->postCurves[i])
            return true;
    return false;
}

// Moves the anonymous entries that hold `lut`'s tables into `held`,
// closing the gaps; the other entries keep their order.
void DetachTables(tnwProfile *profile, const tnwLUT *lut, DetachedBlocks *held)
{
    int kept = 0;
    for (int i = 0; i < profile->tagCount; i++) {
        if (profile->tagSignatures[i] == 0 && profile->tagCopies[i] && IsTableOf(lut, profile->tagCopies[i])) {
            held->copies[held->count] = profile->tagCopies[i];
            held->sizes[held->count++] = profile->tagSizes[i];
            continue;
        }
        profile->tagSignatures[kept] = profile->tagSignatures[i];
        profile->tagSizes[kept] = profile->tagSizes[i];
        profile->tagOffsets[kept] = profile->tagOffsets[i];
        profile->tagCopies[kept] = profile->tagCopies[i];
        kept++;
    }
    for (int i = kept; i < profile->tagCount; i++) {
        profile->tagSignatures[i] = profile->tagSizes[i] = profile->tagOffsets[i] = 0;
        profile->tagCopies[i] = nullptr;
    }
    profile->tagCount = kept;
}

// Puts detached blocks back at the end (there is room: they were there).
void ReattachTables(tnwProfile *profile, const DetachedBlocks *held)
{
    for (int k = 0; k < held->count; k++) {
        int i = profile->tagCount++;
        profile->tagSignatures[i] = 0;
        profile->tagOffsets[i] = 0;
        profile->tagSizes[i] = held->sizes[k];
        profile->tagCopies[i] = held->copies[k];
    }
}

void FreeDetached(const DetachedBlocks *held)
{
    for (int k = 0; k < held->count; k++)
        _tnwFreeTagCopy(held->copies[k]);
}

// Stores one curve table of a LUT as an anonymous block; NULL tables stay NULL.
bool StoreTable(tnwProfile *profile, uint16_t **slot, int32_t entries)
{
    if (!*slot)
        return true;
    // A table without entries counts as absent, not as a failure. StoreOwnedBlock returns NULL for
    // size 0, which would otherwise abort the whole LUT.
    if (entries <= 0) {
        *slot = nullptr;
        return true;
    }
    *slot = static_cast<uint16_t *>(StoreOwnedBlock(profile, *slot, size_t(entries) * sizeof(uint16_t)));
    return *slot != nullptr;
}

// Works on the caller's array itself, replacing each table pointer with that of its stored copy.
// On failure the blocks already stored stay in the directory; _tnwStoreLUTTag withdraws them.
bool StoreTableSet(tnwProfile *profile, uint16_t *tables[TNW_MAX_LUT_CHANNELS], int channels, int32_t entries)
{
    // The channel count is clamped to 0..TNW_MAX_LUT_CHANNELS because it bounds both loops over
    // the fixed-size array.
    if (channels < 0)
        channels = 0;
    if (channels > TNW_MAX_LUT_CHANNELS)
        channels = TNW_MAX_LUT_CHANNELS;
    // Slots past the channel count are not part of the LUT: drop them, so
    // the copy points into nothing the caller owns.
    for (int i = channels; i < TNW_MAX_LUT_CHANNELS; i++)
        tables[i] = nullptr;
    for (int i = 0; i < channels; i++)
        if (!StoreTable(profile, &tables[i], entries))
            return false;
    return true;
}

// The same with the kind recorded.
void *_tnwStoreTagOfKind(tnwProfile *profile, uint32_t signature, uint32_t kind, size_t size,
                         const void *data)
{
    // Allocation and copying come before the directory is touched, so running out of memory leaves
    // an existing entry as it was.
    void *copy = _tnwNewTagCopy(kind, size);
    if (!copy)
        return nullptr;
    if (size > 0)
        std::memcpy(copy, data, size);
    return PlaceCopy(profile, signature, copy) ? copy : nullptr;
}

} // namespace

// The returned pointer is the profile's own copy, not the caller's data; it is valid until the
// entry is replaced or freed.
void *_tnwStoreTag(tnwProfile *profile, uint32_t signature, size_t size, const void *data)
{
    return _tnwStoreTagOfKind(profile, signature, TNW_COPY_BLOCK, size, data);
}

// Stores under signature 0, which the writer's tag directory leaves out. The block thus lives in
// the profile without becoming a tag of the file.
void *StoreOwnedBlock(tnwProfile *profile, const void *data, size_t size)
{
    if (!data || size == 0)
        return nullptr;
    return _tnwStoreTagOfKind(profile, 0, TNW_COPY_BLOCK, size, data);
}

// The terminator is stored with the text, so "abc" takes 4 bytes and the copy can be used as a C
// string.
int _tnwStoreTextTag(tnwProfile *profile, uint32_t signature, const char *text)
{
    return _tnwStoreTagOfKind(profile, signature, TNW_COPY_TEXT, std::strlen(text) + 1, text) != nullptr;
}

namespace {

int _tnwStoreXYZTag(tnwProfile *profile, uint32_t signature, const tnwXYZ *xyz)
{
    return _tnwStoreTagOfKind(profile, signature, TNW_COPY_XYZ, sizeof *xyz, xyz) != nullptr;
}

} // namespace

// Matrices have no row in kAddTagRows, so tnwAddTag does not reach this store; other code calls it
// directly.
int _tnwStoreMatrixTag(tnwProfile *profile, uint32_t signature, const tnwMatrix3 *matrix)
{
    return _tnwStoreTagOfKind(profile, signature, TNW_COPY_MATRIX, sizeof *matrix, matrix) != nullptr;
}

namespace {

int _tnwStoreChromaticityTag(tnwProfile *profile, uint32_t signature,
                             const tnwPrimaryChromaticities *primaries)
{
    return _tnwStoreTagOfKind(profile, signature, TNW_COPY_CHROMATICITY, sizeof *primaries, primaries) !=
           nullptr;
}

int _tnwStoreDateTimeTag(tnwProfile *profile, uint32_t signature, const struct tm *date)
{
    return _tnwStoreTagOfKind(profile, signature, TNW_COPY_DATETIME, sizeof *date, date) != nullptr;
}

// Header and entries share one allocation: a 256-entry curve takes sizeof(tnwGammaTable) + 512
// bytes. A single free of the copy therefore releases both. A negative count is stored as an empty
// curve.
int _tnwStoreToneCurveTag(tnwProfile *profile, uint32_t signature, const tnwGammaTable *curve)
{
    int n = curve->n < 0 ? 0 : curve->n;
    size_t size = sizeof(tnwGammaTable) + size_t(n) * sizeof(uint16_t);
    auto *copy = static_cast<tnwGammaTable *>(_tnwNewTagCopy(TNW_COPY_CURVE, size));
    if (!copy)
        return 0;
    copy->recipe = curve->recipe;
    copy->n = n;
    // Points at the copy's own tail right behind the header; taking over curve->entries would tie
    // the profile to memory the caller may free.
    copy->entries = reinterpret_cast<uint16_t *>(copy + 1);
    if (n > 0)
        std::memcpy(copy->entries, curve->entries, size_t(n) * sizeof(uint16_t));
    return PlaceCopy(profile, signature, copy);
}

} // namespace

static int StoreListOfKind(tnwProfile *profile, uint32_t signature, const tnwNamedColorList *list)
{
    int count = list->count < 0 ? 0 : list->count;
    auto *copy = static_cast<tnwNamedColorList *>(
        _tnwNewTagCopy(TNW_COPY_NAMED_COLORS, _tnwNamedColorListBytes(count)));
    if (!copy)
        return 0;
    *copy = *list;
    // The assignment above also brought over the source's entries pointer. This call has to come
    // before the memcpy, which would otherwise write the source list onto itself.
    _tnwFixNamedColorList(copy);
    copy->count = count;
    // The block was sized for exactly count entries, so the source's capacity, which may be
    // larger, must not survive in the copy.
    copy->capacity = count;
    if (count > 0)
        std::memcpy(copy->entries, list->entries, size_t(count) * sizeof(tnwNamedColorEntry));
    return PlaceCopy(profile, signature, copy);
}

namespace {

int _tnwStoreColorantTableTag(tnwProfile *profile, uint32_t signature, const tnwNamedColorList *list)
{
    return StoreListOfKind(profile, signature, list);
}

int _tnwStoreNamedColorTag(tnwProfile *profile, uint32_t signature, const tnwNamedColorList *list)
{
    return StoreListOfKind(profile, signature, list);
}

// Uses the same layout as a stored curve, with the entries directly behind the header in one block
// and a negative count treated as empty.
int _tnwStoreSequenceTag(tnwProfile *profile, uint32_t signature, const tnwProfileSequence *sequence)
{
    int count = sequence->count < 0 ? 0 : sequence->count;
    size_t size = sizeof(tnwProfileSequence) + size_t(count) * sizeof(tnwProfileSequenceEntry);
    auto *copy = static_cast<tnwProfileSequence *>(_tnwNewTagCopy(TNW_COPY_SEQUENCE, size));
    if (!copy)
        return 0;
    copy->count = count;
    copy->entries = reinterpret_cast<tnwProfileSequenceEntry *>(copy + 1);
    if (count > 0)
        std::memcpy(copy->entries, sequence->entries, size_t(count) * sizeof(tnwProfileSequenceEntry));
    return PlaceCopy(profile, signature, copy);
}

int _tnwStoreLUTTag(tnwProfile *profile, uint32_t signature, const tnwLUT *lut)
{
    // A new tag takes its place in the directory before its tables, which
    // follow it as anonymous blocks. A replaced tag keeps its place, and its
    // old copy stays until every new table is stored; the old tables leave
    // the directory first, so that replacing a LUT any number of times takes
    // no more entries than storing it once. Either way a directory that
    // fills up part way leaves the profile as it was.
    DetachedBlocks held;
    int existing = _tnwFindTag(profile, signature, 0);
    if (existing >= 0) {
        int unusable;
        if (const void *old = _tnwTagCopyFor(profile, existing, TNW_COPY_LUT, 0, 0, &unusable))
            DetachTables(profile, static_cast<const tnwLUT *>(old), &held);
    }
    int before = profile->tagCount;
    tnwLUT record = *lut;
    tnwLUT *placed = nullptr;
    if (existing < 0) {
        placed = static_cast<tnwLUT *>(_tnwStoreTagOfKind(profile, signature, TNW_COPY_LUT, sizeof record, &record));
        if (!placed)
            return 0;
    }
    bool ok = StoreTableSet(profile, record.inCurves, record.inputs, record.inEntries) &&
              StoreTableSet(profile, record.outCurves, record.outputs, record.outEntries) &&
              StoreTableSet(profile, record.preCurves, record.inputs, record.preEntries) &&
              StoreTableSet(profile, record.postCurves, record.outputs, record.postEntries);
    if (ok && record.grid && record.gridBytes > 0) {
        record.grid = static_cast<uint16_t *>(StoreOwnedBlock(profile, record.grid, record.gridBytes));
        ok = record.grid != nullptr;
    } else {
        record.grid = nullptr;
        record.gridBytes = 0;
    }
    if (ok && record.gridParams.grid8) {
        // The 8-bit tables are not kept: the copy runs the 16-bit routine that
        // gives the same results, with the input curves the tables had
        // folded in applied again.
        record.gridParams.grid8 = nullptr;
        if (record.grid)
            ok = _tnwConfigureGrid(record.gridPoints, record.inputs, record.outputs, 1, &record.gridParams) != 0;
        bool curves = false;
        for (int i = 0; i < record.inputs && i < TNW_MAX_LUT_CHANNELS; i++)
            curves = curves || (record.inCurves[i] && !tnwIsLinearTable(record.inCurves[i], record.inEntries));
        if (curves)
            record.flags |= TNW_LUT_CURVES_IN;
    }
    if (ok && placed) {
        *placed = record;
        return 1;
    }
    if (ok && _tnwStoreTagOfKind(profile, signature, TNW_COPY_LUT, sizeof record, &record)) {
        FreeDetached(&held);
        return 1;
    }
    WithdrawBlocks(profile, before);
    ReattachTables(profile, &held);
    return 0;
}

enum StoreKind { kText, kXYZ, kCurve, kLut, kChromaticity, kColorants, kNamed, kDate, kSequence };

struct AddTagRow {
    const char *signature;
    StoreKind store;
};

// Which store serves each signature tnwAddTag accepts; first match wins.
constexpr AddTagRow kAddTagRows[] = {
    {"desc", kText},  {"cprt", kText},  {"targ", kText},  {"dmnd", kText},  {"dmdd", kText},
    {"wtpt", kXYZ},   {"bkpt", kXYZ},   {"rXYZ", kXYZ},   {"gXYZ", kXYZ},   {"bXYZ", kXYZ},
    {"rTRC", kCurve}, {"gTRC", kCurve}, {"bTRC", kCurve}, {"kTRC", kCurve},
    {"A2B0", kLut},   {"A2B1", kLut},   {"A2B2", kLut},   {"B2A0", kLut},   {"B2A1", kLut},
    {"B2A2", kLut},   {"pre0", kLut},   {"pre1", kLut},   {"pre2", kLut},   {"gamt", kLut},
    {"chrm", kChromaticity},
    {"clrt", kColorants}, {"clot", kColorants},
    {"ncl2", kNamed},
    {"calt", kDate},
    {"pseq", kSequence},
};

} // namespace

// Copies data into the profile, so the caller keeps ownership of what it passed. Returns 1 when
// stored and 0 otherwise. An unsupported signature is reported even if data is null, while null
// data for a supported one fails silently.
extern "C" int tnwAddTag(tnwProfile *profile, uint32_t signature, const void *data)
{
    const AddTagRow *row = nullptr;
    for (const AddTagRow &r : kAddTagRows)
        if (TNW_SIG(r.signature) == signature) {
            row = &r;
            break;
        }
    if (!row) {
        tnwReportError(TNW_SEV_FATAL, "tnwAddTag: Tag '%x' is unsupported", unsigned(signature));
        return 0;
    }
    if (!data)
        return 0;

    int stored = 0;
    // The signature alone decides how data is interpreted. Nothing checks the pointer's real type,
    // so for rTRC the caller must pass a tnwGammaTable and for wtpt a tnwXYZ.
    switch (row->store) {
    case kText: stored = _tnwStoreTextTag(profile, signature, static_cast<const char *>(data)); break;
    case kXYZ: stored = _tnwStoreXYZTag(profile, signature, static_cast<const tnwXYZ *>(data)); break;
    case kCurve: stored = _tnwStoreToneCurveTag(profile, signature, static_cast<const tnwGammaTable *>(data)); break;
    case kLut: stored = _tnwStoreLUTTag(profile, signature, static_cast<const tnwLUT *>(data)); break;
    case kChromaticity:
        stored = _tnwStoreChromaticityTag(profile, signature, static_cast<const tnwPrimaryChromaticities *>(data));
        break;
    case kColorants:
        stored = _tnwStoreColorantTableTag(profile, signature, static_cast<const tnwNamedColorList *>(data));
        break;
    case kNamed:
        stored = _tnwStoreNamedColorTag(profile, signature, static_cast<const tnwNamedColorList *>(data));
        break;
    case kDate: stored = _tnwStoreDateTimeTag(profile, signature, static_cast<const struct tm *>(data)); break;
    case kSequence:
        stored = _tnwStoreSequenceTag(profile, signature, static_cast<const tnwProfileSequence *>(data));
        break;
    }
    // Runs after the new copy is in the directory and only if storing worked, since the media
    // points depend on these two tags.
    if (stored && (signature == TNW_SIG("wtpt") || signature == TNW_SIG("bkpt")))
        SetupMediaPoints(profile);
    return stored;
}

extern "C" tnwProfileSequence *tnwNewProfileSequence(int n)
{
    // The cap of 1048576 entries bounds the size computed below; n = 0 is allowed and gives a
    // sequence with no entries.
    if (n < 0 || n > (1 << 20))
        return nullptr;
    auto *seq = static_cast<tnwProfileSequence *>(
        std::calloc(1, sizeof(tnwProfileSequence) + size_t(n) * sizeof(tnwProfileSequenceEntry)));
    if (!seq)
        return nullptr;
    seq->count = n;
    // The entries lie in the same zeroed block as the header, which is why tnwFreeProfileSequence
    // needs just one free. They must not be freed or reallocated separately.
    seq->entries = reinterpret_cast<tnwProfileSequenceEntry *>(seq + 1);
    return seq;
}

extern "C" void tnwFreeProfileSequence(tnwProfileSequence *sequence)
{
    std::free(sequence);
}

// Releases only the record's own block; a null pointer is accepted, as std::free ignores it.
extern "C" void tnwFreeGamutStructure(tnwGamutStructure *record)
{
    std::free(record);
}

} // namespace tnw::detail
