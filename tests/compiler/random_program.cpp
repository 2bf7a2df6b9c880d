// The generator, the printer and the reference interpreter of
// random_program.h.
#include "random_program.h"

#include <algorithm>
#include <climits>
#include <functional>

namespace rprog {

namespace {

// The two ends of the 32-bit range. Together they stand for "no bound": whole() compares a range
// with exactly this pair, and the interpreter gives its temporary cells this range so that a write
// to them cannot fail.
const int32_t LOWEST = INT32_MIN;
const int32_t HIGHEST = INT32_MAX;

// Keeps the low 32 bits of a 64-bit result, which is how the interpreter models integer overflow.
// The steps through unsigned types avoid signed overflow in the host program. For example
// 2147483647 + 1 arrives as 2147483648 and leaves as -2147483648.
int32_t wrap(int64_t v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

std::string number(int32_t v)
{
    // The lowest value has no literal of its own, because 2147483648 does not fit an int before
    // the minus is applied. It is therefore written as a difference.
    if (v == LOWEST) {
        return "(-2147483647 - 1)";
    }
    // The parentheses keep a sign apart from an operator in front of it: negating -3 prints as
    // (-(-3)), where a bare text would give the decrement token "--". The negation is done in 64
    // bits before the digits are made.
    if (v < 0) {
        return "(-" + std::to_string(-int64_t(v)) + ")";
    }
    return std::to_string(v);
}

std::string rangeText(int32_t lo, int32_t hi)
{
    return "int[" + number(lo) + "," + number(hi) + "]";
}

// Indexed by the B_ constants, so the order of the texts must follow theirs. The generator also
// relies on the split at B_LT: the operators before it give integers, and the six from it on are
// comparisons that give a bool.
const char* const BINARY_TEXT[BINARY_COUNT] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>",
                                               "<?", ">?", "<", "<=", "==", "!=", ">=", ">"};
// Indexed by the A_ constants in the same way, and parallel to the table in binaryOfAssign(). A
// new operator needs an entry at the same position in both.
const char* const ASSIGN_TEXT[ASSIGN_COUNT] = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="};

// A run-time error of the interpreted program. It is thrown from deep inside an evaluation and
// turned into a failed Outcome by evaluate(), run() or runEffect(). Only the pointer is kept, so a
// message has to outlive the throw, as string literals do.
struct Fault {
    const char* message;
};

const char* const OUT_OF_RANGE = "Assignment is out of range";

// The operators with their run-time errors; a bool result is 0 or 1.
int32_t apply(int op, int32_t a, int32_t b)
{
    switch (op) {
    // The operands are widened first, so the exact sum, difference or product exists before wrap()
    // cuts it. 46341 * 46341 is 2147488281 in 64 bits and becomes -2147479015.
    case B_ADD: return wrap(int64_t(a) + b);
    case B_SUB: return wrap(int64_t(a) - b);
    case B_MUL: return wrap(int64_t(a) * b);
    case B_DIV:
        if (b == 0) throw Fault{"Division by zero"};
        // Dividing in 64 bits matters for the lowest value and -1: the quotient 2147483648 exists
        // there and wraps back to -2147483648, while a 32-bit division would be undefined. The
        // remainder below is widened for the same reason and gives 0.
        return wrap(int64_t(a) / b);
    case B_MOD:
        if (b == 0) throw Fault{"Division by zero"};
        return wrap(int64_t(a) % b);
    case B_AND: return a & b;
    case B_OR: return a | b;
    case B_XOR: return a ^ b;
    case B_SHL:
        if (b < 0) throw Fault{"Left shift count is negative"};
        // The shift is done on an unsigned 64-bit value, where shifting bits out of a negative
        // number is well defined. The count is taken modulo 32, so 1 << 33 shifts by one place and
        // gives 2.
        return wrap(int64_t(uint64_t(uint32_t(a)) << (b % 32)));
    case B_SHR:
        if (b < 0) throw Fault{"Right shift count is negative"};
        // The left operand keeps its sign when widened, so the sign is shifted in: -8 >> 1 gives
        // -4. A count of 32 leaves the value unchanged, as 32 % 32 is 0.
        return wrap(int64_t(a) >> (b % 32));
    case B_MIN: return std::min(a, b);
    case B_MAX: return std::max(a, b);
    case B_LT: return a < b;
    case B_LE: return a <= b;
    case B_EQ: return a == b;
    case B_NE: return a != b;
    case B_GE: return a >= b;
    case B_GT: return a > b;
    default: return 0;
    }
}

// Maps a compound assignment to the operator it applies. Plain assignment has no such operator and
// gives -1, which apply() does not know, so both callers deal with A_SET before they come here.
int binaryOfAssign(int op)
{
    static const int map[ASSIGN_COUNT] = {-1, B_ADD, B_SUB, B_MUL, B_DIV, B_MOD, B_AND, B_OR, B_XOR, B_SHL, B_SHR};
    return map[op];
}

// Whether the expression names cells (an lvalue or a call's result)
// rather than leaving a value: the generator and the interpreter must
// agree on it.
bool namesCells(const Program& program, const Expr& e)
{
    switch (e.op) {
    case Expr::VAR: return program.vars[size_t(e.var)].scope != Var::QUANTIFIED;
    case Expr::INDEX: case Expr::ASSIGN: case Expr::PRE_INC: case Expr::PRE_DEC: case Expr::DOT: return true;
    // A conditional names cells only when both branches do. With a variable on one side and a
    // number on the other, the whole is a value, and compute() evaluates it instead of locate().
    case Expr::COND: return namesCells(program, *e.args[1]) && namesCells(program, *e.args[2]);
    case Expr::CALL: return !program.functions[size_t(e.function)].isVoid;
    default: return false;
    }
}

// Searches the whole tree, not just its root, so that an argument such as 1 + f(2) counts too.
// Reference::call() uses the answer to decide which arguments must be finished before any
// parameter is stored.
bool containsCall(const Expr& e)
{
    if (e.op == Expr::CALL) {
        return true;
    }
    for (const ExprPtr& a : e.args) {
        if (containsCall(*a)) {
            return true;
        }
    }
    return false;
}

ExprPtr make(Expr::Op op, bool isBool)
{
    ExprPtr e(new Expr());
    e->op = op;
    e->isBool = isBool;
    return e;
}

// Builds one random program from a seed. Everything in the program is drawn from one random
// stream, so adding, removing or reordering a draw changes whatever follows it for the same seed.
// Names are held as indices into p.vars, which only grows; references into that vector do not
// survive a call that may add a name. The methods that build expressions call each other
// recursively with a falling depth, and return null when nothing suitable is visible, which the
// caller must handle.
class Generator {
public:
    Generator(uint32_t seed, const Limits& limits) : rng(seed), limits(limits)
    {
        // A stream apart from the program's draws.
        std::mt19937 side(seed ^ 0x5bd1e995u);
        // The draw lies in 0 to 99, so a limit of 0 leaves all programs unguarded and a limit of
        // 100 guards all of them.
        guarded = int(side() % 100) < limits.guarded;
    }

    // Globals come first because functions refer to them, and functions are made in index order
    // because call() offers a body only the functions before it. That rules out recursion, which
    // the interpreter depends on. The program is moved out of the generator, so run() can be used
    // once per object.
    Program run()
    {
        globals();
        const int functions = pick(limits.functions + 1);
        for (int f = 0; f < functions; ++f) {
            function(f);
        }
        // Outside any function: parameters and locals are no longer visible, and call() may now
        // choose among all the functions.
        current = -1;
        for (int k = 0; k < limits.steps; ++k) {
            p.steps.push_back(step());
        }
        // The guard is generated as pure, so it holds no assignments, increments or calls.
        p.guard = expression(chance(80), limits.depth, true);
        p.guarded = guarded;
        return std::move(p);
    }

private:
    // A number in 0 to n - 1. For n of 1 or less the answer is 0 and no draw is taken, so a choice
    // from a single candidate does not advance the stream.
    int pick(int n) { return n <= 1 ? 0 : int(rng() % uint32_t(n)); }
    bool chance(int percent) { return pick(100) < percent; }

    // Whether a risky operation stays as drawn; an unguarded program
    // draws nothing here, so that it is the same as without guards.
    bool risky() { return !guarded || pick(1000) < limits.leak; }

    static ExprPtr literal(int32_t value)
    {
        ExprPtr k = make(Expr::NUM, false);
        k->value = value;
        return k;
    }

    // The node's kind follows from the operator: from B_LT on the result is a bool. Both operands
    // are taken over, so a caller that needs one of them twice must pass a copy().
    static ExprPtr binary(int op, ExprPtr a, ExprPtr b)
    {
        ExprPtr e = make(Expr::BINARY, op >= B_LT);
        e->sub = op;
        e->args.push_back(std::move(a));
        e->args.push_back(std::move(b));
        return e;
    }

    static bool whole(int32_t lo, int32_t hi) { return lo == LOWEST && hi == HIGHEST; }

    // (e >? lo) <? hi
    static ExprPtr clamp(ExprPtr e, int32_t lo, int32_t hi)
    {
        // For the full range the expression comes back unwrapped. Otherwise clamping to 0 and 6
        // gives ((e >? 0) <? 6), which turns 9 into 6 and -2 into 0. The expression occurs once in
        // the result, so its side effects also happen once.
        if (whole(lo, hi)) {
            return e;
        }
        return binary(B_MIN, binary(B_MAX, std::move(e), literal(lo)), literal(hi));
    }

    // The declared range of an lvalue's cells; false when it has none.
    bool rangeOf(const Expr& e, int32_t& lo, int32_t& hi) const
    {
        switch (e.op) {
        case Expr::VAR:
        case Expr::INDEX:
            lo = p.vars[size_t(e.var)].lo;
            hi = p.vars[size_t(e.var)].hi;
            return true;
        case Expr::DOT:
            // A field of a call's result has no variable behind it, which field() marks with -1;
            // its range is not looked up then.
            if (e.var < 0) {
                return false;
            }
            lo = p.records[size_t(p.vars[size_t(e.var)].record)].lo[size_t(e.sub)];
            hi = p.records[size_t(p.vars[size_t(e.var)].record)].hi[size_t(e.sub)];
            return true;
        case Expr::COND:
            // One branch is enough, because lvalue() joins two branches only when their type texts
            // are equal.
            return rangeOf(*e.args[1], lo, hi);
        case Expr::ASSIGN:
        case Expr::PRE_INC:
        case Expr::PRE_DEC:
            return rangeOf(*e.args[0], lo, hi);
        default:
            return false;
        }
    }

    // An lvalue whose range is narrower than the 32 bits, where a write
    // may be out of range.
    bool bounded(const Expr& e) const
    {
        int32_t lo, hi;
        return rangeOf(e, lo, hi) && !whole(lo, hi);
    }

    // An lvalue that names its cells without running anything: it may be
    // read once more.
    bool simple(const Expr& e) const
    {
        switch (e.op) {
        case Expr::VAR: return p.vars[size_t(e.var)].scope != Var::QUANTIFIED;
        case Expr::INDEX:
            return std::all_of(e.args.begin(), e.args.end(), [](const ExprPtr& a) { return a->op == Expr::NUM; });
        case Expr::DOT: return e.args[0]->op == Expr::VAR;
        default: return false;
        }
    }


    // A deep copy, down to the call site and variable numbers. A copied quantifier therefore binds
    // the same name as its source, which works because the two never nest; a pure expression holds
    // no calls, so no call site is duplicated by holds().
    static ExprPtr copy(const Expr& e)
    {
        ExprPtr c(new Expr());
        c->op = e.op;
        c->sub = e.sub;
        c->value = e.value;
        c->var = e.var;
        c->function = e.function;
        c->site = e.site;
        c->isBool = e.isBool;
        for (const ExprPtr& a : e.args) {
            c->args.push_back(copy(*a));
        }
        return c;
    }

    // An index into [lo, lo + n - 1] made of any integer: clamped, or
    // taken modulo n.
    ExprPtr inRange(ExprPtr e, int32_t lo, int32_t n)
    {
        if (chance(50)) {
            return clamp(std::move(e), lo, wrap(int64_t(lo) + n - 1));
        }
        // The remainder of a negative number is negative, so n is added and the remainder taken
        // once more. With lo = -3 and n = 4, an index of -7 gives -3, then 1, then 1, and finally
        // -2, which lies in [-3, 0]. The first remainder also keeps the addition of n from
        // overflowing.
        ExprPtr i = binary(B_MOD, binary(B_ADD, binary(B_MOD, std::move(e), literal(n)), literal(n)), literal(n));
        return lo == 0 ? std::move(i) : binary(B_ADD, std::move(i), literal(lo));
    }

    // An increment or decrement that stops at the end of its target's
    // range: (x < hi ? ++x : hi); null when the target cannot be read
    // twice.
    ExprPtr steppedWithin(ExprPtr step)
    {
        const Expr& target = *step->args[0];
        int32_t lo, hi;
        // The step has already been handed over, so a null result discards it. expression() then
        // goes on to a leaf.
        if (!simple(target) || !rangeOf(target, lo, hi)) {
            return nullptr;
        }
        const bool up = step->op == Expr::PRE_INC || step->op == Expr::POST_INC;
        ExprPtr e = make(Expr::COND, false);
        // The target is copied for the test, since the step itself moves into the middle branch.
        // For x in [0, 6] this gives (x < 6 ? ++x : 6): 5 becomes 6, and at 6 nothing is written.
        e->args.push_back(binary(up ? B_LT : B_GT, copy(target), literal(up ? hi : lo)));
        e->args.push_back(std::move(step));
        e->args.push_back(literal(up ? hi : lo));
        return e;
    }

    // An assertion that holds: a value within its declared range, or
    // c || !c.
    ExprPtr holds(int depth)
    {
        if (chance(50)) {
            // The leaf may also be a number, which has no declared range; then the second form is
            // used.
            ExprPtr x = leaf(false);
            int32_t lo, hi;
            if (simple(*x) && rangeOf(*x, lo, hi)) {
                ExprPtr e = make(Expr::AND, true);
                e->args.push_back(binary(B_LE, literal(lo), copy(*x)));
                e->args.push_back(binary(B_LE, std::move(x), literal(hi)));
                return e;
            }
        }
        ExprPtr c = expression(true, depth - 1, true);
        ExprPtr e = make(Expr::OR, true);
        ExprPtr n = make(Expr::NOT, true);
        // The copy has to be taken before c is moved into the disjunction. As c is pure, both
        // occurrences see the same state and give the same truth value.
        n->args.push_back(copy(*c));
        e->args.push_back(std::move(c));
        e->args.push_back(std::move(n));
        return e;
    }

    int32_t between(int32_t lo, int32_t hi)
    {
        // The number of values is formed in 64 bits, because the full range has 4294967296 of
        // them, one more than 32 bits can hold. The caller must keep lo <= hi: with hi = lo - 1
        // the span would be 0 and the remainder below undefined.
        uint64_t span = uint64_t(int64_t(hi) - lo) + 1;
        return wrap(int64_t(lo) + int64_t(((uint64_t(rng()) << 32) | rng()) % span));
    }

    int32_t constant()
    {
        static const int32_t edges[] = {0, 1, -1, 2, -2, 3, 5, 7, 31, 32, 33, -31, -32, 100, -100,
                                        32767, -32767, HIGHEST, LOWEST, HIGHEST - 1, LOWEST + 1,
                                        65536, 1 << 30, -(1 << 30), 46341};
        // With extremes on, half of the constants come from values at the ends of the range or
        // near a power of two, so that sums and products often wrap. Otherwise seven in ten are
        // small, from -3 to 7, which keeps many subscripts and counts in reach.
        if (limits.extremes && chance(50)) {
            static const int32_t near[] = {HIGHEST, HIGHEST - 1, HIGHEST - 2, LOWEST, LOWEST + 1, LOWEST + 2,
                                           1 << 30, -(1 << 30), (1 << 30) + 1, 65536, 65535, 46340, 46341,
                                           -46341, 1 << 16, 1 << 15};
            return near[pick(int(sizeof(near) / sizeof(near[0])))];
        }
        if (chance(70)) {
            return between(-3, 7);
        }
        return edges[pick(int(sizeof(edges) / sizeof(edges[0])))];
    }

    // A range with its type text.
    void range(Var& v, bool wide = false)
    {
        v.isBool = false;
        if (limits.extremes && chance(50)) {
            static const int32_t ends[][2] = {{HIGHEST - 100, HIGHEST}, {LOWEST, LOWEST + 100}, {0, HIGHEST},
                                              {LOWEST, 0}, {-(1 << 30), 1 << 30}, {65536, 1 << 20},
                                              {HIGHEST - 1, HIGHEST}, {LOWEST, LOWEST + 1}};
            const int k = pick(int(sizeof(ends) / sizeof(ends[0])));
            v.lo = ends[k][0];
            v.hi = ends[k][1];
            v.typeText = rangeText(v.lo, v.hi);
            return;
        }
        // A wide request takes the full 32-bit range in 60 of 100 cases, and that choice skips the
        // second draw. The remaining cases mix narrow ranges, ranges without 0 and ranges that
        // touch either end of the 32 bits.
        switch (wide && chance(60) ? 4 : pick(11)) {
        case 0: v.lo = 0; v.hi = between(1, 7); break;
        case 1: v.lo = -5; v.hi = 5; break;
        case 2: v.lo = -8; v.hi = -1; break;
        case 3: v.lo = 1; v.hi = 6; break;
        case 4: v.lo = LOWEST; v.hi = HIGHEST; break;
        case 5: v.lo = HIGHEST - 7; v.hi = HIGHEST; break;
        case 6: v.lo = LOWEST; v.hi = LOWEST + 7; break;
        case 7: case 8:
            // Plain int is given the range -32767 to 32767, and its text is written without
            // bounds. The early return keeps that text from being replaced below.
            v.lo = -32767; v.hi = 32767; v.typeText = "int";
            return;
        case 9: v.lo = -100; v.hi = 100; break;
        default: v.lo = 0; v.hi = 40; break;
        }
        v.typeText = rangeText(v.lo, v.hi);
    }

    int32_t valueIn(int32_t lo, int32_t hi)
    {
        // Both ends and 0 are favoured, each with one draw in five, because errors tend to show
        // there. When 0 is outside the range the lower end takes its place.
        switch (pick(5)) {
        case 0: return lo;
        case 1: return hi;
        case 2: return lo <= 0 && 0 <= hi ? 0 : lo;
        default: return between(lo, hi);
        }
    }

    // One or two index ranges, some of them declared through a type name
    // with a lowest index other than 0.
    void dimensions(Var& v, bool two)
    {
        const int count = two && chance(25) ? 2 : 1;
        v.size = 1;
        for (int d = 0; d < count; ++d) {
            // At most four elements in one dimension, or three in each of two. The limit also
            // keeps lo + n - 1 representable: with the lowest index HIGHEST - 3 and n = 4, the
            // last index is exactly HIGHEST.
            int32_t n = 1 + pick(count == 1 ? 4 : 3);
            int32_t lo = 0;
            if (chance(30)) {
                static const int32_t lows[] = {-3, -1, 2, 5, LOWEST, HIGHEST - 3};
                lo = lows[pick(6)];
                // Numbered by the count of type definitions so far, which struct names use as
                // well, so no two definitions share a number. text() prints the definitions in
                // this order ahead of the variables that name them.
                std::string name = "T" + std::to_string(p.typedefs.size());
                p.typedefs.push_back("typedef " + rangeText(lo, wrap(int64_t(lo) + n - 1)) + " " + name + ";");
                v.dimsText += "[" + name + "]";
            } else {
                v.dimsText += "[" + std::to_string(n) + "]";
            }
            v.dimLo.push_back(lo);
            v.dimCount.push_back(n);
            // The product of the counts: an array occupies one cell per element, stored in a row
            // with the last dimension running fastest.
            v.size *= n;
        }
    }

    // Another array of the same type.
    Var twin(const Var& v, const std::string& name)
    {
        Var t;
        t.name = name;
        t.isBool = v.isBool;
        t.lo = v.lo;
        t.hi = v.hi;
        t.typeText = v.typeText;
        t.size = v.size;
        t.dimLo = v.dimLo;
        t.dimCount = v.dimCount;
        t.dimsText = v.dimsText;
        for (int i = 0; i < t.size; ++i) {
            t.init.push_back(v.isBool ? pick(2) : valueIn(v.lo, v.hi));
        }
        return t;
    }

    // A constant expression over the constants declared so far with a
    // value in [lo, hi], or a plain number.
    ExprPtr constantExpression(int32_t lo, int32_t hi)
    {
        // Four tries, each computed by a fresh interpreter over the variables declared so far. A
        // try is dropped when it fails, for instance by dividing by zero, or when its value lies
        // outside the range. Quantifiers are off here, so a dropped try leaves no names behind.
        for (int k = 0; k < 4; ++k) {
            constantsOnly = true;
            ExprPtr e = expression(false, 2, true);
            constantsOnly = false;
            Outcome o = Reference(p).evaluate(*e);
            if (!o.failed && lo <= o.value && o.value <= hi) {
                return e;
            }
        }
        // The fallback is a number within the range, so the caller gets an initialiser that can be
        // evaluated without an error in any case.
        ExprPtr e = make(Expr::NUM, false);
        e->value = valueIn(lo, hi);
        return e;
    }

    // Gives the index by which the rest of the program refers to the variable. Appending may move
    // the vector, so references into p.vars taken earlier are no longer valid afterwards.
    int addVar(Var v)
    {
        p.vars.push_back(std::move(v));
        return int(p.vars.size()) - 1;
    }

    // Declares the global names in the order they are printed. Constants come first, so that the
    // initialisers after them can use them. Each variable ends with its values in init, one per
    // cell, whether they were drawn or computed from an initialiser expression.
    void globals()
    {
        int consts = pick(3), constArrays = pick(2), ints = 2 + pick(3), bools = pick(3), metas = pick(2),
            arrays = pick(3), boolArrays = pick(2);
        int n = 0;
        // One counter serves all prefixes, so the names are unique across kinds: K0, KA1, g2 and
        // so on.
        auto name = [&](const char* prefix) { return prefix + std::to_string(n++); };
        // An array and, now and then, a second one of the same type (the
        // twin is named either way, so that a seed gives the same program).
        auto addWithTwin = [&](Var v, const char* prefix) {
            // Made before v is moved away, and its values are drawn even when the twin is then
            // dropped.
            Var second = twin(v, name(prefix));
            addVar(std::move(v));
            if (chance(40)) {
                addVar(std::move(second));
            }
        };
        for (int k = 0; k < consts; ++k) {
            Var v;
            v.name = name("K");
            makeConstInt(v);
            if (chance(50)) {
                ExprPtr e = constantExpression(LOWEST, HIGHEST);
                // The value is computed here and stored beside the expression: text() prints the
                // expression, while the interpreter sets the cell from the stored number and does
                // not evaluate the expression again.
                v.init.push_back(Reference(p).evaluate(*e).value);
                v.initialiser = std::move(e);
            } else {
                v.init.push_back(constant());
            }
            addVar(std::move(v));
        }
        for (int k = 0; k < constArrays; ++k) {
            Var v;
            v.name = name("KA");
            makeConstInt(v);
            dimensions(v, false);
            for (int i = 0; i < v.size; ++i) {
                v.init.push_back(constant());
            }
            addVar(std::move(v));
        }
        for (int k = 0; k < ints + metas; ++k) {
            Var v;
            v.name = name(k < ints ? "g" : "m");
            range(v);
            v.isMeta = k >= ints;
            if (v.isMeta) {
                // Added after range() has written the type, so the prefix becomes part of the text
                // that typeOf() compares. A meta variable thus does not match a plain one of the
                // same range.
                v.typeText = "meta " + v.typeText;
            }
            if (chance(30)) {
                ExprPtr e = constantExpression(v.lo, v.hi);
                v.init.push_back(Reference(p).evaluate(*e).value);
                v.initialiser = std::move(e);
            } else {
                v.init.push_back(valueIn(v.lo, v.hi));
            }
            addVar(std::move(v));
        }
        // Records follow the last use of constantExpression(), because field() finds record
        // variables without regard to constantsOnly; declared earlier, they could end up in an
        // initialiser meant to hold constants alone. At most one record type is made, which is why
        // other methods refer to type 0 directly.
        if (chance(40)) {
            Record r;
            r.name = "S" + std::to_string(p.typedefs.size());
            std::string text = "typedef struct {";
            const int fields = 2 + pick(2);
            for (int f = 0; f < fields; ++f) {
                Var field;
                if (chance(30)) {
                    makeBool(field);
                } else {
                    range(field);
                }
                r.fields.push_back("x" + std::to_string(f));
                r.isBool.push_back(field.isBool);
                r.lo.push_back(field.lo);
                r.hi.push_back(field.hi);
                r.typeText.push_back(field.typeText);
                text += " " + field.typeText + " " + r.fields.back() + ";";
            }
            p.typedefs.push_back(text + " } " + r.name + ";");
            p.records.push_back(r);
            // At least one global of the type is declared with it. recordValue() can therefore
            // find a variable in any function, and its callers for arguments, returns and
            // assignments need not expect null.
            const int count = 1 + pick(3);
            for (int k = 0; k < count; ++k) {
                Var v;
                v.name = name("r");
                v.record = int(p.records.size()) - 1;
                v.typeText = r.name;
                // A record counts one cell per field, so copies and comparisons that walk over
                // size cells treat it like an array.
                v.size = fields;
                for (int f = 0; f < fields; ++f) {
                    v.init.push_back(r.isBool[size_t(f)] ? pick(2) : valueIn(r.lo[size_t(f)], r.hi[size_t(f)]));
                }
                addVar(std::move(v));
            }
        }
        for (int k = 0; k < bools; ++k) {
            Var v;
            v.name = name("b");
            makeBool(v);
            v.init.push_back(pick(2));
            addVar(std::move(v));
        }
        for (int k = 0; k < arrays; ++k) {
            Var v;
            v.name = name("a");
            range(v);
            dimensions(v, true);
            for (int i = 0; i < v.size; ++i) {
                v.init.push_back(valueIn(v.lo, v.hi));
            }
            addWithTwin(std::move(v), "a");
        }
        for (int k = 0; k < boolArrays; ++k) {
            Var v;
            v.name = name("c");
            makeBool(v);
            dimensions(v, false);
            for (int i = 0; i < v.size; ++i) {
                v.init.push_back(pick(2));
            }
            addWithTwin(std::move(v), "c");
        }
    }

    static void makeConstInt(Var& v)
    {
        v.isConst = true;
        v.typeText = "const int";
        v.lo = LOWEST;
        v.hi = HIGHEST;
    }

    static void makeBool(Var& v)
    {
        v.isBool = true;
        v.lo = 0;
        v.hi = 1;
        v.typeText = "bool";
    }

    // Names readable here.
    bool visible(const Var& v) const
    {
        switch (v.scope) {
        case Var::GLOBAL: return true;
        case Var::PARAMETER: case Var::LOCAL: return v.function == current && current >= 0;
        default: return false;
        }
    }

    // Lists the scalars or the arrays of one kind that an expression may read at this point.
    // Record variables are left out, since they are reached through field() and recordValue(). The
    // list can be empty, and it holds indices, which stay valid when more names are added.
    std::vector<int> readable(bool isBool, bool arrays) const
    {
        std::vector<int> out;
        for (size_t i = 0; i < p.vars.size(); ++i) {
            const Var& v = p.vars[i];
            if (constantsOnly && !v.isConst && v.scope != Var::QUANTIFIED) {
                continue;
            }
            // An index needs an interval, which a const int reference
            // parameter does not have.
            if (inIndex > 0 && v.isRef && v.isConst) {
                continue;
            }
            // During local initialisers, a local also has to be among those already declared.
            if ((visible(v) || std::find(scoped.begin(), scoped.end(), int(i)) != scoped.end()) &&
                v.record < 0 && v.isBool == isBool && (v.size > 0) == arrays && !(initialising && v.scope == Var::LOCAL &&
                                                                     !declared(int(i)))) {
                out.push_back(int(i));
            }
        }
        return out;
    }

    bool declared(int var) const
    {
        return std::find(ready.begin(), ready.end(), var) != ready.end();
    }

    // The readable names without constants, loop counters, loop variables and quantified names.
    // Leaving out the counters is what bounds the generated loops: a body that could reset its own
    // counter might run forever.
    std::vector<int> writable(bool isBool, bool arrays) const
    {
        std::vector<int> out;
        for (int i : readable(isBool, arrays)) {
            const Var& v = p.vars[size_t(i)];
            if (!v.isConst && !v.isCounter && v.scope != Var::ITERATION && v.scope != Var::QUANTIFIED) {
                out.push_back(i);
            }
        }
        return out;
    }

    // Two whole arrays of one type, the first one writable when asked.
    bool arrayPair(bool writableFirst, int& a, int& b)
    {
        std::vector<std::pair<int, int>> pairs;
        for (bool isBool : {false, true}) {
            std::vector<int> firsts = writableFirst ? writable(isBool, true) : readable(isBool, true);
            // An array is paired with itself too, so one writable array is enough for a pair.
            // Equal texts mean equal element ranges and dimensions, and the copy or comparison can
            // run cell by cell.
            for (int x : firsts) {
                for (int y : readable(isBool, true)) {
                    const Var& u = p.vars[size_t(x)];
                    const Var& w = p.vars[size_t(y)];
                    if (u.typeText == w.typeText && u.dimsText == w.dimsText) {
                        pairs.emplace_back(x, y);
                    }
                }
            }
        }
        if (pairs.empty()) {
            return false;
        }
        const auto& chosen = pairs[size_t(pick(int(pairs.size())))];
        a = chosen.first;
        b = chosen.second;
        return true;
    }

    ExprPtr arrayOperation(Expr::Op op, int a, int b)
    {
        ExprPtr e = make(op, true);
        // For a comparison, 0 means == and 1 means !=. The draw is taken for an assignment as
        // well, where the value is then replaced by the plain assignment operator.
        e->sub = pick(2);
        if (op == Expr::ASSIGN) {
            e->sub = A_SET;
            e->isBool = p.vars[size_t(a)].isBool;
        }
        for (int var : {a, b}) {
            ExprPtr x = make(Expr::VAR, p.vars[size_t(var)].isBool);
            x->var = var;
            e->args.push_back(std::move(x));
        }
        return e;
    }

    // The records of the type visible here, writable ones only when asked.
    std::vector<int> records(int type, bool writableOnly) const
    {
        std::vector<int> out;
        for (size_t i = 0; i < p.vars.size(); ++i) {
            const Var& v = p.vars[i];
            if (v.record == type && type >= 0 && visible(v) && !(writableOnly && v.isConst)) {
                out.push_back(int(i));
            }
        }
        return out;
    }

    // A record-valued expression of the type: a variable or a call.
    ExprPtr recordValue(int type, int depth, bool calls = true)
    {
        if (calls && depth > 0 && !constantsOnly && chance(50)) {
            ExprPtr e = call(false, false, depth, type);
            if (e) {
                return e;
            }
        }
        std::vector<int> all = records(type, false);
        if (all.empty()) {
            return nullptr;
        }
        ExprPtr e = make(Expr::VAR, false);
        e->var = all[size_t(pick(int(all.size())))];
        return e;
    }

    // A field of the kind, of a record variable (writable ones only when
    // asked) or of a call's result; null when there is none.
    ExprPtr field(bool isBool, bool writableOnly, int depth, bool calls = false)
    {
        for (size_t t = 0; t < p.records.size(); ++t) {
            const Record& r = p.records[t];
            std::vector<int> fields;
            for (size_t f = 0; f < r.fields.size(); ++f) {
                if (r.isBool[f] == isBool) {
                    fields.push_back(int(f));
                }
            }
            if (fields.empty()) {
                continue;
            }
            ExprPtr base;
            if (writableOnly) {
                std::vector<int> all = records(int(t), true);
                if (all.empty()) {
                    continue;
                }
                base = make(Expr::VAR, false);
                base->var = all[size_t(pick(int(all.size())))];
            } else {
                base = recordValue(int(t), depth, calls);
                if (!base) {
                    continue;
                }
            }
            ExprPtr e = make(Expr::DOT, isBool);
            e->sub = fields[size_t(pick(int(fields.size())))];
            // Keeps the record variable's index on the field node, so rangeOf() and typeOf() can
            // find the field's declaration without looking at the base. A call as base has no such
            // variable and is marked -1.
            e->var = base->op == Expr::VAR ? base->var : -1;
            e->args.push_back(std::move(base));
            return e;
        }
        return nullptr;
    }

    // The type text of an lvalue's cells.
    std::string typeOf(const Expr& e) const
    {
        if (e.op == Expr::VAR || e.op == Expr::INDEX) {
            return p.vars[size_t(e.var)].typeText;
        }
        if (e.op == Expr::DOT && e.var >= 0) {
            return p.records[size_t(p.vars[size_t(e.var)].record)].typeText[size_t(e.sub)];
        }
        // An empty text means the type is not known here, as for a conditional or an assignment.
        // lvalue() takes it as a sign not to look for a second branch.
        return "";
    }

    ExprPtr index(int array, int depth, bool pure)
    {
        ExprPtr e = make(Expr::INDEX, p.vars[size_t(array)].isBool);
        e->var = array;
        // copies: generating an index may add names
        const std::vector<int32_t> lows = p.vars[size_t(array)].dimLo;
        const std::vector<int32_t> counts = p.vars[size_t(array)].dimCount;
        for (size_t d = 0; d < lows.size(); ++d) {
            e->args.push_back(subscript(lows[d], counts[d], depth, pure));
        }
        return e;
    }

    ExprPtr subscript(int32_t lo, int32_t n, int depth, bool pure)
    {
        int form = pick(100);
        if (form < 60 || depth <= 0) {
            ExprPtr i = make(Expr::NUM, false);
            // Five of a hundred forms aim one past either end of the dimension, if depth is left
            // and risks are allowed. The wrapped value stays outside even at the limits: below a
            // lowest index of -2147483648 it becomes 2147483647.
            const bool outside = form >= 55 && depth > 0 && risky();
            i->value = !outside ? wrap(int64_t(lo) + between(0, n - 1))
                                : wrap(pick(2) == 0 ? int64_t(lo) - 1 : int64_t(lo) + n);
            return i;
        } else {
            // The cells an element may name come from the interval of its
            // index, whatever the index's form.
            ++inIndex;
            ExprPtr i = expression(false, depth - 1, pure);
            --inIndex;
            return risky() ? std::move(i) : inRange(std::move(i), lo, n);
        }
    }

    // An lvalue of the kind, or null when there is none here.
    ExprPtr lvalue(bool isBool, int depth, bool pure)
    {
        std::vector<int> scalars = writable(isBool, false);
        std::vector<int> arrays = writable(isBool, true);
        if (scalars.empty() && arrays.empty()) {
            return field(isBool, true, depth);
        }
        int form = pick(100);
        if (!pure && depth > 0 && form < 6) {
            // c ? x : y over two lvalues of one type
            ExprPtr first = lvalue(isBool, depth - 1, pure);
            std::string type = first ? typeOf(*first) : "";
            // Up to four tries for a partner of the same type text. Two branches of different
            // types would not share one range, which rangeOf() takes for granted. Without a
            // partner the first lvalue is used alone.
            for (int k = 0; k < 4 && !type.empty(); ++k) {
                ExprPtr second = lvalue(isBool, depth - 1, pure);
                if (second && typeOf(*second) == type && !p.vars[size_t(second->var)].isMeta &&
                    !p.vars[size_t(first->var)].isMeta) {
                    ExprPtr e = make(Expr::COND, isBool);
                    e->args.push_back(expression(true, depth - 1, pure));
                    e->args.push_back(std::move(first));
                    e->args.push_back(std::move(second));
                    return e;
                }
            }
            if (first) {
                return first;
            }
        }
        if (!pure && depth > 0 && form < 10 && !isBool) {
            ExprPtr inner = lvalue(false, depth - 1, pure);
            // an lvalue cannot stop at the end of the range: none then
            if (inner && (!bounded(*inner) || risky())) {
                ExprPtr e = make(pick(2) == 0 ? Expr::PRE_INC : Expr::PRE_DEC, false);
                e->args.push_back(std::move(inner));
                return e;
            }
        }
        if (!pure && depth > 0 && form < 13) {
            ExprPtr e = assignment(isBool, depth - 1);
            if (e) {
                return e;
            }
        }
        if (form < 22) {
            ExprPtr e = field(isBool, true, depth);
            if (e) {
                return e;
            }
        }
        // At least one of the two lists has entries here. With both present, a scalar is taken in
        // two cases out of three.
        if (arrays.empty() || (!scalars.empty() && pick(3) != 0)) {
            ExprPtr e = make(Expr::VAR, isBool);
            e->var = scalars[size_t(pick(int(scalars.size())))];
            return e;
        }
        return index(arrays[size_t(pick(int(arrays.size())))], depth, pure);
    }

    ExprPtr assignment(bool isBool, int depth)
    {
        ExprPtr target = lvalue(isBool, depth, false);
        if (!target) {
            return nullptr;
        }
        ExprPtr e = make(Expr::ASSIGN, isBool);
        // += needs an int target; the others take bools too.
        do {
            e->sub = pick(3) == 0 ? A_SET : pick(ASSIGN_COUNT);
        } while (isBool && e->sub == A_ADD);
        // Guarded: a compound operator only where nothing is out of range
        // (a bool's -= is not made 0 or 1) or, for += and -= on a target
        // that may be read once more, with the operand clamped against the
        // target's value; else a plain value clamped to the target's range.
        int32_t lo = LOWEST, hi = HIGHEST;
        const bool narrow = !isBool && bounded(*target) && rangeOf(*target, lo, hi);
        // For += and -= the guard clamps the operand by differences between the target and its
        // bounds. Those reach up to hi - lo, so the width has to fit 32 bits for the differences
        // not to wrap.
        const bool relative = narrow && (e->sub == A_ADD || e->sub == A_SUB) && simple(*target) &&
                              int64_t(hi) - lo <= HIGHEST;
        // A guarded compound operator that cannot be kept within bounds becomes a plain
        // assignment, unless risky() lets it through. The next test draws again for the operators
        // that remain.
        if (e->sub != A_SET && (narrow || (isBool && e->sub == A_SUB)) && !relative && !risky()) {
            e->sub = A_SET;
        }
        const bool guard = (e->sub == A_SET || relative) && narrow && !risky();
        // (e >? lo - x) <? hi - x for +=, (e >? x - hi) <? x - lo for -=
        auto within = [&](ExprPtr x) {
            if (!guard) {
                return x;
            }
            if (e->sub == A_SET) {
                return clamp(std::move(x), lo, hi);
            }
            // For x = 3 in [0, 6] both operators clamp the operand to [-3, 3], and the result
            // stays within 0 to 6. The operand stands on the left, so it runs before the bounds
            // read x. This matches the order in which += and -= read their target, even when the
            // operand itself changes x.
            const bool add = e->sub == A_ADD;
            // Reads the target from the node, so the target must be stored as the first argument
            // before within() is called. Both uses below keep that order.
            const Expr& t = *e->args[0];
            ExprPtr least = add ? binary(B_SUB, literal(lo), copy(t)) : binary(B_SUB, copy(t), literal(hi));
            ExprPtr most = add ? binary(B_SUB, literal(hi), copy(t)) : binary(B_SUB, copy(t), literal(lo));
            return binary(B_MIN, binary(B_MAX, std::move(x), std::move(least)), std::move(most));
        };
        if (e->sub >= A_MUL) {
            e->args.push_back(std::move(target));
            // operand() is used instead of expression(), so that divisors and shift counts get the
            // same treatment as in a binary expression.
            e->args.push_back(operand(binaryOfAssign(e->sub), depth, false));
            return e;
        }
        if (e->sub != A_ADD && !isBool && chance(55)) {
            // Index 0 is a placeholder for a target without a variable. The next use reads v only
            // for a variable or an element, whose index is real.
            const Var& v = p.vars[size_t(target->var >= 0 ? target->var : 0)];
            ExprPtr k = make(Expr::NUM, false);
            k->value = target->op == Expr::VAR || target->op == Expr::INDEX ? valueIn(v.lo, v.hi) : constant();
            if (e->sub == A_SUB) {
                k->value = between(-1, 1);
            }
            // The value drawn for a target other than a variable or an element is an arbitrary
            // constant, so a guarded assignment draws again within the target's range.
            if (guard && e->sub == A_SET && (k->value < lo || k->value > hi)) {
                k->value = valueIn(lo, hi);
            }
            e->args.push_back(std::move(target));
            e->args.push_back(e->sub == A_SET ? std::move(k) : within(std::move(k)));
            return e;
        }
        e->args.push_back(std::move(target));
        const bool boolSource = chance(20) && !guard;
        ExprPtr source = expression(boolSource, depth, false);
        e->args.push_back(within(std::move(source)));
        return e;
    }

    // The end of the recursion. It tries a variable, an element with literal subscripts or a
    // record field, and falls back to a literal when none is visible. It takes no side effects and
    // makes no calls, so it can stand in a pure expression.
    ExprPtr leaf(bool isBool)
    {
        std::vector<int> vars = readable(isBool, false);
        std::vector<int> arrays = readable(isBool, true);
        int form = pick(10);
        if (form < 4 && !vars.empty()) {
            ExprPtr e = make(Expr::VAR, isBool);
            e->var = vars[size_t(pick(int(vars.size())))];
            return e;
        }
        if (form < 6 && !arrays.empty()) {
            return index(arrays[size_t(pick(int(arrays.size())))], 0, true);
        }
        if (form < 7) {
            ExprPtr e = field(isBool, false, 0);
            if (e) {
                return e;
            }
        }
        if (isBool) {
            ExprPtr e = make(Expr::BOOLEAN, true);
            e->value = pick(2);
            return e;
        }
        ExprPtr e = make(Expr::NUM, false);
        e->value = constant();
        return e;
    }

    // A call with matching arguments, or null when no function fits. Asking for an int also admits
    // functions that return a bool, while a bool has to match exactly. Record functions are found
    // just when their type is asked for.
    ExprPtr call(bool wantBool, bool allowVoid, int depth, int wantRecord = -1)
    {
        std::vector<int> callees;
        // Within a body only the earlier functions can be called, so calls cannot form a cycle.
        // The interpreter keeps one set of cells per function and would overwrite them under
        // recursion.
        const int last = current >= 0 ? current : int(p.functions.size());
        for (int f = 0; f < last; ++f) {
            const Function& fn = p.functions[size_t(f)];
            if (wantRecord >= 0 ? fn.record == wantRecord
                                : fn.record < 0 && (fn.isVoid ? allowVoid : fn.returnsBool == wantBool || !wantBool)) {
                callees.push_back(f);
            }
        }
        if (callees.empty()) {
            return nullptr;
        }
        const int f = callees[size_t(pick(int(callees.size())))];
        const Function& fn = p.functions[size_t(f)];
        ExprPtr e = make(Expr::CALL, fn.returnsBool);
        e->function = f;
        // A number of its own for this call expression. The interpreter keeps the result in cells
        // that belong to the site, so two calls of one function in the same expression do not
        // share a result.
        e->site = p.sites++;
        for (int parameter : fn.parameters) {
            const Var& v = p.vars[size_t(parameter)];
            if (v.record >= 0) {
                e->args.push_back(recordValue(v.record, depth - 1));
            } else if (v.size > 0) {
                std::vector<int> all;
                for (int a : readable(v.isBool, true)) {
                    const Var& u = p.vars[size_t(a)];
                    if (u.typeText == v.typeText && u.dimsText == v.dimsText) {
                        all.push_back(a);
                    }
                }
                ExprPtr arg = make(Expr::VAR, v.isBool);
                // The list has at least one entry: array parameters copy their type from a
                // non-constant global array, and that global is readable in any function.
                arg->var = all.at(size_t(pick(int(all.size()))));
                e->args.push_back(std::move(arg));
            } else if (v.isRef && v.isConst) {
                // any integer; an object is passed by its address
                ExprPtr arg = expression(false, depth - 1, false);
                // A bool variable, element, assignment or conditional is replaced by a number
                // here, so its cells are not passed as those of a const int.
                if (arg->isBool && (arg->op == Expr::VAR || arg->op == Expr::INDEX || arg->op == Expr::ASSIGN ||
                                    arg->op == Expr::COND)) {
                    arg = make(Expr::NUM, false);
                    arg->value = constant();
                }
                e->args.push_back(std::move(arg));
            } else if (v.isRef) {
                // an lvalue of the very same type
                ExprPtr arg;
                for (int k = 0; k < 8 && !arg; ++k) {
                    ExprPtr c = lvalue(false, depth - 1, false);
                    // p.vars may have grown: no reference into it
                    if (c && (c->op == Expr::VAR || c->op == Expr::INDEX) &&
                        typeOf(*c) == p.vars[size_t(parameter)].typeText) {
                        arg = std::move(c);
                    }
                }
                if (!arg) {
                    // the global the parameter's type was taken from
                    const int source = refSource.at(parameter);
                    if (source >= 0) {
                        arg = make(Expr::VAR, false);
                        arg->var = source;
                    } else {
                        arg = make(Expr::INDEX, false);
                        arg->var = -1 - source;
                        // Each dimension's lowest index names the first element, which exists
                        // because a dimension has at least one.
                        for (int32_t lo : p.vars[size_t(arg->var)].dimLo) {
                            ExprPtr k = make(Expr::NUM, false);
                            k->value = lo;
                            arg->args.push_back(std::move(k));
                        }
                    }
                }
                e->args.push_back(std::move(arg));
            } else if (!v.isBool && chance(70)) {
                ExprPtr k = make(Expr::NUM, false);
                k->value = valueIn(v.lo, v.hi);
                e->args.push_back(std::move(k));
            } else {
                // p.vars may grow below: copies
                const bool isBool = v.isBool;
                const int32_t lo = v.lo, hi = v.hi;
                bool boolArgument = isBool ? chance(70) : chance(10);
                const bool guard = !isBool && !whole(lo, hi) && !risky();
                ExprPtr arg = expression(boolArgument && !guard, depth - 1, false);
                if (guard) {
                    arg = clamp(std::move(arg), lo, hi);
                } else if (isBool && !arg->isBool && namesCells(p, *arg) && !risky()) {
                    // an int object's cells are copied as they are: x != 0
                    arg = binary(B_NE, std::move(arg), literal(0));
                }
                e->args.push_back(std::move(arg));
            }
        }
        return e;
    }

    ExprPtr quantifier(bool isBool, int depth)
    {
        Var q;
        q.name = "q" + std::to_string(p.vars.size());
        q.scope = Var::QUANTIFIED;
        q.lo = between(-2, 3);
        // The upper end may lie one below the lower one, which gives an empty range. forall,
        // exists and sum then have to produce their results without running the body.
        q.hi = q.lo + between(-1, 3);
        q.typeText = rangeText(q.lo, q.hi);
        int var = addVar(std::move(q));
        // The name is readable just while the body is generated. It stays in p.vars afterwards,
        // because the tree refers to it by index and the printer needs its name and type.
        scoped.push_back(var);
        ExprPtr e = make(isBool ? (pick(2) == 0 ? Expr::FORALL : Expr::EXISTS) : Expr::SUM, isBool);
        e->var = var;
        e->args.push_back(expression(isBool, depth - 1, true));
        scoped.pop_back();
        return e;
    }

    // One draw selects the form, and each form passes a smaller depth on, which ends the recursion
    // in leaf(). With pure set, the forms with side effects are skipped here and in the parts
    // below. For an int the result may still be a bool-valued node where a form allows mixed
    // kinds.
    ExprPtr expression(bool isBool, int depth, bool pure)
    {
        if (depth <= 0) {
            return leaf(isBool);
        }
        int form = pick(100);
        if (!pure && form < 14) {
            ExprPtr e;
            int kind = pick(10);
            if (kind < 5) {
                e = assignment(isBool, depth - 1);
            } else if (kind == 5 && !p.records.empty()) {
                e = field(isBool, false, depth - 1, true);
            } else if (kind < 8 && !isBool) {
                ExprPtr target = lvalue(false, depth - 1, false);
                if (target) {
                    static const Expr::Op ops[] = {Expr::PRE_INC, Expr::PRE_DEC, Expr::POST_INC, Expr::POST_DEC};
                    e = make(ops[pick(4)], false);
                    // Taken before the target is moved into the node.
                    const bool narrow = bounded(*target);
                    e->args.push_back(std::move(target));
                    if (narrow && !risky()) {
                        e = steppedWithin(std::move(e));
                    }
                }
            } else {
                e = call(isBool, false, depth);
            }
            // An attempt that found no target or function ends here as a plain leaf, since its
            // draw is also below the limit for leaves.
            if (e) {
                return e;
            }
        }
        if (form < 28) {
            return leaf(isBool);
        }
        if (form < 26) {
            ExprPtr e = make(Expr::COND, false);
            e->args.push_back(expression(true, depth - 1, pure));
            e->args.push_back(expression(isBool, depth - 1, pure));
            e->args.push_back(expression(isBool, depth - 1, pure));
            e->isBool = e->args[1]->isBool;
            return e;
        }
        // A quantified name is no constant: an initialiser that sums over
        // one is not computable at compile time.
        if (form < 29 && !constantsOnly) {
            return quantifier(isBool, depth);
        }
        if (isBool) {
            int a, b;
            if (form < 32 && arrayPair(false, a, b)) {
                return arrayOperation(Expr::ARRAY_EQ, a, b);
            }
            if (form < 35 && !p.records.empty()) {
                std::vector<int> all = records(0, false);
                if (!all.empty()) {
                    // Both sides come from the variables of one record type and may be the same
                    // variable. The comparison node for arrays serves here, as a record is a row
                    // of cells as well.
                    return arrayOperation(Expr::ARRAY_EQ, all[size_t(pick(int(all.size())))],
                                          all[size_t(pick(int(all.size())))]);
                }
            }
            if (form < 55) {
                ExprPtr e = make(Expr::BINARY, true);
                e->sub = B_LT + pick(6);
                e->args.push_back(expression(chance(15), depth - 1, pure));
                e->args.push_back(expression(chance(15), depth - 1, pure));
                return e;
            }
            if (form < 65) {
                ExprPtr e = make(Expr::NOT, true);
                e->args.push_back(expression(chance(50), depth - 1, pure));
                return e;
            }
            ExprPtr e = make(pick(2) == 0 ? Expr::AND : Expr::OR, true);
            e->args.push_back(expression(chance(60), depth - 1, pure));
            e->args.push_back(expression(chance(60), depth - 1, pure));
            return e;
        }
        if (form < 35) {
            ExprPtr e = make(Expr::NEG, false);
            e->args.push_back(expression(false, depth - 1, pure));
            return e;
        }
        ExprPtr e = make(Expr::BINARY, false);
        // Draws among the operators before B_LT, which are the arithmetic and bit operators
        // together with minimum and maximum.
        e->sub = pick(B_LT);
        e->args.push_back(expression(chance(10), depth - 1, pure));
        e->args.push_back(operand(e->sub, depth - 1, pure));
        return e;
    }

    // The right operand of the operator: mostly a divisor that is not 0
    // and a shift count that is not negative, so that runs go on.
    ExprPtr operand(int op, int depth, bool pure)
    {
        if ((op == B_DIV || op == B_MOD) && chance(70)) {
            ExprPtr k = make(Expr::NUM, false);
            do {
                k->value = constant();
            } while (k->value == 0);
            return k;
        }
        if ((op == B_SHL || op == B_SHR) && chance(75)) {
            ExprPtr k = make(Expr::NUM, false);
            // Counts up to 33 include 32 and 33, so the reduction modulo 32 is reached as well.
            k->value = between(0, 33);
            return k;
        }
        ExprPtr e = expression(chance(10), depth, pure);
        if ((op == B_DIV || op == B_MOD) && !risky()) {
            // Setting the lowest bit rules out a zero divisor: 0 becomes 1 and -2 becomes -1. The
            // mask below likewise leaves 0 to 63, so a shift count of -1 becomes 63.
            return binary(B_OR, std::move(e), literal(1));
        }
        if ((op == B_SHL || op == B_SHR) && !risky()) {
            return binary(B_AND, std::move(e), literal(63));
        }
        return e;
    }

    // An expression run for its effect.
    ExprPtr effect(int depth)
    {
        int a, b;
        if (chance(8) && arrayPair(true, a, b)) {
            return arrayOperation(Expr::ASSIGN, a, b);
        }
        if (chance(12) && !p.records.empty()) {
            std::vector<int> targets = records(0, true);
            if (!targets.empty()) {
                ExprPtr e = make(Expr::ASSIGN, false);
                e->sub = A_SET;
                ExprPtr target = make(Expr::VAR, false);
                target->var = targets[size_t(pick(int(targets.size())))];
                e->args.push_back(std::move(target));
                e->args.push_back(recordValue(0, depth));
                return e;
            }
        }
        if (chance(25)) {
            ExprPtr e = call(false, true, depth);
            if (e) {
                return e;
            }
        }
        if (chance(75)) {
            ExprPtr e = assignment(chance(20), depth);
            if (e) {
                return e;
            }
        }
        return expression(chance(30), depth, false);
    }

    // Declares a fresh local for one loop. Its range of 0 to 10 is wider than needed, as
    // loopCondition() stops it at 3 or less. It is added to the locals of the current function, so
    // it may be used only while a body is generated.
    int counter()
    {
        Var v;
        v.name = "k" + std::to_string(p.vars.size());
        v.scope = Var::LOCAL;
        v.function = current;
        v.isCounter = true;
        v.lo = 0;
        v.hi = 10;
        v.typeText = rangeText(0, 10);
        int var = addVar(std::move(v));
        p.functions[size_t(current)].locals.push_back(var);
        ready.push_back(var);
        return var;
    }

    ExprPtr counterVar(int var)
    {
        ExprPtr e = make(Expr::VAR, false);
        e->var = var;
        return e;
    }

    // (k < n) && (c)
    ExprPtr loopCondition(int var, int depth)
    {
        ExprPtr test = make(Expr::BINARY, true);
        test->sub = B_LT;
        test->args.push_back(counterVar(var));
        ExprPtr n = make(Expr::NUM, false);
        // The bound is 1 to 3, which limits the passes of a loop whatever else its condition
        // holds. The counter test stands on the left of &&, so once the bound is reached the
        // random part no longer runs, nor do its side effects.
        n->value = 1 + pick(3);
        test->args.push_back(std::move(n));
        if (chance(40)) {
            return test;
        }
        ExprPtr e = make(Expr::AND, true);
        e->args.push_back(std::move(test));
        e->args.push_back(expression(true, depth - 1, false));
        return e;
    }

    Stmt counterStatement(int var, bool reset)
    {
        Stmt s;
        if (reset) {
            ExprPtr e = make(Expr::ASSIGN, false);
            e->sub = A_SET;
            e->args.push_back(counterVar(var));
            e->args.push_back(make(Expr::NUM, false));
            s.e = std::move(e);
        } else {
            ExprPtr e = make(Expr::POST_INC, false);
            e->args.push_back(counterVar(var));
            s.e = std::move(e);
        }
        return s;
    }

    void statements(std::vector<Stmt>& out, int depth, int count)
    {
        for (int k = 0; k < count; ++k) {
            statement(out, depth);
        }
    }

    // Appends one statement, preceded by a counter reset for while and do loops. Compound
    // statements need depth left; at depth 0 the draws meant for them end in the assertion branch,
    // whose limit is the next one tested.
    void statement(std::vector<Stmt>& out, int depth)
    {
        const int d = limits.depth;
        int form = pick(100);
        Stmt s;
        if (depth > 0 && form < 15) {
            s.op = Stmt::IF;
            s.e = expression(chance(70), d, false);
            statements(s.body, depth - 1, 1 + pick(2));
            s.hasElse = chance(50);
            if (s.hasElse) {
                statements(s.otherwise, depth - 1, 1 + pick(2));
            }
        } else if (depth > 0 && form < 25) {
            Var v;
            v.name = "i" + std::to_string(p.vars.size());
            v.scope = Var::ITERATION;
            v.function = current;
            if (chance(15)) {
                // Ranges that end at the highest value check that a loop stops without stepping
                // past it.
                v.lo = HIGHEST - pick(3);
                v.hi = HIGHEST;
            } else {
                v.lo = between(-3, 3);
                v.hi = v.lo + between(0, 3);
            }
            v.typeText = rangeText(v.lo, v.hi);
            s.op = Stmt::ITERATE;
            s.var = addVar(std::move(v));
            scoped.push_back(s.var);
            statements(s.body, depth - 1, 1 + pick(2));
            scoped.pop_back();
        } else if (depth > 0 && form < 34) {
            int var = counter();
            int kind = pick(3);
            if (kind == 0) {
                // The reset goes in front of the loop, not into its body. A loop nested in another
                // one thus starts from 0 on each pass of the outer loop.
                out.push_back(counterStatement(var, true));
                s.op = Stmt::WHILE;
                s.e = loopCondition(var, d);
                statements(s.body, depth - 1, 1 + pick(2));
                // Added last, after the random statements. None of them can skip it and go on with
                // the loop: a return or an error leaves the loop altogether.
                s.body.push_back(counterStatement(var, false));
            } else if (kind == 1) {
                out.push_back(counterStatement(var, true));
                s.op = Stmt::DO;
                statements(s.body, depth - 1, 1 + pick(2));
                s.body.push_back(counterStatement(var, false));
                s.e = loopCondition(var, d);
            } else {
                s.op = Stmt::FOR;
                s.init = counterStatement(var, true).e;
                s.e = loopCondition(var, d);
                s.step = counterStatement(var, false).e;
                statements(s.body, depth - 1, 1 + pick(2));
            }
        } else if (form < 38) {
            s.op = Stmt::ASSERT;
            s.e = risky() ? expression(true, d, true) : holds(d);
        } else if (form < 41 && current >= 0) {
            s.op = Stmt::RETURN;
            const Function& f = p.functions[size_t(current)];
            if (f.record >= 0) {
                s.e = recordValue(f.record, d);
            } else if (!f.isVoid) {
                s.e = returned(d);
            }
        } else {
            s.op = Stmt::EXPRESSION;
            s.e = effect(d);
        }
        out.push_back(std::move(s));
    }

    // The value a return statement of the current function gives,
    // clamped to its range when guarded.
    ExprPtr returned(int depth)
    {
        const Function& f = p.functions[size_t(current)];
        const bool isBool = f.returnsBool;
        const int32_t lo = f.lo, hi = f.hi;
        ExprPtr e = expression(isBool, depth, false);
        return !isBool && !whole(lo, hi) && !risky() ? clamp(std::move(e), lo, hi) : std::move(e);
    }

    // The index must equal the number of functions so far, as it is used to find the entry again.
    // The function is stored before its body exists, because counters and parameters are added to
    // it while the body is generated.
    void function(int index)
    {
        Function f;
        f.name = "f" + std::to_string(index);
        int kind = pick(10);
        f.isVoid = kind < 3;
        f.returnsBool = kind >= 3 && kind < 5;
        if (!f.isVoid && !p.records.empty() && chance(35)) {
            // A record return replaces the drawn bool or int kind. Its fields carry their own
            // ranges, so no range is set on the function itself.
            f.returnsBool = false;
            f.record = 0;
            f.returnText = p.records[0].name;
        } else if (f.isVoid) {
            f.returnText = "void";
        } else if (f.returnsBool) {
            f.returnText = "bool";
            f.lo = 0;
            f.hi = 1;
        } else {
            Var r;
            range(r, true);
            f.lo = r.lo;
            f.hi = r.hi;
            f.returnText = r.typeText;
        }
        p.functions.push_back(std::move(f));
        current = index;
        ready.clear();
        const int parameters = pick(4);
        for (int k = 0; k < parameters; ++k) {
            Var v;
            v.name = "p" + std::to_string(p.vars.size());
            v.scope = Var::PARAMETER;
            v.function = index;
            int form = pick(10);
            std::vector<int> sources;
            for (size_t i = 0; i < p.vars.size(); ++i) {
                const Var& g = p.vars[i];
                // A reference parameter copies its type from one of these globals. That ensures at
                // least one argument of exactly that type exists when a later call finds no other.
                if (g.scope == Var::GLOBAL && !g.isConst && !g.isMeta && !g.isBool && g.record < 0) {
                    sources.push_back(int(i));
                }
            }
            if (form < 3 && !sources.empty()) {
                int source = sources[size_t(pick(int(sources.size())))];
                v.isRef = true;
                v.lo = p.vars[size_t(source)].lo;
                v.hi = p.vars[size_t(source)].hi;
                v.typeText = p.vars[size_t(source)].typeText;
                int var = addVar(std::move(v));
                refSource[var] = source;
                if (p.vars[size_t(source)].size > 0) {
                    refSource[var] = -1 - source;
                }
                p.functions[size_t(index)].parameters.push_back(var);
                continue;
            }
            std::vector<int> arraySources;
            for (size_t i = 0; i < p.vars.size(); ++i) {
                const Var& g = p.vars[i];
                if (g.scope == Var::GLOBAL && g.size > 0 && g.record < 0 && !g.isConst) {
                    arraySources.push_back(int(i));
                }
            }
            if (form == 7 && !arraySources.empty()) {
                // an array by value, of the type of a global array
                const Var& g = p.vars[size_t(arraySources[size_t(pick(int(arraySources.size())))])];
                v.isBool = g.isBool;
                v.lo = g.lo;
                v.hi = g.hi;
                v.typeText = g.typeText;
                v.size = g.size;
                v.dimLo = g.dimLo;
                v.dimCount = g.dimCount;
                v.dimsText = g.dimsText;
            } else if (form == 6 && !p.records.empty()) {
                v.record = 0;
                v.typeText = p.records[0].name;
                v.size = int(p.records[0].fields.size());
            } else if (form == 3) {
                v.isRef = true;
                v.isConst = true;
                v.lo = LOWEST;
                v.hi = HIGHEST;
                v.typeText = "const int";
            } else if (form < 6) {
                // The bool case sits behind the tests for references, arrays and records, so it is
                // reached with draws 4 and 5. A draw of 6 or 7 without a suitable global ends as
                // an integer range instead.
                v.isBool = true;
                v.lo = 0;
                v.hi = 1;
                v.typeText = "bool";
            } else {
                range(v, true);
            }
            p.functions[size_t(index)].parameters.push_back(addVar(std::move(v)));
        }
        const int locals = pick(3);
        for (int k = 0; k < locals; ++k) {
            Var v;
            v.name = "l" + std::to_string(p.vars.size());
            v.scope = Var::LOCAL;
            v.function = index;
            if (chance(25)) {
                v.isBool = true;
                v.lo = 0;
                v.hi = 1;
                v.typeText = "bool";
            } else {
                range(v, true);
            }
            initialising = true;
            if (chance(20)) {
                // an array, initialised element by element
                dimensions(v, false);
                if (chance(60)) {
                    for (int i = 0; i < v.size; ++i) {
                        // a bool array's element takes no other value than 0 or 1
                        ExprPtr x = i == 0 || chance(50) ? expression(v.isBool ? chance(80) : chance(10), 1, true)
                                                         : leaf(v.isBool);
                        if (v.isBool && !x->isBool && !risky()) {
                            x = leaf(true);
                        } else if (!v.isBool && !whole(v.lo, v.hi) && !risky()) {
                            x = clamp(std::move(x), v.lo, v.hi);
                        }
                        v.elements.push_back(std::move(x));
                    }
                }
            } else if (chance(65)) {
                v.initialiser = expression(v.isBool ? chance(70) : chance(10), 2, true);
                if (!v.isBool && !whole(v.lo, v.hi) && !risky()) {
                    v.initialiser = clamp(std::move(v.initialiser), v.lo, v.hi);
                }
            }
            initialising = false;
            // The local is added after its initialiser was built, so the initialiser cannot refer
            // to the variable it sets.
            int var = addVar(std::move(v));
            p.functions[size_t(index)].locals.push_back(var);
            ready.push_back(var);
        }
        std::vector<Stmt> body;
        statements(body, 2, 1 + pick(limits.statements));
        Function& fn = p.functions[size_t(index)];
        // A function with a result ends in a return even if the random body already has one, so
        // control cannot reach the end without a value.
        if (!fn.isVoid) {
            Stmt s;
            s.op = Stmt::RETURN;
            s.e = fn.record >= 0 ? recordValue(fn.record, limits.depth) : returned(limits.depth);
            body.push_back(std::move(s));
        }
        p.functions[size_t(index)].body = std::move(body);
    }

    ExprPtr step()
    {
        if (chance(50)) {
            ExprPtr e = call(chance(30), true, limits.depth);
            if (e) {
                return e;
            }
        }
        return expression(chance(30), limits.depth, false);
    }

    std::mt19937 rng;
    Limits limits;
    bool guarded = false;
    Program p;
    // The function whose body is being generated, or -1 for globals and steps. It decides which
    // locals are visible and which functions may be called.
    int current = -1;
    std::vector<int> scoped;      // iteration and quantified names in scope
    std::vector<int> ready;       // locals declared so far
    bool initialising = false;
    bool constantsOnly = false;
    int inIndex = 0;
    std::map<int, int> refSource; // reference parameter -> a global of its type (-1 - g for an array)
};

} // namespace

Program generate(uint32_t seed, const Limits& limits)
{
    return Generator(seed, limits).run();
}

// ---------------------------------------------------------------- printing

std::string Program::print(const Expr& e) const
{
    auto arg = [&](size_t k) { return print(*e.args[k]); };
    switch (e.op) {
    case Expr::NUM: return number(e.value);
    case Expr::BOOLEAN: return e.value != 0 ? "true" : "false";
    case Expr::VAR: return vars[size_t(e.var)].name;
    case Expr::INDEX: {
        std::string out = vars[size_t(e.var)].name;
        for (size_t k = 0; k < e.args.size(); ++k) {
            out += "[" + arg(k) + "]";
        }
        return out;
    }
    // The field's name comes from the record type of the base, which is found through the variable
    // or, for a call, through the function's return type. The node's own variable index cannot be
    // used, since it is -1 for a call.
    case Expr::DOT: return arg(0) + "." + records[size_t(e.args[0]->op == Expr::VAR ? vars[size_t(e.args[0]->var)].record : functions[size_t(e.args[0]->function)].record)].fields[size_t(e.sub)];
    case Expr::ARRAY_EQ: return "(" + arg(0) + (e.sub == 0 ? " == " : " != ") + arg(1) + ")";
    case Expr::NEG: return "(-" + arg(0) + ")";
    case Expr::NOT: return "(!" + arg(0) + ")";
    case Expr::BINARY: return "(" + arg(0) + " " + BINARY_TEXT[e.sub] + " " + arg(1) + ")";
    case Expr::AND: return "(" + arg(0) + " && " + arg(1) + ")";
    case Expr::OR: return "(" + arg(0) + " || " + arg(1) + ")";
    case Expr::COND: return "(" + arg(0) + " ? " + arg(1) + " : " + arg(2) + ")";
    case Expr::ASSIGN: return "(" + arg(0) + " " + ASSIGN_TEXT[e.sub] + " " + arg(1) + ")";
    case Expr::PRE_INC: return "(++" + arg(0) + ")";
    case Expr::PRE_DEC: return "(--" + arg(0) + ")";
    case Expr::POST_INC: return "(" + arg(0) + "++)";
    case Expr::POST_DEC: return "(" + arg(0) + "--)";
    case Expr::CALL: {
        std::string out = functions[size_t(e.function)].name + "(";
        for (size_t k = 0; k < e.args.size(); ++k) {
            out += (k == 0 ? "" : ", ") + arg(k);
        }
        return out + ")";
    }
    case Expr::FORALL:
    case Expr::EXISTS:
    case Expr::SUM: {
        const Var& q = vars[size_t(e.var)];
        const char* word = e.op == Expr::FORALL ? "forall" : e.op == Expr::EXISTS ? "exists" : "sum";
        return std::string("(") + word + " (" + q.name + " : " + q.typeText + ") " + arg(0) + ")";
    }
    }
    return "?";
}

namespace {

// Declared ahead because the two functions call each other: a statement prints its body as a list,
// and the list prints each of its statements.
void printStatements(const Program& p, const std::vector<Stmt>& body, const std::string& indent, std::string& out);

void printStatement(const Program& p, const Stmt& s, const std::string& indent, std::string& out)
{
    const std::string inner = indent + "    ";
    switch (s.op) {
    case Stmt::EXPRESSION:
        out += indent + p.print(*s.e) + ";\n";
        break;
    case Stmt::ASSERT:
        out += indent + "assert(" + p.print(*s.e) + ");\n";
        break;
    case Stmt::IF:
        // Braces are printed even around a single statement, so an else cannot attach to an inner
        // if.
        out += indent + "if (" + p.print(*s.e) + ") {\n";
        printStatements(p, s.body, inner, out);
        if (s.hasElse) {
            out += indent + "} else {\n";
            printStatements(p, s.otherwise, inner, out);
        }
        out += indent + "}\n";
        break;
    case Stmt::ITERATE:
        out += indent + "for (" + p.vars[size_t(s.var)].name + " : " + p.vars[size_t(s.var)].typeText + ") {\n";
        printStatements(p, s.body, inner, out);
        out += indent + "}\n";
        break;
    case Stmt::WHILE:
        out += indent + "while (" + p.print(*s.e) + ") {\n";
        printStatements(p, s.body, inner, out);
        out += indent + "}\n";
        break;
    case Stmt::DO:
        out += indent + "do {\n";
        printStatements(p, s.body, inner, out);
        out += indent + "} while (" + p.print(*s.e) + ");\n";
        break;
    case Stmt::FOR:
        out += indent + "for (" + p.print(*s.init) + "; " + p.print(*s.e) + "; " + p.print(*s.step) + ") {\n";
        printStatements(p, s.body, inner, out);
        out += indent + "}\n";
        break;
    case Stmt::RETURN:
        out += indent + (s.e ? "return " + p.print(*s.e) + ";\n" : "return;\n");
        break;
    }
}

void printStatements(const Program& p, const std::vector<Stmt>& body, const std::string& indent, std::string& out)
{
    for (const Stmt& s : body) {
        printStatement(p, s, indent, out);
    }
}

// Writes the stored values of a variable that has no initialiser expression. The values lie in one
// flat list and are split by the size of the second dimension: six values in [2][3] become {{1, 2,
// 3}, {4, 5, 6}}. A record has no dimensions and gets a single list.
std::string initialiser(const Var& v)
{
    auto one = [&](int32_t x) { return v.isBool ? std::string(x != 0 ? "true" : "false") : number(x); };
    if (v.size == 0) {
        return one(v.init[0]);
    }
    // one list per dimension
    const size_t inner = v.dimCount.size() > 1 ? size_t(v.dimCount[1]) : v.init.size();
    std::string out = "{";
    for (size_t i = 0; i < v.init.size(); ++i) {
        if (i % inner == 0 && v.dimCount.size() > 1) {
            out += (i == 0 ? "{" : "}, {");
        } else if (i > 0) {
            out += ", ";
        }
        out += one(v.init[i]);
    }
    return out + (v.dimCount.size() > 1 ? "}}" : "}");
}

} // namespace

std::string Program::stepText(size_t k) const
{
    return print(*steps[k]);
}

// The whole program as source text, with types ahead of the variables that use them and functions
// in call order. With edge set, the process gets a transition that carries the guard and the
// steps, joined by commas in one assign; without it the process is a bare state and the steps are
// not printed.
std::string Program::text(bool edge) const
{
    std::string out;
    for (const std::string& t : typedefs) {
        out += t + "\n";
    }
    for (const Var& v : vars) {
        if (v.scope == Var::GLOBAL) {
            out += v.typeText + " " + v.name + v.dimsText + " = " +
                   (v.initialiser ? print(*v.initialiser) : initialiser(v)) + ";\n";
        }
    }
    for (const Function& f : functions) {
        out += f.returnText + " " + f.name + "(";
        for (size_t k = 0; k < f.parameters.size(); ++k) {
            const Var& v = vars[size_t(f.parameters[k])];
            out += (k == 0 ? "" : ", ") + v.typeText + (v.isRef ? " &" : " ") + v.name + v.dimsText;
        }
        out += ")\n{\n";
        // Locals are printed at the top of the body, loop counters included, though those were
        // created while the statements were generated. Loop variables and quantified names are
        // declared where they are used.
        for (int l : f.locals) {
            const Var& v = vars[size_t(l)];
            std::string init = v.initialiser ? " = " + print(*v.initialiser) : "";
            for (size_t k = 0; k < v.elements.size(); ++k) {
                init += (k == 0 ? " = {" : ", ") + print(*v.elements[k]) + (k + 1 == v.elements.size() ? "}" : "");
            }
            out += "    " + v.typeText + " " + v.name + v.dimsText + init + ";\n";
        }
        printStatements(*this, f.body, "    ", out);
        out += "}\n";
    }
    if (!edge) {
        return out + "process P() { state A; init A; }\nsystem P;\n";
    }
    out += "process P() {\n    state A;\n    init A;\n    trans A -> A {\n        guard " + print(*guard) +
           ";\n        assign ";
    for (size_t k = 0; k < steps.size(); ++k) {
        out += (k == 0 ? "" : ",\n            ") + print(*steps[k]);
    }
    return out + ";\n    };\n}\nsystem P;\n";
}

// ---------------------------------------------------------------- meaning

Reference::Reference(const Program& program)
    : program(program), first(program.vars.size(), -1), bound(program.vars.size(), 0),
      siteCells(size_t(program.sites), -1), returnTo(program.functions.size(), -1)
{
    for (size_t i = 0; i < program.vars.size(); ++i) {
        const Var& v = program.vars[i];
        switch (v.scope) {
        case Var::GLOBAL:
            // Noted before the cells are added, so it is the index of the first of them. Initial
            // values go in directly and skip the range test of write().
            first[i] = int(cells.size());
            if (v.record >= 0) {
                const Record& r = program.records[size_t(v.record)];
                for (size_t f = 0; f < r.fields.size(); ++f) {
                    newCell(r.lo[f], r.hi[f], false, v.init[f]);
                }
                break;
            }
            for (int32_t x : v.init) {
                // bool array elements are bits: any value but 0 sets them
                newCell(v.lo, v.hi, v.isBool && v.size > 0 && !v.isConst, x);
            }
            break;
        case Var::PARAMETER:
            if (v.record >= 0) {
                const Record& r = program.records[size_t(v.record)];
                first[i] = int(cells.size());
                for (size_t f = 0; f < r.fields.size(); ++f) {
                    newCell(r.lo[f], r.hi[f], false, r.lo[f]);
                }
                break;
            }
            // A reference parameter gets one cell that holds the number of the cell it refers to,
            // hence the range from 0. cellOf() follows it.
            first[i] = v.isRef ? newCell(0, HIGHEST, false, 0) : newCell(v.lo, v.hi, false, v.lo);
            for (int k = 1; k < v.size; ++k) {
                newCell(v.lo, v.hi, false, v.lo);
            }
            break;
        case Var::LOCAL:
        case Var::ITERATION:
            // Cells start at the lower bound, so they hold a value within their range before the
            // first write.
            if (v.lo <= v.hi) {
                first[i] = newCell(v.lo, v.hi, false, v.lo);
                for (int k = 1; k < v.size; ++k) {
                    newCell(v.lo, v.hi, false, v.lo);
                }
            }
            break;
        case Var::QUANTIFIED:
            break;
        }
    }
}

// Cells are only ever appended, so a cell number stays valid for the life of the interpreter. A
// reference to a Cell does not, as the vector may move.
int Reference::newCell(int32_t lo, int32_t hi, bool bit, int32_t value)
{
    cells.push_back(Cell{lo, hi, bit, value});
    return int(cells.size()) - 1;
}

void Reference::write(int cell, int32_t value)
{
    Cell& c = cells[size_t(cell)];
    if (trace != nullptr) {
        // Noted before the range test, so a write that fails appears in the trace too.
        trace->writes.insert(cell);
    }
    if (c.bit) {
        c.value = value != 0;
        return;
    }
    if (value < c.lo || value > c.hi) {
        // The cell keeps its old value when the new one is out of range, while writes made earlier
        // in the same evaluation remain.
        throw Fault{OUT_OF_RANGE};
    }
    c.value = value;
}

int Reference::cellOf(int var)
{
    const Var& v = program.vars[size_t(var)];
    return v.isRef ? peek(first[size_t(var)]) : first[size_t(var)];
}

bool Reference::isNode(const Expr& e) const
{
    return namesCells(program, e);
}

// Wraps locate() to note which cells an expression has named. An element in a loop may name
// several, so the trace keeps a set per expression. Recursive calls go through here rather than to
// locate(), or inner expressions would be missing from the trace.
int Reference::lvalue(const Expr& e)
{
    const int cell = locate(e);
    if (trace != nullptr) {
        trace->cells[&e].insert(cell);
    }
    return cell;
}

int Reference::locate(const Expr& e)
{
    switch (e.op) {
    case Expr::VAR:
        return cellOf(e.var);
    case Expr::INDEX: {
        // each index is tested before the next one runs
        const Var& v = program.vars[size_t(e.var)];
        int base = cellOf(e.var);
        int64_t offset = 0;
        for (size_t d = 0; d < e.args.size(); ++d) {
            // Subtracting the lowest index in 64 bits cannot overflow, even for an index of
            // 2147483647 and a lowest index of -2147483648.
            int64_t i = int64_t(value(*e.args[d])) - v.dimLo[d];
            if (i < 0 || i >= v.dimCount[d]) {
                throw Fault{"Index out of range"};
            }
            // Row by row: in an array of [2][3] the element [1][2] has the offset 1 * 3 + 2 = 5.
            offset = offset * v.dimCount[d] + i;
        }
        return base + int(offset);
    }
    case Expr::ASSIGN: {
        const Expr& target = *e.args[0];
        const Expr& source = *e.args[1];
        // The target is located before the source runs, so a side effect of the source cannot
        // change which element is written.
        int cell = lvalue(target);
        // Records come this way too, as their size is the number of fields. The source may then be
        // a call, whose result cells are copied in the same manner.
        if (target.op == Expr::VAR && program.vars[size_t(target.var)].size > 0) {
            // a whole array: the cells of the source in order
            int from = lvalue(source);
            for (int k = 0; k < program.vars[size_t(target.var)].size; ++k) {
                write(cell + k, read(from + k));
            }
        } else if (e.sub == A_SET) {
            int32_t v = value(source);
            write(cell, target.isBool ? v != 0 : v);
        } else if (e.sub == A_ADD || e.sub == A_SUB) {
            // the target is read after the value
            int32_t v = value(source);
            // With x at 1, x += (x = 5) gives 10, because the inner assignment is done before x is
            // read. The branch below reads first: x *= (x = 5) gives 1 * 5 = 5. Here a bool target
            // gets no conversion to 0 or 1, so 0 - 1 fails the range test.
            write(cell, wrap(int64_t(read(cell)) + (e.sub == A_ADD ? int64_t(v) : -int64_t(v))));
        } else {
            // the target is read before the value
            int32_t old = read(cell);
            int32_t v = apply(binaryOfAssign(e.sub), old, value(source));
            write(cell, target.isBool ? v != 0 : v);
        }
        return cell;
    }
    case Expr::PRE_INC:
    case Expr::PRE_DEC: {
        int cell = lvalue(*e.args[0]);
        // The sum is wrapped first and tested by write() afterwards. A variable with the full
        // range goes from the highest value to the lowest, while one declared up to 6 fails at 7.
        write(cell, wrap(int64_t(read(cell)) + (e.op == Expr::PRE_INC ? 1 : -1)));
        return cell;
    }
    case Expr::COND:
        // Only the chosen branch is located, so the side effects of the other one do not happen.
        return value(*e.args[0]) != 0 ? lvalue(*e.args[1]) : lvalue(*e.args[2]);
    case Expr::CALL:
        return call(e);
    case Expr::DOT:
        // The fields of a record lie in adjacent cells in declaration order, and the node's sub is
        // the field's position.
        return lvalue(*e.args[0]) + e.sub;
    default:
        return -1;
    }
}

int32_t Reference::value(const Expr& e)
{
    const int32_t v = compute(e);
    if (trace != nullptr) {
        // Keeps the smallest and the largest value an expression has had. The first value enters
        // as both, and later ones widen the pair: 3, 7 and -1 leave (-1, 7).
        auto seen = trace->values.emplace(&e, std::make_pair(v, v));
        if (!seen.second) {
            seen.first->second.first = std::min(seen.first->second.first, v);
            seen.first->second.second = std::max(seen.first->second.second, v);
        }
    }
    return v;
}

int32_t Reference::compute(const Expr& e)
{
    // Expressions that name cells are located first and then read. That leaves special cases for
    // the switch: a variable there is a quantified name, a conditional has a branch without cells,
    // and a call returns nothing.
    if (isNode(e)) {
        return read(lvalue(e));
    }
    switch (e.op) {
    case Expr::NUM:
    case Expr::BOOLEAN:
        return e.value;
    case Expr::VAR:
        return bound[size_t(e.var)];
    case Expr::NEG:
        return wrap(-int64_t(value(*e.args[0])));
    case Expr::NOT:
        return value(*e.args[0]) == 0;
    case Expr::ARRAY_EQ: {
        int a = lvalue(*e.args[0]);
        int b = lvalue(*e.args[1]);
        bool equal = true;
        for (int k = 0; k < program.vars[size_t(e.args[0]->var)].size && equal; ++k) {
            equal = read(a + k) == read(b + k);
        }
        // sub is 0 for == and 1 for !=, so the second case turns the result around. The loop above
        // stops at the first difference.
        return equal == (e.sub == 0);
    }
    case Expr::BINARY: {
        // Evaluated in two statements to fix the order from left to right. Inside the argument
        // list of apply() the order would be up to the host compiler, and side effects could give
        // other results.
        int32_t a = value(*e.args[0]);
        int32_t b = value(*e.args[1]);
        return apply(e.sub, a, b);
    }
    case Expr::AND:
        return value(*e.args[0]) != 0 && value(*e.args[1]) != 0;
    case Expr::OR:
        return value(*e.args[0]) != 0 || value(*e.args[1]) != 0;
    case Expr::COND:
        return value(*e.args[0]) != 0 ? value(*e.args[1]) : value(*e.args[2]);
    case Expr::POST_INC:
    case Expr::POST_DEC: {
        int cell = lvalue(*e.args[0]);
        int32_t old = read(cell);
        write(cell, wrap(int64_t(old) + (e.op == Expr::POST_INC ? 1 : -1)));
        return old;
    }
    case Expr::CALL:
        call(e);
        return 0;
    case Expr::FORALL:
    case Expr::EXISTS:
    case Expr::SUM: {
        const Var& q = program.vars[size_t(e.var)];
        int32_t& v = bound[size_t(e.var)];
        if (e.op == Expr::SUM) {
            int32_t sum = 0;
            // The 64-bit counter can step past an upper end of 2147483647, which a 32-bit one
            // could not. An empty range leaves the sum at 0.
            for (int64_t x = q.lo; x <= q.hi; ++x) {
                v = int32_t(x);
                sum = wrap(int64_t(sum) + value(*e.args[0]));
            }
            return sum;
        }
        const bool forall = e.op == Expr::FORALL;
        // Tested apart because the code below evaluates the body for the last value without a
        // condition. Over an empty range forall holds and exists does not.
        if (q.lo > q.hi) {
            return forall ? 1 : 0;
        }
        // early with 0 (forall) or 1 (exists), else the last body's value
        for (int64_t x = q.lo; x < q.hi; ++x) {
            v = int32_t(x);
            if ((value(*e.args[0]) != 0) != forall) {
                return forall ? 0 : 1;
            }
        }
        v = q.hi;
        // The body's value is passed on as it is, not reduced to 0 or 1: a last body value of 7
        // makes the result 7.
        return value(*e.args[0]);
    }
    default:
        return 0;
    }
}

// Runs a function and gives the first cell of its result, or -1 for a void function. It finishes
// arguments that hold calls, picks the result cells, stores the parameters, sets the locals and
// then runs the body. These steps must stay in this order, since a nested call may use the same
// function's cells.
int Reference::call(const Expr& e)
{
    const Function& f = program.functions[size_t(e.function)];
    const size_t n = e.args.size();
    // Arguments holding a call first, into cells of the call site.
    std::vector<int> early(n, -1);
    std::vector<char> address(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const Expr& arg = *e.args[i];
        // In f(1, f(2, 3)) the inner call stores 2 and 3 in the very parameter cells the outer one
        // is about to use. Running it before the outer call stores anything keeps the 1 from being
        // overwritten.
        if (!containsCall(arg)) {
            continue;
        }
        const Var& p = program.vars[size_t(f.parameters[i])];
        int32_t v;
        if (isNode(arg) && !p.isRef) {
            // the cells of the parameter's size, copied
            int cell = lvalue(arg);
            early[i] = int(cells.size());
            for (int k = 0; k < std::max(1, p.size); ++k) {
                newCell(LOWEST, HIGHEST, false, read(cell + k));
            }
            continue;
        }
        if (isNode(arg)) {
            // For a reference parameter the temporary cell holds the number of the argument's
            // cell, not its value. The flag lets the second loop tell this from a temporary that
            // itself serves as the object referred to.
            v = lvalue(arg);
            address[i] = 1;
        } else {
            v = value(arg);
            if (p.isBool && !arg.isBool) {
                v = v != 0;
            }
        }
        early[i] = newCell(LOWEST, HIGHEST, false, v);
    }
    int site = -1;
    if (!f.isVoid) {
        // The result cells are made when the site first runs and are used again on later runs. A
        // result therefore stays readable until the same call expression runs once more.
        int& cell = siteCells[size_t(e.site)];
        if (cell < 0 && f.record >= 0) {
            const Record& r = program.records[size_t(f.record)];
            cell = int(cells.size());
            for (size_t k = 0; k < r.fields.size(); ++k) {
                newCell(r.lo[k], r.hi[k], false, r.lo[k]);
            }
        } else if (cell < 0) {
            cell = newCell(f.lo, f.hi, false, f.lo);
        }
        site = cell;
        // Set after the arguments with calls are done, because a nested call of the same function
        // points this at its own site.
        returnTo[size_t(e.function)] = site;
    }
    for (size_t i = 0; i < n; ++i) {
        const Expr& arg = *e.args[i];
        const int parameter = f.parameters[i];
        const Var& p = program.vars[size_t(parameter)];
        const int at = first[size_t(parameter)];
        if (early[i] >= 0) {
            if (p.isRef) {
                cells[size_t(at)].value = address[i] ? peek(early[i]) : early[i];
            } else {
                for (int k = 0; k < std::max(1, p.size); ++k) {
                    write(at + k, read(early[i] + k));
                }
            }
        } else if (p.isRef) {
            if (isNode(arg)) {
                cells[size_t(at)].value = lvalue(arg);
            } else {
                // A value without cells gets a new cell, so that the reference has something to
                // name.
                cells[size_t(at)].value = newCell(LOWEST, HIGHEST, false, value(arg));
            }
        } else if (isNode(arg)) {
            const int from = lvalue(arg);
            for (int k = 0; k < std::max(1, p.size); ++k) {
                // The cells are copied without conversion. An int variable holding 2 thus fails
                // for a bool parameter, whose range is 0 to 1, whereas a plain value such as x + 0
                // goes through the branch below and arrives as 1.
                write(at + k, read(from + k));
            }
        } else {
            int32_t v = value(arg);
            write(at, p.isBool && !arg.isBool ? v != 0 : v);
        }
    }
    // The body's locals get their initial values on every entry.
    for (int l : f.locals) {
        const Var& v = program.vars[size_t(l)];
        int32_t x;
        if (v.size > 0) {
            // every value first, then the cells in order
            std::vector<int32_t> values;
            for (int k = 0; k < v.size; ++k) {
                values.push_back(v.elements.empty() ? (v.lo > 0 || v.hi < 0 ? v.lo : 0) : value(*v.elements[size_t(k)]));
            }
            for (int k = 0; k < v.size; ++k) {
                write(first[size_t(l)] + k, values[size_t(k)]);
            }
            continue;
        }
        if (v.initialiser) {
            x = value(*v.initialiser);
            if (v.isBool && !v.initialiser->isBool) {
                x = x != 0;
            }
        } else {
            // Without an initialiser a local starts at 0 if its range allows it, else at the lower
            // end: a range of 1 to 6 starts at 1 and one of -8 to -1 starts at -8.
            x = v.lo > 0 || v.hi < 0 ? v.lo : 0;
        }
        write(first[size_t(l)], x);
    }
    try {
        execute(f.body, e.function);
    } catch (const Returning&) {
    }
    return site;
}

void Reference::execute(const std::vector<Stmt>& body, int function)
{
    for (const Stmt& s : body) {
        execute(s, function);
    }
}

// Runs one statement. finished counts the statements that came to their end: a failing one is not
// counted, and neither is an if or a loop that a return inside it leaves early. function tells a
// return where its result belongs.
void Reference::execute(const Stmt& s, int function)
{
    // The result is not needed, so an expression that names cells is located for its side effects
    // and its final cell is not read.
    auto effect = [&](const Expr& e) {
        if (isNode(e)) {
            lvalue(e);
        } else {
            value(e);
        }
    };
    switch (s.op) {
    case Stmt::EXPRESSION:
        effect(*s.e);
        break;
    case Stmt::ASSERT:
        if (value(*s.e) == 0) {
            throw Fault{"Assertion failure"};
        }
        break;
    case Stmt::IF:
        if (value(*s.e) != 0) {
            execute(s.body, function);
        } else if (s.hasElse) {
            execute(s.otherwise, function);
        }
        break;
    case Stmt::ITERATE: {
        const Var& v = program.vars[size_t(s.var)];
        if (v.lo > v.hi) {
            break;
        }
        const int cell = first[size_t(s.var)];
        write(cell, v.lo);
        for (;;) {
            execute(s.body, function);
            // The end is tested before the step, so a loop up to 2147483647 stops there and does
            // not wrap to the lowest value. With equal bounds the body runs once.
            if (peek(cell) == v.hi) {
                break;
            }
            write(cell, wrap(int64_t(peek(cell)) + 1));
        }
        break;
    }
    case Stmt::WHILE:
        while (value(*s.e) != 0) {
            execute(s.body, function);
        }
        break;
    case Stmt::DO:
        do {
            execute(s.body, function);
        } while (value(*s.e) != 0);
        break;
    case Stmt::FOR:
        effect(*s.init);
        while (value(*s.e) != 0) {
            execute(s.body, function);
            effect(*s.step);
        }
        break;
    case Stmt::RETURN:
        if (s.e) {
            const int target = returnTo[size_t(function)];
            const Function& f = program.functions[size_t(function)];
            if (isNode(*s.e)) {
                const int from = lvalue(*s.e);
                // A record result is copied field by field, any other result as one cell. Each
                // write is tested against the range of the result cell, so a value outside the
                // return type fails here.
                const int n = f.record >= 0 ? int(program.records[size_t(f.record)].fields.size()) : 1;
                for (int k = 0; k < n; ++k) {
                    write(target + k, read(from + k));
                }
            } else {
                write(target, value(*s.e));
            }
        }
        // Counted here because the throw skips the count at the end of the function.
        ++finished;
        throw Returning();
    }
    ++finished;
}

// Evaluates any expression in the current state and turns a run-time error into a failed Outcome.
// Writes made before the error are not taken back.
Outcome Reference::evaluate(const Expr& e)
{
    Outcome out;
    try {
        out.value = value(e);
    } catch (const Fault& f) {
        out.failed = true;
        out.message = f.message;
    }
    return out;
}

// Runs a step for its side effects only: if it names cells, the final one is not read. run() does
// read it and returns the value, which is the difference between the two.
Outcome Reference::runEffect(size_t step)
{
    Outcome out;
    try {
        const Expr& e = *program.steps[step];
        if (isNode(e)) {
            lvalue(e);
        } else {
            value(e);
        }
    } catch (const Fault& f) {
        out.failed = true;
        out.message = f.message;
    }
    return out;
}

Outcome Reference::run(size_t step)
{
    Outcome out;
    try {
        out.value = value(*program.steps[step]);
    } catch (const Fault& f) {
        out.failed = true;
        out.message = f.message;
    }
    return out;
}

namespace {

// The indices of element k of an array, "[i][j]", the last dimension
// running fastest.
std::string elementIndices(const Var& v, int k)
{
    std::vector<int64_t> at(v.dimCount.size());
    for (size_t d = v.dimCount.size(); d-- > 0;) {
        // The rightmost index is the remainder by its count, and the quotient goes on to the
        // dimension on its left. Element 5 of [2][3] gives 5 % 3 = 2, then 1, so "[1][2]" when
        // both lowest indices are 0.
        at[d] = int64_t(v.dimLo[d]) + k % v.dimCount[d];
        k /= v.dimCount[d];
    }
    std::string indices;
    for (int64_t x : at) {
        indices += "[" + std::to_string(x) + "]";
    }
    return indices;
}

} // namespace

// Finds the variable whose cells include the given one, with the function's name in front for
// parameters, locals and loop variables. The text is empty for cells without such a variable, like
// temporaries and call results, and for those of constants and reference parameters.
std::string Reference::cellName(int cell) const
{
    for (size_t i = 0; i < program.vars.size(); ++i) {
        const Var& v = program.vars[i];
        const int count = std::max(1, v.size);
        if (first[i] < 0 || cell < first[i] || cell >= first[i] + count || v.isRef || v.isConst) {
            continue;
        }
        std::string name =
            v.scope == Var::GLOBAL ? v.name : program.functions[size_t(v.function)].name + "." + v.name;
        const int k = cell - first[i];
        if (v.record >= 0) {
            return name + "." + program.records[size_t(v.record)].fields[size_t(k)];
        }
        if (v.size == 0) {
            return name;
        }
        return name + elementIndices(v, k);
    }
    return "";
}

// The non-constant globals with their current values in declaration order, arrays and records
// split into elements and fields. Values are taken straight from the cells and leave the trace
// untouched.
Cells Reference::globals() const
{
    Cells out;
    for (size_t i = 0; i < program.vars.size(); ++i) {
        const Var& v = program.vars[i];
        if (v.scope != Var::GLOBAL || v.isConst) {
            continue;
        }
        if (v.size == 0) {
            out.emplace_back(v.name, cells[size_t(first[i])].value);
        }
        if (v.record >= 0) {
            const Record& r = program.records[size_t(v.record)];
            for (size_t f = 0; f < r.fields.size(); ++f) {
                out.emplace_back(v.name + "." + r.fields[f], cells[size_t(first[i]) + f].value);
            }
            // A record's size is its field count, so without this its fields would be listed a
            // second time as elements.
            continue;
        }
        for (int k = 0; k < v.size; ++k) {
            out.emplace_back(v.name + elementIndices(v, k), cells[size_t(first[i] + k)].value);
        }
    }
    return out;
}

} // namespace rprog
