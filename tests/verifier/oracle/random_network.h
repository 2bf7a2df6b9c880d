// Small random networks of closed timed automata, held as plain data so
// that the same network can be printed as a model text for the engine and
// interpreted by the integer-time oracle.
//
// Clock constraints are non-strict unless asked for: x ~ c and x - y ~ c
// with ~ one of <=, >=, == (and <, > with strict constraints); invariants
// are upper bounds x <= c and x - y <= c (or < c).  Clocks
// are reset to 0 or to small constants, bounded integers are updated so
// that they never leave their range, and receivers of broadcast channels
// and edges of urgent channels have no clock guards (the language forbids
// them).
#ifndef VESKAR_TESTS_VERIFIER_ORACLE_RANDOM_NETWORK_H
#define VESKAR_TESTS_VERIFIER_ORACLE_RANDOM_NETWORK_H

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace oracle {

enum class ClockOp { LE, GE, EQ, LT, GT };

// x - y op c; y == 0 is the reference clock (clocks count from 1).
struct ClockConstraint {
    int x = 1;
    int y = 0;
    ClockOp op = ClockOp::LE;
    int c = 0;
};

enum class IntOp { LT, LE, EQ, NE, GE, GT };

struct IntGuard {
    int var = 0;
    IntOp op = IntOp::EQ;
    int c = 0;
};

// v = c, v = (v + c) % (top + 1), v = top - v: all stay in [0, top].
enum class IntUpdateKind { SET, ADD_MOD, MIRROR };

struct IntUpdate {
    int var = 0;
    IntUpdateKind kind = IntUpdateKind::SET;
    int c = 0;
};

struct ClockReset {
    int clock = 1;
    int value = 0;
};

struct Edge {
    int source = 0;
    int target = 0;
    std::vector<ClockConstraint> clockGuard;
    std::vector<IntGuard> intGuard;
    int channel = -1;  // -1: no synchronisation
    bool send = false;
    // Executed in this order: the integer updates, then the resets.
    std::vector<IntUpdate> updates;
    std::vector<ClockReset> resets;
};

enum class LocationKind { NORMAL, URGENT, COMMITTED };

// A conjunct x' == r of an invariant: the clock runs (rate 1) or stands
// still (rate 0) while time passes in the location.  With var >= 0 the
// rate is an expression: rate where the integer equals c, else 1 - rate.
struct ClockRate {
    int clock = 1;
    int rate = 0;
    int var = -1;
    int c = 0;
};

struct Location {
    LocationKind kind = LocationKind::NORMAL;
    std::vector<ClockConstraint> invariant;  // upper bounds only
    std::vector<ClockRate> rates;            // at most one process gives a clock a rate
};

struct Process {
    std::vector<Location> locations;  // location 0 is the initial one
    std::vector<Edge> edges;
};

struct Channel {
    bool broadcast = false;
    bool urgent = false;
};

// A progress measure over the integers: guard : sum of coefficient *
// integer, plus a constant.  Without its guard the measure always applies.
struct ProgressMeasure {
    bool guarded = false;
    IntGuard guard;
    std::vector<std::pair<int, int>> terms;  // (coefficient, integer)
    int constant = 0;
};

// Priorities: a level per channel and one for the default (edges without
// synchronisation and channels not listed), and a level per process, a
// higher level a higher priority.  A transition of a higher channel level
// pre-empts one of a lower; at equal channel levels, the one whose
// processes' levels, sorted in descending order, are higher at the first
// position where they differ (over the length of the shorter list).  A
// pre-empted transition may be taken only where no transition that
// pre-empts it is enabled.
//
// Level -1 leaves a channel, or the default, out of the declaration: a
// channel left out takes the default's level, and where the default is
// left out too it has no channel level (nor have edges without
// synchronisation), so that only process levels order it with others.
struct Priorities {
    std::vector<int> channels;  // none: no channel priorities
    int defaultLevel = 0;
    std::vector<int> processes;  // none: no process priorities; else not decreasing
};

struct Network {
    int clocks = 1;
    std::vector<int> intTops;     // int[0, top]
    std::vector<int> intInitial;  // the initial values; 0 where missing
    std::vector<Channel> channels;
    std::vector<Process> processes;
    std::vector<ProgressMeasure> progress;  // none: the model declares none
    Priorities priorities;
};

// Names in the model text: clocks x1.., integers v0.., channels c0..,
// processes P0.., locations l0.. of each process.
std::string clockName(int clock);
std::string intName(int var);
std::string processName(int process);
std::string locationName(int location);

// The model text in the new syntax, one global declaration block and one
// process per template.
std::string modelText(const Network& network);

// The operators, one clock constraint, one integer guard and one integer
// update, as modelText writes them.
const char* clockOpText(ClockOp op);
const char* intOpText(IntOp op);
std::string constraintText(const ClockConstraint& constraint);
std::string intGuardText(const IntGuard& guard);
std::string updateText(const Network& network, const IntUpdate& update);
// A progress measure as the progress declaration lists it, without ';'.
std::string progressText(const ProgressMeasure& measure);

// Builders for hand-made networks: an edge, the edge synchronising on a
// channel, a process of plain locations.
Edge edge(int source, int target, std::vector<ClockConstraint> clockGuard = {}, std::vector<IntGuard> intGuard = {},
          std::vector<IntUpdate> updates = {}, std::vector<ClockReset> resets = {});
Edge sync(Edge e, int channel, bool send);
Process process(int locations, std::vector<Edge> edges);

// The generators' draws: an integer in [lo, hi], and true with chance p.
int uniform(std::mt19937& random, int lo, int hi);
bool chance(std::mt19937& random, double p);

// Which optional features a generated network may use.
struct Features {
    bool diagonals = true;
    bool nonZeroResets = true;
    bool urgentLocations = true;
    bool committedLocations = true;
    bool broadcast = true;
    bool urgentChannels = true;
    // < and > in guards, < in invariants: the networks are no longer
    // closed, so only the region oracle decides them.
    bool strictConstraints = false;
    int maxClocks = 3;
    int maxConstant = 5;
    // Rates x' == 0 or x' == 1 (some as expressions over an integer) in
    // location invariants; drawn after everything else, so that the other
    // features draw the same networks with or without them.
    bool stopwatches = false;
};

// A random network: 2 or 3 processes, 1 to maxClocks clocks, constants
// up to maxConstant.
Network randomNetwork(std::mt19937& random, const Features& features);

// Random channel priorities (all channels and the default on 1 to 3
// levels) and process priorities, either or both.
Priorities randomPriorities(std::mt19937& random, const Network& network);

// Random channel priorities that leave channels or the default out of the
// declaration (which then need not order every two channels of different
// levels), two of them at least declared; and at times process priorities.
// Networks without channels get process priorities only.
Priorities randomPartialPriorities(std::mt19937& random, const Network& network);

// A predicate over locations, integers, clocks and the deadlock atom.  The
// integer-time oracle decides it only without the atom, and with clock
// constraints only where they are non-strict and no negation makes them
// strict.
struct Predicate {
    enum Kind { AT, INT, CLOCK, AND, OR, NOT, DEADLOCK } kind = AT;
    int process = 0;             // AT
    int location = 0;            // AT
    IntGuard guard;              // INT
    ClockConstraint constraint;  // CLOCK
    std::vector<Predicate> operands;
};

std::string predicateText(const Predicate& predicate);

// Whether the deadlock atom occurs in the predicate.
bool mentionsDeadlock(const Predicate& p);

// Visits the clock constraints of a predicate.
template <typename F> void forEachClockConstraint(const Predicate& p, F f)
{
    if (p.kind == Predicate::CLOCK) f(p.constraint);
    for (const Predicate& q : p.operands) forEachClockConstraint(q, f);
}

// Builders of predicates: a process at a location, an integer compared
// with a constant, a clock constraint, the deadlock atom, a conjunction,
// disjunction or negation.
Predicate at(int process, int location);
Predicate intIs(int var, IntOp op, int c);
Predicate clockIs(int x, int y, ClockOp op, int c);
Predicate deadlockAtom();
Predicate combine(Predicate::Kind kind, std::vector<Predicate> operands);
Predicate negation(Predicate p);

// One component of a discrete state: a process at its location, or an
// integer compared with its value (by == with the given chance, else by a
// random comparison).
Predicate component(std::mt19937& random, const Network& n, const std::vector<int>& state, double equalChance);

// The largest constant a clock is compared with, in absolute value, and
// the largest value a clock is reset to.
int largestClockConstant(const Network& network);
int largestResetValue(const Network& network);

bool hasDiagonals(const Network& network);
// Whether some location gives a clock a rate.
bool hasStopwatches(const Network& network);
// The rate of each clock (index 1 onwards; index 0 unused) in the given
// locations and integers: 1 unless a location stops the clock.
std::vector<int> clockRates(const Network& network, const std::vector<int>& state);
std::string rateText(const ClockRate& rate);
bool hasNonZeroResets(const Network& network);
// Whether a guard or an invariant uses < or >.
bool hasStrictConstraints(const Network& network);

} // namespace oracle

#endif
