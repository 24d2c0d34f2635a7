/*
 * Points standard error at an unnamed temporary file and puts the saved descriptor back at the
 * end. Text can be read at any time in between.
 */
#include "support/stderr_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace test {

StderrCapture::StderrCapture() {
  char name[] = "/tmp/kobal-stderr-XXXXXX";
  file_ = ::mkstemp(name);
  if (file_ < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(name);
  // Text buffered before the capture must go to the old destination.
  std::fflush(stderr);
  saved_ = ::dup(STDERR_FILENO);
  ::dup2(file_, STDERR_FILENO);
}

StderrCapture::~StderrCapture() {
  std::fflush(stderr);
  ::dup2(saved_, STDERR_FILENO);
  ::close(saved_);
  ::close(file_);
}

std::string StderrCapture::text() const {
  std::fflush(stderr);
  std::string result;
  char buffer[4096];
  off_t offset = 0;
  ssize_t got;
  // pread leaves the file offset alone; standard error shares it, so moving it would misplace
  // later writes.
  while ((got = ::pread(file_, buffer, sizeof buffer, offset)) > 0) {
    result.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
  return result;
}

}  // namespace test
