// Frames from the running player, read from the mapping the way the host reads them,
// on either of the engine's GPUs: the same state gives the same bytes on both. On
// Vulkan the validation layer is on, and any message of it fails the test.
// These need the plug-in's validators, without which the player applies no message.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <tuple>

#include "player_fixture.h"
#include "player_process.h"
#include "support/environment_skip.h"
#include "support/temp_dir.h"
#include "vulkan_engine/device.h"

namespace test {
namespace {

// One GPU choice for the tests: `options` goes on the player's command line, and `name` both
// labels the test and is what the fixture compares to recognise Vulkan.
struct Gpu {
  const char* name;
  std::vector<std::string> options;
};

const Gpu kStandin{"standin", {"--gpu", "standin"}};
const Gpu kVulkan{"vulkan", {"--gpu", "vulkan", "--vulkan-validation"}};

// GoogleTest finds this by argument-dependent lookup; without it, a parameter is printed as raw
// bytes.
void PrintTo(const Gpu& gpu, std::ostream* out) { *out << gpu.name; }

std::string gpuName(const ::testing::TestParamInfo<Gpu>& info) { return info.param.name; }

// Two fixtures with different parameter types share this base, so it asks for the GPU through the
// virtual gpu() and does not depend on the parameter itself.
class PlayerFramesBase : public ::testing::Test {
 protected:
  virtual const Gpu& gpu() const = 0;

  void SetUp() override {
    if (gpu().name == kVulkan.name) {
      try {
        // Made only to see whether it can be, and destroyed at the end of the block before a
        // player starts. An environment without such a device skips the test.
        vulkan_engine::Device device({.validation = true, .onValidationMessage = {}});
      } catch (const vulkan_engine::Error& error) {
        KOBAL_ENVIRONMENT_SKIP("no Vulkan device with validation: " << error.what());
      }
    }
    // Checked before the test body: otherwise refused messages would appear only as timeouts while
    // waiting for frames. A fatal failure in SetUp keeps the body from running.
    if (!validatorsReady()) {
      GTEST_FAIL() << "the plug-in's validators refuse a known good control message or "
                      "envelope, so the player cannot apply messages";
    }
  }

  void TearDown() override {
    // Without a player there is no log to judge.
    if (IsSkipped() || !player_) return;
    const std::string text = log();
    EXPECT_EQ(text.find("vulkan validation"), std::string::npos) << text;
    // Makes sure the player really used the GPU under test. The frames are the same bytes on both,
    // so the images alone could not show that the other one had rendered them.
    EXPECT_NE(text.find(gpu().name == kVulkan.name ? "gpu: Vulkan " : "gpu: the stand-in tables"),
              std::string::npos)
        << text;
  }

  // The GPU's own options are added behind the test's. Returns once the stream file exists and is
  // mapped; no control has been sent yet, so `stream_` may still be without frames.
  void start(std::vector<std::string> options = {}) {
    options.insert(options.end(), gpu().options.begin(), gpu().options.end());
    options.insert(options.end(), {"-logFile", logs_.file("player.log")});
    player_.emplace(sessionArguments(session_.path(), options), logs_.file("out.txt"));
    std::optional<std::string> path;
    ASSERT_TRUE(eventually([&] { return (path = streamPath(session_.path())).has_value(); }))
        << log();
    stream_.emplace(*path);
  }

  // Waits until the status report shows `sequence` applied and a frame published
  // for it; answers that frame's sequence.
  std::uint64_t firstFrameFor(std::uint64_t sequence) {
    std::uint64_t first = 0;
    const bool came = eventually([&] {
      const std::optional<Status> status = readStatus(session_.path());
      // Asks for exactly this sequence, so call it before sending a newer control: once the status
      // has moved on, an older number would never match and the wait would run out.
      if (!status || status->appliedControlSequence != sequence) return false;
      first = status->firstFrameSequenceForControl;
      // A control can be reported as applied before a frame shows it, and until then the value is
      // zero.
      return first != 0;
    });
    EXPECT_TRUE(came) << "no frame for control " << sequence << "\n" << log();
    // Zero after a timeout; the failure has been recorded, but the calling test goes on.
    return first;
  }

  std::string log() const { return readFile(logs_.file("player.log")); }

  TempDir session_;
  TempDir logs_;
  std::optional<PlayerProcess> player_;
  std::optional<StreamView> stream_;
};

class PlayerFrames : public PlayerFramesBase, public ::testing::WithParamInterface<Gpu> {
 protected:
  const Gpu& gpu() const override { return GetParam(); }
};

TEST_P(PlayerFrames, StreamsOnlyWhilePresentedAndEndsOnShutdown) {
  start({"--width", "64", "--height", "48"});
  Control hidden;
  hidden.active = false;
  ASSERT_TRUE(player_->send(hidden.json()));
  ASSERT_TRUE(eventually([&] { return readStatus(session_.path())->state == "hidden"; }));
  // The frame loop takes the messages that have come before each frame: once two more
  // are applied, hidden frames have been rendered in between.
  for (hidden.sequence = 2; hidden.sequence <= 3; ++hidden.sequence) {
    ASSERT_TRUE(player_->send(hidden.json()));
    ASSERT_TRUE(eventually([&] {
      const std::optional<Status> status = readStatus(session_.path());
      return status && status->appliedControlSequence == hidden.sequence;
    })) << log();
  }
  EXPECT_EQ(stream_->sequence(), 0u) << "a hidden presentation publishes nothing";

  Control shown;
  // Above the hidden controls 1 to 3, since the player ignores a control that is not newer than
  // the last one applied.
  shown.sequence = 4;
  ASSERT_TRUE(player_->send(shown.json()));
  // The first frame ever published has number 2, which proves again that the hidden presentation
  // did not advance the counter.
  EXPECT_EQ(firstFrameFor(4), 2u);
  const std::uint64_t before = stream_->sequence();
  // Each frame advances the sequence by two, so this waits for three more frames.
  EXPECT_TRUE(eventually([&] { return stream_->sequence() >= before + 6; }))
      << "frames keep coming";
  EXPECT_EQ(readStatus(session_.path())->state, "active");

  ASSERT_TRUE(player_->send(shutdownCommand(5)));
  EXPECT_EQ(player_->wait(), 0) << log();
  EXPECT_EQ(stream_->header().ended.load(), 1u);
  EXPECT_EQ(readStatus(session_.path())->state, "stopping");
  EXPECT_EQ(session_.names(), (std::vector<std::string>{"status.json", "stream.json"}));
  EXPECT_NE(log().find("UnityPlayer: shutdown requested"), std::string::npos);
}

// Takes the pixel format as a second parameter beside the GPU, and is otherwise the same setup.
class PlayerFramesInFormat : public PlayerFramesBase,
                             public ::testing::WithParamInterface<std::tuple<Gpu, std::uint32_t>> {
 protected:
  const Gpu& gpu() const override { return std::get<0>(GetParam()); }
};

TEST_P(PlayerFramesInFormat, EveryFrameIsExactlyTheImageOfItsState) {
  const std::uint32_t format = std::get<1>(GetParam());
  start({"--width", "96", "--height", "72", "--pixel-format", std::to_string(format), "--fps",
         "120"});

  Control first;
  // Values away from the defaults, so that a state the player failed to apply would give a
  // different image.
  first.yaw = 25;
  first.roll = -10;
  first.emotion = "sad";
  ASSERT_TRUE(player_->send(first.json()));
  const std::uint64_t firstFrame = firstFrameFor(1);
  const std::vector<std::uint8_t> firstImage = expectedSlot(first.state(), 96, 72, format);
  std::optional<Frame> frame = stream_->latest();
  ASSERT_TRUE(frame);
  // More frames may have come since the status was read, so the latest can be newer than the
  // first. Reduced motion makes them all the same image, whichever one is caught.
  EXPECT_GE(frame->sequence, firstFrame);
  EXPECT_TRUE(frame->bytes == firstImage) << "frame " << frame->sequence;

  // A new state: from its first frame on, every frame shows it and none before does.
  Control second = first;
  second.sequence = 2;
  second.yaw = -30;
  second.pitch = 12;
  second.emotion = "happy";
  const std::vector<std::uint8_t> secondImage = expectedSlot(second.state(), 96, 72, format);
  // If both states gave the same image, the checks below could not tell when the switch took
  // place.
  ASSERT_NE(firstImage, secondImage);
  ASSERT_TRUE(player_->send(second.json()));
  std::uint64_t switchedAt = 0;
  std::vector<Frame> seen;
  EXPECT_TRUE(eventually([&] {
    // Keeps what each poll finds: some frames can be missed and others taken twice, which does no
    // harm, as each is judged by its own sequence.
    if (auto latest = stream_->latest()) seen.push_back(std::move(*latest));
    const std::optional<Status> status = readStatus(session_.path());
    if (status && status->appliedControlSequence == 2) {
      switchedAt = status->firstFrameSequenceForControl;
    }
    // Goes on until a frame at least two after the switch has been taken. With a switch at 40, the
    // last one held must be 44 or later, so frames after the change are sure to be among those
    // checked.
    return switchedAt != 0 && !seen.empty() && seen.back().sequence >= switchedAt + 4;
  }));
  for (const Frame& f : seen) {
    // Judged only after the loop, when the switching point is known. With a switch at 40, frame 38
    // must still be the first image in full and frame 40 the second.
    const auto& expected = f.sequence >= switchedAt ? secondImage : firstImage;
    EXPECT_TRUE(f.bytes == expected)
        << "frame " << f.sequence << ", second state from " << switchedAt;
  }

  // Speech opens the mouth; its end closes it again.
  avatar::AvatarState speaking = second.state();
  // These must agree with the envelope sent below: the expected image is drawn from this state,
  // the player's from that message.
  speaking.speechLevel = 0.8;
  speaking.hasVisemes = true;
  speaking.visemes = {0.5, 0.2, 0.1, 0, 0.2};
  const std::vector<std::uint8_t> speakingImage = expectedSlot(speaking, 96, 72, format);
  ASSERT_TRUE(player_->send(envelope(true, 0.8, speaking.visemes)));
  // The status names the first frame of a control but not of an envelope, so the change is awaited
  // in the frames themselves.
  EXPECT_TRUE(eventually([&] { return stream_->latest()->bytes == speakingImage; }));
  ASSERT_TRUE(player_->send(envelope(false, 0)));
  // Compared with the image from before the speech, so no trace of the mouth shapes may remain.
  EXPECT_TRUE(eventually([&] { return stream_->latest()->bytes == secondImage; }));

  // The other regular way to end: the end of the input also gives exit status 0, without a
  // shutdown command.
  player_->closeInput();
  EXPECT_EQ(player_->wait(), 0) << log();
}

// Two GPUs by two formats make four tests, with names ending such as vulkan_81.
INSTANTIATE_TEST_SUITE_P(BGRAandRGBA, PlayerFramesInFormat,
                         ::testing::Combine(::testing::Values(kStandin, kVulkan),
                                            ::testing::Values(81u, 71u)),
                         [](const ::testing::TestParamInfo<std::tuple<Gpu, std::uint32_t>>& test) {
                           return std::string(std::get<0>(test.param).name) + "_" +
                                  std::to_string(std::get<1>(test.param));
                         });

TEST_P(PlayerFrames, FlippedTargetHoldsTheImageBottomRowFirst) {
  start({"--width", "40", "--height", "30", "--flip"});
  Control control;
  control.yaw = 20;
  ASSERT_TRUE(player_->send(control.json()));
  // Only the wait matters here: after it, the latest frame is known to show this control.
  firstFrameFor(1);
  // No format is passed to the player above, so 81 here is also a check of its default.
  const std::vector<std::uint8_t> upright = expectedSlot(control.state(), 40, 30, 81);
  const std::size_t stride = kobal::stream::geometry(40, 30).stride;
  std::vector<std::uint8_t> flipped(upright.size());
  for (std::size_t row = 0; row < 30; ++row) {
    // Whole strides are moved, padding included, so the result can be compared with a full slot:
    // row 0 lands in row 29 and row 29 in row 0.
    std::copy_n(upright.begin() + static_cast<std::ptrdiff_t>(row * stride), stride,
                flipped.begin() + static_cast<std::ptrdiff_t>((29 - row) * stride));
  }
  std::optional<Frame> frame = stream_->latest();
  ASSERT_TRUE(frame);
  EXPECT_TRUE(frame->bytes == flipped) << "a reader that flips sees the avatar upright";
  player_->closeInput();
  EXPECT_EQ(player_->wait(), 0) << log();
}

TEST_P(PlayerFrames, IgnoresInvalidAndStaleMessages) {
  start({"--width", "64", "--height", "64"});
  Control current;
  // Starts at 5 to leave room for an older number, 4, to be sent afterwards.
  current.sequence = 5;
  current.yaw = 10;
  ASSERT_TRUE(player_->send(current.json()));
  firstFrameFor(5);

  Control stale = current;
  stale.sequence = 4;
  // A very different angle, so that applying the stale control by mistake would show in the image.
  stale.yaw = -40;
  ASSERT_TRUE(player_->send("not json"));
  ASSERT_TRUE(player_->send(stale.json()));
  // Number 6 is newer than 5, so the message cannot be dropped as stale: it is the unknown command
  // that has it refused.
  ASSERT_TRUE(player_->send(command(6).with("command", "\"reboot\"").text()));
  // Lines are taken in order, so once this last one is reported all were handled.
  ASSERT_TRUE(player_->send(std::string(20000, 'x')));
  ASSERT_TRUE(eventually([&] {
    return log().find("ignored a message longer than 16384 bytes") != std::string::npos;
  })) << log();

  const std::vector<std::uint8_t> image = expectedSlot(current.state(), 64, 64, 81);
  EXPECT_TRUE(stream_->latest()->bytes == image) << "the stale state was not applied";
  // Still 5: neither the stale control 4 nor the refused command 6 may count as applied.
  EXPECT_EQ(readStatus(session_.path())->appliedControlSequence, 5u);
  const std::string text = log();
  EXPECT_NE(text.find("ignored a line that is neither"), std::string::npos) << text;
  EXPECT_NE(text.find("ignored control message 4: not newer than 5"), std::string::npos);
  // The plug-in's own line reaches the log through standard error.
  EXPECT_NE(text.find("KobalFrames: unsupported control command rejected"), std::string::npos);
  player_->closeInput();
  EXPECT_EQ(player_->wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Gpus, PlayerFrames, ::testing::Values(kStandin, kVulkan), gpuName);

}  // namespace
}  // namespace test
