// The compiler: turns one checked model into a run-time System and one
// byte-code Program, and afterwards compiles query formulas, query
// declarations and constant expressions against that same System.
//
// The layout tree (Symbol) says where every name lives; the declaration
// pass creates the cells in declaration order (a declaration's cells are
// consecutive and follow everything declared before it); the range analysis
// (ExpressionAnalyser) gives intervals and read and write sets; expressions
// and statements become code in the one Program.
//
// Queries are compiled after the model: sealModel() marks where the
// model's code, cells and layout end, and dropQueries() cuts everything
// compiled since back off, so that a model checked against any number of
// queries keeps only its own.
//
// Preconditions: the model is type checked and outlives the Compiler;
// compile() is called once, before every other operation but the
// constructor; dropQueries() only after sealModel(), and nothing compiled
// between them is used afterwards.  Errors in the model found while
// compiling are thrown as CompileError with the source span of the
// offending part (no position: start 0, end -1); internal inconsistencies
// as Bug.
#ifndef VESKAR_COMPILER_COMPILER_H
#define VESKAR_COMPILER_COMPILER_H

#include <cstdint>
#include <iosfwd>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "compiler/expression_analyser.h"
#include "compiler/program.h"
#include "compiler/scalarset_info.h"
#include "compiler/symbol.h"
#include "model/statement.h"
#include "model/system.h"
#include "runtime/expression.h"
#include "runtime/variable.h"

class System;
class Location;
class Process;
class Edge;
class Variable;
class ClockSupExpr;

class Compiler : public base::Object, public NARV::StatementVisitor {
public:
    explicit Compiler(NARV::TimedAutomataSystem& model);
    ~Compiler() override;
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    // The whole model into a new System.
    base::Ref<System> compile();

    NARV::TimedAutomataSystem& getModel() { return model; }
    base::Ref<Program> getProgram();
    ScalarsetInfo& getScalarsetInfo() { return scalarsets; }
    bool hasScalarsets() const { return !scalarsets.isEmpty(); }
    // The System's cell; the index is below the number of variables.
    VariableCell getCell(uint32_t index);
    // Whether some edge may set a clock to a value above 0.
    bool hasNonZeroClockAssignment();
    // The node from which names are resolved, here and in the analyser.
    void setScope(Symbol* node);
    Symbol* getScope() const { return scope; }
    ExpressionAnalyser* getAnalyser() const { return analyser.get(); }
    // The initial value under the cursor; the cursor moves one on.
    int32_t nextInitialValue();
    // push value; halt at the end of the program, as an expression: the
    // Program's shared Constant.
    base::Ref<Expression> makeConstantExpression(int32_t value);
    // The values of the channel variables the cells name (channel numbers).
    void collectChannelNumbers(const PossibleCellSet& cells, std::set<int32_t>& numbers);
    // The simple clock bounds of a guard; empty when there are none.
    NARV::expression_t extractClockGuard(const NARV::expression_t& guard);

    // Declarations, initial values and the storage layout.
    void computeSizes(Symbol* node);
    NARV::expression_t defaultInitialiser(Symbol* node);
    // The words the default initialiser of the node leaves, appended.
    void appendDefaultWords(Symbol* node, std::vector<int32_t>& out);
    void prepareInitialValues(Symbol* node);
    void declare(const std::string& prefix, Symbol* node, bool staticMode);
    void allocateStatic(const std::string& prefix, Symbol* node);
    void compileFunction(Symbol* node);
    // Lays out and initialises a query block's declarations and compiles
    // its statements; the code address of those statements.
    int32_t addDeclarations(NARV::BlockStatement* block);
    // The end of the model (see the top of the file).
    void sealModel();
    void dropQueries();
    // The channel numbers of one element of a channel-priority declaration
    // (an empty expression is "default", number 0), appended to the list
    // and marked in the bits (number n is bit n % 32 of word n / 32).
    void collectPriorityChannels(const NARV::expression_t& channel, std::vector<int32_t>& list,
                                 std::vector<uint32_t>& bits);
    int32_t markChannels(int32_t first, const NARV::type_t& type, std::vector<int32_t>& list,
                         std::vector<uint32_t>& bits);

    // Expression code.  emitExpression leaves an address and answers its
    // node, or leaves a value and answers null.
    Symbol* emitExpression(const NARV::expression_t& expr);
    void emitValue(const NARV::expression_t& expr);
    Symbol* emitReference(const NARV::expression_t& expr);
    void emitClockTest(const NARV::expression_t& first, const NARV::expression_t& second, bool negate,
                       const NARV::expression_t& bound, bool strict);
    base::Ref<Expression> compileExpression(const NARV::expression_t& expr);
    base::Ref<Expression> compileUpdate(const NARV::expression_t& expr);
    base::Ref<ClockSupExpr> compileSup(const NARV::expression_t& expr);
    void compileProgressMeasures(const std::list<NARV::progress_t>& measures);
    // Compile-time evaluation: the code is run once and cut off again.
    int32_t evaluate(const NARV::expression_t& expr);
    void evaluateList(std::vector<int32_t>& out, const NARV::expression_t& expr);
    // Inserts the words the expression leaves at the front of out; with
    // keepAddress, an object is not loaded and true is the answer.
    bool evaluateWords(const NARV::expression_t& expr, std::vector<int32_t>& out, bool keepAddress);

    // Statement code.
    int32_t visitEmptyStatement(NARV::EmptyStatement* statement) override;
    int32_t visitExprStatement(NARV::ExprStatement* statement) override;
    int32_t visitAssertStatement(NARV::AssertStatement* statement) override;
    int32_t visitForStatement(NARV::ForStatement* statement) override;
    int32_t visitIterationStatement(NARV::IterationStatement* statement) override;
    int32_t visitWhileStatement(NARV::WhileStatement* statement) override;
    int32_t visitDoWhileStatement(NARV::DoWhileStatement* statement) override;
    int32_t visitBlockStatement(NARV::BlockStatement* statement) override;
    int32_t visitSwitchStatement(NARV::SwitchStatement* statement) override;
    int32_t visitCaseStatement(NARV::CaseStatement* statement) override;
    int32_t visitDefaultStatement(NARV::DefaultStatement* statement) override;
    int32_t visitIfStatement(NARV::IfStatement* statement) override;
    int32_t visitBreakStatement(NARV::BreakStatement* statement) override;
    int32_t visitContinueStatement(NARV::ContinueStatement* statement) override;
    int32_t visitReturnStatement(NARV::ReturnStatement* statement) override;
    void initialiseLocal(Symbol* node, const NARV::expression_t& initialiser);

    // Clock constraints.
    base::Ref<Expression> compileConstraint(const NARV::expression_t& formula,
                                            const base::Ref<Expression>& deadlock);
    base::Ref<Expression> compileConstraintNode(const NARV::expression_t& formula,
                                                const base::Ref<Expression>& deadlock);
    base::Ref<Expression> normaliseConstraint(const NARV::expression_t& comparison);
    void compileLocation(Symbol* node);

    // Processes and edges.
    void instantiateProcess(const std::string& name, Symbol* node, std::vector<int32_t>& values);
    base::Ref<Edge> compileEdge(Process* process, const NARV::edge_t& edge);

    // Process-wide switches, read from the environment at start-up, where
    // the presence of the variable counts, whatever its value.
    static bool debugVM;                 // "VESKAR_DEBUG_VM"
    static bool compileOnly;             // "VESKAR_COMPILE_ONLY"
    static bool forceFullPriorityOrder;  // "VESKAR_FORCE_FULL_PRIORITY_ORDER"
    // Whether the environment variable is present.
    static bool isSwitchedOn(const char* variable);

    // Process-wide sections of the compile-only dump, filled while
    // compileOnly is on and never emptied.
    static std::string expressionsDump;
    static std::string edgesDump;
    static std::string locationsDump;
    static std::vector<int32_t> initialLocationsDump;

private:
    // Expression code by form (the results as emitExpression answers).
    enum LeftUse { LEFT_NONE, LEFT_VALUE, LEFT_REFERENCE, LEFT_EXPRESSION };
    LeftUse leftUse(const NARV::expression_t& expr) const;
    Symbol* emitNode(const NARV::expression_t& expr);
    Symbol* emitAfterLeft(const NARV::expression_t& expr, Symbol* left);
    void emitLoad(const NARV::expression_t& expr, Symbol* node);
    static void requireReference(Symbol* node);
    Symbol* emitAssignment(const NARV::expression_t& expr, Symbol* node);
    Symbol* emitConditional(const NARV::expression_t& expr);
    Symbol* emitCall(const NARV::expression_t& expr);
    void emitQuantifier(const NARV::expression_t& expr);
    void emitClockComparison(const NARV::expression_t& expr);
    // Runs an argument that holds a call into cells of its own before the
    // callee's cells are written: the first cell, and whether that cell
    // holds the address of an object rather than its value.
    void evaluateArgument(const NARV::expression_t& argument, Symbol* parameter, int32_t& first, bool& address);
    // compileExpression (value) and compileUpdate (no final load).
    base::Ref<Expression> compileEntry(const NARV::expression_t& expr, bool value);
    // The expression of the code from entry to the end.  A shared Constant
    // or a variable stands for its code, which no run reaches then: the code
    // is cut off again unless a dump shows it.
    base::Ref<Expression> finishEntry(int32_t entry, const VariableSet& reads, const VariableSet& writes);
    // Code that a Constant or variable stands for is cut off again: no dump
    // shows it.
    static bool keepsNoCode();
    // compileExpression of a constant or a variable of one cell, made
    // without code; null for other expressions.
    base::Ref<Expression> compileSimpleValue(const NARV::expression_t& expr);

    // One process, once every free parameter has its value.
    void compileProcess(const std::string& name, Symbol* node, const std::vector<int32_t>& values);
    // The run-time edges of a template edge (one per combination of its
    // select values), appended with the template edge's number.
    void compileEdges(Process* process, const NARV::edge_t& edge, int32_t number,
                      std::vector<base::Ref<Edge>>& edges);
    void compileChannelPriorities();
    void writeDebugDump(std::ostream& out) const;
    void writeCompileOnlyDump(std::ostream& out) const;

    bool assignsNonZeroToClock(const NARV::expression_t& expr);
    // Bounds of an int or scalar type: its range, or the full 32-bit range
    // without one; CompileError when the range is inverted.
    std::pair<int32_t, int32_t> boundsOf(const NARV::type_t& type);
    void declareBoolArray(const std::string& name, Symbol* node);
    // Opens and closes the array's dimension in the scalarset records, and
    // enters its cells (from layout index first) where they are needed:
    // state and meta cells are, constants and static cells never.
    enum class CellKind { STATE, META, OTHER };
    void noteArrayCells(Symbol* node, uint32_t first, CellKind kind);
    void declareArray(const std::string& name, Symbol* node, bool staticMode);
    void declareInteger(const std::string& name, Symbol* node, bool staticMode);

    ScalarsetInfo scalarsets;
    NARV::TimedAutomataSystem& model;
    base::Ref<System> system;
    base::Ref<Program> program;
    base::Ref<ExpressionAnalyser> analyser;
    Symbol* scope;
    base::Ref<Symbol> root;  // the layout tree, kept while the Compiler lives
    std::vector<int32_t> initialValues;
    Location* currentLocation;
    size_t nextInitial;
    // Where sealModel() found the end of the model: the code, the cells,
    // the scope and that scope's last child (null: none).
    struct ModelEnd {
        bool sealed;
        Program::Mark code;
        uint32_t variables;
        Symbol* scope;
        Symbol* lastChild;
    } modelEnd;
};

// A copy of the expression with every identifier of the symbol replaced by
// the constant (at the identifier's span); the given tree is not changed.
NARV::expression_t substituteConstant(const NARV::expression_t& expr, const NARV::symbol_t& symbol,
                                      int32_t value);

// Splits a sum and difference over clocks and integers into the clock
// subtracted, the clock added and the integer part, with the sign given by
// negate.
void splitClockDifference(NARV::expression_t& subtracted, NARV::expression_t& added, NARV::expression_t& integer,
                          const NARV::expression_t& expr, bool negate);

// Inserts the pair's second member into the set.
template <class Set, class Pair>
void addMappedValue(Set& set, const Pair& pair)
{
    set.insert(pair.second);
}

#endif
