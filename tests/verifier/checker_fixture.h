// Support for the tests of the deadlock predicate and the liveness
// stages: hand-built models over one or two clocks, clock resets, zones
// given by bounds, and point checks of zones against predicates over the
// clock values.
#ifndef VESKAR_TESTS_VERIFIER_CHECKER_FIXTURE_H
#define VESKAR_TESTS_VERIFIER_CHECKER_FIXTURE_H

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../filters/filters_fixture.h"
#include "../filters/pair_sink.h"
#include "dbm/fed.h"
#include "pipeline/property_bus.h"
#include "stores/passed_list.h"
#include "verifier/filter_configuration.h"

namespace checker_test {

using namespace filters_test;

// x := value on the state's clocks.
class ResetClock : public TrivialExpression {
public:
    ResetClock(int32_t clock, int32_t value) : clock(clock), value(value) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override
    {
        state->setClock(clock, value);
        return 1;
    }
    int32_t clock, value;
};

inline Expr resetClock(int32_t clock, int32_t value = 0)
{
    return Expr(new ResetClock(clock, value));
}

// lo <= x_1 <= hi (hi < 0: no upper bound) in a zone of the dimension.
inline dbm::fed_t interval(uint32_t dim, int32_t lo, int32_t hi)
{
    dbm::dbm_t d(dim);
    d.setInit();
    d.constrain(0, 1, dbm::rawBound(-lo, false));
    if (hi >= 0) {
        d.constrain(1, 0, dbm::rawBound(hi, false));
    }
    return dbm::fed_t(d);
}

typedef std::function<bool(double)> OnX;

// The values of x_1 at which the zone and the predicate disagree, sampled
// every half unit in [0, limit]; the other clocks equal x_1.
inline std::string disagreements(const dbm::fed_t& zone, const OnX& expected, double limit = 12)
{
    std::ostringstream out;
    std::vector<double> point(zone.getDimension(), 0.0);
    for (double x = 0; x <= limit; x += 0.5) {
        for (size_t k = 1; k < point.size(); ++k) {
            point[k] = x;
        }
        const bool in = !zone.isEmpty() && zone.containsReal(point.data(), zone.getDimension());
        if (in != expected(x)) {
            out << x << (in ? "+ " : "- ");
        }
    }
    return out.str();
}

// Process 0 is in the location with that number.
class At : public TrivialExpression {
public:
    explicit At(int32_t location) : location(location) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override
    {
        return state->getLocation(0).number == location ? 1 : 0;
    }
    int32_t location;
};

// Stands for the trace stage: numbers the states that pass, from 1 (the
// initial state is 0), and remembers each one's location.
class Numbering : public pipeline::AbstractFilter<Successor, Successor> {
public:
    static Numbering*& current()
    {
        static Numbering* stage = nullptr;
        return stage;
    }
    Numbering() { current() = this; }
    ~Numbering() override
    {
        if (current() == this) {
            current() = nullptr;
        }
    }
    bool put(Successor* item) override
    {
        item->state->traceIndex = int32_t(locations.size());
        locations.push_back(item->state->getLocation(0).number);
        states.push_back(item->state);
        return this->sink->put(item);
    }
    std::vector<int32_t> locations{0};
    std::vector<SymbolicState*> states{nullptr};
};

// Keeps the pairs and stops the checker at the first, as the driver's
// sink does.
class StopPairs : public Pairs {
public:
    bool put(std::pair<int, int>* pair) override
    {
        Pairs::put(pair);
        target->setProperty(pipeline::keys::STOP, nullptr);
        return true;
    }
    pipeline::Connectable* target = nullptr;
};


// Puts the initial state, with trace index 0, into the checker.
inline void searchFromInitial(System& system, pipeline::Sink<Successor>& checker)
{
    SymbolicState* s = system.initialState();
    s->traceIndex = 0;
    Successor initial(s, emptyTransition);
    EXPECT_TRUE(checker.put(&initial));
}

// A registry for the depth-first checkers: the coloured passed list, the
// numbering stage in place of the trace stage, and no extrapolation.
inline void prepareRegistry(FilterConfiguration& registry)
{
    registry.add(pipeline::names::PASSED_LIST, [](FilterConfiguration*) -> pipeline::Connectable* {
        return CSSPassedList::create();
    });
    registry.add(pipeline::names::TRACESTORE_FILTER,
                 [](FilterConfiguration*) -> pipeline::Connectable* { return new Numbering(); });
    registry.remove(pipeline::names::EXTRAPOLATION_FILTER);
}

} // namespace checker_test

#endif
