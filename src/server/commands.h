// Handlers of the model, simulation and verification commands.
#ifndef VESKAR_SERVER_COMMANDS_H
#define VESKAR_SERVER_COMMANDS_H

namespace server {

void newXMLSystem2();
void newXMLSystem3();
void modelCheck();
void getInitialState();
void getTransitions();
void concreteGetInitial();
void concreteGetSuccessor();
void concreteModelCheck();

} // namespace server

#endif
