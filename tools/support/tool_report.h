// Console reports of the programs: "\nError MODULE: message.\n" and the
// like, built in a bounded buffer.
#ifndef TNW_TOOL_REPORT_H
#define TNW_TOOL_REPORT_H

#include <cstdarg>
#include <cstddef>

#include "tintwell.h"

// Holds the module, ": ", the message, the full stop and the NUL.
constexpr size_t kToolReportSize = 512;

// "<module>: <message>." in `buffer`; without a module, "<message>.". A text
// too long for the buffer is cut so that the full stop and the NUL still fit.
void FormatToolReport(char (&buffer)[kToolReportSize], const char *module, const char *format,
                      va_list args);

// Writes `word` (such as "\nError" or "\nWarning"), a blank, the formatted
// report and a newline on standard error, and flushes it.
void WriteToolReport(const char *word, const char *module, const char *format, va_list args);

// printf-style text into a fixed buffer; never overruns, always ends with a
// NUL, and cuts what does not fit. Returns the length written.
size_t FormatBounded(char *buffer, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// 1 when standard output could not take everything written to it: flushes
// it and looks at its error indicator. Programs call it before ending with
// status 0, so a full disk or a closed pipe is not reported as success.
int StandardOutputFailed();

// Saves a CGATS sheet with tnwCGATSSaveFile, holding back the engine's
// report of a file that could not be written ("Couldn't write to file"), so
// the program can end with its own save message naming the file. Every
// other report goes to `handler` as usual (NULL: the engine's default
// action). `handler` is put back afterwards. 1 when the sheet was saved.
int SaveSheetFile(CgatsDocument *doc, const char *path, tnwErrorHandler handler);

#endif
