// What the image programs' shared options (-b, -c, -f, -g) ask of a
// transform, and their -s copy of an embedded profile.
#ifndef TNW_TRANSFORM_OPTIONS_H
#define TNW_TRANSFORM_OPTIONS_H

#include <cstddef>
#include <cstdint>

// The creation flags for black point compensation (-b), precalculation
// *precalc (-c: 0 none, 1 normal, 2 high resolution, 3 low resolution),
// black preservation keepBlack (-f: 0 off, 1 black ink only, 2 full K plane)
// and the gamut alarm (-g). Black preservation works on the precalculated
// link only, so it turns precalculation 0 into 1 (written back to *precalc),
// and it sets the engine's preservation mode.
uint32_t TransformFlagsFor(int blackPoint, int *precalc, int keepBlack, int gamutAlarm);

// A fatal report of the program: prints its message and ends the process.
typedef void (*FatalReport)(const char *format, ...);

struct SafeOutput;

// Writes `count` bytes for the file `path` (-s: the embedded profile exactly
// as the image carries it) to `output`'s temporary, which the program
// commits with its other outputs at the end of a successful run; a later
// call replaces what an earlier one wrote. A file that cannot be created, a
// short write or a failed close ends the program through `fail` with
// "Cannot create '%s'", "Cannot write %ld bytes to %s" or "Error flushing
// file '%s'".
void SaveProfileBytes(SafeOutput *output, const char *path, const void *bytes, size_t count,
                      FatalReport fail);

// Ends the program through `fail` when the -s file `copy` names the input
// or the output image: "Embedded profile would overwrite the input '%s'" or
// "... the output '%s'". Called before anything is written.
void RefuseProfileCopyOver(const char *copy, const char *input, const char *output,
                           FatalReport fail);

#endif
