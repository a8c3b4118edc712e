// Profiles the engine saves, compared as the programs embed them.
#ifndef TNW_TEST_SAVED_PROFILES_H
#define TNW_TEST_SAVED_PROFILES_H

#include <cstdint>
#include <vector>

#include "stock_profiles.h"
#include "tintwell.h"

namespace saved {

// The stock profile `name` (NULL: sRGB) as tnwWriteProfileToMemory saves it.
inline std::vector<uint8_t> StockBytes(const char *name)
{
    std::vector<uint8_t> bytes;
    tnwProfile *profile = OpenProfileByName(name);
    if (profile != nullptr) {
        SaveProfileToBytes(profile, SIZE_MAX, &bytes);
        tnwReleaseProfile(profile);
    }
    return bytes;
}

// Equal but for the header's creation date (bytes 24..35) and profile ID
// (84..99), which follow the moment of the save.
inline bool SameButDate(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    if (a.size() != b.size() || a.size() < 128)
        return false;
    for (size_t i = 0; i < a.size(); i++) {
        if ((i >= 24 && i < 36) || (i >= 84 && i < 100))
            continue;
        if (a[i] != b[i])
            return false;
    }
    return true;
}

} // namespace saved

#endif
