// Random programs over bounded integers, booleans, arrays, constants and
// user functions, run by the engine (parse, type check, compile, optimise,
// run on the initial state) with the optimiser on and off, and by the
// tree interpreter of random_program.h.  After every top-level expression
// both must agree on its value or on its run-time error, and on every
// global cell.  The same expressions then run as the update of an edge,
// after its guard.
//
// EXPR_PROGRAMS=n checks n programs instead of the default number,
// EXPR_SEED=s starts at seed s, EXPR_FUNCTIONS, EXPR_DEPTH, EXPR_STATEMENTS
// and EXPR_STEPS bound the size of the programs, EXPR_PRINT=1 prints every
// program with the outcome of each expression.  A failure prints the
// seed, the model text, the expressions and the first difference.
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "random_program.h"
#include "runtime/channels.h"
#include "runtime/edge.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "runtime/variable.h"
#include "vm_fixture.h"

namespace {

int environment(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::atoi(value) : fallback;
}

// What the engine made of a program: an error that kept it from running,
// or the outcome of each expression run and the global cells after it.
struct EngineRun {
    std::string error;
    std::vector<rprog::Outcome> outcomes;
    std::vector<rprog::Cells> cells;
};

std::string modelErrors(NARV::TimedAutomataSystem& model)
{
    std::string out;
    for (const NARV::error_t& e : model.getErrors()) {
        out += e.message + " at " + std::to_string(e.position.start) + ".." + std::to_string(e.position.end) + "\n";
    }
    return out;
}

// Loads and compiles a model text and hands its initial state to `body`
// (model, compiler, system, state); the error that kept it from running,
// or "".
template <typename Body>
std::string onInitialState(const std::string& text, bool optimise, Body body)
{
    vmtest::OptimiserSetting setting(optimise);
    clearChannels();
    NARV::TimedAutomataSystem model;
    if (!parseAndCheckXTABuffer(text.c_str(), &model, true) || model.hasErrors()) {
        return "model rejected:\n" + modelErrors(model);
    }
    try {
        base::Ref<Compiler> compiler(new Compiler(model));
        base::Ref<System> system = compiler->compile();
        SymbolicState* state = system->initialState();
        std::string error = body(model, *compiler, *system, state);
        state->release();
        return error;
    } catch (const std::exception& e) {
        return std::string("exception: ") + e.what();
    }
}

// The named global cells in a state (0x5eed for a name the engine lacks).
rprog::Cells cellsOf(System& system, const rprog::Cells& names, SymbolicState* state)
{
    rprog::Cells cells;
    for (const auto& cell : names) {
        Variable* v = system.findVariable(cell.first);
        cells.emplace_back(cell.first, v != nullptr ? v->getValue(state) : 0x5eed);
    }
    return cells;
}

// Runs an expression; a run-time error is an outcome, not a failure.
template <typename Run>
rprog::Outcome outcomeOf(Run run)
{
    rprog::Outcome outcome;
    try {
        outcome.value = run();
    } catch (const CannotEvaluateExpression& failure) {
        outcome.failed = true;
        outcome.message = failure.what();
    }
    return outcome;
}

EngineRun runEngine(const rprog::Program& program, const std::string& text, const rprog::Cells& names,
                    bool optimise)
{
    EngineRun run;
    run.error = onInitialState(text, optimise, [&](NARV::TimedAutomataSystem& model, Compiler& compiler,
                                                   System& system, SymbolicState* state) -> std::string {
        for (size_t k = 0; k < program.steps.size(); ++k) {
            NARV::expression_t e = parseExpression(program.stepText(k).c_str(), &model, true);
            if (e.empty() || model.hasErrors()) {
                return "expression " + std::to_string(k) + " rejected:\n" + modelErrors(model);
            }
            run.outcomes.push_back(outcomeOf([&] { return compiler.compileExpression(e)->evaluate(state); }));
            if (run.outcomes.back().failed) {
                break;
            }
            run.cells.push_back(cellsOf(system, names, state));
        }
        return "";
    });
    return run;
}

// The same program in its edge form: the guard, then the update made of
// every expression in order, on the initial state.
struct EdgeRun {
    std::string error;
    rprog::Outcome guard;
    rprog::Outcome update;
    rprog::Cells cells;
};

EdgeRun runEdge(const std::string& text, const rprog::Cells& names, bool optimise)
{
    EdgeRun run;
    run.error = onInitialState(text, optimise, [&](NARV::TimedAutomataSystem&, Compiler&, System& system,
                                                   SymbolicState* state) -> std::string {
        Edge& edge = *system.getProcess(0)->getEdges().at(0);
        run.guard = outcomeOf([&] { return edge.guard->evaluate(state); });
        run.update = outcomeOf([&] { return edge.assignment->evaluate(state); });
        run.cells = cellsOf(system, names, state);
        return "";
    });
    return run;
}

std::string describe(const rprog::Outcome& o)
{
    return o.failed ? "error \"" + o.message + "\"" : "value " + std::to_string(o.value);
}

// The first difference between the engine and the interpreter, or "".
std::string compare(const rprog::Program& program, const EngineRun& engine, std::map<std::string, int>& failures)
{
    if (!engine.error.empty()) {
        return engine.error;
    }
    rprog::Reference reference(program);
    for (size_t k = 0; k < program.steps.size(); ++k) {
        rprog::Outcome expected = reference.run(k);
        if (k >= engine.outcomes.size()) {
            return "expression " + std::to_string(k) + " not run";
        }
        const rprog::Outcome& actual = engine.outcomes[k];
        if (expected.failed != actual.failed || expected.message != actual.message ||
            (!expected.failed && expected.value != actual.value)) {
            return "expression " + std::to_string(k) + ": engine " + describe(actual) + ", reference " +
                   describe(expected);
        }
        if (expected.failed) {
            ++failures[expected.message];
            return "";
        }
        rprog::Cells cells = reference.globals();
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i] != engine.cells[k][i]) {
                return "after expression " + std::to_string(k) + ": " + cells[i].first + " is " +
                       std::to_string(engine.cells[k][i].second) + " in the engine, " +
                       std::to_string(cells[i].second) + " in the reference";
            }
        }
    }
    return "";
}

std::string compareEdge(const rprog::Program& program, const EdgeRun& engine)
{
    if (!engine.error.empty()) {
        return "edge form: " + engine.error;
    }
    rprog::Reference reference(program);
    rprog::Outcome guard = reference.evaluate(*program.guard);
    if (guard.failed != engine.guard.failed || guard.message != engine.guard.message ||
        (!guard.failed && (guard.value != 0) != (engine.guard.value != 0))) {
        return "edge form, guard: engine " + describe(engine.guard) + ", reference " + describe(guard);
    }
    for (size_t k = 0; k < program.steps.size(); ++k) {
        rprog::Outcome expected = reference.run(k);
        if (expected.failed) {
            if (!engine.update.failed || engine.update.message != expected.message) {
                return "edge form, update: engine " + describe(engine.update) + ", reference error \"" +
                       expected.message + "\" in expression " + std::to_string(k);
            }
            return "";
        }
    }
    if (engine.update.failed) {
        return "edge form, update: engine " + describe(engine.update) + ", reference none";
    }
    rprog::Cells cells = reference.globals();
    for (size_t i = 0; i < cells.size(); ++i) {
        if (cells[i] != engine.cells[i]) {
            return "edge form, after the update: " + cells[i].first + " is " + std::to_string(engine.cells[i].second) +
                   " in the engine, " + std::to_string(cells[i].second) + " in the reference";
        }
    }
    return "";
}

// Few programs under the sanitizers, where every compilation costs much
// more; widen with EXPR_PROGRAMS.
#ifdef VESKAR_CHECKS
const int DEFAULT_PROGRAMS = 150;
#else
const int DEFAULT_PROGRAMS = 3000;
#endif

TEST(RandomPrograms, EngineAgreesWithTheReferenceInterpreter)
{
    const int programs = environment("EXPR_PROGRAMS", DEFAULT_PROGRAMS);
    const int firstSeed = environment("EXPR_SEED", 1);
    rprog::Limits limits;
    limits.functions = environment("EXPR_FUNCTIONS", limits.functions);
    limits.depth = environment("EXPR_DEPTH", limits.depth);
    limits.statements = environment("EXPR_STATEMENTS", limits.statements);
    limits.steps = environment("EXPR_STEPS", limits.steps);
    std::map<std::string, int> failures;
    size_t steps = 0;
    int cleanUpdates = 0;
    int mismatches = 0;
    const bool print = environment("EXPR_PRINT", 0) != 0;
    for (int seed = firstSeed; seed < firstSeed + programs && mismatches < 3; ++seed) {
        rprog::Program program = rprog::generate(static_cast<uint32_t>(seed), limits);
        const std::string text = program.text();
        rprog::Cells names = rprog::Reference(program).globals();
        for (bool optimise : {true, false}) {
            EngineRun engine = runEngine(program, text, names, optimise);
            std::map<std::string, int> failed;
            std::string difference = compare(program, engine, failed);
            std::string edgeText;
            if (difference.empty()) {
                edgeText = program.text(true);
                EdgeRun edge = runEdge(edgeText, names, optimise);
                difference = compareEdge(program, edge);
                cleanUpdates += optimise && edge.error.empty() && !edge.update.failed ? 1 : 0;
            }
            if (!difference.empty()) {
                std::ostringstream out;
                out << "seed " << seed << ", optimiser " << (optimise ? "on" : "off") << "\n"
                    << (edgeText.empty() ? text : edgeText) << "expressions:\n";
                for (size_t k = 0; k < program.steps.size(); ++k) {
                    out << "  " << program.stepText(k) << "\n";
                }
                ADD_FAILURE() << out.str() << difference;
                ++mismatches;
                break;
            }
            if (optimise && print) {
                std::cout << "seed " << seed << "\n" << text;
                for (size_t k = 0; k < engine.outcomes.size(); ++k) {
                    std::cout << "  " << program.stepText(k) << ": " << describe(engine.outcomes[k]) << "\n";
                }
            }
            if (optimise) {
                for (const auto& f : failed) {
                    failures[f.first] += f.second;
                }
                steps += engine.outcomes.size();
            }
        }
    }
    // Both a clean run and a run-time error must be common.
    int failed = 0;
    std::cout << programs << " programs, " << steps << " expressions run; ended in an error:";
    for (const auto& f : failures) {
        std::cout << " " << f.second << " \"" << f.first << "\"";
        failed += f.second;
    }
    std::cout << "; " << cleanUpdates << " edge updates ran without an error\n";
    // The mix is tuned for the default sizes; bigger programs fail more.
    const bool defaultSizes = std::getenv("EXPR_FUNCTIONS") == nullptr && std::getenv("EXPR_DEPTH") == nullptr &&
                              std::getenv("EXPR_STATEMENTS") == nullptr && std::getenv("EXPR_STEPS") == nullptr;
    if (programs >= 100 && mismatches == 0 && defaultSizes) {
        EXPECT_GT(failed, programs / 10);
        EXPECT_LT(failed, programs * 9 / 10);
    }
}

} // namespace
