// Runs the built engine as a child process, as the front end does.
#ifndef VESKAR_TESTS_ENGINE_PROCESS_H
#define VESKAR_TESTS_ENGINE_PROCESS_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Set in the sanitizer build, whose engine needs more address space and
// stack than the limits some tests run it under.
#if defined(__SANITIZE_ADDRESS__)
#define VESKAR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESKAR_TEST_ASAN 1
#endif
#endif

// The text as the content of an element of a model document, as the front
// end sends it: the three characters that would end or open markup escaped.
std::string xmlEscaped(const std::string& text);

struct EngineRun {
    std::string output;     // everything written to standard output
    std::string errors;     // everything written to standard error
    int status = -1;        // exit status, or 128 + signal
    bool timedOut = false;  // killed after ENGINE_TIME_LIMIT seconds
};

// Far beyond what any session of the tests needs, even in the sanitizer
// build: an engine that hangs is killed, so the test fails instead of
// holding the whole run.
const int ENGINE_TIME_LIMIT = 300;

// Starts `program` with the extra environment entries, writes `input` to its
// standard input, closes it and collects the output until the process ends.
// A non-zero addressSpace limits the child's address space to that many bytes;
// a non-zero cpuSeconds limits its processor time, so that an engine that
// never answers is killed (SIGXCPU or SIGKILL) instead of blocking the test.
EngineRun runEngine(const std::string& program, const std::string& input,
                    const std::vector<std::pair<std::string, std::string>>& env = {},
                    size_t addressSpace = 0, unsigned cpuSeconds = 0);

// The engine started beside the test and left running between commands,
// for tests that look at the process itself (its files under /proc).  The
// variables named in `unset` are taken out of the environment, then those
// of `env` set.  Killed if the test leaves it running.
class RunningEngine {
public:
    RunningEngine(const std::string& program, const std::vector<std::pair<std::string, std::string>>& env,
                  const std::vector<std::string>& unset);
    ~RunningEngine();
    RunningEngine(const RunningEngine&) = delete;
    RunningEngine& operator=(const RunningEngine&) = delete;

    pid_t pid() const { return pid_; }
    // Writes `command` (nothing for the greeting) and reads until the output
    // read ends with `answerEnd`, or the engine ends; gives what it read.
    std::string ask(const std::string& command, const std::string& answerEnd);
    // Closes the engine's input and gives its exit status.
    int finish();

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int errors_ = -1;
};

#endif
