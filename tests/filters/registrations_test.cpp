// The registry creates every stage of the successor computation by its
// name, and the failures a model can cause in these stages are answered by
// the command loop, which goes on serving.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "filters/expansion_filter.h"
#include "filters/extrapolation_filters.h"
#include "filters/query_filter.h"
#include "filters/successor_filter.h"
#include "filters/successor_stages.h"
#include "filters/transition_filter.h"
#include "filters_fixture.h"
#include "pipeline/property_bus.h"
#include "runtime/channels.h"
#include "server/server.h"
#include "verifier/filter_configuration.h"

namespace {

using namespace filters_test;
namespace names = pipeline::names;

// The cast succeeds for T and for classes derived from T, so this checks what a stage can be used
// as, not its exact class. If create answers null, the cast gives null too and the answer is false
// instead of a crash. The unique_ptr destroys the stage on return.
template <class T>
bool creates(FilterConfiguration& registry, const char* name)
{
    std::unique_ptr<pipeline::Connectable> stage(registry.create(name));
    return dynamic_cast<T*>(stage.get()) != nullptr;
}

TEST(Registrations, EveryNameCreatesItsStage)
{
    FilterConfiguration registry;
    EXPECT_TRUE(creates<ExtrapolationFilter>(registry, names::EXTRAPOLATION_FILTER));
    // Two names share one class here, so this expectation cannot tell which of the two was
    // registered under which name.
    EXPECT_TRUE(creates<ExtrapolationFilter>(registry, names::DIFFERENCE_EXTRAPOLATION_FILTER));
    EXPECT_TRUE(creates<LocalExtrapolationFilter>(registry, names::LOCAL_EXTRAPOLATION_FILTER));
    EXPECT_TRUE(creates<LULocalExtrapolationFilter>(registry, names::LU_LOCAL_EXTRAPOLATION_FILTER));
    EXPECT_TRUE(creates<DelayFilter>(registry, names::DELAY_FILTER));
    EXPECT_TRUE(creates<SuccessorFilter>(registry, names::SUCCESSOR_FILTER));
    EXPECT_TRUE(creates<TransitionFilter>(registry, names::TRANSITION_FILTER));
    EXPECT_TRUE(creates<LazyCopyFilter>(registry, names::COPY_FILTER));
    EXPECT_TRUE(creates<QueryFilter>(registry, names::QUERY_FILTER));
    EXPECT_TRUE(creates<ExpansionFilter>(registry, names::EXPANSION_FILTER));
    EXPECT_TRUE(creates<CanonizeZoneFilter>(registry, names::CANONIZE_FILTER));

    // createAs asks for the stage by its input and output types: the transition stage takes states
    // and sends successors, while the extrapolation below takes and sends successors. Both
    // pointers start as null, so the deletes are harmless if a creation fails.
    pipeline::Filter<SymbolicState, Successor>* transitions = nullptr;
    EXPECT_NE(registry.createAs(names::TRANSITION_FILTER, transitions), nullptr);
    delete transitions;
    pipeline::Filter<Successor, Successor>* extrapolation = nullptr;
    EXPECT_NE(registry.createAs(names::LU_LOCAL_EXTRAPOLATION_FILTER, extrapolation), nullptr);
    delete extrapolation;
}

// What the command loop answers for the handler.
std::string answerOf(server::Handler handler)
{
    // Flushing before the capture ends brings text still held in the stdio buffer into the
    // captured answer.
    testing::internal::CaptureStdout();
    server::runHandler(handler);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// GoogleTest does not let TEST and TEST_F share a suite name, so the tests with a fixture need a
// class named differently from Registrations.
class RegistrationsTest : public ModelTest {};

TEST_F(RegistrationsTest, ModelCausedFailuresAreAnsweredNotFatal)
{
    // Builder, sink and stage live inside the handler, and the stage is declared last, so
    // unwinding destroys it before the sink and the model it points to.
    const std::string explosion = answerOf([] {
        Builder m(33);
        System& system = wideBroadcast(m, addChannel(false, true, "b"));
        TransitionRecorder sink;
        TransitionFilter stage;
        stage.setProperty(pipeline::keys::SYSTEM, &system);
        stage.setSink(&sink);
        stage.start();
        stage.put(stateAt(system, std::vector<int32_t>(33, 0)));
    });
    // The whole output is compared, so stray text printed by a stage would fail the test as well.
    EXPECT_EQ(explosion, "error\n$Combinatorial_explosion_caused_overflow\n.\n");

    const std::string diagonal = answerOf([] {
        Builder m(1);
        m.clock("x");
        m.clock("y");
        // The guard relates clocks 1 and 2 to each other instead of to the reference clock 0,
        // which makes it a diagonal constraint.
        m.edge(m.process("P", {"A"}), 0, 0, clockExpr(1, 2, 0, true));
        System& system = m.finish();
        std::unique_ptr<pipeline::Connectable> stage(
            createLocalExtrapolationFilter(nullptr));
        stage->setProperty(pipeline::keys::SYSTEM, &system);
        // No state is ever put into this stage: the model is refused while the stage is being set
        // up, before any successor is computed.
        stage->start();
    });
    EXPECT_EQ(diagonal, "error\n$Local_extrapolation_is_used_with_diagonal_constraints\n.\n");
}

} // namespace
