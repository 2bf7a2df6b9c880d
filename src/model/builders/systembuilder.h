// Builds a whole model: templates, locations, edges, instances, the
// system line, priorities and progress measures.
#ifndef VESKAR_MODEL_BUILDERS_SYSTEMBUILDER_H
#define VESKAR_MODEL_BUILDERS_SYSTEMBUILDER_H

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/builders/statementbuilder.h"

namespace NARV {

class SystemBuilder : public StatementBuilder {
public:
    explicit SystemBuilder(TimedAutomataSystem* model);
    ~SystemBuilder() override;

    void declProgress(bool hasGuard) override;
    void procBegin(const char* name) override;
    void procEnd() override;
    void procState(const char* name, bool hasInvariant) override;
    void procStateCommit(const char* name) override;
    void procStateUrgent(const char* name) override;
    void procStateInit(const char* name) override;
    void procEdgeBegin(const char* from, const char* to, bool controllable, const char* actionName) override;
    void procEdgeEnd(const char* from, const char* to) override;
    void procSelect(const char* name) override;
    void procGuard() override;
    void procSync(int32_t direction) override;
    void procUpdate() override;
    void procProb() override;
    void procBranchpoint(const char* name) override;
    void instantiationBegin(const char* name, uint32_t parameters, const char* templateName) override;
    void instantiationEnd(const char* name, uint32_t parameters, const char* templateName,
                          uint32_t arguments) override;
    void process(const char* name) override;
    void done() override;
    void beforeUpdate() override;
    void afterUpdate() override;
    void beginChanPriority() override;
    void addChanPriority(char separator) override;
    void defaultChanPriority() override;
    void incProcPriority() override;
    void procPriority(const char* name) override;

    variable_t* addVariable(type_t type, const char* name, expression_t initialiser) override;
    bool addFunction(type_t type, const char* name) override;

protected:
    edge_t* currentEdge;
    int32_t priorityLevel;

    // The declarations that receive variables, functions and progress
    // measures: the current template's, else the global ones.
    declarations_t& currentDeclarations();

private:
    // Scope depth below the template's frame while a template is read.
    size_t templateScope;
    // The templates, with their scope depths, inside whose declarations
    // a template is being read; each goes on when that one ends.
    std::vector<std::pair<template_t*, size_t>> enclosing;
    // Whether the last procEdgeBegin made an edge whose labels may follow;
    // after a refused one the labels only drop their operands.
    bool edgeOpen;
    // Scope depth below the open edge's select frame.
    size_t edgeScope;

    template_t& openTemplate();
    void markLocation(const char* name, Kind conflicting, Kind mark);
};

} // namespace NARV

#endif
