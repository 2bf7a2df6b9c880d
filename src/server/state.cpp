#include "server/state.h"
#include "server/protocol.h"

#include <cstdlib>

namespace server {

namespace {
bool oldSyntaxFlag = false;
} // namespace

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
