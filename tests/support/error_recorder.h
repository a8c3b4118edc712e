// A recording error handler for engine tests.
//
// ErrorRecorder installs a handler that keeps every report (severity and
// text) and returns nonzero, so the default exit never runs; the previous
// handler is put back when the recorder goes away. EngineTest is the fixture
// most engine tests derive from.
#ifndef TNW_TEST_ERROR_RECORDER_H
#define TNW_TEST_ERROR_RECORDER_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tintwell.h"

struct ErrorReport {
    int severity;
    std::string text;
};

class ErrorRecorder {
public:
    ErrorRecorder();
    ~ErrorRecorder();
    ErrorRecorder(const ErrorRecorder &) = delete;
    ErrorRecorder &operator=(const ErrorRecorder &) = delete;

    const std::vector<ErrorReport> &Reports() const;
    size_t Count() const { return Reports().size(); }
    bool Empty() const { return Reports().empty(); }
    // True when some report's text equals `text` exactly.
    bool Saw(const std::string &text) const;
    // True when some report's text contains `fragment`.
    bool SawFragment(const std::string &fragment) const;
    // The last report's text, or "" when there is none.
    std::string Last() const;
    void Clear();

private:
    tnwErrorHandler previous_;
};

class EngineTest : public ::testing::Test {
protected:
    ErrorRecorder errors;
};

// Prints the recorded reports, for assertion messages.
std::string DescribeReports(const ErrorRecorder &recorder);

#endif
