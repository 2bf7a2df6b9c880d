// The query builder: entries with their lines, numbers and kinds, the
// refusals by priorities and the deadlock atom, the rule that no property
// is added once an error is recorded, and the state-space query blocks with
// their jobs.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../compiler/model_fixture.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "compiler/symbol.h"
#include "model/exceptions.h"
#include "runtime/channels.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "verifier/property_builder.h"
#include "verifier/ssql_job.h"

namespace {

// Edge A -> B can fire while x is between 3 and 5: the guard needs x >= 3 and the invariant of A
// ends the stay at 5. No edge assigns v, so v == 0 holds throughout. The tests below rely on the
// names x, v, P.A and P.B.
const char* const MODEL =
    "clock x;\n"
    "int v;\n"
    "process P() { state A { x <= 5 }, B; init A; trans A -> B { guard x >= 3; }; }\n"
    "system P;\n";

// Keeps the names x, v, P.A and P.B of MODEL, so that one table of formulas parses over both
// models and a different outcome comes from the priorities alone.
const char* const PRIORITY_MODEL =
    "chan a, b;\n"
    "chan priority a < b;\n"
    "clock x;\n"
    "int v;\n"
    "process P() { state A, B; init A; trans A -> B { sync a!; }; }\n"
    "process Q() { state A; init A; trans A -> A { sync a?; }; }\n"
    "system P, Q;\n";

// PRIORITY_MODEL's network with its priorities given in other ways.
std::string withPriorities(const std::string& channelPriorities, const std::string& systemLine)
{
    // The priority line follows the channel declaration because it names a and b. Both arguments
    // bring their own semicolon and line end; an empty channelPriorities leaves a model without
    // channel priorities.
    return "chan a, b;\n" + channelPriorities +
           "clock x;\n"
           "int v;\n"
           "process P() { state A, B; init A; trans A -> B { sync a!; }; }\n"
           "process Q() { state A; init A; trans A -> A { sync a?; }; }\n" +
           systemLine;
}

// The members are public because expectRefusals, a free function, works on the fixture through a
// reference.
class PropertyBuilderTest : public ::testing::Test {
public:
    void load(const char* text)
    {
        // The builder is constructed from a raw pointer to this model's system, so a new model
        // needs a new builder; the old one would still point to the system just replaced.
        model = ctest::load(text);
        builder.reset(new PropertyBuilder(model->system.get()));
    }

    // The returned reference is to the builder's own list, which the next parse starts afresh.
    // Read the entries before parsing again, and do not keep the reference across a load.
    std::vector<PropertyEntry>& parse(const std::string& query, bool queryExtras = false)
    {
        // An error left from the parse before would keep every property of this one out of the
        // list, so a test that parses several texts must start each without errors.
        model->system->clearErrors();
        builder->parse(query.c_str(), queryExtras);
        return builder->getProperties();
    }

    std::vector<std::string> errors() const
    {
        // Only the messages are copied, so a test can compare the whole list at once; a second,
        // unexpected error then fails the comparison too.
        std::vector<std::string> out;
        for (const NARV::error_t& e : model->system->getErrors()) {
            out.push_back(e.message);
        }
        return out;
    }

    // Declared before the builder: members are destroyed in reverse order, so the builder goes
    // while the system it points to still exists.
    std::unique_ptr<ctest::Model> model;
    base::Ref<PropertyBuilder> builder;
};

TEST_F(PropertyBuilderTest, EachPropertyGetsItsLineNumberAndKind)
{
    load(MODEL);
    struct Case {
        const char* formula;
        int32_t kind;
    } cases[] = {
        {"A[] v == 0", KIND_SAFETY},
        {"E<> P.B", KIND_REACHABILITY},
        {"E[] P.A", KIND_POSSIBLY_ALWAYS},
        {"A<> P.B", KIND_INEVITABLY},
        {"P.A --> P.B", KIND_LEADS_TO},
        {"A[]* v == 0", KIND_ROBUST_SAFETY},
        {"E<>* P.B", KIND_ROBUST_REACHABILITY},
        {"sup: x, v", KIND_SUPREMUM},
    };
    std::string text;
    for (const Case& c : cases) {
        text += std::string(c.formula) + "\n";
    }
    std::vector<PropertyEntry>& entries = parse(text);
    EXPECT_EQ(errors(), std::vector<std::string>());
    // Must stop the test when it fails, since the loop indexes cases by the number of entries.
    ASSERT_EQ(entries.size(), sizeof cases / sizeof cases[0]);
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].number, int32_t(i));
        EXPECT_EQ(entries[i].line, int32_t(i + 1)) << cases[i].formula;
        EXPECT_EQ(entries[i].kind, cases[i].kind) << cases[i].formula;
        EXPECT_FALSE(entries[i].formula.empty());
        EXPECT_FALSE(entries[i].ssqlJob);
    }
}

TEST_F(PropertyBuilderTest, EachParseStartsAnEmptyList)
{
    load(MODEL);
    EXPECT_EQ(parse("E<> P.B\nA[] v == 0\n").size(), 2u);
    std::vector<PropertyEntry>& again = parse("A[] v >= 0\n");
    ASSERT_EQ(again.size(), 1u);
    // Numbers restart with the list: this is the third property the builder has parsed, yet its
    // number is 0.
    EXPECT_EQ(again[0].number, 0);
    EXPECT_EQ(again[0].kind, KIND_SAFETY);
}

// One formula and the single message it must give under each kind of model; a null message means
// that the formula becomes an entry.
struct Refusal {
    const char* formula;
    const char* withoutPriorities;  // null: accepted
    const char* withPriorities;
};

const char* const NO_DEADLOCK = "$Cannot_handle_this_deadlock_predicate";
const char* const NO_PRIORITY_DEADLOCK = "$Cannot_handle_deadlock_predicate_for_models_with_priorities";
const char* const NO_PRIORITY_PATHS = "$Cannot_handle_A<>,_E[],_and_-->_formula_for_models_with_priorities";
const char* const NO_PRIORITY_ROBUST = "$Cannot_handle_A[]*_and_E<>*_formula_for_models_with_priorities";

// Where two reasons for a refusal meet, the row fixes which one is reported. With priorities, "A<>
// deadlock" gets the message on paths, not the one on deadlocks, while "A[]* not deadlock" gets
// the one on deadlocks, not the robust one. Reordering the checks in the builder would show here.
const Refusal refusals[] = {
    {"E<> deadlock", nullptr, NO_PRIORITY_DEADLOCK},
    {"A[] not deadlock", nullptr, NO_PRIORITY_DEADLOCK},
    {"E<> (v == 1 || deadlock)", nullptr, NO_PRIORITY_DEADLOCK},
    {"E<> P.B", nullptr, nullptr},
    {"A[] v >= 0", nullptr, nullptr},
    {"sup: v", nullptr, nullptr},
    {"A<> P.B", nullptr, NO_PRIORITY_PATHS},
    {"E[] P.A", nullptr, NO_PRIORITY_PATHS},
    {"P.A --> P.B", nullptr, NO_PRIORITY_PATHS},
    {"A<> deadlock", NO_DEADLOCK, NO_PRIORITY_PATHS},
    {"E[] not deadlock", NO_DEADLOCK, NO_PRIORITY_PATHS},
    {"deadlock --> P.B", NO_DEADLOCK, NO_PRIORITY_PATHS},
    {"E<>* P.B", nullptr, NO_PRIORITY_ROBUST},
    {"A[]* v >= 0", nullptr, NO_PRIORITY_ROBUST},
    {"A[]* not deadlock", NO_DEADLOCK, NO_PRIORITY_DEADLOCK},
    {"E<>* deadlock", NO_DEADLOCK, NO_PRIORITY_DEADLOCK},
    {"A[ P.A U P.B ]", "$Invalid_property_type", "$Invalid_property_type"},
};

// Parses each formula of the table over the model and expects the message
// of the column, or an entry when the column holds none.
void expectRefusals(PropertyBuilderTest& test, const char* Refusal::*column)
{
    for (const Refusal& r : refusals) {
        std::vector<PropertyEntry>& entries = test.parse(r.formula);
        // The pointer to member picks the column, so both kinds of model share this loop.
        const char* message = r.*column;
        if (message == nullptr) {
            EXPECT_EQ(test.errors(), std::vector<std::string>()) << r.formula;
            EXPECT_EQ(entries.size(), 1u) << r.formula;
        } else {
            // A list of exactly one message: a refusal must not be recorded twice, nor be followed
            // by a second one for another reason.
            EXPECT_EQ(test.errors(), std::vector<std::string>{message}) << r.formula;
            EXPECT_TRUE(entries.empty()) << r.formula;
        }
    }
}

TEST_F(PropertyBuilderTest, RefusalsWithoutPriorities)
{
    load(MODEL);
    expectRefusals(*this, &Refusal::withoutPriorities);
}

TEST_F(PropertyBuilderTest, RefusalsWithPriorities)
{
    load(PRIORITY_MODEL);
    // Without a declaration the column chosen below would be the wrong one, and each row with
    // differing columns would fail for a misleading reason.
    ASSERT_TRUE(model->system->hasPriorityDeclaration());
    expectRefusals(*this, &Refusal::withPriorities);
}

// Channel priorities, process priorities or both: the refusals follow the
// declaration, also one that puts everything on one level; a system line
// without '<' declares none.
TEST_F(PropertyBuilderTest, RefusalsFollowEveryKindOfPriorityDeclaration)
{
    const struct {
        std::string model;
        bool declared;
    } models[] = {
        {withPriorities("chan priority a < b;\n", "system P, Q;\n"), true},
        {withPriorities("chan priority default < a;\n", "system P, Q;\n"), true},
        {withPriorities("", "system P < Q;\n"), true},
        {withPriorities("", "system Q < P;\n"), true},
        {withPriorities("chan priority a < default;\n", "system Q < P;\n"), true},
        {withPriorities("chan priority a, b;\n", "system P, Q;\n"), true},
        {withPriorities("chan priority default;\n", "system P, Q;\n"), true},
        {withPriorities("", "system P, Q;\n"), false},
    };
    // The trace adds the model text to each failure, as expectRefusals itself reports only the
    // formula.
    for (const auto& m : models) {
        SCOPED_TRACE(m.model);
        load(m.model.c_str());
        ASSERT_EQ(model->system->hasPriorityDeclaration(), m.declared);
        expectRefusals(*this, m.declared ? &Refusal::withPriorities : &Refusal::withoutPriorities);
    }
}

TEST_F(PropertyBuilderTest, ARefusalIsRecordedAtThePropertysText)
{
    load(MODEL);
    std::string query = "E<> P.B\nA<> deadlock\n";
    parse(query);
    ASSERT_EQ(model->system->getErrors().size(), 1u);
    const NARV::error_t& e = model->system->getErrors()[0];
    EXPECT_EQ(e.start.line, 2u);
}

TEST_F(PropertyBuilderTest, NothingIsAddedOnceAnErrorIsRecorded)
{
    load(MODEL);
    const char* texts[] = {
        "E<> P.B && w\nE<> P.B\n",        // unknown name first
        "A[] v = 1\nE<> P.B\n",           // a side effect
        "A<> deadlock\nE<> P.B\n",        // a refusal
    };
    // The second property of each text is valid by itself, so an empty list shows that the earlier
    // error kept it out.
    for (const char* text : texts) {
        std::vector<PropertyEntry>& entries = parse(text);
        EXPECT_FALSE(errors().empty()) << text;
        EXPECT_TRUE(entries.empty()) << text;
    }
    // A property before the error is kept; the caller ignores the list.
    EXPECT_EQ(parse("E<> P.B\nA[] v = 1\nA[] v == 0\n").size(), 1u);
}

TEST(ContainsDeadlockTest, FindsTheAtomAtAnyDepth)
{
    std::unique_ptr<ctest::Model> model = ctest::load(MODEL);
    base::Ref<PropertyBuilder> builder(new PropertyBuilder(model->system.get()));
    const std::pair<const char*, bool> cases[] = {
        {"E<> deadlock", true},
        {"A[] not deadlock", true},
        {"E<> (v == 1 && (P.B || deadlock))", true},
        {"E<> P.B", false},
        {"sup: x, v", false},
    };
    for (const auto& c : cases) {
        builder->parse(c.first, false);
        // Entry 0 is read next, so a formula that was not accepted must end the test here.
        ASSERT_EQ(builder->getProperties().size(), 1u) << c.first;
        EXPECT_EQ(containsDeadlock(builder->getProperties()[0].formula), c.second) << c.first;
    }
    // An expression made by the default constructor has no content to descend into; the search
    // must answer false for it.
    EXPECT_FALSE(containsDeadlock(NARV::expression_t()));
}

TEST_F(PropertyBuilderTest, AQueryBlockBelongsToItsProperty)
{
    load(MODEL);
    // Only the second property carries a block, and the argument true lets the parser accept one.
    // The block must go to the property it follows, not to the first entry.
    std::vector<PropertyEntry>& entries =
        parse("E<> P.B\nA[] v == 0 init int i; int v; trans i = i + 1; resultset i, 2;\n", true);
    EXPECT_EQ(errors(), std::vector<std::string>());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].ssqlJob);
    ASSERT_TRUE(entries[1].ssqlJob);
    SSQLJob& job = *entries[1].ssqlJob;
    ASSERT_NE(job.block, nullptr);
    std::vector<std::string> names;
    for (const NARV::variable_t& variable : job.block->variables) {
        names.push_back(variable.symbol.getName());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"i", "v"}));  // a model name may be declared again
    EXPECT_EQ(job.block->begin() + 1, job.block->end());      // one statement
    // The result list "i, 2" is held as one comma expression, not yet split into its parts.
    EXPECT_EQ(job.expression.getKind(), NARV::COMMA);
    // Parsing only stores the block: there are no results before evaluate and no program before
    // compile.
    EXPECT_EQ(job.resultCount(), 0);
    EXPECT_FALSE(job.program);

    // Nothing is left open for the next property.
    std::vector<PropertyEntry>& next = parse("E<> v == 0\n");
    ASSERT_EQ(next.size(), 1u);
    EXPECT_FALSE(next[0].ssqlJob);
}

TEST_F(PropertyBuilderTest, ADuplicateInAQueryBlockIsNamed)
{
    load(MODEL);
    // Both declarations of i stand in the same block, which is what makes this an error; a name
    // that only the model declares may be reused.
    parse("E<> P.B init int i; bool i; trans i = 1; resultset i;\n", true);
    EXPECT_EQ(errors(), std::vector<std::string>{"$Duplicate_definition_of i"});
}

TEST_F(PropertyBuilderTest, AQueryBlockAfterARefusedPropertyIsDropped)
{
    load(MODEL);
    std::vector<PropertyEntry>& entries =
        parse("E<> P.B\nA<> deadlock init int i; trans i = 1; resultset i;\n", true);
    EXPECT_EQ(errors(), std::vector<std::string>{NO_DEADLOCK});
    // The entry left is "E<> P.B". As the refused property has no entry, a builder that attached
    // the block to the last one in the list would give it to the wrong property.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_FALSE(entries[0].ssqlJob);  // not attached to the property before
}

TEST_F(PropertyBuilderTest, AQueryBlockDeclaresNoFunction)
{
    load(MODEL);
    try {
        builder->addFunction(NARV::type_t(), "f");
        // Reached only when addFunction returns without throwing.
        ADD_FAILURE();
    } catch (const NARV::TypeException& e) {
        EXPECT_STREQ(e.what(), "$Functions_currently_not_supported_in_SSQL_query");
    }
    EXPECT_TRUE(builder->isPropertyBuilder());
}

TEST_F(PropertyBuilderTest, AQueryJobStepsOnStatesAndEvaluatesItsListInOrder)
{
    load(MODEL);
    std::vector<PropertyEntry>& entries =
        parse("E<> P.B init int i = 1; trans i = i * 2; resultset i, i + 1, 7;\n", true);
    // Asserted, because the job taken from entry 0 is used all the way down.
    ASSERT_EQ(errors(), std::vector<std::string>());
    ASSERT_TRUE(entries.size() == 1 && entries[0].ssqlJob);
    SSQLJob& job = *entries[0].ssqlJob;

    clearChannels();
    base::Ref<Compiler> compiler(new Compiler(*model->system));
    base::Ref<System> system = compiler->compile();
    // The model is compiled first: the block goes into the same compiler and shares its program,
    // as the next check confirms.
    job.compile(*compiler);
    EXPECT_EQ(job.program.get(), compiler->getProgram().get());
    SymbolicState* state = system->initialState();
    // i starts at 1 and doubles with each step: 2, 4, 8. The list i, i + 1, 7 therefore gives 8,
    // 9, 7.
    for (int n = 0; n < 3; ++n) {
        job.step(state);
    }
    state->release();
    job.evaluate(*compiler);
    ASSERT_EQ(job.resultCount(), 3);
    EXPECT_EQ(job.results, (std::vector<int32_t>{8, 9, 7}));
    job.evaluate(*compiler);  // a second evaluation appends
    EXPECT_EQ(job.resultCount(), 6);
}

// Query blocks compiled one after the other against one compiled model,
// each after dropping the ones before, work alike and leave the model as
// it was: its scope's children, its cells, its code and the position marks
// of the texts parsed.
TEST_F(PropertyBuilderTest, DroppedQueryBlocksLeaveTheModelAsItWas)
{
    load(MODEL);
    clearChannels();
    base::Ref<Compiler> compiler(new Compiler(*model->system));
    base::Ref<System> system = compiler->compile();
    // Sealed after the model is compiled and before the first query block, so that what
    // dropQueries removes is only what came later.
    compiler->sealModel();
    // Taken while no query block is compiled, so this is the model's own scope; later the
    // compiler's current scope is a node below it.
    Symbol* scope = compiler->getScope();
    // Measures what a block could leave behind, always from the model's scope and not the current
    // one. The program is fetched anew at each call.
    auto footprint = [&] {
        size_t children = 0;
        for (Symbol* child = scope->getFirstChild(); child != nullptr; child = child->getNext()) {
            ++children;
        }
        const base::Ref<Program> program = compiler->getProgram();
        return std::vector<size_t>{children, system->getVariableCount(), size_t(program->getCodeSize()),
                                   program->getStackCapacity(), model->system->positions.size()};
    };
    std::vector<size_t> first;
    // One round could not show a leftover; over twenty, anything a dropped block leaves behind
    // adds up and changes the footprint.
    for (int round = 0; round < 20; ++round) {
        std::vector<PropertyEntry>& entries =
            parse("E<> P.B init int i = 1; int j = 3; trans i = i * 2 + j; resultset i, j;\n", true);
        ASSERT_TRUE(entries.size() == 1 && entries[0].ssqlJob) << round;
        SSQLJob& job = *entries[0].ssqlJob;
        // Comes before compile, so that one block at most is compiled in at a time. In the first
        // round there is none to drop, and the call must do no harm.
        compiler->dropQueries();
        job.compile(*compiler);
        SymbolicState* state = system->initialState();
        job.step(state);
        job.step(state);
        state->release();
        job.evaluate(*compiler);
        // From i = 1 and j = 3, the two steps give 1 * 2 + 3 = 5 and 5 * 2 + 3 = 13; j keeps its
        // 3. Values carried over from the round before would give another i.
        EXPECT_EQ(job.results, (std::vector<int32_t>{13, 3})) << round;
        // The baseline is taken with one block compiled in, as it is at this point of every round,
        // so equal footprints mean that the block before was removed completely.
        if (round == 0) {
            first = footprint();
        }
        ASSERT_EQ(footprint(), first) << round;
        EXPECT_EQ(compiler->getScope()->getParent(), scope) << round;  // the query's own node
    }
    compiler->dropQueries();
    // With the last block dropped too, the compiler is back at the very same scope node, not at a
    // copy of it.
    EXPECT_EQ(compiler->getScope(), scope);
}

TEST_F(PropertyBuilderTest, BrokenQueryBlocksAreRecordedAndLeaveNothingOpen)
{
    load(MODEL);
    // Blocks left open by a broken text are freed (the sanitizer build
    // reports a leak otherwise) and the next parse starts clean.
    const char* texts[] = {
        "E<> P.B init int i; trans i = 1; resultset w;\n",
        "E<> P.B init int i; trans i = ; resultset i;\n",
        "E<> P.B init int i; trans { int j; j = ; } resultset i;\n",
        "E<> P.B init int i; trans { int j; j = 2; resultset i;\n",
        "E<> P.B init int i; trans i = 1; resultset ;\n",
        "E<> P.B init int i; trans i = 1;\n",
    };
    // Each broken text is parsed twice: once followed by a good block, which must work, and once
    // followed directly by a query on its names, since the good block in between could hide a
    // scope left open.
    for (const char* text : texts) {
        parse(text, true);
        EXPECT_FALSE(errors().empty()) << text;
        std::vector<PropertyEntry>& next = parse("E<> P.B init int k; trans k = 1; resultset k;\n", true);
        EXPECT_EQ(errors(), std::vector<std::string>()) << "after " << text;
        ASSERT_EQ(next.size(), 1u) << "after " << text;
        EXPECT_TRUE(next[0].ssqlJob) << "after " << text;
        // No name of a broken block is still visible.
        parse(text, true);
        // Neither i nor j is declared in the model, so the property must be rejected. Were a scope
        // of the broken block still open, its i or j could be found.
        EXPECT_EQ(parse("E<> j == 2 || i == 1\n").size(), 0u) << "after " << text;
    }
}

} // namespace
