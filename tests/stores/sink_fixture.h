// A sink for the store tests that notes what reaches it.
#ifndef VESKAR_TESTS_STORES_SINK_FIXTURE_H
#define VESKAR_TESTS_STORES_SINK_FIXTURE_H

#include <vector>

#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "store_fixture.h"

namespace fixture {

// What a sink received: the discrete part and the zone of each state,
// which it gives back to the pool.
class RecordingSink : public pipeline::Sink<Successor> {
public:
    struct Received {
        Discrete discrete;
        dbm::fed_t zone;
    };

    bool put(Successor* item) override
    {
        received.push_back(Received{discreteOf(*item->state), item->state->zone});
        item->state->release();
        return true;
    }

    std::vector<Received> received;
};

} // namespace fixture

#endif
