// Both validators called from several threads at once answer as they do alone.
#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/messages.h"
#include "support/plugin_library.h"

namespace test {
namespace {

// The table mixes accepted and refused texts for both validators, so an answer leaking from one
// thread's call into another's would often be the wrong one.
TEST(ConcurrentChecks, AnswersDoNotDependOnOtherThreads) {
  struct Case {
    bool (*validate)(const char*);
    std::string text;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {plugin().validControl, controlState().text(), true},
      {plugin().validControl, controlStateOfSize(16384), true},
      {plugin().validControl, controlShutdown().text(), true},
      {plugin().validControl, controlState().with("zoomRatio", "0").text(), false},
      {plugin().validControl, controlShutdown().with("command", "\"halt\"").text(), false},
      {plugin().validSpeech, envelope().text(), true},
      {plugin().validSpeech, envelope().with("level", "2").text(), false},
  };
  constexpr int threads = 6;
  constexpr int rounds = 100;
  // Holds every worker until all six have arrived, so that the calls overlap instead of the first
  // thread finishing early.
  std::latch start(threads);
  std::atomic<int> wrong{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The thread number is copied because the loop changes it while workers run. The rest is
    // shared by reference and outlives them through the join below.
    workers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < rounds; ++round) {
        // Each thread walks the cases from a different place.
        const Case& c = cases[static_cast<std::size_t>(round + t) % cases.size()];
        if (c.validate(c.text.c_str()) != c.accepted) ++wrong;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace test
