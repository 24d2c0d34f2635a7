// Reading links inside the runner: another process's executable link, which the
// kernel's confinement refuses, reads as it does outside (the link broker reads it);
// every other form stays with the kernel, as before; and the broker is out of the
// program's reach.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "confined_folders.h"
#include "plugin/watch/host_process.h"
#include "sandbox_run.h"
#include "support/environment_skip.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace test {
namespace {

// What the probe prints for a readlink made here, outside the runner.
std::string outside(const std::string& path) {
  char text[4096];
  const ssize_t length = ::readlink(path.c_str(), text, sizeof text);
  if (length < 0) return ::strerrorname_np(errno);
  return "ok:" + std::string(text, static_cast<std::size_t>(length));
}

class SandboxLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!kernelConfines())
      KOBAL_ENVIRONMENT_SKIP("the kernel lacks Landlock ABI 6 or seccomp user notification");
    installHostExecutable(executable_);
    other_.emplace(executable_);
    std::filesystem::create_directory_symlink("/proc", folders_.path("home/data/proc"));
  }

  std::string entry() const { return "/proc/" + std::to_string(other_->pid()); }

  // The data folder holds a link to /proc.
  ConfinedFolders folders_;
  TempDir scratch_;
  // A process outside the runner, of this user.
  const std::string executable_ = scratch_.file("bin/palvenworks.palvendeck");
  std::optional<HostProcess> other_;
};

TEST_F(SandboxLinks, AnotherProcesssExecutableReadsAsOutside) {
  const std::string pid = std::to_string(other_->pid());
  const std::string expected = "ok:" + executable_;
  ASSERT_EQ(outside(entry() + "/exe"), expected);
  HostProcess exited(executable_);
  exited.kill();  // exited, not yet reaped

  // clang-format off
  expectOutcomes(folders_.profile(), {
      {"by its path", {"readlink", entry() + "/exe"}, expected},
      {"through /proc/self", {"readlink", "/proc/self/../" + pid + "/exe"}, expected},
      {"through /proc/thread-self", {"readlink", "/proc/thread-self/../../../" + pid + "/exe"}, expected},
      {"relative to a folder descriptor", {"readlinkat", "/proc", pid + "/exe"}, expected},
      {"through a link to /proc", {"readlink", folders_.path("home/data/proc/") + pid + "/exe"}, expected},
      {"from a thread", {"thread", "readlink", entry() + "/exe"}, expected},
      {"its own", {"readlink", "/proc/self/exe"}, "ok:" + std::filesystem::canonical(kProbe).string()},
      // The kernel's ordinary checks stand: another user's process reads as it does here.
      {"the first process", {"readlink", "/proc/1/exe"}, outside("/proc/1/exe")},
      {"a process that has exited", {"readlink", "/proc/" + std::to_string(exited.pid()) + "/exe"}, "ENOENT"},
      {"a process that never was", {"readlink", "/proc/2147483647/exe"}, "ENOENT"},
  });
  // clang-format on
}

// As readlink does: at most the buffer's size, no terminating NUL, the count returned.
TEST_F(SandboxLinks, TheTextIsCutToTheBufferAsReadlinkDoes) {
  const std::string link = entry() + "/exe";
  const std::string size = std::to_string(executable_.size());
  const std::string longer = std::to_string(executable_.size() + 1);
  // clang-format off
  expectOutcomes(folders_.profile(), {
      {"one byte", {"readlink-sized", link, "1"}, "ok:1:/##"},
      {"exactly the text", {"readlink-sized", link, size}, "ok:" + size + ":" + executable_ + "##"},
      {"room to spare", {"readlink-sized", link, longer}, "ok:" + size + ":" + executable_ + "###"},
      {"no room", {"readlink-sized", link, "0"}, "EINVAL"},
      {"a negative size", {"readlink-sized", link, "-1"}, "EINVAL"},
      {"a buffer it cannot write", {"readlink-readonly", link}, "EFAULT"},
  });
  // clang-format on
}

// Only "/proc/<pid>/exe" itself goes to the broker; for every other form the kernel
// answers as it did before, refusing what its confinement refuses (EACCES) where the
// broker would have given a text.
TEST_F(SandboxLinks, OtherFormsStayWithTheKernel) {
  const std::string pid = std::to_string(other_->pid());
  // clang-format off
  expectOutcomes(folders_.profile(), {
      {"a leading zero", {"readlink", "/proc/0" + pid + "/exe"}, "ENOENT"},
      {"a sign", {"readlink", "/proc/+" + pid + "/exe"}, "ENOENT"},
      {"not a number", {"readlink", "/proc/" + pid + "x/exe"}, "ENOENT"},
      {"a component after it", {"readlink", entry() + "/exe/.."}, "EACCES"},
      {"a trailing slash", {"readlink", entry() + "/exe/"}, "EACCES"},
      {"another link of the process", {"readlink", entry() + "/cwd"}, "EACCES"},
      {"its root", {"readlink", entry() + "/root"}, "EACCES"},
      {"a thread's executable link", {"readlink", entry() + "/task/" + pid + "/exe"}, "EACCES"},
      {"the supervisor's", {"supervisor", "exe"}, "EACCES"},
      {"the broker's", {"broker", "exe"}, "EACCES"},
      // Links outside /proc are read by the kernel, as outside.
      {"an ordinary link", {"readlink", folders_.path("home/data/proc")}, "ok:/proc"},
      {"not a link", {"readlink", folders_.path("home/data")}, "EINVAL"},
  });
  // clang-format on
}

TEST_F(SandboxLinks, TheBrokerIsOutOfReach) {
  // clang-format off
  expectOutcomes(folders_.profile(), {
      {"no socket of the program's reaches it", {"sockets"}, "ok:0"},
      {"its memory", {"broker", "mem"}, "EPERM"},
      {"its descriptors", {"broker", "fd"}, "EPERM"},
      {"tracing it", {"broker", "ptrace"}, "EPERM"},
      {"reading its memory directly", {"broker", "vm"}, "EPERM"},
      {"taking its socket", {"broker", "getfd"}, "EPERM"},
  });
  // clang-format on
}

// A broker that has stopped answering: the read that asked it fails once its
// deadline has passed (the kernel refuses it, as without the broker), and every other
// call is answered meanwhile and afterwards.
TEST_F(SandboxLinks, AStoppedBrokerMakesTheReadFailNotHang) {
  const std::string data = folders_.path("home/data");
  RunnerSession session({"-p", folders_.profile(), kProbe, "broker", "pid", "await", "thread",
                         "readlink", entry() + "/exe", "cat", data + "/existing.txt", "readlink",
                         entry() + "/exe"});
  const auto line = session.readLine();
  ASSERT_TRUE(line.has_value() && line->starts_with("ok:")) << line.value_or("(nothing)");
  const pid_t broker = std::stoi(line->substr(3));
  ASSERT_EQ(::kill(broker, SIGSTOP), 0);
  ASSERT_TRUE(session.send("go"));
  EXPECT_EQ(session.readLine(), "ok");
  EXPECT_EQ(session.readLine(), "EACCES");
  EXPECT_EQ(session.readLine(), "ok:data");
  EXPECT_EQ(session.readLine(), "EACCES") << "asked again";
  ::kill(broker, SIGCONT);
  EXPECT_EQ(session.finish(), 0);
}

// It holds its socket and /dev/null, nothing of the program's, and ends with the
// supervisor once the program has ended.
TEST_F(SandboxLinks, TheBrokerHoldsOnlyItsSocketAndEndsWithTheProgram) {
  RunnerSession session({"-p", folders_.profile(), kProbe, "broker", "pid", "await"});
  const auto line = session.readLine();
  ASSERT_TRUE(line.has_value() && line->starts_with("ok:")) << line.value_or("(nothing)");
  const pid_t broker = std::stoi(line->substr(3));
  // Not dumpable: only a privileged user sees its descriptors. The broker lets the
  // runner's go on its own time, which may come after the program has started.
  const std::string fds = "/proc/" + std::to_string(broker) + "/fd";
  const std::vector<std::string> expected{"0 /dev/null", "1 /dev/null", "2 /dev/null",
                                          "3 a socket"};
  std::vector<std::string> held;
  eventually(
      [&] {
        if (::access(fds.c_str(), R_OK) != 0) return true;
        held.clear();
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
          const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
          held.push_back(fd.path().filename().string() + " " +
                         (target.starts_with("socket:") ? std::string("a socket") : target));
        }
        std::sort(held.begin(), held.end());
        return held == expected;
      },
      std::chrono::seconds(20));
  if (!held.empty()) {
    EXPECT_EQ(held, expected);
  }

  ASSERT_TRUE(session.send("go"));
  EXPECT_EQ(session.readLine(), "ok");
  EXPECT_EQ(session.finish(), 0);
  EXPECT_TRUE(waitUntilGone(broker));
}

}  // namespace
}  // namespace test
