#include "support/plugin_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace kobal::test {
namespace {

void* symbol(void* handle, const char* name) {
  void* found = ::dlsym(handle, name);
  if (found == nullptr) {
    std::fprintf(stderr, "plug-in lacks export %s\n", name);
    std::abort();
  }
  return found;
}

template <typename F>
void bind(F& slot, void* handle, const char* name) {
  slot = reinterpret_cast<F>(symbol(handle, name));
}

PluginLibrary loadPlugin() {
  PluginLibrary lib{};
  lib.path = KOBAL_PLUGIN_PATH;
  lib.handle = ::dlopen(lib.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib.handle == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", lib.path.c_str(), ::dlerror());
    std::abort();
  }
  bind(lib.load, lib.handle, "UnityPluginLoad");
  bind(lib.unload, lib.handle, "UnityPluginUnload");
  bind(lib.configure, lib.handle, "KobalFramesConfigure");
  bind(lib.setPresentation, lib.handle, "KobalFramesSetPresentation");
  bind(lib.stop, lib.handle, "KobalFramesStop");
  bind(lib.isIdle, lib.handle, "KobalFramesIsIdle");
  bind(lib.createSubmission, lib.handle, "KobalFramesCreateSubmission");
  bind(lib.getRenderEvent, lib.handle, "KobalFramesGetRenderEvent");
  bind(lib.watchParent, lib.handle, "KobalFramesWatchParent");
  bind(lib.parentAlive, lib.handle, "KobalFramesParentAlive");
  bind(lib.hideWindow, lib.handle, "KobalFramesHideWindow");
  bind(lib.validControl, lib.handle, "KobalFramesValidControl");
  bind(lib.validSpeech, lib.handle, "KobalFramesValidSpeech");
  bind(lib.hostTimeNs, lib.handle, "KobalFramesHostTimeNs");
  bind(lib.isolationProbe, lib.handle, "KobalFramesIsolationProbe");
  return lib;
}

}  // namespace

const PluginLibrary& plugin() {
  static const PluginLibrary lib = loadPlugin();
  return lib;
}

}  // namespace kobal::test
