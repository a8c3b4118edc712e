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
// A file save goes through a temporary beside the target, renamed over it
// once complete (file_output.h): a failed save leaves the file that was
// there, and saving over the profile's own source file never pulls the data
// from under its open stream.
#ifndef TNW_PROFILE_SAVE_H
#define TNW_PROFILE_SAVE_H

#include "tintwell.h"

#endif
