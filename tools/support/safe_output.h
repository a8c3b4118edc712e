// Output files that never destroy what was there and are never left
// half-written.
//
// Every output is written to a temporary file beside its target (in the
// folder of the file the target finally names, symbolic links followed, so
// the rename stays inside one file system and replaces the linked file, not
// the link), with an existing target's permissions, and renamed over the
// target only once the program has written and closed it without error. If
// the program ends before that, on any path (exit() included, and the
// signals that end a program: SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ,
// unless ignored), the temporary is removed and whatever was at the path
// stays byte for byte.
//
// A target that exists and is not a regular file (a device, a FIFO, an open
// descriptor such as /dev/stdout) is written directly and never replaced.
//
//   SafeOutput output;                 // lives until the run ends
//   FILE *file = OpenSafeOutputStream(&output, outputName);
//   ... write everything, then CloseOutputStream(file) ...
//   if (!CommitSafeOutput(&output)) ... report ...
//
// BeginSafeOutput gives the path alone, for writers that open it themselves
// (libtiff).
#ifndef TNW_SAFE_OUTPUT_H
#define TNW_SAFE_OUTPUT_H

#include <cstdio>
#include <string>

struct SafeOutput {
    std::string target;     // the file finally replaced
    std::string temporary;  // empty when written directly or when done
    std::string path;       // what the program writes to
    SafeOutput() = default;
    SafeOutput(const SafeOutput &) = delete;
    SafeOutput &operator=(const SafeOutput &) = delete;
    ~SafeOutput();
};

// 1 when both paths exist and name the same file (device and inode, with
// symbolic links followed), else 0.
int SameFile(const char *a, const char *b);

// 1 when `a` and `b` name one file, whether or not it exists yet: the same
// file, or the same name in the same folder (links followed).
int SameTarget(const char *a, const char *b);

// SameTarget, for names whose output would replace or destroy the other:
// 0 for a device or FIFO, which two outputs may well share (/dev/null).
int SameFileTarget(const char *a, const char *b);

// The path the program writes `target` through: a new temporary beside it,
// or `target` itself when it exists and is not a regular file. NULL when the
// temporary cannot be made, or when an existing file may not be written by
// this user (errno tells why); nothing has changed then.
const char *BeginSafeOutput(SafeOutput *output, const char *target);

// Renames the temporary over the target (nothing to do for a direct write).
// 1 on success; 0 when the rename failed (the temporary is then removed and
// the target left as it was).
int CommitSafeOutput(SafeOutput *output);

// Removes the temporary, if any, and leaves the target as it was.
void AbandonSafeOutput(SafeOutput *output);

// Flushes and closes a stream written to an output; 1 when every write, the
// flush and the close succeeded (the stream's error indicator is looked at).
int CloseOutputStream(std::FILE *file);

// BeginSafeOutput with its path opened for writing: the stream the program
// writes `target` through, or NULL when it cannot be made (nothing changed).
std::FILE *OpenSafeOutputStream(SafeOutput *output, const char *target);

#endif
