#include "server/state.h"
#include "server/protocol.h"

#include "model/system.h"
#include "server/options.h"
#include "verifier/model_checker.h"

#include <cstdlib>
#include <memory>

namespace server {

namespace {
bool oldSyntaxFlag = false;
std::unique_ptr<NARV::TimedAutomataSystem> model;
// The server's one reference to the current verifier, or null.
ModelChecker* checker = nullptr;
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
    if (checker != nullptr) {
        return;
    }
    if (model == nullptr) {
        throw ProtocolError("No system received");
    }
    // Compile errors are recorded in the model's lists by the
    // construction; other failures leave no verifier.
    base::Ref<ModelChecker> built(new ModelChecker(model.get(), serverOptions()));
    checker = built.get();
    checker->incRef();
}

ModelChecker* currentModelChecker()
{
    return checker;
}

void releaseModelChecker()
{
    ModelChecker* old = checker;
    checker = nullptr;
    if (old != nullptr) {
        old->decRef();
    }
}

} // namespace server
