/*
 * Runs the search behind reachability and supremum checks as a loop around the passed/waiting
 * list. A state taken from the list enters at chainHead, the transition stage turns it into
 * successors, and these pass the delay and later stages back into the list, whose output goes to a
 * tester and then to the sink. The constructor fetches the stages from the registry, setProperty
 * passes them the settings, start wires them and put drives the loop. Settings must precede start,
 * because the wiring depends on them, and start must precede put.
 */
#include "verifier/reachability_filter.h"

#include "pipeline/property_bus.h"
#include "runtime/expression.h"
#include "runtime/symbolic_state.h"
#include "stores/passed_waiting_list.h"
#include "verifier/job.h"
#include "verifier/filter_configuration.h"

#include <memory>
#include <vector>

namespace keys = pipeline::keys;
namespace names = pipeline::names;

void ReachabilitySup::setProperty(const char* key, void* value)
{
    if (key == keys::SUP_FEEDBACK) {
        feedback = static_cast<SupBound*>(value);
    } else if (key == keys::JOB) {
        // The bus carries the job as a StageJob pointer, so the void pointer has to return to that
        // type first; casting straight to AbstractJob would skip an address adjustment between
        // base and derived class.
        job = static_cast<AbstractJob*>(static_cast<StageJob*>(value));
    }
}

// Raises the running maxima and passes a state on only once every maximum equals its target. With
// targets 5 and 7 and maxima 5 and 3, a state yielding 2 and 7 leaves 5 and 7 and goes on,
// although its own first value is below target. A job without expressions lets every state
// through.
bool ReachabilitySup::put(Successor* item)
{
    int32_t n = job->expressionCount();
    if (n > 0) {
        bool all = true;
        for (int32_t i = 0; i < n; ++i) {
            int32_t v;
            try {
                v = job->getExpression(uint32_t(i))->evaluate(item->state);
            } catch (...) {
                // The state belongs to this stage until it is passed on, so a failed evaluation
                // must give it back before the exception leaves.
                item->state->release();
                throw;
            }
            if (feedback[i].maximum < v) {
                feedback[i].maximum = v;
            }
            // Compares the maximum, not v, as an earlier state may have reached the target. The
            // loop runs on after a miss so that the later maxima are still raised.
            all = all && feedback[i].maximum == feedback[i].target;
        }
        if (!all) {
            item->state->release();
            return false;
        }
    }
    return sink->put(item);
}

namespace {

// Adds the stage to the members when it exists; answers it.
template <class T>
T* keep(pipeline::ConnectableCollection& members, T* stage)
{
    members.add(stage);
    return stage;
}

// A fresh pooled state holding the stored state of the reference.
SymbolicState* restore(System& system, SymbolicStateReference* reference)
{
    // The caller owns the returned state; it is released here only when filling it fails.
    SymbolicState* s = system.allocateState();
    try {
        reference->getState(s);
    } catch (...) {
        s->release();
        throw;
    }
    return s;
}

} // namespace

ReachabilityFilter::ReachabilityFilter(FilterConfiguration& registry)
    : passedWaiting(nullptr), silent(true), supFeedback(false), chainHead(nullptr),
      stopped(false), progressStage(nullptr), successorStage(nullptr), traceStoreStage(nullptr),
      delayStage(nullptr), queryStage(nullptr), extrapolationStage(nullptr), copyStage(nullptr),
      canonizeStage(nullptr), supStage(nullptr), expansionStage(nullptr),
      transitionStage(nullptr), observableStage(nullptr), symmetryStage(nullptr),
      distanceStage(nullptr), useTraceStore(false), targetOrder(false), sortingStage(nullptr),
      sortingObserver(nullptr)
{
    keep(members, registry.createAs(names::CANONIZE_FILTER, canonizeStage));
    keep(members, registry.createAs(names::EXTRAPOLATION_FILTER, extrapolationStage));
    keep(members, registry.createAs(names::EXPANSION_FILTER, expansionStage));
    keep(members, registry.createAs(names::DELAY_FILTER, delayStage));
    keep(members, registry.createAs(names::QUERY_FILTER, queryStage));
    keep(members, registry.createAs(names::SUCCESSOR_FILTER, successorStage));
    keep(members, registry.createAs(names::TRANSITION_FILTER, transitionStage));
    keep(members, registry.createAs(names::PROGRESS_FILTER, progressStage));
    keep(members, registry.createAs(names::TRACESTORE_FILTER, traceStoreStage));
    if (keep(members, registry.createAs(names::SORTING_FILTER, sortingStage)) != nullptr) {
        sortingObserver =
            dynamic_cast<pipeline::ObservableFilter<SymbolicState>::Observer*>(sortingStage);
    }
    keep(members, registry.createAs(names::COPY_FILTER, copyStage));
    keep(members, registry.createAs(names::SYMMETRY_FILTER, symmetryStage));
    keep(members, registry.createAs(names::PASSED_WAITING_LIST, passedWaiting));
    keep(members, registry.createAs(names::DISTANCE_FILTER, distanceStage));
    supStage = keep(members, new ReachabilitySup());
    // Built last because it takes the observer found on the sorting stage above, or null when
    // there is none.
    observableStage =
        keep(members, new pipeline::ObservableFilter<SymbolicState>(sortingObserver));
}

ReachabilityFilter::~ReachabilityFilter()
{
}

// Keeps the few values that steer wiring and looping, then forwards every key, so the stages see
// these settings too.
void ReachabilityFilter::setProperty(const char* key, void* value)
{
    if (key == keys::STOP) {
        stopped = true;
    } else if (key == keys::SILENT) {
        silent = *static_cast<bool*>(value);
    } else if (key == keys::SYSTEM) {
        system.reset(static_cast<System*>(value));
    } else if (key == keys::TRACESTORE) {
        useTraceStore = value != nullptr;
    } else if (key == keys::TARGET_ORDER) {
        targetOrder = true;
    } else if (key == keys::SUP_FEEDBACK) {
        supFeedback = value != nullptr;
    }
    members.setProperty(key, value);
}

// Connects the stages that exist and skips the null ones: with only copy, successor and delay
// present, transitions feed copy, successor, delay and then the list. The three required stages
// are checked first because they are used below without a null test.
void ReachabilityFilter::start()
{
    const char chain[] = "The reachability search";
    requireStage(transitionStage, chain, names::TRANSITION_FILTER);
    requireStage(delayStage, chain, names::DELAY_FILTER);
    requireStage(passedWaiting, chain, names::PASSED_WAITING_LIST);

    bool useProgress = !silent && progressStage != nullptr;

    // The state part.
    if (sortingStage != nullptr) {
        // With sorting, states enter through the observable stage so that the sorting stage's
        // observer is attached to the flow; progress, if used, then follows it before the
        // transitions.
        chainHead = observableStage;
    } else if (useProgress) {
        chainHead = progressStage;
    } else {
        chainHead = transitionStage;
    }
    pipeline::Sink<SymbolicState>* afterObservable = transitionStage;
    if (useProgress) {
        progressStage->setSink(transitionStage);
        afterObservable = progressStage;
    }
    observableStage->setSink(afterObservable);

    // The successor part: each existing stage feeds the next existing one,
    // the last feeds the passed/waiting list.
    pipeline::connectChain<Successor>(transitionStage,
                                      {
                                          copyStage,
                                          successorStage,
                                          targetOrder ? distanceStage : nullptr,
                                          sortingStage,
                                          useTraceStore ? traceStoreStage : nullptr,
                                          delayStage,
                                          canonizeStage,
                                          symmetryStage,
                                          extrapolationStage,
                                      },
                                      passedWaiting);

    SuccessorStage* tester = testerStage();
    if (tester != nullptr) {
        passedWaiting->setSink(tester);
        tester->setSink(sink);
        if (expansionStage != nullptr) {
            // The expansion stage lies outside the loop: put feeds it only states kept from an
            // earlier check, which reach the tester without passing the list again.
            expansionStage->setSink(tester);
        }
    } else {
        passedWaiting->setSink(sink);
    }

    members.start();
}

bool ReachabilityFilter::put(Successor* item)
{
    // Clears a stop left by the previous run, which would otherwise end both loops before their
    // first state.
    stopped = false;

    // States kept from an earlier check are examined against this query
    // first.  A merged zone keeps the trace index of one of the zones it
    // joins, so a goal re-derived from it may have no run along that
    // trace: a check that keeps traces then searches afresh.
    // The item is this filter's from here on, also when the examination
    // of the kept states fails (a broadcast whose receivers overflow).
    try {
        if (useTraceStore && passedWaiting->holdsMergedZones()) {
            passedWaiting->clear();
        }
        std::unique_ptr<pipeline::Source<SymbolicStateReference*>> stored(passedWaiting->enumerate());
        if (stored) {
            pipeline::Sink<Successor>* tester = testerStage();
            if (tester == nullptr) {
                tester = sink;
            }
            while (!stopped) {
                SymbolicStateReference* reference;
                if (!stored->get(&reference)) {
                    break;
                }
                SymbolicState* s = restore(*system, reference);
                reference->release(false);
                if (expansionStage != nullptr) {
                    expansionStage->put(s);
                } else {
                    // This successor lives on the stack for the one call, so a receiver may take
                    // over the state but not keep the pointer to the item.
                    Successor again(s, nullptr);
                    tester->put(&again);
                }
            }
        }
    } catch (...) {
        item->state->release();
        throw;
    }
    if (stopped) {
        // A kept state already ended the search, so the initial state never enters the chain and
        // is released here.
        item->state->release();
        return true;
    }

    item->state->storeFlag = 1;
    // The initial state has no transition to take, so it joins the chain at the delay stage, past
    // the copy, successor, sorting and trace store stages.
    delayStage->put(item);

    while (!stopped) {
        SymbolicStateReference* reference;
        if (!passedWaiting->get(&reference)) {
            break;
        }
        SymbolicState* s = restore(*system, reference);
        // The flag is read before the state is handed to chainHead, which may release it.
        reference->release(s->storeFlag == 0);
        chainHead->put(s);
    }
    return true;
}

// Both start and put ask here, so kept and new states meet the same tester; supFeedback must
// therefore not change between the two calls. The result is null when no supremum is sought and no
// query stage is registered, and states then go straight to the sink.
ReachabilityFilter::SuccessorStage* ReachabilityFilter::testerStage() const
{
    return supFeedback ? static_cast<SuccessorStage*>(supStage) : queryStage;
}

pipeline::Connectable* createReachabilityFilter(FilterConfiguration* registry)
{
    return new ReachabilityFilter(*registry);
}
