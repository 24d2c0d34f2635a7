#include "support/plugin_library.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace test {
namespace {

PluginLibrary load() {
  std::string error;
  std::optional<plugin_loader::Module> module =
      plugin_loader::Module::open(KOBAL_PLUGIN_PATH, error);
  PluginLibrary exports{};
  if (!module || !plugin_loader::bindListed(*module, exports, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  // What the tests leave for the process's exit may still call into it.
  module->keepForTheProcess();
  return exports;
}

}  // namespace

const PluginLibrary& plugin() {
  static const PluginLibrary lib = load();
  return lib;
}

}  // namespace test
