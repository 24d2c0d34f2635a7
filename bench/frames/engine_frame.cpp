/*
 * Supplies the frame path benchmarks with sessions on one process-wide Engine, and with completion
 * handlers that time or add work. A Session's renderEvent only records; the caller commits the
 * command buffer afterwards. Time marks are themselves completion handlers, so two of them bracket
 * whatever handlers are added in between.
 */
#include "engine_frame.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace bench {

Engine& Engine::get() {
  static Engine engine;
  return engine;
}

PluginExports openPlugin() {
  std::string error;
  const std::optional<PluginExports> plugin = plugin_loader::loadListed(KOBAL_PLUGIN_PATH, error);
  if (!plugin) throw std::runtime_error(error);
  return *plugin;
}

// plugin_ is declared first, so it is loaded before harness_ joins it to device_; destruction runs
// in reverse.
Engine::Engine() : plugin_(openPlugin()) {}

Engine::~Engine() = default;

Session::Session(std::uint32_t width, std::uint32_t height) : engine_(Engine::get()) {
  gpu_standin::TextureDescriptor descriptor;
  descriptor.width = width;
  descriptor.height = height;
  texture_ = engine_.device().newTexture(descriptor);
  // Throwing here skips ~Session, so stop() is not called for a refused session.
  if (!test::configureShown(engine_.plugin(), directory_.path(), texture_.native())) {
    throw std::runtime_error("the plug-in refused the session");
  }
}

Session::~Session() {
  // Runs before the members are destroyed, so texture_ and directory_ still exist during the stop
  // and the drain.
  engine_.plugin().stop();
  engine_.device().drain();
}

bool Session::renderEvent(gpu_standin::CommandBuffer& commandBuffer, std::int64_t* elapsedNs) {
  // Recorded before the clock starts, which keeps the engine's own drawing out of elapsedNs.
  commandBuffer.draw(texture_, [](const gpu_standin::Pixels&) {});
  const std::int64_t start = nowNs();
  void* submission = engine_.plugin().createSubmission(1, 1);
  test::renderEventWhileRecording(engine_.plugin(), commandBuffer, submission);
  if (elapsedNs != nullptr) *elapsedNs = nowNs() - start;
  return submission != nullptr;
}

namespace {

struct Completion {
  void (*work)(void*);
  void* context;
};

}  // namespace

void addCompletion(gpu_standin::CommandBuffer& commandBuffer, void (*work)(void*), void* context) {
  KobalGpuCommandBuffer* native = commandBuffer.native();
  native->isa->addCompletedHandler(
      native,
      [](void* completion, KobalGpuCommandBuffer*) {
        const auto* c = static_cast<Completion*>(completion);
        // Only the Completion is freed by the last callback; context stays the caller's and must
        // live until this call.
        c->work(c->context);
      },
      new Completion{work, context},
      [](void* completion) { delete static_cast<Completion*>(completion); });
}

void addTimeMark(gpu_standin::CommandBuffer& commandBuffer, std::int64_t* nanoseconds) {
  addCompletion(
      commandBuffer, [](void* mark) { *static_cast<std::int64_t*>(mark) = nowNs(); }, nanoseconds);
}

std::int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace bench
