/*
 * Prepares a player run and watches what it publishes. Folders lays out one scratch tree and its
 * profile, and playerCommand turns these and a session directory into an argument list. Once the
 * player is started, openedStream retries until the session's stream opens, and frameSequence and
 * firstFrame then read from that stream.
 */
#include "player_run.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "isolation_profile.h"
#include "receiver/error.h"
#include "receiver/frame_reader.h"
#include "support/messages.h"

namespace bench {

namespace fs = std::filesystem;

const std::string kBundle = KOBAL_BUNDLE_DIR;

std::string playerPath() { return kBundle + "/Contents/MacOS/UnityPlayer"; }

const std::string& activateMessage() {
  static const std::string text =
      test::controlState().changed({{"sequence", "1"}, {"presentationGeneration", "1"}}).text();
  return text;
}

Folders::Folders() : base_(dir_.path()) {
  const std::string metal = base_ + "/cache/C/local.norvi.brisane-avatar-renderer/com.apple.metal";
  fs::create_directories(base_ + "/data/Renderer/Logs");
  fs::create_directories(metal);
  profile_ = launcher::isolationProfile(kBundle, base_ + "/data", base_ + "/host", metal).value();
}

std::string Folders::session(const std::string& name) const {
  const std::string path = base_ + "/data/" + name;
  // A repeated name yields the existing directory with its contents, without an error. The mode is
  // set separately because creation is subject to the umask.
  fs::create_directory(path);
  ::chmod(path.c_str(), 0700);
  return path;
}

std::string Folders::log() const { return base_ + "/data/Renderer/Logs/Player.log"; }

std::vector<std::string> playerCommand(const Folders& folders, const std::string& session,
                                       bool confined, const std::vector<std::string>& extra) {
  std::vector<std::string> command;
  // The runner's words must come first: the player's whole command line then follows as its
  // arguments.
  if (confined) command = {KOBAL_SANDBOX_RUNNER_BINARY, "-p", folders.profile()};
  command.insert(command.end(),
                 {playerPath(), "--session-dir", session, "--session-id", "bench", "--build-id",
                  "bench", "-disableaudio", "-logFile", folders.log()});
  command.insert(command.end(), extra.begin(), extra.end());
  return command;
}

std::optional<receiver::Stream> openedStream(const std::string& session,
                                             std::chrono::microseconds every) {
  std::optional<receiver::Stream> stream;
  waitFor(
      [&] {
        // A ReaderError means not ready yet and leads to another try; other exceptions end the
        // wait. After a timeout the optional is still empty.
        try {
          stream.emplace(receiver::Stream::open(session));
          return true;
        } catch (const receiver::ReaderError&) {
          return false;
        }
      },
      every);
  return stream;
}

std::uint64_t frameSequence(const receiver::Stream& stream) {
  return stream.header().frameSequence.load(std::memory_order_acquire);
}

bool firstFrame(const receiver::Stream& stream) {
  receiver::FrameReader reader(stream);
  receiver::FrameView view;
  // The limit counts from this call, not from the player's start.
  return reader.waitView(view, Clock::now() + kStartLimit) == receiver::WaitResult::frame;
}

}  // namespace bench
