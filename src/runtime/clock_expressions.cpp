#include "runtime/clock_expressions.h"

#include <cmath>
#include <typeinfo>

#include "base/exceptions.h"
#include "runtime/arithmetic.h"
#include "runtime/concrete_state.h"
#include "runtime/public_state.h"
#include "dbm/scratch.h"
#include "runtime/symbolic_state.h"

namespace {

bool isPlainConstant(const Expression* e)
{
    return typeid(*e) == typeid(Constant);
}

void addAll(VariableSet& to, const VariableSet& from)
{
    to.insert(from.begin(), from.end());
}

// The raw bound of a real value as an int32: 2 * ceil(v) + 1, saturated
// where it does not fit (clock values may come from outside).
int32_t rawCeiling(double v)
{
    const double raw = 2.0 * std::ceil(v) + 1.0;
    if (!(raw >= double(INT32_MIN))) {
        return INT32_MIN;
    }
    if (!(raw <= double(INT32_MAX))) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(raw);
}

} // namespace

// --- ClockTerm -------------------------------------------------------------------

ClockTerm::ClockTerm(const base::Ref<Expression>& clockI, const base::Ref<Expression>& clockJ,
                     const base::Ref<Expression>& bound, bool strict,
                     const std::set<int32_t>& clocksI, const std::set<int32_t>& clocksJ,
                     int32_t boundLow, int32_t boundHigh, const VariableSet& reads)
    : clockI(clockI), clockJ(clockJ), bound(bound), strict(strict), clocksI(clocksI),
      clocksJ(clocksJ), boundLow(boundLow), boundHigh(boundHigh), reads(reads)
{
}

ClockTerm ClockTerm::negate() const
{
    base::Ref<Expression> minusOne(new Constant(-1));
    base::Ref<Expression> negated(new Product(minusOne, bound));
    return ClockTerm(clockJ, clockI, negated, !strict, clocksJ, clocksI, arith::negate(boundHigh),
                     arith::negate(boundLow), reads);
}

// --- ClockExpr -------------------------------------------------------------------

ClockExpr::ClockExpr(const ClockTerm& term) : terms(1, term), evaluator(PREPARE_CONSTRAINTS)
{
    clockFree = false;
    convex = true;
    reads = term.reads;
}

ClockExpr::ClockExpr(const ClockExpr& other)
    : Expression(other), terms(other.terms), evaluator(PREPARE_CONSTRAINTS)
{
}

void ClockExpr::append(const ClockExpr& other)
{
    cache.reset();
    evaluator = PREPARE_CONSTRAINTS;
    terms.insert(terms.end(), other.terms.begin(), other.terms.end());
    addAll(reads, other.reads);
}

void ClockExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitClockExpr(*this);
}

base::Ref<Expression> ClockExpr::negate()
{
    base::Ref<Expression> result(new ClockExpr(terms[0].negate()));
    for (size_t k = 1; k < terms.size(); ++k) {
        base::Ref<Expression> next(new ClockExpr(terms[k].negate()));
        result = base::Ref<Expression>(new OrExpr(result, next));
    }
    return result;
}

int32_t ClockExpr::evaluate(PublicState* state)
{
    switch (evaluator) {
    case APPLY_CACHE:
        return applyCache(state);
    case EVALUATE_TERMS:
        return evaluateTerms(state);
    case PREPARE_CONSTRAINTS:
        break;
    }
    return prepareConstraints(state);
}

int32_t ClockExpr::prepareConstraints(PublicState* state)
{
    for (const ClockTerm& t : terms) {
        if (!isPlainConstant(t.clockI.get()) || !isPlainConstant(t.clockJ.get()) ||
            !isPlainConstant(t.bound.get())) {
            evaluator = EVALUATE_TERMS;
            return evaluateTerms(state);
        }
    }
    std::unique_ptr<dbm::ClockConstraint[]> built(new dbm::ClockConstraint[terms.size()]);
    for (size_t k = 0; k < terms.size(); ++k) {
        const ClockTerm& t = terms[k];
        built[k] = dbm::ClockConstraint{t.clockI->evaluate(nullptr), t.clockJ->evaluate(nullptr),
                                        t.rawBound(t.bound->evaluate(nullptr))};
    }
    cache = std::move(built);
    evaluator = APPLY_CACHE;
    return applyCache(state);
}

int32_t ClockExpr::applyCache(PublicState* state)
{
    return state->constrain(cache.get(), static_cast<uint32_t>(terms.size())) ? 1 : 0;
}

int32_t ClockExpr::evaluateTerms(PublicState* state)
{
    // Quantified constraints can make many terms: the stack holds a few.
    dbm::Scratch<dbm::ClockConstraint, 16> constraints(terms.size());
    for (size_t k = 0; k < terms.size(); ++k) {
        const ClockTerm& t = terms[k];
        const int32_t i = t.clockI->evaluate(state);
        const int32_t j = t.clockJ->evaluate(state);
        const int32_t c = t.bound->evaluate(state);
        constraints[k] = dbm::ClockConstraint{i, j, t.rawBound(c)};
    }
    return state->constrain(constraints.get(), static_cast<uint32_t>(terms.size())) ? 1 : 0;
}

// --- OrExpr, AndExpr -------------------------------------------------------------

BinaryExpression::BinaryExpression(const base::Ref<Expression>& left,
                                   const base::Ref<Expression>& right)
    : left(left), right(right)
{
    clockFree = left->isClockFree() && right->isClockFree();
    reads = left->getReads();
    addAll(reads, right->getReads());
}

void BinaryExpression::acceptOperands(ExpressionVisitor& visitor)
{
    left->accept(visitor);
    right->accept(visitor);
}

OrExpr::OrExpr(const base::Ref<Expression>& left, const base::Ref<Expression>& right)
    : BinaryExpression(left, right)
{
    convex = left->isClockFree() && right->isConvex();
}

void OrExpr::accept(ExpressionVisitor& visitor)
{
    acceptOperands(visitor);
    visitor.visitOrExpr(*this);
}

base::Ref<Expression> OrExpr::negate()
{
    base::Ref<Expression> r = right->negate();
    base::Ref<Expression> l = left->negate();
    return makeAnd(l, r);
}

int32_t OrExpr::evaluate(PublicState* state)
{
    // A clock-free side is a plain test: taking it first leaves the zone
    // alone whenever it holds.
    if (left->isClockFree()) {
        return (left->evaluate(state) != 0 || right->evaluate(state) != 0) ? 1 : 0;
    }
    if (right->isClockFree()) {
        return (right->evaluate(state) != 0 || left->evaluate(state) != 0) ? 1 : 0;
    }
    SymbolicState* symbolic = state->asSymbolicState();
    if (symbolic == nullptr) {
        return (left->evaluate(state) != 0 || right->evaluate(state) != 0) ? 1 : 0;
    }
    // zone := (Z0 and left) or (Z0 and right); the handles share records.
    const dbm::fed_t initial = symbolic->zone;
    if (left->evaluate(state) == 0) {
        symbolic->zone = initial;
        return right->evaluate(state) != 0 ? 1 : 0;
    }
    const dbm::fed_t leftPart = symbolic->zone;
    symbolic->zone = initial;
    if (right->evaluate(state) != 0) {
        symbolic->zone.unionWith(leftPart);
    } else {
        symbolic->zone = leftPart;
    }
    return 1;
}

AndExpr::AndExpr(const base::Ref<Expression>& left, const base::Ref<Expression>& right)
    : BinaryExpression(left, right)
{
    convex = left->isConvex() && right->isConvex();
}

void AndExpr::accept(ExpressionVisitor& visitor)
{
    acceptOperands(visitor);
    visitor.visitAndExpr(*this);
}

base::Ref<Expression> AndExpr::negate()
{
    base::Ref<Expression> l = left->negate();
    base::Ref<Expression> r = right->negate();
    return base::Ref<Expression>(new OrExpr(l, r));
}

int32_t AndExpr::evaluate(PublicState* state)
{
    return (left->evaluate(state) != 0 && right->evaluate(state) != 0) ? 1 : 0;
}

// --- SumExpr ---------------------------------------------------------------------

SumExpr::SumExpr() {}

void SumExpr::addTerm(const base::Ref<Expression>& term)
{
    convex = clockFree && term->isConvex();
    clockFree = clockFree && term->isClockFree();
    addAll(reads, term->getReads());
    addAll(writes, term->getWrites());
    terms.push_back(term);
}

void SumExpr::accept(ExpressionVisitor& visitor)
{
    for (size_t k = terms.size(); k-- > 0;) {
        terms[k]->accept(visitor);
    }
    visitor.visitSumExpr(*this);
}

base::Ref<Expression> SumExpr::negate()
{
    throw Bug("SumExpr cannot be negated.");
}

int32_t SumExpr::evaluate(PublicState* state)
{
    int32_t sum = 0;
    for (size_t k = terms.size(); k-- > 0;) {
        sum = arith::add(sum, terms[k]->evaluate(state));
    }
    return sum;
}

// --- ClockSupExpr ----------------------------------------------------------------

ClockSupExpr::ClockSupExpr(const base::Ref<Expression>& clock, const std::set<int32_t>& clocks)
    : clock(clock), clocks(clocks)
{
    clockFree = false;
    convex = true;
    reads = clock->getReads();
}

void ClockSupExpr::accept(ExpressionVisitor& visitor)
{
    visitor.visitClockSupExpr(*this);
}

base::Ref<Expression> ClockSupExpr::negate()
{
    throw Bug("ClockSupExpr cannot be negated.");
}

int32_t ClockSupExpr::evaluate(PublicState* state)
{
    const int32_t c = clock->evaluate(state);
    if (SymbolicState* symbolic = state->asSymbolicState()) {
        return symbolic->zone.getUpperBound(static_cast<uint32_t>(c));
    }
    if (ConcreteState* concrete = state->asConcreteState()) {
        return rawCeiling(concrete->getClockValues()[c]);
    }
    throw Bug("ClockIndexExp cannot be evaluated");
}

// --- makeAnd ---------------------------------------------------------------------

base::Ref<Expression> makeAnd(const base::Ref<Expression>& left,
                              const base::Ref<Expression>& right)
{
    const Expression* l = left.get();
    const Expression* r = right.get();
    if (typeid(*l) == typeid(ClockExpr) && typeid(*r) == typeid(ClockExpr)) {
        ClockExpr* merged = new ClockExpr(static_cast<const ClockExpr&>(*l));
        base::Ref<Expression> result(merged);
        merged->append(static_cast<const ClockExpr&>(*r));
        return result;
    }
    return base::Ref<Expression>(new AndExpr(left, right));
}

void appendAnd(base::Ref<Expression>& left, const base::Ref<Expression>& right)
{
    Expression* l = left.get();
    const Expression* r = right.get();
    if (l->getRefCount() == 1 && typeid(*l) == typeid(ClockExpr) && typeid(*r) == typeid(ClockExpr)) {
        static_cast<ClockExpr*>(l)->append(static_cast<const ClockExpr&>(*r));
        return;
    }
    left = makeAnd(left, right);
}
