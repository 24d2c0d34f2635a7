#include "seccomp_filter.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "failure.h"

namespace sandbox::seccomp {
namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArchitecture = AUDIT_ARCH_AARCH64;
#else
#error "the sandbox runner knows the system calls of x86-64 and AArch64 only"
#endif

// Refused with EPERM, because the supervisor could not answer them rightly:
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
};

class Program {
 public:
  void load(std::uint32_t offset) { add(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset)); }
  void ret(std::uint32_t action) { add(BPF_STMT(BPF_RET | BPF_K, action)); }
  void jumpIfEqual(std::uint32_t value, std::uint8_t ifTrue, std::uint8_t ifFalse) {
    add(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, ifTrue, ifFalse));
  }
  // Ends with `action` when the loaded number is `value`.
  void returnIf(std::uint32_t value, std::uint32_t action) {
    jumpIfEqual(value, 0, 1);
    ret(action);
  }
  void returnIfAtLeast(std::uint32_t value, std::uint32_t action) {
    add(BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, value, 0, 1));
    ret(action);
  }
  sock_fprog finish() {
    return {static_cast<unsigned short>(code_.size()), code_.data()};
  }

 private:
  void add(sock_filter instruction) { code_.push_back(instruction); }
  std::vector<sock_filter> code_;
};

constexpr std::uint32_t kEperm = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);

// The low 32 bits of the first argument: the int the socket calls take as family.
constexpr std::uint32_t firstArgumentLow() {
  constexpr std::uint32_t offset = offsetof(seccomp_data, args);
  return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? offset : offset + 4;
}

}  // namespace

bool userNotificationAvailable() {
  std::uint32_t action = SECCOMP_RET_USER_NOTIF;
  return ::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0;
}

platform::UniqueFd installFilter(std::span<const int> supervised) {
  Program program;
  // A call made through another architecture's table (int 0x80, x32) would be read
  // with the wrong numbers: the process is ended instead.
  program.load(offsetof(seccomp_data, arch));
  program.jumpIfEqual(kArchitecture, 1, 0);
  program.ret(SECCOMP_RET_KILL_PROCESS);
  program.load(offsetof(seccomp_data, nr));
#if defined(__x86_64__)
  // x32 calls come with the x86-64 architecture but have numbers of their own.
  program.returnIfAtLeast(__X32_SYSCALL_BIT, SECCOMP_RET_KILL_PROCESS);
#endif
  for (const int call : supervised) program.returnIf(static_cast<std::uint32_t>(call), SECCOMP_RET_USER_NOTIF);
  for (const int call : kRefused) program.returnIf(static_cast<std::uint32_t>(call), kEperm);
  // Every network socket is refused; local (AF_UNIX) ones are not network.
  program.jumpIfEqual(SYS_socket, 1, 0);
  program.jumpIfEqual(SYS_socketpair, 0, 3);
  program.load(firstArgumentLow());
  program.jumpIfEqual(AF_UNIX, 1, 0);
  program.ret(kEperm);
  program.ret(SECCOMP_RET_ALLOW);

  sock_fprog filter = program.finish();
  const long listener =
      ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &filter);
  if (listener < 0) failWithErrno("cannot install the system-call filter", errno);
  return platform::UniqueFd(static_cast<int>(listener));
}

}  // namespace sandbox::seccomp
