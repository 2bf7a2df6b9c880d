#include "server/state_io.h"
#include "server/options.h"
#include "server/protocol.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "base/assert.h"
#include "base/exceptions.h"
#include "dbm/constraints.h"
#include "dbm/dbm.h"
#include "dbm/scratch.h"
#include "runtime/concrete_state.h"
#include "runtime/edge.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"

namespace server {

const char* const STATE_INCONSISTENT = "$State_inconsistent_with_current_system";

namespace {

const char* const BAD_INTEGER = "Bad integer value";
const char* const BAD_REAL = "Bad real value";
const char* const INPUT_ENDED = "Protocol violation when receiving state";

// Integers read saturate here, far beyond every range they are tested
// against.
const int64_t SATURATION = int64_t(1) << 62;
// Longer number texts are refused; no real needs that many characters.
const size_t REAL_TEXT_LIMIT = 512;

// The magnitude with one more decimal digit, saturating.
int64_t appendDigit(int64_t magnitude, int c)
{
    const int64_t digit = c - '0';
    return magnitude > (SATURATION - digit) / 10 ? SATURATION : magnitude * 10 + digit;
}

bool hidden(const VariableCell& v)
{
    const std::string name = v.getName();
    return !name.empty() && name[0] == '#';
}

// The variables whose values cross the protocol, in order: the state
// variables, then the meta variables that are not hidden.
std::vector<VariableCell> exchangedVariables(const System& system)
{
    std::vector<VariableCell> exchanged;
    for (int32_t index : system.getStateVariables()) {
        exchanged.push_back(system.getCell(uint32_t(index)));
    }
    for (int32_t index : system.getMetaVariables()) {
        const VariableCell v = system.getCell(uint32_t(index));
        if (!hidden(v)) {
            exchanged.push_back(v);
        }
    }
    return exchanged;
}

// Hidden meta variables are not sent: they restart from their initial
// values.
void resetHiddenMetaVariables(const System& system, PublicState* state)
{
    for (int32_t index : system.getMetaVariables()) {
        const VariableCell v = system.getCell(uint32_t(index));
        if (hidden(v)) {
            v.setValue(state, v.getInitialValue());
        }
    }
}

// The location numbered k of the process; null, refused, when it has none.
const Location* locationOf(RequestReader& reader, const Process& process, int64_t k)
{
    if (k < 0 || k >= int64_t(process.locations.size())) {
        reader.refuse(STATE_INCONSISTENT);
        return nullptr;
    }
    return process.locations[size_t(k)];
}

// Stores a value read for a variable; false when the variable cannot hold
// it.
bool storeValue(const VariableCell& v, PublicState* state, int64_t value)
{
    return value >= INT32_MIN && value <= INT32_MAX && v.setValue(state, int32_t(value));
}

// A real value truncated toward zero, when it is a 32-bit integer then.
bool truncatedValue(double value, int64_t& out)
{
    if (!std::isfinite(value)) {
        return false;
    }
    const double t = std::trunc(value);
    if (t < double(INT32_MIN) || t > double(INT32_MAX)) {
        return false;
    }
    out = int64_t(t);
    return true;
}

bool caseEqual(const std::string& text, const char* word)
{
    if (text.size() != strlen(word)) {
        return false;
    }
    for (size_t k = 0; k < text.size(); ++k) {
        if (tolower(static_cast<unsigned char>(text[k])) != word[k]) {
            return false;
        }
    }
    return true;
}

} // namespace

PooledState::~PooledState()
{
    if (state != nullptr) {
        state->release();
    }
}

// --- RequestReader -------------------------------------------------------------

int RequestReader::next()
{
    if (unreadCount > 0) {
        return unreadChars[--unreadCount];
    }
    if (ended) {
        return EOF;
    }
    const int c = getc(in);
    if (c == EOF) {
        ended = true;
        refuse(INPUT_ENDED);
    } else if (c == '\0') {
        nul = true;
    }
    return c;
}

void RequestReader::unread(int c)
{
    VESKAR_ASSERT(unreadCount < 2);
    if (c != EOF) {
        unreadChars[unreadCount++] = c;
    }
}

int RequestReader::peekPastSpace()
{
    int c;
    do {
        c = next();
    } while (c != EOF && isspace(c));
    unread(c);
    return c;
}

bool RequestReader::readInteger(int64_t& value)
{
    if (peekPastSpace() == EOF) {
        return false;
    }
    int c = next();
    bool negative = false;
    if (c == '+' || c == '-') {
        negative = c == '-';
        c = next();
    }
    if (c == EOF || !isdigit(c)) {
        unread(c);
        refuse(BAD_INTEGER);
        return false;
    }
    int64_t magnitude = 0;
    while (c != EOF && isdigit(c)) {
        magnitude = appendDigit(magnitude, c);
        c = next();
    }
    unread(c);
    value = negative ? -magnitude : magnitude;
    return true;
}

bool RequestReader::readReal(double& value)
{
    if (peekPastSpace() == EOF) {
        return false;
    }
    std::string text;
    bool valid = true;
    int c = next();
    auto take = [&]() {
        if (text.size() < REAL_TEXT_LIMIT) {
            text.push_back(char(c));
        } else {
            valid = false;
        }
        c = next();
    };
    auto digits = [&]() {
        size_t n = 0;
        while (c != EOF && isdigit(c)) {
            take();
            ++n;
        }
        return n;
    };
    if (c == '+' || c == '-') {
        take();
    }
    if (c != EOF && isalpha(c)) {
        // inf, infinity or nan: letters up to the first other character.
        std::string word;
        while (c != EOF && isalpha(c)) {
            word.push_back(char(c));
            take();
        }
        valid = valid && (caseEqual(word, "inf") || caseEqual(word, "infinity") ||
                          caseEqual(word, "nan"));
    } else {
        size_t n = digits();
        if (c == '.' && n == 0) {
            // A dot that begins no number may end the request: it stays.
            const int after = next();
            if (after == EOF || !isdigit(after)) {
                unread(after);
                unread('.');
                refuse(BAD_REAL);
                return false;
            }
            unread(after);
        }
        if (c == '.') {
            take();
            n += digits();
        }
        valid = valid && n > 0;
        if (valid && (c == 'e' || c == 'E')) {
            take();
            if (c == '+' || c == '-') {
                take();
            }
            valid = digits() > 0 && valid;
        }
    }
    unread(c);
    if (!valid) {
        refuse(BAD_REAL);
        return false;
    }
    value = strtod(text.c_str(), nullptr);
    if (value == 0) {
        value = 0;  // "-0" is zero: never echoed back as -0.000000
    }
    return true;
}

RequestReader::LineKind RequestReader::readLine(int64_t& leading)
{
    int c = next();
    if (c == EOF) {
        return END;
    }
    const bool startsWithDot = c == '.';
    if (startsWithDot) {
        c = next();
        if (c == '\n') {
            return DOT;
        }
    }
    // The leading integer of the line, as sscanf's "%d" finds it.
    while (!startsWithDot && c != EOF && c != '\n' && isspace(c)) {
        c = next();
    }
    bool negative = false;
    if (!startsWithDot && (c == '+' || c == '-')) {
        negative = c == '-';
        c = next();
    }
    LineKind kind = NO_NUMBER;
    int64_t magnitude = 0;
    while (!startsWithDot && c != EOF && isdigit(c)) {
        kind = NUMBER;
        magnitude = appendDigit(magnitude, c);
        c = next();
    }
    leading = negative ? -magnitude : magnitude;
    // The rest of the line is not read; a line of any length is one line.
    while (c != EOF && c != '\n') {
        c = next();
    }
    return c == EOF ? END : kind;
}

void RequestReader::skipPastDot()
{
    bool dot = false;
    for (int c = next(); c != EOF; c = next()) {
        if (dot && c == '\n') {
            return;
        }
        dot = c == '.';
    }
}

void RequestReader::refuse(const char* message)
{
    refuse(std::make_exception_ptr(ProtocolError("%s", message)));
}

void RequestReader::refuse(std::exception_ptr f)
{
    if (!failure) {
        failure = f;
    }
    discarding = true;
}

void RequestReader::finish()
{
    if (nul) {
        throw nulByteIn(request);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// --- Symbolic states -------------------------------------------------------------

namespace {

// One constraint entry after its first line: the second clock and the
// protocol bound value, kept for the zone.
void readConstraint(RequestReader& reader, SymbolicState& state, int64_t i,
                    std::vector<dbm::ClockConstraint>& bounds)
{
    const int64_t dim = state.zone.getDimension();
    if (i < 0 || i >= dim) {
        reader.refuse(STATE_INCONSISTENT);
        return;
    }
    int64_t j, v;
    if (!reader.readInteger(j)) {
        return;
    }
    if (j < 0 || j >= dim) {
        reader.refuse(STATE_INCONSISTENT);
        return;
    }
    if (!reader.readInteger(v)) {
        return;
    }
    if (v < INT32_MIN || v > INT32_MAX) {
        reader.refuse(STATE_INCONSISTENT);
        return;
    }
    // The protocol inverts the strictness bit of the raw bound.
    const dbm::RawBound raw = int32_t(v) ^ 1;
    if (!dbm::isFinite(raw)) {
        return;  // no bound
    }
    const int32_t c = dbm::rawConstant(raw);
    if (c < -STATE_BOUND_LIMIT || c > STATE_BOUND_LIMIT) {
        reader.refuse(STATE_INCONSISTENT);
        return;
    }
    bounds.push_back(dbm::ClockConstraint{int32_t(i), int32_t(j), raw});
}

// The zone the bounds leave of every clock >= 0.  A state as the engine
// writes it has a few bounds per clock: one closure over all of them costs
// far less than one after each, and gives the same zone, which the
// library checks; elsewhere they go in one at a time.  An empty result is
// a state like any other: it has no DBM.
void applyBounds(SymbolicState& state, const std::vector<dbm::ClockConstraint>& bounds)
{
    const uint32_t dim = state.zone.getDimension();
    if (bounds.size() <= 4 * size_t(dim)) {
        std::vector<dbm::RawBound> matrix;
        switch (dbm::closeInitWithBounds(dim, bounds.data(), uint32_t(bounds.size()), matrix)) {
        case dbm::INIT_CLOSED:
            state.zone.assignDbm(dbm::dbm_t(matrix.data(), dim));
            return;
        case dbm::INIT_EMPTY:
            state.zone.setEmpty();
            return;
        case dbm::INIT_NOT_EXACT:
            break;
        }
    }
    for (const dbm::ClockConstraint& b : bounds) {
        state.zone.constrain(uint32_t(b.i), uint32_t(b.j), b.value);
    }
}

void readValues(RequestReader& reader, System& system, SymbolicState& state)
{
    std::fill(state.integers.data(), state.integers.data() + state.integers.size(), 0);
    std::fill(state.metaIntegers.data(), state.metaIntegers.data() + state.metaIntegers.size(),
              0);
    for (const VariableCell& v : exchangedVariables(system)) {
        int64_t value;
        if (!reader.readInteger(value)) {
            return;
        }
        if (!storeValue(v, &state, value)) {
            reader.refuse(STATE_INCONSISTENT);
            return;
        }
    }
    resetHiddenMetaVariables(system, &state);
}

// The state's sections; with a null state the request is only followed.
void readSymbolicSections(RequestReader& reader, System* system, SymbolicState* state)
{
    for (uint32_t p = 0; !reader.refused() && p < system->getProcessCount(); ++p) {
        int64_t k;
        if (!reader.readInteger(k)) {
            break;
        }
        state->locations[p] = locationOf(reader, *system->getProcess(p), k);
    }
    reader.skipPastDot();

    std::vector<dbm::ClockConstraint> bounds;
    for (;;) {
        int64_t i = 0;
        const RequestReader::LineKind kind = reader.readLine(i);
        if (kind == RequestReader::DOT || kind == RequestReader::END) {
            break;
        }
        if (reader.refused()) {
            // Only the structure is followed now.
        } else if (kind == RequestReader::NO_NUMBER) {
            reader.refuse(BAD_INTEGER);
        } else {
            // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): no system only when refused
            readConstraint(reader, *state, i, bounds);
        }
        reader.skipPastDot();
    }
    if (!reader.refused()) {
        // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): no system only when refused
        applyBounds(*state, bounds);
    }

    if (!reader.refused()) {
        // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): no system only when refused
        readValues(reader, *system, *state);
    }
    reader.skipPastDot();
}

} // namespace

SymbolicState* readSymbolicState(System& system, FILE* in)
{
    RequestReader reader(in, "state");
    PooledState state(system.allocateState());
    state->zone.setInit();
    readSymbolicSections(reader, &system, state.get());
    reader.finish();
    return state.handOut();
}

void skipSymbolicState(FILE* in)
{
    RequestReader reader(in, "state");
    reader.discard();
    readSymbolicSections(reader, nullptr, nullptr);
}

namespace {

bool minimalZoneFormat()
{
    const int32_t format = zoneFormat();
    if (format != 0 && format != 1) {
        throw Bug("Invalid zone format");
    }
    return format == 1;
}

} // namespace

void writeSymbolicState(SymbolicState& state, std::ostream& os)
{
    state.write(os, minimalZoneFormat());
}

void appendSymbolicState(SymbolicState& state, std::string& text)
{
    state.appendText(text, minimalZoneFormat());
}

void writeTransition(Transition t, std::ostream& os)
{
    // The length counts the terminating null.
    os << transitionLength(t) - 1 << ' ';
    for (; *t != nullptr; ++t) {
        (*t)->writeIdentifier(os);
    }
    os << "\n.\n";
}

// --- Concrete states -------------------------------------------------------------

namespace {

// The transition: at most one edge per process, each process at most
// once.
Transition readTransition(RequestReader& reader, System& system)
{
    const uint32_t processes = system.getProcessCount();
    int64_t n;
    if (!reader.readInteger(n)) {
        return nullptr;
    }
    if (n < 0 || n > int64_t(processes)) {
        reader.refuse("Invalid process number");
        return nullptr;
    }
    std::vector<Edge*> edges;
    edges.reserve(size_t(n) + 1);
    std::vector<bool> moving(processes, false);
    for (int64_t k = 0; k < n; ++k) {
        int64_t p, e;
        if (!reader.readInteger(p) || !reader.readInteger(e)) {
            return nullptr;
        }
        if (p < 0 || p >= int64_t(processes) || moving[size_t(p)]) {
            reader.refuse("Invalid process number");
            return nullptr;
        }
        moving[size_t(p)] = true;
        const std::vector<base::Ref<Edge>>& list = system.getProcess(uint32_t(p))->getEdges();
        if (e < 0 || e >= int64_t(list.size())) {
            reader.refuse("Invalid location number.");
            return nullptr;
        }
        edges.push_back(list[size_t(e)].get());
    }
    edges.push_back(nullptr);
    return internTransition(edges.data());
}

// The values of the request: the state variables and the visible meta
// variables truncated toward zero, then the clock values, the reference
// clock's first (it must be 0).
void readConcreteValues(RequestReader& reader, System* system, ConcreteState* state,
                        int64_t count)
{
    std::vector<VariableCell> variables;
    if (!reader.refused()) {
        // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): no system only when refused
        variables = exchangedVariables(*system);
        if (count != int64_t(variables.size()) + system->getClockCount()) {
            reader.refuse(STATE_INCONSISTENT);
        }
    }
    // A refused count is still followed, so that the request is read
    // through its end.
    for (int64_t k = 0; k < count; ++k) {
        double value;
        if (!reader.readReal(value)) {
            return;
        }
        if (reader.refused()) {
            continue;
        }
        if (k < int64_t(variables.size())) {
            int64_t v;
            if (!truncatedValue(value, v) || !storeValue(variables[size_t(k)], state, v)) {
                reader.refuse(STATE_INCONSISTENT);
            }
            continue;
        }
        const size_t clock = size_t(k - int64_t(variables.size()));
        if (!std::isfinite(value) || (clock == 0 && value != 0)) {
            reader.refuse(STATE_INCONSISTENT);
            continue;
        }
        // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): no system only when refused
        state->getClockValues()[clock] = value;
    }
    if (!reader.refused()) {
        // NOLINTNEXTLINE(clang-analyzer-core.NonNullParamChecker): no system only when refused
        resetHiddenMetaVariables(*system, state);
    }
}

// The request's parts; with a null System the request is only followed.
Transition readSuccessorParts(RequestReader& reader, System* system, ConcreteState* state)
{
    double ignored;
    reader.readReal(ignored);

    // Past a refusal the locations the front end declared are still read:
    // the values behind them hold dots, so they cannot be skipped blindly.
    int64_t processes = 0;
    if (reader.readInteger(processes) && !reader.refused() &&
        // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): no system only when refused
        processes != int64_t(system->getProcessCount())) {
        reader.refuse(STATE_INCONSISTENT);
    }
    for (int64_t p = 0; p < processes; ++p) {
        int64_t k;
        if (!reader.readInteger(k)) {
            break;
        }
        if (reader.refused()) {
            continue;
        }
        // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): no system only when refused
        state->setLocation(int32_t(p), locationOf(reader, *system->getProcess(uint32_t(p)), k));
    }

    int64_t count = 0;
    if (reader.readInteger(count)) {
        readConcreteValues(reader, system, state, count);
    }

    if (!reader.refused()) {
        try {
            // NOLINTNEXTLINE(clang-analyzer-core.CallAndMessage): no system only when refused
            if (!system->applyInvariants(state)) {
                reader.refuse("$State_violates_invariant");
            }
        } catch (...) {
            reader.refuse(std::current_exception());
        }
    }

    // The transition holds integers only: past a refusal it is skipped
    // with the rest.
    Transition t = nullptr;
    if (!reader.refused()) {
        t = readTransition(reader, *system);
    }
    reader.skipPastDot();
    return t;
}

} // namespace

Transition readSuccessorRequest(System& system, ConcreteState& state, FILE* in)
{
    RequestReader reader(in, "successor request");
    const Transition t = readSuccessorParts(reader, &system, &state);
    reader.finish();
    return t;
}

void skipSuccessorRequest(FILE* in)
{
    RequestReader reader(in, "successor request");
    reader.discard();
    readSuccessorParts(reader, nullptr, nullptr);
}

void writeBound(double value, bool strict, std::ostream& os)
{
    if (value == DBL_MAX) {
        os << "inf 1 ";
    } else if (value == DBL_MIN) {
        os << "-inf 1 ";
    } else {
        char text[400];
        snprintf(text, sizeof text, "%.6f %d ", value, strict ? 1 : 0);
        os << text;
    }
}

void writeConcreteState(ConcreteState& state, std::ostream& os)
{
    System& system = state.getSystem();
    GuardCollector collector(state);
    if (!system.applyInvariants(&collector)) {
        throw Bug("writeConcreteState: State does not satisfy the invariant");
    }
    if (!state.canDelay()) {
        collector.upper = 0;
        collector.upperStrict = false;
    }

    const uint32_t processes = system.getProcessCount();
    os << processes << ' ';
    for (uint32_t p = 0; p < processes; ++p) {
        os << state.getLocation(int32_t(p)).number << ' ';
    }
    // N counts the pairs written: hidden meta variables are not among them.
    const std::vector<VariableCell> variables = exchangedVariables(system);
    const uint32_t clocks = system.getClockCount();
    os << variables.size() + clocks << ' ';
    for (const VariableCell& v : variables) {
        os << v.getValue(&state) << " 0 ";
    }
    os << "0 0 ";

    std::vector<uint32_t> stopped(dbm::bitWords(clocks), 0u);
    if (system.hasStopWatches) {
        system.computeRates(&state, stopped.data());
    }
    char text[400];
    for (uint32_t c = 1; c < clocks; ++c) {
        const bool stop = dbm::testBit(stopped.data(), c);
        snprintf(text, sizeof text, "%.6f %d ", state.getClockValues()[c], stop ? 0 : 1);
        os << text;
    }
    writeBound(collector.upper, collector.upperStrict, os);
}

// --- GuardCollector ------------------------------------------------------------------

GuardCollector::GuardCollector(ConcreteState& state)
    : state(state), lower(0), upper(DBL_MAX), lowerStrict(false), upperStrict(true)
{
}

int32_t* GuardCollector::getIntegers()
{
    return state.getIntegers();
}

int32_t* GuardCollector::getMetaIntegers()
{
    return state.getMetaIntegers();
}

const Location& GuardCollector::getLocation(int32_t process)
{
    return state.getLocation(process);
}

System& GuardCollector::getSystem()
{
    return state.getSystem();
}

bool GuardCollector::constrain(const dbm::ClockConstraint* constraints, uint32_t n)
{
    const double* v = state.getClockValues();
    System& system = state.getSystem();
    // A clock the locations hold still keeps its value through the delay.
    dbm::Scratch<uint32_t, 8> bits(dbm::bitWords(system.getClockCount()));
    const uint32_t* stopped = system.stoppedClocks(&state, bits.get());
    const auto rate = [&](int32_t clock) {
        return clock == 0 || (stopped != nullptr && dbm::testBit(stopped, uint32_t(clock))) ? 0 : 1;
    };
    for (uint32_t k = 0; k < n; ++k) {
        const dbm::ClockConstraint& cc = constraints[k];
        const double c = dbm::rawConstant(cc.value);
        const bool strict = dbm::rawIsStrict(cc.value);
        if (cc.i != 0) {
            const double d = v[cc.i] - v[cc.j];
            if (strict ? d >= c : d > c) {
                return false;
            }
            if (rate(cc.i) - rate(cc.j) == 1) {
                // x_i - x_j grows with the delay: it holds until c - d.
                const double end = c - d;
                if (end < upper) {
                    upper = end;
                    upperStrict = strict;
                } else if (end == upper) {
                    upperStrict = upperStrict || strict;
                }
            }
        } else if (rate(cc.j) == 0) {
            // A lower bound of a clock held still: now or never.
            if (strict ? -v[cc.j] >= c : -v[cc.j] > c) {
                return false;
            }
        } else {
            // A lower bound of clock j: it holds from -c - v[j] on.
            const double start = -c - v[cc.j];
            if (start > lower) {
                lower = start;
                lowerStrict = strict;
            } else if (start == lower) {
                lowerStrict = lowerStrict || strict;
            }
        }
    }
    if (upper != lower) {
        return upper > lower;
    }
    return !lowerStrict && !upperStrict;
}

} // namespace server
