// The single error-reporting routine of the engine, CGATS and PostScript code.
#include "errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace tnw::detail {

namespace {

constexpr size_t kMessageBufferSize = 1024;  // the handler sees at most 1023 characters

int gErrorAction = TNW_ONERROR_EXIT;
tnwErrorHandler gErrorHandler = nullptr;

} // namespace

extern "C" void tnwReportError(int severity, const char *format, ...)
{
    // Tested before the handler, so silent mode keeps reports from it too.
    if (gErrorAction == TNW_ONERROR_SILENT)
        return;

    if (gErrorHandler) {
        char buffer[kMessageBufferSize];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);  // cuts silently
        va_end(args);
        // Nonzero from the handler ends the report and also skips the exit below; zero falls
        // through to stderr.
        if (gErrorHandler(severity, buffer))
            return;
    }

    std::fprintf(stderr, "tinw: Error #%d; ", severity);
    va_list args;
    // Started afresh, since vsnprintf has already consumed the handler branch's list.
    va_start(args, format);
    std::vfprintf(stderr, format, args);  // written whole, not cut
    va_end(args);
    std::fputc('\n', stderr);

    // Under other actions control returns, so callers must still fail themselves, as
    // tnwWhitePointFromTemp does with 0.
    if (gErrorAction == TNW_ONERROR_EXIT)
        std::exit(1);
}

extern "C" int tnwSetErrorAction(int action)
{
    // Handed back so that tnwErrorActionScope can restore it.
    int previous = gErrorAction;
    gErrorAction = action;
    return previous;
}

extern "C" void tnwInstallErrorHandler(tnwErrorHandler handler)
{
    // Null removes the handler, leaving stderr.
    gErrorHandler = handler;
}

tnwErrorHandler _tnwCurrentErrorHandler()
{
    return gErrorHandler;
}

int _tnwCurrentErrorAction()
{
    return gErrorAction;
}

} // namespace tnw::detail
