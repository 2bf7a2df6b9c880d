// The query builder: the parser's callback object for query texts.  It
// turns every property of a text into a PropertyEntry, checks its formula
// with a type checker over the model, refuses what the engine cannot
// check, and collects a property's state-space query block into an
// SSQLJob attached to that property.
//
// Errors are not answered: every refusal is a NARV::TypeException raised
// to the parser, which records it with the current span in the model's
// error list and goes on.  A property is added only while the model's error
// list is empty, so callers must not use the property list when the list
// holds an error after parse.
//
// Ownership: the builder owns its entries; an entry shares its SSQLJob by
// a counted reference.  A query block belongs to the builder while it is
// open and to its SSQLJob once closed; a block closed after a property
// that was not added is deleted.
//
// Preconditions: the model has been type checked and outlives the
// builder; one parse at a time (the parser's state is process-wide).
#ifndef VESKAR_VERIFIER_PROPERTY_BUILDER_H
#define VESKAR_VERIFIER_PROPERTY_BUILDER_H

#include <cstdint>
#include <memory>
#include <vector>

#include "base/object.h"
#include "model/builders/statementbuilder.h"
#include "model/typechecker/typechecker.h"
#include "verifier/ssql_job.h"

// Property kinds, shared by PropertyEntry, AbstractJob and the check
// driver.  For the kinds A[], A<>, --> and A[]* a found state or path is a
// counterexample.
enum PropertyKind : int32_t {
    KIND_NONE = -1,         // no property: an entry not filled in, no preparation
    KIND_SAFETY = 0,        // A[]
    KIND_REACHABILITY = 1,  // E<>
    KIND_POSSIBLY_ALWAYS = 2,  // E[]
    KIND_INEVITABLY = 3,    // A<>
    KIND_LEADS_TO = 4,      // -->
    KIND_ROBUST_SAFETY = 5,        // A[]*
    KIND_ROBUST_REACHABILITY = 6,  // E<>*
    KIND_SUPREMUM = 29      // sup:
};

// One parsed property.
struct PropertyEntry {
    int32_t line = 0;    // source line of the property's text
    int32_t number = 0;  // position in the builder's list, from 0
    PropertyKind kind = KIND_NONE;
    NARV::expression_t formula;
    base::Ref<SSQLJob> ssqlJob;  // null unless the property has a query block
};

// Whether the expression is, or holds at any depth, the deadlock atom.
bool containsDeadlock(const NARV::expression_t& expr);

class PropertyBuilder : public NARV::StatementBuilder, public base::Object {
public:
    explicit PropertyBuilder(NARV::TimedAutomataSystem* model);
    ~PropertyBuilder() override;

    // Empties the property list and drops what an earlier broken text left
    // open, then parses the text as properties with this builder.  queryExtras makes the state-space query words (init,
    // trans, resultset) keywords; without them no query block can be
    // written.  Errors land in the model's error list.
    void parse(const char* text, bool queryExtras);

    std::vector<PropertyEntry>& getProperties() { return properties; }

    // Parser callbacks.
    void property() override;
    void ssQueryBegin() override;
    void ssQueryEnd() override;
    bool isPropertyBuilder() override;
    NARV::variable_t* addVariable(NARV::type_t type, const char* name,
                                  NARV::expression_t initialiser) override;
    // Always refused: a query block declares no function.
    bool addFunction(NARV::type_t type, const char* name) override;

private:
    NARV::TypeChecker checker;
    std::vector<PropertyEntry> properties;
    // The block opened by ssQueryBegin and not yet closed, or null.
    std::unique_ptr<NARV::BlockStatement> queryBlock;
    // The entry of the property reported last, -1 when it was not added.
    int32_t lastAdded;
};

#endif
