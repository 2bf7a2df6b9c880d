// The suite's own machinery: reading answers, judging traces and the
// letters expected per representation, on answers written by hand.
#include "engine_output.h"
#include "suite_models.h"
#include "trace_check.h"

#include <gtest/gtest.h>

#include <map>

namespace suite {
namespace {

// The model "OneProcess": P goes from a (x <= 5) to b when x >= 3.
const SuiteModel& oneProcess()
{
    for (const SuiteModel& m : suiteModels()) {
        if (m.name == "OneProcess") return m;
    }
    throw std::logic_error("no model OneProcess");
}

// In order: no messages, verdict 1, no variables, the clocks t(0) and x, then process P of
// template P without bindings and with edge number 0. The last "." closes the list of processes.
const char* const description = "ok\n.\n1\n\n.\nt(0) x \n.\nP\nP\n.\n0 .\n.\n";

// E<> P.b found, with the trace a -> b: x <= 5 delayed, then x >= 3.
const char* const answerWithTrace =
    "ok\nT\n.\n1 0\n"
    "0 \n.\n1 0 10\n.\n.\n\n.\n"
    "1 0 1 \n.\n"
    "1 \n.\n0 1 -6\n.\n.\n\n.\n"
    "\n.\n";

TEST(SuiteOutput, ReadsALoadAndAnAnswerWithItsTrace)
{
    // Four answers stand in one text, so each read must stop exactly where the next answer begins;
    // atEnd() at the end of the test shows that nothing is left over.
    OutputReader out(std::string(description) + answerWithTrace + "ok\nT\nsup:\nx <= 5\n.\n-1 0 \n" +
                     "error\n$Can_only_handle_one_property_at_a_time\n.\n");
    LoadAnswer load = out.readLoad(3);
    ASSERT_TRUE(load.accepted);
    EXPECT_EQ(load.clocks, (std::vector<std::string>{"t(0)", "x"}));
    ASSERT_EQ(load.processes.size(), 1u);
    EXPECT_EQ(load.processes[0].edges, std::vector<int32_t>{0});

    CheckAnswer a = out.readCheck();
    EXPECT_EQ(a.letter, "T");
    ASSERT_TRUE(a.hasTrace);
    EXPECT_EQ(a.trace.length, 1);
    ASSERT_EQ(a.trace.steps.size(), 1u);
    // The leading 1 of "1 0 1 " counts the edges. The pair is process 0 and its edge 0, which is
    // written plus one.
    EXPECT_EQ(a.trace.steps[0].edges, (std::vector<std::pair<int32_t, int32_t>>{{0, 1}}));
    // x >= 3 as a difference is 0 - x <= -3, and the bound is written doubled, just as x <= 5
    // appears as 10.
    EXPECT_EQ(a.trace.steps[0].state.constraints, (std::vector<std::array<int32_t, 3>>{{0, 1, -6}}));

    CheckAnswer sup = out.readCheck();
    // The newline before the closing "." is part of the message.
    EXPECT_EQ(sup.message, "sup:\nx <= 5\n");
    EXPECT_FALSE(sup.hasTrace);
    CheckAnswer refused = out.readCheck();
    EXPECT_TRUE(refused.isError);
    EXPECT_EQ(refused.error, "$Can_only_handle_one_property_at_a_time");
    EXPECT_TRUE(out.atEnd());
}

TEST(SuiteOutput, ReportsAnswersOfTheWrongShape)
{
    // The first text ends before the length line, and the second announces one step but ends after
    // the initial state. The third has a blank after its lengths, and the fourth a transition line
    // that counts 0 edges.
    for (const char* text : {"ok\nT\n.\n", "ok\nT\n.\n1 0\n0 \n.\n.\n\n.\n", "ok\nT\n.\n2 0 \n",
                             "ok\nT\n.\n1 0\n0 \n.\n1 0 10\n.\n.\n\n.\n0 \n.\n"}) {
        OutputReader out(text);
        EXPECT_THROW(out.readCheck(), OutputError) << text;
    }
}

TEST(SuiteTraces, AReplayingTraceHasNoProblems)
{
    const SuiteModel& m = oneProcess();
    LoadAnswer load = OutputReader(description).readLoad(3);
    Trace t = OutputReader(answerWithTrace).readCheck().trace;
    const families::Formula end = families::all({families::at("P", "b")});
    EXPECT_EQ(checkTrace(t, m.model, load, &end), std::vector<std::string>());
    // The goal state's zone reaches beyond 5.
    EXPECT_TRUE(satisfies(t.steps[0].state, families::all({families::clock("x", ">", 5)}), m.model, load));
    // The zone x >= 3 has points beyond 5 but none below 3. It also has points that fail x > 5, so
    // satisfies() asks whether some point of the zone fits, not whether all do.
    EXPECT_FALSE(satisfies(t.steps[0].state, families::all({families::clock("x", "<", 3)}), m.model, load));
}

TEST(SuiteTraces, EveryBrokenReplayIsReported)
{
    const SuiteModel& m = oneProcess();
    LoadAnswer load = OutputReader(description).readLoad(3);
    const Trace good = OutputReader(answerWithTrace).readCheck().trace;
    const families::Formula end = families::all({families::at("P", "b")});
    struct Case {
        const char* what;
        void (*breakIt)(Trace&);
    };
    // Edge entries are written plus one, so 2 names an edge 1 that P lacks. The constraint {1, 0,
    // 2} says x <= 1, which leaves nothing of x >= 3, and clock 2 lies past t(0) and x. The last
    // case sets length to 0 along with removing the step, so that the lengths agree and only the
    // end in P.a is wrong.
    const Case cases[] = {
        {"an edge the process does not have", [](Trace& t) { t.steps[0].edges[0].second = 2; }},
        {"a process the model does not have", [](Trace& t) { t.steps[0].edges[0].first = 1; }},
        {"a step that does not move along its edge", [](Trace& t) { t.steps[0].state.locations[0] = 0; }},
        {"a start outside the initial location", [](Trace& t) { t.initial.locations[0] = 1; }},
        {"an empty zone", [](Trace& t) { t.steps[0].state.constraints.push_back({1, 0, 2}); }},
        {"a clock outside the model", [](Trace& t) { t.initial.constraints.push_back({2, 0, 2}); }},
        {"a value too many", [](Trace& t) { t.initial.values.push_back(0); }},
        {"a length that is not the number of steps", [](Trace& t) { t.length = 2; }},
        {"a loop longer than the trace", [](Trace& t) { t.loop = 2; }},
        {"an end outside the goal", [](Trace& t) { t.steps.clear(); t.length = 0; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one breakage cannot hide behind an earlier one.
        Trace t = good;
        c.breakIt(t);
        EXPECT_FALSE(checkTrace(t, m.model, load, &end).empty()) << c.what;
    }
}

// The verdicts of the one-process model for representations 0 and 1, 2
// and 3, with automatic extrapolation.  A supremum under bit-state hashing
// may be too low, so it is inconclusive.
TEST(SuiteVerdicts, LettersPerRepresentation)
{
    // Under representation 2 a verdict that rests on a state or path being found stays definite,
    // and one that rests on none being found becomes M or N. Representation 3 is the reverse. So
    // "E<> P.b" gives T and then M, while "E<> P.b and x < 3", which nothing reaches, gives N and
    // then F. The supremum is M under both.
    const std::map<std::string, std::array<const char*, 3>> table = {
        {"E<> P.b", {"T", "T", "M"}},
        {"A[] not (P.b)", {"F", "F", "N"}},
        {"E<> P.b and x < 3", {"F", "N", "F"}},
        {"A[] x <= 5", {"F", "F", "N"}},
        {"E<> deadlock", {"T", "T", "M"}},
        {"A[] not deadlock", {"F", "F", "N"}},
        {"A<> P.b", {"T", "M", "T"}},
        {"E[] P.a", {"F", "N", "F"}},
        {"E[] true", {"T", "T", "M"}},
        {"P.a --> P.b", {"T", "M", "T"}},
        {"sup: x", {"T", "M", "M"}},
    };
    const SuiteModel& m = oneProcess();
    // The loop only looks up the model's rows in the table; equal sizes also catch a table entry
    // whose row has gone.
    ASSERT_EQ(m.rows.size(), table.size());
    for (const Row& row : m.rows) {
        auto it = table.find(row.query);
        ASSERT_NE(it, table.end()) << row.query;
        for (int representation = 0; representation <= 3; ++representation) {
            Options o;
            o.representation = representation;
            const Expected e = expect(row, m.traits, o);
            ASSERT_FALSE(e.letters.empty()) << row.query;
            // Representations 0 and 1 both use column 0, 2 uses column 1 and 3 uses column 2. Only
            // the first letter is compared, as expect() may list further accepted ones.
            EXPECT_EQ(e.letters[0], it->second[size_t(std::max(representation - 1, 0))])
                << row.query << " under representation " << representation;
        }
    }
}

TEST(SuiteVerdicts, RefusalsOfInexactExtrapolations)
{
    Options lowerUpper;
    lowerUpper.extrapolation = 4;
    lowerUpper.representation = 2;
    const Row liveness = query("A<> P.b", Kind::Inevitably, true);
    // The refusal comes from the combination: further down the same row and extrapolation under
    // representation 1 get letters instead.
    Expected e = expect(liveness, ModelTraits(), lowerUpper);
    EXPECT_TRUE(e.refused);
    EXPECT_FALSE(e.letterEAccepted);

    Options local;
    local.extrapolation = 3;
    ModelTraits differences;
    differences.clockDifferences = true;
    e = expect(query("E<> P.b", Kind::Eventually, true), differences, local);
    EXPECT_TRUE(e.refused);
    EXPECT_TRUE(e.letterEAccepted);
    // The same model with clock differences is accepted once the extrapolation is 2, so the
    // refusal above is tied to 3 and not to the differences alone.
    local.extrapolation = 2;
    EXPECT_FALSE(expect(query("E<> P.b", Kind::Eventually, true), differences, local).refused);
    // Lower and upper bounds are inexact for liveness: a counterexample is
    // inconclusive and none may be invented.
    lowerUpper.representation = 1;
    e = expect(query("A<> P.b", Kind::Inevitably, false), ModelTraits(), lowerUpper);
    EXPECT_EQ(e.letters, std::vector<std::string>{"N"});
    EXPECT_FALSE(e.traceRequired);
    // Where the property does hold, T is accepted, and N too, since the inexact bounds may turn up
    // a counterexample that is not real.
    e = expect(liveness, ModelTraits(), lowerUpper);
    EXPECT_EQ(e.letters, (std::vector<std::string>{"T", "N"}));
}

} // namespace
} // namespace suite
