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
    std::vector<NARV::error_t> records = {
        {mark, mark, NARV::position_t(12, 15), "$Unknown_identifier: a.b"},
        {first, mark, NARV::position_t(1, 11), "$syntax_error"},
    };
    EXPECT_EQ(written("error", records),
              "error\n/nta/template[1]..x.\n2 3 2 6\n$Unknown_identifier: a..b.\n"
              "error\n/nta/declaration.\n1 1 2 2\n$syntax_error.\n");
    EXPECT_EQ(written("warning", {}), "");
}

} // namespace
