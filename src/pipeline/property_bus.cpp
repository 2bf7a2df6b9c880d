/*
 * Defines the one array behind each bus key and each filter name that the header declares. The
 * include is needed for more than the types: a const array at namespace scope is private to its
 * source file unless an extern declaration comes first, so without the header these definitions
 * could not be linked from elsewhere. All are initialised from literals at compile time, so they
 * are ready before any constructor of a global object runs.
 */
#include "pipeline/property_bus.h"

namespace pipeline {

namespace keys {
// The address of the array is the key, so the text plays no part in matching. REUSE and
// REUSE_KEYS, for example, stay apart although one text begins with the other.
const char SYSTEM[] = "verifier:SYSTEM";
const char EXPRESSION_INFO[] = "verifier:EXPRESSION_INFO";
const char TRACESTORE[] = "verifier:TRACESTORE";
const char STOP[] = "verifier:STOP";
const char SILENT[] = "verifier:SILENT";
const char REUSE[] = "verifier:REUSE";
const char EXPRESSION[] = "verifier:EXPRESSION";
const char MINCOST[] = "verifier:MINCOST";
const char JOB[] = "verifier:JOB";
const char INFCOST[] = "verifier:INFCOST";
const char SUPCOST[] = "verifier:SUPCOST";
const char PRUNING[] = "verifier:PRUNING";
const char REMAINING[] = "verifier:REMAINING";
const char PRUNE_SATISFYING_STATES[] = "verifier:PRUNE_SATISFYING_STATES";
const char REDUCE[] = "verifier:REDUCE";
const char PASSEDSIZE[] = "verifier:PASSEDSIZE";
const char RANDOMISE[] = "verifier:RANDOMISE";
const char PRIORITYFUNCTION[] = "verifier:PRIORITYFUNCTION";
const char STATISTICS[] = "verifier:STATISTICS";
const char EDGESELECTOR[] = "verifier:EDGESELECTOR";
const char EXTRAPOLATE_LU[] = "verifier:EXTRAPOLATE_LU";
const char REUSE_KEYS[] = "verifier:REUSE_KEYS";
const char SCALARSET_INFO[] = "verifier:SCALARSET_INFO";
const char SPACEOPT[] = "verifier:SPACEOPT";
const char COLOR_STATE_SET[] = "verifier:COLOR_STATE_SET";
const char STATE_ORDER[] = "verifier:STATE_ORDER";
const char VELOK_DRIFT[] = "verifier:VELOK_DRIFT";
const char TROV_DRIFT[] = "verifier:TROV_DRIFT";
const char TARGET_ORDER[] = "verifier:TARGET_ORDER";
const char SUP_FEEDBACK[] = "verifier:SUP_FEEDBACK";
} // namespace keys

namespace names {
// Here the text itself counts, so respelling one changes what a lookup finds. This name is also
// the tail of the next three, so only a comparison of the whole text tells them apart.
const char EXTRAPOLATION_FILTER[] = "extrapolation-filter";
const char DIFFERENCE_EXTRAPOLATION_FILTER[] = "difference-extrapolation-filter";
const char LOCAL_EXTRAPOLATION_FILTER[] = "local-extrapolation-filter";
const char LU_LOCAL_EXTRAPOLATION_FILTER[] = "lu-local-extrapolation-filter";
const char DELAY_FILTER[] = "delay-filter";
const char SUCCESSOR_FILTER[] = "successor-filter";
const char TRANSITION_FILTER[] = "transition-filter";
const char TRACESTORE_FILTER[] = "tracestore-filter";
const char PROGRESS_FILTER[] = "progress-filter";
const char SORTING_FILTER[] = "sorting-filter";
const char COPY_FILTER[] = "copy-filter";
const char PRIORITY_FILTER[] = "priority-filter";
const char EXPANSION_FILTER[] = "expansion-filter";
const char QUERY_FILTER[] = "query-filter";
const char SYMMETRY_FILTER[] = "symmetry-filter";
const char PASSED_WAITING_LIST[] = "passed-waiting-list";
const char PASSED_LIST[] = "passed-list";
const char CANONIZE_FILTER[] = "canonize-filter";
const char REACHABILITY_FILTER[] = "reachability-filter";
const char DISTANCE_FILTER[] = "distance-filter";
} // namespace names

} // namespace pipeline
