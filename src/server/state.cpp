#include "server/state.h"
#include "server/protocol.h"

#include "base/exceptions.h"
#include "compiler/compiler.h"
#include "model/system.h"
#include "runtime/channels.h"
#include "runtime/system.h"

#include <cstdlib>
#include <memory>

namespace server {

namespace {
bool oldSyntaxFlag = false;
std::unique_ptr<NARV::TimedAutomataSystem> model;
} // namespace

NARV::TimedAutomataSystem* currentModel()
{
    return model.get();
}

void setCurrentModel(NARV::TimedAutomataSystem* newModel)
{
    releaseModelChecker();
    model.reset(newModel);
}

bool oldSyntax()
{
    return oldSyntaxFlag;
}

void initialiseState()
{
    oldSyntaxFlag = getenv("VESKAR_OLD_SYNTAX") != nullptr;
}

void ensureModelChecker()
{
    if (model == nullptr) {
        throw ProtocolError("No system received");
    }
    throw ProtocolError("Simulation and verification are not available yet");
}

base::Ref<System> compileCurrentModel()
{
    // Channels are numbered process-wide, from 1 in each compiled model.
    clearChannels();
    base::Ref<Compiler> compiler(new Compiler(*model));
    try {
        base::Ref<System> system = compiler->compile();
        system->prepareProcesses();
        return system;
    } catch (const CompileError& error) {
        std::pair<int32_t, int32_t> at = error.getPosition();
        model->addError(at.first, at.second, error.what());
    } catch (const CannotEvaluateExpression& error) {
        std::pair<int32_t, int32_t> at = error.getPosition();
        model->addError(at.first, at.second, error.what());
    }
    return base::Ref<System>();
}

void releaseModelChecker()
{
}

} // namespace server
