// A scratch array for one call: on the stack up to N elements, on the heap
// beyond, so that a size taken from the model never grows the stack.
#ifndef VESKAR_RUNTIME_SMALL_BUFFER_H
#define VESKAR_RUNTIME_SMALL_BUFFER_H

#include <cstddef>
#include <memory>

template <typename T, size_t N>
class SmallBuffer {
public:
    // n elements, uninitialised for trivial types.
    explicit SmallBuffer(size_t n) : data(n <= N ? local : nullptr)
    {
        if (data == nullptr) {
            heap.reset(new T[n]);
            data = heap.get();
        }
    }
    SmallBuffer(const SmallBuffer&) = delete;
    SmallBuffer& operator=(const SmallBuffer&) = delete;

    T* get() { return data; }
    T& operator[](size_t i) { return data[i]; }

private:
    T local[N];
    std::unique_ptr<T[]> heap;
    T* data;
};

#endif
