// Declarations, record and array types, functions and statements; where
// variables and functions are kept is left to the subclasses.
#ifndef VESKAR_MODEL_BUILDERS_STATEMENTBUILDER_H
#define VESKAR_MODEL_BUILDERS_STATEMENTBUILDER_H

#include <set>
#include <string>
#include <vector>

#include "model/builders/expressionbuilder.h"
#include "model/statement.h"

namespace NARV {

class StatementBuilder : public ExpressionBuilder {
public:
    explicit StatementBuilder(TimedAutomataSystem* model);
    ~StatementBuilder() override;

    void typeArrayOfSize(uint32_t n) override;
    void typeArrayOfType(uint32_t n) override;
    void typeStruct(uint32_t prefix, uint32_t fields) override;
    void structField(const char* name) override;
    void declTypeDef(const char* name) override;
    void declVar(const char* name, bool hasInitialiser) override;
    void declInitialieserList(uint32_t n) override;
    void declFieldInit(const char* name) override;
    void declExprList(uint32_t n) override;
    void declParameter(const char* name, bool byReference) override;
    void declFuncBegin(const char* name) override;
    void declFuncEnd() override;
    void blockBegin() override;
    void blockEnd() override;
    void emptyStatement() override;
    void forBegin() override;
    void forEnd() override;
    void iterationBegin(const char* name) override;
    void iterationEnd(const char* name) override;
    void whileBegin() override;
    void whileEnd() override;
    void doWhileBegin() override;
    void doWhileEnd() override;
    void ifBegin() override;
    void ifElse() override;
    void ifEnd(bool hasElse) override;
    void exprStatement() override;
    void returnStatement(bool hasValue) override;
    void assertStatement() override;
    void exprCallBegin() override;

    // Declares a variable where the subclass keeps them and returns its
    // record; a duplicate name raises TypeException.
    virtual variable_t* addVariable(type_t type, const char* name, expression_t initialiser) = 0;
    // Creates the function record and makes it currentFunction; false
    // when the name is already declared there.
    virtual bool addFunction(type_t type, const char* name) = 0;

    // Whether a declaration of the type may have an initialiser, and
    // whether the type holds a constant somewhere that needs one.
    static bool allowsInitialiser(const type_t& type);
    static bool containsConstant(const type_t& type);

protected:
    frame_t params;
    function_t* currentFunction;
    std::vector<BlockStatement*> blockStack;
    std::vector<type_t> fieldTypes;
    std::vector<std::string> fieldLabels;

    // Blocks opened by blockBegin that no statement holds yet; the builder
    // owns them until blockEnd hands them over, so that blocks a broken
    // text leaves open are freed.
    std::set<BlockStatement*> openBlocks;

    BlockStatement* currentBlock();
    // Appends to the current block, which takes ownership.
    void appendStatement(Statement* statement);
    // Takes the last statement of the current block (the body that the
    // grammar reduced last); the caller owns it.
    Statement* takeLastStatement();
    // Deletes the blocks above `block` that this builder still owns and
    // takes them off the block stack.
    void discardBlocksAbove(const BlockStatement* block);
    // Ends the current function without its checks: a syntax error kept
    // its end from being read.
    void closeOpenFunction();
};

} // namespace NARV

#endif
