#include "model/typechecker/parseandcheck.h"

#include "model/builders/expressionbuilder.h"
#include "model/builders/systembuilder.h"
#include "model/builders/xmlreader.h"
#include "model/parser/parser.h"
#include "model/typechecker/typechecker.h"

namespace {

// The check runs only over a model that building left without errors.
void checkWholeModel(NARV::TimedAutomataSystem* system)
{
    if (system->hasErrors()) {
        return;
    }
    NARV::TypeChecker checker(system);
    system->accept(checker);
}

// Builds a whole model with `read` and checks it when the reading
// completed.
template <class Read>
int buildAndCheck(NARV::TimedAutomataSystem* system, Read read)
{
    NARV::SystemBuilder builder(system);
    int status = read(&builder);
    if (status == 0) {
        checkWholeModel(system);
    }
    return status;
}

} // namespace

int parseAndCheckXMLBuffer(const char* buffer, NARV::TimedAutomataSystem* system, bool newSyntax)
{
    return buildAndCheck(system, [&](NARV::ParserBuilder* b) { return NARV::parseXMLBuffer(buffer, b, newSyntax); });
}

int parseAndCheckXMLFile(const char* fileName, NARV::TimedAutomataSystem* system, bool newSyntax)
{
    return buildAndCheck(system, [&](NARV::ParserBuilder* b) { return NARV::parseXMLFile(fileName, b, newSyntax); });
}

// The parser's answer does not count for a model text: a recovered
// syntax error is in the model's list, and so the check is skipped.
bool parseAndCheckXTABuffer(const char* buffer, NARV::TimedAutomataSystem* system, bool newSyntax)
{
    buildAndCheck(system, [&](NARV::ParserBuilder* b) {
        parseXTABuffer(buffer, b, newSyntax);
        return 0;
    });
    return !system->hasErrors();
}

bool parseAndCheckXTAFile(FILE* file, NARV::TimedAutomataSystem* system, bool newSyntax)
{
    buildAndCheck(system, [&](NARV::ParserBuilder* b) {
        parseXTAFile(file, b, newSyntax);
        return 0;
    });
    return !system->hasErrors();
}

NARV::expression_t parseExpression(const char* text, NARV::TimedAutomataSystem* system, bool newSyntax)
{
    NARV::ExpressionBuilder builder(system);
    parseXTAPart(text, &builder, newSyntax, S_EXPRESSION, "");
    // A syntax error before any expression was complete leaves nothing.
    if (builder.getExpressions().empty()) {
        return NARV::expression_t();
    }
    NARV::expression_t result = builder.getExpressions().back();
    if (!system->hasErrors()) {
        NARV::TypeChecker checker(system);
        checker.checkExpression(result);
    }
    return result;
}
