// The whole model into a System.
//
// So far compile() creates the System, the Program, the analyser and the
// layout tree and declares the globals; processes, progress measures,
// update chains, channel priorities, the model flags and the dumps follow.
#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "compiler/program.h"
#include "runtime/system.h"

base::Ref<System> Compiler::compile()
{
    try {
        system.reset(new System());
        program.reset(new Program(system.get()));
        analyser.reset(new ExpressionAnalyser(this));
        root.reset(new Symbol());
        setScope(root.get());
        root->addFrame(model.getGlobals().frame);
        for (Symbol* child = root->getFirstChild(); child != nullptr; child = child->getNext()) {
            computeSizes(child);
            prepareInitialValues(child);
            declare("", child, false);
        }
    } catch (const CannotEvaluateExpression& failure) {
        std::pair<int32_t, int32_t> at = failure.getPosition();
        throw CompileError(failure.what(), at.first, at.second);
    }
    return system;
}

void Compiler::instantiateProcess(const std::string&, Symbol*, std::vector<int32_t>&)
{
    throw Bug("Not implemented");
}

Edge* Compiler::compileEdge(Process*, const NARV::edge_t&)
{
    throw Bug("Not implemented");
}
