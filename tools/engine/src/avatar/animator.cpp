/*
 * Turns request counters and the clock into the small movements laid over the avatar's state.
 * observe() notes when a counter rises, and at() derives the whole Motion from those start times
 * and `now`, so skipped or uneven frames do not change its speed.
 */
#include "avatar/animator.h"

#include <cmath>
#include <numbers>

namespace avatar {
namespace {

constexpr double kBlinkSeconds = 0.18;
constexpr double kWinkSeconds = 0.45;
constexpr double kPokeSeconds = 0.35;

// How far an action of `length` seconds that started at `start` has come: 0 to 1
// while it runs, absent otherwise.
std::optional<double> progress(const std::optional<double>& start, double length, double now) {
  if (!start || now < *start || now >= *start + length) return std::nullopt;
  return (now - *start) / length;
}

double wave(double now, double period) { return std::sin(2 * std::numbers::pi * now / period); }

}  // namespace

// The first value seen is only a baseline and starts nothing. A lower value is stored as well, so
// counting resumes from there: 5, 2, 3 triggers at the 3.
void Animator::Counter::observe(std::optional<std::uint64_t> value, double now) {
  if (!value) return;
  if (last && *value > *last) start = now;
  last = value;
}

void Animator::observe(const Requests& requests, double now) {
  blink_.observe(requests.blink, now);
  wink_.observe(requests.finalWink, now);
  poke_.observe(requests.poke, now);
}

Motion Animator::at(const AvatarState& state, double now) const {
  Motion motion;
  if (auto t = progress(blink_.start, kBlinkSeconds, now)) {
    // With t at 0, 0.25, 0.5 and 1 this gives 1, 0.5, 0 and 1.
    const double open = std::abs(1 - 2 * *t);  // down and up again
    motion.leftEyeOpen = motion.rightEyeOpen = open;
  }
  if (auto t = progress(wink_.start, kWinkSeconds, now)) {
    // The minimum lets the more closed of blink and wink win when they overlap.
    motion.leftEyeOpen = std::min(motion.leftEyeOpen, std::abs(1 - 2 * *t));
  }
  // Blinks and winks are kept under reduced motion; squash, bob and the clip's swaying are not.
  if (state.reducesMotion) return motion;
  if (auto t = progress(poke_.start, kPokeSeconds, now)) motion.squash = 1 - *t;
  if (state.clip == "idle") {
    motion.bob = 0.012 * wave(now, 4.0);
    motion.extraRoll = 1.5 * wave(now, 6.5);
  } else if (state.clip == "nod") {
    motion.extraPitch = 8 * wave(now, 1.2);
  } else if (state.clip == "sway") {
    motion.extraRoll = 6 * wave(now, 3.0);
    motion.extraYaw = 4 * wave(now, 5.0);
  }
  return motion;
}

}  // namespace avatar
