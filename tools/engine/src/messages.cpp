/*
 * Turns one line of JSON from the host into a ControlMessage or a PlaybackEnvelope. Both readers
 * fill a local result and return it only when every required field was there with the right type,
 * so a caller gets a complete message or nothing.
 */
#include "engine/messages.h"

#include "platform/json_reader.h"

namespace engine {
namespace {

using platform::json::Value;

// Leaves `out` alone on failure. The bool result lets the readers join required fields with ||,
// which stops at the first bad one.
bool number(const Value& value, double& out) {
  if (auto v = value.asDouble()) {
    out = *v;
    return true;
  }
  return false;
}

bool text(const Value& value, std::string& out) {
  if (auto v = value.asString()) {
    out = std::move(*v);
    return true;
  }
  return false;
}

}  // namespace

std::optional<ControlMessage> readControl(std::string_view line) {
  platform::json::Document document(line);
  const Value root = document.root();
  ControlMessage message;
  // Commands need a sequence as well: a shutdown without one is rejected.
  if (auto sequence = root.find("sequence").asUInt64()) {
    message.sequence = *sequence;
  } else {
    return std::nullopt;
  }
  // A line with a command is not read any further for a look: "shutdown" is accepted without the
  // pose fields, and any other command rejects the whole line.
  if (root.find("command").present()) {
    message.shutdown = root.find("command").equals("shutdown");
    return message.shutdown ? std::optional(message) : std::nullopt;
  }

  const Value head = root.find("headPose");
  avatar::AvatarState& look = message.look;
  auto generation = root.find("presentationGeneration").asUInt64();
  auto active = root.find("presentationActive").asBoolean();
  auto blink = root.find("blinkRequest").asUInt64();
  auto reduces = root.find("reducesMotion").asBoolean();
  if (!generation || !active || !blink || !reduces || !number(head.find("yaw"), look.yaw) ||
      !number(head.find("pitch"), look.pitch) || !number(head.find("roll"), look.roll) ||
      !number(root.find("zoomRatio"), look.zoomRatio) ||
      !text(root.find("framing"), look.framing) || !text(root.find("clip"), look.clip) ||
      !text(root.find("emotion"), look.emotion)) {
    return std::nullopt;
  }
  message.presentationGeneration = *generation;
  message.presentationActive = *active;
  look.reducesMotion = *reduces;
  // Optional, unlike the fields above: when it is missing it counts as false and the message
  // stands. The wink and poke requests below do not reject the message either.
  look.skyEvening = root.find("skyEvening").asBoolean().value_or(false);
  message.requests.blink = *blink;
  message.requests.finalWink = root.find("finalWinkRequest").asUInt64();
  message.requests.poke = root.find("pokeRequest").asUInt64();
  return message;
}

std::optional<PlaybackEnvelope> readEnvelope(std::string_view line) {
  platform::json::Document document(line);
  const Value root = document.root();
  PlaybackEnvelope envelope;
  auto active = root.find("active").asBoolean();
  if (!active || !number(root.find("level"), envelope.level)) return std::nullopt;
  envelope.active = *active;
  // Visemes that are announced must be complete, so one missing weight rejects the envelope, level
  // included. Without the flag a "visemes" object is ignored.
  if (root.find("hasVisemes").asBoolean().value_or(false)) {
    const Value weights = root.find("visemes");
    avatar::Visemes v;
    if (!number(weights.find("open"), v.open) || !number(weights.find("wide"), v.wide) ||
        !number(weights.find("round"), v.round) || !number(weights.find("closed"), v.closed) ||
        !number(weights.find("labiodental"), v.labiodental)) {
      return std::nullopt;
    }
    envelope.visemes = v;
  }
  return envelope;
}

}  // namespace engine
