// The engine-side scripts: a thread that calls the plug-in's exports. Each frame it
// applies the host's messages that have arrived (each one validated by the plug-in
// first), takes the avatar's state, asks for a Submission when the presentation is
// active, and hands both to the render thread; it paces itself to the frame rate.
// A "shutdown" command, the end of the input, or (when watched) the host's exit ends
// the session: it stops the producer and waits for its frames to drain.
#pragma once

#include <cstdint>
#include <optional>

#include "avatar/animator.h"
#include "avatar/avatar_state.h"
#include "input_reader.h"
#include "messages.h"
#include "plugin_module.h"
#include "render_thread.h"

namespace engine {

class Scripts {
 public:
  struct Settings {
    std::uint32_t fps;
    bool watchHost;
  };

  Scripts(const PluginExports& plugin, InputReader& input, RenderThread& render,
          Settings settings);

  // The frame loop, until the session ends; then the stop and the drain.
  void run();

 private:
  // False once the session is to end.
  bool applyMessages(double now);
  void applyLine(const std::string& line, double now);
  void applyControl(const ControlMessage& message, double now);
  void stopAndDrain();

  const PluginExports& plugin_;
  InputReader& input_;
  RenderThread& render_;
  Settings settings_;

  avatar::AvatarState state_;
  avatar::Animator animator_;
  std::uint64_t appliedSequence_ = 0;
  std::uint64_t appliedGeneration_ = 0;
  bool presented_ = false;
  bool shutdownRequested_ = false;
};

}  // namespace engine
