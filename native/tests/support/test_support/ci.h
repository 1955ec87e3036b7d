// Tests that need a program or service this machine may lack (a sound server, a message bus, a
// keyring, a signing tool) skip themselves without it. Under CI the same message fails the test:
// there a missing tool is a broken set-up, and a run that skips whole groups must not pass.
#pragma once

#include <gtest/gtest.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace testing_support {

// Whether the CI environment variable is set: non-empty, and neither "0" nor "false".
inline bool under_ci() {
  const char* v = std::getenv("CI");
  return v != nullptr && *v != '\0' && ::strcmp(v, "0") != 0 && ::strcasecmp(v, "false") != 0;
}

}  // namespace testing_support

// Skips the current test with `message`, or fails it with the same message under CI. A statement
// for a test's body or its fixture's SetUp.
#define VEV_SKIP_UNLESS_CI(message)                   \
  do {                                                \
    if (::testing_support::under_ci()) {              \
      GTEST_FAIL() << (message);                      \
    } else {                                          \
      GTEST_SKIP() << (message);                      \
    }                                                 \
  } while (false)
