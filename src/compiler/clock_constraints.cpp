// Clock constraints: guards, invariants and query formulas over clocks.
//
// Not built yet: every operation raises Bug "Not implemented".
#include "base/exceptions.h"
#include "compiler/compiler.h"

base::Ref<Expression> Compiler::compileConstraint(const NARV::expression_t&, const base::Ref<Expression>&)
{
    throw Bug("Not implemented");
}

base::Ref<Expression> Compiler::normaliseConstraint(const NARV::expression_t&)
{
    throw Bug("Not implemented");
}

void Compiler::compileLocation(Symbol*)
{
    throw Bug("Not implemented");
}
