// The text forms in which the simulation commands exchange states and
// transitions with the front end, and the reader of the requests.
//
// Everything read here comes from outside.  A request is always read
// through its end, also when it is refused part-way, so that no part of it
// is ever taken for a command; the first refusal is then thrown (a
// ProtocolError, or the exception an evaluation raised while reading).
// Refusals: a token that is not a number ("Bad integer value", "Bad real
// value"), the end of input ("Protocol violation when receiving state"),
// a location, clock, value or bound the System cannot hold
// ("$State_inconsistent_with_current_system").  A request holding a NUL
// byte anywhere is refused for that before anything else ("NUL byte in
// state", "NUL byte in successor request").  Counts sent by the front end
// are compared with the System's, never used to size anything.
//
// Writers write to a stream; the commands send an answer only once it is
// complete.
//
// Preconditions: the states belong to the System given with them; a
// symbolic state handed to writeSymbolicState holds a DBM.
#ifndef VESKAR_SERVER_STATE_IO_H
#define VESKAR_SERVER_STATE_IO_H

#include <cstdint>
#include <cstdio>
#include <exception>
#include <iosfwd>
#include <string>

#include "dbm/constraints.h"
#include "runtime/public_state.h"
#include "runtime/transition.h"

class ConcreteState;
class SymbolicState;
class System;

namespace server {

extern const char* const STATE_INCONSISTENT;  // "$State_inconsistent_with_current_system"

// The largest magnitude of a bound constant a state may carry: the largest
// the raw encoding holds, as for the clock constraints of a model.
const int32_t STATE_BOUND_LIMIT = dbm::LARGEST_BOUND_CONSTANT;

// Numbers and lines of one request, read from a C stream.  Reading never
// passes the end of input and never loops: once input has ended every read
// answers false at once.
class RequestReader {
public:
    enum LineKind { DOT, NUMBER, NO_NUMBER, END };

    // `request` names the request in the refusal of a NUL byte.
    RequestReader(FILE* in, const char* request)
        : in(in), request(request), ended(false), nul(false), discarding(false), unreadCount(0)
    {
    }

    // A decimal integer after white space, as scanf's "%d" reads it;
    // magnitudes beyond 2^62 saturate there.  False, with a refusal, for
    // anything else.
    bool readInteger(int64_t& value);
    // A real number after white space: decimal with an optional fraction
    // and exponent, or inf, infinity, nan.  False, with a refusal, for
    // anything else.
    bool readReal(double& value);
    // Reads one whole line: DOT when it is "." alone, NUMBER with its
    // leading integer, NO_NUMBER, or END when input has ended.
    LineKind readLine(int64_t& leading);
    // Skips everything up to and including the next "." that is directly
    // followed by a newline.
    void skipPastDot();

    // Records a refusal; only the first one counts.  From then on the
    // request is only followed to its end.
    void refuse(const char* message);
    void refuse(std::exception_ptr failure);
    // Follows the request to its end without a refusal of its own.
    void discard() { discarding = true; }
    bool refused() const { return discarding; }
    // Throws the refusal of a NUL byte, else the first refusal, if there
    // was one.
    void finish();

private:
    int next();
    // Puts a character back; the next reads return the characters put back
    // last first.
    void unread(int c);
    // White space, then the first other character (not consumed); EOF at
    // the end of input.
    int peekPastSpace();

    FILE* in;
    const char* request;
    bool ended;
    bool nul;
    bool discarding;
    std::exception_ptr failure;
    int unreadChars[2];
    int unreadCount;
};

// A pooled state that goes back to its pool unless it was handed out.
class PooledState {
public:
    explicit PooledState(SymbolicState* state) : state(state) {}
    PooledState(const PooledState&) = delete;
    PooledState& operator=(const PooledState&) = delete;
    ~PooledState();

    SymbolicState* get() const { return state; }
    SymbolicState* operator->() const { return state; }
    SymbolicState* handOut()
    {
        SymbolicState* s = state;
        state = nullptr;
        return s;
    }

private:
    SymbolicState* state;
};

// Reads a symbolic state: its locations, its constraints and the values of
// its variables; hidden meta variables (names beginning with "#") take
// their initial values.  Answers a pooled state, or throws with the state
// given back.
SymbolicState* readSymbolicState(System& system, FILE* in);
// Reads a symbolic state to its end without a System, for a command that
// cannot answer it.
void skipSymbolicState(FILE* in);

// The symbolic state text of the first DBM of the zone, in the zone form
// the option "zoneFormat" selects (Bug for a form other than 0 and 1).
void writeSymbolicState(SymbolicState& state, std::ostream& os);
// The same text, appended to `text`.
void appendSymbolicState(SymbolicState& state, std::string& text);

// The edge count, then "process edge+1 " for every edge, then "\n.\n".
void writeTransition(Transition t, std::ostream& os);

// Reads the request of a concrete successor into the state (locations,
// values and clock values) and answers its interned transition.  The
// invariants of the given state are tested where the request says so.
Transition readSuccessorRequest(System& system, ConcreteState& state, FILE* in);
// Reads such a request to its end without a System.
void skipSuccessorRequest(FILE* in);

// The bound text of a delay: "inf 1 ", "-inf 1 " or the value with six
// decimals and the strictness.
void writeBound(double value, bool strict, std::ostream& os);

// The concrete state text, ending with the longest delay the state
// allows; no newline at its end.  N counts the pairs written.
void writeConcreteState(ConcreteState& state, std::ostream& os);

// A state decorator over a concrete state that collects the window of
// delays, from the current clock values, during which every clock
// constraint applied to it holds, the clocks that the locations hold
// still staying put.  Constraints whose difference the delay does not
// grow only need to hold now; integers are the wrapped state's, clock
// assignments are ignored.
class GuardCollector : public PublicState {
public:
    explicit GuardCollector(ConcreteState& state);

    int32_t* getIntegers() override;
    int32_t* getMetaIntegers() override;
    // Narrows the window; false when a constraint fails now or the window
    // is empty.  The window accumulates over all calls.
    bool constrain(const dbm::ClockConstraint* constraints, uint32_t n) override;
    bool satisfies(int32_t, int32_t, dbm::RawBound) override { return true; }
    void setClock(int32_t, int32_t) override {}
    const Location& getLocation(int32_t process) override;
    System& getSystem() override;

    ConcreteState& state;
    double lower;
    double upper;
    bool lowerStrict;
    bool upperStrict;
};

} // namespace server

#endif
