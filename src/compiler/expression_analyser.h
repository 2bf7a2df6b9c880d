// Static analysis of model expressions against the compiler's layout tree:
// the interval of values an expression can take, the cells it may denote
// as an lvalue, the cells its evaluation may read and the cells it
// certainly writes.
//
// Intervals are closed ranges of 32-bit values that hold every value the
// machine computes.  They are computed in 64 bits; where the exact results
// leave the 32-bit range the machine wraps them round, so an interval that
// crosses a bound of the range becomes the whole range (never one that
// looks small, which a clock bound would pass for in range), and one wholly
// beyond a bound wraps as a whole.  Read sets are conservative, write sets
// hold only cells that are certainly written.
//
// Preconditions: the scope given with setSymbolTable is a node of the
// compiler's layout tree whose offsets, sizes and bounds have been filled
// in for every name the expressions use (the declaration pass has run), and
// the expressions are type checked.  Nothing here changes the model or the
// layout; a throw leaves the caller's sets with what was added before it.
#ifndef VESKAR_COMPILER_EXPRESSION_ANALYSER_H
#define VESKAR_COMPILER_EXPRESSION_ANALYSER_H

#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/object.h"
#include "model/expression.h"
#include "model/statement.h"
#include "model/symbols.h"
#include "model/type.h"
#include "runtime/expression.h"

class Compiler;
class Symbol;

// An interval the analysis cannot give (quantifiers, clocks, ...).
class UndefinedRangeException : public std::logic_error {
public:
    explicit UndefinedRangeException(const std::string& message) : std::logic_error(message) {}
};

// A run of cells that an lvalue may denote: a layout node and the layout
// index of the run's first cell; the run covers the node's size.
typedef std::pair<Symbol*, uint32_t> PossibleCell;

// Ordered by first cell, then by node, so that walking a set never depends
// on where the nodes happen to lie in memory.
struct PossibleCellOrder {
    bool operator()(const PossibleCell& a, const PossibleCell& b) const;
};
typedef std::set<PossibleCell, PossibleCellOrder> PossibleCellSet;

// The interval of l op r for the binary operators the analysis knows (the
// arithmetic, bit, shift, boolean, minimum/maximum and comparison
// operators); false for any other operator.
bool combineRanges(const NARV::range_t& left, int32_t op, const NARV::range_t& right, NARV::range_t& result);

class ExpressionAnalyser : public base::Object {
public:
    explicit ExpressionAnalyser(Compiler* compiler);

    // Later look-ups start at this node.
    void setSymbolTable(Symbol* scope);

    // The layout node the expression designates, or null.
    Symbol* getSymbol(const NARV::expression_t& expr);

    // Both throw UndefinedRangeException when there is no interval.
    NARV::range_t getRange(const NARV::expression_t& expr);
    NARV::range_t getRange(const NARV::type_t& type);
    NARV::range_t rangeOfBinary(const NARV::expression_t& left, int32_t op, const NARV::expression_t& right);
    // The same with the range of left given.
    NARV::range_t rangeOfBinary(const NARV::expression_t& left, const NARV::range_t& l, int32_t op,
                                const NARV::expression_t& right);
    // The interval the declaration of an lvalue allows.
    NARV::range_t getDeclaredRange(const NARV::expression_t& expr);

    void collectPossibleIndex(const NARV::expression_t& expr, PossibleCellSet& cells);
    // The one run the lvalue denotes, or {null, 0} when it may denote
    // several or none.
    PossibleCell getUniqueIndex(const NARV::expression_t& expr);

    void collectReads(const NARV::expression_t& expr, VariableSet& reads);
    void collectWrites(const NARV::expression_t& expr, VariableSet& writes);

    // While on, what a called function may read is found once per function
    // and kept: the bodies of functions called on many edges are walked
    // once.  Only for a stretch in which no layout node changes (the edges
    // of one process); turning it on or off forgets what was kept.
    void keepFunctionReads(bool on);

private:
    NARV::range_t getNodeRange(const NARV::expression_t& expr);
    NARV::range_t assignedRange(const NARV::expression_t& target, const NARV::range_t& value);
    NARV::range_t quantifierRange(const NARV::expression_t& expr);
    NARV::range_t rangeAfterLeft(const NARV::expression_t& expr, const NARV::range_t& left);
    static bool walksLeftFirst(const NARV::expression_t& expr);
    void collectNodeReads(const NARV::expression_t& expr, VariableSet& reads);
    void collectReadsAfterLeft(const NARV::expression_t& expr, VariableSet& reads);
    void collectNodeWrites(const NARV::expression_t& expr, VariableSet& writes);
    void collectWritesAfterLeft(const NARV::expression_t& expr, VariableSet& writes);

    friend void collectFunctionReads(Compiler* compiler, Symbol* function, VariableSet& reads);
    friend class FunctionAnalyserRead;

    // Every cell of every run the lvalue may denote.
    void collectCells(const NARV::expression_t& expr, VariableSet& cells);
    void collectOwnCells(const NARV::expression_t& expr, VariableSet& cells);
    // The node, past any reference nodes, of an array or record operand.
    Symbol* getObject(const NARV::expression_t& expr);
    void collectFunctionReads(Symbol* function, VariableSet& reads);
    // The walk of collectFunctionReads through the bodies.
    void walkFunctionReads(Symbol* function, VariableSet& reads);

    Symbol* scope;
    Compiler* compiler;
    // The functions whose bodies the current read collection has reached,
    // so that calls that lead back into a function end there, and those of
    // them still to walk.
    std::set<const Symbol*>* visited;
    std::vector<Symbol*>* pending;
    bool keepingFunctionReads;
    std::map<const Symbol*, VariableSet> functionReads;
};

// Adds to the set what the body of the function (given by its layout node)
// may read, through the functions it calls.
void collectFunctionReads(Compiler* compiler, Symbol* function, VariableSet& reads);

// Hands every expression of a function body to the analyser's read
// collection.  The value of a condition, an initialiser or a returned
// expression is read as a whole (if (g) reads g); an expression statement
// and the first and last parts of a for run only for their effect.
class FunctionAnalyserRead : public NARV::ExpressionVisitor {
public:
    FunctionAnalyserRead(ExpressionAnalyser* analyser, VariableSet* reads) : analyser(analyser), reads(reads) {}
    void visitExpression(NARV::expression_t expr) override;
    int32_t visitExprStatement(NARV::ExprStatement* stat) override;
    int32_t visitForStatement(NARV::ForStatement* stat) override;

private:
    void visitEffect(const NARV::expression_t& expr);

    ExpressionAnalyser* analyser;
    VariableSet* reads;
};

#endif
