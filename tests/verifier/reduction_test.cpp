// The reductions and search orders as the verifier sets them up: the
// sweep line for models with progress measures, the search towards the
// target, random depth-first search and the symmetry of scalarsets.  Each
// must give the verdicts of the plain breadth-first search on the same
// model; symmetry must also store fewer states.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filters/sorting_filter.h"
#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "pipeline/property_bus.h"
#include "pipeline/statistics.h"
#include "stores/passed_waiting_list.h"
#include "stores/sweep_line_list.h"
#include "verifier/job.h"
#include "verifier/model_checker.h"
#include "verifier/property_builder.h"

namespace {

class Job : public AbstractJob {
public:
    explicit Job(const PropertyEntry& e) : AbstractJob(e) {}
    void progress() override {}
    void error(const char* message) override { ADD_FAILURE() << message; }
};

struct Verdict {
    int32_t status;
    int64_t stored;  // "Size" of the passed/waiting list, -1 when not reported
};

class Verifier {
public:
    Verifier(const std::string& xml, const ServerOptions& options) : model(new NARV::TimedAutomataSystem())
    {
        EXPECT_GE(parseAndCheckXMLBuffer(xml.c_str(), model.get(), true), 0);
        EXPECT_FALSE(model->hasErrors());
        checker.reset(new ModelChecker(model.get(), options));
        EXPECT_FALSE(model->hasErrors());
    }
    ~Verifier()
    {
        checker.reset();
    }

    Verdict check(const std::string& query)
    {
        base::Ref<PropertyBuilder> builder = checker->createPropertyBuilder();
        builder->parse(query.c_str(), false);
        EXPECT_FALSE(model->hasErrors()) << query;
        if (builder->getProperties().size() != 1) {
            ADD_FAILURE() << query;
            return Verdict{-1, -1};
        }
        base::Ref<Job> job(new Job(builder->getProperties().front()));
        checker->check(job.get());
        const StatisticInfo* size = job->statistics->find("Size");
        return Verdict{job->status, size == nullptr ? -1 : size->provider->getStatistic(size->id)};
    }

    std::unique_ptr<NARV::TimedAutomataSystem> model;
    base::Ref<ModelChecker> checker;
};

ServerOptions options(int32_t order, int32_t representation = 1, int32_t trace = 0)
{
    ServerOptions o;
    o.searchOrder = order;
    o.representation = representation;
    o.traceKind = trace;
    return o;
}

struct Query {
    const char* text;
    int32_t status;
};

// Fischer's protocol for three processes over the ids of `idType`; n
// counts the processes in the critical section.  Entering already at
// x == K lets a slower writer overwrite the id after the check.
std::string fischer(const std::string& idType, bool safe)
{
    return "<nta><declaration>const int K = 2; typedef " + idType +
           " pid_t; pid_t id; bool taken; int[0,3] n;</declaration>"
           "<template><name>P</name><parameter>const pid_t pid</parameter>"
           "<declaration>clock x;</declaration>"
           "<location id=\"a\"><name>idle</name></location>"
           "<location id=\"b\"><name>req</name><label kind=\"invariant\">x &lt;= K</label></location>"
           "<location id=\"c\"><name>wait</name></location>"
           "<location id=\"d\"><name>cs</name></location><init ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">!taken</label>"
           "<label kind=\"assignment\">x = 0</label></transition>"
           "<transition><source ref=\"b\"/><target ref=\"c\"/><label kind=\"guard\">x &lt;= K</label>"
           "<label kind=\"assignment\">x = 0, id = pid, taken = true</label></transition>"
           "<transition><source ref=\"c\"/><target ref=\"b\"/><label kind=\"guard\">!taken</label>"
           "<label kind=\"assignment\">x = 0</label></transition>"
           "<transition><source ref=\"c\"/><target ref=\"d\"/><label kind=\"guard\">" +
           std::string(safe ? "x &gt; K" : "x &gt;= K") +
           " &amp;&amp; id == pid</label><label kind=\"assignment\">n = n + 1</label></transition>"
           "<transition><source ref=\"d\"/><target ref=\"a\"/>"
           "<label kind=\"assignment\">taken = false, n = n - 1</label></transition>"
           "</template><system>system P;</system></nta>";
}

struct FischerQuery {
    const char* text;
    int32_t safe;    // the status in the safe variant
    int32_t unsafe;  // and in the unsafe one
};

const FischerQuery fischerQueries[] = {
    {"A[] n <= 1", STATUS_HOLDS, STATUS_NOT_HOLDS},
    {"E<> n == 2", STATUS_NOT_HOLDS, STATUS_HOLDS},
    {"E<> n == 1", STATUS_HOLDS, STATUS_HOLDS},
    // Once two were in, the first to leave frees the id.
    {"E<> n == 1 and not taken", STATUS_NOT_HOLDS, STATUS_HOLDS},
    {"A[] not (n == 0 and taken)", STATUS_NOT_HOLDS, STATUS_NOT_HOLDS},
};

TEST(Symmetry, ScalarsetsGiveThePlainVerdictsFromFewerStates)
{
    for (int32_t order : {0, 1, 2, 5}) {
        for (bool safe : {true, false}) {
            Verifier symmetric(fischer("scalar[3]", safe), options(order));
            Verifier plain(fischer("int[0,2]", safe), options(order));
            for (const FischerQuery& q : fischerQueries) {
                const Verdict reduced = symmetric.check(q.text);
                const Verdict full = plain.check(q.text);
                const int32_t expected = safe ? q.safe : q.unsafe;
                EXPECT_EQ(reduced.status, expected) << q.text << ", order " << order << ", safe " << safe;
                EXPECT_EQ(full.status, expected) << q.text << ", order " << order << ", safe " << safe;
                if (order == 0 && expected == STATUS_HOLDS && q.text[0] == 'A') {
                    // The whole state space was stored: the three processes
                    // can be permuted, so there are far fewer orbits.
                    EXPECT_LT(reduced.stored * 2, full.stored) << q.text;
                    EXPECT_GT(reduced.stored, 0) << q.text;
                }
            }
        }
    }
}

TEST(Symmetry, ATraceRequestKeepsEveryState)
{
    // Traces are replayed on the model as it is: no canonical forms.
    Verifier traced(fischer("scalar[3]", true), options(0, 1, 1));
    Verifier untraced(fischer("scalar[3]", true), options(0, 1, 0));
    Verifier plain(fischer("int[0,2]", true), options(0, 1, 1));
    const Verdict a = traced.check("A[] n <= 1");
    const Verdict b = untraced.check("A[] n <= 1");
    const Verdict c = plain.check("A[] n <= 1");
    EXPECT_EQ(a.status, STATUS_HOLDS);
    EXPECT_EQ(a.stored, c.stored);
    EXPECT_LT(b.stored, a.stored);
}

// P counts rounds up to 3 and then starts again (a step back in
// progress); Q switches on and off, and the second measure, the round
// while Q is on, falls back to minus infinity when Q switches off.
std::string rounds(bool withProgress)
{
    return std::string("<nta><declaration>clock x; int[0,3] round; bool on;</declaration>"
                       "<template><name>P</name>"
                       "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 2</label></location>"
                       "<init ref=\"a\"/>"
                       "<transition><source ref=\"a\"/><target ref=\"a\"/>"
                       "<label kind=\"guard\">x &gt;= 1 &amp;&amp; round &lt; 3</label>"
                       "<label kind=\"assignment\">x = 0, round = round + 1</label></transition>"
                       "<transition><source ref=\"a\"/><target ref=\"a\"/>"
                       "<label kind=\"guard\">round == 3</label>"
                       "<label kind=\"assignment\">x = 0, round = 0</label></transition>"
                       "</template><template><name>Q</name>"
                       "<location id=\"f\"><name>Off</name></location><location id=\"n\"><name>On</name></location>"
                       "<init ref=\"f\"/>"
                       "<transition><source ref=\"f\"/><target ref=\"n\"/><label kind=\"assignment\">on = true</label></transition>"
                       "<transition><source ref=\"n\"/><target ref=\"f\"/><label kind=\"assignment\">on = false</label></transition>"
                       "</template><system>system P, Q;") +
           (withProgress ? " progress { round; on : round; }" : "") + "</system></nta>";
}

TEST(SweepLine, ProgressMeasuresChooseTheSweepLineStores)
{
    struct Case {
        int32_t representation;
        bool progress;
        bool sweep;
    } cases[] = {
        {0, true, true}, {1, true, true}, {3, true, true},
        {2, true, false},   // bit-state hashing keeps its own list
        {1, false, false},  // nothing to sweep by
    };
    for (const Case& c : cases) {
        Verifier v(rounds(c.progress), options(0, c.representation));
        std::unique_ptr<pipeline::Connectable> list(ModelChecker::createPassedWaitingList(nullptr));
        const bool sweep = dynamic_cast<CSSSweepLinePassedWaitingList*>(list.get()) != nullptr;
        EXPECT_EQ(sweep, c.sweep) << "representation " << c.representation;
        if (c.representation == 3 && c.sweep) {
            EXPECT_NE(dynamic_cast<CHSweepLinePassedWaitingList*>(list.get()), nullptr);
        }
    }
}

TEST(SweepLine, SweptSearchesGiveThePlainVerdicts)
{
    const Query queries[] = {
        {"E<> round == 3 and Q.On", STATUS_HOLDS},
        {"A[] round <= 3", STATUS_HOLDS},
        {"E<> round == 3 and x > 2", STATUS_NOT_HOLDS},
        {"A[] not (round == 2 and Q.On and x >= 1)", STATUS_NOT_HOLDS},
        {"E<> round == 0 and x >= 2", STATUS_HOLDS},
    };
    for (int32_t representation : {0, 1, 3}) {
        for (int32_t order : {0, 1, 2, 5}) {
            Verifier swept(rounds(true), options(order, representation));
            Verifier plain(rounds(false), options(order, representation));
            for (const Query& q : queries) {
                EXPECT_EQ(swept.check(q.text).status, plain.check(q.text).status)
                    << q.text << ", representation " << representation << ", order " << order;
                if (representation != 3) {
                    EXPECT_EQ(swept.check(q.text).status, q.status)
                        << q.text << ", representation " << representation << ", order " << order;
                }
            }
        }
    }
}

// P leaves S (x <= 2) for L once x >= 1, resetting x; Q goes from I to M
// at any time.  No edge leaves L or M.
const char* const meeting =
    "<nta><declaration>clock x; int[0,1] v;</declaration>"
    "<template><name>P</name>"
    "<location id=\"s\"><name>S</name><label kind=\"invariant\">x &lt;= 2</label></location>"
    "<location id=\"l\"><name>L</name></location><init ref=\"s\"/>"
    "<transition><source ref=\"s\"/><target ref=\"l\"/><label kind=\"guard\">x &gt;= 1</label>"
    "<label kind=\"assignment\">x = 0</label></transition></template>"
    "<template><name>Q</name><location id=\"i\"><name>I</name></location>"
    "<location id=\"m\"><name>M</name></location><init ref=\"i\"/>"
    "<transition><source ref=\"i\"/><target ref=\"m\"/></transition></template>"
    "<system>system P, Q;</system></nta>";

TEST(Distance, TheClosestFirstSearchMissesNoGoal)
{
    // Both locations of the first goal have no way on, and the analysis
    // cannot follow a goal over clocks or over a variable no edge writes:
    // their estimates are infinite, which must only put them last.
    const Query queries[] = {
        {"E<> P.L and Q.M", STATUS_HOLDS},
        {"E<> x > 3", STATUS_HOLDS},
        {"E<> P.L and x > 3", STATUS_HOLDS},
        {"A[] not (P.L and Q.M)", STATUS_NOT_HOLDS},
        {"E<> v == 1", STATUS_NOT_HOLDS},
        {"A[] not (P.S and x > 2)", STATUS_HOLDS},
    };
    for (int32_t order : {0, 5}) {
        Verifier v(meeting, options(order));
        for (const Query& q : queries) {
            EXPECT_EQ(v.check(q.text).status, q.status) << q.text << ", order " << order;
        }
    }
}

TEST(CostSorting, TheShortestTraceSearchSortsSuccessorsByDepth)
{
    // Depth first with the successors sorted by depth, searched to the end
    // for the shortest trace.
    ServerOptions o = options(4, 1, 2);
    o.traceCriterion = 3;
    Verifier sorted(fischer("int[0,2]", false), o);
    Verifier plain(fischer("int[0,2]", false), options(0));
    for (const FischerQuery& q : fischerQueries) {
        EXPECT_EQ(sorted.check(q.text).status, q.unsafe) << q.text;
        EXPECT_EQ(plain.check(q.text).status, q.unsafe) << q.text;
    }
    std::unique_ptr<pipeline::Connectable> stage(
        sorted.checker->getFilterConfiguration().create(pipeline::names::SORTING_FILTER));
    EXPECT_NE(dynamic_cast<CostSortingFilter*>(stage.get()), nullptr);
}

} // namespace
