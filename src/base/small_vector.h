// A vector whose first N elements live inside it: the work stacks of the
// walks over expressions are one to three deep for almost every label of a
// model, and a heap block per walk cost more than the walk.  Past N the
// elements move to the heap as in std::vector.
//
// Preconditions: indices lie below size(); back() and pop_back() need an
// element.
#ifndef VESKAR_BASE_SMALL_VECTOR_H
#define VESKAR_BASE_SMALL_VECTOR_H

#include <cstddef>
#include <new>
#include <utility>

#include "base/assert.h"

namespace base {

template <typename T, size_t N>
class SmallVector {
    static_assert(N > 0, "a small vector holds some elements inside");

public:
    typedef T value_type;
    typedef T* iterator;
    typedef const T* const_iterator;

    SmallVector() : items(inlineItems()), count(0), capacity(N) {}
    ~SmallVector()
    {
        clear();
        if (items != inlineItems()) {
            ::operator delete(items);
        }
    }
    SmallVector(const SmallVector&) = delete;
    SmallVector& operator=(const SmallVector&) = delete;

    size_t size() const { return count; }
    bool empty() const { return count == 0; }
    T& operator[](size_t i)
    {
        VESKAR_ASSERT(i < count);
        return items[i];
    }
    const T& operator[](size_t i) const
    {
        VESKAR_ASSERT(i < count);
        return items[i];
    }
    T& back()
    {
        VESKAR_ASSERT(count > 0);
        return items[count - 1];
    }
    const T& back() const
    {
        VESKAR_ASSERT(count > 0);
        return items[count - 1];
    }
    iterator begin() { return items; }
    iterator end() { return items + count; }
    const_iterator begin() const { return items; }
    const_iterator end() const { return items + count; }

    void push_back(const T& item) { emplace_back(item); }
    void push_back(T&& item) { emplace_back(std::move(item)); }
    template <typename... Args>
    T& emplace_back(Args&&... args)
    {
        if (count == capacity) {
            // The new element may refer to an old one: make it first.
            T made(std::forward<Args>(args)...);
            grow();
            return *new (items + count++) T(std::move(made));
        }
        return *new (items + count++) T(std::forward<Args>(args)...);
    }
    void pop_back()
    {
        VESKAR_ASSERT(count > 0);
        items[--count].~T();
    }
    void clear()
    {
        while (count > 0) {
            pop_back();
        }
    }

private:
    T* inlineItems() { return reinterpret_cast<T*>(storage); }

    void grow()
    {
        const size_t larger = 2 * capacity;
        T* moved = static_cast<T*>(::operator new(larger * sizeof(T)));
        for (size_t i = 0; i < count; ++i) {
            new (moved + i) T(std::move(items[i]));
            items[i].~T();
        }
        if (items != inlineItems()) {
            ::operator delete(items);
        }
        items = moved;
        capacity = larger;
    }

    alignas(T) unsigned char storage[N * sizeof(T)];
    T* items;
    size_t count;
    size_t capacity;
};

} // namespace base

#endif
