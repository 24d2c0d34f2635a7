/*
 * Loads the plug-in module and binds its C entry points into one table of function pointers.
 * Opening is all or nothing: a PluginModule exists only when each listed entry was found.
 * bundledPluginPath works out where the module lies relative to the executable.
 */
#include "engine/plugin_module.h"

#include <utility>

#include "platform/paths.h"
#include "platform/user_folders.h"

namespace engine {

std::optional<PluginModule> PluginModule::open(const std::string& path, std::string& error) {
  std::optional<plugin_loader::Module> module = plugin_loader::Module::open(path, error);
  if (!module) return std::nullopt;
  const plugin_loader::Module& m = *module;
  PluginExports e{};
  // The chain stops at the first entry that cannot be bound, so `error` is not passed on to later
  // lookups.
  const bool bound =
      m.bind("UnityPluginLoad", e.load, error) && m.bind("UnityPluginUnload", e.unload, error) &&
      m.bind("KobalFramesConfigure", e.configure, error) &&
      m.bind("KobalFramesSetPresentation", e.setPresentation, error) &&
      m.bind("KobalFramesStop", e.stop, error) && m.bind("KobalFramesIsIdle", e.isIdle, error) &&
      m.bind("KobalFramesCreateSubmission", e.createSubmission, error) &&
      m.bind("KobalFramesGetRenderEvent", e.getRenderEvent, error) &&
      m.bind("KobalFramesWatchParent", e.watchParent, error) &&
      m.bind("KobalFramesParentAlive", e.parentAlive, error) &&
      m.bind("KobalFramesHideWindow", e.hideWindow, error) &&
      m.bind("KobalFramesValidControl", e.validControl, error) &&
      m.bind("KobalFramesValidSpeech", e.validSpeech, error) &&
      m.bind("KobalFramesIsolationProbe", e.isolationProbe, error);
  if (!bound) return std::nullopt;
  // The module moves into the same object as the pointers, which point into its code and are valid
  // only while it stays loaded.
  return PluginModule(std::move(*module), e);
}

std::optional<std::string> bundledPluginPath() {
  const std::optional<std::string> executable = platform::executablePath();
  if (!executable) return std::nullopt;
  // For an executable /a/bin/player this gives /a/bin/../PlugIns/KobalFrames.so.
  return platform::paths::join(platform::paths::deletingLastComponent(*executable),
                               "../PlugIns/KobalFrames.so");
}

}  // namespace engine
