/*
 * Lays out a small folder tree with known file contents and derives the launcher's sandbox lists
 * from it, so tests can try paths inside and outside the rules. A separate check asks the running
 * kernel for the features the confinement needs.
 */
#include "confined_folders.h"

#include <linux/landlock.h>
#include <linux/seccomp.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>

#include "isolation_profile.h"
#include "sandbox_run.h"

namespace test {

ConfinedFolders::ConfinedFolders() {
  for (const char* folder : {"home/data", "home/data-evil", "home/host", "ro", "outside",
                             "cache/C/local.norvi.brisane-avatar-renderer/com.apple.metal"}) {
    std::filesystem::create_directories(path(folder));
  }
  writeFile(path("home/data/existing.txt"), "data");
  writeFile(path("home/data-evil/secret.txt"), "evil");
  writeFile(path("ro/file.txt"), "read-only");
  writeFile(path("outside/secret.txt"), "secret");
}

ProfileLists ConfinedFolders::lists() const {
  const std::string probeFolder = std::filesystem::path(kProbe).parent_path();
  ProfileLists lists =
      launcher::isolationLists(probeFolder, path("home/data"), path("home/host"),
                               path("cache/C/local.norvi.brisane-avatar-renderer/com.apple.metal"));
  // Added after the launcher's own lists are built, and to the read list alone, so "ro" gets no
  // write rule.
  lists.readSubpaths.push_back(path("ro"));
  return lists;
}

bool kernelConfines() {
  // With this flag the call makes no ruleset but returns the ABI version; a failure gives -1,
  // which is below 6.
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  std::uint32_t action = SECCOMP_RET_USER_NOTIF;
  return abi >= 6 && ::syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0, &action) == 0;
}

}  // namespace test
