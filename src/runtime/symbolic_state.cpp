/*
 * Implements a state made of process locations, integer variables and a clock zone: copying and
 * comparing it, letting time pass in it, testing transitions for urgency, and writing it out in
 * two text forms. States hold pointers to locations and draw on their system for allocation,
 * names, variable cells and clock rates. A hook and the number of one special clock are shared by
 * all states in the program; the hook refines comparisons, the clock is left out of the protocol
 * text. That text is gathered in a buffered writer which has to be flushed at the end, while the
 * readable form goes straight to the stream.
 */
#include "runtime/symbolic_state.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "dbm/encoded.h"
#include "dbm/raw.h"
#include "dbm/scratch.h"
#include "runtime/arithmetic.h"
#include "runtime/channels.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"
#include "runtime/urgency.h"

namespace {

StateHook stateHook = nullptr;
// Negative means that no clock is set; appendText then leaves out nothing.
int32_t tauClock = -1;

} // namespace

StateHook setStateHook(StateHook hook)
{
    stateHook = hook;
    // The answer is the hook just set, not the one it replaces.
    return hook;
}

int32_t evaluateStateHook(SymbolicState* state)
{
    // Without a hook all states rate 0 and so tie.
    return stateHook != nullptr ? stateHook(state) : 0;
}

void setTauClock(int32_t clock)
{
    tauClock = clock;
}

int32_t getTauClock()
{
    return tauClock;
}

// The locations array is sized from processCount, so the class must declare processCount first.
// Its elements start uninitialised: they have to be filled, by assign for instance, before
// anything reads them.
SymbolicState::SymbolicState(System& owner)
    : processCount(owner.getProcessCount()), locations(new const Location*[processCount]),
      zone(owner.getClockCount()), integers(owner.getStateSlotCount()),
      metaIntegers(owner.getMetaSlotCount()), storeFlag(0), traceIndex(-1), system(&owner),
      pooled(false)
{
}

SymbolicState::~SymbolicState()
{
    delete[] locations;
}

bool SymbolicState::constrain(const dbm::ClockConstraint* constraints, uint32_t n)
{
    return zone.constrainAll(constraints, n);
}

bool SymbolicState::satisfies(int32_t i, int32_t j, dbm::RawBound raw)
{
    return zone.satisfies(uint32_t(i), uint32_t(j), raw);
}

void SymbolicState::setClock(int32_t clock, int32_t value)
{
    dbm::setMutable(zone);
    zone.updateValue(uint32_t(clock), value);
}

void SymbolicState::release()
{
    system->releaseState(this);
}

// Copies location pointers, not locations. The loop runs to this state's processCount, so both
// states must have the same number of processes. The system and the pooled flag stay as they are.
void SymbolicState::assign(const SymbolicState& source)
{
    zone = source.zone;
    integers = source.integers;
    metaIntegers = source.metaIntegers;
    storeFlag = source.storeFlag;
    traceIndex = source.traceIndex;
    for (uint32_t p = 0; p < processCount; ++p) {
        locations[p] = source.locations[p];
    }
}

SymbolicState* SymbolicState::clone() const
{
    SymbolicState* s = system->allocateState();
    s->assign(*this);
    return s;
}

// Like clone, but the zone is not copied: the new state keeps whatever zone allocateState gave it,
// and the caller has to set the one it wants.
SymbolicState* SymbolicState::cloneDiscrete() const
{
    SymbolicState* s = system->allocateState();
    s->integers = integers;
    s->metaIntegers = metaIntegers;
    s->storeFlag = storeFlag;
    s->traceIndex = traceIndex;
    for (uint32_t p = 0; p < processCount; ++p) {
        s->locations[p] = locations[p];
    }
    return s;
}

// Locations are compared by address. Meta variables are not compared, so states that differ only
// in those count as equal here and in relation.
bool SymbolicState::equalDiscrete(const SymbolicState& other) const
{
    for (uint32_t p = 0; p < processCount; ++p) {
        if (locations[p] != other.locations[p]) {
            return false;
        }
    }
    return integers == other.integers;
}

// Relates the zones once the discrete parts match, then lets the hook's values correct the answer:
// the lower value counts as the larger state. With equal zones and values 5 here and 3 there, the
// answer is SUBSET; had this zone been the larger one, the two orders would conflict and the
// answer would be DIFFERENT.
dbm::Relation SymbolicState::relation(SymbolicState& other)
{
    if (!equalDiscrete(other)) {
        return dbm::DIFFERENT;
    }
    const int32_t code = zone.relation(other.zone);
    // The range is tested before the cast, so that the switch below meets only known codes.
    if (code < dbm::DIFFERENT || code > dbm::EQUAL) {
        throw Bug("Strange result from relation");
    }
    const dbm::Relation r = dbm::Relation(code);
    // Different zones stay different whatever the hook says, so it is not called for them.
    if (stateHook == nullptr || r == dbm::DIFFERENT) {
        return r;
    }
    const int32_t mine = stateHook(this);
    const int32_t theirs = stateHook(&other);
    switch (r) {
    case dbm::SUPERSET:
        return theirs >= mine ? dbm::SUPERSET : dbm::DIFFERENT;
    case dbm::SUBSET:
        return mine >= theirs ? dbm::SUBSET : dbm::DIFFERENT;
    default:
        return mine > theirs ? dbm::SUBSET : mine == theirs ? dbm::EQUAL : dbm::SUPERSET;
    }
}

bool SymbolicState::hasCommittedLocation() const
{
    // The leading :: is needed: without it the name would find this method, which hides the free
    // function.
    return ::hasCommittedLocation(locations, processCount, system->getLocationKinds());
}

bool SymbolicState::hasUrgentOrCommittedLocation() const
{
    return ::hasUrgentOrCommittedLocation(locations, processCount, system->getLocationKinds());
}

bool SymbolicState::isUrgentSynchronisationEnabled()
{
    return ::isUrgentSynchronisationEnabled(this, locations, processCount);
}

// Looks at where the edges' processes are in this state, not at the edges' own ends, so the answer
// depends on whether the transition has already been taken. A null or empty transition answers
// false.
bool SymbolicState::avoidsLoopEntries(Transition t) const
{
    if (t == nullptr || *t == nullptr) {
        return false;
    }
    for (; *t != nullptr; ++t) {
        if (locations[(*t)->process->number]->loopEntry) {
            return false;
        }
    }
    return true;
}

// The transition is a null-terminated array whose first edge decides most: its source location,
// its channel and its own guard. Only for a channel that is not broadcast must the remaining edges
// be enabled too.
bool SymbolicState::isUrgentTransition(Transition t)
{
    Edge* first = t[0];
    if (first == nullptr) {
        return false;
    }
    if (first->source->urgent || first->source->committed) {
        return true;
    }
    const int32_t channel = first->synchronisation->evaluate(this);
    // Channel numbers start at 1; the test comes first so that channelInfo is not asked about a
    // smaller one.
    if (channel < 1 || !channelInfo(channel).urgent || !first->isEnabled(this)) {
        return false;
    }
    if (channelInfo(channel).broadcast) {
        return true;
    }
    for (Transition e = t + 1; *e != nullptr; ++e) {
        if (!(*e)->isEnabled(this)) {
            return false;
        }
    }
    return true;
}

// Locations without a rate expression add nothing: rates 2, none and 3 give 5.
int32_t SymbolicState::costRate()
{
    int32_t sum = 0;
    for (uint32_t p = 0; p < processCount; ++p) {
        if (locations[p]->costRate) {
            sum = arith::add(sum, locations[p]->costRate->evaluate(this));
        }
    }
    return sum;
}

void SymbolicState::delay()
{
    if (system->hasStopWatches) {
        dbm::Scratch<uint32_t, 8> stopped(dbm::bitWords(system->getClockCount()));
        // computeRates both fills the set of stopped clocks and tells whether it matters; when it
        // answers false, the ordinary delay below applies.
        if (system->computeRates(this, stopped.get())) {
            system->stopWatchUsed = true;
            zone.upStop(stopped.get());
            return;
        }
    }
    zone.up();
}

namespace {

// The text of a state, put together before it goes to the stream: a
// stream's number formatting per number costs more than the rest of the
// writing, and so does a call into the string per number.  Numbers go to a
// buffer of its own, which goes to the text when full and at flush.
class StateText {
public:
    explicit StateText(std::string& text) : text(text) {}
    StateText(const StateText&) = delete;
    StateText& operator=(const StateText&) = delete;

    // The value and a blank.
    template <class Integer>
    void field(Integer value)
    {
        // A 64-bit value takes at most 20 characters with its sign, so the conversion cannot run
        // out of room and its error code needs no test.
        char* end = room(24);
        end = std::to_chars(end, end + 23, value).ptr;
        *end++ = ' ';
        used = size_t(end - buffer);
    }
    // A constraint "i j bound" and its terminator.
    void constraint(uint32_t i, uint32_t j, int32_t bound)
    {
        // At most 10 + 1 + 10 + 1 + 11 characters and the 3 of the terminator, 36 in all, fit in
        // the 48 asked for.
        char* end = room(48);
        end = std::to_chars(end, end + 11, i).ptr;
        *end++ = ' ';
        end = std::to_chars(end, end + 11, j).ptr;
        *end++ = ' ';
        end = std::to_chars(end, end + 12, bound).ptr;
        end[0] = '\n';
        end[1] = '.';
        end[2] = '\n';
        used = size_t(end + 3 - buffer);
    }
    // A short literal.
    StateText& operator<<(const char* part)
    {
        const size_t n = std::strlen(part);
        std::memcpy(room(n), part, n);
        used += n;
        return *this;
    }
    // Appends what the buffer holds to the text.
    void flush()
    {
        text.append(buffer, used);
        used = 0;
    }

private:
    // Where n more characters go (n at most the buffer's size).
    char* room(size_t n)
    {
        // Flushing sets used back to 0, so callers must take the returned pointer before they work
        // out the new used.
        if (used + n > sizeof buffer) {
            flush();
        }
        return buffer + used;
    }

    std::string& text;
    char buffer[4096];
    size_t used = 0;
};

} // namespace

void SymbolicState::write(std::ostream& os, bool minimal)
{
    std::string text;
    appendText(text, minimal);
    os.write(text.data(), std::streamsize(text.size()));
}

// Appends three sections, each closed by a line with a dot: location numbers, constraints of the
// zone's first DBM, and variable values. What text already holds is kept.
void SymbolicState::appendText(std::string& text, bool minimal)
{
    StateText out(text);
    for (uint32_t p = 0; p < processCount; ++p) {
        out.field(locations[p]->number);
    }
    out << "\n.\n";

    const uint32_t dim = zone.getDimension();
    // Widened to 64 bits so that -1 compares unequal to every clock index instead of wrapping to a
    // large unsigned one.
    const int64_t tau = tauClock;
    const bool hasTau = tau >= 0 && tau < int64_t(dim);
    // The zone's own matrix, unless the minimal form must leave out the
    // clock #tau first.
    const dbm::RawBound* m = zone.first()->dbm.getMatrix();
    // A copy of a matrix is not zeroed first (the copy writes every
    // element); an empty DBM writes only the first.
    std::unique_ptr<dbm::RawBound[]> copy;
    if (m == nullptr || (minimal && hasTau)) {
        const size_t entries = size_t(dim) * dim;
        copy.reset(m == nullptr ? new dbm::RawBound[entries]() : new dbm::RawBound[entries]);
        zone.first()->dbm.copyTo(copy.get(), dim);
        // Skipping the clock's entries afterwards would not do. If x-tau<=2 and tau-y<=3 imply
        // x-y<=5, the minimal graph may omit the last bound, and it would be lost along with the
        // other two. Freeing the clock first makes the graph keep it.
        if (minimal && hasTau) {
            dbm::freeClockRaw(copy.get(), dim, uint32_t(tau));
        }
        m = copy.get();
    }
    const auto writeEntry = [&](uint32_t i, uint32_t j) {
        const size_t k = size_t(i) * dim + j;
        // Diagonal entries are not filtered here, so the full form writes those that are finite.
        if (int64_t(i) == tau || int64_t(j) == tau || !dbm::isFinite(m[k])) {
            return;
        }
        // The protocol inverts the strictness bit of the raw bound.
        out.constraint(i, j, m[k] ^ 1);
    };
    if (minimal) {
        // The minimal graph has few edges in a large matrix: visit the set
        // bits only, in the order of the entries.
        const size_t entries = size_t(dim) * dim;
        const size_t words = (entries + 31) / 32;
        std::unique_ptr<uint32_t[]> bits(new uint32_t[std::max<size_t>(words, 1)]);
        dbm::analyseMinimalGraph(m, dim, bits.get());
        const uint32_t* const set = bits.get();
        for (size_t w = 0; w < words; ++w) {
            // Most words are empty: pass over them in a loop of their own.
            while (set[w] == 0 && w + 1 < words) {
                // Stops at the last word even if that is empty, which keeps the read within the
                // array.
                ++w;
            }
            for (uint32_t word = set[w]; word != 0; word &= word - 1) {
                // The lowest set bit gives the entry. For dimension 6, bit 2 of word 1 is entry
                // 34, row 5 and column 4.
                const size_t k = w * 32 + size_t(__builtin_ctz(word));
                // Guards against bits beyond the matrix in the last word: 36 entries occupy two
                // words, or 64 bits.
                if (k < entries) {
                    writeEntry(uint32_t(k / dim), uint32_t(k % dim));
                }
            }
        }
    } else {
        for (uint32_t i = 0; i < dim; ++i) {
            for (uint32_t j = 0; j < dim; ++j) {
                writeEntry(i, j);
            }
        }
    }
    out << ".\n";

    for (int32_t index : system->getStateVariables()) {
        out.field(system->getCell(uint32_t(index)).getValue(this));
    }
    for (int32_t index : system->getMetaVariables()) {
        const VariableCell v = system->getCell(uint32_t(index));
        const std::string name = v.getName();
        // Meta variables whose name starts with # are left out; unnamed ones are written.
        if (name.empty() || name[0] != '#') {
            out.field(v.getValue(this));
        }
    }
    out << "\n.\n";
    // The writer has no destructor that would do this; without the call the buffered tail would be
    // lost.
    out.flush();
}

void SymbolicState::print(std::ostream& os)
{
    os << "\n";
    system->printLocations(this, os);
    os << "\n";
    printZone(os);
    os << " ";
    system->printState(this, os);
    os << "\n";
}

// Joins the DBMs with "or", in parentheses when there are several. A DBM with no bound worth
// printing leaves nothing between them.
void SymbolicState::printZone(std::ostream& os) const
{
    const uint32_t dim = zone.getDimension();
    const bool several = zone.size() > 1;
    bool firstDbm = true;
    for (const dbm::FedNode* node = zone.first(); node != nullptr; node = node->next) {
        os << (firstDbm ? "" : " or ") << (several ? "(" : "");
        firstDbm = false;
        const dbm::RawBound* m = node->dbm.getMatrix();
        bool firstConstraint = true;
        for (uint32_t r = 0; r < dim; ++r) {
            for (uint32_t c = 0; c < dim; ++c) {
                const dbm::RawBound raw = m[size_t(r) * dim + c];
                if (r == c || !dbm::isFinite(raw)) {
                    continue;
                }
                const int32_t b = dbm::rawConstant(raw);
                const bool strict = dbm::rawIsStrict(raw);
                // A strict bound of 0 is still printed, since x>0 does say something.
                if (r == 0 && b == 0 && !strict) {
                    continue;  // every clock is at least 0 anyway
                }
                os << (firstConstraint ? "" : ", ");
                firstConstraint = false;
                if (r == 0) {
                    // Row 0 bounds the negated clock: 0-x<=-5 prints as x>=5. Negating in 64 bits
                    // keeps the smallest 32-bit value from overflowing.
                    os << system->clockName(c) << (strict ? ">" : ">=") << -int64_t(b);
                } else if (c == 0) {
                    os << system->clockName(r) << (strict ? "<" : "<=") << b;
                } else {
                    os << system->clockName(r) << "-" << system->clockName(c)
                       << (strict ? "<" : "<=") << b;
                }
            }
        }
        os << (several ? ")" : "");
    }
}
