// The real chain, started as the host starts it: renderer-launcher from the built
// Renderer.app, which hands over to the sandbox runner, which runs the engine player
// with the plug-in under the profile the launcher wrote. Inside it the isolation
// probe holds, frames stream into a session in the data folder, a session outside the
// write rules is refused, and the watch sees the host and stops the player once the
// host has gone; it renders on Vulkan where the machine has a device. Run on its own,
// the player's probe fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "confined_folders.h"
#include "platform/json_reader.h"
#include "plugin/watch/host_process.h"
#include "receiver/error.h"
#include "receiver/status.h"
#include "receiver/stream.h"
#include "renderer_chain/chain_home.h"
#include "support/environment_skip.h"
#include "support/temp_dir.h"
#include "vulkan_engine/device.h"

namespace test {
namespace {

using platform::json::Value;

const std::string kBundle = KOBAL_BUNDLE_DIR;
const std::string kLauncher = kBundle + "/Contents/MacOS/renderer-launcher";
const std::string kPlayer = kBundle + "/Contents/MacOS/UnityPlayer";
constexpr auto kStartLimit = std::chrono::seconds(30);
constexpr auto kStopLimit = std::chrono::seconds(15);

// A member as the report's JSON text would show it.
std::string shown(const Value& value) {
  if (const auto flag = value.asBoolean()) return *flag ? "true" : "false";
  if (const auto number = value.asInt64()) return std::to_string(*number);
  if (const auto text = value.asString()) return *text;
  return value.present() ? "(other)" : "(absent)";
}

struct Member {
  const char* key;
  std::string expected;
};

class Chain : public ::testing::Test {
 protected:
  Chain() : home_(scratch_.path()) {}

  void SetUp() override {
    SKIP_UNLESS_KERNEL_CONFINES();
    ASSERT_EQ(::access(KOBAL_SANDBOX_RUNNER_PATH, X_OK), 0)
        << "renderer-launcher runs the sandbox runner at " << KOBAL_SANDBOX_RUNNER_PATH;
    // Readable by its permissions, but outside the profile's read rules.
    writeFile(denied_, "not for the renderer");
    home_.makeFolder(home_.dataFolder());
    writeFile(allowed_, "the renderer's own");
  }

  std::string session(const std::string& name) {
    return home_.makeFolder(home_.dataFolder() + "/Renderer/Sessions/" + name);
  }

  std::vector<std::string> playerArguments(const std::string& sessionDirectory,
                                           std::vector<std::string> more) const {
    std::vector<std::string> arguments{
        "--session-dir", sessionDirectory, "--session-id", "chain",    "--build-id",
        "chain",         "--width",        "256",          "--height", "256"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  }

  std::vector<std::string> probeArguments() const {
    return {"--probe", denied_, allowed_, report_};
  }

  // renderer-launcher as the host starts it, the player's arguments passed through.
  std::unique_ptr<HomeProcess> launch(const std::vector<std::string>& arguments) {
    auto process = std::make_unique<HomeProcess>(
        home_, kLauncher, arguments, scratch_.file("launch-" + std::to_string(++runs_)));
    if (!process->unavailable().empty()) skipReason_ = process->unavailable();
    return process;
  }

  // The log the player wrote under the launcher's "-logFile".
  std::string playerLog() const { return readFile(home_.logsFolder() + "/Player.log"); }

  void expectReport(const std::vector<Member>& members, pid_t pid) const {
    const std::string text = readFile(report_);
    const platform::json::Document document(text);
    const Value report = document.root();
    EXPECT_EQ(shown(report.find("schema")), "norvi.brisane.avatar-isolation-probe.v1") << text;
    EXPECT_EQ(shown(report.find("pid")), std::to_string(pid)) << text;
    EXPECT_EQ(shown(report.find("deniedPath")), denied_);
    EXPECT_EQ(shown(report.find("allowedPath")), allowed_);
    for (const Member& member : members) {
      EXPECT_EQ(shown(report.find(member.key)), member.expected) << member.key << " in " << text;
    }
  }

  // Where this machine has a Vulkan device, the player rendered on it inside the
  // runner: the loader, the driver and the validation layer found what they read, and
  // the driver's shader cache is in the Metal cache folder.
  void expectVulkanInside(const std::string& log) const {
    std::string device;
    try {
      device = vulkan_engine::Device().description();
    } catch (const vulkan_engine::Error& error) {
      KOBAL_ENVIRONMENT_SKIP("no Vulkan device: " << error.what());
    }
    EXPECT_NE(log.find("UnityPlayer: gpu: " + device + "\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("vulkan validation"), std::string::npos) << log;
    // Mesa's drivers (lavapipe among them) keep their cache in a folder of their own.
    if (device.find("llvmpipe") != std::string::npos) {
      EXPECT_FALSE(listNames(metalCacheFolder() + "/mesa_shader_cache").empty());
    }
  }

  std::string metalCacheFolder() const {
    return home_.cacheFolder() + "/local.norvi.brisane-avatar-renderer/com.apple.metal";
  }

  TempDir scratch_;
  ChainHome home_;
  const std::string denied_ = home_.home() + "/secret.txt";
  const std::string allowed_ = home_.dataFolder() + "/allowed.txt";
  const std::string report_ = home_.dataFolder() + "/isolation-probe.json";
  std::string skipReason_;
  int runs_ = 0;
};

#define SKIP_WITHOUT_NAMESPACE() \
  if (!skipReason_.empty()) KOBAL_ENVIRONMENT_SKIP(skipReason_)

TEST_F(Chain, InsideTheRunnerTheIsolationHoldsFramesStreamAndTheHostIsWatchedUntilItGoes) {
  const std::string host = scratch_.file("host/palvenworks.palvendeck");
  installHostExecutable(host);
  HostProcess hostProcess(host);
  const std::string sessionDirectory = session("inside");
  std::vector<std::string> more = probeArguments();
  more.insert(more.end(), {"--fps", "60", "--host-pid", std::to_string(hostProcess.pid()),
                           "--vulkan-validation"});
  const auto renderer = launch(playerArguments(sessionDirectory, more));
  SKIP_WITHOUT_NAMESPACE();

  std::optional<receiver::Stream> stream;
  ASSERT_TRUE(waitFor(*renderer, [&] {
    try {
      stream.emplace(receiver::Stream::open(sessionDirectory));
      return true;
    } catch (const receiver::ReaderError&) {
      return false;
    }
  })) << playerLog();

  // The probe ran before the session was configured.
  expectReport({{"allowedRead", "true"},
                {"deniedRead", "true"},
                {"deniedErrno", "1"},
                {"networkDenied", "true"},
                {"networkErrno", "1"},
                {"cacheMetadataAllowed", "true"},
                {"foreignCacheWriteDenied", "true"}},
               renderer->pid());
  const std::string hostPid = std::to_string(hostProcess.pid());
  EXPECT_NE(playerLog().find("isolation probe: the isolation holds; report " + report_),
            std::string::npos)
      << playerLog();
  EXPECT_NE(playerLog().find("watching host process " + hostPid), std::string::npos) << playerLog();

  ASSERT_TRUE(renderer->send(activateMessage(false)));
  receiver::StatusWatch status(sessionDirectory);
  auto sequence = [&] { return stream->header().frameSequence.load(std::memory_order_acquire); };
  ASSERT_TRUE(waitFor(*renderer, [&] {
    status.poll();
    return sequence() >= 2 && status.latest() && status.latest()->state == "active";
  })) << playerLog();
  const std::uint64_t first = sequence();
  ASSERT_TRUE(waitFor(*renderer, [&] { return sequence() >= first + 20; })) << playerLog();
  EXPECT_EQ(status.latest()->producerPID, renderer->pid());

  hostProcess.kill();
  hostProcess.reap();
  const auto exitStatus = renderer->wait(kStopLimit);
  ASSERT_TRUE(exitStatus.has_value()) << "the player went on after the host had gone\n"
                                      << playerLog();
  EXPECT_EQ(*exitStatus, 0) << playerLog();
  const std::string log = playerLog();
  EXPECT_NE(log.find("the host application is gone; stopping"), std::string::npos) << log;
  EXPECT_EQ(log.find("end of standard input"), std::string::npos) << log;
  EXPECT_TRUE(stream->ended());
  status.poll();
  EXPECT_EQ(status.latest()->state, "stopping");
  expectVulkanInside(log);
}

// What the sandbox must refuse through the real chain: a session directory outside
// the write rules, which the plug-in cannot make its files in.
struct OutsideSession {
  const char* name;
  const char* folder;  // in the throwaway home
};

void PrintTo(const OutsideSession& place, std::ostream* out) { *out << place.name; }

class ChainRefuses : public Chain, public ::testing::WithParamInterface<OutsideSession> {};

TEST_P(ChainRefuses, ASessionOutsideTheWriteRules) {
  const std::string sessionDirectory = home_.makeFolder(home_.home() + "/" + GetParam().folder);
  const auto renderer = launch(playerArguments(sessionDirectory, {"--fps", "30"}));
  SKIP_WITHOUT_NAMESPACE();
  const auto exitStatus = renderer->wait(kStartLimit);
  ASSERT_TRUE(exitStatus.has_value()) << playerLog();
  EXPECT_NE(*exitStatus, 0);
  EXPECT_NE(
      playerLog().find("KobalFramesConfigure refused the session (directory " + sessionDirectory),
      std::string::npos)
      << playerLog();
  EXPECT_TRUE(listNames(sessionDirectory).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ChainRefuses,
                         ::testing::Values(OutsideSession{"InTheHome", "Sessions/outside"},
                                           OutsideSession{"InThePerUserCacheFolder",
                                                          ".cache/session"}),
                         [](const auto& param) { return std::string(param.param.name); });

// A process that is not the host is not watched: the player says so and ends with
// status 3 before configuring a session, although that process still runs.
TEST_F(Chain, AProcessThatIsNotTheHostIsNotWatched) {
  const std::string other = scratch_.file("host/palvenworks.palvendeck.helper");
  installHostExecutable(other);
  HostProcess otherProcess(other);
  const std::string pid = std::to_string(otherProcess.pid());
  const auto renderer =
      launch(playerArguments(session("not-the-host"), {"--fps", "30", "--host-pid", pid}));
  SKIP_WITHOUT_NAMESPACE();
  const auto exitStatus = renderer->wait(kStartLimit);
  ASSERT_TRUE(exitStatus.has_value()) << playerLog();
  EXPECT_EQ(*exitStatus, 3) << playerLog();
  const std::string log = playerLog();
  EXPECT_NE(log.find("process " + pid + " is not the host application; refusing to render for it"),
            std::string::npos)
      << log;
}

// The same player and probe without the runner: nothing is refused, so the probe
// fails, and the file it could make in the per-user cache folder is gone again.
TEST_F(Chain, OutsideTheRunnerTheProbeFails) {
  home_.makeFolder(home_.cacheFolder());
  // Where the launcher would point the GPU driver's shader cache (the Metal cache
  // folder, inside the per-user cache folder), here a folder beside it.
  ASSERT_EQ(::setenv("MESA_SHADER_CACHE_DIR", scratch_.file("shaders").c_str(), 1), 0);
  const std::string log = scratch_.file("outside.log");
  std::vector<std::string> more = probeArguments();
  more.insert(more.end(), {"-logFile", log});
  HomeProcess player(home_, kPlayer, playerArguments(session("outside"), more),
                     scratch_.file("outside.out"));
  if (!player.unavailable().empty()) KOBAL_ENVIRONMENT_SKIP(player.unavailable());
  // No message: the player configures, sees its input end and stops.
  player.closeInput();
  const auto exitStatus = player.wait(kStartLimit);
  ASSERT_TRUE(exitStatus.has_value());
  EXPECT_EQ(*exitStatus, 0) << readFile(log);
  EXPECT_NE(readFile(log).find("isolation probe: FAILED; report " + report_), std::string::npos)
      << readFile(log);
  expectReport({{"allowedRead", "true"},
                {"deniedRead", "false"},
                {"deniedErrno", "0"},
                {"networkDenied", "false"},
                {"cacheMetadataAllowed", "true"},
                {"foreignCacheWriteDenied", "false"}},
               player.pid());
  const std::string text = readFile(report_);
  const platform::json::Document document(text);
  EXPECT_NE(shown(document.root().find("networkErrno")), "1") << text;
  EXPECT_TRUE(listNames(home_.cacheFolder()).empty());
}

}  // namespace
}  // namespace test
