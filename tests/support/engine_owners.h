// Owning pointers for engine objects in tests (profiles, tables, curves,
// CGATS documents), each released through the engine's own routine, and the
// memory save most profile tests start from.
#ifndef TNW_TEST_ENGINE_OWNERS_H
#define TNW_TEST_ENGINE_OWNERS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "tintwell.h"

namespace tnwtest {

struct ProfileDeleter {
    void operator()(tnwProfile *p) const { tnwReleaseProfile(p); }
};
using ProfilePtr = std::unique_ptr<tnwProfile, ProfileDeleter>;

struct LutDeleter {
    void operator()(tnwLUT *l) const { tnwDestroyLUT(l); }
};
using LutPtr = std::unique_ptr<tnwLUT, LutDeleter>;

struct CurveDeleter {
    void operator()(tnwGammaTable *c) const { tnwDestroyGamma(c); }
};
using CurvePtr = std::unique_ptr<tnwGammaTable, CurveDeleter>;

struct DocDeleter {
    void operator()(CgatsDocument *d) const { tnwCGATSDestroy(d); }
};
using DocPtr = std::unique_ptr<CgatsDocument, DocDeleter>;

// The profile's bytes through the two-call memory save, empty when it fails.
inline std::vector<uint8_t> SaveToMemory(tnwProfile *profile)
{
    uint32_t size = 0;
    if (!tnwWriteProfileToMemory(profile, nullptr, &size))
        return {};
    std::vector<uint8_t> bytes(size);
    if (!tnwWriteProfileToMemory(profile, bytes.data(), &size))
        return {};
    bytes.resize(size);
    return bytes;
}

// The profile written to memory and opened again, as a saved file would be;
// null when either step fails.
inline tnwProfile *SavedAndReopened(tnwProfile *built)
{
    const std::vector<uint8_t> bytes = SaveToMemory(built);
    if (bytes.empty())
        return nullptr;
    return tnwOpenMemoryProfile(bytes.data(), bytes.size());
}

}  // namespace tnwtest

#endif
