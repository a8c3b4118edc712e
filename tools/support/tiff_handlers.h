// libtiff's error and warning handlers for the TIFF programs.
//
// Errors print "\nError <module>: <message>.\n" on standard error, always,
// and are counted, so that a program can end with status 1 after a libtiff
// error it survived (a page cut short). Warnings print the same with
// "\nWarning", only when TiffShowWarnings is nonzero (the -v option).
// Neither ends the program. Install with TIFFSetErrorHandler(OnTiffError)
// and TIFFSetWarningHandler(OnTiffWarning).
#ifndef TNW_TIFF_HANDLERS_H
#define TNW_TIFF_HANDLERS_H

#include <cstdarg>

extern int TiffShowWarnings;  // set by the program's -v
extern int TiffErrorCount;    // errors reported through OnTiffError

void OnTiffError(const char *module, const char *format, va_list args);
void OnTiffWarning(const char *module, const char *format, va_list args);

#endif
