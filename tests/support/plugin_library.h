// The built KobalFrames module, loaded with dlopen and every listed export bound by
// name the way the engine binds it. One instance per test process.
#pragma once

#include <cstdint>
#include <string>

#include "KobalFrames.h"

namespace test {

struct PluginLibrary {
#define KOBAL_FRAMES_EXPORT(name, member, returnType, parameters) decltype(&name) member;
#include "KobalFramesExports.def"
#undef KOBAL_FRAMES_EXPORT

  void* handle;
  std::string path;
};

// Loads the module on first use (the test fails fatally if it cannot be loaded or
// lacks an export) and returns it.
const PluginLibrary& plugin();

}  // namespace test
