/*
 * Produces the same concrete transition listing twice for one request, through the server and
 * through a plain pipeline built here, so that a test can compare the texts. The request is parsed
 * into a concrete successor, turned into a symbolic state and rejected if the invariants exclude
 * it. Each listing then gets its own symbolic state, while both read the same concrete clock
 * values. In the plain pipeline the printing stage sits ahead of the successor stage and finishes
 * an entry once the call downstream returns.
 */
#include "plain_listing.h"

#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "dbm/scratch.h"
#include "filters/time_passing.h"
#include "pipeline/property_bus.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "server/simulation.h"
#include "server/state.h"
#include "server/state_io.h"
#include "verifier/filter_configuration.h"
#include "verifier/model_checker.h"

namespace {

class PlainConcreteTransitionFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    PlainConcreteTransitionFilter(ConcreteState& successor, std::ostream& out)
        : successor(successor), out(out)
    {
    }

    bool put(Successor* item) override
    {
        server::PooledState state(item->state);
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
        std::vector<uint32_t> bits(dbm::bitWords(dim), 0u);
        // Both window searches use the source's stopped clocks, since the delay passes before the
        // transition. The second search runs after the state is handed out, so bits must live
        // until then.
        const uint32_t* stopped = system.stoppedClocks(state.get(), bits.data());
        double minDelay, maxDelay, lower, upper;
        bool lowerStrict, upperStrict;
        if (!state->zone.getDelayBounds(point.data(), dim, minDelay, maxDelay, &lower,
                                        &lowerStrict, &upper, &upperStrict, stopped)) {
            return false;
        }
        out << (allEdgesMarked(t) ? "0 " : "1 ");
        server::writeBound(lower, lowerStrict, out);
        server::writeBound(upper, upperStrict, out);

        // The copy is taken before the state goes downstream, because stepping back and the final
        // intersection still need the source zone.
        server::PooledState kept(state->clone());
        state.handOut();
        // The enabling window is already written, so a refusal downstream must still fill the
        // successor window's place in the entry.
        if (!sink->put(item)) {
            noWindow();
        } else {
            server::PooledState target(item->state);
            dbm::fed_t zone = target->zone;
            system.stepBack(*kept.get(), t, zone, nullptr);
            // Stepping back can yield valuations outside the guarded zone; the intersection drops
            // them. With x at 0, guard 2 <= x <= 5, no reset and target invariant x <= 4, the
            // enabling window is 2 to 5 and the successor window 2 to 4.
            zone.intersectWith(kept->zone);
            if (!zone.getDelayBounds(point.data(), dim, minDelay, maxDelay, &lower, &lowerStrict,
                                     &upper, &upperStrict, stopped)) {
                noWindow();
            } else if (!timeMayPass(*kept.get())) {
                // Without time passing only delay 0 remains: a window of 0 to 5 shrinks to 0 to 0,
                // while one of 2 to 5 becomes empty.
                if (lower == 0 && !lowerStrict) {
                    server::writeBound(0, false, out);
                    server::writeBound(0, false, out);
                } else {
                    noWindow();
                }
            } else {
                server::writeBound(lower, lowerStrict, out);
                server::writeBound(upper, upperStrict, out);
            }
        }
        out << "0 " << transitionLength(t) - 1 << ' ';
        for (Transition e = t; *e != nullptr; ++e) {
            const std::vector<base::Ref<Edge>>& edges = (*e)->process->getEdges();
            // The index counts from 0 and is found by pointer identity, so equal-looking edges
            // stay distinct.
            size_t index = 0;
            while (index < edges.size() && edges[index].get() != *e) {
                ++index;
            }
            out << (*e)->process->number << ' ' << index << ' ';
        }
        return true;
    }

private:
    void noWindow()
    {
        // No delay d satisfies both d > 0 and d <= -1, so this pair reads as an empty window.
        server::writeBound(0, true, out);
        server::writeBound(-1, false, out);
    }

    ConcreteState& successor;
    std::ostream& out;
};

template <class Stage>
Stage* createStage(FilterConfiguration& registry, const char* name,
                   pipeline::ConnectableCollection& stages)
{
    Stage* stage = nullptr;
    registry.createAs(name, stage);
    stages.add(stage);
    return stage;
}

void plainListing(System& system, FilterConfiguration& registry, ConcreteState& successor,
                  SymbolicState* zone, std::ostream& out)
{
    typedef pipeline::Filter<Successor, Successor> SuccessorStage;
    server::PooledState state(zone);
    pipeline::ConnectableCollection stages;
    auto* transitions = createStage<pipeline::Filter<SymbolicState, Successor>>(
        registry, pipeline::names::TRANSITION_FILTER, stages);
    auto* successors =
        createStage<SuccessorStage>(registry, pipeline::names::SUCCESSOR_FILTER, stages);
    auto* copies = createStage<SuccessorStage>(registry, pipeline::names::COPY_FILTER, stages);
    auto* print = new PlainConcreteTransitionFilter(successor, out);
    stages.add(print);
    auto* last = new server::SuccessorSink();
    stages.add(last);
    // The printer must come before successors: it needs the source zone on the way in and the
    // target in item->state on the way back.
    pipeline::connectChain<Successor>(transitions, {copies, print, successors}, last);
    stages.setProperty(pipeline::keys::SYSTEM, &system);
    stages.start();
    transitions->put(state.handOut());
    stages.finish();
}

} // namespace

bool listBothWays(const std::string& request, std::string& listed, std::string& plain)
{
    ModelChecker& checker = *server::currentModelChecker();
    base::Ref<System> system = checker.getSystem();
    std::string text = request;
    FILE* in = fmemopen(&text[0], text.size(), "r");
    if (in == nullptr) {
        throw std::runtime_error("fmemopen");
    }
    std::unique_ptr<ConcreteState> successor;
    try {
        successor.reset(server::concreteSuccessor(*system, in));
    } catch (const std::exception&) {
        std::fclose(in);
        return false;
    }
    std::fclose(in);
    server::PooledState zone(system->allocateState());
    successor->toSymbolicState(*zone.get());
    // Invariants can leave a non-empty zone that no longer holds the concrete point, hence the
    // second test.
    if (!system->applyInvariants(zone.get()) ||
        !zone->zone.containsReal(successor->getClockValues(), system->getClockCount())) {
        return false;
    }
    std::ostringstream first, second;
    server::listConcreteTransitions(*system, checker.getFilterConfiguration(), *successor,
                                    zone->clone(), first);
    plainListing(*system, checker.getFilterConfiguration(), *successor, zone.handOut(), second);
    // The outputs are assigned only here, so a false return leaves the caller's strings untouched.
    listed = first.str();
    plain = second.str();
    return true;
}
