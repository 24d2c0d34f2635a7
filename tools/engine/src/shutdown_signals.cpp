/*
 * Turns SIGTERM, SIGINT, SIGHUP and SIGPIPE into a number that ordinary code can poll: the handler
 * stores the signal in one lock-free atomic, and shutdownSignal reads it, getting 0 until one
 * arrives.
 */
#include "engine/shutdown_signals.h"

#include <signal.h>

#include <atomic>

namespace engine {
namespace {

std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void onSignal(int signal) {
  int none = 0;
  // Succeeds only while the value is still 0, so the first signal wins: SIGINT followed by SIGTERM
  // leaves SIGINT.
  caught.compare_exchange_strong(none, signal);
}

}  // namespace

void catchShutdownSignals() noexcept {
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted calls go on; the scripts look at the flag once per frame.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::sigaction(signal, &action, nullptr);
}

int shutdownSignal() noexcept { return caught.load(); }

const char* signalName(int signal) noexcept {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    default: return "a signal";
  }
}

}  // namespace engine
