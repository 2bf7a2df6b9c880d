/*
 * Turns the parser's bottom-up calls into types, declarations, functions and statements. Operands
 * are popped from the expression and type stacks, while finished statements are appended to the
 * block on top of blockStack. A loop or an if therefore finds its body already appended, takes it
 * back out and wraps it. A function body lies beneath its nested blocks on blockStack, and
 * scopeStack is unwound with it. Mistakes in the text go to handleError and building mostly goes
 * on, so the stacks stay usable; calls that do not fit the stacks raise Bug.
 */
#include "model/builders/statementbuilder.h"

#include <memory>

#include <boost/format.hpp>

#include "base/exceptions.h"
#include "model/exceptions.h"

namespace NARV {

StatementBuilder::StatementBuilder(TimedAutomataSystem* model)
    : ExpressionBuilder(model), params(frame_t::createFrame()), currentFunction(nullptr)
{
}

StatementBuilder::~StatementBuilder()
{
    // Holds just the blocks no parent has taken yet, so none is freed twice. A function body is
    // never entered here, as its function record holds it.
    for (BlockStatement* block : openBlocks) {
        delete block;
    }
}

// ---------------------------------------------------------------- type predicates

bool StatementBuilder::containsConstant(const type_t& type)
{
    // Follows child 0 inwards through prefixes and arrays, recursing only for the fields of a
    // struct. For an array of const int, ARRAY leads to its element, whose kind CONSTANT gives
    // true.
    type_t t = type;
    for (;;) {
        // A null type ends the walk, and has to be caught before its kind is asked for.
        if (t == type_t()) {
            return false;
        }
        switch (t.getKind()) {
        case CONSTANT:
            return true;
        case STRUCT:
            for (uint32_t i = 0; i < t.getChildCount(); ++i) {
                if (containsConstant(t.getChild(i))) {
                    return true;
                }
            }
            return false;
        default:
            if (t.getChildCount() == 0) {
                return false;
            }
            // Child 0 of an array is its element; the index type in child 1 is not searched.
            t = t.getChild(0);
        }
    }
}

// Recurses to the leaves, which must all be integral: an array is as good as its element, a struct
// needs every field to pass, and one without fields passes. An array indexed by a scalar set is
// refused whatever its element.
bool StatementBuilder::allowsInitialiser(const type_t& type)
{
    type_t s = type.strip();
    switch (s.getKind()) {
    case ARRAY:
        if (s.getChild(1).is(SCALAR)) {
            return false;
        }
        return allowsInitialiser(s.getChild(0));
    case STRUCT:
        for (uint32_t i = 0; i < s.getChildCount(); ++i) {
            if (!allowsInitialiser(s.getChild(i))) {
                return false;
            }
        }
        return true;
    default:
        return s.isIntegral();
    }
}

// ---------------------------------------------------------------- blocks

BlockStatement* StatementBuilder::currentBlock()
{
    if (blockStack.empty()) {
        throw Bug("statement outside of a block");
    }
    return blockStack.back();
}

void StatementBuilder::appendStatement(Statement* statement)
{
    // Owns the statement until the block has it, so that it is freed if there is no current block
    // and Bug is raised.
    std::unique_ptr<Statement> owned(statement);
    currentBlock()->push(owned.get());
    // NOLINTNEXTLINE(bugprone-unused-return-value): the block holds it now
    owned.release();
}

Statement* StatementBuilder::takeLastStatement()
{
    BlockStatement* block = currentBlock();
    if (block->begin() == block->end()) {
        // Only a statement that appended nothing (a refused return) leaves
        // the block without the body; stand in for it.
        return new EmptyStatement();
    }
    // The body must leave the block here, or it would be held both by the block and by the
    // statement that wraps it.
    return block->pop();
}

// Leaves `block` itself on the stack. If it is not there, the whole stack is emptied.
void StatementBuilder::discardBlocksAbove(const BlockStatement* block)
{
    while (!blockStack.empty() && blockStack.back() != block) {
        BlockStatement* top = blockStack.back();
        blockStack.pop_back();
        // A function body is not in openBlocks, so it is taken off the stack but not deleted.
        if (openBlocks.erase(top) != 0) {
            delete top;
        }
    }
}

// ---------------------------------------------------------------- types

void StatementBuilder::typeArrayOfSize(uint32_t n)
{
    // A dimension written with a size is the dimension over int[0, size - 1].
    expression_t size = popExpression();
    // The pushes leave the two bounds in order for typeBoundedInt. With size 5 the stack holds 0,
    // 5, 1; SUB joins the last two, and the bounds 0 and 5 - 1 give int[0, 4].
    exprNar(0);
    exprStack.push_back(size);
    exprNar(1);
    exprBinary(SUB);
    typeBoundedInt(0);
    // Here n counts the types lying above the element, while typeArrayOfType counts the element
    // too: with n = 0 the element is on top, which is depth 1 there.
    typeArrayOfType(n + 1);
}

void StatementBuilder::typeArrayOfType(uint32_t n)
{
    // The index comes off first, and n is counted without it. With two types left and n = 2 the
    // element is slot 0; slot 1 is the index of another dimension, which stays for a later call.
    type_t index = popType();
    if (n == 0 || typeStack.size() < n) {
        throw Bug("type stack underflow");
    }
    type_t& element = typeStack[typeStack.size() - n];
    element = type_t::createArray(element, index, span());
    // Notes the symbols the array's size rests on, so that instantiation can tell which template
    // parameters determine sizes.
    if (currentTemplate != nullptr) {
        collectDependencies(currentTemplate->sizeDependencies, index);
    }
    // Checked after the array is in place, so a bad index still leaves the type stack as later
    // calls expect it.
    if (!((index.is(INT) || index.is(SCALAR)) && index.is(RANGE))) {
        handleError("$Array_must_be_defined_over_an_integer_range_or_a_scalar_set");
    }
}

void StatementBuilder::structField(const char* name)
{
    type_t type = popType();
    if (type.is(CONSTANT)) {
        handleError("$Constant_fields_not_allowed_in_struct");
    }
    // Kept even when refused, since typeStruct counts on one entry for each field.
    fieldTypes.push_back(type);
    fieldLabels.push_back(name);
    type_t base = type.stripArray();
    if (base.getKind() != STRUCT && !base.is(SCALAR) && !base.isIntegral()) {
        handleError("$Invalid_type_in_structure");
    }
}

void StatementBuilder::typeStruct(uint32_t prefix, uint32_t fields)
{
    if (fieldTypes.size() < fields) {
        throw Bug("field stack underflow");
    }
    // Takes the newest fields only, since those of an enclosing struct may lie below. With one
    // outer field and two inner ones read, first is 1, and the outer field stays for its own
    // struct.
    size_t first = fieldTypes.size() - fields;
    // NOLINTNEXTLINE(bugprone-narrowing-conversions): first <= size()
    std::vector<type_t> types(fieldTypes.begin() + first, fieldTypes.end());
    // NOLINTNEXTLINE(bugprone-narrowing-conversions): first <= size()
    std::vector<std::string> labels(fieldLabels.begin() + first, fieldLabels.end());
    fieldTypes.resize(first);
    fieldLabels.resize(first);
    typeStack.push_back(applyPrefix(prefix, type_t::createRecord(types, labels, span())));
}

// ---------------------------------------------------------------- declarations

void StatementBuilder::declTypeDef(const char* name)
{
    type_t type = popType();
    scopeStack.back().addSymbol(name, type_t::createTypeDef(name, type, span()), nullptr);
}

void StatementBuilder::declVar(const char* name, bool hasInitialiser)
{
    expression_t initialiser;
    type_t type;
    if (hasInitialiser) {
        initialiser = popExpression();
        type = popType();
        if (!allowsInitialiser(type)) {
            handleError("$Cannot_have_initialiser");
        }
    } else {
        type = popType();
        if (containsConstant(type)) {
            handleError("$Constants_must_have_an_initialiser");
        }
    }
    // Locals are held to the same types as initialised variables, even when they have no
    // initialiser.
    if (currentFunction != nullptr && !allowsInitialiser(type)) {
        handleError("$Type_is_not_allowed_in_functions");
    }
    addVariable(type, name, initialiser);
}

// Marks the expression on top by wrapping its type in a label; declInitialieserList reads the name
// from there and takes the label off again.
void StatementBuilder::declFieldInit(const char* name)
{
    expression_t& e = topExpression();
    e.setType(type_t::createLabel(typeOf(e), name, span()));
}

void StatementBuilder::declInitialieserList(uint32_t n)
{
    // A list typed as an anonymous record of the fields written; whether
    // it fits the declared type is the type checker's concern.
    std::vector<expression_t> fields = takeExpressions(n);
    std::vector<type_t> types;
    std::vector<std::string> names;
    // For { a: 1, 2 } the names become "a" and "", and the labelled field gets its plain type back
    // before the list is built.
    for (expression_t& field : fields) {
        type_t label = field.getType();
        if (label.getKind() == LABEL) {
            types.push_back(label.getChild(0));
            names.push_back(label.getChildLabel(0));
            field.setType(label.getChild(0));
        } else {
            types.push_back(label);
            names.push_back("");
        }
    }
    type_t record = type_t::createRecord(types, names, span());
    exprStack.push_back(expression_t::createNary(LIST, fields, span(), record));
}

void StatementBuilder::declExprList(uint32_t n)
{
    std::vector<expression_t> list = takeExpressions(n);
    exprStack.push_back(expression_t::createNary(LIST, list, span()));
}

// Parameters gather in params until the function, template or instance they belong to begins and
// takes them.
void StatementBuilder::declParameter(const char* name, bool byReference)
{
    type_t type = popType();
    if (byReference) {
        // Placed at the parameter, so that an error on it has a position.
        type = type_t::createPrefix(type, REF, span());
    }
    params.addSymbol(name, type, nullptr);
}

// ---------------------------------------------------------------- functions

void StatementBuilder::declFuncBegin(const char* name)
{
    // The result becomes child 0 of the function type, where declFuncEnd and returnStatement look
    // for it.
    type_t result = popType();
    std::vector<type_t> types;
    std::vector<std::string> names;
    for (uint32_t i = 0; i < params.getSize(); ++i) {
        symbol_t parameter = params.getSymbol(i);
        types.push_back(parameter.getType());
        names.push_back(parameter.getName());
    }
    type_t type = type_t::createFunction(result, types, names, span());
    // A duplicate is reported and its body still read. The steps below use currentFunction, so
    // addFunction must set it even when it returns false.
    if (!addFunction(type, name)) {
        handleError((boost::format("$Duplicate_definition_of %1%") % name).str());
    }
    // The function's own name is declared outside its scope and so is
    // visible in its body; the parameters come first in the body's frame.
    frame_t frame = frame_t::createFrame(scopeStack.back());
    pushFrame(frame);
    params.moveTo(frame);
    // The function record holds the body, so it is not put in openBlocks; that also keeps blockEnd
    // from closing it.
    currentFunction->body = new BlockStatement(frame);
    blockStack.push_back(currentFunction->body);
}

void StatementBuilder::declFuncEnd()
{
    if (currentFunction == nullptr || currentFunction->body == nullptr) {
        return;
    }
    // Blocks a syntax error left open inside the body go with it.
    discardBlocksAbove(currentFunction->body);
    if (!currentFunction->symbol.getType().getChild(0).is(VOID) && !currentFunction->body->returns()) {
        handleError("$Return_statement_expected");
    }
    closeOpenFunction();
}

// Reached from declFuncEnd and also directly, when a template begins while a function is still
// open, so it repeats the clearing of nested blocks.
void StatementBuilder::closeOpenFunction()
{
    if (currentFunction == nullptr || currentFunction->body == nullptr) {
        currentFunction = nullptr;
        return;
    }
    BlockStatement* body = currentFunction->body;
    discardBlocksAbove(body);
    if (!blockStack.empty() && blockStack.back() == body) {
        blockStack.pop_back();
    }
    // Drops the body's frame and everything above it. With the global frame at 0, the body at 1
    // and a block at 2, scope is 1 and the global frame alone remains.
    size_t scope = findScope(body->getFrame());
    if (scope < scopeStack.size()) {
        truncateScopes(scope);
    }
    currentFunction = nullptr;
}

void StatementBuilder::exprCallBegin()
{
    // Must run first, as the check below expects the called expression on top of the stack.
    ExpressionBuilder::exprCallBegin();
    // Only a direct call of the function from its own body is found.
    if (currentFunction != nullptr && !exprStack.empty() &&
        exprStack.back().getSymbol() == currentFunction->symbol) {
        handleError("$Recursion_is_not_allowed");
    }
}

// ---------------------------------------------------------------- statements

void StatementBuilder::blockBegin()
{
    frame_t frame = frame_t::createFrame(scopeStack.back());
    std::unique_ptr<BlockStatement> block(new BlockStatement(frame));
    // Entered before the pointer is released, so the block has an owner at each step.
    openBlocks.insert(block.get());
    blockStack.push_back(block.release());
    pushFrame(frame);
}

void StatementBuilder::blockEnd()
{
    BlockStatement* block = currentBlock();
    // A block needs a parent below it to go into, and a function body, absent from openBlocks,
    // must be ended by declFuncEnd instead.
    if (blockStack.size() < 2 || openBlocks.count(block) == 0) {
        throw Bug("block end without a block");
    }
    blockStack.pop_back();
    // With the block off the stack, currentBlock is its parent. openBlocks gives it up only after
    // the push has succeeded.
    currentBlock()->push(block);
    openBlocks.erase(block);
    size_t scope = findScope(block->getFrame());
    if (scope < scopeStack.size()) {
        truncateScopes(scope);
    }
}

void StatementBuilder::emptyStatement()
{
    appendStatement(new EmptyStatement());
}

void StatementBuilder::exprStatement()
{
    expression_t e = popExpression();
    appendStatement(new ExprStatement(e));
}

void StatementBuilder::assertStatement()
{
    expression_t e = popExpression();
    appendStatement(new AssertStatement(e));
}

// Nothing to prepare: the clauses wait on the expression stack and the body in the current block
// until forEnd. The empty calls for while, do and if rest on the same scheme.
void StatementBuilder::forBegin()
{
}

void StatementBuilder::forEnd()
{
    // The clauses come off in reverse: for (i = 0; i < 3; i++) yields i++ first and i = 0 last.
    expression_t step = popExpression();
    expression_t condition = popExpression();
    expression_t init = popExpression();
    Statement* body = takeLastStatement();
    appendStatement(new ForStatement(init, condition, step, body));
}

void StatementBuilder::iterationBegin(const char* name)
{
    type_t type = popType();
    if (!type.is(CONSTANT)) {
        // The loop variable cannot be assigned; placed at its declaration
        // so that an error on it has a position.
        type = type_t::createPrefix(type, CONSTANT, span());
    }
    frame_t frame = frame_t::createFrame(scopeStack.back());
    // Pushed before addVariable, which names a local in the innermost scope; the loop variable
    // thus lives in the loop's own frame.
    pushFrame(frame);
    variable_t* variable = addVariable(type, name, expression_t());
    // Appended before its body is read, with no body yet; iterationEnd fills it in. If addVariable
    // throws, this is skipped and the frame stays pushed.
    appendStatement(new IterationStatement(variable->symbol, frame, nullptr));
}

void StatementBuilder::iterationEnd(const char*)
{
    // Once the body is out, the iteration begun for it should be the last statement in the block.
    Statement* body = takeLastStatement();
    BlockStatement* block = currentBlock();
    IterationStatement* iteration =
        block->begin() == block->end() ? nullptr : dynamic_cast<IterationStatement*>(block->back());
    // An iteration that already has a body is an earlier, finished loop and must not be given this
    // one.
    if (iteration == nullptr || iteration->stat != nullptr) {
        // The iteration was never appended: its variable was refused.
        block->push(body);
        popFrame();
        return;
    }
    iteration->stat = body;
    size_t scope = findScope(iteration->frame);
    if (scope < scopeStack.size()) {
        truncateScopes(scope);
    }
}

void StatementBuilder::whileBegin()
{
}

void StatementBuilder::whileEnd()
{
    expression_t condition = popExpression();
    Statement* body = takeLastStatement();
    appendStatement(new WhileStatement(condition, body));
}

void StatementBuilder::doWhileBegin()
{
}

void StatementBuilder::doWhileEnd()
{
    expression_t condition = popExpression();
    Statement* body = takeLastStatement();
    appendStatement(new DoWhileStatement(body, condition));
}

void StatementBuilder::ifBegin()
{
}

void StatementBuilder::ifElse()
{
}

void StatementBuilder::ifEnd(bool hasElse)
{
    expression_t condition = popExpression();
    std::unique_ptr<Statement> otherwise;
    if (hasElse) {
        // The else branch was appended last, so it comes off first: for if (c) a; else b; the
        // block ends in a, b.
        otherwise.reset(takeLastStatement());
    }
    // Both branches stay owned here until the if statement exists, so neither leaks if building it
    // throws.
    std::unique_ptr<Statement> then(takeLastStatement());
    IfStatement* statement = new IfStatement(condition, then.get(), otherwise.get());
    // NOLINTNEXTLINE(bugprone-unused-return-value): the statement holds it now
    then.release();
    // NOLINTNEXTLINE(bugprone-unused-return-value): the statement holds it now
    otherwise.release();
    appendStatement(statement);
}

void StatementBuilder::returnStatement(bool hasValue)
{
    if (currentFunction == nullptr) {
        handleError("$Cannot_return_outside_of_function_declaration");
        return;
    }
    // A mismatch between value and result type is reported, yet the statement is still appended,
    // so an enclosing if or loop finds its body.
    bool isVoid = currentFunction->symbol.getType().getChild(0).is(VOID);
    if (hasValue) {
        if (isVoid) {
            handleError("$return_with_a_value_in_function_returning_void");
        }
        expression_t value = popExpression();
        appendStatement(new ReturnStatement(value));
    } else {
        if (!isVoid) {
            handleError("$return_with_no_value_in_function_returning_non-void");
        }
        appendStatement(new ReturnStatement());
    }
}

} // namespace NARV
