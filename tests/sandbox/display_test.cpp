// The program's connection to the X display is an untrusted one where the display
// has the SECURITY extension: the attack of a client inside (reading another
// client's window, typing into it through XTEST) fails, while its own windows work
// and hide as before. Each display here demands a cookie, as desktop X servers do: a
// display that admits any client admits one that ignores what it was handed.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "confined_folders.h"
#include "sandbox_run.h"
#include "support/x11_client.h"
#include "support/xvfb.h"

namespace test {
namespace {

const char* const kDisplayProbe = KOBAL_SANDBOX_DISPLAY_PROBE_BINARY;

// An authority file with one cookie for any display of any host, and the Xvfb that
// demands it; DISPLAY and XAUTHORITY name both for this process and what it starts.
class CookieDisplay {
 public:
  explicit CookieDisplay(const ConfinedFolders& folders, std::vector<std::string> arguments = {})
      : authority_(folders.path("caller.Xauthority")) {
    std::string cookie(16, '\0');
    std::random_device random;
    for (char& byte : cookie) byte = static_cast<char>(random());
    std::string entry("\xff\xff\0\0\0\0\0\x12MIT-MAGIC-COOKIE-1\0\x10", 28);
    entry += cookie;
    std::ofstream(authority_, std::ios::binary) << entry;
    arguments.insert(arguments.end(), {"-auth", authority_});
    std::string missing;
    xvfb_ = Xvfb::start(missing, arguments);
    if (xvfb_) {
      ::setenv("DISPLAY", xvfb_->name().c_str(), 1);
      ::setenv("XAUTHORITY", authority_.c_str(), 1);
    }
    missing_ = missing;
  }
  ~CookieDisplay() { ::unsetenv("XAUTHORITY"); }

  bool up() const { return xvfb_ != nullptr; }
  const std::string& missing() const { return missing_; }
  const std::string& name() const { return xvfb_->name(); }

 private:
  std::string authority_;
  std::string missing_;
  std::unique_ptr<Xvfb> xvfb_;
};

TEST(SandboxDisplay, TheProgramsConnectionIsUntrusted) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const CookieDisplay display(folders);
  if (!display.up()) KOBAL_ENVIRONMENT_SKIP(display.missing());
  TestClient other(display.name());
  const std::string window = std::to_string(other.createWindow("elsewhere"));
  const std::vector<std::string> operations = {"xauthority", "own-window", "read-pixels", window,
                                               "xtest-key"};

  // Outside, with the caller's cookie, all of it works: the attack is real.
  std::vector<std::string> unconfined = {kDisplayProbe};
  unconfined.insert(unconfined.end(), operations.begin(), operations.end());
  Subprocess outside(SubprocessOptions::piped(unconfined));
  std::vector<std::string> lines;
  while (const auto line = outside.readLine(std::chrono::seconds(20))) lines.push_back(*line);
  EXPECT_EQ(lines, (std::vector<std::string>{::getenv("XAUTHORITY"), "ok", "ok", "ok"}));

  std::vector<std::string> arguments = {"-p", folders.profile(), kDisplayProbe};
  arguments.insert(arguments.end(), operations.begin(), operations.end());
  const SandboxRun run = runRunner(arguments);
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // BadAccess for the window of a trusted client; no XTEST for an untrusted one.
  EXPECT_EQ(run.lines(),
            (std::vector<std::string>{folders.path("home/data") + "/sandbox-exec.Xauthority", "ok",
                                      "error:10", "no-xtest"}));
  EXPECT_EQ(run.err, "");
}

TEST(SandboxDisplay, ADisplayWithoutTheExtensionIsSaidInOneLine) {
  SKIP_UNLESS_KERNEL_CONFINES();
  const ConfinedFolders folders;
  const CookieDisplay display(folders, {"-extension", "SECURITY"});
  if (!display.up()) KOBAL_ENVIRONMENT_SKIP(display.missing());
  const SandboxRun run =
      runRunner({"-p", folders.profile(), kDisplayProbe, "xauthority", "own-window"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  // The caller's authority file is out of the program's reach.
  EXPECT_EQ(run.lines(), (std::vector<std::string>{::getenv("XAUTHORITY"), "no-connection"}));
  // The runner's one line; what follows is the program's own.
  EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
            "sandbox-exec: the display " + display.name() +
                " has no SECURITY extension: the program's connection to it is trusted\n");
  EXPECT_EQ(run.err.find("sandbox-exec: ", 1), std::string::npos);
}

}  // namespace
}  // namespace test
