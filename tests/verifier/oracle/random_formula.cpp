#include "random_formula.h"

#include <algorithm>
#include <stdexcept>

namespace oracle {

namespace {

std::string variableName(int depth)
{
    return "i" + std::to_string(depth);
}

// The constant of an atom: a number, or a bound variable plus an offset.
std::string constantText(const Formula& f, int c)
{
    if (f.bound < 0 && f.integer < 0) return std::to_string(c);
    const std::string v = f.bound >= 0 ? variableName(f.bound) : intName(f.integer);
    if (c == 0) return v;
    return v + (c < 0 ? " - " : " + ") + std::to_string(std::abs(c));
}

// The operator of c op' x where x op c is meant.
const char* mirroredClockOp(ClockOp op)
{
    switch (op) {
    case ClockOp::LE: return ">=";
    case ClockOp::GE: return "<=";
    case ClockOp::EQ: return "==";
    case ClockOp::LT: return ">";
    case ClockOp::GT: return "<";
    }
    return "?";
}

const char* mirroredIntOp(IntOp op)
{
    switch (op) {
    case IntOp::LT: return ">";
    case IntOp::LE: return ">=";
    case IntOp::EQ: return "==";
    case IntOp::NE: return "!=";
    case IntOp::GE: return "<=";
    case IntOp::GT: return "<";
    }
    return "?";
}

// The operator of a conjunction or disjunction, in words or symbols.
std::string junction(const Formula& f)
{
    return f.kind == Formula::AND ? (f.words ? " and " : " && ") : (f.words ? " or " : " || ");
}

std::string atomText(const Formula& f)
{
    const Predicate& a = f.atom;
    switch (a.kind) {
    case Predicate::AT: return processName(a.process) + "." + locationName(a.location);
    case Predicate::DEADLOCK: return "deadlock";
    case Predicate::INT: {
        const std::string v = intName(a.guard.var), c = constantText(f, a.guard.c);
        if (f.flipped) return c + " " + mirroredIntOp(a.guard.op) + " " + v;
        return v + " " + intOpText(a.guard.op) + " " + c;
    }
    case Predicate::CLOCK: {
        const ClockConstraint& k = a.constraint;
        const std::string x = clockName(k.x), y = k.y != 0 ? clockName(k.y) : "";
        std::string c = constantText(f, k.c);
        const std::string op = f.notEqual ? "!=" : clockOpText(k.op);
        const std::string mirrored = f.notEqual ? "!=" : mirroredClockOp(k.op);
        const std::string shift = std::to_string(f.shift);
        if ((f.bound >= 0 || f.integer >= 0) && k.c != 0) c = "(" + c + ")";
        switch (f.form) {
        case 1:  // c op' x - y
            return c + " " + mirrored + " " + x + (y.empty() ? "" : " - " + y);
        case 2:  // x op y + c
            return x + " " + op + " " + (y.empty() ? c : y + " + " + c);
        case 3:  // x - c op y
            return x + " - " + c + " " + op + " " + (y.empty() ? "0" : y);
        case 4:  // x + s op y + (c + s)
            return x + " + " + shift + " " + op + " " + (y.empty() ? "" : y + " + ") + c + " + " + shift;
        case 5:  // y + c op' x
            return (y.empty() ? "" : y + " + ") + c + " " + mirrored + " " + x;
        default: return x + (y.empty() ? "" : " - " + y) + " " + op + " " + c;
        }
    }
    default: throw std::logic_error("no atom");
    }
}

// An operand inside a compound formula: atoms as they are, the rest in
// parentheses.
std::string operandText(const Formula& f)
{
    const std::string s = formulaText(f);
    return f.kind == Formula::ATOM ? s : "(" + s + ")";
}

Predicate expandWith(const Formula& f, std::vector<int>& values)
{
    switch (f.kind) {
    case Formula::ATOM: {
        Predicate p = f.atom;
        const int shift = f.bound < 0 ? 0 : values.at(size_t(f.bound));
        if (p.kind == Predicate::INT) p.guard.c += shift;
        if (p.kind == Predicate::CLOCK) {
            p.constraint.c += shift;
            if (f.notEqual) p = negation(p);
            if (f.integer >= 0) {
                // One disjunct for each value the integer may hold; exactly
                // one holds in every state, negated or not.
                std::vector<Predicate> cases;
                for (int v = 0; v <= f.top; ++v) {
                    Predicate atV = p;
                    for (Predicate* q = &atV; q != nullptr; q = q->operands.empty() ? nullptr : &q->operands[0])
                        if (q->kind == Predicate::CLOCK) q->constraint.c += v;
                    cases.push_back(combine(Predicate::AND, {intIs(f.integer, IntOp::EQ, v), atV}));
                }
                p = combine(Predicate::OR, cases);
            }
        }
        return p;
    }
    case Formula::AND:
    case Formula::OR: {
        std::vector<Predicate> parts;
        for (const Formula& g : f.operands) parts.push_back(expandWith(g, values));
        return combine(f.kind == Formula::AND ? Predicate::AND : Predicate::OR, parts);
    }
    case Formula::IMPLY:
        return combine(Predicate::OR, {negation(expandWith(f.operands[0], values)), expandWith(f.operands[1], values)});
    case Formula::NOT: return negation(expandWith(f.operands[0], values));
    case Formula::TERNARY: {
        const Predicate c = expandWith(f.operands[0], values);
        return combine(Predicate::OR, {combine(Predicate::AND, {c, expandWith(f.operands[1], values)}),
                                       combine(Predicate::AND, {negation(c), expandWith(f.operands[2], values)})});
    }
    case Formula::FORALL:
    case Formula::EXISTS: {
        std::vector<Predicate> parts;
        for (int v = f.low; v <= f.high; ++v) {
            values.push_back(v);
            parts.push_back(expandWith(f.operands[0], values));
            values.pop_back();
        }
        return combine(f.kind == Formula::FORALL ? Predicate::AND : Predicate::OR, parts);
    }
    }
    throw std::logic_error("unknown formula");
}

struct Drawer {
    std::mt19937& random;
    const Network& n;
    const FormulaFeatures& features;
    State d;                // the discrete state the atoms lean on
    std::vector<int> lows;  // the range starts of the bound variables
    // The variables atoms may read: not those of wide ranges, whose values
    // would make large constants.
    std::vector<int> readable;

    // A variable for an atom to read, -1 for none.
    int readableVariable()
    {
        return readable.empty() || !chance(random, 0.4) ? -1 : readable[random() % readable.size()];
    }

    // An atom; boolean: only locations and integers.
    Formula atom(bool clockFree)
    {
        Formula f;
        std::vector<int> kinds{0, 0, 0};  // locations
        if (!n.intTops.empty()) kinds.insert(kinds.end(), {1, 1});
        if (!clockFree && features.clocks) kinds.insert(kinds.end(), {2, 2, 2, 2});
        if (!clockFree && features.deadlock) kinds.insert(kinds.end(), {3, 3});
        switch (kinds[random() % kinds.size()]) {
        case 0: {
            const int p = uniform(random, 0, int(n.processes.size()) - 1);
            const int l = chance(random, 0.7) ? d[size_t(p)]
                                              : uniform(random, 0, int(n.processes[size_t(p)].locations.size()) - 1);
            f.atom = at(p, l);
            break;
        }
        case 1: {
            const int v = uniform(random, 0, int(n.intTops.size()) - 1);
            const int top = n.intTops[size_t(v)];
            IntOp op = chance(random, 0.4) ? IntOp::EQ : IntOp(uniform(random, 0, 5));
            int c = chance(random, 0.6) ? d[n.processes.size() + size_t(v)] : uniform(random, 0, top);
            f.bound = readableVariable();
            if (f.bound >= 0) {
                c -= lows[size_t(f.bound)];
            }
            f.atom = intIs(v, op, c);
            f.flipped = chance(random, 0.25);
            break;
        }
        case 2: {
            ClockConstraint k;
            k.x = uniform(random, 1, n.clocks);
            k.op = features.strict && chance(random, 0.4) ? ClockOp(uniform(random, 3, 4))
                                                          : ClockOp(uniform(random, 0, 2));
            const int m = features.maxConstant;
            if (n.clocks > 1 && chance(random, 0.3)) {
                do {
                    k.y = uniform(random, 1, n.clocks);
                } while (k.y == k.x);
                k.c = uniform(random, -m / 2 - 1, m / 2 + 1);
            } else {
                k.c = uniform(random, 0, m);
            }
            f.bound = readableVariable();
            if (f.bound >= 0) {
                k.c -= lows[size_t(f.bound)];
            } else if (!n.intTops.empty() && chance(random, 0.15)) {
                // A bound that reads the state: x1 <= v0 + c.
                f.integer = uniform(random, 0, int(n.intTops.size()) - 1);
                f.top = n.intTops[size_t(f.integer)];
                k.c -= uniform(random, 0, f.top);
            }
            f.atom.kind = Predicate::CLOCK;
            f.atom.constraint = k;
            f.notEqual = features.strict && k.op == ClockOp::EQ && chance(random, 0.3);
            f.form = chance(random, 0.5) ? 0 : uniform(random, 1, 5);
            f.shift = uniform(random, 1, 2);
            break;
        }
        default: f.atom = deadlockAtom();
        }
        return f;
    }

    Formula draw(int depth, bool clockFree)
    {
        if (depth == 0) return atom(clockFree);
        Formula f;
        std::vector<Formula::Kind> kinds{Formula::AND, Formula::AND, Formula::OR,  Formula::OR,
                                         Formula::NOT, Formula::IMPLY, Formula::TERNARY};
        if (features.quantifiers && lows.size() < 2) kinds.insert(kinds.end(), {Formula::FORALL, Formula::EXISTS});
        f.kind = kinds[random() % kinds.size()];
        f.words = chance(random, 0.3);
        // Each operand is an atom at times, so that trees are not all of
        // one height.
        auto operand = [&](bool free) { return draw(chance(random, 0.35) ? 0 : depth - 1, free); };
        switch (f.kind) {
        case Formula::AND:
        case Formula::OR: {
            const int count = chance(random, 0.3) ? 3 : 2;
            for (int k = 0; k < count; ++k) f.operands.push_back(operand(clockFree));
            break;
        }
        case Formula::IMPLY: f.operands = {operand(clockFree), operand(clockFree)}; break;
        case Formula::NOT: f.operands = {operand(clockFree)}; break;
        case Formula::TERNARY:
            // Over Booleans: the language takes no clock constraint (nor
            // the deadlock atom) in a condition or a branch.
            f.operands = {operand(true), operand(true), operand(true)};
            break;
        default: {
            // At times a range wider than 32 values, whose body ignores
            // the variable: a chain of more conjuncts or disjuncts than
            // the engine's evaluation keeps on its stack.
            const bool wide = lows.empty() && chance(random, 0.1);
            f.low = uniform(random, 0, 1);
            f.high = f.low + (wide ? uniform(random, 32, 36) : uniform(random, 0, 2));
            f.bound = int(lows.size());
            lows.push_back(f.low);
            if (!wide) readable.push_back(f.bound);
            f.operands = {draw(depth - 1, clockFree)};
            if (!wide) readable.pop_back();
            lows.pop_back();
        }
        }
        return f;
    }
};

} // namespace

std::string formulaText(const Formula& f)
{
    switch (f.kind) {
    case Formula::ATOM: return atomText(f);
    case Formula::AND:
    case Formula::OR: {
        const std::string op = junction(f);
        std::string s;
        for (size_t i = 0; i < f.operands.size(); ++i) s += (i == 0 ? "" : op) + operandText(f.operands[i]);
        return s;
    }
    case Formula::IMPLY: return operandText(f.operands[0]) + " imply " + operandText(f.operands[1]);
    case Formula::NOT: {
        // ! binds tighter than a comparison.
        const Formula& g = f.operands[0];
        const bool comparison = g.kind == Formula::ATOM && (g.atom.kind == Predicate::INT || g.atom.kind == Predicate::CLOCK);
        return (f.words ? "not " : "!") + (comparison ? "(" + formulaText(g) + ")" : operandText(g));
    }
    case Formula::TERNARY:
        return operandText(f.operands[0]) + " ? " + operandText(f.operands[1]) + " : " + operandText(f.operands[2]);
    case Formula::FORALL:
    case Formula::EXISTS:
        return std::string(f.kind == Formula::FORALL ? "forall (" : "exists (") + variableName(f.bound) + " : int[" +
               std::to_string(f.low) + "," + std::to_string(f.high) + "]) " + operandText(f.operands[0]);
    }
    throw std::logic_error("unknown formula");
}

namespace {

// Binding strengths of the language, loosest first: the quantifiers (which
// take everything to their right), or and imply, and, not, ?:, ||, &&, the
// comparisons, !, then locations and the deadlock atom.
enum Strength { QUANTIFIER, WORD_OR, WORD_AND, WORD_NOT, TERNARY_IF, BOOL_OR, BOOL_AND, COMPARISON, EXCLAM, PRIMARY };

Strength strength(const Formula& f)
{
    switch (f.kind) {
    case Formula::ATOM:
        return f.atom.kind == Predicate::INT || f.atom.kind == Predicate::CLOCK ? COMPARISON : PRIMARY;
    case Formula::AND: return f.words ? WORD_AND : BOOL_AND;
    case Formula::OR: return f.words ? WORD_OR : BOOL_OR;
    case Formula::IMPLY: return WORD_OR;
    case Formula::NOT: return f.words ? WORD_NOT : EXCLAM;
    case Formula::TERNARY: return TERNARY_IF;
    case Formula::FORALL:
    case Formula::EXISTS: return QUANTIFIER;
    }
    throw std::logic_error("unknown formula");
}

std::string minimalText(const Formula& f);

// The operand in parentheses where it binds more loosely than the place
// needs; a quantifier, which would swallow what follows, always.
std::string placed(const Formula& g, Strength least)
{
    const Strength own = strength(g);
    if (own == QUANTIFIER || own < least) return "(" + minimalText(g) + ")";
    return minimalText(g);
}

Strength tighter(Strength s)
{
    return Strength(int(s) + 1);
}

std::string minimalText(const Formula& f)
{
    const Strength own = strength(f);
    switch (f.kind) {
    case Formula::ATOM: return atomText(f);
    case Formula::AND:
    case Formula::OR: {
        // Left-associative: the first operand may bind as loosely as the
        // operator, the others must bind more tightly.
        const std::string op = junction(f);
        std::string s;
        for (size_t i = 0; i < f.operands.size(); ++i)
            s += (i == 0 ? "" : op) + placed(f.operands[i], i == 0 ? own : tighter(own));
        return s;
    }
    case Formula::IMPLY: return placed(f.operands[0], own) + " imply " + placed(f.operands[1], tighter(own));
    case Formula::NOT: return (f.words ? "not " : "!") + placed(f.operands[0], own);
    case Formula::TERNARY:
        return placed(f.operands[0], tighter(own)) + " ? " + placed(f.operands[1], own) + " : " +
               placed(f.operands[2], own);
    case Formula::FORALL:
    case Formula::EXISTS:
        return std::string(f.kind == Formula::FORALL ? "forall (" : "exists (") + variableName(f.bound) + " : int[" +
               std::to_string(f.low) + "," + std::to_string(f.high) + "]) " + minimalText(f.operands[0]);
    }
    throw std::logic_error("unknown formula");
}

} // namespace

std::string formulaTextWithFewestParentheses(const Formula& f)
{
    return minimalText(f);
}

Predicate expand(const Formula& f)
{
    std::vector<int> values;
    return expandWith(f, values);
}

Formula randomFormula(std::mt19937& random, const Network& n, const std::vector<State>& discrete,
                      const FormulaFeatures& features)
{
    Drawer drawer{random, n, features, {}, {}, {}};
    if (!discrete.empty() && chance(random, 0.7)) {
        drawer.d = discrete[random() % discrete.size()];
    } else {
        for (const oracle::Process& p : n.processes) drawer.d.push_back(uniform(random, 0, int(p.locations.size()) - 1));
        for (int top : n.intTops) drawer.d.push_back(uniform(random, 0, top));
    }
    return drawer.draw(uniform(random, 1, features.maxDepth), false);
}

} // namespace oracle
