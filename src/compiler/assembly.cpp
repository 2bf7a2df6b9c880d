// The whole model into a System: globals, processes with their locations
// and edges, progress measures, update chains, channel priorities, the
// model's flags, and the debug and compile-only dumps.
#include <cstdlib>
#include <iostream>
#include <limits>

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "runtime/channels.h"
#include "runtime/edge.h"
#include "runtime/location.h"
#include "runtime/process.h"
#include "runtime/system.h"

using NARV::expression_t;

namespace {

// Beyond any location count the System accepts, so a saturated count is
// still refused.
const uint64_t COUNT_CEILING = uint64_t(1) << 40;

// The limit is tested by dividing, since multiplying first could wrap before the test. With a =
// 2^30 and b = 2^20, COUNT_CEILING / b is 2^20, which a exceeds, so the result is the ceiling 2^40
// and not 2^50.
uint64_t saturatedProduct(uint64_t a, uint64_t b)
{
    // Zero must be caught before the division below. It also keeps a process whose parameter has
    // no values at zero instances.
    if (a == 0 || b == 0) {
        return 0;
    }
    return a > COUNT_CEILING / b ? COUNT_CEILING : a * b;
}

// Each combination of select values is an edge of its own; more than the
// locations a System may have would exhaust the memory long before the
// compile ended.
const uint64_t MAX_SELECT_COMBINATIONS = uint64_t(1) << 24;

// The number of values from lower to upper, 0 when none.
uint64_t valueCount(int32_t lower, int32_t upper)
{
    // Widened to 64 bits before subtracting: the full int32_t range has 2^32 values, which 32 bits
    // cannot hold. From -1 to 2 gives 4.
    return upper < lower ? 0 : uint64_t(int64_t(upper) - int64_t(lower) + 1);
}

void writeLines(std::ostream& out, std::initializer_list<const char*> lines)
{
    for (const char* line : lines) {
        out << line << '\n';
    }
}

} // namespace

// Globals are declared first, then the locations are counted and reserved, then the processes are
// instantiated, and the parts that concern the whole model come last. A constant expression that
// cannot be evaluated anywhere on the way leaves as a CompileError with its source position.
base::Ref<System> Compiler::compile()
{
    try {
        // The order matters: Program is built on the System, and setScope hands the node on to the
        // analyser, so both must exist before the first scope is set.
        system.reset(new System());
        program.reset(new Program(system.get()));
        analyser.reset(new ExpressionAnalyser(this));
        root.reset(new Symbol());
        setScope(root.get());
        root->addFrame(model.getGlobals().frame);
        for (Symbol* child = root->getFirstChild(); child != nullptr; child = child->getNext()) {
            computeSizes(child);
            prepareInitialValues(child);
            // Globals get no prefix; compileProcess runs the same three steps for a process's own
            // symbols, with the process name and a dot in front.
            declare("", child, false);
        }

        // Processes and edges point at locations, so every location is
        // reserved before the first is made.  Counted in 64 bits: a product
        // that wrapped below the limit would let the vector reallocate.
        uint64_t locations = 0;
        for (NARV::instance_t& process : model.getProcesses()) {
            uint64_t instances = 1;
            Symbol* level = scope->find(process.symbol);
            // The free parameters form a chain of first children, one level per parameter, and
            // each level holds the range of its values. Ranges 0..2 and 0..1 on a template with 4
            // locations reserve 3 * 2 * 4 = 24.
            for (int32_t k = 0; k < process.freeParameterCount && level != nullptr; ++k) {
                instances = saturatedProduct(instances, valueCount(level->lower, level->upper));
                level = level->getFirstChild();
            }
            locations += saturatedProduct(instances, process.baseTemplate->locations.size());
            // Capped after each addition: both summands are then at most 2^40, so the sum cannot
            // wrap however many processes there are.
            locations = std::min(locations, COUNT_CEILING);
        }
        system->reserveLocations(locations);

        for (NARV::instance_t& process : model.getProcesses()) {
            Symbol* node = scope->find(process.symbol);
            // Starts empty for each process; instantiateProcess fills it one parameter at a time
            // and leaves it empty again.
            std::vector<int32_t> values;
            instantiateProcess(node->name, node, values);
        }
        compileProgressMeasures(model.getGlobals().progressMeasures);
        if (!model.getBeforeUpdate().empty()) {
            system->appendBeforeUpdate(compileUpdate(model.getBeforeUpdate()));
        }
        if (!model.getAfterUpdate().empty()) {
            system->appendAfterUpdate(compileUpdate(model.getAfterUpdate()));
        }
        if (model.hasPriorityDeclaration()) {
            compileChannelPriorities();
        }
        system->hasStopWatches = model.hasStopWatches();
        system->hasStrictInvariants = model.hasStrictInvariants();
        system->hasStrictLowerBoundOnControllableEdges = model.hasStrictLowerBoundOnControllableEdges();

        // When both switches are set the debug dump wins, and compile still returns the system.
        // The compile-only dump ends the whole program with status 0, so the caller gets nothing
        // back.
        if (debugVM) {
            writeDebugDump(std::cout);
        } else if (compileOnly) {
            writeCompileOnlyDump(std::cout);
            std::cout.flush();
            std::fflush(stdout);
            std::exit(0);
        }
    } catch (const CannotEvaluateExpression& failure) {
        std::pair<int32_t, int32_t> at = failure.getPosition();
        throw CompileError(failure.what(), at.first, at.second);
    }
    return system;
}

// Recurses one level of the symbol tree per free parameter, with values holding those chosen so
// far, and compiles a process once all are fixed. Ranges 0..1 and 5..6 give (0,5), (0,6), (1,5),
// (1,6), in that order.
void Compiler::instantiateProcess(const std::string& name, Symbol* node, std::vector<int32_t>& values)
{
    // The child node of a parameter level is visited again for each value, so its offset and size
    // end up describing the last visit. The outermost node is entered once and spans all the
    // instances.
    node->setOffset(system->getVariableCount());
    auto* instance = static_cast<NARV::instance_t*>(node->data);
    if (values.size() < size_t(instance->freeParameterCount)) {
        // The next free parameter; the first one varies slowest.
        scalarsets.enterArray(instance->parameters.getSymbol(uint32_t(values.size())).getType());
        // The counter is 64 bits wide so that the loop also ends when upper is the largest
        // int32_t. The pushes and pops must stay paired, or the next value would be added to a
        // list that is already full.
        for (int64_t v = node->lower; v <= node->upper; ++v) {
            values.push_back(static_cast<int32_t>(v));
            scalarsets.pushIndex(static_cast<int32_t>(v));
            instantiateProcess(name, node->getFirstChild(), values);
            scalarsets.popIndex();
            values.pop_back();
        }
        scalarsets.leaveArray();
    } else {
        compileProcess(name, node, values);
    }
    // Whatever the calls above added to the layout lies between the offset and the present count,
    // so the difference is the size of all instances under this node.
    node->size = system->getVariableCount() - node->getOffset();
}

// Builds one instance: the process is registered, its parameters are bound, its symbols are
// declared, and its edges are compiled last because they look up their ends in process->locations.
void Compiler::compileProcess(const std::string& name, Symbol* node, const std::vector<int32_t>& values)
{
    auto* instance = static_cast<NARV::instance_t*>(node->data);
    NARV::template_t* base = instance->baseTemplate;
    setScope(node);
    // Free parameter values print signed: P(-1), never P(4294967295).
    std::string processName = name;
    if (!values.empty()) {
        processName += "(";
        for (size_t k = 0; k < values.size(); ++k) {
            processName += (k == 0 ? "" : ",") + std::to_string(values[k]);
        }
        processName += ")";
    }
    base::Ref<Process> process(new Process(static_cast<uint32_t>(base->locations.size()), processName));
    process->templateName = base->symbol.getName();
    // Must come before the declarations: compileLocation takes the last process in the system as
    // the owner of its location.
    system->addProcess(process.get());
    // Looked up by the plain name without parameter values, so P(0) and P(1) have the same
    // priority.
    process->priority = model.getProcPriority(name);

    for (size_t k = 0; k < values.size(); ++k) {
        Symbol* parameter = node->find(instance->parameters.getSymbol(static_cast<uint32_t>(k)));
        // Bound before the loop below, so that sizes, initial values and parameter texts are
        // worked out with this instance's values. The symbol nodes are shared between instances,
        // and the next one overwrites the binding.
        parameter->value = expression_t::createConstant(values[k]);
    }
    std::vector<std::pair<std::string, std::string>> parameters;
    for (Symbol* child = node->getFirstChild(); child != nullptr; child = child->getNext()) {
        computeSizes(child);
        if (child->parameter) {
            parameters.emplace_back(child->name, child->value.toString(false));
        }
        prepareInitialValues(child);
        declare(processName + ".", child, false);
    }
    process->parameters = parameters;

    std::vector<base::Ref<Edge>> edges;
    int32_t number = 0;
    {
        // The layout stays as it is through the edges: a function called
        // on many of them (on every value of a select, say) is analysed
        // once.
        struct KeepFunctionReads {
            ExpressionAnalyser& analyser;
            explicit KeepFunctionReads(ExpressionAnalyser& a) : analyser(a)
            {
                analyser.keepFunctionReads(true);
            }
            // Runs on an exception as well, for instance when compileEdge refuses a branchpoint,
            // so the analyser does not go on keeping reads after the edges.
            ~KeepFunctionReads() { analyser.keepFunctionReads(false); }
        } keep(*analyser);
        for (const NARV::edge_t& edge : base->edges) {
            compileEdges(process.get(), edge, number, edges);
            // Counts the edges of the template, not the compiled ones. An edge with three select
            // combinations yields three Edge objects with the same number, and one that yields
            // none still uses up its number.
            ++number;
        }
    }
    process->setEdges(edges);
    const NARV::location_t* initial = static_cast<const NARV::location_t*>(base->initialLocation.getData());
    process->initialLocation = process->locations[static_cast<size_t>(initial->number)];
    if (compileOnly) {
        // One entry per process, appended in the order the processes are added, because
        // writeCompileOnlyDump indexes this list by process.
        initialLocationsDump.push_back(static_cast<int32_t>(node->find(base->initialLocation)->getOffset()));
    }
    setScope(node->getParent());
    scalarsets.addLocation(process->number);
}

// Turns one edge of the template into compiled edges, one per combination of select values, by
// putting constants in place of the select variables and handing each copy to compileEdge. All
// ranges are evaluated first, so nothing is appended when one is empty or the limit is passed.
void Compiler::compileEdges(Process* process, const NARV::edge_t& edge, int32_t number,
                            std::vector<base::Ref<Edge>>& edges)
{
    const uint32_t selects = edge.select.empty() ? 0 : edge.select.getSize();
    std::vector<int64_t> lower(selects), upper(selects);
    uint64_t combinations = 1;
    for (uint32_t i = 0; i < selects; ++i) {
        std::pair<expression_t, expression_t> range = edge.select.getSymbol(i).getType().getRange();
        lower[i] = evaluate(range.first);
        upper[i] = evaluate(range.second);
        if (upper[i] < lower[i]) {
            // No value to select: the edge can never be taken.
            return;
        }
        combinations = saturatedProduct(
            combinations, valueCount(static_cast<int32_t>(lower[i]), static_cast<int32_t>(upper[i])));
        // Tested after each factor. Two selects of 4096 values make exactly 2^24 and pass; a
        // further select with two values is refused.
        if (combinations > MAX_SELECT_COMBINATIONS) {
            throw CompileError("Cannot handle edges with more than 16777216 select combinations",
                               range.first.getPosition().start, range.second.getPosition().end);
        }
    }
    // Every combination, the first select variable varying fastest.
    std::vector<int64_t> value = lower;
    // Without selects the body runs once and returns, giving a single edge. Ranges 0..1 and 5..6
    // are visited as (0,5), (1,5), (0,6), (1,6).
    for (;;) {
        // Each round starts again from the unsubstituted edge, since a select variable that has
        // been replaced is gone from the copy.
        NARV::edge_t copy = edge;
        for (uint32_t i = 0; i < selects; ++i) {
            NARV::symbol_t symbol = edge.select.getSymbol(i);
            int32_t v = static_cast<int32_t>(value[i]);
            copy.guard = substituteConstant(copy.guard, symbol, v);
            copy.assignment = substituteConstant(copy.assignment, symbol, v);
            copy.synchronisation = substituteConstant(copy.synchronisation, symbol, v);
        }
        base::Ref<Edge> compiled = compileEdge(process, copy);
        compiled->number = number;
        edges.push_back(compiled);
        uint32_t i = 0;
        // Counts like an odometer: positions at their upper bound go back to the lower one, and
        // the first that is not there yet moves on by one. When all have rolled over, the last
        // combination is done.
        while (i < selects && value[i] == upper[i]) {
            value[i] = lower[i];
            ++i;
        }
        if (i == selects) {
            return;
        }
        ++value[i];
    }
}

// Emits the code in the order guard, update, synchronisation, and notes the address before each of
// them for the dump. The ends of the edge are found by location number in the process, so its
// locations must already be set.
base::Ref<Edge> Compiler::compileEdge(Process* process, const NARV::edge_t& edge)
{
    if (edge.source == nullptr || edge.target == nullptr) {
        const NARV::position_t& at = edge.guard.getPosition();
        throw CompileError("$Branchpoints_are_not_supported", at.start, at.end);
    }
    base::Ref<Edge> compiled(new Edge());
    compiled->source = process->locations[static_cast<size_t>(edge.source->number)];
    compiled->target = process->locations[static_cast<size_t>(edge.target->number)];
    compiled->controllable = edge.controllable;

    // The clock terms are compiled a second time, as a constraint, beside the byte code for the
    // whole guard. A guard without clock terms gets the constant 1, a constraint that holds.
    expression_t clockGuard = extractClockGuard(edge.guard);
    if (clockGuard.empty()) {
        clockGuard = expression_t::createConstant(1);
    }
    // Used for the dump alone. In a normal run finishEntry may drop the code again, and later code
    // can then start at the same address.
    const int32_t guardAddress = program->getAddress();
    base::Ref<Expression> guard = compileExpression(edge.guard);
    base::Ref<Expression> constraint = compileConstraint(clockGuard, base::Ref<Expression>());
    compiled->setGuard(guard, constraint, edge.guard.toString(true));

    const int32_t updateAddress = program->getAddress();
    compiled->setAssignment(compileUpdate(edge.assignment), edge.assignment.toString(true));

    std::set<int32_t> channels;
    int32_t syncAddress;
    if (!edge.synchronisation.empty()) {
        const expression_t& sync = edge.synchronisation;
        PossibleCellSet cells;
        // The channel may be an array element whose index is not known yet, so all the cells it
        // may denote are collected and the edge is listed under each of their numbers.
        analyser->collectPossibleIndex(sync[0], cells);
        const int32_t direction = sync.getSync();
        if (direction == 0 || direction == 1) {
            std::set<int32_t> numbers;
            collectChannelNumbers(cells, numbers);
            for (int32_t n : numbers) {
                // The sign tells the two directions apart: channel 3 is entered as -3 for
                // direction 0 and as 3 for direction 1. Any other direction leaves the set empty.
                channels.insert(direction == 0 ? -n : n);
            }
        }
        syncAddress = program->getAddress();
        compiled->setSynchronisation(compileExpression(sync), channels, sync.toString(true));
    } else {
        syncAddress = program->getAddress();
        // An edge without synchronisation still gets an expression, the constant 0, together with
        // an empty channel set.
        compiled->setSynchronisation(compileExpression(expression_t::createConstant(0)), channels, "tau");
    }

    if (compileOnly) {
        // The fields follow the heading in writeCompileOnlyDump, so synchronisation stands before
        // update although its code comes later. Change both together.
        edgesDump += std::to_string(process->number) + ":" +
                     std::to_string(scope->find(edge.source->symbol)->getOffset()) + ":" +
                     std::to_string(scope->find(edge.target->symbol)->getOffset()) + ":" +
                     std::to_string(guardAddress) + ":" + std::to_string(syncAddress) + ":" +
                     std::to_string(updateAddress) + "\n";
    }
    return compiled;
}

// Hands the declared levels to the system pair by pair, completes the order where that is wanted,
// and then has it checked. The table has n + 1 entries because number 0 takes part besides the
// channels 1 to n.
void Compiler::compileChannelPriorities()
{
    const uint32_t n = channelCount();
    system->initChannelPriorities(n + 1);
    std::vector<uint32_t> mentioned;
    std::vector<int32_t> firstHead;
    const std::list<NARV::chan_priority_t>& declarations = model.getChanPriorities();
    for (const NARV::chan_priority_t& declaration : declarations) {
        std::vector<int32_t> current, previous;
        collectPriorityChannels(declaration.head, current, mentioned);
        // Only the channels of the head entry are kept, before the tail is read; they serve
        // further down to place number 0.
        if (&declaration == &declarations.front()) {
            firstHead = current;
        }
        for (const NARV::chan_priority_t::entry& entry : declaration.tail) {
            // A '<' closes the current level and opens the next; any other separator adds to the
            // current one. For a, b < c < d the calls are ({a,b}, {}), ({c}, {a,b}) and, after the
            // loop, ({d}, {c}).
            if (entry.separator == '<') {
                system->setChannelPriorities(current, previous);
                previous.swap(current);
                // The swap has left the older level in current, so it must be emptied before the
                // new one is collected.
                current.clear();
            }
            collectPriorityChannels(entry.channel, current, mentioned);
        }
        system->setChannelPriorities(current, previous);
    }
    // A bit set in 32-bit words: channel 35 is bit 3 of word 1. Numbers beyond the end of the
    // vector count as not mentioned.
    auto isMentioned = [&mentioned](uint32_t c) { return c / 32 < mentioned.size() && (mentioned[c / 32] >> (c % 32)) & 1u; };
    auto mentionedFlags = [&]() {
        std::vector<bool> flags(n + 1);
        for (uint32_t c = 0; c <= n; ++c) {
            flags[c] = isMentioned(c);
        }
        return flags;
    };
    if (forceFullPriorityOrder) {
        if (declarations.size() > 1) {
            throw CompileError("$Priority_declaration_must_be_on_single_line", 0, -1);
        }
        // Only process priorities declared: no channel order to complete.
        if (!declarations.empty()) {
            if (!isMentioned(0)) {
                // Number 0 takes the place of a level written to the left of the first head, as if
                // the declaration began with it. Its bit is set next so that the flags passed on
                // count it as mentioned.
                system->setChannelPriorities(firstHead, std::vector<int32_t>(1, 0));
                mentioned[0] |= 1u;
            }
            system->completeChannelPriorities(mentionedFlags());
        }
    } else if (isMentioned(0)) {
        system->completeChannelPriorities(mentionedFlags());
    }
    std::string message;
    // The position 0 to -1 is an empty range: the message concerns the declarations together and
    // not one piece of text.
    if (!system->checkChannelPriorities(message)) {
        throw CompileError(message, 0, -1);
    }
    if (forceFullPriorityOrder && !system->priorityOrderTotal) {
        throw Bug("Priority-order not total");
    }
}

void Compiler::writeDebugDump(std::ostream& out) const
{
    root->print("", out);
    system->writeLayout(out);
    out << '\n';
    program->print(out);
    out << '\n';
}

// Prints the sections one after another, with a blank line between them. The lines for locations
// and edges were gathered during the compile and already end in a newline, so the extra one makes
// the blank line.
void Compiler::writeCompileOnlyDump(std::ostream& out) const
{
    writeLines(out, {"layout", "#index:const:value", "#index:clock:nr:name", "#index:var:min:max:init:nr:name",
                     "#index:meta:min:max:init:nr:name", "#index:cost", "#index:location:flags:name",
                     "#index:static:min:max:name"});
    system->writeLayout(out);
    out << '\n';
    writeLines(out, {"instructions", "#address: opcode"});
    program->print(out);
    out << '\n';
    writeLines(out, {"processes", "#index:initial:name"});
    for (uint32_t p = 0; p < system->getProcessCount(); ++p) {
        out << p << ':' << initialLocationsDump[p] << ':' << system->getProcess(p)->name << '\n';
    }
    out << '\n';
    writeLines(out, {"locations", "#index:process:invariant"});
    out << locationsDump << '\n';
    writeLines(out, {"edges", "#process:source:target:guard:sync:update"});
    out << edgesDump << '\n';
    writeLines(out, {"expressions", "#address:reads:writes:text"});
    out << expressionsDump;
}
