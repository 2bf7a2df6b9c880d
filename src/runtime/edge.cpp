/*
 * Holds the parts of one edge, storing expressions beside the text they are printed with, and
 * writes the edge out. The constructor leaves source, target and process null, so they must be set
 * before printEdge runs; writeIdentifier needs only the process. collectVariables calls through
 * all four expressions, so each has to be set first.
 */
#include "runtime/edge.h"

#include <ostream>
#include <string>

#include "base/exceptions.h"
#include "runtime/location.h"
#include "runtime/process.h"

Edge::Edge()
    : source(nullptr), target(nullptr), process(nullptr), number(0), position(-1),
      controllable(false), distance(-1)
{
}

void Edge::accept(ModelVisitor& visitor)
{
    visitor.visitEdge(*this);
}

void Edge::writeIdentifier(std::ostream& os) const
{
    // number + 1 in 64 bits: the shown number of edge INT32_MAX still fits.
    os << process->number << ' ' << (int64_t(number) + 1) << ' ';
}

void Edge::setGuard(const base::Ref<Expression>& g, const base::Ref<Expression>& clock,
                    const std::string& text)
{
    guard = g;
    clockGuard = clock;
    guardText = text;
}

void Edge::setSynchronisation(const base::Ref<Expression>& s, const std::set<int32_t>& c,
                              const std::string& text)
{
    synchronisation = s;
    // The set iterates in increasing order without duplicates, so the vector is sorted and holds
    // each channel once.
    channels = base::SmallVector<int32_t, 2>(c.begin(), c.end());
    synchronisationText = text;
}

void Edge::setAssignment(const base::Ref<Expression>& a, const std::string& text)
{
    assignment = a;
    assignmentText = text;
}

VariableSet Edge::collectVariables() const
{
    VariableSet result;
    for (const Expression* e : {clockGuard.get(), guard.get(), synchronisation.get(),
                                assignment.get()}) {
        result.insert(e->getReads().begin(), e->getReads().end());
    }
    return result;
}

VariableSet Edge::collectClocks() const
{
    return assignment->getWrites();
}

void Edge::print(std::ostream&) const
{
    throw Bug("Edge::print() should NOT be used !!");
}

void printEdge(const Edge& edge, std::ostream& os, int n)
{
    // A negative n converted straight to size_t would ask for an enormous string, so it counts as
    // no indentation.
    const std::string tabs(n > 0 ? size_t(n) : 0, '\t');
    const std::string& p = edge.process->name;
    os << tabs << p << '.' << edge.source->name << "->" << p << '.' << edge.target->name << " { "
       << tabs << edge.guardText << ", " << edge.synchronisationText << ", "
       << edge.assignmentText << " }";
}
