// Type predicates, type relations, compile-time values and the smaller
// checks that the rest of the type checker calls.
#include <utility>
#include <vector>

#include "base/small_vector.h"
#include "model/typechecker/typechecker.h"

namespace NARV {

namespace {

// Answers questions about types and expressions, and holds the smaller checks built on those
// answers. The type relations stack up: typesEquivalent is the strict base, comparableForEquality
// and acceptsAssignment loosen it for integers and clocks, and argumentFitsParameter adds the
// rules for references and channels. checkInitialiser and checkRecordInitialiser call each other
// to match nested lists against nested types, and return an expression that the caller must store
// back. decomposeInvariant splits an invariant into the record that the location check reads.
// isCompileTimeComputable relies on the set that CompileTimeComputableValues gathers, so that
// visitor has to run over the system first.
type_t typeOf(const expression_t& expr)
{
    return expr.empty() ? type_t() : expr.getType();
}

// Urgent 0, broadcast 1, plain 2: a parameter accepts channels of its own
// class and of the classes above it.
int channelClass(const type_t& type)
{
    // Urgency is tested first, so a channel that is both urgent and broadcast gets class 0.
    if (type.is(URGENT)) {
        return 0;
    }
    if (type.is(BROADCAST)) {
        return 1;
    }
    return 2;
}

// The bounds of the first range below the type, looking through prefixes,
// labels and references only.  False when there is none: an invalid array
// size (already reported by the declaration check) must not be walked past
// its last node.
bool boundsOf(const type_t& type, expression_t& lower, expression_t& upper)
{
    type_t t = type;
    while (t != type_t() && t.getKind() != RANGE) {
        if (!t.isPrefix() && t.getKind() != LABEL && t.getKind() != REF) {
            return false;
        }
        if (t.getChildCount() == 0) {
            return false;
        }
        // Child 0 is the wrapped type. For a constant int[0,5] the loop steps from the prefix to
        // the range node and stops there, with 0 and 5 as the bounds.
        t = t.getChild(0);
    }
    if (t == type_t()) {
        return false;
    }
    std::pair<expression_t, expression_t> bounds = t.getRange();
    lower = bounds.first;
    upper = bounds.second;
    return true;
}

// Two types whose ranges must have the same bound expressions; two types
// without a range pass.
bool sameBounds(const type_t& a, const type_t& b)
{
    expression_t lowerA, upperA, lowerB, upperB;
    bool rangedA = boundsOf(a, lowerA, upperA);
    bool rangedB = boundsOf(b, lowerB, upperB);
    // One range against none is a mismatch here, although typesEquivalent lets a ranged int match
    // an unranged one. That function asks for the bounds of plain ints only when both have a
    // range.
    if (rangedA != rangedB) {
        return false;
    }
    return !rangedA || (lowerA.equal(lowerB) && upperA.equal(upperB));
}

// Whether the predicate holds of every field of a record type; a record
// without fields passes.
template <class Predicate>
bool everyField(const type_t& record, Predicate predicate)
{
    for (uint32_t i = 0; i < record.getChildCount(); ++i) {
        if (!predicate(record.getChild(i))) {
            return false;
        }
    }
    return true;
}

// Relies on the order of the Kind enumeration: the assignment operators must stay contiguous, from
// ASSIGN to SHIFT_RIGHT_ASSIGN. Another kind inserted between them would be taken for a modifiable
// location by denotesModifiableLocation.
bool isAssignmentKind(Kind kind)
{
    return kind >= ASSIGN && kind <= SHIFT_RIGHT_ASSIGN;
}

} // namespace

// ---------------------------------------------------------------- predicates

bool hasClockType(const expression_t& expr)
{
    return typeOf(expr).is(CLOCK);
}

bool hasIntType(const expression_t& expr)
{
    return typeOf(expr).is(INT);
}

bool hasCostType(const expression_t& expr)
{
    return typeOf(expr).is(COST);
}

bool hasVoidType(const expression_t& expr)
{
    return typeOf(expr).is(VOID);
}

bool hasClockDifferenceType(const expression_t& expr)
{
    return typeOf(expr).is(DIFF);
}

bool hasInvariantOrRateType(const expression_t& expr)
{
    type_t type = typeOf(expr);
    return type.isInvariant() || type.is(INVARIANT_WITH_RATE);
}

// Looks for a strict lower bound on a clock at any depth, written either way round: 3 < x and x >
// 3 count, while x >= 3 and x < 3 do not. visitEdge uses the answer for the guards of controllable
// edges.
bool containsStrictLowerClockBound(const expression_t& expr)
{
    // Only the answer counts, not the order of the visit: a work list keeps
    // long chains of conjunctions off the call stack.
    base::SmallVector<expression_t, 8> work;
    if (!expr.empty()) {
        work.push_back(expr);
    }
    while (!work.empty()) {
        expression_t e = work.back();
        work.pop_back();
        uint32_t n = e.getSize();
        if (n == 2) {
            if (e.getKind() == LESS && typeOf(e[0]).isIntegral() && hasClockType(e[1])) {
                return true;
            }
            if (e.getKind() == GREATER && hasClockType(e[0]) && typeOf(e[1]).isIntegral()) {
                return true;
            }
        }
        for (uint32_t i = 0; i < n; ++i) {
            if (!e[i].empty()) {
                work.push_back(e[i]);
            }
        }
    }
    return false;
}

// Decides whether a value of this type can be the result of an update expression. Arrays and
// records are judged by what they hold, so a record with a channel among its fields fails as a
// whole.
bool isAssignableType(const type_t& type)
{
    switch (type.getKind()) {
    case CLOCK: case INT: case BOOL: case SCALAR: case COST:
        return true;
    case ARRAY:
        return isAssignableType(type.getChild(0));
    case STRUCT:
        return everyField(type, isAssignableType);
    default:
        // Prefixes, labels, references, ranges and type names are looked
        // through; anything else without children is not assignable.
        return type != type_t() && type.getChildCount() > 0 && isAssignableType(type.getChild(0));
    }
}

// Narrower than isAssignableType: only ranges and labels are looked through, so a reference or a
// prefixed type falls to the default and is refused, as are clocks and arrays. Void is refused
// here too, which is why visitFunction tests for it separately.
bool isAllowedReturnType(const type_t& type)
{
    switch (type.getKind()) {
    case INT: case BOOL: case SCALAR:
        return true;
    case RANGE: case LABEL:
        return isAllowedReturnType(type.getChild(0));
    case STRUCT:
        return everyField(type, isAllowedReturnType);
    default:
        return false;
    }
}

// Compares two scalar types layer by layer. References and the constant and meta prefixes are
// dropped from either side first, as they do not change which set is meant. After that the layers
// must pair up: a label against a type without one fails, and so do two different labels around
// equal ranges.
bool isSameScalarSetType(const type_t& a, const type_t& b)
{
    Kind ka = a.getKind();
    Kind kb = b.getKind();
    if (ka == REF || ka == CONSTANT || ka == META) {
        return isSameScalarSetType(a.getChild(0), b);
    }
    if (kb == REF || kb == CONSTANT || kb == META) {
        return isSameScalarSetType(a, b.getChild(0));
    }
    if (ka == LABEL && kb == LABEL) {
        return a.getChildLabel(0) == b.getChildLabel(0) && isSameScalarSetType(a.getChild(0), b.getChild(0));
    }
    if (ka == SCALAR && kb == SCALAR) {
        // Reached only after the labels and ranges around both types have been paired, or when
        // there were none, so the bare base types have nothing left to tell them apart.
        return true;
    }
    if (ka == RANGE && kb == RANGE) {
        std::pair<expression_t, expression_t> ra = a.getRange();
        std::pair<expression_t, expression_t> rb = b.getRange();
        return isSameScalarSetType(a.getChild(0), b.getChild(0)) && ra.first.equal(rb.first) &&
               ra.second.equal(rb.second);
    }
    return false;
}

// ---------------------------------------------------------------- compile-time values

CompileTimeComputableValues::~CompileTimeComputableValues() {}

// Collects the constant variables. The TypeChecker constructor sends this visitor through the
// system before it checks the first expression.
void CompileTimeComputableValues::visitVariable(variable_t& variable)
{
    if (variable.symbol.getType().isConstant()) {
        values.insert(variable.symbol);
    }
}

void CompileTimeComputableValues::visitInstance(instance_t& instance)
{
    for (uint32_t i = 0; i < instance.parameters.getSize(); ++i) {
        symbol_t parameter = instance.parameters.getSymbol(i);
        type_t type = parameter.getType();
        // A constant reference is left out, so an expression that reads one does not count as
        // computable at compile time. Only constant parameters passed by value enter the set.
        if (!type.is(REF) && type.isConstant()) {
            values.insert(parameter);
        }
    }
}

// Holds when every variable the expression may read is in the collected set; function names are
// passed over. An expression that reads nothing, such as 3 + 4, passes because the loop finds
// nothing to refuse.
bool TypeChecker::isCompileTimeComputable(const expression_t& expr) const
{
    std::set<symbol_t> reads;
    expr.collectPossibleReads(reads);
    for (const symbol_t& symbol : reads) {
        // An identifier without a symbol is left by a broken text that has
        // been reported already.
        if (symbol.empty() || symbol.getType().is(FUNCTION)) {
            continue;
        }
        if (!compileTimeValues.contains(symbol)) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- lvalues

bool TypeChecker::denotesSingleLocation(const expression_t& expr) const
{
    if (expr.empty()) {
        return false;
    }
    Kind kind = expr.getKind();
    if (isAssignmentKind(kind) || kind == PRE_INCREMENT || kind == PRE_DECREMENT || kind == DOT) {
        // These expressions denote the location of their first operand: (x = 1) denotes x, and r.f
        // is as fixed as r itself.
        return denotesSingleLocation(expr[0]);
    }
    switch (kind) {
    case IDENTIFIER:
        return true;
    case ARRAY:
        // The index must be known at compile time, or the element could differ from one evaluation
        // to the next. With a constant N, a[N] passes; with a variable i, a[i] does not.
        // denotesModifiableLocation has no such demand and accepts both when a is modifiable.
        return denotesSingleLocation(expr[0]) && isCompileTimeComputable(expr[1]);
    case COMMA:
        return denotesSingleLocation(expr[1]);
    default:
        // A conditional expression ends here, because which branch it denotes depends on its
        // condition. denotesModifiableLocation does accept one, as there either branch will do.
        return false;
    }
}

bool TypeChecker::denotesModifiableLocation(const expression_t& expr) const
{
    if (expr.empty()) {
        return false;
    }
    Kind kind = expr.getKind();
    if (isAssignmentKind(kind) || kind == PRE_INCREMENT || kind == PRE_DECREMENT) {
        // The result is the assigned variable itself, so the operand is not examined again here.
        return true;
    }
    switch (kind) {
    case IDENTIFIER:
        return expr.getType().isNonConstant();
    case ARRAY:
        return denotesModifiableLocation(expr[0]);
    case DOT:
        // A field of a process is never modifiable.
        return !typeOf(expr[0]).is(PROCESS) && denotesModifiableLocation(expr[0]);
    case INLINE_IF:
        // Both branches must be modifiable and equivalent in type, because the condition may
        // select either of them. Merely convertible types are not enough: int[0,5] and int[0,10]
        // branches fail.
        return denotesModifiableLocation(expr[1]) && denotesModifiableLocation(expr[2]) &&
               typesEquivalent(typeOf(expr[1]), typeOf(expr[2]));
    case COMMA:
        return denotesModifiableLocation(expr[1]);
    default:
        return false;
    }
}

// ---------------------------------------------------------------- type relations

bool TypeChecker::typesEquivalent(const type_t& a, const type_t& b) const
{
    if (a.is(INT) && b.is(INT)) {
        // An int without a range matches every int; two ranges must have the
        // same bound expressions (compared as written, not by value).
        if (a.is(RANGE) && b.is(RANGE)) {
            return sameBounds(a, b);
        }
        return true;
    }
    if ((a.is(BOOL) && b.is(BOOL)) || (a.is(CLOCK) && b.is(CLOCK))) {
        return true;
    }
    if (a.is(CHANNEL) && b.is(CHANNEL)) {
        // The classes must be equal here, unlike in argumentFitsParameter, where a parameter also
        // accepts higher classes.
        return channelClass(a) == channelClass(b);
    }
    if (a.is(STRUCT) && b.is(STRUCT)) {
        uint32_t n = a.size();
        if (n != b.size()) {
            return false;
        }
        for (uint32_t i = 0; i < n; ++i) {
            // Fields are compared by position, with both name and type, so records with the same
            // fields in a different order are not equivalent.
            if (a.getLabel(i) != b.getLabel(i) || !typesEquivalent(a.getSub(i), b.getSub(i))) {
                return false;
            }
        }
        return true;
    }
    if (a.is(ARRAY) && b.is(ARRAY)) {
        type_t sizeA = a.getArraySize();
        type_t sizeB = b.getArraySize();
        if (sizeA.is(INT) && sizeB.is(INT)) {
            // Array sizes are compared through the bound expressions of their index types. A size
            // written as 3 and one written as a constant N therefore differ even when N is 3. An
            // array indexed by integers never matches one indexed by a scalar set.
            return sameBounds(sizeA, sizeB) && typesEquivalent(a.getSub(), b.getSub());
        }
        if (sizeA.is(SCALAR) && sizeB.is(SCALAR)) {
            return isSameScalarSetType(sizeA, sizeB) && typesEquivalent(a.getSub(), b.getSub());
        }
        return false;
    }
    if (a.is(SCALAR) && b.is(SCALAR)) {
        return isSameScalarSetType(a, b);
    }
    return false;
}

// Integral types compare whatever their ranges: int[0,5] against int[0,10] passes, although
// typesEquivalent refuses that pair. All other types must be equivalent.
bool TypeChecker::comparableForEquality(const type_t& a, const type_t& b) const
{
    return (a.isIntegral() && b.isIntegral()) || typesEquivalent(a, b);
}

bool TypeChecker::inlineIfBranchesMatch(const type_t& a, const type_t& b) const
{
    return comparableForEquality(a, b);
}

// The order of the arguments matters, because the clock rule works in one direction only. Ranges
// are ignored between integral types, so a value of type int[0,10] is accepted for an int[0,5]
// target; this relation says nothing about whether the value fits.
bool TypeChecker::acceptsAssignment(const type_t& target, const type_t& value) const
{
    // A clock takes an integer value; an integer never takes a clock.
    if (target.is(CLOCK) && value.isIntegral()) {
        return true;
    }
    return (target.isIntegral() && value.isIntegral()) || typesEquivalent(target, value);
}

bool TypeChecker::argumentFitsParameter(const type_t& parameter, const expression_t& argument) const
{
    bool ref = parameter.is(REF);
    bool constant = parameter.isConstant();
    bool lvalue = denotesModifiableLocation(argument);
    type_t type = typeOf(argument);
    // A non-constant reference may be written through, so it needs a modifiable argument. This
    // test precedes the channel rule, so it holds for channel references as well.
    if (ref && !constant && !lvalue) {
        return false;
    }
    if (parameter.is(CHANNEL) && type.is(CHANNEL)) {
        // A plain channel (2) fits an urgent parameter (0) because 2 >= 0, but an urgent channel
        // does not fit a plain parameter.
        return channelClass(type) >= channelClass(parameter);
    }
    if (ref && lvalue) {
        // A reference shares the location of its argument, so conversions are ruled out: an
        // int[0,5] variable fits an unranged int reference but not an int[0,10] one. A constant
        // reference to something that is not modifiable falls through to the looser assignment
        // rule.
        return typesEquivalent(type, parameter);
    }
    return acceptsAssignment(parameter, type);
}

// ---------------------------------------------------------------- checks

bool TypeChecker::checkArgument(const type_t& parameter, const expression_t& argument)
{
    if (argumentFitsParameter(parameter, argument)) {
        return true;
    }
    handleError(argument, "$Incompatible_argument");
    return false;
}

// Matches an initialiser against the declared type and returns the expression to use in its place.
// A value that can be assigned as it stands comes back unchanged; a list comes back rebuilt,
// carrying the declared type. After an error an expression is still returned, so callers cannot
// tell failure from the result.
expression_t TypeChecker::checkInitialiser(const type_t& type, const expression_t& initialiser)
{
    if (initialiser.empty()) {
        return initialiser;
    }
    if (acceptsAssignment(type, typeOf(initialiser))) {
        return initialiser;
    }
    bool list = initialiser.getKind() == LIST;
    if (type.is(ARRAY) && list) {
        type_t element = type.getSub();
        type_t listType = initialiser.getType();
        uint32_t n = initialiser.getSize();
        std::vector<expression_t> slots(n);
        for (uint32_t j = 0; j < n; ++j) {
            // Labels are read from the list's own type, where child j belongs to element j; the
            // tests before that keep the lookup within the type. The error does not end the loop,
            // so the remaining elements are checked as well.
            if (listType != type_t() && j < listType.getChildCount() && !listType.getChildLabel(j).empty()) {
                handleError(initialiser[j], "$Field_name_not_allowed_in_array_initialiser");
            }
            slots[j] = checkInitialiser(element, initialiser[j]);
        }
        return expression_t::createNary(LIST, slots, initialiser.getPosition(), type);
    }
    if (type.is(STRUCT) || list) {
        // A record type comes here even when its initialiser is not a list. No slot is filled
        // then, and a record with fields is reported as incomplete.
        return checkRecordInitialiser(type, initialiser);
    }
    handleError(initialiser, "$Invalid_initialiser");
    return initialiser;
}

// Sorts the elements of a list into one slot per declared field, so the result follows the order
// of the declaration and not that of the text. For fields a and b, the list {b: 2, a: 1} is
// returned as 1, 2.
expression_t TypeChecker::checkRecordInitialiser(const type_t& type, const expression_t& initialiser)
{
    // The fields of the declared type.  A bounded type counts as one field:
    // its range node holds the bound expressions as children of its own,
    // but only its base type takes a value.
    uint32_t n = 0;
    if (type != type_t()) {
        n = !type.is(STRUCT) && type.is(RANGE) ? 1 : type.size();
    }
    std::vector<expression_t> slots(n);
    if (initialiser.getKind() == LIST) {
        type_t listType = initialiser.getType();
        uint32_t f = 0;
        for (uint32_t j = 0; j < initialiser.getSize(); ++j) {
            const expression_t& element = initialiser[j];
            if (listType != type_t() && j < listType.getChildCount() && !listType.getChildLabel(j).empty()) {
                int32_t index = type.findIndexOf(listType.getChildLabel(j));
                if (index == -1) {
                    handleError(element, "$Unknown_field");
                    break;
                }
                // A label moves the position, and unlabelled elements continue from there. With
                // fields a, b and c, the list {b: 2, 3} fills b and c; a stays empty and the list
                // is reported as incomplete.
                f = static_cast<uint32_t>(index);
            }
            if (f >= n) {
                handleError(element, "$Too_many_elements_in_initialiser");
                break;
            }
            if (slots[f].empty()) {
                // The first value for a field wins. In {b: 1, a: 2, 3} the last element follows a
                // and lands on b, which is already filled, so it is reported and dropped.
                slots[f] = checkInitialiser(type.getSub(f), element);
            } else {
                handleError(element, "$Multiple_initialisers_for_field");
            }
            ++f;
        }
    }
    for (const expression_t& slot : slots) {
        if (slot.empty()) {
            // Reported once for the whole list, however many slots are empty. The list returned
            // below still contains the empty slots.
            handleError(initialiser, "$Incomplete_initialiser");
            break;
        }
    }
    return expression_t::createNary(LIST, slots, initialiser.getPosition(), type);
}

// Accepts any integral value, not just a boolean, so an int works as a condition. A clock
// comparison whose type is not integral is refused.
bool TypeChecker::checkCondition(const expression_t& expr)
{
    if (typeOf(expr).isIntegral()) {
        return true;
    }
    handleError(expr, "$Boolean_expected");
    return false;
}

void TypeChecker::warnNoEffect(const expression_t& expr)
{
    bool secondChanges = expr.getKind() == COMMA && expr[1].changesVariable();
    warnNoEffect(expr, expr.changesVariable(), secondChanges);
}

// Takes the answers ready-made, for a caller that already knows them. For "y = 1, x" the whole
// expression changes something but its second operand does not, so only x gets the warning; for
// "x, z" the whole expression does.
void TypeChecker::warnNoEffect(const expression_t& expr, bool changes, bool secondChanges)
{
    if (!changes) {
        handleWarning(expr, "$Expression_does_not_have_any_effect");
    } else if (expr.getKind() == COMMA && !secondChanges) {
        handleWarning(expr[1], "$Expression_does_not_have_any_effect");
    }
}

void TypeChecker::checkClockConstraint(const expression_t& expr)
{
    // Innermost first: a post-order walk with its own stack.
    struct Step {
        expression_t expr;
        uint32_t next;
    };
    base::SmallVector<Step, 8> stack;
    if (!expr.empty()) {
        stack.push_back(Step{expr, 0});
    }
    while (!stack.empty()) {
        Step& top = stack.back();
        if (top.next < top.expr.getSize()) {
            // The operand is copied and the counter advanced before the push, because a push may
            // move the stack's elements and leave the reference top dangling.
            expression_t operand = top.expr[top.next++];
            if (!operand.empty()) {
                stack.push_back(Step{operand, 0});
            }
            continue;
        }
        // Copied before the pop, which destroys the element that top refers to.
        expression_t e = top.expr;
        stack.pop_back();
        Kind kind = e.getKind();
        // Depends on the comparison operators lying together in the Kind enumeration, from LESS to
        // GREATER. Everything outside that range is only walked through.
        if (kind < LESS || kind > GREATER) {
            continue;
        }
        const expression_t& a = e[0];
        const expression_t& b = e[1];
        bool wrong = false;
        switch (kind) {
        case LESS_EQUAL: case GREATER:
            // With the clock on the left, x <= 5 is a weak upper bound and x > 3 a strict lower
            // one, so both are reported; x < 5 and x >= 3 pass.
            wrong = hasClockType(a) && typeOf(b).isIntegral();
            break;
        case LESS: case GREATER_EQUAL:
            // The mirrored forms: 3 < x is a strict lower bound and 5 >= x a weak upper one.
            wrong = typeOf(a).isIntegral() && hasClockType(b);
            break;
        default:
            wrong = (hasClockType(a) && typeOf(b).isIntegral()) || (typeOf(a).isIntegral() && hasClockType(b));
            break;
        }
        if (wrong) {
            handleError(e, "$Clock_lower_bound_must_be_weak_and_upper_bound_strict");
        } else if ((hasClockType(a) && hasClockType(b)) || (hasClockDifferenceType(a) && hasIntType(b)) ||
                   (hasIntType(a) && hasClockDifferenceType(b))) {
            handleError(e, "$Clock_differences_are_not_supported");
        }
    }
}

// The starting invariant is what remains when no conjunct is kept; the cost rate stays empty until
// one is found.
InvariantDecomposition::InvariantDecomposition(const expression_t& start)
    : invariant(start), strict(false), stopWatch(false), costRateCount(0)
{
}

// Splits an invariant into the conjuncts that stay, the cost rate taken out of them, and flags.
// From "x <= 5 && cost' == 2", with a start of 1, the record gets the invariant "1 && x <= 5" and
// the cost rate 2. With suppress set nothing is appended, but flags and cost rates are still
// recorded.
void TypeChecker::decomposeInvariant(InvariantDecomposition& d, const expression_t& expr, bool suppress)
{
    auto append = [&d](const expression_t& conjunct, Kind kind) {
        if (d.invariant.empty()) {
            d.invariant = conjunct;
        } else {
            d.invariant = expression_t::createBinary(LOGICAL_AND, d.invariant, conjunct, conjunct.getPosition(),
                                                     type_t::createPrimitive(kind));
        }
    };
    // Left operands first, as a recursive descent would take them; a work
    // list keeps long conjunctions off the call stack.
    struct Part {
        expression_t expr;
        bool suppress;
    };
    std::vector<Part> work{Part{expr, suppress}};
    while (!work.empty()) {
        Part part = work.back();
        work.pop_back();
        const expression_t& e = part.expr;
        if (e.empty()) {
            continue;
        }
        if (e.getType().isInvariant()) {
            if (e.getKind() == LESS) {
                d.strict = true;
            }
            if (!part.suppress) {
                append(e, INVARIANT);
            }
        } else if (e.getKind() == LOGICAL_AND) {
            // The right operand is pushed first because the list is taken from its end, so the
            // left one is handled first and the conjuncts keep their written order.
            work.push_back(Part{e[1], part.suppress});
            work.push_back(Part{e[0], part.suppress});
        } else if (e.getKind() == EQUAL) {
            expression_t rate = e[0];
            expression_t value = e[1];
            if (typeOf(rate).getKind() != RATE) {
                // The rate may stand on either side of the equality; after the swap it is in rate
                // and the other operand in value.
                std::swap(rate, value);
            }
            expression_t clock = rate.getSize() > 0 ? rate[0] : rate;
            if (hasCostType(clock)) {
                // A later cost rate overwrites an earlier one. The count lets visitLocation report
                // more than one, including those found inside a quantifier.
                d.costRate = value;
                ++d.costRateCount;
            } else {
                d.stopWatch = true;
                if (!part.suppress) {
                    append(e, INVARIANT_WITH_RATE);
                }
            }
        } else {
            // A quantifier or a disjunction holding rates: its body only
            // adds flags and cost rates; the whole stays one conjunct.  The
            // body touches no field that the append does, so appending first
            // gives the same record.
            if (!part.suppress) {
                append(e, INVARIANT_WITH_RATE);
            }
            if (e.getSize() > 1) {
                work.push_back(Part{e[1], true});
            }
        }
    }
}

} // namespace NARV
