// What the oracle tests share to run the engine: the option sets they vary,
// a verifier that checks queries in turn under a state budget, and the
// environment variables that widen a run.
#ifndef VESKAR_TESTS_VERIFIER_ORACLE_ENGINE_RUN_H
#define VESKAR_TESTS_VERIFIER_ORACLE_ENGINE_RUN_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/object.h"
#include "integer_time_oracle.h"
#include "verifier/job.h"
#include "verifier/model_checker.h"
#include "verifier/server_options.h"

class Trace;

namespace NARV {
class TimedAutomataSystem;
}

namespace oracle {

struct Options {
    int32_t order = ORDER_BREADTH_FIRST;
    int32_t traceKind = TRACE_NONE;
    int32_t criterion = CRITERION_NONE;
    int32_t representation = REPRESENTATION_COMPACT;
    bool reuse = false;
    int32_t extrapolation = EXTRAPOLATION_AUTOMATIC;
    int32_t reduction = 1;
    int32_t hashSize = 16;  // bits of bit-state hashing: 2^hashSize

    // The server's options for these; the job's progress hook is called,
    // which keeps the budget.
    ServerOptions server() const;
    std::string text() const;
};

// The local extrapolations, which refuse clock differences.
// Parses and type-checks a model text into a new model; "" when it is
// accepted, else "model rejected:" and the messages, one a line.
std::string parseModel(const std::string& text, std::unique_ptr<NARV::TimedAutomataSystem>& model);

bool localExtrapolation(int32_t extrapolation);

// Every combination of search order, trace, representation, reuse,
// extrapolation and space reduction, in one fixed order, without the cost
// orders without a criterion and, where the network or its queries have
// clock differences, without the local extrapolations and the fastest
// trace (the engine refuses them); refused(options) leaves out more.  A
// bit-state set comes twice, the second time with a table so small that
// states collide.
std::vector<Options> optionSets(bool diagonals, const std::function<bool(const Options&)>& refused);

// The integer value of the environment variable, or the fallback when it
// is not set.
int environment(const char* name, int fallback);

// Whether few enough random models were skipped as too large for the
// oracle to keep the run meaningful: under one in ten, and a single skip
// in a run of fewer than eleven models (a sanitizer run draws three) is
// no sign of a generator gone wrong.
inline bool fewSkipped(int64_t skipped, int models)
{
    return skipped * 10 < (models < 11 ? 11 : models);
}

// What a verdict claims about what the check looks for (the states of p
// for E<> p, of not p for A[] p; a witness run for the liveness
// properties): found or not, exactly or as an approximation allows.
// holdsIfFound: the property holds when it is found (E<> p, E[] p).
enum Claim { FOUND_EXACT, FOUND_APPROXIMATE, NONE_APPROXIMATE, NONE_EXACT, NO_VERDICT };
Claim claimOf(JobStatus status, bool holdsIfFound);

// Exact, over-approximate (convex hull, or an extrapolation the engine
// itself calls inexact) or under-approximate (bit-state hashing).
enum Precision { EXACT, OVER, UNDER };

// Whether a check of that precision may make the claim when the oracle
// finds (or does not find) what it looks for.
bool allowed(Claim claim, bool found, Precision precision);

// The steps of a trace the engine gave (per step the moving processes and
// their edges, in process order; none for a null trace), and one step as
// failure reports show it.
std::vector<Step> stepsOf(Trace* trace);
std::string stepText(const Step& step);

// One verifier that checks queries in turn, as the server does, so that
// reuse carries a state space from one check to the next.  A search that
// takes more states than the budget from its waiting list is given up (a
// search without extrapolation may not end) and the verifier replaced, as
// nothing is left to reuse.
class EngineRun {
public:
    EngineRun(NARV::TimedAutomataSystem& model, const Options& options, int64_t budget);
    ~EngineRun();
    EngineRun(const EngineRun&) = delete;
    EngineRun& operator=(const EngineRun&) = delete;

    // Checks the query: "" when the check ran or was given up (spent()
    // tells which); otherwise what went wrong (the query rejected, an
    // exception, an error verdict).
    std::string check(const std::string& query);
    bool spent() const { return gaveUp; }
    // The states the last check took from its waiting list, and the
    // states its store holds (-1 when it reports none).
    int64_t explored() const { return taken; }
    int64_t stored() const;
    // The job and the verifier of the last check.
    AbstractJob& job() const { return *last; }
    ModelChecker& checker() const { return *verifier; }

private:
    NARV::TimedAutomataSystem& model;
    ServerOptions options;
    int64_t budget;
    base::Ref<ModelChecker> verifier;
    base::Ref<AbstractJob> last;
    bool gaveUp = false;
    int64_t taken = 0;
};

} // namespace oracle

#endif
