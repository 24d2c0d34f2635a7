/*
 * Runs the kit tests' child processes and prepares the environments they get. The fixture's SetUp
 * uses run() to install the build tree into the test's own temporary prefix, so each test works on
 * a fresh install. run() gathers a child's output line by line before it waits for the exit code,
 * and expectPatternFollowed does the same with a follower once it has released the producer.
 */
#include "installed_kit.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace test {

CommandRun run(const std::vector<std::string>& argv,
               const std::optional<std::vector<std::string>>& environment,
               std::chrono::milliseconds timeout) {
  SubprocessOptions options = SubprocessOptions::piped(argv, true);
  options.environment = environment;
  Subprocess child(options);
  // The timeout is passed afresh to each readLine, so it bounds the wait for one line and not the
  // whole run.
  std::string output;
  while (auto line = child.readLine(timeout)) output += *line + "\n";
  return {child.wait().code(), output};
}

std::vector<std::string> environmentWithout(const std::vector<std::string>& names,
                                            const std::vector<std::string>& added) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool dropped = false;
    // The "=" makes the whole name match: dropping LD_PRELOAD leaves an entry such as
    // LD_PRELOAD_X=1 alone.
    for (const std::string& name : names) dropped = dropped || text.starts_with(name + "=");
    if (!dropped) entries.push_back(text);
  }
  entries.insert(entries.end(), added.begin(), added.end());
  return entries;
}

std::vector<std::string> kitPreload() {
  if (std::strlen(KIT_PRELOAD) == 0) return {};
  // The interpreter is not built with the sanitizer; only the kit's own faults count.
  return {std::string("LD_PRELOAD=") + KIT_PRELOAD, "ASAN_OPTIONS=detect_leaks=0"};
}

void expectPatternFollowed(Subprocess& producer, Subprocess& follower, int frames) {
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(follower.readLine(std::chrono::minutes(1)), "open");
  ASSERT_TRUE(producer.send("go"));
  std::string output;
  while (auto line = follower.readLine(std::chrono::minutes(2))) output += *line + "\n";
  EXPECT_EQ(follower.wait().code(), 0) << output;
  EXPECT_EQ(producer.wait().code(), 0);
  unsigned long long read = 0, skipped = 0, overwritten = 0, last = 0;
  ASSERT_EQ(std::sscanf(output.c_str(), "read %llu skipped %llu overwritten %llu last %llu", &read,
                        &skipped, &overwritten, &last),
            4)
      << output;
  // Sequences advance by two per frame, so 3000 frames end at 6000.
  EXPECT_EQ(last, 2ull * static_cast<unsigned long long>(frames));
  EXPECT_EQ(read + skipped + overwritten, static_cast<unsigned long long>(frames)) << output;
}

void InstalledKit::SetUp() {
  const CommandRun install =
      run({KIT_CMAKE, "--install", KIT_BUILD_DIR, "--prefix", prefix_.path()});
  ASSERT_EQ(install.status, 0) << install.output;
}

}  // namespace test
