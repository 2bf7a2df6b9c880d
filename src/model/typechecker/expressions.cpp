// Typing of expressions and the check of declared types.
#include <set>
#include <vector>

#include "base/small_vector.h"
#include "model/typechecker/typechecker.h"

namespace NARV {

namespace {

// Lets the rules below ask for the type of an operand that may be missing: an empty expression
// yields the null type, which reads as kind UNKNOWN, so getType() is not called on an empty
// handle.
type_t typeOf(const expression_t& expr)
{
    return expr.empty() ? type_t() : expr.getType();
}

// This and the similar predicates below read the type already stored on the operand. They answer
// correctly only once that operand has been typed, which checkExpression ensures by finishing
// operands before their parent.
bool integral(const expression_t& e)
{
    return typeOf(e).isIntegral();
}

bool invariant(const expression_t& e)
{
    return typeOf(e).isInvariant();
}

bool guard(const expression_t& e)
{
    return typeOf(e).isGuard();
}

bool constraint(const expression_t& e)
{
    return typeOf(e).isConstraint();
}

bool formula(const expression_t& e)
{
    return typeOf(e).isFormula();
}

bool rate(const expression_t& e)
{
    return typeOf(e).is(RATE);
}

type_t primitive(Kind kind)
{
    return type_t::createPrimitive(kind);
}

// The result types of the rules for the arithmetic and comparison
// operators; a null type when the rule settles none.
type_t arithmeticResult(Kind kind, const expression_t& a, const expression_t& b)
{
    bool ia = hasIntType(a), ib = hasIntType(b);
    bool ca = hasClockType(a), cb = hasClockType(b);
    bool da = hasClockDifferenceType(a), db = hasClockDifferenceType(b);
    // Two integers are settled first and for every operator passed in, so the clock and difference
    // rows matter only when at least one side is not integral.
    if (integral(a) && integral(b)) {
        return primitive(INT);
    }
    // Adding an integer shifts a clock or a difference and keeps its kind, in either order. Two
    // clocks have no sum, so x + y falls through to the null type.
    if (kind == ADD) {
        if ((ia && cb) || (ca && ib)) {
            return primitive(CLOCK);
        }
        if ((da && ib) || (ia && db)) {
            return primitive(DIFF);
        }
    } else if (kind == SUB) {
        // Subtraction is not symmetric for clocks: x - 3 is a CLOCK and x - y is a DIFF, but 3 - x
        // matches no row and ends as a type error in checkNode.
        if (ca && ib) {
            return primitive(CLOCK);
        }
        if ((da && ib) || (ia && db) || (ca && cb)) {
            return primitive(DIFF);
        }
    }
    return type_t();
}

type_t comparisonResult(Kind kind, const expression_t& a, const expression_t& b)
{
    bool ia = hasIntType(a), ib = hasIntType(b);
    bool ca = hasClockType(a), cb = hasClockType(b);
    bool da = hasClockDifferenceType(a), db = hasClockDifferenceType(b);
    bool differences = (da && ib) || (ia && db);
    // Must come before the clock rows: a comparison of plain integers is a BOOL, usable wherever
    // an integer is.
    if (integral(a) && integral(b)) {
        return primitive(BOOL);
    }
    // A clock below a bound is an invariant, a clock above one only a
    // guard.
    if (kind == LESS || kind == LESS_EQUAL) {
        // With clocks x and y, x < 5 and x < y give INVARIANT, and so does a clock difference
        // against an integer on either side. 5 < x bounds the clock from below and gets GUARD from
        // the next test.
        if ((ca && cb) || (ca && ib) || differences) {
            return primitive(INVARIANT);
        }
        if (ia && cb) {
            return primitive(GUARD);
        }
    } else {
        // The mirror image for > and >=: 5 >= x says the same as x <= 5 and is an INVARIANT, while
        // x >= 5 is a GUARD. The else branch relies on the caller passing only the four ordering
        // operators.
        if ((ca && cb) || (ia && cb) || differences) {
            return primitive(INVARIANT);
        }
        if (ca && ib) {
            return primitive(GUARD);
        }
    }
    return type_t();
}

bool isPathFormula(Kind kind)
{
    // Lists the formula kinds whose first operand alone must be a formula. Kinds that need two
    // formulas, such as LEADS_TO or ALWAYS_UNTIL, have their own case in checkNode and must not be
    // added here, or their second operand would go unchecked.
    switch (kind) {
    case EXISTS_EVENTUALLY: case EXISTS_GLOBALLY: case ALWAYS_EVENTUALLY: case ALWAYS_GLOBALLY:
    case ROBUST_ALWAYS_GLOBALLY: case ROBUST_EXISTS_EVENTUALLY:
    case CONTROL: case CONTROL_EXISTS_EVENTUALLY: case CONTROL_T_TWO: case CONTROL_T_ONE: case CONTROL_T:
        return true;
    default:
        return false;
    }
}

// The message for a reference or prefix node over a kind that does not
// take it, or null when it fits.
const char* misusedPrefix(const type_t& type)
{
    // The switch looks at the outermost node only, while is() looks through prefixes. An urgent
    // broadcast channel therefore passes at both of its prefix nodes, each judged by the CHANNEL
    // underneath.
    switch (type.getKind()) {
    case REF:
        if (type.isIntegral() || type.is(ARRAY) || type.is(STRUCT) || type.is(CHANNEL) || type.is(CLOCK) ||
            type.is(SCALAR)) {
            return nullptr;
        }
        return "$Reference_to_this_type_not_allowed";
    case URGENT:
        return type.is(LOCATION) || type.is(CHANNEL) ? nullptr
                                                     : "$Prefix_urgent_only_allowed_for_locations_and_channels";
    case COMMITTED:
        return type.is(LOCATION) ? nullptr : "$Prefix_committed_only_allowed_for_locations";
    default:
        // checkType calls this for REF, URGENT, COMMITTED and BROADCAST only, so the default
        // stands for BROADCAST. Another prefix kind routed here would get the broadcast message.
        return type.is(CHANNEL) ? nullptr : "$Prefix_broadcast_only_allowed_for_channels";
    }
}

} // namespace

// ---------------------------------------------------------------- reporting

void TypeChecker::handleError(const expression_t& expr, const std::string& message)
{
    system->addError(expr.empty() ? position_t() : expr.getPosition(), message);
}

void TypeChecker::handleError(const type_t& type, const std::string& message)
{
    // Comparing with type_t() is the test for a null handle. getPosition() needs a non-null one,
    // so a null type is reported at a default position.
    system->addError(type == type_t() ? position_t() : type.getPosition(), message);
}

void TypeChecker::handleWarning(const expression_t& expr, const std::string& message)
{
    system->addWarning(expr.empty() ? position_t() : expr.getPosition(), message);
}

// ---------------------------------------------------------------- expressions

bool TypeChecker::checkExpression(expression_t expr)
{
    // Operands are typed before the node, in index order, with a stack of
    // our own: chains such as 1 + 1 + ... + 1, which the parser reads to
    // any length, would otherwise exhaust the call stack.  Whether a
    // sub-tree changes a variable is gathered on the way up, so that a
    // comma chain costs no walk of its left part per comma.
    struct Step {
        expression_t expr;
        // Index of the operand to visit next. It is advanced when an operand is pushed, so when
        // that operand finishes, its index is next - 1.
        uint32_t next;
        bool failed;
        bool changes;  // by the operands done so far
        // What is known about operand 0, handed to checkNode for the comma rule.
        OperandEffects effects;
        // Whether operand 1 changes a variable. The parent copies it into effects.firstSecond if
        // this node is its operand 0.
        bool secondChanges;
    };
    if (expr.empty()) {
        return true;
    }
    base::SmallVector<Step, 8> stack;
    stack.push_back(Step{expr, 0, false, false, OperandEffects(), false});
    bool result = true;
    while (!stack.empty()) {
        Step& top = stack.back();
        // An empty operand is skipped but still advances next, so later operands keep their index.
        // After the push the reference top is not used again; the loop fetches the new top
        // instead.
        if (top.next < top.expr.getSize()) {
            expression_t operand = top.expr[top.next++];
            if (!operand.empty()) {
                stack.push_back(Step{operand, 0, false, false, OperandEffects(), false});
            }
            continue;
        }
        // Everything needed from top is copied out before pop_back(), which ends the life of the
        // element the reference names.
        expression_t e = top.expr;
        bool changes = top.changes || e.hasOwnWrites();
        bool secondChanges = top.secondChanges;
        // An operand that failed has reported why; its ancestors stay
        // silent.
        bool ok = !top.failed && checkNode(e, top.effects);
        stack.pop_back();
        if (stack.empty()) {
            result = ok;
            continue;
        }
        Step& parent = stack.back();
        parent.failed = parent.failed || !ok;
        parent.changes = parent.changes || changes;
        // For the outer comma of (i, j = 1), k the inner comma finishes as operand 0 while next is
        // 1. Its own operand 1 had set secondChanges, so the outer node receives first = true and
        // firstSecond = true.
        if (parent.next == 1) {
            parent.effects.first = changes;
            parent.effects.firstSecond = secondChanges;
        } else if (parent.next == 2) {
            parent.secondChanges = changes;
        }
    }
    return result;
}

bool TypeChecker::checkNode(expression_t& e, const OperandEffects& effects)
{
    // Stays null until a rule matches. Cases that break with a null result share the generic error
    // at the end, and cases that return false have reported a more precise message themselves.
    type_t result;
    Kind kind = e.getKind();
    uint32_t size = e.getSize();
    // Missing operands become empty expressions, so unary and binary rules can share these two
    // handles.
    expression_t a = size > 0 ? e[0] : expression_t();
    expression_t b = size > 1 ? e[1] : expression_t();

    switch (kind) {
    case ADD: case SUB: case MUL: case DIV: case MOD:
    case BIT_AND: case BIT_OR: case BIT_XOR: case SHIFT_LEFT: case SHIFT_RIGHT:
    case MINIMUM: case MAXIMUM:
        result = arithmeticResult(kind, a, b);
        break;

    case NEGATE:
        if (integral(a)) {
            result = primitive(INT);
        }
        break;

    case LOGICAL_AND:
        // The rows run in order and the first match wins, so the order decides the type when an
        // operand satisfies several predicates. Moving a broader row up would give some
        // conjunctions a weaker type.
        if (integral(a) && integral(b)) {
            result = primitive(BOOL);
        } else if (invariant(a) && invariant(b)) {
            result = primitive(INVARIANT);
        } else if (hasInvariantOrRateType(a) && hasInvariantOrRateType(b)) {
            result = primitive(INVARIANT_WITH_RATE);
        } else if (guard(a) && guard(b)) {
            result = primitive(GUARD);
        } else if (constraint(a) && constraint(b)) {
            result = primitive(CONSTRAINT);
        } else if (formula(a) && formula(b)) {
            result = primitive(FORMULA);
        }
        break;

    case LOGICAL_OR:
        // No formula row: a disjunction of path formulas has no type.
        if (integral(a) && integral(b)) {
            // The invariant, rate and guard rows each need an integer on one side. If neither side
            // is integral, only the constraint row is left, because the union of two clock bounds
            // is in general not a single bound.
            result = primitive(BOOL);
        } else if ((integral(a) && invariant(b)) || (invariant(a) && integral(b))) {
            result = primitive(INVARIANT);
        } else if ((integral(a) && hasInvariantOrRateType(b)) || (hasInvariantOrRateType(a) && integral(b))) {
            result = primitive(INVARIANT_WITH_RATE);
        } else if ((integral(a) && guard(b)) || (guard(a) && integral(b))) {
            result = primitive(GUARD);
        } else if (constraint(a) && constraint(b)) {
            result = primitive(CONSTRAINT);
        }
        break;

    case LOGICAL_NOT:
        if (integral(a)) {
            result = primitive(BOOL);
        } else if (constraint(a)) {
            result = primitive(CONSTRAINT);
        }
        break;

    case RATE:
        if (hasCostType(a) || hasClockType(a)) {
            result = primitive(RATE);
        }
        break;

    case LESS: case LESS_EQUAL: case GREATER_EQUAL: case GREATER:
        result = comparisonResult(kind, a, b);
        break;

    case EQUAL: case NOT_EQUAL: {
        bool ia = hasIntType(a), ib = hasIntType(b);
        bool ca = hasClockType(a), cb = hasClockType(b);
        bool da = hasClockDifferenceType(a), db = hasClockDifferenceType(b);
        // x == 5 is a GUARD, but x != 5 means x < 5 or x > 5, which is a disjunction and therefore
        // only a CONSTRAINT. Clock operands are settled here before the general comparison can
        // make them a BOOL.
        if ((ca && cb) || (ca && ib) || (ia && cb) || (da && ib) || (ia && db)) {
            result = primitive(kind == EQUAL ? GUARD : CONSTRAINT);
        } else if (comparableForEquality(typeOf(a), typeOf(b))) {
            result = primitive(BOOL);
        } else if (kind == EQUAL && ((rate(a) && integral(b)) || (integral(a) && rate(b)))) {
            result = primitive(INVARIANT_WITH_RATE);
        }
        break;
    }

    case LEADS_TO: case ALWAYS_UNTIL: case ALWAYS_WEAK_UNTIL: case GLOBALLY_AND_EVENTUALLY:
        if (formula(a) && formula(b)) {
            result = primitive(FORMULA);
        }
        break;

    case CONTROL_BRACED: {
        // Starts true, so an empty list of observations is accepted and only the formula b
        // decides.
        bool observations = true;
        for (uint32_t i = 0; i < a.getSize(); ++i) {
            observations = observations && formula(a[i]);
        }
        if (observations && formula(b)) {
            result = primitive(FORMULA);
        }
        break;
    }

    case FORALL: case EXISTS: case SUM:
        if (!checkQuantifier(e, result)) {
            return false;
        }
        break;

    case ASSIGN: case ADD_ASSIGN: case SUB_ASSIGN: case DIV_ASSIGN: case MOD_ASSIGN: case MUL_ASSIGN:
    case BIT_AND_ASSIGN: case BIT_OR_ASSIGN: case BIT_XOR_ASSIGN: case SHIFT_LEFT_ASSIGN: case SHIFT_RIGHT_ASSIGN:
        if (!checkAssignment(e, result)) {
            return false;
        }
        break;

    case POST_INCREMENT: case PRE_INCREMENT: case POST_DECREMENT: case PRE_DECREMENT:
        // Both tests return at once with their own message, which keeps the generic type error
        // from being added to it.
        if (!denotesModifiableLocation(a)) {
            handleError(a, "$Left_hand_side_value_expected");
            return false;
        }
        if (!hasIntType(a)) {
            handleError(e, "$Integer_expected");
            return false;
        }
        result = primitive(INT);
        break;

    case ARRAY:
        if (!checkIndex(e, result)) {
            return false;
        }
        break;

    case INLINE_IF:
        if (!integral(a)) {
            handleError(e, "$First_argument_of_inline_if_must_be_an_integer");
            return false;
        }
        // Operand 0 is the condition, 1 and 2 are the branches. Once the branches match, the whole
        // expression takes the type of the first one.
        if (!inlineIfBranchesMatch(typeOf(b), typeOf(e[2]))) {
            handleError(e, "$Incompatible_arguments_to_inline_if");
            return false;
        }
        result = typeOf(b);
        break;

    case COMMA:
        // A void operand is allowed beside the assignable types, so that a call that returns
        // nothing can stand on either side of a comma.
        if (!isAssignableType(typeOf(a)) && !hasVoidType(a)) {
            handleError(a, "$Incompatible_type_for_comma_expression");
            return false;
        }
        if (!isAssignableType(typeOf(b)) && !hasVoidType(b)) {
            handleError(b, "$Incompatible_type_for_comma_expression");
            return false;
        }
        warnNoEffect(a, effects.first, effects.firstSecond);
        result = typeOf(b);
        break;

    case CALL:
        // The call keeps the return type its builder gave it.
        return checkCall(e);

    case SUPREMUM:
        if (!checkSupremum(e, result)) {
            return false;
        }
        break;

    default:
        if (isPathFormula(kind)) {
            // Only operand 0 is the formula; the others are typed as
            // operands and no more.
            if (formula(a)) {
                result = primitive(FORMULA);
            }
            break;
        }
        // Identifiers, constants, lists, fields, synchronisations and
        // deadlock keep the type their builder gave them.
        return true;
    }

    if (result == type_t()) {
        handleError(e, "$Type_error");
        return false;
    }
    // The parent's rules read this type through typeOf, so it has to be stored before the parent's
    // turn comes.
    e.setType(result);
    return true;
}

bool TypeChecker::checkQuantifier(expression_t& e, type_t& result)
{
    // The bound variable's declared type is checked as well. Range bounds in it lead through
    // checkRangeBound into a nested checkExpression with a stack of its own.
    symbol_t bound = e[0].getSymbol();
    if (!bound.empty()) {
        checkType(bound.getType());
    }
    const expression_t& body = e[1];
    switch (e.getKind()) {
    case FORALL:
        // A universal quantifier acts as a conjunction over its range, so these rows follow those
        // of LOGICAL_AND, without the formula row. When none matches, result stays null and
        // checkNode fails the node.
        if (integral(body)) {
            result = primitive(BOOL);
        } else if (invariant(body)) {
            result = primitive(INVARIANT);
        } else if (hasInvariantOrRateType(body)) {
            result = primitive(INVARIANT_WITH_RATE);
        } else if (guard(body)) {
            result = primitive(GUARD);
        } else if (constraint(body)) {
            result = primitive(CONSTRAINT);
        } else {
            handleError(body, "$Boolean_expected");
        }
        break;
    case EXISTS:
        if (integral(body)) {
            result = primitive(BOOL);
        } else if (constraint(body)) {
            result = primitive(CONSTRAINT);
        } else {
            handleError(body, "$Boolean_expected");
        }
        break;
    default:
        if (integral(body)) {
            result = primitive(INT);
        } else {
            handleError(body, "$Integer_expected");
        }
        break;
    }
    if (body.changesVariable()) {
        handleError(body, "$Expression_must_be_side-effect_free");
    }
    return true;
}

namespace {

// A clock's value in the byte code is its number, not its reading, so a
// clock (or an array of them) can only be set to an integer: copying one
// clock into another would set it to the other's number.
bool copiesClock(type_t target, const expression_t& value)
{
    // Peels nested arrays down to the element type. A clock or an array of clocks then passes only
    // with an integral value, so x = 0 is fine and x = y is not.
    while (target.is(ARRAY)) {
        target = target.getSub();
    }
    return target.is(CLOCK) && !integral(value);
}

}

bool TypeChecker::checkAssignment(expression_t& e, type_t& result)
{
    const expression_t& a = e[0];
    const expression_t& b = e[1];
    // An assignment has the type of its left side. It is set before the checks so that the early
    // return for += already carries it.
    result = typeOf(a);
    if (e.getKind() == ADD_ASSIGN) {
        // Typed whatever is found, so that cost updates keep their type.
        if ((!hasIntType(a) && !hasCostType(a)) || !integral(b)) {
            handleError(e, "$Increment_operator_can_only_be_used_for_integers_and_cost_variables");
        } else if (!denotesModifiableLocation(a)) {
            handleError(a, "$Left_hand_side_value_expected");
        }
        return true;
    }
    bool plain = e.getKind() == ASSIGN;
    // The conditional binds more loosely than ||, so this reads as one pair of tests for plain =
    // and another for the compound operators. Plain assignment asks for compatible types and no
    // clock copy; the others ask for two integers.
    if (plain ? !acceptsAssignment(typeOf(a), typeOf(b)) || copiesClock(typeOf(a), b) : !integral(a) || !integral(b)) {
        handleError(e, plain ? "$Incompatible_types" : "$Non-integer_types_must_use_regular_assignment_operator");
        return false;
    }
    if (!denotesModifiableLocation(a)) {
        handleError(a, "$Left_hand_side_value_expected");
        return false;
    }
    return true;
}

bool TypeChecker::checkIndex(expression_t& e, type_t& result)
{
    const expression_t& a = e[0];
    const expression_t& b = e[1];
    type_t array = typeOf(a);
    if (!array.is(ARRAY)) {
        handleError(a, "$Array_expected");
        return false;
    }
    // The element keeps the array's prefixes: an element of a constant
    // array is constant.
    result = array.getSub();
    type_t size = array.getArraySize();
    // is() looks through the range, so an array sized by an integer range takes any integral
    // index. Whether the value lies inside the range is not tested here.
    if (size.is(INT) && integral(b)) {
        return true;
    }
    // An array sized by a scalar set needs an index from that same set; being a scalar is not
    // enough, since elements of different sets are not interchangeable.
    if (size.is(SCALAR) && typeOf(b).is(SCALAR)) {
        if (isSameScalarSetType(size, typeOf(b))) {
            return true;
        }
        handleError(b, "$Incompatible_type");
        return false;
    }
    handleError(b, "$Incompatible_type");
    return true;
}

bool TypeChecker::checkCall(expression_t& e)
{
    if (e.getSize() == 0) {
        return true;
    }
    type_t function = typeOf(e[0]);
    // Child 0 of a function type is the return type and the parameters follow, hence the minus
    // one. The null test comes first because getChildCount() needs a non-null handle.
    uint32_t parameters = function != type_t() && function.getChildCount() > 0 ? function.getChildCount() - 1 : 0;
    uint32_t arguments = e.getSize() - 1;
    // A call with the wrong number of arguments has been reported by its
    // builder; only the pairs that exist are matched, and the call fails.
    bool ok = parameters == arguments;
    // Parameter i and argument i share an index, since e[0] is the function itself. For f(a, b) e
    // has size 3, so i runs over 1 and 2. The loop does not stop at a mismatch, so every existing
    // pair is matched.
    for (uint32_t i = 1; i <= parameters && i <= arguments; ++i) {
        if (!checkArgument(function.getChild(i), e[i])) {
            ok = false;
        }
    }
    return ok;
}

bool TypeChecker::checkSupremum(expression_t& e, type_t& result)
{
    const expression_t& list = e[0];
    if (list.empty() || list.getKind() != LIST) {
        return true;  // settles no type
    }
    for (uint32_t i = 0; i < list.getSize(); ++i) {
        const expression_t& x = list[i];
        // Integral entries must leave variables unchanged; other entries must be clocks. An empty
        // list passes and still gives a FORMULA.
        if (integral(x)) {
            if (x.changesVariable()) {
                handleError(x, "$Expression_must_be_side-effect_free");
                return false;
            }
        } else if (!hasClockType(x)) {
            handleError(x, "$Type_error");
            return false;
        }
    }
    result = primitive(FORMULA);
    return true;
}

// ---------------------------------------------------------------- declared types

void TypeChecker::checkType(const type_t& type, bool constOrMeta)
{
    // The flag constOrMeta tells whether the type stands where only const or meta data may. A null
    // type is accepted elsewhere, but is reported in such a place.
    if (type == type_t()) {
        if (constOrMeta) {
            handleError(type, "$This_type_cannot_be_declared_const_or_meta");
        }
        return;
    }
    // Descends to child 0 only if there is one, because getChild() requires an index below
    // getChildCount().
    auto child = [&](bool flag) {
        if (type.getChildCount() > 0) {
            checkType(type.getChild(0), flag);
        }
    };
    switch (type.getKind()) {
    case LABEL:
        child(constOrMeta);
        break;
    case CONSTANT: case META:
        // From here down the flag stays set through labels, prefixes and array elements. A const
        // clock is thus reported when the walk reaches CLOCK in the default case, while a bare
        // clock passes.
        child(true);
        break;
    case ARRAY: {
        type_t size = type.getArraySize();
        if (!size.is(RANGE)) {
            handleError(type, "$Invalid_array_size");
        } else {
            // The size is checked without the flag: const or meta applies to the elements, not to
            // the range that indexes them.
            checkType(size, false);
        }
        child(constOrMeta);
        break;
    }
    case RANGE: {
        // is() looks through the range node, so this tests the base type. The walk ends here, and
        // only the bounds are left to check.
        if (!type.is(INT) && !type.is(SCALAR)) {
            handleError(type, "$Range_over_this_type_not_allowed");
        }
        std::pair<expression_t, expression_t> bounds = type.getRange();
        checkRangeBound(bounds.first);
        checkRangeBound(bounds.second);
        break;
    }
    case STRUCT:
        for (uint32_t i = 0; i < type.getChildCount(); ++i) {
            // Fields are checked as if declared const or meta whatever the struct itself is, so a
            // clock field is reported even in a plain struct.
            checkType(type.getSub(i), true);
        }
        break;
    case REF: case URGENT: case COMMITTED: case BROADCAST:
        if (const char* message = misusedPrefix(type)) {
            handleError(type, message);
        }
        // The walk goes on after a misused prefix, so faults deeper in the same type are reported
        // too.
        child(constOrMeta);
        break;
    case INT: case BOOL:
        break;
    default:
        if (constOrMeta) {
            handleError(type, "$This_type_cannot_be_declared_const_or_meta");
        }
        break;
    }
}

void TypeChecker::checkRangeBound(const expression_t& bound)
{
    // The bound has to be typed first, because the test below reads its type. If typing fails, an
    // error has been reported already and the other tests are skipped.
    if (bound.empty() || !checkExpression(bound)) {
        return;
    }
    if (!hasIntType(bound)) {
        handleError(bound, "$Integer_expected");
    }
    // Independent of the integer test, so one bound can get both messages. In int[0, n] with an
    // ordinary integer variable n, the type is right and only this test can object.
    if (!isCompileTimeComputable(bound)) {
        handleError(bound, "$Must_be_computable_at_compile_time");
    }
}

} // namespace NARV
