/*
 * Turns a model and the server options into a search that is ready to run. prepare compiles the
 * model, adds the clock or variable that the order or criterion needs, picks the extrapolation,
 * publishes system and options, then builds the head stage and hands it its settings. The list
 * factories are static and have no checker to ask, so they read the published values, which must
 * be in place before the stages are created. A later prepare keeps the whole result when its reuse
 * test passes; otherwise reset tears it down first, as it also does after a failure and in the
 * destructor.
 */
#include "verifier/model_checker.h"

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/expression_analyser.h"
#include "dbm/dbm.h"
#include "filters/sorting_filter.h"
#include "filters/symmetry_filter.h"
#include "model/system.h"
#include "pipeline/state_order.h"
#include "runtime/channels.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "stores/css.h"
#include "stores/bit_state_list.h"
#include "stores/passed_list.h"
#include "stores/passed_waiting_list.h"
#include "stores/sweep_line_list.h"
#include "verifier/cost_functions.h"
#include "verifier/job.h"
#include "verifier/job_progress_filter.h"
#include "verifier/property_builder.h"
#include "verifier/trace_store.h"

#include <cstdlib>

namespace keys = pipeline::keys;
namespace names = pipeline::names;

namespace {

// Plain pointers, so that nothing is torn down by static destructors in an
// unknown order at exit: the System is released by the verifier's reset.
System* publishedSystem = nullptr;
// A copy taken by prepare; reset leaves it as it is, unlike the published system.
ServerOptions publishedOptions;

// Read once at start; only their presence counts.
const bool sweepLineDisabled = getenv("VESKAR_DISABLE_SWEEPLINE") != nullptr;
const bool symmetryDisabled = getenv("VESKAR_DISABLE_SYMMETRY") != nullptr;

// Takes the new reference before dropping the old one, so publishing the system that is already
// published cannot bring its count to zero in between. Null only withdraws the old one.
void publishSystem(System* system)
{
    if (system != nullptr) {
        system->incRef();
    }
    System* old = publishedSystem;
    publishedSystem = system;
    if (old != nullptr) {
        old->decRef();
    }
}

// Kinds whose preparation a following check may keep.
bool reusableKind(PropertyKind kind)
{
    return kind == KIND_SAFETY || kind == KIND_REACHABILITY || kind == KIND_SUPREMUM;
}

} // namespace

// Null until a preparation has published a system, and again after reset. The caller gets no
// reference of its own.
System* currentSystem()
{
    return publishedSystem;
}

const ServerOptions& currentOptions()
{
    return publishedOptions;
}

// The first preparation has no job and no bounds from a property. Errors in the model are recorded
// on it and construction succeeds, leaving no system; any other exception leaves the constructor,
// after prepare has already reset what it had built.
ModelChecker::ModelChecker(NARV::TimedAutomataSystem* model, const ServerOptions& options)
    : model(model), nonZeroClockAssignment(false), hasDifferenceConstraints(false),
      lowerUpperAllowed(false), infCost(nullptr), supCost(nullptr), pruningCost(nullptr),
      stateHook(nullptr), infHolder{nullptr}, supHolder{nullptr}, pruningHolder{nullptr},
      distanceHolder{distanceCost}, job(nullptr), preparedKind(KIND_NONE), verdictSearch(false),
      options(options)
{
    try {
        prepare(ExtrapolationInfo(), true);
    } catch (const CompileError& e) {
        recordError(e.what(), e.getPosition().first, e.getPosition().second);
    } catch (const CannotEvaluateExpression& e) {
        recordError(e.what(), e.getPosition().first, e.getPosition().second);
    } catch (const UndefinedRangeException& e) {
        recordError(e.what(), 0, -1);
    }
}

ModelChecker::~ModelChecker()
{
    reset();
}

void ModelChecker::recordError(const char* text, int32_t start, int32_t end)
{
    model->addError(start, end, text);
}

// The stages and the compiler go before the system. The published reference outlives the checker's
// own, so it is publishSystem that drops the last of the two. Bounds, filters and trace store stay
// until the next full preparation replaces them.
void ModelChecker::reset()
{
    supBounds.reset();
    head.reset();
    compiler.reset();
    system.reset();
    publishSystem(nullptr);
    // configureFilters takes -1 to mean that there is no "#tau" clock, so an index left from a
    // fastest-trace search would select the wrong stage.
    setTauClock(-1);
    clearChannels();
    setStateHook(nullptr);
    freeTransitions();
}

// Either returns early with the earlier preparation untouched, or rebuilds everything from the
// model. The bounds given come from the property; the model's own are collected from the system.
void ModelChecker::prepare(const ExtrapolationInfo& given, bool lowerUpper)
{
    const PropertyKind kind = job != nullptr ? job->kind : KIND_NONE;
    try {
        // After a failed preparation the system is null, so the next call cannot mistake the
        // remains for something reusable.
        if (system && reusableKind(kind) && reusableKind(preparedKind)) {
            ExtrapolationInfo modelBounds;
            system->accept(modelBounds);
            // Differences seen earlier count too, so once they are known this path rebuilds; the
            // rebuild then computes the flag afresh.
            hasDifferenceConstraints = hasDifferenceConstraints ||
                                       !modelBounds.differenceConstraints.empty() ||
                                       !given.differenceConstraints.empty();
            // A preparation without cost functions serves only a search
            // that wants none.
            if (!hasDifferenceConstraints && given == bounds && infCost == nullptr &&
                supCost == nullptr && pruningCost == nullptr && stateHook == nullptr &&
                criterion() == CRITERION_NONE &&
                options.representation != REPRESENTATION_BIT_STATE && options.reuse == 1 &&
                lowerUpper == lowerUpperAllowed) {
                // Filters, head stage and published options all stay those of the earlier
                // preparation.
                return;
            }
        }
        preparedKind = kind;
        reset();

        compiler.reset(new Compiler(*model));
        system = compiler->compile();

        const int32_t order = options.searchOrder;
        if ((order == ORDER_PRIORITY || order == ORDER_COST_DEPTH_FIRST) &&
            options.traceCriterion == CRITERION_NONE) {
            throw SystemException(
                "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion");
        }
        // These orders do not rank states by cost, so unless an optimal trace is asked for the
        // criterion is dropped. The change is written into the options and so holds for later
        // preparations too.
        if ((order == ORDER_BREADTH_FIRST || order == ORDER_DEPTH_FIRST ||
             order == ORDER_RANDOM_DEPTH_FIRST) &&
            options.traceKind != TRACE_OPTIMAL) {
            options.traceCriterion = CRITERION_NONE;
        }
        if (order == ORDER_CLOSEST) {
            system->addDistanceVariable();
        }
        const TraceCriterion wanted = criterion();
        if (wanted == CRITERION_FASTEST) {
            if (system->getClockCount() >= dbm::MAX_DIMENSION) {
                throw SystemException("$Too_many_clocks");
            }
            // The index is read before the clock is added: with 4 clocks counted, "#tau" becomes
            // clock 4 and the count 5. A count already at the maximum dimension leaves no room for
            // it.
            setTauClock(int32_t(system->getClockCount()));
            system->addClock("#tau");
        } else if (wanted == CRITERION_SHORTEST) {
            system->addDepthVariable();
        }

        system->prepareProcesses();
        lowerUpperAllowed = lowerUpper;
        nonZeroClockAssignment = compiler->hasNonZeroClockAssignment();

        // Shortest uses the depth for all four functions. Fastest has neither a supremum cost nor
        // a state hook. Any other criterion, slowest included, gets no cost function.
        switch (wanted) {
        case CRITERION_FASTEST:
            infCost = timeCost;
            supCost = nullptr;
            pruningCost = timeCost;
            stateHook = nullptr;
            break;
        case CRITERION_SHORTEST:
            infCost = depthCost;
            supCost = depthCost;
            pruningCost = depthCost;
            stateHook = depthCost;
            break;
        default:
            infCost = supCost = pruningCost = stateHook = nullptr;
            break;
        }
        // The holders are members because the stages are given their addresses, which must stay
        // valid after configurePipeline returns.
        infHolder.function = infCost;
        supHolder.function = supCost;
        pruningHolder.function = pruningCost;
        setStateHook(stateHook);

        // Starts empty, so no bound from an earlier property survives. Without "#tau" the result
        // equals what was given, which is what the reuse test compares against.
        bounds = ExtrapolationInfo();
        bounds.merge(given);
        if (wanted == CRITERION_FASTEST) {
            uint32_t tau = uint32_t(getTauClock());
            bounds.raiseUpper(tau, ExtrapolationInfo::INFINITE_BOUND);
            // Both bounds, so that no extrapolation ever widens "#tau".
            bounds.maxLowerBounds[tau] = ExtrapolationInfo::INFINITE_BOUND;
        }

        // The model's constraints are gathered in a copy; merged into the bounds themselves, they
        // would make the comparison with a later property's bounds fail.
        ExtrapolationInfo withModel = bounds;
        system->accept(withModel);
        hasDifferenceConstraints = !withModel.differenceConstraints.empty();
        // Refused by the option, also where the verdict is searched for
        // without "#tau".
        if (hasDifferenceConstraints &&
            (options.traceCriterion == CRITERION_FASTEST ||
             options.traceCriterion == CRITERION_SLOWEST)) {
            throw SystemException(
                "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
        }

        // Must follow the settling of the "#tau" clock, the lower-upper permission and the
        // difference flag, since the choice reads all three.
        configureFilters(extrapolationMode().choice);

        publishCostVariables(system->findVariable("#depth"), system->findVariable("#dist"));
        // Options and system are published before the head stage is created, because the list
        // factories read them when they run.
        publishedOptions = options;
        publishSystem(system.get());

        if (options.traceKind != TRACE_NONE) {
            traceStore.reset(new MemoryTraceStore());
        } else {
            // A null store also tells stages that no trace is wanted; the liveness checker, for
            // one, then leaves its trace stage out.
            traceStore.reset();
        }

        pipeline::Filter<Successor, Successor>* created = nullptr;
        filters.createAs(names::REACHABILITY_FILTER, created);
        head.reset(created);
        configurePipeline(head.get());
        compiler->sealModel();
    } catch (...) {
        // Nothing half built may remain: the null system forces the next call to rebuild.
        reset();
        throw;
    }
}

// Answers three separate questions: which stage to use, whether lower and upper bounds may be kept
// apart, and whether the result may be inexact. For example, automatic with lower-upper allowed
// and clock differences gives the difference stage, lowerUpper true and inexact false; adding a
// clock assigned a non-zero value turns inexact true.
ModelChecker::ExtrapolationMode ModelChecker::extrapolationMode() const
{
    ExtrapolationMode mode;
    const Extrapolation option = Extrapolation(options.extrapolation);
    if (option != EXTRAPOLATION_AUTOMATIC) {
        mode.choice = option;
    } else if (hasDifferenceConstraints) {
        mode.choice = EXTRAPOLATION_DIFFERENCE;
    } else {
        mode.choice = lowerUpperAllowed ? EXTRAPOLATION_LOWER_UPPER : EXTRAPOLATION_LOCAL;
    }
    // Asked for by the option or allowed to the automatic choice, also
    // where clock differences make the choice the difference stage.
    mode.lowerUpper = option == EXTRAPOLATION_LOWER_UPPER ||
                      (option == EXTRAPOLATION_AUTOMATIC && lowerUpperAllowed);
    // The automatic choice is exact but for clock differences together
    // with clocks assigned other values than zero.
    if (hasDifferenceConstraints && nonZeroClockAssignment) {
        mode.inexact = true;
    } else if (option == EXTRAPOLATION_LOWER_UPPER) {
        // Forcing lower-upper overrides the permission, so it is exact only where it was permitted
        // and there are no clock differences.
        mode.inexact = hasDifferenceConstraints || !lowerUpperAllowed;
    } else if (option == EXTRAPOLATION_LOCAL) {
        mode.inexact = hasDifferenceConstraints;
    } else {
        // Reached by the automatic choice, by none and by the difference stage.
        mode.inexact = false;
    }
    return mode;
}

void ModelChecker::configureFilters(Extrapolation extrapolation)
{
    // Starts from the default configuration, so that aliases and removals made for an earlier
    // search do not linger.
    filters = FilterConfiguration();
    filters.add(names::PROGRESS_FILTER, createJobProgressFilter);
    if (options.searchOrder == ORDER_RANDOM_DEPTH_FIRST) {
        filters.add(names::SORTING_FILTER, createRandomSortingFilter);
    } else if (options.searchOrder == ORDER_COST_DEPTH_FIRST) {
        filters.add(names::SORTING_FILTER, createCostSortingFilter);
    }
    // Traces are replayed on the model as it is, so canonical forms of
    // states must not enter the trace store.
    if (compiler->hasScalarsets() && !symmetryDisabled && options.traceKind == TRACE_NONE) {
        filters.add(names::SYMMETRY_FILTER, createSymmetryFilter);
    }
    if (system->hasChannelPriorities) {
        filters.alias(names::COPY_FILTER, names::PRIORITY_FILTER);
    }
    switch (extrapolation) {
    case EXTRAPOLATION_AUTOMATIC:
        // extrapolationMode has already replaced the automatic option by a concrete one.
        throw Bug("Unreachable");
    case EXTRAPOLATION_NONE:
        filters.remove(names::EXTRAPOLATION_FILTER);
        break;
    case EXTRAPOLATION_DIFFERENCE:
        filters.alias(names::EXTRAPOLATION_FILTER, names::DIFFERENCE_EXTRAPOLATION_FILTER);
        break;
    case EXTRAPOLATION_LOCAL:
        // With a "#tau" clock the lower-upper stage stands in even though local bounds were
        // chosen. configurePipeline still derives keys::EXTRAPOLATE_LU from the mode, so the stage
        // is told separately whether to keep the bounds apart.
        filters.alias(names::EXTRAPOLATION_FILTER, getTauClock() == -1
                                                       ? names::LOCAL_EXTRAPOLATION_FILTER
                                                       : names::LU_LOCAL_EXTRAPOLATION_FILTER);
        break;
    case EXTRAPOLATION_LOWER_UPPER:
        filters.alias(names::EXTRAPOLATION_FILTER, names::LU_LOCAL_EXTRAPOLATION_FILTER);
        break;
    }
    filters.add(names::PASSED_WAITING_LIST, createPassedWaitingList);
    filters.add(names::PASSED_LIST, createPassedList);
}

void ModelChecker::configurePipeline(pipeline::Connectable* target)
{
    // The flags and sizes declared here live only until this method returns: a stage has to copy
    // the value while setProperty runs. The bounds, the cost holders and the reduction option are
    // members, so their addresses last longer.
    bool reduce = options.representation == REPRESENTATION_COMPACT;
    // The local reference ends with this method, so a stage that goes on using the set must hold a
    // reference of its own.
    base::Ref<CSS> css(new CSS(system.get(), reduce));
    bool reuse = options.reuse != 0;
    bool silent = options.progress == 0;
    bool reuseKeys = options.searchOrder == ORDER_BREADTH_FIRST;
    int32_t passedSize = options.hashSize;
    // Under priorities a transition is taken only where those that
    // pre-empt it are disabled: their upper bounds act as lower bounds,
    // so the lower-bound extrapolation keeps the largest of both.
    bool lu = extrapolationMode().lowerUpper && !system->hasChannelPriorities;
    // Gives null rather than a holder with an empty function, so a stage can test the pointer
    // alone.
    auto holder = [](pipeline::CostFunctionHolder& h) -> void* {
        return h.function == nullptr ? nullptr : &h;
    };

    target->setProperty(keys::REDUCE, &reduce);
    target->setProperty(keys::COLOR_STATE_SET, css.get());
    target->setProperty(keys::REUSE, &reuse);
    target->setProperty(keys::SYSTEM, system.get());
    target->setProperty(keys::TRACESTORE, traceStore.get());
    target->setProperty(keys::EXPRESSION_INFO, &bounds);
    target->setProperty(keys::SILENT, &silent);
    target->setProperty(keys::REUSE_KEYS, &reuseKeys);
    target->setProperty(keys::PRUNING, holder(pruningHolder));
    target->setProperty(keys::INFCOST, holder(infHolder));
    target->setProperty(keys::SUPCOST, holder(supHolder));
    target->setProperty(keys::PASSEDSIZE, &passedSize);
    target->setProperty(keys::SPACEOPT, &options.reduction);
    target->setProperty(keys::SCALARSET_INFO, &compiler->getScalarsetInfo());
    target->setProperty(keys::EXTRAPOLATE_LU, &lu);
    if (options.searchOrder == ORDER_PRIORITY) {
        target->setProperty(keys::PRIORITYFUNCTION, holder(pruningHolder));
    } else if (options.searchOrder == ORDER_CLOSEST) {
        target->setProperty(keys::TARGET_ORDER, nullptr);
        target->setProperty(keys::PRIORITYFUNCTION, &distanceHolder);
    }
}

// Makes two independent choices: the search order decides how waiting states are taken out, the
// representation decides the class of the list.
pipeline::Connectable* ModelChecker::createPassedWaitingList(FilterConfiguration*)
{
    const ServerOptions& o = currentOptions();
    int32_t stateOrder;
    switch (o.searchOrder) {
    case ORDER_BREADTH_FIRST:
        stateOrder = STATE_ORDER_QUEUE;
        break;
    // All three use the same stack; the random and cost variants differ by the sorting filter that
    // configureFilters registers.
    case ORDER_DEPTH_FIRST:
    case ORDER_RANDOM_DEPTH_FIRST:
    case ORDER_COST_DEPTH_FIRST:
        stateOrder = STATE_ORDER_STACK;
        break;
    // The ranking itself arrives later, as keys::PRIORITYFUNCTION from configurePipeline.
    case ORDER_PRIORITY:
    case ORDER_CLOSEST:
        stateOrder = STATE_ORDER_PRIORITY;
        break;
    default:
        throw Bug("Order not supported");
    }
    // Models with progress measures are swept layer by layer, except under
    // bit-state hashing.
    const bool sweep = !sweepLineDisabled && publishedSystem != nullptr &&
                       !publishedSystem->getProgressMeasures().empty();
    PassedWaitingList* list;
    switch (o.representation) {
    case REPRESENTATION_DBM:
    case REPRESENTATION_COMPACT:
        // The cast gives both branches of the conditional a common type, which two unrelated list
        // pointers would not have.
        list = sweep ? static_cast<PassedWaitingList*>(CSSSweepLinePassedWaitingList::create())
                     : CSSPassedWaitingList::create();
        break;
    case REPRESENTATION_BIT_STATE:
        list = CSSBitStateHashingPassedWaitingList::create();
        break;
    case REPRESENTATION_CONVEX_HULL:
        list = sweep ? static_cast<PassedWaitingList*>(CHSweepLinePassedWaitingList::create())
                     : CHPassedWaitingList::create();
        break;
    default:
        throw Bug("Representation not supported");
    }
    list->setProperty(keys::STATE_ORDER, &stateOrder);
    return list;
}

// Here the order and the progress measures play no part. DBM and compact storage share one class
// and are told apart by keys::REDUCE.
pipeline::Connectable* ModelChecker::createPassedList(FilterConfiguration*)
{
    switch (currentOptions().representation) {
    case REPRESENTATION_DBM:
    case REPRESENTATION_COMPACT:
        return CSSPassedList::create();
    case REPRESENTATION_BIT_STATE:
        return BitStatePassedList::create();
    case REPRESENTATION_CONVEX_HULL:
        return CHPassedList::create();
    default:
        throw Bug("Representation not supported");
    }
}

base::Ref<PropertyBuilder> ModelChecker::createPropertyBuilder()
{
    return base::Ref<PropertyBuilder>(new PropertyBuilder(model));
}

// Uses the filters left by the last full preparation, so a trace is built with the same
// configuration as the search.
base::Ref<Path> ModelChecker::generateTrace(SymbolicState* initial, Trace& trace, Expression* end)
{
    return generatePath(filters, initial, trace, end);
}
