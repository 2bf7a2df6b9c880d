/*
 * Compares a symbolic trace with the model it should come from and returns a list of problems in
 * words, empty when none is found. checkTrace first tests the sizes and zones of the description
 * and the states and returns early if they are wrong, because the later loops index by process
 * without further tests. It then follows the steps, matching edges, locations and synchronisation,
 * and finally asks satisfies about the last state. Clock conditions are decided with the matrices
 * of the oracle, where a zone fits a formula if at least one of its points does.
 */
#include "trace_check.h"

#include "../../dbm/oracle.h"

#include <algorithm>
#include <set>

namespace suite {

namespace {

using families::Atom;

// Position of a name in a list of the description. A name that is not there raises an OutputError,
// so it is not mistaken for an unsatisfied formula.
int indexOf(const std::vector<std::string>& names, const std::string& name, const char* what)
{
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) throw OutputError(std::string("the description has no ") + what + " " + name);
    return int(it - names.begin());
}

// The zone of a state as a closed matrix; false when it is empty or names
// a clock outside the description.
bool zoneOf(const State& state, uint32_t dim, oracle::Matrix& m)
{
    m = oracle::initMatrix(dim);
    for (const auto& c : state.constraints) {
        // The indices are signed, so negative ones are turned away before the casts could make
        // them large.
        if (c[0] < 0 || c[1] < 0 || uint32_t(c[0]) >= dim || uint32_t(c[1]) >= dim) return false;
        // The protocol writes a raw bound with its strictness bit inverted.
        dbm::RawBound raw = c[2] ^ 1;
        dbm::RawBound& entry = oracle::at(m, dim, uint32_t(c[0]), uint32_t(c[1]));
        // Keeps the tighter bound when a pair of clocks occurs twice or the initial matrix is
        // already stricter.
        entry = std::min(entry, raw);
    }
    return oracle::referenceClose(m, dim);
}

// Tightens the bound on clock i minus clock j and never loosens it. The matrix is no longer closed
// afterwards, so callers must close it before they rely on it.
void constrain(oracle::Matrix& m, uint32_t dim, uint32_t i, uint32_t j, int32_t c, bool strict)
{
    dbm::RawBound& entry = oracle::at(m, dim, i, j);
    entry = std::min(entry, dbm::rawBound(c, strict));
}

bool compare(int32_t a, const std::string& op, int32_t b)
{
    if (op == "<") return a < b;
    if (op == "<=") return a <= b;
    if (op == "==") return a == b;
    if (op == "!=") return a != b;
    if (op == ">=") return a >= b;
    if (op == ">") return a > b;
    throw OutputError("unknown comparison " + op);
}

// x - y op c as bounds on x - y (upper) and y - x (lower).
void constrainDifference(oracle::Matrix& m, uint32_t dim, uint32_t x, uint32_t y, const std::string& op,
                         int32_t c)
{
    // For x - y == 4 both lines apply and give x - y <= 4 and y - x <= -4. For x - y > 3 only the
    // second applies and gives y - x < -3.
    if (op == "<" || op == "<=" || op == "==") constrain(m, dim, x, y, c, op == "<");
    if (op == ">" || op == ">=" || op == "==") constrain(m, dim, y, x, -c, op == ">");
    // Excluding one value would split the zone in two, which a single matrix cannot express.
    if (op == "!=") throw OutputError("!= on clocks is not a zone");
}

// Location and variable atoms are decided at once, while clock atoms are gathered in one matrix.
// An empty list of atoms holds for any state with a valid, non-empty zone.
bool satisfiesConjunction(const State& state, const std::vector<Atom>& atoms, const families::Model& model,
                          const LoadAnswer& d)
{
    const uint32_t dim = uint32_t(d.clocks.size());
    oracle::Matrix m;
    if (!zoneOf(state, dim, m)) return false;
    for (const Atom& a : atoms) {
        switch (a.kind) {
        case Atom::At: {
            // The description names the model's processes in its order.
            size_t p = size_t(model.processIndex(a.first));
            int l = model.templateOf(a.first).locationIndex(a.second);
            if (p >= state.locations.size() || state.locations[p] != l) return false;
            break;
        }
        case Atom::Var: {
            int v = indexOf(d.variables, a.first, "variable");
            if (size_t(v) >= state.values.size() || !compare(state.values[size_t(v)], a.op, a.value)) {
                return false;
            }
            break;
        }
        case Atom::Clock: {
            uint32_t x = uint32_t(indexOf(d.clocks, a.first, "clock"));
            // An atom without a second clock is compared with index 0, the reference clock, so x <
            // 3 becomes x - 0 < 3.
            uint32_t y = a.second.empty() ? 0 : uint32_t(indexOf(d.clocks, a.second, "clock"));
            constrainDifference(m, dim, x, y, a.op, a.value);
            break;
        }
        }
    }
    // Closing at the end tests all clock atoms together: each may fit the zone alone and still
    // contradict another.
    return oracle::referenceClose(m, dim);
}

// State k is the one reached by step k, counted from 1.
std::string where(size_t step)
{
    return step == 0 ? "initial state" : "state " + std::to_string(step);
}

} // namespace

// One matching conjunction is enough, and a formula without any is false.
bool satisfies(const State& state, const families::Formula& formula, const families::Model& model,
               const LoadAnswer& description)
{
    for (const auto& conjunction : formula.any) {
        if (satisfiesConjunction(state, conjunction, model, description)) return true;
    }
    return false;
}

// Problems are collected so that one call can report several. A null end skips the test of the
// last state.
std::vector<std::string> checkTrace(const Trace& trace, const families::Model& model,
                                    const LoadAnswer& d, const families::Formula* end)
{
    std::vector<std::string> problems;
    auto problem = [&problems](const std::string& p) { problems.push_back(p); };
    const size_t processes = model.processes.size();
    if (d.processes.size() != processes) {
        problem("the description has " + std::to_string(d.processes.size()) + " processes, the model " +
                std::to_string(processes));
        return problems;
    }
    // The loop position must lie between 0 and the length, and the length must equal the number of
    // steps. A length of 3 with loop 4 is reported.
    if (trace.loop < 0 || trace.loop > trace.length || size_t(trace.length) != trace.steps.size()) {
        problem("length line " + std::to_string(trace.length) + " " + std::to_string(trace.loop) + " for " +
                std::to_string(trace.steps.size()) + " steps");
    }

    // Edge numbers of a process, in the order of the description, stand
    // for the edges of its template in document order; an edge with a
    // selection appears once per value.
    std::vector<std::vector<int32_t>> edgeNumbers(processes);
    for (size_t p = 0; p < processes; ++p) {
        // Repeats are dropped and the order kept: 4, 4, 5, 9 becomes 4, 5, 9, so number 5 stands
        // for the template's second edge.
        for (int32_t e : d.processes[p].edges) {
            if (std::find(edgeNumbers[p].begin(), edgeNumbers[p].end(), e) == edgeNumbers[p].end()) {
                edgeNumbers[p].push_back(e);
            }
        }
        // With a different count, positions no longer match the template's edges, so no step could
        // be judged.
        if (edgeNumbers[p].size() != model.templateOf(model.processes[p].name).edges.size()) {
            problem("process " + model.processes[p].name + " is described with " +
                    std::to_string(edgeNumbers[p].size()) + " distinct edges");
            return problems;
        }
    }

    // With the initial state in front, step k leads from states[k] to states[k + 1]. The pointers
    // refer into the trace.
    std::vector<const State*> states = {&trace.initial};
    for (const Step& s : trace.steps) states.push_back(&s.state);
    const uint32_t dim = uint32_t(d.clocks.size());
    for (size_t k = 0; k < states.size(); ++k) {
        const State& s = *states[k];
        oracle::Matrix m;
        if (s.locations.size() != processes) problem(where(k) + " has " + std::to_string(s.locations.size()) + " locations");
        if (s.values.size() != d.variables.size()) problem(where(k) + " has " + std::to_string(s.values.size()) + " values");
        if (!zoneOf(s, dim, m)) problem(where(k) + " has an empty or invalid zone");
    }
    // From here on every state has one location per process, so locations[p] is within range.
    if (!problems.empty()) return problems;

    for (size_t p = 0; p < processes; ++p) {
        const families::Template& t = model.templateOf(model.processes[p].name);
        if (trace.initial.locations[p] != t.locationIndex(t.init)) {
            problem("initial state: process " + model.processes[p].name + " is not in " + t.init);
        }
    }

    for (size_t k = 0; k < trace.steps.size(); ++k) {
        const State& before = *states[k];
        const State& after = *states[k + 1];
        const Step& step = trace.steps[k];
        const std::string at = "step " + std::to_string(k + 1) + ": ";
        std::vector<bool> moved(processes, false);
        int senders = 0;
        bool unsynchronised = false;
        for (const auto& edge : step.edges) {
            if (edge.first < 0 || size_t(edge.first) >= processes || moved[size_t(edge.first)]) {
                problem(at + "bad or repeated process " + std::to_string(edge.first));
                continue;
            }
            const size_t p = size_t(edge.first);
            // Set before the edge is looked up, so a process with an unknown edge is not reported
            // again below as moving without one.
            moved[p] = true;
            const families::Template& t = model.templateOf(model.processes[p].name);
            // Steps number edges one higher than the description does: 5 in a step is 4 there.
            auto it = std::find(edgeNumbers[p].begin(), edgeNumbers[p].end(), edge.second - 1);
            if (it == edgeNumbers[p].end()) {
                problem(at + "process " + model.processes[p].name + " has no edge " + std::to_string(edge.second - 1));
                continue;
            }
            const families::Edge& e = t.edges[size_t(it - edgeNumbers[p].begin())];
            if (before.locations[p] != t.locationIndex(e.source) || after.locations[p] != t.locationIndex(e.target)) {
                problem(at + "process " + model.processes[p].name + " takes " + e.source + " -> " + e.target +
                        " from location " + std::to_string(before.locations[p]) + " to " +
                        std::to_string(after.locations[p]));
            }
            if (e.sync.empty()) unsynchronised = true;
            else if (e.sync.back() == '!') ++senders;
        }
        // Several edges in one step are a synchronisation, with exactly one edge ending in ! and
        // the others receiving.
        if (step.edges.size() > 1 && (unsynchronised || senders != 1)) {
            problem(at + "a transition of " + std::to_string(step.edges.size()) +
                    " edges must be one sender and its receivers");
        }
        // A lone sender passes, because a broadcast needs no receiver. An edge ending in ? cannot
        // fire by itself.
        if (step.edges.size() == 1 && !unsynchronised && senders != 1) {
            problem(at + "a receiving edge moves alone");
        }
        // A process that takes no part in the step must keep its location.
        for (size_t p = 0; p < processes; ++p) {
            if (!moved[p] && before.locations[p] != after.locations[p]) {
                problem(at + "process " + model.processes[p].name + " moves without an edge");
            }
        }
    }

    // Only the final state is held against the formula, and it is enough that some point of its
    // zone satisfies it.
    if (end != nullptr && !satisfies(*states.back(), *end, model, d)) {
        problem("the last state does not satisfy " + end->text());
    }
    return problems;
}

} // namespace suite
