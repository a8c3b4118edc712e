// The test runner for real binaries: standard input bytes and a terminal.
#include <gtest/gtest.h>

#include "program_runner.h"

namespace {

// Each test starts a program through RunProgram and checks the returned RunResult, using shell
// scripts whose status and text are known beforehand.
TEST(ProgramRunner, FeedsStandardInput)
{
    // Splitting "1 2 3" and printing it reversed as "321" shows that the script really read the
    // input.
    RunResult r = RunProgram("/bin/sh", {"sh", "-c", "read a b c; echo \"$c$b$a\"; echo err >&2; exit 3"},
                             {.input = "1 2 3\n"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "321\n");
    EXPECT_EQ(r.err, "err\n");
}

TEST(ProgramRunner, NoInputIsAnEmptyInputAndNotATerminal)
{
    RunResult r = RunProgram("/bin/sh", {"sh", "-c", "if [ -t 0 ]; then echo tty; fi; cat; echo end"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "end\n");
}

TEST(ProgramRunner, TerminalInput)
{
    // After read takes "hello", cat passes on "world" and returns only once the terminal reports
    // end of input.
    RunResult r = RunProgram("/bin/sh",
                             {"sh", "-c", "if [ -t 0 ]; then echo tty; fi; read a; echo \"got $a\"; cat; echo end"},
                             {.input = "hello\nworld\n", .terminal = true});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "tty\ngot hello\nworld\nend\n");
}

TEST(ProgramRunner, LargeOutputDoesNotBlock)
{
    // Both amounts exceed a usual 64 KiB pipe, so draining one stream before the other would
    // deadlock.
    RunResult r = RunProgram("/bin/sh", {"sh", "-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), 300000u);
    EXPECT_EQ(r.err.size(), 200000u);
}

TEST(ProgramRunner, MissingProgram)
{
    RunResult r = RunProgram("/nonexistent/program", {"program"});
    EXPECT_EQ(r.status, 127);
}

} // namespace
