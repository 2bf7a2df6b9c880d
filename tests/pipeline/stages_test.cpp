// The stage templates and the member collection: broadcast and deletion
// order, ownership of sinks, observers, fan-out, adapters.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/property_keys.h"
#include "pipeline/property_bus.h"
#include "pipeline/stages.h"

namespace {

using pipeline::Connectable;
using pipeline::Sink;

// The doubles below append one line per call to a shared log, and most tests then compare the
// whole log, so a missing, extra or misplaced call fails just as a wrong one does. Destructors
// write to the log too. A test therefore declares its log before the stages, so that it outlives
// them, and puts stages whose deletion matters in an inner block that ends before the comparison.
typedef std::vector<std::string> Log;

// A stage that writes every call it receives into a shared log.
class Recorder : public Sink<int> {
public:
    // The log is held by reference and must outlive the recorder. The answer is what put returns,
    // so passing false makes a sink that refuses items.
    Recorder(Log& log, std::string name, bool answer = true)
        : log(log), name(std::move(name)), answer(answer) {}
    // A recorder on the test's own stack logs this after the comparison, so its deletion appears
    // in no expected log. If a stage wrongly deleted such a recorder, the line would come early
    // and show up.
    ~Recorder() override { log.push_back("delete " + name); }

    void start() override { log.push_back("start " + name); }
    void finish() override { log.push_back("finish " + name); }
    void setProperty(const char* key, void* value) override
    {
        log.push_back(std::string("property ") + name + " " + key);
        (void)value;
    }
    bool put(int* item) override
    {
        log.push_back("put " + name + " " + std::to_string(*item));
        return answer;
    }

    Log& log;
    std::string name;
    bool answer;
};

TEST(ConnectableCollection, BroadcastsAndDeletesFromTheLastAddedMember)
{
    Log log;
    {
        pipeline::ConnectableCollection members;
        members.start();  // empty: nothing happens
        members.add(new Recorder(log, "a"));
        // A null member is accepted and leaves no trace: the broadcasts below reach just a, b and
        // c.
        members.add(nullptr);
        members.add(new Recorder(log, "b"));
        members.add(new Recorder(log, "c"));
        members.start();
        members.setProperty(pipeline::keys::STOP, nullptr);
        members.finish();
    }
    // Broadcasts run backwards as well as deletion, so a member added later is started before the
    // ones added earlier.
    EXPECT_EQ(log, (Log{"start c", "start b", "start a",
                        "property c verifier:STOP", "property b verifier:STOP",
                        "property a verifier:STOP",
                        "finish c", "finish b", "finish a",
                        "delete c", "delete b", "delete a"}));
}

// A compound whose own field reports its destruction.
class Compound : public pipeline::CompoundFilter<int, int> {
public:
    // C++ destroys a derived class's fields before its base class, and the member collection
    // belongs to the base. The field's line therefore comes before those of the inner stages,
    // which are still alive at that point and must not use the compound's fields in their
    // destructors.
    struct Field {
        Log& log;
        ~Field() { log.push_back("delete field"); }
    };

    // The field is built in place from the reference, with no temporary copy whose destructor
    // would log a second deletion.
    Compound(Log& log) : field{log}
    {
        members.add(new Recorder(log, "inner1"));
        members.add(new Recorder(log, "inner2"));
    }
    bool put(int* item) override { return sink->put(item); }

    Field field;
};

TEST(CompoundFilter, BroadcastsToMembersAndDeletesThemAfterItsOwnFields)
{
    Log log;
    Recorder downstream(log, "sink");
    {
        Compound compound(log);
        // The expected log has no line for this sink at all: start, properties and finish go to
        // the collected members and are not forwarded downstream.
        compound.setSink(&downstream);
        compound.start();
        compound.setProperty(pipeline::keys::SYSTEM, nullptr);
        compound.finish();
    }
    // The sink it feeds is not among the deleted.
    EXPECT_EQ(log, (Log{"start inner2", "start inner1",
                        "property inner2 verifier:SYSTEM", "property inner1 verifier:SYSTEM",
                        "finish inner2", "finish inner1",
                        "delete field", "delete inner2", "delete inner1"}));
}

class PassOn : public pipeline::AbstractFilter<int, int> {
public:
    bool put(int* item) override { return sink->put(item); }
    // Gives the test a public way to reach setOwnedSink.
    void own(Sink<int>* s) { setOwnedSink(s); }
};

TEST(AbstractFilter, KeepsTheLastSinkAndDeletesOnlyItsOwnedSink)
{
    Log log;
    Recorder first(log, "first");
    Recorder second(log, "second");
    {
        PassOn filter;
        filter.setSink(&first);
        // The second call replaces the first sink instead of adding to it, so item 7 is logged by
        // second alone. While, tested below, collects its sinks instead.
        filter.setSink(&second);
        int item = 7;
        EXPECT_TRUE(filter.put(&item));

        filter.own(new Recorder(log, "owned1"));
        filter.own(new Recorder(log, "owned2"));  // replacing deletes the old one
        filter.setSink(&first);                   // and setSink leaves it alone
    }
    // owned2 is deleted when the filter goes out of scope, although first was the current sink by
    // then. The filter must therefore remember what it owns separately from where it sends items.
    EXPECT_EQ(log, (Log{"put second 7", "delete owned1", "delete owned2"}));
}

// Has a say on both sides of a put: beforePut decides whether the item goes on to the sink, and
// the value afterPut returns becomes the filter's answer.
class ScriptedObserver : public pipeline::ObservableFilter<int>::Observer {
public:
    ScriptedObserver(Log& log, bool admit, bool flip) : log(log), admit(admit), flip(flip) {}
    bool beforePut(int* item) override
    {
        log.push_back("before " + std::to_string(*item));
        return admit;
    }
    bool afterPut(bool answer) override
    {
        log.push_back(std::string("after ") + (answer ? "true" : "false"));
        return flip ? !answer : answer;
    }

    Log& log;
    bool admit;
    bool flip;
};

TEST(ObservableFilter, ObserverRefusesOrSeesTheAnswer)
{
    struct Case {
        bool admit;
        bool sinkAnswer;
        bool flip;
        bool answer;
        Log log;
    };
    // In the first case the sink would accept, yet the item never reaches it, afterPut is not
    // called and the answer is false. In the last, the sink answers false, the observer logs that
    // and returns the opposite, so put answers true.
    const Case cases[] = {
        {false, true, false, false, {"before 3"}},
        {true, true, false, true, {"before 3", "put sink 3", "after true"}},
        {true, false, false, false, {"before 3", "put sink 3", "after false"}},
        {true, false, true, true, {"before 3", "put sink 3", "after false"}},
    };
    for (const Case& c : cases) {
        Log log;
        Recorder sink(log, "sink", c.sinkAnswer);
        ScriptedObserver observer(log, c.admit, c.flip);
        pipeline::ObservableFilter<int> filter(&observer);
        filter.setSink(&sink);
        int item = 3;
        EXPECT_EQ(filter.put(&item), c.answer);
        EXPECT_EQ(log, c.log);
    }
}

TEST(ObservableFilter, WithoutObserverPassesItemsOn)
{
    Log log;
    // The sink refuses so that the test can tell a passed-on answer from a fixed true.
    Recorder sink(log, "sink", false);
    pipeline::ObservableFilter<int> filter;
    filter.setSink(&sink);
    int item = 4;
    EXPECT_FALSE(filter.put(&item));
    EXPECT_EQ(log, (Log{"put sink 4"}));
}

TEST(While, OffersInConnectionOrderUntilARefusal)
{
    Log log;
    int item = 5;
    pipeline::While<int> none;
    // With no sinks nobody can refuse, so the answer is true.
    EXPECT_TRUE(none.put(&item));

    Recorder s1(log, "s1"), s2(log, "s2", false), s3(log, "s3");
    {
        pipeline::While<int> fanOut;
        fanOut.setSink(&s1);
        fanOut.setSink(&s2);
        fanOut.setSink(&s3);
        // s1 accepts, s2 refuses and ends the round, so s3 never sees the item.
        EXPECT_FALSE(fanOut.put(&item));
    }
    // The fan-out is already destroyed here and no deletion was logged: it does not own its sinks.
    EXPECT_EQ(log, (Log{"put s1 5", "put s2 5"}));

    log.clear();
    pipeline::While<int> accepting;
    accepting.setSink(&s1);
    accepting.setSink(&s3);
    EXPECT_TRUE(accepting.put(&item));
    EXPECT_EQ(log, (Log{"put s1 5", "put s3 5"}));
}

// A buffer is one Connectable: collected, started and deleted once.
class IntStack : public pipeline::Buffer<int, int> {
public:
    IntStack(Log& log) : log(log) {}
    ~IntStack() override { log.push_back("delete buffer"); }
    void start() override { log.push_back("start buffer"); }
    bool put(int* item) override
    {
        items.push_back(*item);
        return true;
    }
    // On an empty stack the answer is false and the output is left untouched.
    bool get(int* out) override
    {
        if (items.empty()) {
            return false;
        }
        *out = items.back();
        items.pop_back();
        return true;
    }
    size_t size() const override { return items.size(); }

    Log& log;
    std::vector<int> items;
};

TEST(Buffer, IsOneConnectable)
{
    Log log;
    {
        pipeline::ConnectableCollection members;
        IntStack* buffer = new IntStack(log);
        members.add(buffer);
        members.start();
        int a = 1, b = 2, out = 0;
        // Both pointers view the same object, so what goes in through the sink side comes out
        // through the source side. After putting 1 and 2, get yields 2, and the 1 is still inside
        // when the collection deletes the buffer.
        pipeline::Sink<int>* in = buffer;
        pipeline::Source<int>* from = buffer;
        in->put(&a);
        in->put(&b);
        EXPECT_EQ(buffer->size(), 2u);
        EXPECT_TRUE(from->get(&out));
        EXPECT_EQ(out, 2);
    }
    EXPECT_EQ(log, (Log{"start buffer", "delete buffer"}));
}

class Checker {
public:
    virtual ~Checker() {}
    virtual bool admit(int* item) { return *item > 0; }
};

class StrictChecker : public Checker {
public:
    bool admit(int* item) override { return *item > 10; }
};

TEST(FunctionToSinkAdapter, AnswersTheFunctionOrTheBoundMember)
{
    // The value 5 separates the two checkers: the base class would admit it (above 0), the
    // override refuses it (not above 10).
    int small = 5;
    pipeline::FunctionToSinkAdapter<bool (*)(int*), int> plain(
        [](int* item) { return *item % 2 == 1; });
    EXPECT_TRUE(plain.put(&small));

    StrictChecker strict;
    Checker* checker = &strict;
    // The caller owns the returned sink and deletes it below. The checker stays with the test, on
    // its stack.
    Sink<int>* bound = pipeline::newMemberSink(checker, &Checker::admit);
    EXPECT_FALSE(bound->put(&small));  // the override, through the object
    delete bound;
}

// Keys are told apart by address: each is its own object, and a text equal
// to a key's lives elsewhere.
TEST(PropertyBus, KeysAreDistinctObjectsWithTheirTexts)
{
    namespace k = pipeline::keys;
    const std::pair<const char*, const char*> keys[] = {
        {k::SYSTEM, "verifier:SYSTEM"},
        {k::EXPRESSION_INFO, "verifier:EXPRESSION_INFO"},
        {k::TRACESTORE, "verifier:TRACESTORE"},
        {k::STOP, "verifier:STOP"},
        {k::SILENT, "verifier:SILENT"},
        {k::REUSE, "verifier:REUSE"},
        {k::EXPRESSION, "verifier:EXPRESSION"},
        {k::MINCOST, "verifier:MINCOST"},
        {k::JOB, "verifier:JOB"},
        {k::INFCOST, "verifier:INFCOST"},
        {k::SUPCOST, "verifier:SUPCOST"},
        {k::PRUNING, "verifier:PRUNING"},
        {k::REMAINING, "verifier:REMAINING"},
        {k::PRUNE_SATISFYING_STATES, "verifier:PRUNE_SATISFYING_STATES"},
        {k::REDUCE, "verifier:REDUCE"},
        {k::PASSEDSIZE, "verifier:PASSEDSIZE"},
        {k::RANDOMISE, "verifier:RANDOMISE"},
        {k::PRIORITYFUNCTION, "verifier:PRIORITYFUNCTION"},
        {k::STATISTICS, "verifier:STATISTICS"},
        {k::EDGESELECTOR, "verifier:EDGESELECTOR"},
        {k::EXTRAPOLATE_LU, "verifier:EXTRAPOLATE_LU"},
        {k::REUSE_KEYS, "verifier:REUSE_KEYS"},
        {k::SCALARSET_INFO, "verifier:SCALARSET_INFO"},
        {k::SPACEOPT, "verifier:SPACEOPT"},
        {k::COLOR_STATE_SET, "verifier:COLOR_STATE_SET"},
        {k::STATE_ORDER, "verifier:STATE_ORDER"},
        {k::VELOK_DRIFT, "verifier:VELOK_DRIFT"},
        {k::TROV_DRIFT, "verifier:TROV_DRIFT"},
        {k::TARGET_ORDER, "verifier:TARGET_ORDER"},
        {k::SUP_FEEDBACK, "verifier:SUP_FEEDBACK"},
    };
    for (size_t i = 0; i < sizeof keys / sizeof keys[0]; ++i) {
        EXPECT_STREQ(keys[i].first, keys[i].second);
        // Compares addresses, where the line above compares text. A key defined as a mere pointer
        // to a literal could share storage with an equal literal elsewhere and lose its identity.
        EXPECT_NE(keys[i].first, keys[i].second) << keys[i].second;
        // Looking back at earlier entries is enough to compare every pair once.
        for (size_t j = 0; j < i; ++j) {
            EXPECT_NE(keys[i].first, keys[j].first);
        }
    }
    // The zone storages' key lives below the pipeline; the same rule holds.
    EXPECT_STREQ(base::EXACT_RELATION, "base:EXACT_RELATION");
    // The cast turns the key into a plain pointer, so this too compares addresses.
    EXPECT_NE(static_cast<const char*>(base::EXACT_RELATION), "base:EXACT_RELATION");
}

TEST(PropertyBus, FilterNames)
{
    namespace n = pipeline::names;
    const std::pair<const char*, const char*> names[] = {
        {n::EXTRAPOLATION_FILTER, "extrapolation-filter"},
        {n::DIFFERENCE_EXTRAPOLATION_FILTER, "difference-extrapolation-filter"},
        {n::LOCAL_EXTRAPOLATION_FILTER, "local-extrapolation-filter"},
        {n::LU_LOCAL_EXTRAPOLATION_FILTER, "lu-local-extrapolation-filter"},
        {n::DELAY_FILTER, "delay-filter"},
        {n::SUCCESSOR_FILTER, "successor-filter"},
        {n::TRANSITION_FILTER, "transition-filter"},
        {n::TRACESTORE_FILTER, "tracestore-filter"},
        {n::PROGRESS_FILTER, "progress-filter"},
        {n::SORTING_FILTER, "sorting-filter"},
        {n::COPY_FILTER, "copy-filter"},
        {n::PRIORITY_FILTER, "priority-filter"},
        {n::EXPANSION_FILTER, "expansion-filter"},
        {n::QUERY_FILTER, "query-filter"},
        {n::SYMMETRY_FILTER, "symmetry-filter"},
        {n::PASSED_WAITING_LIST, "passed-waiting-list"},
        {n::PASSED_LIST, "passed-list"},
        {n::CANONIZE_FILTER, "canonize-filter"},
        {n::REACHABILITY_FILTER, "reachability-filter"},
        {n::DISTANCE_FILTER, "distance-filter"},
    };
    // Unlike the keys, filter names are checked by text alone; nothing here depends on their
    // addresses.
    for (const auto& name : names) {
        EXPECT_STREQ(name.first, name.second);
    }
}

TEST(PropertyBus, FunctionValues)
{
    CostFunction cost = [](SymbolicState*) { return int32_t(4); };
    // Property values travel as void pointers, and C++ does not guarantee that a function pointer
    // fits in one. The function is therefore wrapped in an object whose address is passed, and
    // that object must live until the receiver has read it.
    pipeline::CostFunctionHolder holder{cost};
    EXPECT_EQ(pipeline::costFunctionOf(&holder), cost);
    // A null property value reads as no function.
    EXPECT_EQ(pipeline::costFunctionOf(nullptr), nullptr);
}

} // namespace
