// A small model compiled as far as its global declarations, with look-ups
// of its layout nodes and variables and expressions parsed against it.
#ifndef VESKAR_TESTS_COMPILER_COMPILED_FIXTURE_H
#define VESKAR_TESTS_COMPILER_COMPILED_FIXTURE_H

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "model_fixture.h"
#include "runtime/channels.h"
#include "runtime/system.h"
#include "runtime/variable.h"

namespace ctest {

// A process with one location, for models that need nothing more.
const char* const PROCESS = "process P() { state A; init A; }\nsystem P;\n";

struct Compiled {
    std::unique_ptr<Model> model;
    base::Ref<Compiler> compiler;
    base::Ref<System> system;

    Symbol* root() const
    {
        Symbol* node = compiler->getScope();
        while (node->getParent() != nullptr) {
            node = node->getParent();
        }
        return node;
    }

    // The root's child of that name.
    Symbol* node(const std::string& name) const
    {
        for (Symbol* c = root()->getFirstChild(); c != nullptr; c = c->getNext()) {
            if (c->name == name) {
                return c;
            }
        }
        ADD_FAILURE() << "no node " << name;
        return nullptr;
    }

    Variable* variable(const std::string& name) const
    {
        Variable* v = system->findVariable(name);
        EXPECT_NE(nullptr, v) << name;
        return v;
    }

    Variable* at(uint32_t index) const { return system->getVariable(index); }

    // An expression over the global declarations, typed.
    NARV::expression_t expression(const std::string& text) const
    {
        NARV::expression_t e = parseExpression(text.c_str(), model->system.get(), true);
        EXPECT_FALSE(e.empty()) << text;
        EXPECT_FALSE(model->system->hasErrors()) << text << ": " << model->system->getErrors().front().message;
        model->system->clearErrors();
        return e;
    }

    ExpressionAnalyser& analyser() const { return *compiler->getAnalyser(); }
};

// Loads the text and compiles it; the channel table starts empty.
inline Compiled compile(const std::string& text)
{
    clearChannels();
    Compiled compiled;
    compiled.model = load(text);
    compiled.compiler.reset(new Compiler(*compiled.model->system));
    compiled.system = compiled.compiler->compile();
    return compiled;
}

// Global declarations, followed by the one-location process, that the
// compiler refuses with the message at the span given.
inline void expectRefused(const std::string& declarations, const char* message, const char* span)
{
    clearChannels();
    auto model = load(declarations + PROCESS);
    base::Ref<Compiler> compiler(new Compiler(*model->system));
    try {
        compiler->compile();
        ADD_FAILURE() << declarations;
    } catch (const CompileError& e) {
        EXPECT_STREQ(message, e.what()) << declarations;
        std::pair<int32_t, int32_t> at = e.getPosition();
        EXPECT_EQ(span, model->spanText(at.first, at.second)) << declarations;
    }
}

// Global declarations followed by the one-location process.
inline Compiled compileGlobals(const std::string& declarations)
{
    return compile(declarations + PROCESS);
}

} // namespace ctest

#endif
