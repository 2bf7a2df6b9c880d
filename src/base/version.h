// The engine's version, as the `version` answer and fatal messages name it.
#ifndef VESKAR_BASE_VERSION_H
#define VESKAR_BASE_VERSION_H

namespace base {

constexpr const char VERSION_NUMBER[] = "1.0.0";
constexpr int REVISION = 1;
// The version number and the revision in parentheses.
constexpr const char VERSION_TEXT[] = "1.0.0 (rev. 1)";

} // namespace base

#endif
