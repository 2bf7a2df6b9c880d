// The server's verification job: the verifier's job for one query, which
// writes "progress" lines while the search runs and answers a job the
// verifier cannot run with an error.
#ifndef VESKAR_SERVER_JOB_H
#define VESKAR_SERVER_JOB_H

#include <cstdint>
#include <cstdio>

#include "base/stats.h"
#include "pipeline/statistics.h"
#include "verifier/job.h"

namespace server {

class Job : public AbstractJob {
public:
    explicit Job(const PropertyEntry& entry, FILE* out = stdout);

    // Called for every explored state: counts, and about once a second
    // writes a progress line, reading the clocks only every so many calls.
    void progress() override;
    // Throws ProtocolError with the text; does not return.
    [[noreturn]] void error(const char* message) override;

    // Refreshes the memory and time figures.
    void readFigures();
    // One progress line with the figures last read.
    void printProgress();
    // Refreshes the figures; the whole seconds since the last line.
    double secondsSinceLastProgress();

    int64_t totalCalls() const { return total; }

    // Ends every later check with an error answer once its job has been
    // called for more than `budget` states (0, the default: no limit).
    // Looked at when the clocks are read, so the common path stays as it
    // is; for the protocol fuzz target, which must bound each input.
    static void setStateBudget(int64_t budget);

private:
    FILE* out;
    // Whether the last line found the statistic "Load".
    bool loadFound;
    // 64-bit: a long search makes more calls than 32 bits count.
    int64_t calls;
    int64_t threshold;
    int64_t total;
    base::SystemMemory machine;
    base::ProcessStats process;
    uint64_t lastLine;
};

} // namespace server

#endif
