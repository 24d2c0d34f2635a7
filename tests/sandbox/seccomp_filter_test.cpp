// The system-call filter's decisions, read off its program for every kind of call:
// the calls the supervisor answers, the ones refused with EPERM, those answered only
// for another process, terminal input injection, sockets, and calls through another
// architecture's table. Unlike a call made from inside, this also tells the filter's
// EPERM from the kernel's (setgroups without CAP_SETGID).
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "filter_run.h"
#include "seccomp_filter.h"
#include "supervisor.h"

namespace {

using sandbox::seccomp::test::decide;

constexpr std::uint32_t kNative = sandbox::seccomp::kArchitecture;

constexpr std::uint32_t kEperm = SECCOMP_RET_ERRNO | EPERM;

struct Case {
  std::string what;
  int number;
  std::vector<std::uint64_t> arguments;
  std::uint32_t expected;
  std::uint32_t architecture = kNative;
};

seccomp_data callOf(const Case& c) {
  seccomp_data call{};
  call.nr = c.number;
  call.arch = c.architecture;
  for (std::size_t i = 0; i < c.arguments.size(); ++i) call.args[i] = c.arguments[i];
  return call;
}

// clang-format off
constexpr int kRefused[] = {
    SYS_io_uring_setup, SYS_io_uring_enter, SYS_io_uring_register, SYS_open_by_handle_at, SYS_userfaultfd,
    SYS_chroot,         SYS_setuid,         SYS_setgid,            SYS_setreuid,          SYS_setregid,
    SYS_setresuid,      SYS_setresgid,      SYS_setfsuid,          SYS_setfsgid,          SYS_setgroups,
    SYS_capset,         SYS_shmget,         SYS_shmat,             SYS_shmctl,            SYS_semget,
    SYS_semop,          SYS_semtimedop,     SYS_semctl,            SYS_msgget,            SYS_msgsnd,
    SYS_msgrcv,         SYS_msgctl,         SYS_mq_open,           SYS_mq_unlink,         SYS_keyctl,
    SYS_add_key,        SYS_request_key};
// clang-format on

constexpr std::uint64_t kHigh = std::uint64_t{1} << 32;  // bits the kernel ignores

TEST(SeccompFilter, DecidesEveryKindOfCall) {
  const int supervised[] = {SYS_openat, SYS_connect};
  const int unlessSelf[] = {SYS_prlimit64};
  const std::vector<sock_filter> program = sandbox::seccomp::buildFilter(supervised, unlessSelf);

  // clang-format off
  std::vector<Case> cases = {
      {"an ordinary call", SYS_getpid, {}, SECCOMP_RET_ALLOW},
      {"a supervised call", SYS_openat, {}, SECCOMP_RET_USER_NOTIF},
      {"another supervised call", SYS_connect, {}, SECCOMP_RET_USER_NOTIF},
      {"the caller's own limits", SYS_prlimit64, {0}, SECCOMP_RET_ALLOW},
      {"another process's limits", SYS_prlimit64, {42}, SECCOMP_RET_USER_NOTIF},
      {"the caller's own, upper bits set", SYS_prlimit64, {kHigh}, SECCOMP_RET_ALLOW},
      {"TIOCSTI", SYS_ioctl, {0, TIOCSTI}, kEperm},
      {"TIOCSTI, upper bits set", SYS_ioctl, {5, TIOCSTI | kHigh}, kEperm},
      {"TIOCLINUX", SYS_ioctl, {0, TIOCLINUX}, kEperm},
      {"another terminal request", SYS_ioctl, {0, TCGETS}, SECCOMP_RET_ALLOW},
      {"an IPv4 socket", SYS_socket, {AF_INET, SOCK_STREAM}, kEperm},
      {"a netlink socket", SYS_socket, {AF_NETLINK, SOCK_RAW}, kEperm},
      {"a local stream socket", SYS_socket, {AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC}, SECCOMP_RET_ALLOW},
      {"a local seqpacket socket", SYS_socket, {AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK}, SECCOMP_RET_ALLOW},
      {"a local datagram socket", SYS_socket, {AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC}, kEperm},
      {"an IPv6 pair", SYS_socketpair, {AF_INET6, SOCK_STREAM}, kEperm},
      {"a local stream pair", SYS_socketpair, {AF_UNIX, SOCK_STREAM}, SECCOMP_RET_ALLOW},
      {"a local datagram pair", SYS_socketpair, {AF_UNIX, SOCK_DGRAM}, kEperm},
      // The kernel makes a local SOCK_RAW socket a datagram one.
      {"a local raw socket", SYS_socket, {AF_UNIX, SOCK_RAW | SOCK_CLOEXEC}, kEperm},
      {"a local raw pair", SYS_socketpair, {AF_UNIX, SOCK_RAW}, kEperm},
      {"a local reliable-datagram socket", SYS_socket, {AF_UNIX, SOCK_RDM}, kEperm},
      {"a local packet socket", SYS_socket, {AF_UNIX, SOCK_PACKET}, kEperm},
      {"a local type of no name", SYS_socket, {AF_UNIX, 0}, kEperm},
      {"a local seqpacket pair", SYS_socketpair, {AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC}, SECCOMP_RET_ALLOW},
      {"a lease", SYS_fcntl, {3, F_SETLEASE, F_RDLCK}, kEperm},
      {"a lease, upper bits set", SYS_fcntl, {3, F_SETLEASE | kHigh, F_WRLCK}, kEperm},
      {"asking for a lease", SYS_fcntl, {3, F_GETLEASE}, SECCOMP_RET_ALLOW},
      {"a lock", SYS_fcntl, {3, F_SETLK}, SECCOMP_RET_ALLOW},
      {"a local family, upper bits set", SYS_socket, {AF_UNIX | kHigh, SOCK_STREAM}, SECCOMP_RET_ALLOW},
      {"another architecture", SYS_getpid, {}, SECCOMP_RET_KILL_PROCESS, AUDIT_ARCH_I386},
#if defined(__x86_64__)
      {"an x32 call", static_cast<int>(__X32_SYSCALL_BIT | SYS_getpid), {}, SECCOMP_RET_KILL_PROCESS},
#endif
  };
  // clang-format on
  for (const int number : kRefused)
    cases.push_back({"refused call " + std::to_string(number), number, {}, kEperm});

  for (const Case& c : cases) EXPECT_EQ(decide(program, callOf(c)), c.expected) << c.what;
}

// The runner's own lists, for every call number the table can hold: each number is
// decided as its list says, however the program branches to it.
TEST(SeccompFilter, DecidesEveryCallNumberOfTheRunnersLists) {
  const std::vector<int> supervised = sandbox::supervisedCalls();
  const std::vector<int> unlessSelf = sandbox::supervisedCallsUnlessSelf();
  const std::vector<sock_filter> program = sandbox::seccomp::buildFilter(supervised, unlessSelf);
  auto listed = [](const auto& calls, int number) {
    return std::find(std::begin(calls), std::end(calls), number) != std::end(calls);
  };
  constexpr int kCallNumbers = 1024;
  for (int number = 0; number < kCallNumbers; ++number) {
    // Another process's id for the calls answered unless they name the caller, a
    // request that is neither injection nor lease for ioctl and fcntl, and a local
    // stream socket.
    const int localStream[] = {SYS_socket, SYS_socketpair};
    const Case call{"",
                    number,
                    {listed(localStream, number) ? std::uint64_t{AF_UNIX} : 42, SOCK_STREAM},
                    0};
    std::uint32_t expected = SECCOMP_RET_ALLOW;
    if (listed(supervised, number) || listed(unlessSelf, number)) {
      expected = SECCOMP_RET_USER_NOTIF;
    } else if (listed(kRefused, number)) {
      expected = kEperm;
    }
    EXPECT_EQ(decide(program, callOf(call)), expected) << "call " << number;
  }
}

TEST(SeccompFilter, RefusesACallInTwoLists) {
  const int supervised[] = {SYS_openat, SYS_ioctl};
  const int unlessSelf[] = {SYS_prlimit64};
  const int alsoRefused[] = {SYS_keyctl};
  EXPECT_THROW(sandbox::seccomp::buildFilter(supervised, unlessSelf), sandbox::Failure);
  EXPECT_THROW(sandbox::seccomp::buildFilter(alsoRefused, unlessSelf), sandbox::Failure);
  EXPECT_THROW(sandbox::seccomp::buildFilter(unlessSelf, unlessSelf), sandbox::Failure);
}

}  // namespace
