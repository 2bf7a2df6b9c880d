// Support for the tests of the successor stages: hand-built models (the
// run-time model fixture), a sink that records what reaches it and owns the
// states it is given, expressions that count or fail their evaluations,
// and helpers to place a state in given locations.
#ifndef VESKAR_TESTS_FILTERS_FIXTURE_H
#define VESKAR_TESTS_FILTERS_FIXTURE_H

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../runtime/model_fixture.h"
#include "base/exceptions.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/channels.h"
#include "runtime/symbolic_state.h"
#include "runtime/transition.h"

namespace filters_test {

using namespace fixture;

// "P.0 Q.2": the process name and edge number of every edge; "end" for the
// end marker and "none" for an item without transition.
inline std::string describe(Transition t)
{
    if (t == nullptr) {
        return "none";
    }
    if (t[0] == nullptr) {
        return "end";
    }
    std::string text;
    for (; *t != nullptr; ++t) {
        text += (text.empty() ? "" : " ") + (*t)->process->name + "." + std::to_string((*t)->number);
    }
    return text;
}

// Records the items it receives.  As the owner behind a stage, it releases
// the state of every item that carries one to it: with keepStates the
// states are kept (in received order) and released by the test or the
// destructor.
class Recorder : public pipeline::Sink<Successor> {
public:
    ~Recorder() override { releaseKept(); }

    bool put(Successor* item) override
    {
        transitions.push_back(describe(item->transition));
        states.push_back(item->state);
        attachments.push_back(item->attachment.get());
        if (throwAt == transitions.size()) {
            if (ownsAtThrow) {
                item->state->release();
            }
            throw RuntimeException("%s", "sink failure");
        }
        if (owner) {
            if (keepStates) {
                kept.push_back(item->state);
            } else {
                item->state->release();
            }
        }
        return answer;
    }

    void releaseKept()
    {
        for (SymbolicState* s : kept) {
            s->release();
        }
        kept.clear();
    }

    std::vector<std::string> transitions;
    std::vector<SymbolicState*> states;
    std::vector<base::Object*> attachments;
    std::vector<SymbolicState*> kept;
    bool owner = true;
    bool keepStates = false;
    bool answer = true;
    size_t throwAt = 0;       // the item (counted from 1) at which put throws
    bool ownsAtThrow = false; // release the state before throwing
};

// Behind a transition stage: records every successor and takes the state
// with the end marker, as the copy stage does.
class TransitionRecorder : public pipeline::Sink<Successor> {
public:
    bool put(Successor* item) override
    {
        transitions.push_back(describe(item->transition));
        buffers.push_back(item->transition);
        if (item->transition[0] == nullptr) {
            item->state->release();
        }
        return true;
    }

    std::vector<std::string> transitions;
    std::vector<Transition> buffers;
};

// A state sink that keeps nothing: it releases every state and answers as
// told.
class StateRecorder : public pipeline::Sink<SymbolicState> {
public:
    bool put(SymbolicState* s) override
    {
        states.push_back(s);
        s->release();
        return answer;
    }
    std::vector<SymbolicState*> states;
    bool answer = true;
};

// A predicate with a fixed value that counts its evaluations, or throws.
class Probe : public TrivialExpression {
public:
    explicit Probe(int32_t value, bool fails = false) : value(value), fails(fails) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState*) override
    {
        ++evaluations;
        if (fails) {
            throw CannotEvaluateExpression("$Division_by_zero", 3, 4);
        }
        return value;
    }
    int32_t value;
    bool fails;
    int evaluations = 0;
};

// The loosest bound on x_i - x_j over the DBMs of the zone (RAW_INFINITY
// when some DBM leaves it unbounded).
inline dbm::RawBound bound(const dbm::fed_t& zone, uint32_t i, uint32_t j)
{
    dbm::RawBound loosest = INT32_MIN;
    const uint32_t dim = zone.getDimension();
    for (const dbm::FedNode* n = zone.first(); n != nullptr; n = n->next) {
        loosest = std::max(loosest, n->dbm.getMatrix()[size_t(i) * dim + j]);
    }
    return loosest;
}

// A fresh pooled state of the system with every process in the location
// with the given number (the initial one where the list is short), the
// initial variable values and all clocks 0.
inline SymbolicState* stateAt(System& system, const std::vector<int32_t>& locations)
{
    SymbolicState* s = system.initialState();
    for (size_t p = 0; p < locations.size(); ++p) {
        s->locations[p] = system.getProcess(uint32_t(p))->locations[size_t(locations[p])];
    }
    return s;
}

// A sender S (with an internal edge S.0 before its edge S.1 on the
// broadcast channel) and 32 receivers R0..R31 with two receiving edges
// each: 2^32 combinations, one more than 32 bits count.  The builder needs
// 33 locations.
inline System& wideBroadcast(Builder& m, int32_t channel)
{
    Process* sender = m.process("S", {"A"});
    m.edge(sender, 0, 0);
    m.syncEdge(sender, 0, 0, channel);
    for (int i = 0; i < 32; ++i) {
        Process* r = m.process("R" + std::to_string(i), {"A"});
        m.syncEdge(r, 0, 0, -channel);
        m.syncEdge(r, 0, 0, -channel);
    }
    return m.finish();
}

// Tests over hand-built models start and end with an empty channel table,
// no interned transition and no "#tau" clock.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        clearChannels();
        freeTransitions();
        setTauClock(-1);
    }
};

// True when the pool hands out this state next (it was released last);
// the state is given back again.
inline bool releasedLast(System& system, SymbolicState* s)
{
    SymbolicState* next = system.allocateState();
    const bool same = next == s;
    next->release();
    return same;
}

} // namespace filters_test

#endif
