/*
 * Drives a depth-first search with two loops instead of recursion. The inner loop takes one
 * pending transition at a time, sends its successor down the chain, and a state that enters the
 * path puts its own transitions on the same stack through the fan-out. The outer loop restarts
 * from a queued, enlarged state once the path is empty. The stages share the path's states, so a
 * transition is usable only while its source is on the path.
 */
#include "verifier/robust_checker.h"

#include "base/assert.h"
#include "base/exceptions.h"
#include "pipeline/property_bus.h"
#include "pipeline/waiting_stack.h"
#include "runtime/symbolic_state.h"
#include "stores/passed_list.h"
#include "verifier/filter_configuration.h"
#include "verifier/robust_dfs_stack.h"

namespace names = pipeline::names;

bool StateDuplicator::put(Successor* item)
{
    VESKAR_ASSERT(this->sink != nullptr);
    Successor copy(item->state->clone(), item->transition, item->attachment.get());
    return this->sink->put(&copy);
}

RobustReachabilityChecker::RobustReachabilityChecker(FilterConfiguration& registry)
    : stop(false), trace(false), transitionStack(nullptr), reexplore(nullptr), dfs(nullptr),
      passed(nullptr), transitions(nullptr), expansion(nullptr), successors(nullptr),
      traceStage(nullptr), delay(nullptr), query(nullptr), extrapolation(nullptr),
      duplicator(nullptr), fanOut(nullptr)
{
    members.add(registry.createAs(names::PASSED_LIST, passed));
    members.add(registry.createAs(names::SUCCESSOR_FILTER, successors));
    members.add(registry.createAs(names::TRACESTORE_FILTER, traceStage));
    members.add(registry.createAs(names::TRANSITION_FILTER, transitions));
    members.add(registry.createAs(names::DELAY_FILTER, delay));
    members.add(registry.createAs(names::QUERY_FILTER, query));
    members.add(registry.createAs(names::EXTRAPOLATION_FILTER, extrapolation));
    // The trace, query and extrapolation stages are not required here; start wires the chains
    // without them.
    const char chain[] = "The robust reachability checker";
    requireStage(passed, chain, names::PASSED_LIST);
    requireStage(successors, chain, names::SUCCESSOR_FILTER);
    requireStage(transitions, chain, names::TRANSITION_FILTER);
    requireStage(delay, chain, names::DELAY_FILTER);
    members.add(expansion = pipeline::newMemberSink(this, &RobustReachabilityChecker::expand));
    members.add(transitionStack = new WaitingStack());
    members.add(reexplore = new WaitingStack());
    members.add(dfs = new RobustDFSStack(passed, reexplore, registry));
    members.add(fanOut = new pipeline::While<Successor>());
    members.add(duplicator = new StateDuplicator());
}

RobustReachabilityChecker::~RobustReachabilityChecker()
{
    // The queue holds states it does not release itself, so this must run while the queue still
    // exists.
    dropQueued();
}

void RobustReachabilityChecker::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::STOP) {
        stop = true;
    } else if (key == pipeline::keys::TRACESTORE) {
        trace = value != nullptr;
    }
    members.setProperty(key, value);
}

void RobustReachabilityChecker::start()
{
    // The trace choice is fixed here; a store set later no longer changes the chain.
    pipeline::connectChain<Successor>(successors, {trace ? traceStage : nullptr, delay, extrapolation},
                                      passed);
    passed->setSink(dfs);
    dfs->setSink(fanOut);

    fanOut->setSink(expansion);
    fanOut->setSink(duplicator);
    transitions->setSink(transitionStack);
    if (query != nullptr) {
        duplicator->setSink(query);
        query->setSink(this->sink);
    } else {
        duplicator->setSink(this->sink);
    }

    // The flag is a local, so the stage must read it during the call and not keep the pointer.
    if (extrapolation != nullptr) {
        bool drift = true;
        extrapolation->setProperty(pipeline::keys::VELOK_DRIFT, &drift);
    }
    members.start();
}

bool RobustReachabilityChecker::expand(Successor* item)
{
    // The depth-first stack pushes a state before passing it on, so the entered state is the top.
    VESKAR_ASSERT(item->state == dfs->top());
    dfs->expandTop(transitions);
    return true;
}

bool RobustReachabilityChecker::put(Successor* item)
{
    stop = false;
    // The initial state has no transition to execute, so it enters behind the successor and trace
    // stages.
    delay->put(item);
    Successor next;
    for (;;) {
        while (!stop && transitionStack->get(&next)) {
            // Every state above the one the transition leaves from is
            // complete.
            dfs->popTo(next.state);
            // The chain takes ownership and changes the state, while the original must stay on the
            // path for its remaining transitions.
            next.state = next.state->clone();
            successors->put(&next);
        }
        while (!dfs->empty()) {
            dfs->pop();
        }
        if (stop || !reexplore->get(&next)) {
            break;
        }
        // The enlarged state skips the successor, delay and extrapolation stages, and starts a new
        // path unless the passed list holds it back.
        passed->put(&next);
    }
    dfs->clear();
    transitionStack->clear();
    dropQueued();
    return true;
}

void RobustReachabilityChecker::dropQueued()
{
    Successor queued;
    while (reexplore->get(&queued)) {
        queued.state->release();
    }
}

void RobustReachabilityChecker::finish()
{
    dfs->clear();
    transitionStack->clear();
    passed->clear();
}

RobustReachabilityChecker* createRobustReachabilityChecker(FilterConfiguration* registry)
{
    return new RobustReachabilityChecker(*registry);
}
