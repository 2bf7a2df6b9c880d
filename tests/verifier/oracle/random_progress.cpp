/*
 * Draws progress measures for a random network and evaluates them on explicit states.
 * addRandomProgress either adds guards to the network's edges and then draws measures over the
 * integers so guarded, or draws one arbitrary measure and derives the others from it.
 * progressVector turns the measures into numbers for one state, and progressNeverFalls compares
 * those numbers across the steps of a reachable set. The draws come from the caller's generator,
 * so their order decides what a seed gives.
 */
#include "random_progress.h"

#include <algorithm>

namespace oracle {

namespace {

// The guard under which the update cannot lower its integer.
IntGuard noFall(const Network& n, const IntUpdate& u)
{
    // The bound is solved for the old value v: a SET needs v <= c, an ADD_MOD must not wrap, so v
    // + c <= top, and a MIRROR needs top - v >= v. With top 5 a mirror is allowed up to 5 / 2 = 2,
    // since 2 goes to 3 but 3 would go to 2.
    IntGuard g;
    g.var = u.var;
    g.op = IntOp::LE;
    const int top = n.intTops[size_t(u.var)];
    switch (u.kind) {
    case IntUpdateKind::SET: g.c = u.c; break;
    case IntUpdateKind::ADD_MOD: g.c = top - u.c; break;
    case IntUpdateKind::MIRROR: g.c = top / 2; break;
    }
    return g;
}

ProgressMeasure growingMeasure(std::mt19937& random, const std::vector<int>& rising, const Network& n)
{
    ProgressMeasure m;
    for (int v : rising)
        if (m.terms.empty() || chance(random, 0.4)) m.terms.push_back({uniform(random, 1, 2), v});
    if (chance(random, 0.3)) m.constant = uniform(random, -3, 3);
    // A lower bound on an integer that does not fall stays true once it is true, so the measure
    // can leave minus infinity but not return to it.
    if (chance(random, 0.25)) {
        m.guarded = true;
        m.guard.var = rising[size_t(uniform(random, 0, int(rising.size()) - 1))];
        m.guard.op = chance(random, 0.5) ? IntOp::GE : IntOp::GT;
        m.guard.c = uniform(random, 0, n.intTops[size_t(m.guard.var)]);
    }
    return m;
}

ProgressMeasure anyMeasure(std::mt19937& random, const Network& n)
{
    ProgressMeasure m;
    const int vars = int(n.intTops.size());
    if (vars == 0) {
        m.constant = uniform(random, -2, 2);
        return m;
    }
    const int terms = uniform(random, 1, std::min(vars, 2));
    for (int t = 0; t < terms; ++t) {
        int a = uniform(random, -2, 2);
        if (a == 0) a = 1;
        m.terms.push_back({a, uniform(random, 0, vars - 1)});
    }
    if (chance(random, 0.2)) m.constant = uniform(random, -3, 3);
    if (chance(random, 0.3)) {
        m.guarded = true;
        m.guard.var = uniform(random, 0, vars - 1);
        m.guard.op = IntOp(uniform(random, 0, 5));
        m.guard.c = uniform(random, 0, n.intTops[size_t(m.guard.var)]);
    }
    return m;
}

} // namespace

bool addRandomProgress(std::mt19937& random, Network& n)
{
    // The weights give 1, 2 or 3 measures with chances 5/9, 3/9 and 1/9; the weight 0 rules out an
    // empty list.
    const int measures = std::discrete_distribution<int>({0, 5, 3, 1})(random);
    const bool grow = !n.intTops.empty() && chance(random, 0.4);
    if (!grow) {
        // Copies scaled up and shifted keep the vectors totally ordered.
        const ProgressMeasure m = anyMeasure(random, n);
        n.progress.push_back(m);
        for (int k = 1; k < measures; ++k) {
            ProgressMeasure copy = m;
            const int scale = uniform(random, 1, 3);
            for (auto& term : copy.terms) term.first *= scale;
            copy.constant = m.constant * scale + uniform(random, -3, 3);
            n.progress.push_back(copy);
        }
        return false;
    }
    std::vector<int> rising;
    for (int v = 0; v < int(n.intTops.size()); ++v)
        if (rising.empty() || chance(random, 0.5)) rising.push_back(v);
    for (Process& p : n.processes)
        for (Edge& e : p.edges)
            for (const IntUpdate& u : e.updates)
                if (std::find(rising.begin(), rising.end(), u.var) != rising.end())
                    e.intGuard.push_back(noFall(n, u));
    for (int k = 0; k < measures; ++k) n.progress.push_back(growingMeasure(random, rising, n));
    return true;
}

void keepFirstMeasure(Network& n)
{
    // An empty list is left alone, because resize(1) would add a default measure to it.
    if (n.progress.size() > 1) n.progress.resize(1);
}

std::vector<int> progressVector(const Network& n, const State& state)
{
    std::vector<int> v;
    // The integers follow the process locations in a state, so integer 0 sits at this index.
    const size_t ints = n.processes.size();
    for (const ProgressMeasure& m : n.progress) {
        Predicate guard;
        guard.kind = Predicate::INT;
        guard.guard = m.guard;
        if (m.guarded && !holds(guard, n, state)) {
            v.push_back(PROGRESS_MINUS_INFINITY);
            continue;
        }
        int value = m.constant;
        for (const auto& term : m.terms) value += term.first * state[ints + size_t(term.second)];
        v.push_back(value);
    }
    return v;
}

bool progressNeverFalls(const Network& n, int qc, const Reachable& r)
{
    for (const State& s : r.states) {
        const std::vector<int> from = progressVector(n, s);
        for (const auto& step : successors(n, qc, s)) {
            const std::vector<int> to = progressVector(n, step.second);
            for (size_t i = 0; i < from.size(); ++i)
                if (to[i] < from[i]) return false;
        }
    }
    return true;
}

} // namespace oracle
