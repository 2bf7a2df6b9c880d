// Turns the parser's expression and simple-type calls into model
// expressions and types.
#ifndef VESKAR_MODEL_BUILDERS_EXPRESSIONBUILDER_H
#define VESKAR_MODEL_BUILDERS_EXPRESSIONBUILDER_H

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "model/expression.h"
#include "model/parser/builder.h"
#include "model/system.h"

namespace NARV {

class ExpressionBuilder : public AbstractBuilder {
public:
    explicit ExpressionBuilder(TimedAutomataSystem* model);
    ~ExpressionBuilder() override;

    ExpressionBuilder(const ExpressionBuilder&) = delete;
    ExpressionBuilder& operator=(const ExpressionBuilder&) = delete;

    // For subclasses and the expression entry point.
    std::vector<expression_t>& getExpressions() { return exprStack; }
    void popExpressions(uint32_t n);
    void pushFrame(const frame_t& frame);
    // Never removes the global frame at the bottom.
    void popFrame();
    bool resolve(const std::string& name, symbol_t& symbol) const;
    type_t applyPrefix(uint32_t prefix, const type_t& type) const;
    expression_t makeConstant(int32_t value) const;

    using AbstractBuilder::handleError;
    using AbstractBuilder::handleWarning;

    void addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path) override;
    void handleError(const std::string& message) override;
    void handleWarning(const std::string& message) override;
    bool isType(const char* name) override;

    void typeDuplicate() override;
    void typePop() override;
    void typeBool(uint32_t prefix) override;
    void typeInt(uint32_t prefix) override;
    void typeBoundedInt(uint32_t prefix) override;
    void typeChannel(uint32_t prefix) override;
    void typeClock() override;
    void typeVoid() override;
    void typeScalar(uint32_t prefix) override;
    void typeName(uint32_t prefix, const char* name) override;

    void exprFalse() override;
    void exprTrue() override;
    void exprId(const char* name) override;
    void exprNar(int32_t value) override;
    void exprCallBegin() override;
    void exprCallEnd(uint32_t n) override;
    void exprArray() override;
    void exprPostIncrement() override;
    void exprPreIncrement() override;
    void exprPostDecrement() override;
    void exprPreDecrement() override;
    void exprAssignment(Kind kind) override;
    void exprUnary(Kind kind) override;
    void exprBinary(Kind kind) override;
    void exprTernary(Kind kind, bool firstImplicit) override;
    void exprInlineIf() override;
    void exprComma() override;
    void exprDot(const char* name) override;
    void exprDeadlock() override;
    void exprForAllBegin(const char* name) override;
    void exprForAllEnd(const char* name) override;
    void exprExistsBegin(const char* name) override;
    void exprExistsEnd(const char* name) override;
    void exprSumBegin(const char* name) override;
    void exprSumEnd(const char* name) override;

    virtual bool isPropertyBuilder();

protected:
    std::vector<expression_t> exprStack;
    std::vector<type_t> typeStack;
    std::vector<frame_t> scopeStack;
    TimedAutomataSystem* model;
    template_t* currentTemplate;
    int32_t scalarSetCount;

    // The current span as the span of a model node.
    position_t span() const;

    // Stack access; an operation that finds fewer fragments than it takes
    // raises Bug, since the grammar never calls it so.
    expression_t popExpression();
    expression_t& topExpression();
    type_t popType();
    type_t& topType();
    // Takes the n most recent expressions, oldest first.
    std::vector<expression_t> takeExpressions(uint32_t n);
    // Drops every scope above the first `depth` ones, keeping the global
    // frame; closes scopes that a broken text left open inside.
    void truncateScopes(size_t depth);
    // Index of the frame on the scope stack, or the stack's size when it
    // is not there.
    size_t findScope(const frame_t& frame) const;

    // Adds to `symbols` every symbol the expression may read and, through
    // the initialisers of variables, what those read in turn.
    static void collectDependencies(std::set<symbol_t>& symbols, const expression_t& expr);
    // The same for the range bounds anywhere in a type.
    static void collectDependencies(std::set<symbol_t>& symbols, const type_t& type);
    // The variable record behind a symbol, or null for other symbols.
    static variable_t* variableOf(const symbol_t& symbol);
    static type_t typeOf(const expression_t& expr);

private:
    void quantifierBegin(const char* name);
    void quantifierEnd(Kind kind);
};

} // namespace NARV

#endif
