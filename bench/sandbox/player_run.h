// The engine stand-in from the built Renderer.app started as the launcher starts it,
// for the benchmarks that run it inside the sandbox runner and outside: the
// launcher's folders in a scratch folder with the profile the launcher writes for
// them, the player's command line, and its stream once it is published.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "receiver/stream.h"
#include "support/temp_dir.h"

namespace bench {

using Clock = std::chrono::steady_clock;

inline constexpr auto kStartLimit = std::chrono::seconds(30);

// The player in the renderer bundle.
std::string playerPath();

// The first control message: the presentation shown, the avatar moving.
const std::string& activateMessage();

// The launcher's folders in a scratch folder, and the profile it would write for
// them with the renderer bundle as the read root.
class Folders {
 public:
  Folders();
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  // A new session directory in the data folder (mode 0700, as the plug-in wants).
  std::string session(const std::string& name) const;
  std::string log() const;
  const std::string& profile() const { return profile_; }

 private:
  test::TempDir dir_;
  const std::string& base_;
  std::string profile_;
};

// The player's command line for `session`, through the runner with the profile when
// `confined`; `extra` follows the player's own arguments.
std::vector<std::string> playerCommand(const Folders& folders, const std::string& session,
                                       bool confined, const std::vector<std::string>& extra);

// Whether `ready` answered true within kStartLimit, asking every few milliseconds.
template <typename Ready>
bool waitFor(Ready ready, std::chrono::microseconds every = std::chrono::milliseconds(5)) {
  const auto limit = Clock::now() + kStartLimit;
  while (!ready()) {
    if (Clock::now() >= limit) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

// The stream in `session` once its file is there, within kStartLimit.
std::optional<receiver::Stream> openedStream(const std::string& session,
                                             std::chrono::microseconds every);

// The stream's frame sequence (two steps per published frame).
std::uint64_t frameSequence(const receiver::Stream& stream);

// Whether the stream's first frame was published within kStartLimit, waited for as
// a host waits for frames: woken by the publication itself.
bool firstFrame(const receiver::Stream& stream);

}  // namespace bench
