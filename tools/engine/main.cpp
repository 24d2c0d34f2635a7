// UnityPlayer on Linux: the engine player that the launcher starts. It loads the
// KobalFrames plug-in, hands it the engine's interfaces, configures a producer
// session on its render texture and renders the avatar until the host tells it to
// stop. Run it with --help for its command line.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "gpu_standin/device.h"
#include "gpu_standin/engine_interfaces.h"
#include "input_reader.h"
#include "log_file.h"
#include "main_thread.h"
#include "options.h"
#include "plugin_module.h"
#include "render_thread.h"
#include "scripts.h"

namespace engine {
namespace {

constexpr int kExitFailure = 1;
// Returned only when the command line cannot be parsed; other failures, a caught exception
// included, give kExitFailure.
constexpr int kExitUsage = 2;

// Before any session: the checks that the command line asked for.
void runStartChecks(const Options& options, const PluginExports& plugin) {
  // Both results below are only logged: start-up goes on whatever the plug-in answers.
  if (options.probe) {
    const ProbePaths& p = *options.probe;
    const bool held = plugin.isolationProbe(p.denied.c_str(), p.allowed.c_str(), p.report.c_str());
    logLine(held ? "isolation probe: the isolation holds; report " + p.report
                 : "isolation probe: FAILED; report " + p.report);
  }
  if (options.hostPID) {
    const bool watched = plugin.watchParent(*options.hostPID);
    logLine(watched ? "watching host process " + std::to_string(*options.hostPID)
                    : "process " + std::to_string(*options.hostPID) +
                          " is not the host application; stopping at the first check");
  }
  if (options.hideWindows) plugin.hideWindow();
}

int runPlayer(const Options& options) {
  std::string error;
  const std::optional<std::string> pluginPath =
      options.pluginPath ? options.pluginPath : bundledPluginPath();
  if (!pluginPath) {
    logLine("cannot find the executable's own path to locate the plug-in");
    return kExitFailure;
  }
  // Declared before the device and the texture, so it is destroyed after them on every return
  // path; `plugin` refers into it and must not outlive it.
  std::optional<PluginModule> module = PluginModule::open(*pluginPath, error);
  if (!module) {
    logLine(error);
    return kExitFailure;
  }
  const PluginExports& plugin = module->exports();

  gpu_standin::Device device;
  const gpu_standin::Texture texture = device.newTexture(
      {.width = options.width, .height = options.height, .pixelFormat = options.pixelFormat});
  // Set before the plug-in loads and cleared only after its unload and the drain, so the device is
  // in place for as long as the plug-in may use it.
  gpu_standin::engine::setDevice(device.native());
  plugin.load(gpu_standin::engine::registry());
  runStartChecks(options, plugin);

  if (!plugin.configure(options.sessionDirectory.c_str(), texture.native(),
                        options.sessionID.c_str(), options.buildID.c_str(),
                        options.flipY ? 1 : 0)) {
    logLine("KobalFramesConfigure refused the session (directory " + options.sessionDirectory +
            ", " + std::to_string(options.width) + "x" + std::to_string(options.height) +
            ", pixel format " + std::to_string(options.pixelFormat) +
            "); the directory must be a real folder of this user with mode 0700");
    // From load() onwards an early return has to unload the plug-in itself; nothing else here does
    // it.
    plugin.unload();
    return kExitFailure;
  }
  logLine("session " + options.sessionID + " configured in " + options.sessionDirectory);

  int status = 0;
  {
    // The order of these declarations matters. Scripts holds references to the other two and so is
    // destroyed first; then RenderThread's destructor finishes its frames and waits for the GPU;
    // the input reader stops last. The block closes before unload(), so no render event can still
    // be calling into the plug-in by then.
    InputReader input(STDIN_FILENO);
    RenderThread render(device, texture, plugin.getRenderEvent());
    Scripts scripts(plugin, input, render,
                    Scripts::Settings{options.fps, options.hostPID.has_value()});
    // Written by the scripts thread and polled by this one, hence atomic.
    std::atomic<bool> scriptsDone{false};
    std::thread scriptsThread([&] {
      scripts.run();
      scriptsDone.store(true);
    });
    // If the desktop cannot be taken over, this returns 1 at once, and the join below still waits
    // for the session to end by itself.
    status = runMainThread([&] { return scriptsDone.load(); });
    // The thread's lambda captures locals of this block by reference, and destroying a thread that
    // is still joinable would terminate the process.
    scriptsThread.join();
  }
  plugin.unload();
  // Every completion handler and its release have run before the module goes.
  device.drain();
  gpu_standin::engine::setDevice(nullptr);
  logLine("stopped");
  return status;
}

}  // namespace
}  // namespace engine

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Looked up ahead of the full parse, so that a complaint about the command line reaches the
    // log file too.
    if (auto logFile = engine::findLogFile(arguments)) engine::sendLogTo(*logFile);
    const engine::ParsedOptions parsed = engine::parseOptions(arguments);
    if (!parsed.error.empty()) {
      engine::logLine(parsed.error);
      std::fputs(engine::kUsage, stderr);
      return engine::kExitUsage;
    }
    if (parsed.options.help) {
      // Requested help is normal output and goes to standard output with status 0; after an error
      // the same text goes to standard error.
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
