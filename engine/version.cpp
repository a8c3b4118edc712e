// The library's version, as built.
#include "tintwell.h"

extern "C" const char *tnwGetVersion(void)
{
    return TNW_VERSION_STRING;
}
