#include "file_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tnw::detail {

namespace {

// /dev/stdout and /proc/self/fd/N are links to an open descriptor, which
// may well be a regular file: written through, never replaced. A plain file
// in such a folder (/dev/shm) is an ordinary output.
bool NamesOpenDescriptor(const char *path)
{
    if (std::strncmp(path, "/dev/", 5) != 0 && std::strncmp(path, "/proc/", 6) != 0)
        return false;
    struct stat st;
    return lstat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

// The file `path` finally names, links followed: the resolved name of an
// existing file; for a name that does not exist yet (or a link to one), its
// folder's resolved name and its own, so the rename creates the file the
// link points to instead of replacing the link.
std::string FinalName(const char *path)
{
    if (char *resolved = realpath(path, nullptr)) {
        std::string name(resolved);
        std::free(resolved);
        return name;
    }
    std::string name(path);
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            break;
        char target[4096];
        ssize_t n = readlink(name.c_str(), target, sizeof target - 1);
        if (n <= 0)
            break;
        target[n] = '\0';
        size_t slash = name.find_last_of('/');
        if (target[0] == '/' || slash == std::string::npos)
            name = target;
        else
            name = name.substr(0, slash + 1) + target;
    }
    size_t slash = name.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : name.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (char *resolved = realpath(folder.c_str(), nullptr)) {
        std::string whole(resolved);
        std::free(resolved);
        return whole == "/" ? whole + base : whole + "/" + base;
    }
    return name;
}

// The mode a new file gets from open(2): 0666 less the umask.
mode_t NewFileMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

tnwFileOutput::~tnwFileOutput() { _tnwAbandonFileOutput(this); }

std::FILE *_tnwBeginFileOutput(tnwFileOutput *output, const char *path)
{
    _tnwAbandonFileOutput(output);
    output->failed = false;
    output->target = FinalName(path);
    struct stat existing;
    const bool exists = stat(output->target.c_str(), &existing) == 0;
    if ((exists && !S_ISREG(existing.st_mode)) || NamesOpenDescriptor(path)) {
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
    // The replaced file keeps its owner where the user may give it (root
    // may; anyone may keep a group they belong to), then its mode.
    if (exists && fchown(fd, existing.st_uid, existing.st_gid) != 0 &&
        fchown(fd, uid_t(-1), existing.st_gid) != 0) {
        // Not permitted: the file becomes the user's, as a copy would.
    }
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
