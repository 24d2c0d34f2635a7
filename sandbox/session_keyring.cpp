#include "session_keyring.h"

#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "failure.h"

namespace sandbox {

void leaveCallersKeyring() {
  // A null name makes the keyring anonymous: no other process can join it by name.
  if (::syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) >= 0 || errno == ENOSYS) return;
  failWithErrno("cannot leave the caller's session keyring", errno);
}

}  // namespace sandbox
