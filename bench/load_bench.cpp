// Loading models whose size grows in one direction: a template with many
// locations, a chain of functions each calling the one before, and large
// arrays (of integers, of channels, and local to a function).  A load is
// what newXMLSystem3 does: read and check the document, compile it (the
// verifier's construction) and make the initial state.  The counters give
// the peak of the heap during the load and that peak per location,
// function or array element.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "model_families.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "support/allocation_count.h"
#include "verifier/model_checker.h"

namespace {

// One process of a template with two locations and an edge from the first
// to the second, under the given declarations.
std::string twoLocations(const std::string& declaration, const families::Edge& edge)
{
    families::Model m;
    m.declaration = declaration;
    families::Template t;
    t.name = "T";
    t.locations = {{"A", ""}, {"B", ""}};
    t.init = "A";
    t.edges = {edge};
    m.templates = {t};
    m.systemDeclarations = "P = T();\n";
    m.processes = {{"P", "T"}};
    return m.xml();
}

// L0 -> L1 -> ... with an invariant at each location, and a guard and a
// clock reset on each edge, every bound a different constant.
std::string locationChain(int n)
{
    families::Model m;
    m.declaration = "clock x;";
    families::Template t;
    t.name = "T";
    for (int k = 0; k < n; ++k) {
        t.locations.push_back({"L" + std::to_string(k), "x <= " + std::to_string(k + 1)});
        if (k > 0) {
            t.edges.push_back({"L" + std::to_string(k - 1), "L" + std::to_string(k), "",
                               "x >= " + std::to_string(k - 1), "", "x = 0"});
        }
    }
    t.init = "L0";
    m.templates = {t};
    m.systemDeclarations = "P = T();\n";
    m.processes = {{"P", "T"}};
    return m.xml();
}

// int fK(int n) { return fK_1(n) + 1; }, the last called on an edge.
std::string functionChain(int n)
{
    std::string declaration = "int v;\nint f0(int n) { return n; }\n";
    for (int k = 1; k < n; ++k) {
        declaration += "int f" + std::to_string(k) + "(int n) { return f" + std::to_string(k - 1) +
                       "(n) + 1; }\n";
    }
    return twoLocations(declaration, {"A", "B", "", "", "", "v = f" + std::to_string(n - 1) + "(0)"});
}

std::string integerArray(int n)
{
    return twoLocations("int a[" + std::to_string(n) + "];",
                        {"A", "B", "", "", "", "a[" + std::to_string(n - 1) + "] = 1"});
}

std::string channelArray(int n)
{
    return twoLocations("chan h[" + std::to_string(n) + "];",
                        {"A", "B", "", "", "h[" + std::to_string(n - 1) + "]!", ""});
}

std::string localArray(int n)
{
    const std::string last = std::to_string(n - 1);
    return twoLocations("int v;\nint g() { int a[" + std::to_string(n) + "]; a[0] = 1; a[" + last +
                            "] = 2; return a[0] + a[" + last + "]; }",
                        {"A", "B", "", "", "", "v = g()"});
}

void load(benchmark::State& state, std::string (*make)(int))
{
    const int n = int(state.range(0));
    const std::string document = make(n);
    size_t peak = 0;
    for (auto _ : state) {
        const size_t before = bench::liveBytes;
        bench::resetPeak();
        {
            std::unique_ptr<NARV::TimedAutomataSystem> model(new NARV::TimedAutomataSystem());
            if (parseAndCheckXMLBuffer(document.c_str(), model.get(), true) < 0 || model->hasErrors()) {
                state.SkipWithError("the model does not load");
                break;
            }
            base::Ref<ModelChecker> checker(new ModelChecker(model.get(), ServerOptions()));
            if (model->hasErrors()) {
                state.SkipWithError("the model does not compile");
                break;
            }
            checker->getSystem()->initialState()->release();
        }
        peak = bench::peakBytes - before;
    }
    state.counters["peak_MB"] = double(peak) / (1 << 20);
    state.counters["bytes_per_item"] = double(peak) / n;
}

void BM_LoadLocations(benchmark::State& state)
{
    load(state, locationChain);
}
BENCHMARK(BM_LoadLocations)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadFunctionChain(benchmark::State& state)
{
    load(state, functionChain);
}
BENCHMARK(BM_LoadFunctionChain)->Arg(1000)->Arg(6000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadIntegerArray(benchmark::State& state)
{
    load(state, integerArray);
}
BENCHMARK(BM_LoadIntegerArray)->Arg(1000000)->Arg(10000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadChannelArray(benchmark::State& state)
{
    load(state, channelArray);
}
BENCHMARK(BM_LoadChannelArray)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadLocalArray(benchmark::State& state)
{
    load(state, localArray);
}
BENCHMARK(BM_LoadLocalArray)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
