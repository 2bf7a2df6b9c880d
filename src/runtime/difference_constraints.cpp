/*
 * Stores sets of clock constraints as sorted runs of raw bounds, one list per clock pair and
 * parity. Insertions go through addRun, which merges touching runs and reports how many values are
 * new; the callers add that number to count, so size() needs no walk. Iteration merges the two
 * parity lists of a pair back into ascending order.
 */
#include "runtime/difference_constraints.h"

#include <algorithm>
#include <limits>

#include "base/assert.h"

namespace {

typedef DifferenceConstraintSet::Run Run;

// Lies outside the int32_t range, so it cannot equal a real bound, and it compares greater than
// each of them, which lets pick() pass over a finished parity.
const int64_t NONE = std::numeric_limits<int64_t>::max();

uint64_t lengthOf(int64_t first, int64_t last)
{
    return static_cast<uint64_t>((last - first) / 2 + 1);
}

// Adds the run to a canonical list; returns the number of new values.
uint64_t addRun(std::vector<Run>& runs, int64_t first, int64_t last)
{
    // The first run that ends at most one step before the new one or later.
    std::vector<Run>::iterator from = std::lower_bound(
        runs.begin(), runs.end(), first,
        [](const Run& r, int64_t value) { return int64_t(r.last) + 2 < value; });
    std::vector<Run>::iterator to = from;
    uint64_t replaced = 0;
    // Takes in the runs that overlap or touch the new one. Adding 6..8 to {2, 4}, {10, 12} absorbs
    // both: the result is {2, 12} with 6 values, 4 of them replaced, so 2 are added.
    while (to != runs.end() && int64_t(to->first) <= last + 2) {
        first = std::min<int64_t>(first, to->first);
        last = std::max<int64_t>(last, to->last);
        replaced += lengthOf(to->first, to->last);
        ++to;
    }
    const uint64_t added = lengthOf(first, last) - replaced;
    // Nothing new means one existing run already covers the range, so the list stays as it is.
    if (added == 0) {
        return 0;
    }
    from = runs.erase(from, to);
    runs.insert(from, Run{static_cast<int32_t>(first), static_cast<int32_t>(last)});
    return added;
}

} // namespace

bool DifferenceConstraintSet::insertRun(uint32_t i, uint32_t j, int32_t first, int32_t last)
{
    VESKAR_ASSERT(first <= last && ((first ^ last) & 1) == 0);
    // The low bit gives the parity for negative bounds too: -3 & 1 is 1. A pair created here
    // receives a run at once, which keeps the rule that no pair is empty.
    std::vector<Run>& runs = pairs[std::make_pair(i, j)].runs[first & 1];
    const uint64_t added = addRun(runs, first, last);
    count += added;
    return added != 0;
}

bool DifferenceConstraintSet::insertAll(const DifferenceConstraintSet& other)
{
    if (&other == this) {
        return false;
    }
    uint64_t added = 0;
    for (const PairMap::value_type& entry : other.pairs) {
        PairRuns& mine = pairs[entry.first];
        for (int parity = 0; parity < 2; ++parity) {
            for (const Run& r : entry.second.runs[parity]) {
                added += addRun(mine.runs[parity], r.first, r.last);
            }
        }
    }
    count += added;
    return added != 0;
}

bool DifferenceConstraintSet::contains(const DifferenceConstraint& c) const
{
    PairMap::const_iterator entry = pairs.find(std::make_pair(c.i, c.j));
    if (entry == pairs.end()) {
        return false;
    }
    const std::vector<Run>& runs = entry->second.runs[c.raw & 1];
    std::vector<Run>::const_iterator r = std::lower_bound(
        runs.begin(), runs.end(), c.raw, [](const Run& run, int32_t v) { return run.last < v; });
    // The search finds the first run ending at or after the bound; the bound may still lie in the
    // gap before it. With {3, 7}, {13, 15}, 9 finds {13, 15} and is absent.
    return r != runs.end() && r->first <= c.raw;
}

void DifferenceConstraintSet::clear()
{
    pairs.clear();
    count = 0;
}

uint64_t DifferenceConstraintSet::runCount() const
{
    uint64_t n = 0;
    for (const PairMap::value_type& entry : pairs) {
        n += entry.second.runs[0].size() + entry.second.runs[1].size();
    }
    return n;
}

DifferenceConstraintSet::const_iterator::const_iterator(PairMap::const_iterator pair,
                                                         PairMap::const_iterator end)
    : pair(pair), end(end), index{0, 0}, next{NONE, NONE}, value{0, 0, 0}
{
    if (pair != end) {
        enterPair();
        pick();
    }
}

void DifferenceConstraintSet::const_iterator::enterPair()
{
    for (int p = 0; p < 2; ++p) {
        const std::vector<Run>& runs = pair->second.runs[p];
        index[p] = 0;
        next[p] = runs.empty() ? NONE : runs[0].first;
    }
}

void DifferenceConstraintSet::const_iterator::pick()
{
    // The two values differ in parity, so they tie only when both are NONE, and callers rule that
    // out.
    const int p = next[0] < next[1] ? 0 : 1;
    value = DifferenceConstraint{pair->first.first, pair->first.second,
                                 static_cast<int32_t>(next[p])};
}

DifferenceConstraintSet::const_iterator& DifferenceConstraintSet::const_iterator::operator++()
{
    const int p = value.raw & 1;
    const std::vector<Run>& runs = pair->second.runs[p];
    // In 64 bits, so stepping past a run that ends at INT32_MAX does not overflow.
    next[p] += 2;
    if (next[p] > runs[index[p]].last) {
        ++index[p];
        next[p] = index[p] < runs.size() ? runs[index[p]].first : NONE;
    }
    // A pair holds at least one run, so both ends reached means the pair is done.
    while (next[0] == NONE && next[1] == NONE) {
        if (++pair == end) {
            // value keeps the last triple here; comparison ignores it once pair is at the end.
            return *this;
        }
        enterPair();
    }
    pick();
    return *this;
}
