/*
 * Turns option values into transform flags, and guards and writes the copy of an embedded profile.
 */
#include "transform_options.h"

#include <cstdio>

#include "safe_output.h"
#include "tintwell.h"

uint32_t TransformFlagsFor(int blackPoint, int *precalc, int keepBlack, int gamutAlarm)
{
    uint32_t flags = blackPoint ? TNW_XF_BPC : 0;
    if (keepBlack != 0) {
        // Must precede the switch: precalc 0 with keepBlack 2 becomes precalc 1 and mode 1, and
        // TNW_XF_NO_PRECALC is not set. With keepBlack 0 the engine's mode is left untouched.
        if (*precalc == 0)
            *precalc = 1;
        flags |= TNW_XF_PRESERVE_BLACK;
        tnwSetPreserveBlackMode(keepBlack - 1);
    }
    switch (*precalc) {
    case 0:
        flags |= TNW_XF_NO_PRECALC;
        break;
    case 2:
        flags |= TNW_XF_HIGHRES;
        break;
    case 3:
        flags |= TNW_XF_LOWRES;
        break;
    default:
        break;
    }
    if (gamutAlarm)
        flags |= TNW_XF_GAMUT_CHECK;
    return flags;
}

void SaveProfileBytes(SafeOutput *output, const char *path, const void *bytes, size_t count,
                      FatalReport fail)
{
    // `fail` does not return; the returns keep a file that is not open from
    // ever being written.
    FILE *file = OpenSafeOutputStream(output, path);
    if (file == nullptr) {
        fail("Cannot create '%s'", path);
        return;
    }
    if (std::fwrite(bytes, 1, count, file) != count) {
        std::fclose(file);
        fail("Cannot write %ld bytes to %s", static_cast<long>(count), path);
        return;
    }
    // Buffered bytes may reach the disk only at the close, so a full count from fwrite does not
    // yet prove success.
    if (!CloseOutputStream(file))
        fail("Error flushing file '%s'", path);
}

void RefuseProfileCopyOver(const char *copy, const char *input, const char *output,
                           FatalReport fail)
{
    // A null copy means there is nothing to compare. The input is tested first, so a copy matching
    // both files is reported once, as the input.
    if (copy == nullptr)
        return;
    if (SameFileTarget(copy, input))
        fail("Embedded profile would overwrite the input '%s'", copy);
    else if (SameFileTarget(copy, output))
        fail("Embedded profile would overwrite the output '%s'", copy);
}
