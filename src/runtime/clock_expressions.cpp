/*
 * Evaluates conditions on clocks by applying them to the state passed in, so a test also narrows
 * the state's zone and the order of operands matters. A ClockExpr hands all its terms to the state
 * in one call, and the conjunction and disjunction nodes combine such results, the disjunction
 * saving and restoring the zone around its operands. Chains of equal nodes lean to the left and
 * are walked in loops through collectChain, so long ones do not deepen the recursion.
 */
#include "runtime/clock_expressions.h"

#include <cmath>
#include <optional>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/exceptions.h"
#include "runtime/arithmetic.h"
#include "runtime/concrete_state.h"
#include "runtime/public_state.h"
#include "dbm/scratch.h"
#include "runtime/symbolic_state.h"

namespace {

bool isPlainConstant(const Expression* e)
{
    // typeid compares the exact dynamic type, so an object of a class derived from Constant does
    // not count as one.
    return typeid(*e) == typeid(Constant);
}

template <typename T>
bool isExactly(const Expression* e)
{
    return typeid(*e) == typeid(T);
}

void addAll(VariableSet& to, const VariableSet& from)
{
    to.insert(from.begin(), from.end());
}

// The raw bound of a real value as an int32: 2 * ceil(v) + 1, saturated
// where it does not fit (clock values may come from outside).
int32_t rawCeiling(double v)
{
    // For example, 2.3 gives 2 * 3 + 1 = 7.
    const double raw = 2.0 * std::ceil(v) + 1.0;
    // Written as a negated comparison so that NaN, for which every comparison is false, ends here
    // and never reaches the cast.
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
                     const base::Ref<Expression>& bound, bool strict, ClockList clocksI,
                     ClockList clocksJ, int32_t boundLow, int32_t boundHigh, VariableSet reads)
    : clockI(clockI), clockJ(clockJ), bound(bound), strict(strict), clocksI(std::move(clocksI)),
      clocksJ(std::move(clocksJ)), boundLow(boundLow), boundHigh(boundHigh), reads(std::move(reads))
{
}

ClockTerm ClockTerm::negate() const
{
    // The complement of i - j <= c is j - i < -c: the clocks swap, strictness flips and the bound
    // changes sign. The range of the bound turns round too, so 2..5 becomes -5..-2.
    base::Ref<Expression> minusOne(new Constant(-1));
    base::Ref<Expression> negated(new Product(minusOne, bound));
    return ClockTerm(clockJ, clockI, negated, !strict, clocksJ, clocksI, arith::negate(boundHigh),
                     arith::negate(boundLow), reads);
}

// --- ClockExpr -------------------------------------------------------------------

ClockExpr::ClockExpr(ClockTerm term) : evaluator(PREPARE_CONSTRAINTS)
{
    clockFree = false;
    convex = true;
    reads = term.reads;
    terms.push_back(std::move(term));
}

ClockExpr::ClockExpr(const ClockExpr& other)
    : Expression(other), terms(other.terms), evaluator(PREPARE_CONSTRAINTS)
{
}

void ClockExpr::append(const ClockExpr& other)
{
    // Prepared constraints cover only the old terms. Cache and mode are reset together, because
    // prepareConstraints appends to the cache and expects it empty. The other expression must not
    // be this one, since a vector cannot insert its own range.
    cache.clear();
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
    // De Morgan: the conjunction becomes a disjunction of negated terms, in the same order.
    // terms[0] exists because an expression starts with one term and append only adds.
    base::Ref<Expression> result(new ClockExpr(terms[0].negate()));
    for (size_t k = 1; k < terms.size(); ++k) {
        base::Ref<Expression> next(new ClockExpr(terms[k].negate()));
        result = base::Ref<Expression>(new OrExpr(result, next));
    }
    return result;
}

int32_t ClockExpr::evaluate(PublicState* state)
{
    // The first evaluation after construction or append picks the mode, and later ones go straight
    // to the chosen path.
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
    // All terms are checked before any is cached, so a mixed expression leaves the cache empty.
    // One operand that is no plain constant sends the whole expression to evaluateTerms from now
    // on.
    for (const ClockTerm& t : terms) {
        if (!isPlainConstant(t.clockI.get()) || !isPlainConstant(t.clockJ.get()) ||
            !isPlainConstant(t.bound.get())) {
            evaluator = EVALUATE_TERMS;
            return evaluateTerms(state);
        }
    }
    for (const ClockTerm& t : terms) {
        cache.push_back(dbm::ClockConstraint{t.clockI->evaluate(nullptr), t.clockJ->evaluate(nullptr),
                                             t.rawBound(t.bound->evaluate(nullptr))});
    }
    evaluator = APPLY_CACHE;
    return applyCache(state);
}

int32_t ClockExpr::applyCache(PublicState* state)
{
    return state->constrain(cache.begin(), static_cast<uint32_t>(cache.size())) ? 1 : 0;
}

int32_t ClockExpr::evaluateTerms(PublicState* state)
{
    // Quantified constraints can make many terms: the stack holds a few.
    dbm::Scratch<dbm::ClockConstraint, 16> constraints(terms.size());
    // Every operand is evaluated before constrain runs, so no term sees a state already narrowed
    // by another.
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
                                   const base::Ref<Expression>& right, bool chained)
    : left(left), right(right), chainLength(1)
{
    clockFree = left->isClockFree() && right->isClockFree();
    reads = left->getReads();
    addAll(reads, right->getReads());
    // The caller passes chained only when left has exactly the type of this node; the casts along
    // the chain rest on that. For ((a or b) or c) or d the lengths are 1, 2 and 3 from the inside
    // out.
    if (chained) {
        chainLength = static_cast<const BinaryExpression*>(left.get())->chainLength + 1;
    }
}

void BinaryExpression::destroy()
{
    // The left operand is taken over before its holder goes, so that each
    // node of a chain is deleted at this level.
    BinaryExpression* node = this;
    for (;;) {
        base::Ref<Expression> next(std::move(node->left));
        delete node;
        auto* binary = dynamic_cast<BinaryExpression*>(next.get());
        if (binary == nullptr || binary->getRefCount() != 1) {
            return;  // next drops its count as it goes
        }
        // Lifts the count from 1 to 2, so that next.reset brings it back to 1 instead of
        // destroying the node. The next round then deletes it, after taking over its left operand.
        binary->incRef();
        next.reset();
        node = binary;  // held by nothing else now
    }
}

Expression* BinaryExpression::collectChain(BinaryExpression** nodes)
{
    // Fills nodes from the top down and needs room for chainLength entries. For (a or b) or c,
    // nodes[0] has c on its right, nodes[1] has b, and the foot returned is a.
    BinaryExpression* node = this;
    for (uint32_t k = 0;; ++k) {
        nodes[k] = node;
        if (k + 1 == chainLength) {
            return node->left.get();
        }
        node = static_cast<BinaryExpression*>(node->left.get());
    }
}

template <typename Visit>
void BinaryExpression::acceptChain(ExpressionVisitor& visitor, Visit visit)
{
    dbm::Scratch<BinaryExpression*, 8> nodes(chainLength);
    // Gives the same order as a recursive walk, operands before their node: for (a or b) or c it
    // is a, b, the inner node, c, the outer node.
    collectChain(nodes.get())->accept(visitor);
    for (uint32_t k = chainLength; k-- > 0;) {
        nodes[k]->right->accept(visitor);
        visit(*nodes[k]);
    }
}

OrExpr::OrExpr(const base::Ref<Expression>& left, const base::Ref<Expression>& right)
    : BinaryExpression(left, right, isExactly<OrExpr>(left.get()))
{
    // A union of two zones need not be convex. With a clock-free left side there is no union:
    // either the zone stays as it is or right alone narrows it.
    convex = left->isClockFree() && right->isConvex();
}

void OrExpr::accept(ExpressionVisitor& visitor)
{
    acceptChain(visitor, [&visitor](BinaryExpression& node) { visitor.visitOrExpr(static_cast<OrExpr&>(node)); });
}

base::Ref<Expression> OrExpr::negate()
{
    // The negated right operands come first, from the top of the chain down;
    // the conjunction keeps the order of the disjuncts.
    dbm::Scratch<BinaryExpression*, 8> nodes(chainLength);
    Expression* foot = collectChain(nodes.get());
    std::vector<base::Ref<Expression>> rights(chainLength);
    for (uint32_t k = 0; k < chainLength; ++k) {
        rights[k] = nodes[k]->getRight()->negate();
    }
    base::Ref<Expression> result = foot->negate();
    // appendAnd extends the result in place where it can: three disjuncts of one clock term each
    // end as a single ClockExpr with three terms.
    for (uint32_t k = chainLength; k-- > 0;) {
        appendAnd(result, rights[k]);
    }
    return result;
}

// How one node of a disjunction evaluates, in the order its operands run.
struct OrExpr::Step {
    enum Mode { LEFT_FIRST, RIGHT_FIRST, ZONES };
    OrExpr* node;
    Mode mode;
    // The zone before the left operand, for ZONES only: the other modes
    // take no record of the zone pool.
    std::optional<dbm::fed_t> initial;
};

bool OrExpr::beginEvaluation(PublicState* state, Step& step, int32_t& value)
{
    // A clock-free side is a plain test: taking it first leaves the zone
    // alone whenever it holds.
    step.node = this;
    // Answering true means that the left operand must still be evaluated and endEvaluation called
    // with its value; false means that value is already final.
    if (left->isClockFree()) {
        step.mode = Step::LEFT_FIRST;
        return true;
    }
    if (right->isClockFree()) {
        step.mode = Step::RIGHT_FIRST;
        if (right->evaluate(state) != 0) {
            value = 1;
            return false;
        }
        return true;
    }
    SymbolicState* symbolic = state->asSymbolicState();
    if (symbolic == nullptr) {
        step.mode = Step::LEFT_FIRST;
        return true;
    }
    // zone := (Z0 and left) or (Z0 and right); the handles share records.
    step.mode = Step::ZONES;
    step.initial.emplace(symbolic->zone);
    return true;
}

int32_t OrExpr::endEvaluation(PublicState* state, Step& step, int32_t leftValue)
{
    switch (step.mode) {
    case Step::LEFT_FIRST:
        // The right operand runs only if the left one gave 0.
        return (leftValue != 0 || right->evaluate(state) != 0) ? 1 : 0;
    case Step::RIGHT_FIRST:
        // The right operand already gave 0 in beginEvaluation, so the left value decides.
        return leftValue != 0 ? 1 : 0;
    case Step::ZONES:
        break;
    }
    SymbolicState* symbolic = state->asSymbolicState();
    if (leftValue == 0) {
        // The failed left operand may have narrowed the zone, so the right one starts again from
        // the saved one.
        symbolic->zone = *step.initial;
        return right->evaluate(state) != 0 ? 1 : 0;
    }
    // From a zone with x in 0..10, left x <= 3 and right x >= 7 leave the union of 0..3 and 7..10.
    // Each side has to start from the saved zone, or the second would be applied to the first
    // one's result.
    const dbm::fed_t leftPart = symbolic->zone;
    symbolic->zone = *step.initial;
    if (right->evaluate(state) != 0) {
        symbolic->zone.unionWith(leftPart);
    } else {
        symbolic->zone = leftPart;
    }
    return 1;
}

int32_t OrExpr::evaluate(PublicState* state)
{
    // Down the chain while each node needs its left operand, then back up.
    // Disjunctions of every pair of a few processes stay on the stack.
    Step few[32];
    std::unique_ptr<Step[]> many(chainLength > 32 ? new Step[chainLength] : nullptr);
    Step* steps = many ? many.get() : few;
    uint32_t depth = 0;
    Expression* node = this;
    int32_t value = 0;
    for (;;) {
        if (depth == chainLength) {
            value = node->evaluate(state);
            break;
        }
        Step& step = steps[depth];
        if (!static_cast<OrExpr*>(node)->beginEvaluation(state, step, value)) {
            // This node is settled and not counted in depth, so the way back starts at its parent,
            // which takes value as the result of its left operand.
            break;
        }
        ++depth;
        node = static_cast<OrExpr*>(node)->left.get();
    }
    while (depth-- > 0) {
        value = steps[depth].node->endEvaluation(state, steps[depth], value);
        // Lets go of the saved zone once its node is done, not only when the whole chain is.
        steps[depth].initial.reset();
    }
    return value;
}

AndExpr::AndExpr(const base::Ref<Expression>& left, const base::Ref<Expression>& right)
    : BinaryExpression(left, right, isExactly<AndExpr>(left.get()))
{
    convex = left->isConvex() && right->isConvex();
}

void AndExpr::accept(ExpressionVisitor& visitor)
{
    acceptChain(visitor, [&visitor](BinaryExpression& node) { visitor.visitAndExpr(static_cast<AndExpr&>(node)); });
}

base::Ref<Expression> AndExpr::negate()
{
    dbm::Scratch<BinaryExpression*, 8> nodes(chainLength);
    base::Ref<Expression> result = collectChain(nodes.get())->negate();
    // Builds the disjunction from the foot upwards: (a and b) and c becomes (not a or not b) or
    // not c, again a chain leaning to the left.
    for (uint32_t k = chainLength; k-- > 0;) {
        base::Ref<Expression> r = nodes[k]->getRight()->negate();
        result = base::Ref<Expression>(new OrExpr(result, r));
    }
    return result;
}

int32_t AndExpr::evaluate(PublicState* state)
{
    dbm::Scratch<BinaryExpression*, 8> nodes(chainLength);
    // Operands run from left to right, each on the zone its predecessors narrowed, and the first 0
    // ends the walk. The zone is not restored then; a caller that still needs it saves it, as
    // OrExpr does.
    if (collectChain(nodes.get())->evaluate(state) == 0) {
        return 0;
    }
    for (uint32_t k = chainLength; k-- > 0;) {
        if (nodes[k]->getRight()->evaluate(state) == 0) {
            return 0;
        }
    }
    return 1;
}

// --- SumExpr ---------------------------------------------------------------------

SumExpr::SumExpr() {}

void SumExpr::addTerm(const base::Ref<Expression>& term)
{
    // Has to read clockFree before the next line updates it: the sum stays convex only while all
    // terms before the newest are clock-free. A second term with clocks makes it false.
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
    // Runs from the last term added to the first, as accept does. The sum wraps: INT32_MAX plus 1
    // gives INT32_MIN.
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
    // Both kinds of state answer in the raw encoding of bounds, not as a plain clock value: a
    // concrete clock at 2.3 yields 7.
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
        // Held by a reference before append runs, so the copy is released if append throws.
        // Merging into a copy leaves both operands unchanged for their other holders.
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
    // A count of 1 means that left is the only holder, so nobody else sees the change in place.
    // Adding terms one by one this way avoids copying the earlier ones each time; a shared left is
    // replaced through makeAnd instead.
    if (l->getRefCount() == 1 && typeid(*l) == typeid(ClockExpr) && typeid(*r) == typeid(ClockExpr)) {
        static_cast<ClockExpr*>(l)->append(static_cast<const ClockExpr&>(*r));
        return;
    }
    left = makeAnd(left, right);
}
