/*
 * Turns a random network into model text in richer syntax, together with the plain base network
 * the text stands for. rewrite first makes the structural choices, such as channel arrays, select
 * families and where integers live, and keeps them in a Writer, whose methods then spell out
 * guards, updates and edges. Process texts are produced before the global declarations, because
 * writing them settles parameters and helper variables. The result also carries names, from which
 * richPredicateText phrases queries on the same text.
 */
#include "rich_rewrite.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace oracle {

namespace {

// SET and CHANNEL stand for several base edges, one for each value or channel, which rewrite
// writes out in the base. VALUE stands for a single one: a guard ties its select variable to the
// present value of an integer, so just one choice can pass.
enum class Family { NONE, SET, CHANNEL, VALUE };

// A rich edge: the edge as the base has it (for SET and CHANNEL the first
// of its family) and the family its select variable stands for.
struct RichEdge {
    Edge edge;
    Family family = Family::NONE;
    int lo = 0, hi = 0;  // the values of the family
    int shift = 0;       // the select range is [lo + shift, hi + shift]
    int var = -1;        // VALUE: the integer
};

// Where an integer lives in the text: a global of its own, a cell of a, a field of s, a cell of
// s.g, a variable inside its one process, or half of an element of pr. rewrite casts a number from
// 0 to 5 to this type, so a new enumerator needs a wider draw there.
enum class Store { PLAIN, ARRAY, STRUCT, STRUCT_ARRAY, LOCAL, PAIRS };

// Indexed by the numeric value of the operator, so the order has to follow the enumerators. The
// OP_NAME entries are also constants of the written text, which declares LT = 0 up to GT = 5 for
// cmp.
const char* const OP_TEXT[] = {"<", "<=", "==", "!=", ">=", ">"};
const char* const OP_NAME[] = {"LT", "LE", "EQ", "NE", "GE", "GT"};
const char* const CLOCK_OP_TEXT[] = {"<=", ">=", "==", "<", ">"};

std::string str(int n)
{
    return std::to_string(n);
}

// Holds the choices for one rewrite and the methods that turn them into text. n refers to the base
// inside the result, which is still empty when the Writer is built and is filled by assignment
// before a method reads it. The part kept per process must be cleared before the next process, or
// its parameters would leak into that one.
struct Writer {
    Writer(const Network& n, std::mt19937& random) : n(n), random(random) {}

    const Network& n;  // the base
    std::mt19937& random;

    std::vector<Store> store;
    std::vector<int> cell;  // index in a or in s.g
    int arrayCells = 0, structCells = 0, pairCells = 0;
    // The upper bound of Cell, the element type shared by a, s.g and pr, so it has to reach the
    // largest top of the integers; rewrite raises it while it assigns the stores.
    int maxTop = 1;
    int maxConstant = 0;
    bool clockArray = false;
    std::vector<int> group;     // channel -> its group
    std::vector<int> position;  // channel -> index in the group
    std::vector<std::vector<int>> groups;
    std::vector<bool> packed;  // group -> a channel array
    bool useMeta = false;
    int ghostProcess = -1, ghostEdge = -1;
    std::set<std::string> used;  // features

    // Per process while it is written.
    int proc = -1;
    std::map<int, std::string> refInt;   // integer -> reference parameter
    std::map<int, std::string> refChan;  // channel -> reference parameter
    // The two lists grow together, so that the i-th argument fits the i-th parameter.
    std::vector<std::string> params, args;
    std::vector<std::string> locals;  // local declarations and functions
    // While a template shared by several processes is written: no value
    // parameters, the guard that keeps an edge to its process, and the
    // prefix of the names of local functions.
    bool sharing = false;
    std::string idGuard, prefix;

    bool coin(double p) { return chance(random, p); }
    int pick(int lo, int hi) { return uniform(random, lo, hi); }
    void feature(const std::string& f) { used.insert(f); }

    std::string constant(int c, bool inTemplate)
    {
        // Forms 0 and 2 give the literal, 1 a K constant and 3 a value parameter; a form 1 whose
        // constant has no K falls through to the literal. With c = -3 form 1 gives -K3. The shared
        // template takes no parameter but id, so form 3 is not drawn there.
        const int form = pick(0, inTemplate && !sharing ? 3 : 2);
        if (form == 1 && c >= 0 && c <= maxConstant) {
            feature("const");
            return "K" + str(c);
        }
        if (form == 1 && c < 0 && -c <= maxConstant) {
            feature("const");
            return "-K" + str(-c);
        }
        if (form == 3) {
            feature("value parameter");
            // The name uses the count of parameters before this one is added, which makes it
            // unique within the process. The bounded type holds constants from -10 to 10.
            const std::string name = "q" + str(int(params.size()));
            params.push_back(std::string(coin(0.5) ? "const int " : "const int[-10,10] ") + name);
            args.push_back(c >= 0 && c <= maxConstant && coin(0.5) ? "K" + str(c) : str(c));
            return name;
        }
        return str(c);
    }

    std::string cellIndex(int j, const char* prefix, bool query)
    {
        // The forms have the same value j: for j = 2 the expression is (3 - 1), and at counts up
        // to 2 in a loop. The function call is left out when query is set, which rewrite also does
        // for reference arguments.
        switch (pick(0, query ? 2 : 3)) {
        case 1: feature("const index"); return std::string(prefix) + str(j);
        case 2: feature("index expression"); return "(" + str(j + 1) + " - 1)";
        case 3: feature("index function"); return "at(" + str(j) + ")";
        default: return str(j);
        }
    }

    // The integer as a global (or, in a query, process-qualified) name.
    std::string globalInt(int k, bool query)
    {
        // PAIRS folds two integers into one element: cell 4 is pr[2].u and cell 5 is pr[2].w. A
        // LOCAL integer needs its owner's name in a query but not inside the process.
        switch (store[size_t(k)]) {
        case Store::PLAIN: return intName(k);
        case Store::STRUCT: return "s.f" + str(k);
        case Store::ARRAY: return "a[" + cellIndex(cell[size_t(k)], "IA", query) + "]";
        case Store::STRUCT_ARRAY: return "s.g[" + cellIndex(cell[size_t(k)], "IG", query) + "]";
        case Store::PAIRS: {
            const int j = cell[size_t(k)];
            return "pr[" + cellIndex(j / 2, "IP", query) + "]." + (j % 2 == 0 ? "u" : "w");
        }
        case Store::LOCAL: return query ? processName(localOwner(k)) + ".w" + str(k) : "w" + str(k);
        }
        return "?";
    }

    std::vector<int> owner;  // integer -> the only process using it, or -1
    int localOwner(int k) const { return owner[size_t(k)]; }

    // The integer inside the process being written.
    std::string intAccess(int k)
    {
        auto r = refInt.find(k);
        if (r != refInt.end()) return r->second;
        return globalInt(k, false);
    }

    std::string clockAccess(int x, bool query)
    {
        // Clocks count from 1 but array cells from 0, so clock 3 is x[2], or x[X3] with X3
        // declared as 2.
        if (!clockArray) return clockName(x);
        if (!query && coin(0.3)) return "x[X" + str(x) + "]";
        return "x[" + str(x - 1) + "]";
    }

    std::string clockConstraint(const ClockConstraint& k, bool query)
    {
        std::string s = clockAccess(k.x, query);
        if (k.y != 0) s += " - " + clockAccess(k.y, query);
        return s + " " + CLOCK_OP_TEXT[int(k.op)] + " " + constant(k.c, !query);
    }

    // An integer guard; acc names the integer (a select variable equal
    // to it may stand for it).
    std::string intGuard(const IntGuard& g, const std::string& acc, bool query)
    {
        // Forms 0 to 5 work on acc; forms 6 to 8 read a directly and are drawn only where the
        // integer is a cell of a not hidden behind a reference parameter. In the quantified forms
        // one value of qi decides: exists demands that value, forall lets the others pass, and sum
        // adds 0 for them.
        const int op = int(g.op);
        const std::string c = str(g.c);
        const bool inArray = store[size_t(g.var)] == Store::ARRAY && (query || refInt.count(g.var) == 0);
        const int form = pick(0, inArray ? 8 : 5);
        const std::string j = str(cell[size_t(g.var)]);
        // A range around the constant, for quantifiers that pick it out.
        const std::string around = "int[" + str(g.c - pick(0, 2)) + "," + str(g.c + pick(0, 2)) + "]";
        // The range contains c whatever the draws: for c = 3 and draws 1 and 2 it is int[2,5], and
        // the exists form then holds just when the comparison with 3 does, through qi = 3.
        switch (form) {
        case 1:
            if (query) break;
            feature("guard function");
            return "cmp(" + acc + ", " + OP_NAME[op] + ", " + c + ")";
        case 2: feature("ternary"); return "((" + acc + " " + OP_TEXT[op] + " " + c + ") ? 1 : 0) == 1";
        case 3:
            feature("exists");
            return "(exists (qi : " + around + ") qi == " + c + " && " + acc + " " + OP_TEXT[op] + " qi)";
        case 4:
            feature("forall");
            return "(forall (qi : " + around + ") qi != " + c + " || " + acc + " " + OP_TEXT[op] + " qi)";
        case 5:
            feature("sum");
            return "(sum (qi : " + around + ") (qi == " + c + " ? " + acc + " : 0)) " + OP_TEXT[op] + " " + c;
        case 6:
            feature("exists over array");
            return "(exists (qi : int[0,NA - 1]) qi == " + j + " && a[qi] " + OP_TEXT[op] + " " + c + ")";
        case 7:
            feature("forall over array");
            return "(forall (qi : int[0,NA - 1]) qi != " + j + " || a[qi] " + OP_TEXT[op] + " " + c + ")";
        case 8:
            feature("sum over array");
            return "(sum (qi : int[0,NA - 1]) (qi == " + j + " ? a[qi] : 0)) " + OP_TEXT[op] + " " + c;
        default: break;
        }
        return acc + " " + OP_TEXT[op] + " " + c;
    }

    // An update as a list of statements (without ';'); value is the text
    // of the value a SET writes, read the text of the integer's old value.
    std::vector<std::string> update(const IntUpdate& u, const std::string& acc, const std::string& value,
                                    const std::string& read)
    {
        const std::string top = "TOP" + str(u.var);
        const std::string c = str(u.c);
        switch (u.kind) {
        case IntUpdateKind::SET:
            // Draws 0, 4 and 5 take the plain assignment. The meta form needs its two statements
            // in this order, as the second reads what the first stored, and it sets useMeta so
            // that mt gets declared. setCell addresses a by index, so it gives way to the plain
            // form for integers held elsewhere or reached through a reference.
            switch (pick(0, 5)) {
            case 1: feature("reference argument"); return {"setTo" + refType(u.var) + "(" + acc + ", " + value + ")"};
            case 2: feature("meta"); useMeta = true; return {"mt = " + value, acc + " = mt"};
            case 3:
                if (store[size_t(u.var)] != Store::ARRAY || refInt.count(u.var) != 0) break;
                feature("array assignment");
                return {"setCell(" + str(cell[size_t(u.var)]) + ", " + value + ")"};
            default: break;
            }
            return {acc + " = " + value};
        case IntUpdateKind::ADD_MOD:
            // The forms agree with (old + c) % (top + 1). With top 4, old value 3 and c = 2 the
            // sum 5 exceeds 4, and the ternary gives 5 - 4 - 1 = 0, as 5 % 5 does. It subtracts
            // one period, so it needs old + c <= 2 * top + 1.
            switch (pick(0, 3)) {
            case 1: feature("while loop"); return {acc + " = addMod(" + read + ", " + c + ", " + top + " + 1)"};
            case 2:
                feature("ternary");
                return {acc + " = " + read + " + " + c + " > " + top + " ? " + read + " + " + c + " - " + top +
                        " - 1 : " + read + " + " + c};
            case 3:
                // bump reads the old value through its reference, so it cannot serve when that
                // value is to come from the select variable.
                if (read != acc) break;
                feature("for loop");
                return {"bump" + refType(u.var) + "(" + acc + ", " + c + ", " + top + ")"};
            default: break;
            }
            return {acc + " = (" + read + " + " + c + ") % (" + top + " + 1)"};
        case IntUpdateKind::MIRROR:
            if (coin(0.5)) {
                feature("function");
                return {acc + " = mirror(" + read + ", " + top + ")"};
            }
            return {acc + " = " + top + " - " + read};
        }
        return {};
    }

    std::string channelAccess(int ch, std::vector<std::string>& selects, std::vector<std::string>& guards)
    {
        auto r = refChan.find(ch);
        if (r != refChan.end()) return r->second;
        const int g = group[size_t(ch)];
        if (!packed[size_t(g)]) return "c" + str(ch);
        const int j = position[size_t(ch)];
        const int form = pick(0, 3);
        // The select ranges over the whole array and the guard leaves a single value, so no
        // further transition arises: with three channels in group 0 and j = 1, sc runs over
        // int[0,2] and sc == 1 picks cg0[1]. Both go into the caller's lists, and neither works
        // without the other.
        if (form >= 2) {
            feature("select bound by guard");
            selects.push_back("sc : int[0," + str(int(groups[size_t(g)].size()) - 1) + "]");
            guards.push_back("sc == " + str(j));
            return "cg" + str(g) + "[sc]";
        }
        return "cg" + str(g) + "[" + (form == 1 ? "J" + str(g) + "_" + str(j) : str(j)) + "]";
    }

    // The type a reference to the integer has: references bind only to
    // their own type.
    std::string refType(int k) const
    {
        const Store s = store[size_t(k)];
        return s == Store::ARRAY || s == Store::STRUCT_ARRAY || s == Store::PAIRS ? "Cell" : "T" + str(k);
    }

    std::string chanType(int ch) const
    {
        const Channel& c = n.channels[size_t(ch)];
        return std::string(c.urgent ? "urgent " : "") + (c.broadcast ? "broadcast " : "") + "chan";
    }

    // Writes one rich edge as a transition. number is its place among the rich edges of its
    // process, not among the base's edges, where a family can take several places; it names the
    // local functions and finds the ghost edge. Besides returning text, the method may add to
    // locals, params, args, used and useMeta, so it must run before those are printed.
    std::string edgeText(const RichEdge& re, int number)
    {
        const Edge& e = re.edge;
        std::vector<std::string> selects, guards, intGuards, assigns;
        std::string sync;
        // The select variable and what it stands for.
        std::string value;  // SET: the value written
        std::string readVar;
        // The select runs over shifted values and the text undoes the shift: lo = 1, hi = 3 and
        // shift = -2 give sv in int[-1,1] and the value sv + 2, which is again 1 to 3.
        if (re.family == Family::SET) {
            feature("select family (value)");
            selects.push_back("sv : int[" + str(re.lo + re.shift) + "," + str(re.hi + re.shift) + "]");
            value = re.shift == 0 ? "sv" : re.shift > 0 ? "sv - " + str(re.shift) : "sv + " + str(-re.shift);
        }
        // sv may take any value up to the top, but the guard inserted below forces it to equal the
        // integer, which is why the base keeps a single edge for this family.
        if (re.family == Family::VALUE) {
            feature("select family (read)");
            selects.push_back("sv : int[0,TOP" + str(re.var) + "]");
            readVar = "sv";
        }
        if (!idGuard.empty()) guards.push_back(idGuard);
        for (const ClockConstraint& k : e.clockGuard) guards.push_back(clockConstraint(k, false));
        for (const IntGuard& g : e.intGuard) {
            const std::string acc = g.var == re.var && coin(0.7) ? "sv" : intAccess(g.var);
            intGuards.push_back(intGuard(g, acc, false));
        }
        if (re.family == Family::VALUE) intGuards.insert(intGuards.begin(), intAccess(re.var) + " == sv");
        if (e.channel >= 0) {
            if (re.family == Family::CHANNEL) {
                // The choice covers the whole group, like the copies in the base: with three
                // channels and shift 1, sh runs over int[1,3] and the index sh - 1 over 0 to 2.
                feature("select family (channel)");
                const int g = group[size_t(e.channel)];
                const int size = int(groups[size_t(g)].size());
                selects.push_back("sh : int[" + str(re.shift) + "," + str(size - 1 + re.shift) + "]");
                sync = "cg" + str(g) + "[sh" +
                       (re.shift == 0 ? "" : re.shift > 0 ? " - " + str(re.shift) : " + " + str(-re.shift)) + "]";
            } else {
                sync = channelAccess(e.channel, selects, guards);
            }
            sync += e.send ? "!" : "?";
        }
        std::vector<std::string> statements;
        for (const IntUpdate& u : e.updates) {
            const std::string acc = intAccess(u.var);
            // A receiver updates after its sender: the integer may no
            // longer hold the value the guards saw.
            const bool receives = e.channel >= 0 && !e.send;
            const std::string read = u.var == re.var && !receives && coin(0.7) ? readVar : acc;
            const std::string v = re.family == Family::SET ? value : constant(u.c, false);
            for (const std::string& s : update(u, acc, v, read)) statements.push_back(s);
        }
        // The flip keeps ghost within its declared int[0,1], and no guard reads it, so it cannot
        // enable or disable an edge.
        if (ghostProcess == proc && ghostEdge == number) statements.push_back("ghost = 1 - ghost");
        const bool hasSelectVar = re.family == Family::SET || re.family == Family::VALUE;
        // Integer guards and updates into functions local to the template.
        if (!intGuards.empty() && coin(0.3)) {
            // A function declared in the process does not see an edge's select variable, so sv is
            // passed as an argument, even where the body does not use it. Clock guards and the
            // guard on sc are already in guards and stay outside the function.
            feature("local guard function");
            const std::string name = prefix + "g" + str(number);
            std::string body;
            if (coin(0.5)) {
                body = "{ bool ok = true; ";
                for (const std::string& g : intGuards) body += "if (!(" + g + ")) ok = false; ";
                body += "return ok; }";
            } else {
                body = "{ return ";
                for (size_t i = 0; i < intGuards.size(); ++i) body += (i == 0 ? "" : " && ") + intGuards[i];
                body += "; }";
            }
            locals.push_back("bool " + name + "(" + (hasSelectVar ? "int sv" : "") + ") " + body);
            intGuards = {name + "(" + (hasSelectVar ? "sv" : "") + ")"};
        }
        for (const std::string& g : intGuards) guards.push_back(g);
        if (!statements.empty() && coin(0.3)) {
            // The statements keep their order, and the ghost flip, if this edge has one, moves in
            // with them. Clock resets are appended afterwards and stay visible in the assign list.
            feature("local update function");
            const std::string name = prefix + "u" + str(number);
            std::string body = "{ ";
            for (const std::string& s : statements) body += s + "; ";
            locals.push_back("void " + name + "(" + (hasSelectVar ? "int sv" : "") + ") " + body + "}");
            statements = {name + "(" + (hasSelectVar ? "sv" : "") + ")"};
        }
        assigns = statements;
        for (const ClockReset& r : e.resets) {
            std::string v;
            // A call's value is not known before it runs: a reset to 0
            // through it would count as a reset to another value.
            switch (pick(0, r.value > 0 ? 2 : 1)) {
            case 1: v = constant(r.value, true); break;
            case 2: feature("function"); v = "val(" + str(r.value) + ")"; break;
            default: v = str(r.value);
            }
            assigns.push_back(clockAccess(r.clock, false) + " = " + v);
        }
        std::ostringstream t;
        t << locationName(e.source) << " -> " << locationName(e.target) << " {";
        if (!selects.empty()) {
            t << " select ";
            for (size_t i = 0; i < selects.size(); ++i) t << (i == 0 ? "" : ", ") << selects[i];
            t << ";";
        }
        if (!guards.empty()) {
            t << " guard ";
            for (size_t i = 0; i < guards.size(); ++i) t << (i == 0 ? "" : " && ") << guards[i];
            t << ";";
        }
        if (!sync.empty()) t << " sync " << sync << ";";
        if (!assigns.empty()) {
            t << " assign ";
            for (size_t i = 0; i < assigns.size(); ++i) t << (i == 0 ? "" : ", ") << assigns[i];
            t << ";";
        }
        t << " }";
        return t.str();
    }
};

// Whether an edge reads or writes the integer.
bool usesInt(const Edge& e, int k)
{
    // A read through a VALUE select does not show here; rewrite therefore also compares
    // RichEdge::var.
    for (const IntGuard& g : e.intGuard)
        if (g.var == k) return true;
    for (const IntUpdate& u : e.updates)
        if (u.var == k) return true;
    return false;
}

// A process body's lines after its states: the committed and urgent
// locations, the initial one and the edges.
void writeProcessTail(std::ostringstream& out, const std::vector<std::string>& committed,
                      const std::vector<std::string>& urgent, const std::vector<std::string>& edgeTexts)
{
    if (!committed.empty()) {
        out << "    commit ";
        for (size_t i = 0; i < committed.size(); ++i) out << (i == 0 ? "" : ", ") << committed[i];
        out << ";\n";
    }
    if (!urgent.empty()) {
        out << "    urgent ";
        for (size_t i = 0; i < urgent.size(); ++i) out << (i == 0 ? "" : ", ") << urgent[i];
        out << ";\n";
    }
    out << "    init " << locationName(0) << ";\n";
    if (!edgeTexts.empty()) {
        out << "    trans ";
        for (size_t e = 0; e < edgeTexts.size(); ++e) out << (e == 0 ? "" : ",\n          ") << edgeTexts[e];
        out << ";\n";
    }
}

} // namespace

// The steps rely on their order: channel groups, then families and the base, then template
// sharing, which limits the local stores, then the stores, the process texts, and last the
// declarations and query names. Moving a draw changes the text that a seed gives.
Rewritten rewrite(const Network& original, std::mt19937& random)
{
    Rewritten out;
    Writer w(out.base, random);
    const Network& n0 = original;
    const int ints = int(n0.intTops.size());
    // The text declares K0 to K6. richPredicateText has the same 6 written into it, so the two
    // must change together.
    w.maxConstant = 6;

    // Channel groups by kind, each perhaps packed into an array.
    std::map<std::pair<bool, bool>, int> groupOf;
    // Channels that agree in broadcast and urgent can share one array type, so they form a group.
    // For channels that are plain, urgent and plain, the groups are {0, 2} and {1} and the
    // positions 0, 0, 1. Whether a group is packed is drawn once, when its first channel appears.
    for (size_t c = 0; c < n0.channels.size(); ++c) {
        const auto kind = std::make_pair(n0.channels[c].broadcast, n0.channels[c].urgent);
        if (!groupOf.count(kind)) {
            groupOf[kind] = int(w.groups.size());
            w.groups.emplace_back();
            w.packed.push_back(chance(random, 0.6));
        }
        const int g = groupOf[kind];
        w.group.push_back(g);
        w.position.push_back(int(w.groups[size_t(g)].size()));
        w.groups[size_t(g)].push_back(int(c));
    }

    // The families, and the base with them written out.
    out.base = n0;
    std::vector<std::vector<RichEdge>> rich(n0.processes.size());
    for (size_t p = 0; p < n0.processes.size(); ++p) {
        std::vector<Edge> edges;
        for (const Edge& e : n0.processes[p].edges) {
            RichEdge re;
            re.edge = e;
            int kind = uniform(random, 0, 5);
            // Channel families are possible on few edges: most of those
            // get one.
            if (e.channel >= 0 && chance(random, 0.6)) kind = 1;
            if (kind == 0 && !e.updates.empty() && e.updates[0].kind == IntUpdateKind::SET &&
                n0.intTops[size_t(e.updates[0].var)] >= 1) {
                const int top = n0.intTops[size_t(e.updates[0].var)];
                const int c = e.updates[0].c;
                re.family = Family::SET;
                // lo <= c <= hi keeps the original value in the family. A range of one value is
                // then widened within 0 to top: with top 3 and lo = hi = 3, hi cannot grow and lo
                // becomes 2. The test above for a top of at least 1 makes sure there is room.
                re.lo = uniform(random, 0, c);
                re.hi = uniform(random, c, top);
                if (re.lo == re.hi) (re.hi < top ? re.hi : re.lo) += re.hi < top ? 1 : -1;
                re.shift = uniform(random, -3, 3);
                for (int v = re.lo; v <= re.hi; ++v) {
                    Edge copy = e;
                    copy.updates[0].c = v;
                    edges.push_back(copy);
                }
            } else if (kind == 1 && e.channel >= 0 && w.packed[size_t(w.group[size_t(e.channel)])] &&
                       !w.groups[size_t(w.group[size_t(e.channel)])].empty()) {
                // The base gets one copy for each channel of the group, in the order of the array,
                // the edge's own channel among them. The group must be packed because the select
                // indexes the array.
                re.family = Family::CHANNEL;
                re.shift = uniform(random, -2, 2);
                for (int ch : w.groups[size_t(w.group[size_t(e.channel)])]) {
                    Edge copy = e;
                    copy.channel = ch;
                    edges.push_back(copy);
                }
            } else {
                if (kind == 2 && ints > 0) {
                    // The integer read is usually one the edge uses.
                    re.var = uniform(random, 0, ints - 1);
                    // A later integer that passes the draw replaces an earlier one. If none
                    // passes, the random choice above stays, and the edge may not use that integer
                    // at all.
                    for (int k = 0; k < ints; ++k)
                        if (usesInt(e, k) && chance(random, 0.7)) re.var = k;
                    re.family = Family::VALUE;
                }
                edges.push_back(e);
            }
            rich[p].push_back(re);
        }
        out.base.processes[p].edges = edges;
    }
    const Network& n = out.base;

    // Processes whose locations have the same kinds may share one
    // template, whose instances keep to their own edges by a guard on a
    // value parameter.
    std::vector<int> shared;
    if (chance(random, 0.3)) {
        for (size_t p = 0; p < n.processes.size(); ++p) {
            // The kinds are compared with each process already chosen, not just the last: a short
            // process leaves the later locations unchecked, and two longer ones could still differ
            // there. The shared template gives a location one kind, so they must agree.
            bool fits = true;
            for (int q : shared) {
                const auto& a = n.processes[p].locations;
                const auto& b = n.processes[size_t(q)].locations;
                for (size_t l = 0; l < std::min(a.size(), b.size()); ++l) fits = fits && a[l].kind == b[l].kind;
            }
            if (fits) shared.push_back(int(p));
        }
        if (shared.size() < 2) shared.clear();
    }
    auto isShared = [&](int p) { return std::find(shared.begin(), shared.end(), p) != shared.end(); };

    // Where each integer is kept: a shared template would give each of
    // its instances a copy of a local variable.
    w.owner.assign(size_t(ints), -1);
    for (int k = 0; k < ints; ++k) {
        std::set<int> users;
        for (size_t p = 0; p < n.processes.size(); ++p)
            for (const Edge& e : n.processes[p].edges)
                if (usesInt(e, k)) users.insert(int(p));
        // This loop catches integers read through a VALUE select, which the base edges do not
        // show. Without it an integer could become local to one process while another still names
        // it.
        for (size_t p = 0; p < rich.size(); ++p)
            for (const RichEdge& re : rich[p])
                if (re.var == k) users.insert(int(p));
        w.owner[size_t(k)] = users.size() == 1 ? *users.begin() : -1;
    }
    for (int k = 0; k < ints; ++k) {
        w.maxTop = std::max(w.maxTop, n.intTops[size_t(k)]);
        Store s = Store(uniform(random, 0, 5));
        if (s == Store::LOCAL && (w.owner[size_t(k)] < 0 || isShared(w.owner[size_t(k)]))) s = Store::PLAIN;
        w.store.push_back(s);
        // Cells are numbered per store in the order of the integers, so the stores ARRAY, PAIRS,
        // ARRAY, PAIRS give the cells 0, 0, 1, 1. The counters later size the arrays.
        w.cell.push_back(s == Store::ARRAY          ? w.arrayCells++
                         : s == Store::STRUCT_ARRAY ? w.structCells++
                         : s == Store::PAIRS        ? w.pairCells++
                                                    : 0);
    }
    w.clockArray = chance(random, 0.3);
    if (chance(random, 0.15) && !n.processes.empty()) {
        w.ghostProcess = uniform(random, 0, int(n.processes.size()) - 1);
        w.ghostEdge = uniform(random, 0, int(rich[size_t(w.ghostProcess)].size()) - 1);
        out.sameShape = false;
        w.feature("extra variable");
    }

    // The processes first: they decide which functions and meta
    // variables the declarations need.
    std::ostringstream procs;
    std::vector<std::string> instances;
    if (!shared.empty()) {
        w.feature("shared template");
        // The edges of the other instances, which their guards on id
        // disable, still raise the clock bounds of the locations.
        out.sameSearch = false;
        w.refInt.clear();
        w.refChan.clear();
        w.params.clear();
        w.args.clear();
        w.locals.clear();
        // Until the invariants below are written, constants must not become parameters, because
        // the template takes id alone.
        w.sharing = true;
        std::vector<std::string> edgeTexts;
        size_t locations = 0;
        for (int p : shared) {
            w.proc = p;
            // Edge numbers start at 0 in each process; the prefix, as in p2_g0, keeps the local
            // functions of the merged processes apart.
            w.prefix = "p" + str(p) + "_";
            w.idGuard = "id == " + str(p);
            for (size_t e = 0; e < rich[size_t(p)].size(); ++e)
                edgeTexts.push_back(w.edgeText(rich[size_t(p)][e], int(e)));
            locations = std::max(locations, n.processes[size_t(p)].locations.size());
        }
        // The templates written later have no id, so their edges must not carry this guard.
        w.idGuard.clear();
        w.prefix.clear();
        std::vector<std::string> urgent, committed;
        procs << "process Shared(const int id) {\n";
        for (const std::string& l : w.locals) procs << "    " << l << "\n";
        procs << "    state ";
        // The template has as many locations as the longest of its processes. The kind may come
        // from whichever process has the location, since sharing required the kinds to agree.
        for (size_t l = 0; l < locations; ++l) {
            procs << (l == 0 ? "" : ", ") << locationName(int(l));
            std::vector<std::string> invariant;
            LocationKind kind = LocationKind::NORMAL;
            for (int p : shared) {
                const auto& locs = n.processes[size_t(p)].locations;
                if (l >= locs.size()) continue;
                kind = locs[l].kind;
                if (locs[l].invariant.empty()) continue;
                std::string conjunction;
                for (size_t i = 0; i < locs[l].invariant.size(); ++i)
                    conjunction += (i == 0 ? "" : " && ") + w.clockConstraint(locs[l].invariant[i], false);
                invariant.push_back("(id != " + str(p) + " || " + conjunction + ")");
            }
            if (!invariant.empty()) {
                procs << " { ";
                for (size_t i = 0; i < invariant.size(); ++i) procs << (i == 0 ? "" : " && ") << invariant[i];
                procs << " }";
            }
            if (kind == LocationKind::URGENT) urgent.push_back(locationName(int(l)));
            if (kind == LocationKind::COMMITTED) committed.push_back(locationName(int(l)));
        }
        procs << ";\n";
        writeProcessTail(procs, committed, urgent, edgeTexts);
        procs << "}\n";
        w.sharing = false;
        // The argument is the process's own number, which the guards and invariants compare with
        // id. The K form needs a declared constant, so the number has to stay within maxConstant.
        for (int p : shared)
            instances.push_back(processName(p) + " = Shared(" + (chance(random, 0.5) ? "K" : "") + str(p) + ");");
    }
    for (size_t p = 0; p < n.processes.size(); ++p) {
        if (isShared(int(p))) continue;
        const Process& proc = n.processes[p];
        w.proc = int(p);
        // Parameters, arguments and locals belong to one process and must be empty before the code
        // below adds to them: integer references come first, then channels, then the value
        // parameters that constant creates.
        w.refInt.clear();
        w.refChan.clear();
        w.params.clear();
        w.args.clear();
        w.locals.clear();
        for (int k = 0; k < ints; ++k) {
            if (w.store[size_t(k)] == Store::LOCAL) {
                // Only the owner declares the variable. It enters locals before the edges are
                // written, so local functions that use it come after its declaration.
                if (w.owner[size_t(k)] != int(p)) continue;
                const int init = k < int(n.intInitial.size()) ? n.intInitial[size_t(k)] : 0;
                w.locals.push_back("T" + str(k) + " w" + str(k) + (init != 0 ? " = " + str(init) : "") + ";");
                w.feature("local variable");
                continue;
            }
            bool usedHere = false;
            for (const RichEdge& re : rich[p]) usedHere = usedHere || usesInt(re.edge, k) || re.var == k;
            if (!usedHere || !chance(random, 0.35)) continue;
            w.feature("reference parameter");
            const std::string name = "r" + str(k);
            w.params.push_back(w.refType(k) + " &" + name);
            // Passing true asks for the query form of the index, which has no function call in it.
            w.args.push_back(w.globalInt(k, true));
            w.refInt[k] = name;
        }
        for (size_t c = 0; c < n.channels.size(); ++c) {
            bool usedHere = false;
            // An edge of a CHANNEL family indexes the whole array, so it would not use the
            // parameter.
            for (const RichEdge& re : rich[p])
                usedHere = usedHere || (re.edge.channel == int(c) && re.family != Family::CHANNEL);
            if (!usedHere || !chance(random, 0.3)) continue;
            w.feature("channel parameter");
            const std::string name = "h" + str(int(c));
            w.params.push_back(w.chanType(int(c)) + " &" + name);
            const int g = w.group[c];
            w.args.push_back(w.packed[size_t(g)] ? "cg" + str(g) + "[" + str(w.position[c]) + "]" : "c" + str(int(c)));
            w.refChan[int(c)] = name;
        }
        // The body goes to a stream of its own because edges and invariants can still add value
        // parameters and local functions, which are printed ahead of it.
        std::ostringstream body;
        std::vector<std::string> edgeTexts;
        for (size_t e = 0; e < rich[p].size(); ++e) edgeTexts.push_back(w.edgeText(rich[p][e], int(e)));
        std::vector<std::string> urgent, committed;
        body << "    state ";
        for (size_t l = 0; l < proc.locations.size(); ++l) {
            const Location& loc = proc.locations[l];
            body << (l == 0 ? "" : ", ") << locationName(int(l));
            if (!loc.invariant.empty()) {
                body << " { ";
                for (size_t i = 0; i < loc.invariant.size(); ++i)
                    body << (i == 0 ? "" : " && ") << w.clockConstraint(loc.invariant[i], false);
                body << " }";
            }
            if (loc.kind == LocationKind::URGENT) urgent.push_back(locationName(int(l)));
            if (loc.kind == LocationKind::COMMITTED) committed.push_back(locationName(int(l)));
        }
        body << ";\n";
        writeProcessTail(body, committed, urgent, edgeTexts);
        // With no parameters the process may carry its final name itself; otherwise a template
        // such as Proc2 is written and an instance line gives it the name. This can be decided
        // only after the body, which may have added parameters.
        const bool direct = w.params.empty() && chance(random, 0.5);
        procs << "process " << (direct ? processName(int(p)) : "Proc" + str(int(p))) << "(";
        for (size_t i = 0; i < w.params.size(); ++i) procs << (i == 0 ? "" : ", ") << w.params[i];
        procs << ") {\n";
        for (const std::string& l : w.locals) procs << "    " << l << "\n";
        procs << body.str() << "}\n";
        if (!direct) {
            w.feature("template");
            std::string inst = processName(int(p)) + " = Proc" + str(int(p)) + "(";
            for (size_t i = 0; i < w.args.size(); ++i) inst += (i == 0 ? "" : ", ") + w.args[i];
            instances.push_back(inst + ");");
        }
    }

    // The global declarations.
    std::ostringstream d;
    d << "const int LT = 0, LE = 1, EQ = 2, NE = 3, GE = 4, GT = 5;\n";
    d << "const int K0 = 0";
    for (int c = 1; c <= w.maxConstant; ++c) d << ", K" << c << " = " << c;
    d << ";\n";
    if (w.clockArray) {
        w.feature("clock array");
        d << "const int CLOCKS = " << n.clocks << ";\n";
        for (int x = 1; x <= n.clocks; ++x) d << "const int X" << x << " = " << x - 1 << ";\n";
        d << "clock x[CLOCKS];\n";
    } else {
        d << "clock";
        for (int c = 1; c <= n.clocks; ++c) d << (c == 1 ? " " : ", ") << clockName(c);
        d << ";\n";
    }
    d << "typedef int[0," << w.maxTop << "] Cell;\n";
    for (int k = 0; k < ints; ++k) {
        d << "const int TOP" << k << " = " << n.intTops[size_t(k)] << ";\n";
        d << "typedef int[0,TOP" << k << "] T" << k << ";\n";
    }
    auto initial = [&](int k) { return k < int(n.intInitial.size()) ? n.intInitial[size_t(k)] : 0; };
    for (int k = 0; k < ints; ++k) {
        if (w.store[size_t(k)] != Store::PLAIN) continue;
        const bool typedefd = chance(random, 0.5);
        // References bind to ranges written with the same bounds.
        d << (typedefd ? "T" + str(k) : "int[0,TOP" + str(k) + "]") << " " << intName(k);
        if (initial(k) != 0) d << " = " << initial(k);
        d << ";\n";
    }
    if (w.arrayCells > 0) {
        w.feature("array");
        d << "const int NA = " << w.arrayCells << ";\n";
        std::vector<int> values(size_t(w.arrayCells), 0);
        for (int k = 0; k < ints; ++k) {
            if (w.store[size_t(k)] != Store::ARRAY) continue;
            // The queries name cells by these constants, so each cell gets one even if no process
            // text mentions it.
            d << "const int IA" << w.cell[size_t(k)] << " = " << w.cell[size_t(k)] << ";\n";
            values[size_t(w.cell[size_t(k)])] = initial(k);
        }
        d << "Cell a[NA] = {";
        for (size_t i = 0; i < values.size(); ++i) d << (i == 0 ? "" : ", ") << values[i];
        d << "};\n";
        // Whole arrays assigned both ways, through a local copy.
        d << "void setCell(int j, int c) { Cell t[NA]; t = a; t[j] = c; a = t; }\n";
    }
    if (w.pairCells > 0) {
        w.feature("array of structs");
        // Rounds up, so that five cells make three pairs; the unused w of the last pair starts at
        // 0.
        const int pairs = (w.pairCells + 1) / 2;
        d << "typedef struct { Cell u; Cell w; } Pair;\n";
        for (int i = 0; i < pairs; ++i) d << "const int IP" << i << " = " << i << ";\n";
        std::vector<int> values(size_t(2 * pairs), 0);
        for (int k = 0; k < ints; ++k)
            if (w.store[size_t(k)] == Store::PAIRS) values[size_t(w.cell[size_t(k)])] = initial(k);
        d << "Pair pr[" << pairs << "] = {";
        for (int i = 0; i < pairs; ++i)
            d << (i == 0 ? "" : ", ") << "{" << values[size_t(2 * i)] << ", " << values[size_t(2 * i + 1)] << "}";
        d << "};\n";
    }
    bool anyStruct = false;
    for (Store s : w.store) anyStruct = anyStruct || s == Store::STRUCT || s == Store::STRUCT_ARRAY;
    if (anyStruct) {
        w.feature("struct");
        // Both lists are filled in the same order, the f fields by integer and then g, because the
        // initializer matches fields by position.
        std::vector<std::string> fields, inits;
        for (int k = 0; k < ints; ++k) {
            if (w.store[size_t(k)] != Store::STRUCT) continue;
            fields.push_back("T" + str(k) + " f" + str(k) + ";");
            inits.push_back(str(initial(k)));
        }
        if (w.structCells > 0) {
            std::vector<int> values(size_t(w.structCells), 0);
            for (int k = 0; k < ints; ++k) {
                if (w.store[size_t(k)] != Store::STRUCT_ARRAY) continue;
                d << "const int IG" << w.cell[size_t(k)] << " = " << w.cell[size_t(k)] << ";\n";
                values[size_t(w.cell[size_t(k)])] = initial(k);
            }
            fields.push_back("Cell g[" + str(w.structCells) + "];");
            std::string v = "{";
            for (size_t i = 0; i < values.size(); ++i) v += (i == 0 ? "" : ", ") + str(values[i]);
            inits.push_back(v + "}");
        }
        std::string type = "struct { ";
        for (const std::string& f : fields) type += f + " ";
        type += "}";
        if (chance(random, 0.5)) {
            w.feature("typedef struct");
            d << "typedef " << type << " S;\n";
            type = "S";
        }
        d << type << " s = {";
        for (size_t i = 0; i < inits.size(); ++i) d << (i == 0 ? "" : ", ") << inits[i];
        d << "};\n";
    }
    // mt is declared only if an update was written with it, which is known here because the
    // process texts are finished. The base has no such variable, so sameShape is cleared.
    if (w.useMeta) {
        d << "meta int mt;\n";
        out.sameShape = false;
    }
    if (w.ghostProcess >= 0) d << "int[0,1] ghost;\n";
    // The channels in the base's order, an array where its first channel
    // is: the engine pairs synchronisations in the order of the channels,
    // which is kept where every array holds consecutive channels.
    for (size_t c = 0; c < n.channels.size(); ++c) {
        const int g = w.group[c];
        const std::vector<int>& members = w.groups[size_t(g)];
        const std::string type = w.chanType(int(c));
        if (!w.packed[size_t(g)]) {
            d << type << " c" << c << ";\n";
            continue;
        }
        // The members of a group rise, so the array appears where its lowest channel stands. A
        // group {0, 2} is not consecutive, since 2 differs from 0 + 1, and clears sameSearch.
        if (members[0] != int(c)) continue;
        w.feature("channel array");
        for (size_t j = 0; j < members.size(); ++j) {
            d << "const int J" << g << "_" << j << " = " << j << ";\n";
            if (members[j] != members[0] + int(j)) out.sameSearch = false;
        }
        d << type << " cg" << g << "[" << members.size() << "];\n";
    }
    // The last return of cmp serves GT, the one operator left. addMod steps by one and wraps at m:
    // addMod(3, 2, 5) goes to 4 and then to 5, which becomes 0.
    d << "bool cmp(int a, int op, int b) {\n"
         "    if (op == LT) return a < b;\n"
         "    if (op == LE) return a <= b;\n"
         "    if (op == EQ) return a == b;\n"
         "    if (op == NE) return a != b;\n"
         "    if (op == GE) return a >= b;\n"
         "    return a > b;\n"
         "}\n"
         "int addMod(int a, int c, int m) { int r = a; int i = 0; while (i < c) { r = r + 1; if (r == m) r = 0; i++; } "
         "return r; }\n"
         ;
    // Each type gets its own bump and setTo, named the way refType builds the calls. bump tries i
    // = 1 and 2, so it serves increments up to 2. With top 4, r = 3 and c = 2 it goes to 4 and
    // then to 0, so r does not leave the range of its type on the way.
    std::vector<std::string> refTypes = {"Cell"};
    for (int k = 0; k < ints; ++k) refTypes.push_back("T" + str(k));
    for (const std::string& t : refTypes) {
        d << "void bump" << t << "(" << t << " &r, int c, int top) { for (i : int[1,2]) { if (i <= c) { r = r == top ? 0 : r + 1; } } }\n";
        d << "void setTo" << t << "(" << t << " &r, int c) { r = c; }\n";
    }
    d <<
         "int mirror(int v, int top) { return top - v; }\n"
         "int at(int i) { int t = 0; int j; for (j = 0; j < i; j++) { t++; } return t; }\n"
         "int val(int c) { return c; }\n";
    // Declarations stand ahead of the processes that use them, and instances ahead of the system
    // line, which lists the processes in the base's order.
    std::ostringstream text;
    text << d.str() << procs.str();
    for (const std::string& i : instances) text << i << "\n";
    text << "system ";
    for (size_t p = 0; p < n.processes.size(); ++p) text << (p == 0 ? "" : ", ") << processName(int(p));
    text << ";\n";
    out.text = text.str();
    out.features.assign(w.used.begin(), w.used.end());
    out.names.cell = w.cell;
    out.names.cells = w.arrayCells;
    // The queries name the integers and clocks where the rich text keeps
    // them.
    out.names.integers.assign(size_t(ints), "");
    // Clocks count from 1, so the list has one place more than there are clocks and place 0 gets
    // no name.
    out.names.clocks.assign(size_t(n.clocks + 1), "");
    for (int x = 1; x <= n.clocks; ++x) out.names.clocks[size_t(x)] = w.clockArray ? "x[" + str(x - 1) + "]" : clockName(x);
    for (int k = 0; k < ints; ++k) {
        switch (w.store[size_t(k)]) {
        case Store::PLAIN: out.names.integers[size_t(k)] = intName(k); break;
        case Store::STRUCT: out.names.integers[size_t(k)] = "s.f" + str(k); break;
        case Store::ARRAY: out.names.integers[size_t(k)] = "a[IA" + str(w.cell[size_t(k)]) + "]"; break;
        case Store::STRUCT_ARRAY: out.names.integers[size_t(k)] = "s.g[IG" + str(w.cell[size_t(k)]) + "]"; break;
        case Store::PAIRS:
            out.names.integers[size_t(k)] = "pr[IP" + str(w.cell[size_t(k)] / 2) + "]." +
                                            (w.cell[size_t(k)] % 2 == 0 ? "u" : "w");
            break;
        case Store::LOCAL:
            out.names.integers[size_t(k)] = processName(w.owner[size_t(k)]) + ".w" + str(k);
            out.names.cell[size_t(k)] = -1;
            break;
        }
        // cell keeps its number for integers in a alone; -1 tells richPredicateText not to draw
        // the forms that read a[qi].
        if (w.store[size_t(k)] != Store::ARRAY) out.names.cell[size_t(k)] = -1;
    }
    return out;
}

// Phrases a predicate for the text in r, which must come from the rewrite being queried, since the
// names and array cells are taken from it. Operands are written by recursion and draw from random
// as they go. Quantified and compound forms are put in parentheses, so that they can be nested in
// larger predicates.
std::string richPredicateText(const Predicate& p, const Rewritten& r, std::mt19937& random)
{
    switch (p.kind) {
    case Predicate::AT: return processName(p.process) + "." + locationName(p.location);
    case Predicate::INT: {
        const int op = int(p.guard.op);
        const std::string c = str(p.guard.c);
        const int j = r.names.cell[size_t(p.guard.var)];
        const std::string acc = r.names.integers[size_t(p.guard.var)];
        const std::string around =
            "int[" + str(p.guard.c - uniform(random, 0, 2)) + "," + str(p.guard.c + uniform(random, 0, 2)) + "]";
        // Forms 3 to 5 need a cell in a. One qi decides in the quantified forms: the constant
        // itself in form 2, the cell j in the others, where forall lets the other indices pass and
        // sum adds 0 for them.
        switch (uniform(random, 0, j >= 0 ? 5 : 2)) {
        case 1: return "(" + acc + " " + OP_TEXT[op] + " " + c + " ? true : false)";
        case 2: return "(exists (qi : " + around + ") qi == " + c + " && " + acc + " " + OP_TEXT[op] + " qi)";
        case 3: return "(exists (qi : int[0,NA - 1]) qi == " + str(j) + " && a[qi] " + OP_TEXT[op] + " " + c + ")";
        case 4: return "(forall (qi : int[0,NA - 1]) qi != " + str(j) + " || a[qi] " + OP_TEXT[op] + " " + c + ")";
        case 5: return "((sum (qi : int[0,NA - 1]) (qi == " + str(j) + " ? a[qi] : 0)) " + OP_TEXT[op] + " " + c + ")";
        default: return acc + " " + OP_TEXT[op] + " " + c;
        }
    }
    case Predicate::CLOCK: {
        const ClockConstraint& k = p.constraint;
        std::string s = r.names.clocks[size_t(k.x)];
        if (k.y != 0) s += " - " + r.names.clocks[size_t(k.y)];
        std::string c = str(k.c);
        // K names exist for 0 to 6, and a negative constant is written as a negated one, so -4
        // becomes -K4.
        if (chance(random, 0.4) && std::abs(k.c) <= 6) c = (k.c < 0 ? "-K" : "K") + str(std::abs(k.c));
        return s + " " + CLOCK_OP_TEXT[int(k.op)] + " " + c;
    }
    case Predicate::DEADLOCK: return "deadlock";
    case Predicate::NOT: return "!(" + richPredicateText(p.operands[0], r, random) + ")";
    case Predicate::AND:
    case Predicate::OR: {
        std::string s = "(";
        for (size_t i = 0; i < p.operands.size(); ++i) {
            s += (i == 0 ? "" : (p.kind == Predicate::AND ? " && " : " || ")) +
                 richPredicateText(p.operands[i], r, random);
        }
        return s + ")";
    }
    }
    return "?";
}

} // namespace oracle
