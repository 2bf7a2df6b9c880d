/*
 * Checks how a text position is turned back into a path and a line. A Positions table takes marks
 * in nondecreasing order, and a lookup returns the last mark at or before the position asked for.
 * TimedAutomataSystem is tested on top of that: recording an error or a warning looks up the marks
 * for both ends of its span, so marks have to be added first. Each test builds its own table or
 * model, and thrown messages are compared as plain strings.
 */
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/system.h"

using namespace NARV;

namespace {

// Returns the text of a std::logic_error, or of a class derived from it, thrown by the action. An
// empty result means nothing was thrown, so comparing with a message also fails when the call
// succeeds. Exceptions of other types pass through to the test framework.
std::string logicError(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::logic_error& e) {
        return e.what();
    }
    return "";
}

TEST(PositionsTest, FindOnAnEmptyTableThrows)
{
    Positions table;
    EXPECT_EQ("No positions have been added", logicError([&] { table.find(0); }));
}

// With marks at 1, 10 and 25, position 24 belongs to 10 and position 25 to its own mark. Position
// 0 lies before the first mark and still gets it, and the largest 32-bit value gets the last.
TEST(PositionsTest, FindTakesTheLastMarkAtOrBefore)
{
    Positions table;
    table.add(1, 0, 1, "a");
    table.add(10, 9, 2, "a");
    table.add(25, 0, 1, "b");
    struct Case {
        uint32_t position;
        uint32_t mark;
    };
    for (Case k : {Case{0, 1}, Case{1, 1}, Case{9, 1}, Case{10, 10}, Case{24, 10}, Case{25, 25},
                   Case{1000, 25}, Case{0xffffffffu, 25}}) {
        EXPECT_EQ(k.mark, table.find(k.position).position) << k.position;
    }
    // The extra arguments limit the search to a half-open range of mark indexes. Range 0 to 2
    // holds marks 1 and 10, so 24 finds 10. Range 2 to 3 holds only mark 25, which is returned
    // although it lies after 24.
    EXPECT_EQ(10u, table.find(24, 0, 2).position);
    EXPECT_EQ(25u, table.find(24, 2, 3).position);
}

// Equal positions are accepted, and the mark added last wins, both for an exact hit and for a
// later position. The older marks stay in the table, so the size is 3.
TEST(PositionsTest, EqualPositionsFindTheNewerMark)
{
    Positions table;
    table.add(5, 0, 1, "first");
    table.add(5, 0, 1, "second");
    table.add(5, 0, 1, "third");
    EXPECT_EQ("third", table.find(5).path);
    EXPECT_EQ("third", table.find(100).path);
    EXPECT_EQ(3u, table.size());
}

// Marks of one fragment share its path; truncating drops the paths of the
// cut marks, and later marks get their own again.
TEST(PositionsTest, EveryMarkKeepsItsPathAcrossTruncation)
{
    Positions table;
    table.add(1, 0, 1, "/nta/declaration");
    table.add(5, 4, 2, "/nta/declaration");
    table.add(9, 0, 1, "");
    table.add(12, 3, 2, "");
    table.add(20, 0, 1, "/nta/template[1]/location[1]/label[1]");
    table.add(30, 0, 1, "/nta/template[1]/location[2]/label[1]");
    table.add(31, 1, 2, "/nta/template[1]/location[2]/label[1]");
    // Entry i asks for a position covered by mark i: 6 falls to the mark at 5, 15 to the one at
    // 12. The loop over the kept marks relies on this pairing when it uses i for both.
    struct Case {
        uint32_t position;
        const char* path;
        uint32_t line;
    };
    const Case whole[] = {{1, "/nta/declaration", 1}, {6, "/nta/declaration", 2}, {9, "", 1},
                          {15, "", 2}, {20, "/nta/template[1]/location[1]/label[1]", 1},
                          {30, "/nta/template[1]/location[2]/label[1]", 1},
                          {99, "/nta/template[1]/location[2]/label[1]", 2}};
    for (const Case& k : whole) {
        EXPECT_EQ(k.path, table.find(k.position).path) << k.position;
        EXPECT_EQ(k.line, table.find(k.position).line) << k.position;
    }
    // The sizes only fall, since a cut table cannot grow back. Keeping 6 marks cuts one of the two
    // that share the location[2] path, while keeping 5 cuts both. Keeping 0 starts again from an
    // empty table.
    for (size_t keep : {size_t(6), size_t(5), size_t(4), size_t(2), size_t(0)}) {
        table.truncate(keep);
        ASSERT_EQ(keep, table.size());
        // Position 40 is accepted in each round although 50 was added in the round before: after a
        // cut, the order is checked against the last mark that remains.
        table.add(40, 0, 1, "/nta/queries/query[1]");
        table.add(50, 0, 1, "/nta/template[1]/location[2]/label[1]");
        EXPECT_EQ("/nta/queries/query[1]", table.find(45).path) << keep;
        EXPECT_EQ("/nta/template[1]/location[2]/label[1]", table.find(50).path) << keep;
        for (size_t i = 0; i < keep; ++i) {
            EXPECT_EQ(whole[i].path, table.find(whole[i].position).path) << keep << " " << i;
        }
        table.truncate(keep);
    }
}

// Paths of neighbouring elements share most of their text: each is found
// whole again, wherever it stands in a long table and after any cut.
TEST(PositionsTest, ManySimilarPathsComeBackWhole)
{
    std::vector<std::string> paths;
    for (int k = 1; k <= 60; ++k) {
        const std::string location =
            "/nta/template[" + std::to_string(1 + k / 25) + "]/location[" + std::to_string(k) + "]";
        // The six shapes include an empty path and a bare prefix: the first 17 characters of a
        // location are "/nta/template[1]/" for template 1. Neighbours thus alternate between long
        // shared beginnings and none.
        for (const std::string& path : {location + "/name", location + "/label[1]", location, std::string(""),
                                        location.substr(0, 17), location + "/label[12]"}) {
            paths.push_back(path);
        }
    }
    Positions table;
    for (size_t i = 0; i < paths.size(); ++i) {
        // Path i gets two marks, at 10i+1 and 10i+5, so a query at 10i+7 must find the second.
        // That is also why a cut to keep paths leaves 2 * keep marks.
        table.add(uint32_t(10 * i + 1), 0, 1, paths[i]);
        table.add(uint32_t(10 * i + 5), 4, 2, paths[i]);
    }
    for (size_t keep : {paths.size(), size_t(200), size_t(97), size_t(33), size_t(16), size_t(15), size_t(1)}) {
        table.truncate(2 * keep);
        for (size_t i = 0; i < keep; ++i) {
            ASSERT_EQ(paths[i], table.find(uint32_t(10 * i + 1)).path) << keep << " " << i;
            ASSERT_EQ(paths[i], table.find(uint32_t(10 * i + 7)).path) << keep << " " << i;
        }
        // The new mark lies just after the remaining ones: with 200 paths kept the last is at 1995
        // and this one at 2001. The remainder by 6 picks one of the first six paths, so its shape
        // varies with the cut.
        table.add(uint32_t(10 * keep + 1), 0, 1, paths[keep % 6]);
        EXPECT_EQ(paths[keep % 6], table.find(uint32_t(10 * keep + 1)).path) << keep;
        table.truncate(2 * keep);
    }
}

// The rejected mark must leave the table as it was, hence the size check after the throw.
TEST(PositionsTest, DecreasingPositionsAreRejected)
{
    Positions table;
    table.add(10, 0, 1, "");
    EXPECT_EQ("Positions must be monotonically increasing", logicError([&] { table.add(9, 0, 2, ""); }));
    EXPECT_EQ(1u, table.size());
}

TEST(PositionsTest, DumpWritesOneLinePerMark)
{
    Positions table;
    table.add(1, 0, 1, "/nta/declaration");
    table.add(7, 6, 2, "");
    testing::internal::CaptureStdout();
    table.dump();
    // The fields are position, offset, line and path. An empty path still leaves the blank before
    // it.
    EXPECT_EQ("1 0 1 /nta/declaration\n7 6 2 \n", testing::internal::GetCapturedStdout());
}

TEST(PositionsTest, ErrorTextForm)
{
    Positions::line_t start(1, 0, 1, "/nta/template[1]/declaration");
    Positions::line_t end(10, 9, 2, "/nta/template[1]/declaration");
    std::ostringstream with;
    with << NARV::error_t(start, end, position_t(3, 14), "$syntax_error");
    // A column is the error's position minus that of its mark: 3 - 1 = 2 at the start and 14 - 10
    // = 4 at the end.
    EXPECT_EQ("$syntax_error in /nta/template[1]/declaration at line 1 column 2 to line 2 column 4", with.str());

    std::ostringstream without;
    // The "in" part depends on the path of the start mark: it is empty here and the part is left
    // out, though the end mark has a path.
    without << NARV::error_t(Positions::line_t(1, 0, 1, ""), end, position_t(1, 10), "m");
    EXPECT_EQ("m at line 1 column 0 to line 2 column 0", without.str());
}

TEST(ModelErrorsTest, NewModelHasNoErrorsOrWarnings)
{
    TimedAutomataSystem model;
    EXPECT_FALSE(model.hasErrors());
    EXPECT_FALSE(model.hasWarnings());
    EXPECT_TRUE(model.getErrors().empty());
    EXPECT_TRUE(model.getWarnings().empty());
}

TEST(ModelErrorsTest, ErrorsCarryTheMarksOfTheirSpan)
{
    TimedAutomataSystem model;
    model.addPosition(1, 0, 1, "/nta/declaration");
    model.addPosition(10, 9, 2, "/nta/declaration");
    model.addError(position_t(12, 15), "$Duplicate_definition_of x");
    ASSERT_EQ(1u, model.getErrors().size());
    const NARV::error_t& e = model.getErrors()[0];
    EXPECT_EQ(10u, e.start.position);
    EXPECT_EQ(10u, e.end.position);
    EXPECT_EQ(2u, e.start.line);
    // The mark's position is unsigned, so it is cast to keep the difference signed. The span 12 to
    // 15 lies 2 and 5 characters past the mark at 10.
    EXPECT_EQ(2, e.position.start - static_cast<int32_t>(e.start.position));
    EXPECT_EQ(5, e.position.end - static_cast<int32_t>(e.end.position));
    EXPECT_EQ("$Duplicate_definition_of x", e.message);
    EXPECT_EQ(10u, model.findPosition(12).position);

    // An unrecorded end finds the last mark; a start before the first mark
    // finds the first.
    model.addPosition(30, 0, 1, "/nta/system");
    model.addError(3, -1, "m");
    EXPECT_EQ(1u, model.getErrors()[1].start.position);
    EXPECT_EQ("/nta/system", model.getErrors()[1].end.path);
    model.addError(0, 2, "early");
    EXPECT_EQ(1u, model.getErrors()[2].start.position);
}

// Clearing one list must not touch the other. Two identical errors are both kept, so the count is
// 2.
TEST(ModelErrorsTest, WarningsAndErrorsAreSeparateLists)
{
    TimedAutomataSystem model;
    model.addPosition(1, 0, 1, "");
    model.addWarning(position_t(1, 2), "w");
    EXPECT_TRUE(model.hasWarnings());
    EXPECT_FALSE(model.hasErrors());
    model.addError(1, 2, "e");
    model.addError(1, 2, "e");
    EXPECT_EQ(2u, model.getErrors().size());
    model.clearErrors();
    EXPECT_FALSE(model.hasErrors());
    EXPECT_EQ(1u, model.getWarnings().size());
    model.addError(1, 2, "e");
    model.clearWarnings();
    EXPECT_FALSE(model.hasWarnings());
    EXPECT_TRUE(model.hasErrors());
}

// The lookup fails before anything is stored, so both lists stay empty after the throws.
TEST(ModelErrorsTest, RecordingWithoutMarksThrowsAndRecordsNothing)
{
    TimedAutomataSystem model;
    EXPECT_EQ("No positions have been added", logicError([&] { model.addError(position_t(1, 2), "e"); }));
    EXPECT_EQ("No positions have been added", logicError([&] { model.addWarning(1, 2, "w"); }));
    EXPECT_EQ("No positions have been added", logicError([&] { model.findPosition(0); }));
    EXPECT_FALSE(model.hasErrors());
    EXPECT_FALSE(model.hasWarnings());
    model.addPosition(4, 0, 1, "");
    EXPECT_EQ("Positions must be monotonically increasing", logicError([&] { model.addPosition(3, 0, 1, ""); }));
}

} // namespace
