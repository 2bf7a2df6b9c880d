// The in-memory form of one model: declarations, templates, instances,
// processes, priorities, errors and warnings, and the source positions.
#ifndef VESKAR_MODEL_SYSTEM_H
#define VESKAR_MODEL_SYSTEM_H

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "model/declarations.h"
#include "model/expression.h"
#include "model/positions.h"
#include "model/statement.h"

namespace NARV {

struct template_t;

// An instance: a template with some or all of its parameters bound; also
// the record of a process (a copy of the instance it was made from).
struct instance_t {
    symbol_t symbol;
    // Own free parameters first, then every parameter of the instantiated
    // record.
    frame_t parameters;
    std::map<symbol_t, expression_t> arguments;
    int32_t argumentCount;
    int32_t freeParameterCount;
    template_t* baseTemplate;
    // Parameters that array sizes, index ranges, scalar-set sizes or select
    // ranges depend on, directly or through initialisers.
    std::set<symbol_t> restrictedParameters;
    // The same set, under the name the builders and the type checker use.
    std::set<symbol_t>& sizeDependencies;

    instance_t();
    instance_t(const instance_t& other);
    instance_t& operator=(const instance_t& other);
};

struct location_t {
    symbol_t symbol;
    expression_t invariant;  // empty when none
    expression_t costRate;   // empty until the type checker moves one here
    int32_t number;

    location_t() : number(0) {}
};

struct branchpoint_t {
    symbol_t symbol;
    int32_t number;

    branchpoint_t() : number(0) {}
};

struct edge_t {
    int32_t number;
    bool controllable;
    std::string actionName;
    location_t* source;                  // null when the source is a branchpoint
    branchpoint_t* sourceBranchpoint;    // null when the source is a location
    location_t* target;
    branchpoint_t* targetBranchpoint;
    frame_t select;                      // null when the edge has none
    expression_t guard;
    expression_t synchronisation;
    expression_t assignment;

    edge_t()
        : number(0), controllable(false), source(nullptr), sourceBranchpoint(nullptr), target(nullptr),
          targetBranchpoint(nullptr) {}
};

// A template: an instance (as its first part, so that it serves wherever an
// instance record is expected) with declarations, locations and edges.
// Records in the double-ended queues only grow at the back and never move.
struct template_t : public instance_t {
    declarations_t declarations;
    symbol_t initialLocation;
    std::deque<location_t> locations;
    std::deque<branchpoint_t> branchpoints;
    std::deque<edge_t> edges;

    // Throws TypeException on a duplicate name, after adding the location.
    location_t* addLocation(const std::string& name, const expression_t& invariant);
    // Throws TypeException on a duplicate name, after adding the branchpoint.
    branchpoint_t* addBranchpoint(const std::string& name);
    edge_t* addEdge(const symbol_t& source, const symbol_t& target, bool controllable,
                    const std::string& actionName);
};

// One channel-priority declaration: the head channel and the channels after
// it, each with the separator written before it (',' same level, '<' next
// level).  An empty channel expression stands for the default channel.
struct chan_priority_t {
    struct entry {
        char separator;
        expression_t channel;
    };

    expression_t head;
    std::list<entry> tail;
};

class TimedAutomataSystem;

// Visits a whole model in the fixed order of TimedAutomataSystem::accept.
// Every operation does nothing by default.
class SystemVisitor {
public:
    virtual ~SystemVisitor() {}
    virtual void visitSystemBefore(TimedAutomataSystem*) {}
    virtual void visitSystemAfter(TimedAutomataSystem*) {}
    virtual void visitVariable(variable_t&) {}
    // Answering false skips the template's contents.
    virtual bool visitTemplateBefore(template_t&) { return true; }
    virtual void visitTemplateAfter(template_t&) {}
    virtual void visitLocation(location_t&) {}
    virtual void visitEdge(edge_t&) {}
    virtual void visitInstance(instance_t&) {}
    virtual void visitProcess(instance_t&) {}
    virtual void visitFunction(function_t&) {}
    virtual void visitTypeDef(symbol_t) {}
    virtual void visitProgressMeasure(progress_t&) {}
};

class TimedAutomataSystem {
public:
    TimedAutomataSystem();
    virtual ~TimedAutomataSystem();
    TimedAutomataSystem(const TimedAutomataSystem&) = delete;
    TimedAutomataSystem& operator=(const TimedAutomataSystem&) = delete;

    declarations_t& getGlobals() { return globals; }
    std::list<template_t>& getTemplates() { return templates; }
    std::list<instance_t>& getProcesses() { return processes; }
    std::list<chan_priority_t>& getChanPriorities() { return chanPriorities; }
    const std::list<chan_priority_t>& getChanPriorities() const { return chanPriorities; }

    expression_t getBeforeUpdate() const { return beforeUpdate; }
    expression_t getAfterUpdate() const { return afterUpdate; }
    void setBeforeUpdate(const expression_t& expr) { beforeUpdate = expr; }
    void setAfterUpdate(const expression_t& expr) { afterUpdate = expr; }

    bool hasPriorityDeclaration() const { return priorityDeclared; }
    void recordStrictInvariant() { strictInvariants = true; }
    bool hasStrictInvariants() const { return strictInvariants; }
    void recordStopWatch() { stopWatches = true; }
    bool hasStopWatches() const { return stopWatches; }
    void recordStrictLowerBoundOnControllableEdge() { strictLowerBoundOnControllableEdges = true; }
    bool hasStrictLowerBoundOnControllableEdges() const { return strictLowerBoundOnControllableEdges; }

    // Both throw TypeException "$Duplicate_definition_of <name>" when the
    // name is already in the receiving frame, after adding the record and
    // its symbol; the duplicate then has no initialiser.
    variable_t* addVariable(declarations_t* block, const type_t& type, const std::string& name,
                            const expression_t& initialiser);
    variable_t* addVariable(declarations_t& block, const type_t& type, const std::string& name,
                            const expression_t& initialiser);
    variable_t* addVariableToFunction(function_t* function, const frame_t& frame, const type_t& type,
                                      const std::string& name, const expression_t& initialiser);
    variable_t* addVariableToFunction(function_t& function, const frame_t& frame, const type_t& type,
                                      const std::string& name, const expression_t& initialiser);
    void addProgressMeasure(declarations_t* block, const expression_t& guard, const expression_t& measure);
    void addProgressMeasure(declarations_t& block, const expression_t& guard, const expression_t& measure);

    // No duplicate test: the builders test names first.
    template_t* addTemplate(const std::string& name, const frame_t& parameters);
    instance_t* addInstance(const std::string& name, instance_t& base, const frame_t& parameters,
                            const std::vector<expression_t>& arguments);
    instance_t* addInstance(const std::string& name, instance_t* base, const frame_t& parameters,
                            const std::vector<expression_t>& arguments);
    void addProcess(instance_t& instance);
    void addProcess(instance_t* instance);

    void beginChanPriority(const expression_t& channel);
    // Only after beginChanPriority.
    void addChanPriority(char separator, const expression_t& channel);
    void setProcPriority(const std::string& name, int32_t priority);
    // 0 for a name without a recorded priority.
    int32_t getProcPriority(const std::string& name) const;

    void addPosition(uint32_t position, uint32_t offset, uint32_t line, const std::string& path);
    Positions::line_t findPosition(uint32_t position) const;
    // A text parsed against the finished model (a query) is about to add
    // its marks: those of the query text before go, so that a model
    // checked against any number of queries keeps the marks of its own
    // texts and of the last query only.  The first call takes every mark
    // made so far for the model's own.
    void beginQueryText();

    void accept(SystemVisitor& visitor);

    // The span's marks are looked up when the record is made; an empty
    // position table throws std::logic_error and records nothing.
    void addError(position_t position, const std::string& message);
    void addError(int32_t start, int32_t end, const std::string& message);
    void addWarning(position_t position, const std::string& message);
    void addWarning(int32_t start, int32_t end, const std::string& message);
    std::vector<error_t>& getErrors() { return errors; }
    const std::vector<error_t>& getErrors() const { return errors; }
    std::vector<error_t>& getWarnings() { return warnings; }
    const std::vector<error_t>& getWarnings() const { return warnings; }
    bool hasErrors() const { return !errors.empty(); }
    bool hasWarnings() const { return !warnings.empty(); }
    void clearErrors() { errors.clear(); }
    void clearWarnings() { warnings.clear(); }

    bool priorityDeclared;
    bool strictInvariants;
    bool stopWatches;
    bool strictLowerBoundOnControllableEdges;
    std::list<chan_priority_t> chanPriorities;
    std::map<std::string, int32_t> processPriorities;
    std::list<template_t> templates;
    std::list<instance_t> instances;
    std::list<instance_t> processes;
    declarations_t globals;
    expression_t beforeUpdate;
    expression_t afterUpdate;
    std::vector<error_t> errors;
    std::vector<error_t> warnings;
    Positions positions;

private:
    // The number of the model's own marks; SIZE_MAX before the first query.
    size_t modelPositions;

    variable_t* addVariableTo(std::list<variable_t>& list, frame_t frame, const type_t& type,
                            const std::string& name, const expression_t& initialiser);
    void walkFrame(frame_t frame, SystemVisitor& visitor);
    error_t makeError(position_t position, const std::string& message) const;
};

} // namespace NARV

#endif
