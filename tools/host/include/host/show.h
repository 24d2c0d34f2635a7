// The scripted show the host puts the avatar through: what it says at each moment.
// Two presentations (the second one with a new generation and an evening sky) with a
// hidden stretch between them; throughout, a head pose that moves, blinks, emotions
// and clips that change, a poke, a final wink; and in the first presentation a
// stretch of speech whose level and viseme weights follow syllables.
#pragma once

#include <cstdint>

#include "receiver/messages.h"

namespace host {

class Show {
 public:
  // `seconds`: the whole show, both presentations and the hidden stretch.
  explicit Show(double seconds);

  double firstSeconds() const noexcept { return seconds_ * 0.45; }
  double hiddenSeconds() const noexcept { return seconds_ * 0.10; }
  double secondSeconds() const noexcept { return seconds_ * 0.45; }

  // How the avatar looks at show time `t` under `presentation` (1 or 2), shown or
  // not. The sequence is the caller's to set.
  receiver::AvatarControl control(int presentation, bool active, double t) const;

  // Speech at show time `t`: while it lasts, an active envelope with its level and
  // weights; absent before and after (the caller then sends one inactive envelope to
  // end the stretch). Sequence, generation and host time are the caller's to set.
  bool speaking(double t) const noexcept;
  receiver::PlaybackState speech(double t) const;

 private:
  double seconds_;
};

}  // namespace host
