/*
 * Keeps records in the order they were added and finds them by name, while a provider removes its
 * own as it changes collector or dies.
 */
#include "pipeline/statistics.h"

#include "base/exceptions.h"

const StatisticInfo* StatisticsCollector::find(const std::string& name) const
{
    for (const StatisticInfo& info : infos) {
        if (info.name == name) {
            return &info;
        }
    }
    return nullptr;
}

void DefaultStatisticsCollector::add(const StatisticInfo& info)
{
    infos.push_back(info);
}

void DefaultStatisticsCollector::remove(StatisticsProvider* provider)
{
    infos.remove_if([provider](const StatisticInfo& info) { return info.provider == provider; });
}

AbstractStatisticsProvider::~AbstractStatisticsProvider()
{
    if (collector) {
        collector->remove(this);
    }
}

void AbstractStatisticsProvider::setCollector(StatisticsCollector* c)
{
    // The records go first: after reset the old collector is out of reach and would keep pointing
    // at this provider.
    if (collector) {
        collector->remove(this);
    }
    collector.reset(c);
}

void AbstractStatisticsProvider::unknownStatistic()
{
    throw Bug("Unknown statistics ID");
}
