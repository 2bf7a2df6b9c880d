/*
 * Walks stored transitions with a cursor and joins two traces into one. The joined trace forwards
 * each call to its current part and settles after every move, so that part is null exactly at the
 * end.
 */
#include "verifier/trace.h"

#include "base/assert.h"
#include "pipeline/successor.h"

Transition NullTrace::current()
{
    return emptyTransition;
}

Transition MTSTrace::current()
{
    VESKAR_ASSERT(!atEnd());
    return transitions[cursor];
}

ConcatTrace::ConcatTrace(const base::Ref<Trace>& first, const base::Ref<Trace>& second)
    : first(first), second(second), part(first)
{
    settle();
}

void ConcatTrace::settle()
{
    // Both tests run in one call: with both parts at their end, the cursor passes through second
    // straight to null.
    if (part.get() == first.get() && first->atEnd()) {
        part = second;
    }
    if (part && part->atEnd()) {
        part.reset();
    }
}

void ConcatTrace::rewind()
{
    first->rewind();
    second->rewind();
    part = first;
    settle();
}

void ConcatTrace::next()
{
    if (!part) {
        return;
    }
    part->next();
    settle();
}

Transition ConcatTrace::current()
{
    VESKAR_ASSERT(!atEnd());
    return part->current();
}

base::Ref<Trace> concatTraces(const base::Ref<Trace>& a, const base::Ref<Trace>& b)
{
    // Tests the length, not the cursor.
    if (!a || a->length() == 0) {
        return b;
    }
    if (!b || b->length() == 0) {
        return a;
    }
    return base::Ref<Trace>(new ConcatTrace(a, b));
}
