// palvenworks.palvendeck: the host stand-in. It does what the host application does
// with the renderer: makes a session directory in the renderer's data folder, starts
// renderer-launcher from Renderer.app, steers the avatar with control messages and
// playback envelopes on the renderer's standard input, follows "status.json" and the
// frame stream, and shuts the renderer down; then it leaves a contact sheet, the last
// frame and a summary in its output folder. Run it with --help for its options.
//
// The executable file itself carries the host's name, since that is how the
// renderer's parent watch recognises the host on Linux: by the last component of
// /proc/PID/exe.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "folders.h"
#include "host/options.h"
#include "host/results.h"
#include "host/run.h"
#include "host/say.h"
#include "kobal/identifiers.h"
#include "platform/paths.h"
#include "platform/user_folders.h"
#include "platform/uuid.h"
#include "receiver/renderer_folders.h"
#include "receiver/stale_sessions.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr const char* kBuildID = "palvendeck-host-standin";

std::atomic<bool> interrupted{false};

void onSignal(int) { interrupted.store(true); }

void catchSignals() {
  ::signal(SIGPIPE, SIG_IGN);  // a renderer that has gone fails the write instead
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// Renderer.app as the build lays it out, found from this program's own place in the
// build tree.
std::string defaultBundle(const std::string& executable) {
  return platform::paths::join(platform::paths::deletingLastComponent(executable),
                               KOBAL_HOST_BUNDLE_RELATIVE);
}

// The build's stream reader, when it is there, for the line that says how to follow
// the show.
std::string streamReader(const std::string& executable) {
  const std::string path = platform::paths::join(platform::paths::deletingLastComponent(executable),
                                                 KOBAL_HOST_READER_RELATIVE);
  const std::optional<std::string> real = platform::paths::realPath(path);
  return real && ::access(real->c_str(), X_OK) == 0 ? *real : std::string();
}

host::RunSetup prepare(const host::Options& options, const std::string& outputFolder) {
  const std::optional<std::string> executable = platform::executablePath();
  if (!executable) throw host::RunError("cannot find this program's own file");
  host::RunSetup setup;
  setup.options = options;
  setup.bundle = options.renderer.value_or(defaultBundle(*executable));
  setup.outputFolder = outputFolder;
  setup.streamReader = streamReader(*executable);
  setup.probeDenied = options.probeDenied.value_or(*executable);
  if (::access(setup.probeDenied.c_str(), R_OK) != 0) {
    throw host::RunError(
        "the isolation probe needs a readable file to be denied: " + setup.probeDenied + " is not");
  }
  setup.sessionID = platform::newUUID();
  setup.buildID = kBuildID;
  return setup;
}

void sayWhereThingsAre(const host::RunSetup& setup, const receiver::RendererFolders& folders) {
  host::say("renderer %s\n", setup.bundle.c_str());
  host::say(
      "the renderer's data folder is %s\n"
      "  (engine logs in Renderer/Logs, temporary files in Renderer/Cache)\n",
      folders.dataFolder.c_str());
  if (const std::optional<std::string> cache = platform::userCacheFolder()) {
    host::say("the renderer's Metal cache folder is %s\n",
              launcher::metalCacheLocation(platform::paths::resolvingSymlinks(*cache)).c_str());
  }
  host::say("results go to %s\n", setup.outputFolder.c_str());
}

void removeStaleSessions(const receiver::RendererFolders& folders) {
  const receiver::StaleSweep sweep =
      receiver::removeStaleSessions(receiver::openRendererFolder(folders.sessionsFolder));
  for (const std::string& name : sweep.removed) {
    host::say("removed the session directory %s, whose renderer is gone\n", name.c_str());
  }
  for (const std::string& name : sweep.notFolders) {
    host::say("left %s in the sessions folder alone: it is not a folder\n", name.c_str());
  }
}

void listResults(const std::string& folder) {
  std::printf("results:\n");
  for (const std::string& file : host::kResultFiles) {
    const std::string path = platform::paths::join(folder, file);
    if (::access(path.c_str(), F_OK) == 0) std::printf("  %s\n", path.c_str());
  }
}

int run(const host::Options& options) {
  const host::OutputFolder output(options.output);
  const host::RunSetup setup = prepare(options, output.path());
  const receiver::RendererFolders folders = receiver::rendererFolders();
  sayWhereThingsAre(setup, folders);
  removeStaleSessions(folders);
  const host::Summary summary = host::runHost(setup, interrupted);
  std::fputs(host::summaryText(summary).c_str(), stdout);
  listResults(setup.outputFolder);
  if (!summary.probe || !summary.probe->holds()) {
    host::say("warning: the isolation probe did not hold\n");
  }
  if (summary.launcherExit.code != 0) {
    host::say("the renderer %s (log: %s)\n", summary.launcherExit.describe().c_str(),
              summary.playerLog.c_str());
    return kExitFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  catchSignals();
  const host::ParsedOptions parsed =
      host::parseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    host::say("%s\nRun %s --help for the options.\n", parsed.error.c_str(),
              kobal::kHostBundleIdentifier);
    return kExitUsage;
  }
  if (parsed.options.help) {
    std::fputs(host::kUsage, stdout);
    return 0;
  }
  try {
    return run(parsed.options);
  } catch (const std::exception& error) {
    host::say("error: %s\n", error.what());
  }
  return kExitFailure;
}
