#include "safe_output.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The outputs begun and not yet committed, removed at exit: a program that
// ends through exit() on an error must leave no temporary behind.
constexpr int kMaxPending = 8;
SafeOutput *gPending[kMaxPending] = {};
bool gCleanupRegistered = false;

void RemoveTemporariesAtExit()
{
    for (SafeOutput *output : gPending)
        if (output != nullptr)
            AbandonSafeOutput(output);
}

// A signal that ends the program (an interrupt, a closed pipe, the file-size
// limit) removes the temporaries too, then ends it as the signal would.
void RemoveTemporariesOnSignal(int number)
{
    for (SafeOutput *output : gPending)
        if (output != nullptr && !output->temporary.empty())
            unlink(output->temporary.c_str());
    signal(number, SIG_DFL);
    raise(number);
}

void CatchEndingSignals()
{
    for (int number : {SIGHUP, SIGINT, SIGTERM, SIGPIPE, SIGXFSZ}) {
        struct sigaction current;
        // A signal the caller ignores (nohup, a test's SIGXFSZ) stays ignored.
        if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            signal(number, RemoveTemporariesOnSignal);
    }
}

void Track(SafeOutput *output)
{
    if (!gCleanupRegistered) {
        std::atexit(RemoveTemporariesAtExit);
        CatchEndingSignals();
        gCleanupRegistered = true;
    }
    for (SafeOutput *slot : gPending)
        if (slot == output)
            return;
    for (SafeOutput *&slot : gPending)
        if (slot == nullptr) {
            slot = output;
            return;
        }
}

void Untrack(SafeOutput *output)
{
    for (SafeOutput *&slot : gPending)
        if (slot == output)
            slot = nullptr;
}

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

// The mode open(2) gives a new file: 0666 less the umask.
mode_t NewFileMode()
{
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

} // namespace

SafeOutput::~SafeOutput()
{
    AbandonSafeOutput(this);
    Untrack(this);
}

int SameFile(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return 0;
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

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

} // namespace

int SameTarget(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return 0;
    return SameFile(a, b) || FinalName(a) == FinalName(b);
}

int SameFileTarget(const char *a, const char *b)
{
    struct stat st;
    if (a != nullptr && stat(a, &st) == 0 && !S_ISREG(st.st_mode))
        return 0;
    return SameTarget(a, b);
}

const char *BeginSafeOutput(SafeOutput *output, const char *target)
{
    AbandonSafeOutput(output);
    output->target = FinalName(target);
    struct stat st;
    const bool exists = stat(output->target.c_str(), &st) == 0;
    if ((exists && !S_ISREG(st.st_mode)) || NamesOpenDescriptor(target)) {
        output->path = target;
        return output->path.c_str();
    }
    // The rename needs only the folder's permission: a file its owner made
    // read-only must still refuse, as opening it for writing would.
    if (exists && access(output->target.c_str(), W_OK) != 0)
        return nullptr;
    std::string pattern = output->target + ".tnwXXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        return nullptr;
    // The replaced file keeps its owner where the user may give it (root
    // may; anyone may keep a group they belong to), then its mode.
    if (exists && fchown(fd, st.st_uid, st.st_gid) != 0 &&
        fchown(fd, uid_t(-1), st.st_gid) != 0) {
        // Not permitted: the file becomes the user's, as a copy would.
    }
    fchmod(fd, exists ? st.st_mode & 07777 : NewFileMode());
    close(fd);
    output->temporary = pattern;
    output->path = pattern;
    Track(output);
    return output->path.c_str();
}

int CommitSafeOutput(SafeOutput *output)
{
    if (output->temporary.empty())
        return 1;
    if (std::rename(output->temporary.c_str(), output->target.c_str()) != 0) {
        int saved = errno;
        AbandonSafeOutput(output);
        errno = saved;
        return 0;
    }
    output->temporary.clear();
    Untrack(output);
    return 1;
}

void AbandonSafeOutput(SafeOutput *output)
{
    if (!output->temporary.empty()) {
        unlink(output->temporary.c_str());
        output->temporary.clear();
    }
    Untrack(output);
}

int CloseOutputStream(std::FILE *file)
{
    bool ok = std::fflush(file) == 0 && !std::ferror(file);
    return (std::fclose(file) == 0 && ok) ? 1 : 0;
}

std::FILE *OpenSafeOutputStream(SafeOutput *output, const char *target)
{
    const char *path = BeginSafeOutput(output, target);
    std::FILE *file = path != nullptr ? std::fopen(path, "wb") : nullptr;
    if (file == nullptr)
        AbandonSafeOutput(output);
    return file;
}
