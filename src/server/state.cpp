#include "server/state.h"
#include "server/protocol.h"

#include "model/system.h"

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
    // No model can be accepted before the verifier exists.
    throw ProtocolError("No system received");
}

void releaseModelChecker()
{
}

} // namespace server
