// Errors point at the fault.  Valid models are mutated one fault at a time
// (a misspelt or undeclared name, an assignment to a constant, a clock or a
// channel where an integer or a condition is needed, a wrong number of
// arguments, a missing semicolon or bracket, an out-of-range initialiser, a
// duplicate declaration, ...) and loaded as the front end loads them.  The
// engine must answer with an error (or the warning the fault gives); the
// first one must name the element that holds the fault, its span must lie
// inside that element's text and cover or touch the mutated token (for a
// missing token: start at or after the gap), and its message must be one of
// the engine's own.
//
// VESKAR_ERRPOS_SEED and VESKAR_ERRPOS_ROUNDS widen the run: every round
// draws fresh names, values and places for every mutation site.
// VESKAR_ERRPOS_COUNTS prints how many mutants of each kind ran.

#include "engine_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Models

enum class Role { Declaration, Parameter, Name, Invariant, Select, Guard, Sync, Update, System };

struct Label {
    Role role;
    std::string text;
};

struct Location {
    Location(const std::string& id, const std::vector<Label>& labels, const char* flag)
        : id(id), labels(labels), flag(flag), name(id)
    {
    }

    std::string id;
    std::vector<Label> labels;
    const char* flag;  // "urgent", "committed" or nullptr
    std::string name;
};

struct Edge {
    std::string source;
    std::string target;
    std::vector<Label> labels;
};

struct Template {
    std::string name;
    std::string parameter;
    std::string declaration;
    std::vector<Location> locations;
    std::vector<Edge> edges;
};

struct Model {
    std::string name;
    bool old = false;  // written in the old syntax
    std::string declaration;
    std::vector<Template> templates;
    std::string system;
    // Global names by what they are, for the mutations that need a name of
    // a kind.
    std::vector<std::string> constants;  // const int
    std::vector<std::string> integers;   // assignable int
    std::vector<std::string> clocks;
    std::vector<std::string> localClocks;  // of templates, and clock parameters
    std::vector<std::string> channels;   // plain, not arrays
    std::vector<std::string> urgent;     // urgent channels
    std::vector<std::string> broadcast;  // broadcast channels
    std::vector<std::string> arrays;
    std::map<std::string, int> functions;  // with their arity
};

// One text of a model, where the engine shows it.
struct Slot {
    std::string path;
    Role role;
    std::string* text;
    int group;  // the labels of one edge share it; -1 elsewhere
};

const char* kindOf(Role role)
{
    switch (role) {
    case Role::Invariant: return "invariant";
    case Role::Select: return "select";
    case Role::Guard: return "guard";
    case Role::Sync: return "synchronisation";
    case Role::Update: return "assignment";
    default: return "";
    }
}

// The document and its texts in document order, with the paths the engine
// gives them.
std::string render(const Model& m)
{
    std::string x = "<nta><declaration>" + xmlEscaped(m.declaration) + "</declaration>";
    for (const Template& t : m.templates) {
        x += "<template><name>" + t.name + "</name>";
        if (!t.parameter.empty()) {
            x += "<parameter>" + xmlEscaped(t.parameter) + "</parameter>";
        }
        if (!t.declaration.empty()) {
            x += "<declaration>" + xmlEscaped(t.declaration) + "</declaration>";
        }
        for (const Location& l : t.locations) {
            x += "<location id=\"" + t.name + "_" + l.id + "\"><name>" + xmlEscaped(l.name) + "</name>";
            for (const Label& label : l.labels) {
                x += std::string("<label kind=\"") + kindOf(label.role) + "\">" + xmlEscaped(label.text) + "</label>";
            }
            if (l.flag != nullptr) {
                x += std::string("<") + l.flag + "/>";
            }
            x += "</location>";
        }
        x += "<init ref=\"" + t.name + "_" + t.locations.front().id + "\"/>";
        for (const Edge& e : t.edges) {
            x += "<transition><source ref=\"" + t.name + "_" + e.source + "\"/><target ref=\"" + t.name + "_" +
                 e.target + "\"/>";
            for (const Label& label : e.labels) {
                x += std::string("<label kind=\"") + kindOf(label.role) + "\">" + xmlEscaped(label.text) + "</label>";
            }
            x += "</transition>";
        }
        x += "</template>";
    }
    return x + "<system>" + xmlEscaped(m.system) + "</system></nta>";
}

std::vector<Slot> slotsOf(Model& m)
{
    std::vector<Slot> slots;
    slots.push_back({"/nta/declaration", Role::Declaration, &m.declaration, -1});
    int group = 0;
    for (size_t i = 0; i < m.templates.size(); ++i) {
        Template& t = m.templates[i];
        const std::string base = "/nta/template[" + std::to_string(i + 1) + "]";
        if (!t.parameter.empty()) {
            slots.push_back({base + "/parameter", Role::Parameter, &t.parameter, -1});
        }
        if (!t.declaration.empty()) {
            slots.push_back({base + "/declaration", Role::Declaration, &t.declaration, -1});
        }
        for (size_t j = 0; j < t.locations.size(); ++j) {
            slots.push_back({base + "/location[" + std::to_string(j + 1) + "]/name", Role::Name, &t.locations[j].name, -1});
            for (size_t k = 0; k < t.locations[j].labels.size(); ++k) {
                slots.push_back({base + "/location[" + std::to_string(j + 1) + "]/label[" + std::to_string(k + 1) + "]",
                                 t.locations[j].labels[k].role, &t.locations[j].labels[k].text, -1});
            }
        }
        for (size_t j = 0; j < t.edges.size(); ++j, ++group) {
            for (size_t k = 0; k < t.edges[j].labels.size(); ++k) {
                slots.push_back({base + "/transition[" + std::to_string(j + 1) + "]/label[" + std::to_string(k + 1) + "]",
                                 t.edges[j].labels[k].role, &t.edges[j].labels[k].text, group});
            }
        }
    }
    slots.push_back({"/nta/system", Role::System, &m.system, -1});
    return slots;
}

Label I(const std::string& text) { return {Role::Invariant, text}; }
Label S(const std::string& text) { return {Role::Select, text}; }
Label G(const std::string& text) { return {Role::Guard, text}; }
Label C(const std::string& text) { return {Role::Sync, text}; }
Label U(const std::string& text) { return {Role::Update, text}; }

// Every name is declared once in a model, so that the first occurrence of a
// name in document order is its declaration and every later one a use.
std::vector<Model> baseModels()
{
    std::vector<Model> models;
    {
        Model m;
        m.name = "workers";
        m.declaration =
            "const int N = 3;\n"
            "typedef int[0,N-1] id_t;\n"
            "int count = 2;\n"
            "bool flag = true;\n"
            "int vals[N] = {1, 2, 3};\n"
            "struct { int lo; int hi; } rec = {0, 5};\n"
            "clock x, y;\n"
            "chan go[N];\n"
            "urgent chan hurry;\n"
            "broadcast chan tick;\n"
            "int add(int a, int b) { return a + b; }\n"
            "void bump(int &r) { if (r < 10) { r = r + 1; } else { r = 0; } }\n"
            "int total() { int s = 0; for (k : id_t) { s = s + vals[k]; } return s; }\n";
        m.templates.push_back(
            {"Worker", "const id_t id, int &shared", "clock z;\nint[0,5] steps = 1;",
             {{"Idle", {I("z <= 4")}, nullptr}, {"Busy", {I("x <= 10 && z <= 6")}, nullptr}, {"Done", {}, "committed"}},
             {{"Idle", "Busy", {S("e : id_t"), G("z >= 1 && count < 10 && e != id"), C("go[e]!"),
                                U("z = 0, steps = add(steps, 1) % 5, bump(shared)")}},
              {"Busy", "Done", {G("x >= 2 && rec.lo <= steps && forall (i : id_t) vals[i] > 0"), C("tick!"),
                                U("count = total() % 10")}},
              {"Done", "Idle", {U("flag = !flag, rec.hi = vals[id],\ncount += flag ? 1 : 0")}}}});
        m.templates.push_back({"Listener", "const id_t me", "",
                               {{"Wait", {I("y <= 8")}, nullptr}, {"Heard", {}, "urgent"}},
                               {{"Wait", "Heard", {G("y > 1"), C("go[me]?")}},
                                {"Heard", "Wait", {G("count >= 0"), C("tick?"), U("y = 0")}},
                                {"Heard", "Wait", {G("flag"), C("hurry!")}}}});
        m.system = "W0 = Worker(0, count);\nW1 = Worker(1, count);\nsystem W0, W1, Listener;";
        m.constants = {"N"};
        m.integers = {"count"};
        m.clocks = {"x", "y"};
        m.localClocks = {"z"};
        m.channels = {"hurry", "tick"};
        m.urgent = {"hurry"};
        m.broadcast = {"tick"};
        m.arrays = {"vals", "go"};
        m.functions = {{"add", 2}, {"bump", 1}, {"total", 0}};
        models.push_back(m);
    }
    {
        Model m;
        m.name = "queue";
        m.declaration =
            "const int SIZE = 4;\n"
            "typedef int[0, SIZE - 1] slot_t;\n"
            "int[0,4] len = 0;\n"
            "int list[SIZE];\n"
            "bool seen[SIZE];\n"
            "meta int last = -1;\n"
            "clock now;\n"
            "chan put, take;\n"
            "urgent chan flush;\n"
            "void enqueue(int item) { list[len] = item; len++; }\n"
            "int dequeue() {\n"
            "  int head = list[0];\n"
            "  int pos = 0;\n"
            "  while (pos < len - 1) { list[pos] = list[pos + 1]; pos++; }\n"
            "  len--;\n"
            "  return head;\n"
            "}\n"
            "bool full() { return len == SIZE; }\n"
            "int occupied() {\n"
            "  int used = 0;\n"
            "  int j;\n"
            "  for (j = 0; j < SIZE; j++) { if (seen[j]) used++; else used += 0; }\n"
            "  return used;\n"
            "}\n"
            "int pick(int low, int high) { return low < high ? low : high; }\n";
        m.templates.push_back({"Producer", "const slot_t who", "clock wait;\nint[0,9] made = 1;",
                               {{"Make", {I("wait <= 3")}, nullptr}, {"Send", {}, nullptr}},
                               {{"Make", "Send", {G("wait >= 1 && !full()"), U("made = pick(made + 1, 9), wait = 0")}},
                                {"Send", "Make", {C("put!"), U("enqueue(who), seen[who] = true")}}}});
        m.templates.push_back({"Consumer", "", "int[-1,9] got = -1;",
                               {{"Ready", {I("now <= 20")}, nullptr}, {"Got", {}, "committed"}},
                               {{"Ready", "Got", {G("len > 0 && now >= 2 && sum (u : slot_t) list[u] >= occupied()"), C("put?"), U("now = 0")}},
                                {"Got", "Ready", {U("got = dequeue(), last = got")}},
                                {"Ready", "Ready", {S("q : int[0,3]"), G("seen[q] && exists (sl : slot_t) !seen[sl]"), C("take!"),
                                                    U("seen[q] = false")}}}});
        m.templates.push_back({"Drain", "", "",
                               {{"D0", {}, nullptr}},
                               {{"D0", "D0", {C("take?")}}, {"D0", "D0", {G("len == SIZE"), C("flush!")}}}});
        m.system = "system Producer, Consumer, Drain;";
        m.constants = {"SIZE"};
        m.integers = {"len", "last"};
        m.clocks = {"now"};
        m.localClocks = {"wait"};
        m.channels = {"put", "take", "flush"};
        m.urgent = {"flush"};
        m.arrays = {"list", "seen"};
        m.functions = {{"enqueue", 1}, {"dequeue", 0}, {"full", 0}, {"pick", 2}, {"occupied", 0}};
        models.push_back(m);
    }
    {
        Model m;
        m.name = "gates";
        m.declaration =
            "/* Gates open on a signal\n"
            "   and close on the alarm. */\n"
            "const int MAX = 5; // the widest opening\n"
            "int[-2,8] level = 3;\n"
            "int[0,MAX] doors[3] = {0, 1, 2};\n"
            "clock t;\n"
            "chan open, shut;\n"
            "broadcast chan alarm;\n"
            "chan priority open < shut;\n"
            "struct { int[0,9] code; bool armed; } panel = {4, false};\n"
            "int clamp(int v, const int lo, const int hi) {\n"
            "  if (v < lo) return lo; /* below */\n"
            "  if (v > hi) return hi;\n"
            "  return v;\n"
            "}\n";
        m.templates.push_back({"Gate", "clock &c, chan &o, int[0,MAX] &d, const int lim", "int[0,3] tries = 0;",
                               {{"Closed", {I("c <= lim")}, nullptr}, {"Opening", {}, "urgent"}, {"Opened", {}, nullptr}},
                               {{"Closed", "Opening", {G("c >= 1 && d < MAX && tries < 3"), C("o?"),
                                                       U("d = clamp(d + 1, 0, MAX), tries++")}},
                                {"Opening", "Opened", {U("c = 0")}},
                                {"Opened", "Closed", {G("tries >= 0 /* any */"), C("alarm?"),
                                                      U("panel.armed = !panel.armed // flip\n")}}}});
        m.templates.push_back({"Ctrl", "", "clock w;",
                               {{"Idle", {I("w <= 2")}, nullptr}, {"Busy", {}, nullptr}},
                               {{"Idle", "Busy", {S("k : int[0,2]"), G("w >= 1 /* settled\n */ && doors[k] < MAX"), C("open!"),
                                                  U("w = 0, level = clamp(level + k, -2, 8)")}},
                                {"Busy", "Idle", {C("alarm!"), U("panel.code = (panel.code + 1) % 10")}},
                                {"Busy", "Idle", {G("level > 6"), C("shut!")}}}});
        m.templates.push_back({"Sink", "", "", {{"S0", {}, nullptr}}, {{"S0", "S0", {C("shut?")}}}});
        m.system = "G1 = Gate(t, open, doors[0], 4);\nG2 = Gate(t, open, doors[1], 6);\nsystem G1, G2, Ctrl, Sink;";
        m.constants = {"MAX"};
        m.integers = {"level"};
        m.clocks = {"t"};
        m.localClocks = {"c", "w"};
        m.channels = {"open", "shut", "alarm"};
        m.broadcast = {"alarm"};
        m.arrays = {"doors"};
        m.functions = {{"clamp", 3}};
        models.push_back(m);
    }
    {
        Model m;
        m.name = "grid";
        m.declaration =
            "const int W = 3;\n"
            "const int H = 2;\n"
            "int grid[H][W] = {{1, 2, 3}, {4, 5, 6}};\n"
            "int[0,100] total = 0;\n"
            "bool done = false;\n"
            "clock c1, c2;\n"
            "chan step;\n"
            "int rowSum(int r) {\n"
            "  int acc = 0;\n"
            "  for (i : int[0,W-1]) { acc += grid[r][i]; }\n"
            "  return acc;\n"
            "}\n"
            "int all() {\n"
            "  int tot = 0;\n"
            "  int j = 0;\n"
            "  do { tot = tot + rowSum(j); j++; } while (j < H);\n"
            "  return tot;\n"
            "}\n"
            "bool small(int q) { return q < 50; }\n";
        m.templates.push_back(
            {"Counter", "const int[0,H-1] row", "",
             {{"Start", {I("c1 <= 5")}, nullptr}, {"Mid", {I("c1 <= 7 && c2 <= 9")}, nullptr}, {"End", {}, nullptr}},
             {{"Start", "Mid", {G("c1 >= 2 && small(total)"), U("total = rowSum(row) + total % 50, c2 = 0")}},
              {"Mid", "End", {G("c2 > 1 && !done"), C("step!"), U("done = total > all()")}},
              {"End", "Start", {S("n : int[0,W-1]"), G("grid[row][n] > 0"), U("grid[row][n]--, c1 = 0")}}}});
        m.templates.push_back({"Sink", "", "", {{"S0", {}, nullptr}}, {{"S0", "S0", {C("step?")}}}});
        m.system = "system Counter, Sink;";
        m.constants = {"W", "H"};
        m.integers = {"total"};
        m.clocks = {"c1", "c2"};
        m.channels = {"step"};
        m.arrays = {"grid"};
        m.functions = {{"rowSum", 1}, {"all", 0}, {"small", 1}};
        models.push_back(m);
    }
    {
        // Many labels, so that the paths of their errors are many too.
        Model m;
        m.name = "ring";
        m.declaration = "const int K = 12;\nint[0,K] pos = 0;\nclock r;\nchan hop[K];\n";
        Template ring{"Ring", "", "", {}, {}};
        Template hopper{"Hopper", "", "", {{"H0", {}, nullptr}}, {}};
        for (int i = 0; i < 12; ++i) {
            const std::string n = std::to_string(i);
            ring.locations.push_back({"R" + n, {I("r <= " + std::to_string(i + 2))}, nullptr});
            ring.edges.push_back({"R" + n, "R" + std::to_string((i + 1) % 12),
                                  {G("r >= 1 && pos == " + n), C("hop[" + n + "]!"), U("r = 0, pos = (pos + 1) % K")}});
            hopper.edges.push_back({"H0", "H0", {C("hop[" + n + "]?")}});
        }
        m.templates = {ring, hopper};
        m.system = "system Ring, Hopper;";
        m.constants = {"K"};
        m.integers = {"pos"};
        m.clocks = {"r"};
        m.channels = {};
        m.arrays = {"hop"};
        models.push_back(m);
    }
    {
        // The old syntax: constants without "=", parameters by reference
        // in typed groups, invariants and guards as lists, ":=".
        Model m;
        m.name = "old";
        m.old = true;
        m.declaration = "const N 3, M 2;\nint[0,5] v;\nint a[N];\nclock x, y;\nchan c;\nurgent chan u;\n";
        m.templates.push_back({"P", "int[0,5] r; const k", "clock z;\nint[0,3] w := 1;",
                               {{"A", {I("x < 5, z <= 4")}, nullptr}, {"B", {}, nullptr}},
                               {{"A", "B", {G("x > 1, v < 3, a[k] >= 0"), C("c!"), U("x := 0, r := r + 1, w := k")}},
                                {"B", "A", {G("y >= M"), C("c?"), U("y := 0")}}}});
        m.system = "P1 := P(v, 1);\nP2 := P(v, 2);\nsystem P1, P2;";
        m.constants = {"N", "M"};
        m.integers = {"v"};
        m.clocks = {"x", "y"};
        m.localClocks = {"z"};
        m.channels = {"c", "u"};
        m.urgent = {"u"};
        m.arrays = {"a"};
        models.push_back(m);
    }
    return models;
}

// ---------------------------------------------------------------------------
// Tokens

struct Token {
    size_t start;
    size_t end;
    std::string text;
    bool name;    // an identifier or keyword
    bool number;
};

const std::set<std::string> KEYWORDS = {
    "const", "int", "bool", "clock", "chan", "urgent", "broadcast", "committed", "meta", "void",
    "return", "if", "else", "for", "while", "do", "struct", "typedef", "true", "false", "system",
    "process", "state", "commit", "init", "trans", "select", "guard", "sync", "assign", "priority",
    "default", "scalar", "forall", "exists", "sum", "and", "or", "not", "imply"};

std::vector<Token> lex(const std::string& s)
{
    static const char* const multi[] = {"==", "!=", "<=", ">=", "&&", "||", "++", "--", "+=", "-=",
                                        "*=", "/=", "%=", "->", "<<", ">>", ":="};
    std::vector<Token> out;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (s.compare(i, 2, "//") == 0) {
            i = std::min(s.find('\n', i), s.size());
            continue;
        }
        if (s.compare(i, 2, "/*") == 0) {
            i = std::min(s.find("*/", i + 2) + 2, s.size());
            continue;
        }
        size_t j = i + 1;
        bool name = false;
        bool number = false;
        if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (j < s.size() && (isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
            name = true;
        } else if (isdigit(static_cast<unsigned char>(c))) {
            while (j < s.size() && isdigit(static_cast<unsigned char>(s[j]))) ++j;
            number = true;
        } else {
            for (const char* m : multi) {
                if (s.compare(i, 2, m) == 0) {
                    j = i + 2;
                    break;
                }
            }
        }
        out.push_back({i, j, s.substr(i, j - i), name, number});
        i = j;
    }
    return out;
}

bool isIdentifier(const Token& t) { return t.name && KEYWORDS.count(t.text) == 0; }

// ---------------------------------------------------------------------------
// Mutations

struct Mutant {
    std::string kind;
    std::vector<std::pair<size_t, std::string>> changes;  // slot, its new text
    size_t slot;     // where the first record must point
    size_t lo, hi;   // the mutated range in that slot's new text
    bool touch;      // the span must meet [lo, hi]; else it must start in [lo, hi]
    std::string message;  // what the message must begin with (or contain, for warnings)
    bool warning;    // the model stays valid and must give this warning
    std::string element;  // set when the record names this element itself,
                          // at its first character, instead of a text
    bool loose = false;   // any answer will do, as long as every record
                          // points into the document
};

// A model with its texts, their tokens, and which names are uses.
struct Subject {
    Model model;
    std::vector<Slot> slots;
    std::vector<std::vector<Token>> tokens;
    std::vector<std::vector<bool>> use;  // an identifier met before in document order
    std::vector<std::vector<int>> depth; // brackets open before the token
    std::set<std::string> names;

    explicit Subject(const Model& m) : model(m)
    {
        slots = slotsOf(model);
        std::set<std::string> seen;
        for (const Template& t : model.templates) {
            seen.insert(t.name);
            names.insert(t.name);
        }
        for (const Slot& slot : slots) {
            tokens.push_back(lex(*slot.text));
            const std::vector<Token>& ts = tokens.back();
            use.emplace_back(ts.size(), false);
            depth.emplace_back(ts.size(), 0);
            int open = 0;
            for (size_t i = 0; i < ts.size(); ++i) {
                depth.back()[i] = open;
                if (ts[i].text == "(" || ts[i].text == "[" || ts[i].text == "{") ++open;
                if (ts[i].text == ")" || ts[i].text == "]" || ts[i].text == "}") --open;
                if (!isIdentifier(ts[i]) || (i > 0 && ts[i - 1].text == ".")) continue;
                names.insert(ts[i].text);
                use.back()[i] = !seen.insert(ts[i].text).second;
            }
        }
    }

    const std::string& text(size_t slot) const { return *slots[slot].text; }
};

std::string replaced(const std::string& s, size_t start, size_t end, const std::string& by)
{
    return s.substr(0, start) + by + s.substr(end);
}

template <typename T>
const T& pick(std::mt19937& rng, const std::vector<T>& from)
{
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
}

// A name no model declares.
std::string freshName(std::mt19937& rng, const std::set<std::string>& names, const std::string& from)
{
    for (;;) {
        std::string n = from;
        const size_t at = std::uniform_int_distribution<size_t>(1, n.size())(rng);
        n.insert(at, 1, char('a' + std::uniform_int_distribution<int>(0, 25)(rng)));
        if (names.count(n) == 0 && KEYWORDS.count(n) == 0) return n;
    }
}

Mutant substitution(const std::string& kind, const Subject& s, size_t slot, const Token& t, const std::string& by,
                    const std::string& message = "")
{
    return {kind, {{slot, replaced(s.text(slot), t.start, t.end, by)}}, slot, t.start, t.start + by.size(), true,
            message, false, ""};
}

Mutant insertion(const std::string& kind, const Subject& s, size_t slot, size_t at, const std::string& before,
                 const std::string& token, const std::string& after, const std::string& message = "")
{
    const size_t lo = at + before.size();
    return {kind, {{slot, s.text(slot).substr(0, at) + before + token + after + s.text(slot).substr(at)}}, slot,
            lo, lo + token.size(), true, message, false, ""};
}

// Per token: whether it stands in a block of code, outside brackets.
std::vector<bool> inCode(const std::vector<Token>& ts)
{
    std::vector<bool> code(ts.size(), false);
    std::vector<bool> braces;  // per open brace: a block of code
    int parens = 0;
    for (size_t i = 0; i < ts.size(); ++i) {
        const std::string& x = ts[i].text;
        if (x == "(" || x == "[") ++parens;
        if (x == ")" || x == "]") --parens;
        if (x == "{") {
            braces.push_back(i > 0 && (ts[i - 1].text == ")" || ts[i - 1].text == "else" || ts[i - 1].text == "do"));
        }
        if (x == "}" && !braces.empty()) braces.pop_back();
        code[i] = parens == 0 && !braces.empty() && braces.back();
    }
    return code;
}

// Where a statement of a function body starts: a token after "{" or ";"
// of a block of code (one opened after ")", "else" or "do"), outside
// brackets, that is not a local declaration (those come first) or the end
// of the block (a function ends with its return).
std::vector<size_t> statementStarts(const std::vector<Token>& ts)
{
    static const std::set<std::string> notStatements = {"int", "bool", "const", "clock", "chan", "meta", "}", "else"};
    const std::vector<bool> code = inCode(ts);
    std::vector<size_t> at;
    for (size_t i = 0; i + 1 < ts.size(); ++i) {
        if ((ts[i].text == "{" || ts[i].text == ";") && code[i] && notStatements.count(ts[i + 1].text) == 0) {
            at.push_back(ts[i + 1].start);
        }
    }
    return at;
}

// Whether the statement before token `at` is an if (with or without an
// else, with or without braces).
bool afterIf(const std::vector<Token>& ts, size_t at)
{
    if (at == 0) return false;
    size_t k = at - 1;  // the last token of that statement
    if (ts[k].text == "}") {
        for (int depth = 0;; --k) {
            if (ts[k].text == "}") ++depth;
            if (ts[k].text == "{" && --depth == 0) break;
        }
    }
    // Back to its first token.
    for (int depth = 0; k > 0; --k) {
        const std::string& x = ts[k - 1].text;
        if (depth == 0 && (x == ";" || x == "{" || x == "}")) break;
        if (x == ")" || x == "]") ++depth;
        if (x == "(" || x == "[") --depth;
    }
    return ts[k].text == "if" || ts[k].text == "else";
}

// The places between the updates of an update label.
std::vector<std::pair<size_t, int>> updateGaps(const std::vector<Token>& ts, const std::vector<int>& depth,
                                               size_t length)
{
    std::vector<std::pair<size_t, int>> at = {{0, -1}, {length, 1}};  // -1: before, 1: after, 0: between
    for (size_t i = 0; i < ts.size(); ++i) {
        if (ts[i].text == "," && depth[i] == 0) at.push_back({ts[i].end, 0});
    }
    return at;
}

// Names of locations, which the reader checks itself.
void nameMutants(const Subject& s, size_t slot, std::mt19937& rng, std::vector<Mutant>& out)
{
    const std::string& text = s.text(slot);
        // The reader checks names itself and shows the whole name.
        out.push_back({"invalid name", {{slot, "1" + text}}, slot, 0, text.size() + 1, true,
                       "Invalid identifier", false, ""});
        out.push_back({"keyword as a location name", {{slot, pick(rng, std::vector<std::string>{"int", "clock", "chan"})}},
                       slot, 0, 3, true, "$Keywords_are_not_allowed_here", false, ""});
        // (A blank name is no text node for the reader, so it is taken
        // as absent, without a message.)
        // A name an earlier location of the template has: reported
        // when the location is made, at the location element.
        const std::string path = s.slots[slot].path;
        const std::string location = path.substr(0, path.rfind('/'));
        const std::string templ = location.substr(0, location.rfind('/'));
        std::vector<std::string> earlier;
        for (size_t other = 0; other < slot; ++other) {
            if (s.slots[other].role == Role::Name && s.slots[other].path.compare(0, templ.size() + 1, templ + "/") == 0) {
                earlier.push_back(s.text(other));
            }
        }
        if (!earlier.empty()) {
            out.push_back({"duplicate location name", {{slot, pick(rng, earlier)}}, slot, 0, 0, true,
                           "$Duplicate_definition_of", false, location});
        }
}

// Faults at one token of a text, or right before it.
void tokenMutants(const Subject& s, size_t slot, std::mt19937& rng, std::vector<Mutant>& out)
{
    const Model& m = s.model;
    const std::string& text = s.text(slot);
    const std::vector<Token>& ts = s.tokens[slot];
    const Role role = s.slots[slot].role;
    const bool condition = role == Role::Guard || role == Role::Invariant;
    for (size_t i = 0; i < ts.size(); ++i) {
        const Token& t = ts[i];
        const std::string next = i + 1 < ts.size() ? ts[i + 1].text : "";
        const std::string prev = i > 0 ? ts[i - 1].text : "";
        if (s.use[slot][i]) {
            out.push_back(substitution("misspelt name", s, slot, t, freshName(rng, s.names, t.text)));
            const bool target = next == "=" || next == ":=" || next == "+=" || next == "-=" || next == "++" || next == "--" ||
                                prev == "++" || prev == "--";
            if (target && (role == Role::Update || role == Role::Declaration)) {
                out.push_back(substitution("assignment to a constant", s, slot, t, pick(rng, m.constants)));
            }
            if (condition && std::find(m.integers.begin(), m.integers.end(), t.text) != m.integers.end()) {
                out.push_back(substitution("side effect in a condition", s, slot, t, t.text + "++"));
            }
            if (next == "(" && (m.functions.count(t.text) || role == Role::System)) {
                // The call's closing parenthesis and its last argument.
                size_t close = i + 1;
                size_t lastComma = i + 1;
                for (int open = 0; close < ts.size(); ++close) {
                    if (ts[close].text == "(" || ts[close].text == "[") ++open;
                    if (ts[close].text == ")" || ts[close].text == "]") --open;
                    if (open == 1 && ts[close].text == ",") lastComma = close;
                    if (open == 0) break;
                }
                const bool empty = close == i + 2;
                std::string more = replaced(text, ts[close].start, ts[close].start, empty ? "1" : ", 1");
                out.push_back({"too many arguments", {{slot, more}}, slot, t.start,
                               ts[close].end + (empty ? 1 : 3), true, "", false, ""});
                if (!empty) {
                    const size_t from = lastComma == i + 1 ? ts[i + 1].end : ts[lastComma].start;
                    std::string fewer = replaced(text, from, ts[close].start, "");
                    out.push_back({"too few arguments", {{slot, fewer}}, slot, t.start,
                                   ts[close].end - (ts[close].start - from), true, "", false, ""});
                }
                if (role != Role::System) {
                    out.push_back(substitution("call of a variable", s, slot, t, pick(rng, m.integers)));
                }
                if (!empty) {
                    // One argument replaced by a clock, or a clock by a
                    // channel.
                    std::vector<size_t> bounds = {i + 1};
                    for (size_t k = i + 2, open = 1; k < close; ++k) {
                        if (ts[k].text == "(" || ts[k].text == "[") ++open;
                        if (ts[k].text == ")" || ts[k].text == "]") --open;
                        if (open == 1 && ts[k].text == ",") bounds.push_back(k);
                    }
                    bounds.push_back(close);
                    const size_t a = std::uniform_int_distribution<size_t>(0, bounds.size() - 2)(rng);
                    const size_t from = ts[bounds[a] + 1].start;
                    const size_t to = ts[bounds[a + 1] - 1].end;
                    const std::string argument = text.substr(from, to - from);
                    const bool clock = std::find(m.clocks.begin(), m.clocks.end(), argument) != m.clocks.end() ||
                                       std::find(m.localClocks.begin(), m.localClocks.end(), argument) !=
                                           m.localClocks.end();
                    const std::string by = clock ? (m.channels.empty() ? "" : pick(rng, m.channels)) : pick(rng, m.clocks);
                    if (!by.empty()) {
                        out.push_back({"argument of another kind", {{slot, replaced(text, from, to, by)}}, slot, from,
                                       from + by.size(), true, "", false, ""});
                    }
                }
            }
            if (next == "[" && std::find(m.arrays.begin(), m.arrays.end(), t.text) != m.arrays.end()) {
                out.push_back(substitution("index of a variable", s, slot, t, pick(rng, m.integers)));
            }
            if (role == Role::Sync && (next == "!" || next == "?" || next == "[") && prev.empty()) {
                out.push_back(substitution("integer as a channel", s, slot, t, pick(rng, m.integers)));
            }
        } else if (isIdentifier(t) && prev != ".") {
            // (The words of statements are no keywords in the old
            // syntax, which has no statements.)
            const std::vector<std::string> keywords =
                m.old ? std::vector<std::string>{"state", "trans", "init", "commit"}
                      : std::vector<std::string>{"while", "for", "return", "if", "do"};
            out.push_back(substitution("keyword as a name", s, slot, t, pick(rng, keywords)));
            // A declaration renamed shows only where the old name is
            // used next: that use is the error.
            for (size_t other = slot, k = i + 1; other < s.slots.size(); ++other, k = 0) {
                const std::vector<Token>& os = s.tokens[other];
                for (; k < os.size() && !(os[k].text == t.text && (k == 0 || os[k - 1].text != ".")); ++k) {
                }
                if (k < os.size()) {
                    Mutant mu = substitution("declaration renamed", s, slot, t, freshName(rng, s.names, t.text));
                    const size_t shift = other == slot ? mu.changes[0].second.size() - text.size() : 0;
                    mu.slot = other;
                    mu.lo = os[k].start + shift;
                    mu.hi = os[k].end + shift;
                    out.push_back(mu);
                    break;
                }
            }
        }
        if (isIdentifier(t) && prev == ".") {
            out.push_back(substitution("unknown field", s, slot, t, freshName(rng, s.names, t.text)));
        }
        if (t.number) {
            out.push_back(substitution("undeclared name for a number", s, slot, t,
                                       freshName(rng, s.names, "undeclared")));
            const std::string large = std::to_string(2147483648ULL + std::uniform_int_distribution<uint64_t>(
                                                                           0, 99999999999ULL)(rng));
            out.push_back(substitution("number too large", s, slot, t, large, "$Number_is_too_large"));
        }
        if (t.text == ";") {
            // The parser sees the gap at the token after it; at the end
            // of the text, where there is none, it shows the last token
            // it read, a blank after the gap.
            std::string shorter = replaced(text, t.start, t.end, " ");
            const bool last = i + 1 == ts.size();
            const size_t at = last ? t.start : ts[i + 1].start;
            out.push_back({"missing semicolon", {{slot, shorter}}, slot, at, last ? shorter.size() : at, false,
                           "$syntax_error", false, ""});
        }
        if (t.text == "(" || t.text == ")" || t.text == "[" || t.text == "]" || t.text == "{" || t.text == "}") {
            // Found where the text stops fitting, which is at the gap or
            // later (a block closed early may end a function early).
            std::string shorter = replaced(text, t.start, t.end, " ");
            out.push_back({"missing bracket", {{slot, shorter}}, slot, t.start, shorter.size(), false, "", false, ""});
        }
        // A character no token has, and a comment never closed (shown
        // at its last character), before the token.
        out.push_back(insertion("unknown character", s, slot, t.start, "",
                                pick(rng, std::vector<std::string>{"@", "`", "\\"}), " ", "$Unknown_symbol"));
        if (text.rfind("*/") == std::string::npos || t.start > text.rfind("*/")) {
            Mutant mu = insertion("comment not closed", s, slot, t.start, "", "/*", " ", "$Comment_not_closed");
            mu.touch = false;
            mu.hi = mu.changes[0].second.size();
            out.push_back(mu);
        }
        if (s.depth[slot][i] == 0 && i > 0) {
            // A closing bracket nothing opened, before the token.  The
            // parser may first finish what stands before it (a
            // constant's name, reduced without its initialiser, is
            // reported as such), so the token before counts too.
            Mutant mu = insertion("stray bracket", s, slot, t.start, "", "]", " ");
            mu.lo = ts[i - 1].end;
            out.push_back(mu);
        }
        // int[L,U] NAME = K with K outside [L, U].
        if (role == Role::Declaration && t.text == "int" && i + 8 < ts.size() && ts[i + 1].text == "[" &&
            ts[i + 2].number && ts[i + 3].text == "," && ts[i + 4].number && ts[i + 5].text == "]" &&
            isIdentifier(ts[i + 6]) && ts[i + 7].text == "=" && ts[i + 8].number) {
            const long upper = std::stol(ts[i + 4].text);
            const std::string value = std::to_string(upper + 1 + std::uniform_int_distribution<int>(0, 50)(rng));
            // The compiler records the declaration's type, whose bounds
            // the value breaks, not the value.
            Mutant mu = substitution("initialiser out of range", s, slot, ts[i + 8], value,
                                     "$Initial_value_out_of_range");
            mu.lo = t.start;
            mu.hi = ts[i + 5].end;
            out.push_back(mu);
        }
    }
}

// Faults of whole declarations, statements and labels.
void textMutants(const Subject& s, size_t slot, std::mt19937& rng, std::vector<Mutant>& out)
{
    const Model& m = s.model;
    const std::string& text = s.text(slot);
    const std::vector<Token>& ts = s.tokens[slot];
    const Role role = s.slots[slot].role;
    const bool condition = role == Role::Guard || role == Role::Invariant;
    // Declarations at the top of a declaration text, declared again
    // at a later statement boundary: the error is at the repetition.
    if (role == Role::Declaration) {
        std::vector<size_t> ends;
        std::vector<size_t> endTokens;
        std::vector<bool> code;
        for (size_t i = 0; i < ts.size(); ++i) {
            if (ts[i].text == "{") {
                code.push_back(i > 0 && ts[i - 1].text == ")");
            }
            if (ts[i].text == "}" && !code.empty()) {
                const bool body = code.back();
                code.pop_back();
                if (body && code.empty()) {
                    ends.push_back(ts[i].end);
                    endTokens.push_back(i);
                }
            }
            if (ts[i].text == ";" && s.depth[slot][i] == 0) {
                ends.push_back(ts[i].end);
                endTokens.push_back(i);
            }
        }
        for (size_t i = 0; i < ts.size(); ++i) {
            if (!isIdentifier(ts[i]) || s.use[slot][i] || s.depth[slot][i] != 0 ||
                (i > 0 && ts[i - 1].text == ".")) {
                continue;
            }
            std::vector<size_t> later;
            for (size_t k = 0; k < ends.size(); ++k) {
                if (endTokens[k] > i) later.push_back(ends[k]);
            }
            if (!later.empty()) {
                out.push_back(insertion("duplicate declaration", s, slot, pick(rng, later), "\nint ", ts[i].text,
                                        ";", "$Duplicate_definition_of"));
            }
        }
        // Locals of a function declared again right after their own
        // declaration (still among the declarations of the block).
        const std::vector<bool> codeTokens = inCode(ts);
        for (size_t i = 1; i + 1 < ts.size(); ++i) {
            if (!isIdentifier(ts[i]) || s.use[slot][i] || !codeTokens[i] ||
                (ts[i - 1].text != "int" && ts[i - 1].text != "bool")) {
                continue;
            }
            size_t end = i;
            while (end < ts.size() && ts[end].text != ";") ++end;
            if (end < ts.size() && s.depth[slot][end] == s.depth[slot][i]) {
                out.push_back(insertion("duplicate local", s, slot, ts[end].end, " int ", ts[i].text, ";",
                                        "$Duplicate_definition_of"));
            }
        }
        // A template's parameter declared again among its variables.
        const std::string& path = s.slots[slot].path;
        if (path != "/nta/declaration") {
            const std::string templ = path.substr(0, path.rfind('/'));
            for (size_t other = 0; other < s.slots.size(); ++other) {
                if (s.slots[other].path != templ + "/parameter") continue;
                for (size_t i = 0; i < s.tokens[other].size(); ++i) {
                    const Token& p = s.tokens[other][i];
                    if (isIdentifier(p) && !s.use[other][i]) {
                        out.push_back(insertion("parameter declared again", s, slot, 0, "int ", p.text, ";\n",
                                                "$Duplicate_definition_of"));
                    }
                }
            }
        }
        for (size_t at : statementStarts(ts)) {
            if (m.integers.empty()) continue;
            const std::string target = pick(rng, m.integers);
            out.push_back(insertion("clock in an integer statement", s, slot, at, target + " = ",
                                    pick(rng, m.clocks), " + 1; "));
            if (!m.channels.empty()) {
                out.push_back(insertion("channel in an integer statement", s, slot, at, target + " = ",
                                        pick(rng, m.channels), "; "));
            }
        }
    }
    if (role == Role::System) {
        // An instance defined again right after its definition.
        for (size_t i = 0; i + 1 < ts.size(); ++i) {
            if (!isIdentifier(ts[i]) || s.use[slot][i] || ts[i + 1].text != "=") continue;
            size_t end = i;
            while (end < ts.size() && ts[end].text != ";") ++end;
            if (end == ts.size()) continue;
            const std::string copy = text.substr(ts[i].start + ts[i].text.size(), ts[end].end - ts[i].start -
                                                                                      ts[i].text.size());
            out.push_back(insertion("instance defined again", s, slot, ts[end].end, " ", ts[i].text, copy,
                                    "$Duplicate_definition_of"));
        }
    }
    if (role == Role::Select) {
        // A selected name selected again hides the first: the warning
        // is at the second.  (Parameters repeated are not looked for at
        // all, so they have no mutation here.)
        for (size_t i = 0; i < ts.size(); ++i) {
            if (isIdentifier(ts[i]) && !s.use[slot][i] && i + 1 < ts.size() && ts[i + 1].text == ":") {
                Mutant mu = insertion("select repeated", s, slot, text.size(), ", ", ts[i].text, " : int[0,1]",
                                      "$shadows_a_variable");
                mu.warning = true;
                out.push_back(mu);
            }
        }
    }
    if (role == Role::Update) {
        for (const std::pair<size_t, int>& gap : updateGaps(ts, s.depth[slot], text.size())) {
            const std::string target = pick(rng, m.integers);
            const std::string before = (gap.second > 0 ? ", " : gap.second == 0 ? " " : "") + target + " = ";
            const std::string after = gap.second < 0 ? ", " : gap.second == 0 ? "," : "";
            out.push_back(insertion("clock in an integer update", s, slot, gap.first, before, pick(rng, m.clocks),
                                    after));
            if (!m.channels.empty()) {
                out.push_back(insertion("channel in an integer update", s, slot, gap.first, before,
                                        pick(rng, m.channels), after));
            }
        }
    }
    if (condition) {
        const bool front = std::uniform_int_distribution<int>(0, 1)(rng) == 0;
        std::vector<std::string> names = {pick(rng, m.clocks)};
        if (!m.channels.empty()) names.push_back(pick(rng, m.channels));
        for (const std::string& what : names) {
            if (front) {
                out.push_back(insertion("not a condition", s, slot, 0, "", what, " && "));
            } else {
                out.push_back(insertion("not a condition", s, slot, text.size(), " && ", what, ""));
            }
        }
    }
    if (role == Role::Declaration) {
        // Initialiser lists one element short or one too long.
        for (size_t i = 1; i < ts.size(); ++i) {
            const std::string& prev = ts[i - 1].text;
            if (ts[i].text != "{" || (prev != "=" && prev != "," && prev != "{")) continue;
            size_t close = i;
            size_t lastComma = 0;
            for (int open = 0; close < ts.size(); ++close) {
                if (ts[close].text == "{") ++open;
                if (ts[close].text == "}") --open;
                if (open == 1 && ts[close].text == ",") lastComma = close;
                if (open == 0) break;
            }
            const std::string longer = replaced(text, ts[close].start, ts[close].start, ", 0");
            out.push_back({"initialiser one too long", {{slot, longer}}, slot, ts[i].start, ts[close].end + 3, true,
                           "", false, ""});
            if (lastComma != 0) {
                const size_t cut = ts[close].start - ts[lastComma].start;
                const std::string shorter = replaced(text, ts[lastComma].start, ts[close].start, "");
                out.push_back({"initialiser one short", {{slot, shorter}}, slot, ts[i].start, ts[close].end - cut,
                               true, "", false, ""});
            }
        }
    }
    if (role == Role::Declaration || role == Role::Parameter || role == Role::Select) {
        // A constant in a type (a range or an array size) replaced by
        // a variable.
        for (size_t i = 0; i < ts.size(); ++i) {
            if (!s.use[slot][i] || std::find(m.constants.begin(), m.constants.end(), ts[i].text) == m.constants.end()) {
                continue;
            }
            size_t open = i;
            for (int depth = 0; open-- > 0;) {
                if (ts[open].text == "]" || ts[open].text == ")") ++depth;
                if (ts[open].text == "[" || ts[open].text == "(") {
                    if (depth == 0) break;
                    --depth;
                }
            }
            if (open == size_t(-1) || open == 0 || ts[open].text != "[") continue;
            const Token& before = ts[open - 1];
            if (before.text == "int" || before.text == "]" || (isIdentifier(before) && !s.use[slot][open - 1])) {
                out.push_back(substitution("variable in a type", s, slot, ts[i], pick(rng, m.integers)));
            }
        }
    }
    if (role == Role::Declaration) {
        // The condition of an if or a loop replaced by an array: an
        // integer would do, an array does not.
        for (size_t i = 0; i + 1 < ts.size(); ++i) {
            if ((ts[i].text != "if" && ts[i].text != "while") || ts[i + 1].text != "(" || m.arrays.empty()) continue;
            size_t close = i + 1;
            for (int open = 0; close < ts.size(); ++close) {
                if (ts[close].text == "(") ++open;
                if (ts[close].text == ")" && --open == 0) break;
            }
            if (close == ts.size() || close == i + 2) continue;
            const std::string by = pick(rng, m.arrays);
            const size_t from = ts[i + 2].start;
            out.push_back({"array as a condition", {{slot, replaced(text, from, ts[close - 1].end, by)}}, slot, from,
                           from + by.size(), true, "", false, ""});
        }
    }
    if (role == Role::Declaration) {
        for (size_t i = 0; i + 1 < ts.size(); ++i) {
            if (ts[i].text != "return" || ts[i + 1].text == ";") continue;
            size_t end = i + 1;
            while (end < ts.size() && ts[end].text != ";") ++end;
            if (end == ts.size()) continue;
            // A return without its value.
            out.push_back({"return without a value", {{slot, replaced(text, ts[i].end, ts[end].start, "")}}, slot,
                           ts[i].start, ts[i].end, true, "$return_with_no_value", false, ""});
            // The last return of a function dropped: the function is
            // found without one where it ends, at its closing brace.
            // (Not after an if: an if whose branch returns counts as
            // returning, also without an else.)
            if (end + 1 < ts.size() && ts[end + 1].text == "}" && s.depth[slot][end + 1] == 1 &&
                !afterIf(ts, i)) {
                const size_t cut = ts[end].end - ts[i].start;
                out.push_back({"missing return", {{slot, replaced(text, ts[i].start, ts[end].end, "")}}, slot,
                               ts[end + 1].start - cut, ts[end + 1].end - cut, true, "$Return_statement_expected",
                               false, ""});
            }
        }
    }
    if (role == Role::Invariant) {
        // An invariant bounds clocks from above only.
        for (const Token& t : ts) {
            if (t.text == "<=" || t.text == "<") {
                out.push_back(substitution("lower bound in an invariant", s, slot, t, ">="));
            }
        }
    }
    if (role == Role::Update) {
        // An assignment written as a comparison does nothing: a warning.
        for (size_t i = 1; i < ts.size(); ++i) {
            if (ts[i].text != "=" || s.depth[slot][i] != 0) continue;
            const std::string& target = ts[i - 1].text;
            if (std::find(m.clocks.begin(), m.clocks.end(), target) != m.clocks.end() ||
                std::find(m.localClocks.begin(), m.localClocks.end(), target) != m.localClocks.end()) {
                continue;
            }
            bool call = false;
            for (size_t k = i + 1; k + 1 < ts.size() && !(ts[k].text == "," && s.depth[slot][k] == 0); ++k) {
                call = call || (isIdentifier(ts[k]) && ts[k + 1].text == "(");
            }
            if (call) continue;
            Mutant mu = substitution("comparison as an update", s, slot, ts[i], "==", "$Expression_does_not_have_any_effect");
            mu.warning = true;
            out.push_back(mu);
        }
    }
    if (role == Role::Guard) {
        // A clock guard on an edge that synchronises on an urgent
        // channel, or receives on a broadcast one: the conflict is
        // reported on the synchronisation.
        for (size_t other = 0; other < s.slots.size(); ++other) {
            if (s.slots[other].group != s.slots[slot].group || s.slots[other].role != Role::Sync) continue;
            const std::vector<Token>& sync = s.tokens[other];
            const bool urgent = std::find(m.urgent.begin(), m.urgent.end(), sync[0].text) != m.urgent.end();
            const bool receiver = std::find(m.broadcast.begin(), m.broadcast.end(), sync[0].text) !=
                                      m.broadcast.end() && sync.back().text == "?";
            if (urgent || receiver) {
                out.push_back({"clock guard on an urgent or receiving edge",
                               {{slot, pick(rng, m.clocks) + " > 1 && " + text}}, other, 0, s.text(other).size(),
                               true, "$Clock_guards_are_not_allowed_on_", false, ""});
            }
        }
    }
}

// Edits at random; and a selected name renamed so that it hides a global.
void randomEdits(const Subject& s, size_t slot, std::mt19937& rng, std::vector<Mutant>& out)
{
    const Model& m = s.model;
    const std::string& text = s.text(slot);
    const std::vector<Token>& ts = s.tokens[slot];
    const Role role = s.slots[slot].role;
    // Edits at random: a token dropped, doubled, swapped with the next
    // or replaced by another of the model's.  Whatever the engine
    // makes of them, its records must point into the document.
    for (int k = 0; k < 3 && !ts.empty(); ++k) {
        const size_t i = std::uniform_int_distribution<size_t>(0, ts.size() - 1)(rng);
        const Token& t = ts[i];
        std::string edited;
        switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0: edited = replaced(text, t.start, t.end, " "); break;
        case 1: edited = replaced(text, t.start, t.start, t.text + " "); break;
        case 2:
            if (i + 1 == ts.size()) continue;
            edited = text.substr(0, t.start) + ts[i + 1].text + text.substr(t.end, ts[i + 1].start - t.end) +
                     t.text + text.substr(ts[i + 1].end);
            break;
        default: {
            const size_t other = std::uniform_int_distribution<size_t>(0, s.slots.size() - 1)(rng);
            if (s.tokens[other].empty()) continue;
            edited = replaced(text, t.start, t.end, pick(rng, s.tokens[other]).text);
        }
        }
        Mutant mu{"random edit", {{slot, edited}}, slot, 0, 0, true, "", false, ""};
        mu.loose = true;
        out.push_back(mu);
    }
    if (role == Role::Select && !ts.empty() && isIdentifier(ts[0])) {
        // The selected name renamed to a global integer in all the
        // edge's labels: valid, but it hides the global.
        // A global the edge does not use already.
        std::vector<std::string> unused;
        for (const std::string& g : m.integers) {
            bool used = false;
            for (size_t other = 0; other < s.slots.size(); ++other) {
                if (s.slots[other].group != s.slots[slot].group) continue;
                for (const Token& o : s.tokens[other]) used = used || o.text == g;
            }
            if (!used) unused.push_back(g);
        }
        if (unused.empty()) return;
        const std::string global = pick(rng, unused);
        Mutant mu{"select hides a variable", {}, slot, ts[0].start, ts[0].start + global.size(), true,
                  "$shadows_a_variable", true, ""};
        for (size_t other = 0; other < s.slots.size(); ++other) {
            if (s.slots[other].group != s.slots[slot].group) continue;
            std::string renamed = s.text(other);
            const std::vector<Token>& os = s.tokens[other];
            for (size_t k = os.size(); k-- > 0;) {
                if (os[k].text == ts[0].text && (k == 0 || os[k - 1].text != ".")) {
                    renamed = replaced(renamed, os[k].start, os[k].end, global);
                }
            }
            mu.changes.push_back({other, renamed});
        }
        out.push_back(mu);
    }
}

std::vector<Mutant> mutants(const Subject& s, std::mt19937& rng)
{
    std::vector<Mutant> out;
    for (size_t slot = 0; slot < s.slots.size(); ++slot) {
        if (s.slots[slot].role == Role::Name) {
            nameMutants(s, slot, rng, out);
            continue;
        }
        tokenMutants(s, slot, rng, out);
        textMutants(s, slot, rng, out);
        randomEdits(s, slot, rng, out);
    }
    return out;
}

// ---------------------------------------------------------------------------
// The engine's answers

struct Record {
    std::string kind;
    std::string path;
    int l1 = 0, c1 = 0, l2 = 0, c2 = 0;
    std::string message;
};

struct Answer {
    bool refused = false;       // "error": the document could not be read
    bool accepted = false;      // "1"
    std::string refusal;
    std::vector<Record> records;
    std::string raw;
};

std::string unstuffed(std::string line)
{
    if (!line.empty() && line.back() == '.') line.pop_back();
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        out += line[i];
        if (line[i] == '.' && i + 1 < line.size() && line[i + 1] == '.') ++i;
    }
    return out;
}

Answer parseAnswer(const std::string& raw)
{
    Answer a;
    a.raw = raw;
    std::istringstream in(raw);
    std::string line;
    std::getline(in, line);
    if (line == "error") {
        a.refused = true;
        std::getline(in, a.refusal);
        return a;
    }
    while (std::getline(in, line) && (line == "error" || line == "warning")) {
        Record r;
        r.kind = line;
        std::getline(in, line);
        r.path = unstuffed(line);
        std::getline(in, line);
        std::istringstream(line) >> r.l1 >> r.c1 >> r.l2 >> r.c2;
        std::getline(in, line);
        r.message = unstuffed(line);
        a.records.push_back(r);
    }
    std::getline(in, line);
    a.accepted = line == "1";
    return a;
}

const char* const BANNER = "VESKAR version";

// Loads each document in one session; a document that ends the engine gets
// an empty answer and the rest run in a new session.
std::vector<std::string> loadAll(const std::vector<std::string>& documents,
                                 const std::vector<std::pair<std::string, std::string>>& env)
{
    std::vector<std::string> answers;
    while (answers.size() < documents.size()) {
        std::string input;
        const size_t first = answers.size();
        const size_t last = std::min(documents.size(), first + 400);
        for (size_t k = first; k < last; ++k) {
            input += "newXMLSystem2\n" + documents[k] + "\n.\nversion\n";
        }
        EngineRun run = runEngine(ENGINE_PATH, input, env);
        std::string out = run.output;
        const std::string greeting = "ok\n.\n";
        if (out.compare(0, greeting.size(), greeting) == 0) out.erase(0, greeting.size());
        size_t at = 0;
        while (answers.size() < last) {
            const size_t banner = out.find(BANNER, at);
            if (banner == std::string::npos) break;
            // The version answer's "ok" line ends the load answer.
            const size_t okLine = out.rfind("ok\n", banner);
            answers.push_back(out.substr(at, okLine - at));
            at = out.find('\n', banner) + 1;
        }
        if (answers.size() < last) {
            answers.push_back("");  // this document ended the session
        }
    }
    return answers;
}

// The same for documents in either syntax: those in the old one are loaded
// by an engine started with VESKAR_OLD_SYNTAX.
std::vector<std::string> loadAll(const std::vector<std::string>& documents, const std::vector<bool>& old)
{
    std::vector<std::string> answers(documents.size());
    for (bool syntax : {false, true}) {
        std::vector<size_t> these;
        std::vector<std::string> texts;
        for (size_t k = 0; k < documents.size(); ++k) {
            if (old[k] != syntax) continue;
            these.push_back(k);
            texts.push_back(documents[k]);
        }
        std::vector<std::pair<std::string, std::string>> env;
        if (syntax) env.push_back({"VESKAR_OLD_SYNTAX", "1"});
        const std::vector<std::string> got = texts.empty() ? std::vector<std::string>() : loadAll(texts, env);
        for (size_t k = 0; k < these.size(); ++k) answers[these[k]] = got[k];
    }
    return answers;
}

// ---------------------------------------------------------------------------
// Checks

bool ownMessage(const std::string& message)
{
    // Keys for the front end, with the details the engine puts beside them,
    // or the reader's own plain text.
    static const std::set<std::string> plain = {
        "Invalid identifier", "Identifier expected", "Division by zero", "Left shift count is negative",
        "Right shift count is negative", "Assignment is out of range", "Index out of range", "Assertion failure"};
    if (plain.count(message)) return true;
    size_t key = message.find('$');
    return key != std::string::npos && key + 1 < message.size() && isalpha(static_cast<unsigned char>(message[key + 1]));
}

// The offset in the text of a line and a column counted from 1, or npos.
size_t offsetOf(const std::string& text, int line, int column)
{
    size_t start = 0;
    for (int l = 1; l < line; ++l) {
        start = text.find('\n', start);
        if (start == std::string::npos) return std::string::npos;
        ++start;
    }
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (line < 1 || column < 1 || start + size_t(column) - 1 > end) return std::string::npos;
    return start + size_t(column) - 1;
}

// Empty when the answer shows the fault where the mutant put it.
// Empty when every record names an element of the document and a span
// inside its text (or the element itself, or no span at all).
std::string pointsIntoDocument(const Record& r, const std::vector<Slot>& slots)
{
    if (!ownMessage(r.message)) return "not a message of the engine's";
    for (const Slot& slot : slots) {
        if (slot.path != r.path) continue;
        const size_t start = offsetOf(*slot.text, r.l1, r.c1);
        const size_t end = offsetOf(*slot.text, r.l2, r.c2);
        return start == std::string::npos || end == std::string::npos || end < start ? "span outside the text" : "";
    }
    const bool first = r.l1 == 1 && r.c1 == 1 && r.l2 == 1 && r.c2 == 2;
    const bool none = r.l1 == 0 && r.c1 == 0 && r.l2 == 0 && r.c2 == 0;
    // Only the undefined initial state has no place in the document.
    if (r.path == "/nta") {
        return first || (none && r.message == "$The_initial_state_is_undefined") ? "" : "no place in the document";
    }
    if (r.path.compare(0, 14, "/nta/template[") == 0 && r.path.back() == ']') {
        return first ? "" : "span outside the element";
    }
    return "no such element";
}

std::string verdict(const Mutant& mu, const std::vector<Slot>& slots, const Answer& a)
{
    if (a.raw.empty()) return "the engine ended";
    if (a.refused) return "refused: " + a.refusal;
    for (const Record& record : a.records) {
        const std::string wrong = pointsIntoDocument(record, slots);
        if (!wrong.empty()) return wrong + " (" + record.path + ")";
    }
    if (mu.loose) return "";
    const std::string& path = slots[mu.slot].path;
    const std::string& text = *slots[mu.slot].text;
    const Record* r = nullptr;
    for (const Record& record : a.records) {
        if (record.kind == (mu.warning ? "warning" : "error")) {
            r = &record;
            break;
        }
    }
    if (mu.warning && !a.accepted) return "not accepted";
    if (!mu.warning && a.accepted) return "accepted";
    if (r == nullptr) return mu.warning ? "no warning" : "no error";
    if (!ownMessage(r->message)) return "not a message of the engine's";
    if (!mu.message.empty() && (mu.warning ? r->message.find(mu.message) == std::string::npos
                                           : r->message.compare(0, mu.message.size(), mu.message) != 0)) {
        return "message is not " + mu.message;
    }
    if (!mu.element.empty()) {
        return r->path == mu.element && r->l1 == 1 && r->c1 == 1 && r->l2 == 1 && r->c2 == 2 ? ""
                                                                                           : "not at the element";
    }
    if (r->path != path) return "at another element";
    const size_t start = offsetOf(text, r->l1, r->c1);
    const size_t end = offsetOf(text, r->l2, r->c2);
    if (start == std::string::npos || end == std::string::npos || end < start) return "span outside the text";
    if (mu.touch ? (start > mu.hi || end < mu.lo) : (start < mu.lo || start > mu.hi)) {
        return "span misses the fault";
    }
    return "";
}

struct Outcome {
    std::string reason;
    std::string model;
    Mutant mutant;
    std::string path;
    std::string text;
    Answer answer;
};

std::string describe(const Outcome& o)
{
    std::ostringstream out;
    out << o.mutant.kind << " in " << o.model << " at " << o.path << ": " << o.reason << "\n  text: " << o.text
        << "\n  fault at " << o.mutant.lo << ".." << o.mutant.hi << "\n  answer:\n" << o.answer.raw;
    return out.str();
}

// Mutates every model, loads the mutants and gives the first of the ones
// whose answer does not show the fault; counts the mutants by kind and the
// failures by kind and reason.
std::vector<Outcome> run(unsigned seed, int rounds, std::map<std::string, int>& counts,
                         std::map<std::string, int>& failures)
{
    std::mt19937 rng(seed);
    const std::vector<Model> bases = baseModels();
    // The mutated model of a mutant, and its texts.
    auto mutated = [&](size_t base, const Mutant& mu, Model& copy) {
        copy = bases[base];
        std::vector<Slot> slots = slotsOf(copy);
        for (const std::pair<size_t, std::string>& change : mu.changes) {
            *slots[change.first].text = change.second;
        }
        return slots;
    };
    std::vector<Outcome> failed;
    // One round at a time, so that a wide run keeps only its failures.
    for (int round = 0; round < rounds; ++round) {
        std::vector<Outcome> all;
        std::vector<size_t> baseOf;
        std::vector<std::string> documents;
        std::vector<bool> old;
        for (size_t b = 0; b < bases.size(); ++b) {
            Subject subject(bases[b]);
            for (const Mutant& mu : mutants(subject, rng)) {
                Model copy;
                std::vector<Slot> slots = mutated(b, mu, copy);
                documents.push_back(render(copy));
                old.push_back(copy.old);
                all.push_back({"", bases[b].name, mu, slots[mu.slot].path, *slots[mu.slot].text, Answer()});
                baseOf.push_back(b);
            }
        }
        const std::vector<std::string> answers = loadAll(documents, old);
        for (size_t k = 0; k < all.size(); ++k) {
            Outcome& o = all[k];
            o.answer = parseAnswer(answers[k]);
            if (answers[k].empty()) o.answer.raw.clear();
            Model copy;
            o.reason = verdict(o.mutant, mutated(baseOf[k], o.mutant, copy), o.answer);
            ++counts[o.mutant.kind];
            if (o.reason.empty()) continue;
            ++failures[o.mutant.kind + ": " + o.reason];
            if (failed.size() < 1000) failed.push_back(o);
        }
    }
    return failed;
}

unsigned environmentNumber(const char* name, unsigned fallback)
{
    const char* value = getenv(name);
    return value != nullptr && *value != '\0' ? unsigned(std::strtoul(value, nullptr, 10)) : fallback;
}

// Faults the engine shows away from the text that holds them, by the rules
// of where each check records its error: a value is shown at the type it
// breaks (also the type of a parameter, or of a record's field, declared
// elsewhere), a template's name at the template element, a clock guard
// that an urgent synchronisation forbids at the synchronisation, a named
// field's initialiser at its value.
TEST(ErrorPositions, FaultsShownWhereTheirCheckLooks)
{
    struct Case {
        const char* name;
        std::string declaration, parameter, local, guard, sync, system;
        std::string record;  // path, positions and message of the first error
    };
    const std::vector<Case> cases = {
        {"argument out of the parameter's range", "", "const int[0,2] p", "", "", "", "Q = P(7);\nsystem Q;",
         "/nta/template[1]/parameter\n1 1 1 15\n$Initial_value_out_of_range"},
        {"field initialiser out of its range", "typedef struct { int[0,2] f; } R;", "", "R w = {5};", "", "",
         "system P;", "/nta/declaration\n1 18 1 26\n$Initial_value_out_of_range"},
        {"template named like a variable", "int P;", "", "", "", "", "system P;",
         "/nta/template[1]\n1 1 1 2\n$Duplicate_definition_of P"},
        {"clock guard on an urgent edge", "clock x; urgent chan u;", "", "", "x > 1", "u!", "system P;",
         "/nta/template[1]/transition[1]/label[2]\n1 1 1 3\n$Clock_guards_are_not_allowed_on_urgent_edges"},
        {"unknown field named in an initialiser", "struct { int a; } s = {b: 1};", "", "", "", "", "system P;",
         "/nta/declaration\n1 27 1 28\n$Unknown_field"},
    };
    std::vector<std::string> documents;
    for (const Case& c : cases) {
        std::string x = "<nta><declaration>" + xmlEscaped(c.declaration) + "</declaration><template><name>P</name>";
        if (!c.parameter.empty()) x += "<parameter>" + xmlEscaped(c.parameter) + "</parameter>";
        if (!c.local.empty()) x += "<declaration>" + xmlEscaped(c.local) + "</declaration>";
        x += "<location id=\"a\"/><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>";
        if (!c.guard.empty()) x += "<label kind=\"guard\">" + xmlEscaped(c.guard) + "</label>";
        if (!c.sync.empty()) x += "<label kind=\"synchronisation\">" + xmlEscaped(c.sync) + "</label>";
        documents.push_back(x + "</transition></template><system>" + xmlEscaped(c.system) + "</system></nta>");
    }
    const std::vector<std::string> answers = loadAll(documents, std::vector<bool>(documents.size(), false));
    for (size_t k = 0; k < cases.size(); ++k) {
        const Answer a = parseAnswer(answers[k]);
        ASSERT_FALSE(a.records.empty()) << cases[k].name << ":\n" << answers[k];
        const Record& r = a.records.front();
        std::ostringstream shown;
        shown << r.path << "\n" << r.l1 << " " << r.c1 << " " << r.l2 << " " << r.c2 << "\n" << r.message;
        EXPECT_EQ(shown.str(), cases[k].record) << cases[k].name;
    }
}

// An edge whose end is a location of another template is refused by the
// builder with no text of its own to point at: the record must name the
// edge, not the label read before it (here the guard of the first edge).
TEST(ErrorPositions, EdgeToALocationOfAnotherTemplateIsShownAtTheEdge)
{
    struct Case {
        const char* source;
        const char* target;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a", "b", "$No_such_location_or_branchpoint_(source)"},
        {"b", "a", "$No_such_location_or_branchpoint_(destination)"},
    };
    std::vector<std::string> documents;
    for (const Case& c : cases) {
        documents.push_back(
            std::string("<nta><declaration>int v;</declaration>") +
            "<template><name>P</name><location id=\"a\"/><init ref=\"a\"/></template>"
            "<template><name>Q</name><location id=\"b\"/><init ref=\"b\"/>"
            "<transition><source ref=\"b\"/><target ref=\"b\"/><label kind=\"guard\">v &gt; 1</label></transition>"
            "<transition><source ref=\"" + c.source + "\"/><target ref=\"" + c.target + "\"/></transition>"
            "</template><system>system P, Q;</system></nta>");
    }
    const std::vector<std::string> answers = loadAll(documents, std::vector<bool>(documents.size(), false));
    for (size_t k = 0; k < cases.size(); ++k) {
        const Answer a = parseAnswer(answers[k]);
        ASSERT_FALSE(a.records.empty()) << answers[k];
        const Record& r = a.records.front();
        std::ostringstream shown;
        shown << r.path << "\n" << r.l1 << " " << r.c1 << " " << r.l2 << " " << r.c2 << "\n" << r.message;
        EXPECT_EQ(shown.str(), std::string("/nta/template[2]/transition[2]\n1 1 1 2\n") + cases[k].message);
    }
}

TEST(ErrorPositions, BaseModelsAreAccepted)
{
    std::vector<std::string> documents;
    std::vector<bool> old;
    for (const Model& m : baseModels()) {
        documents.push_back(render(m));
        old.push_back(m.old);
    }
    const std::vector<std::string> answers = loadAll(documents, old);
    for (size_t k = 0; k < answers.size(); ++k) {
        const Answer a = parseAnswer(answers[k]);
        EXPECT_TRUE(a.accepted && a.records.empty()) << baseModels()[k].name << ":\n" << answers[k];
    }
}

TEST(ErrorPositions, EveryMutationIsShownAtItsFault)
{
    const unsigned seed = environmentNumber("VESKAR_ERRPOS_SEED", 20261217);
    const int rounds = int(environmentNumber("VESKAR_ERRPOS_ROUNDS", 1));
    std::map<std::string, int> counts;
    std::map<std::string, int> failures;
    const std::vector<Outcome> failed = run(seed, rounds, counts, failures);
    int total = 0;
    for (const auto& c : counts) total += c.second;
    int wrong = 0;
    std::ostringstream summary;
    for (const auto& f : failures) {
        summary << "  " << f.second << "  " << f.first << "\n";
        wrong += f.second;
    }
    size_t shown = 0;
    std::set<std::string> kinds;
    for (const Outcome& o : failed) {
        if (kinds.insert(o.mutant.kind + o.reason).second || shown < 40) {
            ADD_FAILURE() << describe(o);
            ++shown;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << total << " mutants (seed " << seed << "):\n" << summary.str();
    EXPECT_GT(total, 1000);
    if (getenv("VESKAR_ERRPOS_COUNTS") != nullptr) {
        for (const auto& c : counts) std::cout << c.second << "  " << c.first << "\n";
    }
}

} // namespace
