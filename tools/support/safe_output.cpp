/*
 * Redirects an output that names one of its inputs to a temporary file, then renames that over the
 * target on commit. Two path strings carry the state between begin, commit and abandon; an empty
 * gTemporary means there is nothing to rename or remove. The path handed out points into these
 * strings, so it must not be used after the next of these calls.
 */
#include "safe_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string gTarget;
std::string gTemporary;  // empty when the output is written in place
bool gCleanupRegistered = false;

void RemoveTemporaryAtExit() { AbandonSafeOutput(); }

} // namespace

int SameFile(const char *a, const char *b)
{
    if (a == nullptr || b == nullptr)
        return 0;
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0)
        return 0;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

const char *BeginSafeOutput(const char *target, const char *const *inputs)
{
    AbandonSafeOutput();
    gTarget = target;
    bool same = false;
    for (const char *const *p = inputs; p != nullptr && *p != nullptr; ++p)
        same = same || SameFile(target, *p);
    if (!same)
        return gTarget.c_str();

    // The rename must stay inside one file system: the temporary goes beside
    // the file the target finally names.
    std::string real = gTarget;
    // Without resolving links, the rename would replace a symbolic link itself and not the file it
    // leads to.
    if (char *resolved = realpath(target, nullptr)) {
        real = resolved;
        std::free(resolved);
    }
    std::string pattern = real + ".tnwXXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0)
        return nullptr;
    struct stat st;
    // mkstemp gives access to the owner only, so the target's mode bits are copied over.
    if (stat(real.c_str(), &st) == 0)
        fchmod(fd, st.st_mode & 07777);
    close(fd);
    gTarget = real;
    gTemporary = pattern;
    if (!gCleanupRegistered) {
        std::atexit(RemoveTemporaryAtExit);
        gCleanupRegistered = true;
    }
    return gTemporary.c_str();
}

const char *BeginSafeOutput(const char *target, const char *input)
{
    const char *inputs[] = {input, nullptr};
    return BeginSafeOutput(target, inputs);
}

int CommitSafeOutput()
{
    if (gTemporary.empty())
        return 1;
    if (std::rename(gTemporary.c_str(), gTarget.c_str()) != 0) {
        // The unlink during cleanup may change errno, and the caller needs the rename's.
        int saved = errno;
        AbandonSafeOutput();
        errno = saved;
        return 0;
    }
    gTemporary.clear();
    return 1;
}

void AbandonSafeOutput()
{
    if (!gTemporary.empty()) {
        unlink(gTemporary.c_str());
        gTemporary.clear();
    }
}
