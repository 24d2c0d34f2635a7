// What the player tests share: the host's messages, the player's documents and
// frame stream as the host reads them, and the image a state must give.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "avatar/avatar_state.h"
#include "kobal/frame_stream.h"
#include "support/json_object.h"
#include "support/mapped_file.h"

namespace test {

// A control message in the state form, and the avatar state it stands for.
struct Control {
  std::uint64_t sequence = 1;
  std::uint64_t generation = 1;
  bool active = true;
  double yaw = 0, pitch = 0, roll = 0;
  double zoomRatio = 1;
  std::string framing = "portrait";
  std::string clip = "still";
  std::string emotion = "neutral";
  bool reducesMotion = true;  // no idle animation, so frames depend on the state only
  std::uint64_t blinkRequest = 0;

  std::string json() const;
  avatar::AvatarState state() const;
};

// The command form with the shutdown command; `command` lets a test change it.
JsonObject command(std::uint64_t sequence);
std::string shutdownCommand(std::uint64_t sequence);
// A playback envelope; with weights when `visemes` is given.
std::string envelope(bool active, double level,
                     const std::optional<avatar::Visemes>& visemes = std::nullopt);

// True when the plug-in's validators accept a known good control message and
// playback envelope (they are what lets the player apply any message).
bool validatorsReady();

struct Status {
  std::string state;
  std::uint64_t appliedControlSequence = 0;
  std::uint64_t firstFrameSequenceForControl = 0;
  std::uint64_t completedFrames = 0;
};
std::optional<Status> readStatus(const std::string& directory);
// The frame stream file that "stream.json" names; absent before it exists.
std::optional<std::string> streamPath(const std::string& directory);

struct Frame {
  std::uint64_t sequence;
  std::vector<std::uint8_t> bytes;  // the whole slot, padding included
};

// The frame stream seen from the host's side of the mapping.
class StreamView {
 public:
  explicit StreamView(const std::string& path) : file_(path) {}
  const kobal::stream::Header& header() const { return *kobal::stream::headerAt(file_.data()); }
  std::uint64_t sequence() const { return header().frameSequence.load(std::memory_order_acquire); }
  // The newest complete frame by the reader's side of the sequence protocol; absent
  // while none has been published.
  std::optional<Frame> latest() const;

 private:
  MappedFile file_;
};

// The slot that the avatar image of `state` (with no motion) fills.
std::vector<std::uint8_t> expectedSlot(const avatar::AvatarState& state, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t pixelFormat);

}  // namespace test
