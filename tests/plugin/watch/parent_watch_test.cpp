// The host watch against real processes: a child of the test whose executable file is
// named like the host plays the host.
#include <sys/times.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "plugin/watch/host_process.h"
#include "support/environment_skip.h"
#include "support/eventually.h"
#include "support/plugin_library.h"
#include "support/temp_dir.h"

namespace test {
namespace {

constexpr const char* kHostName = "palvenworks.palvendeck";

class ParentWatch : public ::testing::Test {
 protected:
  // A host executable of its own in folder `folder` of the test's temporary folder.
  std::string install(const std::string& folder, const std::string& name = kHostName) {
    const std::string path = dir_.file(folder) + "/" + name;
    installHostExecutable(path);
    return path;
  }

  const PluginLibrary& lib_ = plugin();
  TempDir dir_;
};

TEST_F(ParentWatch, FollowsTheHostUntilItExits) {
  EXPECT_FALSE(lib_.parentAlive()) << "nothing is watched yet";

  const std::string executable = install("a");
  HostProcess host(executable);
  ASSERT_TRUE(lib_.watchParent(host.pid()));
  EXPECT_TRUE(lib_.parentAlive());
  EXPECT_TRUE(lib_.parentAlive()) << "asking does not change the watch";

  // Stopping and unloading leave the watch alone.
  lib_.stop();
  lib_.unload();
  EXPECT_TRUE(lib_.parentAlive());

  host.kill();
  EXPECT_FALSE(lib_.parentAlive()) << "a zombie has terminated";
  EXPECT_FALSE(lib_.watchParent(host.pid())) << "a zombie cannot be watched";
  host.reap();
  EXPECT_FALSE(lib_.parentAlive());

  HostProcess successor(executable);
  EXPECT_FALSE(lib_.parentAlive()) << "a new instance does not revive the old watch";
  EXPECT_TRUE(lib_.watchParent(successor.pid()));
  EXPECT_TRUE(lib_.parentAlive());
}

TEST_F(ParentWatch, ANewHostUnderTheSameIdentifierIsAnotherInstance) {
  const std::string executable = install("a");
  HostProcess first(executable);
  const pid_t pid = first.pid();
  ASSERT_TRUE(lib_.watchParent(pid));
  first.kill();
  first.reap();
  // Launch dates are start times in clock ticks: wait until two ticks have begun, so
  // that at least one whole tick lies between the two starts.
  const clock_t reaped = ::times(nullptr);
  ASSERT_TRUE(eventually([&] { return ::times(nullptr) - reaped >= 2; }));

  auto second = HostProcess::withPid(executable, pid);
  if (!second)
    KOBAL_ENVIRONMENT_SKIP("this machine does not let the test choose a process identifier");
  ASSERT_EQ(second->pid(), pid);
  EXPECT_FALSE(lib_.parentAlive()) << "same identifier and name, other launch date";
  EXPECT_TRUE(lib_.watchParent(pid)) << "the new instance is a host of its own";
  EXPECT_TRUE(lib_.parentAlive());
}

TEST_F(ParentWatch, TheSecondSuccessfulWatchReplacesTheFirst) {
  HostProcess first(install("a"));
  HostProcess second(install("b"));
  ASSERT_TRUE(lib_.watchParent(first.pid()));
  ASSERT_TRUE(lib_.watchParent(second.pid()));
  second.kill();
  second.reap();
  EXPECT_FALSE(lib_.parentAlive()) << "only the second host was watched, and it is gone";
}

// The command name in /proc/PID/stat is in parentheses and may hold spaces and ')'.
TEST_F(ParentWatch, CommandNamesDoNotConfuseTheProcessStatus) {
  const std::string executable = install("a");
  for (const std::string name : {"a) Z 1 2 (b", "))", "x) X", "two words", "(", ") ) )"}) {
    HostProcess host(executable, name);
    EXPECT_TRUE(lib_.watchParent(host.pid())) << "command name '" << name << "'";
    EXPECT_TRUE(lib_.parentAlive()) << "command name '" << name << "'";
  }
}

std::int32_t pidMax() {
  std::ifstream in("/proc/sys/kernel/pid_max");
  std::int32_t value = 0;
  in >> value;
  return value;
}

// Every refusal also ends the watch that was in place.
TEST_F(ParentWatch, RefusalsEndTheWatch) {
  struct Case {
    const char* label;
    std::optional<std::int32_t> pid;  // else a process of `executable`
    const char* executable;
  };
  const Case cases[] = {
      {"identifier 0", 0, nullptr},
      {"identifier 1", 1, nullptr},
      {"identifier -1", -1, nullptr},
      {"lowest identifier", INT32_MIN, nullptr},
      {"no process: pid_max", pidMax(), nullptr},
      {"no process: INT32_MAX", INT32_MAX, nullptr},
      {"the test itself", static_cast<std::int32_t>(::getpid()), nullptr},
      {"capital first letter", std::nullopt, "Palvenworks.palvendeck"},
      {"upper case", std::nullopt, "PALVENWORKS.PALVENDECK"},
      {"last letter upper case", std::nullopt, "palvenworks.palvendecK"},
      {"longer name", std::nullopt, "palvenworks.palvendeck2"},
      {"leading space", std::nullopt, " palvenworks.palvendeck"},
      {"host name as the folder", std::nullopt, "palvenworks.palvendeck/host"},
  };
  HostProcess host(install("host"));
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(lib_.watchParent(host.pid()));
    std::optional<HostProcess> other;
    std::int32_t pid = c.pid.value_or(0);
    if (!c.pid) {
      other.emplace(install("case" + std::to_string(index++), c.executable));
      pid = other->pid();
    }
    EXPECT_FALSE(lib_.watchParent(pid));
    EXPECT_FALSE(lib_.parentAlive());
  }
}

}  // namespace
}  // namespace test
