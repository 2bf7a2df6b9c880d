// The verifier over models compiled from documents: what its preparation
// keeps or renews, what it registers and publishes, the supremum text, the
// rebuilding of traces and the supremum stage.
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "compiler/program.h"
#include "filters/extrapolation_filters.h"
#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "pipeline/property_bus.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "verifier/job.h"
#include "verifier/model_checker.h"
#include "verifier/property_builder.h"
#include "verifier/liveness_checker.h"
#include "verifier/reachability_filter.h"
#include "verifier/robust_checker.h"
#include "verifier/trace.h"
#include "verifier/trace_generation.h"
#include "verifier/trace_store.h"

#include "model_families.h"

namespace {

// A process P: A (invariant x <= 5) to B when x >= 3, then B to C when
// v < 2 (v := v + 1, back to B).  The clock constraint of the guard may
// be replaced.
std::string document(const std::string& guard = "x &gt;= 3", const std::string& invariantB = "")
{
    return "<nta><declaration>clock x, y; int[0,3] v;</declaration><template><name>P</name>"
           "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 5</label></location>"
           "<location id=\"b\"><name>B</name>" +
           (invariantB.empty() ? std::string()
                               : "<label kind=\"invariant\">" + invariantB + "</label>") +
           "</location><init ref=\"a\"/>"
           "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">" + guard +
           "</label></transition>"
           "<transition><source ref=\"b\"/><target ref=\"b\"/><label kind=\"guard\">v &lt; 2</label>"
           "<label kind=\"assignment\">v = v + 1</label></transition>"
           "</template><system>system P;</system></nta>";
}

struct JobRefused : std::runtime_error {
    explicit JobRefused(const char* m) : std::runtime_error(m) {}
};

class TestJob : public AbstractJob {
public:
    explicit TestJob(const PropertyEntry& e) : AbstractJob(e) {}
    // Refuses at the call numbered stopAt, as the server's budget does.
    void progress() override
    {
        if (++calls == stopAt) {
            throw JobRefused("State budget spent");
        }
    }
    void error(const char* message) override { throw JobRefused(message); }
    int64_t calls = 0;
    int64_t stopAt = 0;
};

class VerifierTest : public ::testing::Test {
protected:
    void load(const std::string& xml, const ServerOptions& o = ServerOptions())
    {
        checker.reset();
        model.reset(new NARV::TimedAutomataSystem());
        ASSERT_GE(parseAndCheckXMLBuffer(xml.c_str(), model.get(), true), 0);
        ASSERT_FALSE(model->hasErrors());
        checker.reset(new ModelChecker(model.get(), o));
        ASSERT_FALSE(model->hasErrors());
    }

    // With queryExtras, a query may carry a state-space query block.
    base::Ref<TestJob> job(const std::string& query, bool queryExtras = false)
    {
        base::Ref<PropertyBuilder> builder = checker->createPropertyBuilder();
        builder->parse(query.c_str(), queryExtras);
        EXPECT_FALSE(model->hasErrors()) << query;
        EXPECT_EQ(builder->getProperties().size(), 1u) << query;
        return base::Ref<TestJob>(new TestJob(builder->getProperties().front()));
    }

    // Checks the query; answers the job.
    base::Ref<TestJob> run(const std::string& query, bool queryExtras = false)
    {
        base::Ref<TestJob> j = job(query, queryExtras);
        checker->check(j.get());
        return j;
    }

    void TearDown() override
    {
        checker.reset();
        model.reset();
    }

    std::unique_ptr<NARV::TimedAutomataSystem> model;
    base::Ref<ModelChecker> checker;
};

ServerOptions withOptions(int32_t representation, bool reuse, int32_t traceCriterion = 0,
                          int32_t extrapolation = 0)
{
    ServerOptions o;
    o.representation = representation;
    o.reuse = reuse ? 1 : 0;
    o.traceKind = traceCriterion == 0 ? 1 : 2;
    o.traceCriterion = traceCriterion;
    o.extrapolation = extrapolation;
    return o;
}

TEST_F(VerifierTest, TheCompilationIsKeptOnlyBetweenChecksUnderEqualConditions)
{
    struct Case {
        ServerOptions options;
        const char* first;
        const char* second;
        bool kept;
    };
    const Case cases[] = {
        // Reachability and safety with the same (no) clock bounds.
        {withOptions(1, true), "E<> P.B", "A[] v < 3", true},
        {withOptions(0, true), "A[] v < 3", "E<> v == 2", true},
        {withOptions(1, false), "E<> P.B", "A[] v < 3", false},
        // Other clock bounds, bit-state hashing, a trace criterion.
        {withOptions(1, true), "E<> P.B", "E<> x > 4", false},
        {withOptions(2, true), "E<> P.B", "A[] v < 3", false},
        {withOptions(1, true, 3), "E<> P.B", "A[] v < 3", false},
        // Another kind, and the deadlock atom (for its check and the next).
        {withOptions(1, true), "A<> P.B", "E<> P.B", false},
        {withOptions(1, true), "E<> deadlock", "E<> P.B", false},
        // Suprema: lower and upper bounds are not allowed for them.
        {withOptions(1, true), "sup: v", "sup: v + 1", true},
        {withOptions(1, true), "E<> P.B", "sup: v", false},
        {withOptions(1, true), "sup: v", "sup: x", false},
    };
    for (const Case& c : cases) {
        load(document(), c.options);
        base::Ref<TestJob> first = run(c.first);
        // Held, so a new system cannot take the old one's address.
        const base::Ref<System> before = checker->getSystem();
        base::Ref<TestJob> second = run(c.second);
        EXPECT_EQ(checker->getSystem().get() == before.get(), c.kept) << c.first << " then " << c.second;
        EXPECT_GE(second->status, STATUS_HOLDS) << c.second;
    }
}

TEST_F(VerifierTest, AReusedStoreAnswersLikeAFreshSearch)
{
    const char* queries[] = {"E<> v == 2", "A[] v < 2", "E<> P.B and v == 1", "A[] not (P.A and v > 0)",
                             "E<> v == 3", "A[] v <= 2"};
    const int32_t expected[] = {STATUS_HOLDS, STATUS_NOT_HOLDS, STATUS_HOLDS, STATUS_HOLDS,
                                STATUS_NOT_HOLDS, STATUS_HOLDS};
    load(document(), withOptions(1, true));
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(run(queries[k])->status, expected[k]) << queries[k];
    }
}

TEST_F(VerifierTest, AFailedSearchIsNotBuiltUpon)
{
    load(document(), withOptions(1, true));
    // v == 2 makes the query divide by zero.
    base::Ref<TestJob> failed = run("E<> 1 / (2 - v) == 7");
    EXPECT_EQ(failed->status, STATUS_ERROR);
    ASSERT_EQ(model->getErrors().size(), 1u);
    EXPECT_EQ(model->getErrors().front().message, "Division by zero");
    model->clearErrors();
    const base::Ref<System> before = checker->getSystem();
    EXPECT_EQ(run("A[] v < 2")->status, STATUS_NOT_HOLDS);
    EXPECT_NE(checker->getSystem().get(), before.get());
}

// Checking one query again and again on a kept compilation leaves nothing
// behind: code, the stack it may need, cells, the model's position marks
// and the records of the kept trace store stay as the first check left
// them.
TEST_F(VerifierTest, RepeatedChecksOnAKeptCompilationLeaveNothingBehind)
{
    const std::string functions =
        "<nta><declaration>clock x; int[0,3] v; int twice(int n) { return 2 * n; }</declaration>"
        "<template><name>P</name><location id=\"a\"><name>A</name></location>"
        "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"b\"/>"
        "<label kind=\"assignment\">v = 1</label></transition></template>"
        "<system>system P;</system></nta>";
    struct Footprint {
        int32_t code;
        uint32_t stack;
        uint32_t cells;
        size_t marks;
        int32_t traceRecords;
        bool operator==(const Footprint& o) const
        {
            return code == o.code && stack == o.stack && cells == o.cells && marks == o.marks &&
                   traceRecords == o.traceRecords;
        }
    };
    // Each query with whether it carries a query block, and a query of the
    // same kind whose expression holds code: the way to the program.
    const struct {
        const char* text;
        bool block;
        const char* probe;
    } queries[] = {
        {"E<> P.B", false, "E<> v + 1 == 9"},
        {"A[] v < 3", false, "E<> v + 1 == 9"},
        {"sup: v", false, "sup: v + 1"},
        {"E<> twice(twice(v)) == 4", false, "E<> v + 1 == 9"},
        {"E<> forall (i : int[0,2]) v != i + 5", false, "E<> v + 1 == 9"},
        {"E<> P.B init int i = 1; trans i = i + 1; resultset i;", true, "E<> v + 1 == 9"},
    };
    for (const auto& query : queries) {
        load(functions, withOptions(1, true));  // with traces
        const base::Ref<TestJob> probe = run(query.probe);
        const auto* code = dynamic_cast<const ProgramExpression*>(probe->getExpression(0).get());
        ASSERT_NE(code, nullptr) << query.probe;
        const base::Ref<Program> program(code->getProgram());
        const base::Ref<System> system = checker->getSystem();
        auto footprint = [&] {
            return Footprint{program->getCodeSize(), program->getStackCapacity(), system->getVariableCount(),
                             model->positions.size(), checker->getTraceStore()->size()};
        };
        auto answered = [&] {
            const int32_t status = run(query.text, query.block)->status;
            return status >= STATUS_HOLDS && status < STATUS_ERROR && checker->getSystem().get() == system.get();
        };
        ASSERT_TRUE(answered()) << query.text;
        const Footprint first = footprint();
        for (int k = 0; k < 50; ++k) {
            ASSERT_TRUE(answered()) << query.text;
            ASSERT_TRUE(footprint() == first) << query.text << ", check " << k + 2;
        }
    }
}

TEST_F(VerifierTest, TheFastestTraceAddsTauAfterTheModelClocks)
{
    load(document(), withOptions(1, false, 1));
    EXPECT_EQ(getTauClock(), 3);  // the reference clock, x and y come first
    EXPECT_EQ(checker->getSystem()->getClockCount(), 4u);
    load(document(), withOptions(1, false, 3));
    EXPECT_EQ(getTauClock(), -1);
    EXPECT_NE(checker->getSystem()->findVariable("#depth"), nullptr);
}

TEST_F(VerifierTest, TheExtrapolationStageFollowsTheOptionModelAndProperty)
{
    enum Stage { NONE, DIFFERENCE, LOCAL, LU };
    struct Case {
        int32_t option;
        bool differences;
        const char* query;
        Stage stage;
    };
    const Case cases[] = {
        {0, false, "E<> P.B", LU},         // lower and upper bounds allowed
        {0, false, "sup: x", LOCAL},       // not for a supremum
        {0, true, "E<> P.B", DIFFERENCE},  // clock differences
        {1, false, "E<> P.B", NONE},
        {2, false, "E<> P.B", DIFFERENCE},
        {3, false, "E<> P.B", LOCAL},
        {4, false, "sup: x", LU},
    };
    for (const Case& c : cases) {
        load(document(c.differences ? "x - y &lt; 2" : "x &gt;= 3"), withOptions(1, false, 0, c.option));
        run(c.query);
        std::unique_ptr<pipeline::Connectable> stage(
            checker->getFilterConfiguration().create(pipeline::names::EXTRAPOLATION_FILTER));
        Stage found = stage == nullptr ? NONE
                      : dynamic_cast<LULocalExtrapolationFilter*>(stage.get()) ? LU
                      : dynamic_cast<LocalExtrapolationFilter*>(stage.get()) ? LOCAL
                      : dynamic_cast<ExtrapolationFilter*>(stage.get()) ? DIFFERENCE
                                                                        : NONE;
        EXPECT_EQ(found, c.stage) << "option " << c.option << ", " << c.query;
    }
}

// A (urgent a0) may leave a0 at any time, unless B's edge b1 -> b2, whose
// guard x < 2 holds while time stands still, pre-empts it: by process
// priority (A < B), or on a channel h above the default (C answers h).  B
// leaves b0 first (committed, or of higher priority), so A never leaves
// a0 while B is at b1.  Separate lower and upper bounds (no lower bound
// of x) would widen x at b1 to every value, x >= 2 among them.
std::string preemptingDocument(bool channel)
{
    auto loc = [](const char* id, const char* kind = nullptr) {
        return std::string("<location id=\"") + id + "\"><name>" + id + "</name>" +
               (kind ? std::string("<") + kind + "/>" : std::string()) + "</location>";
    };
    auto edge = [](const char* from, const char* to, const char* labels = "") {
        return std::string("<transition><source ref=\"") + from + "\"/><target ref=\"" + to + "\"/>" + labels +
               "</transition>";
    };
    return std::string("<nta><declaration>clock x; chan h;") + (channel ? " chan priority default &lt; h;" : "") +
           "</declaration>"
           "<template><name>A</name>" + loc("a0", "urgent") + loc("a1") + "<init ref=\"a0\"/>" + edge("a0", "a1") +
           "</template><template><name>B</name>" + loc("b0", channel ? "committed" : nullptr) + loc("b1") +
           loc("b2") + "<init ref=\"b0\"/>" + edge("b0", "b1") +
           edge("b1", "b2",
                channel ? "<label kind=\"guard\">x &lt; 2</label><label kind=\"synchronisation\">h!</label>"
                        : "<label kind=\"guard\">x &lt; 2</label>") +
           "</template><template><name>C</name>" + loc("c0") + loc("c1") + "<init ref=\"c0\"/>" +
           edge("c0", "c1", "<label kind=\"synchronisation\">h?</label>") + "</template><system>" +
           (channel ? "system A, B, C;" : "system A &lt; B, C;") + "</system></nta>";
}

TEST_F(VerifierTest, UnderPrioritiesTheLowerBoundsKeepTheUpperBoundsOfPreemptingGuards)
{
    struct Case {
        bool channel;
        int32_t extrapolation;
        const char* query;
        int32_t status;
    };
    const Case cases[] = {
        {false, 0, "E<> A.a1 && B.b1", STATUS_NOT_HOLDS},
        {false, 0, "E<> A.a1 && B.b2", STATUS_HOLDS},
        {false, 3, "E<> A.a1 && B.b1", STATUS_NOT_HOLDS},
        {false, 4, "E<> A.a1 && B.b1", STATUS_NOT_HOLDS},
        {true, 0, "E<> A.a1 && B.b1", STATUS_NOT_HOLDS},
        {true, 0, "A[] A.a0 || !B.b1", STATUS_HOLDS},
        {true, 0, "E<> A.a1 && C.c1", STATUS_HOLDS},
        {true, 4, "A[] A.a0 || !B.b1", STATUS_HOLDS},
    };
    for (const Case& c : cases) {
        ServerOptions o;
        o.extrapolation = c.extrapolation;
        load(preemptingDocument(c.channel), o);
        EXPECT_EQ(run(c.query)->status, c.status)
            << (c.channel ? "channel" : "process") << " priorities, extrapolation " << c.extrapolation << ", "
            << c.query;
    }
}

// One process P over clocks x, y and int[0,1] v: the declarations and the
// template body (locations, init, transitions) are given.
std::string robustDocument(const std::string& body)
{
    return "<nta><declaration>clock x, y; int[0,1] v;</declaration><template><name>P</name>" + body +
           "</template><system>system P;</system></nta>";
}

// A (x <= 1) -> B when x >= 1, x := 0; B (y <= 1) -> A when y >= 1,
// y := 0; B -> C when x > 0.  Exactly, B is left at x = 0; a small drift
// lets the cycle reach any x in [0, 1] there.
const std::string driftBody =
    "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 1</label></location>"
    "<location id=\"b\"><name>B</name><label kind=\"invariant\">y &lt;= 1</label></location>"
    "<location id=\"c\"><name>C</name></location><init ref=\"a\"/>"
    "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= 1</label>"
    "<label kind=\"assignment\">x = 0</label></transition>"
    "<transition><source ref=\"b\"/><target ref=\"a\"/><label kind=\"guard\">y &gt;= 1</label>"
    "<label kind=\"assignment\">y = 0</label></transition>"
    "<transition><source ref=\"b\"/><target ref=\"c\"/><label kind=\"guard\">x &gt; 0</label>"
    "</transition>";

TEST_F(VerifierTest, RobustVerdicts)
{
    // A (x <= 1) -> B (x <= 1) -> A, each after one time unit and x := 0,
    // v counting up and down again: no drift accumulates (x is reset), and
    // C (x > 2 in B) stays out of reach.  The updates of a step of the
    // cycle are those of its source: replayed on the state they lead into
    // they would leave v's range.
    const std::string counterBody =
        "<location id=\"a\"><name>A</name><label kind=\"invariant\">x &lt;= 1</label></location>"
        "<location id=\"b\"><name>B</name><label kind=\"invariant\">x &lt;= 1</label></location>"
        "<location id=\"c\"><name>C</name></location><init ref=\"a\"/>"
        "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &gt;= 1</label>"
        "<label kind=\"assignment\">v = v + 1, x = 0</label></transition>"
        "<transition><source ref=\"b\"/><target ref=\"a\"/><label kind=\"guard\">x &gt;= 1</label>"
        "<label kind=\"assignment\">v = v - 1, x = 0</label></transition>"
        "<transition><source ref=\"b\"/><target ref=\"c\"/><label kind=\"guard\">x &gt; 2</label>"
        "</transition>";
    // A waits for ever with x = y; drift lets the two clocks part once both
    // are beyond every bound.
    const std::string apartBody =
        "<location id=\"a\"><name>A</name></location><location id=\"c\"><name>C</name></location>"
        "<init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"c\"/>"
        "<label kind=\"guard\">x &gt;= 3 &amp;&amp; y &gt;= 3 &amp;&amp; x - y &gt; 1</label></transition>";
    const struct Case {
        const std::string* body;  // null: document()
        const char* query;
        int32_t status;
    } cases[] = {
        {&driftBody, "E<> P.C", STATUS_NOT_HOLDS},
        {&driftBody, "E<>* P.C", STATUS_HOLDS},
        {&driftBody, "A[]* not P.C", STATUS_NOT_HOLDS},
        {&driftBody, "A[]* P.A or P.B", STATUS_NOT_HOLDS},
        {&driftBody, "E<>* P.B and y < 1", STATUS_HOLDS},
        {&counterBody, "E<>* P.C", STATUS_NOT_HOLDS},
        {&counterBody, "A[]* not P.C", STATUS_HOLDS},
        {&counterBody, "E<>* P.B and v == 1", STATUS_HOLDS},
        {&apartBody, "E<> P.C", STATUS_NOT_HOLDS},
        {&apartBody, "E<>* P.C", STATUS_HOLDS},
        {nullptr, "E<>* P.B", STATUS_HOLDS},
        {nullptr, "A[]* v < 3", STATUS_HOLDS},
        {nullptr, "E<>* v == 3", STATUS_NOT_HOLDS},
    };
    for (const Case& c : cases) {
        load(c.body != nullptr ? robustDocument(*c.body) : document());
        EXPECT_EQ(run(c.query)->status, c.status) << c.query;
    }
}

// On the families the depth-first search runs along paths of hundreds of
// states, and the cycles it closes reach far down them: the cycle analysis
// then takes the shortcuts that spare it most of a long cycle (a window
// that proves a backward sweep empties, and the rest of a first sweep that
// cannot change a zone), and the entries give again what they computed
// for earlier cycles.  Under shortest traces the search explores states
// again along shorter paths, each visit with entries of its own.  The
// sanitizer build also runs the whole analysis and holds each shortcut,
// and each result given again, to it.
TEST_F(VerifierTest, RobustChecksAlongLongCycles)
{
    const struct Case {
        const char* family;
        int n;
        bool shortest;
        int32_t status;
    } cases[] = {
        {"csmacd", 4, false, STATUS_HOLDS},
        {"fischer", 5, false, STATUS_HOLDS},
        {"train-gate", 4, false, STATUS_HOLDS},
        {"fischer-unsafe", 4, false, STATUS_NOT_HOLDS},
        {"csmacd", 3, true, STATUS_HOLDS},
        {"fischer", 4, true, STATUS_HOLDS},
        {"fischer-unsafe", 4, true, STATUS_NOT_HOLDS},
    };
    for (const Case& c : cases) {
        const families::Instance instance = families::family(c.family, c.n);
        ServerOptions options;
        if (c.shortest) {
            options.traceKind = 2;
            options.traceCriterion = CRITERION_SHORTEST;
        }
        load(instance.model.xml(), options);
        EXPECT_EQ(run(instance.safetyQuery())->status, c.status) << c.family;
        EXPECT_EQ(run(instance.robustQuery())->status, c.status) << c.family;
    }
}

// With progress asked for, the reachability search calls the job's hook
// for each state it explores: the server writes its periodic lines and
// keeps its state budget there.  A hook that throws ends the search with
// its exception, and the next check answers as before.  The robust search
// has no progress stage and never calls it.
TEST_F(VerifierTest, OnlyTheReachabilitySearchCallsTheProgressHook)
{
    const struct Case {
        const char* query;
        int32_t status;
        bool reports;
    } cases[] = {
        {"E<> v == 3", STATUS_NOT_HOLDS, true},
        {"A[] v < 3", STATUS_HOLDS, true},
        {"E<>* v == 3", STATUS_NOT_HOLDS, false},
        {"A[]* v < 3", STATUS_HOLDS, false},
    };
    for (const Case& c : cases) {
        ServerOptions options;
        load(document(), options);
        EXPECT_EQ(run(c.query)->calls, 0) << c.query;

        options.progress = 1;
        load(document(), options);
        const base::Ref<TestJob> counted = run(c.query);
        EXPECT_EQ(counted->status, c.status) << c.query;
        if (!c.reports) {
            EXPECT_EQ(counted->calls, 0) << c.query;
            continue;
        }
        EXPECT_GE(counted->calls, 4) << c.query;

        const base::Ref<TestJob> stopped = job(c.query);
        stopped->stopAt = 2;
        EXPECT_THROW(checker->check(stopped.get()), JobRefused) << c.query;
        EXPECT_EQ(stopped->calls, 2) << c.query;
        const base::Ref<TestJob> again = run(c.query);
        EXPECT_EQ(again->status, c.status) << c.query;
        EXPECT_EQ(again->calls, counted->calls) << c.query;
    }
}

// A clock conjunct before the deadlock atom cuts the zone; whether a
// valuation of the cut is deadlocked still depends on where its delays
// lead.  In A, x <= 5, the edge to B waits for x >= 3; from B (no
// invariant) the loop runs while v < 2, and then B deadlocks.  The order
// of the conjuncts must not matter.
TEST_F(VerifierTest, TheDeadlockAtomLooksBeyondAClockConjunct)
{
    const struct Case {
        const char* query;
        int32_t status;
    } cases[] = {
        {"E<> P.A && x <= 1 && deadlock", STATUS_NOT_HOLDS},
        {"E<> deadlock && P.A && x <= 1", STATUS_NOT_HOLDS},
        {"E<> P.A && x <= 1 && !deadlock", STATUS_HOLDS},
        {"A[] (P.A && x <= 1) imply !deadlock", STATUS_HOLDS},
        {"E<> P.B && v == 2 && x <= 4 && deadlock", STATUS_HOLDS},
        {"E<> P.B && v < 2 && x >= 4 && deadlock", STATUS_NOT_HOLDS},
        {"A[] not deadlock", STATUS_NOT_HOLDS},
    };
    for (int32_t representation = 0; representation <= 1; ++representation) {
        load(document(), withOptions(representation, false));
        for (const Case& c : cases) EXPECT_EQ(run(c.query)->status, c.status) << c.query;
    }
}

// In A the clock x stands still at 0 while y runs, with no invariant: a
// run that stays in A for ever lets time diverge although x stays
// bounded.  The edge to B stays enabled (x <= 4), so A is no dead end.
TEST_F(VerifierTest, AStoppedClockLetsTimeDivergeInLiveness)
{
    load("<nta><declaration>clock x, y;</declaration><template><name>P</name>"
         "<location id=\"a\"><name>A</name><label kind=\"invariant\">x' == 0</label></location>"
         "<location id=\"b\"><name>B</name></location><init ref=\"a\"/>"
         "<transition><source ref=\"a\"/><target ref=\"b\"/><label kind=\"guard\">x &lt;= 4</label>"
         "</transition></template><system>system P;</system></nta>");
    EXPECT_EQ(run("E[] P.A")->status, STATUS_MAYBE_HOLDS);
    EXPECT_EQ(run("A<> P.B")->status, STATUS_MAYBE_NOT_HOLDS);
}

// A robust goal that the model reaches without drift has a trace that
// replays; one that only drift reaches has a trace that cannot.
TEST_F(VerifierTest, RobustTraces)
{
    load(robustDocument(driftBody), withOptions(1, false));
    const struct Case {
        const char* query;
        bool replays;
    } cases[] = {{"E<>* P.B", true}, {"E<>* P.C", false}, {"A[]* not P.C", false}};
    for (const Case& c : cases) {
        base::Ref<TestJob> j = run(c.query);
        ASSERT_TRUE(j->trace) << c.query;
        EXPECT_FALSE(j->loopTrace && j->loopTrace->length() > 0) << c.query;
        SymbolicState* initial = checker->getSystem()->initialState();
        base::Ref<Path> last = checker->generateTrace(initial, *j->trace, j->getExpression(0).get());
        initial->release();
        EXPECT_EQ(bool(last), c.replays) << c.query;
    }
}

TEST_F(VerifierTest, SupremumTexts)
{
    struct Case {
        const char* invariantB;
        const char* query;
        const char* message;
    };
    const Case cases[] = {
        {"", "sup: x", "sup:\nx -> inf\n"},
        {"x &lt;= 7", "sup: x, v", "sup:\nx <= 7\nv <= 2\n"},
        {"x &lt; 7", "sup: x", "sup:\nx < 7\n"},
        {"x &lt; 7", "sup: v + 1", "sup:\nv + 1 <= 3\n"},
    };
    for (const Case& c : cases) {
        load(document("x &gt;= 3", c.invariantB));
        base::Ref<TestJob> j = run(c.query);
        EXPECT_EQ(j->status, STATUS_HOLDS) << c.query;
        EXPECT_EQ(checker->getMessage(), c.message) << c.query;
    }
    // Under bit-state hashing the maximum may be an under-estimate.
    load(document("x &gt;= 3", "x &lt;= 7"), withOptions(2, false));
    EXPECT_EQ(run("sup: x")->status, STATUS_MAYBE_HOLDS);
}

// Runs f with standard output going to a file; answers what was written.
template <class F>
std::string capturedStdout(F f)
{
    fflush(stdout);
    FILE* file = tmpfile();
    int saved = dup(fileno(stdout));
    dup2(fileno(file), fileno(stdout));
    f();
    fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::string text;
    rewind(file);
    for (int c; (c = fgetc(file)) != EOF;) {
        text += char(c);
    }
    fclose(file);
    return text;
}

TEST_F(VerifierTest, TracesThatCannotBeRebuiltGiveNoPathAndWriteNothing)
{
    load(document(), withOptions(1, false));
    base::Ref<TestJob> j = run("E<> v == 2");
    ASSERT_EQ(j->status, STATUS_HOLDS);
    ASSERT_TRUE(j->trace);
    base::Ref<System> system = checker->getSystem();

    // The goal's trace: A, B, B, B.
    SymbolicState* initial = system->initialState();
    base::Ref<Path> last = checker->generateTrace(initial, *j->trace, j->getExpression(0).get());
    ASSERT_TRUE(last);
    Path* first = Path::first(last.get());
    int steps = 0;
    for (Path* p = first; p != last.get(); p = p->next) {
        ++steps;
    }
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(first->transition, emptyTransition);

    // An end expression no candidate satisfies.
    base::Ref<Expression> never(new Constant(0));
    std::string written = capturedStdout([&] {
        EXPECT_FALSE(checker->generateTrace(initial, *j->trace, never.get()));
    });
    EXPECT_EQ(written, "");

    // No transition: the delayed initial state.
    base::Ref<MTSTrace> empty(new MTSTrace());
    base::Ref<Path> only = checker->generateTrace(initial, *empty, nullptr);
    ASSERT_TRUE(only);
    EXPECT_EQ(Path::first(only.get()), only.get());
    EXPECT_FALSE(only->prev);
    initial->release();
    // Steps hold states of their System.
    last.reset();
    only.reset();

    // A transition whose clock guard no candidate satisfies (x >= 7 while
    // A keeps x <= 5).
    load(document("x &gt;= 7"), withOptions(1, false));
    system = checker->getSystem();
    base::Ref<MTSTrace> wrong(new MTSTrace());
    Edge* enter[2] = {system->getProcess(0)->getEdges()[0].get(), nullptr};
    wrong->prepend(internTransition(enter));
    wrong->rewind();
    initial = system->initialState();
    written = capturedStdout([&] {
        EXPECT_FALSE(checker->generateTrace(initial, *wrong, nullptr));
    });
    EXPECT_EQ(written, "");
    initial->release();
}

// The registry's delay stage, whose first result in location B (number 1)
// of process 0 it then hands on as the DBMs that `pieces` makes of that
// zone, in their order: a delay under priorities or urgency can hand on a
// union of DBMs, and the replay must follow every one.
class SplittingDelay : public pipeline::CompoundFilter<Successor, Successor> {
public:
    static constexpr const char* INNER = "delay-filter-unsplit";
    static std::function<dbm::fed_t(const dbm::dbm_t&)>& pieces()
    {
        static std::function<dbm::fed_t(const dbm::dbm_t&)> f;
        return f;
    }
    static int& splits()
    {
        static int n = 0;
        return n;
    }
    static pipeline::Connectable* create(FilterConfiguration* registry)
    {
        return new SplittingDelay(registry);
    }
    explicit SplittingDelay(FilterConfiguration* registry) : after(Split{this})
    {
        registry->createAs(INNER, inner);
        members.add(inner);
        inner->setSink(&after);
    }
    bool put(Successor* item) override { return inner->put(item); }

private:
    struct Split {
        SplittingDelay* self;
        bool operator()(Successor* item) const
        {
            SymbolicState* s = item->state;
            if (s->getLocation(0).number == 1 && splits()++ == 0) {
                EXPECT_EQ(s->zone.size(), 1u);
                s->zone = pieces()(s->zone.first()->dbm);
            }
            return self->sink->put(item);
        }
    };
    pipeline::Filter<Successor, Successor>* inner = nullptr;
    pipeline::FunctionToSinkAdapter<Split, Successor> after;
};

// x < bound, narrowing the state it is evaluated on.
class XBelow : public TrivialExpression {
public:
    explicit XBelow(int32_t bound) : bound(bound) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override
    {
        const dbm::ClockConstraint c{1, 0, dbm::rawBound(bound, true)};
        return state->constrain(&c, 1) ? 1 : 0;
    }
    int32_t bound;
};

// d narrowed to lo <= x <= hi (hi < 0: no upper bound).
dbm::dbm_t narrowed(dbm::dbm_t d, int32_t lo, int32_t hi)
{
    d.constrain(0, 1, dbm::rawBound(-lo, false));
    if (hi >= 0) {
        d.constrain(1, 0, dbm::rawBound(hi, false));
    }
    return d;
}

// Whether the step's zone holds x = y = value.
bool holds(const Path& p, double value)
{
    const double point[3] = {0, value, value};
    return p.state->zone.containsReal(point, 3);
}

// A successor whose zone the delay splits gives one candidate per DBM;
// candidates included in others go, unrelated ones are all expanded.
TEST_F(VerifierTest, ReplayedStepsFollowEveryDbmOfASplitZone)
{
    load(document(), withOptions(1, false));
    base::Ref<System> system = checker->getSystem();
    FilterConfiguration& registry = checker->getFilterConfiguration();
    registry.alias(SplittingDelay::INNER, pipeline::names::DELAY_FILTER);
    registry.add(pipeline::names::DELAY_FILTER, &SplittingDelay::create);
    Edge* enter[2] = {system->getProcess(0)->getEdges()[0].get(), nullptr};
    Edge* loop[2] = {system->getProcess(0)->getEdges()[1].get(), nullptr};
    // In B the zone is x = y >= 3.  A DBM joined to a federation comes
    // first in it, and the replay lists the candidate of a zone's first
    // DBM last.
    auto unrelated = [](const dbm::dbm_t& z) {
        dbm::fed_t f(narrowed(z, 0, 6));
        f.unionWithDbm(narrowed(z, 5, -1));
        return f;  // x >= 5, x <= 6
    };
    // Unrelated as made, then x >= 3 and x >= 5 once time passes.
    // The replay lists the smaller first when it is the federation's last.
    auto nested = [](bool smallerFirst) {
        return [smallerFirst](const dbm::dbm_t& z) {
            dbm::fed_t f(narrowed(z, smallerFirst ? 5 : 0, smallerFirst ? -1 : 4));
            f.unionWithDbm(narrowed(z, smallerFirst ? 0 : 5, smallerFirst ? 4 : -1));
            f.up();
            return f;
        };
    };
    struct Case {
        const char* name;
        std::function<dbm::fed_t(const dbm::dbm_t&)> pieces;
        bool loopToo;  // the trace goes on with B's loop
        // Of the last step's candidates, in order: does each hold x = 5.5,
        // and x = 3.5.
        std::vector<std::pair<bool, bool>> holding;
    };
    const Case cases[] = {
        {"unrelated", unrelated, false, {{true, true}, {true, false}}},
        // After the loop the candidate of x <= 6 has grown to x >= 3 and
        // includes the other, which goes.
        {"unrelated, then the loop", unrelated, true, {{true, true}}},
        // Whichever comes first, the included candidate goes.
        {"nested, smaller candidate first", nested(true), false, {{true, true}}},
        {"nested, larger candidate first", nested(false), false, {{true, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplittingDelay::pieces() = c.pieces;
        SplittingDelay::splits() = 0;
        base::Ref<MTSTrace> trace(new MTSTrace());
        if (c.loopToo) {
            trace->prepend(internTransition(loop));
        }
        trace->prepend(internTransition(enter));
        trace->rewind();
        SymbolicState* initial = system->initialState();
        PathList candidates;
        replayTrace(registry, initial, *trace, candidates);
        // The delay ran in B for the step into it and for each candidate
        // the loop started from.
        EXPECT_EQ(SplittingDelay::splits(), c.loopToo ? 3 : 1);
        ASSERT_EQ(candidates.size(), c.holding.size());
        size_t k = 0;
        for (const base::Ref<Path>& p : candidates) {
            ASSERT_EQ(p->state->zone.size(), 1u);
            EXPECT_EQ(holds(*p, 5.5), c.holding[k].first) << k;
            EXPECT_EQ(holds(*p, 3.5), c.holding[k].second) << k;
            ++k;
        }
        if (c.loopToo) {
            // The survivor came from the DBM x <= 6.
            EXPECT_FALSE(holds(*candidates.front()->prev, 6.5));
        }

        // The end expression picks the first candidate that meets it;
        // without one the first candidate is the end.
        SplittingDelay::splits() = 0;
        base::Ref<Path> first = checker->generateTrace(initial, *trace, nullptr);
        ASSERT_TRUE(first);
        EXPECT_EQ(holds(*first, 5.5), c.holding[0].first);
        EXPECT_EQ(holds(*first, 3.5), c.holding[0].second);
        SplittingDelay::splits() = 0;
        base::Ref<Expression> early(new XBelow(4));
        base::Ref<Path> chosen = checker->generateTrace(initial, *trace, early.get());
        ASSERT_TRUE(chosen);
        EXPECT_TRUE(holds(*chosen, 3.5));
        initial->release();
    }
}

TEST_F(VerifierTest, ALongChainOfStepsIsFreedWithoutDeepRecursion)
{
    load(document());
    base::Ref<System> system = checker->getSystem();
    base::Ref<Path> last;
    for (int k = 0; k < 200000; ++k) {
        base::Ref<Path> next(new Path(last.get(), emptyTransition, system->initialState()));
        last = next;
    }
    EXPECT_EQ(Path::first(last.get())->prev.get(), nullptr);
    last.reset();
}

// An expression whose values on successive evaluations are given.
class Scripted : public TrivialExpression {
public:
    explicit Scripted(std::vector<int32_t> values) : values(std::move(values)) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState*) override { return values.at(next++); }
    std::vector<int32_t> values;
    size_t next = 0;
};

// Counts the items that reach it and gives their states back.
class Counter : public pipeline::Sink<Successor> {
public:
    bool put(Successor* item) override
    {
        ++count;
        item->state->release();
        return true;
    }
    int count = 0;
};

TEST_F(VerifierTest, TheSupremumStagePassesAStateOnceEveryMaximumReachedItsTarget)
{
    load(document());
    base::Ref<System> system = checker->getSystem();
    base::Ref<TestJob> j = job("sup: v, x");
    j->clearExpressions();
    j->addExpression(NARV::expression_t(), base::Ref<Expression>(new Scripted({3, 5, 6})));
    j->addExpression(NARV::expression_t(), base::Ref<Expression>(new Scripted({7, 2, 1})));
    SupBound bounds[2] = {{0, 5}, {1, 7}};
    ReachabilitySup sup;
    Counter sink;
    sup.setSink(&sink);
    sup.setProperty(pipeline::keys::JOB, static_cast<StageJob*>(j.get()));
    sup.setProperty(pipeline::keys::SUP_FEEDBACK, bounds);

    Successor item(system->initialState(), emptyTransition);
    EXPECT_FALSE(sup.put(&item));  // (3, 7): 3 is below its target
    EXPECT_EQ(bounds[0].maximum, 3);
    EXPECT_EQ(bounds[1].maximum, 7);
    item.state = system->initialState();
    EXPECT_TRUE(sup.put(&item));  // (5, 2): both maxima at their targets
    EXPECT_EQ(sink.count, 1);
    item.state = system->initialState();
    sup.put(&item);  // (6, 1): a maximum beyond its target passes nothing
    EXPECT_EQ(bounds[0].maximum, 6);
    EXPECT_EQ(sink.count, 1);

    // Without expressions every state passes.
    j->clearExpressions();
    item.state = system->initialState();
    EXPECT_TRUE(sup.put(&item));
    EXPECT_EQ(sink.count, 2);
}

} // namespace

// A chain that cannot run without a stage says which one at its start,
// whether the registry lacks the name or gives a stage of another type.
TEST_F(VerifierTest, AMissingRequiredStageIsNamedAtStart)
{
    namespace names = pipeline::names;
    struct Case {
        const char* chain;
        const char* stage;
    };
    const Case cases[] = {
        {names::REACHABILITY_FILTER, names::TRANSITION_FILTER},
        {names::REACHABILITY_FILTER, names::DELAY_FILTER},
        {names::REACHABILITY_FILTER, names::PASSED_WAITING_LIST},
        {"liveness", names::PASSED_LIST},
        {"liveness", names::SUCCESSOR_FILTER},
        {"liveness", names::TRANSITION_FILTER},
        {"robust", names::PASSED_LIST},
        {"robust", names::SUCCESSOR_FILTER},
        {"robust", names::TRANSITION_FILTER},
        {"robust", names::DELAY_FILTER},
    };
    for (const Case& c : cases) {
        for (bool wrongType : {false, true}) {
            load(document());
            FilterConfiguration& registry = checker->getFilterConfiguration();
            if (wrongType) {
                // A stage that is not of the kind the chain asks for.
                registry.alias(c.stage, c.stage == names::TRANSITION_FILTER ? names::DELAY_FILTER
                                                                            : names::TRANSITION_FILTER);
            } else {
                registry.remove(c.stage);
            }
            std::string message;
            try {
                std::unique_ptr<pipeline::Connectable> chain;
                if (c.chain == names::REACHABILITY_FILTER) {
                    chain.reset(registry.create(c.chain));
                } else if (std::string(c.chain) == "liveness") {
                    chain.reset(createLivenessChecker(&registry));
                } else {
                    chain.reset(createRobustReachabilityChecker(&registry));
                }
                chain->start();
            } catch (const Bug& e) {
                message = e.what();
            }
            EXPECT_NE(message.find(std::string("\"") + c.stage + "\""), std::string::npos)
                << c.chain << " without " << c.stage << (wrongType ? " (wrong type)" : "") << ": "
                << message;
        }
    }
}
