// The player's parts on their own: the animation's response to the host's counters,
// the reading of standard input, and the values taken out of the host's messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "avatar/animator.h"
#include "engine/input_reader.h"
#include "engine/messages.h"
#include "player_fixture.h"
#include "player_process.h"
#include "support/temp_dir.h"

namespace test {
namespace {

// The animator sees only counter values and times. A rise over the value seen before starts an
// action at the time given to observe(), and at() then works out the motion for any later moment.
TEST(PlayerAnimation, CountersStartOneActionPerRise) {
  avatar::Animator animator;
  avatar::AvatarState still;
  still.clip = "still";
  // Counters need not start at zero: 7 and 3 are taken as the starting point, not as ten actions
  // to catch up on. The poke is absent, so it has no starting point yet.
  animator.observe({.blink = 7, .finalWink = 3, .poke = std::nullopt}, 0);
  EXPECT_EQ(animator.at(still, 0.05).leftEyeOpen, 1) << "the first value is only a start";

  // Only the blink rises, from 7 to 8. The poke goes from absent to 1, which sets its start and
  // must not set it off.
  animator.observe({.blink = 8, .finalWink = 3, .poke = 1}, 1.0);
  EXPECT_LT(animator.at(still, 1.09).rightEyeOpen, 0.1) << "mid-blink";
  EXPECT_EQ(animator.at(still, 1.3).rightEyeOpen, 1) << "blink over";
  EXPECT_EQ(animator.at(still, 1.09).squash, 0) << "the poke's first value is only a start";

  // The blink stays at 8 and must not run again, while the wink rises from 3 to 4 and the poke
  // from 1 to 2, so both begin at 2.0.
  animator.observe({.blink = 8, .finalWink = 4, .poke = 2}, 2.0);
  const avatar::Motion wink = animator.at(still, 2.2);
  EXPECT_LT(wink.leftEyeOpen, 0.2);
  // A wink closes the left eye alone; a blink started by mistake would have closed this one too.
  EXPECT_EQ(wink.rightEyeOpen, 1);
  EXPECT_GT(wink.squash, 0);
  still.reducesMotion = true;
  // The same poke and the same moment as above: reduced motion is applied when the motion is asked
  // for, so it also affects an action already under way.
  EXPECT_EQ(animator.at(still, 2.2).squash, 0) << "reduced motion keeps the head still";
  EXPECT_LT(animator.at(still, 2.2).leftEyeOpen, 0.2) << "but still winks";
}

TEST(PlayerAnimation, OnlyKnownClipsMoveAndReducedMotionStopsThem) {
  avatar::Animator animator;
  avatar::AvatarState state;
  state.clip = "idle";
  EXPECT_NE(animator.at(state, 1.0).bob, 0);
  state.clip = "nod";
  EXPECT_NE(animator.at(state, 0.3).extraPitch, 0);
  // The clip is still "nod" at the same moment that gave a pitch above, so the zero comes from the
  // flag alone.
  state.reducesMotion = true;
  EXPECT_EQ(animator.at(state, 0.3).extraPitch, 0);
  state.reducesMotion = false;
  // An unknown name must give a still avatar, not an error or some default clip.
  state.clip = "wave-at-camera";
  const avatar::Motion none = animator.at(state, 0.3);
  EXPECT_EQ(none.bob, 0);
  EXPECT_EQ(none.extraPitch, 0);
  EXPECT_EQ(none.extraRoll, 0);
}

// Gives the reader a real pipe. The test holds the write end, so it decides what arrives, in which
// pieces and when the input ends.
class InputLines : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::pipe2(fds_, O_CLOEXEC), 0); }
  void TearDown() override {
    // A test may have closed the writer already; closing the number twice could hit a descriptor
    // that has since been opened for something else.
    if (fds_[1] >= 0) ::close(fds_[1]);
    ::close(fds_[0]);
  }
  void write(const std::string& text) {
    ASSERT_EQ(::write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeWriter() {
    ::close(fds_[1]);
    // Tells TearDown that the write end is already closed.
    fds_[1] = -1;
  }
  // Everything the reader has until it sees the end of the input.
  static engine::InputReader::Batch untilEnd(engine::InputReader& reader) {
    engine::InputReader::Batch all;
    EXPECT_TRUE(eventually([&] {
      engine::InputReader::Batch batch = reader.take();
      all.lines.insert(all.lines.end(), batch.lines.begin(), batch.lines.end());
      // An assignment on purpose: it stores the flag and is also the answer of the poll.
      return all.ended = batch.ended;
    }));
    return all;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(InputLines, SplitsLinesAndDropsOverlongOnesInPlace) {
  engine::InputReader reader(fds_[0]);
  write("{\"a\":1}\n\n");
  write(std::string(engine::InputReader::kMaxLineBytes, 'x') + "\n");  // just fits
  // One byte over the limit. The lines behind it must still be split properly, the last of them
  // ended by the close and not by a newline.
  write(std::string(engine::InputReader::kMaxLineBytes + 1, 'y') + "\nnext\nlast");
  closeWriter();
  const engine::InputReader::Batch all = untilEnd(reader);
  // The six entries are the object, the blank line, the one that just fits, the overlong one,
  // "next" and "last".
  ASSERT_EQ(all.lines.size(), 6u);
  EXPECT_EQ(all.lines[0].text, "{\"a\":1}");
  EXPECT_EQ(all.lines[1].text, "");
  EXPECT_EQ(all.lines[2].text.size(), engine::InputReader::kMaxLineBytes);
  EXPECT_TRUE(all.lines[3].tooLong) << "dropped in its place";
  // The entry stays to hold the place, but its text is not kept.
  EXPECT_EQ(all.lines[3].text, "");
  EXPECT_EQ(all.lines[4].text, "next");
  EXPECT_EQ(all.lines[5].text, "last") << "a last line without its newline counts";
  // Index 3 is left out, being the overlong line.
  for (std::size_t i : {0u, 1u, 2u, 4u, 5u}) EXPECT_FALSE(all.lines[i].tooLong);
}

TEST_F(InputLines, StopsWhileWaitingForInput) {
  // Destroyed while the writer is still open: the reader must not hang.
  engine::InputReader reader(fds_[0]);
  write("one\n");
  // Once this line has been taken the reader has nothing more to read. It is destroyed at the end
  // of the test body, before TearDown closes the writer, so no end of input can wake it.
  EXPECT_TRUE(eventually([&] { return !reader.take().lines.empty(); }));
}

TEST(InputQueue, HoldsTheInputBackOnceAMebibyteOfTextWaits) {
  // A file four times the bound, of lines as long as a message may be: the reader
  // reads it as fast as it can until the queue holds it back.
  constexpr std::size_t kLines =
      4 * engine::InputReader::kMaxQueuedBytes / engine::InputReader::kMaxLineBytes;
  TempDir dir;
  writeFile(dir.file("input"), [] {
    std::string text;
    for (std::size_t i = 0; i < kLines; ++i) {
      text += std::string(engine::InputReader::kMaxLineBytes, 'x') + "\n";
    }
    return text;
  }());
  // A regular file, unlike a pipe, never makes the reader wait for data, so only the bound of the
  // queue can hold it back.
  const int fd = ::open(dir.file("input").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  engine::InputReader reader(fd);
  // The reader's offset in the file is how far it has read.
  ASSERT_TRUE(eventually([&] {
    // The offset belongs to the open file, so a seek by zero reads the reader's position without
    // moving it. One line less than the bound is enough, for the reader may stop before a line
    // that would go over it.
    return static_cast<std::size_t>(::lseek(fd, 0, SEEK_CUR)) >=
           engine::InputReader::kMaxQueuedBytes - engine::InputReader::kMaxLineBytes;
  }));
  std::size_t lines = 0;
  bool ended = false;
  EXPECT_TRUE(eventually([&] {
    const engine::InputReader::Batch batch = reader.take();
    std::size_t bytes = 0;
    for (const auto& line : batch.lines) bytes += line.text.size();
    // Taking a batch makes room for more reading, so the bound has to hold for each batch and not
    // just for the first.
    EXPECT_LE(bytes, engine::InputReader::kMaxQueuedBytes);
    lines += batch.lines.size();
    return ended = batch.ended;
  }));
  EXPECT_TRUE(ended);
  // Four times the bound went through the queue, so the reader must have paused and gone on again
  // without losing a line.
  EXPECT_EQ(lines, kLines) << "held back, never dropped";
  ::close(fd);
}

TEST(PlayerMessages, TakesTheValuesOfAControlMessage) {
  Control control;
  control.sequence = 9;
  control.generation = 4;
  control.yaw = -12.5;
  control.pitch = 3;
  control.roll = 1e-3;
  control.zoomRatio = 1.5;
  control.framing = "closeUp";
  control.clip = "nod";
  control.emotion = "angry";
  control.reducesMotion = false;
  // The largest 64-bit value. A double cannot hold it exactly, so this fails if the counter is
  // read by way of a floating-point number.
  control.blinkRequest = 18446744073709551615u;
  const std::optional<engine::ControlMessage> message = engine::readControl(control.json());
  ASSERT_TRUE(message);
  EXPECT_FALSE(message->shutdown);
  EXPECT_EQ(message->sequence, 9u);
  EXPECT_EQ(message->presentationGeneration, 4u);
  EXPECT_TRUE(message->presentationActive);
  EXPECT_EQ(message->requests.blink, 18446744073709551615u);
  // The message carries no poke counter, and that must stay absent: read as zero, it would give
  // the animator a starting point, and the first real value would then set off a poke.
  EXPECT_FALSE(message->requests.poke);
  const avatar::AvatarState& look = message->look;
  EXPECT_EQ(look.yaw, -12.5);
  EXPECT_EQ(look.roll, 1e-3);
  EXPECT_EQ(look.zoomRatio, 1.5);
  EXPECT_EQ(look.framing, "closeUp");
  EXPECT_EQ(look.clip, "nod");
  EXPECT_EQ(look.emotion, "angry");
  EXPECT_FALSE(look.reducesMotion);

  // The other form of control message: it has a sequence as well but asks for the end.
  const std::optional<engine::ControlMessage> shutdown = engine::readControl(shutdownCommand(10));
  ASSERT_TRUE(shutdown);
  EXPECT_TRUE(shutdown->shutdown);
  EXPECT_EQ(shutdown->sequence, 10u);
}

TEST(PlayerMessages, TakesTheValuesOfAnEnvelope) {
  const auto plain = engine::readEnvelope(envelope(true, 0.25));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->active);
  EXPECT_EQ(plain->level, 0.25);
  // Without weights the field is absent, which is different from weights that are all zero.
  EXPECT_FALSE(plain->visemes);

  // Each weight has a value of its own, so a mix-up between two of them would show.
  const auto shaped =
      engine::readEnvelope(envelope(true, 1, avatar::Visemes{0.1, 0.2, 0.3, 0.4, 0}));
  ASSERT_TRUE(shaped);
  ASSERT_TRUE(shaped->visemes);
  EXPECT_EQ(shaped->visemes->round, 0.3);
  EXPECT_EQ(shaped->visemes->closed, 0.4);
}

}  // namespace
}  // namespace test
