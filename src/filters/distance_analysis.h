// The static analysis behind the distance heuristic: how far, in weighted
// steps, each edge of a compiled model is from a target expression.
//
// Made once per System: a forward reachability over the location graphs
// of the processes, in which an edge counts as feasible when its source
// location is reachable and its synchronisation can find a partner
// (`isFeasible`).  Then, per target, distances are propagated backwards
// from the edges that enter the locations the target names or that write
// the variables it reads: over the edges entering an edge's source
// (edgeWeight), over the writers of what an edge and its target's
// invariant read, and over its synchronisation partners (process
// penalties).  The distances and the reachable locations are the
// analysis's own, so the System stays as its preparation left it.
//
// Distances are int32; INFINITE_DISTANCE means no way to the target.  Sums
// saturate: a sum at or above INFINITE_DISTANCE, or one with a negative
// term, gives SATURATED_DISTANCE, so a finite distance never becomes
// infinite by addition.  Weight times count is taken in 64 bits first.
//
// Edge sets are ordered by the edge's position in the model (process
// order, then edge order), so the estimates never depend on addresses.
// relax keeps its work on an explicit stack (in the order of a recursive
// depth-first walk), so long chains of edges do not exhaust the stack.
//
// Weights come from the environment when the analysis is made
// (readIntEnv): "VESKAR_DIST_EDGE" (3), "VESKAR_DIST_PROC" (1),
// "VESKAR_DIST_PROCL" (0), "VESKAR_DIST_PROCE" (0); "VESKAR_DIST_CLOCKS",
// when present (with any value), makes clocks count as variables.
//
// Preconditions: the System's processes are prepared (every edge knows its
// process) and the channel table is the System's.
#ifndef VESKAR_FILTERS_DISTANCE_ANALYSIS_H
#define VESKAR_FILTERS_DISTANCE_ANALYSIS_H

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <vector>

#include "base/object.h"
#include "runtime/expression.h"
#include "runtime/system.h"

const int32_t INFINITE_DISTANCE = 2147483647;
const int32_t SATURATED_DISTANCE = 2147483646;

// The environment variable read as a base-10 integer; the default when it
// is not set; text that is not a number reads as 0.  A value outside the
// 32-bit range is refused with std::runtime_error ("Error reading "NAME"
// variable"): the check that needs the weight is answered with it and the
// engine goes on.
int32_t readIntEnv(const char* name, int32_t defaultValue);

// x + y, saturated (see above).
int32_t saturatedSum(int32_t x, int64_t y);

// Finds the deadlock tests in an expression tree.
class DeadlockScanner : public ExpressionVisitor {
public:
    DeadlockScanner() : found(false) {}
    void visitDeadlockExpr(DeadlockExpr&) override { found = true; }
    void visitNotDeadlockExpr(NotDeadlockExpr&) override { found = true; }

    bool found;
};

class DistanceAnalysis {
public:
    explicit DistanceAnalysis(System* system);
    DistanceAnalysis(const DistanceAnalysis&) = delete;
    DistanceAnalysis& operator=(const DistanceAnalysis&) = delete;

    // Distances for the target; false when the target names nothing the
    // analysis can follow and contains a deadlock test.
    bool setTarget(Expression* target);
    // The analysis as a Graphviz digraph (after setTarget).
    void writeMap(std::ostream& out) const;

    // After setTarget: the edge's distance, and the location's (that of
    // its latest relaxed outgoing edge, INFINITE_DISTANCE when none was).
    int32_t distanceOf(const Edge* edge) const;
    int32_t distanceOf(const Location* location) const;

    bool isFeasible(const Edge* edge) const;
    // The variable is local to the process: no edge writes it, or every
    // edge that writes or reads it belongs to the process.
    bool isLocal(uint32_t variable, const Process* process) const;

private:
    typedef std::vector<Edge*> EdgeSet;  // in model order, no repetition
    struct Call {
        Edge* edge;
        int32_t distance;
    };

    void record(Edge* edge, const Expression* expression);
    void computeReachable();
    // Relaxes the edge with the distance and everything that follows.
    void relax(Edge* edge, int32_t distance);
    // Pushes the calls of one step of relax, in call order.
    void pushRelaxWriters(const Expression* expression, const Process* process, int32_t c);
    void pushEdges(const EdgeSet* edges, const Process* other, int32_t distance);
    int32_t penalty(int32_t a, const Process* process) const;
    bool counts(uint32_t variable) const;
    const EdgeSet* find(const std::map<int32_t, EdgeSet>& sets, int32_t key) const;
    bool partnerReachable(const EdgeSet* edges, const Process* process) const;
    bool isReachable(const Location* location) const;
    // The edge's place in the model order: by process, then in its list.
    size_t edgeIndex(const Edge* edge) const;

    std::map<int32_t, EdgeSet> writers;    // by layout index
    std::map<int32_t, EdgeSet> readers;    // by layout index
    std::map<int32_t, EdgeSet> senders;    // by channel number
    std::map<int32_t, EdgeSet> receivers;  // by channel number
    int32_t edgeWeight;
    int32_t processWeight;
    int32_t processLocationWeight;
    int32_t processEdgeWeight;
    bool analyseClocks;
    base::Ref<System> system;
    int32_t processCount;
    std::vector<bool> isClock;  // by layout index
    std::vector<Call> work;     // relax's stack, reused
    std::vector<size_t> firstEdge;  // by process number: edgeIndex of its first edge
    std::vector<int32_t> edgeDistance;      // by edgeIndex
    std::vector<int32_t> locationDistance;  // by Location::index
    std::vector<bool> reachable;            // by Location::index
};

#endif
