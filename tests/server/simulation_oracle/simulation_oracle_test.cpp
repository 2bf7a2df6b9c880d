// The simulator against the integer-time oracle on random closed networks.
// Each model is loaded through newXMLSystem3 under random search options
// (which must not change what the simulator shows) and simulated through
// the command handlers the command loop runs, with standard input and
// output in memory, as the front end does:
//
// - a symbolic random walk: getInitialState, then getTransitions on the
//   target state of a record picked at random from the previous answer,
//   now and then narrowed by one more bound;
// - a concrete random walk: concreteGetInitial, then concreteGetSuccessor
//   over an offered transition after a delay in its successor window, or
//   over no transition after a delay the state allows; now and then a
//   probe sends an offered transition after any delay the invariants
//   allow, which must be refused where a guard or a target invariant
//   fails.  Half the walks run on half time units.
//
// For closed networks with integer constants a zone of the walk is a DBM
// with integer bounds, so it holds an integer point iff it is not empty,
// and a closed guard holds somewhere in it iff it holds at one of its
// integer points; the oracle's states along the same path (delays of whole
// time units, kept in its normal form) therefore decide which transitions
// a symbolic state enables and which of them have successors.  Zones are
// compared on the integer points where every clock is at most the oracle's
// exactness bound, where normal form and valuation coincide; deadlock
// records on the same points.  Concrete states, delay bounds and windows
// are compared exactly at every delay of the time unit up to the point
// where every comparison with a constant is settled.
//
// Networks with stopwatches (x' == 0 in location invariants) are walked
// too: a delay advances each clock by its rate, and the engine's zones,
// which over-approximate there, must hold the oracle's points, its
// transitions and successors the oracle's; concrete states and windows
// are exact as before.
//
// Networks with channel or process priorities (or both) are walked too: a
// transition is enabled where its guards hold and those of every
// transition that pre-empts it fail, which integer points do not decide;
// the symbolic walk judges every record at the points of a finer time grid
// in the zone (see PointCheck), holds the zones to contain the oracle's
// integer states, and the concrete walk's windows are compared at every
// half time unit.
//
// SIM_MODELS=n walks n models (SIM_STOPWATCH_MODELS=n n with stopwatches,
// SIM_PRIORITY_MODELS=n n with priorities, SIM_STOPWATCH_PRIORITY_MODELS=n
// n with both), SIM_SEED=s starts at seed s, SIM_STEPS=k
// takes k steps per walk, SIM_CLOCKS and SIM_CONSTANT bound the networks'
// clocks and constants.  The symbolic walk holds a zone to the oracle's
// states at every integer point with clocks up to the exactness bound (the
// largest constant plus the largest reset value), and keeps those points in
// memory: (bound + 1)^clocks of them, which 8 clocks with constants of 10
// take beyond 4 GB (std::bad_alloc ends the test); 8 clocks fit with
// constants of 2, 10 clocks with 1.  A failure prints the seed, the model,
// the options, the path so far and the mismatch; SIM_TRACE=1 copies every
// request and answer to standard error, SIM_DOCUMENT=1 every model
// document.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "plain_listing.h"
#include "random_network.h"
#include "server/commands.h"
#include "server/options.h"
#include "server/server.h"
#include "server/state.h"
#include "simulation_oracle.h"

namespace {

using namespace oracle;

int environment(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : fallback;
}

// --- The model document --------------------------------------------------------------

std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '&') out += "&amp;";
        else out += c;
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, const char* separator)
{
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) s += (i == 0 ? "" : separator) + parts[i];
    return s;
}

// One template per process, locations and edges in the network's order, so
// that the engine's numbers are the network's indices.
std::string modelDocument(const Network& n)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>clock ";
    for (int c = 1; c <= n.clocks; ++c) out << (c == 1 ? "" : ", ") << clockName(c);
    out << ";\n";
    for (size_t v = 0; v < n.intTops.size(); ++v)
        out << "int[0," << n.intTops[v] << "] " << intName(int(v)) << " = "
            << (v < n.intInitial.size() ? n.intInitial[v] : 0) << ";\n";
    for (size_t c = 0; c < n.channels.size(); ++c)
        out << (n.channels[c].urgent ? "urgent " : "") << (n.channels[c].broadcast ? "broadcast " : "")
            << "chan c" << c << ";\n";
    // Channel priorities as the model text writes them: the line after the
    // channels.
    const std::string text = modelText(n);
    const size_t priority = text.find("chan priority ");
    if (priority != std::string::npos) out << escape(text.substr(priority, text.find('\n', priority) - priority + 1));
    out << "</declaration>\n";
    for (size_t p = 0; p < n.processes.size(); ++p) {
        const Process& proc = n.processes[p];
        const std::string id = "p" + std::to_string(p) + "_";
        out << "<template><name>" << processName(int(p)) << "</name>\n";
        for (size_t l = 0; l < proc.locations.size(); ++l) {
            const Location& loc = proc.locations[l];
            out << "<location id=\"" << id << l << "\"><name>" << locationName(int(l)) << "</name>";
            if (!loc.invariant.empty() || !loc.rates.empty()) {
                std::vector<std::string> parts;
                for (const ClockConstraint& k : loc.invariant) parts.push_back(constraintText(k));
                for (const ClockRate& r : loc.rates) parts.push_back(rateText(r));
                out << "<label kind=\"invariant\">" << escape(join(parts, " && ")) << "</label>";
            }
            if (loc.kind == LocationKind::URGENT) out << "<urgent/>";
            if (loc.kind == LocationKind::COMMITTED) out << "<committed/>";
            out << "</location>\n";
        }
        out << "<init ref=\"" << id << "0\"/>\n";
        for (const Edge& e : proc.edges) {
            out << "<transition><source ref=\"" << id << e.source << "\"/><target ref=\"" << id << e.target
                << "\"/>";
            std::vector<std::string> guard;
            for (const ClockConstraint& k : e.clockGuard) guard.push_back(constraintText(k));
            for (const IntGuard& g : e.intGuard)
                guard.push_back(intGuardText(g));
            if (!guard.empty()) out << "<label kind=\"guard\">" << escape(join(guard, " && ")) << "</label>";
            if (e.channel >= 0)
                out << "<label kind=\"synchronisation\">c" << e.channel << (e.send ? "!" : "?") << "</label>";
            std::vector<std::string> assign;
            for (const IntUpdate& u : e.updates) assign.push_back(updateText(n, u));
            for (const ClockReset& r : e.resets)
                assign.push_back(clockName(r.clock) + " = " + std::to_string(r.value));
            if (!assign.empty())
                out << "<label kind=\"assignment\">" << escape(join(assign, ", ")) << "</label>";
            out << "</transition>\n";
        }
        out << "</template>\n";
    }
    out << "<system>system ";
    const std::vector<int>& levels = n.priorities.processes;
    for (size_t p = 0; p < n.processes.size(); ++p) {
        const bool higher = p > 0 && !levels.empty() && levels[p] > levels[p - 1];
        out << (p == 0 ? "" : higher ? " &lt; " : ", ") << processName(int(p));
    }
    out << ";</system>\n</nta>\n";
    return out.str();
}

// --- The engine, in-process ---------------------------------------------------------

// What was going on when the engine ended the process (an internal fault
// is answered and ends it), printed on the way out.
std::string* fatalContext = nullptr;

void reportFatal()
{
    if (fatalContext != nullptr && !fatalContext->empty())
        std::fprintf(stderr, "\nthe engine ended the process during:\n%s\n", fatalContext->c_str());
}

class Engine {
public:
    Engine()
    {
        inputFd = memfd_create("simulation_oracle_input", 0);
        outputFd = memfd_create("simulation_oracle_output", 0);
        savedOutput = dup(STDOUT_FILENO);
        if (inputFd < 0 || outputFd < 0 || savedOutput < 0 || dup2(inputFd, STDIN_FILENO) < 0) {
            std::perror("simulation_oracle_test: memfd");
            std::abort();
        }
        server::initialiseState();
        static std::string context;
        fatalContext = &context;
        std::atexit(reportFatal);
    }

    // Runs one command's handler on the request; its answer.
    std::string run(server::Handler handler, const std::string& request, const std::string& context)
    {
        *fatalContext = context;
        if (ftruncate(inputFd, 0) != 0 ||
            pwrite(inputFd, request.data(), request.size(), 0) != ssize_t(request.size())) {
            std::perror("simulation_oracle_test: input");
            std::abort();
        }
        // Drops what the stream buffered of the previous request: a seek
        // into the buffer alone would read it again.
        std::fflush(stdin);
        std::clearerr(stdin);
        std::fseek(stdin, 0, SEEK_SET);
        std::fflush(stdout);
        if (ftruncate(outputFd, 0) != 0 || dup2(outputFd, STDOUT_FILENO) < 0) std::abort();
        lseek(STDOUT_FILENO, 0, SEEK_SET);
        server::runHandler(handler);
        std::fflush(stdout);
        const off_t size = lseek(outputFd, 0, SEEK_END);
        std::string text(size_t(size), '\0');
        if (size > 0 && pread(outputFd, &text[0], size_t(size), 0) != ssize_t(size)) std::abort();
        if (dup2(savedOutput, STDOUT_FILENO) < 0) std::abort();
        if (std::getenv("SIM_TRACE") != nullptr)
            std::fprintf(stderr, ">>>\n%s<<<\n%s", request.c_str(), text.c_str());
        fatalContext->clear();
        return text;
    }

private:
    int inputFd, outputFd, savedOutput;
};

// --- Answers --------------------------------------------------------------------------

struct Malformed {
    std::string what;
};

class Lines {
public:
    explicit Lines(const std::string& text) : text(text), at(0) {}
    bool done() const { return at >= text.size(); }
    std::string next()
    {
        if (done()) throw Malformed{"answer ends early"};
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        return line;
    }
    void expect(const std::string& line)
    {
        const std::string got = next();
        if (got != line) throw Malformed{"expected \"" + line + "\", got \"" + got + "\""};
    }

private:
    const std::string& text;
    size_t at;
};

std::vector<long long> numbers(const std::string& line)
{
    std::istringstream in(line);
    std::vector<long long> out;
    long long v;
    while (in >> v) out.push_back(v);
    if (!in.eof()) throw Malformed{"not a number in \"" + line + "\""};
    return out;
}

// x_i - x_j < c or <= c.
struct Bound {
    int i, j;
    long long c;
    bool strict;
    long long raw;  // as written
};

struct SymbolicText {
    std::vector<int> discrete;  // locations, then integers
    std::vector<Bound> bounds;

    // Whether the zone holds the valuation, its clocks given in units of
    // 1/unit.
    bool contains(const std::vector<long long>& clocks, int unit = 1) const
    {
        for (const Bound& b : bounds) {
            const long long d =
                (b.i == 0 ? 0 : clocks[size_t(b.i - 1)]) - (b.j == 0 ? 0 : clocks[size_t(b.j - 1)]);
            if (b.strict ? d >= b.c * unit : d > b.c * unit) return false;
        }
        return true;
    }

    // Some real valuation with clocks at least 0 satisfies the bounds, and
    // the extra ones.
    bool satisfiable(int clocks, const std::vector<Bound>& extra = {}) const
    {
        std::vector<Bound> all = bounds;
        all.insert(all.end(), extra.begin(), extra.end());
        const int dim = clocks + 1;
        const long long INF = LLONG_MAX / 4;
        // Bounds as 2c + 1 (<= c) or 2c (< c): the smaller number the
        // tighter bound, and a sum strict when either part is.  (Reading
        // < c as <= c - 1/2 would miss zones whose points need finer
        // fractions, such as 2 < x3 < 3, x3 <= x2 < x3 + 1, x2 > 3.)
        const long long LE_ZERO = 1;
        std::vector<long long> m(size_t(dim * dim), INF);
        for (int k = 0; k < dim; ++k) {
            m[size_t(k * dim + k)] = LE_ZERO;
            m[size_t(0 * dim + k)] = LE_ZERO;  // x_k >= 0
        }
        for (const Bound& b : all) {
            long long& e = m[size_t(b.i * dim + b.j)];
            e = std::min(e, 2 * b.c + (b.strict ? 0 : 1));
        }
        for (int k = 0; k < dim; ++k)
            for (int i = 0; i < dim; ++i)
                for (int j = 0; j < dim; ++j) {
                    const long long a = m[size_t(i * dim + k)], b = m[size_t(k * dim + j)];
                    if (a < INF && b < INF)
                        m[size_t(i * dim + j)] = std::min(m[size_t(i * dim + j)], a + b - ((a | b) & 1));
                }
        for (int k = 0; k < dim; ++k)
            if (m[size_t(k * dim + k)] < LE_ZERO) return false;
        return true;
    }

    std::string text() const
    {
        std::ostringstream out;
        out << "[";
        for (size_t k = 0; k < discrete.size(); ++k) out << (k == 0 ? "" : " ") << discrete[k];
        out << " |";
        for (const Bound& b : bounds)
            out << " x" << b.i << "-x" << b.j << (b.strict ? "<" : "<=") << b.c;
        return out.str() + "]";
    }

    // The state as the front end sends it.
    std::string request() const
    {
        std::ostringstream out;
        for (size_t k = 0; k < locations; ++k) out << discrete[k] << ' ';
        out << "\n.\n";
        for (const Bound& b : bounds) out << b.i << "\n" << b.j << ' ' << b.raw << "\n.\n";
        out << ".\n";
        for (size_t k = locations; k < discrete.size(); ++k) out << discrete[k] << ' ';
        out << "\n.\n";
        return out.str();
    }

    size_t locations = 0;
};

SymbolicText readSymbolic(Lines& lines)
{
    SymbolicText s;
    for (long long v : numbers(lines.next())) s.discrete.push_back(int(v));
    s.locations = s.discrete.size();
    lines.expect(".");
    for (;;) {
        const std::string line = lines.next();
        if (line == ".") break;
        const std::vector<long long> v = numbers(line);
        if (v.size() != 3) throw Malformed{"constraint \"" + line + "\""};
        Bound b;
        b.i = int(v[0]);
        b.j = int(v[1]);
        b.raw = v[2];
        b.strict = (v[2] & 1) != 0;
        b.c = (v[2] - (b.strict ? 1 : 0)) / 2;
        s.bounds.push_back(b);
        lines.expect(".");
    }
    for (long long v : numbers(lines.next())) s.discrete.push_back(int(v));
    lines.expect(".");
    return s;
}

// A transition: its (process, edge index) pairs, sorted.
Move readTransition(Lines& lines)
{
    const std::vector<long long> v = numbers(lines.next());
    lines.expect(".");
    if (v.empty() || v.size() != size_t(2 * v[0] + 1)) throw Malformed{"transition"};
    Move m;
    for (size_t k = 1; k < v.size(); k += 2) m.push_back({int(v[k]), int(v[k + 1]) - 1});
    std::sort(m.begin(), m.end());
    return m;
}

std::string moveText(const Move& m)
{
    std::string s = "{";
    for (size_t k = 0; k < m.size(); ++k)
        s += (k == 0 ? "" : ", ") + processName(m[k].first) + " edge " + std::to_string(m[k].second);
    return s + "}";
}

std::string stateText(const State& s)
{
    std::ostringstream out;
    out << "(";
    for (size_t k = 0; k < s.size(); ++k) out << (k == 0 ? "" : " ") << s[k];
    return out.str() + ")";
}

Move sorted(Move m)
{
    std::sort(m.begin(), m.end());
    return m;
}

struct Record {
    int kind;
    SymbolicText source;
    Move move;
    SymbolicText target;
};

std::vector<Record> readTransitions(const std::string& answer)
{
    Lines lines(answer);
    lines.expect("ok");
    std::vector<Record> records;
    for (;;) {
        const std::string kind = lines.next();
        if (kind.empty()) {
            lines.expect(".");
            if (!lines.done()) throw Malformed{"text after the answer"};
            return records;
        }
        Record r;
        r.kind = std::atoi(kind.c_str());
        if (kind == "0" || kind == "2") {
            r.source = readSymbolic(lines);
            r.move = readTransition(lines);
            if (kind == "0") r.target = readSymbolic(lines);
        } else if (kind == "1") {
            r.source = readSymbolic(lines);
        } else {
            throw Malformed{"record kind \"" + kind + "\""};
        }
        records.push_back(r);
    }
}

// The network in a time unit 1/k of the engine's: clock constants and
// resets multiplied by k.
Network scaled(Network n, int k)
{
    for (Process& p : n.processes) {
        for (Location& l : p.locations)
            for (ClockConstraint& c : l.invariant) c.c *= k;
        for (Edge& e : p.edges) {
            for (ClockConstraint& c : e.clockGuard) c.c *= k;
            for (ClockReset& r : e.resets) r.value *= k;
        }
    }
    return n;
}

// --- The symbolic walk --------------------------------------------------------------

// Zones whose delay holds some clocks still over-approximate: with
// stopwatches the walk asks only that the engine's zones, transitions and
// successors hold the oracle's.
bool overApproximate = false;

typedef std::set<State> StateSet;

class Check {
public:
    Check(const Network& n, const Stepper& step) : n(n), step(step) {}

    // The states the oracle reaches from these by delays.
    StateSet delayClosure(const std::vector<State>& seeds) const
    {
        StateSet out;
        std::vector<State> work;
        for (State s : seeds) {
            step.normalise(s);
            if (out.insert(s).second) work.push_back(s);
        }
        while (!work.empty()) {
            const State s = work.back();
            work.pop_back();
            State t;
            if (step.delay(s, t)) {
                step.normalise(t);
                if (out.insert(t).second) work.push_back(t);
            }
        }
        return out;
    }

    std::vector<int> discrete(const State& s) const
    {
        return std::vector<int>(s.begin(), s.begin() + step.processes() + step.ints());
    }

    std::vector<long long> clocks(const State& s) const
    {
        return std::vector<long long>(s.begin() + step.processes() + step.ints(), s.end());
    }

    // Every integer point with clocks in [0, exact].
    std::vector<std::vector<long long>> box() const
    {
        std::vector<std::vector<long long>> points;
        std::vector<long long> p(size_t(n.clocks), 0);
        for (;;) {
            points.push_back(p);
            size_t k = 0;
            while (k < p.size() && ++p[k] > step.exact()) p[k++] = 0;
            if (k == p.size()) return points;
        }
    }

    // The zone against the oracle's states on the exact box: empty when
    // they agree, else the difference.  lowerOnly: the zone may hold more.
    std::string compareZone(const SymbolicText& zone, const StateSet& states, const char* what,
                            bool lowerOnly) const
    {
        std::set<std::vector<long long>> expected;
        for (const State& s : states) {
            if (discrete(s) != zone.discrete) {
                return std::string(what) + ": discrete part differs from the oracle's";
            }
            std::vector<long long> c = clocks(s);
            if (*std::max_element(c.begin(), c.end()) <= step.exact()) expected.insert(c);
        }
        if (!zone.satisfiable(n.clocks)) return std::string(what) + ": the zone is empty";
        for (const std::vector<long long>& p : box()) {
            const bool engine = zone.contains(p);
            if (engine != (expected.count(p) != 0) && !(engine && lowerOnly)) {
                std::ostringstream out;
                out << what << ": clocks (";
                for (size_t k = 0; k < p.size(); ++k) out << (k == 0 ? "" : ", ") << p[k];
                out << ") " << (engine ? "in the zone, not reached by the oracle"
                                       : "reached by the oracle, not in the zone");
                return out.str();
            }
        }
        return "";
    }

    bool deadlocked(const State& start) const { return deadlockedFrom(step, start); }

    // Whether no transition with a successor can be taken from the state,
    // now or after a delay of whole time units of the stepper.
    static bool deadlockedFrom(const Stepper& step, const State& start)
    {
        std::set<State> seen;
        State s = start;
        for (;;) {
            for (const Move& m : step.enabled(s)) {
                State t;
                if (step.fire(s, m, t)) return false;
            }
            State later;
            if (!step.delay(s, later)) return true;
            step.normalise(later);
            if (!seen.insert(later).second) return true;
            s = later;
        }
    }

private:
    const Network& n;
    const Stepper& step;
};

// What the walks covered, printed at the end.
struct Coverage {
    long symbolicSteps = 0, concreteSteps = 0, probes = 0, refusals = 0, delays = 0;
    long listed = 0, refused = 0, deadlocks = 0, ends = 0, timeClocks = 0, joint = 0, emptyZones = 0;
    // Under priorities: answers with a point where a transition's guards
    // hold but it is pre-empted, walks through a transition of several
    // records, grid points looked at, concrete windows that a pre-emption
    // cuts short.
    long preempted = 0, split = 0, gridPoints = 0, cut = 0;
    // Concrete listings compared with the plain listing.
    long plainListings = 0;
} coverage;

struct Failure {
    std::string what;
};

void fail(const std::string& what)
{
    throw Failure{what};
}

// The server's listing of the request's successor against the plain one,
// byte for byte.
void comparePlainListing(const std::string& request)
{
    std::string listed, plain;
    if (!listBothWays(request, listed, plain)) return;
    ++coverage.plainListings;
    if (listed != plain) fail("the concrete listing differs from the plain listing:\n" + listed + "plain:\n" + plain);
}

// Under channel or process priorities a transition is enabled where its
// guards hold and those of every transition that pre-empts it fail: its
// closed guards less closed ones, whose strict bounds integer points do not
// decide.  The valuations of one region (integer parts and the order of
// the fractional parts) enable the same transitions, and with n clocks
// every region holds a point whose clocks are multiples of 1/(n + 1); from
// such a point the region changes during a delay only at multiples of
// 1/(n + 1), so delays of half that unit meet every region on the way.
// The walk therefore judges the engine's records at the points of the zone
// on that grid, up to the exactness bound (every point where they are few,
// else the integer points and a sample), on copies of the network in those
// time units.
bool prioritised = false;

class PointCheck {
public:
    PointCheck(const Network& n, const Stepper& step)
        : n(n), step(step), unit(n.clocks + 1), fineNetwork(scaled(n, unit)), finerNetwork(scaled(n, 2 * unit)),
          plainNetwork(withoutPriorities(fineNetwork)), fine(fineNetwork), finer(finerNetwork), plain(plainNetwork)
    {
    }

    // The points of the zone on the grid, clocks in grid units, up to the
    // exactness bound; complete unless sampled.
    std::vector<std::vector<long long>> points(const SymbolicText& zone, std::mt19937& random, bool& complete) const
    {
        const long long top = (long long)step.exact() * unit;
        std::vector<std::vector<long long>> out;
        long long all = 1;
        for (int c = 0; c < n.clocks; ++c) all *= top + 1;
        complete = all <= 40000;
        // Every grid point, or every integer point.
        const long long stride = complete ? 1 : unit;
        std::vector<long long> p(size_t(n.clocks), 0);
        for (;;) {
            if (zone.contains(p, unit)) out.push_back(p);
            size_t k = 0;
            while (k < p.size() && (p[k] += stride) > top) p[k++] = 0;
            if (k == p.size()) break;
        }
        if (complete) return out;
        std::uniform_int_distribution<long long> coordinate(0, top);
        for (int draw = 0, kept = 0; draw < 6000 && kept < 400; ++draw) {
            for (long long& c : p) c = coordinate(random);
            if (zone.contains(p, unit)) {
                out.push_back(p);
                ++kept;
            }
        }
        return out;
    }

    // The records of getTransitions for the zone sent against the oracle
    // at the grid points of the zone.
    void check(const SymbolicText& sent, const std::map<Move, std::vector<const Record*>>& listed,
               const std::vector<const Record*>& deadlocks, std::mt19937& random) const
    {
        bool complete = false;
        const std::vector<std::vector<long long>> grid = points(sent, random, complete);
        coverage.gridPoints += long(grid.size());
        bool preempted = false;
        std::set<const Record*> witnessed, fired;
        for (size_t i = 0; i < grid.size(); ++i) {
            const std::vector<long long>& p = grid[i];
            State s = sent.discrete;
            s.insert(s.end(), p.begin(), p.end());
            std::set<Move> enabled;
            const std::vector<Move> enabledMoves = fine.enabled(s);
            for (const Move& m : enabledMoves) enabled.insert(sorted(m));
            preempted = preempted || plain.enabled(s).size() != enabledMoves.size();
            std::set<Move> moves = enabled;
            for (const auto& entry : listed) moves.insert(entry.first);
            for (const Move& m : moves) {
                const auto records = listed.find(m);
                bool inSource = false;
                if (records != listed.end())
                    for (const Record* r : records->second)
                        if (r->source.contains(p, unit)) {
                            inSource = true;
                            witnessed.insert(r);
                        }
                if (inSource != (enabled.count(m) != 0))
                    fail(at(p) + (inSource ? ": the engine enables " + moveText(m) + ", the oracle does not"
                                           : ": the oracle enables " + moveText(m) + ", not in a listed source"));
                if (!inSource) continue;
                State t;
                Move move;
                for (const Move& candidate : enabledMoves)
                    if (sorted(candidate) == m) move = candidate;
                if (!fine.fire(s, move, t)) continue;
                const std::vector<long long> target(t.begin() + long(s.size() - p.size()), t.end());
                bool reached = false;
                for (const Record* r : records->second) {
                    if (r->kind != 0 || !r->source.contains(p, unit)) continue;
                    fired.insert(r);
                    if (r->target.discrete == std::vector<int>(t.begin(), t.end() - long(p.size())) &&
                        r->target.contains(target, unit))
                        reached = true;
                }
                if (!reached) fail(at(p) + ": " + moveText(m) + " leads to " + at(target) + ", in no target");
            }
            // Deadlocks at every point of a small grid, else on a sample:
            // each walks the delays.
            if (grid.size() > 300 && i % (grid.size() / 60) != 0) continue;
            bool engine = false;
            for (const Record* r : deadlocks) engine = engine || r->source.contains(p, unit);
            State twice = sent.discrete;
            for (long long c : p) twice.push_back(int(2 * c));
            if (engine != Check::deadlockedFrom(finer, twice))
                fail(at(p) + (engine ? ": deadlocked for the engine, not for the oracle"
                                     : ": deadlocked for the oracle, not for the engine"));
        }
        coverage.preempted += preempted ? 1 : 0;
        if (!complete) return;
        // Where every point of the grid was looked at, each record's source
        // within the bound holds one, and a successor record's source one
        // with a successor.
        std::vector<Bound> box;
        for (int c = 1; c <= n.clocks; ++c) box.push_back(Bound{c, 0, step.exact(), false, 2LL * step.exact()});
        for (const auto& entry : listed) {
            for (const Record* r : entry.second) {
                if (!r->source.satisfiable(n.clocks, box)) continue;
                if (witnessed.count(r) == 0)
                    fail("listed " + moveText(entry.first) + " from " + r->source.text() +
                         ", enabled at no point of the oracle's");
                // A zone held still over-approximates its delays: a target
                // may be left where the oracle's invariants fail.
                if (r->kind != 0 || overApproximate) continue;
                bool beyond = false;
                for (int c = 1; c <= n.clocks; ++c)
                    beyond = beyond || r->source.satisfiable(n.clocks, {Bound{0, c, -step.exact(), true, 0}});
                if (!beyond && fired.count(r) == 0)
                    fail(moveText(entry.first) + " has a successor from " + r->source.text() +
                         ", the oracle's target invariants fail");
            }
        }
    }

private:
    std::string at(const std::vector<long long>& p) const
    {
        std::ostringstream out;
        out << "clocks (";
        for (size_t k = 0; k < p.size(); ++k) {
            out << (k == 0 ? "" : ", ") << p[k] / unit;
            if (p[k] % unit != 0) out << " " << p[k] % unit << "/" << unit;
        }
        return out.str() + ")";
    }

    static Network withoutPriorities(Network n)
    {
        n.priorities = Priorities();
        return n;
    }

    const Network& n;
    const Stepper& step;
    const int unit;
    // The network on the grid, on half the grid, and on the grid without
    // its priorities (which tells where they take something away).
    const Network fineNetwork, finerNetwork, plainNetwork;
    const Stepper fine, finer, plain;
};

void symbolicWalk(Engine& engine, const Network& n, std::mt19937& random, int steps, std::ostringstream& path)
{
    const Stepper step(n);
    const Check check(n, step);
    const PointCheck points(n, step);
    // The sample of grid points draws from a stream of its own.
    std::mt19937 sample{1};
    const std::string context = modelText(n);
    path << "symbolic walk, zone format " << server::zoneFormat() << "\n";
    const std::string initial = engine.run(server::getInitialState, "", context);
    SymbolicText current;
    try {
        Lines lines(initial);
        lines.expect("ok");
        current = readSymbolic(lines);
    } catch (const Malformed& m) {
        fail("getInitialState: " + m.what + "\n" + initial);
    }
    StateSet states = check.delayClosure({step.initial()});
    path << "initial " << current.text() << "\n";
    std::string mismatch = check.compareZone(current, states, "initial state", overApproximate);
    if (!mismatch.empty()) fail(mismatch);

    for (int k = 0; k < steps; ++k) {
        // Now and then the front end sends a part of the state: one bound
        // more, x_i - x_j <= c with a constant the normal form keeps.
        SymbolicText sent = current;
        StateSet sentStates = states;
        // The deadlock records describe the delays of the valuations sent,
        // also beyond an upper bound sent with them.
        bool restricted = false;
        if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
            Bound b;
            b.i = std::uniform_int_distribution<int>(0, n.clocks)(random);
            do {
                b.j = std::uniform_int_distribution<int>(0, n.clocks)(random);
            } while (b.j == b.i);
            b.c = std::uniform_int_distribution<int>(-step.constant(), step.constant())(random);
            // Under priorities, where the points of the grid judge the
            // answer, the bound may be strict too.
            b.strict = prioritised && chance(sample, 0.5);
            b.raw = 2 * b.c + (b.strict ? 1 : 0);
            restricted = true;
            sent.bounds.push_back(b);
            sentStates.clear();
            for (const State& s : states) {
                const long long x = b.i == 0 ? 0 : s[size_t(step.clockIndex(b.i))];
                const long long y = b.j == 0 ? 0 : s[size_t(step.clockIndex(b.j))];
                if (b.strict ? x - y < b.c : x - y <= b.c) sentStates.insert(s);
            }
            path << "step " << k << ": sends the state with x" << b.i << "-x" << b.j << (b.strict ? "<" : "<=")
                 << b.c << "\n";
        }
        const std::string answer =
            engine.run(server::getTransitions, sent.request(), context + path.str());
        std::vector<Record> records;
        try {
            records = readTransitions(answer);
        } catch (const Malformed& m) {
            fail("getTransitions: " + m.what + "\n" + sent.request() + answer);
        }
        // Under priorities the zone may hold valuations of no integer state
        // of the oracle's.
        if (prioritised ? !sent.satisfiable(n.clocks) : sentStates.empty()) {
            if (!records.empty() && !overApproximate) fail("records for a zone without a state of the oracle's");
            ++coverage.emptyZones;
            continue;
        }
        // The oracle: per transition, the source states that enable it and
        // the successors it leads to.
        std::map<Move, StateSet> sources;
        std::map<Move, std::vector<State>> targets;
        std::map<Move, std::vector<std::pair<State, State>>> taken;  // source, target
        for (const State& s : sentStates) {
            for (const Move& m : step.enabled(s)) {
                const Move key = sorted(m);
                sources[key].insert(s);
                State t;
                if (step.fire(s, m, t)) {
                    targets[key].push_back(t);
                    taken[key].push_back({s, t});
                } else {
                    targets[key];
                }
            }
        }
        std::map<Move, std::vector<const Record*>> listed;
        std::vector<const Record*> deadlocks;
        for (const Record& r : records) {
            if (r.source.discrete != current.discrete) fail("a record's source differs from the state sent");
            if (r.kind == 1) {
                deadlocks.push_back(&r);
                continue;
            }
            if (!deadlocks.empty()) fail("a transition record after the deadlock records");
            listed[r.move].push_back(&r);
        }
        if (prioritised) points.check(sent, listed, deadlocks, sample);
        for (const auto& entry : sources) {
            if (listed.count(entry.first) == 0 && !prioritised)
                fail("the oracle enables " + moveText(entry.first) + ", not listed");
        }
        for (const auto& entry : listed) {
            if (prioritised) break;
            const Move& m = entry.first;
            if (sources.count(m) == 0) {
                if (overApproximate) continue;
                fail("listed " + moveText(m) + ", not enabled in the oracle");
            }
            bool successor = false;
            for (const Record* r : entry.second) {
                if (entry.second.size() == 1 && !overApproximate) {
                    mismatch = check.compareZone(r->source, sources[m], ("source of " + moveText(m)).c_str(),
                                                 overApproximate);
                    if (!mismatch.empty()) fail(mismatch);
                }
                successor = successor || r->kind == 0;
            }
            if (successor != !targets[m].empty() && !(successor && overApproximate))
                fail(moveText(m) + (successor ? " has a successor, the oracle's target invariants fail"
                                              : " has no successor, the oracle has one"));
        }
        // Deadlocked points of the exact box.
        for (const State& s : sentStates) {
            if (prioritised) break;
            const std::vector<long long> c = check.clocks(s);
            if (*std::max_element(c.begin(), c.end()) > step.exact()) continue;
            bool engine = false;
            for (const Record* r : deadlocks) engine = engine || r->source.contains(c);
            if (engine != check.deadlocked(s)) {
                std::ostringstream out;
                out << "clocks (";
                for (size_t i = 0; i < c.size(); ++i) out << (i == 0 ? "" : ", ") << c[i];
                out << ") " << (engine ? "deadlocked for the engine, not for the oracle"
                                       : "deadlocked for the oracle, not for the engine");
                fail(out.str());
            }
        }
        // The front end picks one successor record.
        std::vector<const Record*> choices;
        for (const Record& r : records)
            if (r.kind == 0) choices.push_back(&r);
        coverage.deadlocks += long(deadlocks.size());
        for (const auto& entry : listed) {
            ++coverage.listed;
            coverage.joint += entry.first.size() > 2 ? 1 : 0;
            for (const Record* r : entry.second) coverage.refused += r->kind == 2 ? 1 : 0;
        }
        if (choices.empty() && restricted) continue;  // the whole state again
        if (choices.empty()) {
            path << "no successor: end\n";
            ++coverage.ends;
            return;
        }
        ++coverage.symbolicSteps;
        const Record& chosen = *choices[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(random)];
        path << "step " << k << ": " << moveText(chosen.move) << " -> " << chosen.target.text() << "\n";
        if (listed[chosen.move].size() != 1 && prioritised) {
            // The oracle's states in the chosen source that take the
            // transition lead into the targets of the records from that
            // source; those in the chosen target go on.  Clocks beyond the
            // exactness bound are not told apart: such states stay behind.
            std::vector<const Record*> siblings;
            for (const Record* r : listed[chosen.move])
                if (r->kind == 0 && r->source.text() == chosen.source.text()) siblings.push_back(r);
            std::vector<State> reached;
            for (const auto& st : taken[chosen.move]) {
                const std::vector<long long> c = check.clocks(st.first);
                if (*std::max_element(c.begin(), c.end()) <= step.exact() && chosen.source.contains(c))
                    reached.push_back(st.second);
            }
            states.clear();
            for (const State& t : check.delayClosure(reached)) {
                const std::vector<long long> c = check.clocks(t);
                if (*std::max_element(c.begin(), c.end()) > step.exact()) continue;
                bool inSome = false;
                for (const Record* r : siblings) inSome = inSome || r->target.contains(c);
                if (!inSome) fail("the oracle's successor " + stateText(t) + " lies in no target of " +
                                  moveText(chosen.move) + " from " + chosen.source.text());
                if (chosen.target.contains(c)) states.insert(t);
            }
            ++coverage.split;
            current = chosen.target;
            continue;
        }
        if (listed[chosen.move].size() != 1) {
            // Several source or target DBMs: the oracle's states of one of
            // them are not told apart here; the walk ends.
            path << "several records of the transition: end\n";
            ++coverage.ends;
            return;
        }
        states = check.delayClosure(targets[chosen.move]);
        mismatch = check.compareZone(chosen.target, states, "target", overApproximate || prioritised);
        if (!mismatch.empty()) fail(mismatch);
        current = chosen.target;
    }
}

// --- The concrete walk --------------------------------------------------------------

// Under trace 3 the engine adds a clock that no edge resets, after the
// model's: the concrete texts carry it, and the walk keeps its value, the
// time elapsed.
bool timeClock = false;

// The concrete walk may run on half time units: the oracle then steps a
// network whose clock constants and resets are doubled, one of its time
// units being half of the engine's, and the walk reaches valuations and
// delays of halves.
int scale = 1;

// A clock value or delay of the oracle's in the engine's time unit.
std::string timeText(long long v)
{
    return scale == 1 ? std::to_string(v) : std::to_string(v / 2) + (v % 2 != 0 ? ".5" : "");
}

double time(long long v)
{
    return double(v) / scale;
}

struct ConcreteText {
    std::vector<int> discrete;
    std::vector<double> clocks;  // without the reference clock
    std::vector<int> rates;      // of the clocks
    double elapsed = 0;          // the added clock
    double delay = 0;
    bool delayStrict = false;
};

// A window of delays; `to` may be infinite.
struct Window {
    double from, to;
    bool fromStrict, toStrict;
    bool contains(double d) const
    {
        return (d > from || (d == from && !fromStrict)) && (d < to || (d == to && !toStrict));
    }
};

struct Entry {
    Move move;  // as written: the order in which a request sends it
    Window enabling, successor;
    int uncontrollable;
};

double realOf(const std::string& token)
{
    if (token == "inf") return HUGE_VAL;
    if (token == "-inf") return -HUGE_VAL;
    char* end = nullptr;
    const double v = std::strtod(token.c_str(), &end);
    if (end == token.c_str() || *end != '\0') throw Malformed{"not a real: " + token};
    return v;
}

class Tokens {
public:
    explicit Tokens(const std::string& line) : in(line) {}
    std::string next()
    {
        std::string t;
        if (!(in >> t)) throw Malformed{"line ends early"};
        return t;
    }
    long long integer() { return std::atoll(next().c_str()); }
    double real() { return realOf(next()); }
    bool more()
    {
        in >> std::ws;
        return !in.eof();
    }

private:
    std::istringstream in;
};

ConcreteText readConcrete(Tokens& t, const Stepper& step, int clocks)
{
    ConcreteText s;
    if (t.integer() != step.processes()) throw Malformed{"process count"};
    for (int p = 0; p < step.processes(); ++p) s.discrete.push_back(int(t.integer()));
    if (t.integer() != step.ints() + 1 + clocks + (timeClock ? 1 : 0)) throw Malformed{"pair count"};
    for (int v = 0; v < step.ints(); ++v) {
        s.discrete.push_back(int(t.integer()));
        if (t.integer() != 0) throw Malformed{"rate of a variable"};
    }
    if (t.real() != 0 || t.integer() != 0) throw Malformed{"reference clock"};
    for (int c = 0; c < clocks; ++c) {
        s.clocks.push_back(t.real());
        s.rates.push_back(int(t.integer()));
    }
    if (timeClock) {
        s.elapsed = t.real();
        if (t.integer() != 1) throw Malformed{"rate of the time clock"};
    }
    s.delay = t.real();
    s.delayStrict = t.integer() != 0;
    return s;
}

Window readWindow(Tokens& t)
{
    Window w;
    w.from = t.real();
    w.fromStrict = t.integer() != 0;
    w.to = t.real();
    w.toStrict = t.integer() != 0;
    return w;
}

std::string concreteRequest(const State& s, long long elapsed, const Stepper& step, int clocks,
                            const Move& move)
{
    std::ostringstream out;
    out << "0\n" << step.processes();
    for (int p = 0; p < step.processes(); ++p) out << ' ' << s[size_t(p)];
    out << "\n" << step.ints() + 1 + clocks + (timeClock ? 1 : 0);
    for (int v = 0; v < step.ints(); ++v) out << ' ' << s[size_t(step.processes() + v)];
    out << " 0";
    for (int c = 1; c <= clocks; ++c) out << ' ' << timeText(s[size_t(step.clockIndex(c))]);
    if (timeClock) out << ' ' << timeText(elapsed);
    out << "\n" << move.size();
    for (const auto& m : move) out << ' ' << m.first << ' ' << m.second;
    out << "\n.\n";
    return out.str();
}

// The state after a delay of d: each clock advances by its rate there.
State later(const Stepper& step, const State& s, int clocks, int d)
{
    State t = s;
    const std::vector<int> rates = clockRates(step.network(), s);
    for (int c = 1; c <= clocks; ++c) t[size_t(step.clockIndex(c))] += d * rates[size_t(c)];
    return t;
}

// The concrete state and entries of an answer against the oracle at the
// (exact) state s.
std::vector<Entry> checkConcreteAnswer(const std::string& answer, const State& s, long long elapsed,
                                      const Stepper& step, const Network& n)
{
    std::vector<Entry> entries;
    ConcreteText text;
    try {
        Lines lines(answer);
        lines.expect("ok");
        const std::string line = lines.next();
        const size_t ok = line.rfind("ok");
        if (ok == std::string::npos || ok + 2 != line.size()) throw Malformed{"no second ok"};
        Tokens state(line.substr(0, ok));
        text = readConcrete(state, step, n.clocks);
        if (state.more()) throw Malformed{"text after the state"};
        Tokens t(lines.next());
        while (t.more()) {
            Entry e;
            e.uncontrollable = int(t.integer());
            e.enabling = readWindow(t);
            e.successor = readWindow(t);
            if (t.integer() != 0) throw Malformed{"entry"};
            const long long count = t.integer();
            for (long long k = 0; k < count; ++k) {
                const int p = int(t.integer());
                e.move.push_back({p, int(t.integer())});
            }
            entries.push_back(e);
        }
        lines.expect(".");
        if (!lines.done()) throw Malformed{"text after the answer"};
    } catch (const Malformed& m) {
        fail("concreteGetSuccessor: " + m.what + "\n" + answer);
    }
    if (text.discrete != std::vector<int>(s.begin(), s.begin() + step.processes() + step.ints()))
        fail("the concrete successor's discrete part differs from the oracle's " + stateText(s));
    const std::vector<int> rates = clockRates(step.network(), s);
    for (int c = 1; c <= n.clocks; ++c) {
        if (text.clocks[size_t(c - 1)] != time(s[size_t(step.clockIndex(c))]))
            fail("the concrete successor's clocks differ from the oracle's " + stateText(s));
        if (text.rates[size_t(c - 1)] != rates[size_t(c)])
            fail("the rate of x" + std::to_string(c) + " differs from the oracle's " + stateText(s));
    }
    if (timeClock && text.elapsed != time(elapsed))
        fail("the time clock is " + std::to_string(text.elapsed) + ", the time elapsed " + timeText(elapsed));
    // Beyond this delay every comparison of a clock with a constant is
    // settled; differences do not change, but where one clock stands still
    // and the other runs, whose difference settles once it has passed the
    // constants too.
    int horizon = step.constant() + 2;
    if (hasStopwatches(n) && hasDiagonals(n))
        for (int c = 1; c <= n.clocks; ++c) horizon += std::abs(s[size_t(step.clockIndex(c))]);
    std::vector<bool> valid(size_t(horizon + 1));
    for (int d = 0; d <= horizon; ++d) valid[size_t(d)] = step.invariantsHold(later(step, s, n.clocks, d));
    // The delay bound.
    {
        Window w{0, text.delay, false, text.delayStrict};
        const bool mayPass = step.canDelay(s);
        for (int d = 0; d <= horizon; ++d) {
            const bool oracle = valid[size_t(d)] && (mayPass || d == 0);
            if (w.contains(time(d)) != oracle)
                fail("the delay bound " + std::to_string(text.delay) + " differs from the oracle's at delay " +
                     std::to_string(d));
        }
        if (mayPass && valid[size_t(horizon)] && text.delay != HUGE_VAL)
            fail("a finite delay bound, the oracle's is not");
    }
    // The transitions offered and their windows.
    std::map<Move, const Entry*> offered;
    for (const Entry& e : entries) {
        if (!offered.insert({sorted(e.move), &e}).second) fail("offered twice: " + moveText(e.move));
        if (e.uncontrollable != 0) fail("an uncontrollable transition: " + moveText(e.move));
    }
    // Under priorities the delays that enable a transition need not form
    // one interval, nor end at whole time units: the oracle looks at every
    // half unit (the delays from a state of whole units meet a new region
    // only at whole units), and a window is the first run of them.
    const int h = prioritised ? 2 : 1;
    const Network halfNetwork = scaled(step.network(), h);
    const Stepper half(halfNetwork);
    State start = s;
    for (int c = 1; c <= n.clocks; ++c) start[size_t(half.clockIndex(c))] *= h;
    const int points = h * horizon;
    std::map<Move, std::vector<bool>> enabling, successor;
    for (int d = 0; d <= points; ++d) {
        const State at = later(half, start, n.clocks, d);
        if (!half.invariantsHold(at)) continue;
        for (const Move& m : half.enabled(at)) {
            const Move key = sorted(m);
            enabling[key].resize(size_t(points + 1));
            successor[key].resize(size_t(points + 1));
            enabling[key][size_t(d)] = true;
            State t;
            successor[key][size_t(d)] = (d == 0 || half.canDelay(start)) && half.fire(at, m, t);
        }
    }
    auto firstRun = [](std::vector<bool>& v) {
        size_t k = 0;
        while (k < v.size() && !v[k]) ++k;
        while (k < v.size() && v[k]) ++k;
        std::fill(v.begin() + long(k), v.end(), false);
    };
    if (prioritised) {
        for (auto& entry : enabling) {
            const std::vector<bool> all = entry.second;
            firstRun(entry.second);
            coverage.cut += all != entry.second ? 1 : 0;
        }
        for (auto& entry : successor) firstRun(entry.second);
    }
    for (const auto& entry : enabling)
        if (offered.count(entry.first) == 0)
            fail("the oracle enables " + moveText(entry.first) + ", not offered");
    for (const auto& entry : offered) {
        const Move& m = entry.first;
        if (enabling.count(m) == 0) fail("offered " + moveText(m) + ", not enabled in the oracle");
        for (int d = 0; d <= points; ++d) {
            const double delay = double(d) / (h * scale);
            const std::string at = std::to_string(d / h) + (d % h != 0 ? " 1/2" : "");
            if (entry.second->enabling.contains(delay) != bool(enabling[m][size_t(d)]))
                fail("the enabling window of " + moveText(m) + " differs from the oracle's at delay " + at);
            if (entry.second->successor.contains(delay) != bool(successor[m][size_t(d)]))
                fail("the successor window of " + moveText(m) + " differs from the oracle's at delay " + at);
        }
        if (entry.second->enabling.from > time(horizon)) fail("an enabling window beyond every constant");
    }
    return entries;
}

// A request the front end may send but the walk does not take: an offered
// transition after any delay the invariants allow.  The engine refuses it
// when a guard or a target invariant fails there, as the oracle does, and
// otherwise answers the oracle's successor.
void probe(Engine& engine, const Network& n, const Stepper& step, const State& s, long long elapsed,
           const std::vector<Entry>& entries, std::mt19937& random, const std::string& context)
{
    const Entry& e = entries[std::uniform_int_distribution<size_t>(0, entries.size() - 1)(random)];
    int d = std::uniform_int_distribution<int>(0, step.constant() + 2)(random);
    while (d > 0 && !step.invariantsHold(later(step, s, n.clocks, d))) --d;
    const State at = later(step, s, n.clocks, d);
    const std::string what =
        "probe: delay " + std::to_string(d) + ", " + moveText(e.move) + " from " + stateText(at) + ": ";
    const std::string request = concreteRequest(at, elapsed + d, step, n.clocks, e.move);
    const std::string answer = engine.run(server::concreteGetSuccessor, request, context + what);
    comparePlainListing(request);
    State target;
    const char* refusal = nullptr;
    if (!step.guardsHold(at, e.move)) refusal = "$State_does_not_satisfy_guards_of_transition";
    else if (!step.fire(at, e.move, target)) refusal = "$State_violates_invariant";
    ++coverage.probes;
    if (refusal != nullptr) {
        ++coverage.refusals;
        if (answer != std::string("error\n") + refusal + "\n.\n")
            fail(what + "not refused with " + refusal + ":\n" + answer);
        return;
    }
    try {
        checkConcreteAnswer(answer, target, elapsed + d, step, n);
    } catch (const Failure& f) {
        fail(what + f.what);
    }
}

void concreteWalk(Engine& engine, const Network& n, std::mt19937& random, int steps, std::ostringstream& path)
{
    const Network oracleNetwork = scaled(n, scale);
    const Stepper step(oracleNetwork);
    const std::string context = modelText(n);
    path << "concrete walk" << (scale == 1 ? "" : " in half time units (clocks and delays below in halves)")
         << "\n";
    State s = step.initial();
    {
        const std::string answer = engine.run(server::concreteGetInitial, "", context);
        try {
            Lines lines(answer);
            lines.expect("ok");
            const std::string line = lines.next();
            // Whether the verifier added its time clock: the pairs beyond
            // the variables and the model's clocks.
            Tokens count(line);
            for (long long k = count.integer(); k > 0; --k) count.integer();
            timeClock = count.integer() == step.ints() + 1 + n.clocks + 1;
            coverage.timeClocks += timeClock ? 1 : 0;
            Tokens t(line);
            const ConcreteText text = readConcrete(t, step, n.clocks);
            lines.expect(".");
            for (size_t c = 0; c < text.rates.size(); ++c)
                if (text.rates[c] != clockRates(oracleNetwork, s)[c + 1]) fail("an initial clock's rate");
            if (text.discrete != std::vector<int>(s.begin(), s.begin() + step.processes() + step.ints()))
                fail("the initial concrete state differs from the oracle's");
            for (double c : text.clocks)
                if (c != 0) fail("an initial clock is not 0");
        } catch (const Malformed& m) {
            fail("concreteGetInitial: " + m.what + "\n" + answer);
        }
    }
    // The initial state's entries: a request without a transition.
    Move move;
    State at = s;
    long long elapsed = 0;  // at `at`
    const int horizon = step.constant() + 2;
    for (int k = 0; k < steps; ++k) {
        const std::string request = concreteRequest(at, elapsed, step, n.clocks, move);
        const std::string answer = engine.run(server::concreteGetSuccessor, request, context + path.str());
        comparePlainListing(request);
        State target = at;
        if (!move.empty() && !step.fire(at, move, target)) fail("the oracle's target invariants fail");
        s = target;
        const std::vector<Entry> entries = checkConcreteAnswer(answer, s, elapsed, step, n);
        if (!entries.empty() && std::uniform_int_distribution<int>(0, 2)(random) == 0)
            probe(engine, n, step, s, elapsed, entries, random, context + path.str());
        // Next: a transition after an integer delay in its successor
        // window, or now and then a delay alone.
        std::vector<std::pair<const Entry*, int>> choices;
        for (const Entry& e : entries)
            for (int d = 0; d <= horizon; ++d)
                if (e.successor.contains(time(d))) choices.push_back({&e, d});
        const bool mayPass = step.canDelay(s);
        if (choices.empty() && !mayPass) {
            path << "no successor: end\n";
            return;
        }
        if (choices.empty() || (mayPass && std::uniform_int_distribution<int>(0, 4)(random) == 0)) {
            int d = std::uniform_int_distribution<int>(1, horizon)(random);
            while (d > 0 && !step.invariantsHold(later(step, s, n.clocks, d))) --d;
            move.clear();
            at = later(step, s, n.clocks, d);
            elapsed += d;
            path << "step " << k << ": delay " << d << " -> " << stateText(at) << "\n";
            ++coverage.delays;
            if (d == 0 && choices.empty()) {
                path << "no successor: end\n";
                return;
            }
            continue;
        }
        ++coverage.concreteSteps;
        const auto& chosen = choices[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(random)];
        move = chosen.first->move;
        at = later(step, s, n.clocks, chosen.second);
        elapsed += chosen.second;
        path << "step " << k << ": delay " << chosen.second << ", " << moveText(move) << " from "
             << stateText(at) << "\n";
    }
}

// --- The test -----------------------------------------------------------------------

// Options of the search, which must not change what the simulator
// shows: search order (6 adds a hidden variable), trace (2 adds a hidden
// variable, 3 a hidden clock, refused with clock differences), reduction,
// representation, extrapolation; and the zone form of the answers.
std::string randomOptions(const Network& n, std::mt19937& random)
{
    auto pick = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    static const int orders[] = {0, 1, 2, 6};
    std::ostringstream out;
    out << "order " << orders[pick(0, 3)] << "\ntrace " << pick(0, hasDiagonals(n) ? 2 : 3) << "\nreduction "
        << pick(0, 2) << "\nrepresentation " << pick(0, 3) << "\nextrapolation " << pick(0, 4)
        << "\nzoneFormat " << pick(0, 1) << "\n.\n";
    return out.str();
}

#ifdef VESKAR_CHECKS
const int DEFAULT_MODELS = 10;
const int DEFAULT_STOPWATCH_MODELS = 3;
const int DEFAULT_PRIORITY_MODELS = 5;
#else
const int DEFAULT_MODELS = 60;
const int DEFAULT_STOPWATCH_MODELS = 30;
const int DEFAULT_PRIORITY_MODELS = 40;
#endif

// One engine for the process: it takes over standard input and output.
Engine& theEngine()
{
    static Engine engine;
    return engine;
}

// Walks `models` random networks from seed `firstSeed` on, with channel
// or process priorities (or both) when asked; those are drawn from a
// stream of their own, so that the networks are those drawn without them.
void walkModels(int models, int firstSeed, const Features& features, bool priorities = false)
{
    Engine& engine = theEngine();
    coverage = Coverage();
    const int steps = environment("SIM_STEPS", 25);
    int failures = 0;
    int symbolic = 0;
    for (int seed = firstSeed; seed < firstSeed + models && failures < 3; ++seed) {
        std::mt19937 random{unsigned(seed)};
        Network n = randomNetwork(random, features);
        if (priorities) {
            // A third of them leave channels or the default out of the
            // declaration.
            std::mt19937 levels{unsigned(seed) ^ 0x5bd1e995u};
            n.priorities = chance(levels, 1.0 / 3) ? randomPartialPriorities(levels, n) : randomPriorities(levels, n);
        }
        prioritised = priorities;
        overApproximate = hasStopwatches(n);
        std::ostringstream path;
        try {
            const std::string options = randomOptions(n, random);
            path << "options: " << options;
            if (engine.run(server::setOptions, options, modelText(n)) != "ok\n.\n") fail("options refused");
            if (std::getenv("SIM_DOCUMENT") != nullptr) std::fputs(modelDocument(n).c_str(), stderr);
            const std::string load =
                engine.run(server::newXMLSystem3, modelDocument(n) + ".\n", modelText(n));
            if (load.compare(0, 7, "ok\n.\n1\n") != 0) fail("the model was not accepted:\n" + load);
            // Under clock differences with stopwatches the oracle keeps
            // clocks exact, and a zone's delays have no end.
            if (!Stepper(n).stopwatchDifferences()) {
                symbolicWalk(engine, n, random, steps, path);
                ++symbolic;
            }
            scale = std::uniform_int_distribution<int>(1, 2)(random);
            concreteWalk(engine, n, random, steps, path);
        } catch (const Failure& f) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << "\n" << modelText(n) << path.str() << "mismatch: " << f.what;
        }
    }
    overApproximate = false;
    prioritised = false;
    std::printf("%d models (%d walked symbolically): %ld symbolic steps (%ld transitions listed, %ld of three "
                "processes, %ld refused records, %ld deadlock records, %ld walks ended, %ld empty zones sent), "
                "%ld concrete steps, %ld delays, %ld probes (%ld refused); %ld with a time clock; %ld listings "
                "compared with the plain listing\n",
                models, symbolic, coverage.symbolicSteps, coverage.listed, coverage.joint, coverage.refused,
                coverage.deadlocks, coverage.ends, coverage.emptyZones, coverage.concreteSteps, coverage.delays,
                coverage.probes, coverage.refusals, coverage.timeClocks, coverage.plainListings);
    if (priorities)
        std::printf("priorities: %ld answers with a pre-empted point, %ld walks through a transition of several "
                    "records, %ld grid points, %ld concrete windows cut short\n",
                    coverage.preempted, coverage.split, coverage.gridPoints, coverage.cut);
}

// The networks the walks draw: SIM_CLOCKS and SIM_CONSTANT set their size.
Features walkedFeatures(bool stopwatches)
{
    Features features;
    features.maxClocks = environment("SIM_CLOCKS", features.maxClocks);
    features.maxConstant = environment("SIM_CONSTANT", features.maxConstant);
    features.stopwatches = stopwatches;
    return features;
}

TEST(SimulationOracle, SimulatorAgreesWithTheOracleOnRandomClosedNetworks)
{
    const Features features = walkedFeatures(false);
    walkModels(environment("SIM_MODELS", DEFAULT_MODELS), environment("SIM_SEED", 1), features);
}

// Networks with stopwatches: the concrete walk follows the exact
// semantics (a clock held still stays put during a delay, and the state
// shows its rate), the symbolic walk's zones, transitions and successors
// hold the oracle's.
TEST(SimulationOracle, SimulatorFollowsStopwatches)
{
    const Features features = walkedFeatures(true);
    walkModels(environment("SIM_STOPWATCH_MODELS", DEFAULT_STOPWATCH_MODELS), environment("SIM_SEED", 1),
               features);
}

// Channel priorities, process priorities or both, on the networks of the
// first test: a pre-empted transition is listed, offered and taken only
// where no transition above it is enabled, and the deadlock records and
// concrete windows follow.
TEST(SimulationOracle, SimulatorFollowsPriorities)
{
    const Features features = walkedFeatures(false);
    walkModels(environment("SIM_PRIORITY_MODELS", DEFAULT_PRIORITY_MODELS), environment("SIM_SEED", 1), features,
               true);
}

// Both: priorities on the networks of the stopwatch test.
TEST(SimulationOracle, SimulatorFollowsPrioritiesWithStopwatches)
{
    const Features features = walkedFeatures(true);
    walkModels(environment("SIM_STOPWATCH_PRIORITY_MODELS", DEFAULT_STOPWATCH_MODELS), environment("SIM_SEED", 1),
               features, true);
}


// --- Scaled networks ------------------------------------------------------------------

// Time is dense: a network whose clock constants and resets are k times
// another's is that network with time running k times slower.  The
// simulator must show it so: the same records in the same order, every
// bound of a zone (getInitialState, getTransitions) and every clock value,
// delay bound and window of the concrete simulation k times the
// original's.  The walks take the same steps on both (the same record, or
// the same offered transition after k times the delay), from small k up
// to ones that keep every bound the walk can reach within the range of
// bounds.  Beyond that, up to the largest k the engine accepts for the
// network's constants, bounds may saturate and zones widen: there the
// walks must run and be answered as the original's are, no more.

// The constraint lines ("I J V", V = 2c for <= c, 2c + 1 for < c) of an
// answer with every constant multiplied by k.
std::string scaledConstraints(const std::string& answer, long long k)
{
    std::istringstream in(answer);
    std::string line, out;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        long long i, j, v;
        std::string rest;
        if (!line.empty() && line.back() != ' ' && (words >> i >> j >> v) && !(words >> rest)) {
            const long long strict = v & 1;
            line = std::to_string(i) + " " + std::to_string(j) + " " + std::to_string((v - strict) / 2 * k * 2 + strict);
        }
        out += line + "\n";
    }
    return out;
}

std::string sixDecimals(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", v);
    return text;
}

// A concrete answer with every time in it (the words with a decimal
// point: clock values, delay bounds and windows) multiplied by k; a
// window without delays stays as it is written.
std::string scaledTimes(const std::string& answer, long long k)
{
    std::string out;
    size_t at = 0;
    while (at < answer.size()) {
        const size_t end = answer.find_first_of(" \n", at);
        const std::string word = answer.substr(at, end == std::string::npos ? std::string::npos : end - at);
        out += word.find('.') != std::string::npos && word != "." ? sixDecimals(realOf(word) * double(k)) : word;
        if (end == std::string::npos) break;
        out += answer[end];
        at = end + 1;
    }
    const std::string none = " 0.000000 1 -1.000000 0 ";
    const std::string scaledNone = " 0.000000 1 " + sixDecimals(-double(k)) + " 0 ";
    for (size_t p = out.find(scaledNone); p != std::string::npos; p = out.find(scaledNone, p + none.size()))
        out.replace(p, scaledNone.size(), none);
    return out;
}

// One step of a symbolic walk: the record whose target is sent next, and
// now and then a bound added to it.
struct SymbolicChoice {
    size_t record = 0;
    bool bound = false;
    Bound extra;
};

// One step of a concrete walk: the offered transition (none: a delay
// alone) and the delay before it.
struct ConcreteChoice {
    int entry = -1;
    double delay = 0;
};

// The answers of a symbolic walk over the loaded network with clock
// constants times k; the choices are drawn when `draw`, else replayed.
std::vector<std::string> symbolicAnswers(Engine& engine, const Network& n, long long k, bool draw,
                                         std::vector<SymbolicChoice>& choices, std::mt19937& random, int steps,
                                         const std::string& context)
{
    std::vector<std::string> answers;
    answers.push_back(engine.run(server::getInitialState, "", context));
    SymbolicText current;
    try {
        Lines lines(answers.back());
        lines.expect("ok");
        current = readSymbolic(lines);
    } catch (const Malformed& m) {
        fail("getInitialState: " + m.what + "\n" + answers.back());
    }
    for (int step = 0; step < steps && (draw || size_t(step) < choices.size()); ++step) {
        if (draw) {
            SymbolicChoice c;
            if (std::uniform_int_distribution<int>(0, 3)(random) == 0) {
                c.bound = true;
                c.extra.i = std::uniform_int_distribution<int>(0, n.clocks)(random);
                do {
                    c.extra.j = std::uniform_int_distribution<int>(0, n.clocks)(random);
                } while (c.extra.j == c.extra.i);
                c.extra.c = std::uniform_int_distribution<int>(-6, 6)(random);
                c.extra.strict = chance(random, 0.3);
            }
            choices.push_back(c);
        }
        SymbolicChoice& c = choices[size_t(step)];
        SymbolicText sent = current;
        if (c.bound) {
            Bound b = c.extra;
            b.c *= k;
            b.raw = 2 * b.c + (b.strict ? 1 : 0);
            sent.bounds.push_back(b);
        }
        answers.push_back(engine.run(server::getTransitions, sent.request(), context));
        std::vector<Record> records;
        try {
            records = readTransitions(answers.back());
        } catch (const Malformed& m) {
            fail("getTransitions: " + m.what + "\n" + answers.back());
        }
        std::vector<const Record*> successors;
        for (const Record& r : records)
            if (r.kind == 0) successors.push_back(&r);
        if (successors.empty()) break;
        if (draw) c.record = std::uniform_int_distribution<size_t>(0, successors.size() - 1)(random);
        if (c.record >= successors.size()) break;
        current = successors[c.record]->target;
    }
    return answers;
}

// A concrete state line split into its words: the locations, the values
// of the pairs, their rates and the delay bound.
struct ConcreteWords {
    std::vector<std::string> locations, values, rates;
    double delay = 0;
    bool delayStrict = false;
};

ConcreteWords readConcreteWords(Tokens& t)
{
    ConcreteWords w;
    for (long long p = t.integer(); p > 0; --p) w.locations.push_back(t.next());
    for (long long v = t.integer(); v > 0; --v) {
        w.values.push_back(t.next());
        w.rates.push_back(t.next());
    }
    w.delay = t.real();
    w.delayStrict = t.integer() != 0;
    return w;
}

// The answers of a concrete walk, as symbolicAnswers: each step sends the
// state after the delay and the transition chosen.
std::vector<std::string> concreteAnswers(Engine& engine, long long k, bool draw, std::vector<ConcreteChoice>& choices,
                                         std::mt19937& random, int steps, const std::string& context)
{
    std::vector<std::string> answers;
    answers.push_back(engine.run(server::concreteGetInitial, "", context));
    ConcreteWords state;
    std::vector<std::vector<std::string>> entries;  // the words of each offered transition
    try {
        Lines lines(answers.back());
        lines.expect("ok");
        Tokens t(lines.next());
        state = readConcreteWords(t);
    } catch (const Malformed& m) {
        fail("concreteGetInitial: " + m.what + "\n" + answers.back());
    }
    std::vector<std::string> move;
    double delay = 0;
    for (int step = 0; step < steps; ++step) {
        std::ostringstream request;
        request << "0\n" << state.locations.size();
        for (const std::string& l : state.locations) request << ' ' << l;
        request << "\n" << state.values.size();
        for (size_t v = 0; v < state.values.size(); ++v) {
            if (state.values[v].find('.') == std::string::npos) {
                request << ' ' << state.values[v];
            } else {
                request << ' ' << sixDecimals(realOf(state.values[v]) + delay * std::atoi(state.rates[v].c_str()));
            }
        }
        request << "\n" << (move.empty() ? "0" : "");
        for (const std::string& word : move) request << word << (&word == &move.back() ? "" : " ");
        request << "\n.\n";
        answers.push_back(engine.run(server::concreteGetSuccessor, request.str(), context));
        entries.clear();
        try {
            Lines lines(answers.back());
            lines.expect("ok");
            const std::string line = lines.next();
            const size_t ok = line.rfind("ok");
            if (ok == std::string::npos || ok + 2 != line.size()) throw Malformed{"no second ok"};
            Tokens t(line.substr(0, ok));
            state = readConcreteWords(t);
            Tokens e(lines.next());
            while (e.more()) {
                std::vector<std::string> words;
                for (int w = 0; w < 11; ++w) words.push_back(e.next());
                const long long count = std::atoll(words.back().c_str());
                for (long long m = 0; m < 2 * count; ++m) words.push_back(e.next());
                entries.push_back(words);
            }
        } catch (const Malformed& m) {
            fail("concreteGetSuccessor: " + m.what + "\n" + answers.back());
        }
        if (draw) {
            ConcreteChoice c;
            std::vector<int> open;
            for (size_t i = 0; i < entries.size(); ++i) {
                const double from = realOf(entries[i][5]), to = realOf(entries[i][7]);
                if (from < to || (from == to && entries[i][6] == "0" && entries[i][8] == "0")) open.push_back(int(i));
            }
            if (!open.empty() && std::uniform_int_distribution<int>(0, 4)(random) != 0) {
                c.entry = open[std::uniform_int_distribution<size_t>(0, open.size() - 1)(random)];
                const std::vector<std::string>& w = entries[size_t(c.entry)];
                const double from = realOf(w[5]), to = realOf(w[7]);
                c.delay = w[6] == "0" ? from : to == HUGE_VAL ? from + 0.5 : (from + to) / 2;
            } else {
                c.delay = state.delay == HUGE_VAL ? 1.5 : state.delayStrict ? state.delay / 2 : state.delay;
            }
            choices.push_back(c);
        }
        if (size_t(step) >= choices.size()) break;
        const ConcreteChoice& c = choices[size_t(step)];
        if (c.entry >= int(entries.size())) break;
        move.clear();
        if (c.entry >= 0) move.assign(entries[size_t(c.entry)].begin() + 10, entries[size_t(c.entry)].end());
        delay = c.delay * double(k);
        if (c.entry < 0 && c.delay == 0) break;
    }
    return answers;
}

// Loads the network under the options; "" when it was accepted.
std::string load(Engine& engine, const Network& n, const std::string& options)
{
    if (engine.run(server::setOptions, options, modelText(n)) != "ok\n.\n") return "options refused";
    const std::string answer = engine.run(server::newXMLSystem3, modelDocument(n) + ".\n", modelText(n));
    return answer.compare(0, 7, "ok\n.\n1\n") == 0 ? "" : "the model was not accepted:\n" + answer;
}

// The first answer of the scaled walk that is not the original's scaled,
// or "".  exact: every bound stays within the range; else only the kind
// of answer (ok or error) is compared.
long comparedAnswers = 0;

std::string firstDifference(const std::vector<std::string>& original, const std::vector<std::string>& scaledWalk,
                            long long k, bool concrete, bool exact)
{
    for (size_t i = 0; i < original.size() || i < scaledWalk.size(); ++i) {
        ++comparedAnswers;
        if (i >= original.size() || i >= scaledWalk.size()) {
            if (exact) return "the walks have different lengths";
            break;
        }
        const std::string expected = concrete ? scaledTimes(original[i], k) : scaledConstraints(original[i], k);
        const bool same = exact ? expected == scaledWalk[i]
                                : expected.substr(0, expected.find('\n')) ==
                                      scaledWalk[i].substr(0, scaledWalk[i].find('\n'));
        if (!same)
            return "answer " + std::to_string(i) + " differs:\noriginal:\n" + original[i] + "expected:\n" + expected +
                   "scaled:\n" + scaledWalk[i];
    }
    return "";
}

// Queries whose traces the scaled network must show scaled: a location of
// each process, and the deadlock check.
std::vector<std::string> traceQueries(const Network& n, std::mt19937& random)
{
    std::vector<std::string> queries = {"A[] not deadlock"};
    for (size_t p = 0; p < n.processes.size(); ++p) {
        const int l = std::uniform_int_distribution<int>(0, int(n.processes[p].locations.size()) - 1)(random);
        queries.push_back("E<> " + processName(int(p)) + "." + locationName(l));
    }
    return queries;
}

// The answers of modelCheck to the queries on the loaded network, under
// options that give traces and keep every state exactly.
std::vector<std::string> checkAnswers(Engine& engine, const std::vector<std::string>& queries,
                                      const std::string& options, const std::string& context)
{
    std::vector<std::string> answers;
    if (engine.run(server::setOptions, options, context) != "ok\n.\n") fail("trace options refused");
    for (const std::string& q : queries) answers.push_back(engine.run(server::modelCheck, q + "\n.\n", context));
    return answers;
}

// The number of transitions of the trace in a modelCheck answer, 0 for
// none.
long long traceLength(const std::string& answer)
{
    std::istringstream in(answer);
    std::string line;
    for (int k = 0; k < 3 && std::getline(in, line); ++k) {
    }
    long long length = 0;
    return std::getline(in, line) && (std::istringstream(line) >> length) && length > 0 ? length : 0;
}

#ifdef VESKAR_CHECKS
const int DEFAULT_SCALED_MODELS = 1;
#else
const int DEFAULT_SCALED_MODELS = 30;
#endif

// The largest clock constant the engine accepts.
const long long CLOCK_LIMIT = 1073741822;

TEST(SimulationOracle, ScaledNetworksShowScaledZonesAndWindows)
{
    Engine& engine = theEngine();
    const int models = environment("SIM_SCALED_MODELS", DEFAULT_SCALED_MODELS);
    const int first = environment("SIM_SEED", 1);
    const int steps = environment("SIM_STEPS", 25);
    int failures = 0, walks = 0, exactWalks = 0, traces = 0;
    for (int seed = first; seed < first + models && failures < 3; ++seed) {
        std::mt19937 random{unsigned(seed) ^ 0x9e3779b9u};
        Features features = walkedFeatures(chance(random, 0.2));
        features.diagonals = chance(random, 0.5);
        Network n = randomNetwork(random, features);
        if (chance(random, 0.2)) n.priorities = randomPriorities(random, n);
        const long long largest =
            std::max({(long long)largestClockConstant(n), (long long)largestResetValue(n), 6LL});
        // Bounds of a walk are sums of the constants and of the delays
        // along it, a few per step.
        const long long safe = std::max(8LL, CLOCK_LIMIT / (largest * 8 * (steps + 2) * (n.clocks + 1)));
        const std::vector<long long> factors = {3, 7, std::uniform_int_distribution<long long>(8, 5000)(random),
                                                safe, CLOCK_LIMIT / largest};
        const std::string options = randomOptions(n, random);
        const std::vector<std::string> queries = traceQueries(n, random);
        // Traces (fastest ones only without clock differences) under the
        // automatic extrapolation, the states kept exactly, in a search
        // order the constants do not steer.
        std::ostringstream traceOptions;
        traceOptions << "trace " << std::uniform_int_distribution<int>(1, hasDiagonals(n) ? 2 : 3)(random)
                     << "\norder " << std::uniform_int_distribution<int>(0, 1)(random) << "\nrepresentation "
                     << std::uniform_int_distribution<int>(0, 1)(random) << "\nextrapolation 0\nreuse "
                     << std::uniform_int_distribution<int>(0, 1)(random) << "\n.\n";
        std::ostringstream path;
        path << "options: " << options;
        try {
            for (const long long k : factors) {
                const bool exact = k <= safe;
                const Network s = scaled(n, int(k));
                path << "factor " << k << "\n";
                std::vector<SymbolicChoice> symbolicChoices;
                std::vector<ConcreteChoice> concreteChoices;
                std::mt19937 walk{unsigned(seed)};
                std::string error = load(engine, n, options);
                if (!error.empty()) fail(error);
                const std::vector<std::string> a =
                    symbolicAnswers(engine, n, 1, true, symbolicChoices, walk, steps, modelText(n));
                const std::vector<std::string> c =
                    concreteAnswers(engine, 1, true, concreteChoices, walk, steps, modelText(n));
                const std::vector<std::string> t = checkAnswers(engine, queries, traceOptions.str(), modelText(n));
                error = load(engine, s, options);
                if (!error.empty()) fail(error);
                const std::vector<std::string> sa =
                    symbolicAnswers(engine, s, k, false, symbolicChoices, walk, steps, modelText(s));
                const std::vector<std::string> sc =
                    concreteAnswers(engine, k, false, concreteChoices, walk, steps, modelText(s));
                const std::vector<std::string> st = checkAnswers(engine, queries, traceOptions.str(), modelText(s));
                ++walks;
                exactWalks += exact ? 1 : 0;
                const std::string symbolic = firstDifference(a, sa, k, false, exact);
                if (!symbolic.empty()) fail("symbolic walk, factor " + std::to_string(k) + ": " + symbolic);
                const std::string concrete = firstDifference(c, sc, k, true, exact);
                if (!concrete.empty()) fail("concrete walk, factor " + std::to_string(k) + ": " + concrete);
                // A trace's states are not extrapolated: their bounds grow
                // with its length as a walk's do.
                for (size_t q = 0; q < queries.size(); ++q) {
                    traces += traceLength(t[q]) > 0 ? 1 : 0;
                    const std::string difference = firstDifference({t[q]}, {st[q]}, k, false,
                                                               exact && traceLength(t[q]) <= steps);
                    if (!difference.empty())
                        fail("modelCheck " + queries[q] + ", factor " + std::to_string(k) + ", options\n" +
                             traceOptions.str() + difference);
                }
            }
        } catch (const Failure& f) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << "\n" << modelText(n) << path.str() << "mismatch: " << f.what;
        }
    }
    std::printf("%d models, %d pairs of walks (%d within the range of bounds), %ld answers compared, %d of them "
                "with traces\n",
                models, walks, exactWalks, comparedAnswers, traces);
}

} // namespace
