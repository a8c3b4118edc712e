/*
 * Runs a text getter under a temporary error handler that records failure in a flag.
 */
#include "profile_texts.h"

namespace {

int TextFailed = 0;

int HoldReport(int /*severity*/, const char * /*message*/)
{
    TextFailed = 1;
    return 1;
}

} // namespace

const char *ProfileTextForReport(const char *(*getter)(tnwProfile *), tnwProfile *profile,
                                 tnwErrorHandler programHandler)
{
    // Cleared first, or a failure in an earlier call would blank this text too.
    TextFailed = 0;
    tnwInstallErrorHandler(HoldReport);
    const char *text = getter(profile);
    tnwInstallErrorHandler(programHandler);
    return TextFailed || text == nullptr ? "" : text;
}
