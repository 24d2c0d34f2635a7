// UnityPlayer on Linux: the engine player that the launcher starts. It loads the
// KobalFrames plug-in, hands it the engine's interfaces, configures a producer
// session on its render texture and renders the avatar until the host tells it to
// stop. Run it with --help for its command line.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/gpu/backend.h"
#include "engine/input_reader.h"
#include "engine/log_file.h"
#include "engine/options.h"
#include "engine/plugin_module.h"
#include "engine/render_thread.h"
#include "engine/scripts.h"
#include "engine/shutdown_signals.h"
#include "main_thread.h"
#include "standard_descriptors.h"

namespace engine {
namespace {

// The player's exit statuses, as --help lists them.
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitHostRefused = 3;
constexpr int kExitGpuLost = 4;

int runPlayer(const Options& options) {
  std::string error;
  const std::optional<std::string> pluginPath =
      options.pluginPath ? options.pluginPath : bundledPluginPath();
  if (!pluginPath) {
    logLine("cannot find the executable's own path to locate the plug-in");
    return kExitFailure;
  }
  std::optional<PluginModule> module = PluginModule::open(*pluginPath, error);
  if (!module) {
    logLine(error);
    return kExitFailure;
  }
  const PluginExports& plugin = module->exports();

  std::unique_ptr<GpuBackend> gpu = makeGpuBackend(options);
  if (!gpu) return kExitFailure;
  plugin.load(gpu->registry());

  int status = 0;
  Scripts::Ending ending = Scripts::Ending::failed;
  {
    MainThread mainThread(options);
    InputReader input(STDIN_FILENO);
    RenderThread render(*gpu, plugin.getRenderEvent(), options.flipY, mainThread.frames());
    Scripts scripts(plugin, input, render, options, gpu->texture());
    std::atomic<bool> scriptsDone{false};
    std::thread scriptsThread([&] {
      try {
        ending = scripts.run();
      } catch (const std::exception& e) {
        logLine(std::string("scripts: fatal: ") + e.what());
        plugin.stop();
      }
      scriptsDone.store(true);
    });
    status = mainThread.run([&] { return scriptsDone.load(); });
    scriptsThread.join();
  }
  plugin.unload();
  // Every completion handler and its release have run before the module goes.
  gpu.reset();
  switch (ending) {
    case Scripts::Ending::failed: return kExitFailure;
    case Scripts::Ending::hostRefused:
      logLine("ended with status " + std::to_string(kExitHostRefused) + ": process " +
              std::to_string(*options.hostPID) + " is not the host application");
      return kExitHostRefused;
    case Scripts::Ending::gpuLost:
      logLine("ended with status " + std::to_string(kExitGpuLost) + ": the GPU device is lost");
      return kExitGpuLost;
    case Scripts::Ending::stopped: break;
  }
  logLine("stopped");
  return status;
}

}  // namespace
}  // namespace engine

int main(int argc, char** argv) {
  if (!engine::openStandardDescriptors()) return engine::kExitFailure;
  engine::catchShutdownSignals();
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto logFile = engine::findLogFile(arguments);
    if (logFile) engine::sendLogTo(*logFile);
    const engine::ParsedOptions parsed = engine::parseOptions(arguments);
    if (!parsed.error.empty()) {
      const std::string line = parsed.error + "; run UnityPlayer --help for the options";
      engine::logLine(line);
      if (logFile) engine::tellCaller(line + " (log: " + *logFile + ")");
      return engine::kExitUsage;
    }
    if (parsed.options.help) {
      std::fputs(engine::kUsage, stdout);
      return 0;
    }
    return engine::runPlayer(parsed.options);
  } catch (const std::exception& e) {
    engine::logLine(std::string("fatal: ") + e.what());
  } catch (...) {
    engine::logLine("fatal: unknown error");
  }
  return engine::kExitFailure;
}
