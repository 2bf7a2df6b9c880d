/*
 * The code builds random symmetric networks, whose instances differ only in the element of id_t
 * they carry, and gives each network two forms: model text with that type, and a flat Network with
 * one process per instance. Queries get the same treatment, as text with quantifiers over q0 and
 * q1 and as a flat predicate with the quantifiers unrolled. Both flat forms take their cell
 * numbers from Layout, which depends on declaration order alone, so a network and its predicates
 * agree without sharing an object. An env array carries the element bound to each index while
 * templates and predicates are expanded. The random half fills in the declarations first, since
 * templates and predicates refer to them by position.
 */
#include "symmetric_network.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "simulation_oracle.h"

namespace oracle {

namespace {

// The row is chosen by Naming::query and the column by the Index value, so this order has to match
// the numbering of Index.
const char* const INDEX_NAMES[2][2] = {{"i", "j"}, {"q0", "q1"}};

// True for LOCAL too, although a local is laid out per instance and not per element. Callers that
// treat locals differently must test for LOCAL before they ask this.
bool indexed(IntKind k)
{
    return k != IntKind::GLOBAL && k != IntKind::ID;
}

// Such a variable stores an element of id_t, so guards and updates take their right side from a
// bound index instead of the constant c, and its top is size - 1.
bool holdsId(IntKind k)
{
    return k == IntKind::ID || k == IntKind::ID_ARRAY;
}

// How names are written: in the template (i, j, locals by their names)
// or in a query (q0, q1, locals as P(q).name).
struct Naming {
    bool query = false;
    const char* index(Index k) const { return INDEX_NAMES[query ? 1 : 0][k]; }
    // An instance in a query.
    std::string process(const SymmetricNetwork& n, Index k, int copy) const
    {
        // With one copy the template has no parameter k, so the second argument is written only
        // for more copies: P(q0) against P(q0, 1).
        return "P(" + std::string(index(k)) + (n.copies > 1 ? ", " + std::to_string(copy) : "") + ")";
    }
};

std::string intText(const SymmetricNetwork& n, const IntRef& r, const Naming& naming)
{
    const std::string k = std::to_string(r.decl);
    switch (n.ints[size_t(r.decl)].kind) {
    case IntKind::GLOBAL: return "g" + k;
    case IntKind::ARRAY: return "a" + k + "[" + naming.index(r.first) + "]";
    case IntKind::BOOLS: return "b" + k + "[" + naming.index(r.first) + "]";
    // Inside the template a local is its bare name, whichever copy runs. A query stands outside,
    // so it must name the instance, and there the slot is the copy number.
    case IntKind::LOCAL: return naming.query ? naming.process(n, r.first, r.slot) + ".w" + k : "w" + k;
    case IntKind::ID: return "id" + k;
    case IntKind::ID_ARRAY: return "n" + k + "[" + naming.index(r.first) + "]";
    case IntKind::MATRIX:
        return "m" + k + "[" + naming.index(r.first) + "][" + naming.index(r.second) + "]";
    // WIDE has the element as its first subscript and TALL as its second. Layout::intVar uses the
    // matching strides.
    case IntKind::WIDE: return "p" + k + "[" + naming.index(r.first) + "][" + std::to_string(r.slot) + "]";
    case IntKind::TALL: return "t" + k + "[" + std::to_string(r.slot) + "][" + naming.index(r.first) + "]";
    }
    return "?";
}

std::string clockText(const SymmetricNetwork& n, const ClockRef& r, const Naming& naming)
{
    const std::string k = std::to_string(r.decl);
    switch (n.clocks[size_t(r.decl)]) {
    case ClockKind::GLOBAL: return "x" + k;
    case ClockKind::ARRAY: return "y" + k + "[" + naming.index(r.index) + "]";
    case ClockKind::LOCAL: return naming.query ? naming.process(n, r.index, r.copy) + ".z" + k : "z" + k;
    }
    return "?";
}

std::string guardText(const SymmetricNetwork& n, const SymIntGuard& g, const Naming& naming)
{
    const IntDecl& d = n.ints[size_t(g.ref.decl)];
    const std::string v = intText(n, g.ref, naming);
    if (holdsId(d.kind)) return v + " " + intOpText(g.op) + " " + naming.index(g.id);
    // A boolean is written as v or !v. Equal to 0 and different from 1 both give !v, while equal
    // to 1 and different from 0 both give v.
    if (d.kind == IntKind::BOOLS) return (g.c == 0) == (g.op == IntOp::EQ) ? "!" + v : v;
    return v + " " + intOpText(g.op) + " " + std::to_string(g.c);
}

std::string updateText(const SymmetricNetwork& n, const SymIntUpdate& u)
{
    const Naming naming;
    const IntDecl& d = n.ints[size_t(u.ref.decl)];
    const std::string v = intText(n, u.ref, naming);
    if (holdsId(d.kind)) return v + " = " + naming.index(u.id);
    // Any kind other than SET prints as a negation. For MIRROR that matches top - v, because a
    // boolean has top 1.
    if (d.kind == IntKind::BOOLS)
        return u.kind == IntUpdateKind::SET ? v + (u.c != 0 ? " = true" : " = false") : v + " = !" + v;
    switch (u.kind) {
    case IntUpdateKind::SET: return v + " = " + std::to_string(u.c);
    case IntUpdateKind::ADD_MOD:
        // The modulus top + 1 keeps the result within the declared range: with top 3, adding 2 to
        // 3 gives 5 % 4 = 1.
        return v + " = (" + v + " + " + std::to_string(u.c) + ") % " + std::to_string(d.top + 1);
    // Values from 0 to top map onto the same range: with top 3, 1 becomes 2 and 0 becomes 3.
    case IntUpdateKind::MIRROR: return v + " = " + std::to_string(d.top) + " - " + v;
    }
    return "?";
}

std::string constraintText(const SymmetricNetwork& n, const SymClockConstraint& k, const Naming& naming)
{
    std::string s = clockText(n, k.x, naming);
    if (k.difference) s += " - " + clockText(n, k.y, naming);
    return s + " " + clockOpText(k.op) + " " + std::to_string(k.c);
}

void templateText(std::ostringstream& out, const SymmetricNetwork& n, const SymTemplate& t, bool helper)
{
    const Naming naming;
    // The parameter k ranges over 0 and 1, so the text can express at most two copies per element.
    // The helper takes no parameters, hence nothing written for it may use i or k.
    out << (helper ? "process H() {\n" : n.copies > 1 ? "process P(const id_t i, const int[0,1] k) {\n" : "process P(const id_t i) {\n");
    // Locals belong to the instances of P. They are declared here because symmetricModelText
    // leaves them out of the global part.
    if (!helper) {
        for (size_t k = 0; k < n.ints.size(); ++k)
            if (n.ints[k].kind == IntKind::LOCAL) out << "    int[0," << n.ints[k].top << "] w" << k << ";\n";
        for (size_t k = 0; k < n.clocks.size(); ++k)
            if (n.clocks[k] == ClockKind::LOCAL) out << "    clock z" << k << ";\n";
    }
    out << "    state ";
    std::vector<std::string> urgent, committed;
    for (size_t l = 0; l < t.locations.size(); ++l) {
        const SymLocation& loc = t.locations[l];
        out << (l == 0 ? "" : ", ") << locationName(int(l));
        if (!loc.invariant.empty()) {
            out << " { ";
            for (size_t c = 0; c < loc.invariant.size(); ++c)
                out << (c == 0 ? "" : " && ") << constraintText(n, loc.invariant[c], naming);
            out << " }";
        }
        if (loc.kind == LocationKind::URGENT) urgent.push_back(locationName(int(l)));
        if (loc.kind == LocationKind::COMMITTED) committed.push_back(locationName(int(l)));
    }
    out << ";\n";
    // The first pass writes the committed names and the second the urgent ones. A list without
    // names is dropped whole, so that no keyword stands without a location.
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<std::string>& names = pass == 0 ? committed : urgent;
        if (names.empty()) continue;
        out << (pass == 0 ? "    commit " : "    urgent ");
        for (size_t c = 0; c < names.size(); ++c) out << (c == 0 ? "" : ", ") << names[c];
        out << ";\n";
    }
    // Location 0 is the initial one by convention, which is why randomTemplate leaves it neither
    // urgent nor committed.
    out << "    init " << locationName(0) << ";\n";
    if (!t.edges.empty()) out << "    trans ";
    for (size_t e = 0; e < t.edges.size(); ++e) {
        const SymEdge& edge = t.edges[e];
        out << (e == 0 ? "" : ",\n          ") << locationName(edge.source) << " -> " << locationName(edge.target)
            << " {";
        if (edge.select) out << " select j : id_t;";
        // Conditions of different kinds are collected first, so that the keyword and the && signs
        // depend on how many there turn out to be, and an edge without conditions gets no guard at
        // all.
        std::vector<std::string> guard;
        // This condition names both j and i, so a distinct edge needs a select and must not belong
        // to the helper.
        if (edge.distinct) guard.push_back("j != i");
        if (edge.copy >= 0) guard.push_back("k == " + std::to_string(edge.copy));
        for (const SymIntGuard& g : edge.intGuard) guard.push_back(guardText(n, g, naming));
        for (const SymClockConstraint& k : edge.clockGuard) guard.push_back(constraintText(n, k, naming));
        if (!guard.empty()) {
            out << " guard ";
            for (size_t c = 0; c < guard.size(); ++c) out << (c == 0 ? "" : " && ") << guard[c];
            out << ";";
        }
        if (edge.channel >= 0) {
            // The letters c for arrays and d for single channels must agree with the declarations
            // in symmetricModelText.
            out << " sync " << (n.channels[size_t(edge.channel)].kind == ChannelKind::ARRAY ? "c" : "d")
                << edge.channel;
            if (n.channels[size_t(edge.channel)].kind == ChannelKind::ARRAY)
                out << "[" << naming.index(edge.channelIndex) << "]";
            out << (edge.send ? "!" : "?") << ";";
        }
        // Integer updates come before clock resets. No right-hand side reads a clock, so the
        // resets cannot change what the updates compute.
        std::vector<std::string> assign;
        for (const SymIntUpdate& u : edge.updates) assign.push_back(updateText(n, u));
        for (const SymClockReset& r : edge.resets)
            assign.push_back(clockText(n, r.clock, naming) + " = " + std::to_string(r.value));
        if (!assign.empty()) {
            out << " assign ";
            for (size_t c = 0; c < assign.size(); ++c) out << (c == 0 ? "" : ", ") << assign[c];
            out << ";";
        }
        out << " }";
    }
    out << (t.edges.empty() ? "}\n" : ";\n}\n");
}

// Where the flat network keeps each declaration's first cell.
struct Layout {
    std::vector<int> intBase;
    std::vector<int> clockBase;  // clocks count from 1
    std::vector<int> channelBase;
    int ints = 0;
    int clocks = 0;
    int channels = 0;

    // Hands out consecutive cells in declaration order. With size 3, a GLOBAL, an ARRAY and a WIDE
    // start at 0, 1 and 4 and take 10 cells together. flatten must append its variables and
    // channels in this same order.
    explicit Layout(const SymmetricNetwork& n)
    {
        for (const IntDecl& d : n.ints) {
            intBase.push_back(ints);
            // LOCAL is tested before indexed(), which is true for it as well and would count one
            // cell per element, too few when there are two copies.
            ints += d.kind == IntKind::MATRIX                              ? n.size * n.size
                    : d.kind == IntKind::WIDE || d.kind == IntKind::TALL ? 2 * n.size
                    : d.kind == IntKind::LOCAL                           ? n.size * n.copies
                    : indexed(d.kind)                                      ? n.size
                                                                           : 1;
        }
        for (ClockKind k : n.clocks) {
            // Number 0 is kept free because constraint() writes y = 0 for a bound on a single
            // clock. With size 3, an ARRAY followed by a GLOBAL starts at 1 and the GLOBAL at 4.
            clockBase.push_back(clocks + 1);
            clocks += k == ClockKind::GLOBAL ? 1 : k == ClockKind::LOCAL ? n.size * n.copies : n.size;
        }
        for (const SymChannel& c : n.channels) {
            channelBase.push_back(channels);
            channels += c.kind == ChannelKind::GLOBAL ? 1 : n.size;
        }
    }
    // Turns a reference into a flat variable number. env[OWN] and env[SELECTED] hold the bound
    // elements and env[2] the copy; an index the reference uses must be bound, since -1 would
    // point before the declaration's cells.
    int intVar(const SymmetricNetwork& n, const IntRef& r, const int* env) const
    {
        const IntKind k = n.ints[size_t(r.decl)].kind;
        const int base = intBase[size_t(r.decl)];
        // Rows follow one another: with size 3, element 1 and then element 2 give base + 1 * 3 + 2
        // = base + 5.
        if (k == IntKind::MATRIX) return base + env[r.first] * n.size + env[r.second];
        // The two slots of an element lie side by side: element 2, slot 1 is base + 5.
        if (k == IntKind::WIDE) return base + env[r.first] * 2 + r.slot;
        // All elements of slot 0 come before those of slot 1: with size 3, element 0 of slot 1 is
        // base + 3.
        if (k == IntKind::TALL) return base + r.slot * n.size + env[r.first];
        // A negative slot means the copy that is being expanded, as edges need it. Predicates have
        // no current copy and must give the slot themselves.
        if (k == IntKind::LOCAL) return base + env[r.first] * n.copies + (r.slot < 0 ? env[2] : r.slot);
        return indexed(k) ? base + env[r.first] : base;
    }
    // Works like intVar, with the same meaning of a negative copy, on numbers that start at 1.
    int clock(const SymmetricNetwork& n, const ClockRef& r, const int* env) const
    {
        const int base = clockBase[size_t(r.decl)];
        const ClockKind k = n.clocks[size_t(r.decl)];
        if (k == ClockKind::LOCAL) return base + env[r.index] * n.copies + (r.copy < 0 ? env[2] : r.copy);
        return k == ClockKind::GLOBAL ? base : base + env[r.index];
    }
    ClockConstraint constraint(const SymmetricNetwork& n, const SymClockConstraint& k, const int* env) const
    {
        ClockConstraint c;
        c.x = clock(n, k.x, env);
        c.y = k.difference ? clock(n, k.y, env) : 0;
        c.op = k.op;
        c.c = k.c;
        return c;
    }
    IntGuard guard(const SymmetricNetwork& n, const SymIntGuard& g, const int* env) const
    {
        IntGuard flat;
        flat.var = intVar(n, g.ref, env);
        flat.op = g.op;
        // For a variable that holds an element the compared value is known only once the index is
        // bound, so the flat guard gets the element's number.
        flat.c = holdsId(n.ints[size_t(g.ref.decl)].kind) ? env[g.id] : g.c;
        return flat;
    }
};

// Expands the template for one element and one copy. The helper is expanded with -1 for both, so
// its edges may use just the selected index and nothing local.
Process flattenTemplate(const SymmetricNetwork& n, const Layout& layout, const SymTemplate& t, int own, int copy)
{
    Process p;
    // Nothing is selected while the invariants are expanded, so an invariant may refer to the own
    // element alone.
    int env[3] = {own, -1, copy};
    for (const SymLocation& l : t.locations) {
        Location loc;
        loc.kind = l.kind;
        for (const SymClockConstraint& k : l.invariant) loc.invariant.push_back(layout.constraint(n, k, env));
        p.locations.push_back(loc);
    }
    for (const SymEdge& e : t.edges) {
        // A select becomes one flat edge per element, an edge without it a single one.
        for (int j = 0; j < (e.select ? n.size : 1); ++j) {
            // With size 3 and own element 1, a distinct select leaves the edges for 0 and 2. An
            // edge tied to a copy disappears from the processes of the other copy, which stands
            // for the guard on k in the text.
            if ((e.distinct && j == own) || (e.copy >= 0 && e.copy != copy)) continue;
            // The binding has to be in place before any guard, channel or update of this edge is
            // translated, as all of them read env.
            env[SELECTED] = e.select ? j : -1;
            Edge flat;
            flat.source = e.source;
            flat.target = e.target;
            for (const SymIntGuard& g : e.intGuard) flat.intGuard.push_back(layout.guard(n, g, env));
            for (const SymClockConstraint& k : e.clockGuard) flat.clockGuard.push_back(layout.constraint(n, k, env));
            if (e.channel >= 0) {
                // An array channel is split into one flat channel per element, so sending on c0[j]
                // reaches receivers on that element's channel alone.
                flat.channel = layout.channelBase[size_t(e.channel)] +
                               (n.channels[size_t(e.channel)].kind == ChannelKind::ARRAY ? env[e.channelIndex] : 0);
                flat.send = e.send;
            }
            for (const SymIntUpdate& u : e.updates) {
                IntUpdate f;
                f.var = layout.intVar(n, u.ref, env);
                f.kind = u.kind;
                // Storing an index becomes storing a constant, because each flat edge already
                // stands for one choice of j.
                f.c = holdsId(n.ints[size_t(u.ref.decl)].kind) ? env[u.id] : u.c;
                flat.updates.push_back(f);
            }
            for (const SymClockReset& r : e.resets) flat.resets.push_back({layout.clock(n, r.clock, env), r.value});
            p.edges.push_back(flat);
        }
    }
    return p;
}

} // namespace

// The scalarset flag changes the typedef and nothing else, so the two texts describe the same
// network, once over a scalar set and once over an integer range.
std::string symmetricModelText(const SymmetricNetwork& n, bool scalarset)
{
    std::ostringstream out;
    out << "typedef " << (scalarset ? "scalar[" + std::to_string(n.size) + "]" : "int[0," + std::to_string(n.size - 1) + "]")
        << " id_t;\n";
    for (size_t k = 0; k < n.ints.size(); ++k) {
        const IntDecl& d = n.ints[k];
        const std::string range = "int[0," + std::to_string(d.top) + "] ";
        switch (d.kind) {
        case IntKind::GLOBAL:
            // The initial value is written for this kind alone, while flatten copies it for any
            // kind. A declaration of another kind therefore has to keep 0, as
            // randomSymmetricNetwork does.
            out << range << "g" << k;
            if (d.initial != 0) out << " = " << d.initial;
            out << ";\n";
            break;
        case IntKind::ARRAY: out << range << "a" << k << "[id_t];\n"; break;
        case IntKind::BOOLS: out << "bool b" << k << "[id_t];\n"; break;
        // Written inside the process by templateText, as are the LOCAL clocks that the loop below
        // passes over.
        case IntKind::LOCAL: break;
        case IntKind::ID: out << "id_t id" << k << ";\n"; break;
        case IntKind::ID_ARRAY: out << "id_t n" << k << "[id_t];\n"; break;
        case IntKind::MATRIX: out << range << "m" << k << "[id_t][id_t];\n"; break;
        case IntKind::WIDE: out << range << "p" << k << "[id_t][2];\n"; break;
        case IntKind::TALL: out << range << "t" << k << "[2][id_t];\n"; break;
        }
    }
    for (size_t k = 0; k < n.clocks.size(); ++k) {
        if (n.clocks[k] == ClockKind::GLOBAL) out << "clock x" << k << ";\n";
        if (n.clocks[k] == ClockKind::ARRAY) out << "clock y" << k << "[id_t];\n";
    }
    for (size_t k = 0; k < n.channels.size(); ++k) {
        const SymChannel& c = n.channels[k];
        out << (c.urgent ? "urgent " : "") << (c.broadcast ? "broadcast " : "") << "chan "
            << (c.kind == ChannelKind::ARRAY ? "c" + std::to_string(k) + "[id_t]" : "d" + std::to_string(k)) << ";\n";
    }
    templateText(out, n, n.process, false);
    if (n.helper) templateText(out, n, n.helperProcess, true);
    // P is named without arguments, which stands for one instance per value of its parameters.
    // flatten creates these processes explicitly.
    out << (n.helper ? "system P, H;\n" : "system P;\n");
    return out.str();
}

// Builds the network that the model text describes, with every index resolved. The order of
// processes, variables and channels is relied on by flattenWith and by the code that reads a flat
// state.
Network flatten(const SymmetricNetwork& n)
{
    const Layout layout(n);
    Network flat;
    flat.clocks = layout.clocks;
    for (size_t k = 0; k < n.ints.size(); ++k) {
        const IntDecl& d = n.ints[k];
        // The number of cells is the distance to the next base, or to the total for the last
        // declaration, so the size rules stay in Layout alone.
        const int cells = layout.intBase.size() > k + 1 ? layout.intBase[k + 1] - layout.intBase[k]
                                                         : layout.ints - layout.intBase[k];
        for (int c = 0; c < cells; ++c) {
            flat.intTops.push_back(d.top);
            flat.intInitial.push_back(d.initial);
        }
    }
    for (size_t k = 0; k < n.channels.size(); ++k) {
        Channel c;
        c.broadcast = n.channels[k].broadcast;
        c.urgent = n.channels[k].urgent;
        // One channel per element in element order, which is what channelBase plus the element
        // number expects.
        for (int e = 0; e < (n.channels[k].kind == ChannelKind::ARRAY ? n.size : 1); ++e) flat.channels.push_back(c);
    }
    // Element k in copy c becomes process k * copies + c: with two copies, element 1 owns
    // processes 2 and 3.
    for (int k = 0; k < n.size; ++k)
        for (int c = 0; c < n.copies; ++c) flat.processes.push_back(flattenTemplate(n, layout, n.process, k, c));
    // The helper goes last, so its number is size * copies and the numbers of the instances do not
    // depend on whether it exists.
    if (n.helper) flat.processes.push_back(flattenTemplate(n, layout, n.helperProcess, -1, -1));
    return flat;
}

namespace {

// What a template's or the helper's edge may name: its own element, a
// selected one.
struct Scope {
    bool own = false;
    bool selected = false;
};

// Fails when the scope offers no index, as on a helper edge without a select; the index is then
// left as it was.
bool pickIndex(std::mt19937& random, const Scope& s, Index& index)
{
    if (!s.own && !s.selected) return false;
    // A random number is drawn only when both indices are available. Such draws are part of the
    // stream, so adding or reordering one changes the networks that a seed gives.
    index = !s.own ? SELECTED : !s.selected ? OWN : chance(random, 0.5) ? OWN : SELECTED;
    return true;
}

// Looks for a variable that the scope can name. The caller must make sure that there are
// declarations, since the draw below needs a non-empty range.
bool pickIntRef(std::mt19937& random, const SymmetricNetwork& n, const Scope& s, IntRef& r)
{
    // A drawn declaration may need an index that the scope lacks. The number of attempts is
    // bounded because there may be no usable one at all, and the caller then goes without.
    for (int attempt = 0; attempt < 8; ++attempt) {
        r.decl = uniform(random, 0, int(n.ints.size()) - 1);
        const IntKind k = n.ints[size_t(r.decl)].kind;
        if (k == IntKind::LOCAL) {
            if (!s.own) continue;
            r.first = OWN;
            // Refers to whichever copy executes the edge; Layout fills the number in from env[2].
            r.slot = -1;
            return true;
        }
        // GLOBAL and ID are single cells and need no index, so they can be used in any scope.
        if (!indexed(k)) return true;
        if (!pickIndex(random, s, r.first)) continue;
        // Both indices are drawn independently, so a diagonal cell such as m0[i][i] can come up.
        if (k == IntKind::MATRIX && !pickIndex(random, s, r.second)) continue;
        // Read for WIDE and TALL, which have two slots; the other kinds that get here ignore it.
        r.slot = uniform(random, 0, 1);
        return true;
    }
    return false;
}

// The counterpart of pickIntRef for clocks, with the same bounded search and the same need for a
// non-empty list.
bool pickClock(std::mt19937& random, const SymmetricNetwork& n, const Scope& s, ClockRef& r)
{
    for (int attempt = 0; attempt < 6; ++attempt) {
        r.decl = uniform(random, 0, int(n.clocks.size()) - 1);
        const ClockKind k = n.clocks[size_t(r.decl)];
        if (k == ClockKind::GLOBAL) return true;
        if (k == ClockKind::LOCAL) {
            if (!s.own) continue;
            r.index = OWN;
            r.copy = -1;
            return true;
        }
        if (pickIndex(random, s, r.index)) return true;
    }
    return false;
}

bool randomGuard(std::mt19937& random, const SymmetricNetwork& n, const Scope& s, SymIntGuard& g)
{
    // The emptiness test must come first, because pickIntRef draws from the declarations without
    // checking.
    if (n.ints.empty() || !pickIntRef(random, n, s, g.ref)) return false;
    const IntDecl& d = n.ints[size_t(g.ref.decl)];
    // Elements of a scalar set can be compared for equality but have no order, so the other
    // operators are ruled out. Without an index to compare with there is no guard.
    if (holdsId(d.kind)) {
        g.op = chance(random, 0.6) ? IntOp::EQ : IntOp::NE;
        return pickIndex(random, s, g.id);
    }
    if (d.kind == IntKind::BOOLS) {
        g.op = IntOp::EQ;
        g.c = uniform(random, 0, 1);
        return true;
    }
    // Never false for every value.
    g.op = IntOp(uniform(random, 0, 5));
    // With top 3, v < 0 and v > 3 could not hold, so LT draws its constant from 1 to 3 and GT from
    // 0 to 2.
    g.c = uniform(random, g.op == IntOp::LT ? 1 : 0, g.op == IntOp::GT ? d.top - 1 : d.top);
    return true;
}

bool randomUpdate(std::mt19937& random, const SymmetricNetwork& n, const Scope& s, SymIntUpdate& u)
{
    if (n.ints.empty() || !pickIntRef(random, n, s, u.ref)) return false;
    const IntDecl& d = n.ints[size_t(u.ref.decl)];
    // A scalar set has no arithmetic, so an element can only be replaced by one that an index
    // names.
    if (holdsId(d.kind)) {
        u.kind = IntUpdateKind::SET;
        return pickIndex(random, s, u.id);
    }
    if (d.kind == IntKind::BOOLS) {
        u.kind = chance(random, 0.5) ? IntUpdateKind::SET : IntUpdateKind::MIRROR;
        u.c = uniform(random, 0, 1);
        return true;
    }
    u.kind = IntUpdateKind(uniform(random, 0, 2));
    // A constant to store must lie in the variable's range. An amount to add need not, as ADD_MOD
    // wraps around.
    u.c = u.kind == IntUpdateKind::SET ? uniform(random, 0, d.top) : uniform(random, 1, 2);
    return true;
}

bool randomConstraint(std::mt19937& random, const SymmetricNetwork& n, const SymmetricFeatures& f, const Scope& s,
                      bool invariant, SymClockConstraint& k)
{
    if (n.clocks.empty() || !pickClock(random, n, s, k.x)) return false;
    // The second clock is drawn only if a difference is wanted. If the draw fails or gives the
    // same reference again, the constraint falls back to a bound on x alone and y is ignored.
    k.difference = f.clockDifferences && chance(random, invariant ? 0.2 : 0.35) && pickClock(random, n, s, k.y) &&
                   !(k.y.decl == k.x.decl && k.y.index == k.x.index);
    // Invariants are upper bounds only. With maxConstant 5, a single clock gets a bound from 1 to
    // 5, so that time can pass after a reset to 0, and a difference one from 0 to 3.
    if (invariant) {
        k.op = ClockOp::LE;
        k.c = k.difference ? uniform(random, 0, f.maxConstant / 2 + 1) : uniform(random, 1, f.maxConstant);
    } else {
        k.op = ClockOp(uniform(random, 0, 2));
        // A difference of clocks can be negative, so its range is symmetric: -3 to 3 for
        // maxConstant 5.
        k.c = k.difference ? uniform(random, -f.maxConstant / 2 - 1, f.maxConstant / 2 + 1)
                           : uniform(random, 0, f.maxConstant);
    }
    return true;
}

// Makes the template of the instances or of the helper. The declarations in n must be complete, as
// kinds and tops are looked up while guards, updates and resets are drawn.
SymTemplate randomTemplate(std::mt19937& random, const SymmetricNetwork& n, const SymmetricFeatures& f, bool helper)
{
    SymTemplate t;
    // Larger sizes get fewer locations, because the number of discrete states grows with the power
    // of the number of instances.
    const int locations = uniform(random, 2, n.size <= 2 ? 4 : 3);
    // No select surrounds an invariant, so the instances may name their own element there and the
    // helper none.
    const Scope fixed{!helper, false};
    for (int l = 0; l < locations; ++l) {
        SymLocation loc;
        const int kind = uniform(random, 0, 99);
        // About 8 in 100 of the later locations become urgent and as many committed. The two
        // ranges of the draw do not overlap, so a location gets at most one of them.
        if (l > 0 && kind < 8) loc.kind = LocationKind::URGENT;
        if (l > 0 && kind >= 92) loc.kind = LocationKind::COMMITTED;
        SymClockConstraint k;
        if (chance(random, 0.35) && randomConstraint(random, n, f, fixed, true, k)) loc.invariant.push_back(k);
        t.locations.push_back(loc);
    }
    const int edges = uniform(random, locations, locations + 2);
    const double resetChance = chance(random, 0.5) ? 0.2 : 0.35;
    for (int e = 0; e < edges; ++e) {
        SymEdge edge;
        // The first edges form a ring through all locations: with three they are 0 to 1, 1 to 2
        // and 2 to 0. Each location thus has a way out, and up to two more edges are drawn freely.
        edge.source = e < locations ? e : uniform(random, 0, locations - 1);
        edge.target = e < locations ? (e + 1) % locations : uniform(random, 0, locations - 1);
        edge.select = chance(random, helper ? 0.5 : 0.4);
        if (!helper && n.copies > 1 && chance(random, 0.3)) edge.copy = uniform(random, 0, n.copies - 1);
        edge.distinct = edge.select && !helper && chance(random, 0.7);
        const bool ring = e < locations;
        // Some ring edges carry nothing that could block them, so that
        // most networks move.
        const bool plain = ring && chance(random, 0.35);
        if (!plain && !n.channels.empty() && chance(random, ring ? 0.3 : 0.5)) {
            edge.channel = uniform(random, 0, int(n.channels.size()) - 1);
            edge.send = chance(random, 0.5);
            if (n.channels[size_t(edge.channel)].kind == ChannelKind::ARRAY) {
                // Another instance answers on its own element: the
                // template sends to a selected one and receives on its
                // own; the helper selects for both.
                if (helper || edge.send) {
                    // Overrides the draws above: the channel index is the selected element, so the
                    // edge must have a select whatever was drawn.
                    edge.select = true;
                    edge.distinct = !helper;
                    edge.channelIndex = SELECTED;
                } else {
                    edge.channelIndex = OWN;
                }
            }
        }
        // Has to be built after the channel is settled, since sending on an array channel can turn
        // the select on and make j available.
        const Scope s{!helper, edge.select};
        const SymChannel* ch = edge.channel >= 0 ? &n.channels[size_t(edge.channel)] : nullptr;
        // Clock guards are kept off edges on urgent channels and off receivers on broadcast
        // channels, where the modelling language restricts them. Integer guards remain possible
        // there.
        const bool clockGuardAllowed = ch == nullptr || (!ch->urgent && !(ch->broadcast && !edge.send));
        if (clockGuardAllowed && !plain) {
            // Ring edges get at most one clock guard, which makes it likelier that the ring can be
            // followed. Others get none, one or two with weights 4, 5 and 1.
            const int k = ring ? uniform(random, 0, 1) : std::discrete_distribution<int>({4, 5, 1})(random);
            for (int c = 0; c < k; ++c) {
                SymClockConstraint constraint;
                if (randomConstraint(random, n, f, s, false, constraint)) edge.clockGuard.push_back(constraint);
            }
        }
        SymIntGuard g;
        if (!plain && chance(random, edge.select ? 0.6 : ring ? 0.25 : 0.4) && randomGuard(random, n, s, g))
            edge.intGuard.push_back(g);
        const int updates = std::discrete_distribution<int>({4, 5, 2})(random);
        for (int u = 0; u < updates; ++u) {
            SymIntUpdate update;
            if (randomUpdate(random, n, s, update)) edge.updates.push_back(update);
        }
        // Going through the clocks in turn means that an edge resets each declaration at most
        // once, so two resets of the same clock cannot conflict.
        for (int c = 0; c < int(n.clocks.size()); ++c) {
            if (!chance(random, resetChance)) continue;
            SymClockReset r;
            r.clock.decl = c;
            // For an array clock this also chooses which element's clock is reset; without an
            // index the reset is dropped.
            if (n.clocks[size_t(c)] == ClockKind::ARRAY && !pickIndex(random, s, r.clock.index)) continue;
            // The helper has no local clocks. For the instances the reference keeps its default
            // index and copy, so those defaults must stand for the own instance.
            if (n.clocks[size_t(c)] == ClockKind::LOCAL && helper) continue;
            r.value = chance(random, 0.2) ? uniform(random, 1, 2) : 0;
            edge.resets.push_back(r);
        }
        t.edges.push_back(edge);
    }
    return t;
}

} // namespace

// Draws the declarations, then the templates over them, and finally cuts synchronisations that
// have no partner. The size is at least 2, which randomSymPredicate needs to find two different
// elements.
SymmetricNetwork randomSymmetricNetwork(std::mt19937& random, const SymmetricFeatures& f)
{
    SymmetricNetwork n;
    n.size = uniform(random, 2, f.maxSize);
    // Doubling is limited to small sizes: three elements give at most six instances, and larger
    // sizes keep one copy.
    n.copies = n.size <= 3 && chance(random, 0.25) ? 2 : 1;
    const int ints = uniform(random, 1, 4);
    bool matrix = false;
    for (int k = 0; k < ints; ++k) {
        IntDecl d;
        d.kind = IntKind(uniform(random, 0, 8));
        // A matrix takes size * size cells, so there is at most one and none above size 3, which
        // limits it to nine cells. A rejected one becomes an ARRAY.
        if (d.kind == IntKind::MATRIX && (matrix || n.size > 3)) d.kind = IntKind::ARRAY;
        matrix = matrix || d.kind == IntKind::MATRIX;
        // The top has to match the type in the text: size - 1 for elements, 1 for booleans.
        d.top = holdsId(d.kind) ? n.size - 1 : d.kind == IntKind::BOOLS ? 1 : uniform(random, 1, 3);
        if (d.kind == IntKind::GLOBAL && chance(random, 0.3)) d.initial = uniform(random, 1, d.top);
        n.ints.push_back(d);
    }
    // At most one clock per instance, and one global clock, so that the
    // oracles stay small.
    if (chance(random, n.size == 4 ? 0.5 : 0.8))
        n.clocks.push_back(chance(random, 0.5) ? ClockKind::ARRAY : ClockKind::LOCAL);
    // Guarantees at least one clock. Together with the draw above there are one or two.
    if (n.clocks.empty() || (n.size <= 3 && chance(random, 0.3))) n.clocks.push_back(ClockKind::GLOBAL);
    // Mixes the order so that the global clock is not bound to the last position.
    std::shuffle(n.clocks.begin(), n.clocks.end(), random);
    const int channels = uniform(random, 0, 2);
    for (int k = 0; k < channels; ++k) {
        SymChannel c;
        c.kind = chance(random, 0.5) ? ChannelKind::ARRAY : ChannelKind::GLOBAL;
        c.broadcast = chance(random, 0.25);
        c.urgent = chance(random, 0.2);
        n.channels.push_back(c);
    }
    n.process = randomTemplate(random, n, f, false);
    n.helper = f.helper && chance(random, 0.4);
    if (n.helper) n.helperProcess = randomTemplate(random, n, f, true);
    // A synchronisation that nobody can answer becomes an internal edge,
    // unless it sends on a broadcast channel.  Instances answer each
    // other (on an array channel: sends to the selected element, receives
    // on the own one); the helper answers instances only.
    for (SymTemplate* t : {&n.process, &n.helperProcess}) {
        for (SymEdge& e : t->edges) {
            // Internal edges have nothing to answer, and a broadcast send can be taken without a
            // receiver.
            if (e.channel < 0 || (e.send && n.channels[size_t(e.channel)].broadcast)) continue;
            bool answered = false;
            for (const SymTemplate* u : {&n.process, &n.helperProcess}) {
                // There is a single helper, so its own edges cannot answer one another, whereas
                // two instances of P can.
                if (u == t && t == &n.helperProcess) continue;
                if (u == &n.helperProcess && !n.helper) continue;
                for (const SymEdge& r : u->edges) answered = answered || (r.channel == e.channel && r.send != e.send);
            }
            // One pass is enough: being a partner is mutual, so an edge without one was not
            // counted as the answer of any edge that is kept.
            if (!answered) e.channel = -1;
        }
    }
    return n;
}

namespace {

// Writes the predicate as query text. depth is the number of quantifiers around it, and the next
// one binds Index(depth): q0 at depth 0 and q1 at depth 1, so at most two may be nested.
std::string predicateText(const SymmetricNetwork& n, const SymPredicate& p, int depth)
{
    const Naming naming{true};
    switch (p.kind) {
    case SymPredicate::AT: return naming.process(n, p.process, p.copy) + "." + locationName(p.location);
    case SymPredicate::HELPER_AT: return "H." + locationName(p.location);
    case SymPredicate::INT: return guardText(n, p.guard, naming);
    case SymPredicate::CLOCK: return constraintText(n, p.constraint, naming);
    // Has a meaning only inside two quantifiers, which bind both names.
    case SymPredicate::DISTINCT: return "q0 != q1";
    case SymPredicate::COUNT_AT: {
        // The sum binds an index of its own, just as a quantifier does, so a count fits under at
        // most one quantifier.
        const std::string q = naming.index(Index(depth));
        return "(sum (" + q + " : id_t) (" + naming.process(n, Index(depth), p.copy) + "." + locationName(p.location) +
               " ? 1 : 0)) " +
               intOpText(p.guard.op) + " " + std::to_string(p.guard.c);
    }
    case SymPredicate::DEADLOCK: return "deadlock";
    case SymPredicate::NOT: return "!(" + predicateText(n, p.operands[0], depth) + ")";
    case SymPredicate::IMPLY:
        return "(" + predicateText(n, p.operands[0], depth) + " imply " + predicateText(n, p.operands[1], depth) + ")";
    case SymPredicate::EXISTS:
    case SymPredicate::FORALL:
        return std::string(p.kind == SymPredicate::EXISTS ? "(exists (" : "(forall (") + naming.index(Index(depth)) +
               " : id_t) " + predicateText(n, p.operands[0], depth + 1) + ")";
    case SymPredicate::AND:
    case SymPredicate::OR: {
        // The operands must not be empty, as the text would then be a bare pair of parentheses.
        std::string s = "(";
        for (size_t k = 0; k < p.operands.size(); ++k)
            s += (k == 0 ? "" : (p.kind == SymPredicate::AND ? " && " : " || ")) +
                 predicateText(n, p.operands[k], depth);
        return s + ")";
    }
    }
    return "?";
}

// Unrolls the predicate over the flat network. It follows the same depth rule as predicateText,
// with env[depth] holding the element where the text has a name.
Predicate flattenWith(const SymmetricNetwork& n, const Layout& layout, const SymPredicate& p, int* env, int depth)
{
    switch (p.kind) {
    // The same numbering that flatten uses for its processes; the copy has to be given in the
    // predicate.
    case SymPredicate::AT: return at(env[p.process] * n.copies + p.copy, p.location);
    case SymPredicate::HELPER_AT: return at(n.size * n.copies, p.location);
    case SymPredicate::INT: {
        Predicate q;
        q.kind = Predicate::INT;
        q.guard = layout.guard(n, p.guard, env);
        return q;
    }
    case SymPredicate::CLOCK: {
        Predicate q;
        q.kind = Predicate::CLOCK;
        q.constraint = layout.constraint(n, p.constraint, env);
        return q;
    }
    // The elements are known by now, so the atom is a constant: an AND without operands stands for
    // true and an OR without operands for false.
    case SymPredicate::DISTINCT: return combine(env[0] != env[1] ? Predicate::AND : Predicate::OR, {});
    case SymPredicate::COUNT_AT: {
        // One disjunct per set of instances there whose size passes.
        std::vector<Predicate> sets;
        // Each bit pattern is one set of elements. With size 3 and a count equal to 1, the
        // patterns 1, 2 and 4 pass and give three disjuncts.
        for (int set = 0; set < (1 << n.size); ++set) {
            int members = 0;
            std::vector<Predicate> exact;
            for (int k = 0; k < n.size; ++k) {
                const bool in = (set >> k & 1) != 0;
                members += in ? 1 : 0;
                const int process = k * n.copies + p.copy;
                // Elements outside the set are excluded explicitly, so a disjunct means exactly
                // these members and not at least these.
                exact.push_back(in ? at(process, p.location) : negation(at(process, p.location)));
            }
            if (compare(members, p.guard.op, p.guard.c)) sets.push_back(combine(Predicate::AND, exact));
        }
        // If no set passes, as for a count above size, this is an OR without operands, hence
        // false.
        return combine(Predicate::OR, sets);
    }
    case SymPredicate::DEADLOCK: return deadlockAtom();
    case SymPredicate::NOT: return negation(flattenWith(n, layout, p.operands[0], env, depth));
    case SymPredicate::IMPLY:
        return combine(Predicate::OR, {negation(flattenWith(n, layout, p.operands[0], env, depth)),
                                       flattenWith(n, layout, p.operands[1], env, depth)});
    case SymPredicate::EXISTS:
    case SymPredicate::FORALL: {
        std::vector<Predicate> cases;
        // One case per element, so two nested quantifiers over size 3 expand the innermost body
        // nine times.
        for (int k = 0; k < n.size; ++k) {
            env[depth] = k;
            cases.push_back(flattenWith(n, layout, p.operands[0], env, depth + 1));
        }
        // Unbinds the index again, so that an element does not linger in env for operands beside
        // this quantifier.
        env[depth] = -1;
        return combine(p.kind == SymPredicate::EXISTS ? Predicate::OR : Predicate::AND, cases);
    }
    case SymPredicate::AND:
    case SymPredicate::OR: {
        std::vector<Predicate> operands;
        for (const SymPredicate& q : p.operands) operands.push_back(flattenWith(n, layout, q, env, depth));
        return combine(p.kind == SymPredicate::AND ? Predicate::AND : Predicate::OR, operands);
    }
    }
    throw std::logic_error("unknown predicate");
}

} // namespace

std::string symPredicateText(const SymmetricNetwork& n, const SymPredicate& p)
{
    return predicateText(n, p, 0);
}

// Builds its own Layout, which gives the same numbers as the one in flatten because both follow
// from n alone.
Predicate flattenPredicate(const SymmetricNetwork& n, const SymPredicate& p)
{
    const Layout layout(n);
    // No element is bound at the start, and the copy in the last place stays -1, so references to
    // locals must carry an explicit copy.
    int env[3] = {-1, -1, -1};
    return flattenWith(n, layout, p, env, 0);
}

SymPredicate symAt(Index process, int location)
{
    SymPredicate p;
    p.kind = SymPredicate::AT;
    p.process = process;
    p.location = location;
    return p;
}

SymPredicate symCombine(SymPredicate::Kind kind, std::vector<SymPredicate> operands)
{
    SymPredicate p;
    p.kind = kind;
    p.operands = std::move(operands);
    return p;
}

// Searches the whole tree, so a deadlock atom is found below quantifiers and negations too.
bool symDeadlock(const SymPredicate& p)
{
    if (p.kind == SymPredicate::DEADLOCK) return true;
    for (const SymPredicate& q : p.operands)
        if (symDeadlock(q)) return true;
    return false;
}

bool symReadsClock(const SymPredicate& p)
{
    if (p.kind == SymPredicate::CLOCK) return true;
    for (const SymPredicate& q : p.operands)
        if (symReadsClock(q)) return true;
    return false;
}

namespace {

// An atom about the variables of instance `me` (bound as q, with `other`
// bound as the other index when two are bound), as the flat state d has
// them; false when the network has none.
bool instanceAtom(std::mt19937& random, const SymmetricNetwork& n, const Layout& layout, const std::vector<int>& d,
                  const int* env, Index q, bool both, SymPredicate& atom)
{
    std::vector<int> candidates;
    for (size_t k = 0; k < n.ints.size(); ++k) {
        const IntKind kind = n.ints[k].kind;
        // Globals are left to globalAtom, and a matrix cell needs two bound indices. ID stays in
        // although it is one cell, because its guard compares it with a bound index.
        if (kind == IntKind::GLOBAL || (kind == IntKind::MATRIX && !both))
            continue;
        candidates.push_back(int(k));
    }
    if (candidates.empty()) return false;
    atom.kind = SymPredicate::INT;
    SymIntGuard& g = atom.guard;
    g.ref.decl = candidates[size_t(uniform(random, 0, int(candidates.size()) - 1))];
    g.ref.first = q;
    g.ref.second = q == OWN ? SELECTED : OWN;
    g.ref.slot = uniform(random, 0, 1);
    const IntDecl& decl = n.ints[size_t(g.ref.decl)];
    // A query must say which copy it means, so the slot is replaced by a copy number, in place of
    // the -1 that edges use.
    if (decl.kind == IntKind::LOCAL) g.ref.slot = uniform(random, 0, n.copies - 1);
    // A flat state lists the locations of all processes first and the integers after them. With
    // size 3, two copies and a helper, the integers begin at position 7.
    const int value = d[size_t(n.size * n.copies + (n.helper ? 1 : 0) + layout.intVar(n, g.ref, env))];
    if (holdsId(decl.kind)) {
        // Element values are named by the bound indices only.
        const int other = both ? (q == OWN ? SELECTED : OWN) : -1;
        // The draw favours the comparison that is true in d: equality with whichever bound index
        // has the stored element.
        if (value == env[q]) {
            g.id = q;
            g.op = chance(random, 0.8) ? IntOp::EQ : IntOp::NE;
        } else if (other >= 0 && value == env[other]) {
            g.id = Index(other);
            g.op = chance(random, 0.8) ? IntOp::EQ : IntOp::NE;
        } else {
            // The element is none of the bound ones and cannot be named, so the atom says that it
            // differs from q, which is true in d.
            g.id = q;
            g.op = IntOp::NE;
        }
        return true;
    }
    // The constant is the value in d, so equality holds there. The other operators test the
    // boundary at that value and may fail.
    g.op = chance(random, 0.6) ? IntOp::EQ : IntOp(uniform(random, 0, 5));
    g.c = value;
    if (decl.kind == IntKind::BOOLS) g.op = chance(random, 0.85) ? IntOp::EQ : IntOp::NE;
    if (decl.kind == IntKind::BOOLS && g.op == IntOp::NE) {
        // Rewrites the inequality as an equality with the other value: b != 1 becomes b == 0.
        g.op = IntOp::EQ;
        g.c = 1 - value;
    }
    return true;
}

bool instanceClock(std::mt19937& random, const SymmetricNetwork& n, Index q, SymPredicate& atom)
{
    std::vector<int> clocks;
    for (size_t k = 0; k < n.clocks.size(); ++k) clocks.push_back(int(k));
    if (clocks.empty()) return false;
    atom.kind = SymPredicate::CLOCK;
    SymClockConstraint& k = atom.constraint;
    // The index and the copy set below are ignored for a global clock. The bounds are drawn
    // blindly, as nothing about clocks is read from the state.
    k.x.decl = clocks[size_t(uniform(random, 0, int(clocks.size()) - 1))];
    k.x.index = q;
    k.x.copy = uniform(random, 0, n.copies - 1);
    k.op = ClockOp(uniform(random, 0, 2));
    k.c = uniform(random, 0, 5);
    if (n.clocks.size() > 1 && chance(random, 0.3)) {
        k.difference = true;
        // Picks one of the first two declarations that is not x, so a clock is not subtracted from
        // itself.
        k.y.decl = k.x.decl == 0 ? 1 : 0;
        k.y.index = q;
        k.y.copy = k.x.copy;
        k.c = uniform(random, -3, 3);
    }
    return true;
}

// Makes an atom that names no particular element, so it can stand outside any quantifier. A shape
// that the network cannot provide falls through to the count.
SymPredicate globalAtom(std::mt19937& random, const SymmetricNetwork& n, const Layout& layout,
                        const std::vector<int>& d)
{
    const int processes = n.size * n.copies + (n.helper ? 1 : 0);
    std::vector<int> globals;
    for (size_t k = 0; k < n.ints.size(); ++k)
        if (n.ints[k].kind == IntKind::GLOBAL) globals.push_back(int(k));
    const int shape = uniform(random, 0, 2);
    if (shape == 0 && n.helper) {
        SymPredicate p;
        p.kind = SymPredicate::HELPER_AT;
        p.location = d[size_t(n.size * n.copies)];
        return p;
    }
    if (shape == 1 && !globals.empty()) {
        SymPredicate p;
        p.kind = SymPredicate::INT;
        p.guard.ref.decl = globals[size_t(uniform(random, 0, int(globals.size()) - 1))];
        // A GLOBAL variable is found without looking at env, so nothing needs to be bound.
        const int env[3] = {-1, -1, -1};
        p.guard.op = chance(random, 0.6) ? IntOp::EQ : IntOp(uniform(random, 0, 5));
        p.guard.c = d[size_t(processes + layout.intVar(n, p.guard.ref, env))];
        return p;
    }
    SymPredicate p;
    p.kind = SymPredicate::COUNT_AT;
    p.location = uniform(random, 0, int(n.process.locations.size()) - 1);
    p.copy = uniform(random, 0, n.copies - 1);
    int count = 0;
    // Counts the elements whose chosen copy is at the location in d, one copy per element, as the
    // sum in the query does. With equality the atom is therefore true in d.
    for (int k = 0; k < n.size; ++k) count += d[size_t(k * n.copies + p.copy)] == p.location ? 1 : 0;
    p.guard.op = chance(random, 0.5) ? IntOp::EQ : IntOp(uniform(random, 0, 5));
    p.guard.c = count;
    return p;
}

} // namespace

// Builds a predicate around the flat state d, which must list the instances, the helper if there
// is one, and then the integers. Since most atoms are read off d, many of the results hold there
// or just fail, and are not decided by a trivial mismatch.
SymPredicate randomSymPredicate(std::mt19937& random, const SymmetricNetwork& n, const std::vector<int>& d,
                                double clockChance)
{
    const Layout layout(n);
    const int a = uniform(random, 0, n.size - 1);
    // Draws from one value fewer and steps over a, so b differs from a and the other elements are
    // equally likely. With size 3 and a = 1, the draws 0 and 1 give 0 and 2.
    int b = uniform(random, 0, n.size - 2);
    if (b >= a) ++b;
    const int env[3] = {a, b, -1};
    // Instance e (bound as q) in a random copy, where the state has it.
    auto here = [&](Index q, int e) {
        SymPredicate p = symAt(q, 0);
        p.copy = uniform(random, 0, n.copies - 1);
        p.location = d[size_t(e * n.copies + p.copy)];
        return p;
    };
    const int shape = uniform(random, 0, 5);
    SymPredicate atom;
    switch (shape) {
    case 0:
    case 1: {  // one instance as the state has it
        std::vector<SymPredicate> parts = {here(OWN, a)};
        if (instanceAtom(random, n, layout, d, env, OWN, false, atom)) parts.push_back(atom);
        if (chance(random, clockChance) && instanceClock(random, n, OWN, atom)) parts.push_back(atom);
        SymPredicate body = symCombine(SymPredicate::AND, parts);
        // The implication takes the location as its premise and the next part as its conclusion,
        // the clock atom if there is no variable atom. With the location alone it implies itself
        // and holds in every state.
        if (shape == 1) {
            // Every instance there has the variable's value: forall, and
            // an implication.
            SymPredicate p = symCombine(SymPredicate::IMPLY, {parts[0], parts.size() > 1 ? parts[1] : parts[0]});
            return symCombine(SymPredicate::FORALL, {p});
        }
        return symCombine(SymPredicate::EXISTS, {body});
    }
    case 2: {  // two distinct instances
        SymPredicate distinct;
        distinct.kind = SymPredicate::DISTINCT;
        // Elements a and b are witnesses for q0 and q1, so the predicate holds in d unless the
        // extra atom was drawn false there.
        std::vector<SymPredicate> parts = {distinct, here(OWN, a), here(SELECTED, b)};
        if (instanceAtom(random, n, layout, d, env, chance(random, 0.5) ? OWN : SELECTED, true, atom))
            parts.push_back(atom);
        // The inner quantifier binds q1 and the outer one q0, by their depth. With both in use, no
        // count may appear inside.
        SymPredicate inner = symCombine(SymPredicate::EXISTS, {symCombine(SymPredicate::AND, parts)});
        return symCombine(SymPredicate::EXISTS, {inner});
    }
    case 3: {  // the globals with one instance
        std::vector<SymPredicate> parts = {globalAtom(random, n, layout, d)};
        if (chance(random, 0.5)) {
            std::vector<SymPredicate> local = {here(OWN, a)};
            if (instanceAtom(random, n, layout, d, env, OWN, false, atom)) local.push_back(atom);
            parts.push_back(symCombine(SymPredicate::EXISTS, {symCombine(SymPredicate::AND, local)}));
        }
        // With the global atom alone, both operators mean the same.
        return symCombine(chance(random, 0.7) ? SymPredicate::AND : SymPredicate::OR, parts);
    }
    case 4: {  // no instance there
        std::vector<SymPredicate> parts = {here(OWN, a)};
        if (instanceAtom(random, n, layout, d, env, OWN, false, atom)) parts.push_back(atom);
        // Element a is a counterexample in d as long as the variable atom holds there, so the
        // negation tends to be false in d and has to be decided by other states.
        return symCombine(SymPredicate::NOT,
                          {symCombine(SymPredicate::EXISTS, {symCombine(SymPredicate::AND, parts)})});
    }
    default: {  // a count and a global
        // Elements of a braced list are evaluated from left to right, so the two atoms draw from
        // the random stream in a fixed order. As arguments of a call they would have no such
        // order.
        return symCombine(SymPredicate::AND, {globalAtom(random, n, layout, d), globalAtom(random, n, layout, d)});
    }
    }
}

} // namespace oracle
