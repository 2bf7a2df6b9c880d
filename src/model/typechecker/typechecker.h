// The type checker of models and properties: gives every expression its
// final type, checks declarations, statements, locations, edges, instances,
// processes and channel priorities, and records every problem as an error
// or warning of the model.  It never throws on a model problem.
#ifndef VESKAR_MODEL_TYPECHECKER_TYPECHECKER_H
#define VESKAR_MODEL_TYPECHECKER_TYPECHECKER_H

#include <cstdint>
#include <set>
#include <string>

#include "model/expression.h"
#include "model/statement.h"
#include "model/system.h"

namespace NARV {

// Predicates on the type of an already checked expression.
bool hasClockType(const expression_t& expr);
bool hasIntType(const expression_t& expr);  // int only, bool does not count
bool hasCostType(const expression_t& expr);
bool hasVoidType(const expression_t& expr);
bool hasClockDifferenceType(const expression_t& expr);
// An invariant type, or an invariant with rates.
bool hasInvariantOrRateType(const expression_t& expr);
// Whether some part of the expression bounds a clock strictly from below
// (c < x or x > c).
bool containsStrictLowerClockBound(const expression_t& expr);

// Predicates on types.
bool isAssignableType(const type_t& type);
bool isAllowedReturnType(const type_t& type);
// Two scalar-set types match only when reached through the same chain of
// type names.
bool isSameScalarSetType(const type_t& a, const type_t& b);

// The symbols whose values are known when the model is compiled: constant
// variables and constant parameters passed by value.
class CompileTimeComputableValues : public SystemVisitor {
public:
    ~CompileTimeComputableValues() override;
    void visitVariable(variable_t& variable) override;
    void visitInstance(instance_t& instance) override;

    bool contains(const symbol_t& symbol) const { return values.count(symbol) != 0; }

private:
    std::set<symbol_t> values;
};

// What one location invariant comes apart into.  The caller starts it with
// an empty cost rate, the constant 1 as invariant, both flags clear and a
// count of 0.
struct InvariantDecomposition {
    expression_t costRate;   // the rate given to a cost variable
    expression_t invariant;  // the invariant rebuilt from its conjuncts
    bool strict;             // a conjunct is a strict upper bound
    bool stopWatch;          // a rate is given to a clock
    int32_t costRateCount;   // cost-rate equations seen

    // start: the constant 1 the rebuilt invariant begins with.
    explicit InvariantDecomposition(const expression_t& start);
};

class TypeChecker : public SystemVisitor, public AbstractStatementVisitor {
public:
    // Collects the values known at compile time and types the model's
    // before- and after-update expressions.  The model is not owned.
    explicit TypeChecker(TimedAutomataSystem* system);
    ~TypeChecker() override;

    TypeChecker(const TypeChecker&) = delete;
    TypeChecker& operator=(const TypeChecker&) = delete;

    // Reporting, with the span of the expression or type.
    void handleError(const expression_t& expr, const std::string& message);
    void handleError(const type_t& type, const std::string& message);
    void handleWarning(const expression_t& expr, const std::string& message);

    // Types the whole tree in place; false when the expression cannot be
    // typed.  Some errors are recorded while the answer is still true:
    // callers that need to know look at the model's error list.
    bool checkExpression(expression_t expr);
    // Checks a declared type; constOrMeta is set only on the way down.
    void checkType(const type_t& type, bool constOrMeta = false);
    // An expression in update position.
    bool checkAssignmentExpression(expression_t expr);
    // One property formula: its type, freedom from side effects and the
    // nesting of path quantifiers.
    virtual void checkProperty(expression_t expr);

    // Relations and predicates that read the compile-time values.
    bool isCompileTimeComputable(const expression_t& expr) const;
    bool denotesSingleLocation(const expression_t& expr) const;
    bool denotesModifiableLocation(const expression_t& expr) const;
    bool typesEquivalent(const type_t& a, const type_t& b) const;
    bool comparableForEquality(const type_t& a, const type_t& b) const;
    bool inlineIfBranchesMatch(const type_t& a, const type_t& b) const;
    bool acceptsAssignment(const type_t& target, const type_t& value) const;
    bool argumentFitsParameter(const type_t& parameter, const expression_t& argument) const;

    // Checks that record what they find.
    bool checkArgument(const type_t& parameter, const expression_t& argument);
    // The initialiser the declaration keeps: the given one, or a new list
    // with one slot per array element or record field.
    expression_t checkInitialiser(const type_t& type, const expression_t& initialiser);
    bool checkCondition(const expression_t& expr);
    void warnNoEffect(const expression_t& expr);
    // The same with the answers known: whether the expression changes a
    // variable, and whether its right operand does when it is a comma.
    void warnNoEffect(const expression_t& expr, bool changes, bool secondChanges);
    void checkClockConstraint(const expression_t& expr);
    void decomposeInvariant(InvariantDecomposition& d, const expression_t& expr, bool suppress);

    // The walk of the model.
    void visitSystemAfter(TimedAutomataSystem* system) override;
    void visitVariable(variable_t& variable) override;
    void visitLocation(location_t& location) override;
    void visitEdge(edge_t& edge) override;
    void visitInstance(instance_t& instance) override;
    void visitProcess(instance_t& process) override;
    // Checks the return type and the body, then records in the function
    // what it changes and reads outside itself.
    void visitFunction(function_t& function) override;
    // Not reached by the model's walk; checks a measure presented to it.
    void visitProgressMeasure(progress_t& progress) override;

    // The statements of function bodies; every visit answers 0.
    int32_t visitEmptyStatement(EmptyStatement* stat) override;
    int32_t visitExprStatement(ExprStatement* stat) override;
    int32_t visitAssertStatement(AssertStatement* stat) override;
    int32_t visitForStatement(ForStatement* stat) override;
    int32_t visitIterationStatement(IterationStatement* stat) override;
    int32_t visitWhileStatement(WhileStatement* stat) override;
    int32_t visitDoWhileStatement(DoWhileStatement* stat) override;
    int32_t visitBlockStatement(BlockStatement* stat) override;
    int32_t visitIfStatement(IfStatement* stat) override;
    int32_t visitReturnStatement(ReturnStatement* stat) override;

private:
    TimedAutomataSystem* system;
    CompileTimeComputableValues compileTimeValues;
    function_t* currentFunction;
    // The constant 1 that every rebuilt invariant begins with: one node
    // for all, as nothing changes a constant once built.
    expression_t invariantStart;

    // Whether operand 0 of a node changes a variable, and whether operand 1
    // of that operand does.
    struct OperandEffects {
        bool first = false;
        bool firstSecond = false;
    };
    // The rule of one node whose operands have all been typed.
    bool checkNode(expression_t& expr, const OperandEffects& effects);
    bool checkQuantifier(expression_t& expr, type_t& result);
    bool checkAssignment(expression_t& expr, type_t& result);
    bool checkIndex(expression_t& expr, type_t& result);
    bool checkCall(expression_t& expr);
    bool checkSupremum(expression_t& expr, type_t& result);
    void checkRangeBound(const expression_t& bound);
    void checkPriorityChannel(const expression_t& channel);
    expression_t checkRecordInitialiser(const type_t& type, const expression_t& initialiser);
};

} // namespace NARV

#endif
