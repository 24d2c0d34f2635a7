// The built KobalFrames module, loaded and every listed export bound by name the way
// the engine binds it (plugin_loader::loadListed). One instance per test process.
#pragma once

#include "plugin_loader/module.h"

namespace test {

using PluginLibrary = plugin_loader::ListedExports;

// Loads the module on first use (the test process aborts if it cannot be loaded or
// lacks an export) and returns it.
const PluginLibrary& plugin();

}  // namespace test
