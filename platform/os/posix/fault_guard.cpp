#include "platform/fault_guard.h"

#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

namespace platform::fault_guard {
namespace {

enum State : int { kFree, kClaimed, kLive, kRepairing };

struct Entry {
  std::atomic<int> state{kFree};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::size_t> size{0};
  std::atomic<int> protection{0};
  std::atomic<bool> lost{false};
};

// A host follows a few sessions, a producer writes one: every stream open at once
// takes one entry.
constexpr int kEntries = 1024;
Entry table[kEntries];

// The disposition found before the handler went in; only read afterwards.
struct sigaction previous {};

bool contains(const Entry& entry, std::uintptr_t address) {
  const std::uintptr_t begin = entry.begin.load(std::memory_order_relaxed);
  return address >= begin && address - begin < entry.size.load(std::memory_order_relaxed);
}

// Whether the faulting access may run again: its address lies in an enrolled range,
// which now holds zeros.
bool repair(std::uintptr_t address) {
  for (Entry& entry : table) {
    int state = entry.state.load(std::memory_order_acquire);
    if (state == kRepairing) {
      // Another thread is replacing this range; its read, and this one, run again.
      if (contains(entry, address)) return true;
      continue;
    }
    if (state != kLive || !contains(entry, address)) continue;
    if (!entry.state.compare_exchange_strong(state, kRepairing, std::memory_order_acq_rel)) {
      if (state == kRepairing) return true;
      continue;
    }
    // Held now: the range cannot be withdrawn, so it is read again as it stands.
    bool repaired = false;
    if (contains(entry, address)) {
      void* begin = reinterpret_cast<void*>(entry.begin.load(std::memory_order_relaxed));
      const std::size_t size = entry.size.load(std::memory_order_relaxed);
      const int protection = entry.protection.load(std::memory_order_relaxed);
      repaired =
          ::mmap(begin, size, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == begin;
      if (repaired) entry.lost.store(true, std::memory_order_release);
    }
    entry.state.store(kLive, std::memory_order_release);
    if (repaired) return true;
  }
  return false;
}

// A SIGBUS that is not for an enrolled range goes where it would have gone without this
// handler.
void passOn(int signal, siginfo_t* info, void* context) {
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  const bool fault = info != nullptr && info->si_code > 0;
  if (previous.sa_handler == SIG_IGN && !fault) return;
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(signal);
    return;
  }
  // The default action: a fault repeats once the handler returns, a sent signal is
  // raised again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  ::sigemptyset(&fallback.sa_mask);
  ::sigaction(SIGBUS, &fallback, nullptr);
  if (!fault) ::raise(SIGBUS);
}

void onSigbus(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  // Only a fault that the kernel raised carries the address that was read.
  const bool ours = info != nullptr && info->si_code > 0 &&
                    repair(reinterpret_cast<std::uintptr_t>(info->si_addr));
  if (!ours) passOn(signal, info, context);
  errno = savedErrno;
}

bool anyEnrolled() {
  for (const Entry& entry : table) {
    if (entry.state.load(std::memory_order_acquire) != kFree) return true;
  }
  return false;
}

// The handler's installation, for the life of the process: it restores the previous
// disposition at exit when no range is enrolled any more and nothing has replaced the
// handler since.
class Installation {
 public:
  Installation() {
    struct sigaction action {};
    action.sa_sigaction = onSigbus;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    installed_ =
        ::sigaction(SIGBUS, nullptr, &previous) == 0 && ::sigaction(SIGBUS, &action, nullptr) == 0;
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;
  ~Installation() {
    struct sigaction current {};
    if (!installed_ || anyEnrolled() || ::sigaction(SIGBUS, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == onSigbus) {
      ::sigaction(SIGBUS, &previous, nullptr);
    }
  }
  bool installed() const { return installed_; }

 private:
  bool installed_ = false;
};

}  // namespace

int enroll(const void* data, std::size_t size, Access access) noexcept {
  static const Installation installation;
  if (!installation.installed()) return -1;
  for (int index = 0; index < kEntries; ++index) {
    Entry& entry = table[index];
    int expected = kFree;
    if (!entry.state.compare_exchange_strong(expected, kClaimed, std::memory_order_acq_rel)) {
      continue;
    }
    entry.begin.store(reinterpret_cast<std::uintptr_t>(data), std::memory_order_relaxed);
    entry.size.store(size, std::memory_order_relaxed);
    entry.protection.store(access == Access::readWrite ? PROT_READ | PROT_WRITE : PROT_READ,
                           std::memory_order_relaxed);
    entry.lost.store(false, std::memory_order_relaxed);
    entry.state.store(kLive, std::memory_order_release);
    return index;
  }
  return -1;
}

void withdraw(int index) noexcept {
  if (index < 0 || index >= kEntries) return;
  std::atomic<int>& state = table[index].state;
  int expected = kLive;
  while (!state.compare_exchange_weak(expected, kFree, std::memory_order_acq_rel)) {
    expected = kLive;
    std::this_thread::yield();
  }
}

bool lost(int index) noexcept {
  return index >= 0 && index < kEntries && table[index].lost.load(std::memory_order_acquire);
}

}  // namespace platform::fault_guard
