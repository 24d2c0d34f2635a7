#include "supervisor.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "blocking_opens.h"
#include "call_handlers.h"
#include "descriptor_passing.h"
#include "inherited_descriptors.h"
#include "listener.h"
#include "serving_threads.h"

namespace sandbox {
namespace {

// Serving threads at most; none of their answers waits on the program (those that
// may go to BlockingOpens). More of them than processors only take turns.
unsigned maxServingThreads() { return std::clamp(std::thread::hardware_concurrency(), 2u, 8u); }

void answer(const Supervision& supervision, const Call& call) {
  if (isOpenCall(call.number)) {
    answerOpen(supervision, call);
  } else if (isPathCall(call.number)) {
    answerPathCall(supervision, call);
  } else if (isMetadataCall(call.number)) {
    answerMetadataCall(supervision, call);
  } else if (isLinkReadCall(call.number)) {
    answerLinkRead(supervision, call);
  } else if (isSocketCall(call.number)) {
    answerSocketCall(supervision, call);
  } else if (isProcessCall(call.number)) {
    answerProcessCall(supervision, call);
  } else {
    supervision.listener.fail(call.id, ENOSYS);
  }
}

[[noreturn]] void serve(const Listener& listener, const Rules& rules, const PathResolver& resolver,
                        LinkBroker& broker) {
  BlockingOpens::blockInterruption();
  BlockingOpens blocking(listener);
  ServingThreads threads(listener, maxServingThreads());
  const Supervision supervision{listener, rules, resolver, broker, blocking, threads};
  threads.serve([&supervision](const Call& call) { answer(supervision, call); });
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
  addMetadataCalls(numbers);
  addLinkReadCalls(numbers);
  addSocketCalls(numbers);
  addProcessCalls(numbers);
  return numbers;
}

std::vector<int> supervisedCallsUnlessSelf() { return processCallsUnlessSelf(); }

void runSupervisor(platform::UniqueFd channel, LinkBrokerProcess broker, const Rules& rules,
                   std::vector<ProcMount> mounts) {
  try {
    // Out of the terminal's process group, so that a Ctrl-C meant for the program
    // does not end the supervisor while the program still cleans up; and not
    // dumpable, so that no other process of the user reads or writes its memory. It
    // has no controlling terminal (the runner gave the caller's up before starting it)
    // and, not leading a session, never gets one. It stays in the program's session:
    // the scheduler groups processes by session, and a wake-up on the caller's
    // processor, which halves a call's cost, does not hold across groups.
    ::setpgid(0, 0);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // The supervisor holds none of the program's descriptors.
    keepOnlyDescriptors({&channel, &broker.channel});
    platform::UniqueFd received = receiveDescriptor(channel.get());
    if (received) {
      Listener listener(std::move(received));
      const char ready = 1;
      if (::write(channel.get(), &ready, 1) == 1) {
        channel.reset();
        const PathResolver resolver(std::move(mounts), ::getpid(), rules);
        LinkBroker links(std::move(broker.channel), broker.pid);
        serve(listener, rules, resolver, links);
      }
    }
  } catch (...) {
  }
  // Nothing of the runner's (buffers, destructors, exit handlers) runs in this copy.
  ::_exit(1);
}

}  // namespace sandbox
