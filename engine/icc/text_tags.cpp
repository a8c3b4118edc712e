// Text tags and profile information.
#include "icc/text_tags.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "icc/icc_numbers.h"
#include "icc/profile.h"
#include "icc/profile_reader.h"
#include "icc/tag_store.h"

namespace tnw::detail {

namespace {

// Reads the text of ICC profile tags and builds from it the strings and records callers ask for,
// such as a product name, the profile sequence or a gamut structure. A public reader finds the
// tag, then uses its in-memory copy or seeks the stream to the tag's type header. ReadBody picks a
// parser by type signature, and the parser fills the caller's buffer, cut to its limit. Reading
// moves the profile's stream position, so reads of one profile must not interleave. The two
// preferences below are shared by the whole process and steer only the choice among
// multi-localized records.
int gPreferredLanguage = 0;
int gPreferredCountry = 0;

constexpr uint32_t kTextType = TNW_SIG("text");
constexpr uint32_t kCprtType = TNW_SIG("cprt");
constexpr uint32_t kDescType = TNW_SIG("desc");
constexpr uint32_t kMlucType = TNW_SIG("mluc");
// Language (2), country (2), text length (4) and text offset (4), as ReadMultiLocalized decodes
// them.
constexpr uint32_t kMlucRecordSize = 12;
constexpr uint64_t kScriptCodeHead = 3;     // ScriptCode code (2) and count (1)
// Fixed room for the ScriptCode text, skipped whole whatever its count says.
constexpr uint64_t kScriptCodeBytes = 67;
// Smallest pseq entry: 20 bytes of signatures and two 8-byte element headers.
constexpr uint64_t kMinSequenceEntry = 20 + 2 * 8;
// One 32-bit word, two 16-bit values, the value count and three offsets: 4 + 4 + 4 + 12 bytes.
constexpr size_t kGamutRecordHead = 24;
constexpr size_t kGamutParams = 6 * 4 + 2;
constexpr uint64_t kGamutTextSize = 256;

// memcpy lets p point anywhere in a byte buffer, with no alignment needed for a uint32_t.
uint32_t BigEndian32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return SwapValue32(v);
}

uint16_t BigEndian16(const uint8_t *p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

// Leaves *value untouched when the read fails, so the result must be tested before the value is
// used.
bool ReadU32(tnwProfile *profile, uint32_t *value)
{
    uint8_t b[4];
    if (profile->Read(b, sizeof b, 1, profile) != 1)
        return false;
    *value = BigEndian32(b);
    return true;
}

// Moves the stream `n` bytes on.
bool Skip(tnwProfile *profile, uint64_t n)
{
    return n == 0 || profile->Seek(profile, profile->Tell(profile) + n) == 0;
}

// limit must be at least 1; snprintf then stores at most limit - 1 characters and always adds the
// NUL.
void CopyCut(char *buffer, int limit, const char *text)
{
    std::snprintf(buffer, size_t(limit), "%s", text);
}

// How a body is bounded: a whole tag of known size, or an element inside a
// larger tag that ends by its own lengths.
struct BodyContext {
    uint64_t size;     // bytes from the type header to the tag's (or room's) end
    // When set, the parser must leave the stream at the element's end, because the next item is
    // read from there.
    bool element;
};

// d counts the bytes after the type header. The result is the number of characters stored, or -1
// when a read or skip fails.
int ReadPlainText(tnwProfile *profile, const BodyContext &ctx, uint64_t d, char *buffer, int limit)
{
    uint64_t m = uint64_t(limit);
    if (ctx.element) {
        // Inside a sequence a text element ends at its NUL.
        uint64_t stored = 0;
        // Goes byte by byte because the element's length shows only at its NUL. Characters beyond
        // limit - 1 are consumed but dropped, so the stream still ends just after the NUL when the
        // text is cut.
        for (uint64_t i = 0; i < d; i++) {
            char c;
            if (profile->Read(&c, 1, 1, profile) != 1)
                return -1;
            if (c == '\0')
                break;
            if (stored + 1 < m)
                buffer[stored++] = c;
            buffer[stored] = '\0';
        }
        return int(stored);
    }
    // The text fits with its NUL only when d is below the limit; a d equal to the limit already
    // takes the cutting path.
    if (d < m) {
        if (d > 0 && profile->Read(buffer, size_t(d), 1, profile) != 1)
            return -1;
        buffer[d] = '\0';
        return int(d);
    }
    if (m > 1 && profile->Read(buffer, size_t(m - 1), 1, profile) != 1)
        return -1;
    buffer[m - 1] = '\0';
    // Steps over the part that was cut, so the stream ends at the tag's end. With d = 600 and a
    // limit of 512, 511 characters are read and 600 - 512 + 1 = 89 are skipped.
    if (!Skip(profile, d - m + 1))
        return -1;
    return int(m - 1);
}

// Only the ASCII part reaches the buffer; the Unicode and ScriptCode parts are walked just to move
// the stream past them. The result is the number of bytes left in the tag after the last part
// walked, not the text length. A tag that stops before one of the later parts still counts as
// read, since the ASCII text is already stored.
int ReadDescription(tnwProfile *profile, uint64_t d, char *buffer, int limit)
{
    uint32_t n;
    if (!ReadU32(profile, &n))
        return -1;
    if (d <= 3)
        return int(d);
    uint64_t left = d - 4;
    // The ASCII part is read no further than the tag reaches.
    uint64_t take = n;
    // take becomes the smallest of n, limit - 1 and left. With n = 600, a limit of 512 and d =
    // 1000, left starts at 996 and take is 511.
    if (take > uint64_t(limit - 1))
        take = uint64_t(limit - 1);
    if (take > left)
        take = left;
    if (take > 0 && profile->Read(buffer, size_t(take), 1, profile) != 1)
        return -1;
    buffer[take] = '\0';
    left -= take;
    if (uint64_t(n) - take > left)
        return int(left);
    // Skips ASCII characters the buffer had no room for. In the example above that is 89 bytes,
    // and left falls from 485 to 396.
    if (!Skip(profile, uint64_t(n) - take))
        return -1;
    left -= uint64_t(n) - take;

    uint32_t language, count;
    if (left < 4)
        return int(left);
    if (!ReadU32(profile, &language))
        return -1;
    left -= 4;
    if (left < 4)
        return int(left);
    if (!ReadU32(profile, &count))
        return -1;
    left -= 4;
    // Unicode characters take two bytes each. The product is formed in 64 bits so that a huge
    // count cannot wrap and pass the test.
    if (2 * uint64_t(count) > left)
        return int(left);
    if (!Skip(profile, 2 * uint64_t(count)))
        return -1;
    left -= 2 * uint64_t(count);
    if (left < kScriptCodeHead)
        return int(left);
    if (!Skip(profile, kScriptCodeHead))
        return -1;
    left -= kScriptCodeHead;
    if (left < kScriptCodeBytes)
        return int(left);
    if (!Skip(profile, kScriptCodeBytes))
        return -1;
    left -= kScriptCodeBytes;
    // Capped so that a large remainder cannot turn negative as an int and look like a failure.
    return int(left > 0x7FFFFFFF ? 0x7FFFFFFF : left);
}

// start is the stream position of the type header, from which the record offsets count. One record
// is chosen, and its 16-bit text is narrowed to bytes. The result is the body size d, capped to
// int, not the number of characters stored.
int ReadMultiLocalized(tnwProfile *profile, const BodyContext &ctx, uint64_t start, uint64_t d,
                       char *buffer, int limit)
{
    uint32_t count, recordSize;
    if (!ReadU32(profile, &count) || !ReadU32(profile, &recordSize))
        return -1;
    if (recordSize != kMlucRecordSize) {
        tnwReportError(TNW_SEV_FATAL, "multiLocalizedUnicodeType of len != 12 is not supported.");
        return -1;
    }
    // d also covers the count and record size fields, 8 bytes together. With d = 40, 32 bytes
    // remain: room for two records of 12 bytes, but not three.
    if (uint64_t(count) * kMlucRecordSize > (d >= 8 ? d - 8 : 0)) {
        tnwReportError(TNW_SEV_FATAL, "multiLocalizedUnicodeType of %lu records does not fit its tag",
                       (unsigned long)count);
        return -1;
    }

    bool taken = false, settled = false;
    uint32_t length = 0, offset = 0;
    // The least an element takes: the type header (8), the two fields (8) and the records. Texts
    // lying further out extend it in the loop.
    uint64_t elementEnd = 16 + uint64_t(count) * kMlucRecordSize;
    for (uint32_t i = 0; i < count; i++) {
        uint8_t record[kMlucRecordSize];
        if (profile->Read(record, sizeof record, 1, profile) != 1)
            return -1;
        int language = BigEndian16(record);
        int country = BigEndian16(record + 2);
        uint32_t recLength = BigEndian32(record + 4);
        uint32_t recOffset = BigEndian32(record + 8);
        uint64_t recEnd = uint64_t(recOffset) + recLength;
        // A record reaching past the room does not move the end; it fails the read only if it is
        // the one chosen.
        if (recEnd <= ctx.size && recEnd > elementEnd)
            elementEnd = recEnd;
        // The first record is the fallback, and later ones in the preferred language replace it
        // until a taken record also has the preferred country. With en/US preferred and records
        // de/DE, en/GB, en/US, each is taken in turn and the third settles the choice.
        if (!settled && (language == gPreferredLanguage || !taken)) {
            taken = true;
            length = recLength;
            offset = recOffset;
            if (country == gPreferredCountry)
                settled = true;
        }
        // A sequence needs every record to find the element's end.
        if (settled && !ctx.element)
            break;
    }

    if (!taken) {
        // Reached only when the tag holds no records.
        CopyCut(buffer, limit, "(no info)");
    } else {
        // Tested before the allocation, so length is within the tag's size when it reaches malloc.
        // The 64-bit sum keeps offset plus length from wrapping.
        if (uint64_t(offset) + length > ctx.size) {
            tnwReportError(TNW_SEV_FATAL, "multiLocalizedUnicodeType record lies outside its tag");
            return -1;
        }
        // malloc(0) may return NULL, which would be taken for a failure, so an empty text asks for
        // one byte.
        auto *units = static_cast<uint8_t *>(std::malloc(length ? length : 1));
        if (!units)
            return -1;
        if (profile->Seek(profile, start + offset) != 0 ||
            (length > 0 && profile->Read(units, length, 1, profile) != 1)) {
            std::free(units);
            return -1;
        }
        int stored = 0;
        // The i + 1 test leaves out an odd last byte, which cannot form a whole unit.
        for (uint32_t i = 0; i + 1 < length && stored < limit - 1; i += 2) {
            uint16_t unit = BigEndian16(units + i);
            if (unit == 0)
                break;
            // Keeps only the low byte of a unit: 0x0041 becomes 'A', while 0x20AC becomes the byte
            // 0xAC.
            buffer[stored++] = char(unit & 0xFF);
        }
        buffer[stored] = '\0';
        std::free(units);
    }
    // The chosen text need not be the last one stored, so the stream moves to the farthest record
    // end rather than staying where the text stopped.
    if (ctx.element && profile->Seek(profile, start + elementEnd) != 0)
        return -1;
    return int(d > 0x7FFFFFFF ? 0x7FFFFFFF : d);
}

int ReadBody(tnwProfile *profile, const BodyContext &ctx, char *buffer, int limit)
{
    if (limit <= 0)
        return -1;
    // Emptied before the type is known, so an unsupported type leaves an empty string instead of
    // old content.
    buffer[0] = '\0';
    // Taken before ReadTypeSignature moves the stream, because multi-localized offsets count from
    // the header.
    uint64_t start = profile->Tell(profile);
    // A size below the 8-byte header gives an empty body instead of wrapping to a huge unsigned
    // value.
    uint64_t d = ctx.size >= 8 ? ctx.size - 8 : 0;
    uint32_t type = ReadTypeSignature(profile);
    if (type == kTextType || type == kCprtType)
        return ReadPlainText(profile, ctx, d, buffer, limit);
    if (type == kDescType)
        return ReadDescription(profile, d, buffer, limit);
    if (type == kMlucType)
        return ReadMultiLocalized(profile, ctx, start, d, buffer, limit);
    tnwReportError(TNW_SEV_FATAL, "Bad tag signature %lx found.", (unsigned long)type);
    return -1;
}

// Appends `text` to the buffer of `size` characters, cutting what does not fit.
void Append(char *buffer, size_t size, const char *text)
{
    // The buffer must already hold a terminated string; a full one is left as it is.
    size_t used = std::strlen(buffer);
    if (used + 1 < size)
        std::snprintf(buffer + used, size - used, "%s", text);
}

// The text of a tag when the profile has it, else empty; the getters' reader.
void ReadIfPresent(tnwProfile *profile, uint32_t signature, char *buffer)
{
    // The buffer needs TNW_TEXT_LIMIT characters, the bound tnwReadTextTag works under.
    buffer[0] = '\0';
    if (tnwHasTag(profile, signature))
        tnwReadTextTag(profile, signature, buffer);
}

// Reads a text, textDescription or multiLocalizedUnicode body at the
// stream's current position (the element's type header) into `buffer` of
// `limit` characters, for a tag of `tagSize` bytes. A count of 0 or more, or
// -1 after a report ("Bad tag signature %lx found.", "multiLocalizedUnicodeType
// of len != 12 is not supported.", a record outside the tag) or a failed Read.
int ReadTextBody(tnwProfile *profile, uint32_t tagSize, char *buffer, int limit)
{
    return ReadBody(profile, {tagSize, false}, buffer, limit);
}

// The same for an element inside a larger tag (pseq), whose own size is not
// given: `room` bytes are left in the enclosing tag from the element's start.
// On success the stream is left just after the element: a text element ends
// at its NUL, a textDescription after its ScriptCode part, a
// multiLocalizedUnicode element after its last record's text.
int ReadTextElement(tnwProfile *profile, uint64_t room, char *buffer, int limit)
{
    return ReadBody(profile, {room, true}, buffer, limit);
}

} // namespace

// Both codes are compared with 16-bit big-endian fields, so two letters are packed with the first
// one high: "en" is 0x656E. Later reads of multi-localized tags from the stream use the new
// values, for every profile.
extern "C" void tnwSetPreferredLanguage(int language, int country)
{
    gPreferredLanguage = language;
    gPreferredCountry = country;
}

// Test the result only for being negative. It is the copy's size for an in-memory tag, the
// characters stored for plain text, the bytes left over for a description and the body size for
// multi-localized text.
extern "C" int tnwReadTextTagBounded(tnwProfile *profile, uint32_t signature, char *buffer, int limit)
{
    if (limit <= 0)
        return -1;
    buffer[0] = '\0';
    int index = _tnwFindTag(profile, signature, 1);
    if (index < 0)
        return -1;
    int unusable;
    const void *copy = _tnwTagCopyFor(profile, index, TNW_COPY_TEXT, 0, 1, &unusable);
    if (copy) {
        size_t size = _tnwCopySizeOf(copy);
        // The scan is bounded by the copy's size, so a copy without a NUL is not overrun.
        size_t n = strnlen(static_cast<const char *>(copy), size);
        if (n > size_t(limit - 1))
            n = size_t(limit - 1);
        std::memcpy(buffer, copy, n);
        buffer[n] = '\0';
        return int(size);
    }
    tnwTagSpan span;
    // A copy marked unusable ends the read; the stream is not tried in its place.
    if (unusable || !_tnwSeekTag(profile, index, 1, &span))
        return -1;
    return ReadTextBody(profile, profile->tagSizes[index], buffer, limit);
}

// The buffer must hold at least TNW_TEXT_LIMIT characters, since no size is passed in.
extern "C" int tnwReadTextTag(tnwProfile *profile, uint32_t signature, char *buffer)
{
    return tnwReadTextTagBounded(profile, signature, buffer, TNW_TEXT_LIMIT);
}

// The result lies in a static buffer that the next call overwrites, whatever its profile; callers
// who keep it must copy it. The other string getters return static storage too.
extern "C" const char *tnwGetCopyright(tnwProfile *profile)
{
    static char text[TNW_TEXT_LIMIT];
    ReadIfPresent(profile, TNW_SIG("cprt"), text);
    return text;
}

extern "C" const char *tnwGetModel(tnwProfile *profile)
{
    static char text[TNW_TEXT_LIMIT];
    ReadIfPresent(profile, TNW_SIG("dmdd"), text);
    return text;
}

extern "C" const char *tnwGetManufacturer(tnwProfile *profile)
{
    static char text[TNW_TEXT_LIMIT];
    ReadIfPresent(profile, TNW_SIG("dmnd"), text);
    return text;
}

extern "C" const char *tnwGetProductName(tnwProfile *profile)
{
    static char name[2048];
    char manufacturer[TNW_TEXT_LIMIT], model[TNW_TEXT_LIMIT];
    ReadIfPresent(profile, TNW_SIG("dmnd"), manufacturer);
    ReadIfPresent(profile, TNW_SIG("dmdd"), model);
    name[0] = '\0';
    // Without a manufacturer the name falls back to the model, then to the desc text, then to a
    // fixed string.
    if (!manufacturer[0]) {
        if (model[0]) {
            CopyCut(name, sizeof name, model);
            return name;
        }
        if (!tnwHasTag(profile, TNW_SIG("desc")))
            return "{no name}";
        tnwReadTextTag(profile, TNW_SIG("desc"), name);
        return name;
    }
    // The model stands alone when its first 8 characters equal the manufacturer's or when it is
    // longer than 30. Otherwise "Model 5" and "Maker" give "Model 5 - Maker".
    if (std::strncmp(model, manufacturer, 8) == 0 || std::strlen(model) > 30)
        CopyCut(name, sizeof name, model);
    else
        std::snprintf(name, sizeof name, "%s - %s", model, manufacturer);
    return name;
}

extern "C" const char *tnwGetProductDescription(tnwProfile *profile)
{
    static char description[2048];
    description[0] = '\0';
    if (tnwHasTag(profile, TNW_SIG("desc"))) {
        tnwReadTextTag(profile, TNW_SIG("desc"), description);
        if (std::strncmp(description, "Copyrig", 7) != 0)
            return description;
    }
    return tnwGetProductName(profile);
}

// Joins the texts with blank lines, and Append cuts whatever exceeds the buffer. tnwReadTextTag
// empties text first, so a tag of an unsupported type adds only its blank line, not the previous
// tag's text.
extern "C" const char *tnwGetProductInfo(tnwProfile *profile)
{
    static char info[4096];
    char text[TNW_TEXT_LIMIT];
    info[0] = '\0';
    if (tnwHasTag(profile, TNW_SIG("desc"))) {
        tnwReadTextTag(profile, TNW_SIG("desc"), text);
        Append(info, sizeof info, text);
        Append(info, sizeof info, "\r\n\r\n");
    }
    if (tnwHasTag(profile, TNW_SIG("cprt"))) {
        tnwReadTextTag(profile, TNW_SIG("cprt"), text);
        Append(info, sizeof info, text);
        Append(info, sizeof info, "\r\n\r\n");
    }
    // A K007 text takes the place of the description made from the media white point.
    if (tnwHasTag(profile, TNW_SIG("K007"))) {
        tnwReadTextTag(profile, TNW_SIG("K007"), text);
        Append(info, sizeof info, text);
    } else {
        tnwXYZ white;
        char name[TNW_WHITE_POINT_TEXT];
        tnwGetMediaWhitePoint(&white, profile);
        tnwDescribeWhitePoint(name, &white);
        Append(info, sizeof info, name);
    }
    Append(info, sizeof info, "\r\n\r\n");
    if (profile->stream)
        Append(info, sizeof info, profile->fileName);
    return info;
}

// Returns 1 with a malloc'ed, terminated buffer that passes to the caller. On 0, *text is NULL and
// *size is 0.
extern "C" int tnwReadCharTarget(tnwProfile *profile, char **text, size_t *size)
{
    *text = nullptr;
    *size = 0;
    int index = _tnwFindTag(profile, TNW_SIG("targ"), 0);
    if (index < 0)
        return 0;
    uint64_t tagSize = profile->tagSizes[index];
    // The buffer is sized from the directory: only once the tag is known to
    // lie inside the stream.
    if (!profile->tagCopies[index] &&
        uint64_t(profile->tagOffsets[index]) + tagSize > _tnwStreamLength(profile)) {
        tnwReportError(TNW_SEV_FATAL, "Tag '%lx' lies outside the profile", (unsigned long)TNW_SIG("targ"));
        return 0;
    }
    // Keeps the size, and the extra byte for the NUL, within the int that the bounded reader takes
    // as its limit.
    if (tagSize > 0x7FFFFFFE)
        return 0;
    auto *buffer = static_cast<char *>(std::malloc(size_t(tagSize) + 1));
    if (!buffer) {
        tnwReportError(TNW_SEV_FATAL, "Out of memory allocating CharTarget space!");
        return 0;
    }
    if (tnwReadTextTagBounded(profile, TNW_SIG("targ"), buffer, int(tagSize)) < 0) {
        std::free(buffer);
        return 0;
    }
    buffer[tagSize] = '\0';
    *text = buffer;
    *size = size_t(tagSize);
    return 1;
}

// The result is a new sequence the caller owns, whether it came from an in-memory copy or from the
// stream. NULL means no usable tag, or any entry that failed to read.
extern "C" tnwProfileSequence *tnwReadProfileSequence(tnwProfile *profile)
{
    int index = _tnwFindTag(profile, TNW_SIG("pseq"), 0);
    // The type header (8) and the entry count (4) need 12 bytes.
    if (index < 0 || profile->tagSizes[index] <= 11)
        return nullptr;
    int unusable;
    const void *copy = _tnwTagCopyFor(profile, index, TNW_COPY_SEQUENCE, 0, 1, &unusable);
    if (copy) {
        const auto *stored = static_cast<const tnwProfileSequence *>(copy);
        tnwProfileSequence *seq = tnwNewProfileSequence(stored->count);
        if (seq && stored->count > 0)
            std::memcpy(seq->entries, stored->entries, size_t(stored->count) * sizeof(tnwProfileSequenceEntry));
        return seq;
    }
    tnwTagSpan span;
    if (unusable || !_tnwSeekTag(profile, index, 1, &span))
        return nullptr;
    if (ReadTypeSignature(profile) != TNW_SIG("pseq"))
        return nullptr;
    uint32_t count;
    if (!ReadU32(profile, &count))
        return nullptr;
    // The count comes from the file, so it is held against the tag's room, at 36 bytes or more per
    // entry, before it sizes an allocation.
    if (!_tnwTagHasRoom(profile, &span, TNW_SIG("pseq"), count, kMinSequenceEntry))
        return nullptr;
    tnwProfileSequence *seq = tnwNewProfileSequence(int(count));
    if (!seq)
        return nullptr;
    for (uint32_t i = 0; i < count; i++) {
        tnwProfileSequenceEntry &e = seq->entries[i];
        uint8_t head[20];
        bool ok = profile->Read(head, sizeof head, 1, profile) == 1;
        if (ok) {
            e.deviceMfg = BigEndian32(head);
            e.deviceModel = BigEndian32(head + 4);
            e.attributes[0] = BigEndian32(head + 8);
            e.attributes[1] = BigEndian32(head + 12);
            e.technology = BigEndian32(head + 16);
            // The elements vary in length, so each starts where the one before left the stream,
            // and the room is worked out again for each. The && keeps the file's order:
            // manufacturer, then model.
            ok = ReadTextElement(profile, _tnwTagBytesLeft(profile, &span), e.manufacturer,
                                 sizeof e.manufacturer) >= 0 &&
                 ReadTextElement(profile, _tnwTagBytesLeft(profile, &span), e.model, sizeof e.model) >= 0;
        }
        if (!ok) {
            tnwFreeProfileSequence(seq);
            return nullptr;
        }
    }
    return seq;
}

// index counts from 0. Only a tag in the stream is read; one that has an in-memory copy gives
// NULL. An index outside the count gives NULL without a report.
extern "C" tnwGamutStructure *tnwReadGamutStructure(tnwProfile *profile, int index)
{
    int tag = _tnwFindTag(profile, TNW_SIG("gmtA"), 0);
    if (tag < 0 || !profile->stream)
        return nullptr;
    tnwTagSpan span;
    if (profile->tagCopies[tag] || !_tnwSeekTag(profile, tag, 1, &span))
        return nullptr;
    uint64_t start = profile->Tell(profile);
    uint32_t type = ReadTypeSignature(profile);
    if (type != TNW_SIG("gmtA")) {
        tnwReportError(TNW_SEV_FATAL, "Bad tag signature '%lx' found.", (unsigned long)type);
        return nullptr;
    }
    uint32_t count;
    if (!ReadU32(profile, &count))
        return nullptr;
    // Also keeps the count within the fixed offsets array below.
    if (count > TNW_MAX_GAMUT_STRUCTURES) {
        tnwReportError(TNW_SEV_FATAL, "Too many gamut structures '%lu'.", (unsigned long)count);
        return nullptr;
    }
    uint8_t offsets[4 * TNW_MAX_GAMUT_STRUCTURES];
    if (count > 0 && profile->Read(offsets, 4, count, profile) != count)
        return nullptr;
    if (index < 0 || uint32_t(index) >= count)
        return nullptr;

    // Record offsets count from the tag's type header; the three offsets inside a record count
    // from that record.
    uint64_t record = start + BigEndian32(offsets + 4 * index);
    uint8_t head[kGamutRecordHead];
    if (record + kGamutRecordHead > span.end) {
        tnwReportError(TNW_SEV_FATAL, "Tag '%lx' is too small for %lu entries", (unsigned long)TNW_SIG("gmtA"),
                       (unsigned long)(index + 1));
        return nullptr;
    }
    if (profile->Seek(profile, record) != 0 || profile->Read(head, sizeof head, 1, profile) != 1)
        return nullptr;
    uint32_t valueCount = BigEndian32(head + 8);
    uint64_t valuesAt = record + BigEndian32(head + 12);
    uint64_t textAt = record + BigEndian32(head + 16);
    uint64_t paramsAt = record + BigEndian32(head + 20);
    // The first test keeps the subtraction from wrapping, and dividing avoids overflow in
    // valueCount * 4. With 100 bytes left, at most 25 values pass.
    if (valuesAt > span.end || uint64_t(valueCount) > (span.end - valuesAt) / 4) {
        tnwReportError(TNW_SEV_FATAL, "Tag '%lx' is too small for %lu entries", (unsigned long)TNW_SIG("gmtA"),
                       (unsigned long)valueCount);
        return nullptr;
    }
    // One block holds the structure and, right behind it, its values, so values must not be freed
    // by itself.
    auto *gs = static_cast<tnwGamutStructure *>(
        std::calloc(1, sizeof(tnwGamutStructure) + size_t(valueCount) * sizeof(double)));
    if (!gs)
        return nullptr;
    gs->values = reinterpret_cast<double *>(gs + 1);
    gs->firstWord = BigEndian32(head);
    gs->secondValue = BigEndian16(head + 4);
    gs->thirdValue = BigEndian16(head + 6);
    gs->valueCount = valueCount;

    bool ok = profile->Seek(profile, valuesAt) == 0;
    for (uint32_t i = 0; ok && i < valueCount; i++) {
        uint32_t v;
        // The value goes to S15Fixed16ToDouble in file byte order, without BigEndian32. In this
        // format 0x00018000 stands for 1.5.
        ok = profile->Read(&v, 4, 1, profile) == 1;
        if (ok)
            gs->values[i] = S15Fixed16ToDouble(v);
    }
    // The text element carries no size of its own: it is read as a tag of
    // 256 bytes, but never past the gmtA tag, so a record near the tag's
    // end still reads.
    uint64_t textRoom = span.end > textAt ? span.end - textAt : 0;
    uint32_t textSize = uint32_t(textRoom < kGamutTextSize ? textRoom : kGamutTextSize);
    // ok chains the remaining steps: after the first failure no further seek or read happens, and
    // one cleanup below serves them all.
    ok = ok && profile->Seek(profile, textAt) == 0 &&
         ReadTextBody(profile, textSize, gs->text, sizeof gs->text) >= 0;
    uint8_t params[kGamutParams];
    ok = ok && profile->Seek(profile, paramsAt) == 0 && profile->Read(params, sizeof params, 1, profile) == 1;
    if (!ok) {
        tnwFreeGamutStructure(gs);
        return nullptr;
    }
    double p[6];
    for (int i = 0; i < 6; i++) {
        uint32_t v;
        std::memcpy(&v, params + 4 * i, 4);
        p[i] = S15Fixed16ToDouble(v);
    }
    gs->param1 = p[0];
    gs->param2 = p[1];
    gs->param3 = p[2];
    gs->param4 = p[3];
    gs->param5 = p[4];
    gs->param6 = p[5];
    // The 16-bit word follows the six 4-byte numbers, hence offset 24.
    gs->wordValue = BigEndian16(params + 24);
    return gs;
}

} // namespace tnw::detail
