// Random progress measures over the integers of a random network, and the
// oracle's view of them: the vector of a state, and whether any step of
// the reachable state graph lowers a measure.  A network gets its
// measures in a step of its own, after its generation, so that networks
// drawn without them stay as they were.
#ifndef VESKAR_TESTS_VERIFIER_ORACLE_RANDOM_PROGRESS_H
#define VESKAR_TESTS_VERIFIER_ORACLE_RANDOM_PROGRESS_H

#include <random>
#include <vector>

#include "integer_time_oracle.h"
#include "random_network.h"

namespace oracle {

// The value of a measure whose guard is false.
const int PROGRESS_MINUS_INFINITY = -1073741823;

// Gives the network one to three progress measures.  About two in five
// networks with integers are made to grow: some integers can then only
// rise or stay (every update of them gets a guard that forbids a fall)
// and the measures weigh them with positive coefficients, guarded, if at
// all, by a lower bound on one of them.  The others get one measure of
// any sign and guard (constant without integers), and maybe copies of it
// scaled by positive factors and shifted, so that their vectors stay
// totally ordered.  Answers whether the measures were made to grow (a
// synchronisation whose receiver updates an integer its sender changed
// may still lower one).
//
// Why the order matters: a state that steps back to a vector that is not
// at or above the current layer's is stored in a new layer before the
// current one when its own layer lies ahead, so that measures whose
// vectors step back and forth between incomparable values make a new
// layer in every sweep, and the search does not end.  A total order keeps
// the layers sorted, with no second layer of one vector.
bool addRandomProgress(std::mt19937& random, Network& network);

// Keeps only the first measure: one measure orders all states.
void keepFirstMeasure(Network& network);

std::vector<int> progressVector(const Network& network, const State& state);

// Whether no step between the reachable states lowers a measure.
bool progressNeverFalls(const Network& network, int queryConstant, const Reachable& reachable);

} // namespace oracle

#endif
