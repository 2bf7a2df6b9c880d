// Clock constraints: guards, invariants and query formulas over clocks
// become clock-constraint expressions; integer parts stay byte code.
//
// A comparison over clocks reads E1 - E2 < E3 or E1 - E2 <= E3 once it is
// normalised: E1 and E2 clocks (absent: the reference clock), E3 an integer
// expression whose possible values must fit the raw bound encoding.
#include <boost/format.hpp>
#include <utility>

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "dbm/constraints.h"
#include "runtime/clock_expressions.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"

using NARV::expression_t;
using NARV::type_t;

namespace {

// Bounds of clock constraints beyond these do not fit the raw encoding.
const int32_t CLOCK_BOUND_LIMIT = dbm::LARGEST_BOUND_CONSTANT;

// The set yields the numbers in ascending order without duplicates, and the list keeps that order.
ClockList signedList(const std::set<uint32_t>& numbers)
{
    return ClockList(numbers.begin(), numbers.end());
}

} // namespace

// Conjunctions, disjunctions and negations nest to any depth through their
// operand 0, so they are compiled down that spine in a loop.  The code
// comes in this order: a conjunction's right operand before its left one
// (the terms keep the textual order), a disjunction's left operand before
// its right one.
base::Ref<Expression> Compiler::compileConstraint(const expression_t& formula, const base::Ref<Expression>& deadlock)
{
    // For (a && b) || c the spine holds the disjunction, then the conjunction, and the foot is a.
    // Code is emitted for b, then a, then c, while the finished expression still reads in the
    // textual order.
    NARV::Spine spine;
    const expression_t& foot = NARV::leftSpine(formula, [](const expression_t& e) {
        const int32_t kind = e.getKind();
        // An integral node ends the spine even if it is a conjunction, because
        // compileConstraintNode turns the whole of it into one piece of byte code.
        return !e.getType().isIntegral() &&
               (kind == NARV::LOGICAL_NOT || kind == NARV::LOGICAL_AND || kind == NARV::LOGICAL_OR);
    }, spine);
    std::vector<base::Ref<Expression>> rights(spine.size());
    // Runs from the outermost conjunction inwards: in a && b && c the operand c is compiled first,
    // then b. The second loop runs the other way and appends b before c.
    for (size_t i = 0; i < spine.size(); ++i) {
        if (spine[i]->getKind() == NARV::LOGICAL_AND) {
            rights[i] = compileConstraint((*spine[i])[1], deadlock);
        }
    }
    base::Ref<Expression> result = compileConstraintNode(foot, deadlock);
    for (size_t i = spine.size(); i-- > 0;) {
        switch (spine[i]->getKind()) {
        case NARV::LOGICAL_NOT:
            // Negation works on the expression already built for the operand and compiles nothing
            // anew.
            result = result->negate();
            break;
        case NARV::LOGICAL_AND:
            appendAnd(result, rights[i]);
            break;
        default:
            result = base::Ref<Expression>(new OrExpr(result, compileConstraint((*spine[i])[1], deadlock)));
            break;
        }
        rights[i].reset();
    }
    return result;
}

// Handles a formula that is not a connective over clocks: integer formulas become byte code,
// comparisons go to normaliseConstraint, and quantifiers and sums are unrolled, going back to
// compileConstraint for each value.
base::Ref<Expression> Compiler::compileConstraintNode(const expression_t& formula, const base::Ref<Expression>& deadlock)
{
    if (formula.getType().isIntegral()) {
        return compileExpression(formula);
    }
    const int32_t kind = formula.getKind();
    switch (kind) {
    case NARV::LESS:
    case NARV::LESS_EQUAL:
    case NARV::EQUAL:
    case NARV::NOT_EQUAL:
    case NARV::GREATER_EQUAL:
    case NARV::GREATER:
        return normaliseConstraint(formula);
    case NARV::FORALL:
    case NARV::EXISTS:
    case NARV::SUM: {
        NARV::symbol_t variable = formula[0].getSymbol();
        std::pair<expression_t, expression_t> range = variable.getType().getRange();
        const int64_t low = evaluate(range.first);
        const int64_t high = evaluate(range.second);
        if (high < low) {
            // Over an empty range a forall holds, while an exists fails and a sum is 0.
            return makeConstantExpression(kind == NARV::FORALL ? 1 : 0);
        }
        base::Ref<SumExpr> sum;
        base::Ref<Expression> result;
        if (kind == NARV::SUM) {
            sum.reset(new SumExpr());
            // Both references hold the same object: terms are added through sum, and result is
            // what is returned.
            result.reset(sum.get());
        }
        // The body is compiled anew for each value with the variable replaced by a constant, so
        // the code grows with the range. A forall over 0..2 becomes body(0) && body(1) && body(2);
        // an exists joins the same three by disjunction.
        for (int64_t v = low; v <= high; ++v) {
            base::Ref<Expression> next =
                compileConstraint(substituteConstant(formula[1], variable, static_cast<int32_t>(v)), deadlock);
            if (kind == NARV::SUM) {
                sum->addTerm(next);
            } else if (v == low) {
                result = next;
            } else if (kind == NARV::FORALL) {
                appendAnd(result, next);
            } else {
                result = base::Ref<Expression>(new OrExpr(result, next));
            }
        }
        return result;
    }
    case NARV::DEADLOCK:
        // The expression comes from the caller. Guards, invariants and the comparisons rewritten
        // below pass an empty reference here.
        return deadlock;
    default:
        throw Bug(boost::format("Operation %1% not supported.") % kind);
    }
}

// Reduces a comparison to one difference of two clocks against an integer bound. Inequality and
// equality are first split into two simpler comparisons and sent back through compileConstraint;
// rate equations leave no clock constraint at all but are recorded on the location.
base::Ref<Expression> Compiler::normaliseConstraint(const expression_t& comparison)
{
    const int32_t kind = comparison.getKind();
    const NARV::position_t& at = comparison.getPosition();
    const type_t type = comparison.getType();
    const expression_t& e0 = comparison[0];
    const expression_t& e1 = comparison[1];
    if (kind == NARV::NOT_EQUAL) {
        // x != 5 becomes x < 5 || x > 5. The new nodes take over the type of the comparison, which
        // is not integral, so compileConstraint treats them as clock formulas and not as byte
        // code.
        expression_t either = expression_t::createBinary(
            NARV::LOGICAL_OR, expression_t::createBinary(NARV::LESS, e0, e1, at, type),
            expression_t::createBinary(NARV::GREATER, e0, e1, at, type), at, type);
        return compileConstraint(either, base::Ref<Expression>());
    }
    // Equality becomes <= and >= joined by a conjunction. Rate equations must be kept out of this,
    // since they set a rate and compare no clock values.
    if (kind == NARV::EQUAL && !type.is(NARV::INVARIANT_WITH_RATE)) {
        expression_t both = expression_t::createBinary(
            NARV::LOGICAL_AND, expression_t::createBinary(NARV::LESS_EQUAL, e0, e1, at, type),
            expression_t::createBinary(NARV::GREATER_EQUAL, e0, e1, at, type), at, type);
        return compileConstraint(both, base::Ref<Expression>());
    }
    if (kind == NARV::EQUAL) {
        // A rate equation: the rate belongs to the location being compiled;
        // as a constraint it always holds.
        if (type.is(NARV::COST)) {
            // No rate is added here for cost; compileLocation sets the cost rate from the location
            // record.
            return makeConstantExpression(1);
        }
        // The derivative may stand on either side, so x' == 2 and 2 == x' are treated alike. Its
        // operand 0 is the clock.
        const bool leftIsRate = e0.getType().getKind() == NARV::RATE;
        const expression_t& derivative = leftIsRate ? e0 : e1;
        const expression_t& value = leftIsRate ? e1 : e0;
        base::Ref<Expression> rate = compileExpression(value);
        base::Ref<Expression> clock = compileExpression(derivative[0]);
        // compileLocation sets currentLocation just while it compiles, so a rate equation reached
        // from a guard ends here.
        if (currentLocation == nullptr) {
            throw Bug("Clock rate outside a location invariant");
        }
        currentLocation->addRate(clock, rate);
        return makeConstantExpression(1);
    }
    if (kind != NARV::LESS && kind != NARV::LESS_EQUAL && kind != NARV::GREATER_EQUAL && kind != NARV::GREATER) {
        throw Bug("Cannot normalise constraint of this kind");
    }

    expression_t first, second, bound;
    // The left side is split with negate set, which moves its integers over to the right. For x -
    // y + 3 < 5 the first call gives first = x, second = y and bound = -3, and the second call
    // makes the bound -3 + 5, so x - y < 2.
    splitClockDifference(first, second, bound, e0, true);
    splitClockDifference(first, second, bound, e1, false);
    if (kind == NARV::GREATER_EQUAL || kind == NARV::GREATER) {
        // Multiplying by -1 turns the comparison round: x > 5 becomes 0 - x < -5, with first left
        // empty. An empty bound stands for 0 and needs no negation.
        std::swap(first, second);
        if (!bound.empty()) {
            bound = expression_t::createUnary(NARV::NEGATE, bound);
        }
    }
    VariableSet reads;
    // The clock a side may denote, and the expression of its number.
    auto clockSide = [&](const expression_t& side, VariableSet& cells) {
        // A side without a clock is the reference clock, number 0; it adds nothing to the cells or
        // the reads.
        if (side.empty()) {
            return makeConstantExpression(0);
        }
        PossibleCellSet possible;
        analyser->collectPossibleIndex(side, possible);
        for (const PossibleCell& cell : possible) {
            addMappedValue(cells, cell);
        }
        analyser->collectReads(side, reads);
        // The clocks themselves count as read, besides the variables used to pick them, such as an
        // array index.
        reads.insert(cells.begin(), cells.end());
        return compileExpression(side);
    };
    VariableSet firstCells, secondCells;
    base::Ref<Expression> clockI = clockSide(first, firstCells);
    base::Ref<Expression> clockJ = clockSide(second, secondCells);
    base::Ref<Expression> limit;
    int32_t low = 0, high = 0;
    if (bound.empty()) {
        limit = makeConstantExpression(0);
    } else {
        limit = compileExpression(bound);
        NARV::range_t range = analyser->getRange(bound);
        // The whole range of possible values counts, not a current one, so a variable bound that
        // might pass the limit is refused. Both limits themselves are allowed.
        if (range.lower < -CLOCK_BOUND_LIMIT || range.upper > CLOCK_BOUND_LIMIT) {
            throw CompileError("$Out_of_range_clock_constraint", at.start, at.end);
        }
        low = range.lower;
        high = range.upper;
        analyser->collectReads(bound, reads);
    }
    // The swap above has already turned > into < and >= into <=, so just strictness is left to
    // record.
    const bool strict = kind == NARV::LESS || kind == NARV::GREATER;
    ClockTerm term(clockI, clockJ, limit, strict, signedList(system->clockNumbers(firstCells)),
                   signedList(system->clockNumbers(secondCells)), low, high, std::move(reads));
    return base::Ref<Expression>(new ClockExpr(std::move(term)));
}

// Creates the location in the process added last, compiles its invariant and cost rate, and gives
// it a variable in the layout. compileProcess must therefore have added the process first.
void Compiler::compileLocation(Symbol* node)
{
    const NARV::location_t& record = *static_cast<NARV::location_t*>(node->data);
    const int32_t p = static_cast<int32_t>(system->getProcessCount()) - 1;
    Process* process = system->getProcess(static_cast<uint32_t>(p));
    const type_t type = record.symbol.getType();
    Location* location =
        system->addLocation(p, record.number, record.symbol.getName(), type.is(NARV::COMMITTED), type.is(NARV::URGENT));
    // Must be set before the invariant is compiled, because normaliseConstraint adds clock rates
    // to this location. It is cleared again at the end.
    currentLocation = location;

    // A missing invariant is compiled as the constant 1, but its stored text stays empty.
    const expression_t invariant = record.invariant.empty() ? expression_t::createConstant(1) : record.invariant;
    base::Ref<Expression> compiled = compileConstraint(invariant, base::Ref<Expression>());
    location->setInvariant(compiled, record.invariant.empty() ? std::string() : record.invariant.toString(true));
    location->setCostRate(record.costRate.empty() ? makeConstantExpression(0) : compileExpression(record.costRate));
    system->addLocationVariable(p, location);
    // Read directly after the location's variable is added, while that variable is still the last
    // one.
    const uint32_t variable = system->getVariableCount() - 1;
    process->setLocation(record.number, location);

    if (compileOnly) {
        // The invariant once more, as the test the dump shows.
        int32_t address = program->getAddress();
        compileUpdate(invariant);
        locationsDump += std::to_string(variable) + ":" + std::to_string(p) + ":" + std::to_string(address) + "\n";
    }
    currentLocation = nullptr;
}
