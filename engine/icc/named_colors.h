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

namespace tnw::detail {

// The most entries a list may hold (its block stays far below 2^31 bytes).
constexpr int TNW_MAX_NAMED_COLORS = 1 << 20;

// Bytes of a list block with room for `capacity` entries (capacity >= 0).
size_t _tnwNamedColorListBytes(int capacity);

// Points a list block's `entries` just past its header.
void _tnwFixNamedColorList(tnwNamedColorList *list);

// A new block holding the header and the first count entries of `list`,
// with capacity = count; NULL when memory runs out (unreported).
tnwNamedColorList *_tnwDuplicateNamedColorList(const tnwNamedColorList *list);

// 1 when colours of `prefix`, `suffix` and `devices` device values may join
// `list`: a list with none of the three set takes any; otherwise prefix and
// suffix must match without regard to case and the device counts must be
// equal. 0 after reporting "prefix/suffix/device for named color profiles
// mismatch." (a warning).
int _tnwNamedColorListAccepts(const tnwNamedColorList *list, const char *prefix, const char *suffix,
                              uint32_t devices);

} // namespace tnw::detail

#endif
