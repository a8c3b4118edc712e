// Tag store: the owned in-memory copies of tags added by the program.
//
// Every copy lives in one allocation made here, behind a small header that
// records what kind of in-memory form it holds and its size, so a reader
// asked for a LUT never takes a stored text for one. Copies are made only by
// the stores below and freed only by _tnwFreeTagCopies: a directory entry's
// copy pointer must never be passed to free().
//
//  - An entry of signature 0 is an anonymous block (the tables of a stored
//    LUT); it is never found by signature and never written as a tag.
//  - The size recorded in the directory is the size of the in-memory copy.
#ifndef TNW_TAG_STORE_H
#define TNW_TAG_STORE_H

#include <cstddef>
#include <cstdint>

#include "tintwell.h"

// What an owned copy holds.
enum tnwCopyKind : uint32_t {
    TNW_COPY_BLOCK = 0,          // bytes of no declared form (anonymous blocks, _tnwStoreTag)
    TNW_COPY_TEXT,               // NUL-terminated text
    TNW_COPY_XYZ,                // tnwXYZ
    TNW_COPY_CURVE,              // tnwGammaTable, entries following the record
    TNW_COPY_LUT,                // tnwLUT whose tables are anonymous blocks
    TNW_COPY_CHROMATICITY,       // tnwPrimaryChromaticities
    TNW_COPY_NAMED_COLORS,       // tnwNamedColorList with capacity = count
    TNW_COPY_DATETIME,           // struct tm
    TNW_COPY_SEQUENCE,           // tnwProfileSequence, entries following the header
    TNW_COPY_MATRIX,             // tnwMatrix3 (chad of built profiles)
};

// The generic store: replaces the copy of `signature` (keeping the entry's
// place and stream offset) or appends a new entry, then copies `size` bytes
// of `data` as a block of kind TNW_COPY_BLOCK. NULL when nothing was stored:
// "Too many tags (%d)" with 100 when a new entry does not fit in 99, or no
// memory (unreported).
void *_tnwStoreTag(tnwProfile *profile, uint32_t signature, size_t size, const void *data);

// The same with the kind recorded.
void *_tnwStoreTagOfKind(tnwProfile *profile, uint32_t signature, uint32_t kind, size_t size,
                         const void *data);

// Typed stores: 1 stored, 0 not stored.
int _tnwStoreTextTag(tnwProfile *profile, uint32_t signature, const char *text);
int _tnwStoreXYZTag(tnwProfile *profile, uint32_t signature, const tnwXYZ *xyz);
int _tnwStoreToneCurveTag(tnwProfile *profile, uint32_t signature, const tnwGammaTable *curve);
int _tnwStoreLUTTag(tnwProfile *profile, uint32_t signature, const tnwLUT *lut);
int _tnwStoreChromaticityTag(tnwProfile *profile, uint32_t signature,
                             const tnwPrimaryChromaticities *primaries);
int _tnwStoreColorantTableTag(tnwProfile *profile, uint32_t signature, const tnwNamedColorList *list);
int _tnwStoreNamedColorTag(tnwProfile *profile, uint32_t signature, const tnwNamedColorList *list);
int _tnwStoreDateTimeTag(tnwProfile *profile, uint32_t signature, const struct tm *date);
int _tnwStoreSequenceTag(tnwProfile *profile, uint32_t signature, const tnwProfileSequence *sequence);
int _tnwStoreMatrixTag(tnwProfile *profile, uint32_t signature, const tnwMatrix3 *matrix);

// Stores an anonymous block (signature 0) and returns the copy; NULL data or
// size 0 stores nothing and gives NULL.
void *StoreOwnedBlock(tnwProfile *profile, const void *data, size_t size);

// The kind and size of an owned copy made by the stores above.
uint32_t _tnwCopyKindOf(const void *copy);
size_t _tnwCopySizeOf(const void *copy);

// The copy of directory entry `index` when it holds `kind` (a block of kind
// TNW_COPY_BLOCK is taken when fixedSize is nonzero and equals its size);
// NULL when the entry has no copy. A copy of another kind reports "Tag '%lx'
// holds data of another kind" when `report` is nonzero and sets *unusable.
const void *_tnwTagCopyFor(const tnwProfile *profile, int index, uint32_t kind, size_t fixedSize,
                           int report, int *unusable);

// Frees every owned copy and clears the pointers; the count stays.
void _tnwFreeTagCopies(tnwProfile *profile);

#endif
