// Checks one query of one model of the scalable families the way the
// engine does for modelCheck (the engine's default options, breadth-first
// search) and prints what the answer to the front end does not carry: the
// states stored and explored, and how many zones the stores keep per
// discrete state.
//
//   family_stats [--trace] FAMILY N [safety|deadlock|leads-to|robust]
//   family_stats [--trace] --file MODEL.xml QUERY-FILE
//
// The query is the family's safety query (A[] of the states it forbids,
// the default), `A[] not deadlock`, its leads-to property, or the safety
// query under drift (A[]*, whose search reports -1 stored); --file reads
// a document for newXMLSystem3 and the first line of a query file instead.
// --trace sets the option "trace 1" (some trace), which stops merging.
//
// Prints one line: the verdict letter, the states stored (passed and
// waiting nodes of the passed/waiting set when the search ends), the
// states explored (taken from the waiting list), the processor seconds of
// the check alone (without reading and compiling the model; processor
// time, so that other work on a shared machine does not count), the most
// zones that one store held at once and the discrete states they belonged
// to.  Peak memory is the benchmark script's to measure.
#include "model_families.h"
#include "support/checking.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "base/huge_heap.h"
#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "pipeline/statistics.h"
#include "stores/passed_list.h"
#include "stores/passed_waiting_list.h"
#include "verifier/filter_configuration.h"
#include "verifier/job.h"
#include "verifier/model_checker.h"
#include "verifier/property_builder.h"
#include "verifier/server_options.h"

namespace {

// The largest store seen: its zones and their discrete states.
struct StoreCount {
    int64_t zones = 0;
    int64_t discrete = 0;
};
StoreCount largest;

void countStore(CSS* css, const CSS::ColourSet& colours)
{
    if (css == nullptr) {
        return;
    }
    StoreCount c;
    std::set<std::pair<uint32_t, uint32_t>> states;
    for (CSS::iterator it = css->begin(colours); it.node != nullptr; css->next(it)) {
        ++c.zones;
        states.insert({it.node->locations, it.node->integers});
    }
    c.discrete = int64_t(states.size());
    if (c.zones > largest.zones) {
        largest = c;
    }
}

// The engine's lists, counted before they forget their states.
class CountedWaitingList : public CSSPassedWaitingList {
public:
    ~CountedWaitingList() override { count(); }
    void clear() override
    {
        count();
        CSSPassedWaitingList::clear();
    }
    void count() { countStore(css.get(), colours); }
    static std::vector<CountedWaitingList*> live;
};
std::vector<CountedWaitingList*> CountedWaitingList::live;

class CountedPassedList : public CSSPassedList {
public:
    void clear() override
    {
        countStore(css.get(), colours);
        CSSPassedList::clear();
    }
};

// The default options make a CSS list of every store; the verifier's
// factories stay in use for anything else.
class CountingChecker : public ModelChecker {
public:
    using ModelChecker::ModelChecker;
    void configureFilters(Extrapolation extrapolation) override
    {
        ModelChecker::configureFilters(extrapolation);
        FilterConfiguration& filters = getFilterConfiguration();
        filters.add(pipeline::names::PASSED_WAITING_LIST, [](FilterConfiguration* r) {
            pipeline::Connectable* list;
            if (CountedWaitingList* counted = waitingListAs<CountedWaitingList>(r, list)) {
                CountedWaitingList::live.push_back(counted);
            }
            return list;
        });
        filters.add(pipeline::names::PASSED_LIST, [](FilterConfiguration* r) {
            pipeline::Connectable* list = ModelChecker::createPassedList(r);
            if (typeid(*list) != typeid(CSSPassedList)) {
                return list;
            }
            delete list;
            return static_cast<pipeline::Connectable*>(new CountedPassedList());
        });
    }
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

int run(const std::string& xml, const std::string& query, bool trace)
{
    std::unique_ptr<NARV::TimedAutomataSystem> model(new NARV::TimedAutomataSystem());
    if (parseAndCheckXMLBuffer(xml.c_str(), model.get(), true) < 0 ||
        model->hasErrors()) {
        fprintf(stderr, "family_stats: the model is rejected\n");
        return 1;
    }
    ServerOptions options;
    // Only makes the search call the job's progress hook, which counts.
    options.progress = 1;
    options.traceKind = trace ? 1 : 0;
    base::Ref<ModelChecker> checker(new CountingChecker(model.get(), options));
    if (model->hasErrors()) {
        fprintf(stderr, "family_stats: the model does not compile\n");
        return 1;
    }
    base::Ref<PropertyBuilder> builder = checker->createPropertyBuilder();
    builder->parse(query.c_str(), false);
    if (model->hasErrors() || builder->getProperties().size() != 1) {
        fprintf(stderr, "family_stats: the query is rejected\n");
        return 1;
    }
    base::Ref<CountingJob> job(new CountingJob(builder->getProperties().front()));

    const std::clock_t start = std::clock();
    checker->check(job.get());
    const double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
    for (CountedWaitingList* list : CountedWaitingList::live) {
        list->count();
    }

    // The robust search keeps its own store, which reports no size.
    const StatisticInfo* size = job->statistics->find("Size");
    const int64_t stored = size == nullptr ? -1 : size->provider->getStatistic(size->id);
    printf("%s %" PRId64 " %" PRId64 " %.2f %" PRId64 " %" PRId64 "\n", letter(job->status), stored,
           job->explored, seconds, largest.zones, largest.discrete);
    return 0;
}

} // namespace

int usage()
{
    fprintf(stderr, "usage: family_stats [--trace] FAMILY N [safety|deadlock|leads-to|robust]\n"
                    "       family_stats [--trace] --file MODEL.xml QUERY-FILE\n");
    return 2;
}

int main(int argc, char** argv)
{
    base::putHeapOnHugePages(argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    bool trace = false;
    if (!args.empty() && args[0] == "--trace") {
        trace = true;
        args.erase(args.begin());
    }
    try {
        if (args.size() == 3 && args[0] == "--file") {
            std::string query = readFile(args[2]);
            query = query.substr(0, query.find('\n'));
            return run(readFile(args[1]), query, trace);
        }
        if (args.size() != 2 && args.size() != 3) {
            return usage();
        }
        char* end = nullptr;
        const long n = strtol(args[1].c_str(), &end, 10);
        if (*end != '\0' || n < 1 || n > 1000) {
            return usage();
        }
        const families::Instance instance = families::family(args[0], int(n));
        const std::string kind = args.size() == 3 ? args[2] : "safety";
        std::string query;
        if (kind == "safety") {
            query = instance.safetyQuery();
        } else if (kind == "deadlock") {
            query = instance.deadlockQuery();
        } else if (kind == "leads-to") {
            query = instance.leadsToQuery();
        } else if (kind == "robust") {
            query = instance.robustQuery();
        } else {
            return usage();
        }
        return run(instance.model.xml(), query, trace);
    } catch (const std::exception& e) {
        fprintf(stderr, "family_stats: %s\n", e.what());
        return 1;
    }
}
