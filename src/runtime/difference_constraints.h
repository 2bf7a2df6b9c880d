// An ordered set of clock-difference constraints {i, j, raw bound}, ordered
// by i, then j, then raw bound.
//
// A constraint whose bound ranges over an interval stands for one triple
// per value, and the raw bounds of such a range step by 2 with one parity
// (2c + 1 for <= c, 2c for < c).  The set therefore keeps, per clock pair
// and parity, sorted runs {first, last} of raw bounds that step by 2, and
// joins runs that touch: a bound over [-32768, 32767] is one run instead of
// 65536 entries.  The runs are canonical, so equal sets have equal runs.
//
// Preconditions: the raw bounds of a run have one parity and first <= last.
#ifndef VESKAR_RUNTIME_DIFFERENCE_CONSTRAINTS_H
#define VESKAR_RUNTIME_DIFFERENCE_CONSTRAINTS_H

#include <cstdint>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

struct DifferenceConstraint {
    uint32_t i;
    uint32_t j;
    int32_t raw;

    bool operator==(const DifferenceConstraint& o) const
    {
        return i == o.i && j == o.j && raw == o.raw;
    }
    bool operator!=(const DifferenceConstraint& o) const { return !(*this == o); }
    bool operator<(const DifferenceConstraint& o) const
    {
        if (i != o.i) return i < o.i;
        if (j != o.j) return j < o.j;
        return raw < o.raw;
    }
};

class DifferenceConstraintSet {
public:
    // Raw bounds first, first + 2, ..., last.
    struct Run {
        int32_t first;
        int32_t last;
        bool operator==(const Run& o) const { return first == o.first && last == o.last; }
    };
    // The runs of one clock pair, indexed by parity (0: strict bounds, 1:
    // non-strict ones), each sorted and apart by more than one step.
    struct PairRuns {
        std::vector<Run> runs[2];
        bool operator==(const PairRuns& o) const
        {
            return runs[0] == o.runs[0] && runs[1] == o.runs[1];
        }
    };
    typedef std::map<std::pair<uint32_t, uint32_t>, PairRuns> PairMap;

    DifferenceConstraintSet() : count(0) {}

    // Each returns true when the set grew.
    bool insert(uint32_t i, uint32_t j, int32_t raw) { return insertRun(i, j, raw, raw); }
    bool insertRun(uint32_t i, uint32_t j, int32_t first, int32_t last);
    bool insertAll(const DifferenceConstraintSet& other);

    bool contains(const DifferenceConstraint& c) const;
    // The number of triples.
    uint64_t size() const { return count; }
    bool empty() const { return count == 0; }
    void clear();
    // The number of runs held, a measure of the memory taken.
    uint64_t runCount() const;

    bool operator==(const DifferenceConstraintSet& o) const
    {
        return count == o.count && pairs == o.pairs;
    }
    bool operator!=(const DifferenceConstraintSet& o) const { return !(*this == o); }

    // The triples in set order.
    class const_iterator {
    public:
        typedef std::forward_iterator_tag iterator_category;
        typedef DifferenceConstraint value_type;
        typedef std::ptrdiff_t difference_type;
        typedef const DifferenceConstraint* pointer;
        typedef const DifferenceConstraint& reference;

        const_iterator() : pair(), end(), index{0, 0}, next{0, 0}, value{0, 0, 0} {}
        reference operator*() const { return value; }
        pointer operator->() const { return &value; }
        const_iterator& operator++();
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        bool operator==(const const_iterator& o) const
        {
            return pair == o.pair && (pair == end || value.raw == o.value.raw);
        }
        bool operator!=(const const_iterator& o) const { return !(*this == o); }

    private:
        friend class DifferenceConstraintSet;
        const_iterator(PairMap::const_iterator pair, PairMap::const_iterator end);
        // Positions both parities at the start of the current pair.
        void enterPair();
        // Takes the smaller of the two parities' next values.
        void pick();

        PairMap::const_iterator pair;
        PairMap::const_iterator end;
        size_t index[2];  // current run per parity
        int64_t next[2];  // next raw bound per parity in that run
        DifferenceConstraint value;
    };

    const_iterator begin() const { return const_iterator(pairs.begin(), pairs.end()); }
    const_iterator end() const { return const_iterator(pairs.end(), pairs.end()); }

private:
    PairMap pairs;
    uint64_t count;
};

#endif
