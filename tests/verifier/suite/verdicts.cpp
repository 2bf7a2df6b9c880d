/*
 * Builds the rows of the verdict suite and works out the one answer, or the few answers, the
 * engine may give to a row under a given option setting. The row builders all go through the
 * three-argument query, which fills in the common fields, and then add what their kind needs. The
 * function expect reads the finished row with the model's traits and the options, and decides in a
 * fixed order: refusals, then suprema, then properties found and not found. Each later stage
 * relies on the earlier ones having returned.
 */
#include "verdicts.h"

namespace suite {

std::string Options::name() const
{
    const char* const orders[] = {"bfs", "dfs", "randomdfs", "order3", "order4", "order5", "closest"};
    // The range check keeps an order outside 0 to 6 from reading past the table; it prints as
    // "order?".
    return std::string(order >= 0 && order <= 6 ? orders[order] : "order?") + "_extrapolation" +
           std::to_string(extrapolation) +
           "_representation" + std::to_string(representation) + "_trace" + std::to_string(trace) +
           (reuse ? "_reuse" : "_noreuse");
}

std::string Options::command() const
{
    // Every setting is sent, defaults included, because one engine goes through several settings
    // in turn and must keep nothing from the one before.
    return "setOptions\norder " + std::to_string(order) + "\nextrapolation " +
           std::to_string(extrapolation) + "\nrepresentation " + std::to_string(representation) +
           "\ntrace " + std::to_string(trace) + "\nreuse " + (reuse ? "1" : "0") + "\n.\n";
}

bool Row::needsLiveness(bool modelHasPriorities) const
{
    return kind == Kind::Globally || kind == Kind::Inevitably || kind == Kind::LeadsTo || deadlock ||
           modelHasPriorities;
}

Row query(const std::string& text, Kind kind, bool holds)
{
    Row r;
    r.query = text;
    r.kind = kind;
    r.holds = holds;
    r.deadlock = text.find("deadlock") != std::string::npos;
    return r;
}

Row query(const std::string& text, Kind kind, bool holds, const families::Formula& end)
{
    Row r = query(text, kind, holds);
    r.end = end;
    r.hasEnd = true;
    // Only rows built with an end formula get this flag; a query given as text alone leaves it
    // false.
    r.clockDifference = end.hasClockDifference();
    return r;
}

Row reachable(const families::Formula& goal, bool holds)
{
    return query("E<> " + goal.text(), Kind::Eventually, holds, goal);
}

Row neverReached(const families::Formula& bad, bool holds)
{
    // The end is bad itself, not its negation, since a counterexample stops in a violating state.
    return query("A[] not (" + bad.text() + ")", Kind::Always, holds, bad);
}

Row supremum(const std::string& text, const std::string& message)
{
    Row r = query(text, Kind::Supremum, true);
    r.supMessage = message;
    return r;
}

Row refused(const std::string& text, Kind kind, const std::string& message)
{
    Row r = query(text, kind, false);
    // A non-empty refusal makes expect return at once, so the false passed for holds is never
    // read.
    r.refusal = message;
    return r;
}

Row withTrace(Row row, int steps, int loop)
{
    // Must match the text judge builds from a trace: 3 steps and loop 0 give "3 0".
    row.traceLengths = std::to_string(steps) + " " + std::to_string(loop);
    return row;
}

std::string Expected::describe() const
{
    std::string out;
    if (refused) {
        for (const std::string& m : messages) out += (out.empty() ? "error \"" : " or error \"") + m + "\"";
        if (letterEAccepted) out += " or letter E";
        return out;
    }
    for (const std::string& l : letters) out += (out.empty() ? "letter " : " or ") + l;
    if (traceRequired) out += " with a trace";
    return out;
}

namespace {

const char* const localWithDifferences = "$Local_extrapolation_is_used_with_diagonal_constraints";
const char* const underWithInexact =
    "$Cannot_use_under-approximation_for_system_with_expressions_over_clock_differences_and_non-zero_"
    "assignments_to_clocks";

} // namespace

// "Found" is the goal of an existential query or the counterexample of a
// universal one.  Bit-state hashing (representation 2) may miss states:
// what it does not find is inconclusive.  Convex hulls (representation 3)
// and inexact extrapolations add states: what they find is inconclusive,
// and they may find what is not there.
Expected expect(const Row& row, const ModelTraits& model, const Options& options)
{
    Expected e;
    if (!row.refusal.empty()) {
        e.refused = true;
        e.messages = {row.refusal};
        return e;
    }
    const bool differences = model.clockDifferences || row.clockDifference;
    const bool local = options.extrapolation == 3 || options.extrapolation == 4;
    const bool lowerUpperAllowed =
        (row.kind == Kind::Always || row.kind == Kind::Eventually) && !row.deadlock;
    // Lower/upper extrapolation is inexact for E[] even without clock differences. That alone is
    // no refusal, but it turns a found "T" into "M".
    const bool inexactExtrapolation =
        (options.extrapolation == 4 && (differences || !lowerUpperAllowed)) ||
        (options.extrapolation == 3 && differences);
    if (local && differences) {
        e.refused = true;
        e.messages = {localWithDifferences};
        e.letterEAccepted = true;
    }
    // Appends rather than assigns: with local extrapolation and clock differences both reasons
    // apply, and either message is accepted.
    if (options.representation == 2 && inexactExtrapolation) {
        e.refused = true;
        e.messages.push_back(underWithInexact);
    }
    if (e.refused) return e;

    const bool under = options.representation == 2;
    const bool approximate = options.representation == 3 || inexactExtrapolation;
    if (row.kind == Kind::Supremum) {
        e.exact = !approximate && !under;
        e.letters = {e.exact ? "T" : "M"};
        e.traceAllowed = options.trace != 0;
        return e;
    }
    const bool existential = row.kind == Kind::Eventually || row.kind == Kind::Globally;
    const bool found = existential ? row.holds : !row.holds;
    const std::string foundExact = existential ? "T" : "F";
    const std::string foundApproximate = existential ? "M" : "N";
    // Representation 2 only misses states, so what it finds stays exact. A violated A[] gives "F"
    // there, but "N" without a trace under representation 3.
    if (found) {
        e.exact = !approximate;
        e.letters = {approximate ? foundApproximate : foundExact};
        e.traceRequired = options.trace != 0 && !approximate;
        e.traceAllowed = e.traceRequired;
        return e;
    }
    e.exact = !under;
    e.letters = {under ? (existential ? "N" : "M") : (existential ? "F" : "T")};
    // Representation 2 with an inexact extrapolation was refused above, so the two doubts never
    // meet here. An E<> that does not hold gives "F", "N" under representation 2, and "F" or "M"
    // under representation 3.
    if (approximate) e.letters.push_back(foundApproximate);
    return e;
}

} // namespace suite
