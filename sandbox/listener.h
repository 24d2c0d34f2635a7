// The supervisor's end of the system-call filter: the calls the confined program
// waits in, and the answers to them. Any number of threads may wait for calls and
// answer them at once.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/unique_fd.h"

namespace sandbox {

struct Call {
  std::uint64_t id;  // the kernel's cookie for this call
  pid_t tid;         // the calling thread, in the supervisor's pid namespace
  int number;
  std::array<std::uint64_t, 6> arguments;
};

class Listener {
 public:
  // Throws Failure when the kernel's structures do not fit the buffers kept for them.
  explicit Listener(platform::UniqueFd fd);

  // Waits for the next call; absent when the listener fails, which leaves the
  // program's calls failing with ENOSYS, or once the last confined process has gone
  // (unused tells which).
  std::optional<Call> next() const;
  bool unused() const;
  // A call waits that no thread has taken yet.
  bool callsWaiting() const;

  // The call still waits for its answer: what was read of the thread's memory is
  // what the call was made with.
  bool stillWaiting(std::uint64_t id) const;

  void fail(std::uint64_t id, int error) const;
  // The call returns `value`, as if the kernel had carried it out.
  void succeed(std::uint64_t id, std::int64_t value) const;
  // Lets the kernel carry the call out itself, under the kernel's own confinement.
  void proceed(std::uint64_t id) const;
  // Installs `fd` in the thread's table and returns its number as the call's result.
  void hand(std::uint64_t id, int fd, bool closeOnExec) const;

 private:
  void send(std::uint64_t id, std::int64_t value, int error, std::uint32_t flags) const;

  // Room for the kernel's notification and response, which may have grown past the
  // structures this was built with; on the stack of whichever thread uses them.
  static constexpr std::size_t kBufferWords = 64;
  using Buffer = std::array<std::uint64_t, kBufferWords>;

  platform::UniqueFd fd_;
};

}  // namespace sandbox
