// A device that refuses every write, for tests of failed saves.
//
// As root, a test that writes to /dev/full itself would delete the machine's
// device node if the code under test ever removed the path of a failed save;
// so root gets a full-device node of its own in the test's folder, and an
// ordinary user, who cannot delete /dev/full, gets /dev/full.
#ifndef TNW_TEST_FULL_DEVICE_H
#define TNW_TEST_FULL_DEVICE_H

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

// The path of a full device: `node`, made as one when running as root, else
// /dev/full; empty when none can be had (the caller skips).
inline std::string FullDevice(const std::string &node)
{
    struct stat status;
    if (geteuid() != 0)
        return stat("/dev/full", &status) == 0 && S_ISCHR(status.st_mode) ? "/dev/full" : "";
    unlink(node.c_str());
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        return "";
    return node;
}

#endif
