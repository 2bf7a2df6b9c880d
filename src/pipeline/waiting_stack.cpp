/*
 * Keeps successors on a vector, newest at the back, interning transitions in put.
 */
#include "pipeline/waiting_stack.h"

bool WaitingStack::put(Successor* item)
{
    if (isEmptyTransition(item->transition)) {
        return true;
    }
    push(item->state, item->transition == nullptr ? nullptr : internTransition(item->transition));
    return true;
}

bool WaitingStack::get(Successor* out)
{
    if (items.empty()) {
        return false;
    }
    // The reference ends with pop_back, so the fields are copied out first.
    const Item& item = items.back();
    out->state = item.state;
    out->transition = item.transition;
    out->attachment.reset();
    items.pop_back();
    return true;
}
