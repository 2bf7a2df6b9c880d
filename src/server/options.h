// The option record set by setOptions, and the information commands.
#ifndef VESKAR_SERVER_OPTIONS_H
#define VESKAR_SERVER_OPTIONS_H

#include <cstdint>
#include <string>

#include "verifier/server_options.h"

namespace server {

// The record itself lives with the verifier, which copies it.
using ::ServerOptions;

// The option record and the zone-format setting of the running server.
ServerOptions& serverOptions();
int32_t& zoneFormat();

// Applies one option line to `options` and `format`.  Returns true when the
// current verifier must be released.  Unknown names and out-of-range
// "extrapolation" and "hashsize" values are ignored.  Throws ProtocolError.
bool applyOptionLine(const std::string& line, ServerOptions& options, int32_t& format);

// The slot of an option name in the option table, or -1.
int findOption(const char* name, size_t length);
unsigned hashOption(const char* name, size_t length);

// The text of getOptionsInfo, before dot-stuffing.
const std::string& optionsInfoText();

// The version banner, before dot-stuffing.
std::string versionBanner();

// Command handlers.
void setOptions();
void getOptionsInfo();
void version();
void getSystemInfo();

} // namespace server

#endif
