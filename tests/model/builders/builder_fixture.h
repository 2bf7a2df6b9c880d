// A system builder whose stacks the tests can see, over a fresh model with
// one position mark so that reports can be recorded.
#ifndef VESKAR_TESTS_MODEL_BUILDERS_BUILDER_FIXTURE_H
#define VESKAR_TESTS_MODEL_BUILDERS_BUILDER_FIXTURE_H

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/builders/systembuilder.h"
#include "model/parser/parser.h"
#include "model/system.h"

namespace buildertest {

class OpenBuilder : public NARV::SystemBuilder {
public:
    // The model pointer goes straight to the base and nothing is overridden, so the stacks a test
    // reads here are the ones the real builder works with.
    explicit OpenBuilder(NARV::TimedAutomataSystem* model) : NARV::SystemBuilder(model) {}

    using NARV::SystemBuilder::blockStack;
    using NARV::SystemBuilder::currentEdge;
    using NARV::SystemBuilder::currentFunction;
    using NARV::SystemBuilder::currentTemplate;
    using NARV::SystemBuilder::exprStack;
    using NARV::SystemBuilder::params;
    using NARV::SystemBuilder::scopeStack;
    using NARV::SystemBuilder::typeStack;
};

// The error messages that a text leaves in a fresh model.
inline std::vector<std::string> errorsOfText(const char* text, ParsePart part = S_DECLARATION)
{
    // The model is declared before the builder that holds its address, so it is also destroyed
    // after it.
    NARV::TimedAutomataSystem model;
    NARV::SystemBuilder builder(&model);
    parseXTAPart(text, &builder, true, part, "");
    std::vector<std::string> messages;
    for (const NARV::error_t& e : model.getErrors()) {
        messages.push_back(e.message);
    }
    // The messages are copies, because the model and its error list end with this call.
    return messages;
}

class BuilderTest : public ::testing::Test {
protected:
    NARV::TimedAutomataSystem model;
    // Members are built in declaration order, so the model must stay above the builder that is
    // handed its address.
    OpenBuilder builder{&model};

    BuilderTest()
    {
        builder.addPosition(0, 0, 1, "");
        // Types and expressions made from here on carry the range 10 to 20, which the tests
        // compare with position_t(10, 20).
        builder.setPosition(10, 20);
    }

    std::vector<std::string> errors() const
    {
        std::vector<std::string> messages;
        for (const NARV::error_t& e : model.getErrors()) {
            messages.push_back(e.message);
        }
        return messages;
    }

    std::vector<std::string> warnings() const
    {
        std::vector<std::string> messages;
        for (const NARV::error_t& e : model.getWarnings()) {
            messages.push_back(e.message);
        }
        return messages;
    }

    // Searches from the scope that is open now. The result of resolve is ignored: an unknown name,
    // or one whose scope has closed, gives an empty symbol.
    NARV::symbol_t lookup(const std::string& name) const
    {
        NARV::symbol_t symbol;
        builder.resolve(name, symbol);
        return symbol;
    }

    // Declares `int name;` (or `const int name = value;`) in the current
    // declarations.
    void declareInt(const char* name)
    {
        // The type goes on the type stack first, and declVar takes it from there.
        builder.typeInt(NARV::PREFIX_NONE);
        builder.declVar(name, false);
    }
    void declareConstant(const char* name, int32_t value)
    {
        // declVar with true also takes an initialiser, so the value must be on the expression
        // stack before it.
        builder.typeInt(NARV::PREFIX_CONST);
        builder.exprNar(value);
        builder.declVar(name, true);
    }

    // The stack must not be empty, since back() has no check of its own.
    NARV::expression_t top() { return builder.exprStack.back(); }

    // Parses a text of the modelling language into the builder.
    int parse(const char* text, ParsePart part = S_DECLARATION)
    {
        return parseXTAPart(text, &builder, true, part, "");
    }

    // The cast is unchecked: the name must be visible in the current scope and belong to a
    // function.
    NARV::function_t& function(const std::string& name)
    {
        return *static_cast<NARV::function_t*>(lookup(name).getData());
    }

    // The reference points into the model. An unknown name throws, which ends the test instead of
    // handing back something unusable.
    NARV::template_t& templateNamed(const std::string& name)
    {
        for (NARV::template_t& t : model.getTemplates()) {
            if (t.symbol.getName() == name) {
                return t;
            }
        }
        throw std::logic_error("no template " + name);
    }
};

} // namespace buildertest

#endif
