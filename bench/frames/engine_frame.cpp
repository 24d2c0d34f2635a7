#include "engine_frame.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "gpu_standin/engine_interfaces.h"

namespace bench {

Engine& Engine::get() {
  static Engine engine;
  return engine;
}

PluginExports openPlugin() {
  std::string error;
  std::optional<plugin_loader::Module> module =
      plugin_loader::Module::open(KOBAL_PLUGIN_PATH, error);
  PluginExports plugin{};
  if (!module || !plugin_loader::bindListed(*module, plugin, error)) {
    throw std::runtime_error(error);
  }
  // The process's engine unloads the plug-in only at exit.
  module->keepForTheProcess();
  return plugin;
}

Engine::Engine() : plugin_(openPlugin()) {
  gpu_standin::engine::setDevice(device_.native());
  plugin_.load(gpu_standin::engine::registry());
}

Engine::~Engine() {
  plugin_.stop();
  device_.drain();
  plugin_.unload();
}

Session::Session(std::uint32_t width, std::uint32_t height) : engine_(Engine::get()) {
  gpu_standin::TextureDescriptor descriptor;
  descriptor.width = width;
  descriptor.height = height;
  texture_ = engine_.device().newTexture(descriptor);
  if (!engine_.plugin().configure(directory_.path().c_str(), texture_.native(), "bench", "bench",
                                  0)) {
    throw std::runtime_error("the plug-in refused the session");
  }
  engine_.plugin().setPresentation(1, 1, 1);
}

Session::~Session() {
  engine_.plugin().stop();
  engine_.device().drain();
}

bool Session::renderEvent(gpu_standin::CommandBuffer& commandBuffer, std::int64_t* elapsedNs) {
  commandBuffer.draw(texture_, [](const gpu_standin::Pixels&) {});
  const auto renderEvent = engine_.plugin().getRenderEvent();
  gpu_standin::engine::beginRecording(commandBuffer);
  const std::int64_t start = nowNs();
  void* submission = engine_.plugin().createSubmission(1, 1);
  renderEvent(0, submission);
  if (elapsedNs != nullptr) *elapsedNs = nowNs() - start;
  gpu_standin::engine::endRecording();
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
