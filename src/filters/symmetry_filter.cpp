/*
 * Maps states that differ only by an exchange of scalarset elements towards one representative, by
 * sorting the elements and swapping their contents. put first splits a zone of several DBMs into
 * one state per DBM, because the clock comparison reads only the first. canonize then sorts one
 * permutation per scalarset with compareElements, leaving the state untouched, and carries the
 * result out with swapElements. The permutations are kept between states as working storage, and
 * each sort expects to begin from the identity.
 */
#include "filters/symmetry_filter.h"

#include <algorithm>
#include <utility>

#include "base/assert.h"
#include "dbm/constraints.h"
#include "pipeline/property_bus.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/variable.h"

void SymmetryFilter::setProperty(const char* key, void* value)
{
    if (key == pipeline::keys::SCALARSET_INFO) {
        entries.clear();
        if (value != nullptr) {
            const std::list<ScalarsetEntry>& source =
                static_cast<const ScalarsetInfo*>(value)->getEntries();
            entries.assign(source.begin(), source.end());
        }
        // The permutations run parallel to the entries, so new entries need new ones.
        resetPermutations();
    } else if (key == pipeline::keys::SYSTEM) {
        system.reset(static_cast<System*>(value));
    }
}

void SymmetryFilter::start()
{
    // An exception during a sort can leave a permutation partly sorted; the next run begins again
    // from the identity.
    resetPermutations();
}

void SymmetryFilter::resetPermutations()
{
    permutations.clear();
    for (const ScalarsetEntry& entry : entries) {
        std::vector<int32_t> identity(size_t(std::max(entry.size, 0)));
        for (size_t i = 0; i < identity.size(); ++i) {
            identity[i] = int32_t(i);
        }
        permutations.push_back(std::move(identity));
    }
}

bool SymmetryFilter::put(Successor* item)
{
    VESKAR_ASSERT(sink != nullptr);
    SymbolicState* s = item->state;
    if (s->zone.isEmpty()) {
        return sink->put(item);
    }
    bool accepted = false;
    try {
        // Begins at the second DBM; the first stays with the original state, so a zone of three
        // DBMs makes two clones and three puts.
        for (const dbm::FedNode* n = s->zone.first()->next; n != nullptr; n = n->next) {
            SymbolicState* x = s->cloneDiscrete();
            try {
                x->zone.assignDbm(n->dbm);
                canonize(x);
            } catch (...) {
                x->release();
                throw;
            }
            Successor part(x, item->transition);
            // put stands first in the ||, so it runs even after an earlier part was accepted.
            accepted = sink->put(&part) || accepted;
        }
        // A copy, not a reference, since the assignment replaces the zone that holds it.
        const dbm::dbm_t first = s->zone.first()->dbm;
        s->zone.assignDbm(first);
        canonize(s);
    } catch (...) {
        s->release();
        throw;
    }
    return sink->put(item) || accepted;
}

void SymmetryFilter::canonize(SymbolicState* state)
{
    if (permutations.size() != entries.size()) {
        resetPermutations();
    }
    for (size_t e = 0; e < entries.size(); ++e) {
        const ScalarsetEntry& entry = entries[e];
        std::vector<int32_t>& p = permutations[e];
        const size_t n = p.size();
        if (n < 2) {
            continue;
        }
        // Cocktail shaker sort; only strictly greater pairs swap, so equal
        // elements keep their order.
        size_t m = 1;
        size_t l = n;
        // After each full round the largest remaining element rests at l - 1 and the smallest at m
        // - 1, so both bounds close in by one.
        while (m < l) {
            bool swapped = false;
            for (size_t b = m; b < l; ++b) {
                if (compareElements(state, entry, p[b - 1], p[b])) {
                    std::swap(p[b - 1], p[b]);
                    swapped = true;
                }
            }
            if (!swapped) {
                break;
            }
            for (size_t d = l - 1; d-- > m;) {
                if (compareElements(state, entry, p[d - 1], p[d])) {
                    std::swap(p[d - 1], p[d]);
                }
            }
            ++m;
            --l;
        }
        // Position i receives element p[i], by swaps; p ends as the
        // identity.
        for (size_t i = 0; i < n; ++i) {
            if (p[i] == int32_t(i)) {
                continue;
            }
            size_t x = i + 1;
            while (p[x] != int32_t(i)) {
                ++x;
            }
            // With p = 2,0,1 the first step swaps elements 2 and 0 and leaves 0,2,1; the second
            // swaps 2 and 1 and ends.
            swapElements(state, entry, p[i], int32_t(i));
            // The old content of position i now sits at p[i], so the entry that asked for i must
            // point there.
            p[x] = p[i];
            p[i] = int32_t(i);
        }
    }
}

// Answers whether a must come after b. Location numbers decide first, the smaller going first,
// then variables, then clocks, each only on a tie of the one before. The zone must not be empty,
// since compareClocks reads its first DBM.
bool SymmetryFilter::compareElements(SymbolicState* state, const ScalarsetEntry& entry,
                                     int32_t a, int32_t b) const
{
    const ScalarsetElement& ea = entry.elements[size_t(a)];
    const ScalarsetElement& eb = entry.elements[size_t(b)];
    const size_t processes = std::min(ea.locations.size(), eb.locations.size());
    for (size_t j = 0; j < processes; ++j) {
        const int32_t la = state->locations[ea.locations[j]]->number;
        const int32_t lb = state->locations[eb.locations[j]]->number;
        if (la != lb) {
            return la > lb;
        }
    }
    int32_t r = compareVariables(state, entry, ea, eb);
    if (r == 0) {
        r = compareClocks(state, ea, eb);
    }
    return r == -1;
}

// Returns 1 when a belongs first, -1 when b does, 0 on a tie. Both lists must ascend in layout
// index, or the merge would pair them wrongly.
int32_t SymmetryFilter::compareVariables(SymbolicState* state, const ScalarsetEntry& entry,
                                         const ScalarsetElement& a,
                                         const ScalarsetElement& b) const
{
    // A merge, by layout index, of the variables holding elements of this
    // scalarset and the pairs of variables the two elements index.
    const std::vector<Variable*>& typed = entry.variables;
    const size_t pairs = std::min(a.variables.size(), b.variables.size());
    size_t i = 0;
    size_t j = 0;
    while (i < typed.size() || j < pairs) {
        const bool typedFirst =
            j == pairs ||
            (i < typed.size() && typed[i]->getLayoutIndex() < a.variables[j]->getLayoutIndex());
        const bool pairFirst =
            i == typed.size() ||
            (j < pairs && a.variables[j]->getLayoutIndex() < typed[i]->getLayoutIndex());
        if (typedFirst) {
            const int32_t v = typed[i++]->getValue(state);
            if (v == a.id) {
                return 1;
            }
            if (v == b.id) {
                return -1;
            }
        } else if (pairFirst) {
            const int32_t x = a.variables[j]->getValue(state);
            const int32_t y = b.variables[j]->getValue(state);
            ++j;
            if (x != y) {
                return x < y ? 1 : -1;
            }
        } else {
            // Both: b's value as it reads once a and b are exchanged.
            const int32_t x = a.variables[j]->getValue(state);
            int32_t y = b.variables[j]->getValue(state);
            // With ids 0 and 1, a holding 0 and b holding 1 each name themselves: y becomes 0 and
            // the two tie.
            y = y == a.id ? b.id : y == b.id ? a.id : y;
            ++i;
            ++j;
            if (x != y) {
                return y > x ? 1 : -1;
            }
        }
    }
    return 0;
}

// Reads two bounds for each clock pair: xy limits x - y and yx limits y - x. The element with the
// smaller clock goes first; pairs that are equal or can differ either way leave the decision to
// the next pair.
int32_t SymmetryFilter::compareClocks(SymbolicState* state, const ScalarsetElement& a,
                                      const ScalarsetElement& b) const
{
    const dbm::dbm_t& d = state->zone.first()->dbm;
    const size_t clocks = std::min(a.clocks.size(), b.clocks.size());
    for (size_t j = 0; j < clocks; ++j) {
        const uint32_t x = uint32_t(a.clocks[j]);
        const uint32_t y = uint32_t(b.clocks[j]);
        const dbm::RawBound xy = d(x, y);
        const dbm::RawBound yx = d(y, x);
        if (xy < dbm::rawLE(0)) {
            return 1;  // x < y throughout
        }
        if (xy == dbm::rawLE(0)) {
            // x <= y holds here; unless y <= x holds as well, the clocks can differ and a goes
            // first.
            if (yx != dbm::rawLE(0)) {
                return 1;
            }
        } else if (dbm::rawConstant(yx) <= 0) {
            return -1;
        }
    }
    return 0;
}

// Exchanges what the two elements own and the mentions of their ids in the typed variables, so the
// result is the same state under a renaming.
void SymmetryFilter::swapElements(SymbolicState* state, const ScalarsetEntry& entry, int32_t a,
                                  int32_t b)
{
    const ScalarsetElement& ea = entry.elements[size_t(a)];
    const ScalarsetElement& eb = entry.elements[size_t(b)];
    for (const std::vector<Variable*>* typed : {&entry.variables, &entry.metaVariables}) {
        for (Variable* v : *typed) {
            const int32_t value = v->getValue(state);
            if (value == ea.id) {
                v->setValue(state, eb.id);
            } else if (value == eb.id) {
                v->setValue(state, ea.id);
            }
        }
    }
    System& sys = *state->system;
    const size_t processes = std::min(ea.locations.size(), eb.locations.size());
    for (size_t j = 0; j < processes; ++j) {
        const int32_t p = ea.locations[j];
        const int32_t q = eb.locations[j];
        const int32_t lp = state->locations[p]->number;
        const int32_t lq = state->locations[q]->number;
        // Location pointers belong to their process, so only the numbers are traded and each
        // process looks up its own location; a number must therefore be an index into locations.
        state->locations[p] = sys.getProcess(uint32_t(p))->locations[size_t(lq)];
        state->locations[q] = sys.getProcess(uint32_t(q))->locations[size_t(lp)];
    }
    // Meta variables move along although compareVariables does not look at them.
    for (auto lists : {std::make_pair(&ea.variables, &eb.variables),
                       std::make_pair(&ea.metaVariables, &eb.metaVariables)}) {
        const size_t n = std::min(lists.first->size(), lists.second->size());
        for (size_t j = 0; j < n; ++j) {
            Variable* x = (*lists.first)[j];
            Variable* y = (*lists.second)[j];
            const int32_t vx = x->getValue(state);
            x->setValue(state, y->getValue(state));
            y->setValue(state, vx);
        }
    }
    const size_t clocks = std::min(ea.clocks.size(), eb.clocks.size());
    for (size_t j = 0; j < clocks; ++j) {
        state->zone.swapClocks(uint32_t(ea.clocks[j]), uint32_t(eb.clocks[j]));
    }
}

pipeline::Connectable* createSymmetryFilter(FilterConfiguration*)
{
    return new SymmetryFilter();
}
