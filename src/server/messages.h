// Text form of a model's errors and warnings on the protocol.
#ifndef VESKAR_SERVER_MESSAGES_H
#define VESKAR_SERVER_MESSAGES_H

#include <cstdio>
#include <vector>

#include "model/positions.h"

namespace server {

// Per record: the kind, the path of its start mark (dot-stuffed), start line,
// start column, end line, end column (columns from 1), the message
// (dot-stuffed).
void writeMessages(const char* kind, const std::vector<NARV::error_t>& records, FILE* out = stdout);

} // namespace server

#endif
