// Sets of layout indices of variables, as the read and write sets of
// expressions keep them.
#ifndef VESKAR_RUNTIME_VARIABLE_SET_H
#define VESKAR_RUNTIME_VARIABLE_SET_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include "base/small_vector.h"

// Layout indices in increasing order, each once, with the operations of a
// std::set that the engine uses.  Nearly every set holds a variable or two
// and a model has several per label: two indices are kept inside the set,
// more in one heap block, where a tree took a heap node per index.  Indices
// usually come in increasing order, which appends.
class VariableSet {
public:
    typedef uint32_t value_type;
    typedef const uint32_t* const_iterator;
    typedef const_iterator iterator;

    VariableSet() {}
    VariableSet(std::initializer_list<uint32_t> values) { insert(values.begin(), values.end()); }
    template <typename Iterator>
    VariableSet(Iterator first, Iterator last)
    {
        insert(first, last);
    }

    const_iterator begin() const { return indices.begin(); }
    const_iterator end() const { return indices.end(); }
    size_t size() const { return indices.size(); }
    bool empty() const { return indices.empty(); }
    void clear() { indices.clear(); }

    std::pair<const_iterator, bool> insert(uint32_t index)
    {
        if (indices.empty() || indices.back() < index) {
            indices.push_back(index);
            return std::make_pair(indices.end() - 1, true);
        }
        uint32_t* at = std::lower_bound(indices.begin(), indices.end(), index);
        if (*at == index) {
            return std::make_pair(const_iterator(at), false);
        }
        return std::make_pair(const_iterator(indices.insert(at, index)), true);
    }
    // The hint is not needed (std::inserter passes one).
    const_iterator insert(const_iterator, uint32_t index) { return insert(index).first; }
    // Adds a range in any order: appended, then sorted in once.
    template <typename Iterator>
    void insert(Iterator first, Iterator last)
    {
        const size_t old = indices.size();
        indices.insert(indices.end(), first, last);
        if (indices.size() == old) {
            return;
        }
        uint32_t* middle = indices.begin() + std::ptrdiff_t(old);
        if (!std::is_sorted(middle, indices.end())) {
            std::sort(middle, indices.end());
        }
        if (old > 0 && *(middle - 1) >= *middle) {
            std::inplace_merge(indices.begin(), middle, indices.end());
        }
        indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    }

    const_iterator find(uint32_t index) const
    {
        const_iterator at = std::lower_bound(indices.begin(), indices.end(), index);
        return at != indices.end() && *at == index ? at : indices.end();
    }
    size_t count(uint32_t index) const { return find(index) != end() ? 1 : 0; }
    size_t erase(uint32_t index)
    {
        const_iterator at = find(index);
        if (at == end()) {
            return 0;
        }
        indices.erase(at);
        return 1;
    }

    bool operator==(const VariableSet& other) const { return indices == other.indices; }
    bool operator!=(const VariableSet& other) const { return indices != other.indices; }
    bool operator<(const VariableSet& other) const { return indices < other.indices; }

private:
    base::SmallVector<uint32_t, 2> indices;
};

#endif
