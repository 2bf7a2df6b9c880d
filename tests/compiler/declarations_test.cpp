// The declaration pass: which cells each declaration creates, in which
// order, with which bounds, initial values and names; sizes in the layout
// tree; the errors of bounds and initial values; query blocks; channel
// numbers of priority declarations; scalarsets.
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "compiled_fixture.h"
#include "dbm/dbm.h"

using namespace NARV;

namespace {

// Returns the whole layout as one string, so a test can compare it with a single literal and see
// indices, order and content at once.
std::string layoutOf(const System& system)
{
    std::ostringstream out;
    system.writeLayout(out);
    return out.str();
}

// One expected cell, looked up by its full name; array elements and record fields have names such
// as "s.x".
struct Initial {
    const char* name;
    int32_t minimum;
    int32_t maximum;
    int32_t initial;
};

// Without an initialiser a variable starts at 0 if its range holds 0, and at its minimum
// otherwise: [-3,3] gives 0, [1,5] gives 1, [-5,-2] gives -5. The fields of a record follow the
// same rule one by one.
TEST(Declarations, BoundsAndInitialValues)
{
    ctest::Compiled c = ctest::compileGlobals(
        "int[1,5] p;\n"
        "int[-5,-2] q;\n"
        "int[-3,3] r;\n"
        "bool b;\n"
        "bool t = 7;\n"
        "int[2,2] e;\n"
        "int z = -7;\n"
        "meta int[0,3] m = 2;\n"
        "struct { int[4,6] x; bool y; } s;\n");
    // A bool keeps the truth of its initialiser, so 7 becomes 1. A plain int has the bounds -32767
    // and 32767, not those of the 32-bit type.
    Initial cases[] = {
        {"p", 1, 5, 1},       {"q", -5, -2, -5},   {"r", -3, 3, 0}, {"b", 0, 1, 0},
        {"t", 0, 1, 1},       {"e", 2, 2, 2},      {"z", -32767, 32767, -7},
        {"m", 0, 3, 2},       {"s.x", 4, 6, 4},    {"s.y", 0, 1, 0},
    };
    for (const Initial& k : cases) {
        Variable* v = c.variable(k.name);
        // ASSERT rather than EXPECT: a missing name has to end the test here, before the pointer
        // is used below.
        ASSERT_NE(nullptr, v);
        EXPECT_EQ(k.minimum, v->getMinimum()) << k.name;
        EXPECT_EQ(k.maximum, v->getMaximum()) << k.name;
        EXPECT_EQ(k.initial, v->getInitialValue()) << k.name;
    }
    // The bounds look alike for both kinds of storage, so the class of the cell is what tells a
    // meta variable from one stored in the state.
    EXPECT_NE(nullptr, dynamic_cast<MetaVariable*>(c.variable("m")));
    EXPECT_NE(nullptr, dynamic_cast<StateVariable*>(c.variable("s.y")));
}

// The members are borrowed pointers. Text built at run time must be held in a string that outlives
// the table.
struct Refused {
    const char* text;
    const char* message;
    const char* span;  // the text the error points at
};

TEST(Declarations, BoundAndInitialValueErrors)
{
    // A value out of range is reported at the type of the declaration, while a wrong element count
    // is reported at the initialiser list. In the third case 0 would also lie outside [3,0], but
    // the error expected is that of the bounds. In the fourth the second element, 4, is the one
    // that does not fit.
    Refused cases[] = {
        {"int[0,3] n = 5;\n", "$Initial_value_out_of_range", "int[0,3]"},
        {"const int[0,3] k = 4;\n", "$Initial_value_out_of_range", "const int[0,3]"},
        {"const int N = 0;\nint[3,N] n = 0;\n", "$Upper_bound_must_be_larger_than_lower_bound", "int[3,N]"},
        {"int[0,3] a[2] = {1, 4};\n", "$Initial_value_out_of_range", "int[0,3]"},
        {"int a[3] = {1, 2};\n", "$Wrong_number_of_elements_in_array_initialiser", "{1, 2}"},
    };
    for (const Refused& k : cases) {
        ctest::expectRefused(k.text, k.message, k.span);
    }
}

// A zone's dimension (the clocks and the reference clock) has a fixed
// width: one clock more than it holds is refused where it is declared,
// before any zone is made.
TEST(Declarations, ClockCountFitsTheZoneDimension)
{
    const uint32_t most = dbm::MAX_DIMENSION - 1;  // besides the reference clock
    const std::string all = "clock x[" + std::to_string(most) + "];\n";
    ctest::Compiled c = ctest::compileGlobals(all);
    // The count includes the reference clock, so an array of MAX_DIMENSION - 1 clocks reaches the
    // limit exactly and is still accepted.
    EXPECT_EQ(dbm::MAX_DIMENSION, c.system->getClockCount());

    // The limit is passed in two ways: by one array that is too large in itself, and by a single
    // clock after an array that has used up all the room. Both strings are named locals because
    // the table below keeps their c_str() pointers.
    const std::string over = "clock x[" + std::to_string(most + 1) + "];\n";
    const std::string afterAll = all + "clock y;\n";
    Refused cases[] = {
        {over.c_str(), "$Too_many_clocks", "clock"},
        {afterAll.c_str(), "$Too_many_clocks", "clock"},
    };
    for (const Refused& k : cases) {
        ctest::expectRefused(k.text, k.message, k.span);
    }
}

// Declarations take consecutive cells in declaration order; a declaration's
// size is the number of cells it made.
TEST(Declarations, LayoutAndSizes)
{
    // Each kind of declaration appears once, with a record array in the middle, so that a wrong
    // size in one of them shifts the indices of all that follow.
    ctest::Compiled c = ctest::compileGlobals(
        "clock x;\n"
        "int a[6];\n"
        "struct { int f; bool g[2]; } r[2];\n"
        "const int K = 3;\n"
        "chan ch[3];\n"
        "urgent broadcast chan u;\n");
    // A variable's line reads index, kind, minimum, maximum, initial value, state slot, name.
    // Index and slot run apart: clocks take an index but no variable slot, and g[0] and g[1] of
    // one record have indices 9 and 10 but share slot 7. The channel cells 15 to 18 are constants
    // that hold the channel numbers 1 to 4.
    EXPECT_EQ("0:clock:0:t(0)\n"
              "1:clock:1:x\n"
              "2:var:-32767:32767:0:0:a[0]\n"
              "3:var:-32767:32767:0:1:a[1]\n"
              "4:var:-32767:32767:0:2:a[2]\n"
              "5:var:-32767:32767:0:3:a[3]\n"
              "6:var:-32767:32767:0:4:a[4]\n"
              "7:var:-32767:32767:0:5:a[5]\n"
              "8:var:-32767:32767:0:6:r[0].f\n"
              "9:var:0:1:0:7:r[0].g[0]\n"
              "10:var:0:1:0:7:r[0].g[1]\n"
              "11:var:-32767:32767:0:8:r[1].f\n"
              "12:var:0:1:0:9:r[1].g[0]\n"
              "13:var:0:1:0:9:r[1].g[1]\n"
              "14:const:3\n"
              "15:const:1\n"
              "16:const:2\n"
              "17:const:3\n"
              "18:const:4\n"
              // the process P: its number, its location
              "19:const:0\n"
              "20:location::A\n",
              layoutOf(*c.system));
    // Offset plus size gives the offset of the next declaration. For r, each record takes 1 cell
    // for f and 2 for g, so two records take 6 cells, from 8 to 13.
    struct Size {
        const char* name;
        uint32_t offset;
        uint32_t size;
    } sizes[] = {{"t(0)", 0, 1}, {"x", 1, 1}, {"a", 2, 6}, {"r", 8, 6}, {"K", 14, 1}, {"ch", 15, 3}, {"u", 18, 1}};
    for (const Size& s : sizes) {
        EXPECT_EQ(s.offset, c.node(s.name)->getOffset()) << s.name;
        EXPECT_EQ(s.size, c.node(s.name)->size) << s.name;
    }
    // The array's one element node describes the last element; its fields
    // keep their offsets within the record.
    Symbol* element = c.node("r")->getFirstChild();
    // The last record starts at 8 + 3 = 11.
    EXPECT_EQ(11u, element->getOffset());
    EXPECT_EQ(0, c.node("r")->lower);
    EXPECT_EQ(1, c.node("r")->upper);
    // Unlike the offset of the element, this one is relative: g comes after the single cell of f,
    // so its first cell is 11 + 1 = 12.
    EXPECT_EQ(1u, element->findById(1)->offset);
    EXPECT_EQ(2u, element->findById(1)->size);
    // The channels were entered in the channel table in order.
    ASSERT_EQ(4u, channelCount());
    // Numbers 1 to 3 belong to ch[0] to ch[2] and 4 to u, so this pair of checks sits on either
    // side of the border between the two declarations.
    EXPECT_FALSE(channelInfo(3).urgent);
    EXPECT_TRUE(channelInfo(4).urgent);
    EXPECT_TRUE(channelInfo(4).broadcast);
}

// Each bool array starts a state integer of its own and takes one per 32
// elements; constant bool arrays are constants.
TEST(Declarations, BoolArraysShareSlots)
{
    // Expected slots: before takes 0, b takes 1 and 2 because 40 bits do not fit in 32, and d
    // starts at 3 although slot 2 has bits left. The meta and the constant array take no state
    // slot, so after gets 4.
    ctest::Compiled c = ctest::compileGlobals(
        "int before;\n"
        "bool b[40];\n"
        "bool d[2] = {false, true};\n"
        "meta bool mb[3] = {true, false, true};\n"
        "const bool k[2] = {true, false};\n"
        "int after;\n");
    // A lambda that returns a value cannot use ASSERT, which returns without one. The failure is
    // recorded instead, and 999 makes the caller's comparison fail too without a null pointer
    // being followed.
    auto slot = [&](const std::string& name) {
        auto* v = dynamic_cast<StateBitVariable*>(c.variable(name));
        EXPECT_NE(nullptr, v) << name;
        return v != nullptr ? v->getSlot() : 999u;
    };
    EXPECT_EQ(1u, slot("b[0]"));
    EXPECT_EQ(1u, slot("b[31]"));
    EXPECT_EQ(2u, slot("b[32]"));
    EXPECT_EQ(2u, slot("b[39]"));
    EXPECT_EQ(3u, slot("d[0]"));
    EXPECT_EQ(3u, slot("d[1]"));
    EXPECT_EQ(1, c.variable("d[1]")->getInitialValue());
    auto* meta = dynamic_cast<MetaBitVariable*>(c.variable("mb[2]"));
    ASSERT_NE(nullptr, meta);
    EXPECT_EQ(1, meta->getInitialValue());
    EXPECT_EQ(4u, dynamic_cast<StateVariable*>(c.variable("after"))->getSlot());
    Symbol* constant = c.node("k");
    EXPECT_EQ(2u, constant->size);
    // A constant needs no state to be evaluated, hence the null argument.
    EXPECT_EQ(1, c.at(constant->getOffset())->evaluate(nullptr));
    EXPECT_TRUE(c.at(constant->getOffset() + 1)->isConstant());
}

// A function takes a constant for its entry address, then the cells of its frame: return value,
// parameters, locals. With t(0) at 0 and g at 1, f has the entry at 2 and the frame at 3 to 6, and
// h follows at 7.
TEST(Declarations, FunctionCells)
{
    ctest::Compiled c = ctest::compileGlobals(
        "int g;\n"
        "void f(int a, int b) { int l; }\n"
        "int h;\n");
    Symbol* f = c.node("f");
    uint32_t first = f->getOffset();
    EXPECT_EQ(2u, first);
    EXPECT_TRUE(c.at(first)->isConstant());
    // The frame starts after the entry constant, although the size checked below counts that
    // constant as well: 1 + 4 = 5.
    EXPECT_EQ(static_cast<int32_t>(first + 1), f->frameStart);
    std::ostringstream lines;
    for (uint32_t i = first + 1; i < first + 5; ++i) {
        c.at(i)->writeLayout(lines);
        lines << '\n';
    }
    // The return cell has the full 32-bit bounds, whereas parameters and locals have those of
    // their declared type.
    EXPECT_EQ("3:static:-2147483648:2147483647:return\n"
              "4:static:-32767:32767:f.a\n"
              "5:static:-32767:32767:f.b\n"
              "6:static:-32767:32767:f.l\n",
              lines.str());
    EXPECT_EQ(5u, f->size);
    // The children of f are linked in the order of the frame: return, a, b, l. One step from the
    // first therefore reaches parameter a, and three steps reach the local l.
    EXPECT_TRUE(f->findById(0)->getNext()->parameter);
    EXPECT_FALSE(f->getFirstChild()->getNext()->getNext()->getNext()->parameter);
    EXPECT_EQ(7u, c.node("h")->getOffset());
    // The entry constant holds the address of the function's code, which
    // ends with the return of a void function; the process's expressions
    // are shared constants here, which leave no code after it.
    base::Ref<Program> program = c.compiler->getProgram();
    int32_t entry = c.at(first)->evaluate(nullptr);
    int32_t address = entry;
    // The walk goes from instruction to instruction, skipping operands, since an operand word may
    // happen to equal OP_RETURN. The size is tested first so that no word past the end is read.
    while (address < program->getCodeSize() && program->getWord(address) != Program::OP_RETURN) {
        address += 1 + Program::getOperandCount(program->getWord(address));
    }
    ASSERT_LT(address, program->getCodeSize());
    // The first return met is also the last word of the program, so nothing was emitted behind the
    // function.
    EXPECT_EQ(address + 1, program->getCodeSize());
}

// Element names are cut where a buffer of 255 characters would cut them.
TEST(Declarations, LongElementNamesAreCut)
{
    // The buffer's last character is the terminator, which leaves 254. With 251 letters, "[0]"
    // just fits at 254, while "[11]" would make 255 and loses its closing bracket.
    std::string name(251, 'n');
    ctest::Compiled c = ctest::compileGlobals("int " + name + "[12];\n");
    EXPECT_EQ(name + "[0]", c.at(1)->getName());
    EXPECT_EQ(name + "[11", c.at(12)->getName());
    EXPECT_EQ(254u, c.at(12)->getName().size());
}

// An index range that ends at the largest integer is walked to its end.
TEST(Declarations, IndexRangeEndingAtTheLargestInteger)
{
    // A 32-bit counter that runs while it is at most 2147483647 can never pass its bound, so the
    // last index needs care. The int and the bool array are both declared because both have to
    // reach it.
    ctest::Compiled c = ctest::compileGlobals(
        "typedef int[2147483646,2147483647] I;\n"
        "int a[I];\n"
        "bool b[I];\n");
    EXPECT_EQ(2u, c.node("a")->size);
    EXPECT_NE(nullptr, c.variable("a[2147483647]"));
    EXPECT_NE(nullptr, c.variable("b[2147483647]"));
    // Looking up the possible cells of an index walks the range as well, here for the single value
    // at the very top.
    PossibleCellSet cells;
    c.analyser().collectPossibleIndex(c.expression("a[2147483647]"), cells);
    EXPECT_EQ(1u, cells.size());
}

// A reference bound to an object holds the object's layout index; bound to
// a value it refers to fresh constant cells.
TEST(Declarations, ReferenceParameters)
{
    // The parameter v is bound to the value 5, which has no cell of its own, and o to the variable
    // w, which has one.
    ctest::Compiled c = ctest::compile(
        "int w;\n"
        "process T(const int &v, int &o) { state A; init A; }\n"
        "P = T(5, w);\n"
        "system P;\n");
    Symbol* process = c.node("P");
    c.compiler->setScope(process);
    uint32_t before = c.system->getVariableCount();
    // The test takes the parameters of P through the steps itself: sizes, then initial values,
    // then cells. Other children, such as the location, are passed over so that the new cells come
    // from the parameters alone.
    for (Symbol* child = process->getFirstChild(); child != nullptr; child = child->getNext()) {
        if (!child->parameter) {
            continue;
        }
        c.compiler->computeSizes(child);
        c.compiler->prepareInitialValues(child);
        c.compiler->declare("P.", child, false);
    }
    // v: a constant 5 and the reference cell pointing at it; o: the cell
    // pointing at w.
    ASSERT_EQ(before + 3, c.system->getVariableCount());
    EXPECT_EQ(5, c.at(before)->evaluate(nullptr));
    EXPECT_EQ(static_cast<int32_t>(before), c.at(before + 1)->evaluate(nullptr));
    EXPECT_EQ(static_cast<int32_t>(c.node("w")->getOffset()), c.at(before + 2)->evaluate(nullptr));
    // The parameter's offset is that of its reference cell, not of the constant made before it,
    // and its size leaves that constant out.
    EXPECT_EQ(before + 1, process->getFirstChild()->getOffset());
    EXPECT_EQ(1u, process->getFirstChild()->size);
}

// The types are built by hand and hung under the root, so allocateStatic is tested without a
// declaration in the model text.
TEST(Declarations, StaticAllocation)
{
    ctest::Compiled c = ctest::compileGlobals("int[0,4] q;\n");
    Symbol* root = c.root();
    type_t range = type_t::createRange(type_t::createPrimitive(INT), expression_t::createConstant(-2),
                                       expression_t::createConstant(2));
    Symbol* record = root->collect("s", type_t::createRecord({range, type_t::createPrimitive(BOOL)}, {"i", "b"}),
                                   nullptr);
    Symbol* reference = root->collect("r", type_t::createPrefix(range, REF), nullptr);
    uint32_t first = c.system->getVariableCount();
    c.compiler->allocateStatic("", record);
    c.compiler->allocateStatic("", reference);
    std::ostringstream lines;
    for (uint32_t i = first; i < c.system->getVariableCount(); ++i) {
        c.at(i)->writeLayout(lines);
        lines << '\n';
    }
    // A reference cell holds a layout index, not a value of the type it refers to. Its bounds are
    // therefore 0 to 2147483647 and not -2 to 2.
    EXPECT_EQ(std::to_string(first) + ":static:-2:2:s.i\n" + std::to_string(first + 1) + ":static:0:1:s.b\n" +
                  std::to_string(first + 2) + ":static:0:2147483647:r\n",
              lines.str());
    EXPECT_EQ(2u, record->size);
    // The node below the reference stands for the type referred to and gets its size as well.
    EXPECT_EQ(1u, reference->getFirstChild()->size);

    // Types that a model can wrongly ask for: each is answered with a CompileError whose message
    // is compared.
    struct Case {
        type_t type;
        const char* message;
    } refused[] = {
        {type_t::createPrimitive(CLOCK), "$Clock_type_not_allowed,_please_use_a_reference"},
        {type_t::createPrimitive(CHANNEL), "$Channel_type_not_allowed,_please_use_a_reference"},
        {type_t::createRange(type_t::createPrimitive(INT), expression_t::createConstant(2),
                             expression_t::createConstant(1)),
         "$Upper_bound_must_be_larger_than_lower_bound"},
    };
    for (const Case& k : refused) {
        Symbol* node = root->collect("v", k.type, nullptr);
        // EXPECT_THROW would check the class of the exception but not its text, so it is caught by
        // hand; the line after the call reports the case in which nothing is thrown.
        try {
            c.compiler->allocateStatic("", node);
            ADD_FAILURE() << k.message;
        } catch (const CompileError& e) {
            EXPECT_STREQ(k.message, e.what());
        }
    }
    Symbol* location = root->collect("l", type_t::createPrimitive(LOCATION), nullptr);
    // A location here counts as an internal error, not a mistake in the model, so it raises Bug
    // instead of CompileError.
    EXPECT_THROW(c.compiler->allocateStatic("", location), Bug);
}

// A query block's declarations are static cells with their initial values,
// laid out under a node of their own that stays the scope.
TEST(Declarations, QueryBlock)
{
    ctest::Compiled c = ctest::compileGlobals("int[0,4] q;\n");
    frame_t frame = frame_t::createFrame(c.model->system->getGlobals().frame);
    type_t range = type_t::createRange(type_t::createPrimitive(INT), expression_t::createConstant(0),
                                       expression_t::createConstant(9));
    // The symbols are given pointers to these two objects, so they have to live as long as the
    // block is in use.
    variable_t v, b;
    v.initialiser = expression_t::createConstant(4);
    v.symbol = frame.addSymbol("v", range, &v);
    // The index range [0,9] makes ten elements. Having no initialiser, b also covers the default
    // values.
    b.symbol = frame.addSymbol("b", type_t::createArray(type_t::createPrimitive(BOOL), range), &b);
    BlockStatement block(frame);
    uint32_t first = c.system->getVariableCount();
    // The result is the address of the block's code, looked at below.
    int32_t address = c.compiler->addDeclarations(&block);
    EXPECT_EQ(c.root(), c.compiler->getScope()->getParent());
    auto* value = dynamic_cast<StaticVariable*>(c.at(first));
    ASSERT_NE(nullptr, value);
    // The value 4 is there without any code having been run and without a state.
    EXPECT_EQ(4, value->getValue(nullptr));
    EXPECT_NE(nullptr, dynamic_cast<StaticVariable*>(c.at(first + 10)));
    // One cell for v and one for each of the ten bools: 1 + 10 = 11, the last at first + 10.
    EXPECT_EQ(first + 11, c.system->getVariableCount());
    base::Ref<Program> program = c.compiler->getProgram();
    // The code consists of a halt from its first word, as these initial values already stand in
    // the cells.
    EXPECT_EQ(Program::OP_HALT, program->getWord(address));
}

// Channels are numbered from 1 in declaration order, arrays with the last index running fastest,
// and 0 stands for the default entry. So a is 1, c is 2 to 4 and m is 5 to 8, with m[1] being 7
// and 8.
TEST(PriorityChannels, NumbersOfEntries)
{
    ctest::Compiled c = ctest::compileGlobals(
        "chan a;\n"
        "chan c[3];\n"
        "chan m[2][2];\n");
    struct Case {
        const char* channel;  // empty: the default entry
        std::vector<int32_t> numbers;
        // Bit n is set for channel number n: c gives 4 + 8 + 16 = 0x1C.
        uint32_t bits;
    } cases[] = {
        {"", {0}, 0x1},
        {"a", {1}, 0x2},
        {"c", {2, 3, 4}, 0x1C},
        {"c[1]", {3}, 0x8},
        {"m", {5, 6, 7, 8}, 0x1E0},
        {"m[1]", {7, 8}, 0x180},
    };
    for (const auto& k : cases) {
        std::vector<int32_t> list;
        std::vector<uint32_t> bits;
        // An empty expression asks for the default entry, which yields number 0.
        expression_t channel = *k.channel ? c.expression(k.channel) : expression_t();
        c.compiler->collectPriorityChannels(channel, list, bits);
        EXPECT_EQ(k.numbers, list) << k.channel;
        ASSERT_EQ(1u, bits.size()) << k.channel;
        EXPECT_EQ(k.bits, bits[0]) << k.channel;
    }
    // Bits past the first word.
    std::vector<int32_t> list;
    std::vector<uint32_t> bits;
    // The result is the next free number. Number 40 falls in word 1 at bit 40 - 32 = 8, which is
    // 0x100, and the list of words grows to reach it.
    EXPECT_EQ(41, c.compiler->markChannels(40, type_t::createPrimitive(CHANNEL), list, bits));
    ASSERT_EQ(2u, bits.size());
    EXPECT_EQ(0x100u, bits[1]);
}

// A variable of the scalarset type is recorded with the set as a whole, while an array indexed by
// it gives its k-th cell to element k. State variables, meta variables and clocks go to separate
// lists.
TEST(Scalarsets, RecordedWhileDeclaring)
{
    // Arrays over plain int ranges leave no record.
    ctest::Compiled plain = ctest::compileGlobals("int a[3];\nclock x[2];\n");
    EXPECT_FALSE(plain.compiler->hasScalarsets());

    ctest::Compiled c = ctest::compileGlobals(
        "typedef scalar[3] S;\n"
        "S s;\n"
        "int a[S];\n"
        "clock x[S];\n"
        "meta int m[S];\n"
        "int plain[2];\n");
    ASSERT_TRUE(c.compiler->hasScalarsets());
    const std::list<ScalarsetEntry>& entries = c.compiler->getScalarsetInfo().getEntries();
    // The four uses of S share one entry, and the array plain adds none.
    ASSERT_EQ(1u, entries.size());
    const ScalarsetEntry& entry = entries.front();
    EXPECT_EQ(3, entry.size);
    // Variables are compared by pointer, so they must be the very cells of the layout and not
    // copies.
    EXPECT_EQ((std::vector<Variable*>{c.variable("s")}), entry.variables);
    ASSERT_EQ(3u, entry.elements.size());
    for (int32_t k = 0; k < 3; ++k) {
        const ScalarsetElement& element = entry.elements[size_t(k)];
        std::string index = "[" + std::to_string(k) + "]";
        EXPECT_EQ(k, element.id);
        EXPECT_EQ((std::vector<Variable*>{c.variable("a" + index)}), element.variables);
        EXPECT_EQ((std::vector<Variable*>{c.variable("m" + index)}), element.metaVariables);
        // Clock 0 is the reference clock, so x[k] is clock k + 1.
        EXPECT_EQ((std::vector<int32_t>{k + 1}), element.clocks);
    }
}

// The record is driven by hand in the order a declaration walk would use: enterArray and
// leaveArray enclose a dimension, pushIndex and popIndex each of its values. The calls must nest,
// since additions go to the indices open at that moment.
TEST(Scalarsets, NestedDimensionsAndLocations)
{
    ctest::Compiled c = ctest::compileGlobals("typedef scalar[2] S;\n");
    ScalarsetInfo& info = c.compiler->getScalarsetInfo();
    symbol_t s;
    c.model->system->getGlobals().frame.resolve("S", s);
    // The name S denotes the typedef; its child is the scalarset type itself.
    type_t scalar = s.getType().getChild(0);
    type_t index = type_t::createRange(type_t::createPrimitive(INT), expression_t::createConstant(0),
                                       expression_t::createConstant(1));
    // An int dimension inside a scalarset dimension: both records collect,
    // only the scalarset one is kept.
    info.enterArray(scalar);
    for (int32_t i = 0; i < 2; ++i) {
        info.pushIndex(i);
        info.enterArray(index);
        for (int32_t j = 0; j < 2; ++j) {
            info.pushIndex(j);
            // The number tells both indices apart: 10 and 11 come from i = 1 with j = 0 and 1, and
            // both must end up at element 1 of the outer dimension.
            info.addClock(10 * i + j);
            info.addLocation(i);
            info.popIndex();
        }
        info.leaveArray();
        info.popIndex();
    }
    info.leaveArray();
    const ScalarsetEntry& entry = info.getEntries().front();
    EXPECT_EQ((std::vector<int32_t>{0, 1}), entry.elements[0].clocks);
    EXPECT_EQ((std::vector<int32_t>{10, 11}), entry.elements[1].clocks);
    // Repeated additions are kept: location 1 is added once for each j and appears twice.
    EXPECT_EQ((std::vector<int32_t>{1, 1}), entry.elements[1].locations);
    // A const or meta wrapper does not make another scalarset.
    info.enterArray(type_t::createPrefix(scalar, CONSTANT));
    info.leaveArray();
    EXPECT_EQ(1u, info.getEntries().size());
}

} // namespace
