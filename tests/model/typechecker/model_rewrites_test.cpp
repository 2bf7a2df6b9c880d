// What the check changes in the model: rewritten invariants and cost
// rates, checked initialisers, the three model flags and what functions
// change and read.
#include <string>

#include <gtest/gtest.h>

#include "fixture.h"

using namespace NARV;
using tctest::Report;

namespace {

// Loads small models and inspects what the check leaves in them, beyond the reports themselves.
// The invariant tests go through loadInvariant, which can start from a model prepared in advance,
// and then read the first location of the first template. The other tests load a whole text and
// read the model's flags or the record behind a global symbol. Those records are reached by an
// unchecked cast of the symbol's data, so the name looked up must be of the kind the cast expects.
// They are read while the Loaded value that owns the model is still in scope.
const std::string GLOBALS = "clock x, y;\nclock xs[2];\nint i;\nchan c;\n";

// Does the work of loadText for one location's invariant, but lets the caller supply the model, so
// that variables can be declared before the text is read. Ownership of prepared passes to the
// result, and the caller must not delete it; null keeps the fresh model.
tctest::Loaded loadInvariant(const std::string& invariant, NARV::TimedAutomataSystem* prepared = nullptr)
{
    tctest::Loaded loaded;
    if (prepared != nullptr) {
        // Deletes the empty model that Loaded created for itself and takes over the prepared one.
        loaded.model.reset(prepared);
    }
    loaded.text = GLOBALS + "process P() { state A { " + invariant + " }; init A; }\nsystem P;\n";
    loaded.ok = parseAndCheckXTABuffer(loaded.text.c_str(), loaded.model.get(), true);
    return loaded;
}

// The reference points into the model that loaded owns and must not outlive it. The model needs at
// least one template with one location.
location_t& firstLocation(const tctest::Loaded& loaded)
{
    return loaded.firstTemplate().locations.front();
}

TEST(InvariantRewrite, StrictUpperBoundIsStoredAfterTheConstantOne)
{
    tctest::Loaded loaded = loadInvariant("x < 5");
    ASSERT_TRUE(loaded.ok) << ::testing::PrintToString(loaded.errors());
    expression_t invariant = firstLocation(loaded).invariant;
    // Asserted because the operands are indexed next, which needs a node with two of them.
    ASSERT_EQ(LOGICAL_AND, invariant.getKind());
    EXPECT_EQ(CONSTANT, invariant[0].getKind());
    EXPECT_EQ(1, invariant[0].getValue());
    // An end before the start marks a node that the text does not contain; spanText turns such a
    // span into an empty string.
    EXPECT_EQ(position_t(0, -1), invariant[0].getPosition());
    EXPECT_EQ(LESS, invariant[1].getKind());
    EXPECT_EQ(INVARIANT, invariant.getType().getKind());
    // The made-up constant has no place in the text, so the conjunction takes the position of the
    // written conjunct.
    EXPECT_EQ(invariant[1].getPosition(), invariant.getPosition());
    EXPECT_TRUE(firstLocation(loaded).costRate.empty());
    EXPECT_TRUE(loaded.model->hasStrictInvariants());
    EXPECT_FALSE(loaded.model->hasStopWatches());
}

// In this table the type column follows the last conjunct: with y' == 0 last the whole is
// INVARIANT_WITH_RATE, with x < 5 last it is INVARIANT, although a rate is present. The stop-watch
// flag is set wherever a clock's rate occurs, even inside a disjunction.
TEST(InvariantRewrite, ConjunctsAndRatesInTheOrderMet)
{
    struct Case {
        const char* invariant;
        const char* rewritten;
        Kind type;
        bool strict;
        bool stopWatch;
    } cases[] = {
        {"x <= 5", "1 && x <= 5", INVARIANT, false, false},
        // A conjunction typed invariant as a whole stays one conjunct, and
        // only its own top kind counts for strictness.
        {"x <= 5 && y < 3", "1 && (x <= 5 && y < 3)", INVARIANT, false, false},
        {"x <= 5 && y' == 0", "1 && x <= 5 && y' == 0", INVARIANT_WITH_RATE, false, true},
        {"y' == 0 && x < 5", "1 && y' == 0 && x < 5", INVARIANT, true, true},
        {"i > 0 || x' == 2", "1 && (i > 0 || x' == 2)", INVARIANT_WITH_RATE, false, true},
    };
    for (const Case& c : cases) {
        tctest::Loaded loaded = loadInvariant(c.invariant);
        ASSERT_TRUE(loaded.ok) << c.invariant << ::testing::PrintToString(loaded.errors());
        expression_t invariant = firstLocation(loaded).invariant;
        // The printed parentheses carry the point of the comparison: "1 && (x <= 5 && y < 3)" was
        // kept as one conjunct, while "1 && x <= 5 && y' == 0" was taken apart and joined again
        // from the left.
        EXPECT_EQ(c.rewritten, invariant.toString()) << c.invariant;
        EXPECT_EQ(c.type, invariant.getType().getKind()) << c.invariant;
        EXPECT_EQ(c.strict, loaded.model->hasStrictInvariants()) << c.invariant;
        EXPECT_EQ(c.stopWatch, loaded.model->hasStopWatches()) << c.invariant;
    }
}

// The modelling language has no cost type yet: the cost variable is
// declared by hand before the text is read.
NARV::TimedAutomataSystem* modelWithCost()
{
    // Returned as a raw owning pointer, meant to be handed straight to loadInvariant, which takes
    // it over.
    NARV::TimedAutomataSystem* model = new NARV::TimedAutomataSystem();
    // The name must be in the global frame before parsing, or cost' in the text would have nothing
    // to refer to. The empty expression stands for no initialiser.
    model->addVariable(model->getGlobals(), type_t::createPrimitive(COST), "cost", expression_t());
    return model;
}

TEST(InvariantRewrite, QuantifiedRatesStayOneConjunct)
{
    tctest::Loaded loaded = loadInvariant("forall (k : int[0,1]) xs[k]' == 0");
    ASSERT_TRUE(loaded.ok) << ::testing::PrintToString(loaded.errors());
    expression_t invariant = firstLocation(loaded).invariant;
    ASSERT_EQ(LOGICAL_AND, invariant.getKind());
    // The quantifier is the second operand as a whole, so the rate under it is not pulled out, yet
    // it still sets the type and the stop-watch flag.
    EXPECT_EQ(FORALL, invariant[1].getKind());
    EXPECT_EQ(INVARIANT_WITH_RATE, invariant.getType().getKind());
    EXPECT_TRUE(loaded.model->hasStopWatches());
}

TEST(InvariantRewrite, CostRateIsSplitOff)
{
    tctest::Loaded loaded = loadInvariant("x <= 5 && cost' == 3", modelWithCost());
    ASSERT_TRUE(loaded.ok) << ::testing::PrintToString(loaded.errors());
    EXPECT_EQ("1 && x <= 5", firstLocation(loaded).invariant.toString());
    EXPECT_EQ("3", firstLocation(loaded).costRate.toString());
    // Unlike the rate of a clock, the rate of the cost variable does not count as a stop watch.
    EXPECT_FALSE(loaded.model->hasStopWatches());
}

// Once both rates are split off, no written conjunct is left to lend its position, so the report
// covers the invariant as it stood in the text.
TEST(InvariantRewrite, InvariantOfCostRatesOnlyIsReportedWhereItIsWritten)
{
    tctest::Loaded loaded = loadInvariant("cost' == 3 && cost' == 4", modelWithCost());
    EXPECT_EQ((std::vector<Report>{{"$Only_one_cost_rate_is_allowed", "cost' == 3 && cost' == 4"}}),
              loaded.errors());
}

// The conjuncts are met from left to right: 3 is stored as the rate, x < 5 stays, and 4 replaces
// the 3. The last rate is written as 4 == cost', so both operand orders are covered.
TEST(InvariantRewrite, SecondCostRateIsAnErrorAndTheLastOneStays)
{
    tctest::Loaded loaded = loadInvariant("cost' == 3 && x < 5 && 4 == cost'", modelWithCost());
    // Reported on the rewritten invariant, which spans its last conjunct.
    EXPECT_EQ((std::vector<Report>{{"$Only_one_cost_rate_is_allowed", "x < 5"}}), loaded.errors());
    EXPECT_EQ("4", firstLocation(loaded).costRate.toString());
    EXPECT_EQ("1 && x < 5", firstLocation(loaded).invariant.toString());
    // Recorded whatever the count found.
    EXPECT_TRUE(loaded.model->hasStrictInvariants());
}

// Without the leading "1 &&" the stored expression is seen to be the parsed one: a refused
// invariant is neither replaced nor counted for the strictness flag.
TEST(InvariantRewrite, RejectedInvariantStaysAsBuilt)
{
    tctest::Loaded loaded = loadInvariant("x > 3");
    EXPECT_FALSE(loaded.ok);
    EXPECT_EQ("x > 3", firstLocation(loaded).invariant.toString());
    EXPECT_FALSE(loaded.model->hasStrictInvariants());
}

// The flag needs a strict lower bound on a clock. 3 < x counts like x > 3, and 2 < y is found
// inside a nested conjunction, but i > 3 compares an integer and does not count. The edge written
// -u-> has the same guard as the first row and leaves the flag unset.
TEST(ModelFlags, StrictLowerBoundOnlyOnControllableEdges)
{
    struct Case {
        const char* transition;
        bool flag;
    } cases[] = {
        {"A -> B { guard x > 3; }", true},
        {"A -> B { guard 3 < x; }", true},
        {"A -> B { guard i > 0 && (x >= 1 && 2 < y); }", true},
        {"A -> B { guard x >= 3; }", false},
        {"A -> B { guard i > 3; }", false},
        {"A -u-> B { guard x > 3; }", false},
        {"A -> B { }", false},
    };
    for (const Case& c : cases) {
        tctest::Loaded loaded =
            tctest::loadText(GLOBALS + "process P() { state A, B; init A; trans " + c.transition + "; }\nsystem P;\n");
        ASSERT_TRUE(loaded.ok) << c.transition << ::testing::PrintToString(loaded.errors());
        EXPECT_EQ(c.flag, loaded.model->hasStrictLowerBoundOnControllableEdges()) << c.transition;
    }
}

TEST(ModelFlags, SetEvenWhenTheGuardHasAnotherFault)
{
    tctest::Loaded loaded =
        tctest::loadText(GLOBALS + "process P() { state A, B; init A; trans A -> B { guard x > 3 && i++ > 0; }; }\n"
                                   "system P;\n");
    // The side effect is reported for the guard as a whole, and the strict bound x > 3 beside it
    // still sets the flag.
    EXPECT_EQ((std::vector<Report>{{"$Guard_must_be_side-effect_free", "x > 3 && i++ > 0"}}), loaded.errors());
    EXPECT_TRUE(loaded.model->hasStrictLowerBoundOnControllableEdges());
}

TEST(Initialisers, CheckedListReplacesTheBuiltOne)
{
    tctest::Loaded loaded = tctest::loadDeclarations(
        "int[0,5] iv = {1};\nconst int K = 2;\ntypedef struct { int a; bool b; } R;\nR r = {b: true, a: K};");
    ASSERT_TRUE(loaded.ok) << ::testing::PrintToString(loaded.errors());
    variable_t* iv = static_cast<variable_t*>(loaded.global("iv").getData());
    ASSERT_EQ(LIST, iv->initialiser.getKind());
    // The list takes the declared type, here int[0,5], and not a type derived from its single
    // element.
    EXPECT_TRUE(iv->initialiser.getType() == loaded.global("iv").getType());
    ASSERT_EQ(1u, iv->initialiser.getSize());
    EXPECT_EQ(1, iv->initialiser[0].getValue());

    variable_t* r = static_cast<variable_t*>(loaded.global("r").getData());
    // Slots in field order, whatever order the text gave.
    ASSERT_EQ(2u, r->initialiser.getSize());
    // The slot for a still refers to the constant K; it is not replaced by its value 2.
    EXPECT_TRUE(r->initialiser[0].getSymbol() == loaded.global("K"));
    EXPECT_EQ(BOOL, r->initialiser[1].getType().getKind());
    EXPECT_TRUE(r->initialiser.getType() == loaded.global("r").getType());

    variable_t* k = static_cast<variable_t*>(loaded.global("K").getData());
    EXPECT_EQ(CONSTANT, k->initialiser.getKind());
}

TEST(Initialisers, NotComputableOneIsAnErrorAndNothingIsPrinted)
{
    // Standard error may be a pipe nobody reads: the text goes nowhere.
    ::testing::internal::CaptureStderr();
    tctest::Loaded loaded = tctest::loadDeclarations("int i;\nint k0 = i + 1;");
    // Also ends the capture, which has to happen before another one can begin.
    std::string printed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ((std::vector<Report>{{"$Must_be_computable_at_compile_time", "i + 1"}}), loaded.errors());
    EXPECT_EQ("", printed);
}

TEST(Functions, RecordWhatTheyChangeAndReadOutsideThemselves)
{
    tctest::Loaded loaded = tctest::loadDeclarations(
        "int g1, g2, g3;\n"
        "int h(int p, int &q) { int l = p; g1 = l; q = 2; for (k : int[0,1]) { g3 = k; } return g2; }");
    ASSERT_TRUE(loaded.ok) << ::testing::PrintToString(loaded.errors());
    function_t* h = static_cast<function_t*>(loaded.global("h").getData());
    // The parameters p and q and the locals l and k are left out, even though q is written. The
    // loop's write to g3 counts.
    EXPECT_EQ((std::set<symbol_t>{loaded.global("g1"), loaded.global("g3")}), h->changes);
    // Contains the variables that are written as well: g1 is only assigned in h and still appears
    // beside g2, which is read.
    EXPECT_EQ((std::set<symbol_t>{loaded.global("g1"), loaded.global("g2"), loaded.global("g3")}), h->depends);
}

TEST(Functions, RecordsHoldTheirOwnBodiesAndCallsFollowTheChain)
{
    tctest::Loaded loaded = tctest::loadDeclarations(
        "int g1, g2, g3;\n"
        "void f1(int &r) { g1 = g2; r = 1; }\n"
        "int f2() { f1(g3); return g2; }\n"
        "int f3() { return f2() + f2(); }\n"
        "int f4() { return f3() * f3(); }\n"
        "int f5() { return g1; }");
    ASSERT_TRUE(loaded.ok) << ::testing::PrintToString(loaded.errors());
    // The cast is unchecked, so it may only be given names of functions.
    auto record = [&loaded](const char* name) {
        return static_cast<function_t*>(loaded.global(name).getData());
    };
    symbol_t g1 = loaded.global("g1"), g2 = loaded.global("g2"), g3 = loaded.global("g3");
    symbol_t f1 = loaded.global("f1"), f2 = loaded.global("f2"), f3 = loaded.global("f3");
    symbol_t f4 = loaded.global("f4");
    // What each body does itself; a call names the function and writes
    // what it passes by reference.
    EXPECT_EQ((std::set<symbol_t>{g1}), record("f1")->changes);
    EXPECT_EQ((std::set<symbol_t>{g3}), record("f2")->changes);
    EXPECT_EQ((std::set<symbol_t>{f1, g2, g3}), record("f2")->depends);
    // Empty although f3 reaches writes through f2: this set covers the function's own body, and
    // callsChange covers the calls.
    EXPECT_EQ((std::set<symbol_t>{}), record("f3")->changes);
    EXPECT_EQ((std::set<symbol_t>{f2}), record("f3")->depends);
    EXPECT_EQ((std::set<symbol_t>{f3}), record("f4")->depends);
    // False although f1 assigns g1 itself, as it calls nothing. f2 is true through f1, and f4 is
    // true through f3 and f2.
    EXPECT_FALSE(record("f1")->callsChange);
    EXPECT_TRUE(record("f2")->callsChange);
    EXPECT_TRUE(record("f4")->callsChange);
    EXPECT_FALSE(record("f5")->callsChange);

    // A call reaches every function further on, each once.
    expression_t call = expression_t::createNary(CALL, {expression_t::createIdentifier(f4)});
    std::set<symbol_t> reads, writes;
    call.collectPossibleReads(reads);
    call.collectPossibleWrites(writes);
    // From f4 the walk goes through f3 and f2 to f1. f2 adds g2 and g3 and f1 adds g1; the
    // reference parameter r does not appear.
    EXPECT_EQ((std::set<symbol_t>{f1, f2, f3, f4, g1, g2, g3}), reads);
    // g1 is written in f1, and g3 is written where f2 passes it by reference.
    EXPECT_EQ((std::set<symbol_t>{g1, g3}), writes);
    EXPECT_TRUE(call.changesVariable());
    EXPECT_TRUE(call.hasOwnWrites());
    expression_t pure = expression_t::createNary(CALL, {expression_t::createIdentifier(loaded.global("f5"))});
    EXPECT_FALSE(pure.changesVariable());
    EXPECT_FALSE(pure.hasOwnWrites());
}

TEST(Functions, CallsAreComputableWhenTheBodyReadsOnlyConstants)
{
    // kf() yields 2 + 1 = 3 and is used both as an array size and as an initialiser. In the second
    // model the function reads g, which is not const, and that alone makes the call unusable as an
    // initialiser.
    tctest::Loaded computable =
        tctest::loadDeclarations("const int K = 2;\nint kf() { return K + 1; }\nint arr[kf()];\nint v = kf();");
    EXPECT_TRUE(computable.ok) << ::testing::PrintToString(computable.errors());

    ::testing::internal::CaptureStderr();
    tctest::Loaded variable = tctest::loadDeclarations("int g = 1;\nint vf() { return g; }\nint v = vf();");
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ((std::vector<Report>{{"$Must_be_computable_at_compile_time", "vf()"}}), variable.errors());
}

// n is a const parameter bound to 2 and may size the array a. r refers to the variable i, so it is
// refused as a range bound and is the only report.
TEST(Functions, ParametersOfAConstantInstanceAreCompileTimeValues)
{
    tctest::Loaded loaded = tctest::loadText(
        GLOBALS + "process T(const int n, int &r) { int a[n]; int[0, r] bad; state A; init A; }\n"
                  "T1 = T(2, i);\nsystem T1;\n");
    EXPECT_EQ((std::vector<Report>{{"$Must_be_computable_at_compile_time", "r"}}), loaded.errors());
}

} // namespace
