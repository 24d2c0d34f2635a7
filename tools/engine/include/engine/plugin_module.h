// The plug-in module (plugin_loader) with the exports the player calls bound by name,
// as the engine binds a native plug-in. Move-only owner of the loaded module.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "KobalFrames.h"
#include "plugin_loader/module.h"

namespace engine {

// Written out by name rather than made from the plug-in's list of exports: the real
// engine asks for the names its scripts declare, so a rename or a removal in the
// plug-in's list must break the player here, not silently follow it. It binds what
// the player calls and no more.
struct PluginExports {
  decltype(&UnityPluginLoad) load;
  decltype(&UnityPluginUnload) unload;
  decltype(&KobalFramesConfigure) configure;
  decltype(&KobalFramesSetPresentation) setPresentation;
  decltype(&KobalFramesStop) stop;
  decltype(&KobalFramesIsIdle) isIdle;
  decltype(&KobalFramesCreateSubmission) createSubmission;
  decltype(&KobalFramesGetRenderEvent) getRenderEvent;
  decltype(&KobalFramesWatchParent) watchParent;
  decltype(&KobalFramesParentAlive) parentAlive;
  decltype(&KobalFramesHideWindow) hideWindow;
  decltype(&KobalFramesValidControl) validControl;
  decltype(&KobalFramesValidSpeech) validSpeech;
  decltype(&KobalFramesIsolationProbe) isolationProbe;
};

class PluginModule {
 public:
  // Absent, with `error` set, when the module cannot be loaded or lacks an export.
  static std::optional<PluginModule> open(const std::string& path, std::string& error);

  const PluginExports& exports() const { return exports_; }

 private:
  PluginModule(plugin_loader::Module module, const PluginExports& exports)
      : module_(std::move(module)), exports_(exports) {}
  plugin_loader::Module module_;
  PluginExports exports_;
};

// Where the plug-in lies in the player's bundle: ../PlugIns/KobalFrames.so from the
// folder of the executable's real path. Absent when that path cannot be found.
std::optional<std::string> bundledPluginPath();

}  // namespace engine
