// Waiting orders: pop sequences, priorities and their ties, settings that
// clones carry, and an order left intact by a failing priority.
#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "pipeline/state_order.h"

namespace {

namespace keys = pipeline::keys;

// The orders never look at a state; the test's priority function maps the
// address of a cell to its priority.
char cells[32];
int32_t priorities[32];

SymbolicState* state(int i)
{
    return reinterpret_cast<SymbolicState*>(&cells[i]);
}

int32_t priorityOf(SymbolicState* s)
{
    const int i = int(reinterpret_cast<char*>(s) - cells);
    if (priorities[i] < 0) {
        throw std::runtime_error("cannot evaluate");
    }
    return priorities[i];
}

// Pushes the entries 'a', 'b', ... with the given priorities.
void pushAll(StateOrder<char>& order, std::initializer_list<int32_t> given)
{
    int i = 0;
    for (int32_t p : given) {
        priorities[i] = p;
        order.push(state(i), char('a' + i));
        ++i;
    }
}

std::string popAll(StateOrder<char>& order)
{
    std::string out;
    char c;
    while (order.pop(&c)) {
        out += c;
    }
    return out;
}

void setPriorityFunction(StateOrder<char>& order)
{
    pipeline::CostFunctionHolder holder{priorityOf};
    order.setProperty(keys::PRIORITYFUNCTION, &holder);
}

TEST(StateOrder, QueueAndStack)
{
    struct Case {
        int32_t kind;
        const char* pops;
    };
    for (const Case& c : {Case{0, "abc"}, Case{1, "cba"}}) {
        std::unique_ptr<StateOrder<char>> order = makeStateOrder<char>(c.kind);
        ASSERT_NE(order, nullptr);
        pushAll(*order, {0, 0, 0});
        char first;
        ASSERT_TRUE(order->pop(&first));
        EXPECT_EQ(order->size(), 2u);
        EXPECT_EQ(first + popAll(*order), c.pops) << "kind " << c.kind;
        char untouched = 'z';
        EXPECT_FALSE(order->pop(&untouched));
        EXPECT_EQ(untouched, 'z');
        EXPECT_EQ(order->size(), 0u);
    }
    EXPECT_NE(dynamic_cast<PriorityOrder<char>*>(makeStateOrder<char>(2).get()), nullptr);
    EXPECT_EQ(makeStateOrder<char>(3), nullptr);
    EXPECT_EQ(makeStateOrder<char>(-1), nullptr);
}

TEST(StateOrder, PriorityTakesTheSmallestAndTheNewestOfEqualOnes)
{
    PriorityOrder<char> order;
    setPriorityFunction(order);
    pushAll(order, {5, 3, 5, 3});
    EXPECT_EQ(order.size(), 4u);
    EXPECT_EQ(popAll(order), "dbca");
    EXPECT_EQ(order.size(), 0u);

    // Priorities are taken when pushed, whatever the function says later.
    pushAll(order, {7, 1});
    priorities[1] = 9;
    EXPECT_EQ(popAll(order), "ba");
}

TEST(StateOrder, PriorityWithoutFunctionIsNewestFirst)
{
    PriorityOrder<char> order;
    pushAll(order, {9, 1, 4});
    EXPECT_EQ(popAll(order), "cba");
}

TEST(StateOrder, FailingPriorityLeavesTheOrderUnchanged)
{
    PriorityOrder<char> order;
    setPriorityFunction(order);
    pushAll(order, {2, 1});
    priorities[2] = -1;
    EXPECT_THROW(order.push(state(2), 'c'), std::runtime_error);
    EXPECT_EQ(order.size(), 2u);
    EXPECT_EQ(popAll(order), "ba");
}

// Equal priorities pushed 'a'.. in turn: without shuffling they come back
// exactly reversed; with it, a full reversal of 20 entries would need 19
// even draws in a row.
bool comesBackReversed(StateOrder<char>& order)
{
    std::srand(7);
    std::string pushed;
    for (int i = 0; i < 20; ++i) {
        priorities[i] = 4;
        order.push(state(i), char('a' + i));
        pushed += char('a' + i);
    }
    std::string popped = popAll(order);
    std::string sorted = popped;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, pushed);  // every entry exactly once
    return popped == std::string(pushed.rbegin(), pushed.rend());
}

TEST(StateOrder, RandomiseShufflesEqualPriorities)
{
    PriorityOrder<char> order;
    setPriorityFunction(order);
    EXPECT_TRUE(comesBackReversed(order));

    int something = 1;
    order.setProperty(keys::RANDOMISE, &something);
    EXPECT_FALSE(comesBackReversed(order));

    // Only the shared key counts; a null value switches shuffling off.
    const std::string sameText = "verifier:RANDOMISE";
    order.setProperty(sameText.c_str(), nullptr);
    EXPECT_FALSE(comesBackReversed(order));
    order.setProperty(keys::RANDOMISE, nullptr);
    EXPECT_TRUE(comesBackReversed(order));

    // Shuffling never mixes priorities.
    order.setProperty(keys::RANDOMISE, &something);
    pushAll(order, {3, 1, 2, 1, 3, 2});
    std::string popped = popAll(order);
    EXPECT_EQ(popped.substr(0, 2).find_first_not_of("bd"), std::string::npos);
    EXPECT_EQ(popped.substr(2, 2).find_first_not_of("cf"), std::string::npos);
}

TEST(StateOrder, ClonesStartEmptyWithTheSameSettings)
{
    PriorityOrder<char> original;
    setPriorityFunction(original);
    int something = 1;
    original.setProperty(keys::RANDOMISE, &something);
    pushAll(original, {1, 2});

    std::unique_ptr<StateOrder<char>> clone = original.clone();
    EXPECT_EQ(clone->size(), 0u);
    std::string fromOriginal, fromClone;
    for (StateOrder<char>* order : {static_cast<StateOrder<char>*>(&original), clone.get()}) {
        popAll(*order);
        std::srand(11);
        pushAll(*order, {6, 2, 6, 6, 2, 6, 6, 2});
        (order == clone.get() ? fromClone : fromOriginal) = popAll(*order);
    }
    EXPECT_EQ(fromClone, fromOriginal);

    for (int32_t kind : {0, 1}) {
        std::unique_ptr<StateOrder<char>> order = makeStateOrder<char>(kind);
        pushAll(*order, {0, 0, 0});
        std::unique_ptr<StateOrder<char>> copy = order->clone();
        EXPECT_EQ(copy->size(), 0u);
        pushAll(*copy, {0, 0, 0});
        EXPECT_EQ(popAll(*copy), popAll(*order));
    }
}

// The stores keep three-word records by value.
TEST(StateOrder, KeepsRecordsByValue)
{
    struct Element {
        uint32_t hash;
        int32_t node;
        int32_t colour;
    };
    QueueOrder<Element> order;
    Element e{0xdeadbeefu, 4, 9};
    order.push(state(0), e);
    e.node = 5;
    Element out{};
    ASSERT_TRUE(order.pop(&out));
    EXPECT_EQ(out.hash, 0xdeadbeefu);
    EXPECT_EQ(out.node, 4);
    EXPECT_EQ(out.colour, 9);
}

} // namespace
