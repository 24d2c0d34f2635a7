// The throwaway home of one chain test, and the programs the test starts in it: the
// renderer's launcher as the host starts it, or the engine player on its own. Each
// runs in a private mount namespace where the password database names the throwaway
// home, with XDG_CACHE_HOME inside it, so that nothing of the machine's own user is
// touched; its standard input is a pipe for the host's messages.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/eventually.h"
#include "support/subprocess.h"
#include "support/throwaway_home.h"

namespace test {

class ChainHome {
 public:
  // Makes `scratch`/home (mode 0700) and the password database copy naming it.
  explicit ChainHome(const std::string& scratch);

  const std::string& home() const { return home_; }
  // The renderer's data folder in this home, and its Logs folder.
  std::string dataFolder() const;
  std::string logsFolder() const;
  // The per-user cache folder (XDG_CACHE_HOME).
  std::string cacheFolder() const;

  // Makes the folder at `path` (inside the home) and each one missing on the way down
  // to it, with mode 0700; returns `path`.
  std::string makeFolder(const std::string& path) const;

  const PrivateMounts& mounts() const { return mounts_; }
  // The test's own environment with XDG_CACHE_HOME and HOME inside the home.
  std::vector<std::string> environment() const;

 private:
  std::string home_;
  std::string passwd_;
  PrivateMounts mounts_;
};

class HomeProcess {
 public:
  // Starts `program` with `arguments` in `home`'s namespace; its standard output and
  // error go to `outputFile`. When the namespace cannot be made, unavailable() says
  // why (the test then skips) and nothing runs.
  HomeProcess(const ChainHome& home, const std::string& program,
              const std::vector<std::string>& arguments, const std::string& outputFile);

  const std::string& unavailable() const { return unavailable_; }
  pid_t pid() const { return process_.pid(); }

  bool send(const std::string& line) { return process_.send(line); }
  void closeInput() { process_.closeInput(); }
  // Its exit status (-1 when a signal ended it) once it has exited within `timeout`;
  // absent while it runs.
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  Subprocess process_;  // killed and reaped if it still runs when this goes
  std::string unavailable_;
};

// Waits until `ready` answers true or `process` has exited, up to `limit`.
template <typename Ready>
bool waitFor(HomeProcess& process, Ready ready,
             std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
  bool ended = false;
  const bool came = eventually(
      [&] { return ready() || (ended = process.wait(std::chrono::milliseconds(0)).has_value()); },
      std::chrono::duration_cast<std::chrono::milliseconds>(limit));
  return came && !ended;
}

// The control message that shows the avatar, moving (the idle clip) or still, so that
// every frame is the same.
std::string activateMessage(bool still);

}  // namespace test
