#include "seccomp_filter.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "failure.h"
#include "filter_builder.h"

namespace sandbox::seccomp {
namespace {

// Refused with EPERM, because the supervisor could not answer them rightly:
// clang-format off
constexpr int kRefused[] = {
    // io_uring opens and creates files in the kernel's own threads, past the filter.
    SYS_io_uring_setup, SYS_io_uring_enter, SYS_io_uring_register,
    // Opens a file by handle, without a path to decide on.
    SYS_open_by_handle_at,
    // Memory whose reading waits on the program: the supervisor reading a path there
    // would wait with it.
    SYS_userfaultfd,
    // The supervisor resolves paths from the root and with the identity the program
    // started with; a program that changed either would have its files opened for it
    // with more than its own rights.
    SYS_chroot, SYS_setuid, SYS_setgid, SYS_setreuid, SYS_setregid, SYS_setresuid,
    SYS_setresgid, SYS_setfsuid, SYS_setfsgid, SYS_setgroups, SYS_capset,
    // System V IPC and POSIX message queues are shared with every process of the
    // machine by key or name, outside any file rule.
    SYS_shmget, SYS_shmat, SYS_shmctl, SYS_semget, SYS_semop, SYS_semtimedop, SYS_semctl,
    SYS_msgget, SYS_msgsnd, SYS_msgrcv, SYS_msgctl, SYS_mq_open, SYS_mq_unlink,
    // The kernel's key rings hold the user's secrets and are shared with every
    // process of the user; the program has a session keyring of its own, and no key
    // call reaches past it.
    SYS_keyctl, SYS_add_key, SYS_request_key,
};
// clang-format on

// Requests that push input into a terminal, whose reader (a shell outside) would act
// on it.
constexpr std::uint32_t kTerminalInjection[] = {TIOCSTI, TIOCLINUX};

// A lease on a file the program may only read makes every open of it elsewhere (the
// dynamic loader's cache, for one) wait for the kernel's lease break time.
constexpr std::uint32_t kLeaseCommand = F_SETLEASE;

constexpr std::uint32_t kEperm = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
// The socket type without SOCK_NONBLOCK and SOCK_CLOEXEC, as the kernel masks it.
constexpr std::uint32_t kSocketTypeMask = 0xf;

// The low 32 bits of argument `index`: the kernel takes families, process ids and
// ioctl requests as 32-bit numbers and ignores the rest of the register.
constexpr std::uint32_t argumentLow(std::uint32_t index) {
  const auto offset =
      static_cast<std::uint32_t>(offsetof(seccomp_data, args) + index * sizeof(std::uint64_t));
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? offset : offset + 4;
}

}  // namespace

std::vector<sock_filter> buildFilter(std::span<const int> supervised,
                                     std::span<const int> supervisedUnlessSelf) {
  using Label = FilterBuilder::Label;
  FilterBuilder program;
  // A call made through another architecture's table (int 0x80, x32) would be read
  // with the wrong numbers: the process is ended instead.
  const Label nativeCall = program.label();
  program.load(offsetof(seccomp_data, arch));
  program.jumpIfEqual(kArchitecture, nativeCall);
  program.ret(SECCOMP_RET_KILL_PROCESS);
  program.place(nativeCall);
  program.load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
  // x32 calls come with the x86-64 architecture but have numbers of their own.
  program.returnIfAtLeast(__X32_SYSCALL_BIT, SECCOMP_RET_KILL_PROCESS);
#endif

  const Label allow = program.label();
  const Label notify = program.label();
  const Label refuse = program.label();
  const Label unlessSelf = program.label();
  const Label ioctl = program.label();
  const Label fcntl = program.label();
  const Label socket = program.label();
  std::vector<FilterBuilder::Case> cases;
  auto add = [&](std::span<const int> calls, Label to) {
    for (const int call : calls) cases.push_back({static_cast<std::uint32_t>(call), to});
  };
  add(supervised, notify);
  add(kRefused, refuse);
  add(supervisedUnlessSelf, unlessSelf);
  const int ioctlCall[] = {SYS_ioctl};
  const int fcntlCall[] = {SYS_fcntl};
  const int socketCalls[] = {SYS_socket, SYS_socketpair};
  add(ioctlCall, ioctl);
  add(fcntlCall, fcntl);
  add(socketCalls, socket);
  program.switchOn(std::move(cases), allow);

  // A process id of 0 is the caller itself, which needs no answer from the supervisor.
  program.place(unlessSelf);
  program.load(argumentLow(0));
  program.jumpIfEqual(0, allow, notify);
  // Whatever descriptor the request comes through, and whatever the upper half of the
  // request's register holds.
  program.place(ioctl);
  program.load(argumentLow(1));
  for (std::size_t i = 0; i < std::size(kTerminalInjection); ++i) {
    const bool last = i + 1 == std::size(kTerminalInjection);
    program.jumpIfEqual(kTerminalInjection[i], refuse, last ? allow : FilterBuilder::kNext);
  }
  program.place(fcntl);
  program.load(argumentLow(1));
  program.jumpIfEqual(kLeaseCommand, refuse, allow);
  // Every network socket is refused; local (AF_UNIX) ones are not network. Of those,
  // only stream and seqpacket sockets are allowed: they reach a peer only through
  // connect, which the supervisor decides. A datagram socket (SOCK_DGRAM, and
  // SOCK_RAW, which the kernel makes one of) sends to any socket file by the address
  // that sendto or sendmsg gives, read from the program's memory where the filter
  // cannot see it, and its first send binds it to an abstract name that a process
  // outside can reach.
  program.place(socket);
  program.load(argumentLow(0));
  program.jumpIfEqual(AF_UNIX, FilterBuilder::kNext, refuse);
  program.load(argumentLow(1));
  program.andWith(kSocketTypeMask);
  program.jumpIfEqual(SOCK_STREAM, allow);
  program.jumpIfEqual(SOCK_SEQPACKET, allow, refuse);

  program.place(allow);
  program.ret(SECCOMP_RET_ALLOW);
  program.place(notify);
  program.ret(SECCOMP_RET_USER_NOTIF);
  program.place(refuse);
  program.ret(kEperm);
  return program.finish();
}

bool userNotificationAvailable() {
  std::uint32_t action = SECCOMP_RET_USER_NOTIF;
  return ::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0;
}

platform::UniqueFd installFilter(std::span<const int> supervised,
                                 std::span<const int> supervisedUnlessSelf) {
  std::vector<sock_filter> code = buildFilter(supervised, supervisedUnlessSelf);
  sock_fprog filter{static_cast<unsigned short>(code.size()), code.data()};
  const long listener =
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
  if (listener < 0) failWithErrno("cannot install the system-call filter", errno);
  return platform::UniqueFd(static_cast<int>(listener));
}

}  // namespace sandbox::seccomp
