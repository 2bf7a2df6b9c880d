/*
 * Runs verification queries under a state budget and turns the engine's answers into values that
 * can be compared with an oracle's. EngineRun ties a verifier to a parsed model; its check parses
 * one query, runs it as a job that counts states, and leaves job and count behind for the
 * accessors. A verdict then passes through claimOf, whose result allowed weighs against what the
 * oracle found, while stepsOf flattens a trace into comparable steps. The model is held by
 * reference and also collects the parse errors, so it must outlive the run.
 */
#include "engine_run.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "random_network.h"
#include "runtime/edge.h"
#include "runtime/process.h"
#include "verifier/trace.h"
#include "verifier/property_builder.h"

namespace oracle {

namespace {

// Not derived from std::exception, so the general handler in check cannot mistake a spent budget
// for an engine failure.
struct BudgetSpent {};

// Counts into a variable owned by the caller, so the number can still be read after the job is
// released. Constructing a job sets that count back to zero.
class BudgetedJob : public AbstractJob {
public:
    BudgetedJob(const PropertyEntry& e, int64_t budget, int64_t& states) : AbstractJob(e), budget(budget), states(states)
    {
        states = 0;
    }
    void progress() override
    {
        // The count goes up before the test: with a budget of 100, the 101st call throws and
        // leaves the count at 101.
        if (++states > budget) throw BudgetSpent();
    }
    void error(const char* message) override { throw std::runtime_error(message); }

private:
    int64_t budget;
    int64_t& states;
};

} // namespace

ServerOptions Options::server() const
{
    ServerOptions o;
    o.searchOrder = order;
    o.traceKind = traceKind;
    o.traceCriterion = criterion;
    o.representation = representation;
    o.reuse = reuse ? 1 : 0;
    o.extrapolation = extrapolation;
    o.reduction = reduction;
    o.hashSize = hashSize;
    o.progress = 1;
    return o;
}

std::string Options::text() const
{
    std::ostringstream out;
    out << "order " << order << ", trace " << traceKind << "/" << criterion << ", representation " << representation
        << ", reuse " << reuse << ", extrapolation " << extrapolation << ", reduction " << reduction
        << ", hash size " << hashSize;
    return out.str();
}

bool localExtrapolation(int32_t e)
{
    return e == EXTRAPOLATION_LOCAL || e == EXTRAPOLATION_LOWER_UPPER;
}

std::vector<Options> optionSets(bool diagonals, const std::function<bool(const Options&)>& refused)
{
    const int32_t traces[][2] = {{TRACE_NONE, CRITERION_NONE},
                                 {TRACE_SOME, CRITERION_NONE},
                                 {TRACE_OPTIMAL, CRITERION_SHORTEST},
                                 {TRACE_OPTIMAL, CRITERION_FASTEST}};
    std::vector<Options> sets;
    // The loops treat each option's constants as consecutive integers from 0, so a constant added
    // beyond a loop's bound would not be varied.
    for (int32_t order = 0; order <= ORDER_CLOSEST; ++order)
        for (const auto& trace : traces)
            for (int32_t representation = 0; representation <= REPRESENTATION_CONVEX_HULL; ++representation)
                for (int reuse = 0; reuse <= 1; ++reuse)
                    for (int32_t extrapolation = 0; extrapolation <= EXTRAPOLATION_LOWER_UPPER; ++extrapolation)
                        for (int32_t reduction = 0; reduction <= 2; ++reduction) {
                            // For these two orders only the two TRACE_OPTIMAL rows of the table
                            // remain.
                            if ((order == ORDER_PRIORITY || order == ORDER_COST_DEPTH_FIRST) &&
                                trace[1] == CRITERION_NONE) {
                                continue;
                            }
                            if (diagonals && (localExtrapolation(extrapolation) || trace[1] == CRITERION_FASTEST)) {
                                continue;
                            }
                            Options o;
                            o.order = order;
                            o.traceKind = trace[0];
                            o.criterion = trace[1];
                            o.representation = representation;
                            o.reuse = reuse != 0;
                            o.extrapolation = extrapolation;
                            o.reduction = reduction;
                            // Asked once, while hashSize still has its default of 16, so a
                            // bit-state set and its small-table twin are left out together or not
                            // at all.
                            if (refused(o)) {
                                continue;
                            }
                            sets.push_back(o);
                            if (representation == REPRESENTATION_BIT_STATE) {
                                o.hashSize = 5;
                                sets.push_back(o);
                            }
                        }
    return sets;
}

// For A[] p, holdsIfFound is false: STATUS_NOT_HOLDS means a state of not p was reached, which
// gives FOUND_EXACT.
Claim claimOf(JobStatus status, bool holdsIfFound)
{
    switch (status) {
    case STATUS_HOLDS: return holdsIfFound ? FOUND_EXACT : NONE_EXACT;
    case STATUS_NOT_HOLDS: return holdsIfFound ? NONE_EXACT : FOUND_EXACT;
    case STATUS_MAYBE_HOLDS: return holdsIfFound ? FOUND_APPROXIMATE : NONE_APPROXIMATE;
    case STATUS_MAYBE_NOT_HOLDS: return holdsIfFound ? NONE_APPROXIMATE : FOUND_APPROXIMATE;
    default: return NO_VERDICT;
    }
}

// Over-approximation may add states, so a find is never exact but finding nothing is conclusive;
// under-approximation may lose states, so the reverse holds. With OVER and found true, only
// FOUND_APPROXIMATE passes. NO_VERDICT passes for no precision.
bool allowed(Claim c, bool found, Precision p)
{
    switch (p) {
    case EXACT: return c == (found ? FOUND_EXACT : NONE_EXACT);
    case OVER: return c == FOUND_APPROXIMATE || (!found && c == NONE_EXACT);
    case UNDER: return c == NONE_APPROXIMATE || (found && c == FOUND_EXACT);
    }
    return false;
}

std::vector<Step> stepsOf(Trace* trace)
{
    std::vector<Step> steps;
    if (trace == nullptr) return steps;
    // Moves the trace's own cursor and leaves it at the end; the rewind makes repeated calls give
    // the same steps.
    for (trace->rewind(); !trace->atEnd(); trace->next()) {
        Step step;
        for (Transition edges = trace->current(); *edges != nullptr; ++edges)
            step.push_back({(*edges)->process->number, (*edges)->number});
        // Drops the order in which the engine listed the edges, so steps with the same edges
        // compare equal.
        std::sort(step.begin(), step.end());
        steps.push_back(step);
    }
    return steps;
}

std::string stepText(const Step& step)
{
    if (step.empty()) return "(no edge)";
    std::string s;
    for (const auto& m : step) s += (s.empty() ? "" : " ") + processName(m.first) + ".e" + std::to_string(m.second);
    return s;
}

int environment(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    // The fallback serves only an unset variable; text that does not start with a number gives 0.
    return value != nullptr ? std::atoi(value) : fallback;
}

namespace {

// FNV-1a of the query's text.
unsigned querySeed(const std::string& query)
{
    uint32_t h = 2166136261u;
    for (const char c : query) {
        // The cast keeps bytes above 127 from being sign-extended where char is signed, which
        // would make the seed depend on the platform.
        h = (h ^ uint8_t(c)) * 16777619u;
    }
    return h;
}

} // namespace

// The parameter hides the member of the same name, so this->options is needed to pass the
// converted server options. They are ready by then because the member is declared before verifier.
EngineRun::EngineRun(NARV::TimedAutomataSystem& model, const Options& options, int64_t budget)
    : model(model), options(options.server()), budget(budget), verifier(new ModelChecker(&model, this->options))
{
}

EngineRun::~EngineRun()
{
    // The job may hold a trace of the verifier's system.
    last.reset();
    verifier.reset();
}

std::string EngineRun::check(const std::string& query)
{
    gaveUp = false;
    base::Ref<PropertyBuilder> builder = verifier->createPropertyBuilder();
    builder->parse(query.c_str(), false);
    // Errors stay on the model until cleared, and would otherwise make the next query look
    // rejected too. This return comes before the job is replaced, so the accessors still describe
    // the previous check, and job() has nothing to return if there was none.
    if (model.hasErrors() || builder->getProperties().size() != 1) {
        std::string errors = "query rejected: " + query;
        for (const NARV::error_t& e : model.getErrors()) errors += "\n  " + e.message;
        model.clearErrors();
        return errors;
    }
    last.reset(new BudgetedJob(builder->getProperties().front(), budget, taken));
    // Random search orders draw from the C library's generator, which
    // every earlier check of the process has moved on: seeded from the
    // query alone, a check does the same search however the tests that
    // ran before it were chosen, so a wide run's failure repeats when
    // its seed is run by itself.
    std::srand(querySeed(query));
    try {
        verifier->check(last.get());
    } catch (const BudgetSpent&) {
        gaveUp = true;
        last.reset();
        // The old verifier goes first: releasing it clears the
        // process-wide channel table that the new one fills.
        verifier.reset();
        // Assignment alone would build the new verifier before releasing the old one, hence the
        // separate reset above.
        verifier = base::Ref<ModelChecker>(new ModelChecker(&model, options));
        return "";
    } catch (const std::exception& e) {
        // Messages the engine reports through the job's error hook also arrive here, as
        // runtime_error.
        return std::string("exception: ") + e.what() + " on " + query;
    }
    if (last->status == STATUS_ERROR) {
        return "error verdict on " + query;
    }
    return "";
}

int64_t EngineRun::stored() const
{
    // After a check that was given up there is no job, so the result is -1 although explored()
    // still gives the count.
    const StatisticInfo* size = last ? last->statistics->find("Size") : nullptr;
    return size != nullptr ? size->provider->getStatistic(size->id) : -1;
}

std::string parseModel(const std::string& text, std::unique_ptr<NARV::TimedAutomataSystem>& model)
{
    // Destroys the model held before, so no EngineRun may still refer to it. On rejection the
    // caller is left with the new model, errors included.
    model.reset(new NARV::TimedAutomataSystem());
    if (parseAndCheckXTABuffer(text.c_str(), model.get(), true) && !model->hasErrors()) return "";
    std::string errors = "model rejected:\n";
    for (const NARV::error_t& e : model->getErrors()) errors += e.message + "\n";
    return errors;
}

} // namespace oracle
