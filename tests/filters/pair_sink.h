// A sink of the pairs of trace indices that witness detectors and
// checkers emit: keeps them in order.
#ifndef VESKAR_TESTS_FILTERS_PAIR_SINK_H
#define VESKAR_TESTS_FILTERS_PAIR_SINK_H

#include <utility>
#include <vector>

#include "pipeline/stages.h"

namespace filters_test {

typedef std::vector<std::pair<int, int>> PairList;

class Pairs : public pipeline::Sink<std::pair<int, int>> {
public:
    bool put(std::pair<int, int>* pair) override
    {
        got.push_back(*pair);
        return true;
    }
    PairList got;
};

} // namespace filters_test

#endif
