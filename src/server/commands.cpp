#include "server/commands.h"
#include "server/protocol.h"
#include "server/state.h"

#include <sstream>

namespace server {

namespace {

void receiveSystem()
{
    releaseModelChecker();
    std::ostringstream document;
    if (!readBlock(document)) {
        throw ProtocolError("Protocol violation when receiving system");
    }
    throw ProtocolError("Models cannot be loaded by this engine yet");
}

} // namespace

void newXMLSystem2()
{
    receiveSystem();
}

void newXMLSystem3()
{
    receiveSystem();
}

void modelCheck()
{
    // The query block is read before anything can fail, so that its lines
    // are never taken for commands.
    std::ostringstream query;
    if (!readBlock(query)) {
        throw ProtocolError("Protocol violation when receiving property");
    }
    ensureModelChecker();
}

void getInitialState()
{
    ensureModelChecker();
}

void getTransitions()
{
    ensureModelChecker();
}

void concreteGetInitial()
{
    ensureModelChecker();
}

void concreteGetSuccessor()
{
    ensureModelChecker();
}

void concreteModelCheck()
{
    fputs("ok\n.\n", stdout);
}

} // namespace server
