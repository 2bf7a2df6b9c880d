// Model documents of networks of timed automata, written from a small
// structure, and the scalable model families that the benchmarks and the
// verdict suite check: Fischer's mutual exclusion, CSMA/CD, an FDDI-like
// token ring and a train-gate controller with a queue.
//
// Header only and free of engine code, so that the model generator
// program, the benchmark script and the tests share it without linking
// any engine library.  Every family comes with the states that its
// safety property forbids (`Instance::bad`), as a formula of the property
// language and as data that a test can evaluate on a state.
#ifndef VESKAR_BENCH_MODEL_FAMILIES_H
#define VESKAR_BENCH_MODEL_FAMILIES_H

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace families {

struct Location {
    std::string name;
    std::string invariant;
    bool urgent = false;
    bool committed = false;
};

struct Edge {
    std::string source, target;
    std::string select, guard, sync, assign;
};

struct Template {
    std::string name;
    std::string parameters;
    std::string declaration;
    std::vector<Location> locations;
    std::string init;
    std::vector<Edge> edges;

    // The position of a location in the template: locations are numbered
    // in the order of the document.
    int locationIndex(const std::string& location) const
    {
        for (size_t i = 0; i < locations.size(); ++i) {
            if (locations[i].name == location) return int(i);
        }
        throw std::invalid_argument("no location " + location + " in template " + name);
    }
};

struct Process {
    std::string name;
    std::string templateName;
};

struct Model {
    std::string declaration;
    std::vector<Template> templates;
    // Declarations of the system element, before the system line
    // (instantiations, typically).
    std::string systemDeclarations;
    std::vector<Process> processes;
    // Empty: the processes separated by commas.  Otherwise the list of the
    // system line as written (for process priorities).
    std::string processList;
    // The measures of a progress block after the system line ("" for
    // none), each ended by ";".
    std::string progress;

    const Template& templateOf(const std::string& process) const
    {
        for (const Process& p : processes) {
            if (p.name != process) continue;
            for (const Template& t : templates) {
                if (t.name == p.templateName) return t;
            }
        }
        throw std::invalid_argument("no process " + process);
    }

    int processIndex(const std::string& process) const
    {
        for (size_t i = 0; i < processes.size(); ++i) {
            if (processes[i].name == process) return int(i);
        }
        throw std::invalid_argument("no process " + process);
    }

    std::string xml() const;
};

// One comparison of a state's part with a constant: a process being in a
// location, an integer variable, a clock, or the difference of two clocks.
struct Atom {
    enum Kind { At, Var, Clock } kind;
    std::string first;   // process, variable or clock
    std::string second;  // location, or the clock subtracted ("" for none)
    std::string op;      // "<", "<=", "==", ">=", ">" ("" for At)
    int32_t value = 0;

    std::string text() const
    {
        switch (kind) {
        case At: return first + "." + second;
        case Var: return first + " " + op + " " + std::to_string(value);
        case Clock:
            return first + (second.empty() ? "" : " - " + second) + " " + op + " " +
                   std::to_string(value);
        }
        return "";
    }
};

inline Atom at(const std::string& process, const std::string& location)
{
    return {Atom::At, process, location, "", 0};
}

inline Atom var(const std::string& name, const std::string& op, int32_t value)
{
    return {Atom::Var, name, "", op, value};
}

inline Atom clock(const std::string& name, const std::string& op, int32_t value)
{
    return {Atom::Clock, name, "", op, value};
}

inline Atom difference(const std::string& x, const std::string& y, const std::string& op,
                       int32_t value)
{
    return {Atom::Clock, x, y, op, value};
}

// A disjunction of conjunctions of atoms.
struct Formula {
    std::vector<std::vector<Atom>> any;

    std::string text() const
    {
        std::string out;
        for (size_t d = 0; d < any.size(); ++d) {
            std::string conj;
            for (size_t c = 0; c < any[d].size(); ++c) {
                conj += (c > 0 ? " and " : "") + any[d][c].text();
            }
            if (any[d].empty()) conj = "true";
            out += d > 0 ? " or " : "";
            out += any.size() > 1 && any[d].size() > 1 ? "(" + conj + ")" : conj;
        }
        return any.empty() ? "false" : out;
    }

    bool hasClockDifference() const
    {
        for (const auto& conj : any) {
            for (const Atom& a : conj) {
                if (a.kind == Atom::Clock && !a.second.empty()) return true;
            }
        }
        return false;
    }
};

inline Formula all(std::vector<Atom> atoms)
{
    return Formula{{std::move(atoms)}};
}

inline Formula anyOf(std::vector<std::vector<Atom>> conjunctions)
{
    return Formula{std::move(conjunctions)};
}

// Two of the processes in the same location: the states that a mutual
// exclusion property forbids.
inline Formula twoIn(const std::vector<std::string>& processes, const std::vector<std::string>& locations)
{
    Formula f;
    for (size_t i = 0; i < processes.size(); ++i) {
        for (size_t j = i + 1; j < processes.size(); ++j) {
            for (const std::string& a : locations) {
                for (const std::string& b : locations) {
                    f.any.push_back({at(processes[i], a), at(processes[j], b)});
                }
            }
        }
    }
    return f;
}

struct Instance {
    Model model;
    Formula bad;
    // A leads-to property of the first process: from `from`, `to` is
    // always reached.
    Formula from, to;

    std::string safetyQuery() const { return "A[] not (" + bad.text() + ")"; }
    // The safety query under clock drift.
    std::string robustQuery() const { return "A[]* not (" + bad.text() + ")"; }
    std::string deadlockQuery() const { return "A[] not deadlock"; }
    std::string leadsToQuery() const { return from.text() + " --> " + to.text(); }
};

namespace detail {

inline std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

inline std::string element(const std::string& name, const std::string& text)
{
    return text.empty() ? "" : "<" + name + ">" + escape(text) + "</" + name + ">";
}

inline std::string label(const std::string& kind, const std::string& text)
{
    return text.empty() ? "" : "<label kind=\"" + kind + "\">" + escape(text) + "</label>";
}

inline std::string names(const std::string& prefix, int n, const std::string& separator)
{
    std::string out;
    for (int i = 1; i <= n; ++i) {
        out += (i > 1 ? separator : "") + prefix + std::to_string(i);
    }
    return out;
}

inline std::vector<std::string> nameList(const std::string& prefix, int n)
{
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// Instances prefix1 = templ(1); ... and their processes.
inline void instantiate(Model& m, const std::string& prefix, const std::string& templ, int n)
{
    for (int i = 1; i <= n; ++i) {
        std::string name = prefix + std::to_string(i);
        m.systemDeclarations += name + " = " + templ + "(" + std::to_string(i) + ");\n";
        m.processes.push_back({name, templ});
    }
}

inline void requirePositive(int n, const char* family)
{
    if (n < 1) throw std::invalid_argument(std::string(family) + " needs at least one process");
}

} // namespace detail

inline std::string Model::xml() const
{
    using detail::element;
    using detail::escape;
    using detail::label;
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n";
    out += element("declaration", declaration) + "\n";
    for (size_t t = 0; t < templates.size(); ++t) {
        const Template& tp = templates[t];
        // Ids are unique in the whole document.
        auto id = [t](size_t l) { return "t" + std::to_string(t) + "l" + std::to_string(l); };
        out += "<template>" + element("name", tp.name) + element("parameter", tp.parameters) +
               element("declaration", tp.declaration) + "\n";
        for (size_t l = 0; l < tp.locations.size(); ++l) {
            const Location& loc = tp.locations[l];
            out += "<location id=\"" + id(l) + "\">" + element("name", loc.name) +
                   label("invariant", loc.invariant) + (loc.urgent ? "<urgent/>" : "") +
                   (loc.committed ? "<committed/>" : "") + "</location>\n";
        }
        // Looked up once per name, so that templates of many locations are
        // written in time proportional to their size.
        std::map<std::string, size_t> position;
        for (size_t l = 0; l < tp.locations.size(); ++l) {
            position.emplace(tp.locations[l].name, l);
        }
        auto ref = [&tp, &position](const std::string& location) {
            auto found = position.find(location);
            return found != position.end() ? found->second : size_t(tp.locationIndex(location));
        };
        out += "<init ref=\"" + id(ref(tp.init)) + "\"/>\n";
        for (const Edge& e : tp.edges) {
            out += "<transition><source ref=\"" + id(ref(e.source)) +
                   "\"/><target ref=\"" + id(ref(e.target)) + "\"/>" +
                   label("select", e.select) + label("guard", e.guard) +
                   label("synchronisation", e.sync) + label("assignment", e.assign) +
                   "</transition>\n";
        }
        out += "</template>\n";
    }
    std::string list = processList;
    if (list.empty()) {
        for (size_t i = 0; i < processes.size(); ++i) {
            list += (i > 0 ? ", " : "") + processes[i].name;
        }
    }
    const std::string measures = progress.empty() ? "" : "\nprogress { " + progress + " }";
    out += "<system>" + escape(systemDeclarations + "system " + list + ";" + measures) +
           "</system>\n</nta>\n";
    return out;
}

// Fischer's protocol: a process that saw the shared id free writes its own
// id within k time units and enters when, more than k units later, the id
// is still its own.  Entering already at x == k lets a slower writer
// overwrite the id after the check: the unsafe variant.
inline Instance fischer(int n, int k, bool safe)
{
    detail::requirePositive(n, "fischer");
    Model m;
    m.declaration = "const int N = " + std::to_string(n) + ";\nconst int K = " + std::to_string(k) +
                    ";\ntypedef int[1,N] id_t;\nint[0,N] id;\n";
    Template p;
    p.name = "P";
    p.parameters = "const id_t pid";
    p.declaration = "clock x;";
    p.locations = {{"idle", ""}, {"req", "x <= K"}, {"wait", ""}, {"cs", ""}};
    p.init = "idle";
    p.edges = {
        {"idle", "req", "", "id == 0", "", "x = 0"},
        {"req", "wait", "", "x <= K", "", "x = 0, id = pid"},
        {"wait", "req", "", "id == 0", "", "x = 0"},
        {"wait", "cs", "", std::string(safe ? "x > K" : "x >= K") + " && id == pid", "", ""},
        {"cs", "idle", "", "", "", "id = 0"},
    };
    m.templates = {p};
    detail::instantiate(m, "P", "P", n);
    return {m, twoIn(detail::nameList("P", n), {"cs"}), all({at("P1", "req")}),
            all({at("P1", "wait")})};
}

// CSMA/CD: stations send messages of length LAMBDA over a bus on which a
// signal needs less than SIGMA to reach every station.  A station that
// starts while another one has been sending for less than SIGMA collides;
// the bus then tells every station (broadcast) and the senders back off.
// Safety: two stations never both send for SIGMA or longer.
inline Instance csmacd(int n)
{
    detail::requirePositive(n, "csmacd");
    const int sigma = 26;
    Model m;
    m.declaration = "const int LAMBDA = 808;\nconst int SIGMA = " + std::to_string(sigma) + ";\n" +
                    "chan begin, end, busy;\nbroadcast chan cd;\n";
    Template bus;
    bus.name = "Bus";
    bus.declaration = "clock y;";
    bus.locations = {{"idle", ""}, {"active", ""}, {"collision", "y < SIGMA"}};
    bus.init = "idle";
    bus.edges = {
        {"idle", "active", "", "", "begin?", "y = 0"},
        {"active", "idle", "", "", "end?", "y = 0"},
        {"active", "active", "", "y >= SIGMA", "busy!", ""},
        {"active", "collision", "", "y < SIGMA", "begin?", "y = 0"},
        {"collision", "idle", "", "y < SIGMA", "cd!", "y = 0"},
    };
    Template st;
    st.name = "Station";
    st.parameters = "const int i";
    st.declaration = "clock x;";
    st.locations = {{"wait", ""}, {"send", "x <= LAMBDA"}, {"retry", "x < 2 * SIGMA"}};
    st.init = "wait";
    st.edges = {
        {"wait", "send", "", "", "begin!", "x = 0"},
        {"wait", "retry", "", "", "busy?", "x = 0"},
        {"wait", "wait", "", "", "cd?", "x = 0"},
        {"send", "wait", "", "x == LAMBDA", "end!", "x = 0"},
        {"send", "retry", "", "", "cd?", "x = 0"},
        {"retry", "send", "", "", "begin!", "x = 0"},
        {"retry", "retry", "", "", "busy?", "x = 0"},
        {"retry", "retry", "", "", "cd?", "x = 0"},
    };
    m.templates = {bus, st};
    m.processes.push_back({"Bus", "Bus"});
    detail::instantiate(m, "S", "Station", n);
    Formula bad;
    std::vector<std::string> s = detail::nameList("S", n);
    for (size_t i = 0; i < s.size(); ++i) {
        for (size_t j = i + 1; j < s.size(); ++j) {
            bad.any.push_back({at(s[i], "send"), at(s[j], "send"), clock(s[i] + ".x", ">=", sigma),
                               clock(s[j] + ".x", ">=", sigma)});
        }
    }
    return {m, bad, all({at("S1", "send")}), anyOf({{at("S1", "wait")}, {at("S1", "retry")}})};
}

// A token ring in the manner of FDDI: the ring carries the token from
// station to station in TD time units; a station holding it sends
// synchronous traffic for exactly SA units and, when the token came back
// before the target rotation time TTRT (counted since it last passed the
// token on), asynchronous traffic until that time is over.
// Safety: no two stations hold the token.
inline Instance fddi(int n)
{
    detail::requirePositive(n, "fddi");
    Model m;
    m.declaration = "const int N = " + std::to_string(n) + ";\nconst int SA = 20;\nconst int TD = 1;\n" +
                    "const int TTRT = N * (SA + TD) + 10;\ntypedef int[0,N-1] id_t;\n" +
                    "chan take[N], release;\n";
    Template st;
    st.name = "Station";
    st.parameters = "const id_t i";
    st.declaration = "clock y, z;";
    st.locations = {{"idle", ""}, {"synchronous", "y <= SA"}, {"asynchronous", "z <= TTRT"}};
    st.init = "idle";
    st.edges = {
        {"idle", "synchronous", "", "", "take[i]?", "y = 0"},
        {"synchronous", "asynchronous", "", "y == SA && z < TTRT", "", ""},
        {"synchronous", "idle", "", "y == SA && z >= TTRT", "release!", "z = 0"},
        {"asynchronous", "idle", "", "", "release!", "z = 0"},
    };
    Template ring;
    ring.name = "Ring";
    ring.declaration = "clock r;\nid_t next = 0;";
    ring.locations = {{"travel", "r <= TD"}, {"held", ""}};
    ring.init = "travel";
    ring.edges = {
        {"travel", "held", "", "r == TD", "take[next]!", ""},
        {"held", "travel", "", "", "release?", "r = 0, next = (next + 1) % N"},
    };
    m.templates = {st, ring};
    m.processes.push_back({"Ring", "Ring"});
    // Stations are numbered from 0 in the model, named from 1.
    for (int i = 1; i <= n; ++i) {
        std::string name = "S" + std::to_string(i);
        m.systemDeclarations += name + " = Station(" + std::to_string(i - 1) + ");\n";
        m.processes.push_back({name, "Station"});
    }
    return {m, twoIn(detail::nameList("S", n), {"synchronous", "asynchronous"}),
            all({at("S1", "synchronous")}), all({at("S1", "idle")})};
}

// Trains approach a single-track bridge; the gate controller keeps the
// approaching trains in a queue (an array with functions), stops every
// train that approaches while the bridge is taken and lets the first
// train of the queue go when the bridge is free.  Once a train has been
// told to go, the gate must not wait (urgent channel).
// Safety: two trains never cross at the same time.
inline Instance trainGate(int n)
{
    detail::requirePositive(n, "train-gate");
    Model m;
    m.declaration = "const int N = " + std::to_string(n) + ";\ntypedef int[0,N-1] id_t;\n" +
                    "chan appr[N], stop[N], leave[N];\nurgent chan go[N];\n";
    Template train;
    train.name = "Train";
    train.parameters = "const id_t id";
    train.declaration = "clock x;";
    train.locations = {{"safe", ""}, {"approaching", "x <= 20"}, {"stopped", ""}, {"start", "x <= 15"},
                       {"cross", "x <= 5"}};
    train.init = "safe";
    train.edges = {
        {"safe", "approaching", "", "", "appr[id]!", "x = 0"},
        {"approaching", "stopped", "", "x <= 10", "stop[id]?", ""},
        {"approaching", "cross", "", "x >= 10", "", "x = 0"},
        {"stopped", "start", "", "", "go[id]?", "x = 0"},
        {"start", "cross", "", "x >= 7", "", "x = 0"},
        {"cross", "safe", "", "x >= 3", "leave[id]!", ""},
    };
    Template gate;
    gate.name = "Gate";
    gate.declaration = "id_t list[N + 1];\nint[0,N] len;\n"
                       "void enqueue(id_t element) {\n  list[len] = element;\n  len++;\n}\n"
                       "void dequeue() {\n  int i = 0;\n  len -= 1;\n"
                       "  while (i < len) {\n    list[i] = list[i + 1];\n    i++;\n  }\n"
                       "  list[i] = 0;\n}\n"
                       "id_t front() {\n  return list[0];\n}\n"
                       "id_t tail() {\n  return list[len - 1];\n}\n";
    gate.locations = {{"free", ""}, {"occ", ""}, {"stopping", "", false, true}};
    gate.init = "free";
    gate.edges = {
        {"free", "occ", "", "len > 0", "go[front()]!", ""},
        {"free", "occ", "e : id_t", "len == 0", "appr[e]?", "enqueue(e)"},
        {"occ", "free", "e : id_t", "e == front()", "leave[e]?", "dequeue()"},
        {"occ", "stopping", "e : id_t", "", "appr[e]?", "enqueue(e)"},
        {"stopping", "occ", "", "", "stop[tail()]!", ""},
    };
    m.templates = {train, gate};
    for (int i = 1; i <= n; ++i) {
        std::string name = "T" + std::to_string(i);
        m.systemDeclarations += name + " = Train(" + std::to_string(i - 1) + ");\n";
        m.processes.push_back({name, "Train"});
    }
    m.processes.push_back({"Gate", "Gate"});
    return {m, twoIn(detail::nameList("T", n), {"cross"}), all({at("T1", "approaching")}),
            all({at("T1", "cross")})};
}

// The families by name, with the constant of Fischer's protocol at 10.
inline std::vector<std::string> familyNames()
{
    return {"fischer", "fischer-unsafe", "csmacd", "fddi", "train-gate"};
}

inline Instance family(const std::string& name, int n)
{
    if (name == "fischer") return fischer(n, 10, true);
    if (name == "fischer-unsafe") return fischer(n, 10, false);
    if (name == "csmacd") return csmacd(n);
    if (name == "fddi") return fddi(n);
    if (name == "train-gate") return trainGate(n);
    throw std::invalid_argument("unknown family " + name);
}

} // namespace families

#endif
