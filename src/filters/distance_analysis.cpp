/*
 * Works out how far the edges of a compiled model lie from a target expression. The constructor
 * indexes edges by what they write, read, send and receive, then finds the reachable locations by
 * iterating to a fixed point. setTarget clears the old distances and starts relax from the edges
 * that can bring the target about; relax walks backwards and lowers edgeDistance until nothing
 * improves. distanceOf and writeMap only read the result, so before the first setTarget they see
 * infinite distances. The walk reuses the member work, so one object can serve one setTarget at a
 * time.
 */
#include "filters/distance_analysis.h"

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>

#include "base/assert.h"
#include "runtime/channels.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/variable.h"

int32_t readIntEnv(const char* name, int32_t defaultValue)
{
    const char* text = std::getenv(name);
    if (text == nullptr) {
        return defaultValue;
    }
    // strtoll sets errno on overflow but leaves it alone on success, so an old ERANGE would
    // otherwise refuse a good value. Parsing stops at the first character that is not a digit:
    // "12abc" gives 12.
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) {
        // A mistyped weight must not end the engine: the check that needs
        // it is answered with the error.
        throw std::runtime_error(std::string("Error reading \"") + name + "\" variable");
    }
    return int32_t(value);
}

// The sum is taken in 64 bits, so x = 2147483640 and y = 10 give 2147483650, which is cut to
// 2147483646. An infinite x also comes out as SATURATED_DISTANCE, even with y = 0, so callers have
// to test for infinity first, as penalty does.
int32_t saturatedSum(int32_t x, int64_t y)
{
    const int64_t s = int64_t(x) + y;
    if (y < 0 || s >= INFINITE_DISTANCE) {
        return SATURATED_DISTANCE;
    }
    return int32_t(s);
}

DistanceAnalysis::DistanceAnalysis(System* s)
    : edgeWeight(readIntEnv("VESKAR_DIST_EDGE", 3)),
      processWeight(readIntEnv("VESKAR_DIST_PROC", 1)),
      processLocationWeight(readIntEnv("VESKAR_DIST_PROCL", 0)),
      processEdgeWeight(readIntEnv("VESKAR_DIST_PROCE", 0)),
      analyseClocks(std::getenv("VESKAR_DIST_CLOCKS") != nullptr), system(s),
      processCount(int32_t(s->getProcessCount()))
{
    isClock.resize(s->getVariableCount());
    for (int32_t clock : s->getClocks()) {
        isClock[size_t(clock)] = true;
    }
    size_t edges = 0;
    for (const base::Ref<Process>& p : s->getProcesses()) {
        // firstEdge is looked up by process number, so the processes must be listed in number
        // order. Edge counts of 3, 2 and 4 give the offsets 0, 3 and 5.
        VESKAR_ASSERT(size_t(p->number) == firstEdge.size());
        firstEdge.push_back(edges);
        edges += p->edges.size();
    }
    edgeDistance.assign(edges, INFINITE_DISTANCE);
    locationDistance.assign(s->getLocations().size(), INFINITE_DISTANCE);
    reachable.assign(s->getLocations().size(), false);
    for (const base::Ref<Process>& p : s->getProcesses()) {
        for (const base::Ref<Edge>& e : p->edges) {
            // edgeIndex relies on position being the edge's slot in its process; otherwise two
            // edges could share one distance.
            VESKAR_ASSERT(p->edges[size_t(e->position)].get() == e.get());
            record(e.get(), e->guard.get());
            if (analyseClocks) {
                record(e.get(), e->clockGuard.get());
            }
            record(e.get(), e->synchronisation.get());
            record(e.get(), e->assignment.get());
            // The sign gives the direction: a positive number sends, a negative one receives. Both
            // sides are stored under the absolute value so that partners can be looked up by
            // channel. Zero has no partner and is stored nowhere.
            for (int32_t k : e->channels) {
                if (k > 0) {
                    senders[k].push_back(e.get());
                } else if (k < 0) {
                    receivers[-k].push_back(e.get());
                }
            }
        }
    }
    // Sets in model order, each edge once.
    auto inModelOrder = [this](const Edge* a, const Edge* b) { return edgeIndex(a) < edgeIndex(b); };
    // An edge that reads a variable in both its guard and its assignment was recorded twice.
    // unique drops only neighbouring duplicates, so the sort has to come first.
    for (auto* sets : {&writers, &readers, &senders, &receivers}) {
        for (auto& entry : *sets) {
            EdgeSet& set = entry.second;
            std::sort(set.begin(), set.end(), inModelOrder);
            set.erase(std::unique(set.begin(), set.end()), set.end());
        }
    }
    // Has to come last, because isFeasible looks up partners in the finished senders and
    // receivers.
    computeReachable();
}

// With the offsets 0, 3 and 5, the edge at position 1 of process 2 has index 6.
size_t DistanceAnalysis::edgeIndex(const Edge* edge) const
{
    return firstEdge[size_t(edge->process->number)] + size_t(edge->position);
}

int32_t DistanceAnalysis::distanceOf(const Edge* edge) const
{
    return edgeDistance[edgeIndex(edge)];
}

int32_t DistanceAnalysis::distanceOf(const Location* location) const
{
    return locationDistance[size_t(location->index)];
}

bool DistanceAnalysis::isReachable(const Location* location) const
{
    return reachable[size_t(location->index)];
}

// An index at or past the variable count has no flag in isClock and is treated as not being a
// clock.
bool DistanceAnalysis::counts(uint32_t variable) const
{
    return analyseClocks || variable >= isClock.size() || !isClock[variable];
}

void DistanceAnalysis::record(Edge* edge, const Expression* expression)
{
    if (expression == nullptr) {
        return;
    }
    for (uint32_t v : expression->getWrites()) {
        if (counts(v)) {
            writers[int32_t(v)].push_back(edge);
        }
    }
    for (uint32_t v : expression->getReads()) {
        if (counts(v)) {
            readers[int32_t(v)].push_back(edge);
        }
    }
}

// Looks up without inserting, so a null answer tells the caller that no edge was recorded under
// the key.
const DistanceAnalysis::EdgeSet* DistanceAnalysis::find(const std::map<int32_t, EdgeSet>& sets,
                                                        int32_t key) const
{
    auto it = sets.find(key);
    return it == sets.end() ? nullptr : &it->second;
}

// Edges of the given process do not qualify, since a process cannot be its own partner.
bool DistanceAnalysis::partnerReachable(const EdgeSet* edges, const Process* process) const
{
    if (edges != nullptr) {
        for (const Edge* e : *edges) {
            if (e->process != process && isReachable(e->source)) {
                return true;
            }
        }
    }
    return false;
}

// One workable channel is enough. A broadcast send needs no receiver, while a receive needs a
// reachable sender even on a broadcast channel. The answer depends on reachable, so it can turn
// from false to true while computeReachable runs, but not back.
bool DistanceAnalysis::isFeasible(const Edge* edge) const
{
    if (!isReachable(edge->source)) {
        return false;
    }
    if (edge->channels.empty()) {
        return true;
    }
    for (int32_t k : edge->channels) {
        if (k == 0 || (k > 0 && channelInfo(k).broadcast) ||
            (k > 0 && partnerReachable(find(receivers, k), edge->process)) ||
            (k < 0 && partnerReachable(find(senders, -k), edge->process))) {
            return true;
        }
    }
    return false;
}

void DistanceAnalysis::computeReachable()
{
    std::deque<Location*> queue;
    std::vector<Edge*> pending;
    for (const base::Ref<Process>& p : system->getProcesses()) {
        queue.push_back(p->initialLocation);
    }
    // Each outer round empties the queue and then retries the pending edges. If a receiver's
    // source is reached first, its edge waits in pending until a sender's source is marked, and
    // then its target is queued. Marks are only ever set, so the rounds end once no pending edge
    // becomes feasible.
    while (!queue.empty()) {
        while (!queue.empty()) {
            Location* l = queue.front();
            queue.pop_front();
            // Several edges can queue the same location; skipping a marked one expands it once and
            // stops cycles.
            if (isReachable(l)) {
                continue;
            }
            reachable[size_t(l->index)] = true;
            const Process& p = *system->getProcess(uint32_t(l->processNumber));
            for (const base::Ref<Edge>& e : p.outgoing[size_t(l->number)]) {
                if (isFeasible(e.get())) {
                    queue.push_back(e->target);
                } else {
                    pending.push_back(e.get());
                }
            }
        }
        // Partners may have become reachable meanwhile.
        std::vector<Edge*> still;
        for (Edge* e : pending) {
            if (isFeasible(e)) {
                queue.push_back(e->target);
            } else {
                still.push_back(e);
            }
        }
        pending.swap(still);
    }
}

bool DistanceAnalysis::isLocal(uint32_t variable, const Process* process) const
{
    const EdgeSet* written = find(writers, int32_t(variable));
    if (written == nullptr) {
        return true;
    }
    const EdgeSet* read = find(readers, int32_t(variable));
    for (const EdgeSet* set : {written, read}) {
        if (set != nullptr) {
            for (const Edge* e : *set) {
                if (e->process != process) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Charges for crossing into another process. With weights 1, 2 and 3 and a process of 4 locations
// and 5 edges, a distance of 1 becomes 1 + 1 + 8 + 15 = 25. A negative term makes the result
// SATURATED_DISTANCE.
int32_t DistanceAnalysis::penalty(int32_t a, const Process* process) const
{
    if (a == INFINITE_DISTANCE) {
        return INFINITE_DISTANCE;
    }
    int32_t c = saturatedSum(a, processWeight);
    c = saturatedSum(c, int64_t(processLocationWeight) * int64_t(process->locations.size()));
    return saturatedSum(c, int64_t(processEdgeWeight) * int64_t(process->edges.size()));
}

bool DistanceAnalysis::setTarget(Expression* target)
{
    std::fill(edgeDistance.begin(), edgeDistance.end(), INFINITE_DISTANCE);
    std::fill(locationDistance.begin(), locationDistance.end(), INFINITE_DISTANCE);
    bool found = false;
    for (uint32_t v : target->getReads()) {
        // The variable table is indexed by v below, so an index outside it has to be skipped
        // first.
        if (v >= system->getVariableCount()) {
            continue;
        }
        // Never a cell of an array: the variable itself.
        if (const LocationVariable* at = dynamic_cast<const LocationVariable*>(system->getVariables()[v].get())) {
            const Location* l = at->getLocation();
            const Process& p = *system->getProcess(uint32_t(at->getProcess()));
            for (const base::Ref<Edge>& e : p.incoming[size_t(l->number)]) {
                relax(e.get(), 1);
            }
            // Set even if no incoming edge was feasible: the target was understood, though its
            // distances may stay infinite.
            found = true;
        } else if (const EdgeSet* written = find(writers, int32_t(v))) {
            for (Edge* e : *written) {
                relax(e, 1);
            }
            found = true;
        }
    }
    if (found) {
        return true;
    }
    // Nothing could be followed, so the distances stay infinite. Without a deadlock test the
    // answer is still true.
    DeadlockScanner scanner;
    target->accept(scanner);
    return !scanner.found;
}

void DistanceAnalysis::pushEdges(const EdgeSet* edges, const Process* other, int32_t distance)
{
    if (edges != nullptr) {
        for (Edge* e : *edges) {
            if (e->process != other) {
                work.push_back(Call{e, distance});
            }
        }
    }
}

void DistanceAnalysis::pushRelaxWriters(const Expression* expression, const Process* process,
                                        int32_t c)
{
    if (expression == nullptr) {
        return;
    }
    // The c passed in by relax already holds one penalty, so writers are charged a second one
    // here, unlike synchronisation partners.
    const int32_t w = penalty(c, process);
    for (uint32_t v : expression->getReads()) {
        if (counts(v)) {
            pushEdges(find(writers, int32_t(v)), process, w);
        }
    }
}

void DistanceAnalysis::relax(Edge* first, int32_t distance)
{
    // A call is checked when it is taken from the stack, after everything
    // the calls before it started: the order of the recursive walk.
    work.clear();
    work.push_back(Call{first, distance});
    while (!work.empty()) {
        const Call call = work.back();
        work.pop_back();
        Edge* e = call.edge;
        const int32_t a = call.distance;
        int32_t& edgeAt = edgeDistance[edgeIndex(e)];
        // Only a strictly smaller distance goes on. Sums with a negative term saturate, so
        // distances cannot fall below the starting 1, and the loop ends even on cycles with zero
        // weights. An infinite distance is dropped here too.
        if (a >= edgeAt || !isFeasible(e)) {
            continue;
        }
        edgeAt = a;
        // The latest relaxed outgoing edge's value.
        locationDistance[size_t(e->source->index)] = a;
        const Process* p = e->process;
        // Marks where this step's calls begin. Only these are reversed at the end; older calls
        // keep their order beneath them.
        const size_t mark = work.size();

        const int32_t b = a == INFINITE_DISTANCE ? INFINITE_DISTANCE : saturatedSum(a, edgeWeight);
        for (const base::Ref<Edge>& f : p->incoming[size_t(e->source->number)]) {
            work.push_back(Call{f.get(), b});
        }
        // With the default weights, a = 1 gives 4 to the edges entering the source, 2 to partners
        // in other processes and 3 to writers in other processes.
        const int32_t c = penalty(a, p);
        // The invariant of the target location is included because it has to hold on entry, so the
        // variables it reads can block the edge just as a guard does.
        for (const Expression* x : {e->guard.get(), e->clockGuard.get(), e->synchronisation.get(),
                                    e->assignment.get(), e->target->invariant.get()}) {
            pushRelaxWriters(x, p, c);
        }
        for (int32_t k : e->channels) {
            // A receive depends on a sender, on broadcast channels as well. A broadcast send waits
            // for nobody, so its receivers are not pushed.
            if (k < 0) {
                pushEdges(find(senders, -k), p, c);
            } else if (k > 0 && !channelInfo(k).broadcast) {
                pushEdges(find(receivers, k), p, c);
            }
        }
        // The first call on top.
        std::reverse(work.begin() + std::ptrdiff_t(mark), work.end());
    }
}

namespace {

// The names of a list, three to a line.
void writeNames(std::ostream& out, const std::vector<const Process*>& processes)
{
    // Four names a, b, c and d give "a, b, c,\nd", where the backslash and the n are written as
    // two characters for Graphviz to turn into a line break.
    for (size_t i = 0; i < processes.size(); ++i) {
        if (i > 0) {
            out << (i % 3 == 0 ? ",\\n" : ", ");
        }
        out << processes[i]->name;
    }
}

} // namespace

void DistanceAnalysis::writeMap(std::ostream& out) const
{
    struct Facts {
        const Process* process;
        int32_t smallest;
        int32_t largest;
        std::set<uint32_t> reads;   // non-local variables read
        std::set<uint32_t> writes;  // non-local variables written
        std::set<int32_t> sends;
        std::set<int32_t> receives;
    };
    std::vector<Facts> relevant;
    std::vector<const Process*> irrelevant;
    std::set<uint32_t> variables;
    std::set<int32_t> channels;
    for (const base::Ref<Process>& p : system->getProcesses()) {
        // The bounds start reversed so that the first edge sets both. A process without edges
        // keeps INT32_MAX, which equals INFINITE_DISTANCE, and so ends up among the irrelevant
        // ones.
        Facts f{p.get(), INT32_MAX, INT32_MIN, {}, {}, {}, {}};
        for (const base::Ref<Edge>& e : p->edges) {
            f.smallest = std::min(f.smallest, distanceOf(e.get()));
            f.largest = std::max(f.largest, distanceOf(e.get()));
            for (uint32_t v : e->collectVariables()) {
                if (!isLocal(v, p.get())) {
                    f.reads.insert(v);
                }
            }
            for (uint32_t v : e->collectClocks()) {
                if (!isLocal(v, p.get())) {
                    f.writes.insert(v);
                }
            }
            for (int32_t k : e->channels) {
                if (k > 0) {
                    f.sends.insert(k);
                } else if (k < 0 && find(senders, -k) != nullptr) {
                    f.receives.insert(-k);
                }
            }
        }
        // Leaving before the inserts below keeps variables and channels that only irrelevant
        // processes use from becoming nodes.
        if (f.smallest == INFINITE_DISTANCE) {
            irrelevant.push_back(p.get());
            continue;
        }
        variables.insert(f.reads.begin(), f.reads.end());
        variables.insert(f.writes.begin(), f.writes.end());
        channels.insert(f.sends.begin(), f.sends.end());
        channels.insert(f.receives.begin(), f.receives.end());
        // The move may empty the sets in f, so they are copied into variables and channels first.
        relevant.push_back(std::move(f));
    }

    out << "digraph distances {\n"
        << "  params[shape=box,label=\""
        << "Edge distance       = " << edgeWeight
        << "\\nProcess distance   = " << processWeight
        << "\\nProcess L distance = " << processLocationWeight
        << "\\nProcess E distance = " << processEdgeWeight
        << "\\nAnalysing clocks   : " << (analyseClocks ? 1 : 0);
    if (!irrelevant.empty()) {
        out << "\\nIrrelevant processes:\\n";
        writeNames(out, irrelevant);
        out << ".";
    }
    out << "\"];\n";

    out << "  subgraph cluste_procs {\n"
        << "    node [shape=ellipse,style=filled];\n";
    for (const Facts& f : relevant) {
        out << "    proc" << f.process->number << "[label=\"" << f.process->name << "\\n"
            << "(L=" << f.process->locations.size() << ",E=" << f.process->edges.size() << ")\\n"
            << "[" << f.smallest << ":";
        // The smallest distance is finite here, but the largest need not be: [1:inf] means that
        // one edge is a single step away and another has no way to the target.
        if (f.largest == INFINITE_DISTANCE) {
            out << "inf";
        } else {
            out << f.largest;
        }
        out << "]\"];\n";
    }
    out << "  }\n";

    out << "  subgraph cluste_vars {\n"
        << "    node [shape=rectangle,color=blue];\n";
    for (uint32_t v : variables) {
        out << "    var" << v << "[label=\"" << system->getCell(v).getName() << "\"];\n";
    }
    out << "  }\n";

    out << "  subgraph cluste_chans {\n"
        << "    node [shape=diamond,color=red];\n";
    for (int32_t k : channels) {
        out << "    chan" << k << "[label=\"" << channelName(k) << "\"];\n";
    }
    out << "  }\n";

    for (const Facts& f : relevant) {
        const int32_t n = f.process->number;
        // In Graphviz an edge statement sets defaults for the arrows after it, so each process
        // switches to blue for its outgoing arrows and to green for the incoming ones.
        out << "  edge[style=bold,color=blue,weight=100];\n";
        for (uint32_t v : f.writes) {
            out << "    proc" << n << " -> var" << v << ";\n";
        }
        for (int32_t k : f.sends) {
            out << "    proc" << n << " -> chan" << k << ";\n";
        }
        out << "  edge [style=solid,color=darkgreen,weight=1];\n";
        for (uint32_t v : f.reads) {
            out << "    var" << v << " -> proc" << n << ";\n";
        }
        for (int32_t k : f.receives) {
            out << "    chan" << k << " -> proc" << n << ";\n";
        }
    }
    out << "}\n";
    out.flush();
}
