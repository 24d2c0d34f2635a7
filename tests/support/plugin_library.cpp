/*
 * Loads the module once and looks up each export of the list by name. A failed load or a missing
 * export prints a message and aborts, so a caller gets a complete table or none.
 */
#include "support/plugin_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace test {
namespace {

void* symbol(void* handle, const char* name) {
  void* found = ::dlsym(handle, name);
  if (found == nullptr) {
    std::fprintf(stderr, "plug-in lacks export %s\n", name);
    std::abort();
  }
  return found;
}

// F is deduced from the slot, so the cast follows the type declared for that member.
template <typename F>
void bind(F& slot, void* handle, const char* name) {
  slot = reinterpret_cast<F>(symbol(handle, name));
}

PluginLibrary loadPlugin() {
  PluginLibrary lib{};
  lib.path = KOBAL_PLUGIN_PATH;
  // RTLD_NOW resolves undefined functions here, so a missing one fails the load, not a later call.
  lib.handle = ::dlopen(lib.path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib.handle == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", lib.path.c_str(), ::dlerror());
    std::abort();
  }
#define KOBAL_FRAMES_EXPORT(name, member, returnType, parameters) \
  bind(lib.member, lib.handle, #name);
#include "KobalFramesExports.def"
#undef KOBAL_FRAMES_EXPORT
  return lib;
}

}  // namespace

const PluginLibrary& plugin() {
  static const PluginLibrary lib = loadPlugin();
  return lib;
}

}  // namespace test
