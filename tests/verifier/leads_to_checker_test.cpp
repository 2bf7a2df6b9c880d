// The leads-to checker between a search that yields the states of p and
// the liveness searches from them: what each stage is told, the stop, and
// the states the liveness searches share.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "checker_fixture.h"
#include "stores/css.h"
#include "verifier/job.h"
#include "verifier/leads_to_checker.h"

namespace {

using namespace checker_test;
namespace keys = pipeline::keys;

// Stands for the reachability search: ignores the initial state and puts
// the scripted states (P's location numbers) where its expression holds
// into its sink, until it is stopped.
class ScriptedSearch : public pipeline::AbstractFilter<Successor, Successor> {
public:
    void setProperty(const char* key, void* value) override
    {
        if (key == keys::EXPRESSION) {
            predicate.reset(static_cast<Expression*>(value));
            told.push_back("expression");
        } else if (key == keys::SUP_FEEDBACK) {
            told.push_back(value == nullptr ? "no feedback" : "feedback");
        } else if (key == keys::JOB) {
            told.push_back("job");
        } else if (key == keys::STOP) {
            stopped = true;
        }
    }
    bool put(Successor* item) override
    {
        System& system = *item->state->system;
        item->state->release();
        for (int32_t location : script) {
            if (stopped) {
                break;
            }
            SymbolicState* s = stateAt(system, {location});
            s->traceIndex = 0;
            if (predicate->evaluate(s) == 0) {
                s->release();
                continue;
            }
            ++passed;
            Successor found(s, emptyTransition);
            sink->put(&found);
        }
        return true;
    }

    std::vector<int32_t> script;
    base::Ref<Expression> predicate;
    std::vector<std::string> told;
    bool stopped = false;
    int passed = 0;
};

class TestJob : public AbstractJob {
public:
    TestJob() : AbstractJob(PropertyEntry()) {}
    void progress() override {}
    void error(const char* message) override { throw std::runtime_error(message); }
};

class LeadsToTest : public ModelTest {
public:
    LeadsToTest() : m(4)
    {
        prepareRegistry(registry);
        restart();
    }

    // An empty model with the clock x and P in A, B or C; a new job.
    void restart()
    {
        checker.reset();
        ModelTest::reset();
        m = Builder(4);
        m.clock("x");
        p = m.process("P", {"A", "B", "C"});
        job.reset(new TestJob());
        search.passed = 0;
    }

    Location& location(int32_t n) { return *p->locations[size_t(n)]; }

    // p --> q for p: P at A and q: P at C; the scripted states.
    void run(const std::vector<int32_t>& script)
    {
        System& system = m.finish();
        css.reset(new CSS(&system, false));
        job->addExpression(NARV::expression_t(), Expr(new At(0)));
        job->addExpression(NARV::expression_t(), Expr(new At(2))->negate());
        search.script = script;
        checker.reset(createLeadsToChecker(&search, &registry));
        pairs.target = checker.get();
        checker->setProperty(keys::SYSTEM, &system);
        checker->setProperty(keys::COLOR_STATE_SET, css.get());
        checker->setProperty(keys::TRACESTORE, css.get());
        checker->setSink(&pairs);
        checker->setProperty(keys::JOB, static_cast<StageJob*>(job.get()));
        checker->start();
        Successor initial(system.initialState(), emptyTransition);
        EXPECT_TRUE(checker->put(&initial));
        checker->finish();
    }

    Builder m;
    Process* p;
    FilterConfiguration registry;
    base::Ref<CSS> css;
    base::Ref<TestJob> job{new TestJob()};
    ScriptedSearch search;
    std::unique_ptr<LeadsToChecker> checker;
    StopPairs pairs;
};

TEST_F(LeadsToTest, WithoutAStateOfTheLeftFormulaNothingIsSearched)
{
    run({1, 2});
    EXPECT_EQ(search.passed, 0);
    EXPECT_TRUE(pairs.got.empty());
    // The search is told to pass its states on, then what to pass, then
    // the job itself.
    EXPECT_EQ(search.told, (std::vector<std::string>{"no feedback", "expression", "job"}));
}

TEST_F(LeadsToTest, AWitnessStopsBothSearches)
{
    location(0).setInvariant(le(1, 1), "x <= 1");
    m.edge(p, 0, 0, ge(1, 1), Expr(), resetClock(1));
    run({0, 0, 0});
    EXPECT_EQ(pairs.got, (PairList{{0, 1}}));
    EXPECT_TRUE(search.stopped);
    EXPECT_EQ(search.passed, 1);
}

// From A, not q holds at A and B; C ends it.  A second state of p covered
// by the first search is not searched again.
TEST_F(LeadsToTest, LaterSearchesSkipWhatEarlierOnesCompleted)
{
    std::vector<size_t> numbered;
    for (const std::vector<int32_t>& script : {std::vector<int32_t>{0}, std::vector<int32_t>{0, 0}}) {
        restart();
        location(0).setInvariant(le(1, 5), "x <= 5");
        location(1).setInvariant(le(1, 5), "x <= 5");
        m.edge(p, 0, 1, ge(1, 2));
        m.edge(p, 1, 2, ge(1, 3));
        run(script);
        EXPECT_EQ(search.passed, int(script.size()));
        EXPECT_TRUE(pairs.got.empty());
        numbered.push_back(Numbering::current()->locations.size());
    }
    EXPECT_EQ(numbered[0], 3u);
    EXPECT_EQ(numbered[1], numbered[0]);
}

} // namespace
