/*
 * Checks the rules of integer ranges, frames and symbols on which name lookup rests. A range is a
 * closed interval that is empty when its lower bound exceeds its upper one. A frame keeps symbols
 * by position and finds them by name; the last one added under a name wins, and a name it lacks is
 * sought in the parent frame. Symbols are handles to shared state, so a change made through one
 * handle shows through the frame too, and they sort by creation so that sets and maps are walked
 * in a repeatable order.
 */
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/exceptions.h"
#include "model/symbols.h"

using namespace NARV;

namespace {

const int32_t MIN = std::numeric_limits<int32_t>::min();
const int32_t MAX = std::numeric_limits<int32_t>::max();

TEST(RangeTest, DefaultIsTheCanonicalEmptyRange)
{
    range_t r;
    // With the bounds at opposite extremes, a join needs no special case: the minimum with MAX and
    // the maximum with MIN give back the other range's bounds.
    EXPECT_EQ(MAX, r.lower);
    EXPECT_EQ(MIN, r.upper);
    EXPECT_TRUE(r.isEmpty());
    EXPECT_EQ(0u, r.size());
    EXPECT_FALSE(r.contains(0));
    EXPECT_FALSE(r.contains(MAX));
    EXPECT_FALSE(r.contains(MIN));

    range_t four(4);
    EXPECT_EQ(1u, four.size());
    EXPECT_TRUE(four.contains(4));
    EXPECT_FALSE(four.contains(5));
}

TEST(RangeTest, JoinAndIntersect)
{
    EXPECT_EQ(range_t(3, 5), range_t().join(range_t(3, 5)));
    EXPECT_EQ(range_t(3, 5), range_t(3, 5).join(range_t()));
    EXPECT_EQ(range_t(), range_t(3, 5).intersect(range_t()));
    // A join gives one interval around both ranges, so the gap from 3 to 7 is filled in.
    EXPECT_EQ(range_t(1, 9), range_t(1, 2).join(range_t(8, 9)));
    EXPECT_EQ(range_t(2, 3), range_t(1, 3).intersect(range_t(2, 7)));

    // The larger lower bound is 5 and the smaller upper bound is 3, and they are kept crossed as
    // they are. The result is empty yet unequal to range_t(), so test for emptiness with isEmpty
    // and not by comparison.
    range_t disjoint = range_t(1, 3).intersect(range_t(5, 7));
    EXPECT_EQ(range_t(5, 3), disjoint);
    EXPECT_TRUE(disjoint.isEmpty());
    EXPECT_EQ(0u, disjoint.size());
    EXPECT_NE(range_t(), disjoint);
}

TEST(RangeTest, SizeIsUnsignedAndWrapsForTheFullRange)
{
    // The full range has 4294967296 values, one more than 32 bits can count, so its size wraps to
    // 0 just like that of an empty range. A size of 0 alone does not prove emptiness.
    EXPECT_EQ(0u, range_t(MIN, MAX).size());
    EXPECT_EQ(4294967295u, range_t(MIN, MAX - 1).size());
    EXPECT_EQ(2147483648u, range_t(MIN, -1).size());
    EXPECT_EQ(11u, range_t(-5, 5).size());
    EXPECT_TRUE(range_t(1, 2) <= range_t(1, 0));
    // This operator does not mean "is contained in": 2 lies within 1 to 9, yet the answer is
    // false.
    EXPECT_FALSE(range_t(2, 2) <= range_t(1, 9));
}

TEST(FrameTest, DuplicateNamesResolveToTheLastOne)
{
    frame_t frame = frame_t::createFrame();
    symbol_t first = frame.addSymbol("x", type_t::createPrimitive(INT));
    symbol_t second = frame.addSymbol("x", type_t::createPrimitive(BOOL));
    EXPECT_EQ(2u, frame.getSize());
    EXPECT_EQ(1, frame.getIndexOf("x"));
    symbol_t found;
    EXPECT_TRUE(frame.resolve("x", found));
    EXPECT_EQ(second, found);
    EXPECT_NE(first, found);
    // The earlier symbol keeps its position and can still be reached by index, though no longer by
    // name.
    EXPECT_EQ(first, frame[0]);
    EXPECT_EQ(frame, first.getFrame());
}

// A frame as large as a template's locations: every name finds its last
// symbol while the index grows, after re-adding and after handing over.
TEST(FrameTest, LargeFramesFindEveryNameAsTheyGrow)
{
    frame_t frame = frame_t::createFrame();
    std::map<std::string, int32_t> last;
    for (int32_t k = 0; k < 3000; ++k) {
        // Every 7th name comes again later; some names are empty.
        const std::string name = k % 11 == 10 ? std::string() : "L" + std::to_string(k % 7 == 6 ? k / 7 : k);
        // Unnamed symbols take a position too, which keeps k equal to the index. Repeats start
        // early: k = 6 is named L0 again and k = 13 is named L1, so last must then hold the later
        // k.
        frame.addSymbol(name, type_t());
        if (!name.empty()) {
            last[name] = k;
        }
        // Looks every name up at 0, 499, 998 and so on, so that the index is tested part way
        // through its growth and not just at the end.
        if (k % 499 == 0) {
            for (const auto& entry : last) {
                ASSERT_EQ(entry.second, frame.getIndexOf(entry.first)) << entry.first << " at " << k;
            }
        }
    }
    for (const auto& entry : last) {
        symbol_t found;
        ASSERT_TRUE(frame.resolve(entry.first, found)) << entry.first;
        EXPECT_EQ(frame[uint32_t(entry.second)], found) << entry.first;
    }
    EXPECT_EQ(-1, frame.getIndexOf("L3000"));
    EXPECT_EQ(-1, frame.getIndexOf("M1"));
    frame_t target = frame_t::createFrame();
    // Occupies position 0, so each moved symbol lands one place later. The last L5 of the source,
    // at 41, ends up at 42 and wins over this one.
    target.addSymbol("L5", type_t());
    frame.moveTo(target);
    EXPECT_EQ(-1, frame.getIndexOf("L5"));
    for (const auto& entry : last) {
        ASSERT_EQ(entry.second + 1, target.getIndexOf(entry.first)) << entry.first;
    }
}

TEST(FrameTest, EmptyNamesAreCountedButNotIndexed)
{
    frame_t frame = frame_t::createFrame();
    frame.addSymbol("", type_t());
    EXPECT_EQ(1u, frame.getSize());
    EXPECT_EQ(-1, frame.getIndexOf(""));
    symbol_t found;
    EXPECT_FALSE(frame.resolve("", found));
}

TEST(FrameTest, ScopesShadowAndResolveOutwards)
{
    frame_t root = frame_t::createFrame();
    symbol_t outer = root.addSymbol("x", type_t());
    symbol_t onlyOuter = root.addSymbol("g", type_t());
    frame_t child = frame_t::createFrame(root);
    symbol_t inner = child.addSymbol("x", type_t());
    frame_t grandchild = frame_t::createFrame(child);

    symbol_t found;
    EXPECT_TRUE(child.resolve("x", found));
    EXPECT_EQ(inner, found);
    EXPECT_TRUE(grandchild.resolve("g", found));
    EXPECT_EQ(onlyOuter, found);
    // getIndexOf searches its own frame alone, whereas resolve above found g two levels out.
    EXPECT_EQ(-1, child.getIndexOf("g"));
    EXPECT_TRUE(child.hasParent());
    EXPECT_EQ(root, child.getParent());
    EXPECT_EQ(child, grandchild.getParent());
    EXPECT_TRUE(root.resolve("x", found));
    EXPECT_EQ(outer, found);
}

TEST(FrameTest, FailedResolveLeavesTheAnswerAlone)
{
    frame_t root = frame_t::createFrame();
    symbol_t kept = root.addSymbol("k", type_t());
    // Starts as a real symbol, so a failed lookup that cleared its output would be noticed.
    symbol_t answer = kept;
    EXPECT_FALSE(root.resolve("missing", answer));
    EXPECT_EQ(kept, answer);
    symbol_t none;
    EXPECT_FALSE(frame_t::createFrame(root).resolve("missing", none));
    EXPECT_EQ(symbol_t(), none);
}

TEST(FrameTest, RootHasNoParent)
{
    frame_t root = frame_t::createFrame();
    EXPECT_FALSE(root.hasParent());
    EXPECT_THROW(root.getParent(), NoParentException);
    try {
        root.getParent();
    } catch (const std::exception& e) {
        // The text is that of a plain std::exception, so a handler can recognise this failure by
        // its type but not by its message.
        EXPECT_STREQ(std::exception().what(), e.what());
    }
}

TEST(FrameTest, MoveToHandsSymbolsOver)
{
    frame_t source = frame_t::createFrame();
    frame_t target = frame_t::createFrame();
    target.addSymbol("t", type_t());
    symbol_t a = source.addSymbol("a", type_t());
    symbol_t b = source.addSymbol("b", type_t());
    // Moved symbols are appended after t, at positions 1 and 2, and their own link to a frame
    // changes to target. Handles taken before the move remain usable.
    source.moveTo(target);
    EXPECT_EQ(0u, source.getSize());
    EXPECT_EQ(-1, source.getIndexOf("a"));
    ASSERT_EQ(3u, target.getSize());
    EXPECT_EQ(a, target[1]);
    EXPECT_EQ(b, target[2]);
    EXPECT_EQ(2, target.getIndexOf("b"));
    EXPECT_EQ(target, a.getFrame());
}

TEST(FrameTest, AddSharesSymbolsWithoutMovingThem)
{
    frame_t params = frame_t::createFrame();
    symbol_t p = params.addSymbol("p", type_t::createPrimitive(INT));
    frame_t scope = frame_t::createFrame();
    scope.add(params);
    // p is already there through params, and adding it again gives it a second position, which is
    // the one its name finds. Its home frame remains params.
    scope.add(p);
    EXPECT_EQ(2u, scope.getSize());
    EXPECT_EQ(p, scope[0]);
    EXPECT_EQ(1, scope.getIndexOf("p"));
    EXPECT_EQ(params, p.getFrame());
    EXPECT_EQ(1u, params.getSize());
}

TEST(SymbolTest, SymbolsCarryTypeDataAndName)
{
    frame_t frame = frame_t::createFrame();
    // Lives on the stack: the symbol stores the address without owning what it points to.
    int record = 0;
    type_t t = type_t::createPrimitive(CLOCK);
    symbol_t s = frame.addSymbol("clk", t, &record);
    EXPECT_EQ("clk", s.getName());
    EXPECT_EQ(t, s.getType());
    EXPECT_EQ(&record, s.getData());
    s.setType(type_t::createPrimitive(INT));
    EXPECT_EQ(INT, frame[0].getType().getKind());
    s.setData(nullptr);
    EXPECT_EQ(nullptr, frame[0].getData());

    symbol_t other = frame.addSymbol("clk", t);
    EXPECT_NE(s, other);
    // For two different symbols exactly one order holds, even when name and type are equal.
    EXPECT_NE(s < other, other < s);
    symbol_t copy = s;
    const symbol_t& alias = copy;
    // A self-assignment through the reference, which must not drop the shared state that copy
    // still needs.
    copy = alias;
    EXPECT_EQ(s, copy);
    EXPECT_FALSE(s < copy);
}

TEST(SymbolTest, SymbolsOutliveTheirFrameHandle)
{
    symbol_t kept;
    {
        frame_t frame = frame_t::createFrame();
        kept = frame.addSymbol("v", type_t::createPrimitive(INT));
    }
    EXPECT_EQ("v", kept.getName());
}

TEST(SymbolTest, SymbolsOrderAsTheyWereCreatedWhateverTheirAddresses)
{
    // Freed nodes are handed out again, typically last freed first, so the
    // second frame's symbols sit in the heap in no particular order.
    {
        frame_t scratch = frame_t::createFrame();
        for (int k = 0; k < 64; ++k) {
            scratch.addSymbol("t" + std::to_string(k), type_t());
        }
    }
    frame_t frame = frame_t::createFrame();
    std::vector<std::string> declared;
    for (int k = 0; k < 64; ++k) {
        declared.push_back("s" + std::to_string(k));
        frame.addSymbol(declared.back(), type_t());
    }
    frame_t inner = frame_t::createFrame(frame);
    declared.push_back("later");
    inner.addSymbol("later", type_t());

    std::set<symbol_t> set;
    std::map<symbol_t, int> map;
    // Inserts backwards so that insertion order cannot produce the expected walk. The test reads k
    // before decrementing it, so the unsigned counter ends after index 0.
    for (uint32_t k = frame.getSize(); k-- > 0;) {
        set.insert(frame[k]);
        map[frame[k]] = int(k);
    }
    set.insert(inner[0]);
    set.insert(symbol_t());
    std::vector<std::string> walked;
    for (const symbol_t& s : set) {
        walked.push_back(s.empty() ? "(null)" : s.getName());
    }
    // The null symbol sorts before the real ones.
    declared.insert(declared.begin(), "(null)");
    EXPECT_EQ(declared, walked);
    int expected = 0;
    for (const auto& entry : map) {
        EXPECT_EQ(expected++, entry.second);
    }
    // Ordered containers need a strict order, in which nothing is less than itself; that includes
    // the null symbol.
    EXPECT_FALSE(symbol_t() < symbol_t());
    EXPECT_FALSE(frame[3] < frame[3]);
}

} // namespace
