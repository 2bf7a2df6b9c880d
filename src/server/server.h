#ifndef VESKAR_SERVER_SERVER_H
#define VESKAR_SERVER_SERVER_H

#include <cstddef>

namespace server {

// Runs the command loop on standard input and output; returns the exit status.
int serverMain();

typedef void (*Handler)();

// The command table's slot of a command line, or -1.
int findCommand(const char* line, size_t length);
unsigned hashCommand(const char* line, size_t length);

} // namespace server

#endif
