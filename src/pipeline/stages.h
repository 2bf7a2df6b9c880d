// The stage framework: the class templates every stage of a search,
// check or simulation chain is built from.
//
// Life of a chain: create the stages; send settings with setProperty;
// connect each stage to the sink it feeds with setSink (a compound connects
// its inner stages in its own start); start once; put items one at a time;
// finish once; delete the head.
//
// Ownership, decided once for every stage:
// - A stage belongs to its creator until it is added to a
//   ConnectableCollection, which then deletes it with itself.  A compound
//   stage owns its inner stages that way.  A stage is added to at most one
//   collection, once.
// - setSink only stores a pointer: the sink a stage feeds is never deleted
//   by it.  The one exception is a Generator's owned sink, a private sink
//   (an adapter nobody else holds) that a stage keeps through setOwnedSink
//   and deletes with itself; an owned sink must not also be in a collection.
// - put(item) hands the item's pooled state to the receiver (it keeps it,
//   passes it on or gives it back with SymbolicState::release), also when it
//   refuses the item and also when it throws: a stage that lets an exception
//   go first releases the states it still holds, and never those it has
//   handed on.  The caller never touches a state it has put.  The record
//   itself stays the caller's (pipeline/successor.h).  A stage whose own
//   contract says otherwise (a store that only keeps pointers) says so.
// - A false answer from put refuses one item only; a search is ended early
//   only by setProperty(keys::STOP) on its head.
//
// Preconditions: a stage is connected (setSink) before its first put.
//
// The framework catches nothing: an exception from a stage passes through
// every put, start or setProperty above it to whoever drives the chain.
#ifndef VESKAR_PIPELINE_STAGES_H
#define VESKAR_PIPELINE_STAGES_H

#include <cstddef>
#include <forward_list>
#include <initializer_list>
#include <vector>

#include "base/assert.h"

namespace pipeline {

class Connectable {
public:
    Connectable() = default;
    Connectable(const Connectable&) = delete;
    Connectable& operator=(const Connectable&) = delete;
    virtual ~Connectable() {}

    virtual void start() {}
    virtual void finish() {}
    // A stage ignores every key it does not handle.
    virtual void setProperty(const char* key, void* value)
    {
        (void)key;
        (void)value;
    }
};

template <class T>
class Sink : public virtual Connectable {
public:
    // True when the item was accepted.
    virtual bool put(T* item) = 0;
};

template <class T>
class Source : public virtual Connectable {
public:
    // Stores the next item through out and answers true, or answers false
    // (storing nothing) when none is left.
    virtual bool get(T* out) = 0;
};

template <class T>
class Generator {
public:
    Generator() : ownedSink(nullptr) {}
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;
    virtual ~Generator() { delete ownedSink; }

    // Connects the sink this stage feeds; a later call replaces it (the old
    // sink is neither told nor deleted).
    virtual void setSink(Sink<T>* sink) = 0;

protected:
    // Deletes the owned sink held before and keeps the new one (possibly
    // null).  Does not connect it: call setSink as well.
    void setOwnedSink(Sink<T>* sink)
    {
        if (sink != ownedSink) {
            delete ownedSink;
            ownedSink = sink;
        }
    }

    Sink<T>* ownedSink;
};

template <class In, class Out>
class Filter : public Sink<In>, public Generator<Out> {};

// Connects head, the stages of the chain that are present (a null one is
// an option left off) and last, in that order.
template <class T>
void connectChain(Generator<T>* head, std::initializer_list<Filter<T, T>*> chain, Sink<T>* last)
{
    for (Filter<T, T>* stage : chain) {
        if (stage != nullptr) {
            head->setSink(stage);
            head = stage;
        }
    }
    head->setSink(last);
}

template <class In, class Out>
class AbstractFilter : public Filter<In, Out> {
public:
    AbstractFilter() : sink(nullptr) {}
    void setSink(Sink<Out>* s) override { sink = s; }

protected:
    Sink<Out>* sink;
};

// Hands start, finish and setProperty to every member, from the member
// added last to the one added first, and deletes the members in that order
// with itself.
class ConnectableCollection {
public:
    ConnectableCollection() = default;
    ConnectableCollection(const ConnectableCollection&) = delete;
    ConnectableCollection& operator=(const ConnectableCollection&) = delete;
    virtual ~ConnectableCollection();

    // Takes ownership of the stage (also when adding fails for want of
    // memory: the stage is deleted then); a null stage is ignored.
    void add(Connectable* stage);

    void start();
    void finish();
    void setProperty(const char* key, void* value);

private:
    std::forward_list<Connectable*> members;
};

// A stage built from inner stages, which it owns through members: start,
// finish and setProperty reach every member.  A subclass that handles keys
// itself overrides setProperty and forwards to this one.  The members are
// deleted after the subclass's own fields and before the filter part.
template <class In, class Out>
class CompoundFilter : public AbstractFilter<In, Out> {
public:
    void start() override { members.start(); }
    void finish() override { members.finish(); }
    void setProperty(const char* key, void* value) override { members.setProperty(key, value); }

protected:
    ConnectableCollection members;
};

// Passes items on under the eye of an observer, which may refuse an item
// before it goes on and sees (and may change) the answer of the next stage.
template <class T>
class ObservableFilter : public AbstractFilter<T, T> {
public:
    class Observer {
    public:
        virtual ~Observer() {}
        virtual bool beforePut(T* item)
        {
            (void)item;
            return true;
        }
        virtual bool afterPut(bool answer) { return answer; }
    };

    // The observer is not owned; without one items pass unobserved.
    explicit ObservableFilter(Observer* observer = nullptr) : observer(observer) {}

    bool put(T* item) override
    {
        VESKAR_ASSERT(this->sink != nullptr);
        if (observer == nullptr) {
            return this->sink->put(item);
        }
        if (!observer->beforePut(item)) {
            return false;
        }
        return observer->afterPut(this->sink->put(item));
    }

protected:
    Observer* observer;
};

// Offers every item to several sinks in the order they were connected and
// stops at the first refusal.
template <class T>
class While : public Filter<T, T> {
public:
    // Adds a sink (not owned) after those connected before.
    void setSink(Sink<T>* s) override { sinks.push_back(s); }

    bool put(T* item) override
    {
        for (Sink<T>* s : sinks) {
            if (!s->put(item)) {
                return false;
            }
        }
        return true;
    }

protected:
    std::vector<Sink<T>*> sinks;
};

// A store that is filled as a sink and emptied as a source.  Sink and
// Source share their Connectable, so a buffer is started, finished and
// collected once.
template <class In, class Out>
class Buffer : public Sink<In>, public Source<Out> {
public:
    virtual size_t size() const = 0;
};

// A sink that answers a function object applied to each item.
template <class F, class T>
class FunctionToSinkAdapter : public Sink<T> {
public:
    explicit FunctionToSinkAdapter(const F& function) : function(function) {}

    bool put(T* item) override { return function(item); }

    F function;
};

// A member function bound to its object, as an adapter's function; a
// virtual member is called through the object it was bound to.
template <class C, class T>
struct BoundMember {
    C* object;
    bool (C::*member)(T*);

    bool operator()(T* item) const { return (object->*member)(item); }
};

// A new adapter calling object->member(item), owned by the caller.
template <class C, class T>
FunctionToSinkAdapter<BoundMember<C, T>, T>* newMemberSink(C* object, bool (C::*member)(T*))
{
    return new FunctionToSinkAdapter<BoundMember<C, T>, T>(BoundMember<C, T>{object, member});
}

} // namespace pipeline

#endif
