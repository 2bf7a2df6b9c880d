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

} // namespace

int parseAndCheckXMLBuffer(const char* buffer, NARV::TimedAutomataSystem* system, bool newSyntax)
{
    NARV::SystemBuilder builder(system);
    int status = NARV::parseXMLBuffer(buffer, &builder, newSyntax);
    if (status == 0) {
        checkWholeModel(system);
    }
    return status;
}

int parseAndCheckXMLFile(const char* fileName, NARV::TimedAutomataSystem* system, bool newSyntax)
{
    NARV::SystemBuilder builder(system);
    int status = NARV::parseXMLFile(fileName, &builder, newSyntax);
    if (status == 0) {
        checkWholeModel(system);
    }
    return status;
}

bool parseAndCheckXTABuffer(const char* buffer, NARV::TimedAutomataSystem* system, bool newSyntax)
{
    NARV::SystemBuilder builder(system);
    parseXTABuffer(buffer, &builder, newSyntax);
    checkWholeModel(system);
    return !system->hasErrors();
}

bool parseAndCheckXTAFile(FILE* file, NARV::TimedAutomataSystem* system, bool newSyntax)
{
    NARV::SystemBuilder builder(system);
    parseXTAFile(file, &builder, newSyntax);
    checkWholeModel(system);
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
