/*
 * Builds one model in memory and later walks it for a visitor. The add operations append a record
 * to a list or deque, whose elements keep their address as it grows, and enter a symbol in a frame
 * with that address as its data. Edges and the walk go the other way, from a symbol's type and
 * data back to the record, so the two must agree. Instances bind parameters of templates or of
 * other instances, and processes are copies of instances. Errors and warnings resolve their source
 * marks when they are made, so the positions have to be recorded first.
 */
#include "model/system.h"

#include <boost/format.hpp>

#include "model/exceptions.h"

namespace NARV {

namespace {

// Builds the exception without throwing it, so that callers can finish their bookkeeping first.
TypeException duplicateDefinition(const std::string& name)
{
    return TypeException(boost::format("$Duplicate_definition_of %1%") % name);
}

} // namespace

// ---------------------------------------------------------------- instance_t

instance_t::instance_t()
    : argumentCount(0), freeParameterCount(0), baseTemplate(nullptr), sizeDependencies(restrictedParameters) {}

// Written out because sizeDependencies is a reference: a memberwise copy would bind it to the
// other record's set, which may die first or change on its own.
instance_t::instance_t(const instance_t& other)
    : symbol(other.symbol), parameters(other.parameters), arguments(other.arguments),
      argumentCount(other.argumentCount), freeParameterCount(other.freeParameterCount),
      baseTemplate(other.baseTemplate), restrictedParameters(other.restrictedParameters),
      sizeDependencies(restrictedParameters) {}

// A reference member cannot be rebound, so no assignment is generated for this type.
// sizeDependencies needs no step here: it already refers to this record's own set, which receives
// the new contents. A field added to the struct must be added here and in the copy constructor.
instance_t& instance_t::operator=(const instance_t& other)
{
    symbol = other.symbol;
    parameters = other.parameters;
    arguments = other.arguments;
    argumentCount = other.argumentCount;
    freeParameterCount = other.freeParameterCount;
    baseTemplate = other.baseTemplate;
    restrictedParameters = other.restrictedParameters;
    return *this;
}

// ---------------------------------------------------------------- template_t

location_t* template_t::addLocation(const std::string& name, const expression_t& invariant)
{
    // Tested before addSymbol, because afterwards the name would be found in any case.
    bool duplicate = declarations.frame.getIndexOf(name) != -1;
    locations.emplace_back();
    location_t& location = locations.back();
    // addEdge and walkFrame cast this data pointer back to location_t, which the LOCATION type
    // tells them to do.
    location.symbol = declarations.frame.addSymbol(name, type_t::createPrimitive(LOCATION), &location);
    // The number is the index in the deque: the third location gets 2.
    location.number = static_cast<int32_t>(locations.size() - 1);
    location.invariant = invariant;
    if (duplicate) {
        throw duplicateDefinition(name);
    }
    return &location;
}

// Branchpoints are numbered apart from locations, so a template can have both a location 0 and a
// branchpoint 0. Names do share one frame, so a branchpoint named like a location counts as a
// duplicate.
branchpoint_t* template_t::addBranchpoint(const std::string& name)
{
    bool duplicate = declarations.frame.getIndexOf(name) != -1;
    branchpoints.emplace_back();
    branchpoint_t& branchpoint = branchpoints.back();
    branchpoint.symbol = declarations.frame.addSymbol(name, type_t::createPrimitive(BRANCHPOINT), &branchpoint);
    branchpoint.number = static_cast<int32_t>(branchpoints.size() - 1);
    if (duplicate) {
        throw duplicateDefinition(name);
    }
    return &branchpoint;
}

// Both symbols must carry a record as data. An end whose type is not LOCATION is taken for a
// branchpoint without a further test, so a symbol of another kind would be cast to the wrong
// record.
edge_t* template_t::addEdge(const symbol_t& source, const symbol_t& target, bool controllable,
                            const std::string& actionName)
{
    // Read before emplace_back, since after it back() would be the new edge with its initial
    // number 0. After an edge numbered 4 the next one gets 5.
    int32_t number = edges.empty() ? 0 : edges.back().number + 1;
    edges.emplace_back();
    edge_t& edge = edges.back();
    // Just one of the two source pointers is set; the other stays null from the constructor. The
    // target works the same way.
    if (source.getType().is(LOCATION)) {
        edge.source = static_cast<location_t*>(source.getData());
    } else {
        edge.sourceBranchpoint = static_cast<branchpoint_t*>(source.getData());
    }
    if (target.getType().is(LOCATION)) {
        edge.target = static_cast<location_t*>(target.getData());
    } else {
        edge.targetBranchpoint = static_cast<branchpoint_t*>(target.getData());
    }
    edge.controllable = controllable;
    edge.actionName = actionName;
    edge.number = number;
    return &edge;
}

// ---------------------------------------------------------------- the model

TimedAutomataSystem::TimedAutomataSystem()
    : priorityDeclared(false), strictInvariants(false), stopWatches(false),
      strictLowerBoundOnControllableEdges(false), modelPositions(SIZE_MAX)
{
    // The frame has to exist before addVariable enters the clock, which thereby becomes the first
    // global symbol.
    globals.frame = frame_t::createFrame();
    // The reference clock of every model; its name cannot be written in the
    // modelling language.
    addVariable(globals, type_t::createPrimitive(CLOCK), "t(0)", expression_t());
}

TimedAutomataSystem::~TimedAutomataSystem() {}

// Shared by global, template and function variables. The list owns the record and the frame names
// it; the two are passed separately because a function's variables can belong to different frames.
variable_t* TimedAutomataSystem::addVariableTo(std::list<variable_t>& list, frame_t frame, const type_t& type,
                                               const std::string& name, const expression_t& initialiser)
{
    bool duplicate = frame.getIndexOf(name) != -1;
    list.emplace_back();
    variable_t& variable = list.back();
    variable.symbol = frame.addSymbol(name, type, &variable);
    if (duplicate) {
        throw duplicateDefinition(name);
    }
    variable.initialiser = initialiser;
    return &variable;
}

variable_t* TimedAutomataSystem::addVariable(declarations_t* block, const type_t& type, const std::string& name,
                                             const expression_t& initialiser)
{
    return addVariableTo(block->variables, block->frame, type, name, initialiser);
}

variable_t* TimedAutomataSystem::addVariable(declarations_t& block, const type_t& type, const std::string& name,
                                             const expression_t& initialiser)
{
    return addVariable(&block, type, name, initialiser);
}

// The duplicate test looks at the given frame, while the record joins the function's one list
// whichever frame that is.
variable_t* TimedAutomataSystem::addVariableToFunction(function_t* function, const frame_t& frame,
                                                       const type_t& type, const std::string& name,
                                                       const expression_t& initialiser)
{
    return addVariableTo(function->variables, frame, type, name, initialiser);
}

variable_t* TimedAutomataSystem::addVariableToFunction(function_t& function, const frame_t& frame,
                                                       const type_t& type, const std::string& name,
                                                       const expression_t& initialiser)
{
    return addVariableToFunction(&function, frame, type, name, initialiser);
}

void TimedAutomataSystem::addProgressMeasure(declarations_t* block, const expression_t& guard,
                                             const expression_t& measure)
{
    block->progressMeasures.emplace_back();
    block->progressMeasures.back().guard = guard;
    block->progressMeasures.back().measure = measure;
}

void TimedAutomataSystem::addProgressMeasure(declarations_t& block, const expression_t& guard,
                                             const expression_t& measure)
{
    addProgressMeasure(&block, guard, measure);
}

// A template is also an instance of itself with nothing bound: with two parameters it has
// argumentCount 0 and freeParameterCount 2. This lets addInstance take a template or another
// instance as its base.
template_t* TimedAutomataSystem::addTemplate(const std::string& name, const frame_t& parameters)
{
    type_t type = type_t::createInstance(parameters);
    templates.emplace_back();
    template_t& t = templates.back();
    t.parameters = parameters;
    t.declarations.frame = frame_t::createFrame(globals.frame);
    // The parameters are entered in the template's own frame too, so that its declarations can
    // refer to them.
    t.declarations.frame.add(parameters);
    t.baseTemplate = &t;
    // The data is untyped and is read back as instance_t, so the pointer is converted to that base
    // before it is stored.
    t.symbol = globals.frame.addSymbol(name, type, static_cast<instance_t*>(&t));
    t.argumentCount = 0;
    t.freeParameterCount = static_cast<int32_t>(parameters.getSize());
    return &t;
}

// Arguments bind the base's parameters from the front, where its free ones stand. With P(a, b) and
// Q(c) = P(c, 5), Q has parameters c, a, b, the bindings a to c and b to 5, argumentCount 2 and
// freeParameterCount 1. R = Q(7) then adds c to 7 and keeps the two older bindings.
instance_t* TimedAutomataSystem::addInstance(const std::string& name, instance_t& base, const frame_t& parameters,
                                             const std::vector<expression_t>& arguments)
{
    type_t type = type_t::createInstance(parameters);
    instances.emplace_back();
    instance_t& instance = instances.back();
    instance.symbol = globals.frame.addSymbol(name, type, &instance);
    // Counted before the base's parameters are appended, so that it covers the new ones alone.
    instance.freeParameterCount = static_cast<int32_t>(parameters.getSize());
    instance.parameters = parameters;
    instance.parameters.add(base.parameters);
    instance.arguments = base.arguments;
    instance.argumentCount = static_cast<int32_t>(arguments.size());
    // Copied from the base rather than pointing at it, so a chain of instances leads straight to
    // the template.
    instance.baseTemplate = base.baseTemplate;
    uint32_t bindable = base.parameters.getSize();
    // Arguments beyond the base's parameters are not bound, though argumentCount includes them.
    for (size_t k = 0; k < arguments.size() && k < bindable; ++k) {
        instance.arguments[base.parameters.getSymbol(static_cast<uint32_t>(k))] = arguments[k];
    }
    return &instance;
}

instance_t* TimedAutomataSystem::addInstance(const std::string& name, instance_t* base, const frame_t& parameters,
                                             const std::vector<expression_t>& arguments)
{
    return addInstance(name, *base, parameters, arguments);
}

// The process is a copy, so later changes to the instance do not reach it. Its type lists the
// template's declarations as they are now, so those must be complete before this call.
void TimedAutomataSystem::addProcess(instance_t& instance)
{
    processes.push_back(instance);
    instance_t& process = processes.back();
    type_t type;
    if (process.freeParameterCount != 0) {
        // With free parameters left, the type keeps the instance's children, which are those
        // parameters.
        type = type_t::createProcessSet(instance.symbol.getType());
    } else {
        type = type_t::createProcess(process.baseTemplate->declarations.frame);
    }
    // Until here the copy carries the instance's symbol. The new one has the same name, but its
    // data is the process record.
    process.symbol = globals.frame.addSymbol(instance.symbol.getName(), type, &process);
}

void TimedAutomataSystem::addProcess(instance_t* instance)
{
    addProcess(*instance);
}

void TimedAutomataSystem::beginChanPriority(const expression_t& channel)
{
    priorityDeclared = true;
    chanPriorities.emplace_back();
    chanPriorities.back().head = channel;
}

void TimedAutomataSystem::addChanPriority(char separator, const expression_t& channel)
{
    chanPriorities.back().tail.push_back(chan_priority_t::entry{separator, channel});
}

// Priority 0 equals the default and so does not count as a declaration, but it does not withdraw
// an earlier one either. A second call for a name replaces its priority.
void TimedAutomataSystem::setProcPriority(const std::string& name, int32_t priority)
{
    if (priority != 0) {
        priorityDeclared = true;
    }
    processPriorities[name] = priority;
}

// Uses find, so that asking for an unknown name adds no entry.
int32_t TimedAutomataSystem::getProcPriority(const std::string& name) const
{
    auto it = processPriorities.find(name);
    return it == processPriorities.end() ? 0 : it->second;
}

void TimedAutomataSystem::addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path)
{
    positions.add(position, offset, line, path);
}

// If the model left 40 marks, the first call stores 40 and cuts nothing. A query that adds 12
// makes 52, and the next call cuts back to 40.
void TimedAutomataSystem::beginQueryText()
{
    if (modelPositions == SIZE_MAX) {
        modelPositions = positions.size();
    }
    positions.truncate(modelPositions);
}

Positions::line_t TimedAutomataSystem::findPosition(uint32_t position) const
{
    return positions.find(position);
}

// ---------------------------------------------------------------- errors

error_t TimedAutomataSystem::makeError(position_t position, const std::string& message) const
{
    // Unsigned lookups: an unrecorded end (-1) finds the last mark.
    const Positions::line_t& end = positions.find(static_cast<uint32_t>(position.end));
    const Positions::line_t& start = positions.find(static_cast<uint32_t>(position.start));
    return error_t(start, end, position, message);
}

// A message about query text must be added before the next beginQueryText, which drops the marks
// it is resolved with.
void TimedAutomataSystem::addError(position_t position, const std::string& message)
{
    errors.push_back(makeError(position, message));
}

void TimedAutomataSystem::addError(int32_t start, int32_t end, const std::string& message)
{
    addError(position_t(start, end), message);
}

void TimedAutomataSystem::addWarning(position_t position, const std::string& message)
{
    warnings.push_back(makeError(position, message));
}

void TimedAutomataSystem::addWarning(int32_t start, int32_t end, const std::string& message)
{
    addWarning(position_t(start, end), message);
}

// ---------------------------------------------------------------- the walk

// Reads the frame's size before each step, so that symbols a visitor adds
// are visited too.
void TimedAutomataSystem::walkFrame(frame_t frame, SystemVisitor& visitor)
{
    for (uint32_t i = 0; i < frame.getSize(); ++i) {
        symbol_t symbol = frame.getSymbol(i);
        type_t type = symbol.getType();
        // Type definitions are handled before the record is looked at, so they are visited with or
        // without one.
        if (type.getKind() == TYPEDEF) {
            visitor.visitTypeDef(symbol);
            continue;
        }
        void* record = symbol.getData();
        // Arrays are stripped so that an array of clocks is visited as a variable, like a single
        // clock.
        type_t base = type.stripArray();
        if ((base.is(INT) || base.is(BOOL) || base.is(CLOCK) || base.is(CHANNEL) || base.is(SCALAR) ||
             base.getKind() == STRUCT) &&
            record != nullptr) {
            visitor.visitVariable(*static_cast<variable_t*>(record));
        } else if (record == nullptr) {
            continue;  // a parameter: no record to visit
        } else if (base.is(LOCATION)) {
            visitor.visitLocation(*static_cast<location_t*>(record));
        } else if (base.is(FUNCTION)) {
            // Other kinds fall through. Instances and processes among the globals are left to the
            // last pass of accept.
            visitor.visitFunction(*static_cast<function_t*>(record));
        }
    }
}

// The order is global declarations, then each template with its declarations and edges, then
// instances and processes in the order of their global symbols.
void TimedAutomataSystem::accept(SystemVisitor& visitor)
{
    visitor.visitSystemBefore(this);
    walkFrame(globals.frame, visitor);
    for (template_t& t : templates) {
        // A refusal skips the edges and visitTemplateAfter as well as the declarations.
        if (!visitor.visitTemplateBefore(t)) {
            continue;
        }
        walkFrame(t.declarations.frame, visitor);
        // The count is fixed here, so edges a visitor adds to this template are not visited. An
        // index is used because growing a deque invalidates its iterators.
        size_t edgeCount = t.edges.size();
        for (size_t i = 0; i < edgeCount; ++i) {
            visitor.visitEdge(t.edges[i]);
        }
        visitor.visitTemplateAfter(t);
    }
    // A second pass over the globals, so that visitors have met the templates before the instances
    // made from them.
    frame_t global = globals.frame;
    for (uint32_t i = 0; i < global.getSize(); ++i) {
        symbol_t symbol = global.getSymbol(i);
        type_t base = symbol.getType().stripArray();
        if (symbol.getData() == nullptr) {
            continue;
        }
        if (base.is(PROCESS) || base.is(PROCESS_SET)) {
            visitor.visitProcess(*static_cast<instance_t*>(symbol.getData()));
        } else if (base.is(INSTANCE)) {
            // Template symbols have an INSTANCE type too, so templates also arrive here.
            visitor.visitInstance(*static_cast<instance_t*>(symbol.getData()));
        }
    }
    visitor.visitSystemAfter(this);
}

} // namespace NARV
