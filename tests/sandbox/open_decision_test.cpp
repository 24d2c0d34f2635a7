// The supervisor's open decision in process, without the kernel: every kind of open
// against every kind of rule a path can fall under.
#include <fcntl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "open_decision.h"
#include "rules.h"

namespace {

using sandbox::decideOpen;

// The rules the launcher's profile gives, in small: a folder on the way down (by its
// exact path), a read subpath, a write subpath (also readable, as the profile lists it
// among the read subpaths), a write-data literal on a readable file, and /dev.
sandbox::Rules rules() {
  sandbox::Profile profile;
  profile.readLiterals = {"/", "/a", "/d"};
  profile.readSubpaths = {"/r", "/w", "/dev"};
  profile.writeSubpaths = {"/w"};
  profile.writeDataLiterals = {"/d"};
  return sandbox::Rules(profile, {"/dev/dri/renderD128"});
}

// The paths, in the order of each row's outcomes.
const std::vector<std::string> kPaths = {
    "/r/f",                 // under a read subpath
    "/a",                   // a folder on the way down, by its exact path
    "/a/f",                 // beneath it: no rule
    "/w/f",                 // under a write subpath
    "/d",                   // a write-data literal
    "/n/f",                 // no rule at all
    "/dev/null",            // a device the /dev rule gives
    "/dev/pts/0",           // a terminal, which it does not
    "/dev/dri/renderD128",  // a render node
};

struct Row {
  const char* what;
  std::uint64_t flags;
  // One letter per path: y allowed, c allowed without creating, - refused.
  const char* outcomes;
};

TEST(OpenDecision, EveryKindOfOpenAgainstEveryKindOfRule) {
  const sandbox::Rules table = rules();
  // clang-format off
  const Row rows[] = {
      {"reading",                     O_RDONLY,                    "yy-yy-y-y"},
      {"writing",                     O_WRONLY,                    "---yy---y"},
      {"reading and writing",         O_RDWR,                      "---yy---y"},
      {"reading, truncating",         O_RDONLY | O_TRUNC,          "---yy---y"},
      {"creating for writing",        O_WRONLY | O_CREAT,          "---yc---c"},
      {"creating for reading",        O_RDONLY | O_CREAT,          "cc-yc-c-c"},
      {"creating a new one only",     O_WRONLY | O_CREAT | O_EXCL, "---y-----"},
      {"a path descriptor",           O_PATH,                      "yy-yy-y-y"},
      {"a nameless file in a folder", sandbox::kTmpFile | O_RDWR,  "---y-----"},
  };
  // clang-format on
  for (const Row& row : rows) {
    for (std::size_t i = 0; i < kPaths.size(); ++i) {
      const auto decision = decideOpen(table, row.flags, kPaths[i]);
      const char got = !decision.allowed ? '-' : decision.withoutCreate ? 'c' : 'y';
      EXPECT_EQ(got, row.outcomes[i]) << row.what << " " << kPaths[i];
    }
  }
}

}  // namespace
