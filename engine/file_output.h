// Output files that replace their target only once complete.
//
// A save is written to a temporary file beside the file its path finally
// names (symbolic links followed, so the rename stays inside one file system
// and replaces the linked file, not the link), with that file's permissions,
// and renamed over it once every byte was written, flushed and closed. Any
// failure removes the temporary and leaves whatever was at the path as it
// was. A target that exists and is not a regular file (a device, a FIFO, an
// open descriptor under /dev or /proc) is written directly and never
// replaced or removed.
#ifndef TNW_FILE_OUTPUT_H
#define TNW_FILE_OUTPUT_H

#include <cstdio>
#include <string>

namespace tnw::detail {

struct tnwFileOutput {
    std::FILE *file = nullptr;
    std::string target;     // the file finally replaced, links followed
    std::string temporary;  // empty when the target is written directly
    bool failed = false;    // a write of the caller failed
    tnwFileOutput() = default;
    tnwFileOutput(const tnwFileOutput &) = delete;
    tnwFileOutput &operator=(const tnwFileOutput &) = delete;
    ~tnwFileOutput();       // abandons an output never committed
};

// Opens the output for `path` ("wb"): a stream over the temporary, or over
// the target itself when it is not a regular file. NULL when neither can be
// opened, or when an existing file may not be written by this user.
std::FILE *_tnwBeginFileOutput(tnwFileOutput *output, const char *path);

// Flushes and closes the stream, checks its error indicator and, for a
// temporary, renames it over the target. 1 on success; 0 after removing the
// temporary, the target untouched.
int _tnwCommitFileOutput(tnwFileOutput *output);

// Closes the stream and removes the temporary, if any; safe to repeat.
void _tnwAbandonFileOutput(tnwFileOutput *output);

} // namespace tnw::detail

#endif
