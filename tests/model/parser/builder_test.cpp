/*
 * Checks what AbstractBuilder gives a subclass that overrides only the reporting hooks: the
 * initial span, the answers of its few working defaults, and the exception text of operations it
 * does not implement. The tests go through ReportingBuilder, which stores the last reported texts
 * and exposes the span. The remaining tests cover the message helpers, whose printf-style results
 * are cut to 255 characters.
 */
#include <gtest/gtest.h>

#include <string>

#include <boost/format.hpp>

#include "model/parser/builder.h"

namespace {

// The reporting hooks are all a subclass must supply.
class ReportingBuilder : public NARV::AbstractBuilder {
public:
    // Only the latest message is kept; a second report overwrites the first.
    std::string lastError;
    std::string lastWarning;
    void addPosition(uint32_t, uint32_t, uint32_t, const std::string&) override {}
    // Overriding this name hides the printf-style overload of the base class, which the
    // using-declaration below makes visible again. That overload formats and cuts its text, then
    // hands it to this function.
    void handleError(const std::string& message) override { lastError = message; }
    void handleWarning(const std::string& message) override { lastWarning = message; }
    using NARV::AbstractBuilder::handleError;
    using NARV::AbstractBuilder::handleWarning;
    uint32_t spanStart() const { return position.start; }
    uint32_t spanEnd() const { return position.end; }
};

// Runs one operation on a new builder and returns the text of the exception. If nothing is thrown,
// the placeholder makes the comparison in the caller fail with a readable text. The parameter is a
// plain function pointer, so the lambdas passed in cannot capture anything.
std::string notSupportedText(void (*call)(NARV::ParserBuilder&))
{
    ReportingBuilder builder;
    try {
        call(builder);
    } catch (const NARV::NotSupportedException& e) {
        return e.what();
    }
    return "<no exception>";
}

TEST(AbstractBuilder, StartsWithTheNullSpanAndKeepsTheLastOneSet)
{
    ReportingBuilder builder;
    EXPECT_EQ(0u, builder.spanStart());
    // The null span runs from 0 to the largest 32-bit value.
    EXPECT_EQ(0xFFFFFFFFu, builder.spanEnd());
    builder.setPosition(12, 17);
    EXPECT_EQ(12u, builder.spanStart());
    EXPECT_EQ(17u, builder.spanEnd());
}

TEST(AbstractBuilder, KnowsNoTypeNamesAndAcceptsDone)
{
    ReportingBuilder builder;
    EXPECT_FALSE(builder.isType("T"));
    // Even a built-in type name is unknown to the default, which answers false without looking at
    // the name.
    EXPECT_FALSE(builder.isType("int"));
    EXPECT_NO_THROW(builder.done());
}

TEST(AbstractBuilder, UnimplementedOperationsNameThemselves)
{
    // The texts are compared whole, and they are not uniform: blockBegin and blockEnd answer as
    // procBegin and procEnd, and the entries from property onwards give the bare name without the
    // rest of the sentence.
    struct Case {
        void (*call)(NARV::ParserBuilder&);
        const char* text;
    };
    const Case cases[] = {
        {[](NARV::ParserBuilder& b) { b.procBranchpoint("b"); }, "procBranchpoint is not supported"},
        {[](NARV::ParserBuilder& b) { b.blockBegin(); }, "procBegin is not supported"},
        {[](NARV::ParserBuilder& b) { b.blockEnd(); }, "procEnd is not supported"},
        {[](NARV::ParserBuilder& b) { b.declInitialieserList(2); },
         "declInitialieserList is not supported"},
        {[](NARV::ParserBuilder& b) { b.exprId("x"); }, "exprId is not supported"},
        {[](NARV::ParserBuilder& b) { b.typeDuplicate(); }, "typeDuplicate is not supported"},
        {[](NARV::ParserBuilder& b) { b.defaultEnd(); }, "defaultEnd is not supported"},
        {[](NARV::ParserBuilder& b) { b.exprTernary(NARV::INLINE_IF, true); },
         "exprTernary is not supported"},
        {[](NARV::ParserBuilder& b) { b.process("P"); }, "process is not supported"},
        {[](NARV::ParserBuilder& b) { b.property(); }, "property"},
        {[](NARV::ParserBuilder& b) { b.beforeUpdate(); }, "beforeUpdate"},
        {[](NARV::ParserBuilder& b) { b.afterUpdate(); }, "afterUpdate"},
        {[](NARV::ParserBuilder& b) { b.beginChanPriority(); }, "beginChanPriority"},
        {[](NARV::ParserBuilder& b) { b.addChanPriority(','); }, "addChanPriority"},
        {[](NARV::ParserBuilder& b) { b.defaultChanPriority(); }, "defaultChanPriority"},
        {[](NARV::ParserBuilder& b) { b.incProcPriority(); }, "incProcPriority"},
        {[](NARV::ParserBuilder& b) { b.procPriority("P"); }, "procPriority"},
        {[](NARV::ParserBuilder& b) { b.ssQueryBegin(); }, "ssQueryBegin"},
        {[](NARV::ParserBuilder& b) { b.ssQueryEnd(); }, "ssQueryEnd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, notSupportedText(c.call));
    }
}

TEST(AbstractBuilder, PrintfReportsAreCutTo255Characters)
{
    ReportingBuilder builder;
    // 300 characters go in and the first 255 arrive; the rest is dropped without a mark or an
    // error.
    std::string longText(300, 'x');
    builder.handleError("%s", longText.c_str());
    EXPECT_EQ(std::string(255, 'x'), builder.lastError);
    builder.handleWarning("%s $shadows_a_variable", "i");
    EXPECT_EQ("i $shadows_a_variable", builder.lastWarning);
    // A message passed as data is never interpreted.
    builder.handleError("%s", "i % 2 %s %n");
    EXPECT_EQ("i % 2 %s %n", builder.lastError);
}

TEST(AbstractBuilder, FormatMessageCutsLikeTheReports)
{
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // stays valid during the call.
    EXPECT_EQ(std::string(255, 'y'), NARV::formatMessage("%s", std::string(4000, 'y').c_str()));
    EXPECT_EQ("a 7", NARV::formatMessage("%s %d", "a", 7));
}

TEST(TypeException, TakesAFilledInFormat)
{
    // The % operator fills %1% before the exception is built, so what() returns the finished text.
    NARV::TypeException e(boost::format("$Unknown_identifier: %1%") % "x");
    EXPECT_STREQ("$Unknown_identifier: x", e.what());
}

} // namespace
