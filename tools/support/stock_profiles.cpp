/*
 * Maps command-line names to profile builders through one table. The opener and the name test both
 * search it, so they agree on what counts as a stock name, and a name that misses it goes to the
 * engine as a file. A separate routine saves a profile into a byte vector.
 */
#include "stock_profiles.h"

#include <strings.h>

namespace {

// The daylight white of *LabD65; it lies inside tnwWhitePointFromTemp's range.
constexpr int kD65Kelvin = 6504;
constexpr int kGrayCurveEntries = 256;
constexpr double kGrayExponent = 2.2;

tnwProfile *OpenLab() { return tnwCreateLabIdentityProfile(nullptr); }
tnwProfile *OpenLabV4() { return tnwCreateLabIdentityProfileV4(nullptr); }

tnwProfile *OpenLabD65()
{
    tnwxyY white;
    tnwWhitePointFromTemp(kD65Kelvin, &white);
    return tnwCreateLabIdentityProfile(&white);
}

tnwProfile *OpenXYZ() { return tnwCreateXYZIdentityProfile(); }

tnwProfile *OpenGray22()
{
    tnwGammaTable *curve = tnwNewGammaFromExponent(kGrayCurveEntries, kGrayExponent);
    // The profile keeps a copy of the curve.
    tnwProfile *profile = tnwCreateGrayVirtualProfile(tnwD50WhitexyY(), curve);
    // Runs even when the profile came back NULL, so the curve is released on both paths.
    tnwDestroyGamma(curve);
    return profile;
}

tnwProfile *OpenSRGB() { return tnwCreateSRGBVirtualProfile(); }
tnwProfile *OpenNull() { return tnwCreateNullOutputProfile(); }

struct StockName {
    const char *name;
    tnwProfile *(*open)();
};

// Compared in this order, whole and regardless of case; the first match wins.
const StockName kStockNames[] = {
    {"*Lab", OpenLab},
    {"*Lab4", OpenLabV4},
    {"*LabD65", OpenLabD65},
    {"*XYZ", OpenXYZ},
    {"*Gray22", OpenGray22},
    {"*srgb", OpenSRGB},
    {"*null", OpenNull},
};

} // namespace

tnwProfile *OpenProfileByName(const char *name)
{
    if (name == nullptr)
        return tnwCreateSRGBVirtualProfile();
    for (const StockName &stock : kStockNames) {
        // "*labd65" passes over "*Lab", since whole names are compared, and matches the third row.
        if (strcasecmp(name, stock.name) == 0)
            return stock.open();
    }
    return tnwOpenFileProfile(name, "r");
}

int IsStockProfileName(const char *name)
{
    if (name == nullptr)
        return 1;
    for (const StockName &stock : kStockNames) {
        if (strcasecmp(name, stock.name) == 0)
            return 1;
    }
    return 0;
}

int SaveProfileToBytes(tnwProfile *profile, size_t limit, std::vector<uint8_t> *bytes)
{
    // Emptied up front, so a refusal below never leaves the caller's old bytes behind.
    bytes->clear();
    uint32_t size = 0;
    // With no buffer this call only asks for the size; a size equal to the limit is still
    // accepted.
    if (profile == nullptr || !tnwWriteProfileToMemory(profile, nullptr, &size) || size == 0 ||
        size > limit)
        return 0;
    bytes->resize(size);
    if (!tnwWriteProfileToMemory(profile, bytes->data(), &size)) {
        bytes->clear();
        return 0;
    }
    // The second call received the size by address too, so the vector follows the count it left
    // there.
    bytes->resize(size);
    return 1;
}
