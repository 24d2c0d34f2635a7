// The engine-side scripts: the thread that calls the plug-in's exports. It runs the
// start checks that the command line asks for and configures the session; then each
// frame it
// applies the host's messages that have arrived (each one validated by the plug-in
// first), takes the avatar's state, asks for a Submission when the presentation is
// active, and hands both to the render thread; it paces itself to the frame rate.
// A "shutdown" command, the end of the input, a shutdown signal (shutdown_signals.h),
// (when watched) the host's exit or the loss of the GPU ends the session: it stops
// the producer and waits for its frames to drain. A watched process that is not the
// host application ends the run before the session is configured.
#pragma once

#include <cstdint>
#include <optional>

#include "avatar/animator.h"
#include "avatar/avatar_state.h"
#include "engine/input_reader.h"
#include "engine/messages.h"
#include "engine/options.h"
#include "engine/plugin_module.h"
#include "engine/render_thread.h"
#include "engine/repeat_limiter.h"

namespace engine {

class Scripts {
 public:
  // `texture` is the engine's native handle of the render texture.
  Scripts(const PluginExports& plugin, InputReader& input, RenderThread& render,
          const Options& options, void* texture);

  enum class Ending {
    failed,       // the session could not be configured
    stopped,      // shutdown, end of input, a shutdown signal or the host's exit
    hostRefused,  // the process to watch is not the host application
    gpuLost,      // the GPU was lost for good
  };

  // The start checks, the configuration, then the frame loop until the session ends,
  // and the stop and the drain.
  Ending run();

 private:
  // False when the process to watch is not the host application.
  bool runStartChecks();
  bool configure();
  Ending frameLoop();
  // False once the session is to end.
  bool applyMessages(double now);
  void applyLine(const std::string& line, double now);
  void applyControl(const ControlMessage& message, double now);
  void stopAndDrain();

  const PluginExports& plugin_;
  InputReader& input_;
  RenderThread& render_;
  const Options& options_;
  void* texture_;

  RepeatLimiter repeats_;
  avatar::AvatarState state_;
  avatar::Animator animator_;
  std::uint64_t appliedSequence_ = 0;
  std::uint64_t appliedGeneration_ = 0;
  bool presented_ = false;
  bool shutdownRequested_ = false;
};

}  // namespace engine
