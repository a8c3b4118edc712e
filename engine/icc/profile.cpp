// Profile record, the memory and file streams, tag lookup and header accessors.
#include "icc/profile.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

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
    profile->illuminant = {TNW_D50_X, TNW_D50_Y, TNW_D50_Z};
    return profile;
}

void _tnwFreeProfileRecord(tnwProfile *profile)
{
    std::free(profile);
}

tnwProfile *_tnwNewMemoryProfile(const void *block, uint32_t size)
{
    tnwMemoryStream *stream = MemoryStreamOpen(block, size, 'r');
    if (!stream) {
        tnwReportError(TNW_SEV_FATAL, "Couldn't allocate %ld bytes for profile", long(size));
        return nullptr;
    }
    tnwProfile *profile = _tnwNewProfile();
    if (!profile) {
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
    return path && std::strlen(path) <= size_t(TNW_MAX_PATH - 1);
}

void _tnwSetProfileFileName(tnwProfile *profile, const char *path)
{
    if (!path) {
        profile->fileName[0] = '\0';
        return;
    }
    std::strncpy(profile->fileName, path, TNW_MAX_PATH - 1);
    profile->fileName[TNW_MAX_PATH - 1] = '\0';
}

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

void _tnwSetFileOutput(tnwProfile *profile, const char *path)
{
    if (path) {
        profile->stream = std::fopen(path, "wb");
        if (!profile->stream)
            tnwReportError(TNW_SEV_FATAL, "Couldn't write to file '%s'", path);
    } else {
        profile->stream = nullptr;
    }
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
    uint64_t left = uint64_t(stream->size) - stream->position;
    if (n > left) {
        tnwReportError(TNW_SEV_WARNING, "Read from memory error. Got %llu bytes, block should be of %llu bytes",
                       (unsigned long long)left, (unsigned long long)n);
        if (left)
            std::memcpy(buffer, stream->block + stream->position, size_t(left));
        stream->position = stream->size;
        return 0;
    }
    if (n)
        std::memcpy(buffer, stream->block + stream->position, size_t(n));
    stream->position += uint32_t(n);
    return itemCount;
}

int MemoryStreamSeek(tnwProfile *profile, uint64_t offset)
{
    tnwMemoryStream *stream = MemoryStreamOf(profile);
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
    tnwMemoryStream *stream = MemoryStreamOf(profile);
    if (stream) {
        // The counting pass measured the profile, so a write past the end
        // means a caller's mistake: refuse it rather than write past the block.
        if (profile->bytesWritten > stream->size ||
            uint64_t(byteCount) > uint64_t(stream->size) - profile->bytesWritten)
            return 0;
        std::memcpy(stream->block + profile->bytesWritten, data, byteCount);
    }
    profile->bytesWritten += uint32_t(byteCount);
    return 1;
}

int MemoryStreamClose(tnwProfile *profile)
{
    tnwMemoryStream *stream = MemoryStreamOf(profile);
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
    return std::fwrite(data, byteCount, 1, file) == 1;
}

int FileStreamClose(tnwProfile *profile)
{
    FILE *file = FileOf(profile);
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
    if (signature == 0)
        return -1;
    int count = ValidTagCount(profile);
    for (int i = 0; i < count; i++)
        if (profile->tagSignatures[i] == signature)
            return i;
    if (report)
        tnwReportError(TNW_SEV_FATAL, "Tag '%lx' not found", (unsigned long)signature);
    return -1;
}

int tnwHasTag(const tnwProfile *profile, uint32_t signature)
{
    return _tnwFindTag(profile, signature, 0) >= 0;
}

int tnwCountTags(const tnwProfile *profile)
{
    return profile->tagCount;
}

uint32_t tnwTagSignatureAt(const tnwProfile *profile, int index)
{
    if (index < 0 || index >= ValidTagCount(profile))
        return 0;
    return profile->tagSignatures[index];
}

// ---------------------------------------------------------------------------
// Header accessors
// ---------------------------------------------------------------------------

uint32_t tnwGetProfileClass(const tnwProfile *profile) { return profile->deviceClass; }
void tnwSetProfileClass(tnwProfile *profile, uint32_t signature) { profile->deviceClass = signature; }
uint32_t tnwGetProfileSpace(const tnwProfile *profile) { return profile->colorSpace; }
void tnwSetProfileSpace(tnwProfile *profile, uint32_t signature) { profile->colorSpace = signature; }
uint32_t tnwGetProfilePCS(const tnwProfile *profile) { return profile->pcs; }
void tnwSetProfilePCS(tnwProfile *profile, uint32_t signature) { profile->pcs = signature; }
uint32_t tnwGetProfileIntent(const tnwProfile *profile) { return profile->renderingIntent; }
void tnwSetProfileIntent(tnwProfile *profile, uint32_t intent) { profile->renderingIntent = intent; }
uint32_t tnwGetProfileFlags(const tnwProfile *profile) { return profile->flags; }
void tnwSetProfileFlags(tnwProfile *profile, uint32_t flags) { profile->flags = flags; }
uint32_t tnwGetProfileAttributes(const tnwProfile *profile) { return profile->attributes; }
void tnwSetProfileAttributes(tnwProfile *profile, uint32_t attributes) { profile->attributes = attributes; }
uint32_t tnwGetICCVersion(const tnwProfile *profile) { return profile->version; }
void tnwSetICCVersion(tnwProfile *profile, uint32_t version) { profile->version = version; }

uint8_t *tnwGetProfileIDBytes(tnwProfile *profile) { return profile->profileID; }

void tnwSetProfileIDBytes(tnwProfile *profile, const uint8_t *id)
{
    std::memcpy(profile->profileID, id, TNW_PROFILE_ID_SIZE);
}

int tnwGetMediaWhitePoint(tnwXYZ *dest, const tnwProfile *profile)
{
    *dest = profile->mediaWhitePoint;
    return 1;
}

int tnwGetMediaBlackPoint(tnwXYZ *dest, const tnwProfile *profile)
{
    *dest = profile->mediaBlackPoint;
    return 1;
}

int tnwGetIlluminant(tnwXYZ *dest, const tnwProfile *profile)
{
    *dest = profile->illuminant;
    return 1;
}

int tnwGetCreationDateTime(struct tm *dest, const tnwProfile *profile)
{
    *dest = profile->created;
    return 1;
}
