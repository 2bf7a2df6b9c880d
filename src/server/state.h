// Process-wide state of the command server: the switches read at start, the
// current model and the current verifier.
#ifndef VESKAR_SERVER_STATE_H
#define VESKAR_SERVER_STATE_H

class ModelChecker;

namespace NARV {
class TimedAutomataSystem;
}

namespace server {

// True when "VESKAR_OLD_SYNTAX" was set when the process started; applies to
// model documents only.
bool oldSyntax();

// Reads the environment switches; called once before the first command.
void initialiseState();

// Makes sure a verifier exists for the current model; throws ProtocolError
// "No system received" when there is no model.
void ensureModelChecker();

// The current verifier, or null; the server holds one reference.
ModelChecker* currentModelChecker();

// Drops the current verifier, if any.
void releaseModelChecker();

// The current model, or null.  The server owns it.
NARV::TimedAutomataSystem* currentModel();

// Makes `model` the current model (null for none), deleting the previous
// one; the verifier, which refers to the model, must be released first.
void setCurrentModel(NARV::TimedAutomataSystem* model);

} // namespace server

#endif
