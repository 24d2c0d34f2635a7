// The files of producers that are gone, removed by the next configuration in the same
// folder; the files of producers that run, and anything else, kept. A producer is
// its process identifier and launch date, recorded on each file it makes.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "support/eventually.h"
#include "support/session_fixture.h"
#include "support/subprocess.h"

namespace test {
namespace {

// UUIDs in their text form, each its own.
std::string uuid(int n) { return "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D" + std::to_string(n % 10); }

// This process's launch date: field 22 of its stat line, counted after the command.
std::string ownLaunchDate() {
  std::ifstream in("/proc/self/stat");
  std::string line;
  std::getline(in, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  for (int index = 3; index <= 22; ++index) fields >> field;
  return field;
}

// The identifier of a process that has ended and been reaped.
pid_t endedProcess() {
  Subprocess ended([] { return 0; });
  ended.wait();
  return ended.pid();
}

TEST_F(SessionTest, ConfigureRemovesTheFilesOfProducersThatAreGone) {
  const std::string self = std::to_string(::getpid());
  const std::string ended = std::to_string(endedProcess());
  const std::string launched = ownLaunchDate();
  const std::string relaunched = std::to_string(std::stoull(launched) + 1);
  struct Case {
    std::string name;
    std::string mark;  // empty: none
    bool removed;
  };
  // clang-format off
  const Case cases[] = {
      {"frames-" + ended + "-" + uuid(0) + ".bin", ended + " " + launched, true},
      {"frames-" + ended + "-" + uuid(0) + ".bin.x", ended + " " + launched, false},
      {"frames-" + self + "-" + uuid(0) + ".bin", self + " " + relaunched, true},  // reused id
      {"frames-" + self + "-" + uuid(1) + ".bin", self + " " + launched, false},  // running
      {"frames-" + ended + "-" + uuid(2) + ".bin", "", true},
      {"frames-" + self + "-" + uuid(3) + ".bin", "", false},  // no date to tell
      {"frames-" + ended + "-short.bin", "", false},
      {"status.json." + uuid(5) + ".tmp", ended + " " + launched, true},
      {"stream.json." + uuid(6) + ".tmp", self + " " + relaunched, true},
      {"status.json." + uuid(7) + ".tm", ended + " " + launched, false},
      {"stream.json." + uuid(8) + "1.tmp", self + " " + launched, false},
      {"status.json." + uuid(9) + ".tmp", "", false},
      {"other.bin", ended + " " + launched, false},
  };
  // clang-format on
  TempDir dir;
  for (const Case& c : cases) {
    writeFile(dir.file(c.name), "left");
    if (!c.mark.empty()) {
      ASSERT_EQ(::setxattr(dir.file(c.name).c_str(), "user.kobal.creator", c.mark.data(),
                           c.mark.size(), 0),
                0)
          << c.name;
    }
  }
  // Neither read nor waited for: a FIFO under a leftover's name.
  const std::string fifo = "frames-" + ended + "-" + uuid(4) + ".bin";
  ASSERT_EQ(::mkfifo(dir.file(fifo).c_str(), 0600), 0);

  auto texture = makeTexture(4, 4);
  ASSERT_TRUE(configure(dir, texture));
  const std::vector<std::string> names = dir.names();
  for (const Case& c : cases) {
    EXPECT_EQ(std::find(names.begin(), names.end(), c.name) == names.end(), c.removed) << c.name;
  }
  EXPECT_NE(std::find(names.begin(), names.end(), fifo), names.end());

  // The session's own file is marked as this process's: while a Submission holds the
  // superseded session, the next configuration keeps its file.
  const std::string own = streamPath(dir);
  plugin_.setPresentation(1, 1, 1);
  void* held = plugin_.createSubmission(1, 1);
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(configure(dir, texture));
  EXPECT_EQ(::access(own.c_str(), F_OK), 0);
  plugin_.getRenderEvent()(0, held);
  EXPECT_NE(::access(own.c_str(), F_OK), 0) << "gone with its last reference";
}

bool isTemporaryDocument(const std::string& name) {
  return name.starts_with("status.json.") && name.ends_with(".tmp");
}

// A producer stopped at any moment shows what a producer killed at that moment
// leaves: a temporary document never lacks the mark that lets a later configuration
// remove it.
TEST_F(SessionTest, ATemporaryDocumentIsNeverSeenWithoutItsMark) {
  TempDir dir;
  TempDir logs;
  Subprocess child({.argv = {KOBAL_PRODUCER_CHILD, dir.path(), "reports"},
                    .errors = Redirect::file(logs.file("child.log"))});
  ASSERT_TRUE(eventually([&] { return ::access(dir.file("status.json").c_str(), F_OK) == 0; }))
      << readFile(logs.file("child.log"));
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> pause(0, 200);
  std::size_t seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen < 300 && std::chrono::steady_clock::now() < deadline) {
    ASSERT_EQ(::kill(child.pid(), SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid(), &status, WUNTRACED), child.pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    for (const std::string& name : dir.names()) {
      if (!isTemporaryDocument(name)) continue;
      ++seen;
      char mark[64];
      EXPECT_GT(::getxattr(dir.file(name).c_str(), "user.kobal.creator", mark, sizeof mark), 0)
          << name << " is unmarked";
    }
    ASSERT_EQ(::kill(child.pid(), SIGCONT), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
  }
  EXPECT_GT(seen, 0u) << "no temporary document was caught";

  // Killed in the middle of its reports: what it left goes with the next configuration.
  ::kill(child.pid(), SIGKILL);
  child.wait();
  auto texture = makeTexture(4, 4);
  ASSERT_TRUE(configure(dir, texture));
  for (const std::string& name : dir.names()) EXPECT_FALSE(isTemporaryDocument(name)) << name;
}

}  // namespace
}  // namespace test
