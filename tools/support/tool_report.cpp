/*
 * Builds bounded report texts, checks standard output, and saves sheets with a filter placed in
 * front of the program's error handler. The filter reaches that handler through a file-scope
 * variable, so SaveSheetFile sets it before installing the filter.
 */
#include "tool_report.h"

#include <cstdio>
#include <cstring>

void FormatToolReport(char (&buffer)[kToolReportSize], const char *module, const char *format,
                      va_list args)
{
    // One byte is kept back for the full stop.
    constexpr size_t room = kToolReportSize - 1;
    std::memset(buffer, 0, sizeof buffer);
    size_t used = 0;
    if (module != nullptr) {
        std::snprintf(buffer, room, "%s: ", module);
        used = std::strlen(buffer);
    }
    // With room 511, a module that fills the buffer leaves used at 510 and one byte here, enough
    // for the NUL; the full stop then lands at 510 and the final NUL at 511.
    std::vsnprintf(buffer + used, room - used, format, args);
    used = std::strlen(buffer);
    buffer[used] = '.';
    buffer[used + 1] = '\0';
}

void WriteToolReport(const char *word, const char *module, const char *format, va_list args)
{
    char buffer[kToolReportSize];
    FormatToolReport(buffer, module, format, args);
    std::fprintf(stderr, "%s %s\n", word, buffer);
    std::fflush(stderr);
}

size_t FormatBounded(char *buffer, size_t size, const char *format, ...)
{
    if (size == 0)
        return 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // vsnprintf returns the uncut length: 12 characters into size 8 give 7, the length actually
    // stored.
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

int StandardOutputFailed()
{
    return (std::fflush(stdout) != 0 || std::ferror(stdout)) ? 1 : 0;
}

namespace {

tnwErrorHandler gProgramHandler = nullptr;

int HoldFileWriteReport(int severity, const char *text)
{
    // Compared without its NUL, so it matches as a prefix whatever file name follows.
    static const char kFileReport[] = "Couldn't write to file '";
    if (std::strncmp(text, kFileReport, sizeof kFileReport - 1) == 0)
        return 1;
    return gProgramHandler != nullptr ? gProgramHandler(severity, text) : 0;
}

} // namespace

int SaveSheetFile(CgatsDocument *doc, const char *path, tnwErrorHandler handler)
{
    gProgramHandler = handler;
    tnwInstallErrorHandler(HoldFileWriteReport);
    const int saved = tnwCGATSSaveFile(doc, path);
    tnwInstallErrorHandler(handler);
    return saved;
}
