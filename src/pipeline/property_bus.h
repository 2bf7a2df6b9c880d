// The property bus: the keys with which settings reach the stages, the
// names under which stages are registered, and the typed holders for the
// function values that travel on the bus.
//
// Keys are recognised by identity: a stage compares the key pointer it
// receives with the shared constant, never the text, so a key with equal
// text at another address is ignored.  Each constant is one named array of
// the whole process (a named object is never merged with a literal).
// Filter names are the opposite: the registry looks them up by text.
//
// Values are untyped pointers whose meaning the key fixes.  A value that
// points to a bool or an int made for the call is valid only during that
// setProperty call: receivers copy what they keep.  A function is not an
// object, so function values travel as a pointer to a CostFunctionHolder
// (or a null pointer, meaning no function).
#ifndef VESKAR_PIPELINE_PROPERTY_BUS_H
#define VESKAR_PIPELINE_PROPERTY_BUS_H

#include <cstdint>

class SymbolicState;

// A cost or priority of a state.
typedef int32_t (*CostFunction)(SymbolicState*);

namespace pipeline {

struct CostFunctionHolder {
    CostFunction function;
};

// The function a bus value carries; null for a null value.
inline CostFunction costFunctionOf(const void* value)
{
    return value == nullptr ? nullptr : static_cast<const CostFunctionHolder*>(value)->function;
}

namespace keys {
extern const char SYSTEM[];                   // the compiled System; readers keep a reference
extern const char EXPRESSION_INFO[];          // the verifier's clock-bound information
extern const char TRACESTORE[];               // the trace store, or null
extern const char STOP[];                     // ends the search; the value is not read
extern const char SILENT[];                   // bool*
extern const char REUSE[];                    // bool*
extern const char EXPRESSION[];               // Expression*; readers keep a reference
extern const char MINCOST[];                  // int32_t*: cost of the best goal so far
extern const char JOB[];                      // the AbstractJob of the run
extern const char INFCOST[];                  // CostFunctionHolder*, or null
extern const char SUPCOST[];                  // CostFunctionHolder*, or null
extern const char PRUNING[];                  // CostFunctionHolder*, or null
extern const char REMAINING[];
extern const char PRUNE_SATISFYING_STATES[];
extern const char REDUCE[];                   // bool*
extern const char PASSEDSIZE[];               // int32_t*
extern const char RANDOMISE[];                // non-null means true
extern const char PRIORITYFUNCTION[];         // CostFunctionHolder*
extern const char STATISTICS[];               // the run's StatisticsCollector
extern const char EDGESELECTOR[];
extern const char EXTRAPOLATE_LU[];           // bool*
extern const char REUSE_KEYS[];               // bool*
extern const char SCALARSET_INFO[];           // the scalarset information of the model
extern const char SPACEOPT[];                 // int32_t*: 0, 1 or 2
extern const char COLOR_STATE_SET[];          // the shared coloured state set
extern const char STATE_ORDER[];              // int32_t*: 0 queue, 1 stack, 2 priority
extern const char VELOK_DRIFT[];              // bool*
extern const char TROV_DRIFT[];
extern const char TARGET_ORDER[];             // the value is not read
extern const char SUP_FEEDBACK[];             // {int32_t maximum; int32_t target} pairs, or null
} // namespace keys

namespace names {
extern const char EXTRAPOLATION_FILTER[];
extern const char DIFFERENCE_EXTRAPOLATION_FILTER[];
extern const char LOCAL_EXTRAPOLATION_FILTER[];
extern const char LU_LOCAL_EXTRAPOLATION_FILTER[];
extern const char DELAY_FILTER[];
extern const char SUCCESSOR_FILTER[];
extern const char TRANSITION_FILTER[];
extern const char TRACESTORE_FILTER[];
extern const char PROGRESS_FILTER[];
extern const char SORTING_FILTER[];
extern const char COPY_FILTER[];
extern const char PRIORITY_FILTER[];
extern const char EXPANSION_FILTER[];
extern const char QUERY_FILTER[];
extern const char SYMMETRY_FILTER[];
extern const char PASSED_WAITING_LIST[];
extern const char PASSED_LIST[];
extern const char CANONIZE_FILTER[];
extern const char REACHABILITY_FILTER[];
extern const char DISTANCE_FILTER[];
} // namespace names

} // namespace pipeline

#endif
