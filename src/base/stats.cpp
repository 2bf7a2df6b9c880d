/*
 * Figures come from two sides here: the kernel, through /proc, getrusage, getrlimit and the
 * clocks, and text, through a strptime-like parser. The memory readers pass tables of key and
 * destination to one shared /proc scanner and then combine the values found. The process reader
 * depends on a flag that initProcessHandle sets, so that call has to come first for its memory and
 * processor figures. parseTime clears the result and runs a TimeParser, which walks format and
 * input side by side and carries century and AM/PM state from one conversion to the next.
 */
#include "base/stats.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

namespace base {

namespace {

// Milliseconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t EPOCH_1601_MS = 11644473600000ULL;

// User address space of x86-64 Linux (47 bits), used when no limit is set.
constexpr uint64_t USER_ADDRESS_SPACE_KB = (1ULL << 47) / 1024;

// Set by initProcessHandle and not cleared again here; the id itself is not kept, since the
// readings go through /proc/self and RUSAGE_SELF.
bool processHandleSet = false;

// Reads "Key:   value kB" lines of a /proc file into kilobytes.
struct ProcFields {
    // Name before the colon, spelled exactly as the kernel prints it.
    const char* key;
    // Written only when a line with the key is found, so it must hold its fallback value
    // beforehand.
    uint64_t* value;
};

// Scans the whole file once and compares each line with every field, so the order of the fields
// does not matter. Returns false only when the file cannot be opened; a key that is absent goes
// unreported.
bool readProcFile(const char* path, ProcFields* fields, size_t count)
{
    FILE* f = fopen(path, "r");
    if (f == nullptr) {
        return false;
    }
    // A longer line arrives in several pieces, and a piece without a colon is skipped below.
    char line[256];
    while (fgets(line, sizeof line, f) != nullptr) {
        const char* colon = strchr(line, ':');
        if (colon == nullptr) {
            continue;
        }
        size_t keyLength = size_t(colon - line);
        for (size_t i = 0; i < count; ++i) {
            // Comparing the lengths too keeps a key from matching a longer name that begins with
            // it. The number parser then skips the blanks after the colon and stops at " kB".
            if (strlen(fields[i].key) == keyLength && strncmp(line, fields[i].key, keyLength) == 0) {
                *fields[i].value = strtoull(colon + 1, nullptr, 10);
            }
        }
    }
    fclose(f);
    return true;
}

} // namespace

// Works in kilobytes throughout. The results of the /proc reads are not checked: the locals start
// at 0, and a figure that cannot be read stays 0.
void readSystemMemory(SystemMemory& mem)
{
    uint64_t memTotal = 0, memAvailable = 0, swapTotal = 0, swapFree = 0;
    ProcFields meminfo[] = {
        {"MemTotal", &memTotal}, {"MemAvailable", &memAvailable},
        {"SwapTotal", &swapTotal}, {"SwapFree", &swapFree},
    };
    readProcFile("/proc/meminfo", meminfo, sizeof meminfo / sizeof meminfo[0]);

    uint64_t vmSize = 0;
    ProcFields status[] = {{"VmSize", &vmSize}};
    readProcFile("/proc/self/status", status, 1);

    uint64_t totalVirtual = USER_ADDRESS_SPACE_KB;
    struct rlimit limit;
    // The soft limit is in bytes, hence the division; without a limit the full user address space
    // stands.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        totalVirtual = uint64_t(limit.rlim_cur) / 1024;
    }

    mem.totalPhysical = memTotal;
    mem.freePhysical = memAvailable;
    mem.third = 0;
    // The page file of the figures is the commit space: memory plus swap.
    mem.totalPageFile = memTotal + swapTotal;
    // Free commit space counts memory the kernel can reclaim: 3000 kB available and 1000 kB of
    // free swap give 4000.
    mem.freePageFile = memAvailable + swapFree;
    mem.totalVirtual = totalVirtual;
    // The difference is unsigned and would wrap to a huge number if the mapped size exceeded the
    // total.
    mem.freeVirtual = totalVirtual > vmSize ? totalVirtual - vmSize : 0;
}

int initProcessHandle()
{
    processHandleSet = true;
    return int(getpid());
}

// Resident anonymous memory counts in both the working set and the page-file use: with 100 kB
// resident, 60 of them anonymous, and 10 swapped out, page-file use is 70 and memory 170.
uint64_t readProcessStats(ProcessStats& stats)
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Follows the system clock, so the difference of two readings includes any adjustment made to
    // that clock in between.
    uint64_t wall = uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000 + EPOCH_1601_MS;

    uint64_t rss = 0, rssAnon = 0, swap = 0;
    if (processHandleSet) {
        ProcFields status[] = {{"VmRSS", &rss}, {"RssAnon", &rssAnon}, {"VmSwap", &swap}};
        readProcFile("/proc/self/status", status, sizeof status / sizeof status[0]);

        struct rusage usage;
        // When the call fails, both times keep what the caller had in them.
        if (getrusage(RUSAGE_SELF, &usage) == 0) {
            stats.userTime = uint64_t(usage.ru_utime.tv_sec) * 1000 + uint64_t(usage.ru_utime.tv_usec) / 1000;
            stats.kernelTime = uint64_t(usage.ru_stime.tv_sec) * 1000 + uint64_t(usage.ru_stime.tv_usec) / 1000;
        }
    }
    // Private memory in use stands for the page-file use.
    uint64_t pageFile = rssAnon + swap;
    stats.workingSet = rss;
    stats.pageFileUse = pageFile;
    stats.memory = rss + pageFile;
    stats.wallClock = wall;
    return wall;
}

const char* systemErrorText(int code)
{
    // One buffer per thread: the text stays valid until the same thread calls again, and is cut at
    // 255 characters.
    static thread_local char buffer[256];
    const char* text = strerror(code);
    if (text == nullptr || *text == '\0') {
        return "(error message not available)";
    }
    snprintf(buffer, sizeof buffer, "%s", text);
    return buffer;
}

// clock() covers the whole process, so the time of all its threads adds up and can run faster than
// the wall clock.
double processorSeconds()
{
    return double(clock()) / CLOCKS_PER_SEC;
}

namespace {

const char* const WEEKDAYS[7] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
const char* const MONTHS[12] = {"january", "february", "march", "april", "may", "june", "july",
                                "august", "september", "october", "november", "december"};

// Matches a full or three-letter name of the table, in any case.
const char* matchName(const char* in, const char* const* names, int count, int* index)
{
    // Full names go first: with the short form first, "monday" would match as "mon" and leave
    // "day" in the input.
    for (int i = 0; i < count; ++i) {
        size_t full = strlen(names[i]);
        if (strncasecmp(in, names[i], full) == 0) {
            *index = i;
            return in + full;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (strncasecmp(in, names[i], 3) == 0) {
            *index = i;
            return in + 3;
        }
    }
    return nullptr;
}

// Reads an optionally signed number in [low, high] of at most `digits` digits.
const char* readNumber(const char* in, int low, int high, int digits, int* value)
{
    bool negative = false;
    if (*in == '+' || *in == '-') {
        negative = *in == '-';
        ++in;
    }
    if (!isdigit(static_cast<unsigned char>(*in))) {
        return nullptr;
    }
    long v = 0;
    // The digit limit separates fields written without a gap: "%H%M" reads "1230" as 12 and 30. A
    // sign does not count towards it.
    for (int n = 0; n < digits && isdigit(static_cast<unsigned char>(*in)); ++n, ++in) {
        v = v * 10 + (*in - '0');
    }
    if (negative) {
        v = -v;
    }
    if (v < low || v > high) {
        return nullptr;
    }
    *value = int(v);
    return in;
}

const char* skipSpace(const char* in)
{
    while (isspace(static_cast<unsigned char>(*in))) {
        ++in;
    }
    return in;
}

// State of one parse. Composite conversions such as %D call parse again on the same object, so
// what they learn is kept for later conversions.
struct TimeParser {
    struct tm* tm;
    long* offset;
    // -1 means not seen yet. %C and %y may come in either order, and whichever is second completes
    // the year.
    int century = -1;
    int yearInCentury = -1;
    bool pm = false;
    bool havePeriod = false;

    const char* parse(const char* in, const char* fmt)
    {
        // A null position means an earlier step failed; it ends the loop and is returned as the
        // failure.
        while (in != nullptr && *fmt != '\0') {
            unsigned char f = static_cast<unsigned char>(*fmt);
            // White space in the format matches any amount in the input, including none.
            if (isspace(f)) {
                in = skipSpace(in);
                ++fmt;
                continue;
            }
            if (f != '%') {
                if (*in != *fmt) {
                    return nullptr;
                }
                ++in;
                ++fmt;
                continue;
            }
            ++fmt;
            // The E and O modifiers are skipped, so %Ey reads as %y.
            if (*fmt == 'E' || *fmt == 'O') {
                ++fmt;
            }
            in = conversion(in, *fmt);
            // The format ended right after a percent sign; stepping on would pass its terminator.
            if (*fmt == '\0') {
                break;
            }
            ++fmt;
        }
        return in;
    }

    // Handles one conversion character and returns the position after it, or null on a mismatch.
    // The tm field is stored only after a successful match.
    const char* conversion(const char* in, char c)
    {
        int v = 0;
        switch (c) {
        case '%':
            return *in == '%' ? in + 1 : nullptr;
        case 'A': case 'a':
            in = matchName(skipSpace(in), WEEKDAYS, 7, &v);
            if (in) tm->tm_wday = v;
            return in;
        case 'B': case 'b': case 'h':
            in = matchName(skipSpace(in), MONTHS, 12, &v);
            if (in) tm->tm_mon = v;
            return in;
        case 'C':
            in = readNumber(skipSpace(in), 0, 99, 2, &v);
            if (in) {
                century = v;
                // With century 20 and year 24 already read: 2000 - 1900 + 24 = 124, the year as tm
                // counts it.
                tm->tm_year = v * 100 - 1900 + (yearInCentury >= 0 ? yearInCentury : 0);
            }
            return in;
        case 'D': case 'x':
            return parse(in, "%m/%d/%y");
        case 'H': case 'k':
            in = readNumber(skipSpace(in), 0, 23, 2, &v);
            if (in) tm->tm_hour = v;
            return in;
        case 'I': case 'l':
            in = readNumber(skipSpace(in), 1, 12, 2, &v);
            if (in) {
                // 12 o'clock is hour 0 of its half day, so 12 AM gives 0 and 12 PM gives 12. The
                // line below covers a PM read before the hour; the %p case covers one read after
                // it.
                tm->tm_hour = v == 12 ? 0 : v;
                if (havePeriod && pm) tm->tm_hour += 12;
            }
            return in;
        case 'M':
            in = readNumber(skipSpace(in), 0, 59, 2, &v);
            if (in) tm->tm_min = v;
            return in;
        case 'S':
            in = readNumber(skipSpace(in), 0, 61, 2, &v);
            if (in) tm->tm_sec = v;
            return in;
        case 'R':
            return parse(in, "%H:%M");
        case 'T': case 'X':
            return parse(in, "%H:%M:%S");
        case 'U': case 'W':
            // The week number is checked and consumed, but not stored.
            return readNumber(skipSpace(in), 0, 53, 2, &v);
        case 'Y':
            in = readNumber(skipSpace(in), 0, 9999, 4, &v);
            if (in) tm->tm_year = v - 1900;
            return in;
        case 'c':
            return parse(in, "%x %X");
        case 'd': case 'e':
            in = readNumber(skipSpace(in), 1, 31, 2, &v);
            if (in) tm->tm_mday = v;
            return in;
        case 'j':
            in = readNumber(skipSpace(in), 1, 366, 3, &v);
            if (in) tm->tm_yday = v - 1;
            return in;
        case 'm':
            in = readNumber(skipSpace(in), 1, 12, 2, &v);
            if (in) tm->tm_mon = v - 1;
            return in;
        case 'n': case 't':
            return skipSpace(in);
        case 'p':
            in = skipSpace(in);
            if (strncasecmp(in, "AM", 2) == 0) {
                havePeriod = true;
                pm = false;
                return in + 2;
            }
            if (strncasecmp(in, "PM", 2) == 0) {
                havePeriod = true;
                pm = true;
                // An hour already above 11 is left alone, so 13 with PM stays 13.
                if (tm->tm_hour <= 11) tm->tm_hour += 12;
                return in + 2;
            }
            return nullptr;
        case 'r':
            return parse(in, "%I:%M:%S %p");
        case 'w':
            in = readNumber(skipSpace(in), 0, 6, 1, &v);
            if (in) tm->tm_wday = v;
            return in;
        case 'y':
            in = readNumber(skipSpace(in), 0, 99, 2, &v);
            if (in) {
                yearInCentury = v;
                if (century >= 0) {
                    tm->tm_year = century * 100 + v - 1900;
                } else {
                    // Without a century, 69 to 99 mean 1969 to 1999 and 0 to 68 mean 2000 to 2068.
                    tm->tm_year = v >= 69 ? v : v + 100;
                }
            }
            return in;
        case 'z': {
            in = skipSpace(in);
            bool negative = *in == '-';
            if (*in != '+' && *in != '-') {
                return nullptr;
            }
            ++in;
            int hhmm = 0;
            int n = 0;
            while (n < 4 && isdigit(static_cast<unsigned char>(*in))) {
                hhmm = hhmm * 10 + (*in - '0');
                ++in;
                ++n;
            }
            // All four digits are required; "+02" or "+02:00" fails.
            if (n != 4) {
                return nullptr;
            }
            long seconds = (hhmm / 100) * 3600L + (hhmm % 100) * 60L;
            // Sets the global timezone, the seconds west of UTC, used next. For "+0200" in a local
            // zone two hours east, 7200 + (-7200) adds 0.
            tzset();
            *offset += (negative ? -seconds : seconds) + timezone;
            return in;
        }
        default:
            return nullptr;
        }
    }
};

} // namespace

// Fields the format does not name stay 0, including the day of the month. A %z adds to the
// caller's offset, so that must be initialised.
const char* parseTime(const char* input, const char* format, struct tm* tm, long* offset)
{
    memset(tm, 0, sizeof *tm);
    long ignored = 0;
    TimeParser parser{tm, offset != nullptr ? offset : &ignored};
    return parser.parse(input, format);
}

bool terminalIsDumb()
{
    // Initialised on the first call, so a later change of TERM has no effect; an unset TERM counts
    // as not dumb.
    static const bool dumb = [] {
        const char* term = getenv("TERM");
        return term != nullptr && strcmp(term, "dumb") == 0;
    }();
    return dumb;
}

} // namespace base
