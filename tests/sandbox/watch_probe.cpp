// A program the sandbox tests run confined that watches the host through the
// plug-in's exports, as the engine's scripts do: `sandbox_watch_probe PLUGIN OP...`,
// where OP is "watch PID" (KobalFramesWatchParent), "alive" (KobalFramesParentAlive)
// or "await" (one line from standard input, so that the test can act meanwhile). It
// prints one line per operation: "true", "false" or "ok".
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

#include "plugin_loader/module.h"

int main(int argc, char** argv) {
  // A supervisor that stopped answering must fail the test, not hang it.
  ::alarm(20);
  if (argc < 2) return 2;
  std::string error;
  const std::optional<plugin_loader::Module> module = plugin_loader::Module::open(argv[1], error);
  decltype(&KobalFramesWatchParent) watchParent = nullptr;
  decltype(&KobalFramesParentAlive) parentAlive = nullptr;
  if (!module || !module->bind("KobalFramesWatchParent", watchParent, error) ||
      !module->bind("KobalFramesParentAlive", parentAlive, error)) {
    std::fprintf(stderr, "watch probe: %s\n", error.c_str());
    return 2;
  }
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
