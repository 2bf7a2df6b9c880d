// Scratch arrays of the zone library: on the stack for the dimensions in
// use, on the heap only for very large ones.
#ifndef VESKAR_DBM_SCRATCH_H
#define VESKAR_DBM_SCRATCH_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace dbm {

template <typename T, size_t N>
class Scratch {
public:
    // n elements; zeroed when asked.
    explicit Scratch(size_t n, bool zero = false) : data(n <= N ? local : nullptr)
    {
        if (data == nullptr) {
            heap.reset(new T[n]);
            data = heap.get();
        }
        if (zero) {
            // NOLINTNEXTLINE(bugprone-sizeof-expression): T may itself be a pointer
            std::memset(data, 0, n * sizeof(T));
        }
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    T* get() { return data; }
    T& operator[](size_t i) { return data[i]; }

private:
    T local[N];
    std::unique_ptr<T[]> heap;
    T* data;
};

// Words of a clock bit vector of dim clocks.
inline uint32_t bitWords(uint32_t dim)
{
    return (dim + 31) >> 5;
}

inline void setBit(uint32_t* bits, uint32_t k)
{
    bits[k >> 5] |= 1u << (k & 31);
}

inline bool testBit(const uint32_t* bits, uint32_t k)
{
    return (bits[k >> 5] >> (k & 31)) & 1u;
}

inline void clearBit(uint32_t* bits, uint32_t k)
{
    bits[k >> 5] &= ~(1u << (k & 31));
}

// The reference clock and the clocks a delay holds still, with their
// values in a point: the searches for delays move these back by the delay
// instead of the running clocks forward, which keeps every difference
// that the delay changes.
class HeldClocks {
public:
    // stopped: one bit per clock, null when every clock runs.
    HeldClocks(const double* point, uint32_t dim, const uint32_t* stopped)
        : dim(dim), stopped(stopped), values(stopped == nullptr ? 1 : dim)
    {
        for (uint32_t k = 0; k < dim; ++k) {
            if (holds(k)) {
                values[k] = point[k];
            }
        }
    }
    bool holds(uint32_t k) const { return k == 0 || (stopped != nullptr && testBit(stopped, k)); }
    // The value of a held clock in the point given.
    double origin(uint32_t k) { return values[k]; }
    // The held clocks of the point go back to their values less the delay.
    void shift(double* point, double delay)
    {
        for (uint32_t k = 0; k < dim; ++k) {
            if (holds(k)) {
                point[k] = values[k] - delay;
            }
        }
    }

private:
    uint32_t dim;
    const uint32_t* stopped;
    Scratch<double, 16> values;
};

} // namespace dbm

#endif
