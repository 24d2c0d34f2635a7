// The confined process: it keeps the caller's process id, has no network, passes the
// isolation probe's checks, is answered thread by thread, cannot reach into its
// supervisor, neither stall nor weaken it, and fails closed without it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/keyctl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "confined_folders.h"
#include "isolation_profile.h"
#include "sandbox_run.h"
#include "support/eventually.h"
#include "support/subprocess.h"

namespace test {
namespace {

TEST(SandboxProcess, KeepsTheCallersProcessId) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const SandboxRun run = runProbe(folders.profile(), {"pid"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.lines(), (std::vector<std::string>{"ok:" + std::to_string(run.pid)}));
}

// Local stream and seqpacket sockets reach a peer only through connect, which the
// supervisor decides; a local datagram socket could send to any socket file by name,
// or be reached through a name bound for it on its first send, so none is made.
TEST(SandboxProcess, NetworkSocketsAreRefusedLocalOnesAreNot) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  // clang-format off
  expectOutcomes(folders.profile(), {
      {"IPv4", {"socket", "inet"}, "EPERM"},
      {"IPv6", {"socket", "inet6"}, "EPERM"},
      {"netlink", {"socket", "netlink"}, "EPERM"},
      {"packet", {"socket", "packet"}, "EPERM"},
      {"an IPv4 pair", {"socketpair", "inet"}, "EPERM"},
      {"local", {"socket", "unix"}, "ok"},
      {"a local pair", {"socketpair", "unix"}, "ok"},
      {"local seqpacket", {"socket", "unix-seqpacket"}, "ok"},
      {"local datagrams", {"socket", "unix-dgram"}, "EPERM"},
      {"a local datagram pair", {"socketpair", "unix-dgram"}, "EPERM"},
      {"a local raw socket, a datagram one", {"socket", "unix-raw"}, "EPERM"},
      {"a local raw pair", {"socketpair", "unix-raw"}, "EPERM"},
  });
  // clang-format on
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
      folders.path("home/host"),
      folders.path("cache/C/local.norvi.brisane-avatar-renderer/com.apple.metal"));
  ASSERT_TRUE(profile.has_value());
  // clang-format off
  expectOutcomes(*profile, {
      {"allowed read", {"open", folders.path("home/data/existing.txt"), "rdonly"}, "ok"},
      {"denied read", {"open", folders.path("outside/secret.txt"), "rdonly"}, "EPERM"},
      {"network", {"socket", "inet"}, "EPERM"},
      {"per-user cache folder", {"cache", folders.path("cache/C")}, "metadata-allowed create-EPERM"},
      {"writing in the data folder", {"create", folders.path("home/data/new.txt")}, "ok"},
  });
  // clang-format on
  EXPECT_EQ(listNames(folders.path("cache/C")),
            (std::vector<std::string>{"local.norvi.brisane-avatar-renderer"}));
}

TEST(SandboxProcess, EachThreadIsAnsweredForItself) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string data = folders.path("home/data");
  // clang-format off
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
  // clang-format on
}

TEST(SandboxProcess, TheSupervisorIsOutOfReach) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  // clang-format off
  expectOutcomes(folders.profile(), {
      {"its memory", {"supervisor", "mem"}, "EPERM"},
      {"its descriptors", {"supervisor", "fd"}, "EPERM"},
      {"any of its /proc entries", {"supervisor", "status"}, "EPERM"},
      {"tracing it", {"supervisor", "ptrace"}, "EPERM"},
      {"reading its memory directly", {"supervisor", "vm"}, "EPERM"},
      {"taking its listener", {"supervisor", "getfd"}, "EPERM"},
      {"signalling it", {"supervisor", "kill"}, "EPERM"},
  });
  // clang-format on
}

TEST(SandboxProcess, NothingInsideStallsTheSupervisorOrCutsItsLimits) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string data = folders.path("home/data");
  // clang-format off
  std::vector<Outcome> outcomes = {
      // Memory whose reading waits on the program would stall the supervisor reading
      // a path from it.
      {"the userfaultfd call", {"userfaultfd"}, "EPERM"},
      {"cutting the supervisor's limits", {"supervisor", "prlimit"}, "EPERM"},
      {"cutting the link broker's", {"broker", "prlimit"}, "EPERM"},
      {"its own limits are its own", {"prlimit-self"}, "ok"},
      // Each waiting open has a supervisor thread of its own, up to a bound.
      {"more FIFO opens waiting at once than the supervisor gives threads",
       {"fifo-crowd", data + "/crowd", "70", "64"}, "ok EAGAIN:6 opened:64"},
      {"every other call is still answered", {"cat", data + "/existing.txt"}, "ok:data"},
      // A lease would make every open of the file outside wait.
      {"a lease on a file the read rules give", {"lease", "/etc/ld.so.cache"}, "EPERM"},
      {"a lease on a file of its own", {"lease", data + "/existing.txt"}, "EPERM"},
      {"a file opened without O_NONBLOCK has none", {"open-status", data + "/existing.txt"}, "ok:blocking"},
  };
  // clang-format on
  if (std::filesystem::exists("/dev/userfaultfd")) {
    // Only its owner may open it at all.
    outcomes.push_back({"the userfaultfd device",
                        {"open", "/dev/userfaultfd", "rdwr"},
                        ::geteuid() == 0 ? "EPERM" : "EACCES"});
  }
  expectOutcomes(folders.profile(), outcomes);
}

std::atomic<bool> leaseBroken = false;
void noteLeaseBreak(int) { leaseBroken = true; }

// A lease that a process outside holds on a file of the program's makes the
// program's open of it wait, off the supervisor's serving threads, until the lease is
// given up; then the open goes through.
TEST(SandboxProcess, AnOpenWaitsForALeaseHeldOutside) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string leased = folders.path("home/data/existing.txt");
  struct sigaction action {};
  action.sa_handler = noteLeaseBreak;
  struct sigaction previous {};
  ASSERT_EQ(::sigaction(SIGIO, &action, &previous), 0);
  const int fd = ::open(leased.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fcntl(fd, F_SETLEASE, F_RDLCK), 0);
  RunnerSession session(
      {"-p", folders.profile(), kProbe, "thread", "open", leased, "wronly", "cat", leased});
  // The kernel tells the lease's holder once an open waits for it.
  EXPECT_TRUE(eventually([] { return leaseBroken.load(); }));
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  EXPECT_EQ(session.readLine(), "ok");
  EXPECT_EQ(session.readLine(), "ok:data");
  EXPECT_EQ(session.finish(), 0);
  ::sigaction(SIGIO, &previous, nullptr);
}

// Of the kernel's key rings the program has only a new session keyring of its own,
// and no key call: neither a key of the caller's session nor the user's keyring is
// within its reach.
TEST(SandboxProcess, KeyRingsAreOutOfReach) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  // A session keyring of this test's own, holding a key the program asks for by name.
  ASSERT_GE(::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr), 0);
  ASSERT_GE(::syscall(SYS_add_key, "user", "kobal-test", "secret", 6, KEY_SPEC_SESSION_KEYRING), 0);
  // clang-format off
  expectOutcomes(folders.profile(), {
      {"the session keyring", {"key", "describe"}, "EPERM"},
      {"the caller's key by name", {"key", "request"}, "EPERM"},
      {"a key planted in the user's keyring", {"key", "add"}, "EPERM"},
  });
  // clang-format on
  EXPECT_LT(::syscall(SYS_request_key, "user", "kobal-planted", nullptr, 0), 0);
}

// The supervisor's thread count, from its status in /proc; 0 once it has gone.
int threadsOf(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Threads:")) return std::stoi(line.substr(8));
  }
  return 0;
}

// A thread that gives up a waiting open (a signal ends it) takes the supervisor's
// thread for that open with it.
TEST(SandboxProcess, InterruptedFifoOpensLeaveNoSupervisorThreadsBehind) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string data = folders.path("home/data");
  RunnerSession session({"-p", folders.profile(), kProbe, "supervisor", "pid", "await",
                         "fifo-interrupted", data + "/fifo", "2000", "await"});
  const auto line = session.readLine();
  ASSERT_TRUE(line.has_value() && line->starts_with("ok:")) << line.value_or("(nothing)");
  const pid_t supervisor = std::stoi(line->substr(3));
  const int serving = threadsOf(supervisor);
  ASSERT_GT(serving, 0);

  ASSERT_TRUE(session.send("go"));
  EXPECT_EQ(session.readLine(), "ok");
  EXPECT_EQ(session.readLine(std::chrono::seconds(60)), "ok:2000");
  // Back to its threads before, and at most the serving threads it may have started
  // meanwhile (8 at most, one there already), within the probe's 20 s for a step.
  constexpr int kMoreServing = 7;
  eventually([&] { return threadsOf(supervisor) <= serving + kMoreServing; },
             std::chrono::seconds(15));
  EXPECT_LE(threadsOf(supervisor), serving + kMoreServing);
  ASSERT_TRUE(session.send("go"));
  EXPECT_EQ(session.readLine(), "ok");
  EXPECT_EQ(session.finish(), 0);
}

// The supervisor ended from outside, since the program cannot signal it.
TEST(SandboxProcess, WithoutItsSupervisorTheProgramFailsClosed) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string data = folders.path("home/data");
  RunnerSession session({"-p", folders.profile(), kProbe, "supervisor", "pid", "await", "cat",
                         data + "/existing.txt", "create", data + "/after.txt", "mkdir",
                         data + "/after"});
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
  // clang-format off
  expectOutcomes(folders.profile(), {
      {"io_uring", {"io_uring"}, "EPERM"},
      {"a new root", {"chroot", folders.path("home/data")}, "EPERM"},
      {"a new identity", {"setuid"}, "EPERM"},
  });
  // clang-format on
}

// Every call the system-call filter refuses, each made (by the probe) with arguments
// that end it otherwise when nothing refuses it. Outside, the kernel answers none of
// them with EPERM (setgroups only for a process with CAP_SETGID), so the EPERM inside
// is the filter's.
TEST(SandboxProcess, EveryCallTheFilterRefusesFailsWithEperm) {
  SKIP_UNLESS_KERNEL_CONFINES();
  // clang-format off
  const std::vector<std::string> calls = {
      "io_uring_setup", "io_uring_enter", "io_uring_register", "open_by_handle_at", "userfaultfd",
      "chroot",         "setuid",         "setgid",            "setreuid",          "setregid",
      "setresuid",      "setresgid",      "setfsuid",          "setfsgid",          "setgroups",
      "capset",         "shmget",         "shmat",             "shmctl",            "semget",
      "semop",          "semtimedop",     "semctl",            "msgget",            "msgsnd",
      "msgrcv",         "msgctl",         "mq_open",           "mq_unlink"};
  // clang-format on
  std::vector<std::string> operations;
  std::vector<Outcome> outcomes;
  for (const std::string& call : calls) {
    operations.insert(operations.end(), {"refused", call});
    outcomes.push_back({call, {"refused", call}, "EPERM"});
  }
  const SandboxRun outside = runUnconfinedProbe(operations);
  ASSERT_EQ(outside.exitStatus, 0) << outside.err;
  const std::vector<std::string> lines = outside.lines();
  ASSERT_EQ(lines.size(), calls.size()) << outside.out;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] == "setgroups" && ::geteuid() != 0) continue;
    EXPECT_NE(lines[i], "EPERM") << calls[i] << " outside the sandbox";
  }
  const ConfinedFolders folders;
  expectOutcomes(folders.profile(), outcomes);
}

#if defined(__x86_64__)
// A call through another architecture's table would be read by the filter with the
// wrong numbers: it ends the program, as SIGSYS, instead of being answered.
TEST(SandboxProcess, CallsThroughAnotherTableEndTheProgram) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  auto expectEnded = [&](const std::string& table) {
    const SandboxRun run = runProbe(folders.profile(), {"foreign-call", table});
    EXPECT_EQ(run.signal, SIGSYS) << table << ": " << run.out << run.err;
    EXPECT_EQ(run.out, "") << table;
  };
  // x32 numbers reach the filter whether or not the kernel serves them.
  expectEnded("x32");
  if (runUnconfinedProbe({"foreign-call", "ia32"}).lines() != std::vector<std::string>{"ok"}) {
    KOBAL_ENVIRONMENT_SKIP("the kernel serves no i386 calls (int 0x80)");
  }
  expectEnded("ia32");
}
#endif

// What the test process's own status shows for `field` ("CapBnd").
std::string ownStatus(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":"))
      return line.substr(line.find_first_not_of(" \t", field.size() + 1));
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
  // clang-format off
  expectOutcomes(folders.profile(), {
      {"the capability sets", {"caps"},
       "ok:CapInh=0 CapPrm=0 CapEff=0 CapBnd=" + bounding + " CapAmb=0 NoNewPrivs=1"},
      {"watching and denying other processes' opens", {"fanotify"}, "EPERM"},
      {"renaming the machine", {"sethostname"}, "EPERM"},
      {"BPF", {"bpf"}, "EPERM"},
      {"a new identity", {"setuid"}, "EPERM"},
  });
  // clang-format on
}

// A process of the same user outside the sandbox, which waits to be ended.
class OutsideProcess {
 public:
  OutsideProcess()
      : process_([] {
          ::pause();
          return 0;
        }) {}
  std::string pid() const { return std::to_string(process_.pid()); }
  bool running() { return !process_.waitFor(std::chrono::milliseconds(0)); }
  pid_t id() const { return process_.pid(); }

 private:
  Subprocess process_;  // killed and reaped when this goes
};

// Signals, limits, priorities and processors reach only the sandbox's processes, and
// of an outside process's /proc entries only "stat" reads.
TEST(SandboxProcess, OtherProcessesAreOutOfReach) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  OutsideProcess outside;
  const std::string entry = "/proc/" + outside.pid();
  rlimit before{};
  ASSERT_EQ(::prlimit(outside.id(), RLIMIT_NOFILE, nullptr, &before), 0);
  // clang-format off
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
      {"its own thread by its id", {"process", "affinity", "thread"}, "ok"},
      {"its own thread's limits", {"process", "prlimit", "thread"}, "ok"},
      {"its own environment", {"open", "/proc/self/environ", "rdonly"}, "ok"},
  });
  // clang-format on
  EXPECT_TRUE(outside.running());
  rlimit after{};
  ASSERT_EQ(::prlimit(outside.id(), RLIMIT_NOFILE, nullptr, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur);
  errno = 0;
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(outside.id())), 0);
}

}  // namespace
}  // namespace test
