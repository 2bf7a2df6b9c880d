// A compiled edge of a process: source and target, the guard twice (the
// whole guard as byte code, whose clock comparisons only ask the state, and
// its clock part as clock constraints, which constrain it), the
// synchronisation and the assignment, their printed texts, and the signed
// channel numbers the synchronisation can yield.
//
// Preconditions: the compiler sets all four expressions before the edge is
// used; an edge without synchronisation has the constant 0 and no channel.
#ifndef VESKAR_RUNTIME_EDGE_H
#define VESKAR_RUNTIME_EDGE_H

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>

#include "base/object.h"
#include "base/small_vector.h"
#include "runtime/expression.h"
#include "runtime/model_element.h"

class Location;
class Process;
class PublicState;

class Edge : public base::Object, public ModelElement {
public:
    Edge();

    void accept(ModelVisitor& visitor) override;

    // The byte-code guard is non-zero; a zone is left as it was.  Inline:
    // every enumeration of successors asks it of each edge leaving the
    // current locations.
    bool isEnabled(PublicState* state) { return guard->evaluate(state) != 0; }
    // The clock guard is non-zero: on a symbolic state the zone, constrained
    // by it, is not empty.
    bool isGuardSatisfied(PublicState* state) { return clockGuard->evaluate(state) != 0; }
    // "process edge+1 ".
    void writeIdentifier(std::ostream& os) const;

    void setGuard(const base::Ref<Expression>& guard, const base::Ref<Expression>& clockGuard,
                  const std::string& text);
    void setSynchronisation(const base::Ref<Expression>& synchronisation,
                            const std::set<int32_t>& channels, const std::string& text);
    void setAssignment(const base::Ref<Expression>& assignment, const std::string& text);

    // Layout indices of every variable the edge may read.
    VariableSet collectVariables() const;
    // Layout indices of every variable the assignment may write.
    VariableSet collectClocks() const;
    // Edges are printed with printEdge; this raises Bug.
    void print(std::ostream& os) const;

    // Texts in the old syntax ("1" for no guard or update, "tau" for no
    // synchronisation).
    std::string guardText;
    std::string synchronisationText;
    std::string assignmentText;
    Location* source;
    Location* target;
    Process* process;  // set by the process when it prepares
    int32_t number;    // within the process; the protocol shows number + 1
    // In the process's edge list (select instances share a number); set by
    // the process when it prepares, so that a transition can be named in
    // another compilation of the same model.
    int32_t position;
    bool controllable;
    base::Ref<Expression> synchronisation;
    base::Ref<Expression> clockGuard;
    base::Ref<Expression> guard;
    base::Ref<Expression> assignment;
    // In increasing order; nearly always one or none.
    base::SmallVector<int32_t, 2> channels;
    // -1: part of the record; the distance analysis keeps its values in
    // its own tables (filters/distance_analysis.h), so the System stays
    // read-only during a check.
    int32_t distance;
};

// n tabs, "P.source->P.target { ", n tabs, "guard, sync, update }".
void printEdge(const Edge& edge, std::ostream& os, int n);

#endif
