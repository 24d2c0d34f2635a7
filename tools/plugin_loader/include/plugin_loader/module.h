// The plug-in module, loaded by path with dlopen (every symbol resolved at once, none
// made visible to other modules) and its exports looked up by name, as the engine
// loads a native plug-in.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "KobalFrames.h"
#include "platform/unique_handle.h"

namespace plugin_loader {

struct LoadedModuleTraits {
  using Handle = void*;
  static constexpr void* empty() noexcept { return nullptr; }
  static constexpr bool owns(void* handle) noexcept { return handle != nullptr; }
  static void release(void* handle) noexcept;  // dlclose
};

// Every export of the plug-in's list (KobalFramesExports.def), for the tests and the
// benchmarks, which follow the list. The engine stand-in binds the names it calls on
// its own instead.
struct ListedExports {
#define KOBAL_FRAMES_EXPORT(name, member, returnType, parameters) decltype(&name) member;
#include "KobalFramesExports.def"
#undef KOBAL_FRAMES_EXPORT
};

// Move-only owner of the loaded module; the module is closed when it goes.
class Module {
 public:
  // Absent, with `error` set, when the module cannot be loaded.
  static std::optional<Module> open(const std::string& path, std::string& error);

  // Points `slot` at the export `name`; false, with `error` set, when the module
  // lacks it.
  template <typename F>
  bool bind(const char* name, F& slot, std::string& error) const {
    void* const found = symbol(name);
    if (found == nullptr) {
      error = std::string("the plug-in lacks the export ") + name;
      return false;
    }
    slot = reinterpret_cast<F>(found);
    return true;
  }

 private:
  friend std::optional<ListedExports> loadListed(const std::string& path, std::string& error);

  explicit Module(platform::UniqueHandle<LoadedModuleTraits> handle) : handle_(std::move(handle)) {}
  void* symbol(const char* name) const;

  platform::UniqueHandle<LoadedModuleTraits> handle_;
};

// Loads the module at `path` and binds every listed export, leaving the module loaded
// until the process ends (the exports outlive any owner); absent, with `error` set,
// when it cannot be loaded or lacks an export.
std::optional<ListedExports> loadListed(const std::string& path, std::string& error);

}  // namespace plugin_loader
