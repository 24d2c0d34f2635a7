// The whole chain as a host developer runs it: the host stand-in starts the built
// renderer-launcher, which hands over to the sandbox runner and the engine player
// with the plug-in; the host steers the avatar, follows status and frames, shuts the
// renderer down and leaves its results. Each run gets a throwaway home folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "host_chain/private_home.h"
#include "platform/file_creator.h"
#include "platform/json_reader.h"
#include "platform/unique_fd.h"
#include "support/environment_skip.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "vulkan_engine/device.h"

namespace test {
namespace {

using platform::json::Value;

constexpr std::chrono::seconds kRunLimit{120};

bool isPng(const std::string& path) {
  return std::filesystem::is_regular_file(path) && readFile(path).starts_with("\x89PNG\r\n\x1a\n");
}

std::uint64_t number(const Value& root, const char* key) {
  const std::optional<std::uint64_t> value = root.find(key).asUInt64();
  EXPECT_TRUE(value.has_value()) << key;
  return value.value_or(0);
}

class HostChain : public ::testing::Test {
 protected:
  HostChain() : home_(scratch_.path()), output_(scratch_.file("out")) {}

  ProgramRun runHost(std::vector<std::string> arguments) {
    ProgramRun run = home_.run(KOBAL_HOST_BINARY, arguments, kRunLimit);
    if (!run.unavailable.empty()) {
      skipReason_ = run.unavailable;
    }
    return run;
  }

  std::string sessions() const { return home_.dataFolder() + "/Renderer/Sessions"; }

  TempDir scratch_;
  PrivateHome home_;
  std::string output_;
  std::string skipReason_;
};

// True when this process has no child left, running or unreaped.
bool noChildLeft() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST_F(HostChain, RunsTheShowAndReportsEveryStateFrameAndTheIsolation) {
  // What the host leaves running or unreaped comes to this process once it exits.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const ProgramRun run =
      runHost({"--output", output_, "--seconds", "4", "--width", "256", "--height", "256"});
  if (!skipReason_.empty()) KOBAL_ENVIRONMENT_SKIP(skipReason_);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(noChildLeft()) << "the runner's helpers were left to the host's parent";
  // Where the live session was, ready to paste, with the command that follows it.
  EXPECT_NE(run.output.find("the session directory is '" + sessions() + "/"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("follow it from another terminal: '"), std::string::npos) << run.output;
  for (const char* file : {"contact-sheet.png", "last-frame.png", "summary.txt", "summary.json",
                           "isolation-probe.json"}) {
    EXPECT_NE(run.output.find("  " + output_ + "/" + file + "\n"), std::string::npos) << file;
    struct stat info {};
    ASSERT_EQ(::stat((output_ + "/" + file).c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }

  const std::string text = readFile(output_ + "/summary.json");
  const platform::json::Document document(text);
  const Value summary = document.root();
  ASSERT_TRUE(summary.find("schema").equals("palvenworks.palvendeck.avatar-run-summary.v1"))
      << text;

  // Every state, in the order the show goes through them.
  EXPECT_TRUE(summary.find("states").equals("starting,active,hidden,active,stopping")) << text;
  // Both presentations confirmed by their first frame, the second after the first,
  // and frames read under each: the show waits for each first frame, and the host
  // reads the newest frame while it is hidden and again at the end. How many more
  // depends on how fast the machine is.
  ASSERT_EQ(number(summary, "presentations"), 2u);
  for (const char* key : {"presentation1", "presentation2"}) {
    const std::string name(key);
    EXPECT_GT(number(summary, (name + "FirstFrameSequence").c_str()), 0u) << name;
    EXPECT_GE(number(summary, (name + "FramesRead").c_str()), 1u) << name;
  }
  EXPECT_GT(number(summary, "presentation2FirstFrameSequence"),
            number(summary, "presentation1FirstFrameSequence"));
  EXPECT_EQ(number(summary, "presentation2Generation"), 2u);
  EXPECT_EQ(number(summary, "framesPublishedWhileHidden"), 0u);
  // Every frame read intact; the second copy can be checked unless the producer has
  // begun to overwrite the slot meanwhile, which a loaded machine allows now and then.
  EXPECT_EQ(number(summary, "tornFramesAccepted"), 0u);
  EXPECT_GE(2 * number(summary, "framesChecked"), number(summary, "framesRead"));
  EXPECT_GT(number(summary, "latencySamples"), 0u);
  // The isolation held inside the sandbox, and the renderer ended cleanly.
  EXPECT_EQ(summary.find("isolationProbe").asBoolean(), true) << text;
  EXPECT_EQ(summary.find("launcherExitStatus").asInt64(), 0);
  EXPECT_EQ(summary.find("launcherSignal").asInt64(), 0);

  EXPECT_TRUE(isPng(output_ + "/contact-sheet.png"));
  EXPECT_TRUE(isPng(output_ + "/last-frame.png"));
  EXPECT_FALSE(readFile(output_ + "/summary.txt").empty());
  EXPECT_TRUE(summary.find("dataFolder").equals(home_.dataFolder()));
  // The session directory is gone, and so is every process of the renderer's group.
  EXPECT_TRUE(listNames(sessions()).empty());
  const auto group = static_cast<pid_t>(summary.find("launcherPID").asInt64().value_or(0));
  ASSERT_GT(group, 0);
  EXPECT_TRUE(::kill(-group, 0) != 0 && errno == ESRCH);
  // The GPU it ran on, as the player's log names it: Vulkan where there is a device.
  const std::string gpu = summary.find("gpu").asString().value_or("");
  EXPECT_NE(readFile(output_ + "/summary.txt").find("gpu: " + gpu + "\n"), std::string::npos);
  try {
    EXPECT_EQ(gpu, vulkan_engine::Device().description()) << text;
  } catch (const vulkan_engine::Error& error) {
    KOBAL_ENVIRONMENT_SKIP("no Vulkan device: " << error.what());
  }
}

// What a user can get wrong ends the run with a line that says what and why, and
// leaves no session directory behind.
struct Mistake {
  const char* name;
  // Prepares the scratch folder and gives the host's arguments.
  std::vector<std::string> (*arrange)(const std::string& scratch);
  std::vector<std::string> says;  // each of these in its output
};

void PrintTo(const Mistake& mistake, std::ostream* out) { *out << mistake.name; }

std::vector<std::string> noRenderer(const std::string& scratch) {
  return {"--renderer", scratch + "/Missing.app", "--output", scratch + "/out"};
}

std::vector<std::string> outputInAFile(const std::string& scratch) {
  writeFile(scratch + "/a-file", "");
  return {"--output", scratch + "/a-file/out"};
}

// A renderer bundle whose launcher is the shell script `script`, with a sandbox runner
// beside it where the installed layout has it.
std::vector<std::string> rendererOf(const std::string& scratch, const std::string& script) {
  const std::string folder = scratch + "/Early.app/Contents/MacOS";
  std::filesystem::create_directories(folder);
  writeFile(folder + "/renderer-launcher", "#!/bin/sh\n" + script);
  ::chmod((folder + "/renderer-launcher").c_str(), 0755);
  std::filesystem::create_directories(scratch + "/libexec/kobal");
  writeFile(scratch + "/libexec/kobal/sandbox-exec", "#!/bin/sh\n");
  ::chmod((scratch + "/libexec/kobal/sandbox-exec").c_str(), 0755);
  return {"--renderer", scratch + "/Early.app", "--output", scratch + "/out"};
}

// A renderer whose launcher fails the way a missing kernel feature does.
std::vector<std::string> rendererEndsAtOnce(const std::string& scratch) {
  return rendererOf(scratch, "echo 'sandbox-exec: the kernel refuses' >&2\nexit 1\n");
}

std::vector<std::string> rendererEndsSilently(const std::string& scratch) {
  return rendererOf(scratch, "exit 1\n");
}

class HostMistakes : public HostChain, public ::testing::WithParamInterface<Mistake> {};

TEST_P(HostMistakes, EndWithAClearErrorAndNothingLeft) {
  const ProgramRun run = runHost(GetParam().arrange(scratch_.path()));
  if (!skipReason_.empty()) KOBAL_ENVIRONMENT_SKIP(skipReason_);
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  for (const std::string& line : GetParam().says) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
  }
  EXPECT_TRUE(listNames(sessions()).empty()) << run.output;
  // Nothing empty is left: neither a renderer output file with nothing in it nor an
  // output folder that the host made and never filled.
  const std::string out = scratch_.file("out");
  if (std::filesystem::exists(out)) {
    EXPECT_FALSE(std::filesystem::is_empty(out)) << run.output;
    for (const std::string& name : listNames(out)) {
      EXPECT_GT(std::filesystem::file_size(out + "/" + name), 0u) << name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostMistakes,
    ::testing::Values(Mistake{"NoRenderer", noRenderer, {"no renderer at", "Missing.app"}},
                      Mistake{"OutputFolderCannotBeMade",
                              outputInAFile,
                              {"cannot create the output folder", "a-file/out"}},
                      Mistake{"RendererEndsAtOnce",
                              rendererEndsAtOnce,
                              {"exited with status 1 before it described its frame stream",
                               "sandbox-exec: the kernel refuses"}},
                      Mistake{"RendererEndsSilently",
                              rendererEndsSilently,
                              {"exited with status 1 before it described its frame stream"}}),
    [](const ::testing::TestParamInfo<Mistake>& param) { return std::string(param.param.name); });

// The real renderer, started by a launcher of a bundle of the test's own, which runs
// `action` once the renderer has reported its presentation "active" ($$ is the
// renderer's process: the launcher, then the engine, under one id; $host the host's).
std::vector<std::string> rendererThatOnceActive(const std::string& scratch,
                                                const std::string& action) {
  return rendererOf(
      scratch,
      "for a in \"$@\"; do [ \"$previous\" = --session-dir ] && session=$a; "
      "[ \"$previous\" = --host-pid ] && host=$a; previous=$a; done\n"
      "(until grep -q '\"state\":\"active\"' \"$session/status.json\" 2>/dev/null; do "
      "sleep 0.05; done; " +
          action +
          ") &\n"
          "exec '" KOBAL_BUNDLE_DIR "/Contents/MacOS/renderer-launcher' \"$@\"\n");
}

// A renderer that stops in the middle of its presentation (no frame and no report
// from then on, as when its folder is full and its engine hangs) is given up on after
// the stall limit, and the host says why, rather than after the 30 s a message may
// take.
TEST_F(HostChain, AStalledRendererIsGivenUpOnWithTheReason) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const ProgramRun run = runHost(rendererThatOnceActive(scratch_.path(), "kill -STOP $$"));
  if (!skipReason_.empty()) KOBAL_ENVIRONMENT_SKIP(skipReason_);
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  // In presentation 1, or still showing it when the host had not read the report yet.
  for (const char* part : {"the renderer stalled (",
                           "presentation 1): neither a frame nor a "
                           "report for 5 s while it was presenting"}) {
    EXPECT_NE(run.output.find(part), std::string::npos) << part << "\n" << run.output;
  }
  EXPECT_TRUE(listNames(sessions()).empty()) << run.output;
  EXPECT_TRUE(noChildLeft());
}

// SIGTERM in the middle of the show, while the host waits for frames, ends it: the
// renderer stopped, nothing left.
TEST_F(HostChain, SigtermEndsTheShowWhileTheHostReadsFrames) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const ProgramRun run = runHost(rendererThatOnceActive(scratch_.path(), "kill -TERM $host"));
  if (!skipReason_.empty()) KOBAL_ENVIRONMENT_SKIP(skipReason_);
  EXPECT_EQ(run.exitStatus, 1) << run.output;
  EXPECT_NE(run.output.find("interrupted; the renderer was stopped"), std::string::npos)
      << run.output;
  EXPECT_TRUE(listNames(sessions()).empty()) << run.output;
  EXPECT_TRUE(noChildLeft());
}

// An existing output folder that cannot take files is blamed before anything starts,
// not the renderer that would have been started next.
TEST_F(HostChain, AnUnwritableOutputFolderIsBlamedFirst) {
  std::filesystem::create_directory(output_);
  // Root writes in any folder whatever its mode; an immutable folder stops root too.
  const platform::UniqueFd folder(::open(output_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  ASSERT_TRUE(folder);
  ASSERT_EQ(::ioctl(folder.get(), FS_IOC_GETFLAGS, &flags), 0);
  int immutable = flags | FS_IMMUTABLE_FL;
  if (::geteuid() != 0 || ::ioctl(folder.get(), FS_IOC_SETFLAGS, &immutable) != 0) {
    ::chmod(output_.c_str(), 0500);
  }
  const ProgramRun run = runHost({"--output", output_});
  ::ioctl(folder.get(), FS_IOC_SETFLAGS, &flags);
  ::chmod(output_.c_str(), 0700);
  if (!skipReason_.empty()) KOBAL_ENVIRONMENT_SKIP(skipReason_);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_NE(run.output.find("cannot write in the output folder " + output_), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("renderer-launcher"), std::string::npos) << run.output;
}

// Session directories whose renderer is gone are removed at start, and said so; the
// process id alone does not keep one whose documents are marked by a process of
// another launch. Others stay, and a link in the sessions folder is left alone.
TEST_F(HostChain, RemovesTheSessionsOfRenderersThatAreGone) {
  Subprocess ended([] { return 0; });
  ended.wait();
  const pid_t exited = ended.pid();
  auto session = [&](const std::string& name, pid_t producer) {
    const std::string folder = sessions() + "/" + name;
    std::filesystem::create_directories(folder);
    writeFile(folder + "/status.json", "{\"producerPID\":" + std::to_string(producer) + "}");
    return folder;
  };
  session("gone", exited);
  session("running", ::getpid());
  // This process's identifier, marked as a process launched at another time.
  const std::string reused = session("reused", ::getpid()) + "/status.json";
  const platform::UniqueFd marked(::open(reused.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(platform::files::recordCreator(marked.get(), std::to_string(::getpid()) + " 1"));
  std::filesystem::create_directories(sessions() + "/starting");
  std::filesystem::create_directories(scratch_.file("outside/victim"));
  std::filesystem::create_directory_symlink(scratch_.file("outside/victim"),
                                            sessions() + "/a-link");

  const ProgramRun run = runHost(rendererEndsSilently(scratch_.path()));
  if (!skipReason_.empty()) KOBAL_ENVIRONMENT_SKIP(skipReason_);
  for (const char* name : {"gone", "reused"}) {
    EXPECT_NE(run.output.find(std::string("removed the session directory ") + name +
                              ", whose renderer is gone"),
              std::string::npos)
        << run.output;
  }
  EXPECT_NE(run.output.find("left a-link in the sessions folder alone: it is not a folder"),
            std::string::npos)
      << run.output;
  std::vector<std::string> left = listNames(sessions());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a-link", "running", "starting"}));
  EXPECT_TRUE(std::filesystem::is_directory(scratch_.file("outside/victim")));
}

TEST(HostCommandLine, AMistakeSaysWhatAndHowToGetTheUsage) {
  const std::string command = std::string(KOBAL_HOST_BINARY) + " --bogus 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) output += chunk;
  EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 2);
  EXPECT_EQ(output,
            "palvenworks.palvendeck: unknown argument: --bogus\n"
            "Run palvenworks.palvendeck --help for the options.\n");
}

}  // namespace
}  // namespace test
