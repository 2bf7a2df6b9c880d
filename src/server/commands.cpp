#include "server/commands.h"
#include "server/messages.h"
#include "server/protocol.h"
#include "server/state.h"

#include "base/exceptions.h"
#include "model/system.h"
#include "model/typechecker/parseandcheck.h"
#include "runtime/process.h"
#include "runtime/symbolic_state.h"
#include "runtime/system.h"
#include "verifier/model_checker.h"

#include <memory>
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

// "$The_initial_state_is_undefined", in the form of a rejected model.
void writeUndefinedInitialState()
{
    // A record without a span, which the writer shows against the document.
    fputs("ok\n", stdout);
    writeMessages("error", {NARV::error_t(NARV::Positions::line_t(), NARV::Positions::line_t(),
                                          NARV::position_t(), "$The_initial_state_is_undefined")});
    fputs(".\n0\n", stdout);
}

// Each name followed by a blank, then a line end and ".".
void writeNames(const System& system, const std::vector<int32_t>& indices, bool hideHashed, int32_t skip)
{
    for (size_t k = 0; k < indices.size(); ++k) {
        std::string name = system.getCell(uint32_t(indices[k])).getName();
        if (int32_t(k) == skip || (hideHashed && !name.empty() && name[0] == '#')) {
            continue;
        }
        fputs(name.c_str(), stdout);
        fputc(' ', stdout);
    }
    fputs("\n.\n", stdout);
}

// "ok", the warnings, ".", "1", the variables, the clocks and the processes.
void writeAccepted(const NARV::TimedAutomataSystem& model, const System& system, int version)
{
    fputs("ok\n", stdout);
    writeMessages("warning", model.getWarnings());
    fputs(".\n1\n", stdout);
    const std::vector<int32_t>& variables = system.getStateVariables();
    const std::vector<int32_t>& meta = system.getMetaVariables();
    for (size_t k = 0; k < variables.size(); ++k) {
        fputs(system.getCell(uint32_t(variables[k])).getName().c_str(), stdout);
        fputc(' ', stdout);
    }
    writeNames(system, meta, true, -1);
    // The verifier's clock "#tau" is not the model's.
    writeNames(system, system.getClocks(), false, getTauClock());
    for (const base::Ref<Process>& process : system.getProcesses()) {
        fprintf(stdout, "%s\n%s\n", process->name.c_str(), process->templateName.c_str());
        for (const std::pair<std::string, std::string>& binding : process->parameters) {
            fprintf(stdout, "%s\n", binding.first.c_str());
            writeDotStuffed(binding.second);
        }
        fputs(".\n", stdout);
        if (version == 3) {
            for (const base::Ref<Edge>& edge : process->getEdges()) {
                fprintf(stdout, "%d ", edge->number);
            }
            fputs(".\n", stdout);
        }
    }
    fputs(".\n", stdout);
}

void receiveSystem(int version)
{
    releaseModelChecker();
    std::string text;
    if (!readBlock(text)) {
        throw ProtocolError("Protocol violation when receiving system");
    }
    // A document that cannot be read at all, or whose shape is broken,
    // throws; the previously current model stays current.
    refuseNulBytes(text, "XML document");
    std::unique_ptr<NARV::TimedAutomataSystem> model(new NARV::TimedAutomataSystem());
    if (parseAndCheckXMLBuffer(text.c_str(), model.get(), !oldSyntax()) < 0) {
        throw ProtocolError("$Missing_nta_element");
    }
    // The model holds what it needs of the document, which can be megabytes:
    // it goes before the compile, where loading a large model peaks.
    std::string().swap(text);
    if (model->hasErrors()) {
        writeRejected(*model);
        return;
    }
    NARV::TimedAutomataSystem* accepted = model.release();
    setCurrentModel(accepted);
    // The verifier compiles the model; its compile errors land in the
    // model's lists.  An option conflict it raises leaves the model
    // current and is answered by the command loop.
    ensureModelChecker();
    if (accepted->hasErrors()) {
        writeRejected(*accepted);
        setCurrentModel(nullptr);
        return;
    }
    base::Ref<System> system = currentModelChecker()->getSystem();
    try {
        system->initialState()->release();
    } catch (const InitialStateUndefinedException&) {
        writeUndefinedInitialState();
        setCurrentModel(nullptr);
        return;
    } catch (const CannotEvaluateExpression& e) {
        // An invariant of an initial location fails to evaluate: an error
        // of the model at that expression, as a failing initialiser is.
        accepted->addError(e.getPosition().first, e.getPosition().second, e.what());
        writeRejected(*accepted);
        setCurrentModel(nullptr);
        return;
    }
    writeAccepted(*accepted, *system, version);
}

} // namespace

void newXMLSystem2()
{
    receiveSystem(2);
}

void newXMLSystem3()
{
    receiveSystem(3);
}

} // namespace server
