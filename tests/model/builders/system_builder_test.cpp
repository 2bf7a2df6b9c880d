/*
 * Checks how the builder turns templates, edges, instantiations, the system line and global
 * settings into a model, and what it reports when they are wrong. Whole texts go through
 * parseModel or, in tables that need a clean start, through a new builder and model for each row;
 * other tests call builder methods directly to see what a refused step leaves behind. Results are
 * read back from the model, and the builder's stacks are checked where a leftover would spoil the
 * next construct. A scope stack of size one means only the global frame is open.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builder_fixture.h"
#include "model/exceptions.h"

using namespace NARV;
using buildertest::BuilderTest;

namespace {

using Messages = std::vector<std::string>;

class SystemBuilderTest : public BuilderTest {
protected:
    int parseModel(const char* text) { return parseXTABuffer(text, &builder, true); }

    instance_t& instanceNamed(const std::string& name)
    {
        return *static_cast<instance_t*>(lookup(name).getData());
    }
};

TEST_F(SystemBuilderTest, DuplicateTemplatesAreBothRead)
{
    ASSERT_EQ(parseModel("process T() { state A; init A; }\n"
                         "process T() { state B; init B; }\n"
                         "system T;"),
              0);
    // The second T is reported but not dropped: both templates are stored, and the last one has
    // its own initial location B.
    EXPECT_EQ(errors(), Messages{"$Duplicate_definition_of T"});
    ASSERT_EQ(model.getTemplates().size(), 2u);
    EXPECT_EQ(model.getTemplates().back().initialLocation.getName(), "B");
    EXPECT_EQ(builder.scopeStack.size(), 1u);
    EXPECT_EQ(builder.currentTemplate, nullptr);
}

TEST_F(SystemBuilderTest, LocationMarksAndTheInitialLocation)
{
    ASSERT_EQ(parseModel("int v;\n"
                         "process P() { state A, B, C; commit A; urgent A, B; init v; }\n"
                         "process Q() { state A; init X; }\n"
                         "system P, Q;"),
              0);
    // A is already committed when urgent names it, so it is refused and stays committed, while B
    // later in the same list still becomes urgent. Both init lines fail with the same message,
    // whether the name is a variable, as v is, or unknown, as X is.
    EXPECT_EQ(errors(), (Messages{"$States_cannot_be_committed_and_urgent_at_the_same_time",
                                  "$Location_expected", "$Location_expected"}));
    template_t& p = templateNamed("P");
    // A failed init leaves the initial location empty; no other state is chosen in its place.
    EXPECT_TRUE(p.initialLocation.empty());
    frame_t frame = p.declarations.frame;
    EXPECT_EQ(frame.getSymbol(frame.getIndexOf("A")).getType().toString(), "(committed (location))");
    EXPECT_EQ(frame.getSymbol(frame.getIndexOf("B")).getType().toString(), "(urgent (location))");
    EXPECT_EQ(frame.getSymbol(frame.getIndexOf("C")).getType().toString(), "(location)");
}

TEST_F(SystemBuilderTest, EdgesAndTheirLabels)
{
    ASSERT_EQ(parseModel("chan c; int v;\n"
                         "process P() { state A, B; init A;\n"
                         "  trans A -> B { guard v > 0; sync c!; assign v = 1; },\n"
                         "        B -> A { },\n"
                         "        X -> B { guard v < 0; sync c?; assign v = 2; },\n"
                         "        A -> Y { select i : int[0,1]; guard false; };\n"
                         "}\n"
                         "system P;"),
              0);
    EXPECT_EQ(errors(), (Messages{"$No_such_location_or_branchpoint_(source)",
                                  "$No_such_location_or_branchpoint_(destination)"}));
    std::deque<edge_t>& edges = templateNamed("P").edges;
    // Of the four edges written, the one from X and the one to Y are refused, so two are stored.
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_EQ(edges[0].guard.toString(), "v > 0");
    // This is asserted first because the next lines read the expression's kind and direction.
    ASSERT_FALSE(edges[0].synchronisation.empty());
    EXPECT_EQ(edges[0].synchronisation.getKind(), SYNC);
    EXPECT_EQ(edges[0].synchronisation.getSync(), 1);
    EXPECT_EQ(edges[0].assignment.toString(), "v = 1");
    EXPECT_TRUE(edges[0].controllable);
    // The refused edges' labels reached neither edge made before them.
    EXPECT_EQ(edges[1].guard.toString(), "1");
    EXPECT_EQ(edges[1].assignment.toString(), "1");
    EXPECT_TRUE(edges[1].synchronisation.empty());
    EXPECT_EQ(edges[1].number, 1);
    EXPECT_EQ(edges[1].select.getSize(), 0u);
    EXPECT_EQ(builder.scopeStack.size(), 1u);
    // Labels of the refused edges are still parsed, so their expressions and the select's type
    // must be taken off the stacks even though no edge receives them.
    EXPECT_TRUE(builder.exprStack.empty());
    EXPECT_TRUE(builder.typeStack.empty());
}

TEST_F(SystemBuilderTest, LabelsOfARefusedEdgeTouchNothing)
{
    builder.procBegin("P");
    builder.procState("A", false);
    builder.procEdgeBegin("A", "A", true, "");
    // Each label below gets a different number, so a wrong value would tell which label strayed
    // onto this edge.
    builder.exprNar(5);
    builder.procGuard();
    builder.procEdgeEnd("A", "A");
    // The depth is taken after the first edge is closed; the refused edge must return to the same
    // depth.
    size_t scopes = builder.scopeStack.size();
    // The edge is already closed, but the builder still points to it, which makes it the one a
    // stray label would hit.
    edge_t* first = builder.currentEdge;

    // No location is called "nowhere", so no edge is made, yet the label calls that follow must
    // still consume their operands.
    builder.procEdgeBegin("nowhere", "A", true, "");
    builder.typeBool(PREFIX_NONE);
    builder.procSelect("s");
    builder.exprNar(7);
    builder.procGuard();
    builder.exprNar(1);
    builder.procSync(SYNC_SEND);
    builder.exprNar(2);
    builder.procUpdate();
    builder.exprNar(3);
    builder.procProb();
    builder.procEdgeEnd("nowhere", "A");
    EXPECT_EQ(builder.scopeStack.size(), scopes);
    EXPECT_TRUE(builder.exprStack.empty());
    EXPECT_TRUE(builder.typeStack.empty());
    // The guard is still 5 and not 7, and the update is the default 1 and not 2.
    EXPECT_EQ(first->guard.getValue(), 5);
    EXPECT_TRUE(first->synchronisation.empty());
    EXPECT_EQ(first->assignment.getValue(), 1);
    EXPECT_EQ(first->select.getSize(), 0u);
    EXPECT_EQ(errors(), Messages{"$No_such_location_or_branchpoint_(source)"});

    builder.procEnd();
    builder.procEdgeEnd("A", "A");  // nothing open: the global frame stays
    EXPECT_EQ(builder.scopeStack.size(), 1u);
}

TEST_F(SystemBuilderTest, SelectBindings)
{
    struct Case {
        const char* select;
        Messages errors;
        Messages warnings;
        bool bound;
    };
    // The flag bound says whether the name entered the edge's select frame. A plain int is
    // accepted while const int is refused for lacking a range, and shadowing the global g gives
    // only a warning, so that name is still bound.
    const Case cases[] = {
        {"i : int[0,3]", {}, {}, true},
        {"i : int", {}, {}, true},
        {"i : const int", {"$Range_expected"}, {}, false},
        {"i : scalar[2]", {}, {}, true},
        {"i : bool", {"$Scalar_set_or_integer_expected"}, {}, false},
        {"g : int[0,1]", {}, {"g $shadows_a_variable"}, true},
    };
    for (const Case& c : cases) {
        // These locals hide the fixture's model and builder, so messages from one row cannot reach
        // the next.
        TimedAutomataSystem model;
        SystemBuilder builder(&model);
        std::string text = std::string("int g; process P() { state A; init A; trans A -> A { select ") +
                           c.select + "; }; } system P;";
        parseXTABuffer(text.c_str(), &builder, true);
        Messages errors, warnings;
        for (const NARV::error_t& e : model.getErrors()) {
            errors.push_back(e.message);
        }
        for (const NARV::error_t& e : model.getWarnings()) {
            warnings.push_back(e.message);
        }
        EXPECT_EQ(errors, c.errors) << c.select;
        EXPECT_EQ(warnings, c.warnings) << c.select;
        // A refused select does not refuse its edge: at(0) finds one in every row, with an empty
        // select frame if the binding failed.
        frame_t select = model.getTemplates().front().edges.at(0).select;
        EXPECT_EQ(select.getSize(), c.bound ? 1u : 0u) << c.select;
        if (c.bound) {
            // Bound names are constant although no accepted row writes const.
            EXPECT_TRUE(select.getSymbol(0).getType().is(CONSTANT)) << c.select;
        }
    }
}

TEST_F(SystemBuilderTest, SelectNamesAreSeenByTheirEdgeOnly)
{
    ASSERT_EQ(parseModel("chan c[2]; int v;\n"
                         "process P() { state A; init A;\n"
                         "  trans A -> A { select i : int[0,1]; guard i > 0; sync c[i]!; assign v = i; },\n"
                         "        A -> A { guard i > 0; };\n"
                         "}\n"
                         "system P;"),
              0);
    // The single error comes from the second edge's guard; the first edge's three labels all
    // resolve i.
    EXPECT_EQ(errors(), Messages{"$Unknown_identifier: i"});
    edge_t& edge = templateNamed("P").edges.at(0);
    symbol_t i = edge.select.getSymbol(0);
    // Comparing symbols and not names proves that each label refers to this very binding. The
    // paths follow the expression trees: the left side of i > 0, the index within c[i]!, and the
    // right side of v = i.
    EXPECT_EQ(edge.guard[0].getSymbol(), i);
    EXPECT_EQ(edge.synchronisation[0][1].getSymbol(), i);
    EXPECT_EQ(edge.assignment[1].getSymbol(), i);
}

TEST_F(SystemBuilderTest, InstantiationsFullAndPartial)
{
    ASSERT_EQ(parseModel("process T(const int a, const int b) { state A; init A; }\n"
                         "P(const int a) = T(a, 1);\n"
                         "P2 = T(1);\n"
                         "P4 = T(1, 2, 3);\n"
                         "int x;\n"
                         "P3 = x(1);\n"
                         "Q = P(2);\n"
                         "system Q, P;"),
              0);
    // T takes two arguments: P2 gives one, P4 gives three, and P3 applies a variable. The messages
    // follow the order of the text.
    EXPECT_EQ(errors(), (Messages{"$Too_few_arguments", "$Too_many_arguments", "$Not_a_template"}));
    // A failed instantiation defines no name, so later lines cannot refer to it.
    EXPECT_TRUE(lookup("P2").empty());
    EXPECT_TRUE(lookup("P3").empty());
    EXPECT_TRUE(lookup("P4").empty());

    instance_t& p = *static_cast<instance_t*>(model.instances.front().symbol.getData());
    EXPECT_EQ(p.symbol.getName(), "P");
    // P has one parameter of its own and passes two arguments to T. Its frame holds its own a
    // followed by T's a and b, 1 + 2 = 3 symbols.
    EXPECT_EQ(p.freeParameterCount, 1);
    EXPECT_EQ(p.argumentCount, 2);
    ASSERT_EQ(p.parameters.getSize(), 3u);
    // The argument a is P's own parameter, not T's.
    symbol_t own = p.parameters.getSymbol(0);
    symbol_t templateA = p.parameters.getSymbol(1);
    EXPECT_EQ(p.arguments.at(templateA).getSymbol(), own);
    // Both are called a, so only comparing the symbols shows that they are distinct.
    EXPECT_NE(own, templateA);

    // Processes: Q is complete, P still has an open parameter.
    ASSERT_EQ(model.getProcesses().size(), 2u);
    EXPECT_EQ(lookup("Q").getType().getKind(), PROCESS);
    // A process with an open parameter stands for a set of processes, one for each value, so its
    // kind differs from that of Q.
    EXPECT_EQ(lookup("P").getType().getKind(), PROCESS_SET);
    EXPECT_EQ(builder.scopeStack.size(), 1u);
    EXPECT_TRUE(builder.exprStack.empty());
}

TEST_F(SystemBuilderTest, SizeDependenciesPassToTheArgumentsOfInstances)
{
    ASSERT_EQ(parseModel("const int K = 2; const int L = K + 1; const int M = 5;\n"
                         "process T(const int n, const int m) { int a[n]; state A; init A; }\n"
                         "P = T(L, M);\n"
                         "system P;"),
              0);
    ASSERT_TRUE(errors().empty());
    template_t& t = templateNamed("T");
    // Only n sizes an array in T, so m is not recorded.
    ASSERT_EQ(t.sizeDependencies.size(), 1u);
    EXPECT_EQ(t.sizeDependencies.begin()->getName(), "n");
    instance_t& p = *static_cast<instance_t*>(model.instances.front().symbol.getData());
    // Names are collected in a set so that the comparison does not depend on the order in which
    // the symbols are stored.
    std::set<std::string> names;
    for (const symbol_t& s : p.sizeDependencies) {
        names.insert(s.getName());
    }
    // The dependency on n passes to its argument L, and from there to K through L = K + 1. M is
    // bound to m, which sizes nothing, so it stays out.
    EXPECT_EQ(names, (std::set<std::string>{"K", "L"}));
}

TEST_F(SystemBuilderTest, TheSystemLine)
{
    struct Case {
        const char* text;
        Messages errors;
        bool priorities;
    };
    // A comma keeps the priority level and "<" raises it, so "A, B < C" puts A and B at 0 and C at
    // 1. A line without "<" declares no priorities at all.
    const Case cases[] = {
        {"system A;", {}, false},
        {"system A, B < C;", {}, true},
        {"system Q;", {"$No_such_process: Q"}, false},
        {"int v; system v;", {"$Not_a_template: v"}, false},
    };
    for (const Case& c : cases) {
        TimedAutomataSystem model;
        SystemBuilder builder(&model);
        // The templates are the same in every row, so differences in the result come from the
        // system line alone.
        std::string text = std::string("process A() { state S; init S; }\n"
                                       "process B() { state S; init S; }\n"
                                       "process C() { state S; init S; }\n") +
                           c.text;
        parseXTABuffer(text.c_str(), &builder, true);
        Messages errors;
        for (const NARV::error_t& e : model.getErrors()) {
            errors.push_back(e.message);
        }
        EXPECT_EQ(errors, c.errors) << c.text;
        EXPECT_EQ(model.hasPriorityDeclaration(), c.priorities) << c.text;
        if (c.priorities) {
            EXPECT_EQ(model.getProcPriority("A"), 0);
            EXPECT_EQ(model.getProcPriority("B"), 0);
            EXPECT_EQ(model.getProcPriority("C"), 1);
            ASSERT_EQ(model.getProcesses().size(), 3u);
            EXPECT_EQ(model.getProcesses().back().symbol.getName(), "C");
        }
    }
}

TEST_F(SystemBuilderTest, ChannelPrioritiesProgressAndUpdates)
{
    ASSERT_EQ(parseModel("chan a, b; int x, y;\n"
                         "chan priority a, b < default;\n"
                         "before_update { x = 1 }\n"
                         "after_update { y = 2 }\n"
                         "process P() { state A; init A; }\n"
                         "system P;\n"
                         "progress { x; y > 0 : y; }"),
              0);
    ASSERT_TRUE(errors().empty());
    ASSERT_EQ(model.getChanPriorities().size(), 1u);
    const chan_priority_t& priority = model.getChanPriorities().front();
    // The first channel is the head, and each later entry carries the separator written before it:
    // "a, b < default" gives a, then (',', b), then ('<', empty), the empty channel standing for
    // default.
    EXPECT_EQ(priority.head.toString(), "a");
    ASSERT_EQ(priority.tail.size(), 2u);
    EXPECT_EQ(priority.tail.front().separator, ',');
    EXPECT_EQ(priority.tail.front().channel.toString(), "b");
    EXPECT_EQ(priority.tail.back().separator, '<');
    EXPECT_TRUE(priority.tail.back().channel.empty());
    EXPECT_TRUE(model.hasPriorityDeclaration());
    EXPECT_EQ(model.getBeforeUpdate().toString(), "x = 1");
    EXPECT_EQ(model.getAfterUpdate().toString(), "y = 2");
    std::list<progress_t>& progress = model.getGlobals().progressMeasures;
    ASSERT_EQ(progress.size(), 2u);
    // A measure written without a guard keeps an empty guard, not a constant true one.
    EXPECT_TRUE(progress.front().guard.empty());
    EXPECT_EQ(progress.front().measure.toString(), "x");
    EXPECT_EQ(progress.back().guard.toString(), "y > 0");
    EXPECT_EQ(progress.back().measure.toString(), "y");
}

TEST_F(SystemBuilderTest, MembersOfProcessesAsTheProcessSeesThem)
{
    ASSERT_EQ(parseModel("process T(const int n) { typedef scalar[n] S; S s; int[0,n] v; state L; init L; }\n"
                         "P = T(3);\n"
                         "process U(const int[0,2] a, const int[0,1] b) { int w; state L; init L; }\n"
                         "system P, U;"),
              0);
    ASSERT_TRUE(errors().empty());
    struct Case {
        const char* text;
        const char* type;
        Messages errors;
    };
    // P binds n to 3, so P.v has the range 0 to 3, and the scalar set is labelled with P and not
    // with T. A location reads as a bool. An unknown member leaves the whole process type, with n
    // not replaced. U(1) leaves b open and yields an array over b's range 0 to 1, besides its
    // error, while too many arguments give no usable type.
    const Case cases[] = {
        {"P.v", "(range (int) \"0\" \"3\")", {}},
        {"P.s", "(label S:(label P:::(label #scalarset0:(range (scalar) \"0\" \"3 - 1\"))))", {}},
        {"P.L", "(bool)", {}},
        {"P.nothing", "(process n:(const (int)) S:(def S:(label T:::(label #scalarset0:(range (scalar) \"0\" \"n - 1\"))))"
                      " s:(label S:(label T:::(label #scalarset0:(range (scalar) \"0\" \"n - 1\"))))"
                      " v:(range (int) \"0\" \"n\") L:(location))",
         {"P $has_no_member_named nothing"}},
        {"U(1, 0).w", "(range (int) \"-32767\" \"32767\")", {}},
        {"U(1, 0)", "(process a:(const (range (int) \"0\" \"2\")) b:(const (range (int) \"0\" \"1\"))"
                    " w:(range (int) \"-32767\" \"32767\") L:(location))", {}},
        {"U(1)", "(array (process a:(const (range (int) \"0\" \"2\")) b:(const (range (int) \"0\" \"1\"))"
                 " w:(range (int) \"-32767\" \"32767\") L:(location)) (const (range (int) \"0\" \"1\")))",
         {"$Wrong_number_of_arguments"}},
        {"U(1, 0, 1)", "unknown", {"$Wrong_number_of_arguments"}},
    };
    for (const Case& c : cases) {
        // The rows share one model and builder, so the errors and the result of the previous row
        // are removed first.
        model.clearErrors();
        builder.exprStack.clear();
        parse(c.text, S_EXPRESSION);
        EXPECT_EQ(errors(), c.errors) << c.text;
        // Even a failing expression must leave exactly one entry, so that whatever encloses it
        // finds its operand.
        ASSERT_EQ(builder.exprStack.size(), 1u) << c.text;
        EXPECT_EQ(top().getType().toString(), c.type) << c.text;
    }
}

TEST_F(SystemBuilderTest, ProcessLineErrorsAreThrownForTheCaller)
{
    // process reports a bad name by throwing and records nothing in the model, whereas
    // procPriority below adds an error and returns.
    EXPECT_THROW(builder.process("nothing"), TypeException);
    declareInt("v");
    try {
        builder.process("v");
        // Reached only if nothing was thrown, which would otherwise let the test pass unnoticed.
        FAIL();
    } catch (const TypeException& e) {
        EXPECT_STREQ(e.what(), "$Not_a_template: v");
    }
    builder.procPriority("nothing");
    EXPECT_EQ(errors(), Messages{"$No_such_process: nothing"});
    // Neither failed call may leave a half-made process behind.
    EXPECT_TRUE(model.getProcesses().empty());
}

} // namespace
