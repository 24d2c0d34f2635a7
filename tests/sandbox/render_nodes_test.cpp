// The render-node rule: of what a GPU's device folder holds, only the render nodes
// (character devices "renderD<N>") become write-data literals; card nodes, look-alike
// names, files, links and folders do not.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "render_nodes.h"
#include "support/environment_skip.h"
#include "support/temp_dir.h"

namespace test {
namespace {

enum class Kind { characterDevice, file, link, folder };

TEST(RenderNodes, OnlyRenderNodeDevicesAreGranted) {
  TempDir dri;
  struct Entry {
    const char* name;
    Kind kind;
    bool granted;
  };
  // clang-format off
  const Entry entries[] = {
      {"renderD128", Kind::characterDevice, true},
      {"renderD129", Kind::characterDevice, true},
      {"card0", Kind::characterDevice, false},      // display control
      {"renderD", Kind::characterDevice, false},    // no number
      {"renderD12a", Kind::characterDevice, false},
      {"xrenderD130", Kind::characterDevice, false},
      {"renderD131", Kind::file, false},
      {"renderD132", Kind::link, false},            // to renderD128
      {"renderD133", Kind::folder, false},
  };
  // clang-format on
  std::vector<std::string> expected;
  for (const Entry& entry : entries) {
    const std::string path = dri.file(entry.name);
    int made = 0;
    switch (entry.kind) {
      // The null device's numbers: a harmless character device.
      case Kind::characterDevice:
        made = ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3));
        break;
      case Kind::file: writeFile(path, ""); break;
      case Kind::link: made = ::symlink(dri.file("renderD128").c_str(), path.c_str()); break;
      case Kind::folder: made = ::mkdir(path.c_str(), 0700); break;
    }
    if (made != 0 && errno == EPERM) {
      KOBAL_ENVIRONMENT_SKIP("cannot make device nodes here: " << std::strerror(errno));
    }
    ASSERT_EQ(made, 0) << entry.name << ": " << std::strerror(errno);
    if (entry.granted) expected.push_back(path);
  }
  EXPECT_EQ(sandbox::renderNodes(dri.path()), expected);
}

TEST(RenderNodes, AMachineWithoutAGpuGetsNone) {
  TempDir base;
  EXPECT_TRUE(sandbox::renderNodes(base.file("no-dri")).empty());
  EXPECT_TRUE(sandbox::renderNodes(base.path()).empty());
}

}  // namespace
}  // namespace test
