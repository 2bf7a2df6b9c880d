#include "server/job.h"
#include "server/protocol.h"

namespace server {

Job::Job(const PropertyEntry& entry, FILE* out)
    : AbstractJob(entry), out(out), load(nullptr), calls(0), threshold(0), total(0), machine(),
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
    int64_t value = 0;
    if (load == nullptr) {
        load = statistics->find("Load");
    } else {
        value = load->provider->getStatistic(load->id);
    }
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
    return double((process.wallClock - lastLine) / 1000);
}

} // namespace server
