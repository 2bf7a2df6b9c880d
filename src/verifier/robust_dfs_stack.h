// The depth-first stack of the robust reachability checker: the states of
// the current search path, and the analysis of the cycles they close.
//
// A successor that the passed list lets through is entered on the path,
// unless a state of the path with its discrete part includes its zone: then
// it closes a cycle.  When time may pass somewhere on the cycle and every
// clock that the cycle bounds from above (by an invariant or a guard) is
// also reset on it, the cycle's stable zone is computed: the valuations
// from which the cycle can be followed for ever, first backwards to a
// fixpoint, then forwards with the drift-widening extrapolation.  When it
// meets the closing state's zone, the closing state takes it in and is
// queued on the re-exploration stack, so that what small clock drifts make
// reachable is explored too; when it does not, the closing state goes back
// to the pool.  A cycle that fails the first tests is queued unchanged (the
// passed list drops it later, being covered).
//
// The cycles closed one after another run along the same entries, and
// mostly with the same zones there, so each entry keeps what the analyses
// computed for the step into it (StepMemo) for as long as it stays on the
// path, and the zones each pass of the last analyses gave it: a pass
// walks only where its zones differ from those (see sweepChains).
//
// Chains: an entered successor goes on to the sink (the checker's fan-out).
// Inside, the forward pass runs its own successor -> [delay] ->
// [extrapolation with drift] chain, ended by a sink that keeps nothing.
//
// Settings: every key reaches the inner stages first; keys::SYSTEM is kept.
//
// Ownership: put takes the state of its successor: the path's entry owns it
// (a state entered there), the re-exploration stack holds it (queued; its
// owner must release what it does not take back), or it goes back to the
// pool.  The passed list and the re-exploration stack are the checker's.
// An exception gives the successor's state back unless it was entered.
//
// Preconditions: the registry provides "successor-filter"; keys::SYSTEM and
// the store settings arrive before start; the sink is connected before put.
#ifndef VESKAR_VERIFIER_ROBUST_DFS_STACK_H
#define VESKAR_VERIFIER_ROBUST_DFS_STACK_H

#include <cstdint>
#include <optional>
#include <vector>

#include "base/object.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"
#include "runtime/extrapolation_info.h"
#include "verifier/search_path.h"

class FilterConfiguration;
class PassedList;
class System;
class WaitingStack;

// Accepts every successor and keeps nothing: its state stays with whoever
// put it into the chain in front.
class DummySink : public pipeline::Sink<Successor> {
public:
    bool put(Successor*) override { return true; }
};

class RobustDFSStack : public pipeline::CompoundFilter<Successor, Successor> {
public:
    typedef SearchPath::Entry Entry;

    // Neither the passed list nor the re-exploration stack is owned.
    RobustDFSStack(PassedList* passed, WaitingStack* reexplore, FilterConfiguration& registry);

    void setProperty(const char* key, void* value) override;
    // Wires the inner chain and starts every inner stage.
    void start() override;
    // Enters the successor or analyses the cycle it closes; the sink's
    // answer for an entered successor, true otherwise.
    bool put(Successor* item) override;

    // The top entry leaves: its state goes to the passed list and back to
    // the pool.
    void pop();
    // Every entry leaves without storing its state.
    void clear();
    // The top entry leaves; its state was already given back to the pool.
    void abandonTop();
    // Pops every entry above the one whose state this is.
    void popTo(SymbolicState* state);
    // Lists the transitions of the top state (SearchPath::expandTop).
    void expandTop(pipeline::Sink<SymbolicState>* transitions);
    bool empty() const { return path.empty(); }
    SymbolicState* top() const { return path.topState(); }

    // Whether the successor, whose zone the entry's zone includes, is to be
    // queued for re-exploration (its zone may have grown).
    bool analyseCycle(Entry* matched, Successor* item);

private:
    // The last few results of a step's function of a zone (and of a
    // second zone for some), the latest used first.  The zones share
    // their records with the cycle's steps, which take their own before
    // they change.  Four keep nearly every repeat on the models measured:
    // the cycles closed from nearby tops differ in few ways.
    struct ZoneMemo {
        static const size_t SIZE = 4;
        struct Slot {
            dbm::fed_t in;
            dbm::fed_t with;  // the second zone, where there is one
            bool taken;  // false where the function refused in
            bool within;  // with was within what in led to
            dbm::fed_t out;
            // The record with had before it was last taken from a caller
            // (see find): the steps' zones come under two records in turn.
            dbm::fed_t withBefore = dbm::fed_t();
        };
        // The slots stay where they are; order lists the first count of
        // them, latest used first, so that using one moves no zone (each
        // move would touch its records' counts).  They lie in the memo
        // itself: the sweeps of an analysis read the memos one after
        // another, and a slot elsewhere would miss the cache at each.
        std::optional<Slot> slots[SIZE];
        uint8_t order[SIZE] = {};
        uint8_t count = 0;
        // Forgets every slot.
        void clear();
        // The slot of the arguments, now first; null when none holds them.
        const Slot* find(const dbm::fed_t& zone, const dbm::fed_t* with = nullptr);
        // Keeps a result first, forgetting the oldest.
        void keep(const Slot& slot);
        // The slot at place t of the order moves to the front.
        const Slot* use(size_t t);
    };
    // What the analyses keep of an entry of the path and of the step into
    // it from the entry below, while the entry stays.  The cycles closed
    // one after another share most of their steps, and their zones agree
    // along most of them (the resets make a zone forget where its cycle
    // closed), so each step remembers its last backward and forward
    // computations.
    struct StepMemo {
        const Entry* entry = nullptr;
        bool noted = false;  // the clock sets below are the step's
        std::vector<uint32_t> assigned;
        std::vector<uint32_t> upperBounded;
        int8_t timePasses = -1;  // in the entry's state; -1 not yet known
        // back: predecessors of a zone of the entry's state, at the state
        // below; forward: drifted successors of a zone of the state below,
        // into the entry; backSweep and forwardSweep: the fixpoints' steps,
        // which narrow a zone of the state below (of the entry's state) by
        // what back (forward) gives for another.
        ZoneMemo back;
        ZoneMemo forward;
        ZoneMemo backSweep;
        ZoneMemo forwardSweep;
        // Counts over the path from the bottom up to this entry: of the
        // steps that assign each clock and that bound it from
        // above, and of the entries where time may pass.  A cycle's clock
        // sets are then told by two rows of counts rather than by a walk
        // along it (see counted).
        std::vector<uint32_t> assignedCount;
        std::vector<uint32_t> upperBoundedCount;
        uint32_t timeCount = 0;
        uint32_t attachedCount = 0;  // entries with a priority restriction
        // The entry's zone in the last analyses that reached it: after the
        // backward pass, after the first backward sweep and after the first
        // forward sweep (see passedLinks).
        dbm::fed_t passed;
        dbm::fed_t swept;
        dbm::fed_t reached;
        // Forgets everything: the memo is now the entry's.
        void reset(const Entry* e);
    };
    // The zones the passes keep in the memos (passed, swept, reached) are
    // linked, one bit per depth, where a zone is what its pass computes
    // from the zone of its neighbour (the one above for the backward pass
    // and sweep: bit d links depth d to d + 1; the one below for the
    // forward sweep: bit d links d to d - 1), given the zones of the
    // earlier passes at its depth and the entries there
    // (verifier/robust_links.h).
    std::vector<uint64_t> passedLinks;
    std::vector<uint64_t> sweptLinks;
    std::vector<uint64_t> reachedLinks;
    // The entry at depth from left (or every entry, for 0): the links that
    // went through it are cut.
    void unlink(size_t from);
    // Steps 3 to 5 of the analysis (backward pass, backward and forward
    // fixpoints) along the cycle closed onto the entry at depth bottom,
    // from the closing zone with its reset clocks free; false when the
    // cycle has no stable zone, else settled is the closing step's zone.
    // The first walks the steps (cycleEntries filled), the second only
    // where the zones kept in the memos do not tell.
    bool sweepSteps(Successor* item, const dbm::fed_t& zone, dbm::fed_t& settled);
    bool sweepChains(Successor* item, size_t bottom, const dbm::fed_t& zone, dbm::fed_t& settled);
    // The backward and forward fixpoints over steps, from the sweep given.
    bool backwardSweeps(bool firstSweep);
    bool forwardSweeps();
    // The memo of the entry i places below the top.
    StepMemo& memoBelowTop(size_t i);
    bool timeMayPassIn(StepMemo& memo);
    // Notes the clocks the step into the state bounds from above and those
    // it assigns, into the bit sets.
    void recordCycleStep(SymbolicState& source, SymbolicState& state, Transition transition,
                         uint32_t* assignedBits, uint32_t* upperBoundedBits);
    // recordCycleStep for the step into the memo's entry, once, into the
    // memo's sets.
    void noteStep(StepMemo& memo, uint32_t dim);
    // The counts of the memos up to the one of depth d (from the bottom).
    void countUpTo(size_t d, uint32_t dim);
    // predecessors(step, source) where the step is the memo's entry with
    // the zone given, and source the state below it.
    dbm::fed_t stepBack(StepMemo& memo, const dbm::fed_t& zone);
    // below &= stepBack(memo, zone); whether below was within it.
    bool narrowBack(StepMemo& memo, const dbm::fed_t& zone, dbm::fed_t& below);
    // zone &= the drifted successor of from, into the memo's entry (false
    // when refused, zone untouched); within: whether zone was within it.
    bool narrowForward(StepMemo& memo, const dbm::fed_t& from, dbm::fed_t& zone, bool& within);
    // The zone after the transition from a's valuations, through the inner
    // chain; false when the chain refuses it.
    bool driftedSuccessor(const CycleStep& a, Transition transition, dbm::fed_t& out);
    // driftedSuccessor from the state below the memo's entry, with the
    // zone given, into the entry.
    bool driftedInto(StepMemo& memo, const dbm::fed_t& zone, dbm::fed_t& out);
    // Whether the first sweep of the backward fixpoint must empty a zone,
    // judged from a window of the cycle closed onto the entry at depth
    // bottom (the closing zone with its reset clocks free); false when the
    // window cannot tell.
    bool windowEmpties(Successor* item, size_t bottom, const dbm::fed_t& closing);

    pipeline::Filter<Successor, Successor>* successors;
    pipeline::Filter<Successor, Successor>* delay;
    pipeline::Filter<Successor, Successor>* extrapolation;
    DummySink* end;
    SearchPath path;
    // One memo per entry of the path, the top's last; slots above keep
    // their room for the next entries.
    std::vector<StepMemo> memos;
    size_t depth = 0;
    // The memos below this depth hold their counts: an entry's counts stay
    // right while the entries below it stay.
    size_t counted = 0;
    // The steps of the cycle under analysis.
    std::vector<CycleStep> steps;
    // The zones of the forward sweeps after the first, from the bottom
    // of the cycle up.
    std::vector<dbm::fed_t> later;
    base::Ref<System> system;
    WaitingStack* reexplore;
    // The clock sets of the analysis, one bit per clock.
    std::vector<uint32_t> assigned;
    std::vector<uint32_t> upperBounded;
    // The entries of the cycle, from the top down to the one above the
    // matched entry.
    std::vector<const Entry*> cycleEntries;
    // Copies of the integers for the simulated steps.
    std::vector<int32_t> integers;
    std::vector<int32_t> metaIntegers;
    // The property's clock bounds, and beyond which constant the clocks a
    // cycle never resets may drift apart (-1: never).
    ExtrapolationInfo propertyBounds;
    int32_t beyondConstants = -1;
};

#endif
