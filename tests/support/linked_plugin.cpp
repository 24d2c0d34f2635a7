/*
 * Expands the export list into one assignment per entry, filling a table built once, on first use.
 */
#include "support/linked_plugin.h"

namespace test {

const PluginLibrary& linkedPlugin() {
  static const PluginLibrary lib = [] {
    PluginLibrary bound{};
#define KOBAL_FRAMES_EXPORT(name, member, returnType, parameters) bound.member = &name;
#include "KobalFramesExports.def"
#undef KOBAL_FRAMES_EXPORT
    return bound;
  }();
  return lib;
}

}  // namespace test
