// Checks one query of a scalable family twice, merging at insertion (no
// trace store) and merging on exploration ("trace 1"), and compares the
// zones that the passed/waiting list holds at the end of each search.
//
//   store_shape [--show] FAMILY N [safety|deadlock|leads-to]
//
// For each way it prints the verdict, the states explored, the zones
// stored, their discrete states, how many zones are unions made by
// merging, and three counts over the pairs of zones of one discrete
// state: pairs that intersect, pairs of which one lies inside the other,
// and pairs whose union is convex (the merge would have joined them).  The
// pair tests are written here on the closed matrices, apart from the
// engine's relations, so that a relation the stores answer wrongly shows
// as a nested or mergeable pair once a search has explored everything (a
// search that stops early leaves waiting zones that never merged, and a
// state hook keeps zones of different hook values apart); only the
// exactness of a union and the comparison of the two searches' unions use
// the federation code.
//
// It also counts the discrete states whose zones together make one convex
// zone, and those of them kept as several zones, which no order of
// pairwise unions joined.  Then, over the discrete states both searches
// stored, it compares the union of one search's zones with the other's,
// state by state, and counts the zones of the states where both cover
// the same valuations.  --show prints the zones of the discrete state
// where the first search keeps the most zones more than the second.
#include "model_families.h"
#include "support/checking.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/huge_heap.h"
#include "dbm/constraints.h"
#include "dbm/dbm.h"
#include "dbm/fed.h"
#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "pipeline/statistics.h"
#include "runtime/location.h"
#include "runtime/symbolic_state.h"
#include "stores/passed_waiting_list.h"
#include "verifier/filter_configuration.h"
#include "verifier/job.h"
#include "verifier/model_checker.h"
#include "verifier/property_builder.h"
#include "verifier/server_options.h"

namespace {

using dbm::RawBound;

struct Zone {
    std::vector<RawBound> matrix;  // closed, dim * dim
    bool merged;
};

// The zones of a store by discrete state: location indices, then state
// integers, as one key.
typedef std::map<std::vector<int32_t>, std::vector<Zone>> Store;

struct Snapshot {
    Store store;
    uint32_t dim = 0;
};

// Where the lists of a search leave their zones: the largest store is kept.
Snapshot* taking = nullptr;

class SnapshotList : public CSSPassedWaitingList {
public:
    ~SnapshotList() override { take(); }
    void clear() override
    {
        take();
        CSSPassedWaitingList::clear();
    }

private:
    static size_t count(const Snapshot& s)
    {
        size_t n = 0;
        for (const auto& state : s.store) {
            n += state.second.size();
        }
        return n;
    }
    void take()
    {
        if (!css || !system || taking == nullptr) {
            return;
        }
        Snapshot s;
        SymbolicState* state = system->allocateState();
        for (CSS::iterator it = css->begin(colours); it.node != nullptr; css->next(it)) {
            css->getState(CSS::entryOf(it.node), state);
            std::vector<int32_t> key;
            for (uint32_t p = 0; p < state->processCount; ++p) {
                key.push_back(state->locations[p]->index);
            }
            key.insert(key.end(), state->integers.data(),
                       state->integers.data() + state->integers.size());
            const dbm::dbm_t& d = state->zone.first()->dbm;
            s.dim = d.getDimension();
            Zone z{std::vector<RawBound>(size_t(s.dim) * s.dim), it.node->hasFlag(CSS::MERGED)};
            d.copyTo(z.matrix.data(), s.dim);
            s.store[key].push_back(std::move(z));
        }
        state->release();
        if (count(s) > count(*taking)) {
            *taking = std::move(s);
        }
    }
};

class SnapshotChecker : public ModelChecker {
public:
    using ModelChecker::ModelChecker;
    void configureFilters(Extrapolation extrapolation) override
    {
        ModelChecker::configureFilters(extrapolation);
        getFilterConfiguration().add(
            pipeline::names::PASSED_WAITING_LIST, [](FilterConfiguration* r) {
                pipeline::Connectable* list;
                waitingListAs<SnapshotList>(r, list);
                return list;
            });
    }
};

// --- Pair tests on closed matrices, written apart from the engine's ---------

bool lessEq(const Zone& a, const Zone& b)
{
    for (size_t k = 0; k < a.matrix.size(); ++k) {
        if (a.matrix[k] > b.matrix[k]) {
            return false;
        }
    }
    return true;
}

// The sum of two bounds is below (0, <=): a cycle through both is negative.
bool negativeSum(RawBound a, RawBound b)
{
    if (!dbm::isFinite(a) || !dbm::isFinite(b)) {
        return false;
    }
    const int64_t c = int64_t(dbm::rawConstant(a)) + dbm::rawConstant(b);
    return c < 0 || (c == 0 && (dbm::rawIsStrict(a) || dbm::rawIsStrict(b)));
}

// Two closed, non-empty zones meet unless a bound of one and the opposite
// bound of the other leave no room.
bool intersect(const Zone& a, const Zone& b, uint32_t dim)
{
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            if (negativeSum(a.matrix[i * dim + j], b.matrix[j * dim + i])) {
                return false;
            }
        }
    }
    return true;
}

bool closed(const Zone& z, uint32_t dim)
{
    const RawBound* m = z.matrix.data();
    for (uint32_t i = 0; i < dim; ++i) {
        if (m[i * dim + i] != dbm::RAW_LE_ZERO) {
            return false;
        }
        for (uint32_t j = 0; j < dim; ++j) {
            for (uint32_t k = 0; k < dim; ++k) {
                if (m[i * dim + j] > dbm::rawAdd(m[i * dim + k], m[k * dim + j])) {
                    return false;
                }
            }
        }
    }
    return true;
}

dbm::dbm_t toDbm(const Zone& z, uint32_t dim)
{
    return dbm::dbm_t(z.matrix.data(), dim);
}

// The union of the two is convex: their hull holds nothing else.
bool convexUnion(const Zone& a, const Zone& b, uint32_t dim)
{
    Zone hull = a;
    for (size_t k = 0; k < hull.matrix.size(); ++k) {
        hull.matrix[k] = std::max(a.matrix[k], b.matrix[k]);
    }
    dbm::fed_t rest(toDbm(hull, dim));
    rest.subtractDbm(toDbm(a, dim));
    rest.subtractDbm(toDbm(b, dim));
    return rest.isEmpty();
}

dbm::fed_t unionOf(const std::vector<Zone>& zones, uint32_t dim)
{
    dbm::fed_t f(dim);
    for (const Zone& z : zones) {
        f.unionWithDbm(toDbm(z, dim));
    }
    return f;
}

struct Run {
    const char* name;
    const char* verdict;
    int64_t explored;
    Snapshot snapshot;
};

Run check(const std::string& xml, const std::string& query, bool trace)
{
    Run run{trace ? "on-exploration" : "at-insertion", "E", 0, Snapshot()};
    std::unique_ptr<NARV::TimedAutomataSystem> model(new NARV::TimedAutomataSystem());
    if (parseAndCheckXMLBuffer(xml.c_str(), model.get(), true) < 0 || model->hasErrors()) {
        throw std::runtime_error("the model is rejected");
    }
    ServerOptions options;
    options.progress = 1;
    options.traceKind = trace ? 1 : 0;
    base::Ref<ModelChecker> checker(new SnapshotChecker(model.get(), options));
    base::Ref<PropertyBuilder> builder = checker->createPropertyBuilder();
    builder->parse(query.c_str(), false);
    if (model->hasErrors() || builder->getProperties().size() != 1) {
        throw std::runtime_error("the query is rejected");
    }
    base::Ref<CountingJob> job(new CountingJob(builder->getProperties().front()));
    taking = &run.snapshot;
    checker->check(job.get());
    checker.reset();  // the lists go, and leave their last zones
    taking = nullptr;
    run.verdict = letter(job->status);
    run.explored = job->explored;
    return run;
}

void describe(const Run& run)
{
    const uint32_t dim = run.snapshot.dim;
    int64_t zones = 0, merged = 0, meeting = 0, nested = 0, mergeable = 0, open = 0;
    int64_t convexStates = 0, convexSplit = 0, convexSplitZones = 0;
    size_t most = 0;
    for (const auto& state : run.snapshot.store) {
        const std::vector<Zone>& z = state.second;
        // A state whose zones make one convex set, yet kept as several:
        // no order of pairwise unions reached it.
        Zone hull = z.front();
        for (const Zone& q : z) {
            for (size_t k = 0; k < hull.matrix.size(); ++k) {
                hull.matrix[k] = std::max(hull.matrix[k], q.matrix[k]);
            }
        }
        dbm::fed_t rest(toDbm(hull, dim));
        for (const Zone& q : z) {
            rest.subtractDbm(toDbm(q, dim));
        }
        if (rest.isEmpty()) {
            ++convexStates;
            if (z.size() > 1) {
                ++convexSplit;
                convexSplitZones += int64_t(z.size());
            }
        }
        most = std::max(most, z.size());
        zones += int64_t(z.size());
        for (size_t a = 0; a < z.size(); ++a) {
            merged += z[a].merged ? 1 : 0;
            open += closed(z[a], dim) ? 0 : 1;
            for (size_t b = a + 1; b < z.size(); ++b) {
                if (!intersect(z[a], z[b], dim)) {
                    // Zones apart may still touch and make a convex union.
                    mergeable += convexUnion(z[a], z[b], dim) ? 1 : 0;
                    continue;
                }
                ++meeting;
                if (lessEq(z[a], z[b]) || lessEq(z[b], z[a])) {
                    ++nested;
                } else if (convexUnion(z[a], z[b], dim)) {
                    ++mergeable;
                }
            }
        }
    }
    printf("%-14s %s explored %" PRId64 " zones %" PRId64 " states %zu most %zu merged %" PRId64
           " meeting-pairs %" PRId64 " nested-pairs %" PRId64 " mergeable-pairs %" PRId64
           " not-closed %" PRId64 "\n"
           "%-14s convex states %" PRId64 ", of them kept as several zones %" PRId64
           " (%" PRId64 " zones)\n",
           run.name, run.verdict, run.explored, zones, run.snapshot.store.size(), most, merged,
           meeting, nested, mergeable, open, "", convexStates, convexSplit, convexSplitZones);
}

void compare(const Run& a, const Run& b)
{
    const uint32_t dim = a.snapshot.dim;
    int64_t both = 0, equal = 0, aLarger = 0, bLarger = 0, apart = 0, onlyA = 0, onlyB = 0;
    int64_t zonesA = 0, zonesB = 0;
    for (const auto& state : a.snapshot.store) {
        const auto other = b.snapshot.store.find(state.first);
        if (other == b.snapshot.store.end()) {
            ++onlyA;
            continue;
        }
        ++both;
        const dbm::fed_t ua = unionOf(state.second, dim);
        const dbm::fed_t ub = unionOf(other->second, dim);
        const bool aInB = ua.isSubsetEq(ub);
        const bool bInA = ub.isSubsetEq(ua);
        if (aInB && bInA) {
            ++equal;
            zonesA += int64_t(state.second.size());
            zonesB += int64_t(other->second.size());
        } else if (bInA) {
            ++aLarger;
        } else if (aInB) {
            ++bLarger;
        } else {
            ++apart;
        }
    }
    for (const auto& state : b.snapshot.store) {
        onlyB += a.snapshot.store.count(state.first) == 0 ? 1 : 0;
    }
    printf("unions: states in both %" PRId64 ", equal %" PRId64 " (zones %" PRId64 " vs %" PRId64
           "), %s larger %" PRId64 ", %s larger %" PRId64 ", neither %" PRId64
           "; only %s %" PRId64 ", only %s %" PRId64 "\n",
           both, equal, zonesA, zonesB, a.name, aLarger, b.name, bLarger, apart, a.name, onlyA,
           b.name, onlyB);
}

void printZone(const Zone& z, uint32_t dim)
{
    printf("   ");
    for (uint32_t i = 0; i < dim; ++i) {
        for (uint32_t j = 0; j < dim; ++j) {
            const RawBound r = z.matrix[i * dim + j];
            if (i == j || !dbm::isFinite(r) || (i == 0 && r == dbm::RAW_LE_ZERO)) {
                continue;
            }
            printf(" x%u-x%u%s%d", i, j, dbm::rawIsStrict(r) ? "<" : "<=", dbm::rawConstant(r));
        }
    }
    printf("%s\n", z.merged ? "  (union)" : "");
}

// The discrete state whose zone counts differ most, with its zones.
void showWorst(const Run& a, const Run& b)
{
    const uint32_t dim = a.snapshot.dim;
    const std::vector<int32_t>* worst = nullptr;
    long most = 0;
    for (const auto& state : a.snapshot.store) {
        const auto other = b.snapshot.store.find(state.first);
        if (other == b.snapshot.store.end()) {
            continue;
        }
        const long d = long(state.second.size()) - long(other->second.size());
        if (d > most) {
            most = d;
            worst = &state.first;
        }
    }
    if (worst == nullptr) {
        return;
    }
    printf("state");
    for (int32_t v : *worst) {
        printf(" %d", v);
    }
    printf("\n");
    for (const Run* run : {&a, &b}) {
        const std::vector<Zone>& zones = run->snapshot.store.at(*worst);
        printf("  %s: %zu zones\n", run->name, zones.size());
        for (const Zone& z : zones) {
            printZone(z, dim);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    base::putHeapOnHugePages(argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool show = !args.empty() && args[0] == "--show";
    if (show) {
        args.erase(args.begin());
    }
    const long n = args.size() >= 2 ? std::strtol(args[1].c_str(), nullptr, 10) : 0;
    if ((args.size() != 2 && args.size() != 3) || n < 1 || n > 1000) {
        fprintf(stderr, "usage: store_shape [--show] FAMILY N [safety|deadlock|leads-to]\n");
        return 2;
    }
    try {
        const families::Instance instance = families::family(args[0], int(n));
        const std::string kind = args.size() == 3 ? args[2] : "safety";
        if (kind != "safety" && kind != "deadlock" && kind != "leads-to") {
            fprintf(stderr, "store_shape: no query %s\n", kind.c_str());
            return 2;
        }
        const std::string query = kind == "deadlock"   ? instance.deadlockQuery()
                                  : kind == "leads-to" ? instance.leadsToQuery()
                                                       : instance.safetyQuery();
        const std::string xml = instance.model.xml();
        const Run atInsertion = check(xml, query, false);
        describe(atInsertion);
        const Run onExploration = check(xml, query, true);
        describe(onExploration);
        compare(atInsertion, onExploration);
        if (show) {
            showWorst(atInsertion, onExploration);
        }
    } catch (const std::exception& e) {
        fprintf(stderr, "store_shape: %s\n", e.what());
        return 1;
    }
    return 0;
}
