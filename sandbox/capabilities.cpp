#include "capabilities.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "failure.h"

namespace sandbox {
namespace {

struct CapabilitySets {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

bool holdsAny(const CapabilitySets& sets) {
  for (const auto& word : sets.data) {
    if (word.effective != 0 || word.permitted != 0 || word.inheritable != 0) return true;
  }
  return false;
}

}  // namespace

void dropCapabilities() {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    failWithErrno("cannot set no_new_privs", errno);
  // Every capability the kernel knows, also those newer than these headers: the
  // kernel answers EINVAL past its last one. Only CAP_SETPCAP lets the bounding set be
  // changed; without it every drop would fail with EPERM.
  CapabilitySets before;
  if (::syscall(SYS_capget, &before.header, before.data) != 0)
    failWithErrno("cannot read the capabilities", errno);
  if ((before.data[CAP_TO_INDEX(CAP_SETPCAP)].effective & CAP_TO_MASK(CAP_SETPCAP)) != 0) {
    for (int capability = 0;; ++capability) {
      if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) == 0) continue;
      if (errno == EINVAL) break;
      if (errno != EPERM) failWithErrno("cannot drop a capability from the bounding set", errno);
    }
  }
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
    failWithErrno("cannot clear the ambient capabilities", errno);
  }
  // With no permitted capability the ambient set is empty too.
  CapabilitySets none;
  if (::syscall(SYS_capset, &none.header, none.data) != 0)
    failWithErrno("cannot drop the capabilities", errno);

  CapabilitySets held;
  if (::syscall(SYS_capget, &held.header, held.data) != 0 || holdsAny(held)) {
    throw Failure("cannot drop the capabilities");
  }
}

}  // namespace sandbox
