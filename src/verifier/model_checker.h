// The verifier: compiles a checked model for one property at a time,
// fills the filter registry, owns the head of the reachability search and
// the trace store, and runs checks.
//
// Life: constructed from the model and a copy of the server's options (the
// construction compiles the model; compile errors go to the model's error
// list and leave the verifier unprepared).  Every check re-prepares it: the
// reuse test keeps the compiled System, the registry, the trace store and
// the head with its stored states when the previous check was a
// reachability or supremum check under equal conditions; otherwise the
// model is compiled afresh.
//
// Process-wide values: a preparation publishes the compiled System, the
// options, the clock number of "#tau", the variables "#depth" and "#dist"
// and the state hook.  Only one prepared verifier at a time is consistent.
//
// The fastest-trace option: the extra clock "#tau" measures the time a
// trace takes and is never reset nor widened, so with it the zone graph of
// a model with a cycle that lets time pass has no end.  A check therefore
// decides its verdict (status, message, SSQL results) by a search without
// "#tau"; only a reachability or supremum check that found a goal with a
// trace to show searches again with "#tau" for the fastest trace.  That
// search knows from the start that no fastest goal takes longer than the
// goal found (its trace, replayed with "#tau") and prunes whatever does,
// which cuts every cycle that takes time; the stores drop the upper bounds
// of "#tau" (stores/list_support.h), which closes the cycles that need not
// take time.  The other checkers never look for the fastest trace and run
// without "#tau".  After a check without a trace the verifier is prepared
// with "#tau" again, as its options say; a check whose trace came from the
// search without it stays prepared for that trace.
//
// Failures: compile and evaluation errors of the model or the formula are
// recorded with their span in the model's error list and end the check
// with status 6 ("E").  Option conflicts raise SystemException, internal
// faults Bug.  Any exception out of a preparation resets the verifier; any
// exception out of a search drops the preparation, so that the next check
// compiles afresh and never re-examines a half-explored store.
//
// Preconditions: the model has passed the type checker and outlives the
// verifier.  A job's expressions (and its trace) are used only until the
// next check or property preparation begins, which drops the code of
// earlier queries.
#ifndef VESKAR_VERIFIER_MODEL_CHECKER_H
#define VESKAR_VERIFIER_MODEL_CHECKER_H

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "base/object.h"
#include "pipeline/property_bus.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/extrapolation_info.h"
#include "verifier/cost_functions.h"
#include "verifier/filter_configuration.h"
#include "verifier/property_builder.h"
#include "verifier/reachability_filter.h"
#include "verifier/server_options.h"
#include "verifier/trace_generation.h"

namespace NARV {
class TimedAutomataSystem;
}

class AbstractJob;
class Compiler;
class Expression;
class PropertyBuilder;
class System;
class Trace;
class TraceStore;
class Variable;

// What a checker found: a goal (or a lasso) and its trace-store indices,
// -1 when none.
struct CheckResult {
    bool found;
    int32_t goal;
    int32_t loop;
};

// A supremum search always establishes its maxima (the supremum bounds),
// over the states it saw; goal is the trace-store index of the state
// where every maximum reached its target, -1 when none did or there is
// no trace store.
struct SupremumResult {
    int32_t goal;
};

// Values of the last preparation, read by the store factories.  The
// preparation also publishes the clock "#tau" (setTauClock), the variables
// "#depth" and "#dist" (publishCostVariables) and the state hook.
System* currentSystem();
const ServerOptions& currentOptions();

class ModelChecker : public base::Object {
public:
    ModelChecker(NARV::TimedAutomataSystem* model, const ServerOptions& options);
    ~ModelChecker() override;
    ModelChecker(const ModelChecker&) = delete;
    ModelChecker& operator=(const ModelChecker&) = delete;

    // Drops the preparation: the head, the supremum bounds, the compiler
    // and the System, and the process-wide tables of the System.
    virtual void reset();
    // Resets the registry and makes the registrations of the options and
    // the compiled model; extrapolation is 1..4.
    virtual void configureFilters(Extrapolation extrapolation);
    // Compiles (unless the reuse test holds) and configures for the clock
    // bounds of a property.
    virtual void prepare(const ExtrapolationInfo& bounds, bool lowerUpperAllowed);
    // The checker of the current job's kind.
    virtual CheckResult runChecker();
    virtual std::string getMessage() const { return message; }
    virtual base::Ref<PropertyBuilder> createPropertyBuilder();
    // Fills the job's expressions from its formula against the current
    // compilation, after dropping what earlier queries compiled; a
    // supremum query also gets fresh bounds.
    virtual void prepareProperty(AbstractJob* job);

    // The verifier-wide settings of a chain.
    void configurePipeline(pipeline::Connectable* head);
    // The store factories registered as "passed-waiting-list" and
    // "passed-list"; both follow the last preparation's options.
    static pipeline::Connectable* createPassedWaitingList(FilterConfiguration* registry);
    static pipeline::Connectable* createPassedList(FilterConfiguration* registry);

    // Runs one job: status, message, traces and SSQL results are left in it
    // and here.
    void check(AbstractJob* job);
    void checkWithInfo(const ExtrapolationInfo& bounds, AbstractJob* job);
    // With `most` below COST_NONE, a goal that costs that much is known to
    // exist, and the search for the cheapest one prunes what costs more.
    // A supremum search's result is found, as its maxima always stand.
    CheckResult checkReachability(bool supremum, int32_t most = COST_NONE);
    SupremumResult checkSupremum(int32_t most = COST_NONE);
    CheckResult checkLiveness();
    CheckResult checkLeadsTo();
    CheckResult checkRobustReachability();

    // The rebuilt diagnostic trace, or null.
    base::Ref<Path> generateTrace(SymbolicState* initial, Trace& trace, Expression* end);

    FilterConfiguration& getFilterConfiguration() { return filters; }
    // The preparation's trace store; null when traces are off.
    TraceStore* getTraceStore() const { return traceStore.get(); }
    NARV::TimedAutomataSystem* getTimedAutomataSystem() const { return model; }
    base::Ref<System> getSystem() const { return system; }
    // True once a preparation stands (false after a failed construction).
    bool isPrepared() const { return bool(system); }

    // The supremum text of the job's expressions and bounds.
    std::string supremumText(AbstractJob* job) const;

private:
    // Records a compile or evaluation failure in the model's error list.
    void recordError(const char* text, int32_t start, int32_t end);
    // Inside a catch block: a failure that the formula or its evaluation
    // causes is recorded at its position, the job fails and the
    // preparation is dropped; any other failure goes on up.
    void failOnFormulaError(AbstractJob* failed);
    // The initial successor of every checker.
    SymbolicState* initialState();
    // Runs the reachability head to its first (or cheapest) goal.
    CheckResult searchHead(int32_t most);
    // Runs a liveness or leads-to checker to its first witness.
    CheckResult runLassoChecker(pipeline::Filter<Successor, std::pair<int, int>>* checker,
                                bool sendExpression);
    // Sends a chain the settings of the check (the verifier-wide ones when
    // configure), connects the sink and runs the chain from the initial
    // state; the initial state is released when the chain never got it.
    template <class Item>
    void runChain(pipeline::Filter<Successor, Item>* chain, pipeline::Sink<Item>* sink,
                  bool configure, bool sendExpression);
    // The job's traces from the trace store's records.
    void storeTraces(int32_t goal, int32_t loop);
    // How the current preparation extrapolates, all from the option, the
    // clock differences, the clock assignments and whether the property
    // allows lower and upper bounds.
    struct ExtrapolationMode {
        Extrapolation choice;  // the stage behind "extrapolation-filter"
        bool lowerUpper;       // keys::EXTRAPOLATE_LU
        bool inexact;          // may reach states the model cannot
    };
    ExtrapolationMode extrapolationMode() const;
    // The trace criterion of the next preparation: none while the verdict
    // is searched for.
    TraceCriterion criterion() const
    {
        return verdictSearch ? CRITERION_NONE : TraceCriterion(options.traceCriterion);
    }
    // The preparation of a check's search (a deadlock query keeps none).
    void prepareFor(const ExtrapolationInfo& info, bool lowerUpper, bool deadlock);
    // One search of a check, from the preparation to the job's status;
    // answers whether the job got a trace.
    bool search(const ExtrapolationInfo& info, bool lowerUpper, bool deadlock);
    // Replaces the job's trace, found without "#tau", by the fastest one.
    void searchFastestTrace(const ExtrapolationInfo& info, bool lowerUpper, bool deadlock);
    // The least time in which the trace reaches a state where end holds
    // (any state for a null end); COST_NONE when it reaches none.
    int32_t traceTime(Trace& trace, Expression* end);

    NARV::TimedAutomataSystem* model;
    base::Ref<Compiler> compiler;
    base::Ref<System> system;
    bool nonZeroClockAssignment;
    bool hasDifferenceConstraints;
    bool lowerUpperAllowed;
    CostFunction infCost;
    CostFunction supCost;
    CostFunction pruningCost;
    CostFunction stateHook;
    // Bus values of the cost functions (null when the function is null).
    pipeline::CostFunctionHolder infHolder;
    pipeline::CostFunctionHolder supHolder;
    pipeline::CostFunctionHolder pruningHolder;
    pipeline::CostFunctionHolder distanceHolder;
    // Stages keep pointers to it; a reset keeps the object.
    FilterConfiguration filters;
    std::unique_ptr<SupBound[]> supBounds;
    std::string message;
    std::unique_ptr<pipeline::Filter<Successor, Successor>> head;
    AbstractJob* job;
    PropertyKind preparedKind;
    // True while a check searches for its verdict without the clock "#tau".
    bool verdictSearch;
    ExtrapolationInfo bounds;
    ServerOptions options;
    base::Ref<TraceStore> traceStore;
};

#endif
