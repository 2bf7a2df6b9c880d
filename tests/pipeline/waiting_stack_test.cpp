// The waiting stack: newest first, interned transitions, no attachments,
// the end marker ignored, and the states left to their owner.
#include <vector>

#include <gtest/gtest.h>

#include "../runtime/model_fixture.h"
#include "pipeline/successor.h"
#include "pipeline/waiting_stack.h"

namespace {

using namespace fixture;

// Tells when the last reference goes.
class Tag : public base::Object {
public:
    explicit Tag(bool& gone) : gone(gone) {}
    ~Tag() override { gone = true; }
    bool& gone;
};

class WaitingStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Process* p = b.process("P", {"A", "B"});
        e0 = b.edge(p, 0, 1);
        e1 = b.edge(p, 1, 0);
        System& system = b.finish();
        for (int i = 0; i < 3; ++i) {
            states.push_back(system.initialState());
        }
    }
    // The owner releases its states once; a release by the stack as well
    // would stop the sanitizer build's pool.
    void TearDown() override
    {
        for (SymbolicState* s : states) {
            s->release();
        }
    }

    Builder b{2};
    Edge* e0;
    Edge* e1;
    std::vector<SymbolicState*> states;
};

TEST_F(WaitingStackTest, GivesItemsBackNewestFirstWithInternedTransitions)
{
    WaitingStack stack;
    Edge* first[] = {e0, nullptr};
    Edge* second[] = {e1, nullptr};
    Edge* again[] = {e0, nullptr};
    Successor a(states[0], first), b(states[1], second), c(states[2], again);
    for (Successor* item : {&a, &b, &c}) {
        EXPECT_TRUE(stack.put(item));
    }
    EXPECT_EQ(stack.size(), 3u);
    EXPECT_EQ(a.transition, static_cast<Transition>(first));  // the caller's record stays

    Successor out;
    std::vector<SymbolicState*> order;
    std::vector<Transition> transitions;
    while (stack.get(&out)) {
        order.push_back(out.state);
        transitions.push_back(out.transition);
    }
    EXPECT_EQ(order, (std::vector<SymbolicState*>{states[2], states[1], states[0]}));
    EXPECT_EQ(transitions[0], internTransition(first));
    EXPECT_EQ(transitions[0], transitions[2]);
    EXPECT_EQ(transitions[1], internTransition(second));

    out.state = states[0];
    EXPECT_FALSE(stack.get(&out));
    EXPECT_EQ(out.state, states[0]);
    EXPECT_EQ(stack.size(), 0u);
}

TEST_F(WaitingStackTest, IgnoresTheEndMarker)
{
    WaitingStack stack;
    Edge* none[] = {nullptr};
    for (Transition marker : {emptyTransition, internTransition(none), static_cast<Transition>(none)}) {
        Successor end(states[0], marker);
        EXPECT_TRUE(stack.put(&end));
    }
    EXPECT_EQ(stack.size(), 0u);

    // An item without a transition is kept as it is.
    Successor bare(states[1], nullptr);
    stack.put(&bare);
    Successor out;
    ASSERT_TRUE(stack.get(&out));
    EXPECT_EQ(out.state, states[1]);
    EXPECT_EQ(out.transition, nullptr);
}

TEST_F(WaitingStackTest, ItemsComeBackWithoutAttachment)
{
    bool putGone = false, outGone = false;
    WaitingStack stack;
    Edge* edges[] = {e0, nullptr};
    Successor item(states[0], edges, new Tag(putGone));
    stack.put(&item);
    EXPECT_EQ(item.attachment->getRefCount(), 1);  // not kept by the stack

    Successor out(nullptr, nullptr, new Tag(outGone));
    ASSERT_TRUE(stack.get(&out));
    EXPECT_TRUE(outGone);
    EXPECT_FALSE(out.attachment);
    EXPECT_FALSE(putGone);
}

TEST_F(WaitingStackTest, ClearAndDestructionLeaveTheStatesToTheirOwner)
{
    Edge* edges[] = {e0, nullptr};
    {
        WaitingStack stack;
        for (SymbolicState* s : states) {
            Successor item(s, edges);
            stack.put(&item);
        }
        stack.clear();
        EXPECT_EQ(stack.size(), 0u);
        Successor out;
        EXPECT_FALSE(stack.get(&out));

        Successor item(states[0], edges);
        stack.put(&item);
    }
    // Still in use, not poisoned by a release: they sit in location A.
    for (SymbolicState* s : states) {
        EXPECT_EQ(s->getLocation(0).number, 0);
    }
}

TEST(Successor, EndMarkers)
{
    Edge* none[] = {nullptr};
    EXPECT_TRUE(isEmptyTransition(emptyTransition));
    EXPECT_TRUE(isEmptyTransition(none));
    EXPECT_FALSE(isEmptyTransition(nullptr));
    freeTransitions();  // not interned: it stays valid
    EXPECT_TRUE(isEmptyTransition(emptyTransition));
}

} // namespace
