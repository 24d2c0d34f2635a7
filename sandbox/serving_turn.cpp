/*
 * Lends one turn among threads: taken_ is shared under the mutex, held_ is each thread's own note.
 */
#include "serving_turn.h"

namespace sandbox {

// Per thread, not per object: a second ServingTurn would share it.
thread_local bool ServingTurn::held_ = false;

void ServingTurn::take() {
  if (held_) return;
  std::unique_lock lock(mutex_);
  free_.wait(lock, [this] { return !taken_; });
  taken_ = true;
  held_ = true;
}

void ServingTurn::passOn() {
  if (!held_) return;
  held_ = false;
  {
    const std::lock_guard lock(mutex_);
    taken_ = false;
  }
  // Waking one is enough, as only one can take the turn.
  free_.notify_one();
}

}  // namespace sandbox
