// The trace store: for every state a search stores, how it was reached
// (the transition taken and the record of the state it was taken from).
// The records form a tree rooted at the initial state's record {null, -1};
// a record is named by its index, counted from 0 in the order of add.  The
// searches keep a state's record index in SymbolicState::traceIndex.
//
// Ownership: the verifier makes a store per preparation and shares it by
// counted references with the stages that receive it as
// pipeline::keys::TRACESTORE; the traces made from it are independent of
// it afterwards.
//
// Preconditions: createTrace(i) with i = -1 or an existing record;
// removeLast on a non-empty store, right after the add whose record is not
// wanted.  A TraceStoreFilter has a store and a sink before its first put.
#ifndef VESKAR_VERIFIER_TRACE_STORE_H
#define VESKAR_VERIFIER_TRACE_STORE_H

#include <cstdint>
#include <deque>

#include "base/object.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/transition.h"
#include "verifier/trace.h"

class FilterConfiguration;

struct TraceLink {
    Transition transition;  // null for a root
    int32_t parent;         // -1 for a root
};

class TraceStore : public base::Object {
public:
    // Appends the record and answers its index.
    virtual int32_t add(Transition transition, int32_t parent) = 0;
    virtual void removeLast() = 0;
    // The transitions from the root to record i, in order (empty for a
    // root); a NullTrace for i = -1.
    virtual base::Ref<Trace> createTrace(int32_t i) = 0;
    // The transitions from the state of record from to that of record to,
    // in order.  A NullTrace when from equals to, to is -1 or either index
    // is out of range; Bug when from is not an ancestor of to.
    virtual base::Ref<Trace> createTrace(int32_t from, int32_t to) = 0;
    // The number of records.
    virtual int32_t size() const = 0;
};

class MemoryTraceStore : public TraceStore {
public:
    int32_t add(Transition transition, int32_t parent) override;
    void removeLast() override;
    base::Ref<Trace> createTrace(int32_t i) override;
    base::Ref<Trace> createTrace(int32_t from, int32_t to) override;
    int32_t size() const override { return static_cast<int32_t>(parents.size()); }

    TraceLink link(int32_t i) const;

private:
    // The records' two fields apart, so that a record takes 12 bytes.
    std::deque<Transition> transitions;
    std::deque<int32_t> parents;
};

// Records a link for every successor that passes and gives the successor's
// state the new record's index; when the next stage refuses the successor
// the record is removed again, so the store keeps one record per state the
// stages behind accepted.
class TraceStoreFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    // keys::TRACESTORE: the store (null releases the one held).
    void setProperty(const char* key, void* value) override;
    bool put(Successor* successor) override;

private:
    base::Ref<TraceStore> store;
};

// The registry's factory of "tracestore-filter"; the registry is not used.
pipeline::Connectable* createTraceStoreFilter(FilterConfiguration* registry);

#endif
