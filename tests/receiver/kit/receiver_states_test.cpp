// The receiver's C interface against the running engine stand-in: frames copied and
// viewed, the status, and the producer's state as it runs, pauses, ends and dies.
#include <gtest/gtest.h>
#include <signal.h>

#include <poll.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kobal/receiver.h"
#include "platform/clock.h"
#include "player_fixture.h"
#include "player_process.h"
#include "receiver/host_clock.h"
#include "stream_files.h"
#include "support/temp_dir.h"

namespace test {
namespace {

constexpr std::uint32_t kWidth = 64, kHeight = 48;
// The caller's limit: how long a silent producer still counts as running.
constexpr std::int32_t kStallLimitMs = 300;
// Only a guard against a hang: each state comes well within it.
constexpr auto kGiveUpAfter = std::chrono::seconds(60);

// Each test gets its own running player and an open receiver on the player's session folder. SetUp
// starts the player, sends it one control and opens the receiver as soon as the session can be
// opened, so the test bodies can begin with receiver calls.
class ReceiverStates : public ::testing::Test {
 protected:
  void SetUp() override {
    player_.emplace(sessionArguments(session_.path(), {"--width", std::to_string(kWidth),
                                                       "--height", std::to_string(kHeight),
                                                       "-logFile", logs_.file("player.log")}),
                    logs_.file("out.txt"));
    ASSERT_TRUE(player_->send(control_.json()));
    // Only this code means "try again". Any other result ends the polling, so a lasting error
    // fails at the assertion below at once and not after the full minute.
    KobalReceiverResult opened = KOBAL_RECEIVER_NO_DESCRIPTOR;
    ASSERT_TRUE(eventually(
        [&] {
          return (opened = KobalReceiverOpen(session_.path().c_str(), &receiver_)) !=
                 KOBAL_RECEIVER_NO_DESCRIPTOR;
        },
        kGiveUpAfter));
    ASSERT_EQ(opened, KOBAL_RECEIVER_OK) << KobalReceiverResultMessage(opened);
  }
  // This runs even when SetUp failed before the receiver was opened; receiver_ is then still null,
  // which KobalReceiverClose accepts. The player is a member and is destroyed only afterwards.
  void TearDown() override { KobalReceiverClose(receiver_); }

  KobalProducerState state() {
    KobalProducerState now{};
    EXPECT_EQ(KobalReceiverProducerState(receiver_, kStallLimitMs, &now), KOBAL_RECEIVER_OK);
    return now;
  }
  // The frame's stamp on the wall clock and on the host clock name the same instant:
  // each as far before now on its own clock.
  void expectPublicationTimeOnBothClocks(std::uint64_t sequence) {
    // The receiver reports the time of the frame it handed out last, so call this right after
    // taking the frame whose sequence is passed in.
    KobalFrameTime time{};
    ASSERT_EQ(KobalReceiverFrameTime(receiver_, &time), KOBAL_RECEIVER_OK);
    EXPECT_EQ(time.sequence, sequence);
    // A frame without a stamp has neither time: zero on one clock must be zero on the other.
    if (time.publishedWallNs == 0) {
      EXPECT_EQ(time.publishedHostNs, 0u);
      return;
    }
    // The ages are signed so that a stamp from the future shows as negative and does not wrap to a
    // huge number. The two clocks are read one after the other, so the ages may differ by up to 5
    // ms: with a wall age of 20,000,000 ns, a host age from 15,000,000 to 25,000,000 passes.
    const auto hostNow = static_cast<std::int64_t>(receiver::hostClockNs());
    const auto wallNow = static_cast<std::int64_t>(platform::wallClockNs());
    const std::int64_t wallAge = wallNow - static_cast<std::int64_t>(time.publishedWallNs);
    const std::int64_t hostAge = hostNow - static_cast<std::int64_t>(time.publishedHostNs);
    EXPECT_GE(wallAge, 0);
    EXPECT_NEAR(static_cast<double>(hostAge), static_cast<double>(wallAge), 5e6);
  }
  bool becomes(KobalProducerState wanted) {
    return eventually([&] { return state() == wanted; }, kGiveUpAfter);
  }

  TempDir session_, logs_;
  const Control control_{};  // still and without idle motion: every frame the same image
  // Optional because the player may start only in SetUp, once the folders exist. Declared after
  // them, it is also destroyed before they are.
  std::optional<PlayerProcess> player_;
  KobalReceiver* receiver_ = nullptr;
};

TEST_F(ReceiverStates, HandsOutTheFramesTheStandInDrawsAndItsStatus) {
  KobalStreamGeometry g{};
  ASSERT_EQ(KobalReceiverGeometry(receiver_, &g), KOBAL_RECEIVER_OK);
  EXPECT_EQ(g.width, kWidth);
  EXPECT_EQ(g.height, kHeight);
  // 64 pixels of 4 bytes fill 256 bytes exactly, so these rows carry no padding.
  EXPECT_EQ(g.stride, 256u);
  EXPECT_EQ(g.pixelOrder, unsigned{KOBAL_PIXEL_ORDER_BGRA});
  EXPECT_EQ(g.flipY, 0u);
  EXPECT_EQ(g.producerPID, player_->pid());
  const std::vector<std::uint8_t> expected = expectedSlot(control_.state(), kWidth, kHeight, 81);
  ASSERT_EQ(g.frameBytes, expected.size());

  std::vector<std::uint8_t> buffer(g.frameBytes);
  KobalFrameInfo info{};
  // One byte short is refused as too small even with a zero timeout, whether or not a frame is
  // ready yet.
  EXPECT_EQ(KobalReceiverWaitFrame(receiver_, 0, buffer.data(), buffer.size() - 1, &info),
            KOBAL_RECEIVER_BUFFER_TOO_SMALL);
  ASSERT_EQ(KobalReceiverWaitFrame(receiver_, 60000, buffer.data(), buffer.size(), &info),
            KOBAL_RECEIVER_OK);
  // Finished frames carry even sequence numbers.
  EXPECT_EQ(info.sequence % 2, 0u);
  EXPECT_TRUE(buffer == expected);
  expectPublicationTimeOnBothClocks(info.sequence);

  // The frame taken so far was copied, and a copy does not count as a view, so there is nothing to
  // ask about yet.
  EXPECT_EQ(KobalReceiverViewIntact(receiver_), KOBAL_RECEIVER_NO_FRAME);
  KobalFrameView view{};
  ASSERT_EQ(KobalReceiverViewFrame(receiver_, 60000, &view), KOBAL_RECEIVER_OK);
  EXPECT_GT(view.info.sequence, info.sequence);
  // The view lies in memory the producer goes on writing to. The bytes are therefore compared
  // first and the view checked afterwards: the comparison counts only if the frame was still
  // intact once it had been read. Asked the other way round, an overwrite during the comparison
  // would look like a wrong image.
  const bool same = std::memcmp(view.bytes, expected.data(), expected.size()) == 0;
  if (KobalReceiverViewIntact(receiver_) == KOBAL_RECEIVER_OK) {
    EXPECT_TRUE(same);
  }

  if (view.info.timestampNs != 0) expectPublicationTimeOnBothClocks(view.info.sequence);

  KobalStatusReport report{};
  ASSERT_EQ(KobalReceiverStatus(receiver_, &report), KOBAL_RECEIVER_OK);
  EXPECT_STREQ(report.state, "active");
  EXPECT_STREQ(report.errorCode, "");
  EXPECT_EQ(report.producerPID, player_->pid());
  // The frames matched above were drawn from the control sent in SetUp, so the status must name
  // that control as applied.
  EXPECT_EQ(report.appliedControlSequence, control_.sequence);
  EXPECT_GE(report.completedFrames, 1u);
}

TEST_F(ReceiverStates, TellsRunningStalledEndedApart) {
  std::vector<std::uint8_t> buffer(std::size_t{256} * kHeight);
  ASSERT_EQ(KobalReceiverWaitFrame(receiver_, 60000, buffer.data(), buffer.size(), nullptr),
            KOBAL_RECEIVER_OK);
  EXPECT_TRUE(becomes(KOBAL_PRODUCER_RUNNING));

  // SIGSTOP freezes the player without ending it, so it falls silent for longer than kStallLimitMs
  // while its process still exists. It has to be continued before the shutdown below, since a
  // stopped process cannot act on a command.
  ASSERT_EQ(::kill(player_->pid(), SIGSTOP), 0);
  EXPECT_TRUE(becomes(KOBAL_PRODUCER_STALLED));
  ASSERT_EQ(::kill(player_->pid(), SIGCONT), 0);
  EXPECT_TRUE(becomes(KOBAL_PRODUCER_RUNNING));

  ASSERT_TRUE(player_->send(shutdownCommand(2)));
  EXPECT_TRUE(becomes(KOBAL_PRODUCER_ENDED));
  EXPECT_EQ(player_->wait(), 0);
  EXPECT_EQ(state(), KOBAL_PRODUCER_ENDED) << "a producer that ended the stream and exited";
  KobalFrameInfo info{};
  // The player went on drawing after the first frame was taken, so one unread frame may still be
  // handed out here. The player has exited and can publish no more, so the second wait must report
  // the end.
  const KobalReceiverResult last =
      KobalReceiverWaitFrame(receiver_, 60000, buffer.data(), buffer.size(), &info);
  EXPECT_TRUE(last == KOBAL_RECEIVER_OK || last == KOBAL_RECEIVER_ENDED);
  EXPECT_EQ(KobalReceiverWaitFrame(receiver_, 60000, buffer.data(), buffer.size(), &info),
            KOBAL_RECEIVER_ENDED);
}

// An event loop's way: poll the descriptor, take what is ready, read it without
// waiting.
TEST_F(ReceiverStates, TheWaitDescriptorServesAnEventLoopUntilTheProducerGoes) {
  int fd = -1;
  std::uint32_t events = 0;
  // Events can be taken only after a wait descriptor has been asked for.
  EXPECT_EQ(KobalReceiverTakeEvents(receiver_, &events), KOBAL_RECEIVER_INVALID_ARGUMENT);
  ASSERT_EQ(KobalReceiverWaitDescriptor(receiver_, kStallLimitMs, &fd), KOBAL_RECEIVER_OK);
  std::vector<std::uint8_t> buffer(std::size_t{256} * kHeight);
  // Waits for the descriptor to become readable and takes the events. They are returned and also
  // left in `events`, which the loop below reads after the call.
  auto next = [&] {
    pollfd entry{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 60000), 1);
    EXPECT_EQ(KobalReceiverTakeEvents(receiver_, &events), KOBAL_RECEIVER_OK);
    return events;
  };
  std::uint32_t seen = 0;
  for (int frames = 0; frames < 3;) {
    seen |= next();
    // An event alone is not counted. The zero-timeout read must also succeed; otherwise the loop
    // goes back to poll.
    if ((events & KOBAL_RECEIVER_EVENT_FRAME) != 0 &&
        KobalReceiverWaitFrame(receiver_, 0, buffer.data(), buffer.size(), nullptr) ==
            KOBAL_RECEIVER_OK) {
      ++frames;
    }
  }
  EXPECT_NE(seen & KOBAL_RECEIVER_EVENT_FRAME, 0u);

  ASSERT_EQ(::kill(player_->pid(), SIGKILL), 0);
  KobalProducerState now = KOBAL_PRODUCER_RUNNING;
  // A state event says only that something changed, so the state is asked for each time. The loop
  // passes over any other state, such as stalled, until the producer is gone.
  while (now != KOBAL_PRODUCER_GONE) {
    if ((next() & KOBAL_RECEIVER_EVENT_STATE) != 0) now = state();
  }
  player_->wait();
}

TEST_F(ReceiverStates, TellsAProducerKilledWithoutEndingTheStreamGone) {
  std::vector<std::uint8_t> buffer(std::size_t{256} * kHeight);
  ASSERT_EQ(KobalReceiverWaitFrame(receiver_, 60000, buffer.data(), buffer.size(), nullptr),
            KOBAL_RECEIVER_OK);
  ASSERT_EQ(::kill(player_->pid(), SIGKILL), 0);
  // Gone while it is still a zombie, and after it has been reaped.
  EXPECT_TRUE(becomes(KOBAL_PRODUCER_GONE));
  player_->wait();
  EXPECT_EQ(state(), KOBAL_PRODUCER_GONE);
  // After the frames it published before it died, the wait says so at once instead of
  // timing out for ever.
  KobalReceiverResult after = KOBAL_RECEIVER_OK;
  // A dead producer publishes nothing more, so the frames left run out and the loop ends. A
  // timeout would end it too, and then fail the check below.
  while (after == KOBAL_RECEIVER_OK) {
    after = KobalReceiverWaitFrame(receiver_, 60000, buffer.data(), buffer.size(), nullptr);
  }
  EXPECT_EQ(after, KOBAL_RECEIVER_GONE);
  EXPECT_NE(std::string(KobalReceiverErrorDetail()).find("has exited"), std::string::npos);
}

struct OpenCase {
  const char* name;
  // A function and not a path, because the folder must be made inside the test, in that test's own
  // temporary directory.
  std::function<std::string(const TempDir&)> session;  // the session directory to open
  KobalReceiverResult expected;
  const char* detail;  // a part of KobalReceiverErrorDetail
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.name; }

class ReceiverOpen : public ::testing::TestWithParam<OpenCase> {};

// Each cause its own code, so that a host's retry loop goes on only while the renderer
// has not written its descriptor yet.
TEST_P(ReceiverOpen, TellsTheCausesApart) {
  TempDir dir;
  const std::string session = GetParam().session(dir);
  KobalReceiver* receiver = nullptr;
  EXPECT_EQ(KobalReceiverOpen(session.c_str(), &receiver), GetParam().expected)
      << KobalReceiverErrorDetail();
  EXPECT_EQ(receiver, nullptr);
  EXPECT_NE(std::string(KobalReceiverErrorDetail()).find(GetParam().detail), std::string::npos)
      << KobalReceiverErrorDetail();
}

// Makes an empty session folder, the state before any descriptor is written. The check is an
// EXPECT because ASSERT macros cannot be used in a function that returns a value.
std::string sessionIn(const TempDir& dir) {
  const std::string session = dir.file("session");
  EXPECT_EQ(::mkdir(session.c_str(), 0700), 0);
  return session;
}

std::string withDescriptor(const TempDir& dir, const std::string& text) {
  const std::string session = sessionIn(dir);
  writeFile(session + "/stream.json", text);
  return session;
}

const OpenCase kOpenCases[] = {
    {"NoSuchFolder", [](const TempDir& d) { return d.file("missing"); }, KOBAL_RECEIVER_NO_SESSION,
     "no session folder"},
    {"FolderIsALink",
     [](const TempDir& d) {
       // The link points at a proper, empty session folder. If it were followed the result would
       // be KOBAL_RECEIVER_NO_DESCRIPTOR, so the expected code shows that the link itself is
       // refused.
       const std::string link = d.file("link");
       EXPECT_EQ(::symlink(sessionIn(d).c_str(), link.c_str()), 0);
       return link;
     },
     KOBAL_RECEIVER_NOT_A_SESSION, "not a session folder"},
    {"FolderIsAFile",
     [](const TempDir& d) {
       writeFile(d.file("file"), "");
       return d.file("file");
     },
     KOBAL_RECEIVER_NOT_A_SESSION, "not a session folder"},
    {"NotWrittenYet", sessionIn, KOBAL_RECEIVER_NO_DESCRIPTOR, "stream.json"},
    {"MalformedDescriptor", [](const TempDir& d) { return withDescriptor(d, "{"); },
     KOBAL_RECEIVER_BAD_DESCRIPTOR, "not a JSON object"},
    {"MemberAtFault",
     [](const TempDir& d) {
       // The inner quotes belong to the JSON text, making width a string where a number is
       // required. The rest of the descriptor keeps its defaults, so the error must name this
       // member.
       return withDescriptor(d, descriptorText(StreamShape{}, {{"width", "\"5\""}}));
     },
     KOBAL_RECEIVER_BAD_DESCRIPTOR, "\"width\" is not an unsigned 32-bit integer"},
    {"StreamFileMissing",
     [](const TempDir& d) { return withDescriptor(d, descriptorText(StreamShape{})); },
     KOBAL_RECEIVER_STREAM_UNAVAILABLE, "cannot open"},
};

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Causes, ReceiverOpen, ::testing::ValuesIn(kOpenCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ReceiverInterface, RefusesWhatItCannotUse) {
  TempDir empty;
  // A non-null start value that is never dereferenced: it shows that a failed open sets the
  // pointer to null and does not merely leave it alone.
  KobalReceiver* receiver = reinterpret_cast<KobalReceiver*>(1);
  EXPECT_EQ(KobalReceiverOpen(empty.path().c_str(), &receiver), KOBAL_RECEIVER_NO_DESCRIPTOR);
  EXPECT_EQ(receiver, nullptr);
  EXPECT_EQ(KobalReceiverOpen(nullptr, &receiver), KOBAL_RECEIVER_INVALID_ARGUMENT);
  // The same folder now holds a descriptor, though a broken one, so the answer must change from
  // "not yet" to "bad".
  writeFile(empty.file("stream.json"), "{");
  EXPECT_EQ(KobalReceiverOpen(empty.path().c_str(), &receiver), KOBAL_RECEIVER_BAD_DESCRIPTOR);
  KobalReceiverClose(nullptr);
  // Relies on the codes being consecutive from KOBAL_RECEIVER_OK to KOBAL_RECEIVER_GONE; a code
  // added after the last one needs this bound moved.
  for (int code = KOBAL_RECEIVER_OK; code <= KOBAL_RECEIVER_GONE; ++code) {
    EXPECT_STRNE(KobalReceiverResultMessage(static_cast<KobalReceiverResult>(code)), "");
  }
}

}  // namespace
}  // namespace test
