/*
 * Checks the text that writeMessages prints for error records: the kind, a path, start and end as
 * line and column, then the message.
 */
#include "server/messages.h"

#include "capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string written(const char* kind, const std::vector<NARV::error_t>& records)
{
    return captured([&](FILE* out) { server::writeMessages(kind, records, out); });
}

TEST(MessagesTest, ColumnsCountFromOneAndTextsAreStuffed)
{
    NARV::Positions::line_t mark(10, 5, 2, "/nta/template[1].x");
    NARV::Positions::line_t first(1, 0, 1, "/nta/declaration");
    // A column is the span's position less the line entry's first number, plus one: 12 - 10 + 1 =
    // 3. The second record ends on another line, so its end counts from that entry: 11 - 10 + 1 =
    // 2.
    std::vector<NARV::error_t> records = {
        {mark, mark, NARV::position_t(12, 15), "$Unknown_identifier: a.b"},
        {first, mark, NARV::position_t(1, 11), "$syntax_error"},
    };
    EXPECT_EQ(written("error", records),
              "error\n/nta/template[1]..x.\n2 3 2 6\n$Unknown_identifier: a..b.\n"
              "error\n/nta/declaration.\n1 1 2 2\n$syntax_error.\n");
    // Without records not even the kind is written.
    EXPECT_EQ(written("warning", {}), "");
}

TEST(MessagesTest, RecordsWithoutSpanPointAtTheDocument)
{
    // What the model's position table gives for the default span.
    NARV::Positions::line_t first(1, 0, 1, "/nta/declaration");
    NARV::Positions::line_t last(3, 80, 3, "/nta/system");
    // A default span overrides both line entries: the path becomes /nta and the numbers 0.
    std::vector<NARV::error_t> records = {
        {first, last, NARV::position_t(), "getRange: sum (i:(const (range (int) \"0\" \"1\"))) i"},
        {first, first, NARV::position_t(1, 2), "$syntax_error"},
    };
    EXPECT_EQ(written("error", records),
              "error\n/nta.\n0 0 0 0\ngetRange: sum (i:(const (range (int) \"0\" \"1\"))) i.\n"
              "error\n/nta/declaration.\n1 1 1 2\n$syntax_error.\n");
}

} // namespace
