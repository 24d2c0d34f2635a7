// Captures what the process writes to standard error (the system log on Linux)
// while it lives.
#pragma once

#include <string>

namespace test {

class StderrCapture {
 public:
  StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;
  ~StderrCapture();

  // Everything written since the capture began.
  std::string text() const;

 private:
  int saved_;
  int file_;
};

}  // namespace test
