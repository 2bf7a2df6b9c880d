// Traces: counted cursors over a sequence of transitions, the diagnostic
// path of a check before its states are rebuilt by replay.
//
// Walk a trace with rewind, then current and next until atEnd.  A trace
// holds no reference to the store it was made from.  Transitions are
// interned (runtime/transition.h): they stay valid until freeTransitions.
//
// Preconditions: current only while atEnd is false (a NullTrace answers the
// empty transition at any time).
#ifndef VESKAR_VERIFIER_TRACE_H
#define VESKAR_VERIFIER_TRACE_H

#include <cstddef>
#include <cstdint>
#include <deque>

#include "base/object.h"
#include "runtime/transition.h"

class Trace : public base::Object {
public:
    virtual void rewind() = 0;
    virtual void next() = 0;
    virtual int32_t length() = 0;
    virtual Transition current() = 0;
    virtual bool atEnd() = 0;
};

// The trace of no check result: no transition at all.
class NullTrace : public Trace {
public:
    void rewind() override {}
    void next() override {}
    int32_t length() override { return 0; }
    // The shared transition without edges.
    Transition current() override;
    bool atEnd() override { return true; }
};

// Transitions kept in the trace itself.
class MTSTrace : public Trace {
public:
    MTSTrace() : cursor(0) {}

    void rewind() override { cursor = 0; }
    void next() override
    {
        if (cursor < transitions.size()) {
            ++cursor;
        }
    }
    int32_t length() override { return static_cast<int32_t>(transitions.size()); }
    Transition current() override;
    bool atEnd() override { return cursor >= transitions.size(); }

    // Filled front first by the trace store, then rewound.
    void prepend(Transition t) { transitions.push_front(t); }

private:
    std::deque<Transition> transitions;
    size_t cursor;
};

// One trace after the other.  The cursor is in first, then in second; a
// part with nothing left is skipped, so current is always that of a part
// with an element under its cursor.
class ConcatTrace : public Trace {
public:
    // Holds both parts; the cursor starts where first's cursor is (nothing
    // is rewound).
    ConcatTrace(const base::Ref<Trace>& first, const base::Ref<Trace>& second);

    void rewind() override;
    void next() override;
    int32_t length() override { return first->length() + second->length(); }
    Transition current() override;
    bool atEnd() override { return !part; }

private:
    // Moves the cursor past parts that are at their end.
    void settle();

    // Released in the reverse order: part, second, first.
    base::Ref<Trace> first;
    base::Ref<Trace> second;
    base::Ref<Trace> part;  // the part the cursor is in; null at the end
};

// b when a is empty, a when b is empty, else a new ConcatTrace (a, b); a
// null trace counts as empty (two null traces give null).
base::Ref<Trace> concatTraces(const base::Ref<Trace>& a, const base::Ref<Trace>& b);

#endif
