// A session that KobalFramesConfigure refuses: the player's line names the real
// cause, which it finds itself, since the plug-in answers only false.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "player_process.h"
#include "support/environment_skip.h"
#include "support/temp_dir.h"
#include "support/throwaway_home.h"

namespace test {
namespace {

// One way to make a session unfit, and the text that the player's output must then contain.
struct Refusal {
  const char* name;
  mode_t mode;                     // of the session directory
  std::vector<std::string> extra;  // player options
  bool smallFileSystem;            // the directory is a 1 MiB tmpfs of its own
  const char* cause;
};

TEST(PlayerRefusal, TheLineNamesTheRealCause) {
  const Refusal cases[] = {
      {"open to the group", 0750, {}, false, "the directory has mode 0750; it must be 0700"},
      {"too wide", 0700, {"--width", "2049"}, false, "each side must be from 1 to 2048 pixels"},
      // 512 x 512 takes a stream file of 3 MiB.
      {"full file system", 0700, {}, true, "bytes free; the 3149824-byte stream file"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir scratch;
    const std::string session = scratch.file("session");
    ASSERT_EQ(::mkdir(session.c_str(), 0700), 0);
    // mkdir's mode is cut by the umask, so 0750 could come out as 0700 and nothing would be
    // refused; chmod sets it exactly.
    ASSERT_EQ(::chmod(session.c_str(), c.mode), 0);
    const PrivateMounts mounts;
    // A mounted tmpfs brings its own root directory, whose mode hides the one set above. Without
    // mode=0700 the session would be refused for its mode and not for the lack of space. 1 MiB is
    // too small for three slots of 512 * 512 * 4 bytes, 3145728 in all.
    const std::string options = "size=1m,mode=0700";
    SubprocessOptions player{.argv = {KOBAL_PLAYER_PATH},
                             .input = Redirect::closed(),
                             .output = Redirect::file(scratch.file("out.txt")),
                             .errors = Redirect::output()};
    for (const auto& argument : sessionArguments(session, c.extra)) player.argv.push_back(argument);
    if (c.smallFileSystem) {
      // The hook uses `mounts`, `session` and `options` by reference, so they have to outlive the
      // start of the process. A result other than 0 comes back as the step of setupFailure(); 10
      // stands for the mount itself.
      player.beforeExec = [&]() -> int {
        if (const int step = mounts.enterMounts(); step != PrivateMounts::kEntered) return step;
        return ::mount("tmpfs", session.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) ==
                       0
                   ? 0
                   : 10;
      };
    }
    Subprocess process(std::move(player));
    if (const auto& failure = process.setupFailure()) {
      // The case that mounts is the last of the table, so the other two have been checked before a
      // skip can end the test.
      if (PrivateMounts::unavailable(failure->step)) {
        KOBAL_ENVIRONMENT_SKIP("no private mount namespace: " << std::strerror(failure->error));
      }
      FAIL() << "step " << failure->step << ": " << std::strerror(failure->error);
    }
    EXPECT_NE(process.wait().code(), 0);
    const std::string log = readFile(scratch.file("out.txt"));
    const std::string prefix = "KobalFramesConfigure refused the session (directory " + session;
    EXPECT_NE(log.find(prefix), std::string::npos) << log;
    EXPECT_NE(log.find(c.cause), std::string::npos) << log;
    // The directory is a real one in each case, so this cause would be a wrong one.
    EXPECT_EQ(log.find("must be a real folder"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace test
