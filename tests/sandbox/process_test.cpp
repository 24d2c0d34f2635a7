// The confined process: it keeps the caller's process id, has no network, passes the
// isolation probe's checks, is answered thread by thread, cannot reach into its
// supervisor, and fails closed without it.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "confined_folders.h"
#include "isolation_profile.h"
#include "sandbox_run.h"

namespace kobal::test {
namespace {

TEST(SandboxProcess, KeepsTheCallersProcessId) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const SandboxRun run = runProbe(folders.profile(), {"pid"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.lines(), (std::vector<std::string>{"ok:" + std::to_string(run.pid)}));
}

TEST(SandboxProcess, NetworkSocketsAreRefusedLocalOnesAreNot) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  expectOutcomes(folders.profile(), {
      {"IPv4", {"socket", "inet"}, "EPERM"},
      {"IPv6", {"socket", "inet6"}, "EPERM"},
      {"netlink", {"socket", "netlink"}, "EPERM"},
      {"packet", {"socket", "packet"}, "EPERM"},
      {"an IPv4 pair", {"socketpair", "inet"}, "EPERM"},
      {"local", {"socket", "unix"}, "ok"},
      {"a local pair", {"socketpair", "unix"}, "ok"},
  });
}

// What KobalFramesIsolationProbe checks from inside, under the profile
// renderer-launcher itself writes: an allowed read, a denied read, the network, and
// the per-user cache folder, whose metadata may be read while no file may be made in
// it.
TEST(SandboxProcess, PassesTheIsolationProbesChecksUnderTheLaunchersProfile) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const auto profile = launcher::isolationProfile(
      std::filesystem::path(kProbe).parent_path().string(), folders.path("home/data"),
      folders.path("home/host"), folders.path("cache/C/local.norvi.brisane-avatar-renderer/com.apple.metal"));
  ASSERT_TRUE(profile.has_value());
  expectOutcomes(*profile, {
      {"allowed read", {"open", folders.path("home/data/existing.txt"), "rdonly"}, "ok"},
      {"denied read", {"open", folders.path("outside/secret.txt"), "rdonly"}, "EPERM"},
      {"network", {"socket", "inet"}, "EPERM"},
      {"per-user cache folder", {"cache", folders.path("cache/C")}, "metadata-allowed create-EPERM"},
      {"writing in the data folder", {"create", folders.path("home/data/new.txt")}, "ok"},
  });
  EXPECT_EQ(listNames(folders.path("cache/C")), (std::vector<std::string>{"local.norvi.brisane-avatar-renderer"}));
}

TEST(SandboxProcess, EachThreadIsAnsweredForItself) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string data = folders.path("home/data");
  expectOutcomes(folders.profile(), {
      {"an allowed read", {"thread", "cat", data + "/existing.txt"}, "ok:data"},
      {"a denied read", {"thread", "cat", folders.path("outside/secret.txt")}, "EPERM"},
      {"its own /proc/thread-self", {"thread", "open", "/proc/thread-self/status", "rdonly"}, "ok"},
      {"a working folder changed by a thread", {"thread", "chdir", data}, "ok"},
      {"is the process's", {"cat", "existing.txt"}, "ok:data"},
      {"creating", {"thread", "create", data + "/from-thread.txt"}, "ok"},
      // Opening a FIFO waits for its other end; another thread opens that end.
      {"both ends of a FIFO", {"fifo", data + "/fifo"}, "ok"},
  });
}

TEST(SandboxProcess, TheSupervisorIsOutOfReach) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  expectOutcomes(folders.profile(), {
      {"its memory", {"supervisor", "mem"}, "EPERM"},
      {"its descriptors", {"supervisor", "fd"}, "EPERM"},
      {"any of its /proc entries", {"supervisor", "status"}, "EPERM"},
      {"tracing it", {"supervisor", "ptrace"}, "EPERM"},
      {"reading its memory directly", {"supervisor", "vm"}, "EPERM"},
      {"taking its listener", {"supervisor", "getfd"}, "EPERM"},
      {"signalling it", {"supervisor", "kill"}, "EPERM"},
  });
}

// The supervisor ended from outside, since the program cannot signal it.
TEST(SandboxProcess, WithoutItsSupervisorTheProgramFailsClosed) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string data = folders.path("home/data");
  RunnerSession session({"-p", folders.profile(), kProbe, "supervisor", "pid", "await", "cat",
                         data + "/existing.txt", "create", data + "/after.txt", "mkdir", data + "/after"});
  const auto line = session.readLine();
  ASSERT_TRUE(line.has_value() && line->starts_with("ok:")) << line.value_or("(nothing)");
  const pid_t supervisor = std::stoi(line->substr(3));
  ASSERT_EQ(::kill(supervisor, SIGKILL), 0);
  ASSERT_TRUE(waitUntilGone(supervisor));
  ASSERT_TRUE(session.send("go"));
  EXPECT_EQ(session.readLine(), "ok");
  EXPECT_EQ(session.readLine(), "ENOSYS") << "then no file opens";
  EXPECT_EQ(session.readLine(), "ENOSYS") << "nor is made";
  EXPECT_EQ(session.readLine(), "ENOSYS") << "nor is named";
  EXPECT_EQ(session.finish(), 0);
  EXPECT_EQ(listNames(data), (std::vector<std::string>{"existing.txt"}));
}

TEST(SandboxProcess, CallsThatWouldGoAroundTheSupervisorAreRefused) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  expectOutcomes(folders.profile(), {
      {"io_uring", {"io_uring"}, "EPERM"},
      {"a new root", {"chroot", folders.path("home/data")}, "EPERM"},
      {"a new identity", {"setuid"}, "EPERM"},
  });
}

}  // namespace
}  // namespace kobal::test
