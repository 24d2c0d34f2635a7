// The host's messages as the scripts apply them: control messages (schema
// "norvi.unity.avatar-control.v1") and playback envelopes (schema
// "norvi.avatar.playback-envelope.v1"). The plug-in's validators decide whether a
// line is one; these only take the values out of a line that has passed.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "avatar/animator.h"
#include "avatar/avatar_state.h"

namespace engine {

struct ControlMessage {
  std::uint64_t sequence = 0;
  bool shutdown = false;  // the command form; nothing below is set
  std::uint64_t presentationGeneration = 0;
  bool presentationActive = false;
  avatar::Requests requests;
  // Applied over the avatar's state: everything but the speech fields.
  avatar::AvatarState look;
};

struct PlaybackEnvelope {
  bool active = false;
  double level = 0;
  std::optional<avatar::Visemes> visemes;
};

// Absent when the text lacks what a valid message has.
std::optional<ControlMessage> readControl(std::string_view text);
std::optional<PlaybackEnvelope> readEnvelope(std::string_view text);

}  // namespace engine
