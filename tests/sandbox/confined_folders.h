// A private folder tree laid out as the launcher's folders, with the profile the
// launcher would write for it. The read root is the folder of the probe program, as
// the engine player lies inside the launcher's read root.
//
//   home/data                     the data folder (written)
//   home/data-evil                a folder whose name extends the data folder's
//   home/host                     the host-container data folder (written)
//   cache/C/local.norvi.brisane-avatar-renderer/com.apple.metal
//                                 the Metal cache folder (written); cache/C is the
//                                 per-user cache folder, cache/C and cache its
//                                 write-data literals
//   ro                            a further read subpath (read, not written)
//   outside                       named by no rule
#pragma once

#include <string>

#include "platform/sandbox_profile.h"
#include "support/environment_skip.h"
#include "support/temp_dir.h"

namespace test {

using ProfileLists = platform::sandbox_profile::Lists;

// The profile text for `lists`, as the launcher writes it.
inline std::string profileText(const ProfileLists& lists) {
  return platform::sandbox_profile::format(lists).value();
}

class ConfinedFolders {
 public:
  ConfinedFolders();

  std::string path(const std::string& relative) const { return base_.path() + "/" + relative; }
  const std::string& base() const { return base_.path(); }

  ProfileLists lists() const;  // the launcher's lists, with "ro" as a read subpath
  std::string profile() const { return profileText(lists()); }

 private:
  TempDir base_;
};

// Skips the test unless the kernel has what the runner needs (Landlock ABI 6, seccomp
// user notification).
bool kernelConfines();
#define SKIP_UNLESS_KERNEL_CONFINES() \
  if (!::test::kernelConfines())      \
  KOBAL_ENVIRONMENT_SKIP("the kernel lacks Landlock ABI 6 or seccomp user notification")

}  // namespace test
