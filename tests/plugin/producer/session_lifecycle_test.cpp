// A session's life: presentation changes, stop, replacement, load and unload.
#include <unistd.h>

#include <cstring>
#include <vector>

#include "kobal/engine_abi.h"
#include "kobal/engine_vulkan_abi.h"
#include "kobal/frame_stream.h"
#include "producer_child_run.h"
#include "support/mapped_file.h"
#include "support/session_fixture.h"
#include "support/stderr_capture.h"

namespace test {
namespace {

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// Whether a Submission is granted for (sequence, generation); a granted one is
// consumed at once so that nothing stays queued.
bool granted(const PluginLibrary& plugin, std::uint64_t sequence, std::uint64_t generation) {
  void* submission = plugin.createSubmission(sequence, generation);
  plugin.getRenderEvent()(0, submission);
  return submission != nullptr;
}

struct PresentationStep {
  std::uint64_t sequence, generation;
  std::int32_t active;
  // What follows: the state in "status.json", the applied sequence and generation
  // there, and which (sequence, generation) a Submission is granted for (0, 0: none).
  const char* state;
  std::uint64_t reportedSequence, reportedGeneration;
  std::uint64_t grantedSequence, grantedGeneration;
};

TEST_F(SessionTest, PresentationChangesApplyOnlyNewerSequences) {
  const std::uint64_t kMax = ~std::uint64_t{0};
  // clang-format off
  const PresentationStep steps[] = {
      {0, 1, 1, "starting", 0, 0, 0, 0},        // sequence 0 is never newer
      {5, 2, 1, "starting", 0, 0, 5, 2},        // activation writes no report
      {5, 3, 0, "starting", 0, 0, 5, 2},        // repeated sequence ignored
      {4, 3, 0, "starting", 0, 0, 5, 2},        // older sequence ignored
      {6, 2, 0, "hidden", 6, 2, 0, 0},          // deactivation reported at once
      {7, 1, 1, "hidden", 6, 2, 7, 1},          // the generation may go down
      {kMax, 9, 0, "hidden", kMax, 9, 0, 0},    // written digit for digit
      {kMax, 10, 1, "hidden", kMax, 9, 0, 0},   // nothing is newer than 2^64 - 1
  };
  // clang-format on
  TempDir dir;
  auto texture = makeTexture(4, 4);
  ASSERT_TRUE(configure(dir, texture));
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "step (" << step.sequence << ", " << step.generation << ", "
                                    << step.active << ")");
    plugin_.setPresentation(step.sequence, step.generation, step.active);
    JsonFile status(dir.file("status.json"));
    EXPECT_EQ(status.string("state"), step.state);
    EXPECT_EQ(status.unsignedValue("appliedControlSequence"), step.reportedSequence);
    EXPECT_EQ(status.unsignedValue("presentationGeneration"), step.reportedGeneration);
    if (step.grantedSequence != 0) {
      EXPECT_TRUE(granted(plugin_, step.grantedSequence, step.grantedGeneration));
      EXPECT_FALSE(granted(plugin_, step.grantedSequence, step.grantedGeneration + 1));
    } else {
      EXPECT_FALSE(granted(plugin_, step.sequence, step.generation));
    }
  }
  EXPECT_NE(JsonFile(dir.file("status.json")).text().find("18446744073709551615"),
            std::string::npos);
}

TEST_F(SessionTest, StopEndsTheStreamOnceAndRemovesTheFile) {
  TempDir dir;
  auto texture = makeTexture(4, 4);
  ASSERT_TRUE(configure(dir, texture));
  plugin_.setPresentation(1, 1, 1);
  const std::string path = streamPath(dir);
  MappedFile stream(path);
  const std::string descriptor = readFile(dir.file("stream.json"));

  plugin_.stop();
  EXPECT_EQ(kobal::stream::headerAt(stream.data())->ended.load(), 1u);
  EXPECT_FALSE(exists(path)) << "nothing else held the session";
  EXPECT_EQ(JsonFile(dir.file("status.json")).string("state"), "stopping");
  EXPECT_EQ(readFile(dir.file("stream.json")), descriptor) << "still names the old file";
  EXPECT_FALSE(granted(plugin_, 1, 1));

  const std::string statusAfterFirstStop = readFile(dir.file("status.json"));
  plugin_.stop();
  plugin_.setPresentation(2, 1, 0);
  EXPECT_EQ(readFile(dir.file("status.json")), statusAfterFirstStop);
}

TEST_F(SessionTest, NewConfigurationSupersedesTheCurrentSession) {
  TempDir first, second;
  auto texture = makeTexture(4, 4);
  ASSERT_TRUE(configure(first, texture, "old", "b"));
  plugin_.setPresentation(1, 1, 1);
  const std::string oldPath = streamPath(first);
  MappedFile oldStream(oldPath);

  ASSERT_TRUE(configure(second, texture, "new", "b"));
  EXPECT_EQ(kobal::stream::headerAt(oldStream.data())->ended.load(), 1u);
  EXPECT_FALSE(exists(oldPath));
  EXPECT_EQ(JsonFile(first.file("status.json")).string("state"), "starting")
      << "a superseded session gets no stopping report";
  JsonFile status(second.file("status.json"));
  EXPECT_EQ(status.string("sessionID"), "new");
  EXPECT_EQ(status.string("state"), "starting");
  EXPECT_TRUE(exists(streamPath(second)));
  EXPECT_FALSE(granted(plugin_, 1, 1)) << "the new session starts inactive";

  // In the same folder, the descriptor is replaced and names the newest file.
  ASSERT_TRUE(configure(second, texture, "newer", "b"));
  EXPECT_EQ(second.names().size(), 3u);
  EXPECT_EQ(JsonFile(second.file("status.json")).string("sessionID"), "newer");
}

TEST(ReportTest, ReportsCarryTheWritingProcess) {
  // Processes that configure sessions of their own, in turn, report their own
  // identifiers.
  TempDir dir;
  TempDir logs;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const ChildRun child = runProducerChild(dir.path(), "sessions", logs.file("child.log"));
    ASSERT_EQ(child.exitStatus, 0) << readFile(logs.file("child.log"));
    JsonFile status(dir.file("status.json"));
    EXPECT_EQ(status.string("sessionID"), "child-2");
    EXPECT_EQ(status.root().find("producerPID").asInt64(), child.pid);
    EXPECT_EQ(JsonFile(dir.file("stream.json")).root().find("producerPID").asInt64(), child.pid);
  }
}

// A registry that records what the plug-in asked for, and answers nothing.
std::vector<std::vector<std::uint8_t>> askedIdentifiers;
void* recordingLookup(const void* identifier) {
  EXPECT_NE(identifier, nullptr);
  const auto* bytes = static_cast<const std::uint8_t*>(identifier);
  askedIdentifiers.emplace_back(bytes, bytes + 16);
  return nullptr;
}

TEST(PluginLoadTest, AsksTheRegistryForVulkanFirstThenTheGraphicsInterface) {
  KobalEngineRegistry registry{recordingLookup};
  plugin().load(&registry);
  const std::vector<std::vector<std::uint8_t>> expected = {KOBAL_ENGINE_VULKAN_ID_BYTES,
                                                           KOBAL_ENGINE_GRAPHICS_ID_BYTES};
  EXPECT_EQ(askedIdentifiers, expected);
  StderrCapture log;
  plugin().unload();
  EXPECT_EQ(log.text(), "") << "nothing in flight, nothing logged";
}

}  // namespace
}  // namespace test
