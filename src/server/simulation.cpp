#include "server/simulation.h"
#include "server/commands.h"
#include "server/protocol.h"
#include "server/state.h"
#include "server/state_io.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "base/assert.h"
#include "base/exceptions.h"
#include "dbm/scratch.h"
#include "filters/time_passing.h"
#include "pipeline/property_bus.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "verifier/deadlock.h"
#include "verifier/filter_configuration.h"
#include "verifier/model_checker.h"

namespace server {

namespace {

typedef pipeline::Filter<Successor, Successor> SuccessorStage;

// A stage of the registry, owned by the collection; null when the registry
// has none of that name and kind.
template <class Stage>
Stage* createStage(FilterConfiguration& registry, const char* name,
                   pipeline::ConnectableCollection& stages)
{
    Stage* stage = nullptr;
    registry.createAs(name, stage);
    stages.add(stage);
    return stage;
}

// The registry's stages that begin every chain, owned by the collection:
// the transition stage, which the verifier's registry always has, and the
// copy and successor stages (null when missing).
struct RegistryStages {
    pipeline::Filter<SymbolicState, Successor>* transitions;
    SuccessorStage* copies;
    SuccessorStage* successors;
};

RegistryStages createRegistryStages(FilterConfiguration& registry,
                                    pipeline::ConnectableCollection& stages)
{
    RegistryStages created;
    created.transitions = createStage<pipeline::Filter<SymbolicState, Successor>>(
        registry, pipeline::names::TRANSITION_FILTER, stages);
    if (created.transitions == nullptr) {
        throw Bug("No transition-filter registered");
    }
    created.successors =
        createStage<SuccessorStage>(registry, pipeline::names::SUCCESSOR_FILTER, stages);
    created.copies = createStage<SuccessorStage>(registry, pipeline::names::COPY_FILTER, stages);
    return created;
}

// "process index " of an edge, the index being its position in its
// process's list.
void writeEdgeIndex(const Edge& edge, std::ostream& out)
{
    const std::vector<base::Ref<Edge>>& edges = edge.process->getEdges();
    // The position the process gave the edge when it prepared, unless the
    // list has changed since: a search per edge would make a listing of
    // the many edges of a wide select quadratic.
    const size_t position = size_t(edge.position);
    if (edge.position >= 0 && position < edges.size() && edges[position].get() == &edge) {
        out << edge.process->number << ' ' << position << ' ';
        return;
    }
    int64_t index = -1;
    for (size_t k = 0; k < edges.size(); ++k) {
        if (edges[k].get() == &edge) {
            index = int64_t(k);
            break;
        }
    }
    // Every edge of a transition is one of its process's edges.
    VESKAR_ASSERT(index >= 0);
    out << edge.process->number << ' ' << index << ' ';
}

// The successor window that stands for no delay at all.
void writeNoWindow(std::ostream& out)
{
    writeBound(0, true, out);
    writeBound(-1, false, out);
}

} // namespace

// --- Symbolic stages ---------------------------------------------------------------

bool SourceFilter::put(Successor* item)
{
    VESKAR_ASSERT(sink != nullptr);
    PooledState received(item->state);
    for (Transition t = item->transition; *t != nullptr; ++t) {
        if (!(*t)->isGuardSatisfied(received.get())) {
            return false;
        }
    }
    PooledState current(received->cloneDiscrete());
    struct Clear {
        SymbolicState*& field;
        ~Clear() { field = nullptr; }
    } clear{source};
    source = current.get();
    const dbm::fed_t guarded = received->zone;
    bool accepted = false;
    for (const dbm::FedNode* n = guarded.first(); n != nullptr; n = n->next) {
        current->zone.assignDbm(n->dbm);
        Successor next(current->clone(), item->transition, item->attachment.get());
        if (sink->put(&next)) {
            accepted = true;
        } else {
            out << "2\n";
            writeSymbolicState(*current.get(), out);
            writeTransition(item->transition, out);
        }
    }
    return accepted;
}

bool PrintTransitionSink::put(Successor* item)
{
    PooledState target(item->state);
    const dbm::fed_t zone = target->zone;
    for (const dbm::FedNode* n = zone.first(); n != nullptr; n = n->next) {
        target->zone.assignDbm(n->dbm);
        out << "0\n";
        writeSource(*filter.getSource());
        writeTransition(item->transition, out);
        writeSymbolicState(*target.get(), out);
    }
    return true;
}

PrintTransitionSink::~PrintTransitionSink()
{
    forget();
}

void PrintTransitionSink::forget()
{
    if (written != nullptr) {
        written->release();
        written = nullptr;
    }
}

void PrintTransitionSink::writeSource(SymbolicState& source)
{
    // The transitions of a state mostly leave from its zone as it is (a
    // guard without clocks shares the DBM), and the analysis of a large
    // zone for its minimal form costs more than the rest of a record.  The
    // text depends on the locations, the variables and the first DBM
    // alone; a DBM held by the clone is the same DBM while it shares the
    // block.
    const dbm::RawBound* m =
        source.zone.isEmpty() ? nullptr : source.zone.first()->dbm.getMatrix();
    const bool same = written != nullptr && m != nullptr &&
                      written->zone.first()->dbm.getMatrix() == m &&
                      written->equalDiscrete(source) &&
                      written->metaIntegers == source.metaIntegers;
    if (!same) {
        forget();
        writtenText.clear();
        appendSymbolicState(source, writtenText);
        if (m != nullptr) {
            written = source.clone();
        }
    }
    out.write(writtenText.data(), std::streamsize(writtenText.size()));
}

// --- Concrete stages ---------------------------------------------------------------

bool PrintConcreteTransitionFilter::put(Successor* item)
{
    VESKAR_ASSERT(sink != nullptr);
    PooledState state(item->state);
    const Transition t = item->transition;
    for (Transition e = t; *e != nullptr; ++e) {
        if (!(*e)->isGuardSatisfied(state.get())) {
            return false;
        }
    }
    System& system = state->getSystem();
    const uint32_t dim = system.getClockCount();
    const double* values = successor.getClockValues();
    std::vector<double> point(values, values + dim);
    if (!prepared) {
        prepareSource(*state.get(), point.data());
    }
    double minDelay, maxDelay, lower, upper;
    bool lowerStrict, upperStrict;
    // Of the guarded zone's running entries only the rows the guards
    // changed need a test: the point meets the source zone's.
    if (!state->zone.getDelayBoundsBeside(sourceHolding, point.data(), dim, minDelay, maxDelay,
                                          &lower, &lowerStrict, &upper, &upperStrict, stopped)) {
        return false;
    }
    out << (allEdgesMarked(t) ? "0 " : "1 ");
    writeBound(lower, lowerStrict, out);
    writeBound(upper, upperStrict, out);

    // The guarded zone is needed again only when the step back changes
    // it.  Where it and the source zone are single DBMs it is kept as the
    // rows where the two differ, so that the successor is worked out on
    // the guarded DBM itself instead of on a copy of it.
    const bool byRows = sourceZone.size() == 1 && state->zone.size() == 1;
    if (byRows) {
        noteGuardedRows(state->zone.first()->dbm.getMatrix(), dim);
    }
    PooledState kept(byRows ? state->cloneDiscrete() : state->clone());
    if (byRows) {
        // Any valid zone: the step back reads the discrete part alone.
        kept->zone = sourceZone;
    }
    state.handOut();
    if (!sink->put(item)) {
        writeNoWindow(out);
    } else {
        // The sink handed the target state back in the item.  Its zone is
        // taken over, not shared, so that the step back works on it in
        // place instead of on a copy.
        PooledState target(item->state);
        dbm::fed_t zone = target->zone;
        target->zone = dbm::fed_t(dim);
        system.stepBack(*kept.get(), t, zone, nullptr);
        const dbm::RawBound* const back =
            zone.size() == 1 ? zone.first()->dbm.getMatrix() : nullptr;
        // When the step back gives the guarded DBM again, meeting the two
        // changes nothing, and the same search on the same matrix from the
        // same point would find the first window again, bit for bit: it
        // stands (lower, upper and their strictness still hold it).
        bool same = false;
        if (back != nullptr) {
            same = byRows ? isGuarded(back, dim)
                          : kept->zone.size() == 1 &&
                                std::memcmp(back, kept->zone.first()->dbm.getMatrix(),
                                            size_t(dim) * dim * sizeof(dbm::RawBound)) == 0;
        }
        bool found = true;
        if (!same) {
            const dbm::fed_t guardedZone = byRows ? guardedFromRows(dim) : kept->zone;
            // The guarded zone is one DBM, and its window was found, so the
            // point meets its running entries.
            const dbm::RawBound* const guarded =
                guardedZone.size() == 1 ? guardedZone.first()->dbm.getMatrix() : nullptr;
            // Meeting a single DBM with the guarded DBM that already holds
            // it leaves it as it is, bit for bit (a closed matrix below
            // another is below it entry by entry, so nothing tightens).
            if (guarded == nullptr || back == nullptr || !dbm::isSubsetEq(back, guarded, dim)) {
                zone.intersectWith(guardedZone);
            }
            found = zone.getDelayBoundsBeside(guarded, point.data(), dim, minDelay, maxDelay,
                                              &lower, &lowerStrict, &upper, &upperStrict, stopped);
        }
        if (!found) {
            writeNoWindow(out);
        } else if (!sourceTimeMayPass(*kept.get())) {
            if (lower == 0 && !lowerStrict) {
                writeBound(0, false, out);
                writeBound(0, false, out);
            } else {
                writeNoWindow(out);
            }
        } else {
            writeBound(lower, lowerStrict, out);
            writeBound(upper, upperStrict, out);
        }
    }
    out << "0 " << transitionLength(t) - 1 << ' ';
    for (Transition e = t; *e != nullptr; ++e) {
        writeEdgeIndex(**e, out);
    }
    return true;
}

void PrintConcreteTransitionFilter::prepareSource(SymbolicState& state, const double* point)
{
    // Every transition leaves from the same locations and variables (a
    // guard changes neither), which alone decide the stopped clocks.
    System& system = state.getSystem();
    const uint32_t dim = system.getClockCount();
    stoppedBits.assign(dbm::bitWords(dim), 0u);
    stopped = system.stoppedClocks(&state, stoppedBits.data());
    if (sourceZone.size() == 1) {
        const dbm::RawBound* m = sourceZone.first()->dbm.getMatrix();
        if (dbm::HeldClocks(point, dim, stopped).runningEntriesHold(point, m)) {
            sourceHolding = m;
        }
    }
    prepared = true;
}

void PrintConcreteTransitionFilter::noteGuardedRows(const dbm::RawBound* guarded, uint32_t dim)
{
    changedIndex.clear();
    changedRows.clear();
    const dbm::RawBound* source = sourceZone.first()->dbm.getMatrix();
    if (guarded == source) {
        // A guard that tightened nothing left the DBM shared.
        return;
    }
    for (uint32_t i = 0; i < dim; ++i) {
        const dbm::RawBound* row = guarded + size_t(i) * dim;
        if (std::memcmp(row, source + size_t(i) * dim, dim * sizeof(dbm::RawBound)) != 0) {
            changedIndex.push_back(i);
            changedRows.insert(changedRows.end(), row, row + dim);
        }
    }
}

bool PrintConcreteTransitionFilter::isGuarded(const dbm::RawBound* m, uint32_t dim) const
{
    const dbm::RawBound* source = sourceZone.first()->dbm.getMatrix();
    const size_t bytes = dim * sizeof(dbm::RawBound);
    uint32_t from = 0;
    for (size_t k = 0; k <= changedIndex.size(); ++k) {
        const uint32_t to = k < changedIndex.size() ? changedIndex[k] : dim;
        // The rows from `from` up to `to` are the source's.
        if (to > from && std::memcmp(m + size_t(from) * dim, source + size_t(from) * dim,
                                     (to - from) * bytes) != 0) {
            return false;
        }
        if (k < changedIndex.size() &&
            std::memcmp(m + size_t(to) * dim, changedRows.data() + k * dim, bytes) != 0) {
            return false;
        }
        from = to + 1;
    }
    return true;
}

dbm::fed_t PrintConcreteTransitionFilter::guardedFromRows(uint32_t dim) const
{
    const dbm::RawBound* source = sourceZone.first()->dbm.getMatrix();
    std::vector<dbm::RawBound> m(source, source + size_t(dim) * dim);
    for (size_t k = 0; k < changedIndex.size(); ++k) {
        const dbm::RawBound* row = changedRows.data() + k * dim;
        std::copy(row, row + dim, m.data() + size_t(changedIndex[k]) * dim);
    }
    return dbm::fed_t(dbm::dbm_t(m.data(), dim));
}

bool PrintConcreteTransitionFilter::sourceTimeMayPass(SymbolicState& state)
{
    // Urgency and committed locations depend on the discrete part alone.
    if (timePasses < 0) {
        timePasses = timeMayPass(state) ? 1 : 0;
    }
    return timePasses == 1;
}

bool SuccessorSink::put(Successor* item)
{
    SymbolicState* state = item->state;
    try {
        if (timeMayPass(*state)) {
            state->delay();
        }
        if (state->getSystem().applyInvariants(state)) {
            return true;
        }
    } catch (...) {
        state->release();
        throw;
    }
    state->release();
    return false;
}

// --- Answers -------------------------------------------------------------------------

void answerInitialState(System& system, std::ostream& out)
{
    PooledState state(system.initialState());
    if (timeMayPass(*state.get())) {
        state->delay();
    }
    if (!system.applyInvariants(state.get())) {
        throw std::runtime_error("$The_initial_state_is_not_defined");
    }
    out << "ok\n";
    writeSymbolicState(*state.get(), out);
}

bool restrictToDeadlock(FilterConfiguration& registry, System& system, SymbolicState& state)
{
    DeadlockExpr deadlock(registry, &system);
    // A zone sent by the front end may reach beyond the invariants.  Those
    // valuations enable nothing and stay deadlocked; the predicate judges
    // the rest, where its steps back (which meet the invariants) agree with
    // the priority filter's steps forward.
    // Only priorities make those steps disagree: elsewhere the answer
    // stays as it was.
    if (!system.hasChannelPriorities) {
        return deadlock.evaluate(&state) != 0;
    }
    const dbm::fed_t zone = state.zone;
    dbm::fed_t outside = zone;
    if (system.applyInvariants(&state)) {
        outside.subtract(state.zone);
    }
    if (outside.isEmpty()) {
        state.zone = zone;
        return deadlock.evaluate(&state) != 0;
    }
    if (!state.zone.isEmpty()) {
        deadlock.evaluate(&state);
    }
    state.zone.unionWith(outside);
    return true;
}

void answerTransitions(System& system, FilterConfiguration& registry, SymbolicState& state,
                       std::ostream& out)
{
    out << "ok\n";
    pipeline::ConnectableCollection stages;
    const RegistryStages chain = createRegistryStages(registry, stages);
    SuccessorStage* delays =
        createStage<SuccessorStage>(registry, pipeline::names::DELAY_FILTER, stages);
    SourceFilter* source = new SourceFilter(out);
    stages.add(source);
    PrintTransitionSink* print = new PrintTransitionSink(*source, out);
    stages.add(print);
    pipeline::connectChain<Successor>(chain.transitions, {chain.copies, source, chain.successors, delays},
                                      print);

    stages.setProperty(pipeline::keys::SYSTEM, &system);
    stages.start();
    try {
        chain.transitions->put(state.clone());
        stages.finish();
        if (restrictToDeadlock(registry, system, state)) {
            const dbm::fed_t deadlocked = state.zone;
            for (const dbm::FedNode* n = deadlocked.first(); n != nullptr; n = n->next) {
                state.zone.assignDbm(n->dbm);
                out << "1\n";
                writeSymbolicState(state, out);
            }
        }
    } catch (const CannotEvaluateExpression&) {
        // The records written so far stand; nothing follows them.
        out << "3\n";
    }
    out << "\n.\n";
}

void answerConcreteInitial(System& system, std::ostream& out)
{
    std::unique_ptr<ConcreteState> state(system.initialConcreteState());
    out << "ok\n";
    writeConcreteState(*state, out);
    out << "\n.\n";
}

ConcreteState* concreteSuccessor(System& system, FILE* in)
{
    std::unique_ptr<ConcreteState> state(new ConcreteState(system));
    const Transition t = readSuccessorRequest(system, *state, in);
    // Each edge is tested after the previous edge's process has moved.  An
    // edge that does not leave its process's location is not enabled there,
    // whatever its guard says.
    for (Transition e = t; *e != nullptr; ++e) {
        if (&state->getLocation((*e)->process->number) != (*e)->source ||
            !(*e)->isEnabled(state.get()) || !(*e)->isGuardSatisfied(state.get())) {
            throw ProtocolError("$State_does_not_satisfy_guards_of_transition");
        }
        state->setLocation((*e)->process->number, (*e)->target);
    }
    system.executeTransition(state.get(), t);
    if (!system.applyInvariants(state.get())) {
        throw ProtocolError("$State_violates_invariant");
    }
    return state.release();
}

void listConcreteTransitions(System& system, FilterConfiguration& registry,
                             ConcreteState& successor, SymbolicState* zone, std::ostream& out)
{
    PooledState state(zone);
    pipeline::ConnectableCollection stages;
    const RegistryStages chain = createRegistryStages(registry, stages);
    PrintConcreteTransitionFilter* print =
        new PrintConcreteTransitionFilter(successor, state->zone, out);
    stages.add(print);
    SuccessorSink* last = new SuccessorSink();
    stages.add(last);
    pipeline::connectChain<Successor>(chain.transitions, {chain.copies, print, chain.successors}, last);

    stages.setProperty(pipeline::keys::SYSTEM, &system);
    stages.start();
    chain.transitions->put(state.handOut());
    stages.finish();
}

// --- Commands ------------------------------------------------------------------------

namespace {

// Sends an answer once it is complete.
void send(const std::ostringstream& out)
{
    const std::string text = out.str();
    fwrite(text.data(), 1, text.size(), stdout);
}

// The verifier, with its compiled System.  When there is none the
// command's request (read by `skip`, if it has one) is read through its end
// before the failure is answered.
ModelChecker& preparedChecker(void (*skip)(FILE*))
{
    try {
        ensureModelChecker();
        if (!currentModelChecker()->isPrepared()) {
            throw ProtocolError("No system received");
        }
    } catch (...) {
        if (skip != nullptr) {
            skip(stdin);
        }
        throw;
    }
    return *currentModelChecker();
}

// A command without a request, answered from the verifier's System.
void answerFromSystem(void (*answer)(System&, std::ostream&))
{
    base::Ref<System> system = preparedChecker(nullptr).getSystem();
    std::ostringstream out;
    answer(*system, out);
    send(out);
}

} // namespace

void getInitialState()
{
    answerFromSystem(answerInitialState);
}

void getTransitions()
{
    ModelChecker& checker = preparedChecker(skipSymbolicState);
    base::Ref<System> system = checker.getSystem();
    PooledState state(readSymbolicState(*system, stdin));
    std::ostringstream out;
    answerTransitions(*system, checker.getFilterConfiguration(), *state.get(), out);
    send(out);
}

void concreteGetInitial()
{
    answerFromSystem(answerConcreteInitial);
}

void concreteGetSuccessor()
{
    ModelChecker& checker = preparedChecker(skipSuccessorRequest);
    base::Ref<System> system = checker.getSystem();
    std::unique_ptr<ConcreteState> successor(concreteSuccessor(*system, stdin));
    std::ostringstream out;
    out << "ok\n";
    writeConcreteState(*successor, out);
    PooledState zone(system->allocateState());
    successor->toSymbolicState(*zone.get());
    if (!system->applyInvariants(zone.get()) ||
        !zone->zone.containsReal(successor->getClockValues(), system->getClockCount())) {
        // The successor stands; its valuation lies outside its invariant
        // zone.  The front end reads the second status line.
        send(out);
        throw ProtocolError("$State_violates_invariant");
    }
    out << "ok\n";
    listConcreteTransitions(*system, checker.getFilterConfiguration(), *successor, zone.handOut(),
                            out);
    out << "\n.\n";
    send(out);
}

void concreteModelCheck()
{
    fputs("ok\n.\n", stdout);
}

} // namespace server
