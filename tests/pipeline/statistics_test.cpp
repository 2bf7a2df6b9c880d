// Statistics records: lookup order, removal with the provider, collector
// changes and lifetimes.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "pipeline/statistics.h"

namespace {

// Registers "Size" (id 1) and "Load" (id 2), as the stores do.
class Store : public AbstractStatisticsProvider {
public:
    void attach(StatisticsCollector* c)
    {
        setCollector(c);
        if (c != nullptr) {
            c->add({1, this, "Passed/Waiting set", "Size", "states", false, true, 1});
            c->add({2, this, "Passed/Waiting set", "Load", "states", false, true, 1});
        }
    }
    int64_t getStatistic(int32_t id) override
    {
        switch (id) {
        case 1: return size;
        case 2: return load;
        default: unknownStatistic();
        }
    }

    int64_t size = 10;
    int64_t load = 3;
};

// A collector that shows its records.
class Collector : public DefaultStatisticsCollector {
public:
    // "name@n": the record's name and the index of its provider in stores.
    std::vector<std::string> records(const std::vector<const Store*>& stores) const
    {
        std::vector<std::string> out;
        for (const StatisticInfo& info : infos) {
            size_t owner = 0;
            while (owner < stores.size() && stores[owner] != info.provider) {
                ++owner;
            }
            out.push_back(info.name + "@" + std::to_string(owner));
        }
        return out;
    }
};

TEST(StatisticsCollector, FindsTheFirstRecordWithExactlyThatName)
{
    base::Ref<StatisticsCollector> c(new DefaultStatisticsCollector);
    EXPECT_EQ(c->find("Load"), nullptr);

    Store first, second;
    first.attach(c.get());
    second.attach(c.get());
    const StatisticInfo* load = c->find("Load");
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->provider, &first);
    EXPECT_EQ(load->id, 2);
    EXPECT_EQ(load->group, "Passed/Waiting set");
    EXPECT_EQ(load->unit, "states");
    EXPECT_EQ(load->provider->getStatistic(load->id), 3);
    for (const char* missing : {"load", "Loa", "Loads", ""}) {
        EXPECT_EQ(c->find(missing), nullptr) << missing;
    }
}

TEST(StatisticsCollector, RemovingAProviderKeepsTheOthersInOrder)
{
    base::Ref<Collector> c(new Collector);
    Store a, b;
    a.attach(c.get());
    b.attach(c.get());
    a.attach(c.get());  // the same collector again: a's records move to the end
    EXPECT_EQ(c->records({&a, &b}), (std::vector<std::string>{"Size@1", "Load@1", "Size@0", "Load@0"}));
    EXPECT_EQ(c->find("Load")->provider, &b);

    c->remove(&b);
    EXPECT_EQ(c->records({&a, &b}), (std::vector<std::string>{"Size@0", "Load@0"}));
    c->remove(&b);  // a provider without records changes nothing
    EXPECT_EQ(c->records({&a, &b}).size(), 2u);
}

TEST(StatisticsProvider, LeavesItsCollectorWhenDetachedOrDestroyed)
{
    base::Ref<Collector> c(new Collector);
    Store kept;
    {
        Store gone;
        gone.attach(c.get());
        kept.attach(c.get());
        EXPECT_EQ(c->getRefCount(), 3);
    }
    EXPECT_EQ(c->records({&kept}), (std::vector<std::string>{"Size@0", "Load@0"}));
    EXPECT_EQ(c->getRefCount(), 2);

    kept.attach(nullptr);
    EXPECT_EQ(c->find("Size"), nullptr);
    EXPECT_EQ(c->getRefCount(), 1);
}

TEST(StatisticsProvider, MovesToANewCollectorForEachRun)
{
    base::Ref<StatisticsCollector> oldRun(new DefaultStatisticsCollector);
    base::Ref<StatisticsCollector> newRun(new DefaultStatisticsCollector);
    Store store;
    store.attach(oldRun.get());
    store.attach(newRun.get());
    EXPECT_EQ(oldRun->find("Load"), nullptr);
    EXPECT_EQ(newRun->find("Load")->provider, &store);
    EXPECT_EQ(oldRun->getRefCount(), 1);
}

TEST(StatisticsProvider, KeepsItsCollectorAliveAfterTheJobLetsGo)
{
    Store store;
    {
        base::Ref<StatisticsCollector> job(new DefaultStatisticsCollector);
        store.attach(job.get());
    }
    // Only the store holds it now; its destructor still finds it intact
    // (the sanitizer build reports a use after free otherwise).
}

TEST(StatisticsProvider, UnknownIdIsABug)
{
    Store store;
    EXPECT_EQ(store.getStatistic(1), 10);
    try {
        store.getStatistic(3);
        FAIL();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Unknown statistics ID");
    }
}

} // namespace
