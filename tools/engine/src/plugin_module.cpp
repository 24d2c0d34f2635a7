/*
 * Loads the plug-in's shared library and looks up the functions the engine calls in it. Opening is
 * all or nothing: a PluginModule exists only with every export bound, and it owns the library
 * handle, because the function pointers are valid only while the library stays loaded.
 */
#include "engine/plugin_module.h"

#include <dlfcn.h>

#include <utility>

#include "platform/paths.h"
#include "platform/user_folders.h"

namespace engine {
namespace {

// Fills one slot of PluginExports. The cast trusts the slot's declared type, since dlsym knows
// only the name: a signature that differs from the plug-in's is not noticed here.
template <typename F>
bool bind(void* handle, const char* name, F& slot, std::string& error) {
  void* found = ::dlsym(handle, name);
  if (found == nullptr) {
    error = std::string("the plug-in lacks the export ") + name;
    return false;
  }
  slot = reinterpret_cast<F>(found);
  return true;
}

}  // namespace

std::optional<PluginModule> PluginModule::open(const std::string& path, std::string& error) {
  // RTLD_NOW resolves the library's undefined functions at once, so a missing one fails here and
  // not at a first call in mid-session. RTLD_LOCAL keeps its symbols from being used to resolve
  // libraries loaded later.
  platform::UniqueHandle<LoadedModuleTraits> module(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  void* const handle = module.get();
  if (!module) {
    const char* reason = ::dlerror();
    error = "cannot load the plug-in " + path + ": " + (reason != nullptr ? reason : "unknown");
    return std::nullopt;
  }
  PluginExports e{};
  // The chain stops at the first missing export, so `error` names that one.
  const bool bound = bind(handle, "UnityPluginLoad", e.load, error) &&
                     bind(handle, "UnityPluginUnload", e.unload, error) &&
                     bind(handle, "KobalFramesConfigure", e.configure, error) &&
                     bind(handle, "KobalFramesSetPresentation", e.setPresentation, error) &&
                     bind(handle, "KobalFramesStop", e.stop, error) &&
                     bind(handle, "KobalFramesIsIdle", e.isIdle, error) &&
                     bind(handle, "KobalFramesCreateSubmission", e.createSubmission, error) &&
                     bind(handle, "KobalFramesGetRenderEvent", e.getRenderEvent, error) &&
                     bind(handle, "KobalFramesWatchParent", e.watchParent, error) &&
                     bind(handle, "KobalFramesParentAlive", e.parentAlive, error) &&
                     bind(handle, "KobalFramesHideWindow", e.hideWindow, error) &&
                     bind(handle, "KobalFramesValidControl", e.validControl, error) &&
                     bind(handle, "KobalFramesValidSpeech", e.validSpeech, error) &&
                     bind(handle, "KobalFramesIsolationProbe", e.isolationProbe, error);
  if (!bound) return std::nullopt;
  return PluginModule(std::move(module), e);
}

void LoadedModuleTraits::release(void* handle) noexcept { ::dlclose(handle); }

// For an executable at /a/bin/UnityPlayer the result leads to /a/PlugIns/KobalFrames.so. Nothing
// here checks that the file exists.
std::optional<std::string> bundledPluginPath() {
  const std::optional<std::string> executable = platform::executablePath();
  if (!executable) return std::nullopt;
  return platform::paths::join(platform::paths::deletingLastComponent(*executable),
                               "../PlugIns/KobalFrames.so");
}

}  // namespace engine
