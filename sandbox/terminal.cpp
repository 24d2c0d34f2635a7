#include "terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "failure.h"
#include "platform/unique_fd.h"

namespace sandbox {
namespace {

// The controlling terminal, opened by its generic name; absent when there is none.
platform::UniqueFd controllingTerminal() {
  return platform::UniqueFd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
}

class BlockedHangUp {
 public:
  BlockedHangUp() {
    sigset_t hangUp;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    ::sigprocmask(SIG_BLOCK, &hangUp, &previous_);
  }
  BlockedHangUp(const BlockedHangUp&) = delete;
  BlockedHangUp& operator=(const BlockedHangUp&) = delete;
  ~BlockedHangUp() {
    // A session leader that lets its terminal go is sent SIGHUP: it is not for us.
    sigset_t hangUp;
    sigemptyset(&hangUp);
    sigaddset(&hangUp, SIGHUP);
    const timespec now{};
    while (::sigtimedwait(&hangUp, nullptr, &now) == SIGHUP) {
    }
    ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
  }

 private:
  sigset_t previous_;
};

}  // namespace

void leaveCallersTerminal() {
  if (::setsid() >= 0) return;
  const platform::UniqueFd terminal = controllingTerminal();
  if (!terminal) return;
  {
    const BlockedHangUp blocked;
    if (::ioctl(terminal.get(), TIOCNOTTY) != 0)
      failWithErrno("cannot give up the caller's terminal", errno);
  }
  if (controllingTerminal()) throw Failure("cannot give up the caller's terminal");
}

}  // namespace sandbox
