#include "server/commands.h"
#include "server/messages.h"
#include "server/protocol.h"
#include "server/state.h"

#include "model/system.h"
#include "model/typechecker/parseandcheck.h"

#include <memory>
#include <sstream>
#include <string>

namespace server {

namespace {

// "ok", the errors and the warnings, ".", "0".
void writeRejected(const NARV::TimedAutomataSystem& model)
{
    fputs("ok\n", stdout);
    writeMessages("error", model.getErrors());
    writeMessages("warning", model.getWarnings());
    fputs(".\n0\n", stdout);
}

void receiveSystem()
{
    releaseModelChecker();
    std::ostringstream document;
    if (!readBlock(document)) {
        throw ProtocolError("Protocol violation when receiving system");
    }
    // A document that cannot be read at all, or whose shape is broken,
    // throws; the previously current model stays current.  The reader
    // takes the text up to its first NUL byte only, so a document holding
    // one would be read in part.
    const std::string text = document.str();
    if (text.find('\0') != std::string::npos) {
        throw ProtocolError("NUL byte in XML document");
    }
    std::unique_ptr<NARV::TimedAutomataSystem> model(new NARV::TimedAutomataSystem());
    if (parseAndCheckXMLBuffer(text.c_str(), model.get(), !oldSyntax()) < 0) {
        throw ProtocolError("$Missing_nta_element");
    }
    if (model->hasErrors()) {
        writeRejected(*model);
        return;
    }
    throw ProtocolError("Models cannot be compiled by this engine yet");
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
