// Random programs over bounded integers, booleans, arrays, constants and
// user functions, run by the engine (parse, type check, compile, optimise,
// run on the initial state) with the optimiser on and off, and by the
// tree interpreter of random_program.h.  After every top-level expression
// both must agree on its value or on its run-time error, and on every
// global cell.  The same expressions then run as the update of an edge,
// after its guard.
//
// The static analysis is held to what the interpreter sees on the same
// runs (with the optimiser on; the analysis does not depend on it): each
// value a node of an expression or of a function body takes lies in its
// interval, each cell an lvalue node denotes is among its possible cells
// (in a body, but for those reached through a reference parameter, whose
// referent a body does not know), each cell read is in the read set of the
// compiled expression (guard and update of the edge form too), and each
// cell of a write set is written by a run that does not fail.  A second
// test draws its constants and ranges near the ends of the 32-bit range,
// where values wrap round.
//
// EXPR_PROGRAMS=n checks n programs instead of the default number,
// EXPR_SEED=s starts at seed s, EXPR_FUNCTIONS, EXPR_DEPTH, EXPR_STATEMENTS
// and EXPR_STEPS bound the size of the programs, EXPR_EXTREMES=1 draws the
// first test's programs near the ends of the range too, and
// EXPR_EXTREME_PROGRAMS=n sets the number of the second test's programs;
// EXPR_GUARDED=p draws p percent of the programs with their risky
// operations guarded, and EXPR_LEAK=m leaves m per mille of those as drawn
// (random_program.h, Limits); EXPR_PRINT=1 prints every program with the
// outcome of each expression.
// A failure prints the seed, the model text, the expressions and the first
// difference.
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/expression_analyser.h"
#include "compiler/program.h"
#include "compiler/symbol.h"
#include "model/declarations.h"
#include "model/kind.h"
#include "model/statement.h"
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

// What the static analysis says of one expression, with cells by their
// names in the layout: the read and write sets of its compiled form, the
// interval of each node of the generated tree that has one, and the first
// cells of the runs each lvalue node may denote.
struct Analysis {
    std::set<std::string> reads;
    std::set<std::string> writes;
    std::map<const rprog::Expr*, NARV::range_t> ranges;
    std::map<const rprog::Expr*, std::set<std::string>> cells;
    bool paired = true;   // the parsed nodes paired with the generated ones
    bool sets = true;     // reads and writes are given
};

// What the engine made of a program: an error that kept it from running,
// or the outcome of each expression run and the global cells after it,
// and what the analysis says of each expression.
struct EngineRun {
    std::string error;
    std::vector<rprog::Outcome> outcomes;
    std::vector<rprog::Cells> cells;
    std::vector<Analysis> analyses;
    Analysis bodies;   // intervals and possible cells in function bodies
};

std::set<std::string> namesOf(System& system, const VariableSet& cells)
{
    std::set<std::string> names;
    for (uint32_t cell : cells) {
        names.insert(system.getCell(cell).getName());
    }
    return names;
}

// The operator kind the printed node parses to.
int32_t kindOf(const rprog::Expr& e)
{
    static const int32_t binary[rprog::BINARY_COUNT] = {
        NARV::ADD, NARV::SUB, NARV::MUL, NARV::DIV, NARV::MOD, NARV::BIT_AND, NARV::BIT_OR,
        NARV::BIT_XOR, NARV::SHIFT_LEFT, NARV::SHIFT_RIGHT, NARV::MINIMUM, NARV::MAXIMUM, NARV::LESS,
        NARV::LESS_EQUAL, NARV::EQUAL, NARV::NOT_EQUAL, NARV::GREATER_EQUAL, NARV::GREATER};
    static const int32_t assign[rprog::ASSIGN_COUNT] = {
        NARV::ASSIGN, NARV::ADD_ASSIGN, NARV::SUB_ASSIGN, NARV::MUL_ASSIGN, NARV::DIV_ASSIGN,
        NARV::MOD_ASSIGN, NARV::BIT_AND_ASSIGN, NARV::BIT_OR_ASSIGN, NARV::BIT_XOR_ASSIGN,
        NARV::SHIFT_LEFT_ASSIGN, NARV::SHIFT_RIGHT_ASSIGN};
    switch (e.op) {
    case rprog::Expr::VAR: return NARV::IDENTIFIER;
    case rprog::Expr::INDEX: return NARV::ARRAY;
    case rprog::Expr::DOT: return NARV::DOT;
    case rprog::Expr::NEG: return NARV::NEGATE;
    case rprog::Expr::NOT: return NARV::LOGICAL_NOT;
    case rprog::Expr::BINARY: return binary[e.sub];
    case rprog::Expr::AND: return NARV::LOGICAL_AND;
    case rprog::Expr::OR: return NARV::LOGICAL_OR;
    case rprog::Expr::COND: return NARV::INLINE_IF;
    case rprog::Expr::ASSIGN: return assign[e.sub];
    case rprog::Expr::PRE_INC: return NARV::PRE_INCREMENT;
    case rprog::Expr::PRE_DEC: return NARV::PRE_DECREMENT;
    case rprog::Expr::POST_INC: return NARV::POST_INCREMENT;
    case rprog::Expr::POST_DEC: return NARV::POST_DECREMENT;
    case rprog::Expr::CALL: return NARV::CALL;
    case rprog::Expr::FORALL: return NARV::FORALL;
    case rprog::Expr::EXISTS: return NARV::EXISTS;
    case rprog::Expr::SUM: return NARV::SUM;
    case rprog::Expr::ARRAY_EQ: return e.sub == 0 ? NARV::EQUAL : NARV::NOT_EQUAL;
    default: return -1;  // numbers and truth values: a constant or its negation
    }
}

// Hands each node of the generated tree with the node the engine parsed
// from its text to visit; false when the two shapes part.
template <typename Visit>
bool pairNodes(const NARV::expression_t& node, const rprog::Expr& e, Visit visit)
{
    const int32_t kind = kindOf(e);
    if (kind >= 0 && node.getKind() != kind) {
        return false;
    }
    visit(node, e);
    switch (e.op) {
    case rprog::Expr::NUM:
    case rprog::Expr::BOOLEAN:
    case rprog::Expr::VAR:
        return true;
    case rprog::Expr::INDEX: {
        // a[i][j] is ((a[i])[j])
        const NARV::expression_t* at = &node;
        for (size_t d = e.args.size(); d-- > 0;) {
            if (at->getKind() != NARV::ARRAY || !pairNodes((*at)[1], *e.args[d], visit)) {
                return false;
            }
            at = &(*at)[0];
        }
        return at->getKind() == NARV::IDENTIFIER;
    }
    case rprog::Expr::CALL:
        if (node.getSize() != e.args.size() + 1) {
            return false;
        }
        for (size_t k = 0; k < e.args.size(); ++k) {
            if (!pairNodes(node[uint32_t(k + 1)], *e.args[k], visit)) {
                return false;
            }
        }
        return true;
    case rprog::Expr::FORALL:
    case rprog::Expr::EXISTS:
    case rprog::Expr::SUM:
        return node.getSize() == 2 && pairNodes(node[1], *e.args[0], visit);
    default:
        if (node.getSize() != e.args.size()) {
            return false;
        }
        for (size_t k = 0; k < e.args.size(); ++k) {
            if (!pairNodes(node[uint32_t(k)], *e.args[k], visit)) {
                return false;
            }
        }
        return true;
    }
}

// Whether the node denotes cells that the analysis can name: a whole
// quantified name or the result of a call does not.
bool denotesCells(const rprog::Program& program, const rprog::Expr& e)
{
    switch (e.op) {
    case rprog::Expr::VAR: return program.vars[size_t(e.var)].scope != rprog::Var::QUANTIFIED;
    case rprog::Expr::INDEX: case rprog::Expr::ASSIGN: case rprog::Expr::PRE_INC: case rprog::Expr::PRE_DEC:
        return true;
    case rprog::Expr::DOT: return e.args[0]->op == rprog::Expr::VAR;
    case rprog::Expr::COND: return denotesCells(program, *e.args[1]) && denotesCells(program, *e.args[2]);
    default: return false;
    }
}

// Whether the lvalue reaches its cells through a reference parameter,
// whose referent a function body does not know.
bool throughReference(const rprog::Program& program, const rprog::Expr& e)
{
    switch (e.op) {
    case rprog::Expr::VAR: case rprog::Expr::INDEX: return program.vars[size_t(e.var)].isRef;
    case rprog::Expr::DOT: case rprog::Expr::ASSIGN: case rprog::Expr::PRE_INC: case rprog::Expr::PRE_DEC:
        return throughReference(program, *e.args[0]);
    case rprog::Expr::COND: return throughReference(program, *e.args[1]) || throughReference(program, *e.args[2]);
    default: return false;
    }
}

// Adds the intervals and possible cells of the nodes of an expression (the
// analyser's scope set) to a; false when the nodes do not pair.
bool analyseNodes(const rprog::Program& program, const rprog::Expr& e, const NARV::expression_t& parsed,
                  ExpressionAnalyser& analyser, System& system, Analysis& a)
{
    return pairNodes(parsed, e, [&](const NARV::expression_t& node, const rprog::Expr& x) {
        try {
            a.ranges[&x] = analyser.getRange(node);
        } catch (const UndefinedRangeException&) {
        }
        if (denotesCells(program, x) && !throughReference(program, x)) {
            PossibleCellSet cells;
            analyser.collectPossibleIndex(node, cells);
            std::set<std::string>& names = a.cells[&x];
            for (const PossibleCell& cell : cells) {
                names.insert(system.getCell(cell.second).getName());
            }
        }
    });
}

// What the analysis says of the expression parsed from the step's text.
Analysis analyse(const rprog::Program& program, const rprog::Expr& step, const NARV::expression_t& parsed,
                 Compiler& compiler, System& system, const Expression& compiled)
{
    Analysis a;
    a.reads = namesOf(system, compiled.getReads());
    a.writes = namesOf(system, compiled.getWrites());
    a.paired = analyseNodes(program, step, parsed, *compiler.getAnalyser(), system, a);
    return a;
}

// The statements of a function body paired with the generated ones: the
// intervals and possible cells of the nodes of every expression in them.
bool analyseStatements(const rprog::Program& program, const std::vector<rprog::Stmt>& stmts,
                       NARV::Statement* parsed, ExpressionAnalyser& analyser, System& system, Analysis& a)
{
    auto* block = dynamic_cast<NARV::BlockStatement*>(parsed);
    if (block == nullptr || size_t(block->end() - block->begin()) != stmts.size()) {
        return false;
    }
    auto expression = [&](const rprog::ExprPtr& e, const NARV::expression_t& node) {
        return !e || analyseNodes(program, *e, node, analyser, system, a);
    };
    auto statement = [&](const rprog::Stmt& s, NARV::Statement* n) -> bool {
        switch (s.op) {
        case rprog::Stmt::EXPRESSION: {
            auto* x = dynamic_cast<NARV::ExprStatement*>(n);
            return x != nullptr && expression(s.e, x->expr);
        }
        case rprog::Stmt::ASSERT: {
            auto* x = dynamic_cast<NARV::AssertStatement*>(n);
            return x != nullptr && expression(s.e, x->expr);
        }
        case rprog::Stmt::IF: {
            auto* x = dynamic_cast<NARV::IfStatement*>(n);
            return x != nullptr && expression(s.e, x->cond) &&
                   analyseStatements(program, s.body, x->trueCase, analyser, system, a) &&
                   (s.hasElse ? x->falseCase != nullptr &&
                                    analyseStatements(program, s.otherwise, x->falseCase, analyser, system, a)
                              : x->falseCase == nullptr);
        }
        case rprog::Stmt::ITERATE: {
            auto* x = dynamic_cast<NARV::IterationStatement*>(n);
            return x != nullptr && analyseStatements(program, s.body, x->stat, analyser, system, a);
        }
        case rprog::Stmt::WHILE: {
            auto* x = dynamic_cast<NARV::WhileStatement*>(n);
            return x != nullptr && expression(s.e, x->cond) &&
                   analyseStatements(program, s.body, x->stat, analyser, system, a);
        }
        case rprog::Stmt::DO: {
            auto* x = dynamic_cast<NARV::DoWhileStatement*>(n);
            return x != nullptr && expression(s.e, x->cond) &&
                   analyseStatements(program, s.body, x->stat, analyser, system, a);
        }
        case rprog::Stmt::FOR: {
            auto* x = dynamic_cast<NARV::ForStatement*>(n);
            return x != nullptr && expression(s.init, x->init) && expression(s.e, x->cond) &&
                   expression(s.step, x->step) && analyseStatements(program, s.body, x->stat, analyser, system, a);
        }
        case rprog::Stmt::RETURN: {
            auto* x = dynamic_cast<NARV::ReturnStatement*>(n);
            return x != nullptr && expression(s.e, x->value);
        }
        }
        return false;
    };
    for (size_t k = 0; k < stmts.size(); ++k) {
        if (!statement(stmts[k], block->begin()[std::ptrdiff_t(k)])) {
            return false;
        }
    }
    return true;
}

// What the analysis says of the nodes of every function body.
Analysis analyseBodies(const rprog::Program& program, Compiler& compiler, System& system)
{
    Analysis a;
    a.sets = false;
    Symbol* root = compiler.getScope();
    while (root->getParent() != nullptr) {
        root = root->getParent();
    }
    ExpressionAnalyser& analyser = *compiler.getAnalyser();
    for (const rprog::Function& f : program.functions) {
        Symbol* node = nullptr;
        for (Symbol* c = root->getFirstChild(); c != nullptr && node == nullptr; c = c->getNext()) {
            node = c->name == f.name ? c : nullptr;
        }
        auto* record = node != nullptr ? static_cast<NARV::function_t*>(node->data) : nullptr;
        analyser.setSymbolTable(node);
        a.paired = record != nullptr && analyseStatements(program, f.body, record->body, analyser, system, a);
        analyser.setSymbolTable(compiler.getScope());
        if (!a.paired) {
            break;
        }
    }
    return a;
}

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
        // The analysis is the same with the optimiser off: once is enough.
        if (optimise) {
            run.bodies = analyseBodies(program, compiler, system);
        }
        for (size_t k = 0; k < program.steps.size(); ++k) {
            NARV::expression_t e = parseExpression(program.stepText(k).c_str(), &model, true);
            if (e.empty() || model.hasErrors()) {
                return "expression " + std::to_string(k) + " rejected:\n" + modelErrors(model);
            }
            base::Ref<Expression> compiled = compiler.compileExpression(e);
            if (optimise) {
                run.analyses.push_back(analyse(program, *program.steps[k], e, compiler, system, *compiled));
            }
            run.outcomes.push_back(outcomeOf([&] { return compiled->evaluate(state); }));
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
    bool analysed = false;   // the sets below are checked (once, with the optimiser on)
    Analysis guardSets;
    Analysis updateSets;
};

EdgeRun runEdge(const std::string& text, const rprog::Cells& names, bool optimise)
{
    EdgeRun run;
    run.error = onInitialState(text, optimise, [&](NARV::TimedAutomataSystem&, Compiler&, System& system,
                                                   SymbolicState* state) -> std::string {
        Edge& edge = *system.getProcess(0)->getEdges().at(0);
        run.analysed = optimise;
        run.guardSets.reads = namesOf(system, edge.guard->getReads());
        run.updateSets.reads = namesOf(system, edge.assignment->getReads());
        run.updateSets.writes = namesOf(system, edge.assignment->getWrites());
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

// How much the analysis checks looked at, over one test.
struct AnalysisTally {
    size_t intervals = 0;
    size_t lvalues = 0;
    size_t reads = 0;
    size_t writes = 0;
} tally;

std::string listed(const std::set<std::string>& names)
{
    std::string out = "{";
    for (const std::string& n : names) {
        out += (out.size() > 1 ? ", " : "") + n;
    }
    return out + "}";
}

// Where the analysis of an expression and what the interpreter saw part
// (failed: the run ended in an error, which excuses the writes), or "".
std::string checkAnalysis(const rprog::Program& program, const rprog::Reference& reference, const Analysis& a,
                          const rprog::Trace& trace, bool failed)
{
    if (!a.paired) {
        return "the nodes parsed from the text do not pair with the generated ones";
    }
    for (int cell : a.sets ? trace.reads : std::set<int>()) {
        const std::string name = reference.cellName(cell);
        if (name.empty()) {
            continue;
        }
        if (a.reads.count(name) == 0) {
            return "reads " + name + ", which is not in the read set " + listed(a.reads);
        }
        ++tally.reads;
    }
    std::set<std::string> written;
    for (int cell : trace.writes) {
        written.insert(reference.cellName(cell));
    }
    for (const std::string& name : a.writes) {
        if (failed) {
            break;
        }
        if (written.count(name) == 0) {
            return "the write set " + listed(a.writes) + " holds " + name + ", which the run did not write";
        }
        ++tally.writes;
    }
    for (const auto& seen : trace.values) {
        auto range = a.ranges.find(seen.first);
        if (range == a.ranges.end()) {
            continue;
        }
        ++tally.intervals;
        if (seen.second.first < range->second.lower || seen.second.second > range->second.upper) {
            return program.print(*seen.first) + " takes " +
                   std::to_string(seen.second.first < range->second.lower ? seen.second.first : seen.second.second) +
                   ", outside its interval [" + std::to_string(range->second.lower) + ", " +
                   std::to_string(range->second.upper) + "]";
        }
    }
    for (const auto& seen : trace.cells) {
        auto possible = a.cells.find(seen.first);
        if (possible == a.cells.end()) {
            continue;
        }
        for (int cell : seen.second) {
            const std::string name = reference.cellName(cell);
            if (name.empty()) {
                continue;
            }
            if (possible->second.count(name) == 0) {
                return program.print(*seen.first) + " denotes " + name + ", not among its possible cells " +
                       listed(possible->second);
            }
            ++tally.lvalues;
        }
    }
    return "";
}

// How far the interpreter got in one program: whether it ended in a
// run-time error, the expressions run to their end before it, and the
// statements of function bodies run to their end.
struct Reach {
    bool failed = false;
    size_t steps = 0;
    size_t statements = 0;
};

// The first difference between the engine and the interpreter, or "".
std::string compare(const rprog::Program& program, const EngineRun& engine, std::map<std::string, int>& failures,
                    Reach& reach)
{
    if (!engine.error.empty()) {
        return engine.error;
    }
    rprog::Reference reference(program);
    for (size_t k = 0; k < program.steps.size(); ++k) {
        rprog::Trace trace;
        reference.setTrace(k < engine.analyses.size() ? &trace : nullptr);
        rprog::Outcome expected = reference.run(k);
        reference.setTrace(nullptr);
        if (k >= engine.outcomes.size()) {
            return "expression " + std::to_string(k) + " not run";
        }
        if (k < engine.analyses.size()) {
            std::string analysis = checkAnalysis(program, reference, engine.analyses[k], trace, expected.failed);
            if (!analysis.empty()) {
                return "expression " + std::to_string(k) + ", analysis: " + analysis;
            }
            analysis = checkAnalysis(program, reference, engine.bodies, trace, true);
            if (!analysis.empty()) {
                return "expression " + std::to_string(k) + ", analysis in a function body: " + analysis;
            }
        }
        const rprog::Outcome& actual = engine.outcomes[k];
        if (expected.failed != actual.failed || expected.message != actual.message ||
            (!expected.failed && expected.value != actual.value)) {
            return "expression " + std::to_string(k) + ": engine " + describe(actual) + ", reference " +
                   describe(expected);
        }
        reach.statements = reference.statementsRun();
        if (expected.failed) {
            ++failures[expected.message];
            reach.failed = true;
            return "";
        }
        ++reach.steps;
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
    rprog::Trace guardTrace;
    reference.setTrace(engine.analysed ? &guardTrace : nullptr);
    rprog::Outcome guard = reference.evaluate(*program.guard);
    reference.setTrace(nullptr);
    std::string analysis =
        engine.analysed ? checkAnalysis(program, reference, engine.guardSets, guardTrace, guard.failed) : "";
    if (!analysis.empty()) {
        return "edge form, guard: " + analysis;
    }
    if (guard.failed != engine.guard.failed || guard.message != engine.guard.message ||
        (!guard.failed && (guard.value != 0) != (engine.guard.value != 0))) {
        return "edge form, guard: engine " + describe(engine.guard) + ", reference " + describe(guard);
    }
    if (engine.analysed) {
        // The update once more, traced as a whole.
        rprog::Reference updater(program);
        rprog::Trace updateTrace;
        bool updateFailed = false;
        updater.setTrace(&updateTrace);
        for (size_t k = 0; k < program.steps.size() && !updateFailed; ++k) {
            updateFailed = updater.runEffect(k).failed;
        }
        updater.setTrace(nullptr);
        analysis = checkAnalysis(program, updater, engine.updateSets, updateTrace, updateFailed);
        if (!analysis.empty()) {
            return "edge form, update: " + analysis;
        }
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
// more; widen with EXPR_PROGRAMS (EXPR_EXTREME_PROGRAMS for the programs
// near the ends of the range).
#ifdef VESKAR_CHECKS
const int DEFAULT_PROGRAMS = 150;
const int DEFAULT_EXTREME_PROGRAMS = 10;
#else
const int DEFAULT_PROGRAMS = 3000;
const int DEFAULT_EXTREME_PROGRAMS = 200;
#endif

// Runs the programs of seeds EXPR_SEED on; extremes: the generator's
// constants and ranges near the ends of the 32-bit range.
void checkPrograms(int programs, bool extremes)
{
    const int firstSeed = environment("EXPR_SEED", 1);
    rprog::Limits limits;
    limits.functions = environment("EXPR_FUNCTIONS", limits.functions);
    limits.depth = environment("EXPR_DEPTH", limits.depth);
    limits.statements = environment("EXPR_STATEMENTS", limits.statements);
    limits.steps = environment("EXPR_STEPS", limits.steps);
    limits.extremes = extremes;
    limits.guarded = environment("EXPR_GUARDED", limits.guarded);
    limits.leak = environment("EXPR_LEAK", limits.leak);
    tally = AnalysisTally();
    std::map<std::string, int> failures;
    size_t steps = 0;
    int cleanUpdates = 0;
    int mismatches = 0;
    // How far the programs got, by [guarded][ended in an error]: programs,
    // body statements run to their end, expressions run before the error.
    struct Far {
        size_t programs = 0;
        size_t statements = 0;
        size_t steps = 0;
    } far[2][2];
    const bool print = environment("EXPR_PRINT", 0) != 0;
    for (int seed = firstSeed; seed < firstSeed + programs && mismatches < 3; ++seed) {
        rprog::Program program = rprog::generate(static_cast<uint32_t>(seed), limits);
        const std::string text = program.text();
        rprog::Cells names = rprog::Reference(program).globals();
        for (bool optimise : {true, false}) {
            EngineRun engine = runEngine(program, text, names, optimise);
            std::map<std::string, int> failed;
            Reach reach;
            std::string difference = compare(program, engine, failed, reach);
            std::string edgeText;
            if (difference.empty()) {
                edgeText = program.text(true);
                EdgeRun edge = runEdge(edgeText, names, optimise);
                difference = compareEdge(program, edge);
                cleanUpdates += optimise && edge.error.empty() && !edge.update.failed ? 1 : 0;
            }
            if (!difference.empty()) {
                std::ostringstream out;
                out << "seed " << seed << ", optimiser " << (optimise ? "on" : "off")
                    << (extremes ? ", extremes" : "") << (program.guarded ? ", guarded" : "") << "\n"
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
                Far& f = far[program.guarded][reach.failed];
                ++f.programs;
                f.statements += reach.statements;
                f.steps += reach.steps;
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
    std::cout << "; " << cleanUpdates << " edge updates ran without an error\n"
              << "analysis held: " << tally.intervals << " values in their intervals, " << tally.lvalues
              << " lvalue cells among the possible ones, " << tally.reads << " cells read in the read sets, "
              << tally.writes << " write-set cells written\n";
    auto mean = [](size_t total, size_t count) { return count == 0 ? 0.0 : double(total) / double(count); };
    for (int guarded : {0, 1}) {
        const Far& clean = far[guarded][0];
        const Far& failing = far[guarded][1];
        std::cout << (guarded ? "guarded" : "unguarded") << ": " << failing.programs << " of "
                  << clean.programs + failing.programs << " programs ended in an error, after "
                  << mean(failing.steps, failing.programs) << " of " << limits.steps << " expressions and "
                  << mean(failing.statements, failing.programs) << " body statements on average; the others ran "
                  << mean(clean.statements, clean.programs) << " body statements\n";
    }
    if (programs >= 10 && mismatches == 0) {
        EXPECT_GT(tally.intervals, 0u);
        EXPECT_GT(tally.lvalues, 0u);
        EXPECT_GT(tally.reads, 0u);
        EXPECT_GT(tally.writes, 0u);
    }
    // The mix is tuned for the default sizes and guards; bigger programs
    // fail more, and guarded ones less.
    const bool defaultSizes = std::getenv("EXPR_FUNCTIONS") == nullptr && std::getenv("EXPR_DEPTH") == nullptr &&
                              std::getenv("EXPR_STATEMENTS") == nullptr && std::getenv("EXPR_STEPS") == nullptr &&
                              std::getenv("EXPR_GUARDED") == nullptr && std::getenv("EXPR_LEAK") == nullptr;
    if (programs >= 100 && mismatches == 0 && defaultSizes && !extremes) {
        EXPECT_GT(failed, programs / 10);
        EXPECT_LT(failed, programs * 9 / 10);
    }
    // Every kind of run-time error, once there are enough programs.
    if (programs >= 1000 && mismatches == 0 && defaultSizes && !extremes) {
        for (const char* kind : {"Assertion failure", "Assignment is out of range", "Division by zero",
                                 "Index out of range", "Left shift count is negative",
                                 "Right shift count is negative"}) {
            EXPECT_GT(failures[kind], 0) << kind;
        }
    }
}

TEST(RandomPrograms, EngineAgreesWithTheReferenceInterpreter)
{
    checkPrograms(environment("EXPR_PROGRAMS", DEFAULT_PROGRAMS), environment("EXPR_EXTREMES", 0) != 0);
}

// Sums, products and shifts that wrap round, and indices beside arrays
// whose index range ends at an end of the 32-bit range.
TEST(RandomPrograms, EngineAgreesNearTheEndsOfTheRange)
{
    checkPrograms(environment("EXPR_EXTREME_PROGRAMS", DEFAULT_EXTREME_PROGRAMS), true);
}

} // namespace
