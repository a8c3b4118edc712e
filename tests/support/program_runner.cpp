/*
 * Starts a child with its standard streams redirected, feeds its input while draining both outputs
 * from one poll loop, then reaps it and fills in the result. Closed descriptors hold -1, which is
 * how the loop and the cleanup tell what is still open. The parent drops its copies of the child's
 * ends right after the fork; the loop depends on this to see end of file. Setup failures in the
 * parent return the default result, status -1.
 */
#include "program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

constexpr int kTimeoutMs = 60000;

// Setting -1 makes a second call harmless, so closeAll and the later closes may overlap.
void CloseFd(int &fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

RunResult RunProgram(const std::string &program, const std::vector<std::string> &args,
                     const RunOptions &options)
{
    RunResult result;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1}, inPipe[2] = {-1, -1};
    int master = -1, slave = -1;
    auto closeAll = [&] {
        for (int *fd : {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1], &inPipe[0], &inPipe[1],
                        &master, &slave})
            CloseFd(*fd);
    };
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) {
        closeAll();
        return result;
    }
    if (options.terminal) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
            closeAll();
            return result;
        }
        termios modes;
        if (tcgetattr(slave, &modes) == 0) {
            // Echo is switched off because the parent never reads the master, where echoed input
            // would pile up; canonical mode is what makes the end-of-file character work.
            modes.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
            modes.c_lflag |= ICANON;
            tcsetattr(slave, TCSANOW, &modes);
        }
    } else if (pipe(inPipe) != 0) {
        closeAll();
        return result;
    }

    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (options.terminal) {
            setsid();
            dup2(slave, 0);
            close(master);
        } else {
            dup2(inPipe[0], 0);
            close(inPipe[1]);
        }
        dup2(outPipe[1], 1);
        if (!options.outputFile.empty()) {
            int fd = open(options.outputFile.c_str(), O_WRONLY);
            if (fd < 0)
                _exit(127);
            dup2(fd, 1);
            close(fd);
        }
        dup2(errPipe[1], 2);
        if (options.fileSizeLimit >= 0) {
            // An ignored signal stays ignored across execv, so the program sees a failed write
            // instead of being killed.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit;
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = rlim_t(options.fileSizeLimit);
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                _exit(127);
        }
        close(outPipe[0]);
        close(errPipe[0]);
        execv(program.c_str(), argv.data());
        // Reached only if execv fails; the caller sees status 127, the same as for a failed setup
        // step above.
        _exit(127);
    }
    CloseFd(outPipe[1]);
    CloseFd(errPipe[1]);
    CloseFd(inPipe[0]);
    CloseFd(slave);
    if (pid < 0) {
        closeAll();
        return result;
    }

    // The input is typed into the terminal, or written down the pipe, while
    // both outputs are drained, so a chatty child never blocks on a full pipe.
    std::string input = options.input;
    if (options.terminal)
        input += '\x04';  // end of file at the start of a line
    int inFd = options.terminal ? master : inPipe[1];
    size_t written = 0;
    if (!options.terminal && input.empty())
        CloseFd(inPipe[1]);
    // A child that stops reading early then causes a failed write here, not a signal that ends the
    // test process.
    signal(SIGPIPE, SIG_IGN);

    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    bool killed = false;
    while (outPipe[0] >= 0 || errPipe[0] >= 0) {
        pollfd fds[3];
        int n = 0;
        int outAt = -1, errAt = -1, inAt = -1;
        if (outPipe[0] >= 0) {
            fds[n] = {outPipe[0], POLLIN, 0};
            outAt = n++;
        }
        if (errPipe[0] >= 0) {
            fds[n] = {errPipe[0], POLLIN, 0};
            errAt = n++;
        }
        if (inFd >= 0 && written < input.size()) {
            fds[n] = {inFd, POLLOUT, 0};
            inAt = n++;
        }
        // Waking every 200 ms lets the time limit be checked while the child is silent.
        int ready = poll(fds, nfds_t(n), 200);
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (elapsed > kTimeoutMs && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[4096];
        // End of file or a read error closes the descriptor, and the outer loop ends once both are
        // closed. A hang-up without data also sets revents, so it is not missed.
        auto drain = [&](int at, int &fd, std::string &into) {
            if (at < 0 || fds[at].revents == 0)
                return;
            ssize_t got = read(fd, buffer, sizeof buffer);
            if (got > 0)
                into.append(buffer, size_t(got));
            else if (got == 0 || errno != EINTR)
                CloseFd(fd);
        };
        drain(outAt, outPipe[0], result.out);
        drain(errAt, errPipe[0], result.err);
        if (inAt >= 0 && (fds[inAt].revents & (POLLOUT | POLLERR | POLLHUP))) {
            // A terminal takes a line at a time; write up to the next line end.
            size_t end = input.size();
            if (options.terminal) {
                size_t nl = input.find('\n', written);
                end = nl == std::string::npos ? input.size() : nl + 1;
            }
            // A short write resumes at written on a later pass; a lasting error gives up the
            // remaining input by marking it all written.
            ssize_t put = write(inFd, input.data() + written, end - written);
            if (put > 0)
                written += size_t(put);
            else if (put < 0 && errno != EINTR && errno != EAGAIN)
                written = input.size();
            if (written >= input.size() && !options.terminal)
                CloseFd(inPipe[1]);
        }
    }
    CloseFd(inPipe[1]);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && !killed)
        result.status = WEXITSTATUS(status);
    // Closed only after the wait, since closing the master hangs up the child's terminal.
    CloseFd(master);
    return result;
}
