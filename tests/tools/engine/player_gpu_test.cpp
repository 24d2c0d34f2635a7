// How the player chooses its GPU: Vulkan where a device can be made, the stand-in
// tables otherwise, either one when asked; the log says which and why. And how it
// ends when the GPU is lost for good.
#include <gtest/gtest.h>

#include <cstdlib>

#include "player_fixture.h"
#include "player_process.h"
#include "support/environment_skip.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "vulkan_engine/device.h"

namespace test {
namespace {

std::string vulkanDescription() {
  try {
    return vulkan_engine::Device().description();
  } catch (const vulkan_engine::Error&) {
    return {};
  }
}

std::string runPlayer(const std::vector<std::string>& options, std::optional<int>& status) {
  TempDir session;
  TempDir logs;
  std::vector<std::string> arguments = options;
  arguments.insert(arguments.end(), {"-logFile", logs.file("player.log")});
  PlayerProcess player(sessionArguments(session.path(), arguments), logs.file("out.txt"));
  player.closeInput();
  status = player.wait();
  return readFile(logs.file("player.log"));
}

TEST(PlayerGpu, ChoosesTheStandInTablesWithoutAVulkanDevice) {
  // The loader finds no driver at all: no Vulkan device can be made.
  ASSERT_EQ(::setenv("VK_DRIVER_FILES", "/nonexistent/icd.json", 1), 0);
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string line;
  };
  // clang-format off
  const Case cases[] = {
      {{}, 0, "UnityPlayer: gpu: the stand-in tables, since no Vulkan device can be made: vulkan: "},
      {{"--gpu", "vulkan"}, 1,
       "UnityPlayer: gpu: no Vulkan device can be made, which --gpu vulkan needs: vulkan: "},
      {{"--gpu", "standin"}, 0, "UnityPlayer: gpu: the stand-in tables, as --gpu standin asks\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "default" : c.options.back());
    std::optional<int> status;
    const std::string log = runPlayer(c.options, status);
    EXPECT_EQ(status, c.status) << log;
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
  ::unsetenv("VK_DRIVER_FILES");
}

TEST(PlayerGpu, RendersWithVulkanWhereADeviceCanBeMade) {
  const std::string description = vulkanDescription();
  if (description.empty()) KOBAL_ENVIRONMENT_SKIP("no Vulkan device");
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--gpu", "vulkan"}}) {
    std::optional<int> status;
    const std::string log = runPlayer(options, status);
    EXPECT_EQ(status, 0) << log;
    // The API version and the device's name: "Vulkan 1.3, llvmpipe (...)".
    EXPECT_NE(log.find("UnityPlayer: gpu: " + description + "\n"), std::string::npos) << log;
  }
}

// A device lost for good fails the player's own frames as well as the plug-in's
// waits: the player stops the session (the stream ends, "stopping" is the last
// report) and ends with status 4 and a last log line that says so.
TEST(PlayerGpu, ALostDeviceStopsTheSessionAndEndsWithStatusFour) {
  if (vulkanDescription().empty()) KOBAL_ENVIRONMENT_SKIP("no Vulkan device");
  for (const char* frames : {"0", "20"}) {
    SCOPED_TRACE(std::string("lost after ") + frames + " frames");
    TempDir session;
    TempDir logs;
    PlayerProcess player(
        sessionArguments(session.path(),
                         {"--gpu", "vulkan", "--lose-gpu-after", frames, "--width", "32",
                          "--height", "32", "-logFile", logs.file("player.log")}),
        logs.file("out.txt"));
    std::optional<std::string> path;
    ASSERT_TRUE(eventually([&] { return (path = streamPath(session.path())).has_value(); }));
    const StreamView stream(*path);
    ASSERT_TRUE(player.send(Control{}.json()));
    EXPECT_EQ(player.wait(), 4);
    const std::string log = readFile(logs.file("player.log"));
    EXPECT_NE(log.find("UnityPlayer: render thread: the GPU device is lost (vulkan: begin a "
                       "frame: VK_ERROR_DEVICE_LOST); rendering stops\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("UnityPlayer: the GPU device is lost; stopping\n"), std::string::npos)
        << log;
    EXPECT_TRUE(log.ends_with("UnityPlayer: ended with status 4: the GPU device is lost\n")) << log;
    EXPECT_EQ(stream.header().ended.load(), 1u);
    EXPECT_EQ(readStatus(session.path())->state, "stopping");
    EXPECT_EQ(session.names(), (std::vector<std::string>{"status.json", "stream.json"}));
  }
}

TEST(PlayerGpu, ADeviceFaultNeedsTheVulkanGpu) {
  for (const std::vector<std::string>& gpu :
       {std::vector<std::string>{}, std::vector<std::string>{"--gpu", "standin"}}) {
    std::vector<std::string> options = gpu;
    options.insert(options.end(), {"--lose-gpu-after", "1"});
    std::optional<int> status;
    const std::string log = runPlayer(options, status);
    EXPECT_EQ(status, 2) << log;
    EXPECT_NE(log.find("--lose-gpu-after needs --gpu vulkan"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace test
