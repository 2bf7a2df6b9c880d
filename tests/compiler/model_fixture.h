// Small models for the compiler's tests: a model text loaded and checked,
// and lookups of its symbols by name.
#ifndef VESKAR_TESTS_COMPILER_MODEL_FIXTURE_H
#define VESKAR_TESTS_COMPILER_MODEL_FIXTURE_H

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "model/system.h"
#include "model/typechecker/parseandcheck.h"

namespace ctest {

struct Model {
    std::unique_ptr<NARV::TimedAutomataSystem> system{new NARV::TimedAutomataSystem()};
    std::string text;

    NARV::symbol_t global(const std::string& name) const
    {
        NARV::symbol_t symbol;
        EXPECT_TRUE(system->getGlobals().frame.resolve(name, symbol)) << name;
        return symbol;
    }

    // The text a span of the model's running positions covers.
    std::string spanText(int32_t start, int32_t end) const
    {
        const NARV::Positions::line_t& mark = system->findPosition(static_cast<uint32_t>(start));
        int64_t from = int64_t(mark.offset) + start - int64_t(mark.position);
        if (from < 0 || end < start || from + (end - start) > int64_t(text.size())) {
            return "<outside>";
        }
        return text.substr(size_t(from), size_t(end - start));
    }

    NARV::template_t& firstTemplate() const { return system->getTemplates().front(); }

    NARV::symbol_t local(const std::string& name) const
    {
        NARV::symbol_t symbol;
        NARV::frame_t frame = firstTemplate().declarations.frame;
        int32_t index = frame.getIndexOf(name);
        EXPECT_NE(-1, index) << name;
        return index == -1 ? symbol : frame.getSymbol(static_cast<uint32_t>(index));
    }
};

// Fails the test when the text does not load without errors.
inline std::unique_ptr<Model> load(const std::string& text)
{
    std::unique_ptr<Model> model(new Model());
    model->text = text;
    bool ok = parseAndCheckXTABuffer(model->text.c_str(), model->system.get(), true);
    std::string errors;
    for (const NARV::error_t& error : model->system->getErrors()) {
        errors += error.message + " at " + std::to_string(error.position.start) + ".." +
                  std::to_string(error.position.end) + "\n";
    }
    EXPECT_TRUE(ok) << errors;
    return model;
}

} // namespace ctest

#endif
