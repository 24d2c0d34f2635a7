// The link broker: a child of the runner started before the runner confines itself,
// so that it is outside the kernel's confinement (Landlock), and answering one
// question of the supervisor's: the target of the link /proc/<pid>/exe.
//
// Why it exists: Landlock counts reading another process's /proc/<pid>/exe as
// tracing it and refuses that for every process outside the confined one's own
// domain, while the host watch names the host by the file name of that link (macOS
// grants its running-application lookups by other means than the file system). The
// broker reads the link itself, with the user's ordinary rights (the kernel's
// same-user checks apply as they do to any process of the user), and the supervisor
// hands the confined thread its answer. It answers nothing else: no other link, no
// file's contents, no descriptor.
//
// It holds nothing but its end of the socket pair (its standard descriptors are
// /dev/null), cannot be traced or read by other processes (not dumpable, and the
// program's confinement keeps it from tracing anything outside it), is out of the
// terminal's process group, and ends when the socket closes, which happens when the
// supervisor ends. The program never holds the socket.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/unique_fd.h"

namespace sandbox {

// The process whose executable link `path` is, when it is exactly "/proc/" followed
// by a process identifier in decimal (no sign, no leading zero, above 0 and within
// pid_t) and "/exe". Every other text, however it would resolve, is none.
std::optional<pid_t> executableLinkOwner(std::string_view path);

// The longest request: "/proc/" and the digits of the largest pid_t, then "/exe".
constexpr std::size_t kMaxLinkRequest = 6 + 10 + 4;

struct LinkBrokerProcess {
  pid_t pid = -1;
  platform::UniqueFd channel;  // the supervisor's end
};

// Forks the broker; the caller keeps the supervisor's end. Throws Failure.
LinkBrokerProcess startLinkBroker();

// The supervisor's end: one question at a time, from whichever thread asks.
class LinkBroker {
 public:
  // How long the broker may take to answer: it reads one link, which takes
  // microseconds; one that takes this long has stopped.
  static constexpr std::chrono::milliseconds kDeadline{2000};

  LinkBroker(platform::UniqueFd channel, pid_t pid) : channel_(std::move(channel)), pid_(pid) {}

  struct Answer {
    int error = 0;       // the broker's readlink errno, 0 when `target` is the link's text
    std::string target;  // without a terminating NUL
  };
  // Absent when the broker cannot be asked (it has gone, or does not answer within
  // kDeadline); it is then not asked again. The broker is asked once for each run of
  // a program (confined_thread::runOf), and `beforeAsking` is called when it is.
  std::optional<Answer> executableOf(pid_t pid, const std::function<void()>& beforeAsking = {});

  bool isBroker(pid_t pid) const { return pid == pid_; }

 private:
  std::optional<Answer> ask(const std::string& request);

  struct Known {
    std::string run;
    std::string target;
  };
  // Few processes are asked about (the host's), and these forgotten all at once.
  static constexpr std::size_t kKnownRuns = 64;

  std::mutex mutex_;
  std::unordered_map<pid_t, Known> known_;
  platform::UniqueFd channel_;
  const pid_t pid_;
};

}  // namespace sandbox
