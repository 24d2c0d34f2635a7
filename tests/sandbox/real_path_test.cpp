// The real path the rules are given for each spelling of a profile's path: a path
// without links is taken as written, one through a link (in any component) or not
// written as the kernel spells it is the kernel's own answer, and one that leads
// nowhere has none; and the object found for it is the one the kernel's rule is
// made on, under the path and under its real path.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "path_objects.h"
#include "support/temp_dir.h"

namespace {

TEST(PathObjects, TakeEachSpellingToWhereItLeads) {
  const test::TempDir dir;
  const std::string base = dir.path();
  ASSERT_EQ(::mkdir((base + "/folder").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((base + "/folder/inner").c_str(), 0700), 0);
  ASSERT_EQ(::symlink("folder", (base + "/link").c_str()), 0);
  ASSERT_EQ(::symlink("inner", (base + "/folder/last").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere", (base + "/dangling").c_str()), 0);
  // The temporary folder's own path may hold a link (/tmp on some systems).
  const std::optional<std::string> real = sandbox::PathObjects().realPath(base);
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
  for (const Case& c : cases) {
    sandbox::PathObjects objects;
    EXPECT_EQ(objects.realPath(c.path), c.expected) << c.path;
    const int object = objects.object(c.path);
    if (!c.expected) {
      EXPECT_EQ(object, -1) << c.path;
      continue;
    }
    EXPECT_EQ(objects.object(*c.expected), object) << c.path << ": the same object kept";
    struct stat atPath {};
    struct stat kept {};
    ASSERT_EQ(::stat(c.expected->c_str(), &atPath), 0) << *c.expected;
    ASSERT_EQ(::fstat(object, &kept), 0) << c.path;
    EXPECT_EQ(kept.st_ino, atPath.st_ino) << c.path;
  }
}

TEST(PathObjects, OpensWhatWasNotAskedForAndNothingOnceCleared) {
  const test::TempDir dir;
  sandbox::PathObjects objects;
  const int folder = objects.object(dir.path());
  EXPECT_GE(folder, 0);
  EXPECT_EQ(objects.object(dir.path()), folder);
  EXPECT_EQ(objects.object(dir.path() + "/missing"), -1);
  objects.clear();
  EXPECT_EQ(::fcntl(folder, F_GETFD), -1) << "the object is closed";
}

// Under a caller's low limit on descriptors, keeping objects costs no answer.
TEST(PathObjects, AnswersWhenTheDescriptorTableIsFull) {
  const test::TempDir dir;
  constexpr int kFolders = 40;
  for (int i = 0; i < kFolders; ++i) {
    ASSERT_EQ(::mkdir((dir.path() + "/" + std::to_string(i)).c_str(), 0700), 0);
  }
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit low = limit;
  low.rlim_cur = static_cast<rlim_t>(lowest) + 8;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  sandbox::PathObjects objects;
  std::vector<std::string> answers;
  for (int i = 0; i < kFolders; ++i) {
    const std::string folder = dir.path() + "/" + std::to_string(i);
    answers.push_back(objects.realPath(folder).value_or("none"));
    if (objects.object(folder) < 0) answers.back() += " without an object";
  }
  objects.clear();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
  const std::string real = sandbox::PathObjects().realPath(dir.path()).value();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i], real + "/" + std::to_string(i));
  }
}

}  // namespace
