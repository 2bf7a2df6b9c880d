// Loading small models and reading back what the checker recorded, with
// each record's span given as the text it covers.
#ifndef VESKAR_TESTS_MODEL_TYPECHECKER_FIXTURE_H
#define VESKAR_TESTS_MODEL_TYPECHECKER_FIXTURE_H

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "model/typechecker/typechecker.h"

namespace tctest {

// A message and the text its span covers ("" for a span the checker made
// up).
struct Report {
    std::string message;
    std::string text;

    bool operator==(const Report& other) const { return message == other.message && text == other.text; }
};

inline std::ostream& operator<<(std::ostream& out, const Report& report)
{
    return out << "{" << report.message << " @ '" << report.text << "'}";
}

// The text of the fragment that a span covers, found through the marks the
// record carries.
inline std::string spanText(const NARV::error_t& error, const std::string& source)
{
    if (error.position.end < error.position.start) {
        return "";
    }
    int64_t from = int64_t(error.start.offset) + error.position.start - int64_t(error.start.position);
    int64_t to = int64_t(error.end.offset) + error.position.end - int64_t(error.end.position);
    if (from < 0 || to < from || to > int64_t(source.size())) {
        return "<outside>";
    }
    return source.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

inline std::vector<Report> reportsOf(const std::vector<NARV::error_t>& records, const std::string& source)
{
    std::vector<Report> reports;
    for (const NARV::error_t& record : records) {
        reports.push_back(Report{record.message, spanText(record, source)});
    }
    return reports;
}

// One model text loaded and checked.
struct Loaded {
    std::unique_ptr<NARV::TimedAutomataSystem> model{new NARV::TimedAutomataSystem()};
    std::string text;
    bool ok = false;

    std::vector<Report> errors() const { return reportsOf(model->getErrors(), text); }
    std::vector<Report> warnings() const { return reportsOf(model->getWarnings(), text); }

    NARV::symbol_t global(const std::string& name) const
    {
        NARV::symbol_t symbol;
        model->getGlobals().frame.resolve(name, symbol);
        return symbol;
    }

    NARV::template_t& firstTemplate() const { return model->getTemplates().front(); }
};

inline Loaded loadText(const std::string& text)
{
    Loaded loaded;
    loaded.text = text;
    loaded.ok = parseAndCheckXTABuffer(loaded.text.c_str(), loaded.model.get(), true);
    return loaded;
}

// Global declarations followed by a template and a system line that
// check cleanly.
inline Loaded loadDeclarations(const std::string& declarations)
{
    return loadText(declarations + "\nprocess Idle() { state A; init A; }\nsystem Idle;\n");
}

} // namespace tctest

#endif
