/*
 * Judges a thread by its whole process, using a signal probe.
 */
#include "membership.h"

#include <signal.h>
#include <unistd.h>

#include "confined_thread.h"

namespace sandbox {

bool isSandboxProcess(pid_t pid) {
  const auto group = confined_thread::threadGroupOf(pid);
  // The supervisor may signal itself, so the probe alone would count it.
  if (!group || *group == ::getpid()) return false;
  return ::kill(*group, 0) == 0;
}

}  // namespace sandbox
