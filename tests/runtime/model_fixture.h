// Hand-built run-time models for the state, edge, process and system tests:
// small expression classes that stand in for compiled byte code (a guard
// that asks the state whether a clock constraint can hold, assignments of
// variables and clocks), clock constraints as ClockExprs, and a builder
// that assembles processes, locations and edges into a System.
#ifndef VESKAR_TESTS_RUNTIME_MODEL_FIXTURE_H
#define VESKAR_TESTS_RUNTIME_MODEL_FIXTURE_H

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dbm/constraints.h"
#include "runtime/channels.h"
#include "runtime/clock_expressions.h"
#include "runtime/edge.h"
#include "runtime/expression.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/public_state.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/transition.h"
#include "runtime/variable.h"

namespace fixture {

typedef base::Ref<Expression> Expr;

inline Expr constant(int32_t v)
{
    return Expr(new Constant(v));
}

// A clock comparison of compiled byte code: asks the state, changes nothing.
class SatisfiesTest : public TrivialExpression {
public:
    SatisfiesTest(int32_t i, int32_t j, dbm::RawBound raw) : i(i), j(j), raw(raw) {}
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override
    {
        ++evaluations;
        return state->satisfies(i, j, raw) ? 1 : 0;
    }
    int32_t i, j;
    dbm::RawBound raw;
    int evaluations = 0;
};

// variable := value, or variable := source when a source is given.
class Assign : public TrivialExpression {
public:
    Assign(Variable* variable, int32_t value, Variable* source = nullptr)
        : variable(variable), value(value), source(source)
    {
        writes.insert(variable->getLayoutIndex());
        if (source != nullptr) {
            reads.insert(source->getLayoutIndex());
        }
    }
    void accept(ExpressionVisitor&) override {}
    int32_t evaluate(PublicState* state) override
    {
        const int32_t v = source != nullptr ? source->getValue(state) : value;
        variable->setValue(state, v);
        return v;
    }
    Variable* variable;
    int32_t value;
    Variable* source;
};

inline Expr assign(Variable* variable, int32_t value)
{
    return Expr(new Assign(variable, value));
}

inline Expr copy(Variable* to, Variable* from)
{
    return Expr(new Assign(to, 0, from));
}

// A term x_i - x_j (< or <=) c with constant clocks and bound; clock 0 has
// no entry in the clock sets.
inline ClockTerm term(int32_t i, int32_t j, int32_t c, bool strict)
{
    ClockList ci, cj;
    if (i != 0) ci.push_back(i);
    if (j != 0) cj.push_back(j);
    return ClockTerm(constant(i), constant(j), constant(c), strict, ci, cj, c, c, VariableSet());
}

inline Expr clockExpr(int32_t i, int32_t j, int32_t c, bool strict = false)
{
    return Expr(new ClockExpr(term(i, j, c, strict)));
}

// x <= c, x < c, x >= c, x > c as clock constraints.
inline Expr le(int32_t x, int32_t c) { return clockExpr(x, 0, c, false); }
inline Expr lt(int32_t x, int32_t c) { return clockExpr(x, 0, c, true); }
inline Expr ge(int32_t x, int32_t c) { return clockExpr(0, x, -c, false); }
inline Expr gt(int32_t x, int32_t c) { return clockExpr(0, x, -c, true); }

// A System under construction: clocks, variables, locations and edges are
// added through it; finish() numbers the edges, hands them to their
// processes and prepares them.
class Builder {
public:
    explicit Builder(uint64_t locationCount) : system(new System())
    {
        system->addClock("t(0)");
        system->reserveLocations(locationCount);
    }

    ClockVariable* clock(const std::string& name) { return system->addClock(name); }

    Process* process(const std::string& name, const std::vector<std::string>& locationNames)
    {
        base::Ref<Process> p(new Process(uint32_t(locationNames.size()), name));
        const int32_t number = int32_t(system->getProcessCount());
        for (size_t n = 0; n < locationNames.size(); ++n) {
            p->setLocation(int32_t(n), system->addLocation(number, int32_t(n), locationNames[n],
                                                           false, false));
        }
        p->initialLocation = p->locations[0];
        system->addProcess(p.get());
        edges.emplace_back();
        return p.get();
    }

    // An edge without synchronisation; the guards and the update are
    // constants 1 unless given.
    Edge* edge(Process* p, int32_t from, int32_t to, Expr clockGuard = Expr(), Expr guard = Expr(),
               Expr update = Expr())
    {
        Edge* e = new Edge();
        e->source = p->locations[size_t(from)];
        e->target = p->locations[size_t(to)];
        e->setGuard(guard ? guard : constant(1), clockGuard ? clockGuard : constant(1), "1");
        e->setSynchronisation(constant(0), std::set<int32_t>(), "tau");
        e->setAssignment(update ? update : constant(1), "1");
        std::vector<base::Ref<Edge>>& list = edges[size_t(p->number)];
        e->number = int32_t(list.size());
        list.emplace_back(e);
        return e;
    }

    // The edge synchronises on value (+c send, -c receive).
    Edge* syncEdge(Process* p, int32_t from, int32_t to, int32_t value, Expr guard = Expr())
    {
        Edge* e = edge(p, from, to, Expr(), guard);
        e->setSynchronisation(constant(value), std::set<int32_t>{value},
                              value > 0 ? "c!" : "c?");
        return e;
    }

    System& finish()
    {
        for (uint32_t p = 0; p < system->getProcessCount(); ++p) {
            system->getProcess(p)->setEdges(edges[p]);
        }
        system->prepareProcesses();
        return *system;
    }

    base::Ref<System> system;
    std::vector<std::vector<base::Ref<Edge>>> edges;
};

// A transition of the edges, interned.
inline Transition transition(std::vector<Edge*> edges)
{
    edges.push_back(nullptr);
    return internTransition(edges.data());
}

// The text forms, as strings.
inline std::string written(SymbolicState& s, bool minimal)
{
    std::ostringstream os;
    s.write(os, minimal);
    return os.str();
}

inline std::string zoneText(const SymbolicState& s)
{
    std::ostringstream os;
    s.printZone(os);
    return os.str();
}

} // namespace fixture

#endif
