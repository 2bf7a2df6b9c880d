// The distance heuristic: the weights from the environment, saturating
// sums, the analysis of hand-built and compiled models, the estimates the
// stage writes into "#dist" (never dropping a successor), and the map.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "../compiler/compiled_fixture.h"
#include "filters/distance_filter.h"
#include "filters_fixture.h"
#include "pipeline/property_bus.h"

namespace {

using namespace filters_test;
namespace keys = pipeline::keys;

// Sets an environment variable for the scope (or unsets it for null).
class Env {
public:
    // Keeps only the pointer for the name, so the caller's string must outlive the object; the
    // names passed here are literals. Objects for one variable can nest: they are undone in
    // reverse order, each putting back what it found.
    Env(const char* name, const char* value) : name(name)
    {
        const char* old = std::getenv(name);
        // Tells an unset variable from one set to the empty string, so the destructor can remove
        // the former and restore the latter.
        had = old != nullptr;
        if (had) {
            // The value is copied because the setenv below may invalidate the pointer getenv
            // returned.
            before = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~Env()
    {
        if (had) {
            setenv(name, before.c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

private:
    const char* name;
    bool had;
    std::string before;
};

TEST(ReadIntEnv, ValuesOutsideThirtyTwoBitsAreRefusedWithTheirName)
{
    // A null value means the variable is unset, and the default 7 is expected. Values without a
    // leading number read as 0, not as the default. The lowest 32-bit value is written as
    // -2147483647 - 1 because the literal 2147483648 does not fit an int before it is negated.
    struct Case {
        const char* value;
        int32_t expected;
        bool refused;
    } cases[] = {
        {nullptr, 7, false},
        {"12", 12, false},
        {"-3", -3, false},
        {"abc", 0, false},  // not a number
        {"", 0, false},
        {"5x", 5, false},
        {"2147483647", 2147483647, false},
        {"-2147483648", -2147483647 - 1, false},
        {"2147483648", 0, true},  // out of the 32-bit range
        {"-2147483649", 0, true},
        {"99999999999999999999999", 0, true},
    };
    for (const Case& c : cases) {
        Env env("VESKAR_DIST_TEST", c.value);
        const std::string shown = c.value == nullptr ? "unset" : c.value;
        // The capture starts before the read and is collected after the try block on both paths,
        // so a refused value must be reported by the exception alone, with nothing printed.
        testing::internal::CaptureStderr();
        try {
            const int32_t got = readIntEnv("VESKAR_DIST_TEST", 7);
            // Reached only when nothing was thrown, so a value that should have been refused fails
            // here; the catch branch checks the opposite case.
            EXPECT_FALSE(c.refused) << shown;
            EXPECT_EQ(c.expected, got) << shown;
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(c.refused) << shown;
            EXPECT_STREQ("Error reading \"VESKAR_DIST_TEST\" variable", e.what()) << shown;
        }
        EXPECT_EQ("", testing::internal::GetCapturedStderr()) << shown;
    }
}

TEST(SaturatedSum, NeverReachesInfinityAndNeverWraps)
{
    // The second operand is 64 bits wide: cut to 32 bits, 1 << 32 would become 0 and the sum would
    // wrongly be 1. 2147483640 + 10 is 2147483650, three above the largest int32_t, while adding 6
    // still fits the type but lands on the value reserved for infinity.
    struct Case {
        int32_t x;
        int64_t y;
        int32_t expected;
    } cases[] = {
        {1, 3, 4},
        {4, 0, 4},
        {2147483640, 6, SATURATED_DISTANCE},   // would be infinity
        {2147483640, 10, SATURATED_DISTANCE},  // would wrap
        {SATURATED_DISTANCE, 0, SATURATED_DISTANCE},
        {5, -1, SATURATED_DISTANCE},          // a negative weight
        {1, int64_t(1) << 32, SATURATED_DISTANCE},  // a product that a word would lose
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, saturatedSum(c.x, c.y)) << c.x << " + " << c.y;
    }
}

// Hand-built models: locations by name, and the location variable of a
// location as a target.
class DistanceTest : public ModelTest {
protected:
    // The target "process p is in location l".
    Expression* at(Process* p, int32_t l)
    {
        // The reference stored in targets keeps the variable alive, so the raw pointer returned
        // stays usable for the rest of the test.
        targets.emplace_back(m.system->addLocationVariable(p->number, p->locations[size_t(l)]));
        return targets.back().get();
    }

    std::unique_ptr<DistanceAnalysis> analyse()
    {
        return std::unique_ptr<DistanceAnalysis>(new DistanceAnalysis(m.system.get()));
    }

    Builder m{32};
    // Declared after the model, hence destroyed before it: the references to location variables go
    // before the system they were made from.
    std::vector<base::Ref<Expression>> targets;
};

TEST_F(DistanceTest, DistancesGrowBackwardsFromTheTarget)
{
    Process* p = m.process("P", {"I", "K", "L", "M"});
    Edge* ik = m.edge(p, 0, 1);
    Edge* kl = m.edge(p, 1, 2);
    Edge* lm = m.edge(p, 2, 3);
    m.finish();
    Expression* target = at(p, 2);
    std::unique_ptr<DistanceAnalysis> a = analyse();
    EXPECT_TRUE(a->setTarget(target));
    EXPECT_EQ(1, a->distanceOf(kl));
    EXPECT_EQ(1, a->distanceOf(p->locations[1]));
    EXPECT_EQ(4, a->distanceOf(ik)) << "1 + the edge weight 3";
    EXPECT_EQ(4, a->distanceOf(p->locations[0]));
    EXPECT_EQ(INFINITE_DISTANCE, a->distanceOf(lm));
    EXPECT_EQ(INFINITE_DISTANCE, a->distanceOf(p->locations[2])) << "no edge leaving L was relaxed";

    // Another weight, read when an analysis is made.
    Env edge("VESKAR_DIST_EDGE", "10");
    a = analyse();
    // The same target expression serves a second analysis; only the edge weight differs, so the
    // first edge gets 1 + 10.
    a->setTarget(target);
    EXPECT_EQ(11, a->distanceOf(ik));
}

// Two analyses of one model keep their own distances, and leave the
// model's records as its preparation made them.
TEST_F(DistanceTest, AnalysesOfOneModelKeepTheirDistancesApart)
{
    Process* p = m.process("P", {"I", "K", "L", "M"});
    Edge* ik = m.edge(p, 0, 1);
    m.edge(p, 1, 2);
    Edge* lm = m.edge(p, 2, 3);
    m.finish();
    std::unique_ptr<DistanceAnalysis> toL = analyse();
    std::unique_ptr<DistanceAnalysis> toM = analyse();
    // Both targets are set before any distance is read. If the analyses shared storage, the second
    // call would overwrite the first one's results: the last edge would read 1 instead of infinity
    // and the first edge 7 (1 + 3 + 3) instead of 4.
    toL->setTarget(at(p, 2));
    toM->setTarget(at(p, 3));
    EXPECT_EQ(INFINITE_DISTANCE, toL->distanceOf(lm));
    EXPECT_EQ(4, toL->distanceOf(ik));
    EXPECT_EQ(1, toM->distanceOf(lm));
    EXPECT_EQ(7, toM->distanceOf(ik));
    for (const base::Ref<Edge>& e : p->edges) {
        // -1 is what the records hold after preparation, so an analysis that wrote its results
        // into the model would show up here.
        EXPECT_EQ(-1, e->distance);
    }
    for (Location* l : p->locations) {
        EXPECT_EQ(-1, l->distance);
        EXPECT_FALSE(l->distanceMark);
    }
}

TEST_F(DistanceTest, WritersOfWhatAGuardReadsPayTwoProcessPenalties)
{
    Process* p = m.process("P", {"K", "L", "N"});
    Process* q = m.process("Q", {"A", "B"});
    Variable* v = m.system->addStateVariable("v", 0, 5, 0);
    // The guard on this edge reads v, which is what links Q's writer to a target in P: the search
    // goes from the edge to the variable and on to the edges that assign it.
    Edge* guarded = m.edge(p, 0, 1, Expr(), Expr(v));
    Edge* writer = m.edge(q, 0, 1, Expr(), Expr(), assign(v, 1));
    Edge* own = m.edge(p, 1, 2, Expr(), Expr(), assign(v, 2));
    m.finish();
    std::unique_ptr<DistanceAnalysis> a = analyse();
    a->setTarget(at(p, 1));
    EXPECT_EQ(1, a->distanceOf(guarded));
    // With the default weights a penalty adds 1, so the writer gets 1 -> 2 -> 3.
    EXPECT_EQ(3, a->distanceOf(writer)) << "penalty(penalty(1)) with the default weights";
    EXPECT_EQ(INFINITE_DISTANCE, a->distanceOf(own)) << "a writer of the same process is not followed";
    // Q also writes v, so the variable does not belong to P alone.
    EXPECT_FALSE(a->isLocal(v->getLayoutIndex(), p));

    // A target that reads a variable: its writers start at 1.
    a->setTarget(v);
    EXPECT_EQ(1, a->distanceOf(writer));
    // The same analysis is given a new target, and the results of the previous one must not
    // linger: this edge was infinite a moment ago.
    EXPECT_EQ(1, a->distanceOf(own));

    // The location and edge counts of the process weigh in.
    Env locations("VESKAR_DIST_PROCL", "10");
    Env edges("VESKAR_DIST_PROCE", "100");
    a = analyse();
    a->setTarget(at(p, 1));
    // penalty(x) = x + 1 + 10 * 3 + 100 * 2 for P, applied twice.
    EXPECT_EQ(1 + 2 * 231, a->distanceOf(writer));
}

TEST_F(DistanceTest, SynchronisationPartnersAndFeasibility)
{
    const int32_t c = addChannel(false, false, "c");
    const int32_t b = addChannel(false, true, "b");
    const int32_t d = addChannel(false, false, "d");
    Process* p = m.process("P", {"A", "L"});
    Process* q = m.process("Q", {"A", "B"});
    Process* r = m.process("R", {"A", "B"});
    Process* s = m.process("S", {"A", "B", "C"});
    Edge* send = m.syncEdge(p, 0, 1, c);
    // A negative channel number marks the receiving side of the same channel.
    Edge* receive = m.syncEdge(q, 0, 1, -c);
    Edge* broadcast = m.syncEdge(r, 0, 1, b);
    Edge* lonely = m.syncEdge(s, 0, 1, d);
    Edge* beyond = m.edge(s, 1, 2);
    m.finish();
    std::unique_ptr<DistanceAnalysis> a = analyse();
    // Feasibility is asked before a target is set, so it must be settled when the analysis is made
    // and not depend on the target.
    EXPECT_TRUE(a->isFeasible(send));
    EXPECT_TRUE(a->isFeasible(receive));
    EXPECT_TRUE(a->isFeasible(broadcast)) << "a broadcast needs no receiver";
    EXPECT_FALSE(a->isFeasible(lonely)) << "nobody receives on d";
    // B in S can be entered only over the edge on d, which has no receiver, so infeasibility
    // spreads to the edges that leave B.
    EXPECT_FALSE(a->isFeasible(beyond)) << "its source is never reached";

    a->setTarget(at(p, 1));
    EXPECT_EQ(1, a->distanceOf(send));
    EXPECT_EQ(2, a->distanceOf(receive)) << "the partner, with one process penalty";
    EXPECT_EQ(INFINITE_DISTANCE, a->distanceOf(broadcast));

    a->setTarget(at(s, 2));
    // This edge enters the target location directly and would get 1 if it were feasible.
    EXPECT_EQ(INFINITE_DISTANCE, a->distanceOf(beyond)) << "not feasible, so not relaxed";
}

// A search that recursed once per edge would go about 100000 calls deep here.
TEST_F(DistanceTest, LongChainsNeedNoDeepCallStack)
{
    const int32_t n = 100000;
    Builder chain{uint64_t(n)};
    std::vector<std::string> names(size_t(n), "L");
    Process* p = chain.process("P", names);
    std::vector<Edge*> edges;
    for (int32_t i = 0; i + 1 < n; ++i) {
        edges.push_back(chain.edge(p, i, i + 1));
    }
    chain.finish();
    DistanceAnalysis a(chain.system.get());
    // Held by a reference declared after the chain, so the target is released before the system it
    // belongs to.
    base::Ref<Expression> target(
        chain.system->addLocationVariable(p->number, p->locations[size_t(n - 1)]));
    a.setTarget(target.get());
    EXPECT_EQ(1, a.distanceOf(edges.back()));
    // There are n - 1 edges. The last gets 1 and each of the n - 2 before it adds the weight 3, so
    // the first gets 1 + 3 * 99998 = 299995.
    EXPECT_EQ(1 + 3 * (n - 2), a.distanceOf(edges.front()));
}

// The stage over hand-built models: the estimates it writes into "#dist".
class EstimateTest : public DistanceTest {
protected:
    void SetUp() override
    {
        DistanceTest::SetUp();
        p = m.process("P", {"I", "K", "L", "M", "Z"});
        ik = m.edge(p, 0, 1);
        kl = m.edge(p, 1, 2);
        zk = m.edge(p, 4, 1);  // from a location never reached
        km = m.edge(p, 1, 3);
        // Has to come before the findVariable below, which looks up the variable this adds.
        m.system->addDistanceVariable();
        m.finish();
        dist = m.system->findVariable("#dist");
        // The recorder must hold on to the states, because estimate reads the written value out of
        // them after put has returned.
        sink.keepStates = true;
        stage.setSink(&sink);
        stage.setProperty(keys::SYSTEM, m.system.get());
        // Setting the key is what turns the estimates on, even with a null value; a stage that
        // never receives it leaves "#dist" alone.
        stage.setProperty(keys::TARGET_ORDER, nullptr);
    }
    void TearDown() override
    {
        // The kept states are released while the model they were made from still exists.
        sink.releaseKept();
        DistanceTest::TearDown();
    }

    // The estimate written for a successor over the edge whose parent's
    // estimate is parent; -1 when the stage refused it.
    int32_t estimate(Edge* e, int32_t parent)
    {
        SymbolicState* s = m.system->initialState();
        // The stage finds the parent's estimate in the successor's own "#dist" and overwrites it,
        // so the test plants the value there first.
        dist->setValue(s, parent);
        Successor item(s, transition({e}));
        if (!stage.put(&item)) {
            return -1;
        }
        // The state just passed is the last one kept, so this reads the value of this very call.
        return dist->getValue(sink.kept.back());
    }

    Process* p;
    Edge* ik;
    Edge* kl;
    Edge* zk;
    Edge* km;
    Variable* dist;
    DistanceFilter stage;
    Recorder sink;
};

// An estimate is the parent's value plus the cost, plus the second weight times the distance of
// the location the edge enters. With both weights 0 the parent's value drops out and the target
// distance alone remains.
TEST_F(EstimateTest, EstimatesAddUpAlongAPath)
{
    stage.setProperty(keys::EXPRESSION, at(p, 3));
    stage.start();
    // K has distance 1 (its edge into M), I has 4.
    EXPECT_EQ(1 + 1, estimate(ik, 0)) << "a parent at 0 counts as the target distance";
    EXPECT_EQ(10 + 1, estimate(ik, 10));
    EXPECT_EQ(INFINITE_DISTANCE, estimate(km, 10)) << "M is left by no relaxed edge";
    {
        Env cost("VESKAR_DIST_COST", "0");
        Env xcost("VESKAR_DIST_XCOST", "0");
        // The stage takes the weights from the environment when it starts, so each change needs
        // another start to take effect.
        stage.start();
        EXPECT_EQ(1, estimate(ik, 10)) << "only the target distance";
        EXPECT_EQ(INFINITE_DISTANCE, estimate(km, 10)) << "infinite, yet still searched";
    }
    {
        Env cost("VESKAR_DIST_COST", "5");
        Env xcost("VESKAR_DIST_XCOST", "2");
        stage.start();
        // 10 from the parent, 5 for the cost and 2 * 1 for the distance of K make 17.
        EXPECT_EQ(10 + 5 + 2 * 1, estimate(ik, 10));
        // Replaces the 5 set above while the second weight stays 2. The plain sum would be 10 - 1
        // + 2 = 11, but a negative weight saturates instead, which still sorts before infinity.
        Env negative("VESKAR_DIST_COST", "-1");
        stage.start();
        EXPECT_EQ(SATURATED_DISTANCE, estimate(ik, 10));
    }
}

// Each call of estimate returns -1 if the stage refuses the successor, so expecting infinity also
// checks that it was passed on.
TEST_F(EstimateTest, NoSuccessorIsEverDropped)
{
    stage.setProperty(keys::EXPRESSION, at(p, 3));
    stage.start();
    // The analysis sees no way from these to the target: they come last,
    // but they come.
    EXPECT_EQ(INFINITE_DISTANCE, estimate(kl, 0)) << "L does not lead to M";
    // K itself has the finite distance 1, but Z is never reached, so the edge from it is not
    // feasible and gets no distance through K.
    EXPECT_EQ(INFINITE_DISTANCE, estimate(zk, 0)) << "an edge from an unreached location";
    EXPECT_EQ(INFINITE_DISTANCE, estimate(ik, INFINITE_DISTANCE)) << "a parent at infinity";

    // A target of clocks only: every distance infinite, every successor
    // still passes.
    base::Ref<Expression> clocks(le(1, 5));
    // No start follows: setting the expression is enough to replace the distances of a stage that
    // is already running.
    stage.setProperty(keys::EXPRESSION, clocks.get());
    for (Edge* e : {ik, kl, km, zk}) {
        EXPECT_EQ(INFINITE_DISTANCE, estimate(e, 0));
    }
    // Three successors from the first target and four from the second.
    EXPECT_EQ(7u, sink.kept.size());
}

TEST_F(EstimateTest, WithoutATargetOrderOrDistSuccessorsPassUnchanged)
{
    // Gets a system, an expression and a sink like the fixture's stage, but no target order, so it
    // has a target and still must not write estimates.
    DistanceFilter plain;
    plain.setSink(&sink);
    plain.setProperty(keys::SYSTEM, m.system.get());
    plain.setProperty(keys::EXPRESSION, at(p, 3));
    plain.start();
    SymbolicState* s = m.system->initialState();
    // 42 is neither the 2 nor the 43 that an estimating stage could make of this edge, so finding
    // it again proves the value was left alone.
    dist->setValue(s, 42);
    Successor item(s, transition({ik}));
    EXPECT_TRUE(plain.put(&item));
    EXPECT_EQ(42, dist->getValue(sink.kept.back()));
    // An item without a transition passes as it is; the end marker, a
    // transition without edges, is no step and goes no further.
    stage.setProperty(keys::EXPRESSION, at(p, 3));
    stage.start();
    Successor none(m.system->initialState(), nullptr);
    EXPECT_TRUE(stage.put(&none));
    // Counting before and after shows that the marker was held back by the stage itself and not
    // refused by the sink, which still accepts everything at this point.
    const size_t kept = sink.kept.size();
    Successor marker(m.system->initialState(), emptyTransition);
    EXPECT_FALSE(stage.put(&marker));
    EXPECT_EQ(kept, sink.kept.size());
    sink.answer = false;
    Successor refused(m.system->initialState(), transition({ik}));
    EXPECT_FALSE(plain.put(&refused)) << "the sink's answer";
}

// The map of a compiled model.
class DistanceMapTest : public ModelTest {
protected:
    // Compiles the model, finds the variable for the named process and location, and returns the
    // text of the map the stage writes for it as target. An unwritten map comes back as an empty
    // string.
    std::string map(const std::string& model, const std::string& process,
                    const std::string& location)
    {
        compiled = ctest::compile(model);
        compiled.system->prepareProcesses();
        Variable* target = nullptr;
        // Location variables sit among the ordinary ones, which the cast turns into null. Both
        // names are compared because several processes may use the same location name, as A does
        // in the models below.
        for (uint32_t i = 0; i < compiled.system->getVariableCount(); ++i) {
            LocationVariable* l = dynamic_cast<LocationVariable*>(compiled.system->getVariable(i));
            if (l != nullptr && l->getLocation()->name == location &&
                compiled.system->getProcess(uint32_t(l->getProcess()))->name == process) {
                target = l;
            }
        }
        EXPECT_NE(nullptr, target);
        // One file per test: the tests run as parallel processes.
        const std::string path =
            testing::TempDir() + "veskar_distance_map_" +
            testing::UnitTest::GetInstance()->current_test_info()->name() + ".dot";
        // Without this, a map left by an earlier run could be read back and hide that nothing was
        // written.
        std::remove(path.c_str());
        // Must be set before the expression, since setting the expression is what writes the file;
        // the stage is never started here.
        Env env("VESKAR_DIST_MAP", path.c_str());
        DistanceFilter stage;
        stage.setProperty(keys::SYSTEM, compiled.system.get());
        stage.setProperty(keys::EXPRESSION, target);
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // A member rather than a local of map, because the expected text asks the compiled model for
    // layout indices after map has returned.
    ctest::Compiled compiled;
};

TEST_F(DistanceMapTest, ProcessesVariablesAndChannels)
{
    // The brackets in the map give the least and greatest edge distance of a process. In P, B -> L
    // has 1 and A -> B has 1 + 3 = 4. In Q, the receiver on c is one penalty behind the sender, 5,
    // and the writer of v two penalties behind the guard that reads it, 6. R only reads w and
    // writes its own variable, so nothing leads from it to the target.
    const std::string text = map(
        "int v, w;\n"
        "chan c;\n"
        "process P() { state A, B, L; init A;\n"
        "  trans A -> B { guard v > 0; sync c!; }, B -> L { }; }\n"
        "process Q() { state A, B; init A;\n"
        "  trans A -> B { sync c?; assign w = 1; }, B -> A { assign v = 1; }; }\n"
        "process R() { int own; state A; init A; trans A -> A { assign own = w; }; }\n"
        "system P, Q, R;\n",
        "P", "L");
    // Variable numbers are taken from the compiled model and not written out, so the test does not
    // depend on how the variables are laid out.
    EXPECT_EQ(
        "digraph distances {\n"
        "  params[shape=box,label=\"Edge distance       = 3\\nProcess distance   = 1\\n"
        "Process L distance = 0\\nProcess E distance = 0\\nAnalysing clocks   : 0"
        "\\nIrrelevant processes:\\nR.\"];\n"
        "  subgraph cluste_procs {\n"
        "    node [shape=ellipse,style=filled];\n"
        "    proc0[label=\"P\\n(L=3,E=2)\\n[1:4]\"];\n"
        "    proc1[label=\"Q\\n(L=2,E=2)\\n[5:6]\"];\n"
        "  }\n"
        "  subgraph cluste_vars {\n"
        "    node [shape=rectangle,color=blue];\n"
        "    var" + std::to_string(compiled.variable("v")->getLayoutIndex()) + "[label=\"v\"];\n"
        "    var" + std::to_string(compiled.variable("w")->getLayoutIndex()) + "[label=\"w\"];\n"
        "  }\n"
        "  subgraph cluste_chans {\n"
        "    node [shape=diamond,color=red];\n"
        "    chan1[label=\"c\"];\n"
        "  }\n"
        "  edge[style=bold,color=blue,weight=100];\n"
        "    proc0 -> chan1;\n"
        "  edge [style=solid,color=darkgreen,weight=1];\n"
        "    var" + std::to_string(compiled.variable("v")->getLayoutIndex()) + " -> proc0;\n"
        "  edge[style=bold,color=blue,weight=100];\n"
        "    proc1 -> var" + std::to_string(compiled.variable("v")->getLayoutIndex()) + ";\n"
        "    proc1 -> var" + std::to_string(compiled.variable("w")->getLayoutIndex()) + ";\n"
        "  edge [style=solid,color=darkgreen,weight=1];\n"
        "    chan1 -> proc1;\n"
        "}\n",
        text);
}

TEST_F(DistanceMapTest, IrrelevantProcessesThreeToALine)
{
    const std::string text = map(
        "process P() { state A, L; init A; trans A -> L { }; }\n"
        "process Q() { state A; init A; }\n"
        "Q1 = Q(); Q2 = Q(); Q3 = Q(); Q4 = Q();\n"
        "system P, Q1, Q2, Q3, Q4;\n",
        "P", "L");
    // Four irrelevant processes are the fewest that force a break: the comma stays at the end of
    // the full line and the full stop follows the last name. The doubled backslashes match the
    // escape inside the label, while the final one is a real line end.
    EXPECT_NE(std::string::npos, text.find("\\nIrrelevant processes:\\nQ1, Q2, Q3,\\nQ4.\"];\n"))
        << text;
}

TEST_F(DistanceMapTest, AMapThatCannotBeWrittenIsIgnored)
{
    compiled = ctest::compile("process P() { state A; init A; }\nsystem P;\n");
    compiled.system->prepareProcesses();
    Env env("VESKAR_DIST_MAP", "/nonexistent-directory/map.dot");
    DistanceFilter stage;
    stage.setProperty(keys::SYSTEM, compiled.system.get());
    // The constant reads no variable or location; it only serves as an expression whose setting
    // triggers the attempt to write the map.
    base::Ref<Expression> target(new Constant(1));
    EXPECT_NO_THROW(stage.setProperty(keys::EXPRESSION, target.get()));
}

} // namespace
