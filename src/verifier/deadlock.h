// The deadlock predicate.  A valuation of a symbolic state is deadlocked
// when no transition can be taken from it, neither at once nor after a
// delay.  Evaluated on a symbolic state, DeadlockExpr cuts the zone down to
// its deadlocked part and NotDeadlockExpr to the rest; both answer 1 when
// something is left.  Together they partition the zone.
//
// Use (the simulation's deadlocked part of a state, for example):
//
//     DeadlockExpr deadlock(checker.getFilterConfiguration(), system);
//     deadlock.evaluate(state);  // state->zone: the deadlocked part
//
// An expression may live on the stack as long as nobody takes a counted
// reference to it; it can be evaluated any number of times, never
// re-entrantly.  The zone should be the state's zone after the delay (as
// the searches store it): the predicate looks at the transitions enabled
// from that zone or after waiting within it.
//
// DeadlockHelper computes, for a symbolic state S, the enabling zone of
// every transition enabled in S's discrete part: the valuations from which
// the transition can be taken, at once or (when time may pass in S) after
// a delay.  The successors come from the registry's "transition-filter",
// "copy-filter" and "successor-filter", so guards, updates, committed
// locations and priorities are those of the searches; the target
// invariants are applied and the zone is stepped back through the
// transition (with its priority restriction, when the copy stage is the
// priority stage).  Transitions whose guards read no clock are tried first;
// the helper stops once its sink of zones answers false.  Enabling zones
// are not cut to S's zone.
//
// Where the sink subtracts (setSubtracting), the helper keeps, per
// discrete state met more than once, the pre-zone of every transition
// enabled from unconstrained clocks.  A zone that the pre-zones (and their
// past, when time may pass) cover is covered by the enabling zones: the
// helper then sends the source zone alone, without running the stages on
// it.  Where nobody reads the listed transitions (setListingKept(false))
// it does not list them either.  It also sends the source zone for an
// enabling zone that holds it, without the past.
//
// DeadlockDetector, a stage of the liveness checker, reports the pair
// (trace index, trace index) of a state with valuations that can take no
// transition and cannot leave the state's zone by waiting.  It keeps the
// transitions it listed for that state, which the checker expands, so that
// an entered state's transitions are listed once.
//
// Ownership: the helper and the expressions leave the state given to them
// as it was (the expressions replace its zone only once every enabling
// zone is known) and never hand it to a stage; the detector neither changes
// nor releases its successor's state.  Exceptions of the stages pass
// through, and leave the state's zone unchanged.
//
// Preconditions: the registry provides the three stages; the System is set
// (keys::SYSTEM) before the first put; NotDeadlockExpr is given a System;
// the expressions are evaluated on symbolic states of that System.
#ifndef VESKAR_VERIFIER_DEADLOCK_H
#define VESKAR_VERIFIER_DEADLOCK_H

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

#include "base/object.h"
#include "dbm/constraints.h"
#include "dbm/fed.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/expression.h"
#include "runtime/system.h"

class FilterConfiguration;
class SymbolicState;

class DeadlockHelper : public pipeline::CompoundFilter<SymbolicState, dbm::fed_t> {
public:
    explicit DeadlockHelper(FilterConfiguration& registry);

    // Every key reaches the inner stages; keys::SYSTEM is also kept.
    void setProperty(const char* key, void* value) override;
    // Sends the enabling zones of the state's transitions; false when the
    // sink stopped it.
    bool put(SymbolicState* state) override;

    // Behind the transition stage: notes each enabled transition.
    bool recordTransition(Successor* item);
    // The transitions enabled in the discrete part of the last state put,
    // interned, in the transition stage's order.
    const std::vector<Transition>& listedTransitions() const { return listed; }
    // Behind the successor stage: turns the successor into the enabling
    // zone and sends it on; the successor's state goes back to the pool.
    bool passEnablingZone(Successor* item);
    // Behind the spare successor stage: keeps the successor's state.
    bool keepProbed(Successor* item);

    // Declares, for the puts that follow, that the sink subtracts every
    // zone it gets from a zone within the source's zone and answers false
    // once nothing is left.  The helper may then send, in place of an
    // enabling zone that holds the whole source zone, the source zone
    // itself, and need not send anything once the sink answered false.
    void setSubtracting(bool on) { subtracting = on; }

    // Declares that nobody reads listedTransitions after the puts that
    // follow: a state that the pre-zones show covered is then answered
    // without listing its transitions.
    void setListingKept(bool on) { listingKept = on; }

    // Declares whether time may pass in the state of the next put (what
    // timeMayPass answers), which the helper then does not ask.
    void setSourceWaits(bool waits) { knownWaits = waits ? 1 : 0; }

    // Keeps at most `most` entries (32,768 by default) and 2 * `most`
    // pre-zones; the entries' table and the table of states met once have
    // 2 * `most` slots, rounded up to a power of two.  Forgets every entry.
    void limitEntries(uint32_t most);

    // For the tests: keeps only the bits of `mask` of every hash of a
    // discrete state, so that states share slots and tags.  Forgets every
    // entry.
    void narrowHash(uint64_t mask)
    {
        hashMask = mask;
        seen.clear();
        clearEntries();
    }

private:
    // What is known of a transition from one discrete state: the bounds
    // of its pre-zone, the valuations from which it can be taken at once:
    // those of the guards and the source invariants whose image under the
    // resets satisfies the target invariants.  Its enabling zone from any
    // zone Z holds Z's part within the pre-zone, and that part's past when
    // time may pass.  Not usable when the pre-zone is not one DBM, or when
    // the guards may split zones.
    struct PreZone {
        Transition transition;
        // Found yet; not failed (a guard, update or invariant failed from
        // unconstrained clocks); usable (one DBM, not split by a guard).
        bool found, failed, usable;
        // Whether some edge's guard may read a clock: the enabledness from
        // a zone is then asked of the zone.
        bool guardReadsClock;
        // The pre-zone's bounds in `bounds`: the finite ones off the
        // diagonal, but for the lower bounds 0 that every zone meets.
        uint32_t begin, end;
    };
    // What is known of one discrete state (locations, integers, meta
    // integers): the transitions enabled from unconstrained clocks, in the
    // order the enabling zones are computed (clock-free first), and their
    // pre-zones as far as they were needed.
    struct Entry {
        // Its transitions and pre-zones: preZones[first, last).
        uint32_t first, last;
        // The listing ran without a failure and no guard may split a
        // zone: a transition enabled from a zone is among these, and the
        // stages fail on no zone where they did not fail here (what fails
        // on some clock values fails on all of them).
        bool listed;
    };
    // The source's discrete state in `key`; its hash.
    uint64_t makeKey();
    // The entry of the source's discrete state: found, or made when the
    // state was met before (or when entries are being reused; see
    // `eager`); null otherwise.
    Entry* entryOf();
    void clearEntries();
    void listUnconstrained(Entry& out);
    // The pre-zone of preZones[index], found once.
    const PreZone& preZoneAt(uint32_t index)
    {
        PreZone& pre = preZones[index];
        if (!pre.found) {
            findPreZone(pre);
        }
        return pre;
    }
    void findPreZone(PreZone& pre);
    // Whether the transition's enabling zone from the source holds the
    // source's whole zone, judged by the transition's pre-zone.
    bool coversSource(Transition t);
    bool holdsZone(const PreZone& pre) const;
    // Every DBM of the source zone lies within one of the zone's.
    bool holdsSource(const dbm::fed_t& zone) const;
    // Whether the transitions enabled from the source's zone cover it,
    // judged by their pre-zones and with no stage run; false when unsure.
    bool preZonesCoverSource();
    // The transition's edges whose guards read clocks are enabled from the
    // source's zone.
    bool enabledFromSource(const PreZone& pre);

    base::Ref<System> system;
    pipeline::Filter<Successor, Successor>* copy;
    pipeline::Filter<SymbolicState, Successor>* transitions;
    // A successor stage of its own, for pre-zones.
    pipeline::Filter<Successor, Successor>* spare;
    SymbolicState* source;
    // Whether time may pass in the source (1 or 0), found when first
    // needed; -1 before.
    int sourceWaits;
    // What setSourceWaits declared for the next put, -1 for nothing.
    int knownWaits;
    // Whether time may pass in the source, asked once.
    bool sourceWaitsNow();
    std::vector<Transition> listed;
    // `listed`, those whose guards read no clock first.
    std::deque<Transition> enabled;
    // Listing from unconstrained clocks for an entry: recordTransition
    // adds to `unconstrained` instead.
    bool probing;
    std::vector<Transition> unconstrained;
    bool stop;
    bool subtracting;
    bool listingKept;
    // The state the spare stage passed on, null when it dropped it.
    SymbolicState* probed;

    // Entries by discrete state; they depend on nothing else.  An entry
    // costs a listing and pre-zones beyond what the full computation
    // costs, and pays only when its state is met again, so it is made at
    // a state's second visit: `seen` holds a tag of each state met once
    // (one per slot, the last one wins).  Where entries are mostly met
    // again (`eager`), they are made at the first visit.
    //
    // An open-addressed table: `slots` holds the hash's upper half and
    // the entry's number plus one (0: empty); entry e's key is at
    // keys[e * keyWords].  Keys, entries, pre-zones and bounds are
    // emptied together at the bounds on what is kept.
    std::vector<int32_t> key;
    uint32_t keyWords;
    std::vector<int32_t> keys;
    std::vector<Entry> entries;
    std::vector<uint64_t> slots;
    std::vector<PreZone> preZones;
    std::vector<dbm::ClockConstraint> bounds;
    std::vector<uint32_t> seen;
    size_t maxEntries, maxPreZones, maxBounds;
    // Slots of `slots` and `seen`, a power of two.
    size_t tableSize;
    // States met once and met again since the entries were last emptied,
    // as the second-visit rule counted them.
    uint64_t firstVisits, secondVisits;
    bool eager;
    uint64_t hashMask;
    // The source's entry during a put; null where the full computation
    // runs.
    Entry* current;
    // Where coversSource looks first: the stages pass transitions on in
    // the order of the listing, which the entry's follows.
    uint32_t cursor;
    dbm::fed_t remaining;
    dbm::fed_t part;
};

// What both deadlock expressions share: the predicate stage, built and
// started once, and the System it works on.
class DeadlockPredicate : public Expression {
public:
    // Raises Bug.
    virtual void normalise() = 0;

protected:
    DeadlockPredicate(FilterConfiguration& registry, System* system);
    ~DeadlockPredicate() override;
    // The predicate stage sends its enabling zones to the sink, an adapter
    // on the expression; the stages are configured and started (when there
    // is a System).
    void connect(pipeline::Sink<dbm::fed_t>* zones);
    // The state, which must be symbolic, of a System.
    SymbolicState* symbolicState(PublicState* state) const;
    // A copy of the state whose zone holds its delays within the
    // invariants, where they add valuations to it (a conjunct before the
    // atom cut them off: x <= 0 && deadlock); null where they add none.
    // Whether a valuation is deadlocked depends on the transitions its
    // delays enable, also beyond the cut.
    SymbolicState* withDelays(SymbolicState* state) const;

public:
    // Declares that every zone given to the expression (and to its
    // negations) holds its delays, as the searches' states do when the
    // atom stands alone in the formula: no zone is then delayed to see.
    void setZonesHoldDelays(bool on) { zonesHoldDelays = on; }

protected:
    bool zonesHoldDelays = false;

    FilterConfiguration* registry;
    DeadlockHelper* helper;
    pipeline::ConnectableCollection members;
    base::Ref<System> system;
};

class DeadlockExpr : public DeadlockPredicate {
public:
    // The system may be null only for an expression that is never
    // evaluated.
    DeadlockExpr(FilterConfiguration& registry, System* system);

    void accept(ExpressionVisitor& visitor) override;
    // A new NotDeadlockExpr.
    base::Ref<Expression> negate() override;
    // The zone becomes its deadlocked part; 1 when that is not empty.
    int32_t evaluate(PublicState* state) override;
    void normalise() override;

    bool removeEnabled(dbm::fed_t* zone);

private:
    dbm::fed_t remaining;
};

class NotDeadlockExpr : public DeadlockPredicate {
public:
    NotDeadlockExpr(FilterConfiguration& registry, System* system);

    void accept(ExpressionVisitor& visitor) override;
    // A new DeadlockExpr.
    base::Ref<Expression> negate() override;
    // The zone becomes the part from which some transition can be taken;
    // 1 when that is not empty.
    int32_t evaluate(PublicState* state) override;
    void normalise() override;

    bool addEnabled(dbm::fed_t* zone);

private:
    dbm::fed_t collected;
};

class DeadlockDetector : public pipeline::CompoundFilter<Successor, std::pair<int, int>> {
public:
    explicit DeadlockDetector(FilterConfiguration& registry);

    bool put(Successor* item) override;
    // Some valuation of the state's zone can take no transition and cannot
    // reach a valuation outside the zone by waiting.
    bool isDeadlocked(SymbolicState* state);
    bool removeEnabled(dbm::fed_t* zone);
    // The transitions enabled in the discrete part of the state of the last
    // put (or isDeadlocked), interned, in the transition stage's order.
    const std::vector<Transition>& transitions() const { return helper->listedTransitions(); }

    // Declares that every state that follows arrives delayed: delaying its
    // zone again and applying the invariants gives the same zone.  The
    // helper is then given the state itself, and nothing can leave the
    // zone by waiting.  Such a state has passed a delay stage, which asked
    // whether time may pass in it: the helper asks again only where it
    // needs the answer.  Off by default.
    void setArrivesDelayed(bool on) { arrivesDelayed = on; }

private:
    DeadlockHelper* helper;
    bool arrivesDelayed;
    dbm::fed_t remaining;
    // The zone of the state given to the helper where the remaining zone
    // lies within it, null elsewhere.
    const dbm::fed_t* covering;
};

#endif
