// Passed lists: the stores of explored states of the depth-first checkers.
// As a filter a passed list drops the successors, or the parts of their
// zones, that explored states cover, and passes the rest on to its sink;
// separately, the checker adds (add) each state whose exploration is
// complete.
//
// Settings: CSSPassedList and CHPassedList take keys::COLOR_STATE_SET,
// BitStatePassedList takes keys::PASSEDSIZE; no key is passed on.
//
// Ownership: put takes the successor's state as every filter does; add
// leaves the state with the caller (its zone may be thinned out).
//
// Preconditions: a CSS or CH list has its set before put or add; the list
// is connected (setSink) before the first put.
#ifndef VESKAR_STORES_PASSED_LIST_H
#define VESKAR_STORES_PASSED_LIST_H

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "stores/bit_table.h"
#include "stores/css.h"
#include "stores/handle_cache.h"

class PassedList : public pipeline::AbstractFilter<Successor, Successor> {
public:
    // Forgets every stored state.
    virtual void clear() = 0;
    // Stores an explored state.
    virtual void add(SymbolicState* state) = 0;
    // While put passes the state on to the sink (and only then): true, with
    // the hash of its discrete part as CSS::StateKey::nodeHash has it, which
    // put worked out already.  False otherwise.
    virtual bool passingHash(const SymbolicState* /*state*/, uint32_t& /*hash*/) const
    {
        return false;
    }
};

// One node per stored DBM, of the list's one colour; nodes are never
// waiting and never marked passed, and put never removes one.
class CSSPassedList : public PassedList {
public:
    static CSSPassedList* create() { return new CSSPassedList(); }
    CSSPassedList() : colour(0) {}
    ~CSSPassedList() override;

    void setProperty(const char* key, void* value) override;
    bool put(Successor* item) override;
    void clear() override;
    void add(SymbolicState* state) override;
    bool passingHash(const SymbolicState* state, uint32_t& hash) const override;

protected:
    // Bug when the list has no set.
    CSS& set() const;
    // Stores the DBM as a node of the list's colour, not waiting.
    void store(const dbm::dbm_t& dbm, CSS::Signing signing);

    base::Ref<CSS> css;
    CSS::ColourSet colours;    // {colour}
    CSS::ColourSet removable;  // always empty: put removes nothing
    int32_t colour;
    CSS::StateKey key;         // scratch of put and add

private:
    // What put worked out for a state it passed on: its key and the
    // signatures of its DBMs, with copies of what they were worked out
    // from.  A depth-first search adds its states in the reverse order of
    // their puts, so add finds a state's record on top of the stack, above
    // it only records of states that never came to add; it takes them back
    // when the state is as it was.  The zone is held, not copied: a zone
    // shared with the record is copied before any change, so while the
    // state still has the record's federation, its DBMs are as they were.
    struct Passed {
        SymbolicState* state;
        CSS::StateKey key;
        std::vector<int32_t> integers;
        dbm::fed_t zone;
        std::vector<ZoneSignature> signatures;
        // The record below of the same state object plus one (0: none).
        size_t sameBefore;
    };
    // A record of the state, its zone signed as `known` says.
    void remember(SymbolicState* state);
    // Whether the record is of the state as it is now.
    static bool stillHolds(const Passed& record, SymbolicState* state);
    // The state's record, taken off the stack with the records above it,
    // into key and `known`; false (the stack as it was) when it has none
    // or it no longer holds.
    bool recall(SymbolicState* state);
    // The top record leaves the stack, its zone still held.
    Passed& popRecord();

    // The handles of the discrete states put looked up, for later puts.
    stores::HandleCache handles;

    // The state put is passing on to the sink, its hash in key; null
    // outside that call.
    const SymbolicState* passing = nullptr;
    std::vector<Passed> passed;  // records in use, then spares for reuse
    const dbm::fed_t none;       // what a record that is not in use holds
    size_t passedCount = 0;
    // The topmost record of each state object on the stack, plus one: a
    // state that never came to add leaves its record below those of
    // later states, and looking it up through them cost as much as the
    // stack was deep.  Never iterated.
    std::unordered_map<const SymbolicState*, size_t> latest;
    std::vector<CSS::KnownSignature> known;
};

// One convex zone per discrete state.
class CHPassedList : public CSSPassedList {
public:
    static CHPassedList* create() { return new CHPassedList(); }

    bool put(Successor* item) override;
    void add(SymbolicState* state) override;
};

// One bit per explored DBM; zones are never compared.
class BitStatePassedList : public PassedList {
public:
    static BitStatePassedList* create() { return new BitStatePassedList(); }

    void setProperty(const char* key, void* value) override;
    // Makes the table when there is none.
    void start() override;
    bool put(Successor* item) override;
    void clear() override;
    void add(SymbolicState* state) override;

    int32_t getLog2Size() const { return bits.getSize(); }

private:
    stores::BitTable bits;
    CSS::StateKey key;  // for the discrete hash
};

#endif
