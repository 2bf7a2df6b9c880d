#include "server/job.h"
#include "server/protocol.h"

namespace server {

namespace {
int64_t stateBudget = 0;
} // namespace

void Job::setStateBudget(int64_t budget)
{
    stateBudget = budget;
}

Job::Job(const PropertyEntry& entry, FILE* out)
    : AbstractJob(entry), out(out), loadFound(false), calls(0), threshold(0), total(0), machine(),
      process(), lastLine(0)
{
    base::initProcessHandle();
}

void Job::progress()
{
    if (calls <= threshold) {
        ++calls;
        ++total;
        return;
    }
    if (stateBudget > 0 && total >= stateBudget) {
        throw ProtocolError("State budget spent");
    }
    readFigures();
    uint64_t seconds = (process.wallClock - lastLine) / 1000;
    if (seconds > 0) {
        printProgress();
        lastLine = process.wallClock;
        threshold = int64_t(float(calls) / float(seconds));
    } else {
        threshold *= 2;
    }
    calls = 1;
    ++total;
}

void Job::error(const char* message)
{
    throw ProtocolError("%s", message);
}

void Job::readFigures()
{
    base::readSystemMemory(machine);
    base::readProcessStats(process);
}

void Job::printProgress()
{
    // The statistic is looked up for every line, never kept: the verifier
    // rebuilds its stores within one command (a check prepares them anew
    // after the line written before it, a fastest-trace search once per
    // round), and a store takes its statistic with it.  A line shows the
    // load once an earlier line found the statistic, as before.
    const StatisticInfo* load = statistics->find("Load");
    int64_t value = 0;
    if (loadFound && load != nullptr) {
        value = load->provider->getStatistic(load->id);
    }
    loadFound = load != nullptr;
    fprintf(out,
            "progress\n%lld %llu %llu %llu %llu %llu %llu %llu %llu %llu .\n", (long long)value,
            (unsigned long long)process.memory, (unsigned long long)process.workingSet,
            (unsigned long long)machine.third, (unsigned long long)machine.freePhysical,
            (unsigned long long)process.pageFileUse, (unsigned long long)machine.freePageFile,
            (unsigned long long)process.userTime, (unsigned long long)process.kernelTime,
            (unsigned long long)process.wallClock);
    fflush(out);
}

double Job::secondsSinceLastProgress()
{
    readFigures();
    // NOLINTNEXTLINE(bugprone-integer-division): whole seconds
    return double((process.wallClock - lastLine) / 1000);
}

} // namespace server
