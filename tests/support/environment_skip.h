// Skips a test whose machine lacks something it needs (a kernel feature, a package, a
// display), with the reason in the test's output. With KOBAL_REQUIRE_ALL=1 in the
// environment, which CI sets, such a skip is a failure instead: a run there never
// passes by skipping.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace test {

inline bool everySkipFails() {
  const char* value = std::getenv("KOBAL_REQUIRE_ALL");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace test

// A statement; `reason` is anything that can be streamed into a test's message,
// for example "no display at " << name.
#define KOBAL_ENVIRONMENT_SKIP(reason)                                              \
  do {                                                                              \
    if (::test::everySkipFails()) {                                                 \
      GTEST_FAIL() << "missing, and KOBAL_REQUIRE_ALL=1 forbids skips: " << reason; \
    } else {                                                                        \
      GTEST_SKIP() << reason;                                                       \
    }                                                                               \
  } while (false)
