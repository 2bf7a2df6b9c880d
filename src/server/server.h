#ifndef VESKAR_SERVER_SERVER_H
#define VESKAR_SERVER_SERVER_H

#include <cstddef>

namespace server {

// Runs the command loop on standard input and output; returns the exit status.
int serverMain();

// The command loop alone, on the current state: commands from standard
// input until "quit" or the end of input; returns the exit status.  The
// protocol fuzz target runs it in-process, once per input.
int runCommandLoop();

typedef void (*Handler)();

// Runs one handler under the exception policy: failures that input, a
// model or an option can cause are answered and the loop goes on; internal
// faults are answered and end the process with status 1.
void runHandler(Handler handler);

// The command table's slot of a command line, or -1.
int findCommand(const char* line, size_t length);
unsigned hashCommand(const char* line, size_t length);

} // namespace server

#endif
