#include "runtime/process.h"

#include <algorithm>
#include <ostream>
#include <set>

#include "base/assert.h"
#include "runtime/channels.h"
#include "runtime/location.h"
#include "runtime/system.h"
#include "runtime/variable_set.h"

Process::Process(uint32_t locationCount, const std::string& name)
    : initialLocation(nullptr), locations(locationCount, nullptr), outgoing(locationCount),
      incoming(locationCount), number(-1), name(name), priority(0)
{
}

void Process::setLocation(int32_t n, Location* location)
{
    locations.at(size_t(n)) = location;
}

void Process::setEdges(const std::vector<base::Ref<Edge>>& list)
{
    edges = list;
}

void Process::prepare(System& system)
{
    for (Location* l : locations) {
        l->resetChannelSets();
    }
    for (size_t k = 0; k < edges.size(); ++k) {
        const base::Ref<Edge>& e = edges[k];
        e->process = this;
        e->position = int32_t(k);
        outgoing.at(size_t(e->source->number)).push_back(e);
        incoming.at(size_t(e->target->number)).push_back(e);
        classifyChannels(*e);
    }
    std::vector<Colour> colours(locations.size(), WHITE);
    markLoopEntries(initialLocation->number, colours);
    collectBounds();
    propagateBounds(system);
}

void Process::classifyChannels(Edge& edge)
{
    bool urgentSeen = false;
    bool broadcastSeen = false;
    Location& source = *edge.source;
    for (int32_t h : edge.channels) {
        const ChannelInfo& info = channelInfo(h);
        broadcastSeen = broadcastSeen || info.broadcast;
        urgentSeen = urgentSeen || info.urgent;
        if (info.broadcast) {
            continue;
        }
        const uint32_t bit = static_cast<uint32_t>(info.number - 1);
        if (h < 0) {
            source.channels.addReceiver(bit);
            if (info.urgent) {
                source.urgentChannels.addReceiver(bit);
            }
        } else {
            source.channels.addSender(bit);
            if (info.urgent) {
                source.urgentChannels.addSender(bit);
            }
        }
    }
    if (!urgentSeen) {
        return;
    }
    if (!broadcastSeen) {
        source.addUrgentEdge(&edge);
    } else if (!edge.channels.empty() && *edge.channels.begin() > 0) {
        source.addUrgentBroadcastEdge(&edge);
    }
}

void Process::markLoopEntries(int32_t start, std::vector<Colour>& colours)
{
    // Each frame is a location and the next of its outgoing edges to take,
    // as the recursive search would hold them.
    struct Frame {
        int32_t location;
        size_t edge;
    };
    std::vector<Frame> stack;
    auto enter = [&](int32_t n) {
        if (outgoing[size_t(n)].empty()) {
            colours[size_t(n)] = BLACK;
        } else {
            colours[size_t(n)] = GREY;
            stack.push_back(Frame{n, 0});
        }
    };
    enter(start);
    while (!stack.empty()) {
        Frame& top = stack.back();
        const std::vector<base::Ref<Edge>>& out = outgoing[size_t(top.location)];
        if (top.edge == out.size()) {
            colours[size_t(top.location)] = BLACK;
            stack.pop_back();
            continue;
        }
        const int32_t t = out[top.edge++]->target->number;
        if (colours[size_t(t)] == WHITE) {
            enter(t);
        } else if (colours[size_t(t)] == GREY) {
            locations[size_t(t)]->setLoopEntry(true);
        }
    }
}

void Process::collectBounds()
{
    // Collections only grow, so visiting into the location's own collection
    // gives what merging a fresh one into it would.
    for (size_t n = 0; n < locations.size(); ++n) {
        ExtrapolationInfo& collector = locations[n]->extrapolationInfo;
        locations[n]->accept(collector);
        for (const base::Ref<Edge>& e : outgoing[n]) {
            e->accept(collector);
        }
    }
}

namespace {

// The graph of one process for bound propagation: per location the
// targets of its outgoing edges, with the clocks each edge resets.  The
// arcs of all locations lie in one array, location by location in the
// order of the process's edges, rather than in a block per location.
struct BoundGraph {
    struct Arc {
        int32_t target;
        const VariableSet* resets;
    };
    struct Arcs {
        const Arc* first;
        const Arc* last;
        const Arc* begin() const { return first; }
        const Arc* end() const { return last; }
        size_t size() const { return size_t(last - first); }
        const Arc& operator[](size_t k) const { return first[k]; }
    };

    size_t locations() const { return start.size() - 1; }
    Arcs out(size_t location) const
    {
        return Arcs{arcs.data() + start[location], arcs.data() + start[location + 1]};
    }

    std::vector<Arc> arcs;
    std::vector<size_t> start;  // where each location's arcs begin; one more at the end
};

// The strongly connected components of the locations over the arcs the
// filter lets through, numbered in the order Tarjan's search completes
// them: every component that a component reaches comes before it.  The
// search keeps its own stack, so a chain of any length costs no call depth.
struct Components {
    std::vector<int32_t> of;       // component of each location
    std::vector<int32_t> members;  // locations, component by component
    std::vector<size_t> start;     // where each component's members begin; one more at the end
};

template <class Allowed>
Components components(const BoundGraph& graph, Allowed allowed)
{
    const size_t n = graph.locations();
    Components result;
    result.of.assign(n, -1);
    result.start.push_back(0);
    std::vector<int32_t> order(n, -1);
    std::vector<int32_t> low(n, 0);
    std::vector<int32_t> open;
    struct Frame {
        int32_t location;
        size_t arc;
    };
    std::vector<Frame> frames;
    int32_t counter = 0;
    for (size_t root = 0; root < n; ++root) {
        if (order[root] >= 0) {
            continue;
        }
        auto enter = [&](int32_t v) {
            order[size_t(v)] = low[size_t(v)] = counter++;
            open.push_back(v);
            frames.push_back(Frame{v, 0});
        };
        enter(int32_t(root));
        while (!frames.empty()) {
            Frame& top = frames.back();
            const int32_t v = top.location;
            const BoundGraph::Arcs arcs = graph.out(size_t(v));
            if (top.arc < arcs.size()) {
                const BoundGraph::Arc& arc = arcs[top.arc++];
                if (!allowed(arc)) {
                    continue;
                }
                const int32_t w = arc.target;
                if (order[size_t(w)] < 0) {
                    enter(w);
                } else if (result.of[size_t(w)] < 0) {
                    // Still open: on the search's stack.
                    low[size_t(v)] = std::min(low[size_t(v)], order[size_t(w)]);
                }
                continue;
            }
            frames.pop_back();
            if (!frames.empty()) {
                const int32_t parent = frames.back().location;
                low[size_t(parent)] = std::min(low[size_t(parent)], low[size_t(v)]);
            }
            if (low[size_t(v)] != order[size_t(v)]) {
                continue;
            }
            const int32_t component = int32_t(result.start.size()) - 1;
            int32_t w;
            do {
                w = open.back();
                open.pop_back();
                result.of[size_t(w)] = component;
                result.members.push_back(w);
            } while (w != v);
            result.start.push_back(result.members.size());
        }
    }
    return result;
}

// For every location the largest of the values at the locations it
// reaches over the arcs the filter lets through, itself included.
// NO_BOUND stands for no value.
template <class Allowed>
void maximumReached(const BoundGraph& graph, const Components& parts, Allowed allowed,
                    std::vector<int32_t>& values)
{
    for (size_t c = 0; c + 1 < parts.start.size(); ++c) {
        int32_t best = ExtrapolationInfo::NO_BOUND;
        for (size_t k = parts.start[c]; k < parts.start[c + 1]; ++k) {
            const int32_t v = parts.members[k];
            best = std::max(best, values[size_t(v)]);
            for (const BoundGraph::Arc& arc : graph.out(size_t(v))) {
                // Components reached come earlier and are final.
                if (allowed(arc) && parts.of[size_t(arc.target)] != int32_t(c)) {
                    best = std::max(best, values[size_t(arc.target)]);
                }
            }
        }
        for (size_t k = parts.start[c]; k < parts.start[c + 1]; ++k) {
            values[size_t(parts.members[k])] = best;
        }
    }
}

} // namespace

void Process::propagateBounds(System& system)
{
    // Each source takes in the bounds of its targets, except for the clocks
    // the edge resets, until nothing changes: the least such collection
    // gives every location, per clock, the largest bound of the locations
    // it reaches over edges that do not reset that clock, and the union of
    // the difference constraints of all the locations it reaches.  Both are
    // computed over the components of the graph, sinks first, so the cost
    // is one pass over the edges per clock bounded here, not one merge per
    // edge and change.
    const size_t n = locations.size();
    std::vector<VariableSet> resets(edges.size());
    BoundGraph graph;
    graph.start.assign(n + 1, 0);
    for (const base::Ref<Edge>& e : edges) {
        ++graph.start[size_t(e->source->number) + 1];
    }
    for (size_t v = 0; v < n; ++v) {
        graph.start[v + 1] += graph.start[v];
    }
    graph.arcs.resize(edges.size());
    std::vector<size_t> next(graph.start.begin(), graph.start.end() - 1);
    for (size_t k = 0; k < edges.size(); ++k) {
        const Edge& e = *edges[k];
        if (e.assignment) {
            const std::set<uint32_t> numbers = system.clockNumbers(e.assignment->getWrites());
            resets[k].insert(numbers.begin(), numbers.end());
        }
        graph.arcs[next[size_t(e.source->number)]++] = BoundGraph::Arc{e.target->number, &resets[k]};
    }
    auto every = [](const BoundGraph::Arc&) { return true; };
    const Components whole = components(graph, every);

    bool differences = false;
    std::set<uint32_t> clocks;
    std::set<uint32_t> resetSomewhere;
    for (const Location* l : locations) {
        const ExtrapolationInfo& info = l->extrapolationInfo;
        differences = differences || !info.differenceConstraints.empty();
        for (const auto& bound : info.maxLowerBounds) clocks.insert(bound.first);
        for (const auto& bound : info.maxUpperBounds) clocks.insert(bound.first);
    }
    for (const VariableSet& r : resets) {
        resetSomewhere.insert(r.begin(), r.end());
    }

    if (differences) {
        for (size_t c = 0; c + 1 < whole.start.size(); ++c) {
            DifferenceConstraintSet merged;
            for (size_t k = whole.start[c]; k < whole.start[c + 1]; ++k) {
                const int32_t v = whole.members[k];
                merged.insertAll(locations[size_t(v)]->extrapolationInfo.differenceConstraints);
                for (const BoundGraph::Arc& arc : graph.out(size_t(v))) {
                    if (whole.of[size_t(arc.target)] != int32_t(c)) {
                        merged.insertAll(locations[size_t(arc.target)]->extrapolationInfo.differenceConstraints);
                    }
                }
            }
            for (size_t k = whole.start[c]; k < whole.start[c + 1]; ++k) {
                locations[size_t(whole.members[k])]->extrapolationInfo.differenceConstraints = merged;
            }
        }
    }

    std::vector<int32_t> lower(n), upper(n);
    for (uint32_t clock : clocks) {
        for (size_t v = 0; v < n; ++v) {
            const ExtrapolationInfo& info = locations[v]->extrapolationInfo;
            auto lo = info.maxLowerBounds.find(clock);
            auto up = info.maxUpperBounds.find(clock);
            lower[v] = lo != info.maxLowerBounds.end() ? lo->second : ExtrapolationInfo::NO_BOUND;
            upper[v] = up != info.maxUpperBounds.end() ? up->second : ExtrapolationInfo::NO_BOUND;
        }
        auto keeps = [clock](const BoundGraph::Arc& arc) { return arc.resets->count(clock) == 0; };
        if (resetSomewhere.count(clock) == 0) {
            maximumReached(graph, whole, every, lower);
            maximumReached(graph, whole, every, upper);
        } else {
            const Components parts = components(graph, keeps);
            maximumReached(graph, parts, keeps, lower);
            maximumReached(graph, parts, keeps, upper);
        }
        for (size_t v = 0; v < n; ++v) {
            ExtrapolationInfo& info = locations[v]->extrapolationInfo;
            if (lower[v] > ExtrapolationInfo::NO_BOUND) info.maxLowerBounds[clock] = lower[v];
            if (upper[v] > ExtrapolationInfo::NO_BOUND) info.maxUpperBounds[clock] = upper[v];
        }
    }
}

void Process::accept(ModelVisitor& visitor)
{
    for (Location* l : locations) {
        l->accept(visitor);
    }
    for (const base::Ref<Edge>& e : edges) {
        e->accept(visitor);
    }
    visitor.visitProcess(*this);
}

void Process::print(std::ostream& os) const
{
    os << "Process: " << name << "\n";
    os << "  Process with " << locations.size() << " states.\n";
    os << "States:\n";
    for (const Location* l : locations) {
        if (l->loopEntry) {
            os << "  +" << l->name << "+ ";
        } else {
            os << "  " << l->name << " ";
        }
        l->print(os);
        os << "\n";
    }
    os << "Edges: \n";
    for (const base::Ref<Edge>& e : edges) {
        os << "  ";
        printEdge(*e, os, 0);
        os << "\n";
    }
    os << "\n";
}
