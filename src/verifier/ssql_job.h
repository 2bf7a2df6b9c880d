// The state-space query of one property: a block of declarations and
// statements run on every state the search sees, and a result expression
// evaluated once after the search.
//
// Life of a job: made by the query builder when it closes a query block;
// compile (before the search, with the verifier's Compiler), step on each
// state (by the query stage), evaluate once (after the search); then the
// results are read.  Each evaluate appends to the results.
//
// Ownership: the job owns its block (the statements and variable records
// the block's symbols point at) and deletes it with itself, so the block
// outlives every use the job makes of it.  The program is held by a counted
// reference.
//
// Preconditions: step only after compile; result(i) only for i below
// resultCount().
#ifndef VESKAR_VERIFIER_SSQL_JOB_H
#define VESKAR_VERIFIER_SSQL_JOB_H

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "filters/stage_job.h"
#include "compiler/program.h"
#include "model/expression.h"

namespace NARV {
class BlockStatement;
}
class Compiler;
class SymbolicState;

class SSQLJob : public StateSpaceQuery {
public:
    // Takes ownership of the block.
    SSQLJob(NARV::BlockStatement* block, const NARV::expression_t& expression);
    ~SSQLJob() override;
    SSQLJob(const SSQLJob&) = delete;
    SSQLJob& operator=(const SSQLJob&) = delete;

    // Declares the block's variables in the compiled model and compiles its
    // statements into the model's program.
    void compile(Compiler& compiler);
    // Runs the block's statements on the state.
    void step(SymbolicState* state) override;
    // Appends the value of each element of the result expression, a comma
    // list taken apart left to right.
    void evaluate(Compiler& compiler);

    int32_t resultCount() const { return static_cast<int32_t>(results.size()); }
    int32_t result(int32_t i) const;

    NARV::BlockStatement* const block;
    NARV::expression_t expression;
    base::Ref<Program> program;  // null until compiled
    int32_t entry;               // code address of the statements, -1 until compiled
    std::vector<int32_t> results;
};

#endif
