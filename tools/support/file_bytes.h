// Reading a whole file into memory, such as a profile to embed in an image.
#ifndef TNW_FILE_BYTES_H
#define TNW_FILE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <vector>

enum class FileBytesResult {
    kRead,        // *bytes holds the whole file
    kCannotOpen,  // no such file (or a stock profile name): nothing to embed
    kCannotRead,  // it opened, but could not be read whole or exceeds `limit`
};

// Reads the file `path` whole into *bytes, with the count actually read
// (a file that grows or shrinks while it is read is measured by what the
// reads return, not by its size at open). A file of more than `limit` bytes
// is not read. Reports nothing: the caller prints its own message.
FileBytesResult ReadWholeFile(const char *path, size_t limit, std::vector<uint8_t> *bytes);

#endif
