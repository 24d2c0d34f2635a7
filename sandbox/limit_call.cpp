#include <sys/syscall.h>

#include "calls.h"

namespace sandbox {

bool isLimitCall(int number) { return number == SYS_prlimit64; }

void answerLimitCall(const Supervision& supervision, const Call& call) {
  // 0 is the calling process; a thread's id names its process.
  const auto pid = static_cast<pid_t>(call.arguments[0]);
  if (pid != 0 && (supervision.broker.isBroker(pid) || supervision.resolver.isSupervisor(pid))) {
    supervision.listener.fail(call.id, EPERM);
    return;
  }
  supervision.listener.proceed(call.id);
}

}  // namespace sandbox
