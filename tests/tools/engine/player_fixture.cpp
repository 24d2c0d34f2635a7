/*
 * Turns test values into the messages a player is sent, and reads back what the player leaves in
 * its session directory. A Control serves both ends of a comparison: json() gives the line to
 * send, while state() goes through expectedSlot to give the bytes that StreamView::latest must
 * then find in the mapping. readStatus and streamPath answer with nothing while their document has
 * no usable content, so tests can poll them until the player has written it. The messages built
 * here share one session and revision, and callers choose the control sequences, which have to
 * rise for the player to apply them.
 */
#include "player_fixture.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "avatar/renderer.h"
#include "platform/json_reader.h"
#include "support/messages.h"
#include "support/plugin_library.h"
#include "support/temp_dir.h"

namespace test {
namespace {

// Seventeen significant digits bring any finite double back unchanged: 0.1 is written as
// 0.10000000000000001 and reads as the same 0.1. Tests compare parsed values and rendered bytes
// exactly, so a shorter form could fail them.
std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Nothing is escaped, so the text must hold no quotes, backslashes or control characters.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }
std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

// Field values are passed as JSON text, not as plain strings; that is why strings go through
// quoted() and a nested object through text().
std::string Control::json() const {
  return controlState()
      .changed({{"sessionID", "\"s\""},
                {"revision", "\"r\""},
                {"sequence", std::to_string(sequence)},
                {"headPose",
                 JsonObject{{"yaw", number(yaw)}, {"pitch", number(pitch)}, {"roll", number(roll)}}
                     .text()},
                {"framing", quoted(framing)},
                {"zoomRatio", number(zoomRatio)},
                {"reducesMotion", flag(reducesMotion)},
                {"presentationActive", flag(active)},
                {"presentationGeneration", std::to_string(generation)},
                {"blinkRequest", std::to_string(blinkRequest)},
                {"clip", quoted(clip)},
                {"emotion", quoted(emotion)}})
      .text();
}

// Must carry over the same look that json() sends. Speech is left at its defaults, because it
// reaches the player through playback envelopes.
avatar::AvatarState Control::state() const {
  avatar::AvatarState state;
  state.yaw = yaw;
  state.pitch = pitch;
  state.roll = roll;
  state.zoomRatio = zoomRatio;
  state.framing = framing;
  state.clip = clip;
  state.emotion = emotion;
  state.reducesMotion = reducesMotion;
  return state;
}

// Returned as an object and not as text, so that a test can replace one field and keep the rest
// valid.
JsonObject command(std::uint64_t sequence) {
  return controlShutdown().changed(
      {{"sessionID", "\"s\""}, {"revision", "\"r\""}, {"sequence", std::to_string(sequence)}});
}

std::string shutdownCommand(std::uint64_t sequence) { return command(sequence).text(); }

// Both generations are fixed at 1, which is also the presentation generation of a default Control.
std::string envelope(bool active, double level, const std::optional<avatar::Visemes>& visemes) {
  return test::envelope()
      .changed({{"sessionID", "\"s\""},
                {"sequence", "1"},
                {"presentationGeneration", "1"},
                {"playbackGeneration", "1"},
                {"active", flag(active)},
                {"level", number(level)},
                {"sourceSampleHostNs", "0"},
                {"hasVisemes", visemes ? "true" : ""},
                {"visemes", visemes ? JsonObject{{"open", number(visemes->open)},
                                                 {"wide", number(visemes->wide)},
                                                 {"round", number(visemes->round)},
                                                 {"closed", number(visemes->closed)},
                                                 {"labiodental", number(visemes->labiodental)}}
                                          .text()
                                    : ""}})
      .text();
}

bool validatorsReady() {
  return plugin().validControl(Control{}.json().c_str()) &&
         plugin().validSpeech(envelope(true, 0.5).c_str());
}

std::optional<Status> readStatus(const std::string& directory) {
  const std::string text = readFile(directory + "/status.json");
  platform::json::Document document(text);
  const platform::json::Value root = document.root();
  // Text that does not parse to an object counts as no status. A missing field in a proper object
  // becomes zero or an empty string instead.
  if (!root.isObject()) return std::nullopt;
  Status status;
  status.state = root.find("state").asString().value_or("");
  status.appliedControlSequence = root.find("appliedControlSequence").asUInt64().value_or(0);
  status.firstFrameSequenceForControl =
      root.find("firstFrameSequenceForControl").asUInt64().value_or(0);
  status.completedFrames = root.find("completedFrames").asUInt64().value_or(0);
  return status;
}

std::optional<std::string> streamPath(const std::string& directory) {
  const std::string text = readFile(directory + "/stream.json");
  platform::json::Document document(text);
  auto file = document.root().find("file").asString();
  if (!file) return std::nullopt;
  // The document holds a name relative to the session directory, so the directory is put in front.
  return directory + "/" + *file;
}

// Reads without a lock: note the sequence, copy the slot, then look at the sequence again to learn
// whether the writer could have touched the slot meanwhile. It loops until a copy passes.
std::optional<Frame> StreamView::latest() const {
  const kobal::stream::Header& h = header();
  for (;;) {
    const std::uint64_t s = h.frameSequence.load(std::memory_order_acquire);
    if (s == 0) return std::nullopt;
    // Published frames have even numbers; an odd one means the writer is between two frames, so
    // look again.
    if (s % 2 != 0) continue;
    const std::uint8_t* slot =
        file_.data() + kobal::stream::slotOffset(kobal::stream::slotForSequence(s), h.frameBytes);
    Frame frame{s, std::vector<std::uint8_t>(slot, slot + h.frameBytes)};
    // Keeps the reads of the copy before the second load of the sequence. Without it the check
    // could be made before the bytes were read and would prove nothing.
    std::atomic_thread_fence(std::memory_order_acquire);
    // The writer goes round several slots, so a copy stays good while it moves on a little. A copy
    // of frame 10 is kept if the sequence is now at most 14, two frames on; at 15 or above the
    // slot may have been written again, and the newest frame is taken instead.
    if (h.frameSequence.load(std::memory_order_acquire) <= s + 4) return frame;
  }
}

std::vector<std::uint8_t> expectedSlot(const avatar::AvatarState& state, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t pixelFormat) {
  std::vector<std::uint8_t> image(std::size_t{width} * height * 4);
  // The default Motion means no animation, so the result matches the player only for a state that
  // shows none, such as a Control with reduced motion.
  avatar::renderAvatar(avatar::makePose(state, avatar::Motion{}),
                       gpu_standin::Pixels{image.data(), width, height, pixelFormat});
  const kobal::stream::Geometry geometry = kobal::stream::geometry(width, height);
  // Starts as zeros so that the padding after each row has a definite value: tests compare whole
  // slots, padding included.
  std::vector<std::uint8_t> slot(geometry.frameBytes, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    // The image is tightly packed and the slot is not, so rows are copied one at a time. At a
    // width of 40 each copy is 160 bytes, and the target moves on by the stride.
    std::memcpy(slot.data() + std::size_t{y} * geometry.stride,
                image.data() + std::size_t{y} * width * 4, std::size_t{width} * 4);
  }
  return slot;
}

}  // namespace test
