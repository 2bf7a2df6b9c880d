#ifndef VESKAR_SERVER_SERVER_H
#define VESKAR_SERVER_SERVER_H

namespace server {

// Runs the command loop on standard input and output; returns the exit status.
int serverMain();

} // namespace server

#endif
