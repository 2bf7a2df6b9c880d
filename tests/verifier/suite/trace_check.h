// Checks of a diagnostic trace against the model it was found in, from
// outside the engine: every state is consistent (one location per
// process, one value per variable, a non-empty zone); the first state is
// in the initial locations; every step moves exactly the processes of its
// transition along edges of their templates, from the locations of the
// state before to those of the state after, synchronised edges together;
// and the last state satisfies what the query's trace must end in.
#ifndef VESKAR_TESTS_VERIFIER_SUITE_TRACE_CHECK_H
#define VESKAR_TESTS_VERIFIER_SUITE_TRACE_CHECK_H

#include "engine_output.h"
#include "model_families.h"

#include <string>
#include <vector>

namespace suite {

// Whether some valuation of the state satisfies the formula; throws
// OutputError when the formula names what the description lacks.
bool satisfies(const State& state, const families::Formula& formula, const families::Model& model,
               const LoadAnswer& description);

// The problems found, empty for a trace that replays.  `end` may be null.
std::vector<std::string> checkTrace(const Trace& trace, const families::Model& model,
                                    const LoadAnswer& description, const families::Formula* end);

} // namespace suite

#endif
