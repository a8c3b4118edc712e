/*
 * Passes libtiff's messages to the shared console report, counting each error and dropping
 * warnings unless TiffShowWarnings is set.
 */
#include "tiff_handlers.h"

#include "tool_report.h"

int TiffShowWarnings = 0;
int TiffErrorCount = 0;

void OnTiffError(const char *module, const char *format, va_list args)
{
    ++TiffErrorCount;
    WriteToolReport("\nError", module, format, args);
}

void OnTiffWarning(const char *module, const char *format, va_list args)
{
    if (TiffShowWarnings)
        WriteToolReport("\nWarning", module, format, args);
}
