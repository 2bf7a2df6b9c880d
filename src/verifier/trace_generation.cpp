/*
 * Replays a trace from the initial state and chains the resulting states into paths. A single list
 * serves as a queue: the candidates of the current step are taken from its front while the sink
 * adds those of the next step at its back. After each transition the included candidates are
 * pruned, and the survivors of the last one are tested against the end expression. The recorder at
 * the end is separate and only notes clocks.
 */
#include "verifier/trace_generation.h"

#include "base/exceptions.h"
#include "dbm/scratch.h"
#include "pipeline/property_bus.h"
#include "pipeline/stages.h"
#include "runtime/expression.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "verifier/filter_configuration.h"
#include "verifier/trace_store.h"

#include <iterator>
#include <utility>

Path::Path(Path* prev, Transition transition, SymbolicState* state)
    : prev(prev), next(nullptr), transition(transition), state(state)
{
}

Path::~Path()
{
    state->release();
    // Predecessors held by this step alone go one by one, so that a long
    // chain is freed without one nested destructor per step.
    base::Ref<Path> p = std::move(prev);
    while (p && p->getRefCount() == 1) {
        base::Ref<Path> before = std::move(p->prev);
        p = std::move(before);
    }
}

Path* Path::first(Path* last)
{
    Path* p = last;
    while (p->prev) {
        // Chains can share steps, and a shared step has one next link, so a later call for another
        // chain overwrites it.
        p->prev->next = p;
        p = p->prev.get();
    }
    return p;
}

bool append::operator()(Successor* item) const
{
    SymbolicState* s = item->state;
    // The list must not be empty. Its front may be a null reference, which gives a step without
    // predecessor.
    Path* from = list->front().get();
    const dbm::FedNode* node = s->zone.first();
    if (node != nullptr) {
        for (const dbm::FedNode* n = node->next; n != nullptr; n = n->next) {
            // Each further DBM gets its own state with the same discrete part. A zone of D1, D2,
            // D3 appends D2, D3, D1, the last one reusing the received state.
            SymbolicState* part = s->cloneDiscrete();
            part->zone.assignDbm(n->dbm);
            list->push_back(base::Ref<Path>(new Path(from, item->transition, part)));
        }
        // Copied out first, because the node belongs to the zone that the assignment replaces.
        dbm::dbm_t firstDbm = node->dbm;
        s->zone.assignDbm(firstDbm);
    }
    list->push_back(base::Ref<Path>(new Path(from, item->transition, s)));
    return true;
}

namespace {

typedef pipeline::Filter<Successor, Successor> SuccessorStage;

// Keeps of every pair of candidates only the including one (the earlier of
// two equal ones).
void prune(PathList& list)
{
    // Each candidate is compared with the later ones only. For the zones [1,2], [0,5], [0,5], the
    // first is dropped as a subset, then the third as equal to the second.
    for (auto p = list.begin(); p != list.end();) {
        bool removedP = false;
        for (auto q = std::next(p); q != list.end();) {
            const dbm::Relation r = (*p)->state->relation(*(*q)->state);
            if (r == dbm::SUPERSET || r == dbm::EQUAL) {
                q = list.erase(q);
            } else if (r == dbm::SUBSET) {
                // erase already answers the next candidate, so the outer loop must not advance
                // again.
                p = list.erase(p);
                removedP = true;
                break;
            } else {
                ++q;
            }
        }
        if (!removedP) {
            ++p;
        }
    }
}

} // namespace

void replayTrace(FilterConfiguration& registry, SymbolicState* initial, Trace& trace, PathList& out)
{
    pipeline::ConnectableCollection stages;
    SuccessorStage* delay = nullptr;
    SuccessorStage* successor = nullptr;
    stages.add(registry.createAs(pipeline::names::DELAY_FILTER, delay));
    stages.add(registry.createAs(pipeline::names::SUCCESSOR_FILTER, successor));
    auto* sink = new pipeline::FunctionToSinkAdapter<append, Successor>(append{&out});
    stages.add(sink);
    requireStage(delay, "Trace replay", pipeline::names::DELAY_FILTER);
    requireStage(successor, "Trace replay", pipeline::names::SUCCESSOR_FILTER);
    stages.setProperty(pipeline::keys::SYSTEM, &initial->getSystem());
    stages.start();
    // Every transition is followed by the delay, then by the sink.
    successor->setSink(delay);
    delay->setSink(sink);

    // The delayed initial state, without a previous step.
    out.push_back(base::Ref<Path>());
    Successor start(initial->clone(), emptyTransition);
    delay->put(&start);
    out.pop_front();

    for (trace.rewind(); !trace.atEnd(); trace.next()) {
        // The null marks where the old candidates end. From P1, P2, null the loop takes P1 and P2
        // while their successors gather behind the null, and stops when it reaches the front.
        out.push_back(base::Ref<Path>());
        while (out.front()) {
            // The stages get a clone, since the path keeps its own state.
            Successor item(out.front()->state->clone(), trace.current());
            successor->put(&item);
            // Popped only after put, because append reads the front as the predecessor.
            out.pop_front();
        }
        out.pop_front();
        prune(out);
        if (out.empty()) {
            break;  // the transition is enabled from no candidate
        }
    }
    stages.finish();
}

void forEachEnd(FilterConfiguration& registry, SymbolicState* initial, Trace& trace,
                Expression* end, const EndVisitor& visit)
{
    PathList candidates;
    replayTrace(registry, initial, trace, candidates);
    for (const base::Ref<Path>& p : candidates) {
        // The expression's clock constraints narrow a copy, not the step.
        SymbolicState* copy = p->state->clone();
        bool more;
        try {
            // A candidate that fails the expression is skipped and the visits go on; without an
            // expression each one is visited.
            more = end == nullptr || end->evaluate(copy) != 0 ? visit(p, copy) : true;
        } catch (...) {
            copy->release();
            throw;
        }
        copy->release();
        if (!more) {
            return;
        }
    }
}

base::Ref<Path> generatePath(FilterConfiguration& registry, SymbolicState* initial, Trace& trace,
                             Expression* end)
{
    base::Ref<Path> answer;
    forEachEnd(registry, initial, trace, end, [&answer](const base::Ref<Path>& p, SymbolicState*) {
        // The counted reference keeps the chain alive after the candidate list is gone.
        answer = p;
        return false;
    });
    return answer;
}

StepRecorder::StepRecorder(SymbolicState& state, int32_t* integers, int32_t* metaIntegers,
                           uint32_t* assigned, uint32_t* upperBounded)
    : SimulatingStateDecorator(state, integers, metaIntegers), assigned(assigned),
      upperBounded(upperBounded)
{
}

bool StepRecorder::constrain(const dbm::ClockConstraint* constraints, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k) {
        // With j as the zero clock the constraint bounds clock i from above: i = 3, j = 0 sets bit
        // 3. Lower bounds and differences between two clocks are passed over.
        if (constraints[k].j == 0) {
            dbm::setBit(upperBounded, uint32_t(constraints[k].i));
        }
    }
    // True whatever the constraints are, since none is applied to a zone.
    return true;
}

void StepRecorder::setClock(int32_t clock, int32_t)
{
    // The value is ignored; only the fact of the assignment is noted.
    dbm::setBit(assigned, uint32_t(clock));
}
