/*
 * Checks the rewriting that a program applies to its code while it is emitted, and the text
 * listing of its instructions. Table tests emit short sequences with the optimiser on and compare
 * what is left in the program with a list, both where a rule fires and where its condition fails.
 * A random generator then writes the same code into two machines, one optimised and one plain, and
 * both runs must agree on value, error, variables and clock queries. The optimiser setting acts
 * during emission, so it has to be chosen before the code is emitted.
 */
#include "compiler/program.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "vm_fixture.h"

namespace {

using namespace vmtest;
typedef Program P;

// In an emit list: take an address (a barrier) instead of emitting.
const int32_t BARRIER = -100;

// For checkUnchanged the expected list stays empty, since that check derives it from the emitted
// one.
struct Rewrite {
    const char* name;
    std::vector<Instr> emitted;
    std::vector<Instr> expected;
};

std::vector<Instr> optimised(const std::vector<Instr>& emitted)
{
    OptimiserSetting on(true);
    Machine m;
    for (const Instr& i : emitted) {
        if (i.op == BARRIER) {
            // The address itself is not wanted: asking for it marks a place a jump may aim at, so
            // later rewrites must not reach across it.
            m.program->getAddress();
        } else {
            m.emit({i});
        }
    }
    return m.instructions();
}

void checkRewrites(const std::vector<Rewrite>& cases)
{
    for (const Rewrite& c : cases) {
        EXPECT_EQ(optimised(c.emitted), c.expected) << c.name;
    }
}

// Emitted as they are: the same list without barriers.
void checkUnchanged(const std::vector<Rewrite>& cases)
{
    for (const Rewrite& c : cases) {
        std::vector<Instr> plain;
        for (const Instr& i : c.emitted) {
            if (i.op != BARRIER) {
                plain.push_back(i);
            }
        }
        EXPECT_EQ(optimised(c.emitted), plain) << c.name;
    }
}

TEST(OptimiserTest, EachRuleApplies)
{
    // Names begin with the number of the rule they exercise. In rule 1 the bound and its
    // strictness become one raw word, twice the constant plus 1 when non-strict: 5 gives 11,
    // strict -3 gives -6. Arithmetic wraps at 32 bits, so 65536 * 65537 = 2^32 + 65536 folds to
    // 65536. An array step multiplies the index by the element size, 2 * 3 = 6, and a zero offset
    // vanishes altogether.
    checkRewrites({
        {"1 non-strict", {{P::OP_PUSH, 1}, {P::OP_PUSH, 0}, {P::OP_PUSH, 5}, {P::OP_CEXPR, 0}}, {{P::OP_CEXPRI, 1, 0, 11}}},
        {"1 strict", {{P::OP_PUSH, 2}, {P::OP_PUSH, 1}, {P::OP_PUSH, -3}, {P::OP_CEXPR, 1}}, {{P::OP_CEXPRI, 2, 1, -6}}},
        {"2 plus wraps", {{P::OP_PUSH, INT_MAX}, {P::OP_PUSH, 1}, {P::OP_PLUS}}, {{P::OP_PUSH, INT_MIN}}},
        {"2 mult wraps", {{P::OP_PUSH, 65536}, {P::OP_PUSH, 65537}, {P::OP_MULT}}, {{P::OP_PUSH, 65536}}},
        {"2 band", {{P::OP_PUSH, 12}, {P::OP_PUSH, 10}, {P::OP_BAND}}, {{P::OP_PUSH, 8}}},
        {"2 bor", {{P::OP_PUSH, 12}, {P::OP_PUSH, 10}, {P::OP_BOR}}, {{P::OP_PUSH, 14}}},
        {"2 bxor", {{P::OP_PUSH, 12}, {P::OP_PUSH, 10}, {P::OP_BXOR}}, {{P::OP_PUSH, 6}}},
        {"2 and", {{P::OP_PUSH, 2}, {P::OP_PUSH, 0}, {P::OP_AND}}, {{P::OP_PUSH, 0}}},
        {"2 lt", {{P::OP_PUSH, -1}, {P::OP_PUSH, 0}, {P::OP_LT}}, {{P::OP_PUSH, 1}}},
        {"2 le", {{P::OP_PUSH, 1}, {P::OP_PUSH, 0}, {P::OP_LE}}, {{P::OP_PUSH, 0}}},
        {"2 eq", {{P::OP_PUSH, 4}, {P::OP_PUSH, 4}, {P::OP_EQ}}, {{P::OP_PUSH, 1}}},
        {"2 min", {{P::OP_PUSH, 4}, {P::OP_PUSH, -4}, {P::OP_MIN}}, {{P::OP_PUSH, -4}}},
        {"2 max", {{P::OP_PUSH, 4}, {P::OP_PUSH, -4}, {P::OP_MAX}}, {{P::OP_PUSH, 4}}},
        {"3 push and lid", {{P::OP_PUSH, 1}, {P::OP_LID, A}, {P::OP_SWAP}}, {{P::OP_LID, A}, {P::OP_PUSH, 1}}},
        {"3 two lids", {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_SWAP}}, {{P::OP_LID, B}, {P::OP_LID, A}}},
        {"4 after lt", {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_LT}, {P::OP_NOT}, {P::OP_NOT}},
         {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_LT}}},
        {"4 after not", {{P::OP_LID, A}, {P::OP_NOT}, {P::OP_NOT}, {P::OP_NOT}}, {{P::OP_LID, A}, {P::OP_NOT}}},
        {"5", {{P::OP_PUSH, 7}, {P::OP_PUSH, 3}, {P::OP_STORE}}, {{P::OP_STOREI, 7, 3}}},
        {"6", {{P::OP_PUSH, A}, {P::OP_LOAD}}, {{P::OP_LID, A}}},
        {"7", {{P::OP_PUSH, 5}, {P::OP_UMINUS}}, {{P::OP_PUSH, -5}}},
        {"7 wraps", {{P::OP_PUSH, INT_MIN}, {P::OP_UMINUS}}, {{P::OP_PUSH, INT_MIN}}},
        {"8 of 0", {{P::OP_PUSH, 0}, {P::OP_NOT}}, {{P::OP_PUSH, 1}}},
        {"8 of 7", {{P::OP_PUSH, 7}, {P::OP_NOT}}, {{P::OP_PUSH, 0}}},
        {"9", {{P::OP_LID, A}, {P::OP_PUSH, 0}, {P::OP_PLUS}}, {{P::OP_LID, A}}},
        {"10", {{P::OP_LID, A}, {P::OP_PUSH, 1}, {P::OP_MULT}}, {{P::OP_LID, A}}},
        {"11", {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_LOAD}, {P::OP_STORE}},
         {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_ASSIGNN, 1}}},
        {"12", {{P::OP_LID, A}, {P::OP_PUSH, 2}, {P::OP_ARRAY, 5, 3}}, {{P::OP_LID, A}, {P::OP_PUSH, 6}, {P::OP_PLUS}}},
        {"12 first", {{P::OP_LID, A}, {P::OP_PUSH, 0}, {P::OP_ARRAY, 5, 3}}, {{P::OP_LID, A}}},
        {"14", {{P::OP_LID, A}, {P::OP_PUSH, 4}, {P::OP_COPY}}, {{P::OP_LID, A}, {P::OP_PUSH, 4}, {P::OP_PUSH, 4}}},
        {"15", {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_LOADN, 2}, {P::OP_STOREN, 2}},
         {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_ASSIGNN, 2}}},
        {"16 constant", {{P::OP_LID, K3}}, {{P::OP_PUSH, 3}}},
        {"16 clock", {{P::OP_LID, X}}, {{P::OP_PUSH, 1}}},
        {"17", {{P::OP_LID, A}, {P::OP_LOADN, 1}}, {{P::OP_LID, A}, {P::OP_LOAD}}},
        {"18", {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_STOREN, 1}}, {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_STORE}}},
    });
}

TEST(OptimiserTest, RulesWhoseConditionFailsLeaveTheCode)
{
    // Division, remainder and shifts are not folded, even with harmless operands such as 6 and 4,
    // so their outcome is left to the run. Rule 4 needs a value that is already 0 or 1: two
    // negations turn 5 into 1, so they stay after plus and div. Indexes 5 and -1 fall outside 0..4
    // and keep their array instruction.
    checkUnchanged({
        {"1 with a variable", {{P::OP_LID, A}, {P::OP_PUSH, 0}, {P::OP_PUSH, 5}, {P::OP_CEXPR, 0}}, {}},
        {"1 across a barrier", {{P::OP_PUSH, 1}, {BARRIER}, {P::OP_PUSH, 0}, {P::OP_PUSH, 5}, {P::OP_CEXPR, 0}}, {}},
        {"2 div", {{P::OP_PUSH, 6}, {P::OP_PUSH, 0}, {P::OP_DIV}}, {}},
        {"2 mod", {{P::OP_PUSH, 6}, {P::OP_PUSH, 4}, {P::OP_MOD}}, {}},
        {"2 blsh", {{P::OP_PUSH, 1}, {P::OP_PUSH, -1}, {P::OP_BLSH}}, {}},
        {"2 brsh", {{P::OP_PUSH, 8}, {P::OP_PUSH, 1}, {P::OP_BRSH}}, {}},
        {"2 across a barrier", {{P::OP_PUSH, 2}, {BARRIER}, {P::OP_PUSH, 3}, {P::OP_PLUS}}, {}},
        {"3 after plus", {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_PLUS}, {P::OP_PUSH, 1}, {P::OP_SWAP}}, {}},
        {"4 after plus", {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_PLUS}, {P::OP_NOT}, {P::OP_NOT}}, {}},
        {"5 with a variable", {{P::OP_LID, A}, {P::OP_PUSH, 3}, {P::OP_STORE}}, {}},
        {"6 with lid", {{P::OP_LID, A}, {P::OP_LOAD}}, {}},
        {"7 with lid", {{P::OP_LID, A}, {P::OP_UMINUS}}, {}},
        {"8 with lid", {{P::OP_LID, A}, {P::OP_NOT}}, {}},
        {"9 plus 1", {{P::OP_LID, A}, {P::OP_PUSH, 1}, {P::OP_PLUS}}, {}},
        {"9 push 0 alone", {{P::OP_PUSH, 0}}, {}},
        {"10 mult 2", {{P::OP_LID, A}, {P::OP_PUSH, 2}, {P::OP_MULT}}, {}},
        {"11 load plus", {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_LOAD}, {P::OP_PLUS}}, {}},
        {"13 above", {{P::OP_LID, A}, {P::OP_PUSH, 5}, {P::OP_ARRAY, 5, 1}}, {}},
        {"13 below", {{P::OP_LID, A}, {P::OP_PUSH, -1}, {P::OP_ARRAY, 5, 1}}, {}},
        {"14 with lid", {{P::OP_LID, A}, {P::OP_COPY}}, {}},
        {"15 sizes differ", {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_LOADN, 2}, {P::OP_STOREN, 3}}, {}},
        {"16 state variable", {{P::OP_LID, A}}, {}},
        {"16 outside the variables", {{P::OP_LID, 99}}, {}},
        {"17 two words", {{P::OP_LID, A}, {P::OP_LOADN, 2}}, {}},
        {"18 two words", {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_STOREN, 2}}, {}},
        {"after div", {{P::OP_LID, A}, {P::OP_LID, B}, {P::OP_DIV}, {P::OP_NOT}, {P::OP_NOT}}, {}},
    });
}

TEST(OptimiserTest, Cascades)
{
    // One rewrite can make room for the next, so the rules also have to work on their own output.
    // For the index into a variable, array becomes push 2 and plus, 20 + 2 folds to 22, loadN 1
    // becomes load, and push with load becomes lid 22. In the clock test 5 is negated first, then
    // -5 * 2 + 1 gives -9. After the halt, push 0 and plus vanish, but nothing merges with the
    // push in front of it.
    checkRewrites({
        {"constant plus", {{P::OP_LID, K3}, {P::OP_PUSH, 4}, {P::OP_PLUS}}, {{P::OP_PUSH, 7}}},
        {"constant index into a variable", {{P::OP_PUSH, 20}, {P::OP_PUSH, 2}, {P::OP_ARRAY, 5, 1}, {P::OP_LOADN, 1}},
         {{P::OP_LID, 22}}},
        {"constant index into a constant", {{P::OP_PUSH, 4}, {P::OP_PUSH, 2}, {P::OP_ARRAY, 5, 1}, {P::OP_LOADN, 1}},
         {{P::OP_PUSH, 3}}},
        {"clock test", {{P::OP_LID, X}, {P::OP_LID, T0}, {P::OP_PUSH, 5}, {P::OP_UMINUS}, {P::OP_CEXPR, 0}},
         {{P::OP_CEXPRI, 1, 0, -9}}},
        {"swap into a fold", {{P::OP_PUSH, 2}, {P::OP_LID, K3}, {P::OP_SWAP}, {P::OP_LT}}, {{P::OP_PUSH, 0}}},
        {"assignment of a constant", {{P::OP_PUSH, A}, {P::OP_LID, K3}, {P::OP_STORE}}, {{P::OP_STOREI, A, 3}}},
        {"copy of a folded value", {{P::OP_PUSH, 2}, {P::OP_PUSH, 3}, {P::OP_PLUS}, {P::OP_COPY}, {P::OP_MULT}},
         {{P::OP_PUSH, 25}}},
        {"a halt is a barrier", {{P::OP_PUSH, 5}, {P::OP_HALT}, {P::OP_PUSH, 0}, {P::OP_PLUS}},
         {{P::OP_PUSH, 5}, {P::OP_HALT}}},
        {"nothing moves before a barrier", {{P::OP_PUSH, 1}, {P::OP_PUSH, 2}, {BARRIER}, {P::OP_LOAD}},
         {{P::OP_PUSH, 1}, {P::OP_PUSH, 2}, {P::OP_LOAD}}},
    });
}

TEST(OptimiserTest, ReplacementsTakeTheSpanOfWhatTheyReplace)
{
    OptimiserSetting on(true);
    Machine m;
    // lid a (span 0); push 2 (10); array 5 3 (20): push 6 and plus at 10.
    m.emit({{P::OP_LID, A}, {P::OP_PUSH, 2}, {P::OP_ARRAY, 5, 3}});
    // push 7 (30); push 3 (40); store (50): storeI at 30.
    m.emit({{P::OP_PUSH, 7}, {P::OP_PUSH, 3}, {P::OP_STORE}});
    // One entry per code word, operands included: lid takes words 0 and 1, push 6 words 2 and 3,
    // plus word 4 and storeI words 5 to 7. Plus starts at 10, not 20, because the replacement
    // covers the index push as well.
    const int32_t starts[] = {0, 0, 10, 10, 10, 30, 30, 30};
    ASSERT_EQ(m.program->getCodeSize(), 8);
    for (int32_t at = 0; at < 8; ++at) {
        EXPECT_EQ(m.program->getPosition(at).start, starts[at]) << at;
    }
}

TEST(OptimiserTest, SwitchedOffTheCodeStaysAsEmitted)
{
    for (bool on : {false, true}) {
        OptimiserSetting setting(on);
        Machine m;
        m.emit({{P::OP_PUSH, 2}, {P::OP_PUSH, 3}, {P::OP_PLUS}, {P::OP_HALT}});
        EXPECT_EQ(m.instructions().size(), on ? 2u : 4u);
        base::Ref<Expression> e = m.program->makeExpression(0, {}, {});
        // Folded or not, the value is 5, and a null state will do because the code reads no
        // variable. Only the folded code, push 5 and halt, becomes a Constant.
        EXPECT_EQ(e->evaluate(nullptr), 5);
        EXPECT_EQ(dynamic_cast<Constant*>(e.get()) != nullptr, on);
    }
}

std::string listing(const std::vector<Instr>& code, int32_t address)
{
    OptimiserSetting off(false);
    Machine m;
    // Nop takes one word, so the padding stops at precisely the wanted address; a wider filler
    // could step over it.
    while (m.program->getCodeSize() < address) {
        m.emit({{P::OP_NOP}});
    }
    m.emit(code);
    std::ostringstream out;
    m.program->printInstruction(out, address);
    return out.str();
}

TEST(ListingTest, LinesByteForByte)
{
    struct Case {
        Instr instr;
        int32_t address;
        const char* line;
    };
    // Tabs carry the mnemonic to column 24 in stops of 8, and the address counts towards the
    // width: a prefix below 8 characters gets three tabs, below 16 two, and from 16 on one. So
    // 123456789, with 15 characters in front, has two, one more digit leaves one, and at 24 or
    // beyond a single tab remains as separator.
    const Case cases[] = {
        {{P::OP_PUSH, 5}, 12, "12: 0 5 \t\tpush 5\n"},
        {{P::OP_CEXPRI, 1, 0, 11}, 3, "3: 31 1 0 11 \t\tcexpri 1 0 11\n"},
        {{P::OP_STOREI, 7, 3}, 100, "100: 21 7 3 \t\tstoreI 7 3\n"},
        {{P::OP_CALL}, 5, "5: 36 \t\t\tcall \n"},
        {{P::OP_ARRAY, 5, -1}, 0, "0: 32 5 -1 \t\tarray 5 -1\n"},
        {{P::OP_HALT}, 0, "0: 35 \t\t\thalt\n"},
        // Raw columns of 15, 16, 23 and 24 characters.
        {{P::OP_PUSH, 123456789}, 0, "0: 0 123456789 \t\tpush 123456789\n"},
        {{P::OP_PUSH, 1234567890}, 0, "0: 0 1234567890 \tpush 1234567890\n"},
        {{P::OP_CEXPRI, 1234567, 123456, 1}, 0, "0: 31 1234567 123456 1 \tcexpri 1234567 123456 1\n"},
        {{P::OP_CEXPRI, 1234567, 1234567, 1}, 0, "0: 31 1234567 1234567 1 \tcexpri 1234567 1234567 1\n"},
        {{P::OP_CEXPRI, INT_MIN, INT_MIN, INT_MIN}, 0,
         "0: 31 -2147483648 -2147483648 -2147483648 \tcexpri -2147483648 -2147483648 -2147483648\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listing({c.instr}, c.address), c.line);
    }
    std::string lines;
    const Instr named[] = {{P::OP_LOADN, 2},    {P::OP_LID, 7},      {P::OP_STOREN, 3}, {P::OP_ASSIGNN, 2},
                           {P::OP_COMPAREN, 2}, {P::OP_CEXPR, 1},    {P::OP_JMP, 40},   {P::OP_JMPZ, 9},
                           {P::OP_INCREMENT},   {P::OP_RETURN},      {P::OP_UMINUS},    {P::OP_BLSH},
                           {P::OP_ASSERT},      {P::OP_NOP}};
    for (const Instr& i : named) {
        lines += listing({i}, 0);
    }
    EXPECT_EQ(lines,
              "0: 2 2 \t\t\tloadN 2\n"
              "0: 3 7 \t\t\tlid 7\n"
              "0: 20 3 \t\tstoreN 3\n"
              "0: 22 2 \t\tassignN 2\n"
              "0: 24 2 \t\tcompareN 2\n"
              "0: 30 1 \t\tcexpr 1\n"
              "0: 33 40 \t\tjmp 40\n"
              "0: 34 9 \t\tjmpz 9\n"
              "0: 23 \t\t\tincrement\n"
              "0: 37 \t\t\treturn\n"
              "0: 25 \t\t\tuminus\n"
              "0: 11 \t\t\tblsh\n"
              "0: 38 \t\t\tassert\n"
              "0: 39 \t\t\tnop\n");
}

TEST(ListingTest, WholeProgramAndUnknownOpcodes)
{
    OptimiserSetting off(false);
    Machine m;
    m.emit({{P::OP_LID, A}, {P::OP_PUSH, 1}, {P::OP_LT}, {P::OP_HALT}});
    std::ostringstream out;
    EXPECT_EQ(&m.program->print(out), &out);
    EXPECT_EQ(out.str(),
              "0: 3 2 \t\t\tlid 2\n"
              "2: 0 1 \t\t\tpush 1\n"
              "4: 14 \t\t\tlt\n"
              "5: 35 \t\t\thalt\n");
    // Word 4 holds lt, as the listing above shows. Nop, at 39, is the highest opcode in these
    // listings, and the printer must refuse 40.
    m.program->setWord(4, 40);
    try {
        m.program->print(out);
        // Reached only when print accepts the unknown opcode without throwing.
        ADD_FAILURE();
    } catch (const Bug& e) {
        EXPECT_STREQ(e.what(), "Unsupported operation");
    }
}

// Random well-formed code, emitted the same way into two programs, one
// with the optimiser and one without: both must compute the same.
class RandomCode {
public:
    // The seed fixes the whole sequence of draws. No draw may depend on the program being filled,
    // or the two copies would drift apart.
    explicit RandomCode(uint32_t seed) : rng(seed) {}

    void program(Program& p)
    {
        p_ = &p;
        expression(4);
        emit(P::OP_HALT);
    }

private:
    int32_t pick(int32_t n) { return int32_t(rng() % uint32_t(n)); }

    int32_t constant()
    {
        static const int32_t special[] = {0, 1, -1, 2, 5, 31, 32, 33, -3, INT_MIN, INT_MAX, 65536};
        // One draw in three takes a value at an edge of arithmetic or shifting, such as INT_MIN or
        // 32; the others lie in -10..10. The 12 must match the length of the table.
        return pick(3) == 0 ? special[pick(12)] : pick(21) - 10;
    }

    // A variable whose value may be read.
    int32_t readable() { return pick(VARIABLE_COUNT); }
    // A state, static or meta cell.
    int32_t writable()
    {
        static const int32_t cells[] = {A, B, C, D, S, M};
        return cells[pick(6)];
    }
    // A record of two state cells: two records are the same or disjoint.
    int32_t pair() { return pick(2) == 0 ? A : C; }

    void emit(int32_t op, int32_t a = 0, int32_t b = 0, int32_t c = 0) { p_->emit(0, 0, op, a, b, c); }

    void binary()
    {
        static const int32_t ops[] = {P::OP_PLUS, P::OP_MULT, P::OP_DIV,  P::OP_MOD, P::OP_BAND,
                                      P::OP_BOR,  P::OP_BXOR, P::OP_BLSH, P::OP_BRSH, P::OP_AND,
                                      P::OP_LT,   P::OP_LE,   P::OP_EQ,   P::OP_MIN, P::OP_MAX};
        // The 15 must match the length of the table. Operands are not checked here, so a zero
        // divisor may turn up; both programs then have to end alike.
        emit(ops[pick(15)]);
    }

    // Code that leaves exactly one more value on the stack.
    void expression(int depth)
    {
        // Now and then an address is taken before an operand, which keeps rewrites from joining it
        // to the code in front.
        if (pick(6) == 0) {
            p_->getAddress();
        }
        // Once depth is used up only the three leaf forms remain, which ends the recursion. Above
        // that, forms 0 to 18 have a case of their own and 19 falls to the default.
        int form = depth <= 0 ? pick(3) : pick(20);
        switch (form) {
        case 0:
            emit(P::OP_PUSH, constant());
            break;
        case 1:
            emit(P::OP_LID, readable());
            break;
        case 2:
            emit(P::OP_PUSH, readable());
            emit(P::OP_LOAD);
            break;
        case 3:
            expression(depth - 1);
            expression(depth - 1);
            binary();
            break;
        case 4:
            expression(depth - 1);
            emit(pick(2) == 0 ? P::OP_UMINUS : P::OP_NOT);
            break;
        case 5:
            expression(depth - 1);
            emit(P::OP_COPY);
            binary();
            break;
        case 6:
            expression(depth - 1);
            expression(depth - 1);
            emit(P::OP_SWAP);
            binary();
            break;
        case 7:  // a[i] over the four state cells
            emit(P::OP_PUSH, A);
            expression(depth - 1);
            // The index is an arbitrary value, so it may fall outside 0..3; the optimised code
            // must then behave just as the plain code does.
            emit(P::OP_ARRAY, 4, 1);
            emit(P::OP_LOADN, 1);
            break;
        case 8:  // (x = e)
            emit(P::OP_PUSH, writable());
            expression(depth - 1);
            // The store leaves the address on the stack, and the load turns it into the value just
            // written, so the net effect is one value.
            emit(P::OP_STORE);
            emit(P::OP_LOADN, 1);
            break;
        case 9:  // (x += e)
            emit(P::OP_PUSH, writable());
            expression(depth - 1);
            emit(P::OP_INCREMENT);
            emit(P::OP_LOAD);
            break;
        case 10:  // clock test
            emit(P::OP_PUSH, pick(2));
            emit(P::OP_LID, pick(2) == 0 ? T0 : X);
            expression(depth - 1);
            // Both clock indexes are known while emitting, so a constant bound lets the optimiser
            // shrink the test to one cexpri; otherwise the operands come from the stack.
            emit(P::OP_CEXPR, pick(2));
            break;
        case 11: {  // c ? e1 : e2
            expression(depth - 1);
            // The target is not known yet, so jmpz is emitted with 0 and its operand, the word
            // after the opcode, is filled in later. Taking the address is also a barrier, so the
            // jump stays at the address noted.
            int32_t jump = p_->getAddress();
            emit(P::OP_JMPZ, 0);
            expression(depth - 1);
            int32_t over = p_->getAddress();
            emit(P::OP_JMP, 0);
            // e2 begins here, behind the jmp, so a zero condition skips e1 and that jmp. Without
            // the barrier, the start of e2 could merge with code before the target.
            p_->setWord(jump + 1, p_->getAddress());
            expression(depth - 1);
            // Both branches meet here, and whichever ran has pushed one value.
            p_->setWord(over + 1, p_->getAddress());
            break;
        }
        case 12:  // record comparison
            emit(P::OP_PUSH, pair());
            emit(P::OP_PUSH, pair());
            emit(P::OP_COMPAREN, 2);
            break;
        case 13:  // record assignment, then its first cell
            emit(P::OP_PUSH, pair());
            emit(P::OP_PUSH, pair());
            // Both spellings of the copy are emitted, since rule 15 turns loadN 2 with storeN 2
            // into assignN 2 and the two must act alike, also when source and target are the same
            // record.
            if (pick(2) == 0) {
                emit(P::OP_ASSIGNN, 2);
            } else {
                emit(P::OP_LOADN, 2);
                emit(P::OP_STOREN, 2);
            }
            emit(P::OP_LOAD);
            break;
        case 14:  // record assignment of two values
            emit(P::OP_PUSH, pair());
            expression(depth - 1);
            expression(depth - 1);
            emit(P::OP_STOREN, 2);
            emit(P::OP_LOAD);
            break;
        case 15:  // neutral operands
            expression(depth - 1);
            // Only x + 0 and x * 1 are neutral; the draws also yield x + 1 and x * 0, which must
            // not be dropped.
            emit(P::OP_PUSH, pick(2));
            emit(pick(2) == 0 ? P::OP_PLUS : P::OP_MULT);
            break;
        case 16:  // double negation of a comparison
            expression(depth - 1);
            expression(depth - 1);
            // Relies on the opcodes of lt, le and eq being consecutive. Their results are 0 or 1,
            // so the optimiser may remove the two negations.
            emit(P::OP_LT + pick(3));
            emit(P::OP_NOT);
            emit(P::OP_NOT);
            break;
        case 17:  // e1, e2
            expression(depth - 1);
            emit(P::OP_POP);
            expression(depth - 1);
            break;
        case 18:  // a value read through a computed address
            emit(P::OP_PUSH, A);
            emit(P::OP_PUSH, pick(4));
            // Constant address arithmetic within the four cells from A: with 2 drawn, the four
            // instructions shrink to a single lid of A + 2.
            emit(P::OP_PLUS);
            emit(P::OP_LOADN, 1);
            break;
        default:  // assert(e), e
            expression(depth - 1);
            // Assert uses up the first value, leaving just the result of the second expression.
            emit(P::OP_ASSERT);
            expression(depth - 1);
            break;
        }
    }

    std::mt19937 rng;
    Program* p_ = nullptr;
};

TEST(OptimiserTest, RandomCodeComputesTheSameWithAndWithout)
{
    // The seed is fixed, so a failing round comes back on the next run.
    std::mt19937 rng(20240607);
    int errors = 0;
    for (int round = 0; round < 3000; ++round) {
        const uint32_t seed = rng();
        // Two machines bring two systems, so a write to the static variable S in one run does not
        // show in the other.
        Machine plain, optimised;
        {
            OptimiserSetting off(false);
            RandomCode(seed).program(*plain.program);
        }
        {
            OptimiserSetting on(true);
            RandomCode(seed).program(*optimised.program);
        }
        TestState s1 = plain.newState(), s2 = optimised.newState();
        // The first two cells start in 0..5, so as indexes into four cells they both hit and miss.
        s1.ints = {int32_t(rng() % 6), int32_t(rng() % 6), int32_t(rng() % 201) - 100, int32_t(rng() % 201) - 100};
        s1.metas = {int32_t(rng() % 2001) - 1000};
        for (int32_t c = -12; c <= 12; ++c) {
            // The answers to clock tests are drawn in advance, and both runs get the same set.
            if (rng() % 2 == 0) {
                s1.satisfied.insert(TestState::Query(1, 0, c));
                s1.satisfied.insert(TestState::Query(0, 1, c));
            }
        }
        // Copied before either run, since running may change the cells.
        s2.ints = s1.ints;
        s2.metas = s1.metas;
        s2.satisfied = s1.satisfied;
        Outcome o1 = plain.run(s1), o2 = optimised.run(s2);
        std::ostringstream listing;
        plain.program->print(listing);
        // Failing runs must fail with the same message, not merely both fail.
        ASSERT_EQ(o1.error, o2.error) << listing.str();
        ASSERT_EQ(o1.value, o2.value) << listing.str();
        ASSERT_EQ(s1.ints, s2.ints) << listing.str();
        ASSERT_EQ(s1.metas, s2.metas) << listing.str();
        // The optimiser may neither drop nor add a clock test, even where its result is thrown
        // away.
        ASSERT_EQ(s1.queries, s2.queries) << listing.str();
        ASSERT_EQ(plain.system->getVariable(S)->getValue(nullptr), optimised.system->getVariable(S)->getValue(nullptr));
        errors += o1.error.empty() ? 0 : 1;
    }
    // Both outcomes are common enough to matter.
    EXPECT_GT(errors, 300);
    EXPECT_LT(errors, 2700);
}

} // namespace
