/*
 * Checks the model that holds a whole system, from global declarations and templates to instances,
 * processes, priorities and the walk that presents them to a visitor. A named item is a symbol in
 * a frame paired with a record, and the symbol stores the record's address, so many checks compare
 * pointers in both directions. A clashing name is added first and reported by an exception
 * afterwards. Instances build on a template or on an earlier instance, and processes on either,
 * which fixes the order in which a model is put together. The walk takes global symbols first,
 * then templates, instances and processes.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/exceptions.h"
#include "model/system.h"

using namespace NARV;

namespace {

type_t prim(Kind k) { return type_t::createPrimitive(k); }
expression_t num(int32_t v) { return expression_t::createConstant(v); }

// Runs the action and returns the text of the TypeException it throws. A normal return gives an
// empty string, so a report that never comes fails the comparison; other exceptions pass through
// to the test framework.
std::string duplicateMessage(const std::function<void()>& action)
{
    try {
        action();
    } catch (const TypeException& e) {
        return e.what();
    }
    return "";
}

TEST(ModelTest, NewModelHoldsOnlyTheReferenceClock)
{
    TimedAutomataSystem model;
    frame_t globals = model.getGlobals().frame;
    // The clock t(0) takes position 0 among the globals, so whatever is added later starts at 1
    // and the counts in later tests are one higher than the names they add.
    ASSERT_EQ(1u, globals.getSize());
    EXPECT_EQ("t(0)", globals[0].getName());
    EXPECT_EQ(CLOCK, globals[0].getType().getKind());
    ASSERT_EQ(1u, model.getGlobals().variables.size());
    EXPECT_TRUE(model.getGlobals().variables.front().initialiser.empty());
    EXPECT_EQ(&model.getGlobals().variables.front(), globals[0].getData());
    EXPECT_FALSE(globals.hasParent());
    EXPECT_TRUE(model.getGlobals().functions.empty());
    EXPECT_TRUE(model.getGlobals().progressMeasures.empty());
    EXPECT_TRUE(model.getTemplates().empty());
    EXPECT_TRUE(model.instances.empty());
    EXPECT_TRUE(model.getProcesses().empty());
    EXPECT_TRUE(model.getChanPriorities().empty());
    EXPECT_TRUE(model.getBeforeUpdate().empty());
    EXPECT_TRUE(model.getAfterUpdate().empty());
    EXPECT_FALSE(model.hasPriorityDeclaration());
    EXPECT_FALSE(model.hasStrictInvariants());
    EXPECT_FALSE(model.hasStopWatches());
    EXPECT_FALSE(model.hasStrictLowerBoundOnControllableEdges());
    EXPECT_FALSE(model.hasErrors());
}

TEST(ModelTest, FlagsAndUpdates)
{
    TimedAutomataSystem model;
    model.recordStrictInvariant();
    model.recordStopWatch();
    model.recordStrictLowerBoundOnControllableEdge();
    // The flags are off in a new model, so each true here comes from its record call.
    EXPECT_TRUE(model.hasStrictInvariants());
    EXPECT_TRUE(model.hasStopWatches());
    EXPECT_TRUE(model.hasStrictLowerBoundOnControllableEdges());
    expression_t before = num(1);
    model.setBeforeUpdate(before);
    model.setAfterUpdate(num(2));
    EXPECT_TRUE(model.getBeforeUpdate() == before);
    EXPECT_EQ(2, model.getAfterUpdate().getValue());
}

TEST(ModelTest, DuplicateGlobalVariableIsAddedThenReported)
{
    TimedAutomataSystem model;
    variable_t* first = model.addVariable(&model.getGlobals(), prim(INT), "x", num(1));
    EXPECT_EQ(1, first->initialiser.getValue());
    EXPECT_EQ("$Duplicate_definition_of x",
              duplicateMessage([&] { model.addVariable(model.getGlobals(), prim(BOOL), "x", num(2)); }));
    frame_t globals = model.getGlobals().frame;
    // The report comes after the variable is in place: the frame holds t(0) and both symbols named
    // x, and the name now finds the BOOL one.
    EXPECT_EQ(3u, globals.getSize());
    symbol_t found;
    ASSERT_TRUE(globals.resolve("x", found));
    EXPECT_EQ(BOOL, found.getType().getKind());
    const variable_t& second = model.getGlobals().variables.back();
    EXPECT_EQ(found, second.symbol);
    // The record exists but without the num(2) it was given. Code that catches the exception and
    // goes on must expect an empty initialiser here.
    EXPECT_TRUE(second.initialiser.empty());
}

TEST(ModelTest, LocalsMayShadowGlobals)
{
    TimedAutomataSystem model;
    model.addVariable(&model.getGlobals(), prim(INT), "x", expression_t());
    template_t* t = model.addTemplate("P", frame_t::createFrame());
    // The clash test looks only at the frame that receives the name, so an x in the globals does
    // not matter.
    EXPECT_NO_THROW(model.addVariable(&t->declarations, prim(INT), "x", num(3)));

    function_t* fn = nullptr;
    ASSERT_TRUE(t->declarations.addFunction(type_t::createFunction(prim(VOID), {}, {}), "f", fn));
    frame_t body = frame_t::createFrame(t->declarations.frame);
    // The symbol goes into the body frame passed in, while the record goes into the function's own
    // list. The two must be kept in step, which the next checks confirm.
    variable_t* local = model.addVariableToFunction(fn, body, prim(INT), "x", num(4));
    EXPECT_EQ(&fn->variables.back(), local);
    EXPECT_EQ(local, body[0].getData());
    EXPECT_EQ("$Duplicate_definition_of x",
              duplicateMessage([&] { model.addVariableToFunction(*fn, body, prim(INT), "x", num(5)); }));
    // As with globals, the duplicate is recorded before it is reported.
    EXPECT_EQ(2u, fn->variables.size());
}

TEST(ModelTest, LocationsBranchpointsAndEdges)
{
    TimedAutomataSystem model;
    template_t* t = model.addTemplate("P", frame_t::createFrame());
    location_t* a = t->addLocation("A", num(1));
    EXPECT_EQ("$Duplicate_definition_of A", duplicateMessage([&] { t->addLocation("A", num(2)); }));
    // The duplicate location is kept with number 1. Unlike a duplicate variable it also keeps its
    // expression, as the invariant of 2 shows.
    ASSERT_EQ(2u, t->locations.size());
    EXPECT_EQ(0, t->locations[0].number);
    EXPECT_EQ(1, t->locations[1].number);
    EXPECT_EQ(2, t->locations[1].invariant.getValue());
    EXPECT_EQ(LOCATION, a->symbol.getType().getKind());
    EXPECT_EQ(a, a->symbol.getData());

    // A location and a variable share the template's frame.
    model.addVariable(&t->declarations, prim(INT), "v", expression_t());
    EXPECT_EQ("$Duplicate_definition_of v", duplicateMessage([&] { t->addLocation("v", expression_t()); }));
    EXPECT_EQ("$Duplicate_definition_of A", duplicateMessage([&] { t->addBranchpoint("A"); }));

    branchpoint_t* b = t->addBranchpoint("B");
    // The clashing branchpoint A was added before its report and took number 0, so B gets 1.
    EXPECT_EQ(1, b->number);
    EXPECT_EQ(BRANCHPOINT, b->symbol.getType().getKind());

    edge_t* e0 = t->addEdge(a->symbol, b->symbol, true, "go");
    edge_t* e1 = t->addEdge(b->symbol, a->symbol, false, "");
    EXPECT_EQ(0, e0->number);
    EXPECT_EQ(1, e1->number);
    // addEdge goes by the kind of each symbol to choose the endpoint field. This edge runs from
    // location A to branchpoint B, so source and targetBranchpoint are set and the other two stay
    // null; the second edge is the mirror image.
    EXPECT_EQ(a, e0->source);
    EXPECT_EQ(nullptr, e0->sourceBranchpoint);
    EXPECT_EQ(nullptr, e0->target);
    EXPECT_EQ(b, e0->targetBranchpoint);
    EXPECT_EQ(nullptr, e1->source);
    EXPECT_EQ(b, e1->sourceBranchpoint);
    EXPECT_EQ(a, e1->target);
    EXPECT_TRUE(e0->controllable);
    EXPECT_EQ("go", e0->actionName);
    EXPECT_TRUE(e0->guard.empty() && e0->synchronisation.empty() && e0->assignment.empty());
    EXPECT_TRUE(e0->select.empty());

    // An urgent location is still a location endpoint.
    location_t* u = t->addLocation("U", expression_t());
    // The prefix wraps the location type, so addEdge has to look through it to fill in source and
    // not take the symbol for something else.
    u->symbol.setType(type_t::createPrefix(u->symbol.getType(), URGENT));
    EXPECT_EQ(u, t->addEdge(u->symbol, a->symbol, true, "")->source);

    // Records never move while more are added.
    for (int i = 0; i < 1000; ++i) {
        t->addLocation("L" + std::to_string(i), expression_t());
        t->addEdge(a->symbol, a->symbol, true, "");
    }
    // Symbols and edges hold raw addresses of these records, so a container that relocated its
    // elements as it grew would leave them dangling.
    EXPECT_EQ(a, &t->locations[0]);
    EXPECT_EQ(e0, &t->edges[0]);
    // Three edges were numbered 0 to 2 before the loop, and its thousand take 3 to 1002.
    EXPECT_EQ(1002, t->edges.back().number);
}

// Provides a template P with two unbound parameters. Their symbols are kept because arguments are
// looked up by symbol and not by name.
class InstanceTest : public ::testing::Test {
protected:
    TimedAutomataSystem model;
    template_t* tmpl = nullptr;
    symbol_t a, b;

    void SetUp() override
    {
        frame_t params = frame_t::createFrame();
        a = params.addSymbol("a", prim(INT));
        b = params.addSymbol("b", prim(INT));
        tmpl = model.addTemplate("P", params);
    }
};

TEST_F(InstanceTest, TemplateWithParameters)
{
    // The parameters are shared into the template's own frame ahead of its local names, so the
    // body can resolve them, and what it lacks is sought in the globals.
    frame_t scope = tmpl->declarations.frame;
    ASSERT_EQ(2u, scope.getSize());
    EXPECT_EQ(a, scope[0]);
    EXPECT_EQ(b, scope[1]);
    EXPECT_EQ(model.getGlobals().frame, scope.getParent());
    EXPECT_EQ(INSTANCE, tmpl->symbol.getType().getKind());
    EXPECT_EQ(2u, tmpl->symbol.getType().getChildCount());
    EXPECT_EQ(2, tmpl->freeParameterCount);
    EXPECT_EQ(0, tmpl->argumentCount);
    EXPECT_EQ(tmpl, tmpl->baseTemplate);
    // The data is an untyped pointer, so it has to be stored as the address of the instance_t
    // part. Whoever reads it back as an instance_t would otherwise risk a wrong address, since a
    // base need not start where the derived object does.
    EXPECT_EQ(static_cast<instance_t*>(tmpl), tmpl->symbol.getData());
    EXPECT_EQ(tmpl->symbol, model.getGlobals().frame[1]);
}

TEST_F(InstanceTest, InstancesBindTheLeadingParametersOfTheirBase)
{
    frame_t ownI = frame_t::createFrame();
    symbol_t c = ownI.addSymbol("c", prim(INT));
    expression_t cArg = expression_t::createIdentifier(c);
    // Corresponds to I(c) = P(c, 1). The instance's own parameters come first and the base's
    // follow, giving c, a, b. The arguments bind a and b in turn, which leaves c as the one free
    // parameter.
    instance_t* I = model.addInstance("I", tmpl, ownI, {cArg, num(1)});
    ASSERT_EQ(3u, I->parameters.getSize());
    EXPECT_EQ(c, I->parameters[0]);
    EXPECT_EQ(a, I->parameters[1]);
    EXPECT_EQ(b, I->parameters[2]);
    EXPECT_EQ(1, I->freeParameterCount);
    EXPECT_EQ(2, I->argumentCount);
    ASSERT_EQ(2u, I->arguments.size());
    EXPECT_TRUE(I->arguments[a] == cArg);
    EXPECT_EQ(1, I->arguments[b].getValue());
    EXPECT_EQ(tmpl, I->baseTemplate);
    // The type lists just the parameters that are still free, here c, though three are held in the
    // frame.
    EXPECT_EQ(1u, I->symbol.getType().getChildCount());
    EXPECT_EQ("c", I->symbol.getType().getChildLabel(0));
    EXPECT_EQ(I, I->symbol.getData());

    instance_t* J = model.addInstance("J", *I, frame_t::createFrame(), {num(5)});
    ASSERT_EQ(3u, J->parameters.getSize());
    EXPECT_EQ(c, J->parameters[0]);
    EXPECT_EQ(0, J->freeParameterCount);
    EXPECT_EQ(1, J->argumentCount);
    ASSERT_EQ(3u, J->arguments.size());
    EXPECT_EQ(5, J->arguments[c].getValue());
    EXPECT_TRUE(J->arguments[a] == cArg);
    EXPECT_EQ(tmpl, J->baseTemplate);
    EXPECT_EQ(2u, model.instances.size());
}

TEST_F(InstanceTest, ProcessesGetProcessOrProcessSetTypes)
{
    model.addVariable(&tmpl->declarations, prim(CLOCK), "x", expression_t());
    instance_t* bound = model.addInstance("Q", tmpl, frame_t::createFrame(), {num(1), num(2)});
    // Inserted before addProcess, so that the check on the process below shows the set being
    // carried over.
    bound->restrictedParameters.insert(a);
    model.addProcess(bound);
    instance_t& process = model.getProcesses().back();
    // Both parameters are bound, so this is a single process. Its type has a child for each
    // parameter and for the template's variable x.
    EXPECT_EQ(PROCESS, process.symbol.getType().getKind());
    EXPECT_EQ(3u, process.symbol.getType().getChildCount());  // a, b, x
    EXPECT_EQ("x", process.symbol.getType().getChildLabel(2));
    EXPECT_EQ(&process, process.symbol.getData());
    EXPECT_EQ(1u, process.sizeDependencies.count(a));
    // The two names denote one and the same set, so inserting through either changes both.
    EXPECT_EQ(&process.restrictedParameters, &process.sizeDependencies);
    symbol_t found;
    // Looking up Q now leads to the process's symbol.
    ASSERT_TRUE(model.getGlobals().frame.resolve("Q", found));
    EXPECT_EQ(process.symbol, found);

    // P is used directly with a and b still open, so it becomes a set of processes, with two
    // children in its type to match the two open parameters.
    model.addProcess(*tmpl);
    instance_t& set = model.getProcesses().back();
    EXPECT_EQ(PROCESS_SET, set.symbol.getType().getKind());
    EXPECT_EQ(2u, set.symbol.getType().getChildCount());
    ASSERT_TRUE(model.getGlobals().frame.resolve("P", found));
    EXPECT_EQ(set.symbol, found);
    EXPECT_EQ(2u, model.getProcesses().size());
}

TEST(ModelTest, Priorities)
{
    TimedAutomataSystem model;
    model.setProcPriority("P", 0);
    // Priority 0 does not count as a declaration even though it was set explicitly; the 1 given to
    // Q does.
    EXPECT_FALSE(model.hasPriorityDeclaration());
    EXPECT_EQ(0, model.getProcPriority("P"));
    model.setProcPriority("Q", 1);
    EXPECT_TRUE(model.hasPriorityDeclaration());
    // A second call for the same name replaces the first value.
    model.setProcPriority("Q", 3);
    EXPECT_EQ(3, model.getProcPriority("Q"));

    TimedAutomataSystem channels;
    expression_t c = num(7);
    channels.beginChanPriority(c);
    EXPECT_TRUE(channels.hasPriorityDeclaration());
    // Additions go to the list begun last, in call order. Both of these join the list headed by c,
    // and the next begin opens a second list that has only a head.
    channels.addChanPriority(',', num(8));
    // An empty expression is accepted as an entry and kept, so readers of these lists must be
    // ready for one as head or in the tail.
    channels.addChanPriority('<', expression_t());
    channels.beginChanPriority(expression_t());
    ASSERT_EQ(2u, channels.getChanPriorities().size());
    const chan_priority_t& first = channels.getChanPriorities().front();
    EXPECT_TRUE(first.head == c);
    ASSERT_EQ(2u, first.tail.size());
    EXPECT_EQ(',', first.tail.front().separator);
    EXPECT_EQ(8, first.tail.front().channel.getValue());
    EXPECT_EQ('<', first.tail.back().separator);
    EXPECT_TRUE(first.tail.back().channel.empty());
    EXPECT_TRUE(channels.getChanPriorities().back().head.empty());
}

TEST(ModelTest, ProgressMeasures)
{
    TimedAutomataSystem model;
    model.addProgressMeasure(&model.getGlobals(), expression_t(), num(1));
    model.addProgressMeasure(model.getGlobals(), num(2), num(3));
    ASSERT_EQ(2u, model.getGlobals().progressMeasures.size());
    // A measure without a guard is stored with an empty expression, not left out.
    EXPECT_TRUE(model.getGlobals().progressMeasures.front().guard.empty());
    EXPECT_EQ(3, model.getGlobals().progressMeasures.back().measure.getValue());
}

// Records every visit as one line.
class RecordingVisitor : public SystemVisitor {
public:
    std::vector<std::string> log;
    // The answer given by visitTemplateBefore. When false, the walk leaves out the template's
    // contents and the closing visitTemplateAfter call.
    bool enterTemplates = true;

    void visitSystemBefore(TimedAutomataSystem*) override { log.push_back("before"); }
    void visitSystemAfter(TimedAutomataSystem*) override { log.push_back("after"); }
    void visitVariable(variable_t& v) override { log.push_back("variable " + v.symbol.getName()); }
    bool visitTemplateBefore(template_t& t) override
    {
        log.push_back("template " + t.symbol.getName());
        return enterTemplates;
    }
    void visitTemplateAfter(template_t& t) override { log.push_back("end " + t.symbol.getName()); }
    void visitLocation(location_t& l) override { log.push_back("location " + l.symbol.getName()); }
    // Edges have no symbol of their own, so their number identifies them in the log.
    void visitEdge(edge_t& e) override { log.push_back("edge " + std::to_string(e.number)); }
    void visitInstance(instance_t& i) override { log.push_back("instance " + i.symbol.getName()); }
    void visitProcess(instance_t& p) override { log.push_back("process " + p.symbol.getName()); }
    void visitFunction(function_t& f) override { log.push_back("function " + f.symbol.getName()); }
    void visitTypeDef(symbol_t s) override { log.push_back("typedef " + s.getName()); }
    void visitProgressMeasure(progress_t&) override { log.push_back("progress"); }
};

TEST(ModelWalkTest, EmptyModel)
{
    TimedAutomataSystem model;
    RecordingVisitor v;
    model.accept(v);
    // The reference clock is an ordinary variable to the walk, so even an untouched model yields
    // one.
    EXPECT_EQ((std::vector<std::string>{"before", "variable t(0)", "after"}), v.log);
}

TEST(ModelWalkTest, SymbolsWithoutRecordsArePassedOver)
{
    TimedAutomataSystem model;
    frame_t globals = model.getGlobals().frame;
    // Adding straight to the frame stores no data, unlike addVariable or addFunction. The visitor
    // methods for these kinds take a record by reference, so without one there is nothing the walk
    // could pass on.
    globals.addSymbol("p", prim(INT));
    globals.addSymbol("f", type_t::createFunction(prim(VOID), {}, {}));
    globals.addSymbol("l", prim(LOCATION));
    globals.addSymbol("i", type_t::createInstance(frame_t::createFrame()));
    RecordingVisitor v;
    model.accept(v);
    EXPECT_EQ((std::vector<std::string>{"before", "variable t(0)", "after"}), v.log);
}

class ModelWalkFixture : public ::testing::Test {
protected:
    TimedAutomataSystem model;
    template_t* tmpl = nullptr;

    // A small model:
    //   typedef int[0,3] T; const int N[2]; struct {int a;} r; chan c; void g();
    //   process P(int p) { int[0,1] v; T w; void h(); A, B; bp; A->B; B->A }
    //   Q = P(1); system Q;
    void SetUp() override
    {
        declarations_t& g = model.getGlobals();
        type_t range = type_t::createRange(prim(INT), num(0), num(3));
        // Has no record either, yet it is visited, because visitTypeDef takes the symbol itself.
        g.frame.addSymbol("T", type_t::createTypeDef("T", range));
        model.addVariable(g,
                          type_t::createArray(type_t::createPrefix(prim(INT), CONSTANT),
                                              type_t::createRange(prim(INT), num(0), num(1))),
                          "N", expression_t());
        model.addVariable(g, type_t::createRecord({prim(INT)}, {"a"}), "r", expression_t());
        model.addVariable(g, type_t::createPrefix(prim(CHANNEL), URGENT), "c", expression_t());
        // An output that addFunction requires. It is reused for h, since the tests never look at
        // either record.
        function_t* fn = nullptr;
        g.addFunction(type_t::createFunction(prim(VOID), {}, {}), "g", fn);
        // Leaves no line in the logs expected below: the walk does not report it.
        model.addProgressMeasure(g, expression_t(), num(1));

        frame_t params = frame_t::createFrame();
        // Parameters have no record, so p is passed over when the template's frame is walked.
        params.addSymbol("p", prim(INT));
        tmpl = model.addTemplate("P", params);
        model.addVariable(tmpl->declarations, type_t::createRange(prim(INT), num(0), num(1)), "v",
                          expression_t());
        // A label around the range keeps the name T; the walk still reports w as an ordinary
        // variable.
        model.addVariable(tmpl->declarations, type_t::createLabel(range, "T"), "w", expression_t());
        tmpl->declarations.addFunction(type_t::createFunction(prim(VOID), {}, {}), "h", fn);
        location_t* A = tmpl->addLocation("A", expression_t());
        location_t* B = tmpl->addLocation("B", expression_t());
        // The recording visitor has no method for branchpoints, so this one leaves no line in the
        // log.
        tmpl->addBranchpoint("bp");
        tmpl->addEdge(A->symbol, B->symbol, true, "");
        tmpl->addEdge(B->symbol, A->symbol, true, "");
        // Binds p to 1, the template's only parameter, so that the process made from it is a
        // single one.
        instance_t* Q = model.addInstance("Q", tmpl, frame_t::createFrame(), {num(1)});
        model.addProcess(Q);
    }
};

TEST_F(ModelWalkFixture, VisitsInTheFixedOrder)
{
    RecordingVisitor v;
    // Globals come in the order they were added. P shows up twice, first as a template with its
    // contents and later as an instance, because a template is an instance too; Q likewise appears
    // as an instance and then as a process.
    model.accept(v);
    std::vector<std::string> expected = {
        "before",
        "variable t(0)", "typedef T", "variable N", "variable r", "variable c", "function g",
        "template P", "variable v", "variable w", "function h", "location A", "location B",
        "edge 0", "edge 1", "end P",
        "instance P", "instance Q", "process Q",
        "after",
    };
    EXPECT_EQ(expected, v.log);
}

TEST_F(ModelWalkFixture, SkippedTemplateStillReachesVisitInstance)
{
    RecordingVisitor v;
    // The contents and "end P" disappear from the log, while "instance P" remains because it comes
    // from the later pass over instances.
    v.enterTemplates = false;
    model.accept(v);
    std::vector<std::string> expected = {
        "before",
        "variable t(0)", "typedef T", "variable N", "variable r", "variable c", "function g",
        "template P",
        "instance P", "instance Q", "process Q",
        "after",
    };
    EXPECT_EQ(expected, v.log);
}

// Adds a global variable the first time it sees t(0), and an edge when it
// sees the first edge.
class GrowingVisitor : public RecordingVisitor {
public:
    TimedAutomataSystem* model = nullptr;
    template_t* tmpl = nullptr;

    void visitVariable(variable_t& v) override
    {
        RecordingVisitor::visitVariable(v);
        // Without this test the next variable visited would add late again and run into the
        // duplicate report.
        if (v.symbol.getName() == "t(0)") {
            model->addVariable(model->getGlobals(), prim(INT), "late", expression_t());
        }
    }
    void visitEdge(edge_t& e) override
    {
        RecordingVisitor::visitEdge(e);
        // Limits the growth to one edge. The new edge gets number 2, so it could not trigger this
        // again even if it were visited.
        if (e.number == 0) {
            tmpl->addEdge(tmpl->locations[0].symbol, tmpl->locations[0].symbol, true, "");
        }
    }
};

TEST_F(ModelWalkFixture, SymbolsAddedDuringTheWalkAreVisitedEdgesAreNot)
{
    GrowingVisitor v;
    // Both pointers must be set before the walk, since the first visit to a variable already uses
    // one.
    v.model = &model;
    v.tmpl = tmpl;
    model.accept(v);
    // The new global comes last in the frame, so before the templates.
    auto late = std::find(v.log.begin(), v.log.end(), "variable late");
    auto templ = std::find(v.log.begin(), v.log.end(), "template P");
    // Has to stop the test here if nothing was found, because the next line steps past late and
    // the end iterator must not be advanced.
    ASSERT_NE(v.log.end(), late);
    EXPECT_EQ(late + 1, templ);
    int edges = 0;
    for (const std::string& line : v.log) {
        // Compares the first five characters with "edge "; the result is a bool and adds 0 or 1.
        edges += line.compare(0, 5, "edge ") == 0;
    }
    // The edge added while edge 0 was being visited is in the template, which now has three, but
    // the walk reports only the two that were there when it began on the edges.
    EXPECT_EQ(2, edges);
    EXPECT_EQ(3u, tmpl->edges.size());
}

} // namespace
