#pragma once

// Invariant checks for production code: KALETH_CHECK(condition, "what must hold") and
// KALETH_UNREACHABLE("why this cannot happen"). A broken invariant prints one line on stderr
// naming it, with the file and line, and aborts, so a test or a sanitized run stops at the
// first wrong state instead of drawing garbage later. They are compiled in when KALETH_CHECKS is
// on (the default, and every build the tests run in); with it off a check costs nothing, and an
// unreachable point still stops the process.
//
// Use them where an invariant can really break (an index computed from two tables, the end of
// an exhaustive switch), not to restate a test, and never in a per-pixel loop.

#include <cstdio>
#include <cstdlib>

namespace base {

[[noreturn]] inline void CheckFailed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "kaleth: broken invariant: %s (%s:%d)\n", what, file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace base

#if defined(KALETH_CHECKS) && KALETH_CHECKS
#define KALETH_CHECK(condition, what) \
  ((condition) ? static_cast<void>(0) : ::base::CheckFailed(what, __FILE__, __LINE__))
#else
#define KALETH_CHECK(condition, what) static_cast<void>(sizeof(!(condition)))
#endif

#define KALETH_UNREACHABLE(what) ::base::CheckFailed(what, __FILE__, __LINE__)
