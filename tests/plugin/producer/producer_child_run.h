// Runs producer_child (producer_child.cpp) to its end, its standard error into a file.
#pragma once

#include <sys/types.h>

#include <string>

#include "support/subprocess.h"

namespace test {

struct ChildRun {
  pid_t pid = -1;
  int exitStatus = -1;  // -1 when it did not exit normally
};

inline ChildRun runProducerChild(const std::string& directory, const char* mode,
                                 const std::string& logPath) {
  Subprocess child(
      {.argv = {KOBAL_PRODUCER_CHILD, directory, mode}, .errors = Redirect::file(logPath)});
  return {child.pid(), child.wait().code()};
}

}  // namespace test
