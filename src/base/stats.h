// Memory and time figures of the machine and of this process, in kilobytes
// and milliseconds, as the progress lines and getSystemInfo report them.
#ifndef VESKAR_BASE_STATS_H
#define VESKAR_BASE_STATS_H

#include <cstdint>
#include <ctime>

namespace base {

struct SystemMemory {
    uint64_t totalPhysical;
    uint64_t freePhysical;
    uint64_t third;          // always 0
    uint64_t totalPageFile;
    uint64_t freePageFile;
    uint64_t totalVirtual;
    uint64_t freeVirtual;
};

struct ProcessStats {
    uint64_t memory;         // working set plus page-file use
    uint64_t workingSet;
    uint64_t pageFileUse;
    uint64_t userTime;
    uint64_t kernelTime;
    uint64_t wallClock;      // milliseconds since the start of 1601
};

void readSystemMemory(SystemMemory& mem);

// Remembers the current process for later readings and returns its id.
int initProcessHandle();

// Fills the figures of the current process and returns the wall clock.
// Before initProcessHandle() the memory figures are 0 and the times are
// left as they were.
uint64_t readProcessStats(ProcessStats& stats);

// The system's text for an error code.
const char* systemErrorText(int code);

// Processor time used so far, in seconds.
double processorSeconds();

// strptime-like parsing; `offset` receives the seconds of a %z zone plus the
// local zone's offset.  Returns the position after the parsed input, or
// nullptr when the input does not match.
const char* parseTime(const char* input, const char* format, struct tm* tm, long* offset);

// True when the environment variable TERM is exactly "dumb" (read once).
bool terminalIsDumb();

} // namespace base

#endif
