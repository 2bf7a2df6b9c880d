// The filter registry: lookup by text, replacement, removal, aliases
// copied at the call, typed creation and resets.
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "pipeline/property_bus.h"
#include "verifier/filter_configuration.h"

namespace {

namespace names = pipeline::names;

// Raised by the constructors of both stage classes and lowered by their destructors, so a test can
// tell from the count whether a stage is still alive. The count is shared by all tests here: a
// stage leaked in one would upset the numbers a later one expects.
int liveStages = 0;
// Written by makeState alone, which lets a test check that create passes the factory the very
// registry it was called on.
FilterConfiguration* lastRegistry = nullptr;

// Two stage kinds that the factories below make, told apart by type.
class StateStage : public pipeline::AbstractFilter<int, long> {
public:
    StateStage() { ++liveStages; }
    ~StateStage() override { --liveStages; }
    bool put(int*) override { return true; }
};

// Differs from StateStage in its input type, so Filter<long, long> and Filter<int, long> are
// unrelated types and a cast from one kind to the other yields null.
class ItemStage : public pipeline::AbstractFilter<long, long> {
public:
    ItemStage() { ++liveStages; }
    ~ItemStage() override { --liveStages; }
    bool put(long*) override { return true; }
};

pipeline::Connectable* makeState(FilterConfiguration* registry)
{
    lastRegistry = registry;
    return new StateStage;
}

pipeline::Connectable* makeItem(FilterConfiguration*)
{
    return new ItemStage;
}

pipeline::Connectable* makeFailing(FilterConfiguration*)
{
    throw std::runtime_error("Order not supported");
}

// The kind of stage a name creates: "state", "item" or "null".
std::string kindOf(FilterConfiguration& registry, const char* name)
{
    // The caller owns what create returns. The kind must be found before the delete, since
    // dynamic_cast needs a living object; deleting null does nothing. Whatever is not a StateStage
    // counts as "item", so this suits only the factories above.
    pipeline::Connectable* stage = registry.create(name);
    std::string kind = stage == nullptr                         ? "null"
                       : dynamic_cast<StateStage*>(stage) != nullptr ? "state"
                                                                     : "item";
    delete stage;
    return kind;
}

TEST(FilterConfiguration, NamesFilledAtPreparationAreAbsentFromAFreshRegistry)
{
    FilterConfiguration registry;
    for (const char* name : {names::PROGRESS_FILTER, names::SORTING_FILTER, names::SYMMETRY_FILTER,
                             names::PASSED_WAITING_LIST, names::PASSED_LIST, "no-such-filter"}) {
        EXPECT_EQ(registry.create(name), nullptr) << name;
    }
}

TEST(FilterConfiguration, CreatesANewStagePerCallFoundByText)
{
    FilterConfiguration registry;
    EXPECT_EQ(registry.add(names::TRANSITION_FILTER, makeState), makeState);
    // The string has a buffer of its own, so its address differs from that of the constant: the
    // lookup succeeds only if it compares characters, not pointers.
    const std::string sameText = "transition-filter";
    pipeline::Connectable* a = registry.create(sameText.c_str());
    pipeline::Connectable* b = registry.create(names::TRANSITION_FILTER);
    ASSERT_NE(a, nullptr);
    // Both stages are still alive here, so different addresses prove two objects. Had the first
    // been deleted earlier, its memory could have been used again.
    EXPECT_NE(a, b);
    EXPECT_EQ(lastRegistry, &registry);
    delete a;
    delete b;
    EXPECT_EQ(liveStages, 0);
}

TEST(FilterConfiguration, AddReplacesAndRemoveErases)
{
    FilterConfiguration registry;
    registry.add(names::EXTRAPOLATION_FILTER, makeState);
    // A neighbour entry that must survive both the replacement and the removal of the other name.
    registry.add(names::DELAY_FILTER, makeState);
    registry.add(names::EXTRAPOLATION_FILTER, makeItem);
    EXPECT_EQ(kindOf(registry, names::EXTRAPOLATION_FILTER), "item");

    // The result is the number of entries erased: 1 the first time, 0 once the name is gone.
    EXPECT_EQ(registry.remove(names::EXTRAPOLATION_FILTER), 1u);
    EXPECT_EQ(registry.remove(names::EXTRAPOLATION_FILTER), 0u);
    EXPECT_EQ(kindOf(registry, names::EXTRAPOLATION_FILTER), "null");
    EXPECT_EQ(kindOf(registry, names::DELAY_FILTER), "state");
}

TEST(FilterConfiguration, AliasCopiesTheTargetsFactoryAtTheCall)
{
    FilterConfiguration registry;
    registry.add(names::COPY_FILTER, makeItem);
    registry.add(names::PRIORITY_FILTER, makeState);
    EXPECT_EQ(registry.alias(names::COPY_FILTER, names::PRIORITY_FILTER), makeState);
    // Changing the target afterwards must not reach the alias, which took makeState when it was
    // made and keeps it.
    registry.add(names::PRIORITY_FILTER, makeItem);
    EXPECT_EQ(kindOf(registry, names::COPY_FILTER), "state");
    EXPECT_EQ(kindOf(registry, names::PRIORITY_FILTER), "item");

    // A target without an entry (a name a fresh registry leaves out): both
    // names end with a null factory.
    registry.add(names::EXTRAPOLATION_FILTER, makeState);
    EXPECT_EQ(registry.alias(names::EXTRAPOLATION_FILTER, names::SORTING_FILTER), nullptr);
    EXPECT_EQ(kindOf(registry, names::EXTRAPOLATION_FILTER), "null");
    EXPECT_EQ(kindOf(registry, names::SORTING_FILTER), "null");
    EXPECT_EQ(registry.remove(names::SORTING_FILTER), 1u);  // it was entered
}

TEST(FilterConfiguration, CreateAsChecksTheStageType)
{
    FilterConfiguration registry;
    registry.add(names::TRANSITION_FILTER, makeState);
    registry.add(names::SUCCESSOR_FILTER, makeItem);

    pipeline::Filter<int, long>* state = nullptr;
    // EXPECT_EQ holds its operands by reference, so state is compared after createAs has filled it
    // in.
    EXPECT_EQ(registry.createAs(names::TRANSITION_FILTER, state), state);
    EXPECT_NE(dynamic_cast<StateStage*>(state), nullptr);
    delete state;

    // A stage of another type is not handed out, and not leaked either;
    // the out argument is overwritten in every case.
    ItemStage preset;
    // Starts non-null so that a null afterwards proves a write. The preset itself is the one live
    // stage counted below; the rejected StateStage must already be destroyed.
    pipeline::Filter<long, long>* item = &preset;
    EXPECT_EQ(registry.createAs(names::TRANSITION_FILTER, item), nullptr);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(liveStages, 1);

    // Set again because the call before left null; this time the name has no entry at all.
    item = &preset;
    EXPECT_EQ(registry.createAs(names::SORTING_FILTER, item), nullptr);
    EXPECT_EQ(item, nullptr);
}

TEST(FilterConfiguration, FactoryExceptionsPassThrough)
{
    FilterConfiguration registry;
    registry.add(names::PASSED_WAITING_LIST, makeFailing);
    EXPECT_THROW(registry.create(names::PASSED_WAITING_LIST), std::runtime_error);
}

TEST(FilterConfiguration, ResetByAssignmentKeepsTheObject)
{
    base::Ref<FilterConfiguration> registry(new FilterConfiguration);
    registry->add(names::PROGRESS_FILTER, makeState);
    *registry = FilterConfiguration();
    // The assignment replaces the entries but not the reference count, which belongs to the object
    // that the Ref still holds.
    EXPECT_EQ(registry->getRefCount(), 1);
    EXPECT_EQ(kindOf(*registry, names::PROGRESS_FILTER), "null");
}

} // namespace
