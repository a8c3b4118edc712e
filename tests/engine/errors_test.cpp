// The error routine: actions, handlers, the message buffer and the exact
// standard-error text.
#include <gtest/gtest.h>

#include <string>

#include "error_recorder.h"
#include "errors.h"
#include "tintwell.h"

using namespace tnw::detail;

namespace {

// Checks how tnwReportError passes a report on: the silent action drops it, otherwise an installed
// handler sees it first, and a handler that returns 0 lets the text go on to standard error, where
// the exit action then ends the process. The two handlers leave what they received in the globals
// below, which the tests compare with the captured output. The fixture clears those globals and
// sets a known action and no handler before a test, then puts back what it found.
int gHandlerCalls = 0;
std::string gHandlerText;
int gHandlerSeverity = 0;

// Returning 1 marks the report as handled, so nothing is printed and the exit action does not end
// the process. The text is copied into a std::string, so the tests can read it after the handler
// has returned.
int CountingHandler(int severity, const char *message)
{
    gHandlerCalls++;
    gHandlerSeverity = severity;
    gHandlerText = message;
    return 1;
}

// Records through CountingHandler but returns 0, so the default treatment still follows.
int DecliningHandler(int severity, const char *message)
{
    CountingHandler(severity, message);
    return 0;
}

// Every test starts and ends with the process defaults.
class ErrorRoutine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setter returns the action it replaces, so one call both saves the old value and sets
        // the exit action.
        savedAction_ = tnwSetErrorAction(TNW_ONERROR_EXIT);
        savedHandler_ = _tnwCurrentErrorHandler();
        tnwInstallErrorHandler(nullptr);
        gHandlerCalls = 0;
        gHandlerText.clear();
        gHandlerSeverity = 0;
    }
    void TearDown() override
    {
        tnwSetErrorAction(savedAction_);
        tnwInstallErrorHandler(savedHandler_);
    }
    int savedAction_ = 0;
    tnwErrorHandler savedHandler_ = nullptr;
};

TEST_F(ErrorRoutine, SetActionReturnsPrevious)
{
    EXPECT_EQ(tnwSetErrorAction(TNW_ONERROR_SILENT), TNW_ONERROR_EXIT);
    EXPECT_EQ(tnwSetErrorAction(TNW_ONERROR_EXIT), TNW_ONERROR_SILENT);
    // Stored without a range test.
    EXPECT_EQ(tnwSetErrorAction(77), TNW_ONERROR_EXIT);
    EXPECT_EQ(tnwSetErrorAction(TNW_ONERROR_EXIT), 77);
}

TEST_F(ErrorRoutine, SilentActionSkipsHandlerAndOutput)
{
    tnwInstallErrorHandler(CountingHandler);
    tnwSetErrorAction(TNW_ONERROR_SILENT);
    testing::internal::CaptureStderr();
    // The call has to return even for a fatal severity, or the checks below would not run.
    tnwReportError(TNW_SEV_FATAL, "quiet %d", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(gHandlerCalls, 0);
}

TEST_F(ErrorRoutine, ContinueWithoutHandlerPrintsAndReturns)
{
    tnwSetErrorAction(TNW_ONERROR_CONTINUE);
    testing::internal::CaptureStderr();
    tnwReportError(TNW_SEV_WARNING, "Tag '%lx' not found", 0x41324230UL);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tinw: Error #4096; Tag '41324230' not found\n");
}

TEST_F(ErrorRoutine, SeveritiesPrintInDecimal)
{
    tnwSetErrorAction(TNW_ONERROR_CONTINUE);
    testing::internal::CaptureStderr();
    tnwReportError(TNW_SEV_ERROR, "a");
    tnwReportError(TNW_SEV_FATAL, "b");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tinw: Error #8192; a\ntinw: Error #12288; b\n");
}

TEST_F(ErrorRoutine, HandledReportUnderExitActionReturns)
{
    tnwInstallErrorHandler(CountingHandler);
    testing::internal::CaptureStderr();
    // The action is still the exit one from SetUp, so reaching the next line already shows that
    // the handler's 1 prevented the exit.
    tnwReportError(TNW_SEV_FATAL, "handled %s", "here");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(gHandlerCalls, 1);
    EXPECT_EQ(gHandlerSeverity, TNW_SEV_FATAL);
    EXPECT_EQ(gHandlerText, "handled here");
}

TEST_F(ErrorRoutine, DecliningHandlerStillGetsDefaultReport)
{
    tnwInstallErrorHandler(DecliningHandler);
    tnwSetErrorAction(TNW_ONERROR_CONTINUE);
    testing::internal::CaptureStderr();
    tnwReportError(TNW_SEV_WARNING, "seen twice");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tinw: Error #4096; seen twice\n");
    EXPECT_EQ(gHandlerCalls, 1);
    EXPECT_EQ(gHandlerText, "seen twice");
}

TEST_F(ErrorRoutine, LongMessageIsCutForHandlerButPrintedWhole)
{
    std::string longText(2000, 'x');
    tnwSetErrorAction(TNW_ONERROR_CONTINUE);
    tnwInstallErrorHandler(DecliningHandler);
    testing::internal::CaptureStderr();
    tnwReportError(TNW_SEV_FATAL, "%s", longText.c_str());
    std::string printed = testing::internal::GetCapturedStderr();
    // The handler receives 1023 characters, which with the terminating null make 1024 bytes. The
    // printed line has all 2000, so it cannot come from the cut text.
    EXPECT_EQ(gHandlerText, std::string(1023, 'x'));
    EXPECT_EQ(printed, "tinw: Error #12288; " + longText + "\n");
}

TEST_F(ErrorRoutine, RemovingHandlerRestoresStandardError)
{
    tnwInstallErrorHandler(CountingHandler);
    tnwInstallErrorHandler(nullptr);
    tnwSetErrorAction(TNW_ONERROR_CONTINUE);
    testing::internal::CaptureStderr();
    tnwReportError(TNW_SEV_FATAL, "back");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tinw: Error #12288; back\n");
    EXPECT_EQ(gHandlerCalls, 0);
}

TEST_F(ErrorRoutine, ScopeRestoresActionOnExit)
{
    tnwSetErrorAction(TNW_ONERROR_CONTINUE);
    {
        // The action is CONTINUE before the block, not the fixture's EXIT, so the final check can
        // tell restoring the previous value from resetting to the default.
        tnwErrorActionScope quiet(TNW_ONERROR_SILENT);
        EXPECT_EQ(_tnwCurrentErrorAction(), TNW_ONERROR_SILENT);
    }
    EXPECT_EQ(_tnwCurrentErrorAction(), TNW_ONERROR_CONTINUE);
}

using ErrorRoutineDeathTest = ErrorRoutine;

// The default action: the exact report on standard error, then exit status 1.
TEST_F(ErrorRoutineDeathTest, DefaultActionExitsWithStatusOne)
{
    // The threadsafe style runs the test again in a fresh process up to the death statement, so
    // SetUp and the lines above it take effect there too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(tnwReportError(TNW_SEV_FATAL, "Corrupted %s", "profile"),
                testing::ExitedWithCode(1), "^tinw: Error #12288; Corrupted profile\n$");
}

TEST_F(ErrorRoutineDeathTest, DecliningHandlerUnderExitActionExits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tnwInstallErrorHandler(DecliningHandler);
    EXPECT_EXIT(tnwReportError(TNW_SEV_WARNING, "w"), testing::ExitedWithCode(1), "^tinw: Error #4096; w\n$");
}

// The recording fixture itself: reports are kept and nothing exits.
TEST_F(EngineTest, RecorderKeepsReports)
{
    // Both reports must return for the count to reach 2, the fatal one included.
    tnwReportError(TNW_SEV_WARNING, "first %d", 1);
    tnwReportError(TNW_SEV_FATAL, "second");
    ASSERT_EQ(errors.Count(), 2u);
    EXPECT_EQ(errors.Reports()[0].severity, TNW_SEV_WARNING);
    EXPECT_TRUE(errors.Saw("first 1"));
    EXPECT_EQ(errors.Last(), "second");
}

} // namespace
