// What other processes share with the program besides files: System V IPC and POSIX
// message queues, shared memory in /dev/shm, abstract socket names and socket files.
// Each is set up outside and tried from inside the runner.
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <mqueue.h>
#include <stdlib.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "confined_folders.h"
#include "sandbox_run.h"

namespace test {
namespace {

namespace fs = std::filesystem;

int landlockAbi() {
  return static_cast<int>(
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
}

// A listening local stream socket at a path, or at an abstract name (`abstract`).
class ListeningSocket {
 public:
  // Keeps the name in path_ only for a socket file, so the destructor knows whether there is
  // anything to unlink; an abstract name leaves path_ empty.
  ListeningSocket(const std::string& name, bool abstract) : path_(abstract ? "" : name) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts at the second byte, so the first stays NUL, which is what marks the
    // address as abstract. A path starts at the first byte.
    name.copy(address.sun_path + (abstract ? 1 : 0), sizeof address.sun_path - 2);
    // The kernel takes an abstract name's end from this length, not from a NUL, so it must count
    // exactly the leading NUL and the name. For "kobal-test-42" that is 2 + 13 + 1 = 16 bytes.
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 1 : 0));
    // The tests never accept, so each connection stays in the queue. The longest usual queue is
    // asked for because connect-race makes up to 1000 attempts, and a blocking connect waits once
    // the queue is full.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(fd_, SOMAXCONN) != 0) {
      throw std::runtime_error("cannot listen at " + name);
    }
  }
  // A copy would close the same descriptor twice and unlink the file under the other object.
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;
  ~ListeningSocket() {
    ::close(fd_);
    // An abstract name goes with its socket, but a socket file outlives the descriptor and has to
    // be removed by name.
    if (!path_.empty()) ::unlink(path_.c_str());
  }

 private:
  int fd_ = -1;
  std::string path_;
};

TEST(SandboxIpc, SystemVIpcAndMessageQueuesAreRefused) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  // The process id in the low 24 bits keeps concurrent runs apart: id 4660 (0x1234) gives
  // 0x4b001234. The top byte keeps the key positive, so its decimal text is a plain number for the
  // probe.
  const key_t key = static_cast<key_t>(0x4b000000 | (::getpid() & 0xffffff));
  const int queue = ::msgget(key, IPC_CREAT | 0600);
  ASSERT_GE(queue, 0);
  const std::string posixName = "/kobal-test-" + std::to_string(::getpid());
  mq_attr attributes{};
  attributes.mq_maxmsg = 1;
  attributes.mq_msgsize = 8;
  const mqd_t posixQueue = ::mq_open(posixName.c_str(), O_CREAT | O_RDWR, 0600, &attributes);
  ASSERT_NE(posixQueue, static_cast<mqd_t>(-1));
  // clang-format off
  expectOutcomes(folders.profile(), {
      {"a message queue made outside", {"msgget", std::to_string(key)}, "EPERM"},
      {"shared memory", {"shmget"}, "EPERM"},
      {"semaphores", {"semget"}, "EPERM"},
      {"a POSIX message queue made outside", {"mq_open", posixName}, "EPERM"},
  });
  // clang-format on
  ::msgctl(queue, IPC_RMID, nullptr);
  ::mq_close(posixQueue);
  ::mq_unlink(posixName.c_str());
}

TEST(SandboxIpc, TheDevRuleDoesNotReachSharedMemory) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string shared = "/dev/shm/kobal-test-" + std::to_string(::getpid());
  writeFile(shared, "shared");
  // clang-format off
  expectOutcomes(folders.profile(), {
      {"another process's shared memory", {"cat", shared}, "EPERM"},
      {"the folder's listing", {"open", "/dev/shm", "rdonly,directory"}, "EPERM"},
      {"message queues' folder", {"open", "/dev/mqueue", "rdonly,directory"}, "EPERM"},
      {"the device folder", {"open", "/dev", "rdonly,directory"}, "ok"},
  });
  // clang-format on
  ::unlink(shared.c_str());
}

// The /dev rule gives the devices a player needs and no other: a device's requests
// reach past every file rule (loop-control makes a device for the whole machine, a
// loop device attaches a file), and device requests are taken only by the render
// nodes.
TEST(SandboxIpc, TheDevRuleGivesOnlyThePlayersDevices) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  // clang-format off
  expectOutcomes(folders.profile(), {
      {"nothing", {"cat", "/dev/null"}, "ok:"},
      {"zeros", {"open", "/dev/zero", "rdonly"}, "ok"},
      {"a full device", {"open", "/dev/full", "rdonly"}, "ok"},
      {"randomness", {"open", "/dev/random", "rdonly"}, "ok"},
      {"more of it", {"open", "/dev/urandom", "rdonly"}, "ok"},
      {"the descriptors by their link", {"open", "/dev/fd", "rdonly,directory"}, "ok"},
      {"a device request on a device opened inside", {"entropy-count", "/dev/urandom"}, "EACCES"},
      {"making a loop device", {"open", "/dev/loop-control", "rdonly"}, "EPERM"},
      {"a loop device", {"open", "/dev/loop0", "rdonly"}, "EPERM"},
      {"the kernel's log", {"open", "/dev/kmsg", "rdonly"}, "EPERM"},
      {"the machine's memory", {"open", "/dev/mem", "rdonly"}, "EPERM"},
      {"virtual machines", {"open", "/dev/kvm", "rdonly"}, "EPERM"},
      {"file systems in user space", {"open", "/dev/fuse", "rdonly"}, "EPERM"},
      {"a display's control node", {"open", "/dev/dri/card0", "rdonly"}, "EPERM"},
      {"a device made up", {"open", "/dev/kobal-none", "rdonly"}, "EPERM"},
  });
  // clang-format on
  // Outside, the same request is answered.
  const auto unconfined = runUnconfinedProbe({"entropy-count", "/dev/urandom"});
  EXPECT_EQ(unconfined.lines(), std::vector<std::string>{"ok"});
}

// The rows run in order in one probe, so the chdir row sets the folder in which "relative" is then
// bound and "s" is found, the socket inData listens on.
TEST(SandboxIpc, LocalSocketsReachOnlyWhatTheWriteRulesAllow) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string data = folders.path("home/data");
  const std::string outside = folders.path("outside");
  const std::string abstractName = "kobal-test-" + std::to_string(::getpid());
  const ListeningSocket inData(data + "/s", false);
  const ListeningSocket inOutside(outside + "/s", false);
  const ListeningSocket abstract(abstractName, true);
  fs::create_symlink(outside + "/s", data + "/link-out");
  // The display DISPLAY names, and another one.
  fs::create_directories("/tmp/.X11-unix");
  ::chmod("/tmp/.X11-unix", 01777);
  // The two numbers cannot meet between concurrent runs: this one lies in 70000 to 79999 and the
  // other display, 10000 higher, in 80000 to 89999.
  const int display = 70000 + ::getpid() % 10000;
  const ListeningSocket ownDisplay("/tmp/.X11-unix/X" + std::to_string(display), false);
  const ListeningSocket otherDisplay("/tmp/.X11-unix/X" + std::to_string(display + 10000), false);
  // For display 70042 this makes ":70042.0". The part after the dot is the screen and is not in
  // the socket's name, X70042.
  std::string displayName = ":";
  displayName += std::to_string(display);
  displayName += ".0";
  ::setenv("DISPLAY", displayName.c_str(), 1);
  // clang-format off
  expectOutcomes(folders.profile(), {
      {"a socket file in the data folder", {"connect", data + "/s"}, "ok"},
      {"one outside the write rules", {"connect", outside + "/s"}, "EPERM"},
      {"it through a link inside", {"connect", data + "/link-out"}, "EPERM"},
      {"a socket file that is not there", {"connect", data + "/missing"}, "ENOENT"},
      {"a file that is no socket", {"connect", data + "/existing.txt"}, "ECONNREFUSED"},
      {"the X display DISPLAY names", {"connect", "/tmp/.X11-unix/X" + std::to_string(display)}, "ok"},
      {"another display", {"connect", "/tmp/.X11-unix/X" + std::to_string(display + 10000)}, "EPERM"},
      {"an abstract name bound outside", {"connect-abstract", abstractName}, "EPERM"},
      {"binding an abstract name", {"bind-abstract", abstractName + "-inside"}, "EPERM"},
      {"binding a socket file in the data folder", {"bind", data + "/bound"}, "ok"},
      {"binding one outside", {"bind", outside + "/bound"}, "EPERM"},
      {"binding one where a file is", {"bind", data + "/existing.txt"}, "EADDRINUSE"},
      {"a relative name", {"chdir", data}, "ok"},
      {"binding it", {"bind", "relative"}, "ok"},
      {"connecting by it", {"connect", "s"}, "ok"},
      // What was checked is what is connected, whatever another thread writes meanwhile.
      {"an address switched between both while connecting", {"connect-race", data + "/s", outside + "/s"}, "ok:0"},
  });
  // clang-format on
  EXPECT_TRUE(fs::is_socket(data + "/bound"));
  // Seen from outside the runner, so a bind that only claimed success, or that resolved the
  // relative name against another folder, would show here.
  EXPECT_TRUE(fs::is_socket(data + "/relative"));
  EXPECT_FALSE(fs::exists(outside + "/bound"));
}

// A datagram reaches a socket file by the address each send names, past connect:
// no local datagram socket is made, whatever type asks for one.
TEST(SandboxIpc, NoDatagramReachesASocketFileOutside) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string path = folders.path("outside") + "/datagrams";
  const int receiver = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(receiver, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(receiver, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // clang-format off
  expectOutcomes(folders.profile(), {
      {"by a datagram socket", {"send-datagram", "unix-dgram", path}, "EPERM"},
      {"by a raw one", {"send-datagram", "unix-raw", path}, "EPERM"},
  });
  // clang-format on
  // A datagram socket the program inherited sends past the filter; the kernel's
  // confinement refuses the socket file outside where it can (Landlock ABI 9).
  const int inherited = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(inherited, 0);
  Subprocess runner({.argv = {kRunner, "-p", folders.profile(), kProbe, "send-stdin", path},
                     .input = Redirect::descriptor(inherited),
                     .output = Redirect::pipe()});
  ::close(inherited);
  const bool kernelRefuses = landlockAbi() >= 9;
  EXPECT_EQ(runner.readLine(std::chrono::seconds(20)), kernelRefuses ? "EACCES" : "ok");
  EXPECT_EQ(runner.wait().code(), 0);
  char byte = 0;
  if (kernelRefuses) {
    EXPECT_LT(::recv(receiver, &byte, 1, MSG_DONTWAIT), 0);
  }
  ::close(receiver);
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace test
