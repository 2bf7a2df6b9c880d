// Post-order walks over the elements of a compiled system: a system visits
// its processes, a process its locations and then its edges, and each
// element calls the visitor for itself last.
#ifndef VESKAR_RUNTIME_MODEL_ELEMENT_H
#define VESKAR_RUNTIME_MODEL_ELEMENT_H

class System;
class Process;
class Location;
class Edge;
class ModelVisitor;

class ModelElement {
public:
    virtual ~ModelElement() {}
    virtual void accept(ModelVisitor& visitor) = 0;
};

// Every visit does nothing unless overridden.
class ModelVisitor {
public:
    virtual ~ModelVisitor() {}
    virtual void visitSystem(System&) {}
    virtual void visitProcess(Process&) {}
    virtual void visitLocation(Location&) {}
    virtual void visitEdge(Edge&) {}
};

#endif
