#include "receiver/renderer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <utility>

#include "receiver/control_error.h"

extern char** environ;

namespace receiver {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kReapPoll = std::chrono::milliseconds(5);
// How long the runner's helpers may take to notice that the player has gone.
constexpr auto kGroupGrace = std::chrono::seconds(2);

ExitStatus statusOf(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

// The host's children (running or not yet reaped), from each of its threads' lists,
// but those in `before`.
std::vector<pid_t> childrenSince(const std::vector<pid_t>& before) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream list(task.path() / "children");
    pid_t pid = 0;
    while (list >> pid) {
      if (std::find(before.begin(), before.end(), pid) == before.end()) found.push_back(pid);
    }
  }
  return found;
}

// Reaps those of `pids` that have ended; true while one of them is left. The host is
// a child subreaper, so the runner's helpers, which run in sessions of their own,
// come back to it when the player ends.
bool reapEnded(const std::vector<pid_t>& pids) {
  bool left = false;
  for (const pid_t pid : pids) {
    pid_t done;
    while ((done = ::waitpid(pid, nullptr, WNOHANG)) < 0 && errno == EINTR) {
    }
    left = left || done == 0;
  }
  return left;
}

}  // namespace

std::string ExitStatus::describe() const {
  if (signal != 0) {
    const char* name = ::strsignal(signal);
    return "ended by signal " + std::to_string(signal) +
           (name ? std::string(" (") + name + ")" : "");
  }
  return "exited with status " + std::to_string(code);
}

RendererProcess::RendererProcess(const std::string& launcher,
                                 const std::vector<std::string>& arguments, int output) {
  // What the launch leaves behind when the player ends (the runner's helper) comes
  // back to the host, which reaps it.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // The host's own children are not the renderer's to reap.
  before_ = childrenSince({});
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    throw ControlError(ControlErrorKind::cannotStart,
                       std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  platform::UniqueFd readEnd(pipe[0]);
  input_.reset(pipe[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, readEnd.get(), STDIN_FILENO);
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own: the host can end everything the launch started in one go,
  // and a Ctrl-C at the terminal reaches the host, which then ends the renderer.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launcher.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int spawned =
      ::posix_spawn(&pid_, launcher.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  readEnd.reset();
  if (spawned != 0) {
    throw ControlError(ControlErrorKind::cannotStart,
                       "cannot start " + launcher + ": " + std::strerror(spawned));
  }
  // The host never waits on a renderer that stops reading.
  ::fcntl(input_.get(), F_SETFL, ::fcntl(input_.get(), F_GETFL) | O_NONBLOCK);
}

RendererProcess::RendererProcess(RendererProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::move(other.input_)),
      pending_(std::move(other.pending_)),
      status_(std::move(other.status_)),
      killed_(other.killed_),
      before_(std::move(other.before_)),
      groupReaped_(other.groupReaped_) {}

RendererProcess::~RendererProcess() {
  // The input goes first: a renderer that still reads sees its end before the kill.
  input_.reset();
  if (pid_ < 0) return;
  if (!status_) kill();
  reapGroup();
}

bool RendererProcess::send(std::string_view line) {
  pending_.append(line);
  pending_.push_back('\n');
  return flush();
}

bool RendererProcess::flush() {
  if (!input_) return false;
  while (!pending_.empty()) {
    const ssize_t wrote = ::write(input_.get(), pending_.data(), pending_.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0 && errno == EAGAIN) return true;
    if (wrote <= 0) return false;
    pending_.erase(0, static_cast<std::size_t>(wrote));
  }
  return true;
}

void RendererProcess::closeInput(std::chrono::milliseconds timeout) {
  const auto limit = Clock::now() + timeout;
  while (input_ && !pending_.empty() && flush() && Clock::now() < limit) {
    pollfd writable{input_.get(), POLLOUT, 0};
    ::poll(&writable, 1, 10);
  }
  input_.reset();
}

const std::optional<ExitStatus>& RendererProcess::poll() {
  if (!status_ && pid_ >= 0) {
    int raw = 0;
    pid_t done;
    while ((done = ::waitpid(pid_, &raw, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == pid_) status_ = statusOf(raw);
  }
  return status_;
}

std::optional<ExitStatus> RendererProcess::wait(std::chrono::milliseconds timeout) {
  const auto limit = Clock::now() + timeout;
  while (!poll() && Clock::now() < limit) std::this_thread::sleep_for(kReapPoll);
  return status_;
}

ExitStatus RendererProcess::kill() {
  if (!status_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);  // also before it has made its group
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
    status_ = statusOf(raw);
    killed_ = true;
  }
  return *status_;
}

void RendererProcess::reapGroup() noexcept {
  if (groupReaped_ || pid_ < 0) return;
  groupReaped_ = true;
  try {
    const auto limit = Clock::now() + kGroupGrace;
    while (reapEnded(childrenSince(before_)) && Clock::now() < limit) {
      std::this_thread::sleep_for(kReapPoll);
    }
    const std::vector<pid_t> left = childrenSince(before_);
    if (left.empty()) return;
    ::kill(-pid_, SIGKILL);
    for (const pid_t child : left) ::kill(child, SIGKILL);
    for (const pid_t child : left) {
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  } catch (...) {  // a failed listing leaves only what the kill of the group reaches
    ::kill(-pid_, SIGKILL);
  }
}

}  // namespace receiver
