/*
 * Routes libtiff's I/O through callbacks on one descriptor, and makes failures stick in an
 * OutputFile record that libtiff carries as its client handle. Opening creates the record, the
 * write, seek and close callbacks mark it, and closing or discarding the TIFF frees it. The
 * SafeOutput stays with the caller, except that a failed open abandons it here.
 */
#include "tiff_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// fd is -1 once closed, so the descriptor is not closed twice; failed is never reset.
struct OutputFile {
    int fd;
    bool failed;
};

OutputFile *FileOf(thandle_t handle) { return static_cast<OutputFile *>(handle); }

tmsize_t ReadOutput(thandle_t handle, void *buffer, tmsize_t size)
{
    return read(FileOf(handle)->fd, buffer, size_t(size));
}

tmsize_t WriteOutput(thandle_t handle, void *buffer, tmsize_t size)
{
    OutputFile *file = FileOf(handle);
    const char *bytes = static_cast<const char *>(buffer);
    tmsize_t done = 0;
    while (done < size) {
        ssize_t n = write(file->fd, bytes + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes counts as failure too, or the loop could spin forever.
        if (n <= 0) {
            file->failed = true;
            return -1;
        }
        done += n;
    }
    return done;
}

toff_t SeekOutput(thandle_t handle, toff_t offset, int whence)
{
    off_t at = lseek(FileOf(handle)->fd, off_t(offset), whence);
    if (at < 0) {
        FileOf(handle)->failed = true;
        return toff_t(-1);
    }
    return toff_t(at);
}

int CloseOutput(thandle_t handle)
{
    OutputFile *file = FileOf(handle);
    if (file->fd >= 0 && close(file->fd) != 0)
        file->failed = true;
    file->fd = -1;
    return 0;
}

toff_t OutputSize(thandle_t handle)
{
    struct stat st;
    return fstat(FileOf(handle)->fd, &st) == 0 ? toff_t(st.st_size) : 0;
}

// Returning 0 tells libtiff there is no mapping, so it uses the read callback.
int MapNothing(thandle_t, void **, toff_t *) { return 0; }
void UnmapNothing(thandle_t, void *, toff_t) {}

} // namespace

TIFF *OpenTiffOutput(SafeOutput *output, const char *target)
{
    const char *path = BeginSafeOutput(output, target);
    int fd = path != nullptr ? open(path, O_RDWR | O_CREAT | O_TRUNC, 0666) : -1;
    if (fd < 0) {
        AbandonSafeOutput(output);
        return nullptr;
    }
    auto *file = new OutputFile{fd, false};
    TIFF *tiff = TIFFClientOpen(target, "w", file, ReadOutput, WriteOutput, SeekOutput, CloseOutput,
                                OutputSize, MapNothing, UnmapNothing);
    if (tiff == nullptr) {
        // Still open only if libtiff has not already run CloseOutput.
        if (file->fd >= 0)
            close(file->fd);
        delete file;
        AbandonSafeOutput(output);
    }
    return tiff;
}

int TiffOutputFailed(TIFF *tiff) { return FileOf(TIFFClientdata(tiff))->failed ? 1 : 0; }

int CloseTiffOutput(TIFF *tiff)
{
    OutputFile *file = FileOf(TIFFClientdata(tiff));
    TIFFClose(tiff);
    // Read after TIFFClose, which flushes pending data and calls CloseOutput; either can still set
    // it.
    const int ok = file->failed ? 0 : 1;
    delete file;
    return ok;
}

void DiscardTiffOutput(TIFF *tiff)
{
    OutputFile *file = FileOf(TIFFClientdata(tiff));
    TIFFCleanup(tiff);
    // TIFFCleanup frees libtiff's state without calling the close callback, so the descriptor is
    // closed here.
    CloseOutput(file);
    delete file;
}
