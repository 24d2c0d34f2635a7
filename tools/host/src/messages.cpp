/*
 * Builds the JSON texts of the host's messages: a control state, a shutdown command and a playback
 * envelope. Each function chains calls on a local JsonText, which appends straight to one string,
 * so the order of the calls is the order of the members in the text. A text that cannot be quoted
 * or a number that is not finite throws std::invalid_argument, and the caller then gets no text at
 * all.
 */
#include "host/messages.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

#include "kobal/identifiers.h"
#include "platform/json_writer.h"
#include "receiver/host_clock.h"

namespace host {
namespace {

// One JSON object, built member by member; nested objects between open and close.
// The project's writer quotes the strings; numbers go out in their shortest exact
// form.
class JsonText {
 public:
  JsonText() : text_("{") {}

  JsonText& string(std::string_view key, std::string_view value) {
    name(key);
    // The key is already in text_ when quoting fails, so a builder that threw cannot be used
    // further.
    const std::optional<std::string> quoted = platform::json::quote(value);
    if (!quoted) throw std::invalid_argument("a message text is not valid UTF-8");
    text_ += *quoted;
    return *this;
  }
  JsonText& integer(std::string_view key, std::uint64_t value) {
    name(key);
    text_ += std::to_string(value);
    return *this;
  }
  JsonText& number(std::string_view key, double value) {
    // JSON has no spelling for NaN or infinity, and to_chars would write "nan" or "inf".
    if (!std::isfinite(value)) throw std::invalid_argument("a message number is not finite");
    name(key);
    // The shortest form of a double needs at most 24 characters, so the conversion fits and
    // result.ec need not be looked at. 0.1 gives "0.1" and 1.0 gives "1".
    char digits[32];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text_.append(digits, result.ptr);
    return *this;
  }
  JsonText& boolean(std::string_view key, bool value) {
    name(key);
    text_ += value ? "true" : "false";
    return *this;
  }
  JsonText& open(std::string_view key) {
    name(key);
    text_ += '{';
    // The first member of the nested object must not get a comma.
    first_ = true;
    return *this;
  }
  JsonText& close() {
    text_ += '}';
    // The enclosing object now holds at least the nested one, so its next member needs a comma,
    // even if the nested object stayed empty.
    first_ = false;
    return *this;
  }
  // The last brace goes onto a copy. Each open() must have had its close() by now, or the braces
  // do not balance.
  std::string text() const { return text_ + '}'; }

 private:
  void name(std::string_view key) {
    if (!first_) text_ += ',';
    first_ = false;
    // Dereferenced without a check because the keys passed in this file are plain ASCII literals.
    text_ += *platform::json::quote(key);
    text_ += ':';
  }
  std::string text_;
  bool first_ = true;
};

}  // namespace

std::string controlText(const std::string& sessionID, const std::string& revision,
                        const AvatarControl& c) {
  JsonText json;
  json.string("schema", kobal::kControlSchema)
      .string("sessionID", sessionID)
      .string("revision", revision)
      .integer("sequence", c.sequence)
      .open("headPose")
      .number("yaw", c.yaw)
      .number("pitch", c.pitch)
      .number("roll", c.roll)
      .close()
      .string("framing", c.framing)
      .number("zoomRatio", c.zoomRatio)
      .boolean("reducesMotion", c.reducesMotion)
      .boolean("presentationActive", c.presentationActive)
      .integer("presentationGeneration", c.presentationGeneration)
      .integer("blinkRequest", c.blinkRequest)
      .string("clip", c.clip)
      .string("emotion", c.emotion)
      .integer("finalWinkRequest", c.finalWinkRequest)
      .boolean("skyEvening", c.skyEvening)
      .integer("pokeRequest", c.pokeRequest);
  return json.text();
}

// Shares the schema of controlText but carries "command" in place of the avatar's state.
std::string shutdownText(const std::string& sessionID, const std::string& revision,
                         std::uint64_t sequence) {
  JsonText json;
  json.string("schema", kobal::kControlSchema)
      .string("sessionID", sessionID)
      .string("revision", revision)
      .integer("sequence", sequence)
      .string("command", "shutdown");
  return json.text();
}

std::string envelopeText(const std::string& sessionID, const PlaybackState& p) {
  JsonText json;
  json.string("schema", kobal::kEnvelopeSchema)
      .string("sessionID", sessionID)
      .integer("sequence", p.sequence)
      .integer("presentationGeneration", p.presentationGeneration)
      .integer("playbackGeneration", p.playbackGeneration)
      .boolean("active", p.active)
      .number("level", p.level)
      .boolean("hasVisemes", p.visemes.has_value());
  // Without visemes the object is left out altogether, and "hasVisemes" says so beforehand.
  if (p.visemes) {
    json.open("visemes")
        .number("open", p.visemes->open)
        .number("wide", p.visemes->wide)
        .number("round", p.visemes->round)
        .number("closed", p.visemes->closed)
        .number("labiodental", p.visemes->labiodental)
        .close();
  }
  json.integer("sourceSampleHostNs", p.sourceSampleHostNs).string("sourceClock", receiver::kHostClockName);
  return json.text();
}

}  // namespace host
