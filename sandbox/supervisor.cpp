#include "supervisor.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <thread>

#include "calls.h"
#include "descriptor_passing.h"
#include "inherited_descriptors.h"
#include "listener.h"

namespace sandbox {
namespace {

void serve(Listener& listener, const Rules& rules, const PathResolver& resolver, LinkBroker& broker) {
  // Waiting for a call in the kernel (rather than in poll) lets the kernel switch
  // straight between the caller and the supervisor; a thread of its own sees the last
  // confined process go, and ends the supervisor.
  std::thread([&listener] {
    listener.waitUntilUnused();
    ::_exit(0);
  }).detach();
  const Supervision supervision{listener, rules, resolver, broker};
  while (const auto call = listener.next()) {
    if (isOpenCall(call->number)) {
      answerOpen(supervision, *call);
    } else if (isPathCall(call->number)) {
      answerPathCall(supervision, *call);
    } else if (isLinkReadCall(call->number)) {
      answerLinkRead(supervision, *call);
    } else if (isSocketCall(call->number)) {
      answerSocketCall(supervision, *call);
    } else if (isProcessCall(call->number)) {
      answerProcessCall(supervision, *call);
    } else {
      listener.fail(call->id, ENOSYS);
    }
  }
}

}  // namespace

std::vector<int> supervisedCalls() {
  std::vector<int> numbers = {
#ifdef SYS_open
      SYS_open,
#endif
#ifdef SYS_creat
      SYS_creat,
#endif
      SYS_openat, SYS_openat2};
  addPathCalls(numbers);
  addLinkReadCalls(numbers);
  addSocketCalls(numbers);
  addProcessCalls(numbers);
  return numbers;
}

std::vector<int> supervisedCallsUnlessSelf() { return processCallsUnlessSelf(); }

void runSupervisor(platform::UniqueFd channel, LinkBrokerProcess broker, const Rules& rules,
                   std::vector<ProcMount> mounts) {
  int status = 1;
  try {
    // Out of the terminal's process group, so that a Ctrl-C meant for the program
    // does not end the supervisor while the program still cleans up; and not
    // dumpable, so that no other process of the user reads or writes its memory.
    ::setsid();
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // The supervisor holds none of the program's descriptors.
    keepOnlyDescriptors({&channel, &broker.channel});
    platform::UniqueFd received = receiveDescriptor(channel.get());
    if (received) {
      Listener listener(std::move(received));
      const char ready = 1;
      if (::write(channel.get(), &ready, 1) == 1) {
        channel.reset();
        const PathResolver resolver(std::move(mounts), ::getpid());
        LinkBroker links(std::move(broker.channel), broker.pid);
        serve(listener, rules, resolver, links);
        status = 0;
      }
    }
  } catch (...) {
    status = 1;
  }
  // Nothing of the runner's (buffers, destructors, exit handlers) runs in this copy.
  ::_exit(status);
}

}  // namespace sandbox
