#include "runtime/process.h"

#include <deque>
#include <ostream>
#include <set>

#include "base/assert.h"
#include "runtime/channels.h"
#include "runtime/location.h"
#include "runtime/system.h"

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
    int32_t position = 0;
    for (const base::Ref<Edge>& e : edges) {
        e->process = this;
        e->position = position++;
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
    for (size_t n = 0; n < locations.size(); ++n) {
        ExtrapolationInfo collector;
        locations[n]->accept(collector);
        for (const base::Ref<Edge>& e : outgoing[n]) {
            e->accept(collector);
        }
        locations[n]->extrapolationInfo.merge(collector);
    }
}

void Process::propagateBounds(System& system)
{
    // Each source takes in the bounds of its targets, except for the clocks
    // the edge resets, until nothing changes.  The least such collection is
    // the same whatever the order of the merges, so a work list replaces
    // whole passes over the edges: a long chain then costs one merge per
    // edge and change instead of one pass per step along the chain.
    struct Backward {
        int32_t source;
        std::set<uint32_t> resets;
    };
    std::vector<std::vector<Backward>> into(locations.size());
    for (const base::Ref<Edge>& e : edges) {
        std::set<uint32_t> resets;
        if (e->assignment) {
            resets = system.clockNumbers(e->assignment->getWrites());
        }
        into[size_t(e->target->number)].push_back(Backward{e->source->number, resets});
    }
    std::deque<int32_t> work;
    std::vector<bool> queued(locations.size(), true);
    for (size_t n = 0; n < locations.size(); ++n) {
        work.push_back(int32_t(n));
    }
    while (!work.empty()) {
        const int32_t t = work.front();
        work.pop_front();
        queued[size_t(t)] = false;
        const ExtrapolationInfo& target = locations[size_t(t)]->extrapolationInfo;
        for (const Backward& b : into[size_t(t)]) {
            ExtrapolationInfo& source = locations[size_t(b.source)]->extrapolationInfo;
            if (source.mergeExcept(target, b.resets) && !queued[size_t(b.source)]) {
                queued[size_t(b.source)] = true;
                work.push_back(b.source);
            }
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
