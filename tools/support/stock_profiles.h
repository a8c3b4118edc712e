// Profiles named on a command line: built-in stock names or profile files.
#ifndef TNW_STOCK_PROFILES_H
#define TNW_STOCK_PROFILES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tintwell.h"

// Opens the profile called `name`. NULL gives the built-in sRGB profile. A
// name equal, regardless of case and as a whole, to one of "*Lab" (D50 Lab
// identity), "*Lab4" (its version 4 form), "*LabD65" (Lab identity with the
// 6504 K white), "*XYZ", "*Gray22" (gray display, D50 white, gamma 2.2),
// "*srgb" or "*null" (null output profile) builds that profile; any other
// name, the empty one included, is opened as a profile file for reading.
// The caller releases the result with tnwReleaseProfile. NULL when the
// engine could not open or build it, after the engine's own report.
tnwProfile *OpenProfileByName(const char *name);

// 1 when OpenProfileByName builds `name` itself (NULL, or a stock name)
// rather than opening a file of that name.
int IsStockProfileName(const char *name);

// The profile as the engine saves it (tnwWriteProfileToMemory), for a
// profile that has no file to copy, such as a stock one. 1 with *bytes
// filled; 0 when the engine cannot save it or it exceeds `limit` bytes.
int SaveProfileToBytes(tnwProfile *profile, size_t limit, std::vector<uint8_t> *bytes);

#endif
