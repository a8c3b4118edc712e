// Runs a built program as a test sees it from outside: arguments in,
// standard output, standard error and exit status out.
//
//   RunResult r = RunProgram(bin, {"colorcalc", "-o*Lab"}, {.input = "1 2 3\n"});
//   RunResult t = RunProgram(bin, {"colorcalc"}, {.input = "q\n", .terminal = true});
//
// With `terminal`, standard input is the slave side of a new pseudo-terminal
// (echo off, canonical input), so isatty(0) is true in the child; the input
// bytes are typed into it, followed by an end-of-file character. Standard
// output and standard error stay pipes, so they are captured apart.
//
//   RunProgram(bin, args, {.fileSizeLimit = 64});      // a disk that fills at 64 bytes
//   RunProgram(bin, args, {.outputFile = "/dev/full"}); // standard output refuses every byte
#ifndef TNW_TEST_PROGRAM_RUNNER_H
#define TNW_TEST_PROGRAM_RUNNER_H

#include <string>
#include <vector>

struct RunResult {
    int status = -1;   // exit status, or -1 when the program did not exit normally
    std::string out;   // standard output
    std::string err;   // standard error
};

struct RunOptions {
    std::string input = {};  // standard-input bytes; empty: an empty input
    bool terminal = false;  // run with standard input on a pseudo-terminal
    // In the child only: the largest file it may write (RLIMIT_FSIZE, with
    // SIGXFSZ ignored, so a write past it fails with EFBIG); -1: no limit.
    long long fileSizeLimit = -1;
    // Standard output goes to this file (opened for writing, not created)
    // instead of being captured; empty: captured.
    std::string outputFile = {};
};

// Runs `program` with `args` (argv[0] is the program). A program that does
// not end within a minute is killed (status -1).
RunResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                     const RunOptions &options = {});

#endif
