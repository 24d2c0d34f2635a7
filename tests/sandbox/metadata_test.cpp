// Changing a file's metadata (mode, owner, times, extended attributes) from inside is
// decided like writing it: by path, and for the descriptor forms by the descriptor's
// file, whatever the descriptor was opened for. Each change is one the program's
// user may make outside, so a refusal is the sandbox's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "confined_folders.h"
#include "sandbox_run.h"

namespace test {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST(SandboxMetadata, ChangesAreDecidedLikeWrites) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const std::string data = folders.path("home/data");
  const std::string readOnly = folders.path("ro/file.txt");
  ::chmod(readOnly.c_str(), 0644);
  fs::create_symlink(readOnly, data + "/link-ro");
  writeFile(data + "/attributes.txt", "x");
  // Whether this file system takes user attributes at all.
  const std::string attributes =
      ::setxattr(folders.path("home/host").c_str(), "user.kobal", "x", 1, 0) == 0 ? "ok"
                                                                                  : "EOPNOTSUPP";
  // clang-format off
  std::vector<Outcome> outcomes = {
      {"the mode of a file the read rules give", {"meta", "chmod", readOnly}, "EPERM"},
      {"through a link in the data folder", {"meta", "chmod", data + "/link-ro"}, "EPERM"},
      {"by its descriptor, opened for reading", {"meta", "fchmod", readOnly}, "EPERM"},
      {"by fchmodat2 on the descriptor", {"meta", "fchmodat2-empty", readOnly}, "EPERM"},
      {"its owner", {"meta", "chown", readOnly}, "EPERM"},
      {"by its descriptor", {"meta", "fchown", readOnly}, "EPERM"},
      {"its times", {"meta", "utimes", readOnly}, "EPERM"},
      {"set to a time of the program's", {"meta", "utimensat", readOnly}, "EPERM"},
      {"by its descriptor", {"meta", "futimens", readOnly}, "EPERM"},
      {"an attribute", {"meta", "setxattr", readOnly}, "EPERM"},
      {"by setxattrat", {"meta", "setxattrat", readOnly}, "EPERM"},
      {"by its descriptor", {"meta", "fsetxattr", readOnly}, "EPERM"},
      {"removing one", {"meta", "removexattr", readOnly}, "EPERM"},
      {"by its descriptor", {"meta", "fremovexattr", readOnly}, "EPERM"},
      {"a system file's times", {"meta", "utimensat", "/etc/hostname"}, "EPERM"},
      {"a system file's attribute", {"meta", "setxattr", "/etc/hostname"}, "EPERM"},
      {"a file outside every rule", {"meta", "chmod", folders.path("outside/secret.txt")}, "EPERM"},
      // Inside the write rules each change is the kernel's to make.
      {"the mode of a file of the data folder", {"meta", "chmod", data + "/existing.txt"}, "ok"},
      {"by its descriptor", {"meta", "fchmod", data + "/existing.txt"}, "ok"},
      {"its owner", {"meta", "chown", data + "/existing.txt"}, "ok"},
      {"the link itself, not where it leads", {"meta", "lchown", data + "/link-ro"}, "ok"},
      {"no link has a mode", {"meta", "chmod-nofollow", data + "/link-ro"}, "EOPNOTSUPP"},
      {"its times, by its descriptor", {"meta", "futimens", data + "/existing.txt"}, "ok"},
      {"and by its path", {"meta", "utimensat", data + "/existing.txt"}, "ok"},
      {"an attribute", {"meta", "setxattr", data + "/attributes.txt"}, attributes},
      {"by its descriptor", {"meta", "fsetxattr", data + "/attributes.txt"}, attributes},
      {"removing it", {"meta", "removexattr", data + "/attributes.txt"}, attributes},
      {"a file that is not there", {"meta", "chmod", data + "/missing"}, "ENOENT"},
  };
  // clang-format on
  expectOutcomes(folders.profile(), outcomes);
  EXPECT_EQ(modeOf(readOnly), 0644);
  EXPECT_EQ(modeOf(data + "/existing.txt"), 0600);
  struct stat status {};
  ASSERT_EQ(::stat((data + "/existing.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, 12345);
  // Outside, the same changes of the read-only file are the user's to make.
  const auto unconfined =
      runUnconfinedProbe({"meta", "chmod", readOnly, "meta", "utimes", readOnly});
  EXPECT_EQ(unconfined.lines(), (std::vector<std::string>{"ok", "ok"}));
}

}  // namespace
}  // namespace test
