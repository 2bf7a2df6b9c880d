// The old syntax against the new one: each random network is printed in
// the new syntax (modelText) and in the old one, as a whole text or as an
// XML document whose element texts are old, and both are checked with the
// same queries under the same options.
//
// The old text draws, per network and per use, among the old forms:
// constants without "=" (named, in a constant array, defined by another
// constant, local to a template), templates whose parameters come in typed
// groups passed by reference (a variable, a cell of an array or a whole
// array) and constant groups passed by value (or no parameter list at
// all), instantiations `P0 := T0(...)` (in a document also before the
// system line), invariants and guards as comma lists, `=<` and `=>`,
// updates with ":=", the edge that takes its source from the edge before
// it, declarations among the templates, runs of variables packed into
// arrays (indexed by numbers or constants), and process priorities on the
// system line.
//
// Both texts keep the state vector and the search: the old text declares
// the same clocks, integers and channels in the same order (the cells of
// an array follow each other as the variables did, a reference parameter
// names a global cell, a constant takes no cell), keeps the order of the
// processes, of their locations and of their edges, and the conjuncts of
// each guard and invariant in their order; a constant parameter is bound
// per process, so each location keeps its clock bounds.  The two models
// must therefore agree on everything a check reports, under every option
// set: the verdict, the stored and explored counts and the length of the
// trace (bit-state hashing too, as the same state vectors hash alike).
// Random and closest-first searches draw from, or weigh, the query's
// text: where the old query names an array cell, only their exact
// verdicts are compared.
//
// OLD_SYNTAX_MODELS=n checks n random models instead of the default
// number, OLD_SYNTAX_SEED=s starts at seed s, OLD_SYNTAX_OPTION_SETS=k
// checks each under k random option sets besides the defaults and a depth
// first search with a trace; OLD_SYNTAX_VERBOSE=1 prints each old text.
// A failure prints the seed, both texts, the
// query, the options and both outcomes.
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../model/builders/model_printer.h"
#include "engine_run.h"
#include "metamorphic_check.h"
#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "random_network.h"
#include "verifier/server_options.h"

namespace {

using namespace oracle;

#ifdef VESKAR_CHECKS
const int DEFAULT_MODELS = 4;
#else
const int DEFAULT_MODELS = 100;
#endif
const int DEFAULT_OPTION_SETS = 4;
const int64_t STATE_BUDGET = 4000;
const int QUERIES_PER_MODEL = 6;

// ---------------------------------------------------------------------------
// The old printer

// One template of the old text, kept apart from its layout so that it can
// be written as a whole text or as the elements of a document.
struct OldLocation {
    std::string name;
    std::string invariant;  // "" for none
    LocationKind kind = LocationKind::NORMAL;
};

struct OldEdge {
    int source = 0, target = 0;
    std::string guard, sync, assign;  // "" for none
};

struct OldTemplate {
    std::string name;
    bool parentheses = true;  // `process T()` or `process T`
    std::string parameters;   // the groups, without parentheses
    std::string locals;       // local constant declarations
    std::vector<OldLocation> locations;
    std::vector<OldEdge> edges;
};

struct OldModel {
    std::string declarations;  // all global declarations
    // The same in parts: the constants, then the clocks, integers and
    // channels; and per part of these three the first template that names
    // one of them (the number of templates where none does).
    std::string constants;
    std::vector<std::string> variables;
    std::vector<int> firstUse;
    std::vector<OldTemplate> templates;
    std::string instantiations;
    std::string system;
};

// The three sorts of variables of a network, which the old text may pack
// into arrays of consecutive variables of one type.
enum Sort { CLOCKS, INTS, CHANNELS };

// Writes the numbers, names and conditions of one network in the old
// syntax, drawing the forms as it goes.
class OldWriter {
public:
    OldWriter(const Network& n, std::mt19937& random) : n(n), random(random) {}

    OldModel write();

    // A predicate of a query in the names of the old text.
    std::string predicate(const Predicate& p);

private:
    // How one process names what it uses: a global name, or a parameter
    // (by reference a variable, a cell or a whole array; by value a
    // constant).
    struct Scope {
        std::map<int, std::string> refs[3];       // by variable
        std::map<int, std::string> arrayRefs[3];  // by array
        std::vector<std::pair<std::string, int>> constants;  // by value: name, value
        std::vector<std::pair<std::string, int>> locals;     // local constants
        bool ownConstants = false;
    };
    // Where a variable lives: a variable of its own, or a cell of an array.
    struct Home {
        int array = -1;
        int cell = 0;
    };

    std::string number(int value, Scope* scope);
    std::string globalConstant(int value);
    // A variable as a process names it, or (scope null) as the global
    // declarations do.
    std::string name(Sort sort, int i, Scope* scope);
    std::string clock(int c, Scope& s) { return name(CLOCKS, c, &s); }
    std::string integer(int v, Scope& s) { return name(INTS, v, &s); }
    std::string op(ClockOp op);
    std::string op(IntOp op);
    std::string constraint(const ClockConstraint& k, Scope* s);
    std::string list(const std::vector<std::string>& conditions);
    std::string assignSign() { return chance(random, 0.85) ? " := " : " = "; }
    std::string rangeType(int var);
    std::string chanType(int c) const;
    // The type of a variable, as its declaration and a parameter that
    // takes it by reference write it.
    std::string typeOf(Sort sort, int i);
    std::string arraySize(Sort sort, int array);
    void pack(Sort sort, int first, int last);
    OldTemplate process(int p, std::string& instantiation);
    std::string constants();
    std::vector<std::string> variables();

    const Network& n;
    std::mt19937& random;
    // Named global constants by value, in the order of first use; the
    // values held in the constant array KS, by cell.
    std::map<int, std::string> named;
    std::vector<int> namedOrder;
    std::vector<int> cells;
    std::map<int, std::string> ranges;  // by integer, or by array of integers
    bool useConstants = false;
    std::vector<Home> homes[3];
    std::vector<std::vector<int>> arrays[3];  // the members of each array
    std::map<int, std::string> sizes[3];      // by array
    int current = 0;                          // the process being written
    std::vector<int> firstUse;                // by sort
};

std::string literal(int value)
{
    return value < 0 ? "-" + std::to_string(-value) : std::to_string(value);
}

std::string OldWriter::globalConstant(int value)
{
    auto f = named.find(value);
    if (f != named.end()) return f->second;
    const std::string name = value < 0 ? "KN" + std::to_string(-value) : "K" + std::to_string(value);
    named[value] = name;
    namedOrder.push_back(value);
    return name;
}

// A number as a literal, a global constant, a cell of the constant array,
// a constant parameter of the process or a constant local to it.
std::string OldWriter::number(int value, Scope* scope)
{
    if (!useConstants) return literal(value);
    const int kind = uniform(random, 0, 99);
    if (kind < 35) return literal(value);
    if (kind < 60) return globalConstant(value);
    if (kind < 75 || scope == nullptr || !scope->ownConstants) {
        auto f = std::find(cells.begin(), cells.end(), value);
        if (f == cells.end()) {
            cells.push_back(value);
            f = cells.end() - 1;
        }
        return "KS[" + std::to_string(f - cells.begin()) + "]";
    }
    auto& list = kind < 90 ? scope->constants : scope->locals;
    for (const auto& c : list)
        if (c.second == value) return c.first;
    const std::string name = (kind < 90 ? "k" : "L") + std::to_string(list.size());
    list.push_back({name, value});
    return name;
}

const char* const ARRAY_PREFIX[] = {"xa", "va", "ca"};

std::string OldWriter::name(Sort sort, int i, Scope* s)
{
    if (s != nullptr) {
        auto f = s->refs[sort].find(i);
        if (f != s->refs[sort].end()) return f->second;
    }
    if (s != nullptr) firstUse[sort] = std::min(firstUse[sort], current);
    const Home& h = homes[sort][size_t(i)];
    if (h.array < 0) return sort == CLOCKS ? clockName(i) : sort == INTS ? intName(i) : "c" + std::to_string(i);
    // A process may index with a constant; a query and an argument with
    // the number.
    const std::string index = "[" + (s != nullptr ? number(h.cell, s) : literal(h.cell)) + "]";
    if (s != nullptr) {
        auto f = s->arrayRefs[sort].find(h.array);
        if (f != s->arrayRefs[sort].end()) return f->second + index;
    }
    return ARRAY_PREFIX[sort] + std::to_string(h.array) + index;
}

std::string OldWriter::op(ClockOp o)
{
    // =< and => are the old spellings of <= and >=.
    if (o == ClockOp::LE && chance(random, 0.4)) return "=<";
    if (o == ClockOp::GE && chance(random, 0.4)) return "=>";
    return clockOpText(o);
}

std::string OldWriter::op(IntOp o)
{
    if (o == IntOp::LE && chance(random, 0.4)) return "=<";
    if (o == IntOp::GE && chance(random, 0.4)) return "=>";
    return intOpText(o);
}

std::string OldWriter::constraint(const ClockConstraint& k, Scope* s)
{
    std::string text = name(CLOCKS, k.x, s);
    if (k.y != 0) text += " - " + name(CLOCKS, k.y, s);
    if (s == nullptr) return text + " " + clockOpText(k.op) + " " + literal(k.c);
    if (k.c < 0) return text + " " + op(k.op) + " -" + number(-k.c, s);
    return text + " " + op(k.op) + " " + number(k.c, s);
}

// Conditions as the old comma list, now and then with a conjunction
// inside an element (the list nests its elements to the left, as && and
// `and` do) or an element in parentheses.
std::string OldWriter::list(const std::vector<std::string>& conditions)
{
    std::string text;
    for (size_t i = 0; i < conditions.size(); ++i) {
        const int joint = uniform(random, 0, 9);
        text += i == 0 ? "" : joint < 7 ? ", " : joint < 9 ? " && " : " and ";
        text += chance(random, 0.1) ? "(" + conditions[i] + ")" : conditions[i];
    }
    return text;
}

// A reference parameter must have the type of its argument, and ranges
// and array sizes are compared as written: each is spelt once.
std::string OldWriter::rangeType(int var)
{
    const Home& h = homes[INTS][size_t(var)];
    const int key = h.array < 0 ? var : -1 - h.array;
    auto f = ranges.find(key);
    if (f != ranges.end()) return f->second;
    return ranges[key] = "int[0," + number(n.intTops[size_t(var)], nullptr) + "]";
}

std::string OldWriter::chanType(int c) const
{
    const Channel& ch = n.channels[size_t(c)];
    return std::string(ch.urgent ? "urgent " : "") + (ch.broadcast ? "broadcast " : "") + "chan";
}

std::string OldWriter::typeOf(Sort sort, int i)
{
    return sort == CLOCKS ? "clock" : sort == INTS ? rangeType(i) : chanType(i);
}

std::string OldWriter::arraySize(Sort sort, int array)
{
    auto f = sizes[sort].find(array);
    if (f != sizes[sort].end()) return f->second;
    return sizes[sort][array] = number(int(arrays[sort][size_t(array)].size()), nullptr);
}

// Packs runs of consecutive variables of one type into arrays: the cells
// of an array follow each other as the variables did.
void OldWriter::pack(Sort sort, int first, int last)
{
    homes[sort].assign(size_t(last + 1), Home());
    auto sameType = [&](int a, int b) {
        return sort == CLOCKS || (sort == INTS ? n.intTops[size_t(a)] == n.intTops[size_t(b)] : chanType(a) == chanType(b));
    };
    for (int i = first; i < last; ++i) {
        if (!sameType(i, i + 1) || !chance(random, 0.3)) continue;
        std::vector<int> members = {i, i + 1};
        while (members.back() < last && sameType(members.back(), members.back() + 1) && chance(random, 0.5))
            members.push_back(members.back() + 1);
        for (size_t k = 0; k < members.size(); ++k) homes[sort][size_t(members[k])] = {int(arrays[sort].size()), int(k)};
        arrays[sort].push_back(members);
        i = members.back();
    }
}

OldTemplate OldWriter::process(int p, std::string& instantiation)
{
    const oracle::Process& proc = n.processes[size_t(p)];
    Scope s;
    // What the process uses, in the order of first use.
    std::vector<int> used[3];
    auto use = [&](Sort sort, int x) {
        std::vector<int>& v = used[sort];
        if (std::find(v.begin(), v.end(), x) == v.end()) v.push_back(x);
    };
    for (const oracle::Location& l : proc.locations) {
        for (const ClockConstraint& k : l.invariant) {
            use(CLOCKS, k.x);
            if (k.y != 0) use(CLOCKS, k.y);
        }
        for (const ClockRate& r : l.rates) {
            use(CLOCKS, r.clock);
            if (r.var >= 0) use(INTS, r.var);
        }
    }
    for (const oracle::Edge& e : proc.edges) {
        for (const ClockConstraint& k : e.clockGuard) {
            use(CLOCKS, k.x);
            if (k.y != 0) use(CLOCKS, k.y);
        }
        for (const IntGuard& g : e.intGuard) use(INTS, g.var);
        for (const IntUpdate& u : e.updates) use(INTS, u.var);
        for (const ClockReset& r : e.resets) use(CLOCKS, r.clock);
        if (e.channel >= 0) use(CHANNELS, e.channel);
    }
    // A process passes all, none or some of them by reference: a cell of
    // an array by itself, or the whole array.  Parameters of one type
    // share a group; a group may be split in two.
    const double byReference = std::vector<double>{0.0, 1.0, 0.5}[size_t(uniform(random, 0, 2))];
    std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> byType;
    std::vector<std::string> typeOrder;
    auto parameter = [&](const std::string& type, const std::string& declared, const std::string& argument) {
        if (byType.find(type) == byType.end()) typeOrder.push_back(type);
        byType[type].first.push_back(declared);
        byType[type].second.push_back(argument);
    };
    const char* const prefix[] = {"y", "w", "h"};
    int parameters = 0;
    for (Sort sort : {CLOCKS, INTS, CHANNELS}) {
        for (int i : used[sort]) {
            if (!chance(random, byReference)) continue;
            const Home& h = homes[sort][size_t(i)];
            if (h.array >= 0 && s.arrayRefs[sort].count(h.array) != 0) continue;
            const std::string param = prefix[sort] + std::to_string(parameters++);
            if (h.array >= 0 && chance(random, 0.5)) {
                s.arrayRefs[sort][h.array] = param;
                parameter(typeOf(sort, i), param + "[" + arraySize(sort, h.array) + "]",
                          ARRAY_PREFIX[sort] + std::to_string(h.array));
            } else {
                s.refs[sort][i] = param;
                parameter(typeOf(sort, i), param, name(sort, i, nullptr));
            }
        }
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    std::vector<std::string> groupArgs;  // per group, the arguments joined
    auto addGroup = [&](const std::string& type, const std::vector<std::string>& names,
                        const std::vector<std::string>& args) {
        const size_t split = names.size() > 1 && chance(random, 0.3)
                                 ? size_t(uniform(random, 1, int(names.size()) - 1))
                                 : names.size();
        for (size_t part = 0; part < 2; ++part) {
            const size_t from = part == 0 ? 0 : split, to = part == 0 ? split : names.size();
            if (from == to) continue;
            groups.push_back({type, {names.begin() + long(from), names.begin() + long(to)}});
            std::string joined;
            for (size_t i = from; i < to; ++i) joined += (i == from ? "" : ", ") + args[i];
            groupArgs.push_back(joined);
        }
    };
    for (const std::string& type : typeOrder) addGroup(type, byType[type].first, byType[type].second);
    s.ownConstants = useConstants && chance(random, 0.6);

    OldTemplate t;
    for (size_t l = 0; l < proc.locations.size(); ++l) {
        const oracle::Location& loc = proc.locations[l];
        OldLocation o;
        o.name = locationName(int(l));
        o.kind = loc.kind;
        std::vector<std::string> conjuncts;
        for (const ClockConstraint& k : loc.invariant) conjuncts.push_back(constraint(k, &s));
        for (const ClockRate& r : loc.rates) {
            std::string rate = clock(r.clock, s) + "' == ";
            if (r.var < 0) {
                rate += std::to_string(r.rate);
            } else {
                rate += "(" + integer(r.var, s) + " == " + number(r.c, &s) + " ? " + std::to_string(r.rate) + " : " +
                        std::to_string(1 - r.rate) + ")";
            }
            conjuncts.push_back(rate);
        }
        o.invariant = list(conjuncts);
        t.locations.push_back(o);
    }
    for (const oracle::Edge& e : proc.edges) {
        OldEdge o;
        o.source = e.source;
        o.target = e.target;
        std::vector<std::string> guard;
        for (const ClockConstraint& k : e.clockGuard) guard.push_back(constraint(k, &s));
        for (const IntGuard& g : e.intGuard)
            guard.push_back(integer(g.var, s) + " " + op(g.op) + " " + number(g.c, &s));
        o.guard = list(guard);
        if (e.channel >= 0) o.sync = name(CHANNELS, e.channel, &s) + (e.send ? "!" : "?");
        std::vector<std::string> assign;
        for (const IntUpdate& u : e.updates) {
            // Named once for both of its uses in an update.
            const std::string v = integer(u.var, s);
            const int top = n.intTops[size_t(u.var)];
            switch (u.kind) {
            case IntUpdateKind::SET: assign.push_back(v + assignSign() + number(u.c, &s)); break;
            case IntUpdateKind::ADD_MOD:
                assign.push_back(v + assignSign() + "(" + v + " + " + number(u.c, &s) + ") % " +
                                 (chance(random, 0.5) ? std::to_string(top + 1) : "(" + number(top, &s) + " + 1)"));
                break;
            case IntUpdateKind::MIRROR: assign.push_back(v + assignSign() + number(top, &s) + " - " + v); break;
            }
        }
        for (const ClockReset& r : e.resets) assign.push_back(clock(r.clock, s) + assignSign() + number(r.value, &s));
        for (size_t i = 0; i < assign.size(); ++i) o.assign += (i == 0 ? "" : ", ") + assign[i];
        t.edges.push_back(o);
    }
    // Constant parameters in groups of their own, among the typed ones.
    if (!s.constants.empty()) {
        std::vector<std::string> names, args;
        for (const auto& c : s.constants) {
            names.push_back(c.first);
            args.push_back(number(c.second, nullptr));
        }
        addGroup("const", names, args);
    }
    std::vector<size_t> order(groups.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    std::string arguments;
    for (size_t i : order) {
        const auto& g = groups[i];
        t.parameters += (t.parameters.empty() ? "" : "; ") + g.first + " ";
        for (size_t j = 0; j < g.second.size(); ++j) t.parameters += (j == 0 ? "" : ", ") + g.second[j];
        arguments += (arguments.empty() ? "" : ", ") + groupArgs[i];
    }
    for (const auto& c : s.locals) {
        if (t.locals.empty() || chance(random, 0.5))
            t.locals += std::string(t.locals.empty() ? "" : ";\n") + "const " + c.first + " " + literal(c.second);
        else
            t.locals += ", " + c.first + " " + literal(c.second);
    }
    if (!t.locals.empty()) t.locals += ";";
    // A process without parameters may be its own template.
    if (groups.empty() && chance(random, 0.5)) {
        t.name = processName(p);
        t.parentheses = chance(random, 0.5);
        return t;
    }
    t.name = "T" + std::to_string(p);
    t.parentheses = !groups.empty() || chance(random, 0.5);
    instantiation += processName(p) + " := " + t.name + "(" + arguments + ");\n";
    return t;
}

// The named constants, each perhaps defined by one declared before it,
// then the constant array.
std::string OldWriter::constants()
{
    std::ostringstream out;
    std::vector<int> values = namedOrder;
    std::shuffle(values.begin(), values.end(), random);
    std::vector<int> declared;
    bool open = false;
    for (int value : values) {
        out << (open && chance(random, 0.6) ? ", " : open ? ";\nconst " : "const ");
        open = true;
        out << named[value] << " ";
        if (!declared.empty() && chance(random, 0.4)) {
            const int base = declared[random() % declared.size()];
            const int rest = value - base;
            out << named[base] << (rest < 0 ? " - " : " + ") << std::abs(rest);
        } else {
            out << literal(value);
        }
        declared.push_back(value);
    }
    if (open) out << ";\n";
    if (!cells.empty()) {
        out << "const KS[" << cells.size() << "] {";
        for (size_t i = 0; i < cells.size(); ++i) out << (i == 0 ? "" : ", ") << literal(cells[i]);
        out << "};\n";
    }
    return out.str();
}

// The variables in the new text's order, one declaration of a type
// holding several where they follow each other.
std::vector<std::string> OldWriter::variables()
{
    std::vector<std::string> all;
    for (Sort sort : {CLOCKS, INTS, CHANNELS}) {
        std::ostringstream out;
        const int first = sort == CLOCKS ? 1 : 0;
        const int last = int(homes[sort].size()) - 1;
        std::string type;
        for (int i = first; i <= last; ++i) {
            const Home& h = homes[sort][size_t(i)];
            if (h.array >= 0 && h.cell > 0) continue;
            const std::string t = typeOf(sort, i);
            const bool together = t == type && chance(random, 0.6);
            out << (together ? ", " : type.empty() ? "" : ";\n");
            if (!together) out << t << " ";
            type = t;
            const int initial = sort == INTS && i < int(n.intInitial.size()) ? n.intInitial[size_t(i)] : 0;
            if (h.array < 0) {
                out << name(sort, i, nullptr);
                if (sort == INTS && (initial != 0 || chance(random, 0.2)))
                    out << assignSign() << number(initial, nullptr);
                continue;
            }
            out << ARRAY_PREFIX[sort] << h.array << "[" << arraySize(sort, h.array) << "]";
            const std::vector<int>& members = arrays[sort][size_t(h.array)];
            bool any = false;
            for (int m : members) any = any || (m < int(n.intInitial.size()) && n.intInitial[size_t(m)] != 0);
            if (sort != INTS || (!any && chance(random, 0.7))) continue;
            out << assignSign() << "{";
            for (size_t k = 0; k < members.size(); ++k) {
                const int m = members[k];
                out << (k == 0 ? "" : ", ") << number(m < int(n.intInitial.size()) ? n.intInitial[size_t(m)] : 0, nullptr);
            }
            out << "}";
        }
        if (!type.empty()) out << ";\n";
        all.push_back(out.str());
    }
    return all;
}

OldModel OldWriter::write()
{
    useConstants = chance(random, 0.7);
    pack(CLOCKS, 1, n.clocks);
    pack(INTS, 0, int(n.intTops.size()) - 1);
    pack(CHANNELS, 0, int(n.channels.size()) - 1);
    OldModel m;
    // The processes first, then the variables: they decide which
    // constants the declarations need.
    firstUse.assign(3, int(n.processes.size()));
    for (size_t p = 0; p < n.processes.size(); ++p) {
        current = int(p);
        m.templates.push_back(process(int(p), m.instantiations));
    }
    m.variables = variables();
    m.constants = constants();
    m.firstUse = firstUse;
    m.declarations = m.constants;
    for (const std::string& part : m.variables) m.declarations += part;
    m.system = "system ";
    const Priorities& priorities = n.priorities;
    for (size_t p = 0; p < n.processes.size(); ++p) {
        const bool higher = p > 0 && !priorities.processes.empty() &&
                            priorities.processes[p] > priorities.processes[p - 1];
        m.system += (p == 0 ? "" : higher ? " < " : ", ") + processName(int(p));
    }
    m.system += ";";
    return m;
}

std::string OldWriter::predicate(const Predicate& p)
{
    switch (p.kind) {
    case Predicate::INT:
        return name(INTS, p.guard.var, nullptr) + " " + intOpText(p.guard.op) + " " + std::to_string(p.guard.c);
    case Predicate::CLOCK: return constraint(p.constraint, nullptr);
    case Predicate::NOT: return "!(" + predicate(p.operands[0]) + ")";
    case Predicate::AND:
    case Predicate::OR: {
        std::string s = "(";
        for (size_t i = 0; i < p.operands.size(); ++i)
            s += (i == 0 ? "" : (p.kind == Predicate::AND ? " && " : " || ")) + predicate(p.operands[i]);
        return s + ")";
    }
    default: return predicateText(p);
    }
}

std::string locationList(const OldTemplate& t, LocationKind kind)
{
    std::string names;
    for (const OldLocation& l : t.locations)
        if (l.kind == kind) names += (names.empty() ? "" : ", ") + l.name;
    return names;
}

// The whole old text.
std::string oldText(const OldModel& m, std::mt19937& random)
{
    std::ostringstream out;
    // Variables, constants and templates may come in any mix, a variable
    // before the first template that names it: the clocks, integers and
    // channels are declared in their order, each before the first template
    // that names one of them, or later.
    std::vector<int> latest = m.firstUse, position;
    for (size_t k = latest.size() - 1; k > 0; --k) latest[k - 1] = std::min(latest[k - 1], latest[k]);
    for (size_t k = 0; k < latest.size(); ++k) position.push_back(uniform(random, k == 0 ? 0 : position.back(), latest[k]));
    out << m.constants;
    for (size_t k = 0; k <= m.templates.size(); ++k) {
        for (size_t v = 0; v < m.variables.size(); ++v)
            if (position[v] == int(k)) out << m.variables[v];
        if (k == m.templates.size()) break;
        const OldTemplate& t = m.templates[k];
        out << "process " << t.name << (t.parentheses ? "(" + t.parameters + ")" : "") << " {\n";
        if (!t.locals.empty()) out << "    " << t.locals << "\n";
        out << "    state ";
        for (size_t l = 0; l < t.locations.size(); ++l) {
            const OldLocation& loc = t.locations[l];
            out << (l == 0 ? "" : ", ") << loc.name;
            if (!loc.invariant.empty()) out << " { " << loc.invariant << " }";
        }
        out << ";\n";
        const std::string committed = locationList(t, LocationKind::COMMITTED);
        const std::string urgent = locationList(t, LocationKind::URGENT);
        const bool urgentFirst = chance(random, 0.5);
        if (urgentFirst && !urgent.empty()) out << "    urgent " << urgent << ";\n";
        if (!committed.empty()) out << "    commit " << committed << ";\n";
        if (!urgentFirst && !urgent.empty()) out << "    urgent " << urgent << ";\n";
        out << "    init " << t.locations[0].name << ";\n";
        for (size_t e = 0; e < t.edges.size(); ++e) {
            const OldEdge& edge = t.edges[e];
            out << (e == 0 ? "    trans " : ",\n          ");
            // An edge from the source of the edge before it may leave the
            // source out.
            if (e == 0 || t.edges[e - 1].source != edge.source || chance(random, 0.5))
                out << t.locations[size_t(edge.source)].name << " ";
            out << "-> " << t.locations[size_t(edge.target)].name << " {";
            if (!edge.guard.empty()) out << " guard " << edge.guard << ";";
            if (!edge.sync.empty()) out << " sync " << edge.sync << ";";
            if (!edge.assign.empty()) out << " assign " << edge.assign << ";";
            out << " }";
        }
        if (!t.edges.empty()) out << ";\n";
        out << "}\n";
    }
    out << m.instantiations << m.system << "\n";
    return out.str();
}

std::string escaped(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

// The old model as a document: the element texts are old, as the engine
// reads them when the old syntax is switched on.
std::string oldDocument(const OldModel& m, std::mt19937& random)
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<nta>\n<declaration>" << escaped(m.declarations)
        << "</declaration>\n";
    for (size_t k = 0; k < m.templates.size(); ++k) {
        const OldTemplate& t = m.templates[k];
        out << "<template><name>" << t.name << "</name>";
        if (!t.parameters.empty()) out << "<parameter>" << escaped(t.parameters) << "</parameter>";
        if (!t.locals.empty()) out << "<declaration>" << escaped(t.locals) << "</declaration>";
        out << "\n";
        auto id = [&](int l) { return "id" + std::to_string(k) + "_" + std::to_string(l); };
        for (size_t l = 0; l < t.locations.size(); ++l) {
            const OldLocation& loc = t.locations[l];
            out << "<location id=\"" << id(int(l)) << "\"><name>" << loc.name << "</name>";
            if (!loc.invariant.empty()) out << "<label kind=\"invariant\">" << escaped(loc.invariant) << "</label>";
            if (loc.kind == LocationKind::URGENT) out << "<urgent/>";
            if (loc.kind == LocationKind::COMMITTED) out << "<committed/>";
            out << "</location>\n";
        }
        out << "<init ref=\"" << id(0) << "\"/>\n";
        for (const OldEdge& e : t.edges) {
            out << "<transition><source ref=\"" << id(e.source) << "\"/><target ref=\"" << id(e.target) << "\"/>";
            if (!e.guard.empty()) out << "<label kind=\"guard\">" << escaped(e.guard) << "</label>";
            if (!e.sync.empty()) out << "<label kind=\"synchronisation\">" << escaped(e.sync) << "</label>";
            if (!e.assign.empty()) out << "<label kind=\"assignment\">" << escaped(e.assign) << "</label>";
            out << "</transition>\n";
        }
        out << "</template>\n";
    }
    // The instantiations have an element of their own, or stand before
    // the system line in its element.
    if (chance(random, 0.5)) {
        if (!m.instantiations.empty()) out << "<instantiation>" << escaped(m.instantiations) << "</instantiation>\n";
        out << "<system>" << escaped(m.system) << "</system>\n</nta>\n";
    } else {
        out << "<system>" << escaped(m.instantiations + m.system) << "</system>\n</nta>\n";
    }
    return out.str();
}

// Loads a model text (xml: a document) in either syntax; "" when it is
// accepted, else the messages, one a line.
std::string load(const std::string& text, bool xml, bool newSyntax, std::unique_ptr<NARV::TimedAutomataSystem>& model)
{
    model.reset(new NARV::TimedAutomataSystem());
    if (xml)
        parseAndCheckXMLBuffer(text.c_str(), model.get(), newSyntax);
    else
        parseAndCheckXTABuffer(text.c_str(), model.get(), newSyntax);
    if (!model->hasErrors()) return "";
    std::string errors;
    for (const NARV::error_t& e : model->getErrors())
        errors += e.start.path + " " + std::to_string(e.start.line) + ": " + e.message + "\n";
    return errors;
}

// ---------------------------------------------------------------------------
// The random networks

// Random depth first and cost depth first seed their generators from the
// query's text, and closest first weighs how the query is written: where
// the old query names a cell of an array that the new one names as a
// variable, these searches go their own ways.  Then only what every order
// must answer is compared: the error kind and an exact verdict (bit-state
// hashing, the convex hull and a spent budget depend on the order).  With
// reuse a check continues from the states the checks before it stored, so
// it goes its own way too where any of those was spelt otherwise.
bool agreeAsFarAsOrdered(const Outcome& a, const Outcome& b, const Options& o, bool sameQuery)
{
    const bool ordered =
        o.order != ORDER_RANDOM_DEPTH_FIRST && o.order != ORDER_COST_DEPTH_FIRST && o.order != ORDER_CLOSEST;
    if (ordered || sameQuery || a.error != b.error) return false;
    auto exact = [](Claim c) { return c == FOUND_EXACT || c == NONE_EXACT; };
    return a.claim == b.claim || !exact(a.claim) || !exact(b.claim);
}

// The queries checked before the i-th one: with reuse on, the states they
// stored are where a check continues from.
std::string earlier(const std::vector<std::string>& texts, size_t i)
{
    std::string out;
    for (size_t k = 0; k < i; ++k) out += "\n  " + texts[k];
    return out.empty() ? " none" : out;
}

TEST(OldSyntax, OldAndNewTextsOfANetworkKeepVerdictsCountsAndTraces)
{
    const int models = environment("OLD_SYNTAX_MODELS", DEFAULT_MODELS);
    const int first = environment("OLD_SYNTAX_SEED", 1);
    const int extraSets = environment("OLD_SYNTAX_OPTION_SETS", DEFAULT_OPTION_SETS);
    const bool verbose = environment("OLD_SYNTAX_VERBOSE", 0) != 0;
    int checks = 0, documents = 0, failures = 0;
    for (int m = 0; m < models && failures <= 3; ++m) {
        const int seed = first + m;
        std::mt19937 random(unsigned(seed) * 2246822519u + 7u);
        Features f;
        f.diagonals = chance(random, 0.4);
        f.nonZeroResets = chance(random, 0.35);
        f.strictConstraints = chance(random, 0.3);
        f.broadcast = chance(random, 0.5);
        f.urgentChannels = chance(random, 0.5);
        f.stopwatches = chance(random, 0.15);
        Network n = randomNetwork(random, f);
        if (chance(random, 0.25)) {
            // Process priorities only: the old syntax has no channel
            // priorities.
            Network bare = n;
            bare.channels.clear();
            n.priorities = randomPriorities(random, bare);
        }
        const std::string newText = modelText(n);
        OldWriter writer(n, random);
        const OldModel old = writer.write();
        const bool xml = chance(random, 0.5);
        const std::string oldForm = xml ? oldDocument(old, random) : oldText(old, random);
        documents += xml ? 1 : 0;
        if (verbose) std::printf("seed %d, old%s:\n%s", seed, xml ? " document" : "", oldForm.c_str());
        const std::vector<QueryPair> queries =
            randomQueries(random, n, !f.strictConstraints && !f.stopwatches, QUERIES_PER_MODEL, "A[] not deadlock",
                          [&](const Predicate& p) { return writer.predicate(p); });

        std::unique_ptr<NARV::TimedAutomataSystem> newModel, oldModel;
        std::string error = load(newText, false, true, newModel);
        ASSERT_EQ(error, "") << "seed " << seed << ": the new text is rejected\n" << newText;
        error = load(oldForm, xml, false, oldModel);
        if (!error.empty()) {
            ++failures;
            ADD_FAILURE() << "seed " << seed << ": the old text is rejected\n"
                          << error << "old:\n"
                          << oldForm << "new:\n"
                          << newText;
            continue;
        }
        const bool diagonals = hasDiagonals(n);
        const std::vector<Options> all = optionSets(diagonals, [](const Options&) { return false; });
        const std::vector<Options> sets = checkedOptionSets(random, all, extraSets);
        std::vector<std::string> texts, oldTexts;
        spellings(queries, texts, oldTexts);
        bool failed = false;
        for (size_t k = 0; k < sets.size() && !failed; ++k) {
            const Options& o = sets[k];
            const std::vector<Outcome> a = outcomes(*newModel, o, texts, STATE_BUDGET);
            const std::vector<Outcome> b = outcomes(*oldModel, o, oldTexts, STATE_BUDGET);
            for (size_t i = 0; i < texts.size() && !failed; ++i) {
                ++checks;
                const bool sameQueries =
                    o.reuse ? std::equal(texts.begin(), texts.begin() + long(i) + 1, oldTexts.begin())
                            : texts[i] == oldTexts[i];
                if (a[i] == b[i] || agreeAsFarAsOrdered(a[i], b[i], o, sameQueries)) continue;
                failed = true;
                ++failures;
                ADD_FAILURE() << "seed " << seed << ": the outcomes differ\nold" << (xml ? " document" : "")
                              << ":\n"
                              << oldForm << "new:\n"
                              << newText << "query: " << texts[i] << "\nold query: " << oldTexts[i] << "\noptions: " << o.text()
                              << "\nnew: " << outcomeText(a[i]) << "\nold: " << outcomeText(b[i])
                              << "\nchecks before it under these options:" << earlier(texts, i);
            }
        }
    }
    std::printf("%d models (%d as documents), %d checks\n", models, documents, checks);
}

// ---------------------------------------------------------------------------
// Old forms the random printer does not write

// Each old text must build the model its new twin builds, as the model
// walk prints it (declarations with their types and initialisers,
// templates with their parameters, locations, edges and processes).
TEST(OldSyntax, OldFormsBuildTheModelsOfTheirNewTwins)
{
    struct Case {
        const char* name;
        const char* old;
        const char* twin;
    } const cases[] = {
        {"typed and constant parameter groups in any mix",
         "int[0,3] u, v; int w[2]; clock x; chan c; broadcast chan b;\n"
         "process P(clock a; int[0,3] s, t; const k; chan d; const m, q; int r[2]; broadcast chan e) {\n"
         "  state A {a =< k}; init A;\n"
         "  trans A -> A { guard a => m, s < q; sync d!; assign s := k, t := r[0], a := 0; }, -> A { sync e!; };\n"
         "}\n"
         "process Q { state B; init B; trans B -> B { sync c?; }; }\n"
         "P1 := P(x, u, v, 1, c, 2, 3, w, b); system P1, Q;",
         "int[0,3] u, v; int w[2]; clock x; chan c; broadcast chan b;\n"
         "process P(clock &a, int[0,3] &s, int[0,3] &t, const int k, chan &d, const int m, const int q, int &r[2],"
         " broadcast chan &e) {\n"
         "  state A {a <= k}; init A;\n"
         "  trans A -> A { guard a >= m && s < q; sync d!; assign s = k, t = r[0], a = 0; }, -> A { sync e!; };\n"
         "}\n"
         "process Q() { state B; init B; trans B -> B { sync c?; }; }\n"
         "P1 = P(x, u, v, 1, c, 2, 3, w, b); system P1, Q;"},
        {"constant arrays of one and two dimensions, and constants defined by them",
         "const AR[2] {1, 2}, M[2][2] {{1, 2}, {3, 4}};\nconst N M[1][0] + AR[1], Z -1;\n"
         "int[Z,N] v := AR[0]; clock x;\n"
         "process P { state S {x =< M[0][1]}; init S; trans S -> S { guard v < N, x => AR[1]; assign v := M[1][1] - AR[1], x := 0; }; }\n"
         "system P;",
         "const int AR[2] = {1, 2}, M[2][2] = {{1, 2}, {3, 4}};\nconst int N = M[1][0] + AR[1], Z = -1;\n"
         "int[Z,N] v = AR[0]; clock x;\n"
         "process P() { state S {x <= M[0][1]}; init S; trans S -> S { guard v < N && x >= AR[1]; assign v = M[1][1] - AR[1], x = 0; }; }\n"
         "system P;"},
        {"a constant parameter of array shape",
         "const AR[3] {2, 0, 1}; int[0,2] v;\n"
         "process P(const k[3]; const i) { state S; init S; trans S -> S { guard v == k[i]; assign v := k[(i + 1) % 3]; }; }\n"
         "P1 := P(AR, 0); P2 := P(AR, 2); system P1, P2;",
         "const int AR[3] = {2, 0, 1}; int[0,2] v;\n"
         "process P(const int k[3], const int i) { state S; init S; trans S -> S { guard v == k[i]; assign v = k[(i + 1) % 3]; }; }\n"
         "P1 = P(AR, 0); P2 = P(AR, 2); system P1, P2;"},
        {"local variables and constants of a template, with := initialisers",
         "int[0,5] g;\n"
         "process P { clock z; int[0,3] w := 1; bool b := true; int a[2] := {1, 2}; const S 1, T S + 1;\n"
         "  state A {z < T}, B; commit B; init A;\n"
         "  trans A -> B { guard b, w =< T, z > S; assign w := a[1], b := false, g := T; }, B -> A { assign z := 0; }; }\n"
         "system P;",
         "int[0,5] g;\n"
         "process P() { clock z; int[0,3] w = 1; bool b = true; int a[2] = {1, 2}; const int S = 1, T = S + 1;\n"
         "  state A {z < T}, B; commit B; init A;\n"
         "  trans A -> B { guard b && w <= T && z > S; assign w = a[1], b = false, g = T; }, B -> A { assign z = 0; }; }\n"
         "system P;"},
        {"Booleans and arrays by reference in one typed group",
         "bool f, h; int a[3], e[3];\n"
         "process P(bool g, k; int b[3], c[3]) { state S; init S; trans S -> S { guard g, !k; assign b[0] := c[1] + 1, g := k; }; }\n"
         "P1 := P(f, h, a, e); system P1;",
         "bool f, h; int a[3], e[3];\n"
         "process P(bool &g, bool &k, int &b[3], int &c[3]) { state S; init S; trans S -> S { guard g && !k; assign b[0] = c[1] + 1, g = k; }; }\n"
         "P1 = P(f, h, a, e); system P1;"},
        {"a list element that is itself a disjunction or a conjunction",
         "clock x; int[0,3] v;\n"
         "process P { state S {x =< 4, x =< 3 + v}; init S; trans S -> S { guard x > 1 || v == 0, v < 2 && x => 1, !(v == 3); assign v := (v + 1) % 4; }; }\n"
         "system P;",
         "clock x; int[0,3] v;\n"
         "process P() { state S {x <= 4 && x <= 3 + v}; init S; trans S -> S { guard ((x > 1 || v == 0) && (v < 2 && x >= 1)) && !(v == 3); assign v = (v + 1) % 4; }; }\n"
         "system P;"},
        {"array dimensions belong to one name of a group",
         "int a[2], e; const N 2, B[N] {3, 4}, M 5;\n"
         "process P(int r[2], s; const k[N], m) { state S; init S; trans S -> S { assign r[1] := s + k[1] + m + B[1] + M; }; }\n"
         "P1 := P(a, e, B, 1); system P1;",
         "int a[2], e; const int N = 2, B[N] = {3, 4}, M = 5;\n"
         "process P(int &r[2], int &s, const int k[N], const int m) { state S; init S; trans S -> S { assign r[1] = s + k[1] + m + B[1] + M; }; }\n"
         "P1 = P(a, e, B, 1); system P1;"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<NARV::TimedAutomataSystem> older, newer;
        EXPECT_EQ("", load(c.old, false, false, older)) << c.name;
        EXPECT_EQ("", load(c.twin, false, true, newer)) << c.name;
        EXPECT_EQ(buildertest::printModel(*newer), buildertest::printModel(*older)) << c.name;
    }
}

} // namespace

namespace {

// One template of one location and one edge in a document, its texts
// given.
struct DocumentTexts {
    const char* declaration;
    const char* parameter;
    const char* local;
    const char* invariant;
    const char* guard;
    const char* sync;
    const char* assign;
    const char* instantiation;
    const char* system;
};

std::string documentOf(const DocumentTexts& t)
{
    std::string d = "<nta><declaration>" + escaped(t.declaration) + "</declaration><template><name>T</name>";
    if (*t.parameter != 0) d += "<parameter>" + escaped(t.parameter) + "</parameter>";
    if (*t.local != 0) d += "<declaration>" + escaped(t.local) + "</declaration>";
    d += "<location id=\"a\"><name>S</name><label kind=\"invariant\">" + escaped(t.invariant) +
         "</label></location><init ref=\"a\"/><transition><source ref=\"a\"/><target ref=\"a\"/>";
    d += "<label kind=\"guard\">" + escaped(t.guard) + "</label>";
    if (*t.sync != 0) d += "<label kind=\"synchronisation\">" + escaped(t.sync) + "</label>";
    d += "<label kind=\"assignment\">" + escaped(t.assign) + "</label></transition></template>";
    if (*t.instantiation != 0) d += "<instantiation>" + escaped(t.instantiation) + "</instantiation>";
    return d + "<system>" + escaped(t.system) + "</system></nta>";
}

// The same for documents, whose element texts the engine reads one by
// one: each old document must build the model of its new twin.
TEST(OldSyntax, OldDocumentsBuildTheModelsOfTheirNewTwins)
{
    struct Case {
        const char* name;
        DocumentTexts old, twin;
    } const cases[] = {
        {"instantiations in the system element",
         {"clock x; int[0,3] v; chan c;", "clock a; int[0,3] b; const k", "", "a =< 3", "a => k, b < 3", "c!",
          "a := 0, b := b + 1", "", "P1 := T(x, v, 1);\nP2 := T(x, v, 2);\nsystem P1 < P2;"},
         {"clock x; int[0,3] v; chan c;", "clock &a, int[0,3] &b, const int k", "", "a <= 3", "a >= k && b < 3",
          "c!", "a = 0, b = b + 1", "", "P1 = T(x, v, 1);\nP2 = T(x, v, 2);\nsystem P1 < P2;"}},
        {"local constants and variables, and mixed groups with arrays",
         {"const N 2; int a[N]; bool f; clock x; urgent chan u;", "int r[N]; bool g; const k; urgent chan h; clock y",
          "const ST 1, L[2] {1, 0}; int[0,3] w := 1; clock z;", "y =< N, z < 4", "g, r[0] < k, w =< L[0]", "h!",
          "r[1] := k + ST, w := L[1], z := 0", "P1 := T(a, f, 2, u, x);", "system P1;"},
         {"const int N = 2; int a[N]; bool f; clock x; urgent chan u;",
          "int &r[N], bool &g, const int k, urgent chan &h, clock &y",
          "const int ST = 1, L[2] = {1, 0}; int[0,3] w = 1; clock z;", "y <= N && z < 4", "g && r[0] < k && w <= L[0]",
          "h!", "r[1] = k + ST, w = L[1], z = 0", "P1 = T(a, f, 2, u, x);", "system P1;"}},
        {"a template that is its own process, without parameters",
         {"clock x; int[0,3] v;", "", "", "x =< 2", "x => 1, v != 3", "", "x := 0, v := v + 1", "", "system T;"},
         {"clock x; int[0,3] v;", "", "", "x <= 2", "x >= 1 && v != 3", "", "x = 0, v = v + 1", "", "system T;"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<NARV::TimedAutomataSystem> older, newer;
        EXPECT_EQ("", load(documentOf(c.old), true, false, older)) << c.name;
        EXPECT_EQ("", load(documentOf(c.twin), true, true, newer)) << c.name;
        EXPECT_EQ(buildertest::printModel(*newer), buildertest::printModel(*older)) << c.name;
    }
}

} // namespace
