// Declarations: sizes and bounds, initial values, and the cells each
// declaration creates in the System, in declaration order.
#include <algorithm>
#include <limits>
#include <tuple>

#include "base/assert.h"
#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "dbm/dbm.h"
#include "runtime/channels.h"
#include "runtime/system.h"
#include "runtime/variable.h"

using NARV::expression_t;
using NARV::type_t;

namespace {

// The full 32-bit range. It bounds integers declared without a range and the return cell of a
// function; INT_HIGH alone caps the cells that hold a reference.
const int32_t INT_LOW = std::numeric_limits<int32_t>::min();
const int32_t INT_HIGH = std::numeric_limits<int32_t>::max();

// The span of a type for its errors: the outermost node that has one (the
// prefixes of an array element are made without).
NARV::position_t positionOf(const type_t& type)
{
    // An end before the start marks a span as missing. The walk follows first children only and
    // stops at a RANGE node even if that has no span, so the result can still be an empty
    // position.
    type_t t = type;
    while (t.getPosition().end < t.getPosition().start && t.getChildCount() > 0 &&
           t.getKind() != NARV::RANGE) {
        t = t.getChild(0);
    }
    return t.getPosition();
}

CompileError errorAt(const char* message, const type_t& type)
{
    // Builds the error and leaves the throw to the caller, so that the throw stays visible where
    // the check fails.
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
    // Worked out in 64 bits, because the full 32-bit range has 4294967296 elements, more than any
    // 32-bit type can count. Range 2..5 gives 4, and 3..1 gives -1, which becomes 0.
    return std::max<int64_t>(0, int64_t(upper) - int64_t(lower) + 1);
}

} // namespace

// The bounds are expressions, so each call runs them through evaluate; callers with many elements
// of one type ask once and reuse the pair.
std::pair<int32_t, int32_t> Compiler::boundsOf(const type_t& type)
{
    if (!type.is(NARV::RANGE)) {
        return std::make_pair(INT_LOW, INT_HIGH);
    }
    std::pair<expression_t, expression_t> range = type.getRange();
    int32_t lower = evaluate(range.first);
    int32_t upper = evaluate(range.second);
    // Equal bounds pass and give a type with a single value.
    if (lower > upper) {
        throw errorAt("$Upper_bound_must_be_larger_than_lower_bound", type);
    }
    return std::make_pair(lower, upper);
}

// Works bottom-up: a child is sized before its parent uses that size. For arrays it also fills in
// lower and upper, which defaultInitialiser, appendDefaultWords and declare read without
// evaluating them again, so it has to run before those.
void Compiler::computeSizes(Symbol* node)
{
    const type_t& type = node->type;
    if (node->reference) {
        // The object referred to is sized too, so its bounds and field offsets are known, although
        // the reference itself takes one cell however large that object is.
        computeSizes(node->getFirstChild());
        node->size = 1;
    } else if (type.is(NARV::STRUCT)) {
        node->size = 0;
        for (Symbol* field = node->getFirstChild(); field != nullptr; field = field->getNext()) {
            computeSizes(field);
            // The offset counts from the start of the struct. Fields of sizes 1, 3 and 1 get
            // offsets 0, 1 and 4, and the struct gets size 5.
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
        // Capped instead of merely cast: 65536 elements of 65536 words each make 4294967296, which
        // a plain cast to 32 bits would turn into 0.
        node->size = static_cast<uint32_t>(std::min<int64_t>(size, std::numeric_limits<uint32_t>::max()));
    } else if (type.is(NARV::PROCESS_SET)) {
        auto* instance = static_cast<NARV::instance_t*>(node->data);
        Symbol* level = node;
        // The set is a chain of nested nodes, one level per free parameter: the node itself takes
        // the range of parameter 0, its first child that of parameter 1, and so on. Only the first
        // freeParameterCount parameters are read.
        for (int32_t k = 0; k < instance->freeParameterCount && level != nullptr; ++k) {
            type_t parameter = instance->parameters.getSymbol(static_cast<uint32_t>(k)).getType();
            std::pair<expression_t, expression_t> range = parameter.getRange();
            level->lower = evaluate(range.first);
            level->upper = evaluate(range.second);
            level = level->getFirstChild();
        }
    } else if (node->getFirstChild() == nullptr) {
        // Only leaves are given a size here; a node of another type that has children keeps the
        // size it had.
        node->size = 1;
    }
}

// Builds the default value as an expression tree, with structs and arrays as nested LIST nodes.
// The choice of values must agree with appendDefaultWords, which produces the same words directly.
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
        // Zero if the range contains it, otherwise the lower bound: -2..5 gives 0, 3..7 gives 3
        // and -7..-3 gives -7. An inverted range is not reported here but by boundsOf, when the
        // cell is declared.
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
        // The element's initialiser is built once and repeated. The count comes from the node's
        // lower and upper, so computeSizes must have set them; an inverted range gives an empty
        // list.
        std::vector<expression_t> elements(static_cast<size_t>(elementCount(node->lower, node->upper)), element);
        return expression_t::createNary(NARV::LIST, elements);
    }
    return expression_t::createConstant(0);
}

// Appends to out and never clears it, which lets struct fields and nested arrays line up one after
// another in declaration order.
void Compiler::appendDefaultWords(Symbol* node, std::vector<int32_t>& out)
{
    const type_t& type = node->type;
    if (type.is(NARV::INT) || type.is(NARV::SCALAR)) {
        int32_t value = 0;
        if (type.is(NARV::RANGE)) {
            std::pair<expression_t, expression_t> range = type.getRange();
            int32_t lower = evaluate(range.first);
            int32_t upper = evaluate(range.second);
            // The same rule as in defaultInitialiser; a change to one must be made in both.
            value = lower > 0 || upper < 0 ? lower : 0;
        }
        out.push_back(value);
    } else if (type.is(NARV::STRUCT)) {
        for (Symbol* field = node->getFirstChild(); field != nullptr; field = field->getNext()) {
            appendDefaultWords(field, out);
        }
    } else if (type.is(NARV::ARRAY)) {
        std::vector<int32_t> element;
        // The words of one element are made once and then copied, so range bounds inside the
        // element are evaluated once and not per element. Three elements of range 2..9 append 2,
        // 2, 2.
        appendDefaultWords(node->getFirstChild(), element);
        const int64_t count = elementCount(node->lower, node->upper);
        out.reserve(out.size() + size_t(count) * element.size());
        for (int64_t k = 0; k < count; ++k) {
            out.insert(out.end(), element.begin(), element.end());
        }
    } else {
        out.push_back(0);
    }
}

// Fills initialValues for one declaration and puts the cursor at its start; declare then takes the
// words through nextInitialValue. It has to be called right before the declare of the same node,
// since the words of the previous declaration are discarded.
void Compiler::prepareInitialValues(Symbol* node)
{
    initialValues.clear();
    nextInitial = 0;
    if (node->value.empty() && !node->reference) {
        // The words defaultInitialiser's list would leave, without making
        // and running code for each of them.
        appendDefaultWords(node, initialValues);
        return;
    }
    // An empty value gets this far only for a reference, which then refers to the default value of
    // its type.
    expression_t value = node->value.empty() ? defaultInitialiser(node) : node->value;
    // For a reference the address is asked for, so that an initialiser naming an existing object
    // yields that object's cell and not a copy of its contents.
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

// Creates the cells of one node and, through recursion, of its parts, taking initial values in the
// same order as the cells are made. The values must have been prepared and the sizes computed.
// With staticMode, integer and bool cells that are not constant become static cells instead of
// state or meta variables.
void Compiler::declare(const std::string& prefix, Symbol* node, bool staticMode)
{
    std::string name = prefix + node->name;
    // Cells are only ever added at the end here, so the current count is the index of the node's
    // first cell.
    node->setOffset(system->getVariableCount());
    const type_t& type = node->type;
    // Tested before the type: whatever it refers to, a reference takes one constant cell that
    // holds the address of its object.
    if (node->reference) {
        system->addConstant(nextInitialValue());
    } else if (type.is(NARV::CLOCK)) {
        // Zones are matrices over the clocks and the reference clock, and
        // their dimension has a fixed width.
        if (system->getClockCount() >= dbm::MAX_DIMENSION) {
            throw errorAt("$Too_many_clocks", type);
        }
        ClockVariable* clock = system->addClock(name);
        scalarsets.addClock(clock->getClock());
    } else if (type.is(NARV::CHANNEL)) {
        // A channel is a constant cell holding its channel number, so reading the cell yields the
        // number.
        system->addConstant(addChannel(type.is(NARV::URGENT), type.is(NARV::BROADCAST), name));
    } else if (type.is(NARV::INT) || type.is(NARV::SCALAR) || type.is(NARV::BOOL)) {
        declareInteger(name, node, staticMode);
    } else if (type.is(NARV::STRUCT)) {
        for (Symbol* field = node->getFirstChild(); field != nullptr; field = field->getNext()) {
            declare(name + ".", field, staticMode);
        }
    } else if (type.is(NARV::ARRAY)) {
        Symbol* element = node->getFirstChild();
        // Only bool arrays in the state or the meta variables are stored as bits; constant and
        // static ones go through declareArray, which has its own handling of bool.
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
    // Counted from the cells really made, which covers nested parts and the cells a function adds
    // for its parameters and locals.
    node->size = system->getVariableCount() - node->getOffset();
}

void Compiler::declareInteger(const std::string& name, Symbol* node, bool staticMode)
{
    const type_t& type = node->type;
    int32_t lower = 0, upper = 1, value;
    if (type.is(NARV::BOOL)) {
        // Any non-zero initial value of a bool is stored as 1, which keeps the cell within its
        // bounds 0..1.
        value = nextInitialValue() != 0 ? 1 : 0;
    } else {
        std::tie(lower, upper) = boundsOf(type);
        value = nextInitialValue();
        if (value < lower || value > upper) {
            throw errorAt("$Initial_value_out_of_range", type);
        }
    }
    // Tested before staticMode, so a constant is a constant cell in a query block as well. Its
    // range has been checked above, because the cell itself carries no bounds.
    if (type.isConstant()) {
        system->addConstant(value);
    } else if (staticMode) {
        // The value is written after the cell is made, with no state passed, because a static cell
        // is not part of one.
        system->addStaticVariable(name, lower, upper)->setValue(nullptr, value);
    } else if (type.is(NARV::META)) {
        scalarsets.addMetaVariable(type, system->addMetaVariable(name, lower, upper, value));
    } else {
        scalarsets.addVariable(type, system->addStateVariable(name, lower, upper, value));
    }
}

// Takes one initial value per element, in index order, and hands the whole array to the System as
// one object.
void Compiler::declareBoolArray(const std::string& name, Symbol* node)
{
    const type_t& element = node->getFirstChild()->type;
    std::vector<bool> bits;
    for (int64_t i = node->lower; i <= node->upper; ++i) {
        bits.push_back(nextInitialValue() != 0);
    }
    // Has to be read before the array is added, so that it is the cell of the element with index
    // lower.
    const uint32_t first = system->getVariableCount();
    const bool meta = element.is(NARV::META);
    if (meta) {
        system->addMetaBitArray(name, node->lower, bits);
    } else {
        system->addStateBitArray(name, node->lower, bits);
    }
    noteArrayCells(node, first, meta ? CellKind::META : CellKind::STATE);
}

void Compiler::noteArrayCells(Symbol* node, uint32_t first, CellKind kind)
{
    const type_t& element = node->getFirstChild()->type;
    const bool meta = kind == CellKind::META;
    // Opened and closed for every kind of cell, including empty arrays and constants, so that
    // calls to enterArray and leaveArray stay paired. The test below comes after this call, when
    // the array's own dimension is already open.
    scalarsets.enterArray(node->type.getArraySize());
    // Only a scalarset needs the cells one by one (the symmetry reduction
    // permutes them); it gets a variable of its own for each.
    if (kind != CellKind::OTHER && (element.is(NARV::SCALAR) || scalarsets.insideScalarset())) {
        for (int64_t i = node->lower; i <= node->upper; ++i) {
            // Indices start at lower and cells at first: with lower 2, element 4 is cell first +
            // 2.
            Variable* cell = system->getVariable(first + static_cast<uint32_t>(i - node->lower));
            scalarsets.pushIndex(static_cast<int32_t>(i));
            if (meta) {
                scalarsets.addMetaVariable(element, cell);
            } else {
                scalarsets.addVariable(element, cell);
            }
            scalarsets.popIndex();
        }
    }
    scalarsets.leaveArray();
}

namespace {

// Elements that are single integer cells, or channels, get one object for
// the whole array instead of one per element.
bool isPlainCell(const Symbol* element)
{
    const type_t& type = element->type;
    // Structs, nested arrays and references fail this test. Clocks fail it too, although they are
    // leaves, because each needs an object of its own and an entry in the scalarset records.
    return !element->reference && element->getFirstChild() == nullptr &&
           (type.is(NARV::INT) || type.is(NARV::SCALAR) || type.is(NARV::BOOL) || type.is(NARV::CHANNEL));
}

// The element node is left as the last element's declaration leaves it.
void markLastElement(Symbol* node, uint32_t first)
{
    const uint32_t count = static_cast<uint32_t>(elementCount(node->lower, node->upper));
    if (count > 0) {
        Symbol* element = node->getFirstChild();
        // Declaring element by element reuses the single element node, which therefore ends up
        // describing the last element. With first 10 and 4 elements that is cell 13. The
        // whole-array paths set the same by hand; an empty array leaves the node alone.
        element->setOffset(first + count - 1);
        element->size = 1;
    }
}

} // namespace

// Elements that are not plain cells are declared one at a time; the others are gathered into one
// vector and added as a single object. Both ways use up the initial values in index order and
// create the same number of cells.
void Compiler::declareArray(const std::string& name, Symbol* node, bool staticMode)
{
    Symbol* element = node->getFirstChild();
    if (!isPlainCell(element)) {
        scalarsets.enterArray(node->type.getArraySize());
        // The same element node is declared again for every index, and its initial values come
        // from the shared cursor, so the loop must run upwards from lower. The 64-bit counter lets
        // it end when upper is the largest 32-bit value.
        for (int64_t i = node->lower; i <= node->upper; ++i) {
            scalarsets.pushIndex(static_cast<int32_t>(i));
            declare(elementName(name, i), element, staticMode);
            scalarsets.popIndex();
        }
        scalarsets.leaveArray();
        return;
    }
    // What declare and declareInteger do for each element, once for all.
    const type_t& type = element->type;
    const uint32_t count = static_cast<uint32_t>(elementCount(node->lower, node->upper));
    const uint32_t first = system->getVariableCount();
    // No cells are made, but the array's dimension is still opened and closed in the scalarset
    // records.
    if (count == 0) {
        noteArrayCells(node, first, CellKind::OTHER);
        return;
    }
    if (type.is(NARV::CHANNEL)) {
        const int32_t channel =
            addChannelArray(type.is(NARV::URGENT), type.is(NARV::BROADCAST), name, node->lower, count);
        std::vector<int32_t> numbers(count);
        for (uint32_t k = 0; k < count; ++k) {
            // The elements get consecutive channel numbers: 5, 6, 7 for three elements starting at
            // 5. markChannels relies on this when it counts on from the first number.
            numbers[k] = channel + static_cast<int32_t>(k);
        }
        system->addConstantArray(std::move(numbers));
        markLastElement(node, first);
        noteArrayCells(node, first, CellKind::OTHER);
        return;
    }
    int32_t lower = 0, upper = 1;
    if (!type.is(NARV::BOOL)) {
        std::tie(lower, upper) = boundsOf(type);
    }
    // All values are read and checked before the array is added, so an initial value out of range
    // throws without leaving cells of this array behind.
    std::vector<int32_t> values(count);
    for (uint32_t k = 0; k < count; ++k) {
        const int32_t value = nextInitialValue();
        if (type.is(NARV::BOOL)) {
            // Only constant and static bool arrays arrive here, since declare sends the others to
            // declareBoolArray.
            values[k] = value != 0 ? 1 : 0;
        } else if (value < lower || value > upper) {
            throw errorAt("$Initial_value_out_of_range", type);
        } else {
            values[k] = value;
        }
    }
    if (type.isConstant()) {
        system->addConstantArray(std::move(values));
    } else if (staticMode) {
        StaticArray* cells = system->addStaticArray(name, node->lower, count, lower, upper, true);
        for (uint32_t k = 0; k < count; ++k) {
            // setCell takes the index of the cell in the System, not the position within the
            // array, hence first + k.
            cells->setCell(nullptr, first + k, values[k]);
        }
    } else if (type.is(NARV::META)) {
        system->addMetaArray(name, node->lower, count, lower, upper, std::move(values));
    } else {
        system->addStateArray(name, node->lower, count, lower, upper, std::move(values));
    }
    markLastElement(node, first);
    // The scalarset records want cells that belong to the state or the meta variables, so constant
    // and static arrays stay OTHER and only their dimension is noted.
    CellKind kind = CellKind::OTHER;
    if (!type.isConstant() && !staticMode) {
        kind = type.is(NARV::META) ? CellKind::META : CellKind::STATE;
    }
    noteArrayCells(node, first, kind);
}

// Makes the cells for parameters and locals of a function. Unlike declare it takes no initial
// values, and it evaluates array bounds itself, so no earlier computeSizes is needed. Constants
// get ordinary static cells too, since there is no value to fix at this point.
void Compiler::allocateStatic(const std::string& prefix, Symbol* node)
{
    std::string name = prefix + node->name;
    node->setOffset(system->getVariableCount());
    const type_t& type = node->type;
    if (node->reference) {
        // The cell holds the index of another cell, so its range starts at 0.
        system->addStaticVariable(name, 0, INT_HIGH);
        computeSizes(node->getFirstChild());
    } else if (type.is(NARV::ARRAY)) {
        std::pair<expression_t, expression_t> range = type.getArraySize().getRange();
        node->lower = evaluate(range.first);
        node->upper = evaluate(range.second);
        Symbol* element = node->getFirstChild();
        const uint32_t count = static_cast<uint32_t>(elementCount(node->lower, node->upper));
        const type_t& elementType = element->type;
        // Channels are missing from this list on purpose of the check further down: they take the
        // element-by-element path, where allocateStatic rejects them as it does clocks.
        if (count > 0 && !element->reference && element->getFirstChild() == nullptr &&
            (elementType.is(NARV::INT) || elementType.is(NARV::SCALAR) || elementType.is(NARV::BOOL))) {
            // One object for the cells of the whole array.
            std::pair<int32_t, int32_t> bounds(0, 1);
            if (!elementType.is(NARV::BOOL)) {
                bounds = boundsOf(elementType);
            }
            const uint32_t first = system->getVariableCount();
            system->addStaticArray(name, node->lower, count, bounds.first, bounds.second, true);
            markLastElement(node, first);
        } else {
            for (int64_t i = node->lower; i <= node->upper; ++i) {
                allocateStatic(elementName(name, i), element);
            }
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

// Makes a constant cell with the function's code address, then the return cell, then the cells of
// parameters and locals, and finally the code. If the constant is cell 20, frameStart is 21 and
// the first parameter starts at 22.
void Compiler::compileFunction(Symbol* node)
{
    // The address is taken before the body is emitted. Range bounds evaluated for the cells below
    // do not shift it, because evaluate cuts its code off again.
    system->addConstant(program->getAddress());
    node->frameStart = static_cast<int32_t>(system->getVariableCount());
    system->addStaticVariable("return", INT_LOW, INT_HIGH);
    // Parameters and locals have cells of their own, one set per function,
    // named after the function.
    for (Symbol* child = node->getFirstChild()->getNext(); child != nullptr; child = child->getNext()) {
        // A child without data is a parameter; locals carry data. The first child is skipped by
        // the loop.
        if (child->data == nullptr) {
            child->parameter = true;
        }
        allocateStatic(node->name + ".", child);
    }
    Symbol* outer = scope;
    // Names in the body must resolve to the function's own cells first; the outer scope is put
    // back afterwards for the declarations that follow.
    setScope(node);
    NARV::BlockStatement* body = static_cast<NARV::function_t*>(node->data)->body;
    body->accept(this);
    setScope(outer);
    // A body that can run off its end (the type checker accepts an if
    // without else as returning) must not run on into the code after it.
    if (node->type.strip().getChild(0).is(NARV::VOID) || body->begin() == body->end() ||
        dynamic_cast<NARV::ReturnStatement*>(body->back()) == nullptr) {
        // Added for void functions, for empty bodies and where the last statement is not a return.
        // The emptiness test comes before back() in the condition, so back() is not called on an
        // empty body.
        program->emit(0, -1, Program::OP_RETURN);
    }
}

int32_t Compiler::addDeclarations(NARV::BlockStatement* block)
{
    Symbol* node = scope->addChild("", type_t());
    // The new scope stays in force on return, so that what is compiled next can use these
    // declarations; dropQueries goes back to the model's scope.
    setScope(node);
    node->addFrame(block->getFrame());
    for (Symbol* child = node->getFirstChild(); child != nullptr; child = child->getNext()) {
        // Each declaration is finished before the next is started, so a later range or initialiser
        // can use an earlier one. Within a declaration the order is fixed as well: sizes give the
        // array bounds that the default values need, and declare consumes those values.
        computeSizes(child);
        prepareInitialValues(child);
        declare("", child, true);
    }
    // Taken after the declarations, because a function declared in the block emits its code into
    // the same Program first.
    int32_t address = program->getAddress();
    for (NARV::Statement* statement : *block) {
        statement->accept(this);
    }
    // Ends the run after the last statement, before whatever code is added later.
    program->emit(0, -1, Program::OP_HALT);
    return address;
}

void Compiler::sealModel()
{
    // Everything dropQueries needs is recorded in one go, so code, cells and layout are cut back
    // to the same moment.
    modelEnd = ModelEnd{true, program->mark(), system->getVariableCount(), scope, scope->getLastChild()};
}

void Compiler::dropQueries()
{
    VESKAR_ASSERT(modelEnd.sealed);
    // Code, cells and layout nodes go together, as each refers to the others: nodes hold cell
    // indices and code holds addresses of cells. The mark stays valid, so this can be repeated
    // after each query.
    program->rewind(modelEnd.code);
    system->removeVariable(modelEnd.variables);
    modelEnd.scope->removeChildrenAfter(modelEnd.lastChild);
    // addDeclarations may have left the scope on one of the nodes just removed, so it must be set
    // back to the model's.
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
    // Asks for the loaded value, not the address. For an array only the first channel number is
    // used, and markChannels derives the others from it and the type.
    evaluateWords(channel, words, false);
    markChannels(words.front(), channel.getType(), list, bits);
}

// Walks the type, not the cells, and returns the number after the last one marked, which the
// caller passes on to the next element. For a 2 by 3 array starting at 4 it marks 4 to 9 and
// returns 10; an inverted range marks nothing and returns first unchanged.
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
    // Grows the bits only when the word is not there yet, and new words start at 0. Channel 37
    // needs word 1, so two words, and sets bit 5 of it.
    if (bits.size() <= number / 32) {
        bits.resize(number / 32 + 1, 0);
    }
    bits[number / 32] |= uint32_t(1) << (number % 32);
    // A channel met twice sets the same bit again but is entered in the list a second time.
    list.push_back(first);
    return first + 1;
}
