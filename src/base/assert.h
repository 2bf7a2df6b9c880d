// Precondition checks of the engine's modules.
//
// Each module states its preconditions once, at the top of its header, and
// checks them with VESKAR_ASSERT.  The checks are compiled in the sanitizer
// build (VESKAR_CHECKS) and cost nothing in the Release build, where the hot
// paths (zones, byte code, state stores) cannot afford them.
#pragma once

#ifdef VESKAR_CHECKS
#include <cstdio>
#include <cstdlib>

namespace base::detail {
[[noreturn]] inline void assertionFailed(const char* expr, const char* file, int line) {
    std::fprintf(stderr, "veskar: precondition failed: %s (%s:%d)\n", expr, file, line);
    std::abort();
}
}  // namespace base::detail

#define VESKAR_ASSERT(cond) \
    ((cond) ? (void)0 : ::base::detail::assertionFailed(#cond, __FILE__, __LINE__))
#else
// Unevaluated, so the condition costs nothing, yet what it names counts as
// used and a variable kept only for a check draws no warning.
#define VESKAR_ASSERT(cond) ((void)sizeof((cond) ? 1 : 0))
#endif
