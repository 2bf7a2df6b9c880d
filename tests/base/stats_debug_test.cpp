/*
 * Checks the memory, time and wall-clock readings, the time parser, and the debug printers and bit
 * helpers of base against fixed expectations. The printers write to a stream, so a small helper
 * captures their output for comparison with literals, while the readings are held to bounds
 * because they differ from run to run. The process figures depend on a handle that has to be set
 * first, so their test reads once before and once after setting it, in that order.
 */
#include "base/debug.h"
#include "base/stats.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Runs the printer on a string stream of its own, so one call's output can't mix with the next
// one's.
template <class F>
std::string text(F f)
{
    std::ostringstream os;
    f(os);
    return os.str();
}

TEST(StatsTest, SystemMemoryFigures)
{
    base::SystemMemory mem;
    base::readSystemMemory(mem);
    EXPECT_EQ(mem.third, 0u);
    EXPECT_GT(mem.totalPhysical, 0u);
    EXPECT_GE(mem.totalPhysical, mem.freePhysical);
    EXPECT_GT(mem.totalVirtual, 0u);  // switches progress reporting on
    EXPECT_GE(mem.totalPageFile, mem.totalPhysical);
}

TEST(StatsTest, ProcessFiguresBeforeAndAfterInit)
{
    // Before the handle is set, memory is 0 and times are left alone.
    base::ProcessStats stats;
    stats.userTime = 4711;
    stats.kernelTime = 815;
    uint64_t wall = base::readProcessStats(stats);
    EXPECT_EQ(stats.memory, 0u);
    EXPECT_EQ(stats.userTime, 4711u);
    EXPECT_EQ(stats.kernelTime, 815u);
    EXPECT_EQ(stats.wallClock, wall);
    // Milliseconds since 1601: later than 2020-01-01.
    EXPECT_GT(wall, 13222310400000ULL);

    base::initProcessHandle();
    base::readProcessStats(stats);
    EXPECT_GT(stats.workingSet, 0u);
    EXPECT_EQ(stats.memory, stats.workingSet + stats.pageFileUse);
    // The 4711 planted above has to be overwritten now that the handle is set; a test process is
    // expected to have used less.
    EXPECT_LT(stats.userTime, 4711u);

    usleep(50000);
    base::ProcessStats later;
    uint64_t wall2 = base::readProcessStats(later);
    // The sleep is 50 ms: 40 leaves room for a coarse clock, and 5000 would catch a reading in
    // microseconds, which would differ by about 50000.
    EXPECT_GE(wall2 - stats.wallClock, 40u);
    EXPECT_LT(wall2 - stats.wallClock, 5000u);
}

TEST(StatsTest, ParseTime)
{
    struct tm tm;
    long offset = 0;
    const char* input = "Mon, 14 Dec 2026 13:27:05 PM";
    const char* end = base::parseTime(input, "%a, %d %b %Y %H:%M:%S", &tm, &offset);
    ASSERT_NE(end, nullptr);
    // The result points at the first character not consumed. %S stops after 05, so the PM stays
    // unread and the hour remains 13.
    EXPECT_STREQ(end, " PM");
    EXPECT_EQ(tm.tm_wday, 1);
    EXPECT_EQ(tm.tm_mday, 14);
    // struct tm counts months from 0 and years from 1900: December is 11 and 2026 is 126.
    EXPECT_EQ(tm.tm_mon, 11);
    EXPECT_EQ(tm.tm_year, 126);
    EXPECT_EQ(tm.tm_hour, 13);
    EXPECT_EQ(tm.tm_sec, 5);

    // Two-digit years up to 68 fall in the 2000s, so 68 gives 168, while 99 below stays 1999. %r
    // reads a 12-hour time: 11 PM is hour 23.
    ASSERT_NE(base::parseTime("12/31/68 11:05:00 PM", "%D %r", &tm, &offset), nullptr);
    EXPECT_EQ(tm.tm_year, 168);
    EXPECT_EQ(tm.tm_hour, 23);
    ASSERT_NE(base::parseTime("99", "%y", &tm, &offset), nullptr);
    EXPECT_EQ(tm.tm_year, 99);
    EXPECT_EQ(base::parseTime("25:00", "%H:%M", &tm, &offset), nullptr);
    EXPECT_EQ(base::parseTime("x", "%Q", &tm, &offset), nullptr);
    const char* percent = "5%";
    EXPECT_EQ(base::parseTime(percent, "%d%%", &tm, &offset), percent + 2);
}

TEST(DebugTest, SizeForm)
{
    // The part after the point is a rounded count of tenths that can reach 10: 1000 bytes are 0 kB
    // and 9.77 tenths, hence 0.10kB.
    struct { uint64_t bytes; const char* text; } cases[] = {
        {0, "0B"}, {999, "999B"}, {1000, "0.10kB"}, {1024, "1.0kB"}, {1500, "1.5kB"},
        {2047, "1.10kB"}, {1048576, "1.0MB"}, {4294967295ULL, "3.10GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text([&](std::ostream& os) { base::printSize(os, c.bytes); }), c.text) << c.bytes;
    }
}

TEST(DebugTest, ArrayPrinters)
{
    int32_t none[1] = {0};
    EXPECT_EQ(text([&](std::ostream& os) { base::printIntArray(os, none, 0); }), "(0)[ ]");
    uint32_t bits[2] = {0b101, 1};
    EXPECT_EQ(text([&](std::ostream& os) { base::printBitSet(os, bits, 1); }), "(1){ 0 2 }");
    EXPECT_EQ(text([&](std::ostream& os) { base::printBitSet(os, bits, 2); }), "(2){ 0 2 32 }");
    int32_t a[2] = {1, 2}, b[2] = {1, 3};
    // A star marks a column where the two arrays differ.
    EXPECT_EQ(text([&](std::ostream& os) { base::printArrayPair(os, a, b, 2); }), "[ 1 2* ]\n[ 1 3* ]\n");
    EXPECT_EQ(text([&](std::ostream& os) { base::printBits(os, 5); }), "10100000000000000000000000000000");
    // Bits are written lowest first: bit 0 agrees, bit 1 differs and shows the first value's 0
    // with a star.
    EXPECT_EQ(text([&](std::ostream& os) { base::printBitsDiff(os, 1, 3); }).substr(0, 4), "10*0");
    uint32_t m[1] = {0b1001};
    EXPECT_EQ(text([&](std::ostream& os) { base::printBitMatrix(os, m, 2); }), "1 0 \n0 1 \n");
    EXPECT_EQ(text([&](std::ostream& os) { base::printWords(os, m, 0); }), "");
}

TEST(DebugTest, BitHelpers)
{
    uint32_t w[2];
    base::randomBits(w, 2, 100, 0);  // more than fit: every bit set
    EXPECT_EQ(w[0], 0xffffffffu);
    EXPECT_EQ(w[1], 0xffffffffu);
    base::randomBits(w, 2, 5, 0);
    // The five bits are counted over both words, which also shows that the full words of the call
    // before were cleared.
    EXPECT_EQ(__builtin_popcount(w[0]) + __builtin_popcount(w[1]), 5);
    base::randomBits(w, 2, 0, 0xff);
    EXPECT_EQ(w[0] | w[1], 0u);

    uint32_t v[2] = {0b0011, 0b1};   // bits 0, 1, 32
    base::moveBitsBelow(v, 2, 1);    // bits 1 and 32 move below 1: only bit 0 is free
    EXPECT_EQ(v[0], 0b1u);
    EXPECT_EQ(v[1], 0u);
    uint32_t u[1] = {0x80000001u};
    base::moveBitsBelow(u, 1, 31);   // bit 31 goes to bit 30
    EXPECT_EQ(u[0], 0x40000001u);
}

TEST(DebugTest, ShortPath)
{
    // Two path components are kept, or three when the directory before the last one has the name
    // given.
    EXPECT_STREQ(base::shortPath("a/b/c", "x"), "b/c");
    EXPECT_STREQ(base::shortPath("a/b/c", "b"), "a/b/c");
    EXPECT_STREQ(base::shortPath("r/a/b/c", "b"), "a/b/c");
    EXPECT_STREQ(base::shortPath("abc", "x"), "abc");
}

} // namespace
