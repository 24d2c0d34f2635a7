// How the player chooses its GPU: Vulkan where a device can be made, the stand-in
// tables otherwise, either one when asked; the log says which and why.
#include <gtest/gtest.h>

#include <cstdlib>

#include "player_fixture.h"
#include "player_process.h"
#include "support/environment_skip.h"
#include "support/temp_dir.h"
#include "vulkan_engine/device.h"

namespace test {
namespace {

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
  std::string description;
  try {
    description = vulkan_engine::Device().description();
  } catch (const vulkan_engine::Error& error) {
    KOBAL_ENVIRONMENT_SKIP("no Vulkan device: " << error.what());
  }
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--gpu", "vulkan"}}) {
    std::optional<int> status;
    const std::string log = runPlayer(options, status);
    EXPECT_EQ(status, 0) << log;
    // The API version and the device's name: "Vulkan 1.3, llvmpipe (...)".
    EXPECT_NE(log.find("UnityPlayer: gpu: " + description + "\n"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace test
