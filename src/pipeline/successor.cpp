/*
 * Defines the shared end-of-successors marker as an array holding one null.
 */
#include "pipeline/successor.h"

namespace {
Edge* const noEdges[1] = {nullptr};
}

const Transition emptyTransition = noEdges;
