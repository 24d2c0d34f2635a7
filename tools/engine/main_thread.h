// The player's main thread: the process's first thread, which owns the desktop (its
// main queue and windows) while the engine runs. It returns once `shouldStop` answers
// true, which it asks at least every few milliseconds; the result is the main
// thread's contribution to the exit status (0 when all went well).
#pragma once

#include <functional>

namespace engine {

int runMainThread(const std::function<bool()>& shouldStop);

}  // namespace engine
