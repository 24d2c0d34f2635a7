// A program the sandbox tests run confined that watches the host through the
// plug-in's exports, as the engine's scripts do: `sandbox_watch_probe PLUGIN OP...`,
// where OP is "watch PID" (KobalFramesWatchParent), "alive" (KobalFramesParentAlive)
// or "await" (one line from standard input, so that the test can act meanwhile). It
// prints one line per operation: "true", "false" or "ok".
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "KobalFrames.h"

namespace {

template <typename Function>
Function bind(void* module, const char* name) {
  void* symbol = ::dlsym(module, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "watch probe: the plug-in lacks %s\n", name);
    std::exit(2);
  }
  return reinterpret_cast<Function>(symbol);
}

}  // namespace

int main(int argc, char** argv) {
  // A supervisor that stopped answering must fail the test, not hang it.
  ::alarm(20);
  if (argc < 2) return 2;
  void* module = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "watch probe: %s\n", ::dlerror());
    return 2;
  }
  const auto watchParent =
      bind<decltype(&KobalFramesWatchParent)>(module, "KobalFramesWatchParent");
  const auto parentAlive =
      bind<decltype(&KobalFramesParentAlive)>(module, "KobalFramesParentAlive");
  for (int i = 2; i < argc; ++i) {
    const std::string op = argv[i];
    std::string line;
    if (op == "watch" && i + 1 < argc) {
      line = watchParent(std::stoi(argv[++i])) ? "true" : "false";
    } else if (op == "alive") {
      line = parentAlive() ? "true" : "false";
    } else if (op == "await") {
      std::getline(std::cin, line);
      line = "ok";
    } else {
      std::fprintf(stderr, "watch probe: unknown operation %s\n", op.c_str());
      return 2;
    }
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  return 0;
}
