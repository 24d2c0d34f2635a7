// The whole chain as a host developer runs it: the host stand-in starts the built
// renderer-launcher, which hands over to the sandbox runner and the engine player
// with the plug-in; the host steers the avatar, follows status and frames, shuts the
// renderer down and leaves its results. Each run gets a throwaway home folder.
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>

#include "e2e/private_home.h"
#include "platform/json_reader.h"
#include "support/temp_dir.h"
#include "support/environment_skip.h"

namespace kobal::test {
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

TEST_F(HostChain, RunsTheShowAndReportsEveryStateFrameAndTheIsolation) {
  const ProgramRun run = runHost({"--output", output_, "--seconds", "4", "--width", "256",
                                  "--height", "256"});
  if (!skipReason_.empty()) KOBAL_ENVIRONMENT_SKIP(skipReason_);
  ASSERT_EQ(run.exitStatus, 0) << run.output;

  const std::string text = readFile(output_ + "/summary.json");
  const platform::json::Document document(text);
  const Value summary = document.root();
  ASSERT_TRUE(summary.find("schema").equals("palvenworks.palvendeck.avatar-run-summary.v1"))
      << text;

  // Every state, in the order the show goes through them.
  EXPECT_TRUE(summary.find("states").equals("starting,active,hidden,active,stopping")) << text;
  // Both presentations confirmed by their first frame, and frames read under each.
  ASSERT_EQ(number(summary, "presentations"), 2u);
  for (const char* key : {"presentation1", "presentation2"}) {
    const std::string name(key);
    EXPECT_GT(number(summary, (name + "FirstFrameSequence").c_str()), 0u) << name;
    EXPECT_GT(number(summary, (name + "FramesRead").c_str()), 10u) << name;
  }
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

// A renderer whose launcher fails the way a missing kernel feature does.
std::vector<std::string> rendererEndsAtOnce(const std::string& scratch) {
  const std::string folder = scratch + "/Early.app/Contents/MacOS";
  std::filesystem::create_directories(folder);
  writeFile(folder + "/renderer-launcher",
            "#!/bin/sh\necho 'sandbox-exec: the kernel refuses' >&2\nexit 1\n");
  ::chmod((folder + "/renderer-launcher").c_str(), 0755);
  return {"--renderer", scratch + "/Early.app", "--output", scratch + "/out"};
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
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostMistakes,
    ::testing::Values(
        Mistake{"NoRenderer", noRenderer, {"no renderer at", "Missing.app"}},
        Mistake{"OutputFolderCannotBeMade", outputInAFile,
                {"cannot create the output folder", "a-file/out"}},
        Mistake{"RendererEndsAtOnce", rendererEndsAtOnce,
                {"exited with status 1 before it described its frame stream",
                 "sandbox-exec: the kernel refuses"}}),
    [](const ::testing::TestParamInfo<Mistake>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kobal::test
