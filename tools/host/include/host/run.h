// One run of the host stand-in: start the renderer with a fresh session directory,
// steer it through the show, follow its status and frames, shut it down, and leave
// the contact sheet, the last frame and the summary in the output folder.
#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

#include "host/options.h"
#include "host/summary.h"

namespace host {

// A run that could not be completed; the text says why, for the user.
class RunError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RunSetup {
  Options options;
  std::string bundle;        // the Renderer.app to start
  std::string outputFolder;  // exists, absolute
  std::string streamReader;  // the build's stream-reader; empty when it is not there
  std::string probeDenied;   // a readable file outside everything the renderer may read
  std::string sessionID;
  std::string buildID;
};

// Runs the renderer to the end and writes the results; returns the summary that was
// written. Throws RunError (the renderer killed and reaped, the session directory
// removed) when the run cannot be completed or `interrupted` becomes true.
Summary runHost(const RunSetup& setup, const std::atomic<bool>& interrupted);

}  // namespace host
