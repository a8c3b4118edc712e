// PostScript text buffer and sampled tables.
#include "ps_buffer.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tnw::detail {

namespace {

void PsPutByte(PsBuffer *buffer, uint8_t byte);

constexpr char kHexDigits[] = "0123456789ABCDEF";

// One L* 100 node is near white when a* or b* lies in this range (one side
// of the neutral code only: 0x7FFF is not near).
constexpr uint16_t kNearNeutralLow = 0x8000;
constexpr uint16_t kNearNeutralHigh = 0x87FF;

// Sends text straight through PsPutByte, so a percent sign is literal, no piece limit applies and
// the hexadecimal column stays put.
void PutText(PsBuffer *buffer, const char *text)
{
    for (const char *c = text; *c; c++)
        PsPutByte(buffer, uint8_t(*c));
}

// The modes part near half steps: 0x7F80 gives 0x80 in mode 1 ((32640 + 128) >> 8) but 0x7F in
// mode 0 (32640 / 257 is about 127.004).
uint8_t RoundSample(uint16_t v, int mode)
{
    if (mode == 1) {
        const uint32_t w = uint32_t(v) + 128u;
        // From 0xFF80 up the sum reaches 0x10000, whose shifted value 0x100 would narrow to 0, so
        // the top is held at 0xFF.
        return w > 0xFFFFu ? 0xFF : uint8_t(w >> 8);
    }
    return uint8_t(std::floor(v / 257.0 + 0.5));
}

bool NearWhite(const uint16_t in[16], int inputs)
{
    if (inputs < 3 || in[0] != 0xFFFF)
        return false;
    return (in[1] >= kNearNeutralLow && in[1] <= kNearNeutralHigh) ||
           (in[2] >= kNearNeutralLow && in[2] <= kNearNeutralHigh);
}

} // namespace

PsBuffer *PsNewBuffer(void *block, uint32_t capacity, int wrapColumn)
{
    // Zeroed memory starts used, column and overflow at 0; the four other fields are set below.
    PsBuffer *b = static_cast<PsBuffer *>(std::calloc(1, sizeof(PsBuffer)));
    if (!b)
        return nullptr;
    b->start = static_cast<uint8_t *>(block);
    b->position = b->start;
    b->capacity = capacity;
    b->wrapColumn = wrapColumn;
    return b;
}

void PsFreeBuffer(PsBuffer *buffer)
{
    std::free(buffer);
}

namespace {

// One byte: stored when it fits and nothing overflowed before; counted always.
void PsPutByte(PsBuffer *buffer, uint8_t byte)
{
    // The sum is taken in 64 bits so that it cannot wrap. With capacity 10, ten bytes are stored,
    // the eleventh sets overflow, and used still moves on to 11.
    if (uint64_t(buffer->used) + 1 > buffer->capacity) {
        buffer->overflow = 1;
    } else if (!buffer->overflow && buffer->start) {
        *buffer->position++ = byte;
    }
    buffer->used++;
}

} // namespace

void PsPutHex(PsBuffer *buffer, uint8_t byte)
{
    PsPutByte(buffer, uint8_t(kHexDigits[byte >> 4]));
    PsPutByte(buffer, uint8_t(kHexDigits[byte & 0xF]));
    buffer->column += 2;
    // The test is strict and runs after both digits: at wrap column 60 the 30th byte leaves the
    // line open and the 31st ends it.
    if (buffer->column > buffer->wrapColumn) {
        PsPutByte(buffer, '\n');
        buffer->column = 0;
    }
}

void PsPrintf(PsBuffer *buffer, const char *format, ...)
{
    char text[kPsPieceSize];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return;
    PutText(buffer, text);
}

const char *PsFlattenLines(const char *text)
{
    static char flat[kPsPieceSize];
    int n = 0;
    if (text) {
        for (; n < kPsPieceSize - 1 && text[n]; n++) {
            // Unsigned, so that bytes from 0x80 up do not compare as negative and turn into
            // blanks; they pass unchanged.
            const unsigned char c = static_cast<unsigned char>(text[n]);
            flat[n] = (c < 0x20 || c == 0x7F) ? ' ' : char(c);
        }
    }
    flat[n] = '\0';
    return flat;
}

void PsEscapeString(const char *text, char *out, int size)
{
    int n = 0;
    for (const char *p = text ? text : ""; *p; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // The longest piece is an octal escape such as \200: four characters and the NUL.
        char piece[5];
        if (c == '(' || c == ')' || c == '\\')
            std::snprintf(piece, sizeof piece, "\\%c", c);
        else if (c < 0x20 || c >= 0x7F)
            std::snprintf(piece, sizeof piece, "\\%03o", c);
        else
            std::snprintf(piece, sizeof piece, "%c", c);
        const int len = int(std::strlen(piece));
        // Stops before a piece that would not fit whole. With size 4, "a" followed by byte 0x80
        // gives just "a", since 1 + 4 exceeds 3.
        if (n + len > size - 1)
            break;
        std::memcpy(out + n, piece, size_t(len));
        n += len;
    }
    out[n] = '\0';
}

// Turns a flat walk over the nodes into nested strings by watching the first two inputs: a change
// in either closes the open string and starts another. Any further inputs stay inside the inner
// string.
int PsTableSampler(uint16_t in[16], uint16_t out[16], void *cargo)
{
    PsTableState *s = static_cast<PsTableState *>(cargo);
    PsBuffer *b = s->buffer;
    const int outputs = s->lut->outputs;

    if (s->whiteFix && NearWhite(in, s->lut->inputs)) {
        const uint16_t *white = nullptr;
        int channels = 0;
        // A space without a tabulated white keeps the node as sampled.
        if (tnwColorSpaceWhiteBlack(s->space, &white, nullptr, &channels)) {
            for (int k = 0; k < channels && k < outputs; k++)
                out[k] = white[k];
        }
    }

    if (int(in[0]) != s->lastFirst) {
        if (s->lastFirst != -1) {
            PutText(b, s->innerClose);
            // Forgetting the second input makes the test below open an inner string for the new
            // outer level, without closing one a second time.
            s->lastSecond = -1;
            PutText(b, s->outerClose);
        }
        b->column = 0;
        PutText(b, s->outerOpen);
        s->lastFirst = in[0];
    }
    if (int(in[1]) != s->lastSecond) {
        if (s->lastSecond != -1)
            PutText(b, s->innerClose);
        PutText(b, s->innerOpen);
        s->lastSecond = in[1];
    }
    for (int k = 0; k < outputs; k++)
        PsPutHex(b, RoundSample(out[k], s->roundingMode));
    return 1;
}

void PsPutTable(PsBuffer *buffer, tnwLUT *lut, const char *outerOpen, const char *outerClose,
                const char *innerOpen, const char *innerClose, int roundingMode, int whiteFix,
                uint32_t space)
{
    PsTableState s = {lut,       buffer,   outerOpen, outerClose, innerOpen, innerClose,
                      roundingMode, whiteFix, space,  -1,         -1};
    PsPrintf(buffer, "[");
    for (int i = 0; i < lut->inputs; i++)
        PsPrintf(buffer, " %d ", lut->gridPoints);
    PsPrintf(buffer, " [\n");
    tnwSampleLUTGrid(lut, PsTableSampler, &s, TNW_SAMPLE_INSPECT_ONLY);
    // The sampler closes a string when a later node arrives, so the strings of the last node are
    // closed here.
    PutText(buffer, innerClose);
    PutText(buffer, outerClose);
    PsPrintf(buffer, "] ");
}

} // namespace tnw::detail
