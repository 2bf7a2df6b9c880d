/*
 * Builds expressions and types bottom-up on two stacks, with the calls arriving in postfix order.
 * An operation takes its operands from the top, the last one first, and leaves its result there,
 * so the calls for the operands must come before it. Names are resolved through the top frame of a
 * scope stack that starts with the global frame, and a quantifier opens a frame before its body
 * and closes it afterwards. Mistakes in the model are reported through handleError or thrown as
 * TypeException after a placeholder has been pushed, which keeps the stack depth as later calls
 * expect it; a missing operand throws Bug.
 */
#include "model/builders/expressionbuilder.h"

#include <boost/format.hpp>

#include "base/exceptions.h"
#include "model/exceptions.h"

namespace NARV {

ExpressionBuilder::ExpressionBuilder(TimedAutomataSystem* model)
    : model(model), currentTemplate(nullptr), scalarSetCount(0)
{
    // The global frame is the bottom entry. popFrame and truncateScopes never remove it, so
    // scopeStack.back() can be used without a test.
    scopeStack.push_back(model->getGlobals().frame);
}

ExpressionBuilder::~ExpressionBuilder() {}

// ---------------------------------------------------------------- helpers

position_t ExpressionBuilder::span() const
{
    return position_t(static_cast<int32_t>(position.start), static_cast<int32_t>(position.end));
}

expression_t ExpressionBuilder::popExpression()
{
    if (exprStack.empty()) {
        throw Bug("expression stack underflow");
    }
    expression_t e = exprStack.back();
    exprStack.pop_back();
    return e;
}

// The reference is to the stack's own entry: assigning through it replaces the operand in place,
// without a pop and a push. It should not be held across a call that changes the stack.
expression_t& ExpressionBuilder::topExpression()
{
    if (exprStack.empty()) {
        throw Bug("expression stack underflow");
    }
    return exprStack.back();
}

type_t ExpressionBuilder::popType()
{
    if (typeStack.empty()) {
        throw Bug("type stack underflow");
    }
    type_t t = typeStack.back();
    typeStack.pop_back();
    return t;
}

type_t& ExpressionBuilder::topType()
{
    if (typeStack.empty()) {
        throw Bug("type stack underflow");
    }
    return typeStack.back();
}

// Returns the operands in the order they were pushed: after f, a and b, taking 2 gives a, b and
// leaves f. The size is tested before anything is moved, so an underflow leaves the stack as it
// was.
std::vector<expression_t> ExpressionBuilder::takeExpressions(uint32_t n)
{
    if (exprStack.size() < n) {
        throw Bug("expression stack underflow");
    }
    std::vector<expression_t> taken(exprStack.end() - n, exprStack.end());
    exprStack.resize(exprStack.size() - n);
    return taken;
}

void ExpressionBuilder::popExpressions(uint32_t n)
{
    takeExpressions(n);
}

void ExpressionBuilder::pushFrame(const frame_t& frame)
{
    scopeStack.push_back(frame);
}

void ExpressionBuilder::popFrame()
{
    if (scopeStack.size() > 1) {
        scopeStack.pop_back();
    }
}

// Here depth is the number of frames to keep. With 4 frames, a depth of 2 drops the top two, 0
// counts as 1, and a depth of 4 or more changes nothing.
void ExpressionBuilder::truncateScopes(size_t depth)
{
    if (depth < 1) {
        depth = 1;
    }
    if (scopeStack.size() > depth) {
        scopeStack.resize(depth);
    }
}

// Searches from the innermost frame outwards. The index found, used as a depth for truncateScopes,
// drops that frame and those above it (the bottom frame stays); the stack size, returned when
// nothing matches, drops nothing.
size_t ExpressionBuilder::findScope(const frame_t& frame) const
{
    for (size_t i = scopeStack.size(); i-- > 0;) {
        if (scopeStack[i] == frame) {
            return i;
        }
    }
    return scopeStack.size();
}

bool ExpressionBuilder::resolve(const std::string& name, symbol_t& symbol) const
{
    return scopeStack.back().resolve(name, symbol);
}

type_t ExpressionBuilder::applyPrefix(uint32_t prefix, const type_t& type) const
{
    switch (prefix) {
    case PREFIX_CONST:
        return type_t::createPrefix(type, CONSTANT, span());
    case PREFIX_URGENT:
        return type_t::createPrefix(type, URGENT, span());
    case PREFIX_BROADCAST:
        return type_t::createPrefix(type, BROADCAST, span());
    case PREFIX_URGENT_BROADCAST:
        // The broadcast prefix is the outer one, with urgent directly around the type.
        return type_t::createPrefix(type_t::createPrefix(type, URGENT, span()), BROADCAST, span());
    case PREFIX_META:
        return type_t::createPrefix(type, META, span());
    default:
        return type;
    }
}

expression_t ExpressionBuilder::makeConstant(int32_t value) const
{
    return expression_t::createConstant(value, span());
}

// An empty expression answers with the empty type, so callers can look at the kind without testing
// for emptiness first.
type_t ExpressionBuilder::typeOf(const expression_t& expr)
{
    return expr.empty() ? type_t() : expr.getType();
}

// A symbol's record is an untyped pointer, so the cast at the end is right just for the kinds left
// after the test. Names bound by a quantifier have no record and give null.
variable_t* ExpressionBuilder::variableOf(const symbol_t& symbol)
{
    if (symbol.empty() || symbol.getData() == nullptr) {
        return nullptr;
    }
    // Every other symbol with a record is one of these kinds.
    type_t type = symbol.getType();
    if (type.getKind() == TYPEDEF || type.is(LOCATION) || type.is(BRANCHPOINT) || type.is(FUNCTION) ||
        type.is(INSTANCE) || type.is(PROCESS) || type.is(PROCESS_SET)) {
        return nullptr;
    }
    return static_cast<variable_t*>(symbol.getData());
}

// Follows reads through initialisers until nothing new turns up: if the expression reads n and n
// is initialised with m + 1, both n and m are added. A symbol already in the set is not followed
// again. That ends cycles, and it also means that symbols present on entry count as already
// followed.
void ExpressionBuilder::collectDependencies(std::set<symbol_t>& symbols, const expression_t& expr)
{
    std::set<symbol_t> work;
    expr.collectPossibleReads(work);
    while (!work.empty()) {
        symbol_t s = *work.begin();
        work.erase(work.begin());
        if (!symbols.insert(s).second) {
            continue;
        }
        if (variable_t* variable = variableOf(s)) {
            variable->initialiser.collectPossibleReads(work);
        }
    }
}

void ExpressionBuilder::collectDependencies(std::set<symbol_t>& symbols, const type_t& type)
{
    // Iterative over the children, so that deep array nests cost no stack.
    std::vector<type_t> work{type};
    while (!work.empty()) {
        type_t t = work.back();
        work.pop_back();
        if (t == type_t()) {
            continue;
        }
        uint32_t n = t.getChildCount();
        // The bounds are expressions and go through the other overload, so of the range itself
        // just child 0 is walked further.
        if (t.getKind() == RANGE) {
            std::pair<expression_t, expression_t> bounds = t.getRange();
            collectDependencies(symbols, bounds.first);
            collectDependencies(symbols, bounds.second);
            n = 1;
        }
        // Pushing in reverse makes the children come off the stack first to last.
        for (uint32_t i = n; i-- > 0;) {
            work.push_back(t.getChild(i));
        }
    }
}

// ---------------------------------------------------------------- reports

void ExpressionBuilder::addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path)
{
    model->addPosition(position, offset, line, path);
}

void ExpressionBuilder::handleError(const std::string& message)
{
    model->addError(static_cast<int32_t>(position.start), static_cast<int32_t>(position.end), message);
}

void ExpressionBuilder::handleWarning(const std::string& message)
{
    model->addWarning(static_cast<int32_t>(position.start), static_cast<int32_t>(position.end), message);
}

bool ExpressionBuilder::isType(const char* name)
{
    symbol_t symbol;
    return resolve(name, symbol) && symbol.getType().getKind() == TYPEDEF;
}

bool ExpressionBuilder::isPropertyBuilder()
{
    return false;
}

// ---------------------------------------------------------------- types

void ExpressionBuilder::typeDuplicate()
{
    type_t t = topType();
    typeStack.push_back(t);
}

void ExpressionBuilder::typePop()
{
    popType();
}

void ExpressionBuilder::typeBool(uint32_t prefix)
{
    typeStack.push_back(applyPrefix(prefix, type_t::createPrimitive(BOOL, span())));
}

void ExpressionBuilder::typeInt(uint32_t prefix)
{
    type_t type = type_t::createPrimitive(INT, span());
    if (prefix == PREFIX_CONST) {
        // A constant needs no range: its value is its range.
        typeStack.push_back(applyPrefix(prefix, type));
        return;
    }
    type_t range = type_t::createRange(type, makeConstant(-32767), makeConstant(32767), span());
    typeStack.push_back(applyPrefix(prefix, range));
}

void ExpressionBuilder::typeBoundedInt(uint32_t prefix)
{
    // The upper bound was pushed last and so comes off first.
    expression_t upper = popExpression();
    expression_t lower = popExpression();
    type_t range = type_t::createRange(type_t::createPrimitive(INT, span()), lower, upper, span());
    typeStack.push_back(applyPrefix(prefix, range));
}

void ExpressionBuilder::typeChannel(uint32_t prefix)
{
    typeStack.push_back(applyPrefix(prefix, type_t::createPrimitive(CHANNEL, span())));
}

void ExpressionBuilder::typeClock()
{
    typeStack.push_back(type_t::createPrimitive(CLOCK, span()));
}

void ExpressionBuilder::typeVoid()
{
    typeStack.push_back(type_t::createPrimitive(VOID, span()));
}

// Expects the size of the set on the expression stack and turns it into the range 0 to size - 1.
// Pushing 1 and subtracting does this as an expression, so the size may be symbolic; a size of 3
// gives a range whose bounds are 0 and 3 - 1.
void ExpressionBuilder::typeScalar(uint32_t prefix)
{
    // Through the interface: a subclass's own expression operations run.
    exprNar(1);
    exprBinary(SUB);
    expression_t upper = popExpression();
    expression_t lower = makeConstant(0);
    type_t t = type_t::createRange(type_t::createPrimitive(SCALAR, span()), lower, upper, span());
    t = applyPrefix(prefix, t);
    // Each set is a type of its own, told apart by its name.
    std::string name = "#scalarset" + (boost::format("%1%") % scalarSetCount).str();
    // The counter only grows, so two sets of equal size still get different labels, such as
    // #scalarset0 and #scalarset1.
    ++scalarSetCount;
    t = type_t::createLabel(t, name, span());
    // Inside a template an outer label made of the template's name and two colons is added.
    // exprDot later renames it to the process's name, which keeps the sets of two processes of one
    // template apart. The symbols that the size depends on are recorded with the template.
    if (currentTemplate != nullptr) {
        t = type_t::createLabel(t, currentTemplate->symbol.getName() + "::", span());
        collectDependencies(currentTemplate->sizeDependencies, upper);
    }
    typeStack.push_back(t);
}

void ExpressionBuilder::typeName(uint32_t prefix, const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol) || symbol.getType().getKind() != TYPEDEF) {
        // The void type takes the place of the unknown one, so a caller that catches the exception
        // and goes on still finds a type to pop.
        typeStack.push_back(type_t::createPrimitive(VOID));
        throw TypeException("$Identifier_is_undeclared_or_not_a_type_name");
    }
    // The label keeps the name the type was used under around child 0 of the typedef, the type it
    // stands for.
    type_t t = type_t::createLabel(symbol.getType().getChild(0), name, span());
    typeStack.push_back(applyPrefix(prefix, t));
}

// ---------------------------------------------------------------- expressions

void ExpressionBuilder::exprFalse()
{
    // Truth values are the integer constants 0 and 1 with their type replaced by BOOL.
    expression_t e = makeConstant(0);
    e.setType(type_t::createPrimitive(BOOL));
    exprStack.push_back(e);
}

void ExpressionBuilder::exprTrue()
{
    expression_t e = makeConstant(1);
    e.setType(type_t::createPrimitive(BOOL));
    exprStack.push_back(e);
}

void ExpressionBuilder::exprNar(int32_t value)
{
    exprStack.push_back(makeConstant(value));
}

void ExpressionBuilder::exprId(const char* name)
{
    symbol_t symbol;
    if (resolve(name, symbol)) {
        exprStack.push_back(expression_t::createIdentifier(symbol, span()));
        return;
    }
    // Something must stand where the identifier would have stood.
    exprFalse();
    throw TypeException(boost::format("$Unknown_identifier: %1%") % name);
}

void ExpressionBuilder::exprCallBegin()
{
}

void ExpressionBuilder::exprCallEnd(uint32_t n)
{
    // For this n the sum n + 1 would wrap to 0, and operands[0] would be read from an empty
    // vector.
    if (n == UINT32_MAX) {
        throw Bug("expression stack underflow");
    }
    std::vector<expression_t> operands = takeExpressions(n + 1);
    // The callee was pushed before its n arguments, so it is operand 0.
    expression_t f = operands[0];
    type_t type = typeOf(f);
    expression_t result;
    switch (type.getKind()) {
    case FUNCTION:
        // Child 0 of a function type is the result type and the others are the parameters: two
        // parameters make three children, which fits n = 2. A wrong count is reported, yet the
        // call is still built with the operands given.
        if (n + 1 != type.getChildCount()) {
            handleError("$Wrong_number_of_arguments");
        }
        result = expression_t::createNary(CALL, operands, span(), type.getChild(0));
        break;
    case PROCESS_SET: {
        // The children of a process set are its parameters alone, so here n is compared without
        // the extra one.
        if (n != type.getChildCount()) {
            handleError("$Wrong_number_of_arguments");
        }
        // P(a, b) of a process set is the indexing P[a][b]: parameter 0 is
        // the outermost dimension.
        const instance_t* record = static_cast<const instance_t*>(f.getSymbol().getData());
        type_t t;
        if (record != nullptr && record->baseTemplate != nullptr) {
            // The loop runs from the last free parameter to the first. For P(a, b) it wraps the
            // process type in the array over b and then in the array over a, so the getSub calls
            // below peel off a, then b, and end at the process type. Without a record the type
            // stays empty and so does that of each indexing.
            t = type_t::createProcess(record->baseTemplate->declarations.frame);
            for (int32_t i = record->freeParameterCount; i-- > 0;) {
                t = type_t::createArray(t, record->parameters.getSymbol(static_cast<uint32_t>(i)).getType());
            }
            f.setType(t);
        }
        for (uint32_t i = 1; i <= n; ++i) {
            // Arguments past the parameters index nothing typed.
            t = t.getKind() == ARRAY ? t.getSub() : type_t();
            f = expression_t::createBinary(ARRAY, f, operands[i], span(), t);
        }
        result = f;
        break;
    }
    default:
        handleError("$Function_expected");
        // A constant stands in for the call, so that the operands taken above are still replaced
        // by one result.
        result = makeConstant(0);
        break;
    }
    exprStack.push_back(result);
}

void ExpressionBuilder::exprArray()
{
    expression_t index = popExpression();
    expression_t array = popExpression();
    type_t type = typeOf(array);
    // Indexing something that is not an array gives an element with the empty type.
    type_t element = type.is(ARRAY) ? type.getSub() : type_t();
    exprStack.push_back(expression_t::createBinary(ARRAY, array, index, span(), element));
}

void ExpressionBuilder::exprPostIncrement()
{
    expression_t& e = topExpression();
    e = expression_t::createUnary(POST_INCREMENT, e, span());
}

void ExpressionBuilder::exprPreIncrement()
{
    expression_t& e = topExpression();
    // The node is handed its operand's type, which the post form above is not.
    e = expression_t::createUnary(PRE_INCREMENT, e, span(), typeOf(e));
}

void ExpressionBuilder::exprPostDecrement()
{
    expression_t& e = topExpression();
    e = expression_t::createUnary(POST_DECREMENT, e, span());
}

void ExpressionBuilder::exprPreDecrement()
{
    expression_t& e = topExpression();
    e = expression_t::createUnary(PRE_DECREMENT, e, span(), typeOf(e));
}

void ExpressionBuilder::exprAssignment(Kind kind)
{
    expression_t right = popExpression();
    expression_t left = popExpression();
    // An assignment has the type of its left side, so it can serve as an operand in turn.
    exprStack.push_back(expression_t::createBinary(kind, left, right, span(), typeOf(left)));
}

void ExpressionBuilder::exprUnary(Kind kind)
{
    // Fetched before the test for plus, so that a missing operand throws for unary plus too.
    expression_t& e = topExpression();
    if (kind == ADD) {
        return;  // unary plus changes nothing
    }
    // The minus sign arrives as SUB, the kind of the binary operator, and becomes NEGATE here;
    // other kinds are used as given.
    e = expression_t::createUnary(kind == SUB ? NEGATE : kind, e, span());
}

void ExpressionBuilder::exprBinary(Kind kind)
{
    expression_t right = popExpression();
    expression_t left = popExpression();
    exprStack.push_back(expression_t::createBinary(kind, left, right, span()));
}

void ExpressionBuilder::exprTernary(Kind kind, bool firstImplicit)
{
    expression_t third = popExpression();
    expression_t second = popExpression();
    // With firstImplicit the caller has pushed just two operands, and the constant 1 takes the
    // first place. Popping here regardless would take an entry that belongs to an enclosing
    // expression.
    expression_t first = firstImplicit ? makeConstant(1) : popExpression();
    exprStack.push_back(expression_t::createTernary(kind, first, second, third, span()));
}

void ExpressionBuilder::exprInlineIf()
{
    expression_t otherwise = popExpression();
    expression_t then = popExpression();
    expression_t condition = popExpression();
    // The type comes from the then branch; the other branch is not compared with it here.
    exprStack.push_back(
        expression_t::createTernary(INLINE_IF, condition, then, otherwise, span(), typeOf(then)));
}

void ExpressionBuilder::exprComma()
{
    expression_t right = popExpression();
    expression_t left = popExpression();
    // The value of a comma expression is its right side, hence that side's type.
    exprStack.push_back(expression_t::createBinary(COMMA, left, right, span(), typeOf(right)));
}

// Replaces the top expression by its member. When the name is not found or the expression has no
// members, the error is reported and the expression stays as it was, so the stack depth is the
// same either way.
void ExpressionBuilder::exprDot(const char* name)
{
    expression_t& e = topExpression();
    type_t type = typeOf(e);
    if (type.is(STRUCT)) {
        int32_t i = type.findIndexOf(name);
        if (i == -1) {
            handleError("%s $has_no_member_named %s", e.toString(true).c_str(), name);
            return;
        }
        e = expression_t::createDot(e, i, span(), type.getSub(static_cast<uint32_t>(i)));
        return;
    }
    if (type.is(PROCESS)) {
        int32_t i = type.findIndexOf(name);
        if (i == -1) {
            handleError("%s $has_no_member_named %s", e.toString(true).c_str(), name);
            return;
        }
        type_t member = type.getSub(static_cast<uint32_t>(i));
        // A location named through its process reads as a truth value, so the node gets BOOL and
        // not the location type.
        if (member.is(LOCATION)) {
            e = expression_t::createDot(e, i, span(), type_t::createPrimitive(BOOL));
            return;
        }
        // The member's type as this process sees it: its own scalar sets
        // and its arguments in place of the template's parameters.
        const instance_t* record = static_cast<const instance_t*>(e.getSymbol().getData());
        // For a process P of template T, the label T:: becomes P::, then each bound parameter is
        // replaced by its argument: a member with the range 0 to N, in a process that binds N to
        // 5, gets the range 0 to 5.
        if (record != nullptr && record->baseTemplate != nullptr) {
            member = member.rename(record->baseTemplate->symbol.getName() + "::",
                                   record->symbol.getName() + "::");
            for (const auto& binding : record->arguments) {
                member = member.subst(binding.first, binding.second);
            }
        }
        e = expression_t::createDot(e, i, span(), member);
        return;
    }
    handleError("%s $is_not_a_structure", e.toString(true).c_str());
}

void ExpressionBuilder::exprDeadlock()
{
    exprStack.push_back(expression_t::createDeadlock(span()));
}

void ExpressionBuilder::quantifierBegin(const char* name)
{
    type_t type = popType();
    if (!type.is(CONSTANT)) {
        // The bound name cannot be assigned in the body.
        type = type_t::createPrefix(type, CONSTANT);
    }
    // The new frame has the present one as its parent, so the body can still use the outer names.
    // The bound name becomes its first symbol, which is where quantifierEnd looks for it.
    frame_t frame = frame_t::createFrame(scopeStack.back());
    pushFrame(frame);
    frame.addSymbol(name, type, nullptr);
    // These checks report and do not throw. The frame and the symbol already stand, so the body
    // can be built and quantifierEnd has its frame to close even when the type is wrong.
    if (!type.is(INT) && !type.is(SCALAR)) {
        handleError("$Quantifier_must_range_over_integer_or_scalar_set");
    } else if (!type.is(RANGE)) {
        // A constant int has no range to run through; a select says the same.
        handleError("$Range_expected");
    }
}

void ExpressionBuilder::quantifierEnd(Kind kind)
{
    expression_t& body = topExpression();
    // A broken body can leave the wrong scope on top; the model holds the
    // error already, so any symbol will do, but the global frame stays.
    symbol_t bound;
    if (scopeStack.size() > 1 && scopeStack.back().getSize() > 0) {
        bound = scopeStack.back().getSymbol(0);
    }
    // A quantifier is a binary node with the bound identifier on the left and the body on the
    // right; it takes the body's place on the stack.
    body = expression_t::createBinary(kind, expression_t::createIdentifier(bound, span()), body, span());
    popFrame();
}

void ExpressionBuilder::exprForAllBegin(const char* name)
{
    quantifierBegin(name);
}

// The name is not needed: the bound symbol comes from the frame on top, the one the matching begin
// call opened. Begin and end calls must therefore nest properly.
void ExpressionBuilder::exprForAllEnd(const char*)
{
    quantifierEnd(FORALL);
}

void ExpressionBuilder::exprExistsBegin(const char* name)
{
    quantifierBegin(name);
}

void ExpressionBuilder::exprExistsEnd(const char*)
{
    quantifierEnd(EXISTS);
}

// A sum binds its name as the two logical quantifiers do; the kind passed at the end is all that
// tells the three apart.
void ExpressionBuilder::exprSumBegin(const char* name)
{
    quantifierBegin(name);
}

void ExpressionBuilder::exprSumEnd(const char*)
{
    quantifierEnd(SUM);
}

} // namespace NARV
