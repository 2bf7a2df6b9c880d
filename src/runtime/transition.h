// Transitions: one edge per moving process, as a null-terminated array of
// Edge pointers.  Every transition handed out is interned in one
// process-wide table, so equal transitions are one pointer, valid until
// freeTransitions.
//
// The table hashes the edges' identities (process numbers and positions
// among the process's edges), not their addresses, so the table's order is
// the same in every run.
//
// Preconditions: the edges of a transition being interned belong to
// prepared processes (their process is set).
#ifndef VESKAR_RUNTIME_TRANSITION_H
#define VESKAR_RUNTIME_TRANSITION_H

#include <cstdint>
#include <iosfwd>

class Edge;
class HashTable;

typedef Edge* const* Transition;

// The interned copy of a null-terminated array (which may be temporary).
Transition internTransition(Edge* const* edges);
// Frees every interned transition; the table keeps its size.
void freeTransitions();
// Entries including the terminating null.
uint32_t transitionLength(Transition t);
// Same pointer, or the same edges in the same order.
bool equalTransitions(Transition a, Transition b);
// Every edge is controllable (true for the empty transition).
bool allEdgesMarked(Transition t);
// Each edge with printEdge and a line end.
void printTransition(Transition t, std::ostream& os);
// The table of interned transitions (for counting and walking them).
const HashTable& transitionTable();

#endif
