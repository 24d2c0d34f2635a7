// The one log line of the control message validator: written for the first
// unsupported command of the process and never again, also when many threads send
// unsupported commands at once. Each test runs in a fresh process (ctest).
#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/messages.h"
#include "support/plugin_library.h"
#include "support/stderr_capture.h"

namespace test {
namespace {

const std::string line = "KobalFrames: unsupported control command rejected\n";

TEST(ControlLog, FirstUnsupportedCommandOnly) {
  StderrCapture log;
  JsonObject shutdown = controlShutdown();
  EXPECT_FALSE(plugin().validControl(shutdown.with("command", "\"Shutdown\"").text().c_str()));
  EXPECT_EQ(log.text(), line);
  for (const char* command : {"\"\"", "null", "1", "\"Shutdown\""}) {
    EXPECT_FALSE(plugin().validControl(shutdown.with("command", command).text().c_str()));
  }
  EXPECT_EQ(log.text(), line);
}

TEST(ControlLog, NoLineBeforeTheCommandOrForShutdown) {
  StderrCapture log;
  JsonObject unsupported = controlShutdown().with("command", "\"reboot\"");
  for (const std::string& text : {
           unsupported.with("schema", "\"norvi.unity.avatar-control.v2\"").text(),
           unsupported.without("sessionID").text(), unsupported.with("revision", "\"\"").text(),
           unsupported.with("sequence", "0").text(),
           unsupported.text() + ",",  // unparsable
       }) {
    EXPECT_FALSE(plugin().validControl(text.c_str())) << text;
  }
  EXPECT_TRUE(plugin().validControl(controlShutdown().text().c_str()));
  EXPECT_TRUE(plugin().validControl(controlState().text().c_str()));
  EXPECT_FALSE(plugin().validSpeech(unsupported.text().c_str()));
  EXPECT_EQ(log.text(), "");
  // The line was still due.
  EXPECT_FALSE(plugin().validControl(unsupported.text().c_str()));
  EXPECT_EQ(log.text(), line);
}

TEST(ControlLog, ConcurrentUnsupportedCommandsWriteOneLine) {
  constexpr int threads = 8;
  constexpr int callsEach = 200;
  const std::string unsupported = controlShutdown().with("command", "\"reset\"").text();
  StderrCapture log;
  std::latch start(threads);
  std::atomic<int> accepted{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      start.arrive_and_wait();
      for (int i = 0; i < callsEach; ++i) {
        if (plugin().validControl(unsupported.c_str())) ++accepted;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(accepted.load(), 0);
  EXPECT_EQ(log.text(), line);
}

}  // namespace
}  // namespace test
