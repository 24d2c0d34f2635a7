#include "player_fixture.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "avatar/renderer.h"
#include "platform/json_reader.h"
#include "support/plugin_library.h"
#include "support/temp_dir.h"

namespace kobal::test {
namespace {

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace

std::string Control::json() const {
  return std::string("{\"schema\":\"norvi.unity.avatar-control.v1\",\"sessionID\":\"s\","
                     "\"revision\":\"r\",\"sequence\":") +
         std::to_string(sequence) + ",\"headPose\":{\"yaw\":" + number(yaw) +
         ",\"pitch\":" + number(pitch) + ",\"roll\":" + number(roll) + "},\"framing\":\"" +
         framing + "\",\"zoomRatio\":" + number(zoomRatio) +
         ",\"reducesMotion\":" + (reducesMotion ? "true" : "false") +
         ",\"presentationActive\":" + (active ? "true" : "false") +
         ",\"presentationGeneration\":" + std::to_string(generation) +
         ",\"blinkRequest\":" + std::to_string(blinkRequest) + ",\"clip\":\"" + clip +
         "\",\"emotion\":\"" + emotion + "\"}";
}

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

std::string shutdownCommand(std::uint64_t sequence) {
  return "{\"schema\":\"norvi.unity.avatar-control.v1\",\"sessionID\":\"s\",\"revision\":\"r\","
         "\"sequence\":" +
         std::to_string(sequence) + ",\"command\":\"shutdown\"}";
}

std::string envelope(bool active, double level, const std::optional<avatar::Visemes>& visemes) {
  std::string text =
      "{\"schema\":\"norvi.avatar.playback-envelope.v1\",\"sessionID\":\"s\",\"sequence\":1,"
      "\"presentationGeneration\":1,\"playbackGeneration\":1,\"active\":" +
      std::string(active ? "true" : "false") + ",\"level\":" + number(level) +
      ",\"sourceSampleHostNs\":0,\"sourceClock\":\"mach-continuous-ns-v1\"";
  if (visemes) {
    text += ",\"hasVisemes\":true,\"visemes\":{\"open\":" + number(visemes->open) +
            ",\"wide\":" + number(visemes->wide) + ",\"round\":" + number(visemes->round) +
            ",\"closed\":" + number(visemes->closed) +
            ",\"labiodental\":" + number(visemes->labiodental) + "}";
  }
  return text + "}";
}

bool validatorsReady() {
  return plugin().validControl(Control{}.json().c_str()) &&
         plugin().validSpeech(envelope(true, 0.5).c_str());
}

std::optional<Status> readStatus(const std::string& directory) {
  const std::string text = readFile(directory + "/status.json");
  platform::json::Document document(text);
  const platform::json::Value root = document.root();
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
  return directory + "/" + *file;
}

std::optional<Frame> StreamView::latest() const {
  const stream::Header& h = header();
  for (;;) {
    const std::uint64_t s = h.frameSequence.load(std::memory_order_acquire);
    if (s == 0) return std::nullopt;
    if (s % 2 != 0) continue;
    const std::uint8_t* slot =
        file_.data() + stream::slotOffset(stream::slotForSequence(s), h.frameBytes);
    Frame frame{s, std::vector<std::uint8_t>(slot, slot + h.frameBytes)};
    std::atomic_thread_fence(std::memory_order_acquire);
    if (h.frameSequence.load(std::memory_order_acquire) <= s + 4) return frame;
  }
}

std::vector<std::uint8_t> expectedSlot(const avatar::AvatarState& state, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t pixelFormat) {
  std::vector<std::uint8_t> image(std::size_t{width} * height * 4);
  avatar::renderAvatar(avatar::makePose(state, avatar::Motion{}),
                       gpu_standin::Pixels{image.data(), width, height, pixelFormat});
  const stream::Geometry geometry = stream::geometry(width, height);
  std::vector<std::uint8_t> slot(geometry.frameBytes, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::memcpy(slot.data() + std::size_t{y} * geometry.stride,
                image.data() + std::size_t{y} * width * 4, std::size_t{width} * 4);
  }
  return slot;
}

}  // namespace kobal::test
