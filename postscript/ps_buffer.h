// PostScript text buffer and sampled tables.
//
// Every piece of text a PostScript generator produces goes through one
// PsBuffer. A generator runs twice over the same buffer logic: first with no
// block, to count the bytes its text needs, then with a block of that size,
// to fill it. The buffer never frees the caller's block.
//
//  - PsPutByte counts every byte, stored or not; once a byte does not fit,
//    the overflow flag stays set and nothing more is stored.
//  - PsPrintf formats into a bounded 2048-byte buffer: a longer piece is cut,
//    never overrun. Profile texts only ever travel as arguments, never as
//    the format.
//  - PsPutTable writes a LUT's grid as PostScript hexadecimal strings,
//    31 bytes (62 upper-case digits) a line, the count restarting at each
//    outer opening.
#ifndef TNW_PS_BUFFER_H
#define TNW_PS_BUFFER_H

#include <cstdint>

#include "tintwell.h"

namespace tnw::detail {

// Size of the formatting buffer of PsPrintf and of the flattened text.
constexpr int kPsPieceSize = 2048;
// Both generators break hexadecimal lines after this column.
constexpr int kPsWrapColumn = 60;

struct PsBuffer {
    uint8_t *start;      // caller's block, or NULL when only counting
    uint8_t *position;   // next byte to store
    uint32_t capacity;   // bytes in the block
    uint32_t used;       // bytes produced so far, stored or not
    int wrapColumn;      // hexadecimal digits after which a line feed follows
    int column;          // hexadecimal digits on the current line
    int overflow;        // set once a byte did not fit
};

// The cargo that PsPutTable hands to the grid walk, for one table.
struct PsTableState {
    tnwLUT *lut;
    PsBuffer *buffer;
    const char *outerOpen, *outerClose, *innerOpen, *innerClose;
    int roundingMode;  // 1: (v + 128) >> 8; 0: v / 257 rounded
    int whiteFix;      // nonzero: near-white nodes take the white of `space`
    uint32_t space;
    int lastFirst;     // first input of the previous node, -1 before the first
    int lastSecond;    // second input of the previous node, -1 at a new outer level
};

// A new buffer over `block` (may be NULL) of `capacity` bytes, or NULL when
// the record cannot be allocated. Freed with PsFreeBuffer (never the block).
PsBuffer *PsNewBuffer(void *block, uint32_t capacity, int wrapColumn);
void PsFreeBuffer(PsBuffer *buffer);

// Two upper-case hexadecimal digits; a line feed once the column passes the
// wrap column.
void PsPutHex(PsBuffer *buffer, uint8_t byte);

// printf-style text, cut to 2047 bytes. The column is not touched.
void PsPrintf(PsBuffer *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));

// At most 2047 bytes of `text` in a static buffer (overwritten by the next
// call) with every control character turned into a blank, so the text can
// stand in a one-line DSC comment. NULL gives "".
const char *PsFlattenLines(const char *text);

// `text` made safe inside a PostScript string "( ... )": "(", ")" and "\"
// are escaped, bytes outside printable ASCII become \ooo. Writes at most
// size - 1 characters (whole escapes only) and a NUL into `out`.
void PsEscapeString(const char *text, char *out, int size);

// Writes the grid of `lut` as [m1 m2 ... table]: "[", " %d " per input with
// the grid points, " [\n", the nodes (first input slowest) as hexadecimal
// strings between the given openings and closings, then "] ". Rounding mode
// 1 takes (v + 128) >> 8 (255 at the top), mode 0 takes v / 257 rounded.
// With `whiteFix`, nodes at L* 100 whose second or third input lies in
// 0x8000..0x87FF are written as the white of `space` (when the engine knows
// one; else as sampled).
void PsPutTable(PsBuffer *buffer, tnwLUT *lut, const char *outerOpen, const char *outerClose,
                const char *innerOpen, const char *innerClose, int roundingMode, int whiteFix,
                uint32_t space);

// The grid walk's callback of PsPutTable; cargo is its table state. Always 1.
int PsTableSampler(uint16_t in[16], uint16_t out[16], void *cargo);

} // namespace tnw::detail

#endif
