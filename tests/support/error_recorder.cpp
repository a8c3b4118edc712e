/*
 * Captures engine reports in one list shared by all recorders, because the installed handler is a
 * plain function with no object to write to. Constructing a recorder empties the list, and
 * destroying it restores the saved handler and empties the list again. A recorder nested in
 * another would therefore wipe the outer one's reports.
 */
#include "error_recorder.h"

#include "errors.h"

using namespace tnw::detail;

namespace {

std::vector<ErrorReport> gReports;

int RecordReport(int severity, const char *message)
{
    gReports.push_back({severity, message});
    return 1;
}

} // namespace

// The current handler is saved in the initializer, before the body replaces it.
ErrorRecorder::ErrorRecorder() : previous_(_tnwCurrentErrorHandler())
{
    gReports.clear();
    tnwInstallErrorHandler(RecordReport);
}

ErrorRecorder::~ErrorRecorder()
{
    tnwInstallErrorHandler(previous_);
    gReports.clear();
}

const std::vector<ErrorReport> &ErrorRecorder::Reports() const { return gReports; }

bool ErrorRecorder::Saw(const std::string &text) const
{
    for (const auto &r : gReports)
        if (r.text == text)
            return true;
    return false;
}

bool ErrorRecorder::SawFragment(const std::string &fragment) const
{
    for (const auto &r : gReports)
        if (r.text.find(fragment) != std::string::npos)
            return true;
    return false;
}

std::string ErrorRecorder::Last() const { return gReports.empty() ? std::string() : gReports.back().text; }

void ErrorRecorder::Clear() { gReports.clear(); }

std::string DescribeReports(const ErrorRecorder &recorder)
{
    std::string out;
    for (const auto &r : recorder.Reports())
        out += "  [" + std::to_string(r.severity) + "] " + r.text + "\n";
    return out.empty() ? "  (no reports)\n" : out;
}
