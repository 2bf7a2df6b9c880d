// Checks the safety query of one model of the scalable families the way
// the engine does for modelCheck (A[] of the query, the engine's default
// options, breadth-first search) and prints what the answer to the front
// end does not carry: the states stored and explored.
//
//   family_stats FAMILY N
//
// Prints one line: the verdict letter, the states stored (passed and
// waiting nodes of the passed/waiting set when the search ends), the
// states explored (taken from the waiting list) and the processor seconds
// of the check alone (without reading and compiling the model; processor
// time, so that other work on a shared machine does not count).  Peak
// memory is the benchmark script's to measure.
#include "model_families.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <string>

#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "pipeline/statistics.h"
#include "verifier/job.h"
#include "verifier/model_checker.h"
#include "verifier/property_builder.h"
#include "verifier/server_options.h"

namespace {

// Counts the explored states: the search calls progress once for every
// state it takes from the waiting list.
class CountingJob : public AbstractJob {
public:
    explicit CountingJob(const PropertyEntry& entry) : AbstractJob(entry) {}
    void progress() override { ++explored; }
    void error(const char* message) override { throw std::runtime_error(message); }

    int64_t explored = 0;
};

const char* letter(int32_t status)
{
    switch (status) {
    case STATUS_HOLDS: return "T";
    case STATUS_NOT_HOLDS: return "F";
    case STATUS_MAYBE_HOLDS: return "M";
    case STATUS_MAYBE_NOT_HOLDS: return "N";
    default: return "E";
    }
}

int run(const std::string& family, int n)
{
    const families::Instance instance = families::family(family, n);
    std::unique_ptr<NARV::TimedAutomataSystem> model(new NARV::TimedAutomataSystem());
    if (parseAndCheckXMLBuffer(instance.model.xml().c_str(), model.get(), true) < 0 ||
        model->hasErrors()) {
        fprintf(stderr, "family_stats: the model is rejected\n");
        return 1;
    }
    ServerOptions options;
    // Only makes the search call the job's progress hook, which counts.
    options.progress = 1;
    base::Ref<ModelChecker> checker(new ModelChecker(model.get(), options));
    if (model->hasErrors()) {
        fprintf(stderr, "family_stats: the model does not compile\n");
        return 1;
    }
    base::Ref<PropertyBuilder> builder = checker->createPropertyBuilder();
    builder->parse(instance.safetyQuery().c_str(), false);
    if (model->hasErrors() || builder->getProperties().size() != 1) {
        fprintf(stderr, "family_stats: the query is rejected\n");
        return 1;
    }
    base::Ref<CountingJob> job(new CountingJob(builder->getProperties().front()));

    const std::clock_t start = std::clock();
    checker->check(job.get());
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;

    const StatisticInfo* size = job->statistics->find("Size");
    if (size == nullptr) {
        fprintf(stderr, "family_stats: the store reports no size\n");
        return 1;
    }
    printf("%s %" PRId64 " %" PRId64 " %.2f\n", letter(job->status),
           size->provider->getStatistic(size->id), job->explored, seconds);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    char* end = nullptr;
    const long n = argc == 3 ? strtol(argv[2], &end, 10) : 0;
    if (argc != 3 || *end != '\0' || n < 1 || n > 1000) {
        fprintf(stderr, "usage: family_stats FAMILY N\n");
        return 2;
    }
    try {
        return run(argv[1], int(n));
    } catch (const std::exception& e) {
        fprintf(stderr, "family_stats: %s\n", e.what());
        return 1;
    }
}
