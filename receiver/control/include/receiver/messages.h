// The texts the host sends on the renderer's standard input, one JSON document per
// line: control messages (schema "norvi.unity.avatar-control.v1"), in the state form
// or as the "shutdown" command, and playback envelopes (schema
// "norvi.avatar.playback-envelope.v1") stamped with the host clock (receiver/host_clock.h). Every
// member
// of both is written, with its schema; docs/messages.md says what each means. The
// builders throw ControlError (badText) for a text that is not valid UTF-8 and a
// number that is not finite; ranges are the caller's to keep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace receiver {

// Everything the state form carries.
struct AvatarControl {
  std::uint64_t sequence = 0;           // from 1, rising with every message
  double yaw = 0, pitch = 0, roll = 0;  // degrees
  std::string framing = "portrait";
  double zoomRatio = 1;  // above 0
  bool reducesMotion = false;
  bool presentationActive = false;
  std::uint64_t presentationGeneration = 1;  // from 1
  std::uint64_t blinkRequest = 0;            // each rise asks for one blink
  std::string clip = "idle";
  std::string emotion = "neutral";
  std::uint64_t finalWinkRequest = 0;
  bool skyEvening = false;
  std::uint64_t pokeRequest = 0;
};

struct Visemes {
  double open = 0, wide = 0, round = 0, closed = 0, labiodental = 0;  // each 0..1, sum <= 1
};

struct PlaybackState {
  std::uint64_t sequence = 0;  // from 1
  std::uint64_t presentationGeneration = 1;
  std::uint64_t playbackGeneration = 1;
  bool active = false;
  double level = 0;  // 0..1
  std::optional<Visemes> visemes;
  std::uint64_t sourceSampleHostNs = 0;
};

std::string controlText(const std::string& sessionID, const std::string& revision,
                        const AvatarControl& control);
std::string shutdownText(const std::string& sessionID, const std::string& revision,
                         std::uint64_t sequence);
std::string envelopeText(const std::string& sessionID, const PlaybackState& playback);

}  // namespace receiver
