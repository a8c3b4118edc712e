/*
 * Reads a file into memory in 64 KiB steps, refusing one longer than the limit; the vector holds
 * data only on kRead and is empty on failure.
 */
#include "file_bytes.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

FileBytesResult ReadWholeFile(const char *path, size_t limit, std::vector<uint8_t> *bytes)
{
    bytes->clear();
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr)
        return FileBytesResult::kCannotOpen;
    // A plain file too large is refused before it is read; the reads below
    // still bound whatever else (a growing file, a pipe) delivers.
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0 &&
        static_cast<uint64_t>(status.st_size) > limit) {
        std::fclose(file);
        return FileBytesResult::kCannotRead;
    }
    constexpr size_t kChunk = 64 * 1024;
    FileBytesResult result = FileBytesResult::kRead;
    for (;;) {
        size_t used = bytes->size();
        // Bounds the overshoot to one chunk: with limit 100000, reads reach 65536, then 131072,
        // and the third pass stops here.
        if (used > limit) {
            result = FileBytesResult::kCannotRead;
            break;
        }
        bytes->resize(used + kChunk);
        size_t got = std::fread(bytes->data() + used, 1, kChunk, file);
        bytes->resize(used + got);
        // A short count means end of file or an error, which only ferror tells apart.
        if (got < kChunk) {
            if (std::ferror(file))
                result = FileBytesResult::kCannotRead;
            break;
        }
    }
    // A short last read skips the check at the loop's top, so 150 piped bytes against limit 100
    // are caught here.
    if (bytes->size() > limit)
        result = FileBytesResult::kCannotRead;
    std::fclose(file);
    if (result != FileBytesResult::kRead)
        bytes->clear();
    return result;
}
