// The layout tree built from checked models: its shape, the lookups, the
// offsets and the debug print.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/symbol.h"
#include "model_fixture.h"

using namespace NARV;

namespace {

// The first argument of print is the indentation prefix. An empty one puts the root at column
// zero, and the expected texts below add four spaces a level.
std::string printed(const Symbol& node)
{
    std::ostringstream out;
    node.print("", out);
    return out.str();
}

// A root holding the global frame of the model.
base::Ref<Symbol> layout(const ctest::Model& model)
{
    // The root itself has no name and no symbol. The tree lives as long as the returned reference,
    // so the raw pointers that child() hands out must not outlast it.
    base::Ref<Symbol> root(new Symbol());
    root->addFrame(model.system->getGlobals().frame);
    return root;
}

// Compares names, not symbols, among direct children only, and the first match in sibling order
// wins. A miss records a failure without ending the test and returns null, so a nested call such
// as child(child(root, "Q"), "Q") relies on the inner name being there.
Symbol* child(Symbol* node, const std::string& name)
{
    for (Symbol* c = node->getFirstChild(); c != nullptr; c = c->getNext()) {
        if (c->name == name) {
            return c;
        }
    }
    ADD_FAILURE() << "no child " << name;
    return nullptr;
}

// Nested blocks and an iteration of a function body become siblings under
// the function; a reference parameter has a referent child of its name; an
// array of records shares one unnamed element node; a process with two
// unbound parameters nests its name twice more.
TEST(SymbolTree, PrintShowsTheWholeLayout)
{
    auto model = ctest::load(
        "typedef struct { int a; bool b; } R;\n"
        "R rs[2];\n"
        "int f(int p, int &q) { int b = 1; { int c; } for (i : int[0,2]) { b++; } return b; }\n"
        "void g() { }\n"
        "process T(int[0,1] u, const int[0,2] w) { int l; state A; init A; }\n"
        "system T;\n");
    base::Ref<Symbol> root = layout(*model);
    const std::string INT = "(range (int) \"-32767\" \"32767\")";
    // Sizes and offsets are all zero because addFrame builds only the shape of the tree. The line
    // stops before the reference flag, which each row adds: it is 1 for the parameter q and 0
    // elsewhere, the referent below q included.
    const std::string LINE = ", array: 0 to 0, size: 0, offset: 0, ref: ";
    const std::string SET = "(type(660) u:(range (int) \"0\" \"1\") w:(const (range (int) \"0\" \"2\")))";
    const std::string RECORD = "(label R:(struct a:" + INT + " b:(bool)))";
    // The first child is the clock t(0), which the model text does not declare. The typedef R gets
    // no node of its own and shows up only inside types. The variables and locations of T hang
    // from the innermost T alone.
    EXPECT_EQ("name: ''" + LINE + "0, type: unknown\n"
              "    name: 't(0)'" + LINE + "0, type: (clock)\n"
              "    name: 'rs'" + LINE + "0, type: (array " + RECORD + " (range (int) \"0\" \"2 - 1\"))\n"
              "        name: ''" + LINE + "0, type: " + RECORD + "\n"
              "            name: 'a'" + LINE + "0, type: " + INT + "\n"
              "            name: 'b'" + LINE + "0, type: (bool)\n"
              "    name: 'f'" + LINE + "0, type: (function " + INT + " p:" + INT + " q:(ref " + INT + "))\n"
              "        name: 'return value'" + LINE + "0, type: " + INT + "\n"
              "        name: 'p'" + LINE + "0, type: " + INT + "\n"
              "        name: 'q'" + LINE + "1, type: (ref " + INT + ")\n"
              "            name: 'q'" + LINE + "0, type: " + INT + "\n"
              "        name: 'b'" + LINE + "0, type: " + INT + "\n"
              "        name: 'c'" + LINE + "0, type: " + INT + "\n"
              "        name: 'i'" + LINE + "0, type: (const (range (int) \"0\" \"2\"))\n"
              "    name: 'g'" + LINE + "0, type: (function (void))\n"
              "        name: 'return value'" + LINE + "0, type: (void)\n"
              "    name: 'T'" + LINE + "0, type: " + SET + "\n"
              "        name: 'T'" + LINE + "0, type: " + SET + "\n"
              "            name: 'T'" + LINE + "0, type: " + SET + "\n"
              "                name: 'u'" + LINE + "0, type: (range (int) \"0\" \"1\")\n"
              "                name: 'w'" + LINE + "0, type: (const (range (int) \"0\" \"2\"))\n"
              "                name: 'l'" + LINE + "0, type: " + INT + "\n"
              "                name: 'A'" + LINE + "0, type: (location)\n",
              printed(*root));
}

TEST(SymbolTree, PrintWritesBoundsSignedAndOffsetsRelative)
{
    base::Ref<Symbol> root(new Symbol());
    Symbol* a = root->addChild("a", type_t::createPrimitive(INT));
    a->lower = -3;
    a->upper = 2;
    a->size = 6;
    // The largest 32-bit value must print as 4294967295 and not as -1, while the lower bound -3
    // keeps its sign. The child e is set to the same absolute offset as its parent and so prints
    // the difference, 0.
    a->setOffset(4294967295u);
    Symbol* e = a->addChild("", type_t());
    e->setOffset(4294967295u);
    EXPECT_EQ("name: '', array: 0 to 0, size: 0, offset: 0, ref: 0, type: unknown\n"
              "    name: 'a', array: -3 to 2, size: 6, offset: 4294967295, ref: 0, type: (int)\n"
              "        name: '', array: 0 to 0, size: 0, offset: 0, ref: 0, type: unknown\n",
              printed(*root));
}

TEST(SymbolTree, FindMatchesTheSymbolNotTheName)
{
    auto model = ctest::load(
        "int x;\n"
        "int y;\n"
        "process P() { int x; state A; init A; }\n"
        "system P;\n");
    base::Ref<Symbol> root = layout(*model);
    Symbol* process = child(root.get(), "P");
    // Both symbols are named x, so a lookup by name could not tell them apart from inside P.
    symbol_t globalX = model->global("x");
    symbol_t localX = model->local("x");

    Symbol* local = process->find(localX);
    Symbol* global = process->find(globalX);
    ASSERT_NE(nullptr, local);
    ASSERT_NE(nullptr, global);
    EXPECT_EQ(process, local->getParent());
    EXPECT_EQ(root.get(), global->getParent());
    // P declares no y, so the search leaves the process and finds the symbol among the children of
    // the root.
    EXPECT_EQ(child(root.get(), "y"), process->find(model->global("y")));
    // Only upwards: the root does not see into the process.
    EXPECT_EQ(nullptr, root->find(localX));
}

// The parts of a name carry no symbol; looking up no symbol must not find
// one of them.
TEST(SymbolTree, NoSymbolFindsNothing)
{
    auto model = ctest::load("int a[2];\nvoid f() { }\n" + std::string("process P() { state A; init A; }\nsystem P;\n"));
    base::Ref<Symbol> root = layout(*model);
    // f has the child 'return value' and a has an unnamed element node. Both carry an empty
    // symbol, so comparing symbols without first ruling out the empty one would return them here.
    EXPECT_EQ(nullptr, child(root.get(), "f")->find(symbol_t()));
    EXPECT_EQ(nullptr, child(root.get(), "a")->find(symbol_t()));
}

TEST(SymbolTree, FindByIdLooksAtDirectChildrenOnly)
{
    auto model = ctest::load(
        "struct { int a; bool b; } r;\n"
        "process P() { state A; init A; }\n"
        "system P;\n");
    base::Ref<Symbol> root = layout(*model);
    Symbol* record = child(root.get(), "r");
    // The ids of record fields count from 0: a is 0, b is 1, and 2 is past the end and gives null.
    ASSERT_NE(nullptr, record->findById(1));
    EXPECT_EQ("b", record->findById(1)->name);
    EXPECT_EQ(nullptr, record->findById(2));
    // r is entry 1 of the global frame, after t(0), but findById does not
    // look at the parent.
    EXPECT_EQ(record, root->findById(1));
    // The field b has no children, so the answer is null although its parent and the root both
    // have a child with id 1.
    EXPECT_EQ(nullptr, record->findById(1)->findById(1));
}

TEST(SymbolTree, ValuesComeFromInitialisersAndBoundArguments)
{
    auto model = ctest::load(
        "const int K = 4;\n"
        "int n;\n"
        "clock x;\n"
        "process T(const int a, int &r) { int m = a + 1; state A; init A; }\n"
        "P = T(K, n);\n"
        "process U(const int a) { state A; init A; }\n"
        "Q(const int[0,2] b) = U(b);\n"
        "system P, Q;\n");
    // P binds both parameters of T, so its parameters and locals hang directly from the one node
    // P.
    base::Ref<Symbol> root = layout(*model);

    Symbol* k = child(root.get(), "K");
    EXPECT_TRUE(k->hasValue);
    EXPECT_EQ("4", k->value.toString());
    // Without an initialiser the value stays empty.
    EXPECT_TRUE(child(root.get(), "n")->hasValue);
    // hasValue tells that the symbol can hold integers, not that an expression is present. Code
    // reading value has to test empty() as well.
    EXPECT_TRUE(child(root.get(), "n")->value.empty());
    EXPECT_FALSE(child(root.get(), "x")->hasValue);  // clocks hold no integers

    Symbol* p = child(root.get(), "P");
    Symbol* a = child(p, "a");
    EXPECT_TRUE(a->parameter && a->hasValue);
    // The argument is kept as the expression written in the instantiation. It is not folded to 4,
    // the value of K.
    EXPECT_EQ("K", a->value.toString());
    EXPECT_EQ(0u, a->id);
    Symbol* r = child(p, "r");
    EXPECT_TRUE(r->parameter && r->reference);
    // For a reference parameter the value is the variable it is bound to, here the global n.
    EXPECT_EQ("n", r->value.toString());
    Symbol* m = child(p, "m");
    EXPECT_FALSE(m->parameter);
    // Initialisers stay unevaluated as well, and this one still names the parameter a rather than
    // its argument K.
    EXPECT_EQ("a + 1", m->value.toString());

    // Q's own parameter b is unbound: one more level, and an empty argument
    // is entered for it in the process record.
    Symbol* q = child(child(root.get(), "Q"), "Q");
    Symbol* b = child(q, "b");
    EXPECT_TRUE(b->parameter && b->hasValue && b->value.empty());
    auto* instance = static_cast<instance_t*>(q->data);
    // The data of a process node points to its instance_t. The count has to be checked before the
    // indexed access on the next line, since indexing a map enters a missing key and would hide
    // its absence.
    ASSERT_EQ(1u, instance->arguments.count(b->getSymbol()));
    EXPECT_TRUE(instance->arguments[b->getSymbol()].empty());
    // U's parameter a is bound to Q's own parameter b, so its value is the expression b although b
    // has no argument yet.
    EXPECT_EQ("b", child(q, "a")->value.toString());
}

// The nearest child standing for the symbol, by walking every sibling.
Symbol* walkedFind(Symbol* node, const symbol_t& s)
{
    // Starts with the children of the node itself, then those of its parent and so on up to the
    // root, so the innermost declaration wins. This plain walk is the reference for find().
    for (Symbol* scope = node; scope != nullptr; scope = scope->getParent()) {
        for (Symbol* c = scope->getFirstChild(); c != nullptr; c = c->getNext()) {
            if (!s.empty() && c->getSymbol() == s) {
                return c;
            }
        }
    }
    return nullptr;
}

// Lists a node before its children. The recursion goes as deep as the tree, not as far as the
// number of siblings.
void collectNodes(Symbol* node, std::vector<Symbol*>& nodes)
{
    nodes.push_back(node);
    for (Symbol* c = node->getFirstChild(); c != nullptr; c = c->getNext()) {
        collectNodes(c, nodes);
    }
}

// Scopes with more children than a walk serves are looked up through an
// index: every symbol seen from every node must be found where the walk
// finds it, shadowing locals and parameters, nested blocks, iterations and
// process levels included.
TEST(SymbolTree, IndexedLookUpsFindWhatTheWalkFinds)
{
    // "<before>0<after><between><before>1<after>..." for n entries.
    auto numbered = [](const std::string& before, int n, const std::string& between,
                       const std::string& after = "") {
        // For example, numbered("q", 3, ", ") gives "q0, q1, q2", and numbered("int g", 2, "",
        // ";\n") gives two complete declarations.
        std::string list;
        for (int k = 0; k < n; ++k) {
            list += (k > 0 ? between : "") + before + std::to_string(k) + after;
        }
        return list;
    };
    std::string text = "int s;\nint g[3];\n" + numbered("int g", 30, "", ";\n");
    // The function redeclares g5, g6 and g8 at three depths, while g7 still means the global one.
    // Since blocks and iterations become siblings under f, all these names end up in one long
    // child list.
    text += "int f(int s, " + numbered("int p", 20, ", ") + ") { int g5 = s; { int g6, " + numbered("q", 20, ", ") +
            "; g6 = g5 + g7; } for (i : int[0,1]) { int g8 = i; } return g5 + p19; }\n";
    // The process has its own s and g0, which hide the globals, and enough variables and locations
    // to make its scope a long one too.
    text += "process T(int[0,1] u, const int[0,2] s) { int g0, " + numbered("l", 25, ", ") + "; state A, " +
            numbered("B", 20, ", ") + "; init A; trans A -> B0 { assign g0 = f(s, " + numbered("l", 20, ", ") +
            "); }; }\nsystem T;\n";
    auto model = ctest::load(text);
    base::Ref<Symbol> root = layout(*model);

    std::vector<Symbol*> nodes;
    collectNodes(root.get(), nodes);
    std::vector<symbol_t> symbols;
    for (Symbol* node : nodes) {
        if (!node->getSymbol().empty()) {
            symbols.push_back(node->getSymbol());
        }
    }
    // The text declares more than 120 names. The bound keeps the comparison below from passing on
    // a tree that came out nearly empty.
    ASSERT_GT(symbols.size(), 120u);
    size_t found = 0;
    for (Symbol* node : nodes) {
        for (const symbol_t& s : symbols) {
            // The expected node is null when the symbol lies in a scope that is not on the way up
            // from this node, and find must then return null too.
            Symbol* expected = walkedFind(node, s);
            ASSERT_EQ(expected, node->find(s)) << node->name << " " << s.getName();
            found += expected != nullptr ? 1 : 0;
        }
    }
    // A symbol is found at least from the parent of its node, which alone gives symbols.size()
    // hits. More hits prove that lookups from deeper nodes climbed to outer scopes.
    EXPECT_GT(found, symbols.size());
    // The process's own s shadows the global one; the function's parameter
    // s shadows both inside the function.
    Symbol* process = child(child(child(root.get(), "T"), "T"), "T");
    Symbol* function = child(root.get(), "f");
    EXPECT_EQ(process, process->find(model->local("s"))->getParent());
    EXPECT_EQ(root.get(), function->find(model->global("s"))->getParent());
    EXPECT_EQ(root.get(), process->find(model->global("g29"))->getParent());
    EXPECT_EQ(process, process->find(model->local("g0"))->getParent());

    // Children added after the index was made are found too.
    ASSERT_EQ(nullptr, root->find(model->local("l3")));
    // The template's symbols now stand in two places, under the innermost T and directly under the
    // root. Before this call the root could not see l3, because find never descends.
    root->addFrame(model->firstTemplate().declarations.frame);
    Symbol* added = root->find(model->local("l3"));
    ASSERT_NE(nullptr, added);
    EXPECT_EQ(root.get(), added->getParent());
    EXPECT_EQ(walkedFind(root.get(), model->local("l3")), added);
}

TEST(SymbolTree, AbsoluteOffsetsAddUpTheAncestors)
{
    base::Ref<Symbol> root(new Symbol());
    Symbol* a = root->addChild("a", type_t());
    Symbol* b = a->addChild("b", type_t());
    // setOffset takes an absolute offset and stores the difference to the parent's. The parent
    // therefore goes first: with a at 10, b at 13 keeps 3.
    a->setOffset(10);
    b->setOffset(13);
    EXPECT_EQ(10u, a->getOffset());
    EXPECT_EQ(3u, b->offset);
    EXPECT_EQ(13u, b->getOffset());
    root->setOffset(5);
    // Moving the root by 5 moves everything below it without touching their stored offsets: 5 + 10
    // + 3 = 18.
    EXPECT_EQ(18u, b->getOffset());
}

TEST(SymbolTree, ManySiblingsAreReleasedWithoutDeepRecursion)
{
    base::Ref<Symbol> root(new Symbol());
    for (int i = 0; i < 300000; ++i) {
        root->addChild("v", type_t());
    }
    // Drops the only reference to the root. A release that recursed from one sibling to the next
    // would need 300000 nested calls and could exhaust the stack.
    root.reset();
}

TEST(TypeHelpers, StripReferenceKeepsOtherPrefixes)
{
    type_t base = type_t::createPrimitive(INT);
    // Builds a reference to a constant reference to int. Both references must go, the one below
    // the constant prefix included, and the constant must stay.
    type_t t = type_t::createPrefix(type_t::createPrefix(type_t::createPrefix(base, REF), CONSTANT), REF);
    type_t stripped = stripReference(t);
    EXPECT_EQ("(const (int))", stripped.toString());
    EXPECT_FALSE(stripped.is(REF));
    EXPECT_EQ(base, stripReference(base));
}

TEST(TypeHelpers, HoldsIntegers)
{
    type_t i = type_t::createPrimitive(INT);
    type_t c = type_t::createPrimitive(CLOCK);
    type_t range = type_t::createRange(i, expression_t::createConstant(0), expression_t::createConstant(3));
    type_t clocks = type_t::createRecord({c, c}, {"x", "y"});
    type_t mixed = type_t::createRecord({c, type_t::createPrimitive(BOOL)}, {"x", "y"});
    // An array is judged by its elements and not by its integer index range, and one integer field
    // is enough for a record. A function returning int does not count, and neither does the empty
    // type.
    struct Case {
        type_t type;
        bool holds;
    } cases[] = {
        {i, true},
        {type_t::createPrimitive(BOOL), true},
        {range, true},
        {type_t::createPrefix(range, CONSTANT), true},
        {type_t::createArray(range, range), true},
        {type_t::createArray(c, range), false},
        {c, false},
        {type_t::createPrimitive(CHANNEL), false},
        {clocks, false},
        {mixed, true},
        {type_t::createFunction(i, {}, {}), false},
        {type_t::createProcess(frame_t::createFrame()), false},
        {type_t(), false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(k.holds, holdsIntegers(k.type)) << k.type.toString();
    }
}

} // namespace
