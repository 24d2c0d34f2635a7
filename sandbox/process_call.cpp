// Calls that act on another process by its id: its resource limits, its scheduling
// priority, policy and processors, its I/O priority. The process must be one of the
// sandbox's (membership.h). Groups and users of processes reach outside the sandbox
// and are refused.
#include <sys/resource.h>
#include <sys/syscall.h>

#include <cerrno>
#include <optional>

#include "call_handlers.h"
#include "membership.h"

namespace sandbox {
namespace {

// The calls whose first argument is the process (0: the caller).
constexpr int kFirstArgumentCalls[] = {SYS_prlimit64, SYS_sched_setaffinity, SYS_sched_setscheduler,
                                       SYS_sched_setparam, SYS_sched_setattr};
// The calls that take a kind of target and an id; the kind of a single process:
constexpr int kPriorityProcess = PRIO_PROCESS;
constexpr int kIoPriorityProcess = 1;  // IOPRIO_WHO_PROCESS

bool isFirstArgumentCall(int number) {
  for (const int call : kFirstArgumentCalls) {
    if (call == number) return true;
  }
  return false;
}

// The process the call acts on; absent for a group or a user of processes.
std::optional<pid_t> targetOf(const Call& call) {
  // The kernel takes these as 32-bit numbers.
  const auto first = static_cast<int>(call.arguments[0]);
  const auto second = static_cast<pid_t>(call.arguments[1]);
  if (isFirstArgumentCall(call.number)) return static_cast<pid_t>(first);
  const int single = call.number == SYS_setpriority ? kPriorityProcess : kIoPriorityProcess;
  if (first != single) return std::nullopt;
  return second;
}

}  // namespace

bool isProcessCall(int number) {
  return isFirstArgumentCall(number) || number == SYS_setpriority || number == SYS_ioprio_set;
}

void addProcessCalls(std::vector<int>& numbers) {
  numbers.push_back(SYS_setpriority);
  numbers.push_back(SYS_ioprio_set);
}

std::vector<int> processCallsUnlessSelf() {
  return {std::begin(kFirstArgumentCalls), std::end(kFirstArgumentCalls)};
}

void answerProcessCall(const Supervision& supervision, const Call& call) {
  const auto target = targetOf(call);
  // 0 is the caller itself, as is its own thread id (a thread library names a thread
  // so), which needs no look into /proc.
  if (!target || (*target != 0 && *target != call.tid && !isSandboxProcess(*target))) {
    supervision.listener.fail(call.id, EPERM);
    return;
  }
  // The process id is in a register, read by the kernel as it was checked.
  supervision.listener.proceed(call.id);
}

}  // namespace sandbox
