#include "file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tnw::detail {

namespace {

// Descriptors and devices live under these; their paths name open files,
// not files to replace.
bool NamesSystemFile(const char *path)
{
    return std::strncmp(path, "/dev/", 5) == 0 || std::strncmp(path, "/proc/", 6) == 0;
}

// The file a path finally names; the path itself when it names nothing yet.
std::string ResolvedPath(const char *path)
{
    if (char *real = realpath(path, nullptr)) {
        std::string resolved(real);
        std::free(real);
        return resolved;
    }
    return path;
}

// The mode a new file gets from open(2): 0666 less the umask.
mode_t NewFileMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

std::FILE *_tnwBeginFileOutput(tnwFileOutput *output, const char *path)
{
    _tnwAbandonFileOutput(output);
    output->failed = false;
    output->target = ResolvedPath(path);
    struct stat existing;
    const bool exists = stat(output->target.c_str(), &existing) == 0;
    if ((exists && !S_ISREG(existing.st_mode)) || NamesSystemFile(path)) {
        output->file = std::fopen(path, "wb");
        return output->file;
    }
    // Replacing by rename needs only the folder's permission: a file its
    // owner made read-only must still refuse, as opening it would.
    if (exists && access(output->target.c_str(), W_OK) != 0)
        return nullptr;
    std::string pattern = output->target + ".tnwXXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        return nullptr;
    fchmod(fd, exists ? existing.st_mode & 07777 : NewFileMode());
    output->file = fdopen(fd, "wb");
    if (!output->file) {
        int saved = errno;
        close(fd);
        unlink(pattern.c_str());
        errno = saved;
        return nullptr;
    }
    output->temporary = pattern;
    return output->file;
}

int _tnwCommitFileOutput(tnwFileOutput *output)
{
    if (!output->file)
        return 0;
    bool ok = !output->failed && std::fflush(output->file) == 0 && !std::ferror(output->file);
    ok = std::fclose(output->file) == 0 && ok;
    output->file = nullptr;
    if (ok && !output->temporary.empty())
        ok = std::rename(output->temporary.c_str(), output->target.c_str()) == 0;
    if (!ok) {
        _tnwAbandonFileOutput(output);
        return 0;
    }
    output->temporary.clear();
    return 1;
}

void _tnwAbandonFileOutput(tnwFileOutput *output)
{
    if (output->file) {
        std::fclose(output->file);
        output->file = nullptr;
    }
    if (!output->temporary.empty()) {
        unlink(output->temporary.c_str());
        output->temporary.clear();
    }
}

} // namespace tnw::detail
