// The procfs mounts the supervisor reads /proc paths by: the one at /proc, as its root.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "path_resolver.h"

namespace {

TEST(ProcMounts, ListsTheProcfsAtProcAsARoot) {
  const std::vector<sandbox::ProcMount> mounts = sandbox::procMounts();
  EXPECT_TRUE(std::any_of(mounts.begin(), mounts.end(), [](const sandbox::ProcMount& mount) {
    return mount.path == "/proc" && mount.isRoot;
  }));
}

}  // namespace
