// Fuzz target: opens a memory profile, re-adds some of what it reads as
// owned copies, and saves it to memory: the tags left in the stream are
// copied byte for byte from hostile offsets and sizes, the others encoded.
// A counted save that then fails to write, a length that changes between
// the passes, a version 4 ID that is not the digest of the written bytes, or
// written bytes the reader refuses are bugs: abort().
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "icc/profile_id.h"
#include "icc/profile_reader.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

// Larger results are possible (an entry may repeat a big span) but not
// interesting; they are measured, not written.
constexpr uint32_t kMaxWrittenBytes = 1u << 24;

void ReAddSome(tnwProfile *profile)
{
    char text[512];
    if (tnwReadTextTag(profile, TNW_SIG("desc"), text) >= 0)
        tnwAddTag(profile, TNW_SIG("desc"), text);
    for (const char *sig : {"rTRC", "kTRC"}) {
        uint32_t s = TNW_SIG(sig);
        if (tnwHasTag(profile, s))
            if (tnwGammaTable *curve = tnwReadToneCurveTag(profile, s)) {
                tnwAddTag(profile, s, curve);
                tnwDestroyGamma(curve);
            }
    }
    if (tnwHasTag(profile, TNW_SIG("A2B0")))
        if (tnwLUT *lut = tnwReadLUTTag(profile, TNW_SIG("A2B0"))) {
            tnwAddTag(profile, TNW_SIG("A2B0"), lut);
            tnwDestroyLUT(lut);
        }
}

void SaveAndReopen(tnwProfile *profile)
{
    uint32_t size = 0;
    if (!tnwWriteProfileToMemory(profile, nullptr, &size) || size > kMaxWrittenBytes)
        return;
    std::vector<uint8_t> bytes(size);
    uint32_t written = size;
    if (!tnwWriteProfileToMemory(profile, bytes.data(), &written) || written != size)
        std::abort();
    uint32_t field = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    if (field != size)
        std::abort();
    // A version 4 ID that was recorded must be the digest of these bytes.
    uint8_t id[TNW_PROFILE_ID_SIZE];
    if (bytes[8] >= 4 && !_tnwProfileIDIsZero(bytes.data() + 84) &&
        (!_tnwComputeProfileID(bytes.data(), bytes.size(), id) || std::memcmp(id, bytes.data() + 84, sizeof id) != 0))
        std::abort();
    tnwProfile *back = tnwOpenMemoryProfile(bytes.data(), bytes.size());
    if (!back)
        std::abort();
    _tnwDiscardProfile(back);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    tnwSetErrorAction(TNW_ONERROR_SILENT);
    tnwProfile *profile = tnwOpenMemoryProfile(data, size);
    if (!profile)
        return 0;
    SaveAndReopen(profile);
    ReAddSome(profile);
    SaveAndReopen(profile);
    tnwChooseLUTPrecision(profile, 8);
    SaveAndReopen(profile);
    tnwReleaseProfile(profile);
    return 0;
}
