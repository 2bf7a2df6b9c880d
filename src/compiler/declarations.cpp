// Declarations: sizes and bounds, initial values, and the cells each
// declaration creates in the System, in declaration order.
#include <algorithm>
#include <limits>
#include <tuple>

#include "base/assert.h"
#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "runtime/channels.h"
#include "runtime/system.h"
#include "runtime/variable.h"

using NARV::expression_t;
using NARV::type_t;

namespace {

const int32_t INT_LOW = std::numeric_limits<int32_t>::min();
const int32_t INT_HIGH = std::numeric_limits<int32_t>::max();

// The span of a type for its errors: the outermost node that has one (the
// prefixes of an array element are made without).
NARV::position_t positionOf(const type_t& type)
{
    type_t t = type;
    while (t.getPosition().end < t.getPosition().start && t.getChildCount() > 0 &&
           t.getKind() != NARV::RANGE) {
        t = t.getChild(0);
    }
    return t.getPosition();
}

CompileError errorAt(const char* message, const type_t& type)
{
    NARV::position_t position = positionOf(type);
    return CompileError(message, position.start, position.end);
}

// Names are formatted into 255 characters at most, the terminator
// included, so a longer element name is cut to 254 characters.
std::string elementName(const std::string& array, int64_t index)
{
    std::string name = array + "[" + std::to_string(index) + "]";
    if (name.size() > 254) {
        name.resize(254);
    }
    return name;
}

// The number of elements of an index range; none when it is inverted.
int64_t elementCount(int32_t lower, int32_t upper)
{
    return std::max<int64_t>(0, int64_t(upper) - int64_t(lower) + 1);
}

} // namespace

std::pair<int32_t, int32_t> Compiler::boundsOf(const type_t& type)
{
    if (!type.is(NARV::RANGE)) {
        return std::make_pair(INT_LOW, INT_HIGH);
    }
    std::pair<expression_t, expression_t> range = type.getRange();
    int32_t lower = evaluate(range.first);
    int32_t upper = evaluate(range.second);
    if (lower > upper) {
        throw errorAt("$Upper_bound_must_be_larger_than_lower_bound", type);
    }
    return std::make_pair(lower, upper);
}

void Compiler::computeSizes(Symbol* node)
{
    const type_t& type = node->type;
    if (node->reference) {
        computeSizes(node->getFirstChild());
        node->size = 1;
    } else if (type.is(NARV::STRUCT)) {
        node->size = 0;
        for (Symbol* field = node->getFirstChild(); field != nullptr; field = field->getNext()) {
            computeSizes(field);
            field->offset = node->size;
            node->size += field->size;
        }
    } else if (type.is(NARV::ARRAY)) {
        Symbol* element = node->getFirstChild();
        computeSizes(element);
        std::pair<expression_t, expression_t> range = type.getArraySize().getRange();
        node->lower = evaluate(range.first);
        node->upper = evaluate(range.second);
        node->offset = 0;
        int64_t size = elementCount(node->lower, node->upper) * int64_t(element->size);
        node->size = static_cast<uint32_t>(std::min<int64_t>(size, std::numeric_limits<uint32_t>::max()));
    } else if (type.is(NARV::PROCESS_SET)) {
        auto* instance = static_cast<NARV::instance_t*>(node->data);
        Symbol* level = node;
        for (int32_t k = 0; k < instance->freeParameterCount && level != nullptr; ++k) {
            type_t parameter = instance->parameters.getSymbol(static_cast<uint32_t>(k)).getType();
            std::pair<expression_t, expression_t> range = parameter.getRange();
            level->lower = evaluate(range.first);
            level->upper = evaluate(range.second);
            level = level->getFirstChild();
        }
    } else if (node->getFirstChild() == nullptr) {
        node->size = 1;
    }
}

expression_t Compiler::defaultInitialiser(Symbol* node)
{
    const type_t& type = node->type;
    if (type.is(NARV::INT) || type.is(NARV::SCALAR)) {
        if (!type.is(NARV::RANGE)) {
            return expression_t::createConstant(0);
        }
        std::pair<expression_t, expression_t> range = type.getRange();
        int32_t lower = evaluate(range.first);
        int32_t upper = evaluate(range.second);
        return expression_t::createConstant(lower > 0 || upper < 0 ? lower : 0);
    }
    if (type.is(NARV::STRUCT)) {
        std::vector<expression_t> fields;
        for (Symbol* field = node->getFirstChild(); field != nullptr; field = field->getNext()) {
            fields.push_back(defaultInitialiser(field));
        }
        return expression_t::createNary(NARV::LIST, fields);
    }
    if (type.is(NARV::ARRAY)) {
        expression_t element = defaultInitialiser(node->getFirstChild());
        std::vector<expression_t> elements(static_cast<size_t>(elementCount(node->lower, node->upper)), element);
        return expression_t::createNary(NARV::LIST, elements);
    }
    return expression_t::createConstant(0);
}

void Compiler::prepareInitialValues(Symbol* node)
{
    initialValues.clear();
    expression_t value = node->value.empty() ? defaultInitialiser(node) : node->value;
    bool address = evaluateWords(value, initialValues, node->reference);
    if (node->reference && !address) {
        // A reference to a value refers to fresh constant cells.
        int32_t first = static_cast<int32_t>(system->getVariableCount());
        for (int32_t word : initialValues) {
            system->addConstant(word);
        }
        initialValues.assign(1, first);
    }
    nextInitial = 0;
}

void Compiler::declare(const std::string& prefix, Symbol* node, bool staticMode)
{
    std::string name = prefix + node->name;
    node->setOffset(system->getVariableCount());
    const type_t& type = node->type;
    if (node->reference) {
        system->addConstant(nextInitialValue());
    } else if (type.is(NARV::CLOCK)) {
        ClockVariable* clock = system->addClock(name);
        scalarsets.addClock(clock->getClock());
    } else if (type.is(NARV::CHANNEL)) {
        system->addConstant(addChannel(type.is(NARV::URGENT), type.is(NARV::BROADCAST), name));
    } else if (type.is(NARV::INT) || type.is(NARV::SCALAR) || type.is(NARV::BOOL)) {
        declareInteger(name, node, staticMode);
    } else if (type.is(NARV::STRUCT)) {
        for (Symbol* field = node->getFirstChild(); field != nullptr; field = field->getNext()) {
            declare(name + ".", field, staticMode);
        }
    } else if (type.is(NARV::ARRAY)) {
        Symbol* element = node->getFirstChild();
        if (element->type.is(NARV::BOOL) && !type.isConstant() && !staticMode) {
            declareBoolArray(name, node);
        } else {
            declareArray(name, node, staticMode);
        }
    } else if (type.is(NARV::LOCATION)) {
        compileLocation(node);
    } else if (type.is(NARV::FUNCTION)) {
        compileFunction(node);
    }
    node->size = system->getVariableCount() - node->getOffset();
}

void Compiler::declareInteger(const std::string& name, Symbol* node, bool staticMode)
{
    const type_t& type = node->type;
    int32_t lower = 0, upper = 1, value;
    if (type.is(NARV::BOOL)) {
        value = nextInitialValue() != 0 ? 1 : 0;
    } else {
        std::tie(lower, upper) = boundsOf(type);
        value = nextInitialValue();
        if (value < lower || value > upper) {
            throw errorAt("$Initial_value_out_of_range", type);
        }
    }
    if (type.isConstant()) {
        system->addConstant(value);
    } else if (staticMode) {
        system->addStaticVariable(name, lower, upper)->setValue(nullptr, value);
    } else if (type.is(NARV::META)) {
        scalarsets.addMetaVariable(type, system->addMetaVariable(name, lower, upper, value));
    } else {
        scalarsets.addVariable(type, system->addStateVariable(name, lower, upper, value));
    }
}

void Compiler::declareBoolArray(const std::string& name, Symbol* node)
{
    const type_t& element = node->getFirstChild()->type;
    std::vector<bool> bits;
    for (int64_t i = node->lower; i <= node->upper; ++i) {
        bits.push_back(nextInitialValue() != 0);
    }
    std::vector<Variable*> variables;
    bool meta = element.is(NARV::META);
    if (meta) {
        for (MetaBitVariable* v : system->addMetaBitArray(name, node->lower, bits)) {
            variables.push_back(v);
        }
    } else {
        for (StateBitVariable* v : system->addStateBitArray(name, node->lower, bits)) {
            variables.push_back(v);
        }
    }
    scalarsets.enterArray(node->type.getArraySize());
    for (size_t k = 0; k < variables.size(); ++k) {
        scalarsets.pushIndex(static_cast<int32_t>(node->lower + int64_t(k)));
        if (meta) {
            scalarsets.addMetaVariable(element, variables[k]);
        } else {
            scalarsets.addVariable(element, variables[k]);
        }
        scalarsets.popIndex();
    }
    scalarsets.leaveArray();
}

void Compiler::declareArray(const std::string& name, Symbol* node, bool staticMode)
{
    Symbol* element = node->getFirstChild();
    scalarsets.enterArray(node->type.getArraySize());
    for (int64_t i = node->lower; i <= node->upper; ++i) {
        scalarsets.pushIndex(static_cast<int32_t>(i));
        declare(elementName(name, i), element, staticMode);
        scalarsets.popIndex();
    }
    scalarsets.leaveArray();
}

void Compiler::allocateStatic(const std::string& prefix, Symbol* node)
{
    std::string name = prefix + node->name;
    node->setOffset(system->getVariableCount());
    const type_t& type = node->type;
    if (node->reference) {
        system->addStaticVariable(name, 0, INT_HIGH);
        computeSizes(node->getFirstChild());
    } else if (type.is(NARV::ARRAY)) {
        std::pair<expression_t, expression_t> range = type.getArraySize().getRange();
        node->lower = evaluate(range.first);
        node->upper = evaluate(range.second);
        for (int64_t i = node->lower; i <= node->upper; ++i) {
            allocateStatic(elementName(name, i), node->getFirstChild());
        }
    } else if (type.is(NARV::STRUCT)) {
        for (Symbol* field = node->getFirstChild(); field != nullptr; field = field->getNext()) {
            allocateStatic(name + ".", field);
        }
    } else if (type.is(NARV::INT) || type.is(NARV::SCALAR)) {
        std::pair<int32_t, int32_t> bounds = boundsOf(type);
        system->addStaticVariable(name, bounds.first, bounds.second);
    } else if (type.is(NARV::BOOL)) {
        system->addStaticVariable(name, 0, 1);
    } else if (type.is(NARV::CLOCK)) {
        throw errorAt("$Clock_type_not_allowed,_please_use_a_reference", type);
    } else if (type.is(NARV::CHANNEL)) {
        throw errorAt("$Channel_type_not_allowed,_please_use_a_reference", type);
    } else {
        throw Bug("Cannot add variable");
    }
    node->size = system->getVariableCount() - node->getOffset();
}

void Compiler::compileFunction(Symbol* node)
{
    system->addConstant(program->getAddress());
    node->frameStart = static_cast<int32_t>(system->getVariableCount());
    system->addStaticVariable("return", INT_LOW, INT_HIGH);
    // Parameters and locals have cells of their own, one set per function,
    // named after the function.
    for (Symbol* child = node->getFirstChild()->getNext(); child != nullptr; child = child->getNext()) {
        if (child->data == nullptr) {
            child->parameter = true;
        }
        allocateStatic(node->name + ".", child);
    }
    Symbol* outer = scope;
    setScope(node);
    NARV::BlockStatement* body = static_cast<NARV::function_t*>(node->data)->body;
    body->accept(this);
    setScope(outer);
    // A body that can run off its end (the type checker accepts an if
    // without else as returning) must not run on into the code after it.
    if (node->type.strip().getChild(0).is(NARV::VOID) || body->begin() == body->end() ||
        dynamic_cast<NARV::ReturnStatement*>(body->back()) == nullptr) {
        program->emit(0, -1, Program::OP_RETURN);
    }
}

int32_t Compiler::addDeclarations(NARV::BlockStatement* block)
{
    Symbol* node = scope->addChild("", type_t());
    setScope(node);
    node->addFrame(block->getFrame());
    for (Symbol* child = node->getFirstChild(); child != nullptr; child = child->getNext()) {
        computeSizes(child);
        prepareInitialValues(child);
        declare("", child, true);
    }
    int32_t address = program->getAddress();
    for (NARV::Statement* statement : *block) {
        statement->accept(this);
    }
    program->emit(0, -1, Program::OP_HALT);
    return address;
}

void Compiler::sealModel()
{
    modelEnd = ModelEnd{true, program->mark(), system->getVariableCount(), scope, scope->getLastChild()};
}

void Compiler::dropQueries()
{
    VESKAR_ASSERT(modelEnd.sealed);
    program->rewind(modelEnd.code);
    system->removeVariable(modelEnd.variables);
    modelEnd.scope->removeChildrenAfter(modelEnd.lastChild);
    setScope(modelEnd.scope);
}

void Compiler::collectPriorityChannels(const expression_t& channel, std::vector<int32_t>& list,
                                       std::vector<uint32_t>& bits)
{
    if (channel.empty()) {
        markChannels(0, type_t::createPrimitive(NARV::CHANNEL), list, bits);
        return;
    }
    std::vector<int32_t> words;
    evaluateWords(channel, words, false);
    markChannels(words.front(), channel.getType(), list, bits);
}

int32_t Compiler::markChannels(int32_t first, const type_t& type, std::vector<int32_t>& list,
                               std::vector<uint32_t>& bits)
{
    if (type.is(NARV::ARRAY)) {
        std::pair<expression_t, expression_t> range = type.getArraySize().getRange();
        int64_t lower = evaluate(range.first);
        int64_t upper = evaluate(range.second);
        type_t element = type.getSub();
        for (int64_t i = lower; i <= upper; ++i) {
            first = markChannels(first, element, list, bits);
        }
        return first;
    }
    uint32_t number = static_cast<uint32_t>(first);
    if (bits.size() <= number / 32) {
        bits.resize(number / 32 + 1, 0);
    }
    bits[number / 32] |= uint32_t(1) << (number % 32);
    list.push_back(first);
    return first + 1;
}
