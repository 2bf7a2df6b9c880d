#include "runtime/symbolic_state.h"

#include <charconv>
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
int32_t tauClock = -1;

} // namespace

StateHook setStateHook(StateHook hook)
{
    stateHook = hook;
    return hook;
}

int32_t evaluateStateHook(SymbolicState* state)
{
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

bool SymbolicState::equalDiscrete(const SymbolicState& other) const
{
    for (uint32_t p = 0; p < processCount; ++p) {
        if (locations[p] != other.locations[p]) {
            return false;
        }
    }
    return integers == other.integers;
}

dbm::Relation SymbolicState::relation(SymbolicState& other)
{
    if (!equalDiscrete(other)) {
        return dbm::DIFFERENT;
    }
    const int32_t code = zone.relation(other.zone);
    if (code < dbm::DIFFERENT || code > dbm::EQUAL) {
        throw Bug("Strange result from relation");
    }
    const dbm::Relation r = dbm::Relation(code);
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
// writing.
class StateText {
public:
    template <class Integer>
    StateText& number(Integer value)
    {
        char digits[24];
        const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
        text.append(digits, end.ptr);
        return *this;
    }
    StateText& operator<<(const char* part)
    {
        text += part;
        return *this;
    }
    StateText& operator<<(char c)
    {
        text += c;
        return *this;
    }
    void writeTo(std::ostream& os) const { os.write(text.data(), std::streamsize(text.size())); }

private:
    std::string text;
};

} // namespace

void SymbolicState::write(std::ostream& os, bool minimal)
{
    StateText out;
    for (uint32_t p = 0; p < processCount; ++p) {
        out.number(locations[p]->number) << ' ';
    }
    out << "\n.\n";

    const uint32_t dim = zone.getDimension();
    const int64_t tau = tauClock;
    const bool hasTau = tau >= 0 && tau < int64_t(dim);
    // The zone's own matrix, unless the minimal form must leave out the
    // clock #tau first.
    const dbm::RawBound* m = zone.first()->dbm.getMatrix();
    std::vector<dbm::RawBound> copy;
    if (m == nullptr || (minimal && hasTau)) {
        copy.resize(size_t(dim) * dim);
        zone.first()->dbm.copyTo(copy.data(), dim);
        if (minimal && hasTau) {
            dbm::freeClockRaw(copy.data(), dim, uint32_t(tau));
        }
        m = copy.data();
    }
    const auto writeEntry = [&](uint32_t i, uint32_t j) {
        const size_t k = size_t(i) * dim + j;
        if (int64_t(i) == tau || int64_t(j) == tau || !dbm::isFinite(m[k])) {
            return;
        }
        // The protocol inverts the strictness bit of the raw bound.
        out.number(i) << ' ';
        out.number(j) << ' ';
        out.number(m[k] ^ 1) << "\n.\n";
    };
    if (minimal) {
        // The minimal graph has few edges in a large matrix: visit the set
        // bits only, in the order of the entries.
        const size_t entries = size_t(dim) * dim;
        std::vector<uint32_t> bits((entries + 31) / 32, 0u);
        dbm::analyseMinimalGraph(m, dim, bits.data());
        for (size_t w = 0; w < bits.size(); ++w) {
            for (uint32_t word = bits[w]; word != 0; word &= word - 1) {
                const size_t k = w * 32 + size_t(__builtin_ctz(word));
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
        out.number(system->getCell(uint32_t(index)).getValue(this)) << ' ';
    }
    for (int32_t index : system->getMetaVariables()) {
        const VariableCell v = system->getCell(uint32_t(index));
        const std::string name = v.getName();
        if (name.empty() || name[0] != '#') {
            out.number(v.getValue(this)) << ' ';
        }
    }
    out << "\n.\n";
    out.writeTo(os);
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
                if (r == 0 && b == 0 && !strict) {
                    continue;  // every clock is at least 0 anyway
                }
                os << (firstConstraint ? "" : ", ");
                firstConstraint = false;
                if (r == 0) {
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
