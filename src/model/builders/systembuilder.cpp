#include "model/builders/systembuilder.h"

#include <boost/format.hpp>

#include "model/exceptions.h"

namespace NARV {

SystemBuilder::SystemBuilder(TimedAutomataSystem* model)
    : StatementBuilder(model), currentEdge(nullptr), priorityLevel(0), templateScope(0), edgeOpen(false),
      edgeScope(0)
{
}

SystemBuilder::~SystemBuilder() {}

declarations_t& SystemBuilder::currentDeclarations()
{
    return currentTemplate != nullptr ? currentTemplate->declarations : model->getGlobals();
}

template_t& SystemBuilder::openTemplate()
{
    if (currentTemplate == nullptr) {
        // Only a document's reader calls these without a template of the
        // parser's: a template declared in its template's declaration
        // element closed the template around it (after an earlier error,
        // when procBegin takes it for a broken template left open).
        throw TypeException("$Templates_cannot_be_declared_inside_templates");
    }
    return *currentTemplate;
}

// ---------------------------------------------------------------- declarations

variable_t* SystemBuilder::addVariable(type_t type, const char* name, expression_t initialiser)
{
    if (currentFunction != nullptr) {
        // A local variable, named in the innermost scope of the body.
        return model->addVariableToFunction(currentFunction, scopeStack.back(), type, name, initialiser);
    }
    return model->addVariable(currentDeclarations(), type, name, initialiser);
}

bool SystemBuilder::addFunction(type_t type, const char* name)
{
    return currentDeclarations().addFunction(type, name, currentFunction);
}

void SystemBuilder::declProgress(bool hasGuard)
{
    expression_t measure = popExpression();
    expression_t guard;
    if (hasGuard) {
        guard = popExpression();
    }
    model->addProgressMeasure(currentDeclarations(), guard, measure);
}

void SystemBuilder::beforeUpdate()
{
    model->setBeforeUpdate(popExpression());
}

void SystemBuilder::afterUpdate()
{
    model->setAfterUpdate(popExpression());
}

// ---------------------------------------------------------------- templates

void SystemBuilder::procBegin(const char* name)
{
    if (currentTemplate != nullptr && !model->hasErrors()) {
        // No text was broken, so the template is declared inside the
        // declarations of another: a document's template declaration
        // element is read with the global grammar.  It is refused, and
        // the template around it goes on when it ends.
        handleError("$Templates_cannot_be_declared_inside_templates");
        enclosing.push_back({currentTemplate, templateScope});
        currentTemplate = nullptr;
    }
    if (currentTemplate != nullptr) {
        // A template whose reading was cut short is closed here, so that
        // its scope does not become the parent of this one.
        procEnd();
    }
    if (currentFunction != nullptr) {
        // Likewise a function whose end a syntax error kept from being
        // read: the template's declarations are not its locals.
        closeOpenFunction();
    }
    if (scopeStack.back().getIndexOf(name) != -1) {
        handleError((boost::format("$Duplicate_definition_of %1%") % name).str());
    }
    currentTemplate = model->addTemplate(name, params);
    templateScope = scopeStack.size();
    pushFrame(currentTemplate->declarations.frame);
    params = frame_t::createFrame();
}

void SystemBuilder::procEnd()
{
    if (currentTemplate == nullptr) {
        return;
    }
    currentTemplate = nullptr;
    edgeOpen = false;
    // Also closes scopes that a broken text left open inside the template.
    truncateScopes(templateScope);
    if (!enclosing.empty()) {
        currentTemplate = enclosing.back().first;
        templateScope = enclosing.back().second;
        enclosing.pop_back();
    }
}

void SystemBuilder::procState(const char* name, bool hasInvariant)
{
    expression_t invariant;
    if (hasInvariant) {
        invariant = popExpression();
    }
    openTemplate().addLocation(name, invariant);
}

void SystemBuilder::markLocation(const char* name, Kind conflicting, Kind mark)
{
    symbol_t symbol;
    if (!resolve(name, symbol) || !symbol.getType().is(LOCATION)) {
        handleError("$Location_expected");
        return;
    }
    if (symbol.getType().is(conflicting)) {
        handleError("$States_cannot_be_committed_and_urgent_at_the_same_time");
        return;
    }
    symbol.setType(type_t::createPrefix(symbol.getType(), mark, span()));
}

void SystemBuilder::procStateCommit(const char* name)
{
    markLocation(name, URGENT, COMMITTED);
}

void SystemBuilder::procStateUrgent(const char* name)
{
    markLocation(name, COMMITTED, URGENT);
}

void SystemBuilder::procStateInit(const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol) || !symbol.getType().is(LOCATION)) {
        handleError("$Location_expected");
        return;
    }
    openTemplate().initialLocation = symbol;
}

void SystemBuilder::procBranchpoint(const char* name)
{
    openTemplate().addBranchpoint(name);
}

// ---------------------------------------------------------------- edges

void SystemBuilder::procEdgeBegin(const char* from, const char* to, bool controllable, const char* actionName)
{
    if (edgeOpen) {
        // An edge whose reading was cut short: its select scope goes.
        truncateScopes(edgeScope);
        edgeOpen = false;
    }
    symbol_t source;
    if (!resolve(from, source) || !(source.getType().is(LOCATION) || source.getType().is(BRANCHPOINT))) {
        handleError("$No_such_location_or_branchpoint_(source)");
        return;
    }
    symbol_t target;
    if (!resolve(to, target) || !(target.getType().is(LOCATION) || target.getType().is(BRANCHPOINT))) {
        handleError("$No_such_location_or_branchpoint_(destination)");
        return;
    }
    currentEdge = openTemplate().addEdge(source, target, controllable, actionName);
    // Without labels an edge is always enabled and changes nothing.
    currentEdge->guard = makeConstant(1);
    currentEdge->assignment = makeConstant(1);
    // The select scope is made by the first select: most edges have none.
    edgeScope = scopeStack.size();
    edgeOpen = true;
}

void SystemBuilder::procEdgeEnd(const char*, const char*)
{
    if (!edgeOpen) {
        return;  // procEdgeBegin refused the edge and pushed no scope
    }
    truncateScopes(edgeScope);
    edgeOpen = false;
}

void SystemBuilder::procSelect(const char* name)
{
    type_t type = popType();
    if (!edgeOpen) {
        return;
    }
    if (!type.is(CONSTANT)) {
        // A select variable cannot be assigned.
        type = type_t::createPrefix(type, CONSTANT);
    }
    if (type.is(SCALAR) || type.is(INT)) {
        if (!type.is(RANGE)) {
            handleError("$Range_expected");
            return;
        }
    } else {
        handleError("$Scalar_set_or_integer_expected");
        return;
    }
    symbol_t shadowed;
    if (resolve(name, shadowed)) {
        handleWarning((boost::format("%1% $shadows_a_variable") % name).str());
    }
    if (currentEdge->select.empty()) {
        currentEdge->select = frame_t::createFrame(scopeStack[edgeScope - 1]);
        pushFrame(currentEdge->select);
    }
    currentEdge->select.addSymbol(name, type, nullptr);
}

void SystemBuilder::procGuard()
{
    expression_t guard = popExpression();
    if (edgeOpen) {
        currentEdge->guard = guard;
    }
}

void SystemBuilder::procSync(int32_t direction)
{
    expression_t channel = popExpression();
    if (edgeOpen) {
        currentEdge->synchronisation = expression_t::createSync(channel, direction, span());
    }
}

void SystemBuilder::procUpdate()
{
    expression_t update = popExpression();
    if (edgeOpen) {
        currentEdge->assignment = update;
    }
}

void SystemBuilder::procProb()
{
    popExpression();  // weights are read but not kept
}

// ---------------------------------------------------------------- instances

void SystemBuilder::instantiationBegin(const char* name, uint32_t, const char* templateName)
{
    if (scopeStack.back().getIndexOf(name) != -1) {
        handleError((boost::format("$Duplicate_definition_of %1%") % name).str());
    }
    symbol_t symbol;
    if (!resolve(templateName, symbol) || symbol.getType().getKind() != INSTANCE) {
        handleError("$Not_a_template");
    }
    // The arguments are read where the instance's own parameters are seen.
    frame_t frame = frame_t::createFrame(scopeStack.back());
    frame.add(params);
    pushFrame(frame);
    params = frame_t::createFrame();
}

void SystemBuilder::instantiationEnd(const char* name, uint32_t, const char* templateName, uint32_t arguments)
{
    // Never the global frame as the instance's own parameters, even when a
    // broken text has unbalanced the scopes.
    frame_t own = scopeStack.size() > 1 ? scopeStack.back() : frame_t::createFrame();
    popFrame();
    symbol_t symbol;
    if (!resolve(templateName, symbol) || symbol.getType().getKind() != INSTANCE) {
        popExpressions(arguments);  // instantiationBegin reported it
        return;
    }
    instance_t* base = static_cast<instance_t*>(symbol.getData());
    uint32_t open = symbol.getType().getChildCount();
    if (arguments != open) {
        handleError(arguments < open ? "$Too_few_arguments" : "$Too_many_arguments");
        popExpressions(arguments);
        return;
    }
    std::vector<expression_t> values = takeExpressions(arguments);
    instance_t* instance = model->addInstance(name, base, own, values);
    // A parameter that sizes depend on passes that on to what its
    // argument reads.
    for (uint32_t k = 0; k < arguments && k < base->parameters.getSize(); ++k) {
        if (base->sizeDependencies.count(base->parameters.getSymbol(k)) != 0) {
            collectDependencies(instance->sizeDependencies, values[k]);
        }
    }
}

// ---------------------------------------------------------------- system line

void SystemBuilder::process(const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol)) {
        throw TypeException(boost::format("$No_such_process: %1%") % name);
    }
    if (symbol.getType().getKind() != INSTANCE) {
        throw TypeException(boost::format("$Not_a_template: %1%") % symbol.getName());
    }
    model->addProcess(static_cast<instance_t*>(symbol.getData()));
    procPriority(name);
}

void SystemBuilder::incProcPriority()
{
    ++priorityLevel;
}

void SystemBuilder::procPriority(const char* name)
{
    symbol_t symbol;
    if (!resolve(name, symbol)) {
        handleError((boost::format("$No_such_process: %1%") % name).str());
        return;
    }
    model->setProcPriority(name, priorityLevel);
}

void SystemBuilder::done()
{
}

// ---------------------------------------------------------------- channel priorities

void SystemBuilder::defaultChanPriority()
{
    exprStack.push_back(expression_t());  // stands for every channel not listed
}

void SystemBuilder::beginChanPriority()
{
    model->beginChanPriority(popExpression());
}

void SystemBuilder::addChanPriority(char separator)
{
    expression_t channel = popExpression();
    if (model->getChanPriorities().empty()) {
        return;  // no declaration was begun
    }
    model->addChanPriority(separator, channel);
}

} // namespace NARV
