// The avatar's motion over time: blinks, winks and pokes that the host asks for by
// raising counters, and the idle animation that the clip selects ("idle": breathing
// and a slight sway, "nod", "sway"; any other clip stands still). With reduced motion
// only the blinks and winks remain.
#pragma once

#include <cstdint>
#include <optional>

#include "avatar/avatar_state.h"

namespace avatar {

struct Requests {
  std::uint64_t blink = 0;
  std::optional<std::uint64_t> finalWink;
  std::optional<std::uint64_t> poke;
};

class Animator {
 public:
  // A control message's counters at time `now` (seconds). The first value seen of
  // each counter is where it stands; each later rise starts the action once.
  void observe(const Requests& requests, double now);
  Motion at(const AvatarState& state, double now) const;

 private:
  struct Counter {
    std::optional<std::uint64_t> last;
    std::optional<double> start;
    void observe(std::optional<std::uint64_t> value, double now);
  };
  Counter blink_;
  Counter wink_;
  Counter poke_;
};

}  // namespace avatar
