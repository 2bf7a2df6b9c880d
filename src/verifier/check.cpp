// The check driver: one job from compilation of its formula to its status.
#include "verifier/model_checker.h"

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/expression_analyser.h"
#include "dbm/constraints.h"
#include "model/system.h"
#include "runtime/clock_expressions.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "stores/passed_list.h"
#include "verifier/cost_functions.h"
#include "verifier/deadlock.h"
#include "verifier/job.h"
#include "verifier/leads_to_checker.h"
#include "verifier/liveness_checker.h"
#include "verifier/property_builder.h"
#include "verifier/robust_checker.h"
#include "verifier/sinks.h"
#include "verifier/trace_store.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace keys = pipeline::keys;
namespace names = pipeline::names;

namespace {

// The least time a lower bound of "#tau" that may have saturated stands
// for: the largest clock constant.
const int32_t LARGEST_TRACE_TIME = dbm::LARGEST_BOUND_CONSTANT;

// Kinds whose found state is a counterexample.
bool counterexampleKind(PropertyKind kind)
{
    return kind == KIND_SAFETY || kind == KIND_INEVITABLY || kind == KIND_LEADS_TO ||
           kind == KIND_ROBUST_SAFETY;
}

// Kinds searched by the reachability head, the only search that looks for
// the fastest trace.
bool reachabilityKind(PropertyKind kind)
{
    return kind == KIND_SAFETY || kind == KIND_REACHABILITY || kind == KIND_SUPREMUM;
}

// A trace named by process numbers and edge positions: it outlives the
// compilation its transitions belong to, which are freed when the verifier
// compiles the model again.
typedef std::vector<std::vector<std::pair<int32_t, int32_t>>> EdgePath;

EdgePath edgePositions(Trace& trace)
{
    EdgePath path;
    for (trace.rewind(); !trace.atEnd(); trace.next()) {
        path.emplace_back();
        for (Transition t = trace.current(); *t != nullptr; ++t) {
            path.back().emplace_back((*t)->process->number, (*t)->position);
        }
    }
    return path;
}

// The trace of the same edges in the system, a compilation of the model
// the path was taken from.
base::Ref<Trace> rebuildTrace(const System& system, const EdgePath& path)
{
    base::Ref<MTSTrace> trace(new MTSTrace());
    std::vector<Edge*> edges;
    for (auto step = path.rbegin(); step != path.rend(); ++step) {
        edges.clear();
        for (const std::pair<int32_t, int32_t>& e : *step) {
            const Process* process = system.getProcess(uint32_t(e.first));
            edges.push_back(process->getEdges()[size_t(e.second)].get());
        }
        edges.push_back(nullptr);
        trace->prepend(internTransition(edges.data()));
    }
    return base::Ref<Trace>(trace.get());
}

} // namespace

void ModelChecker::check(AbstractJob* checked)
{
    // A query refused before its search must not answer with the text of
    // the check before it (a supremum's result).
    message.clear();
    try {
        if (!compiler) {
            // A failed preparation left the verifier unprepared; the job of
            // the last check may be gone.
            job = nullptr;
            prepare(ExtrapolationInfo(), true);
        }
        prepareProperty(checked);
    } catch (...) {
        failOnFormulaError(checked);
        return;
    }
    ExtrapolationInfo info;
    for (auto& entry : checked->expressions) {
        entry.second->accept(info);
    }
    checkWithInfo(info, checked);
}

void ModelChecker::checkWithInfo(const ExtrapolationInfo& info, AbstractJob* checked)
{
    job = checked;
    job->setStatus(STATUS_RUNNING);
    bool deadlock = containsDeadlock(job->formula);
    if (deadlock) {
        preparedKind = KIND_NONE;
    }
    const PropertyKind kind = job->kind;
    // Lower and upper bounds serve the searches for a state, not the
    // deadlock atom, which needs the zones as they are.
    const bool lowerUpper = job->isReachability() && !deadlock;
    // The orders by cost need the cost of the fastest criterion to search
    // at all.
    bool fastest = options.traceCriterion == CRITERION_FASTEST &&
                   options.searchOrder != ORDER_PRIORITY &&
                   options.searchOrder != ORDER_COST_DEPTH_FIRST;
    // The robust search is depth first under every order and weighs no
    // cost, and its cycle analysis narrows the zones of a cycle until they
    // are stable: "#tau", which grows on every round and is never
    // extrapolated, would keep them shrinking for ever.
    const bool robust = kind == KIND_ROBUST_SAFETY || kind == KIND_ROBUST_REACHABILITY;

    try {
        verdictSearch = fastest || (robust && options.traceCriterion == CRITERION_FASTEST);
        bool traced = search(info, lowerUpper, deadlock);
        verdictSearch = false;
        if (fastest && traced && reachabilityKind(kind)) {
            searchFastestTrace(info, lowerUpper, deadlock);
        } else if (fastest && !traced) {
            prepareFor(info, lowerUpper, deadlock);
        }
    } catch (...) {
        verdictSearch = false;
        // The stores may hold a half-explored state space.
        preparedKind = KIND_NONE;
        // The search for the fastest trace runs after the verdict search
        // wrote a supremum's text; the failure is the answer's message.
        message.clear();
        failOnFormulaError(job);
    }
}

void ModelChecker::prepareFor(const ExtrapolationInfo& info, bool lowerUpper, bool deadlock)
{
    prepare(ExtrapolationInfo(info), lowerUpper);
    if (deadlock) {
        preparedKind = KIND_NONE;
    }
}

bool ModelChecker::search(const ExtrapolationInfo& info, bool lowerUpper, bool deadlock)
{
    supBounds.reset();
    const PropertyKind kind = job->kind;

    prepareFor(info, lowerUpper, deadlock);
    prepareProperty(job);
    // After the formula: its compilation drops what earlier queries
    // compiled.
    if (job->ssqlJob) {
        job->ssqlJob->compile(*compiler);
    }

    const bool under = options.representation == REPRESENTATION_BIT_STATE;
    const bool inexactExtrapolation = extrapolationMode().inexact;
    const bool inexact = options.representation == REPRESENTATION_CONVEX_HULL || inexactExtrapolation;
    if (under && inexactExtrapolation) {
        job->error(
            "$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_non-zero_assignments_to_clocks");
        return false;
    }

    CheckResult r = runChecker();

    const bool traced = r.goal != -1 && !inexact && traceStore;
    if (traced) {
        storeTraces(r.goal, r.loop);
    }
    // A supremum over part of the states (bit-state hashing) may lie
    // below the true one.
    bool approximate = inexact || system->stopWatchUsed || (kind == KIND_SUPREMUM && under);
    // The past of a zone with a clock held still is widened to a zone, so
    // the deadlock atom may miss states that are deadlocked: what it did
    // not find is then uncertain too.
    const bool missesDeadlocks = deadlock && system->stopWatchUsed;
    if (kind == KIND_SUPREMUM) {
        message = supremumText(job);
    }
    if (job->ssqlJob) {
        job->ssqlJob->evaluate(*compiler);
    }
    job->setStatus(
        verdict(r.found, approximate, under || missesDeadlocks, counterexampleKind(kind)));
    return traced;
}

void ModelChecker::searchFastestTrace(const ExtrapolationInfo& info, bool lowerUpper,
                                      bool deadlock)
{
    const EdgePath found = edgePositions(*job->trace);
    job->trace.reset();
    job->loopTrace.reset();
    prepareFor(info, lowerUpper, deadlock);
    prepareProperty(job);
    if (job->ssqlJob) {
        // The query stage steps it; its results stay those of the verdict
        // search.  After the formula, whose compilation drops query code.
        job->ssqlJob->compile(*compiler);
    }

    const bool supremum = job->kind == KIND_SUPREMUM;
    base::Ref<Trace> carried = rebuildTrace(*system, found);
    base::Ref<Expression> goal;
    if (!supremum) {
        goal = job->getExpression(0);
    }
    // The time of the goal found is a bound that no fastest goal exceeds:
    // the search prunes whatever takes longer from its start, so that
    // every cycle that takes time is cut before a goal is found.
    const int32_t most = traceTime(*carried, goal.get());
    int32_t fastest = -1;
    if (most != COST_NONE) {
        fastest = supremum ? checkSupremum(most).goal : checkReachability(false, most).goal;
    }
    if (fastest != -1) {
        storeTraces(fastest, -1);
    } else {
        // No goal within the bound: a supremum's goal is where the search
        // has seen every maximum, and the states that show one may take
        // longer.  The trace found stands.
        job->trace = carried;
    }
    // Beyond the range of bounds the lower bound of "#tau" saturates, and
    // times there compare equal: a goal reached that late may not be the
    // fastest.  The goal found bounds the fastest one, so only then is
    // the time of the trace kept looked at.
    if (!supremum && most != COST_NONE && most >= LARGEST_TRACE_TIME &&
        traceTime(*job->trace, goal.get()) >= LARGEST_TRACE_TIME) {
        job->trace.reset();
        job->loopTrace.reset();
        job->fastestBeyondRange = true;
    }
}

void ModelChecker::storeTraces(int32_t goal, int32_t loop)
{
    job->trace = traceStore->createTrace(goal);
    job->loopTrace = traceStore->createTrace(goal, loop);
}

int32_t ModelChecker::traceTime(Trace& trace, Expression* end)
{
    int32_t least = COST_NONE;
    SymbolicState* initial = system->initialState();
    try {
        forEachEnd(filters, initial, trace, end, [&least](const base::Ref<Path>&, SymbolicState* s) {
            least = std::min(least, timeCost(s));
            return true;
        });
    } catch (...) {
        initial->release();
        throw;
    }
    initial->release();
    return least;
}

void ModelChecker::failOnFormulaError(AbstractJob* failed)
{
    try {
        throw;
    } catch (const CompileError& e) {
        recordError(e.what(), e.getPosition().first, e.getPosition().second);
    } catch (const CannotEvaluateExpression& e) {
        recordError(e.what(), e.getPosition().first, e.getPosition().second);
    } catch (const UndefinedRangeException& e) {
        const NARV::position_t& at = failed->formula.getPosition();
        recordError(e.what(), at.start, at.end);
    }
    failed->setStatus(STATUS_ERROR);
    preparedKind = KIND_NONE;
}

CheckResult ModelChecker::runChecker()
{
    switch (job->kind) {
    case KIND_SAFETY:
    case KIND_REACHABILITY:
        return checkReachability(false);
    case KIND_POSSIBLY_ALWAYS:
    case KIND_INEVITABLY:
        return checkLiveness();
    case KIND_LEADS_TO:
        return checkLeadsTo();
    case KIND_ROBUST_SAFETY:
    case KIND_ROBUST_REACHABILITY:
        return checkRobustReachability();
    case KIND_SUPREMUM:
        return checkReachability(true);
    case KIND_NONE:
        break;
    }
    throw Bug("Unsupported property type.");
}

SymbolicState* ModelChecker::initialState()
{
    SymbolicState* s = system->initialState();
    // Every search starts here, so a store's first record is the initial
    // state's root; a store kept for the next check gives it again rather
    // than growing by a root per check.
    if (!traceStore) {
        s->traceIndex = -1;
    } else {
        s->traceIndex = traceStore->size() > 0 ? 0 : traceStore->add(nullptr, -1);
    }
    return s;
}

CheckResult ModelChecker::checkReachability(bool supremum, int32_t most)
{
    if (supremum) {
        return CheckResult{true, checkSupremum(most).goal, -1};
    }
    return searchHead(most);
}

SupremumResult ModelChecker::checkSupremum(int32_t most)
{
    return SupremumResult{searchHead(most).goal};
}

CheckResult ModelChecker::searchHead(int32_t most)
{
    if (options.traceKind < TRACE_NONE || options.traceKind > TRACE_OPTIMAL) {
        throw Bug("Cannot handle the requested trace type.");
    }
    // Without a cost (a search for the verdict) the first goal ends the
    // search.
    std::unique_ptr<StopSink> sink(options.traceKind == TRACE_OPTIMAL && infCost != nullptr
                                       ? new MinCostSink(head.get(), infCost, most)
                                       : new StopSink(head.get(), infCost));
    head->setProperty(keys::SUP_FEEDBACK, supBounds.get());
    // The head has had the verifier-wide settings since the preparation.
    runChain(head.get(), sink.get(), false, true);
    const SymbolicState* s = sink->getState();
    return s != nullptr ? CheckResult{true, s->traceIndex, -1} : CheckResult{false, -1, -1};
}

template <class Item>
void ModelChecker::runChain(pipeline::Filter<Successor, Item>* chain, pipeline::Sink<Item>* sink,
                            bool configure, bool sendExpression)
{
    Successor initial(initialState(), emptyTransition);
    bool handedOver = false;
    try {
        if (job->statistics) {
            chain->setProperty(keys::STATISTICS, job->statistics.get());
        }
        if (configure) {
            configurePipeline(chain);
        }
        chain->setSink(sink);
        chain->setProperty(keys::JOB, static_cast<StageJob*>(job));
        if (sendExpression) {
            base::Ref<Expression> goal = job->getExpression(0);
            chain->setProperty(keys::EXPRESSION, goal.get());
        }
        chain->start();
        handedOver = true;
        chain->put(&initial);
        chain->finish();
    } catch (...) {
        if (!handedOver) {
            initial.state->release();
        }
        throw;
    }
}

CheckResult ModelChecker::runLassoChecker(pipeline::Filter<Successor, std::pair<int, int>>* checker,
                                          bool sendExpression)
{
    TraceStopSink sink(checker);
    runChain(checker, &sink, true, sendExpression);
    return CheckResult{sink.found, sink.goal, sink.loop};
}

CheckResult ModelChecker::checkLiveness()
{
    std::unique_ptr<LivenessChecker> checker(createLivenessChecker(&filters));
    return runLassoChecker(checker.get(), true);
}

CheckResult ModelChecker::checkLeadsTo()
{
    // The leads-to checker takes both expressions from the job.
    std::unique_ptr<LeadsToChecker> checker(createLeadsToChecker(head.get(), &filters));
    return runLassoChecker(checker.get(), false);
}

CheckResult ModelChecker::checkRobustReachability()
{
    // Under the convex hull the passed list stores, for each state popped,
    // the hull of its zone and the one stored before: a zone that was never
    // explored as a whole, inside which the depth-first search would drop
    // successors unexplored.  The robust search keeps the zones it popped
    // as they are; its verdict stays approximate.
    struct ExactPassedList {
        FilterConfiguration& filters;
        const bool hull;
        ExactPassedList(FilterConfiguration& filters, bool hull) : filters(filters), hull(hull)
        {
            if (hull) {
                filters.add(names::PASSED_LIST, [](FilterConfiguration*) -> pipeline::Connectable* {
                    return CSSPassedList::create();
                });
            }
        }
        ~ExactPassedList()
        {
            if (hull) {
                filters.add(names::PASSED_LIST, createPassedList);
            }
        }
    };
    const ExactPassedList exact(filters, options.representation == REPRESENTATION_CONVEX_HULL);
    const std::unique_ptr<RobustReachabilityChecker> checker(createRobustReachabilityChecker(&filters));
    StopSink sink(checker.get(), infCost);
    runChain(checker.get(), &sink, true, true);
    const SymbolicState* s = sink.getState();
    return s != nullptr ? CheckResult{true, s->traceIndex, -1} : CheckResult{false, -1, -1};
}

std::string ModelChecker::supremumText(AbstractJob* checked) const
{
    std::ostringstream out;
    out << "sup:\n";
    int32_t n = checked->expressionCount();
    for (int32_t i = 0; i < n; ++i) {
        const NARV::expression_t& part = checked->expressions[size_t(i)].first;
        int32_t b = supBounds[size_t(i)].maximum;
        out << part;
        if (part.getType().is(NARV::CLOCK)) {
            if (b == dbm::RAW_INFINITY) {
                out << " -> inf\n";
            } else {
                out << ((b & 1) != 0 ? " <= " : " < ") << (b >> 1) << "\n";
            }
        } else {
            out << " <= " << b << "\n";
        }
    }
    return out.str();
}

void ModelChecker::prepareProperty(AbstractJob* checked)
{
    DeadlockExpr* atom = new DeadlockExpr(filters, system.get());
    base::Ref<Expression> deadlock(atom);
    // Only this job's expressions use query code from here on.
    checked->clearExpressions();
    compiler->dropQueries();
    const NARV::expression_t& f = checked->formula;
    if (checked->kind != KIND_SUPREMUM && f.getSize() > 0) {
        // The atom alone (A[] not deadlock) sees the searches' states,
        // which hold their delays; no conjunct cuts them.
        NARV::expression_t e = f[0];
        while (e.getKind() == NARV::LOGICAL_NOT) {
            e = e[0];
        }
        atom->setZonesHoldDelays(e.getKind() == NARV::DEADLOCK && checked->kind != KIND_LEADS_TO);
    }
    switch (checked->kind) {
    case KIND_SAFETY:
    case KIND_INEVITABLY:
    case KIND_ROBUST_SAFETY:
        checked->addExpression(f[0], compiler->compileConstraint(f[0], deadlock)->negate());
        break;
    case KIND_REACHABILITY:
    case KIND_POSSIBLY_ALWAYS:
    case KIND_ROBUST_REACHABILITY:
        checked->addExpression(f[0], compiler->compileConstraint(f[0], deadlock));
        break;
    case KIND_LEADS_TO:
        checked->addExpression(f[0], compiler->compileConstraint(f[0], deadlock));
        checked->addExpression(f[1], compiler->compileConstraint(f[1], deadlock)->negate());
        break;
    case KIND_SUPREMUM: {
        const NARV::expression_t& list = f[0];
        uint32_t n = list.getSize();
        supBounds.reset(new SupBound[n]());
        for (uint32_t i = 0; i < n; ++i) {
            const NARV::expression_t& e = list[i];
            if (e.getType().is(NARV::CLOCK)) {
                supBounds[i] = SupBound{dbm::RAW_LE_ZERO, dbm::RAW_INFINITY};
                checked->addExpression(e, base::Ref<Expression>(compiler->compileSup(e).get()));
            } else {
                NARV::range_t range = compiler->getAnalyser()->getRange(e);
                supBounds[i] = SupBound{range.lower, range.upper};
                checked->addExpression(e, compiler->compileExpression(e));
            }
        }
        break;
    }
    default:
        throw Bug("Invalid property type");
    }
}
