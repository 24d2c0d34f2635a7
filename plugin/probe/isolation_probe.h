// The isolation probe behind KobalFramesIsolationProbe; what it tests and reports is
// described in isolation_probe.cpp. Stateless, any thread.
#pragma once

namespace probe {

// True only when every test held and the report was written to `reportPath`.
bool isolationProbe(const char* deniedPath, const char* allowedPath, const char* reportPath);

}  // namespace probe
