/*
 * Resolves an avatar's state and its momentary motion into a Pose, the plain numbers and colours
 * that drawing needs. Angles change from degrees to radians here, and numeric input is limited to
 * a drawable range, with a fixed fallback for NaN or infinity. The emotion word feeds the colours,
 * the brows and the smile separately, so a word without a brow setting still gets a colour. No
 * state is kept between calls: equal input gives an equal Pose.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "avatar/avatar_state.h"

namespace avatar {
namespace {

// The limit is in degrees, the result in radians: 90 with a limit of 60 gives about 1.047.
double clampDegrees(double degrees, double limit) {
  if (!std::isfinite(degrees)) return 0;
  return std::clamp(degrees, -limit, limit) * std::numbers::pi / 180.0;
}

double unit(double value) { return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; }

// The subtraction is done in int, so b may be below a: 200 to 100 at 0.25 gives 175. `t` must lie
// in 0 to 1 for the result to fit a byte.
std::uint8_t mix(std::uint8_t a, std::uint8_t b, double t) {
  return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
}

Rgb mix(Rgb a, Rgb b, double t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }

bool contains(const std::string& text, const char* word) {
  return text.find(word) != std::string::npos;
}

// Matches parts of words, and "close" is tested first, so a text with both "close" and "wide"
// gives 1.25.
double framingScale(const std::string& framing) {
  if (contains(framing, "close")) return 1.25;
  if (contains(framing, "wide") || contains(framing, "full")) return 0.8;
  return 1.0;
}

// Positive lowers the inner ends of the brows, negative raises them; the size scales the tilt.
double browTilt(const std::string& emotion) {
  if (emotion == "angry") return 1;
  if (emotion == "sad") return -1;
  if (emotion == "surprised") return -0.4;
  return 0;
}

}  // namespace

Rgb emotionColour(const std::string& emotion) {
  struct Named {
    const char* name;
    Rgb colour;
  };
  // clang-format off
  static constexpr Named kColours[] = {
      {"neutral", {96, 128, 168}},  {"happy", {240, 190, 90}},   {"joy", {244, 200, 80}},
      {"sad", {70, 90, 160}},       {"angry", {196, 64, 52}},    {"surprised", {170, 110, 204}},
      {"calm", {90, 160, 130}},     {"thinking", {120, 120, 176}}, {"concerned", {150, 140, 110}},
  };
  // clang-format on
  for (const Named& named : kColours) {
    if (emotion == named.name) return named.colour;
  }
  // FNV-1a of the word, kept away from the darkest and brightest ends.
  std::uint32_t hash = 2166136261u;
  // Hashing gives an unlisted word the same colour in every run without a table entry.
  for (char c : emotion) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  // Seven bits give 0 to 127, so each channel lies between 64 and 191.
  return {static_cast<std::uint8_t>(64 + (hash & 0x7F)),
          static_cast<std::uint8_t>(64 + ((hash >> 8) & 0x7F)),
          static_cast<std::uint8_t>(64 + ((hash >> 16) & 0x7F))};
}

Pose makePose(const AvatarState& state, const Motion& motion) {
  Pose pose{};
  pose.yaw = clampDegrees(state.yaw + motion.extraYaw, 60);
  pose.pitch = clampDegrees(state.pitch + motion.extraPitch, 45);
  pose.roll = clampDegrees(state.roll + motion.extraRoll, 45);
  const double zoom = std::isfinite(state.zoomRatio) ? state.zoomRatio : 1.0;
  // Clamped after the framing is applied: a zoom of 3 with a close framing is 3.75 and ends at
  // 2.5.
  pose.scale = std::clamp(zoom * framingScale(state.framing), 0.25, 2.5);
  pose.bob = std::isfinite(motion.bob) ? std::clamp(motion.bob, -0.2, 0.2) : 0.0;
  pose.squash = unit(motion.squash);
  pose.leftEyeOpen = unit(motion.leftEyeOpen);
  pose.rightEyeOpen = unit(motion.rightEyeOpen);

  // Speech: the level opens the mouth; weights, when present, shape it.
  const double level = unit(state.speechLevel);
  if (state.hasVisemes) {
    const Visemes& v = state.visemes;
    const double opening =
        unit(v.open) + 0.5 * unit(v.wide) + 0.6 * unit(v.round) + 0.25 * unit(v.labiodental);
    // The 0.3 lets the level move the mouth even when the shape weights are all zero, and `closed`
    // can shut it completely. Level 0.8, open 0.2 and closed 0.5 give 0.8 * 0.5 * 0.5 = 0.2.
    pose.mouthOpen = unit(level * std::min(1.0, 0.3 + opening) * (1 - unit(v.closed)));
    // Ranges from 0.55, fully round, to 1.6, fully wide.
    pose.mouthWidth = 1 + 0.6 * unit(v.wide) - 0.45 * unit(v.round);
    pose.mouthRound = unit(v.round);
  } else {
    pose.mouthOpen = level;
    pose.mouthWidth = 1;
    pose.mouthRound = 0;
  }

  const Rgb mood = emotionColour(state.emotion);
  pose.browTilt = browTilt(state.emotion);
  pose.smile = state.emotion == "happy" || state.emotion == "joy";
  const Rgb daySky{150, 200, 235};
  const Rgb eveningSky{60, 40, 96};
  const Rgb eveningGlow{236, 128, 72};
  pose.skyTop = mix(state.skyEvening ? eveningSky : daySky, mood, 0.35);
  pose.skyBottom = state.skyEvening ? eveningGlow : mix(daySky, Rgb{255, 255, 255}, 0.5);
  pose.skin = mix(Rgb{236, 196, 164}, mood, 0.12);
  pose.hair = Rgb{64, 44, 36};
  pose.shirt = mix(mood, Rgb{30, 30, 40}, 0.25);
  pose.blush = mix(pose.skin, Rgb{232, 96, 112}, state.emotion == "happy" ? 0.6 : 0.3);
  return pose;
}

}  // namespace avatar
