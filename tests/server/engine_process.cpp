/*
 * Starts an engine as a child process with pipes on its three standard streams and talks to it in
 * one of two ways. runEngine() feeds the whole input from a thread while it polls both outputs
 * until they close, then reaps the child. RunningEngine keeps the child alive between calls of
 * ask(), until finish() or the destructor ends it. Both rely on startEngine() for the pipes and on
 * waitForEngine() for the exit status.
 */
#include "engine_process.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The message is built from errno, so call this directly after the system call it judges.
void check(bool ok, const char* what)
{
    if (!ok) {
        throw std::runtime_error(std::string(what) + ": " + strerror(errno));
    }
}

// Starts `program` with pipes on its standard input, output and error; the
// parent's ends are written to `fds` (input, output, error).
pid_t startEngine(const std::string& program, const std::vector<std::pair<std::string, std::string>>& env,
                  const std::vector<std::string>& unset, size_t addressSpace, unsigned cpuSeconds, int fds[3])
{
    int in[2], out[2], err[2];
    check(pipe(in) == 0 && pipe(out) == 0 && pipe(err) == 0, "pipe");
    // Writing to an engine that has already ended then fails with an error instead of killing the
    // test process.
    signal(SIGPIPE, SIG_IGN);

    pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must not keep the pipe ends themselves: its own copy of in[1] would stop its
        // standard input from ever reaching the end.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
            close(fd);
        }
        for (const std::string& name : unset) {
            unsetenv(name.c_str());
        }
        for (const auto& entry : env) {
            setenv(entry.first.c_str(), entry.second.c_str(), 1);
        }
        // Limits are set after the fork, so they bind the child and not the test. The child leaves
        // through _exit(), which skips the exit handlers and buffered output copied from the
        // parent; 126 means a limit was not set, 127 that the program did not start.
        if (addressSpace != 0) {
            struct rlimit limit = {addressSpace, addressSpace};
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                _exit(126);
            }
        }
        if (cpuSeconds != 0) {
            // The hard limit a second later kills an engine that ignores SIGXCPU.
            struct rlimit limit = {cpuSeconds, rlim_t(cpuSeconds) + 1};
            if (setrlimit(RLIMIT_CPU, &limit) != 0) {
                _exit(126);
            }
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    // While the parent held the write ends of the outputs, its reads would never see the end of
    // the data.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    fds[0] = in[1];
    fds[1] = out[0];
    fds[2] = err[0];
    return pid;
}

int waitForEngine(pid_t pid)
{
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by SIGKILL, signal 9, gives 128 + 9 = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

EngineRun runEngine(const std::string& program, const std::string& input,
                    const std::vector<std::pair<std::string, std::string>>& env, size_t addressSpace,
                    unsigned cpuSeconds)
{
    int pipes[3];
    const pid_t pid = startEngine(program, env, {}, addressSpace, cpuSeconds, pipes);

    // Feed the input from a thread so that a large answer cannot block us.
    std::thread writer([fd = pipes[0], &input] {
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(fd, input.data() + done, input.size() - done);
            // The engine may end before it has read everything; the rest of the input is then
            // dropped.
            if (n <= 0) {
                break;
            }
            done += size_t(n);
        }
        close(fd);
    });

    EngineRun run;
    struct pollfd fds[2] = {{pipes[1], POLLIN, 0}, {pipes[2], POLLIN, 0}};
    std::string* sinks[2] = {&run.output, &run.errors};
    int open = 2;
    char buffer[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(ENGINE_TIME_LIMIT);
    while (open > 0) {
        // Once the engine is killed its pipes close and the loop ends.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // poll() takes a negative time as no limit, so an expired deadline is clamped to 0, which
        // leads to the kill below.
        const int wait = run.timedOut ? -1 : int(std::max<int64_t>(left.count(), 0));
        const int ready = poll(fds, 2, wait);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            kill(pid, SIGKILL);
            run.timedOut = true;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, size_t(n));
                } else {
                    // poll() skips entries with a negative descriptor, so the other stream can
                    // still be drained.
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
    // The thread uses the caller's input by reference and must end before this function returns.
    writer.join();
    run.status = waitForEngine(pid);
    return run;
}

RunningEngine::RunningEngine(const std::string& program,
                             const std::vector<std::pair<std::string, std::string>>& env,
                             const std::vector<std::string>& unset)
{
    int fd[3];
    pid_ = startEngine(program, env, unset, 0, 0, fd);
    input_ = fd[0];
    output_ = fd[1];
    errors_ = fd[2];
}

RunningEngine::~RunningEngine()
{
    if (pid_ > 0) {
        // An engine still running is killed first, since finish() waits without a limit. After an
        // explicit finish() pid_ is -1 and nothing is left to do.
        kill(pid_, SIGKILL);
        finish();
    }
}

std::string RunningEngine::ask(const std::string& command, const std::string& answerEnd)
{
    size_t done = 0;
    while (done < command.size()) {
        const ssize_t n = write(input_, command.data() + done, command.size() - done);
        check(n > 0, "write");
        done += size_t(n);
    }
    std::string answer;
    char buffer[4096];
    struct pollfd fds = {output_, POLLIN, 0};
    // The length test comes first because the unsigned subtraction would wrap for an answer
    // shorter than its ending.
    while (answer.size() < answerEnd.size() ||
           answer.compare(answer.size() - answerEnd.size(), answerEnd.size(), answerEnd) != 0) {
        // The limit applies to each wait for more output, not to the whole answer.
        const int ready = poll(&fds, 1, ENGINE_TIME_LIMIT * 1000);
        if (ready < 0 && errno == EINTR) continue;
        check(ready > 0, "no answer from the engine");
        const ssize_t n = read(output_, buffer, sizeof buffer);
        if (n <= 0) {
            break;  // the engine has ended: the caller sees the answer cut short
        }
        answer.append(buffer, size_t(n));
    }
    return answer;
}

int RunningEngine::finish()
{
    close(input_);
    close(output_);
    close(errors_);
    const int status = waitForEngine(pid_);
    pid_ = -1;
    return status;
}

std::string xmlEscaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    // One pass over the original text, so the ampersands of the inserted entities are not escaped
    // again.
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c; break;
        }
    }
    return out;
}
