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

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "seccomp_filter.h"

namespace {

constexpr std::uint32_t kNative = sandbox::seccomp::kArchitecture;

constexpr std::uint32_t kEperm = SECCOMP_RET_ERRNO | EPERM;

// The action `program` returns for `call`, run as the kernel runs classic BPF; absent
// when it holds an instruction the filter has no use for, or runs off its end.
std::optional<std::uint32_t> decide(const std::vector<sock_filter>& program,
                                    const seccomp_data& call) {
  std::uint32_t accumulator = 0;
  for (std::size_t at = 0; at < program.size(); ++at) {
    const sock_filter& instruction = program[at];
    switch (instruction.code) {
      case BPF_LD | BPF_W | BPF_ABS:
        if (instruction.k % 4 != 0 || instruction.k + 4 > sizeof call) return std::nullopt;
        std::memcpy(&accumulator, reinterpret_cast<const char*>(&call) + instruction.k, 4);
        break;
      case BPF_ALU | BPF_AND | BPF_K: accumulator &= instruction.k; break;
      case BPF_JMP | BPF_JEQ | BPF_K:
        at += accumulator == instruction.k ? instruction.jt : instruction.jf;
        break;
      case BPF_JMP | BPF_JGE | BPF_K:
        at += accumulator >= instruction.k ? instruction.jt : instruction.jf;
        break;
      case BPF_RET | BPF_K: return instruction.k;
      default: return std::nullopt;
    }
  }
  return std::nullopt;
}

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
  const int refused[] = {
      SYS_io_uring_setup, SYS_io_uring_enter, SYS_io_uring_register, SYS_open_by_handle_at, SYS_userfaultfd,
      SYS_chroot,         SYS_setuid,         SYS_setgid,            SYS_setreuid,          SYS_setregid,
      SYS_setresuid,      SYS_setresgid,      SYS_setfsuid,          SYS_setfsgid,          SYS_setgroups,
      SYS_capset,         SYS_shmget,         SYS_shmat,             SYS_shmctl,            SYS_semget,
      SYS_semop,          SYS_semtimedop,     SYS_semctl,            SYS_msgget,            SYS_msgsnd,
      SYS_msgrcv,         SYS_msgctl,         SYS_mq_open,           SYS_mq_unlink,         SYS_keyctl,
      SYS_add_key,        SYS_request_key};
  // clang-format on
  for (const int number : refused)
    cases.push_back({"refused call " + std::to_string(number), number, {}, kEperm});

  for (const Case& c : cases) EXPECT_EQ(decide(program, callOf(c)), c.expected) << c.what;
}

}  // namespace
