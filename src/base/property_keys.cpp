#include "base/property_keys.h"

namespace base {

// A named array, not a pointer to a literal: the linker may merge equal
// literals, but never a named object with anything else.
const char EXACT_RELATION[] = "base:EXACT_RELATION";

} // namespace base
