// Named colour lists: the list record's block layout, shared with the tag
// store (which keeps lists as owned copies) and the colorant table reader.
//
// A list is one allocation: the tnwNamedColorList header, then `capacity`
// entries; `entries` points just past the header, so a copied block must
// have its pointer set again (_tnwFixNamedColorList).
#ifndef TNW_NAMED_COLORS_H
#define TNW_NAMED_COLORS_H

#include <cstddef>
#include <cstdint>

#include "tintwell.h"

// The most entries a list may hold (its block stays far below 2^31 bytes).
constexpr int TNW_MAX_NAMED_COLORS = 1 << 20;

// Bytes of a list block with room for `capacity` entries (capacity >= 0).
size_t _tnwNamedColorListBytes(int capacity);

// Points a list block's `entries` just past its header.
void _tnwFixNamedColorList(tnwNamedColorList *list);

// A new block holding the header and the first count entries of `list`,
// with capacity = count; NULL when memory runs out (unreported).
tnwNamedColorList *_tnwDuplicateNamedColorList(const tnwNamedColorList *list);

// Appends one colour to *list, growing the block as tnwAddNamedColor does
// (and updating *list). 1, or 0 after "Out of memory reallocating named color
// list" with the list unchanged.
int _tnwAppendNamedColor(tnwNamedColorList **list, const char *name, const uint16_t pcs[3],
                         const uint16_t colorants[TNW_MAX_DEVICE_COLORANTS]);

#endif
