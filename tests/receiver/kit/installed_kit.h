// The receiver kit as a host developer takes it home: installed with `cmake --install`
// into a folder of its own, then used from there alone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace test {

struct CommandRun {
  int status;
  std::string output;  // standard output and standard error
};

// Runs `argv` to its end, in `environment` when given (NAME=VALUE entries).
CommandRun run(const std::vector<std::string>& argv,
               const std::optional<std::vector<std::string>>& environment = std::nullopt,
               std::chrono::milliseconds timeout = std::chrono::minutes(2));

// This process's environment without `names`, with `added` (NAME=VALUE) after it.
std::vector<std::string> environmentWithout(const std::vector<std::string>& names,
                                            const std::vector<std::string>& added = {});

// What a program that loads a sanitized kit needs in its environment (LD_PRELOAD and
// the sanitizer's options), nothing in a plain build.
std::vector<std::string> kitPreload();

// Lets the two-process test's `producer` (reader_ipc_producer, which fills every 8-byte
// word of frame n with n) go once `follower` (follow_pattern.c or .py) has said "open",
// reads the follower's output to its end and checks its closing line "read R skipped
// S overwritten O last L": each of `frames` frames counted once, the last the last.
void expectPatternFollowed(Subprocess& producer, Subprocess& follower, int frames);

class InstalledKit : public ::testing::Test {
 protected:
  void SetUp() override;

  std::string in(const std::string& relative) const { return prefix_.path() + "/" + relative; }

  TempDir prefix_;
};

}  // namespace test
