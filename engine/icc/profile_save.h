// Saving and releasing profiles: the two-pass save into a memory block or a
// file, and the release routine.
//
// A save copies the whole profile record aside, runs the writer's three
// steps into a counting output and then into the real target, and puts the
// record back, so offsets, sizes, stream and operations are as they were.
//
// Tags of an opened profile that have no owned copy are read from its
// stream before any output is bound (binding an output replaces the stream
// handle). A tag that cannot be read fails the save: a file that pointed at
// missing data must never be reported as written.
//
// Saving a profile over the very file it was opened from (same device and
// inode) writes a temporary file in the same directory and renames it over
// the original: truncating the file in place would pull the data from under
// the profile's own open stream.
#ifndef TNW_PROFILE_SAVE_H
#define TNW_PROFILE_SAVE_H

#include "tintwell.h"

namespace tnw::detail {

// Suffix template of the temporary file of a same-file save.
constexpr const char *TNW_SAVE_TEMP_SUFFIX = ".tnwXXXXXX";

} // namespace tnw::detail

#endif
