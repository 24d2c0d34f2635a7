// The plug-in's host watch from inside the runner: the host is recognised by its
// executable link (which the link broker reads for the supervisor), and the watch
// sees it go.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "confined_folders.h"
#include "plugin/watch/host_process.h"
#include "sandbox_run.h"
#include "support/temp_dir.h"

namespace test {
namespace {

const char* const kWatchProbe = KOBAL_SANDBOX_WATCH_PROBE_BINARY;

// The launcher's profile for the test's folders (whose read root holds the watch
// probe), with the plug-in's folder readable as the renderer bundle is.
std::string watchProfile(const ConfinedFolders& folders) {
  ProfileLists lists = folders.lists();
  lists.readSubpaths.push_back(std::filesystem::path(KOBAL_PLUGIN_PATH).parent_path().string());
  return profileText(lists);
}

TEST(SandboxWatch, TheHostIsWatchedFromInsideUntilItExits) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const TempDir scratch;
  const std::string host = scratch.file("bin/palvenworks.palvendeck");
  installHostExecutable(host);
  HostProcess process(host);

  RunnerSession session({"-p", watchProfile(folders), kWatchProbe, KOBAL_PLUGIN_PATH, "watch",
                         std::to_string(process.pid()), "alive", "await", "alive"});
  EXPECT_EQ(session.readLine(), "true") << "watch";
  EXPECT_EQ(session.readLine(), "true") << "alive while the host runs";
  process.kill();  // it has exited; not yet reaped
  ASSERT_TRUE(session.send("exited"));
  ASSERT_EQ(session.readLine(), "ok");
  EXPECT_EQ(session.readLine(), "false") << "alive once the host has exited";
  EXPECT_EQ(session.finish(), 0);
}

// Only a process whose executable file is named exactly as the host's is the host:
// what a process says of itself (its command name) does not count.
struct NotTheHost {
  const char* what;
  const char* executable;
  const char* commandName;
};

void PrintTo(const NotTheHost& process, std::ostream* out) { *out << process.what; }

class SandboxWatchRefuses : public ::testing::TestWithParam<NotTheHost> {};

TEST_P(SandboxWatchRefuses, AProcessThatIsNotTheHost) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const TempDir scratch;
  const std::string executable = scratch.file(std::string("bin/") + GetParam().executable);
  installHostExecutable(executable);
  HostProcess process(executable, GetParam().commandName);
  const SandboxRun run = runRunner({"-p", watchProfile(folders), kWatchProbe, KOBAL_PLUGIN_PATH,
                                    "watch", std::to_string(process.pid()), "alive"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.lines(), (std::vector<std::string>{"false", "false"})) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(Cases, SandboxWatchRefuses,
                         ::testing::Values(NotTheHost{"another name", "other-app", ""},
                                           NotTheHost{"the name in another case",
                                                      "palvenworks.PalvenDeck", ""},
                                           NotTheHost{"the host's name claimed as its command name",
                                                      "other-app", "palvenworks.palvendeck"}),
                         [](const ::testing::TestParamInfo<NotTheHost>& param) {
                           std::string name;
                           for (const char c : std::string(param.param.what))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace test
