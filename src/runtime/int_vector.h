// A counted array of integers: the state-variable and meta-variable vectors
// of the states.
#ifndef VESKAR_RUNTIME_INT_VECTOR_H
#define VESKAR_RUNTIME_INT_VECTOR_H

#include <cstddef>
#include <cstdint>

#include "base/assert.h"
#include "base/words.h"

class IntVector {
public:
    // count elements, left uninitialised.
    explicit IntVector(int32_t count) : count(count), values(new int32_t[size_t(count)]) {}
    IntVector(const IntVector& other) : count(other.count), values(new int32_t[size_t(count)])
    {
        copy(other);
    }
    // Copies as many words as this vector holds; both vectors of one System
    // have the same length.
    IntVector& operator=(const IntVector& other)
    {
        VESKAR_ASSERT(other.count >= count);
        if (this != &other) {
            copy(other);
        }
        return *this;
    }
    ~IntVector() { delete[] values; }

    // Vectors of different lengths are never equal.
    bool operator==(const IntVector& other) const
    {
        return count == other.count && base::equalWords(values, other.values, uint32_t(count));
    }
    bool operator!=(const IntVector& other) const { return !(*this == other); }

    int32_t size() const { return count; }
    int32_t* data() { return values; }
    const int32_t* data() const { return values; }
    int32_t& operator[](int32_t i) { return values[i]; }
    int32_t operator[](int32_t i) const { return values[i]; }

private:
    void copy(const IntVector& other)
    {
        if (count > 0) {
            base::copyWords(values, other.values, uint32_t(count));
        }
    }

    int32_t count;
    int32_t* values;
};

#endif
