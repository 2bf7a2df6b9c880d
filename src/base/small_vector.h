// A vector whose first N elements live inside it: the work stacks of the
// walks over expressions are one to three deep for almost every label of a
// model, and a heap block per walk cost more than the walk; likewise the
// read sets and clock lists of the compiled labels hold one or two entries.
// Past N the elements move to the heap as in std::vector.
//
// Preconditions: indices lie below size(); front(), back() and pop_back()
// need an element; positions given to insert and erase lie in [begin(),
// end()], and a range inserted does not lie in the vector itself.
#ifndef VESKAR_BASE_SMALL_VECTOR_H
#define VESKAR_BASE_SMALL_VECTOR_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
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
    SmallVector(std::initializer_list<T> given) : SmallVector() { insert(end(), given.begin(), given.end()); }
    template <typename Iterator>
    SmallVector(Iterator first, Iterator last) : SmallVector()
    {
        insert(end(), first, last);
    }
    SmallVector(const SmallVector& other) : SmallVector() { insert(end(), other.begin(), other.end()); }
    SmallVector(SmallVector&& other) noexcept : SmallVector() { take(other); }
    ~SmallVector()
    {
        clear();
        if (items != inlineItems()) {
            ::operator delete(items);
        }
    }
    SmallVector& operator=(const SmallVector& other)
    {
        if (&other != this) {
            clear();
            insert(end(), other.begin(), other.end());
        }
        return *this;
    }
    SmallVector& operator=(SmallVector&& other) noexcept
    {
        if (&other != this) {
            clear();
            take(other);
        }
        return *this;
    }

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
    const T& front() const
    {
        VESKAR_ASSERT(count > 0);
        return items[0];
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
    // The element at the position, and the ones after it, move up by one.
    iterator insert(const_iterator position, const T& item)
    {
        const size_t at = size_t(position - items);
        T made(item);
        emplace_back(std::move(made));
        std::rotate(items + at, items + count - 1, items + count);
        return items + at;
    }
    template <typename Iterator>
    iterator insert(const_iterator position, Iterator first, Iterator last)
    {
        const size_t at = size_t(position - items);
        const size_t old = count;
        for (; first != last; ++first) {
            emplace_back(*first);
        }
        std::rotate(items + at, items + old, items + count);
        return items + at;
    }
    iterator erase(const_iterator first, const_iterator last)
    {
        iterator from = items + (first - items);
        iterator kept = std::move(items + (last - items), end(), from);
        while (end() != kept) {
            pop_back();
        }
        return from;
    }
    iterator erase(const_iterator position) { return erase(position, position + 1); }

    bool operator==(const SmallVector& other) const
    {
        return count == other.count && std::equal(begin(), end(), other.begin());
    }
    bool operator!=(const SmallVector& other) const { return !(*this == other); }
    bool operator<(const SmallVector& other) const
    {
        return std::lexicographical_compare(begin(), end(), other.begin(), other.end());
    }

private:
    T* inlineItems() { return reinterpret_cast<T*>(storage); }

    // Takes the other's elements, which is left empty.
    void take(SmallVector& other)
    {
        if (other.items != other.inlineItems()) {
            items = other.items;
            capacity = other.capacity;
            count = other.count;
            other.items = other.inlineItems();
            other.capacity = N;
            other.count = 0;
            return;
        }
        for (T& item : other) {
            emplace_back(std::move(item));
        }
        other.clear();
    }

    void grow()
    {
        const uint32_t larger = 2 * capacity;
        // NOLINTNEXTLINE(bugprone-sizeof-expression): T may itself be a pointer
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

    // NOLINTNEXTLINE(bugprone-sizeof-expression): T may itself be a pointer
    alignas(T) unsigned char storage[N * sizeof(T)];
    T* items;
    uint32_t count;
    uint32_t capacity;
};

} // namespace base

#endif
