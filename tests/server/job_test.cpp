// The server's job: its progress lines, their pacing and its error hook.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture.h"
#include "server/job.h"
#include "server/protocol.h"

namespace {

using server::Job;

// A provider of the statistic "Load".
class Waiting : public AbstractStatisticsProvider {
public:
    int64_t getStatistic(int32_t) override { return load; }
    int64_t load = 42;
};

PropertyEntry entry()
{
    return PropertyEntry{1, 0, KIND_REACHABILITY, NARV::expression_t(), base::Ref<SSQLJob>()};
}

// The loads of the progress lines of a text; "bad" for a malformed line.
std::vector<std::string> loadsOf(const std::string& text)
{
    std::vector<std::string> loads;
    std::istringstream in(text);
    std::string head, figures;
    while (std::getline(in, head)) {
        if (head != "progress" || !std::getline(in, figures) || figures.size() < 2 ||
            figures.compare(figures.size() - 2, 2, " .") != 0) {
            loads.push_back("bad");
            continue;
        }
        std::istringstream numbers(figures.substr(0, figures.size() - 2));
        std::vector<long long> values;
        for (long long v; numbers >> v;) {
            values.push_back(v);
        }
        loads.push_back(values.size() == 10 && numbers.eof() ? std::to_string(values[0]) : "bad");
    }
    return loads;
}

TEST(JobTest, ProgressLinesShowTheLoadOnceItsStatisticWasFound)
{
    Waiting waiting;
    std::string text = captured([&](FILE* out) {
        base::Ref<Job> job(new Job(entry(), out));
        job->readFigures();
        job->printProgress();  // no statistic yet
        job->statistics->add(StatisticInfo{2, &waiting, "Passed/Waiting set", "Load", "states",
                                           false, true, 1});
        job->printProgress();  // found now, shown from the next line on
        job->printProgress();
    });
    std::vector<std::string> loads = loadsOf(text);
    EXPECT_EQ(loads, (std::vector<std::string>{"0", "0", "42"}));
}

// The verifier replaces its stores within one check: a line must show the
// store that is current then, never read the statistic of one that is gone.
TEST(JobTest, ProgressLinesFollowTheStoreThatReplacedTheFirst)
{
    Waiting first;
    Waiting second;
    second.load = 7;
    std::string text = captured([&](FILE* out) {
        base::Ref<Job> job(new Job(entry(), out));
        job->readFigures();
        job->statistics->add(StatisticInfo{2, &first, "Passed/Waiting set", "Load", "states",
                                           false, true, 1});
        job->printProgress();  // finds the first store's statistic
        job->printProgress();
        job->statistics->remove(&first);
        job->statistics->add(StatisticInfo{2, &second, "Passed/Waiting set", "Load", "states",
                                           false, true, 1});
        job->printProgress();
        job->statistics->remove(&second);
        job->printProgress();  // between two stores
        job->statistics->add(StatisticInfo{2, &second, "Passed/Waiting set", "Load", "states",
                                           false, true, 1});
        job->printProgress();
        job->printProgress();
    });
    EXPECT_EQ(loadsOf(text), (std::vector<std::string>{"0", "42", "7", "0", "0", "7"}));
}

TEST(JobTest, ProgressLinesShowLoadsBeyondThirtyTwoBits)
{
    struct Case {
        int64_t load;
        const char* shown;
    } cases[] = {
        {0, "0"},
        {INT32_MAX, "2147483647"},
        {int64_t(INT32_MAX) + 1, "2147483648"},
        {int64_t(UINT32_MAX) + 2, "4294967297"},
    };
    for (const Case& c : cases) {
        Waiting waiting;
        waiting.load = c.load;
        std::string text = captured([&](FILE* out) {
            base::Ref<Job> job(new Job(entry(), out));
            job->statistics->add(StatisticInfo{2, &waiting, "Passed/Waiting set", "Load", "states",
                                               false, true, 1});
            job->readFigures();
            job->printProgress();  // finds the record
            job->printProgress();
        });
        EXPECT_EQ(loadsOf(text), (std::vector<std::string>{"0", c.shown})) << c.shown;
    }
}

TEST(JobTest, TheFirstClockReadingWritesALineAndLaterOnesAreRare)
{
    int64_t calls = 0;
    std::string text = captured([&](FILE* out) {
        base::Ref<Job> job(new Job(entry(), out));
        job->progress();  // counted only
        job->progress();  // reads the clocks: a line
        for (int k = 0; k < 20000; ++k) {
            job->progress();
        }
        calls = job->totalCalls();
    });
    EXPECT_EQ(calls, 20002);
    size_t lines = loadsOf(text).size();
    EXPECT_EQ(loadsOf(text), std::vector<std::string>(lines, "0"));
    // One line per whole second after the first.
    EXPECT_GE(lines, 1u);
    EXPECT_LT(lines, 20u);
}

TEST(JobTest, ErrorRaisesTheProtocolErrorWithTheText)
{
    base::Ref<Job> job(new Job(entry()));
    try {
        job->error("$Cannot_use_under-approximation");
        FAIL() << "error returned";
    } catch (const server::ProtocolError& e) {
        EXPECT_STREQ(e.what(), "$Cannot_use_under-approximation");
    }
    std::string longText(300, 'x');
    try {
        job->error(longText.c_str());
    } catch (const server::ProtocolError& e) {
        EXPECT_EQ(std::string(e.what()), longText.substr(0, 255));
    }
}

} // namespace
