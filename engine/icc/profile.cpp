// Profile record, the memory and file streams, tag lookup, header accessors,
// the owned tag copies, bounds-checked tag access and the media points.
#include "icc/profile.h"

#include <sys/stat.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "color/matrix.h"
#include "icc/icc_numbers.h"

namespace tnw::detail {

namespace {

// Only valid while the profile's stream is a memory stream, as the cast checks nothing; FileOf has
// the same condition for files.
tnwMemoryStream *MemoryStreamOf(const tnwProfile *profile)
{
    return static_cast<tnwMemoryStream *>(profile->stream);
}

FILE *FileOf(const tnwProfile *profile)
{
    return static_cast<FILE *>(profile->stream);
}

// itemSize * itemCount, or UINT64_MAX when the product does not fit: no
// block is that large, so the request is then simply a short read.
uint64_t RequestBytes(size_t itemSize, size_t itemCount)
{
    uint64_t n;
    if (__builtin_mul_overflow(uint64_t(itemSize), uint64_t(itemCount), &n))
        return UINT64_MAX;
    return n;
}

// The bytes-written counter is 32-bit, as is an ICC profile's size: a write
// that would carry it past 2^32 - 1 fails instead of wrapping.
bool CounterCanGrow(const tnwProfile *profile, size_t byteCount)
{
    // Subtracting from the maximum avoids a sum that could wrap. With 4294967290 bytes written, 5
    // more are accepted and 6 are refused.
    return uint64_t(byteCount) <= uint64_t(UINT32_MAX) - profile->bytesWritten;
}

} // namespace

// ---------------------------------------------------------------------------
// Constructors and output binding
// ---------------------------------------------------------------------------

tnwProfile *_tnwNewProfile()
{
    auto *profile = static_cast<tnwProfile *>(std::calloc(1, sizeof(tnwProfile)));
    if (!profile)
        return nullptr;
    // calloc leaves the other fields zero: no stream, no tags and no owned copies. The illuminant
    // needs a real value, since SetupMediaPoints may build an adaptation matrix from it.
    profile->illuminant = {TNW_D50_X, TNW_D50_Y, TNW_D50_Z};
    return profile;
}

void _tnwFreeProfileRecord(tnwProfile *profile)
{
    std::free(profile);
}

tnwProfile *_tnwNewMemoryProfile(const void *block, uint32_t size)
{
    // Mode 'r' copies the block, so the caller may release its own once this returns.
    tnwMemoryStream *stream = MemoryStreamOpen(block, size, 'r');
    if (!stream) {
        tnwReportError(TNW_SEV_FATAL, "Couldn't allocate %ld bytes for profile", long(size));
        return nullptr;
    }
    tnwProfile *profile = _tnwNewProfile();
    if (!profile) {
        // There is no profile yet to hand to MemoryStreamClose, so the copied block and the stream
        // record are freed by hand, the block first because its pointer lives in the record.
        std::free(stream->block);
        std::free(stream);
        tnwReportError(TNW_SEV_FATAL, "Couldn't allocate %ld bytes for profile", long(sizeof(tnwProfile)));
        return nullptr;
    }
    profile->fileName[0] = '\0';
    profile->stream = stream;
    profile->Read = MemoryStreamRead;
    profile->Seek = MemoryStreamSeek;
    profile->Close = MemoryStreamClose;
    profile->Tell = MemoryStreamTell;
    profile->Write = nullptr;
    profile->writeOnRelease = 0;
    return profile;
}

tnwProfile *_tnwNewFileProfile(const char *path)
{
    FILE *file = std::fopen(path, "rb");
    if (!file) {
        tnwReportError(TNW_SEV_FATAL, "File '%s' not found", path);
        return nullptr;
    }
    tnwProfile *profile = _tnwNewProfile();
    if (!profile) {
        // The profile would have owned the file; without one it has to be closed here.
        std::fclose(file);
        tnwReportError(TNW_SEV_FATAL, "Couldn't allocate %ld bytes for profile", long(sizeof(tnwProfile)));
        return nullptr;
    }
    _tnwSetProfileFileName(profile, path);
    profile->stream = file;
    profile->Read = FileStreamRead;
    profile->Seek = FileStreamSeek;
    profile->Close = FileStreamClose;
    profile->Tell = FileStreamTell;
    profile->Write = nullptr;
    return profile;
}

int _tnwFileNameFits(const char *path)
{
    // The limit leaves one byte of fileName for the terminator. A null path does not fit, and a
    // longer one would be cut by _tnwSetProfileFileName.
    return path && std::strlen(path) <= size_t(TNW_MAX_PATH - 1);
}

void _tnwSetProfileFileName(tnwProfile *profile, const char *path)
{
    if (!path) {
        profile->fileName[0] = '\0';
        return;
    }
    std::strncpy(profile->fileName, path, TNW_MAX_PATH - 1);
    // strncpy writes no terminator when the path fills the whole width.
    profile->fileName[TNW_MAX_PATH - 1] = '\0';
}

// Binds the profile to a caller's block, or with a null block to a counting pass in which
// MemoryStreamWrite only adds up sizes. The previous stream pointer is overwritten without being
// closed, so a caller that still needs it must keep it. bytesWritten is not reset here, and it is
// the offset of the next write.
void _tnwSetMemoryOutput(tnwProfile *profile, void *block, uint32_t size)
{
    if (block) {
        profile->stream = MemoryStreamOpen(block, size, 'w');
        if (!profile->stream)
            tnwReportError(TNW_SEV_FATAL, "Couldn't write to memory");
    } else {
        profile->stream = nullptr;
    }
    profile->Write = MemoryStreamWrite;
    profile->Close = MemoryStreamClose;
}

// As with memory output, a null stream makes a counting pass. FileStreamClose will close the FILE
// given here, so ownership passes to the profile.
void _tnwSetFileOutput(tnwProfile *profile, std::FILE *stream)
{
    profile->stream = stream;
    profile->Write = FileStreamWrite;
    profile->Close = FileStreamClose;
}

// ---------------------------------------------------------------------------
// Memory stream
// ---------------------------------------------------------------------------

tnwMemoryStream *MemoryStreamOpen(const void *block, uint32_t size, char mode)
{
    auto *stream = static_cast<tnwMemoryStream *>(std::calloc(1, sizeof(tnwMemoryStream)));
    if (!stream)
        return nullptr;
    if (mode == 'r') {
        // At least one byte, so an empty block still gives a valid pointer.
        stream->block = static_cast<uint8_t *>(std::malloc(size ? size : 1));
        if (!stream->block) {
            std::free(stream);
            return nullptr;
        }
        if (size)
            std::memcpy(stream->block, block, size);
        stream->ownsBlock = 1;
    } else {
        stream->block = static_cast<uint8_t *>(const_cast<void *>(block));
        stream->ownsBlock = 0;
    }
    stream->size = size;
    stream->position = 0;
    return stream;
}

size_t MemoryStreamRead(void *buffer, size_t itemSize, size_t itemCount, tnwProfile *profile)
{
    tnwMemoryStream *stream = MemoryStreamOf(profile);
    if (!stream)
        return 0;
    uint64_t n = RequestBytes(itemSize, itemCount);
    // Reads and seeks keep position at or below size, so this subtraction cannot wrap.
    uint64_t left = uint64_t(stream->size) - stream->position;
    if (n > left) {
        tnwReportError(TNW_SEV_WARNING, "Read from memory error. Got %llu bytes, block should be of %llu bytes",
                       (unsigned long long)left, (unsigned long long)n);
        // A short read still hands over what is left and moves to the end, but returns 0. With
        // size 128 and position 120, a request for 3 items of 4 bytes copies 8 bytes, sets
        // position to 128 and gives 0, not 2.
        if (left)
            std::memcpy(buffer, stream->block + stream->position, size_t(left));
        stream->position = stream->size;
        return 0;
    }
    if (n)
        std::memcpy(buffer, stream->block + stream->position, size_t(n));
    // The cast loses nothing: n is at most `left`, which comes from a 32-bit size.
    stream->position += uint32_t(n);
    return itemCount;
}

int MemoryStreamSeek(tnwProfile *profile, uint64_t offset)
{
    tnwMemoryStream *stream = MemoryStreamOf(profile);
    // An offset equal to the size is allowed, and a read from there finds 0 bytes left. On failure
    // the position stays where it was, and the result is 1, since 0 means success as with fseek.
    if (!stream || offset > stream->size) {
        tnwReportError(TNW_SEV_FATAL, "Pointer error; probably corrupted file");
        return 1;
    }
    stream->position = uint32_t(offset);
    return 0;
}

uint64_t MemoryStreamTell(tnwProfile *profile)
{
    tnwMemoryStream *stream = MemoryStreamOf(profile);
    return stream ? stream->position : 0;
}

int MemoryStreamWrite(tnwProfile *profile, size_t byteCount, const void *data)
{
    if (byteCount == 0)
        return 1;
    if (!CounterCanGrow(profile, byteCount))
        return 0;
    // A null stream skips the copy, and the counter below still moves; that is the counting pass.
    tnwMemoryStream *stream = MemoryStreamOf(profile);
    if (stream) {
        // The counting pass measured the profile, so a write past the end
        // means a caller's mistake: refuse it rather than write past the block.
        if (profile->bytesWritten > stream->size ||
            uint64_t(byteCount) > uint64_t(stream->size) - profile->bytesWritten)
            return 0;
        // The destination is given by bytesWritten, not by the stream's position, so writes land
        // one after another and the counter must be 0 when a new block is begun.
        std::memcpy(stream->block + profile->bytesWritten, data, byteCount);
    }
    profile->bytesWritten += uint32_t(byteCount);
    return 1;
}

int MemoryStreamClose(tnwProfile *profile)
{
    tnwMemoryStream *stream = MemoryStreamOf(profile);
    // The block is freed before the record that points to it, and a borrowed block stays with its
    // owner. Clearing the profile's stream makes a second close do nothing.
    if (stream) {
        if (stream->ownsBlock)
            std::free(stream->block);
        std::free(stream);
    }
    profile->stream = nullptr;
    return 0;
}

// ---------------------------------------------------------------------------
// File stream
// ---------------------------------------------------------------------------

size_t FileStreamRead(void *buffer, size_t itemSize, size_t itemCount, tnwProfile *profile)
{
    FILE *file = FileOf(profile);
    size_t got = file ? std::fread(buffer, itemSize, itemCount, file) : 0;
    if (got != itemCount) {
        // fread counts whole items, so the message does too: a 76-byte item cut off after 40 bytes
        // is reported as 0 bytes, although part of the buffer may have been filled.
        tnwReportError(TNW_SEV_WARNING, "Read error. Got %llu bytes, block should be of %llu bytes",
                       (unsigned long long)RequestBytes(got, itemSize),
                       (unsigned long long)RequestBytes(itemCount, itemSize));
        return 0;
    }
    return itemCount;
}

int FileStreamSeek(tnwProfile *profile, uint64_t offset)
{
    FILE *file = FileOf(profile);
    // The LONG_MAX test has to precede the cast, because fseek takes a long. fseek itself may
    // accept an offset past the end of a file, so the check against the length is left to
    // _tnwSeekTag.
    if (!file || offset > uint64_t(LONG_MAX) || std::fseek(file, long(offset), SEEK_SET) != 0) {
        tnwReportError(TNW_SEV_FATAL, "Seek error; probably corrupted file");
        return 1;
    }
    return 0;
}

uint64_t FileStreamTell(tnwProfile *profile)
{
    FILE *file = FileOf(profile);
    long position = file ? std::ftell(file) : 0;
    // ftell returns -1 on failure, which would turn into a huge offset if cast as it is.
    return position < 0 ? 0 : uint64_t(position);
}

int FileStreamWrite(tnwProfile *profile, size_t byteCount, const void *data)
{
    if (byteCount == 0)
        return 1;
    if (!CounterCanGrow(profile, byteCount))
        return 0;
    profile->bytesWritten += uint32_t(byteCount);
    FILE *file = FileOf(profile);
    if (!file)
        return 1;  // counting pass
    // Writing the data as one item of byteCount bytes makes the result all or nothing: anything
    // short of the full count gives 0.
    return std::fwrite(data, byteCount, 1, file) == 1;
}

int FileStreamClose(tnwProfile *profile)
{
    FILE *file = FileOf(profile);
    // The pointer is cleared whether or not fclose succeeds, since the FILE may not be used again
    // either way. fclose also flushes, so for an output file its nonzero result can mean that the
    // last bytes were not written.
    profile->stream = nullptr;
    return file ? std::fclose(file) : 0;
}

// ---------------------------------------------------------------------------
// Tag lookup
// ---------------------------------------------------------------------------

namespace {

// Never trusts the count beyond the directory's capacity.
int ValidTagCount(const tnwProfile *profile)
{
    int count = profile->tagCount;
    if (count < 0)
        return 0;
    return count > TNW_MAX_TABLE_TAG ? TNW_MAX_TABLE_TAG : count;
}

} // namespace

int _tnwFindTag(const tnwProfile *profile, uint32_t signature, int report)
{
    // Signature 0 never matches, even if a directory slot holds 0, and it gives no report.
    if (signature == 0)
        return -1;
    int count = ValidTagCount(profile);
    // With duplicate signatures the lowest index wins.
    for (int i = 0; i < count; i++)
        if (profile->tagSignatures[i] == signature)
            return i;
    if (report)
        tnwReportError(TNW_SEV_FATAL, "Tag '%lx' not found", (unsigned long)signature);
    return -1;
}

extern "C" int tnwHasTag(const tnwProfile *profile, uint32_t signature)
{
    return _tnwFindTag(profile, signature, 0) >= 0;
}

extern "C" int tnwCountTags(const tnwProfile *profile)
{
    return profile->tagCount;
}

extern "C" uint32_t tnwTagSignatureAt(const tnwProfile *profile, int index)
{
    // The result 0 for an index out of range cannot be confused with a tag that can be looked up,
    // since _tnwFindTag rejects 0.
    if (index < 0 || index >= ValidTagCount(profile))
        return 0;
    return profile->tagSignatures[index];
}

// ---------------------------------------------------------------------------
// Header accessors
// ---------------------------------------------------------------------------

extern "C" uint32_t tnwGetProfileClass(const tnwProfile *profile) { return profile->deviceClass; }
extern "C" void tnwSetProfileClass(tnwProfile *profile, uint32_t signature) { profile->deviceClass = signature; }
extern "C" uint32_t tnwGetProfileSpace(const tnwProfile *profile) { return profile->colorSpace; }
extern "C" void tnwSetProfileSpace(tnwProfile *profile, uint32_t signature) { profile->colorSpace = signature; }
extern "C" uint32_t tnwGetProfilePCS(const tnwProfile *profile) { return profile->pcs; }
extern "C" void tnwSetProfilePCS(tnwProfile *profile, uint32_t signature) { profile->pcs = signature; }
extern "C" uint32_t tnwGetProfileIntent(const tnwProfile *profile) { return profile->renderingIntent; }
extern "C" void tnwSetProfileIntent(tnwProfile *profile, uint32_t intent) { profile->renderingIntent = intent; }
extern "C" uint32_t tnwGetProfileFlags(const tnwProfile *profile) { return profile->flags; }
extern "C" void tnwSetProfileFlags(tnwProfile *profile, uint32_t flags) { profile->flags = flags; }
extern "C" uint32_t tnwGetProfileAttributes(const tnwProfile *profile) { return profile->attributes; }
extern "C" void tnwSetProfileAttributes(tnwProfile *profile, uint32_t attributes) { profile->attributes = attributes; }
extern "C" uint32_t tnwGetICCVersion(const tnwProfile *profile) { return profile->version; }
extern "C" void tnwSetICCVersion(tnwProfile *profile, uint32_t version) { profile->version = version; }

// Returns the profile's own bytes, not a copy: writing through the pointer changes the profile,
// and the pointer ends with the record.
extern "C" uint8_t *tnwGetProfileIDBytes(tnwProfile *profile) { return profile->profileID; }

extern "C" void tnwSetProfileIDBytes(tnwProfile *profile, const uint8_t *id)
{
    // Reads TNW_PROFILE_ID_SIZE bytes whatever the caller passed, so `id` must have that many and
    // may not be null.
    std::memcpy(profile->profileID, id, TNW_PROFILE_ID_SIZE);
}

extern "C" int tnwGetMediaWhitePoint(tnwXYZ *dest, const tnwProfile *profile)
{
    *dest = profile->mediaWhitePoint;
    return 1;
}

extern "C" int tnwReadMediaWhitePoint(tnwXYZ *dest, tnwProfile *profile)
{
    *dest = profile->mediaWhitePoint;
    // Opening put D50 in place of a tag it could not read; a caller that
    // needs the white must not take D50 for the profile's own.
    if (_tnwFindTag(profile, TNW_SIG("wtpt"), 0) < 0)
        return 1;
    tnwXYZ stored;
    return ReadXYZTag(profile, TNW_SIG("wtpt"), &stored, 1) < 0 ? 0 : 1;
}

extern "C" int tnwGetMediaBlackPoint(tnwXYZ *dest, const tnwProfile *profile)
{
    *dest = profile->mediaBlackPoint;
    return 1;
}

extern "C" int tnwGetIlluminant(tnwXYZ *dest, const tnwProfile *profile)
{
    *dest = profile->illuminant;
    return 1;
}

extern "C" int tnwGetCreationDateTime(struct tm *dest, const tnwProfile *profile)
{
    *dest = profile->created;
    return 1;
}

// ---------------------------------------------------------------------------
// Owned tag copies
// ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kCopyMagic = 0x746E7743;  // "tnwC"

// The header in front of every owned copy. Its size keeps the data aligned
// for any type.
struct alignas(std::max_align_t) CopyHeader {
    uint32_t magic;
    uint32_t kind;
    // Bytes of data asked for, without the header.
    size_t size;
};

// Only meaningful for a pointer that _tnwNewTagCopy returned; any other has no header in front of
// it.
CopyHeader *HeaderOf(void *copy) { return static_cast<CopyHeader *>(copy) - 1; }
const CopyHeader *HeaderOf(const void *copy) { return static_cast<const CopyHeader *>(copy) - 1; }

} // namespace

void *_tnwNewTagCopy(uint32_t kind, size_t size)
{
    // The limit matches the 32-bit size of an ICC tag. The data that follows the header starts out
    // zeroed.
    if (size > UINT32_MAX)
        return nullptr;
    auto *header = static_cast<CopyHeader *>(std::calloc(1, sizeof(CopyHeader) + size));
    if (!header)
        return nullptr;
    header->magic = kCopyMagic;
    header->kind = kind;
    header->size = size;
    return header + 1;
}

void _tnwFreeTagCopy(void *copy)
{
    // free needs the address calloc gave, which is the header's and not the copy's.
    if (copy)
        std::free(HeaderOf(copy));
}

namespace {

// The kind and size of an owned copy.
uint32_t _tnwCopyKindOf(const void *copy)
{
    const CopyHeader *h = HeaderOf(copy);
    return h->magic == kCopyMagic ? h->kind : TNW_COPY_BLOCK;
}

} // namespace

size_t _tnwCopySizeOf(const void *copy) { return HeaderOf(copy)->size; }

// There are three outcomes: the copy; null with *unusable 0 when the tag has none, so the caller
// goes on to the stream; and null with *unusable 1 when one exists but is of the wrong kind, so
// the caller must give up. The index is not checked and has to come from a lookup.
const void *_tnwTagCopyFor(const tnwProfile *profile, int index, uint32_t kind, size_t fixedSize,
                           int report, int *unusable)
{
    *unusable = 0;
    const void *copy = profile->tagCopies[index];
    if (!copy)
        return nullptr;
    uint32_t have = _tnwCopyKindOf(copy);
    // A raw block is accepted for a fixed-size type only when its size is exactly that type's.
    // Passing 0 as fixedSize switches this off.
    if (have == kind || (have == TNW_COPY_BLOCK && fixedSize != 0 && _tnwCopySizeOf(copy) == fixedSize))
        return copy;
    *unusable = 1;
    if (report)
        tnwReportError(TNW_SEV_FATAL, "Tag '%lx' holds data of another kind",
                       (unsigned long)profile->tagSignatures[index]);
    return nullptr;
}

void _tnwFreeTagCopies(tnwProfile *profile)
{
    // Walks the whole table instead of trusting tagCount; unused slots are null and cost nothing.
    // Clearing each slot lets the function run twice without a double free.
    for (int i = 0; i < TNW_MAX_TABLE_TAG; i++) {
        _tnwFreeTagCopy(profile->tagCopies[i]);
        profile->tagCopies[i] = nullptr;
    }
}

// ---------------------------------------------------------------------------
// Bounds-checked access to tag bytes
// ---------------------------------------------------------------------------

uint64_t _tnwStreamLength(const tnwProfile *profile)
{
    if (!profile->stream)
        return 0;
    // The stream's real type is told by its Read function, so Read and stream must belong together
    // when this is called. An unknown kind or an unusable file counts as length 0, which puts
    // every tag with bytes in it out of range.
    if (profile->Read == MemoryStreamRead)
        return static_cast<const tnwMemoryStream *>(profile->stream)->size;
    if (profile->Read == FileStreamRead) {
        struct stat st;
        if (fstat(fileno(static_cast<FILE *>(profile->stream)), &st) == 0 && st.st_size > 0)
            return uint64_t(st.st_size);
    }
    return 0;
}

int _tnwSeekTag(tnwProfile *profile, int index, int report, tnwTagSpan *span)
{
    if (!profile->stream || !profile->Seek || !profile->Read || index < 0 || index >= profile->tagCount)
        return 0;
    uint64_t start = profile->tagOffsets[index];
    // The sum is made in 64 bits. Offset 0xFFFFFFF0 with size 0x20 gives 0x100000010, which is
    // refused; in 32 bits it would wrap to 0x10 and pass.
    uint64_t end = start + profile->tagSizes[index];
    if (end > _tnwStreamLength(profile)) {
        if (report)
            tnwReportError(TNW_SEV_FATAL, "Tag '%lx' lies outside the profile",
                           (unsigned long)profile->tagSignatures[index]);
        return 0;
    }
    if (profile->Seek(profile, start) != 0)
        return 0;
    // The span is filled only on success, so callers must not use it after a 0.
    span->start = start;
    span->end = end;
    return 1;
}

uint64_t _tnwTagBytesLeft(tnwProfile *profile, const tnwTagSpan *span)
{
    uint64_t position = profile->Tell(profile);
    // A position at or past the end gives 0 instead of wrapping to a huge number.
    return span->end > position ? span->end - position : 0;
}

int _tnwTagHasRoom(tnwProfile *profile, const tnwTagSpan *span, uint32_t signature, uint64_t count,
                   uint64_t itemSize)
{
    uint64_t left = _tnwTagBytesLeft(profile, span);
    // Dividing avoids a product that could overflow. With 100 bytes left and 12-byte items, 100 /
    // 12 = 8, so 8 entries pass and 9 are refused. Items of size 0 need no room.
    if (itemSize == 0 || count <= left / itemSize)
        return 1;
    tnwReportError(TNW_SEV_FATAL, "Tag '%lx' is too small for %lu entries", (unsigned long)signature,
                   (unsigned long)count);
    return 0;
}

// ---------------------------------------------------------------------------
// Media points
// ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kXYZType = TNW_SIG("XYZ ");
// A value some old profiles carry in place of the XYZ type signature.
constexpr uint32_t kXYZTypeAlias = 0x07C3B10C;

bool IsFinite(const tnwXYZ &v)
{
    // Numbers decoded from the 16.16 fixed-point format are finite by nature; an owned copy holds
    // floating-point values and may not be.
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

void DecodeS15Triple(const uint8_t *p, double out[3])
{
    for (int i = 0; i < 3; i++) {
        uint32_t v;
        // memcpy is used because p is a byte pointer with no promised alignment. The word goes to
        // S15Fixed16ToDouble in the stream's byte order.
        std::memcpy(&v, p + 4 * i, sizeof v);
        out[i] = S15Fixed16ToDouble(v);
    }
}

} // namespace

// An owned copy takes precedence over the stream. The result is -1 on failure, the copy's size in
// bytes when one was used, and 1 after decoding the stream, so callers should test the sign and
// not compare with 1. A missing tag is not reported even when `report` is set.
int ReadXYZTag(tnwProfile *profile, uint32_t signature, tnwXYZ *dest, int report)
{
    int index = _tnwFindTag(profile, signature, 0);
    if (index < 0)
        return -1;
    int unusable;
    const void *copy = _tnwTagCopyFor(profile, index, TNW_COPY_XYZ, sizeof(tnwXYZ), report, &unusable);
    if (copy) {
        std::memcpy(dest, copy, sizeof *dest);
        return int(_tnwCopySizeOf(copy));
    }
    tnwTagSpan span;
    if (unusable || !_tnwSeekTag(profile, index, report, &span))
        return -1;
    uint32_t type = ReadTypeSignature(profile);
    if (type != kXYZType && type != kXYZTypeAlias) {
        if (report)
            tnwReportError(TNW_SEV_FATAL, "Bad tag signature %lx found.", (unsigned long)type);
        return -1;
    }
    uint8_t item[12];
    // A tag too short for its value would take it from the next tag's bytes.
    if (_tnwTagBytesLeft(profile, &span) < sizeof item) {
        if (report)
            tnwReportError(TNW_SEV_FATAL, "Tag '%lx' is too small for %lu entries",
                           (unsigned long)signature, 1ul);
        return -1;
    }
    if (profile->Read(item, sizeof item, 1, profile) != 1)
        return -1;
    double v[3];
    DecodeS15Triple(item, v);
    *dest = {v[0], v[1], v[2]};
    return 1;
}

// Returns values on the same scheme as ReadXYZTag, but has no `report` switch: only a missing tag
// stays silent, while a tag that is present and unreadable is reported.
int ReadMatrixTag(tnwProfile *profile, uint32_t signature, tnwMatrix3 *dest)
{
    int index = _tnwFindTag(profile, signature, 0);
    if (index < 0)
        return -1;
    int unusable;
    const void *copy = _tnwTagCopyFor(profile, index, TNW_COPY_MATRIX, sizeof(tnwMatrix3), 1, &unusable);
    if (copy) {
        std::memcpy(dest, copy, sizeof *dest);
        return int(_tnwCopySizeOf(copy));
    }
    tnwTagSpan span;
    if (unusable || !_tnwSeekTag(profile, index, 1, &span))
        return -1;
    uint32_t type = ReadTypeSignature(profile);
    if (type != TNW_SIG("sf32")) {
        tnwReportError(TNW_SEV_FATAL, "Bad tag signature %lx found.", (unsigned long)type);
        return -1;
    }
    uint32_t entries = profile->tagSizes[index] / 12;
    if (entries != 3) {
        tnwReportError(TNW_SEV_FATAL, "Bad array size of %d entries.", int(entries));
        return -1;
    }
    uint8_t items[36];
    if (profile->Read(items, 12, 3, profile) != 3)
        return -1;
    // The values are stored row by row: bytes 0 to 11 fill row 0, 12 to 23 row 1 and 24 to 35 row
    // 2.
    for (int row = 0; row < 3; row++)
        DecodeS15Triple(items + 12 * row, dest->v[row].n);
    return 1;
}

namespace {

// dest := matrix x source.
void ApplyMatrixToXYZ(tnwXYZ *dest, const tnwMatrix3 *matrix, const tnwXYZ *source)
{
    // The source is copied out before dest is written, so both may be the same object, as they are
    // in SetupMediaPoints.
    tnwTriple in = {{source->X, source->Y, source->Z}};
    tnwTriple out;
    _tnwMatrixApply(&out, matrix, &in);
    *dest = {out.n[0], out.n[1], out.n[2]};
}

} // namespace

// Derives the media points and the adaptation matrix together. The version, device class,
// illuminant and tag directory must be set beforehand, because they decide which tags are read and
// which branch is taken. Unreadable points get defaults, so all three results are stored in any
// case.
void SetupMediaPoints(tnwProfile *profile)
{
    tnwXYZ white, black;
    // A white that is no colour (Y <= 0, or not finite) would poison every
    // absolute-intent and adaptation computation: it is taken as unreadable.
    if (ReadXYZTag(profile, TNW_SIG("wtpt"), &white, 0) < 0 || !IsFinite(white) || !(white.Y > 0))
        white = *tnwD50WhiteXYZ();
    // Black may be zero, so unlike white it has no test on Y; a missing or unusable one becomes 0,
    // 0, 0.
    if (ReadXYZTag(profile, TNW_SIG("bkpt"), &black, 0) < 0 || !IsFinite(black))
        black = {0, 0, 0};
    // Both points are scaled before the matrix steps, which need white and black on the same
    // scale.
    ScaleDownXYZ(&white);
    ScaleDownXYZ(&black);

    tnwMatrix3 adaptation;
    _tnwMatrixSetIdentity(&adaptation);
    // From version 4 the points are multiplied by the inverse of chad, which undoes the adaptation
    // to the profile's D50 white. For older display profiles a matrix is built from the illuminant
    // and the white, and the points stay as read. For other older profiles the matrix remains the
    // identity.
    if (profile->version >= TNW_VERSION_4) {
        tnwMatrix3 chad;
        if (ReadMatrixTag(profile, TNW_SIG("chad"), &chad) > 0) {
            tnwMatrix3 inverse;
            // A singular chad has no inverse: the identity stays.
            if (_tnwMatrixInvert(&chad, &inverse) == 1)
                adaptation = inverse;
        }
        ApplyMatrixToXYZ(&white, &adaptation, &white);
        ApplyMatrixToXYZ(&black, &adaptation, &black);
    } else if (profile->deviceClass == TNW_CLASS_DISPLAY) {
        tnwBuildAdaptationMatrix(&adaptation, nullptr, &profile->illuminant, &white);
    }
    profile->adaptationMatrix = adaptation;
    profile->mediaWhitePoint = white;
    profile->mediaBlackPoint = black;
}

} // namespace tnw::detail
