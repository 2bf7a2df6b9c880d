// The engine as the front end starts it, but with an instruction budget of
// a million, so that sessions running code without end fail at once.
#include "compiler/program.h"
#include "server/server.h"

int main()
{
    Program::setInstructionBudget(1000000);
    return server::serverMain();
}
