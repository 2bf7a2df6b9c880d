// The symbolic and concrete simulation commands: the stages the command
// server puts into short chains of the verifier's successor stages, and
// the answers they build.
//
// Symbolic listing (getTransitions): transition stage -> copy stage ->
// SourceFilter -> successor stage -> delay stage -> PrintTransitionSink.
// SourceFilter splits the guarded part of the state into its DBMs and
// sends one successor per DBM; a refused one is written as a "2" record.
// PrintTransitionSink writes a "0" record per DBM of each successor.
//
// Concrete listing (after concreteGetSuccessor's step): transition stage ->
// copy stage -> PrintConcreteTransitionFilter -> successor stage ->
// SuccessorSink.  The filter writes every transition enabled from the
// concrete successor with its two delay windows.
//
// Ownership: as for every stage, a state put into a stage is the
// receiver's.  SuccessorSink is the exception: it gives a refused state
// back to the pool, but an accepted one stays in the item for the stage
// that sent it, which reads the target zone and then gives it back.
//
// Answers are built in a stream and written only when complete, so that a
// failure is answered by the error alone.
//
// Preconditions: the stages are connected (setSink) before put; the states
// belong to the System the chain was given.
#ifndef VESKAR_SERVER_SIMULATION_H
#define VESKAR_SERVER_SIMULATION_H

#include <cstdio>
#include <iosfwd>
#include <string>
#include <vector>

#include "dbm/fed.h"
#include "pipeline/stages.h"
#include "pipeline/successor.h"

class ConcreteState;
class FilterConfiguration;
class SymbolicState;
class System;

namespace server {

class SourceFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    explicit SourceFilter(std::ostream& out) : out(out), source(nullptr) {}

    // True when the successor of some DBM of the guarded part was accepted.
    bool put(Successor* item) override;
    // The DBM being sent on; null between items.
    SymbolicState* getSource() const { return source; }

private:
    std::ostream& out;
    SymbolicState* source;
};

class PrintTransitionSink : public pipeline::Sink<Successor> {
public:
    PrintTransitionSink(const SourceFilter& filter, std::ostream& out) : filter(filter), out(out) {}
    ~PrintTransitionSink() override;
    PrintTransitionSink(const PrintTransitionSink&) = delete;
    PrintTransitionSink& operator=(const PrintTransitionSink&) = delete;

    // Writes the "0" records; always true.
    bool put(Successor* item) override;
    // Lets go of the source written last, whose DBM the caller may change.
    void finish() override { forget(); }

private:
    void forget();
    // Writes the source's text, the one written last when the source is
    // the same state.
    void writeSource(SymbolicState& source);

    const SourceFilter& filter;
    std::ostream& out;
    // The source written last (a clone, which holds its DBM, so that no
    // other DBM takes its place in memory) and its text.
    SymbolicState* written = nullptr;
    std::string writtenText;
};

class PrintConcreteTransitionFilter : public pipeline::AbstractFilter<Successor, Successor> {
public:
    // sourceZone: the zone of the state whose transitions are listed.
    PrintConcreteTransitionFilter(ConcreteState& successor, const dbm::fed_t& sourceZone,
                                  std::ostream& out)
        : successor(successor), sourceZone(sourceZone), out(out)
    {
    }

    // Writes the entry of an enabled transition; false (nothing written)
    // when no delay enables it.
    bool put(Successor* item) override;

private:
    // What depends on the source's discrete part alone, found at the first
    // transition: the stopped clocks, and the source zone's matrix when it
    // is one DBM whose running entries the point meets.
    void prepareSource(SymbolicState& state, const double* point);
    // timeMayPass of the source, found when first asked.
    bool sourceTimeMayPass(SymbolicState& state);
    // Keeps the rows where the guarded DBM differs from the single source
    // DBM; whether a matrix is the guarded DBM; the guarded DBM again.
    void noteGuardedRows(const dbm::RawBound* guarded, uint32_t dim);
    bool isGuarded(const dbm::RawBound* m, uint32_t dim) const;
    dbm::fed_t guardedFromRows(uint32_t dim) const;

    ConcreteState& successor;
    const dbm::fed_t sourceZone;
    std::ostream& out;
    bool prepared = false;
    std::vector<uint32_t> stoppedBits;
    const uint32_t* stopped = nullptr;
    const dbm::RawBound* sourceHolding = nullptr;
    int timePasses = -1;
    // The guarded DBM of the transition being listed: the numbers of the
    // rows where it differs from the source DBM, and those rows.
    std::vector<uint32_t> changedIndex;
    std::vector<dbm::RawBound> changedRows;
};

class SuccessorSink : public pipeline::Sink<Successor> {
public:
    // Lets time pass unless it may not, then applies the invariants; true
    // when the zone is not empty.
    bool put(Successor* item) override;
};

// The answer to getInitialState: "ok" and the initial state, delayed
// unless it may not be.
void answerInitialState(System& system, std::ostream& out);

// The answer to getTransitions for the state read (which stays the
// caller's): "ok", the records, "\n.\n".
void answerTransitions(System& system, FilterConfiguration& registry, SymbolicState& state,
                       std::ostream& out);

// The answer to concreteGetInitial.
void answerConcreteInitial(System& system, std::ostream& out);

// Reads a concrete successor request from `in` and takes its transition:
// the new state, owned by the caller.  Guards and invariants that fail
// refuse the request.
ConcreteState* concreteSuccessor(System& system, FILE* in);

// The entries of the transitions enabled from the concrete successor,
// whose invariant zone `zone` holds (a pooled state, handed over).
void listConcreteTransitions(System& system, FilterConfiguration& registry,
                             ConcreteState& successor, SymbolicState* zone, std::ostream& out);

// Replaces the state's zone by its deadlocked part; true when that is not
// empty.
bool restrictToDeadlock(FilterConfiguration& registry, System& system, SymbolicState& state);

} // namespace server

#endif
