// The confined process: it keeps the caller's process id, has no network, passes the
// isolation probe's checks, is answered thread by thread, cannot reach into its
// supervisor, and fails closed without it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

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

// What the test process's own status shows for `field` ("CapBnd").
std::string ownStatus(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return line.substr(line.find_first_not_of(" \t", field.size() + 1));
  }
  return "";
}

// Run as root, the program holds nothing of root's power: every capability set is
// empty (the bounding set too, where the runner may drop it), and no program it
// starts gains any back.
TEST(SandboxProcess, HoldsNoCapabilitiesEvenAsRoot) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string bounding = ::geteuid() == 0 ? "0" : ownStatus("CapBnd");
  expectOutcomes(folders.profile(), {
      {"the capability sets", {"caps"},
       "ok:CapInh=0 CapPrm=0 CapEff=0 CapBnd=" + bounding + " CapAmb=0 NoNewPrivs=1"},
      {"watching and denying other processes' opens", {"fanotify"}, "EPERM"},
      {"renaming the machine", {"sethostname"}, "EPERM"},
      {"BPF", {"bpf"}, "EPERM"},
      {"a new identity", {"setuid"}, "EPERM"},
  });
}

// A process of the same user outside the sandbox, which waits to be ended.
class OutsideProcess {
 public:
  OutsideProcess() : pid_(::fork()) {
    if (pid_ == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  OutsideProcess(const OutsideProcess&) = delete;
  OutsideProcess& operator=(const OutsideProcess&) = delete;
  ~OutsideProcess() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string pid() const { return std::to_string(pid_); }
  bool running() const {
    int status = 0;
    return ::waitpid(pid_, &status, WNOHANG) == 0;
  }
  pid_t id() const { return pid_; }

 private:
  pid_t pid_;
};

// Signals, limits, priorities and processors reach only the sandbox's processes, and
// of an outside process's /proc entries only "stat" reads.
TEST(SandboxProcess, OtherProcessesAreOutOfReach) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const OutsideProcess outside;
  const std::string entry = "/proc/" + outside.pid();
  rlimit before{};
  ASSERT_EQ(::prlimit(outside.id(), RLIMIT_NOFILE, nullptr, &before), 0);
  expectOutcomes(folders.profile(), {
      {"a signal", {"process", "signal", outside.pid()}, "EPERM"},
      {"its limits", {"process", "prlimit", outside.pid()}, "EPERM"},
      {"its priority", {"process", "setpriority", outside.pid()}, "EPERM"},
      {"its processors", {"process", "affinity", outside.pid()}, "EPERM"},
      {"its I/O priority", {"process", "ioprio", outside.pid()}, "EPERM"},
      {"its stat, which the host watch reads", {"open", entry + "/stat", "rdonly"}, "ok"},
      {"its environment", {"open", entry + "/environ", "rdonly"}, "EPERM"},
      {"its command line", {"open", entry + "/cmdline", "rdonly"}, "EPERM"},
      {"its memory map", {"open", entry + "/maps", "rdonly"}, "EPERM"},
      {"its status", {"open", entry + "/status", "rdonly"}, "EPERM"},
      {"its descriptors", {"open", entry + "/fd", "rdonly,directory"}, "EPERM"},
      {"its entry", {"open", entry, "rdonly,directory"}, "EPERM"},
      {"a thread's stat", {"open", entry + "/task/" + outside.pid() + "/stat", "rdonly"}, "EPERM"},
      {"its working folder", {"open", entry + "/cwd", "rdonly,directory"}, "EPERM"},
      {"its root", {"cat", entry + "/root" + folders.path("home/data/existing.txt")}, "EPERM"},
      {"a child of the program's: a signal", {"process", "signal", "child"}, "ok"},
      {"its limits", {"process", "prlimit", "child"}, "ok"},
      {"its priority", {"process", "setpriority", "child"}, "ok"},
      {"its processors", {"process", "affinity", "child"}, "ok"},
      {"its I/O priority", {"process", "ioprio", "child"}, "ok"},
      {"its environment", {"process", "environ", "child"}, "ok"},
      {"the program itself", {"process", "prlimit", "0"}, "ok"},
      {"its own environment", {"open", "/proc/self/environ", "rdonly"}, "ok"},
  });
  EXPECT_TRUE(outside.running());
  rlimit after{};
  ASSERT_EQ(::prlimit(outside.id(), RLIMIT_NOFILE, nullptr, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  errno = 0;
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(outside.id())), 0);
}

}  // namespace
}  // namespace kobal::test
