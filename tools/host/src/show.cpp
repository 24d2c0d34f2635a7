/*
 * Computes a timed avatar performance purely from t, the seconds since the start, so equal calls
 * give equal results and can come in any order. The pose, emotion, clip and blink values run on
 * fixed periods, while the poke, the wink and the speaking window scale with the length given to
 * the constructor.
 */
#include "host/show.h"

#include <array>
#include <cmath>

namespace host {
namespace {

constexpr double kTau = 6.283185307179586;

constexpr std::array kEmotions = {"neutral", "happy", "surprised", "sad", "angry", "happy"};
constexpr std::array kClips = {"idle", "nod", "sway"};
constexpr double kEmotionSeconds = 1.25;
constexpr double kClipSeconds = 2.5;
constexpr double kBlinkSeconds = 1.6;
constexpr double kSyllablesPerSecond = 4.5;

template <std::size_t N>
const char* cycle(const std::array<const char*, N>& words, double t, double period) {
  // With t = 4 and a period of 1.25 the quotient 3.2 becomes index 3, "sad". t must not be
  // negative, since converting a quotient of -1 or less to an unsigned index is undefined.
  return words[static_cast<std::size_t>(t / period) % N];
}

}  // namespace

Show::Show(double seconds) : seconds_(seconds) {}

receiver::AvatarControl Show::control(int presentation, bool active, double t) const {
  receiver::AvatarControl c;
  c.yaw = 18 * std::sin(kTau * t / 3.7);
  c.pitch = 7 * std::sin(kTau * t / 2.9 + 1);
  c.roll = 5 * std::sin(kTau * t / 5.3);
  c.zoomRatio = 1 + 0.06 * std::sin(kTau * t / 6);
  c.presentationActive = active;
  c.presentationGeneration = static_cast<std::uint64_t>(presentation);
  // A running count that starts at 1 and rises every 1.6 s: t = 4 gives 1 + 2 = 3.
  c.blinkRequest = 1 + static_cast<std::uint64_t>(t / kBlinkSeconds);
  c.emotion = cycle(kEmotions, t, kEmotionSeconds);
  c.clip = cycle(kClips, t, kClipSeconds);
  // This and the wink step once from 0 to 1 and stay there: in a 20 s show at 6 s and 18 s.
  c.pokeRequest = t >= seconds_ * 0.3 ? 1 : 0;
  c.finalWinkRequest = t >= seconds_ * 0.9 ? 1 : 0;
  c.skyEvening = presentation == 2;
  return c;
}

bool Show::speaking(double t) const noexcept { return t >= seconds_ * 0.12 && t < seconds_ * 0.4; }

receiver::PlaybackState Show::speech(double t) const {
  receiver::PlaybackState p;
  // Time since the speaking() window opened. Call this only while speaking(t) holds: earlier s is
  // negative, and so is the syllable that is cast to an unsigned index below.
  const double s = t - seconds_ * 0.12;
  const double syllable = s * kSyllablesPerSecond;
  const double within = syllable - std::floor(syllable);
  // Each syllable opens and closes the mouth; the phrase swells and fades slowly.
  const double level =
      0.85 * std::sin(kTau / 2 * within) * (0.75 + 0.25 * std::sin(kTau * 0.7 * s));
  p.active = true;
  p.level = std::fmax(0.0, level);
  // The syllable's own shape, blending into the next one's; the weights add up to
  // the level, so never above 1.
  std::array<double, 5> weights{};
  const auto k = static_cast<std::size_t>(syllable);
  // At syllable 6.5, k is 6 and within 0.5, so weight 1 gets 85 % of the level and weight 2 gets
  // 15 %.
  weights[k % 5] += p.level * (1 - 0.3 * within);
  weights[(k + 1) % 5] += p.level * 0.3 * within;
  p.visemes = receiver::Visemes{weights[0], weights[1], weights[2], weights[3], weights[4]};
  return p;
}

}  // namespace host
