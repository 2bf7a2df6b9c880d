#include "compiler/expression_analyser.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

#include <boost/format.hpp>

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/symbol.h"
#include "model/declarations.h"
#include "runtime/variable.h"

using NARV::expression_t;
using NARV::range_t;
using NARV::type_t;

namespace {

const int64_t INT_LOW = std::numeric_limits<int32_t>::min();
const int64_t INT_HIGH = std::numeric_limits<int32_t>::max();

int32_t saturate(int64_t value)
{
    return static_cast<int32_t>(std::min(INT_HIGH, std::max(INT_LOW, value)));
}

range_t saturated(int64_t lower, int64_t upper)
{
    return range_t(saturate(lower), saturate(upper));
}

// NOLINTNEXTLINE(cert-err58-cpp): the constructor only stores
const range_t FULL_RANGE(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());

// The values the machine computes for the exact results [lower, upper]: it
// wraps them round modulo 2^32, so an interval that crosses a bound of the
// 32-bit range wraps into both ends of it and gives every value; one that
// lies wholly beyond a bound wraps as a whole.
range_t wrapped(int64_t lower, int64_t upper)
{
    if (lower > upper) {
        return saturated(lower, upper);  // empty
    }
    // Unsigned: the corners of a sum of 2^32 terms lie up to 2^64 apart.
    if (static_cast<uint64_t>(upper) - static_cast<uint64_t>(lower) >= (uint64_t(1) << 32)) {
        return FULL_RANGE;
    }
    const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(lower)));
    const int32_t high = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(upper)));
    return low <= high ? range_t(low, high) : FULL_RANGE;
}

// Number of values; 0 for an empty interval.  In 64 bits: the full 32-bit
// range has 2^32 values.
int64_t sizeOf(const range_t& r)
{
    return r.isEmpty() ? 0 : int64_t(r.upper) - int64_t(r.lower) + 1;
}

// Whether the object the expression designates (as expression_t::getSymbol
// follows it) is the result of a call.
bool resultOfCall(const expression_t& expr)
{
    const expression_t* e = &expr;
    for (;;) {
        const int32_t kind = e->getKind();
        if (kind == NARV::CALL) {
            return true;
        }
        if (e->getSize() == 0) {
            return false;
        }
        switch (kind) {
        case NARV::ARRAY: case NARV::PRE_INCREMENT: case NARV::PRE_DECREMENT: case NARV::DOT: case NARV::SYNC:
            e = &(*e)[0];
            break;
        case NARV::INLINE_IF: case NARV::COMMA:
            e = &(*e)[1];
            break;
        default:
            if (kind >= NARV::ASSIGN && kind <= NARV::SHIFT_RIGHT_ASSIGN) {
                e = &(*e)[0];
                break;
            }
            return false;
        }
    }
}

// Truth of an interval for the boolean rules.
bool canBeFalse(const range_t& r)
{
    return r.contains(0);
}

bool canBeTrue(const range_t& r)
{
    return r.lower != 0 || r.upper != 0;
}

bool alwaysFalse(const range_t& r)
{
    return r.lower == 0 && r.upper == 0;
}

bool alwaysTrue(const range_t& r)
{
    return !r.contains(0);
}

// min and max of four candidate values that fit the 32-bit range.
range_t corners(int64_t w, int64_t x, int64_t y, int64_t z)
{
    return saturated(std::min(std::min(w, x), std::min(y, z)), std::max(std::max(w, x), std::max(y, z)));
}

// min and max of four exact results, as the machine wraps them.
range_t wrappedCorners(int64_t w, int64_t x, int64_t y, int64_t z)
{
    return wrapped(std::min(std::min(w, x), std::min(y, z)), std::max(std::max(w, x), std::max(y, z)));
}

int64_t shiftRight(int64_t value, int64_t count)
{
    // Floor division by 2^count, without shifting a negative number.
    return value >= 0 ? value >> count : -((-value - 1) >> count) - 1;
}

range_t divide(int64_t a, int64_t b, int64_t c, int64_t d)
{
    // A divisor interval that holds 0 is replaced by divisors that give the
    // same extremes without dividing by 0: -1 and 1, or the side of 0 it
    // has.
    if (c * d <= 0) {
        if (c == 0) {
            c = 1;
            if (d == 0) {
                d = -1;
            }
        } else if (d == 0) {
            d = -1;
        } else {
            c = -1;
            d = 1;
        }
    }
    int64_t q[] = {a / c, a / d, b / c, b / d};
    for (int64_t v : q) {
        // Only the lowest value divided by -1 gets here; the machine wraps
        // it round to the lowest value again.
        if (v > INT_HIGH) {
            return FULL_RANGE;
        }
    }
    return corners(q[0], q[1], q[2], q[3]);
}

range_t remainder(int64_t a, int64_t b, int64_t c, int64_t d)
{
    if (c == d && a == b) {
        if (c == 0) {
            return FULL_RANGE;  // fails at run time: any interval will do
        }
        return range_t(static_cast<int32_t>(a % c));
    }
    int64_t k = std::max(std::abs(c), std::abs(d));
    return saturated(std::min<int64_t>(0, std::max(a, -k)), std::max<int64_t>(0, std::min(b, k)));
}

// Bitwise operators: with n the bits needed for the largest magnitude, every
// operand lies in [-2^n, 2^n - 1] and so does the result; its sign follows
// from the signs the operands can have.
range_t bitwise(int32_t op, int64_t a, int64_t b, int64_t c, int64_t d)
{
    int64_t k = std::max(std::max(std::abs(a), std::abs(b)), std::max(std::abs(c), std::abs(d)));
    int64_t w = 0;
    while (w < k) {
        w = 2 * w + 1;
    }
    switch (op) {
    case NARV::BIT_AND:
        return saturated(a < 0 && c < 0 ? -w - 1 : 0, b < 0 && d < 0 ? 0 : w);
    case NARV::BIT_OR:
        return saturated(a < 0 || c < 0 ? -w : 0, b < 0 || d < 0 ? 0 : w);
    default: {
        // Negative exactly when one operand is negative and the other not.
        bool negative = (a < 0 && d >= 0) || (c < 0 && b >= 0);
        bool nonNegative = (b >= 0 && d >= 0) || (a < 0 && c < 0);
        return saturated(negative ? -w - 1 : 0, nonNegative ? w : 0);
    }
    }
}

range_t shift(int32_t op, int64_t a, int64_t b, int64_t c, int64_t d)
{
    if (c < 0 || d > 31) {
        return FULL_RANGE;
    }
    if (op == NARV::SHIFT_LEFT) {
        return wrappedCorners(a * (int64_t(1) << c), a * (int64_t(1) << d), b * (int64_t(1) << c),
                              b * (int64_t(1) << d));
    }
    return corners(shiftRight(a, c), shiftRight(a, d), shiftRight(b, c), shiftRight(b, d));
}

range_t flag(bool lower, bool upper)
{
    return range_t(lower ? 1 : 0, upper ? 1 : 0);
}

// The operator under a compound assignment.
int32_t operatorOf(int32_t assignment)
{
    switch (assignment) {
    case NARV::ADD_ASSIGN: return NARV::ADD;
    case NARV::SUB_ASSIGN: return NARV::SUB;
    case NARV::MUL_ASSIGN: return NARV::MUL;
    case NARV::DIV_ASSIGN: return NARV::DIV;
    case NARV::MOD_ASSIGN: return NARV::MOD;
    case NARV::BIT_AND_ASSIGN: return NARV::BIT_AND;
    case NARV::BIT_OR_ASSIGN: return NARV::BIT_OR;
    case NARV::BIT_XOR_ASSIGN: return NARV::BIT_XOR;
    case NARV::SHIFT_LEFT_ASSIGN: return NARV::SHIFT_LEFT;
    default: return NARV::SHIFT_RIGHT;
    }
}

bool isAssignment(int32_t kind)
{
    return kind >= NARV::ASSIGN && kind <= NARV::SHIFT_RIGHT_ASSIGN;
}

// Binary operators whose operands are values: arithmetic, bit, boolean,
// minimum, maximum and comparisons.
bool isValueOperator(int32_t kind)
{
    return (kind >= NARV::ADD && kind <= NARV::MAXIMUM) || (kind >= NARV::LESS && kind <= NARV::GREATER);
}

Bug unsupported(int32_t kind)
{
    return Bug(boost::format("Expression not supported (%1%)") % kind);
}

Bug notImplemented()
{
    return Bug(boost::format("Not Implemented: %1%") % "collectPossibleIndex");
}

} // namespace

bool PossibleCellOrder::operator()(const PossibleCell& a, const PossibleCell& b) const
{
    if (a.second != b.second) {
        return a.second < b.second;
    }
    return std::less<Symbol*>()(a.first, b.first);
}

bool combineRanges(const range_t& left, int32_t op, const range_t& right, range_t& result)
{
    int64_t a = left.lower, b = left.upper, c = right.lower, d = right.upper;
    // An operand without values (an assignment that always fails, say)
    // leaves the operator none either; the rules below read their bounds
    // as a real interval (a shift by a negative count).  The logical ones
    // may not evaluate their right operand and keep their own rules.
    if ((left.isEmpty() || right.isEmpty()) && op != NARV::LOGICAL_AND && op != NARV::LOGICAL_OR) {
        range_t ignored;
        if (!combineRanges(range_t(1), op, range_t(1), ignored)) {
            return false;  // no rule for the operator
        }
        result = range_t();
        return true;
    }
    switch (op) {
    case NARV::ADD:
        result = wrapped(a + c, b + d);
        break;
    case NARV::SUB:
        result = wrapped(a - d, b - c);
        break;
    case NARV::MUL:
        result = wrappedCorners(a * c, a * d, b * c, b * d);
        break;
    case NARV::DIV:
        result = divide(a, b, c, d);
        break;
    case NARV::MOD:
        result = remainder(a, b, c, d);
        break;
    case NARV::BIT_AND:
    case NARV::BIT_OR:
    case NARV::BIT_XOR:
        result = bitwise(op, a, b, c, d);
        break;
    case NARV::SHIFT_LEFT:
    case NARV::SHIFT_RIGHT:
        result = shift(op, a, b, c, d);
        break;
    case NARV::LOGICAL_AND:
        result = flag(!canBeFalse(left) && !canBeFalse(right), canBeTrue(left) && canBeTrue(right));
        break;
    case NARV::LOGICAL_OR:
        result = flag(!canBeFalse(left) || !canBeFalse(right), canBeTrue(left) || canBeTrue(right));
        break;
    case NARV::MINIMUM:
        result = range_t(std::min(left.lower, right.lower), std::min(left.upper, right.upper));
        break;
    case NARV::MAXIMUM:
        result = range_t(std::max(left.lower, right.lower), std::max(left.upper, right.upper));
        break;
    case NARV::LESS:
        result = flag(b < c, a < d);
        break;
    case NARV::LESS_EQUAL:
        result = flag(b <= c, a <= d);
        break;
    case NARV::GREATER:
        result = flag(a > d, b > c);
        break;
    case NARV::GREATER_EQUAL:
        result = flag(a >= d, b >= c);
        break;
    case NARV::EQUAL:
        result = flag(sizeOf(left.join(right)) <= 1, !left.intersect(right).isEmpty());
        break;
    case NARV::NOT_EQUAL:
        result = flag(left.intersect(right).isEmpty(), sizeOf(left.join(right)) > 1);
        break;
    default:
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- analyser

ExpressionAnalyser::ExpressionAnalyser(Compiler* compiler)
    : scope(nullptr), compiler(compiler), visited(nullptr), pending(nullptr), keepingFunctionReads(false)
{
}

void ExpressionAnalyser::keepFunctionReads(bool on)
{
    keepingFunctionReads = on;
    functionReads.clear();
}

void ExpressionAnalyser::setSymbolTable(Symbol* node)
{
    scope = node;
}

Symbol* ExpressionAnalyser::getObject(const expression_t& expr)
{
    Symbol* node = getSymbol(expr);
    while (node != nullptr && node->reference) {
        node = node->getFirstChild();
    }
    return node;
}

Symbol* ExpressionAnalyser::getSymbol(const expression_t& expr)
{
    switch (expr.getKind()) {
    case NARV::ARRAY: {
        Symbol* array = getObject(expr[0]);
        return array != nullptr ? array->getFirstChild() : nullptr;
    }
    case NARV::DOT: {
        Symbol* record = getObject(expr[0]);
        return record != nullptr ? record->findById(static_cast<uint32_t>(expr.getIndex())) : nullptr;
    }
    // The object an lvalue form stands for: its target, or a branch (both
    // branches have one shape).  The symbol of the whole would name the
    // variable at the root of an element or field, one level too high for
    // (c ? r[0] : r[1]).f.
    case NARV::INLINE_IF:
    case NARV::COMMA:
        return getSymbol(expr[1]);
    case NARV::PRE_INCREMENT:
    case NARV::PRE_DECREMENT:
        return getSymbol(expr[0]);
    default:
        if (isAssignment(expr.getKind())) {
            return getSymbol(expr[0]);
        }
        // The model gives a call's result the function's symbol, but the
        // result has no node: the function's node holds its parameters and
        // locals, not the fields or elements of what it returns.
        return resultOfCall(expr) ? nullptr : scope->find(expr.getSymbol());
    }
}

range_t ExpressionAnalyser::getRange(const type_t& type)
{
    switch (type.getKind()) {
    case NARV::RANGE: {
        std::pair<expression_t, expression_t> bounds = type.getRange();
        return range_t(compiler->evaluate(bounds.first), compiler->evaluate(bounds.second));
    }
    case NARV::LABEL:
    case NARV::REF:
    case NARV::URGENT:
    case NARV::COMMITTED:
    case NARV::META:
    case NARV::CONSTANT:
    case NARV::ARRAY:
        return getRange(type.getChild(0));
    case NARV::BOOL:
    case NARV::LOCATION:
        return range_t(0, 1);
    default:
        throw UndefinedRangeException("getRange(type_t): " + type.toString());
    }
}

range_t ExpressionAnalyser::rangeOfBinary(const expression_t& left, int32_t op, const expression_t& right)
{
    return rangeOfBinary(left, getRange(left), op, right);
}

range_t ExpressionAnalyser::rangeOfBinary(const expression_t& left, const range_t& l, int32_t op,
                                          const expression_t& right)
{
    range_t r = getRange(right);
    range_t result;
    if (!combineRanges(l, op, r, result)) {
        throw UndefinedRangeException("rangeOfBinary: " + left.toString() + " " + right.toString());
    }
    return result;
}

range_t ExpressionAnalyser::getDeclaredRange(const expression_t& expr)
{
    Symbol* node = getSymbol(expr);
    if (node == nullptr) {
        return getRange(expr.getType());
    }
    if (!node->parameter) {
        if (!node->type.isConstant()) {
            return getRange(node->type);
        }
        // The exact extremes of the constants the expression may denote.
        PossibleCellSet cells;
        collectPossibleIndex(expr, cells);
        range_t result;
        for (const PossibleCell& cell : cells) {
            const VariableCell variable = compiler->getCell(cell.second);
            if (!variable.isConstant()) {
                throw Bug("Problem in getDeclaredRange(). Please report this.");
            }
            result = result.join(range_t(variable.getValue(nullptr)));
        }
        return result;
    }
    if (node->reference) {
        Symbol* referent = node->value.empty() ? nullptr : getSymbol(node->value);
        if (referent != nullptr) {
            return getRange(referent->type);
        }
    }
    // A parameter passed by value and not constant is a variable of its
    // process: the argument is only its initial value, which an update or
    // a state sent for simulation replaces.
    if (!node->value.empty() && (node->reference || node->type.isConstant())) {
        return getRange(node->value);
    }
    return getRange(node->type);
}

// The range of a node whose operand 0 has the range left: the operators
// that getRange follows down operand 0.
range_t ExpressionAnalyser::rangeAfterLeft(const expression_t& expr, const range_t& left)
{
    const int32_t kind = expr.getKind();
    switch (kind) {
    case NARV::LOGICAL_NOT:
        return alwaysFalse(left) ? range_t(1) : alwaysTrue(left) ? range_t(0) : range_t(0, 1);
    case NARV::NEGATE:
        return wrapped(-int64_t(left.upper), -int64_t(left.lower));
    case NARV::POST_INCREMENT:
    case NARV::POST_DECREMENT:
        return left;
    default:
        return rangeOfBinary(expr[0], left, kind, expr[1]);
    }
}

namespace {

// An equality of two objects that are not numbers (records, arrays,
// channels), which the type checker allows where the types are equivalent.
bool comparesObjects(const expression_t& expr)
{
    const int32_t kind = expr.getKind();
    if (kind != NARV::EQUAL && kind != NARV::NOT_EQUAL) {
        return false;
    }
    const type_t type = expr[0].getType();
    return type.is(NARV::STRUCT) || type.is(NARV::ARRAY) || type.is(NARV::CHANNEL);
}

}

range_t ExpressionAnalyser::getRange(const expression_t& expr)
{
    // Down operand 0 of operators in a loop: chains such as 1 + 1 + ... + 1
    // nest to any depth there.
    NARV::Spine spine;
    const expression_t& foot = NARV::leftSpine(expr, [](const expression_t& e) {
        const int32_t kind = e.getKind();
        return kind == NARV::LOGICAL_NOT || kind == NARV::NEGATE || kind == NARV::POST_INCREMENT ||
               kind == NARV::POST_DECREMENT ||
               (!isAssignment(kind) && isValueOperator(kind) && !comparesObjects(e));
    }, spine);
    range_t result = getNodeRange(foot);
    for (size_t i = spine.size(); i-- > 0;) {
        result = rangeAfterLeft(*spine[i], result);
    }
    return result;
}

range_t ExpressionAnalyser::getNodeRange(const expression_t& expr)
{
    int32_t kind = expr.getKind();
    switch (kind) {
    case NARV::CONSTANT:
        return range_t(expr.getValue());
    case NARV::IDENTIFIER:
    case NARV::DOT:
    case NARV::ARRAY:
        return getDeclaredRange(expr);
    case NARV::ASSIGN:
        return assignedRange(expr[0], getRange(expr[1]));
    case NARV::PRE_INCREMENT: {
        // The value stays in the declared range or the assignment fails.
        range_t d = getDeclaredRange(expr[0]);
        return wrapped(int64_t(d.lower) + 1, int64_t(d.upper) + 1).intersect(d);
    }
    case NARV::PRE_DECREMENT: {
        range_t d = getDeclaredRange(expr[0]);
        return wrapped(int64_t(d.lower) - 1, int64_t(d.upper) - 1).intersect(d);
    }
    case NARV::INLINE_IF: {
        range_t c = getRange(expr[0]);
        if (alwaysTrue(c)) {
            return getRange(expr[1]);
        }
        if (alwaysFalse(c)) {
            return getRange(expr[2]);
        }
        return getRange(expr[1]).join(getRange(expr[2]));
    }
    case NARV::COMMA:
        return getRange(expr[1]);
    case NARV::CALL:
        return getRange(expr.getType());
    case NARV::FORALL:
    case NARV::EXISTS:
    case NARV::SUM:
        return quantifierRange(expr);
    case NARV::EQUAL:
    case NARV::NOT_EQUAL:
        // Records, arrays and channels compared as wholes: no interval of
        // their own, but the comparison gives 0 or 1.
        return range_t(0, 1);
    default:
        if (isAssignment(kind)) {
            // x op= e reads x after e has run, and e may write x:
            // (x = 0) += (x = 1) - 1 leaves 1.  Only the declared range
            // holds what it reads.
            return assignedRange(expr[0],
                                 rangeOfBinary(expr[0], getDeclaredRange(expr[0]), operatorOf(kind), expr[1]));
        }
        throw UndefinedRangeException("getRange: " + expr.toString());
    }
}

// The values the compiled quantifier can leave.  The bound name keeps the
// interval of its type in the body, so the body's interval covers every
// instance.  forall and exists are not normalised to 0 and 1: forall gives 0
// early (a value the body can take) or the last body's value; exists gives 1
// early when an earlier body can be non-zero, or the last body's value.  The
// machine adds a sum's terms round modulo 2^32.
range_t ExpressionAnalyser::quantifierRange(const expression_t& expr)
{
    const int32_t kind = expr.getKind();
    const range_t domain = getRange(expr[0].getSymbol().getType());
    const int64_t count = sizeOf(domain);
    if (count == 0) {
        return range_t(kind == NARV::FORALL ? 1 : 0);
    }
    const range_t body = getRange(expr[1]);
    if (body.isEmpty()) {
        return body;
    }
    switch (kind) {
    case NARV::SUM:
        return wrapped(count * body.lower, count * body.upper);
    case NARV::EXISTS:
        return count > 1 && canBeTrue(body) ? body.join(range_t(1)) : body;
    default:
        return body;
    }
}

// The value an assignment of a value in the interval leaves in the target:
// a bool keeps the value's truth (b = -1 gives 1); any other target the
// value itself, or the assignment fails.
range_t ExpressionAnalyser::assignedRange(const expression_t& target, const range_t& value)
{
    if (target.getType().is(NARV::BOOL)) {
        return flag(alwaysTrue(value), canBeTrue(value));
    }
    return value.intersect(getDeclaredRange(target));
}

void ExpressionAnalyser::collectPossibleIndex(const expression_t& expr, PossibleCellSet& cells)
{
    if (expr.empty()) {
        return;
    }
    int32_t kind = expr.getKind();
    switch (kind) {
    case NARV::IDENTIFIER: {
        Symbol* node = scope->find(expr.getSymbol());
        if (node == nullptr) {
            return;
        }
        if (!node->reference) {
            cells.insert(PossibleCell(node, node->getOffset()));
        } else if (node->parameter) {
            collectPossibleIndex(node->value, cells);
        } else {
            throw notImplemented();
        }
        return;
    }
    case NARV::ARRAY: {
        range_t index = getRange(expr[1]);
        PossibleCellSet arrays;
        collectPossibleIndex(expr[0], arrays);
        for (const PossibleCell& array : arrays) {
            Symbol* element = array.first->getFirstChild();
            if (element == nullptr) {
                continue;
            }
            int64_t from = array.first->lower;
            int64_t first = std::max<int64_t>(from, index.lower);
            int64_t last = std::min<int64_t>(array.first->upper, index.upper);
            for (int64_t j = first; j <= last; ++j) {
                uint32_t cell = array.second + static_cast<uint32_t>(j - from) * element->size;
                cells.insert(PossibleCell(element, cell));
            }
        }
        return;
    }
    case NARV::DOT: {
        PossibleCellSet records;
        collectPossibleIndex(expr[0], records);
        for (const PossibleCell& record : records) {
            Symbol* field = record.first->findById(static_cast<uint32_t>(expr.getIndex()));
            if (field == nullptr) {
                continue;
            }
            if (!field->reference) {
                cells.insert(PossibleCell(field, record.second + field->offset));
            } else if (field->parameter) {
                collectPossibleIndex(field->value, cells);
            } else {
                throw notImplemented();
            }
        }
        return;
    }
    case NARV::PRE_INCREMENT:
    case NARV::PRE_DECREMENT:
        collectPossibleIndex(expr[0], cells);
        return;
    case NARV::COMMA:
        collectPossibleIndex(expr[1], cells);
        return;
    case NARV::INLINE_IF:
        collectPossibleIndex(expr[1], cells);
        collectPossibleIndex(expr[2], cells);
        return;
    case NARV::CONSTANT:
    case NARV::RATE:
    case NARV::LOGICAL_NOT:
    case NARV::FORALL:
    case NARV::EXISTS:
    case NARV::SUM:
    case NARV::POST_INCREMENT:
    case NARV::POST_DECREMENT:
    case NARV::NEGATE:
    case NARV::LIST:
    case NARV::SYNC:
    case NARV::DEADLOCK:
    case NARV::CALL:
    case NARV::EXISTS_EVENTUALLY:
    case NARV::EXISTS_GLOBALLY:
    case NARV::ALWAYS_EVENTUALLY:
    case NARV::ALWAYS_GLOBALLY:
    case NARV::LEADS_TO:
        return;
    default:
        if (isAssignment(kind)) {
            collectPossibleIndex(expr[0], cells);
            return;
        }
        if (isValueOperator(kind)) {
            return;
        }
        throw unsupported(kind);
    }
}

PossibleCell ExpressionAnalyser::getUniqueIndex(const expression_t& expr)
{
    PossibleCellSet cells;
    collectPossibleIndex(expr, cells);
    return cells.size() == 1 ? *cells.begin() : PossibleCell(nullptr, 0);
}

// The cells go in as one range: one by one below cells already in the set,
// each insertion would move them all, and a whole-array copy or comparison
// of a large array would take quadratic time.
void ExpressionAnalyser::collectCells(const expression_t& expr, VariableSet& cells)
{
    PossibleCellSet runs;
    collectPossibleIndex(expr, runs);
    std::vector<uint32_t> found;
    for (const PossibleCell& run : runs) {
        for (uint32_t k = 0; k < run.first->size; ++k) {
            found.push_back(run.second + k);
        }
    }
    cells.insert(found.begin(), found.end());
}

void ExpressionAnalyser::collectOwnCells(const expression_t& expr, VariableSet& cells)
{
    PossibleCell run = getUniqueIndex(expr);
    if (run.first != nullptr) {
        std::vector<uint32_t> found;
        for (uint32_t k = 0; k < run.first->size; ++k) {
            found.push_back(run.second + k);
        }
        cells.insert(found.begin(), found.end());
    }
}

// Whether collectReads and collectWrites begin a node with its operand 0:
// they follow that operand in a loop.
bool ExpressionAnalyser::walksLeftFirst(const expression_t& expr)
{
    const int32_t kind = expr.getKind();
    switch (kind) {
    case NARV::RATE: case NARV::LOGICAL_NOT: case NARV::NEGATE:
    case NARV::PRE_INCREMENT: case NARV::PRE_DECREMENT: case NARV::POST_INCREMENT: case NARV::POST_DECREMENT:
    case NARV::ARRAY: case NARV::DOT: case NARV::INLINE_IF: case NARV::COMMA: case NARV::SYNC:
        return true;
    default:
        return isAssignment(kind) || isValueOperator(kind);
    }
}

void ExpressionAnalyser::collectReads(const expression_t& expr, VariableSet& reads)
{
    NARV::Spine spine;
    const expression_t& foot = NARV::leftSpine(expr, walksLeftFirst, spine);
    collectNodeReads(foot, reads);
    for (size_t i = spine.size(); i-- > 0;) {
        collectReadsAfterLeft(*spine[i], reads);
    }
}

// collectReads of a node whose operand 0 is done.
void ExpressionAnalyser::collectReadsAfterLeft(const expression_t& expr, VariableSet& reads)
{
    int32_t kind = expr.getKind();
    switch (kind) {
    case NARV::RATE:
    case NARV::LOGICAL_NOT:
    case NARV::NEGATE:
    case NARV::PRE_INCREMENT:
    case NARV::PRE_DECREMENT:
    case NARV::POST_INCREMENT:
    case NARV::POST_DECREMENT:
        collectCells(expr[0], reads);
        return;
    case NARV::ARRAY:
        collectReads(expr[1], reads);
        collectCells(expr[1], reads);
        return;
    case NARV::DOT:
    case NARV::SYNC:
        return;
    case NARV::INLINE_IF:
        collectReads(expr[1], reads);
        collectReads(expr[2], reads);
        collectCells(expr[0], reads);
        return;
    case NARV::COMMA:
        collectReads(expr[1], reads);
        return;
    default:
        if (isAssignment(kind)) {
            collectReads(expr[1], reads);
            collectCells(expr[1], reads);
            if (kind != NARV::ASSIGN) {
                // x += e reads x
                collectCells(expr[0], reads);
            }
            return;
        }
        if (isValueOperator(kind)) {
            collectReads(expr[1], reads);
            collectCells(expr[0], reads);
            collectCells(expr[1], reads);
            return;
        }
        throw unsupported(kind);
    }
}

// collectReads of a node that it does not begin with operand 0.
void ExpressionAnalyser::collectNodeReads(const expression_t& expr, VariableSet& reads)
{
    if (expr.empty()) {
        return;
    }
    int32_t kind = expr.getKind();
    switch (kind) {
    case NARV::IDENTIFIER:
    case NARV::CONSTANT:
        return;
    case NARV::FORALL:
    case NARV::EXISTS:
    case NARV::SUM:
        // The body's value is read: sum (i : T) a[i] reads a.
        collectReads(expr[1], reads);
        collectCells(expr[1], reads);
        return;
    case NARV::LIST:
        for (uint32_t i = 0; i < expr.getSize(); ++i) {
            collectReads(expr[i], reads);
            collectCells(expr[i], reads);
        }
        return;
    case NARV::CALL: {
        for (uint32_t i = 1; i < expr.getSize(); ++i) {
            collectReads(expr[i], reads);
            collectCells(expr[i], reads);
        }
        Symbol* function = getSymbol(expr[0]);
        if (function != nullptr) {
            collectFunctionReads(function, reads);
        }
        return;
    }
    default:
        throw unsupported(kind);
    }
}

void ExpressionAnalyser::collectWrites(const expression_t& expr, VariableSet& writes)
{
    NARV::Spine spine;
    const expression_t& foot = NARV::leftSpine(expr, walksLeftFirst, spine);
    collectNodeWrites(foot, writes);
    for (size_t i = spine.size(); i-- > 0;) {
        collectWritesAfterLeft(*spine[i], writes);
    }
}

// collectWrites of a node whose operand 0 is done.
void ExpressionAnalyser::collectWritesAfterLeft(const expression_t& expr, VariableSet& writes)
{
    int32_t kind = expr.getKind();
    switch (kind) {
    case NARV::PRE_INCREMENT:
    case NARV::PRE_DECREMENT:
    case NARV::POST_INCREMENT:
    case NARV::POST_DECREMENT:
        collectOwnCells(expr[0], writes);
        return;
    case NARV::LOGICAL_AND:
    case NARV::LOGICAL_OR:  // the right operand may not run
    case NARV::LOGICAL_NOT:
    case NARV::NEGATE:
    case NARV::RATE:
    case NARV::DOT:
    case NARV::SYNC:
        return;
    case NARV::INLINE_IF: {
        VariableSet then, otherwise;
        collectWrites(expr[1], then);
        collectWrites(expr[2], otherwise);
        std::set_intersection(then.begin(), then.end(), otherwise.begin(), otherwise.end(),
                              std::inserter(writes, writes.end()));
        return;
    }
    case NARV::ARRAY:
    case NARV::COMMA:
        collectWrites(expr[1], writes);
        return;
    default:
        if (isAssignment(kind)) {
            collectWrites(expr[1], writes);
            collectOwnCells(expr[0], writes);
            return;
        }
        if (isValueOperator(kind)) {
            collectWrites(expr[1], writes);
            return;
        }
        throw unsupported(kind);
    }
}

// collectWrites of a node that it does not begin with operand 0.
void ExpressionAnalyser::collectNodeWrites(const expression_t& expr, VariableSet& writes)
{
    if (expr.empty()) {
        return;
    }
    const int32_t kind = expr.getKind();
    switch (kind) {
    case NARV::IDENTIFIER:
    case NARV::CONSTANT:
    case NARV::CALL:
        return;
    case NARV::FORALL:
    case NARV::EXISTS:
    case NARV::SUM:
        collectWrites(expr[1], writes);
        return;
    default:
        throw unsupported(kind);
    }
}

void ExpressionAnalyser::collectFunctionReads(Symbol* function, VariableSet& reads)
{
    auto* record = static_cast<NARV::function_t*>(function->data);
    if (record == nullptr || record->body == nullptr) {
        return;
    }
    if (visited != nullptr) {
        // Inside a body: the outermost call walks it, so that a chain of
        // calls as long as the model's functions takes no stack.
        if (visited->insert(function).second) {
            pending->push_back(function);
        }
        return;
    }
    if (!keepingFunctionReads) {
        walkFunctionReads(function, reads);
        return;
    }
    auto kept = functionReads.find(function);
    if (kept == functionReads.end()) {
        VariableSet found;
        try {
            walkFunctionReads(function, found);
        } catch (...) {
            // What was found before the throw, as without the memo.
            reads.insert(found.begin(), found.end());
            throw;
        }
        kept = functionReads.emplace(function, std::move(found)).first;
    }
    reads.insert(kept->second.begin(), kept->second.end());
}

void ExpressionAnalyser::walkFunctionReads(Symbol* function, VariableSet& reads)
{
    std::set<const Symbol*> walked{function};
    std::vector<Symbol*> toWalk{function};
    while (!toWalk.empty()) {
        Symbol* next = toWalk.back();
        toWalk.pop_back();
        ExpressionAnalyser inner(compiler);
        inner.setSymbolTable(next);
        inner.visited = &walked;
        inner.pending = &toWalk;
        FunctionAnalyserRead visitor(&inner, &reads);
        static_cast<NARV::function_t*>(next->data)->body->accept(&visitor);
    }
}

void collectFunctionReads(Compiler* compiler, Symbol* function, VariableSet& reads)
{
    ExpressionAnalyser analyser(compiler);
    analyser.collectFunctionReads(function, reads);
}

void FunctionAnalyserRead::visitExpression(expression_t expr)
{
    analyser->collectReads(expr, *reads);
    try {
        analyser->collectCells(expr, *reads);
    } catch (const UndefinedRangeException&) {
        // An index without an interval (return a[p] with a const int
        // reference p): the cells stay unknown, as they were before the
        // value's cells were collected, rather than refuse the model.
    }
}

void FunctionAnalyserRead::visitEffect(const expression_t& expr)
{
    analyser->collectReads(expr, *reads);
}

int32_t FunctionAnalyserRead::visitExprStatement(NARV::ExprStatement* stat)
{
    visitEffect(stat->expr);
    return 0;
}

int32_t FunctionAnalyserRead::visitForStatement(NARV::ForStatement* stat)
{
    visitEffect(stat->init);
    visitExpression(stat->cond);
    visitEffect(stat->step);
    return stat->stat->accept(this);
}
