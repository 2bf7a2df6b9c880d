/*
 * Compiles a query block once, runs the resulting code on each state it is given, and collects the
 * values of the result expression. compile stores the program and start address that step uses.
 */
#include "verifier/ssql_job.h"

#include "base/assert.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "model/statement.h"
#include "runtime/symbolic_state.h"

SSQLJob::SSQLJob(NARV::BlockStatement* block, const NARV::expression_t& expression)
    : block(block), expression(expression), entry(-1)
{
}

SSQLJob::~SSQLJob()
{
    delete block;
}

void SSQLJob::compile(Compiler& compiler)
{
    program = compiler.getProgram();
    entry = compiler.addDeclarations(block);
}

void SSQLJob::step(SymbolicState* state)
{
    VESKAR_ASSERT(program);
    program->execute(state, entry);
}

void SSQLJob::evaluate(Compiler& compiler)
{
    // A two-element list evaluated once fills results 0 and 1.
    compiler.evaluateList(results, expression);
}

int32_t SSQLJob::result(int32_t i) const
{
    VESKAR_ASSERT(i >= 0 && i < resultCount());
    return results[static_cast<size_t>(i)];
}
