/*
 * Keeps a state with one real number per clock, in arrays the state owns and sizes from its
 * system. Both constraint entry points go through the same test on differences of clock values, so
 * they agree on boundary cases. The delay and hash queries read the location array, so each
 * process needs its location set before they run.
 */
#include "runtime/concrete_state.h"

#include <algorithm>

#include "base/hash.h"
#include "dbm/scratch.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/urgency.h"

namespace {

// x_i - x_j within the raw bound, on real values.
bool holds(const double* values, const dbm::ClockConstraint& c)
{
    const double difference = values[c.i] - values[c.j];
    const double bound = dbm::rawConstant(c.value);
    // The comparison is exact, without tolerance. At a difference of exactly 2.0, raw bound 5 (<=
    // 2) holds and raw bound 4 (< 2) fails.
    return difference < bound || (difference == bound && !dbm::rawIsStrict(c.value));
}

} // namespace

ConcreteState::ConcreteState(System& owner)
    : system(&owner), locations(new const Location*[owner.getProcessCount()]()),
      integers(owner.getStateSlotCount()), metaIntegers(owner.getMetaSlotCount()),
      clockValues(new double[owner.getClockCount()]), clockCount(owner.getClockCount())
{
    std::fill(integers.data(), integers.data() + integers.size(), 0);
    std::fill(metaIntegers.data(), metaIntegers.data() + metaIntegers.size(), 0);
    // new double[] leaves its elements unset, so this fill is what starts the clocks, the
    // reference clock included, at 0.
    std::fill(clockValues, clockValues + clockCount, 0.0);
}

// Each copy gets its own arrays, since the destructor deletes them; the Location objects are
// shared. The array size comes from other.clockCount because clockCount is declared after
// clockValues and is not yet set at that point.
ConcreteState::ConcreteState(const ConcreteState& other)
    : PublicState(other), system(other.system),
      locations(new const Location*[other.system->getProcessCount()]),
      integers(other.integers), metaIntegers(other.metaIntegers),
      clockValues(new double[other.clockCount]), clockCount(other.clockCount)
{
    std::copy(other.locations, other.locations + processCount(), locations);
    std::copy(other.clockValues, other.clockValues + clockCount, clockValues);
}

ConcreteState::~ConcreteState()
{
    delete[] clockValues;
    delete[] locations;
}

bool ConcreteState::constrain(const dbm::ClockConstraint* constraints, uint32_t n)
{
    for (uint32_t k = 0; k < n; ++k) {
        if (!holds(clockValues, constraints[k])) {
            return false;
        }
    }
    // Also the answer for n == 0, an empty conjunction.
    return true;
}

bool ConcreteState::satisfies(int32_t i, int32_t j, dbm::RawBound raw)
{
    return holds(clockValues, dbm::ClockConstraint{i, j, raw});
}

void ConcreteState::setClock(int32_t clock, int32_t value)
{
    clockValues[clock] = double(value);
}

uint32_t ConcreteState::processCount() const
{
    return system->getProcessCount();
}

void ConcreteState::toSymbolicState(SymbolicState& state) const
{
    std::copy(locations, locations + processCount(), state.locations);
    state.integers = integers;
    state.metaIntegers = metaIntegers;
    state.zone.setInit();
}

bool ConcreteState::hasUrgentOrCommittedLocation() const
{
    // The leading :: is needed: inside the class the plain name finds the member, which takes no
    // arguments.
    return ::hasUrgentOrCommittedLocation(locations, processCount(), system->getLocationKinds());
}

bool ConcreteState::isUrgentSynchronisationEnabled()
{
    return ::isUrgentSynchronisationEnabled(this, locations, processCount());
}

bool ConcreteState::canDelay()
{
    return !hasUrgentOrCommittedLocation() && !isUrgentSynchronisationEnabled();
}

uint32_t ConcreteState::hash(uint32_t seed) const
{
    // Location indices, not addresses: the same state hashes alike in every
    // run.
    const uint32_t n = processCount();
    dbm::Scratch<uint32_t, 32> indices(n);
    for (uint32_t p = 0; p < n; ++p) {
        indices[p] = static_cast<uint32_t>(locations[p]->index);
    }
    const uint32_t h = base::hashWords(indices.get(), n, seed);
    // Meta integers and clock values stay out, so states that differ only in those hash alike.
    return base::hashWords(integers.data(), uint32_t(integers.size()), h);
}
