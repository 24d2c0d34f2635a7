/*
 * Wraps dlopen, dlsym and dlclose so that a module closes with its owner, except after
 * loadListed() succeeds, which gives up ownership for good.
 */
#include "plugin_loader/module.h"

#include <dlfcn.h>

#include <utility>

namespace plugin_loader {

void LoadedModuleTraits::release(void* handle) noexcept { ::dlclose(handle); }

std::optional<Module> Module::open(const std::string& path, std::string& error) {
  // RTLD_NOW makes an unresolved function fail here, with a reason, rather than at its first call.
  platform::UniqueHandle<LoadedModuleTraits> handle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
  if (!handle) {
    const char* reason = ::dlerror();
    error = "cannot load the plug-in " + path + ": " + (reason != nullptr ? reason : "unknown");
    return std::nullopt;
  }
  return Module(std::move(handle));
}

void* Module::symbol(const char* name) const { return ::dlsym(handle_.get(), name); }

std::optional<ListedExports> loadListed(const std::string& path, std::string& error) {
  std::optional<Module> module = Module::open(path, error);
  if (!module) return std::nullopt;
  ListedExports exports{};
// Expands to one bind() per listed export. The first one missing returns early, while `module`
// still owns the handle and so closes it.
#define KOBAL_FRAMES_EXPORT(name, member, returnType, parameters) \
  if (!module->bind(#name, exports.member, error)) return std::nullopt;
#include "KobalFramesExports.def"
#undef KOBAL_FRAMES_EXPORT
  // Never closed: the module stays when `module` goes.
  (void)module->handle_.release();
  return exports;
}

}  // namespace plugin_loader
