// Opening profiles: header, tag directory, media points, and the bounds
// checks every tag read goes through.
#include "icc/profile_reader.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "icc/icc_numbers.h"
#include "color/matrix.h"
#include "icc/profile.h"
#include "icc/tag_store.h"

namespace {

constexpr uint32_t kXYZType = TNW_SIG("XYZ ");
// A value some old profiles carry in place of the XYZ type signature.
constexpr uint32_t kXYZTypeAlias = 0x07C3B10C;
constexpr uint32_t kAcsp = TNW_SIG("acsp");
// calt body after its type header: one dateTimeNumber.
constexpr uint64_t kDateTimeBytes = 12;

bool IsFinite(const tnwXYZ &v)
{
    return std::isfinite(v.X) && std::isfinite(v.Y) && std::isfinite(v.Z);
}

uint32_t BigEndian32(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return SwapValue32(v);
}

void DecodeS15Triple(const uint8_t *p, double out[3])
{
    for (int i = 0; i < 3; i++) {
        uint32_t v;
        std::memcpy(&v, p + 4 * i, sizeof v);
        out[i] = S15Fixed16ToDouble(v);
    }
}

} // namespace

uint64_t _tnwStreamLength(const tnwProfile *profile)
{
    if (!profile->stream)
        return 0;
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
    uint64_t end = start + profile->tagSizes[index];
    if (end > _tnwStreamLength(profile)) {
        if (report)
            tnwReportError(TNW_SEV_FATAL, "Tag '%lx' lies outside the profile",
                           (unsigned long)profile->tagSignatures[index]);
        return 0;
    }
    if (profile->Seek(profile, start) != 0)
        return 0;
    span->start = start;
    span->end = end;
    return 1;
}

uint64_t _tnwTagBytesLeft(tnwProfile *profile, const tnwTagSpan *span)
{
    uint64_t position = profile->Tell(profile);
    return span->end > position ? span->end - position : 0;
}

int _tnwTagHasRoom(tnwProfile *profile, const tnwTagSpan *span, uint32_t signature, uint64_t count,
                   uint64_t itemSize)
{
    uint64_t left = _tnwTagBytesLeft(profile, span);
    if (itemSize == 0 || count <= left / itemSize)
        return 1;
    tnwReportError(TNW_SEV_FATAL, "Tag '%lx' is too small for %lu entries", (unsigned long)signature,
                   (unsigned long)count);
    return 0;
}

tnwProfile *ParseHeader(tnwProfile *profile, int fromMemory)
{
    uint8_t header[TNW_HEADER_SIZE];
    uint8_t countBytes[4];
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
        profile->illuminant = *tnwD50WhiteXYZ();

        uint32_t count = BigEndian32(countBytes);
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
                profile->tagCopies[i] = nullptr;
            }
        }
    }
    if (!corrupted)
        return profile;

    if (profile->Close)
        profile->Close(profile);
    if (fromMemory)
        tnwReportError(TNW_SEV_FATAL, "Corrupted memory profile");
    else
        tnwReportError(TNW_SEV_FATAL, "Corrupted profile: '%s'", profile->fileName);
    _tnwFreeProfileRecord(profile);
    return nullptr;
}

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
    if (profile->Read(item, sizeof item, 1, profile) != 1)
        return -1;
    double v[3];
    DecodeS15Triple(item, v);
    *dest = {v[0], v[1], v[2]};
    return 1;
}

int ReadColorantXYZs(tnwXYZ dest[3], tnwProfile *profile)
{
    const uint32_t tags[3] = {TNW_SIG("rXYZ"), TNW_SIG("gXYZ"), TNW_SIG("bXYZ")};
    for (int i = 0; i < 3; i++)
        if (ReadXYZTag(profile, tags[i], &dest[i], 1) < 0)
            return 0;
    return 1;
}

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
    for (int row = 0; row < 3; row++)
        DecodeS15Triple(items + 12 * row, dest->v[row].n);
    return 1;
}

void ApplyMatrixToXYZ(tnwXYZ *dest, const tnwMatrix3 *matrix, const tnwXYZ *source)
{
    tnwTriple in = {{source->X, source->Y, source->Z}};
    tnwTriple out;
    _tnwMatrixApply(&out, matrix, &in);
    *dest = {out.n[0], out.n[1], out.n[2]};
}

void SetupMediaPoints(tnwProfile *profile)
{
    tnwXYZ white, black;
    // A white that is no colour (Y <= 0, or not finite) would poison every
    // absolute-intent and adaptation computation: it is taken as unreadable.
    if (ReadXYZTag(profile, TNW_SIG("wtpt"), &white, 0) < 0 || !IsFinite(white) || !(white.Y > 0))
        white = *tnwD50WhiteXYZ();
    if (ReadXYZTag(profile, TNW_SIG("bkpt"), &black, 0) < 0 || !IsFinite(black))
        black = {0, 0, 0};
    ScaleDownXYZ(&white);
    ScaleDownXYZ(&black);

    tnwMatrix3 adaptation;
    _tnwMatrixSetIdentity(&adaptation);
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

tnwProfile *tnwOpenFileProfile(const char *path, const char *mode)
{
    if (!path) {
        tnwReportError(TNW_SEV_FATAL, "File '%s' not found", "");
        return nullptr;
    }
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

tnwProfile *tnwOpenMemoryProfile(const void *block, size_t size)
{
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

int tnwReadCalibrationDateTime(struct tm *dest, tnwProfile *profile)
{
    int index = _tnwFindTag(profile, TNW_SIG("calt"), 0);
    if (index < 0)
        return 0;
    int unusable;
    const void *copy = _tnwTagCopyFor(profile, index, TNW_COPY_DATETIME, sizeof(struct tm), 0, &unusable);
    if (copy) {
        std::memcpy(dest, copy, sizeof *dest);
        return 1;
    }
    tnwTagSpan span;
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
