// The real path the rules are given for each spelling of a profile's path: a path
// without links is taken as written, one through a link (in any component) or not
// written as the kernel spells it is the kernel's own answer, and one that leads
// nowhere has none.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rules.h"
#include "support/temp_dir.h"

namespace {

TEST(SystemRealPath, TakesEachSpellingToWhereItLeads) {
  const test::TempDir dir;
  const std::string base = dir.path();
  ASSERT_EQ(::mkdir((base + "/folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((base + "/folder/inner").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("folder", (base + "/link").c_str()), 0);
  ASSERT_EQ(::symlink("inner", (base + "/folder/last").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (base + "/dangling").c_str()), 0);
  // The temporary folder's own path may hold a link (/tmp on some systems).
  const std::optional<std::string> real = sandbox::systemRealPath(base);
  ASSERT_TRUE(real);

  struct Case {
    std::string path;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"/", "/"},
      {*real + "/folder/inner", *real + "/folder/inner"},
      {base + "/link/inner", *real + "/folder/inner"},
      {base + "/folder/last", *real + "/folder/inner"},
      {base + "/folder/./inner", *real + "/folder/inner"},
      {base + "/folder//inner", *real + "/folder/inner"},
      {base + "/folder/inner/", *real + "/folder/inner"},
      {base + "/folder/inner/..", *real + "/folder"},
      {base + "/missing", std::nullopt},
      {base + "/dangling", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(sandbox::systemRealPath(c.path), c.expected) << c.path;
}

}  // namespace
