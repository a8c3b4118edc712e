// Saving and releasing profiles.
#include "icc/profile_save.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "file_output.h"
#include "icc/profile.h"
#include "icc/profile_id.h"
#include "icc/profile_reader.h"
#include "icc/profile_writer.h"
#include "icc/tag_store.h"

namespace tnw::detail {

namespace {

// The raw bytes of every directory entry that lives only in the profile's
// stream, read while the stream is still bound. Entries sharing one span
// (linked tags) share one buffer.
class SourceBytes {
public:
    SourceBytes()
    {
        std::memset(&tags_, 0, sizeof tags_);
        tags_.savedAt = std::time(nullptr);
    }
    ~SourceBytes()
    {
        for (void *block : owned_)
            std::free(block);
    }
    SourceBytes(const SourceBytes &) = delete;
    SourceBytes &operator=(const SourceBytes &) = delete;

    // 1 when every stream-only entry was read (or there is none); 0 after
    // the stream's report of a tag outside the profile or a short read.
    int Collect(tnwProfile *profile)
    {
        static const uint8_t kEmpty[1] = {0};
        int count = profile->tagCount < 0 ? 0 : profile->tagCount;
        if (count > TNW_MAX_TABLE_TAG)
            count = TNW_MAX_TABLE_TAG;
        uint64_t total = 0;
        for (int i = 0; i < count; i++) {
            if (profile->tagSignatures[i] == 0 || profile->tagCopies[i])
                continue;
            int shared = SharedSpan(profile, i);
            if (shared >= 0) {
                tags_.bytes[i] = tags_.bytes[shared];
                tags_.sizes[i] = tags_.sizes[shared];
                continue;
            }
            tnwTagSpan span;
            if (!_tnwSeekTag(profile, i, 1, &span))
                return 0;
            uint32_t size = profile->tagSizes[i];
            // A written profile's size is a 32-bit number.
            total += size;
            if (total > UINT32_MAX)
                return 0;
            if (size == 0) {
                tags_.bytes[i] = kEmpty;
                continue;
            }
            auto *block = static_cast<uint8_t *>(std::malloc(size));
            if (!block)
                return 0;
            owned_[ownedCount_++] = block;
            if (profile->Read(block, 1, size, profile) != size)
                return 0;
            tags_.bytes[i] = block;
            tags_.sizes[i] = size;
        }
        return 1;
    }

    const tnwSourceTags *Tags() const { return &tags_; }

private:
    // An earlier stream-only entry with the same offset and size, or -1.
    int SharedSpan(const tnwProfile *profile, int index) const
    {
        for (int k = 0; k < index; k++)
            if (tags_.bytes[k] && !profile->tagCopies[k] && profile->tagOffsets[k] == profile->tagOffsets[index] &&
                profile->tagSizes[k] == profile->tagSizes[index])
                return k;
        return -1;
    }

    tnwSourceTags tags_;
    void *owned_[TNW_MAX_TABLE_TAG] = {};
    int ownedCount_ = 0;
};

// The three writing steps into whatever output is bound.
int WriteProfileBytes(tnwProfile *profile, const tnwSourceTags *source)
{
    return WriteHeader(profile, source) && WriteTagDirectory(profile) && WriteAllTags(profile, source);
}

// A version 4 profile that records an ID must carry the ID of the bytes it
// is saved as, not of the file it came from: the bytes are made once in
// memory (ID field zeroed) and their digest goes into the (saved-aside)
// record for the passes that follow. A zero ID means none was recorded and
// stays zero. 0 when the bytes cannot be made.
int SetSavedProfileID(tnwProfile *profile, const tnwSourceTags *source)
{
    if (profile->version < TNW_VERSION_4 || _tnwProfileIDIsZero(profile->profileID))
        return 1;
    std::memset(profile->profileID, 0, TNW_PROFILE_ID_SIZE);
    _tnwSetMemoryOutput(profile, nullptr, 0);
    profile->bytesWritten = 0;
    if (!WriteProfileBytes(profile, source))
        return 0;
    const uint32_t length = profile->bytesWritten;
    auto *bytes = static_cast<uint8_t *>(std::malloc(length));
    if (!bytes)
        return 0;
    _tnwSetMemoryOutput(profile, bytes, length);
    int ok = profile->stream != nullptr;
    if (ok) {
        ok = WriteProfileBytes(profile, source) && profile->bytesWritten == length;
        profile->Close(profile);
    }
    uint8_t id[TNW_PROFILE_ID_SIZE];
    ok = ok && _tnwComputeProfileID(bytes, length, id);
    std::free(bytes);
    if (ok)
        std::memcpy(profile->profileID, id, TNW_PROFILE_ID_SIZE);
    return ok;
}

// Counting pass: measures the profile and records every tag's offset and
// size in the (saved-aside) record. 1 with the length in bytesWritten.
int CountingPass(tnwProfile *profile, const tnwSourceTags *source, bool toFile)
{
    if (!SetSavedProfileID(profile, source))
        return 0;
    if (toFile)
        _tnwSetFileOutput(profile, nullptr);
    else
        _tnwSetMemoryOutput(profile, nullptr, 0);
    profile->bytesWritten = 0;
    return WriteProfileBytes(profile, source);
}

// The writing pass into a file: through a temporary beside the target,
// renamed over it only once every byte is out and the file closed, so a
// failed save leaves whatever was at the path (the profile's own source
// file included, still open for reading) as it was.
int SaveToFile(tnwProfile *profile, const char *path, const tnwSourceTags *source)
{
    tnwFileOutput output;
    std::FILE *file = _tnwBeginFileOutput(&output, path);
    if (!file) {
        tnwReportError(TNW_SEV_FATAL, "Couldn't write to file '%s'", path);
        return 0;
    }
    _tnwSetFileOutput(profile, file);
    output.failed = !WriteProfileBytes(profile, source);
    // The stream belongs to the output from here on.
    profile->stream = nullptr;
    if (!_tnwCommitFileOutput(&output)) {
        tnwReportError(TNW_SEV_FATAL, "Couldn't write to file '%s'", path);
        return 0;
    }
    return 1;
}

} // namespace

extern "C" int tnwWriteProfileToMemory(tnwProfile *profile, void *buffer, uint32_t *size)
{
    if (!profile || !size)
        return 0;
    const tnwProfile saved = *profile;
    SourceBytes source;
    int result = 0;
    if (source.Collect(profile) && CountingPass(profile, source.Tags(), false)) {
        uint32_t length = profile->bytesWritten;
        if (!buffer) {
            *size = length;
            result = 1;
        } else if (*size >= length) {
            _tnwSetMemoryOutput(profile, buffer, *size);
            if (profile->stream) {
                if (WriteProfileBytes(profile, source.Tags())) {
                    *size = profile->bytesWritten;
                    result = 1;
                }
                profile->Close(profile);
            }
        }
    }
    *profile = saved;
    return result;
}

extern "C" int tnwWriteProfileToFile(tnwProfile *profile, const char *path)
{
    if (!profile || !path)
        return 0;
    const tnwProfile saved = *profile;
    SourceBytes source;
    int result = 0;
    if (source.Collect(profile) && CountingPass(profile, source.Tags(), true))
        result = SaveToFile(profile, path, source.Tags());
    *profile = saved;
    return result;
}

extern "C" int tnwReleaseProfile(tnwProfile *profile)
{
    if (!profile)
        return 0;
    int result = 1;
    if (profile->writeOnRelease) {
        profile->writeOnRelease = 0;
        result = tnwWriteProfileToFile(profile, profile->fileName);
    }
    _tnwFreeTagCopies(profile);
    if (profile->stream && profile->Close)
        profile->Close(profile);
    _tnwFreeProfileRecord(profile);
    return result;
}

} // namespace tnw::detail
