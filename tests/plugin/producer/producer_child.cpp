// A producer in a process of its own, for the session tests that need one: started
// with exec, so that no other thread of the test's is copied into it in the middle
// of holding a lock, as fork would.
//
//   producer_child SESSION_DIR sessions       configures two sessions in turn
//   producer_child SESSION_DIR limited-files  configures one, then, with files of at
//                                             most 64 bytes allowed, hides it twice
//   producer_child SESSION_DIR reports        configures one, then writes reports
//                                             until it is killed
//
// Exits 0 when every configuration was accepted; the test reads the rest from the
// session directory and from the child's standard error, the log.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "gpu_standin/device.h"
#include "gpu_standin/engine_interfaces.h"
#include "support/plugin_library.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: producer_child SESSION_DIR sessions|limited-files|reports\n", stderr);
    return 2;
  }
  const std::string directory = argv[1];
  const std::string mode = argv[2];
  const auto& plugin = test::plugin();
  gpu_standin::Device device;
  gpu_standin::engine::setDevice(device.native());
  plugin.load(gpu_standin::engine::registry());
  gpu_standin::TextureDescriptor descriptor;
  descriptor.width = 4;
  descriptor.height = 4;
  const gpu_standin::Texture texture = device.newTexture(descriptor);
  auto configure = [&](const char* sessionID) {
    return plugin.configure(directory.c_str(), texture.native(), sessionID, "b", 0);
  };

  bool accepted = configure("child-1");
  if (mode == "sessions") {
    accepted = accepted && configure("child-2");
  } else if (mode == "reports") {
    // Each newer presentation that is hidden writes a report; the test kills the
    // child, and a child whose test has gone ends.
    for (std::uint64_t sequence = 1; accepted && ::getppid() != 1; ++sequence) {
      plugin.setPresentation(sequence, 1, 0);
    }
  } else if (accepted) {
    // Every report's write now comes up short.
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    plugin.setPresentation(1, 1, 0);
    plugin.setPresentation(2, 1, 0);
  }
  plugin.stop();
  device.drain();
  plugin.unload();
  return accepted ? 0 : 1;
}
