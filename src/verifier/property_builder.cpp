#include "verifier/property_builder.h"

#include <boost/format.hpp>

#include "base/exceptions.h"
#include "model/exceptions.h"
#include "model/parser/parser.h"
#include "model/statement.h"

using NARV::expression_t;

bool containsDeadlock(const expression_t& expr)
{
    return NARV::anyNode(expr, [](const expression_t& e) { return e.getKind() == NARV::DEADLOCK; });
}

namespace {

// The kind of a formula, KIND_NONE for a formula that is no property.
PropertyKind propertyKind(NARV::Kind kind)
{
    switch (kind) {
    case NARV::ALWAYS_GLOBALLY:
        return KIND_SAFETY;
    case NARV::EXISTS_EVENTUALLY:
        return KIND_REACHABILITY;
    case NARV::EXISTS_GLOBALLY:
        return KIND_POSSIBLY_ALWAYS;
    case NARV::ALWAYS_EVENTUALLY:
        return KIND_INEVITABLY;
    case NARV::LEADS_TO:
        return KIND_LEADS_TO;
    case NARV::ROBUST_ALWAYS_GLOBALLY:
        return KIND_ROBUST_SAFETY;
    case NARV::ROBUST_EXISTS_EVENTUALLY:
        return KIND_ROBUST_REACHABILITY;
    case NARV::SUPREMUM:
        return KIND_SUPREMUM;
    default:
        return KIND_NONE;
    }
}

} // namespace

PropertyBuilder::PropertyBuilder(NARV::TimedAutomataSystem* model)
    : NARV::StatementBuilder(model), checker(model), lastAdded(-1)
{
}

PropertyBuilder::~PropertyBuilder()
{
}

void PropertyBuilder::parse(const char* text, bool queryExtras)
{
    properties.clear();
    lastAdded = -1;
    // What a broken text left open (blocks, their scopes, fragments) must
    // not lend its names to this text.
    discardBlocksAbove(nullptr);
    queryBlock.reset();
    truncateScopes(1);
    exprStack.clear();
    typeStack.clear();
    model->beginQueryText();
    parsePropertyBuffer(text, this, queryExtras);
}

void PropertyBuilder::property()
{
    lastAdded = -1;
    expression_t f = popExpression();
    checker.checkProperty(f);
    if (model->hasErrors()) {
        return;
    }
    NARV::Kind kind = f.getKind();
    if (model->hasPriorityDeclaration()) {
        if (kind == NARV::ALWAYS_EVENTUALLY || kind == NARV::EXISTS_GLOBALLY || kind == NARV::LEADS_TO) {
            throw NARV::TypeException("$Cannot_handle_A<>,_E[],_and_-->_formula_for_models_with_priorities");
        }
        if (containsDeadlock(f)) {
            throw NARV::TypeException("$Cannot_handle_deadlock_predicate_for_models_with_priorities");
        }
        // The robust search takes every enabled transition, pre-empted or
        // not, so its verdict would ignore the priorities.
        if (kind == NARV::ROBUST_ALWAYS_GLOBALLY || kind == NARV::ROBUST_EXISTS_EVENTUALLY) {
            throw NARV::TypeException("$Cannot_handle_A[]*_and_E<>*_formula_for_models_with_priorities");
        }
    }
    if (kind != NARV::EXISTS_EVENTUALLY && kind != NARV::ALWAYS_GLOBALLY && containsDeadlock(f)) {
        throw NARV::TypeException("$Cannot_handle_this_deadlock_predicate");
    }
    // Tested before the entry is made, so that no entry without a kind is
    // ever in the list.
    const PropertyKind propertyKindValue = propertyKind(kind);
    if (propertyKindValue == KIND_NONE) {
        throw NARV::TypeException("$Invalid_property_type");
    }
    PropertyEntry entry;
    entry.line = static_cast<int32_t>(model->findPosition(position.start).line);
    entry.number = static_cast<int32_t>(properties.size());
    entry.kind = propertyKindValue;
    entry.formula = f;
    properties.push_back(entry);
    lastAdded = entry.number;
}

void PropertyBuilder::ssQueryBegin()
{
    // A block that a broken text left open is not wanted any more.
    queryBlock.reset();
    NARV::frame_t frame = NARV::frame_t::createFrame(scopeStack.back());
    pushFrame(frame);
    queryBlock.reset(new NARV::BlockStatement(frame));
    blockStack.push_back(queryBlock.get());
}

void PropertyBuilder::ssQueryEnd()
{
    if (!queryBlock) {
        throw Bug("query end without a query block");
    }
    expression_t result = topExpression();
    // Blocks a syntax error left open inside the query go first.
    discardBlocksAbove(queryBlock.get());
    popExpression();
    if (!blockStack.empty() && blockStack.back() == queryBlock.get()) {
        blockStack.pop_back();
    }
    size_t scope = findScope(queryBlock->getFrame());
    if (scope < scopeStack.size()) {
        truncateScopes(scope);
    }
    if (lastAdded < 0) {
        // The block's property was not added: nobody will run the query.
        queryBlock.reset();
        return;
    }
    properties[static_cast<size_t>(lastAdded)].ssqlJob.reset(new SSQLJob(queryBlock.release(), result));
}

bool PropertyBuilder::isPropertyBuilder()
{
    return true;
}

NARV::variable_t* PropertyBuilder::addVariable(NARV::type_t type, const char* name, expression_t initialiser)
{
    NARV::frame_t frame = scopeStack.back();
    bool duplicate = frame.getIndexOf(name) != -1;
    NARV::BlockStatement* block = currentBlock();
    block->variables.push_back(NARV::variable_t());
    NARV::variable_t* variable = &block->variables.back();
    variable->symbol = frame.addSymbol(name, type, variable);
    variable->initialiser = initialiser;
    if (duplicate) {
        throw NARV::TypeException(boost::format("$Duplicate_definition_of %1%") % name);
    }
    return variable;
}

bool PropertyBuilder::addFunction(NARV::type_t, const char*)
{
    throw NARV::TypeException("$Functions_currently_not_supported_in_SSQL_query");
}
