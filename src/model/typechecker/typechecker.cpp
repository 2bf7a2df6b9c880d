// The checks of the places of a model: declarations, functions and their
// statements, locations, edges, instances, processes, channel priorities
// and properties.
#include "model/typechecker/typechecker.h"


namespace NARV {

namespace {

// Checks the parts of a model as a visitor and writes some of them back in a changed form. The
// constructor gathers the compile-time values that later visits depend on and checks the updates
// that belong to the whole system. visitVariable, visitLocation and checkProperty go no further
// when checkExpression fails, so their later rules see only expressions that passed it.
// Initialisers and invariants are replaced in the model by the versions that checkInitialiser and
// decomposeInvariant produce. currentFunction links a function's visit to the return statements in
// its body, and facts about clocks are recorded on the system itself.
type_t typeOf(const expression_t& expr)
{
    return expr.empty() ? type_t() : expr.getType();
}

// The variable record behind a symbol of a block's frame; parameters and
// type names have none.
variable_t* variableOf(const symbol_t& symbol)
{
    if (symbol.getData() == nullptr) {
        return nullptr;
    }
    type_t type = symbol.getType();
    // The data pointer is untyped, and what it points to depends on the kind of symbol. The cast
    // below is valid only once type names and functions have been ruled out.
    if (type.getKind() == TYPEDEF || type.is(FUNCTION)) {
        return nullptr;
    }
    return static_cast<variable_t*>(symbol.getData());
}

} // namespace

TypeChecker::TypeChecker(TimedAutomataSystem* system)
    : system(system), currentFunction(nullptr), invariantStart(expression_t::createConstant(1))
{
    // This has to come before the checks below and before any visit: isCompileTimeComputable
    // refuses each variable that is not yet in the set.
    system->accept(compileTimeValues);
    checkExpression(system->getBeforeUpdate());
    checkExpression(system->getAfterUpdate());
}

TypeChecker::~TypeChecker() {}

// Checks an expression that is evaluated for its effect: an edge's update, an expression
// statement, or the start and step of a loop. An empty one is valid. Missing effects only produce
// warnings and leave the answer true; the answer is false only after an error.
bool TypeChecker::checkAssignmentExpression(expression_t expr)
{
    if (expr.empty()) {
        return true;
    }
    if (!checkExpression(expr)) {
        return false;
    }
    if (isAssignableType(expr.getType()) || hasVoidType(expr)) {
        // The constant 1 is the update of an edge without one.
        if (!(expr.getKind() == CONSTANT && expr.getValue() == 1)) {
            warnNoEffect(expr);
        }
        return true;
    }
    handleError(expr, "$Invalid_assignment_expression");
    return false;
}

// ---------------------------------------------------------------- declarations

void TypeChecker::visitVariable(variable_t& variable)
{
    type_t type = variable.symbol.getType();
    checkType(type);
    expression_t initialiser = variable.initialiser;
    if (initialiser.empty() || !checkExpression(initialiser)) {
        return;
    }
    if (!isCompileTimeComputable(initialiser)) {
        handleError(initialiser, "$Must_be_computable_at_compile_time");
    } else if (initialiser.changesVariable()) {
        handleError(initialiser, "$Initialiser_must_be_side-effect_free");
    } else {
        // The rebuilt initialiser has its fields in declared order and carries the declared type.
        // It is stored even when checkInitialiser reported errors, and may then contain empty
        // slots.
        variable.initialiser = checkInitialiser(type, initialiser);
    }
}

void TypeChecker::visitFunction(function_t& function)
{
    type_t type = function.symbol.getType();
    // Child 0 of a function type is its result; the parameters follow it.
    type_t result = type.getChild(0);
    checkType(result);
    if (!result.is(VOID) && !isAllowedReturnType(result)) {
        handleError(result, "$Invalid_return_type");
    }
    if (function.body == nullptr) {
        return;
    }
    // Set only while the body is being walked, because visitReturnStatement reads the expected
    // result type from it.
    currentFunction = &function;
    function.body->accept(static_cast<StatementVisitor*>(this));
    currentFunction = nullptr;

    // Both collectors write directly into the function's own sets, which are then reduced to what
    // a caller can observe.
    CollectChangesVisitor changes(&function.changes);
    function.body->accept(&changes);
    CollectDependenciesVisitor dependencies(&function.depends);
    function.body->accept(&dependencies);

    // Only what lies outside the function stays: its locals and its
    // parameters (first in the body's frame) go.
    for (const variable_t& local : function.variables) {
        function.changes.erase(local.symbol);
        function.depends.erase(local.symbol);
    }
    frame_t frame = function.body->getFrame();
    // The result takes one child, so a type with three children has two parameters. The second
    // condition in the loop keeps it inside a frame that holds fewer symbols.
    uint32_t parameters = type.getChildCount() - 1;
    for (uint32_t i = 0; i < parameters && i < frame.getSize(); ++i) {
        symbol_t parameter = frame.getSymbol(i);
        function.changes.erase(parameter);
        function.depends.erase(parameter);
    }
    // The functions called were checked before this one; a call of the
    // function itself adds nothing it does not hold.
    function.callsChange = false;
    for (const symbol_t& s : function.depends) {
        if (s.getData() != nullptr && s.getType().is(FUNCTION) && s != function.symbol) {
            const function_t* callee = static_cast<const function_t*>(s.getData());
            // Carries effects up a chain of calls. If h changes a global, g calls h and f calls g,
            // then g is marked because h has changes, and f because g is marked.
            function.callsChange = function.callsChange || !callee->changes.empty() || callee->callsChange;
        }
    }
}

// The guard may be left out, but the measure gets no such exemption. The answers of
// checkExpression are not used, so an expression that failed there can also be reported by the
// tests below.
void TypeChecker::visitProgressMeasure(progress_t& progress)
{
    checkExpression(progress.guard);
    checkExpression(progress.measure);
    if (!progress.guard.empty() && !typeOf(progress.guard).isIntegral()) {
        handleError(progress.guard, "$Progress_guard_must_evaluate_to_a_boolean");
    }
    if (!typeOf(progress.measure).isIntegral()) {
        handleError(progress.measure, "$Progress_measure_must_evaluate_to_a_value");
    }
}

// ---------------------------------------------------------------- templates

void TypeChecker::visitLocation(location_t& location)
{
    expression_t invariant = location.invariant;
    if (invariant.empty() || !checkExpression(invariant)) {
        return;
    }
    if (!hasInvariantOrRateType(invariant)) {
        handleError(invariant, "$Expression_of_type " + invariant.getType().toString() +
                                   " $cannot_be_used_as_an_invariant");
        return;
    }
    // Must precede the decomposition, which drops cost rates from the invariant and would hide
    // them from this test.
    if (invariant.changesVariable()) {
        handleError(invariant, "$Invariant_must_be_side-effect_free");
        return;
    }
    InvariantDecomposition d(invariantStart);
    decomposeInvariant(d, invariant, false);
    // The model keeps the rewritten form: conjuncts joined to the constant 1, with cost rates
    // moved to their own field. For "x <= 5 && cost' == 2" that is "1 && x <= 5" and a rate of 2;
    // without a cost rate that field becomes empty.
    location.invariant = d.invariant;
    location.costRate = d.costRate;
    if (d.costRateCount > 1) {
        // An invariant made only of cost rates is rewritten to the constant
        // 1, which has no place in the text: point at the written invariant.
        const bool placed = location.invariant.getPosition().end >= location.invariant.getPosition().start;
        handleError(placed ? location.invariant : invariant, "$Only_one_cost_rate_is_allowed");
    }
    if (d.stopWatch) {
        // These are facts about the whole system: one such location is enough, and a location
        // without them does not clear them.
        system->recordStopWatch();
    }
    if (d.strict) {
        system->recordStrictInvariant();
    }
}

// Checks select, guard, synchronisation and update in turn. A failure in one does not stop the
// next, so a single pass can report errors in several parts of the edge.
void TypeChecker::visitEdge(edge_t& edge)
{
    if (!edge.select.empty()) {
        for (uint32_t i = 0; i < edge.select.getSize(); ++i) {
            checkType(edge.select.getSymbol(i).getType());
        }
    }

    expression_t guard = edge.guard;
    if (!guard.empty() && checkExpression(guard)) {
        if (guard.getType().isGuard()) {
            if (guard.changesVariable()) {
                handleError(guard, "$Guard_must_be_side-effect_free");
            }
        } else {
            handleError(guard, "$Expression_of_type " + guard.getType().toString() + " $cannot_be_used_as_a_guard");
        }
        if (edge.controllable && containsStrictLowerClockBound(guard)) {
            system->recordStrictLowerBoundOnControllableEdge();
        }
    }

    expression_t sync = edge.synchronisation;
    if (!sync.empty() && checkExpression(sync) && sync.getSize() > 0) {
        expression_t channel = sync[0];
        type_t type = typeOf(channel);
        // A guard that failed its check still counts by the type it kept.
        bool clockGuard = !guard.empty() && !typeOf(guard).isIntegral();
        // The tests form one chain, so at most one of these errors is given per synchronisation.
        // The channel test comes first because the later ones ask for properties that only a
        // channel has.
        if (!type.is(CHANNEL)) {
            handleError(channel, "$Channel_expected");
        } else if (sync.changesVariable()) {
            handleError(sync, "$Synchronisation_must_be_side-effect_free");
        } else if (type.is(URGENT) && clockGuard) {
            handleError(sync, "$Clock_guards_are_not_allowed_on_urgent_edges");
        } else if (type.is(BROADCAST) && sync.getSync() == 0 && clockGuard) {
            handleError(sync, "$Clock_guards_are_not_allowed_on_broadcast_receivers");
        }
    }

    checkAssignmentExpression(edge.assignment);
}

void TypeChecker::visitInstance(instance_t& instance)
{
    type_t type = instance.symbol.getType();
    // The instance's type has one child for each parameter it still leaves open. Those parameters
    // come first in the frame, and the ones bound by arguments follow.
    uint32_t own = type.getChildCount();
    for (uint32_t i = 0; i < own; ++i) {
        checkType(type.getChild(i));
    }
    // With one open parameter and two arguments, the loop visits positions 1 and 2.
    uint32_t end = own + static_cast<uint32_t>(instance.argumentCount);
    for (uint32_t k = own; k < end && k < instance.parameters.getSize(); ++k) {
        symbol_t parameter = instance.parameters.getSymbol(k);
        auto binding = instance.arguments.find(parameter);
        if (binding == instance.arguments.end()) {
            continue;
        }
        expression_t argument = binding->second;
        if (argument.empty() || !checkExpression(argument)) {
            continue;
        }
        if (argument.changesVariable()) {
            handleError(argument, "$Argument_must_be_side-effect_free");
            continue;
        }
        // Values and constant references must be known when the model is
        // compiled; other references must denote one fixed variable.
        type_t parameterType = parameter.getType();
        bool fits;
        if (parameterType.is(REF) && !parameterType.isConstant()) {
            // An element such as a[2] can be bound to a reference, while a[i] with a variable i
            // cannot, since the element would change along with i.
            fits = denotesSingleLocation(argument);
        } else {
            fits = isCompileTimeComputable(argument);
        }
        if (fits) {
            // The timing rule has been met at this point; checkArgument then compares the types
            // and reports a mismatch itself.
            checkArgument(parameterType, argument);
        } else {
            handleError(argument, "$Incompatible_argument");
        }
    }
}

// Checks the parameters a process leaves open, which stand at the front of its frame. int[0,5] and
// scalar sets pass, while an int without a range or any reference is refused. The second test is
// independent, so one parameter can produce both errors.
void TypeChecker::visitProcess(instance_t& process)
{
    for (int32_t i = 0; i < process.freeParameterCount && static_cast<uint32_t>(i) < process.parameters.getSize();
         ++i) {
        symbol_t parameter = process.parameters.getSymbol(static_cast<uint32_t>(i));
        type_t type = parameter.getType();
        if ((!type.is(SCALAR) && !type.is(RANGE)) || type.is(REF)) {
            handleError(type, "$Free_process_parameters_must_be_a_bounded_integer_or_a_scalar");
        }
        if (process.sizeDependencies.count(parameter) != 0) {
            handleError(type, "$Free_process_parameters_must_not_be_used_directly_or_indirectly_in_an_array_"
                              "declaration_or_select_expression");
        }
    }
}

void TypeChecker::visitSystemAfter(TimedAutomataSystem* model)
{
    for (chan_priority_t& priority : model->getChanPriorities()) {
        checkPriorityChannel(priority.head);
        for (chan_priority_t::entry& entry : priority.tail) {
            checkPriorityChannel(entry.channel);
        }
    }
}

void TypeChecker::checkPriorityChannel(const expression_t& channel)
{
    // The empty expression stands for the default group.
    if (channel.empty() || !checkExpression(channel)) {
        return;
    }
    type_t type = channel.getType();
    // An entry may name a whole array of channels, so all array layers are removed before the
    // element type is tested.
    while (type.is(ARRAY)) {
        type = type.getSub();
    }
    if (!type.is(CHANNEL)) {
        handleError(channel, "$Channel_expected");
    }
    // Walks from the last index to the first: for c[1][2] the outer node holds index 2, and its
    // first operand is c[1], which holds index 1.
    for (expression_t x = channel; !x.empty() && x.getKind() == ARRAY; x = x[0]) {
        expression_t index = x[1];
        if (!isCompileTimeComputable(index)) {
            handleError(index, "$Must_be_computable_at_compile_time");
        } else if (channel.changesVariable()) {
            handleError(index, "$Index_must_be_side-effect_free");
        }
    }
}

// ---------------------------------------------------------------- properties

void TypeChecker::checkProperty(expression_t expr)
{
    if (expr.empty() || !checkExpression(expr)) {
        return;
    }
    // This test and the next do not end the check, so a property can be reported both for a side
    // effect and for not being a formula.
    if (expr.changesVariable()) {
        handleError(expr, "$Property_must_be_side-effect_free");
    }
    if (!expr.getType().is(FORMULA)) {
        handleError(expr, "$Property_must_be_a_valid_formula");
    }
    Kind kind = expr.getKind();
    // Relies on the control kinds being contiguous in the Kind enumeration, from CONTROL_BRACED to
    // CONTROL_T.
    if (kind >= CONTROL_BRACED && kind <= CONTROL_T) {
        // The objective of a control property is a path formula over
        // state predicates.
        for (uint32_t i = 0; i < expr.getSize(); ++i) {
            const expression_t& x = expr[i];
            // Operands that are not formulas are skipped. For an operand that is one, the test
            // moves a level down, so a path quantifier directly below the control operator is
            // allowed but a second one inside it is not.
            if (!typeOf(x).isFormula()) {
                continue;
            }
            for (uint32_t j = 0; j < x.getSize(); ++j) {
                if (!typeOf(x[j]).isConstraint()) {
                    handleError(x[j], "$Nesting_of_path_quantifiers_is_not_allowed");
                }
            }
        }
    } else if (kind != SUPREMUM) {
        for (uint32_t i = 0; i < expr.getSize(); ++i) {
            // Without a control operator the property is itself the path formula, so its direct
            // operands must already be state predicates.
            if (!typeOf(expr[i]).isConstraint()) {
                handleError(expr[i], "$Nesting_of_path_quantifiers_is_not_allowed");
            }
        }
    }
    if (kind == CONTROL_BRACED) {
        checkClockConstraint(expr);
    }
}

// ---------------------------------------------------------------- statements

int32_t TypeChecker::visitEmptyStatement(EmptyStatement*)
{
    return 0;
}

int32_t TypeChecker::visitExprStatement(ExprStatement* stat)
{
    checkAssignmentExpression(stat->expr);
    return 0;
}

int32_t TypeChecker::visitAssertStatement(AssertStatement* stat)
{
    if (!stat->expr.empty() && checkExpression(stat->expr) && stat->expr.changesVariable()) {
        handleError(stat->expr, "$Assertion_must_be_side-effect_free");
    }
    return 0;
}

// An omitted condition is accepted. The body is visited even when the header has errors, so
// mistakes inside it are reported too.
int32_t TypeChecker::visitForStatement(ForStatement* stat)
{
    checkAssignmentExpression(stat->init);
    if (!stat->cond.empty() && checkExpression(stat->cond)) {
        checkCondition(stat->cond);
    }
    checkAssignmentExpression(stat->step);
    return stat->stat != nullptr ? stat->stat->accept(this) : 0;
}

// The loop variable needs a type with listed values: int[0,3] passes, an int without a range gets
// "$Range_expected", and a clock gets the other error. The body is visited in each case.
int32_t TypeChecker::visitIterationStatement(IterationStatement* stat)
{
    type_t type = stat->symbol.empty() ? type_t() : stat->symbol.getType();
    checkType(type);
    if (type.is(SCALAR) || type.is(INT)) {
        if (!type.is(RANGE)) {
            handleError(type, "$Range_expected");
        }
    } else {
        handleError(type, "$Scalar_set_or_integer_expected");
    }
    return stat->stat != nullptr ? stat->stat->accept(this) : 0;
}

int32_t TypeChecker::visitWhileStatement(WhileStatement* stat)
{
    if (!stat->cond.empty() && checkExpression(stat->cond)) {
        checkCondition(stat->cond);
    }
    return stat->stat != nullptr ? stat->stat->accept(this) : 0;
}

int32_t TypeChecker::visitDoWhileStatement(DoWhileStatement* stat)
{
    if (!stat->cond.empty() && checkExpression(stat->cond)) {
        checkCondition(stat->cond);
    }
    return stat->stat != nullptr ? stat->stat->accept(this) : 0;
}

// Declarations are handled before the statements, so an initialiser is in its rebuilt form by the
// time the statements are visited. For a function's body the frame also holds the parameters; they
// have no variable record, so only their types are checked.
int32_t TypeChecker::visitBlockStatement(BlockStatement* stat)
{
    frame_t frame = stat->getFrame();
    for (uint32_t i = 0; !frame.empty() && i < frame.getSize(); ++i) {
        symbol_t symbol = frame.getSymbol(i);
        checkType(symbol.getType());
        variable_t* variable = variableOf(symbol);
        if (variable == nullptr || variable->initialiser.empty() || !checkExpression(variable->initialiser)) {
            continue;
        }
        // Local initialisers need not be known at compile time.
        if (variable->initialiser.changesVariable()) {
            handleError(variable->initialiser, "$Initialiser_must_be_side-effect_free");
        } else {
            variable->initialiser = checkInitialiser(symbol.getType(), variable->initialiser);
        }
    }
    for (Statement* s : *stat) {
        if (s != nullptr) {
            s->accept(this);
        }
    }
    return 0;
}

int32_t TypeChecker::visitIfStatement(IfStatement* stat)
{
    if (!stat->cond.empty() && checkExpression(stat->cond)) {
        checkCondition(stat->cond);
    }
    if (stat->trueCase != nullptr) {
        stat->trueCase->accept(this);
    }
    if (stat->falseCase != nullptr) {
        stat->falseCase->accept(this);
    }
    return 0;
}

int32_t TypeChecker::visitReturnStatement(ReturnStatement* stat)
{
    // A return outside a function body has nothing to be matched with.
    if (stat->value.empty() || currentFunction == nullptr) {
        return 0;
    }
    checkExpression(stat->value);
    // The value is matched like an argument passed to a parameter of the result type. An int can
    // therefore be returned where int[0,5] is declared, while a record must be equivalent to the
    // declared one.
    checkArgument(currentFunction->symbol.getType().getChild(0), stat->value);
    return 0;
}

} // namespace NARV
