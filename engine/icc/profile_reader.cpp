// Opening profiles: header, tag directory, the opens, the calibration date.
#include "icc/profile_reader.h"

#include <cstdio>
#include <cstring>

#include "icc/icc_numbers.h"
#include "icc/profile.h"

namespace tnw::detail {

namespace {

constexpr uint32_t kAcsp = TNW_SIG("acsp");
// calt body after its type header: one dateTimeNumber.
constexpr uint64_t kDateTimeBytes = 12;

// Loads a number stored most significant byte first, the form of the 32-bit header and directory
// fields. The memcpy lets p sit at any address, so callers may pass offsets into a byte array;
// four readable bytes are required.
uint32_t BigEndian32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return SwapValue32(v);
}

// Reads and checks the header and directory; returns the profile, or NULL
// after closing and freeing it ("Too many tags (%d)", "Corrupted memory
// profile", "Corrupted profile: '%s'").
tnwProfile *ParseHeader(tnwProfile *profile, int fromMemory)
{
    uint8_t header[TNW_HEADER_SIZE];
    uint8_t countBytes[4];
    // The tests stop at the first failure, so the signature is looked at only in a header that was
    // fully read. When they pass, the stream stands just after the tag count, where the directory
    // begins.
    bool corrupted = profile->Read(header, sizeof header, 1, profile) != 1 ||
                     BigEndian32(header + 36) != kAcsp ||
                     profile->Read(countBytes, sizeof countBytes, 1, profile) != 1;
    if (!corrupted) {
        profile->deviceClass = BigEndian32(header + 12);
        profile->colorSpace = BigEndian32(header + 16);
        profile->pcs = BigEndian32(header + 20);
        profile->renderingIntent = BigEndian32(header + 64);
        profile->flags = BigEndian32(header + 44);
        profile->attributes = BigEndian32(header + 56);
        profile->version = BigEndian32(header + 8);
        DateTimeFromICC(header + 24, &profile->created);
        std::memcpy(profile->profileID, header + 84, TNW_PROFILE_ID_SIZE);
        // The illuminant is set to D50 whatever the file holds in header bytes 68 to 79.
        profile->illuminant = *tnwD50WhiteXYZ();

        uint32_t count = BigEndian32(countBytes);
        // The count must be bounded before the loop, because the loop fills the record's per-tag
        // arrays up to it. Too large a count is reported here and again below as a corrupted
        // profile.
        if (count > uint32_t(TNW_MAX_TABLE_TAG)) {
            tnwReportError(TNW_SEV_FATAL, "Too many tags (%lu)", (unsigned long)count);
            corrupted = true;
        } else {
            profile->tagCount = int32_t(count);
            for (uint32_t i = 0; i < count && !corrupted; i++) {
                uint8_t entry[TNW_TAG_ENTRY_SIZE];
                if (profile->Read(entry, sizeof entry, 1, profile) != 1) {
                    corrupted = true;
                    break;
                }
                profile->tagSignatures[i] = BigEndian32(entry);
                profile->tagOffsets[i] = BigEndian32(entry + 4);
                profile->tagSizes[i] = BigEndian32(entry + 8);
                // A null copy marks the entry as living only in the stream; a save reads such tags
                // from there.
                profile->tagCopies[i] = nullptr;
            }
        }
    }
    if (!corrupted)
        return profile;

    // Close and the message below both use the record, so it is freed last. The callers get NULL
    // and must not free it again.
    if (profile->Close)
        profile->Close(profile);
    if (fromMemory)
        tnwReportError(TNW_SEV_FATAL, "Corrupted memory profile");
    else
        tnwReportError(TNW_SEV_FATAL, "Corrupted profile: '%s'", profile->fileName);
    _tnwFreeProfileRecord(profile);
    return nullptr;
}

} // namespace

int ReadColorantXYZs(tnwXYZ dest[3], tnwProfile *profile)
{
    const uint32_t tags[3] = {TNW_SIG("rXYZ"), TNW_SIG("gXYZ"), TNW_SIG("bXYZ")};
    // Stops at the first colorant that fails, so dest may then be partly filled.
    for (int i = 0; i < 3; i++)
        if (ReadXYZTag(profile, tags[i], &dest[i], 1) < 0)
            return 0;
    return 1;
}

extern "C" tnwProfile *tnwOpenFileProfile(const char *path, const char *mode)
{
    if (!path) {
        tnwReportError(TNW_SEV_FATAL, "File '%s' not found", "");
        return nullptr;
    }
    // Write mode touches no file here: the release routine saves the profile under this name. Any
    // other mode, NULL included, means reading.
    if (mode && (mode[0] == 'w' || mode[0] == 'W')) {
        // Cutting the path would save to a different file: refuse instead.
        if (!_tnwFileNameFits(path)) {
            tnwReportError(TNW_SEV_FATAL, "File name too long for writing: '%s'", path);
            return nullptr;
        }
        tnwProfile *profile = _tnwNewProfile();
        if (!profile)
            return nullptr;
        profile->writeOnRelease = 1;
        _tnwSetProfileFileName(profile, path);
        // A mode such as "w8" selects 8-bit LUT tags; a plain "w" has its NUL at this position.
        if (mode[1] == '8')
            profile->lut8 = 1;
        return profile;
    }
    tnwProfile *profile = _tnwNewFileProfile(path);
    if (!profile)
        return nullptr;
    profile = ParseHeader(profile, 0);
    if (!profile)
        return nullptr;
    SetupMediaPoints(profile);
    return profile;
}

extern "C" tnwProfile *tnwOpenMemoryProfile(const void *block, size_t size)
{
    // Refused before the cast to 32 bits below, which would turn a size of 4294967396 into 100.
    if (size > UINT32_MAX) {
        tnwReportError(TNW_SEV_FATAL, "Couldn't allocate %ld bytes for profile", long(size));
        return nullptr;
    }
    if (!block && size > 0) {
        tnwReportError(TNW_SEV_FATAL, "Corrupted memory profile");
        return nullptr;
    }
    tnwProfile *profile = _tnwNewMemoryProfile(block, uint32_t(size));
    if (!profile)
        return nullptr;
    profile = ParseHeader(profile, 1);
    if (!profile)
        return nullptr;
    SetupMediaPoints(profile);
    return profile;
}

extern "C" int tnwReadCalibrationDateTime(struct tm *dest, tnwProfile *profile)
{
    int index = _tnwFindTag(profile, TNW_SIG("calt"), 0);
    if (index < 0)
        return 0;
    int unusable;
    // An owned copy takes precedence over the stream. When unusable is set instead, the stream is
    // not tried and the call fails.
    const void *copy = _tnwTagCopyFor(profile, index, TNW_COPY_DATETIME, sizeof(struct tm), 0, &unusable);
    if (copy) {
        std::memcpy(dest, copy, sizeof *dest);
        return 1;
    }
    tnwTagSpan span;
    // The tag needs at least 20 bytes: the 8-byte type header and the 12 of the date. The span is
    // read only after _tnwSeekTag has succeeded.
    if (unusable || !_tnwSeekTag(profile, index, 0, &span) || span.end - span.start < 8 + kDateTimeBytes)
        return 0;
    if (profile->Seek(profile, span.start + 8) != 0)
        return 0;
    uint8_t bytes[kDateTimeBytes];
    if (profile->Read(bytes, 1, kDateTimeBytes, profile) != kDateTimeBytes)
        return 0;
    DateTimeFromICC(bytes, dest);
    return 1;
}

void _tnwDiscardProfile(tnwProfile *profile)
{
    if (!profile)
        return;
    if (profile->stream && profile->Close)
        profile->Close(profile);
    _tnwFreeTagCopies(profile);
    _tnwFreeProfileRecord(profile);
}

} // namespace tnw::detail
