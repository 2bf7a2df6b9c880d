// The successor chain, created by name through the registry, on models
// compiled from their text: transition -> copy -> successor -> delay ->
// extrapolation, as a search runs it.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../compiler/compiled_fixture.h"
#include "filters_fixture.h"
#include "pipeline/property_bus.h"
#include "verifier/filter_configuration.h"

namespace {

using namespace filters_test;

typedef std::vector<std::string> Lines;

// One successor as "transition: locations zone" (no zone text when the
// zone has no constraint).
std::string line(Successor* item)
{
    SymbolicState& s = *item->state;
    std::ostringstream os;
    os << describe(item->transition) << ":";
    for (uint32_t p = 0; p < s.processCount; ++p) {
        os << " " << s.locations[p]->name;
    }
    std::ostringstream zone;
    s.printZone(zone);
    if (!zone.str().empty()) {
        os << " " << zone.str();
    }
    return os.str();
}

class LineRecorder : public pipeline::Sink<Successor> {
public:
    bool put(Successor* item) override
    {
        lines.push_back(line(item));
        item->state->release();
        return true;
    }
    Lines lines;
};

// The chain over a compiled model; the extrapolation stage is left out
// when no name is given.
class Chain {
public:
    Chain(System& system, const char* extrapolation = nullptr, int32_t spaceOpt = 0)
    {
        registry.createAs(pipeline::names::TRANSITION_FILTER, transitions);
        stages.add(transitions);
        pipeline::Generator<Successor>* last = transitions;
        std::vector<const char*> names = {pipeline::names::COPY_FILTER,
                                          pipeline::names::SUCCESSOR_FILTER,
                                          pipeline::names::DELAY_FILTER};
        if (extrapolation != nullptr) {
            names.push_back(extrapolation);
        }
        for (const char* name : names) {
            pipeline::Filter<Successor, Successor>* stage = nullptr;
            registry.createAs(name, stage);
            stages.add(stage);
            last->setSink(stage);
            last = stage;
        }
        last->setSink(&sink);
        ExtrapolationInfo property;
        stages.setProperty(pipeline::keys::SYSTEM, &system);
        stages.setProperty(pipeline::keys::EXPRESSION_INFO, &property);
        stages.setProperty(pipeline::keys::SPACEOPT, &spaceOpt);
        stages.start();
    }

    // The successors of the state.
    Lines from(SymbolicState* s)
    {
        sink.lines.clear();
        transitions->put(s);
        return sink.lines;
    }

    FilterConfiguration registry;
    pipeline::ConnectableCollection stages;
    pipeline::Filter<SymbolicState, Successor>* transitions = nullptr;
    LineRecorder sink;
};

class CompiledModelsTest : public ModelTest {
protected:
    // Compiled and prepared for a search, as the verifier does.
    System& compile(const std::string& text)
    {
        compiled = ctest::compile(text);
        compiled.system->prepareProcesses();
        return *compiled.system;
    }

    // The initial state after time has passed in it.
    SymbolicState* delayedInitial()
    {
        SymbolicState* s = compiled.system->initialState();
        s->zone.up();
        return s;
    }

    ctest::Compiled compiled;
};

TEST_F(CompiledModelsTest, SynchronisationsInSearchOrder)
{
    System& system = compile(
        "chan a, c;\n"
        "broadcast chan b;\n"
        "process P() { state A; init A;\n"
        "  trans A -> A { sync a!; }, A -> A { sync a?; }, A -> A { sync b!; },\n"
        "        A -> A { sync c!; }; }\n"
        "process R() { state A, B; init A;\n"
        "  trans A -> B { sync b?; }, A -> A { sync b?; }; }\n"
        "R1 = R(); R2 = R();\n"
        "system P, R1, R2;\n");
    Chain chain(system);
    // a: P alone sends and receives; c: nobody receives; b: two receivers
    // in each of R1 and R2, R1's varying first.
    EXPECT_EQ(chain.from(system.initialState()),
              (Lines{"P.2 R1.0 R2.0: A B B", "P.2 R1.1 R2.0: A A B", "P.2 R1.0 R2.1: A B A",
                     "P.2 R1.1 R2.1: A A A"}));
}

TEST_F(CompiledModelsTest, GuardsInvariantsAndCommittedLocations)
{
    System& system = compile(
        "clock x;\n"
        "chan a;\n"
        "process P() { state A, B { x <= 2 }, C, D { x <= 2 }; commit C, D; init A;\n"
        "  trans A -> B { guard x >= 1; }, A -> C { guard x >= 3; },\n"
        "        A -> D { guard x >= 3; }, A -> A { guard x >= 1; sync a!; }; }\n"
        "process Q() { state A; init A; trans A -> A { guard x < 1; sync a?; }; }\n"
        "system P, Q;\n");
    Chain chain(system);
    // B: guard, delay, invariant; C: committed, no delay; D: its invariant
    // empties the undelayed zone; the pair: the second guard fails.
    EXPECT_EQ(chain.from(delayedInitial()), (Lines{"P.0: B A x>=1, x<=2", "P.1: C A x>=3"}));
}

TEST_F(CompiledModelsTest, ExtrapolationFreesUnboundedClocksAndKeepsDifferences)
{
    System& plain = compile(
        "clock x, y;\n"
        "process P() { state A; init A; trans A -> A { guard x >= 3; assign x = 0; }; }\n"
        "system P;\n");
    for (const char* name : {pipeline::names::EXTRAPOLATION_FILTER,
                             pipeline::names::LOCAL_EXTRAPOLATION_FILTER,
                             pipeline::names::LU_LOCAL_EXTRAPOLATION_FILTER}) {
        Chain chain(plain, name);
        Lines got = chain.from(delayedInitial());
        ASSERT_EQ(got.size(), 1u) << name;
        EXPECT_EQ(got[0].find("y"), std::string::npos) << name << ": " << got[0];
    }

    System& diagonal = compile(
        "clock x, y;\n"
        "process P() { state A, B; init A;\n"
        "  trans A -> B { guard x > 3; assign y = 0; }, B -> B { guard x - y <= 2; }; }\n"
        "system P;\n");
    for (const char* name : {pipeline::names::LOCAL_EXTRAPOLATION_FILTER,
                             pipeline::names::LU_LOCAL_EXTRAPOLATION_FILTER}) {
        EXPECT_THROW(Chain(diagonal, name), RuntimeException) << name;
    }
    Chain chain(diagonal, pipeline::names::EXTRAPOLATION_FILTER);
    // y has no bound of its own: extrapolation alone would lose x - y > 3,
    // and with it that x - y <= 2 cannot hold; the side of the split keeps
    // x - y > 2.
    EXPECT_EQ(chain.from(delayedInitial()), Lines{"P.0: B x>3, y-x<-2"});
}

} // namespace
