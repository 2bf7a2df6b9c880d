#include "base/small_vector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Elements that own memory: a move that lost or doubled one would show in
// the values (and in the sanitizer build as a leak or a double free).
TEST(SmallVectorTest, KeepsOrderAndValuesInsideAndPastItsInlineRoom)
{
    for (size_t n : {0u, 1u, 3u, 4u, 5u, 9u, 100u}) {
        base::SmallVector<std::unique_ptr<std::string>, 4> items;
        for (size_t i = 0; i < n; ++i) {
            items.emplace_back(new std::string(std::to_string(i)));
        }
        ASSERT_EQ(items.size(), n);
        size_t i = 0;
        for (const auto& item : items) {
            EXPECT_EQ(*item, std::to_string(i++)) << n;
        }
        if (n > 0) {
            items.pop_back();
            EXPECT_EQ(items.size(), n - 1);
        }
    }
}

// push_back of an element of the vector itself at the moment it grows.
TEST(SmallVectorTest, AppendsItsOwnElementWhileGrowing)
{
    base::SmallVector<std::string, 2> items;
    items.push_back(std::string(40, 'a'));
    items.push_back(std::string(40, 'b'));
    items.push_back(items[0]);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2], std::string(40, 'a'));
    EXPECT_EQ(items.back(), items[0]);
}

} // namespace
