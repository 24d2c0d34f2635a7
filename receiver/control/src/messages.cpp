/*
 * Turns the host's state structs into JSON texts: each builder fills an object writer and hands it
 * to textOf(), which gives the text or throws. The builders keep no state, so sequences and
 * generations go out just as the caller set them. They add no newline; RendererProcess::send()
 * does that when it queues the line.
 */
#include "receiver/messages.h"

#include <optional>
#include <string>
#include <utility>

#include "kobal/identifiers.h"
#include "platform/json_writer.h"
#include "receiver/control_error.h"
#include "receiver/host_clock.h"

namespace receiver {
namespace {

// The message's text: a text that is not valid UTF-8 or a number that is not finite
// makes none.
std::string textOf(const platform::json::ObjectWriter& message) {
  // Bad input shows up here as an absent text, so a builder that ends in this call throws instead
  // of returning a partial message.
  std::optional<std::string> text = message.text();
  if (!text) {
    throw ControlError(ControlErrorKind::badText,
                       "a message text is not valid UTF-8 or a number is not finite");
  }
  return *std::move(text);
}

}  // namespace

std::string controlText(const std::string& sessionID, const std::string& revision,
                        const AvatarControl& c) {
  // The pose is an object inside the message, so it gets a writer of its own, filled before it is
  // added.
  platform::json::ObjectWriter headPose;
  headPose.addNumber("yaw", c.yaw).addNumber("pitch", c.pitch).addNumber("roll", c.roll);
  platform::json::ObjectWriter json;
  json.addString("schema", kobal::kControlSchema)
      .addString("sessionID", sessionID)
      .addString("revision", revision)
      .addUInt64("sequence", c.sequence)
      .addObject("headPose", headPose)
      .addString("framing", c.framing)
      .addNumber("zoomRatio", c.zoomRatio)
      .addBool("reducesMotion", c.reducesMotion)
      .addBool("presentationActive", c.presentationActive)
      .addUInt64("presentationGeneration", c.presentationGeneration)
      .addUInt64("blinkRequest", c.blinkRequest)
      .addString("clip", c.clip)
      .addString("emotion", c.emotion)
      .addUInt64("finalWinkRequest", c.finalWinkRequest)
      .addBool("skyEvening", c.skyEvening)
      .addUInt64("pokeRequest", c.pokeRequest);
  return textOf(json);
}

std::string shutdownText(const std::string& sessionID, const std::string& revision,
                         std::uint64_t sequence) {
  platform::json::ObjectWriter json;
  // Shares the schema and the first members with the state form, then carries "command" in place
  // of the state. The sequence continues that of the state messages: after a state message with 7,
  // Renderer::shutdown() passes 8.
  json.addString("schema", kobal::kControlSchema)
      .addString("sessionID", sessionID)
      .addString("revision", revision)
      .addUInt64("sequence", sequence)
      .addString("command", "shutdown");
  return textOf(json);
}

std::string envelopeText(const std::string& sessionID, const PlaybackState& p) {
  platform::json::ObjectWriter json;
  json.addString("schema", kobal::kEnvelopeSchema)
      .addString("sessionID", sessionID)
      .addUInt64("sequence", p.sequence)
      .addUInt64("presentationGeneration", p.presentationGeneration)
      .addUInt64("playbackGeneration", p.playbackGeneration)
      .addBool("active", p.active)
      .addNumber("level", p.level)
      .addBool("hasVisemes", p.visemes.has_value());
  // Without visemes the message says "hasVisemes" false and has no "visemes" member. A Visemes
  // left at its defaults is still written, as five zeros, so a mouth at zero and no mouth data
  // stay distinct.
  if (p.visemes) {
    platform::json::ObjectWriter visemes;
    visemes.addNumber("open", p.visemes->open)
        .addNumber("wide", p.visemes->wide)
        .addNumber("round", p.visemes->round)
        .addNumber("closed", p.visemes->closed)
        .addNumber("labiodental", p.visemes->labiodental);
    json.addObject("visemes", visemes);
  }
  json.addUInt64("sourceSampleHostNs", p.sourceSampleHostNs)
      .addString("sourceClock", receiver::kHostClockName);
  return textOf(json);
}

}  // namespace receiver
