// Named counters of the stores of a search, and the collector of one run
// in which the stores describe them.
//
// A provider answers counters by id; a record (StatisticInfo) names one
// counter of one provider.  A provider holds its collector by a counted
// reference and takes its records out of it when it changes collector and
// when it is destroyed, so a collector never points at a dead provider.
// find hands out a pointer to a record held by the collector: it stays
// valid until that record is removed or the collector is destroyed.
#ifndef VESKAR_PIPELINE_STATISTICS_H
#define VESKAR_PIPELINE_STATISTICS_H

#include <cstdint>
#include <list>
#include <string>

#include "base/object.h"

class StatisticsProvider {
public:
    virtual ~StatisticsProvider() {}
    // The current value; Bug "Unknown statistics ID" for an id the provider
    // does not report.  64-bit: state counts of long searches pass 2^31.
    virtual int64_t getStatistic(int32_t id) = 0;
};

struct StatisticInfo {
    int32_t id;
    StatisticsProvider* provider;  // not counted
    std::string group;             // e.g. "Passed/Waiting set"
    std::string name;              // e.g. "Load"; the lookup key
    std::string unit;              // e.g. "states"
    // Kept and copied with the record; nothing reads them.
    bool firstFlag;
    bool secondFlag;
    int32_t count;
};

class StatisticsCollector : public base::Object {
public:
    // Appends a copy of the record; the same record may be added twice.
    virtual void add(const StatisticInfo& info) = 0;
    // Erases every record of the provider; the others keep their order.
    virtual void remove(StatisticsProvider* provider) = 0;

    // The first record, in the order of adding, with exactly that name;
    // null when there is none.
    const StatisticInfo* find(const std::string& name) const;

protected:
    // A list, so that the records found keep their addresses.
    std::list<StatisticInfo> infos;
};

class DefaultStatisticsCollector : public StatisticsCollector {
public:
    void add(const StatisticInfo& info) override;
    void remove(StatisticsProvider* provider) override;
};

class AbstractStatisticsProvider : public StatisticsProvider {
public:
    AbstractStatisticsProvider() = default;
    AbstractStatisticsProvider(const AbstractStatisticsProvider&) = delete;
    AbstractStatisticsProvider& operator=(const AbstractStatisticsProvider&) = delete;
    ~AbstractStatisticsProvider() override;

    // Takes this provider's records out of the collector held before and
    // holds the new one (possibly null, possibly the same); adds nothing:
    // the provider adds its records right after.
    void setCollector(StatisticsCollector* c);

protected:
    [[noreturn]] static void unknownStatistic();

    base::Ref<StatisticsCollector> collector;
};

#endif
