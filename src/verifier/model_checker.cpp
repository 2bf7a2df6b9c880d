#include "verifier/model_checker.h"

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/expression_analyser.h"
#include "filters/sorting_filter.h"
#include "filters/symmetry_filter.h"
#include "model/system.h"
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
ServerOptions publishedOptions;

// Read once at start; only their presence counts.
const bool sweepLineDisabled = getenv("VESKAR_DISABLE_SWEEPLINE") != nullptr;
const bool symmetryDisabled = getenv("VESKAR_DISABLE_SYMMETRY") != nullptr;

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
bool reusableKind(int32_t kind)
{
    return kind == 0 || kind == 1 || kind == 29;
}

} // namespace

System* currentSystem()
{
    return publishedSystem;
}

const ServerOptions& currentOptions()
{
    return publishedOptions;
}

ModelChecker::ModelChecker(NARV::TimedAutomataSystem* model, const ServerOptions& options)
    : model(model), nonZeroClockAssignment(false), hasDifferenceConstraints(false),
      lowerUpperAllowed(false), infCost(nullptr), supCost(nullptr), pruningCost(nullptr),
      stateHook(nullptr), infHolder{nullptr}, supHolder{nullptr}, pruningHolder{nullptr},
      distanceHolder{distanceCost}, job(nullptr), preparedKind(-1), verdictSearch(false),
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

void ModelChecker::reset()
{
    supBounds.reset();
    head.reset();
    compiler.reset();
    system.reset();
    publishSystem(nullptr);
    setTauClock(-1);
    clearChannels();
    setStateHook(nullptr);
    freeTransitions();
}

void ModelChecker::prepare(const ExtrapolationInfo& given, bool lowerUpper)
{
    int32_t kind = job != nullptr ? job->kind : -1;
    try {
        if (system && reusableKind(kind) && reusableKind(preparedKind)) {
            ExtrapolationInfo modelBounds;
            system->accept(modelBounds);
            hasDifferenceConstraints = hasDifferenceConstraints ||
                                       !modelBounds.differenceConstraints.empty() ||
                                       !given.differenceConstraints.empty();
            // A preparation without cost functions serves only a search
            // that wants none.
            if (!hasDifferenceConstraints && given == bounds && infCost == nullptr &&
                supCost == nullptr && pruningCost == nullptr && stateHook == nullptr &&
                criterion() == 0 && options.representation != 2 && options.reuse == 1 &&
                lowerUpper == lowerUpperAllowed) {
                return;
            }
        }
        preparedKind = kind;
        reset();

        compiler.reset(new Compiler(*model));
        system = compiler->compile();

        int32_t order = options.searchOrder;
        if ((order == 3 || order == 4) && options.traceCriterion == 0) {
            throw SystemException(
                "$Cannot_use_search_order_based_on_an_optimality_criterion_without_an_optimality_criterion");
        }
        if (order >= 0 && order <= 2 && options.traceKind != 2) {
            options.traceCriterion = 0;
        }
        if (order == 5) {
            system->addDistanceVariable();
        }
        const int32_t wanted = criterion();
        if (wanted == 1) {
            setTauClock(int32_t(system->getClockCount()));
            system->addClock("#tau");
        } else if (wanted == 3) {
            system->addDepthVariable();
        }

        system->prepareProcesses();
        lowerUpperAllowed = lowerUpper;
        nonZeroClockAssignment = compiler->hasNonZeroClockAssignment();

        switch (wanted) {
        case 1:
            infCost = timeCost;
            supCost = nullptr;
            pruningCost = timeCost;
            stateHook = nullptr;
            break;
        case 3:
            infCost = depthCost;
            supCost = depthCost;
            pruningCost = depthCost;
            stateHook = depthCost;
            break;
        default:
            infCost = supCost = pruningCost = stateHook = nullptr;
            break;
        }
        infHolder.function = infCost;
        supHolder.function = supCost;
        pruningHolder.function = pruningCost;
        setStateHook(stateHook);

        bounds = ExtrapolationInfo();
        bounds.merge(given);
        if (wanted == 1) {
            uint32_t tau = uint32_t(getTauClock());
            bounds.raiseUpper(tau, ExtrapolationInfo::INFINITE_BOUND);
            // Both bounds, so that no extrapolation ever widens "#tau".
            bounds.maxLowerBounds[tau] = ExtrapolationInfo::INFINITE_BOUND;
        }

        ExtrapolationInfo withModel = bounds;
        system->accept(withModel);
        hasDifferenceConstraints = !withModel.differenceConstraints.empty();
        // Refused by the option, also where the verdict is searched for
        // without "#tau".
        if (hasDifferenceConstraints &&
            (options.traceCriterion == 1 || options.traceCriterion == 2)) {
            throw SystemException(
                "$Cannot_find_slowest_or_fastest_trace_for_models_with_difference_constraints");
        }

        configureFilters(extrapolationChoice());

        publishCostVariables(system->findVariable("#depth"), system->findVariable("#dist"));
        publishedOptions = options;
        publishSystem(system.get());

        if (options.traceKind != 0) {
            traceStore.reset(new MemoryTraceStore());
        } else {
            traceStore.reset();
        }

        pipeline::Filter<Successor, Successor>* created = nullptr;
        filters.createAs(names::REACHABILITY_FILTER, created);
        head.reset(created);
        configurePipeline(head.get());
        compiler->sealModel();
    } catch (...) {
        reset();
        throw;
    }
}

int32_t ModelChecker::extrapolationChoice() const
{
    if (options.extrapolation != 0) {
        return options.extrapolation;
    }
    if (hasDifferenceConstraints) {
        return 2;
    }
    return lowerUpperAllowed ? 4 : 3;
}

void ModelChecker::configureFilters(int32_t extrapolation)
{
    filters = FilterConfiguration();
    filters.add(names::PROGRESS_FILTER, createJobProgressFilter);
    if (options.searchOrder == 2) {
        filters.add(names::SORTING_FILTER, createRandomSortingFilter);
    } else if (options.searchOrder == 4) {
        filters.add(names::SORTING_FILTER, createCostSortingFilter);
    }
    // Traces are replayed on the model as it is, so canonical forms of
    // states must not enter the trace store.
    if (compiler->hasScalarsets() && !symmetryDisabled && options.traceKind == 0) {
        filters.add(names::SYMMETRY_FILTER, createSymmetryFilter);
    }
    if (system->hasChannelPriorities) {
        filters.alias(names::COPY_FILTER, names::PRIORITY_FILTER);
    }
    switch (extrapolation) {
    case 0:
        throw Bug("Unreachable");
    case 1:
        filters.remove(names::EXTRAPOLATION_FILTER);
        break;
    case 2:
        filters.alias(names::EXTRAPOLATION_FILTER, names::DIFFERENCE_EXTRAPOLATION_FILTER);
        break;
    case 3:
        filters.alias(names::EXTRAPOLATION_FILTER, getTauClock() == -1
                                                       ? names::LOCAL_EXTRAPOLATION_FILTER
                                                       : names::LU_LOCAL_EXTRAPOLATION_FILTER);
        break;
    case 4:
        filters.alias(names::EXTRAPOLATION_FILTER, names::LU_LOCAL_EXTRAPOLATION_FILTER);
        break;
    default:
        break;
    }
    filters.add(names::PASSED_WAITING_LIST, createPassedWaitingList);
    filters.add(names::PASSED_LIST, createPassedList);
}

void ModelChecker::configurePipeline(pipeline::Connectable* target)
{
    base::Ref<CSS> css(new CSS(system.get(), options.representation == 1));
    bool reduce = options.representation == 1;
    bool reuse = options.reuse != 0;
    bool silent = options.progress == 0;
    bool reuseKeys = options.searchOrder == 0;
    int32_t passedSize = options.hashSize;
    bool lu = options.extrapolation == 4 || (options.extrapolation == 0 && lowerUpperAllowed);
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
    if (options.searchOrder == 3) {
        target->setProperty(keys::PRIORITYFUNCTION, holder(pruningHolder));
    } else if (options.searchOrder == 5) {
        target->setProperty(keys::TARGET_ORDER, nullptr);
        target->setProperty(keys::PRIORITYFUNCTION, &distanceHolder);
    }
}

pipeline::Connectable* ModelChecker::createPassedWaitingList(FilterConfiguration*)
{
    const ServerOptions& o = currentOptions();
    int32_t order = o.searchOrder;
    if (order < 0 || order > 5) {
        throw Bug("Order not supported");
    }
    int32_t stateOrder = (order == 3 || order == 5) ? 2 : (order == 0 ? 0 : 1);
    // Models with progress measures are swept layer by layer, except under
    // bit-state hashing.
    const bool sweep = !sweepLineDisabled && publishedSystem != nullptr &&
                       !publishedSystem->getProgressMeasures().empty();
    PassedWaitingList* list;
    switch (o.representation) {
    case 0:
    case 1:
        list = sweep ? static_cast<PassedWaitingList*>(CSSSweepLinePassedWaitingList::create())
                     : CSSPassedWaitingList::create();
        break;
    case 2:
        list = CSSBitStateHashingPassedWaitingList::create();
        break;
    case 3:
        list = sweep ? static_cast<PassedWaitingList*>(CHSweepLinePassedWaitingList::create())
                     : CHPassedWaitingList::create();
        break;
    default:
        throw Bug("Representation not supported");
    }
    list->setProperty(keys::STATE_ORDER, &stateOrder);
    return list;
}

pipeline::Connectable* ModelChecker::createPassedList(FilterConfiguration*)
{
    switch (currentOptions().representation) {
    case 0:
    case 1:
        return CSSPassedList::create();
    case 2:
        return BitStatePassedList::create();
    case 3:
        return CHPassedList::create();
    default:
        throw Bug("Representation not supported");
    }
}

base::Ref<PropertyBuilder> ModelChecker::createPropertyBuilder()
{
    return base::Ref<PropertyBuilder>(new PropertyBuilder(model));
}

base::Ref<Path> ModelChecker::generateTrace(SymbolicState* initial, Trace& trace, Expression* end)
{
    return generatePath(filters, initial, trace, end);
}
