// Queries with verdicts known by construction, the option settings they
// are checked under, and the answer each setting must give: the verdict
// letter follows from whether the property holds, the query kind, the
// representation and whether the extrapolation in use is exact.
#ifndef VESKAR_TESTS_VERIFIER_SUITE_VERDICTS_H
#define VESKAR_TESTS_VERIFIER_SUITE_VERDICTS_H

#include "model_families.h"

#include <string>
#include <vector>

namespace suite {

enum class Kind { Always, Eventually, Supremum, Globally, Inevitably, LeadsTo };
// A[]        E<>         sup:      E[]       A<>         -->

struct Options {
    int order = 0;           // 0 breadth-first, 1 depth-first, 2 random depth-first, 6 closest first
    int extrapolation = 0;   // 0 automatic, 1 none, 2 difference, 3 local, 4 lower/upper
    int representation = 1;  // the engine's initial value
    int trace = 0;           // 0 none, 1 some
    bool reuse = false;

    std::string name() const;
    // The setOptions command with every setting of this record.
    std::string command() const;
};

struct Row {
    std::string query;
    Kind kind = Kind::Eventually;
    bool holds = false;
    // What the last state of a trace satisfies: the goal of E<>, the
    // violation of A[], the end of a lasso.
    families::Formula end;
    bool hasEnd = false;
    bool deadlock = false;        // the query uses the deadlock predicate
    bool clockDifference = false; // the query compares clock differences
    std::string supMessage;       // the message of an exact supremum
    std::string traceLengths;     // "steps loop" of its trace, "" for any
    std::string refusal;          // the error answer every setting gives

    // Liveness, leads-to, deadlock, or any query on a model with
    // priorities: available once the liveness checkers are.
    bool needsLiveness(bool modelHasPriorities) const;
};

// E<> goal.
Row reachable(const families::Formula& goal, bool holds);
// A[] not bad.
Row neverReached(const families::Formula& bad, bool holds);
// A query written out; `end` is what its trace ends in.
Row query(const std::string& text, Kind kind, bool holds);
Row query(const std::string& text, Kind kind, bool holds, const families::Formula& end);
Row supremum(const std::string& text, const std::string& message);
Row refused(const std::string& text, Kind kind, const std::string& message);
// The row with the lengths its trace must have.
Row withTrace(Row row, int steps, int loop);

struct ModelTraits {
    bool clockDifferences = false;  // guards or invariants over x - y
};

struct Expected {
    bool refused = false;
    std::vector<std::string> messages;  // accepted error answers when refused
    bool letterEAccepted = false;       // "E" stands for the refusal too
    std::vector<std::string> letters;   // accepted letters otherwise
    bool traceRequired = false;         // with trace option 1
    bool traceAllowed = false;
    bool exact = false;                 // the letter is the exact verdict

    std::string describe() const;
};

Expected expect(const Row& row, const ModelTraits& model, const Options& options);

} // namespace suite

#endif
