// A job for the measuring tools: counts the states a search explores and
// turns the engine's error answers into exceptions.
#ifndef VESKAR_BENCH_SUPPORT_COUNTING_JOB_H
#define VESKAR_BENCH_SUPPORT_COUNTING_JOB_H

#include <cstdint>
#include <stdexcept>

#include "verifier/job.h"

// The search calls progress once for every state it takes from the
// waiting list.
class CountingJob : public AbstractJob {
public:
    explicit CountingJob(const PropertyEntry& entry) : AbstractJob(entry) {}
    void progress() override { ++explored; }
    void error(const char* message) override { throw std::runtime_error(message); }

    int64_t explored = 0;
};

#endif
