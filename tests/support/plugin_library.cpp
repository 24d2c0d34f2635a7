/*
 * Loads the plug-in once, on the first plugin() call; a failure prints the reason and aborts the
 * process, so callers never get an empty table.
 */
#include "support/plugin_library.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace test {
namespace {

PluginLibrary load() {
  std::string error;
  const std::optional<PluginLibrary> exports = plugin_loader::loadListed(KOBAL_PLUGIN_PATH, error);
  if (!exports) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::abort();
  }
  return *exports;
}

}  // namespace

const PluginLibrary& plugin() {
  static const PluginLibrary lib = load();
  return lib;
}

}  // namespace test
