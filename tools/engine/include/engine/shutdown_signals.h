// The signals that end the player the way a "shutdown" command does: SIGTERM, SIGINT,
// SIGHUP, and SIGPIPE, which a write to a closed output (the log on a pipe whose
// reader has gone) raises. Caught, they stop the session (the stream ended, "stopping"
// reported, the stream file removed after the drain) before the player exits, where
// their default action would kill it and leave the stream open and its file behind.
#pragma once

namespace engine {

// Catches them for the rest of the process. Call before any other thread starts.
void catchShutdownSignals() noexcept;

// The first of them caught so far, or 0. Safe from any thread.
int shutdownSignal() noexcept;

// "SIGTERM" and so on, for the log.
const char* signalName(int signal) noexcept;

}  // namespace engine
