// What the host stand-in sends must pass the plug-in's own checks, or the engine
// ignores it without the run noticing: every state message and envelope of the show,
// at every moment, and the shutdown command.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "host/show.h"
#include "receiver/messages.h"
#include "receiver/host_clock.h"
#include "support/plugin_library.h"

namespace test {
namespace {

constexpr double kSeconds = 12;
constexpr double kStep = 0.005;

TEST(HostMessages, EveryStateMessageOfTheShowIsAValidControlMessage) {
  const host::Show show(kSeconds);
  std::uint64_t sequence = 0;
  for (double t = 0; t <= kSeconds; t += kStep) {
    for (const int presentation : {1, 2}) {
      for (const bool active : {true, false}) {
        receiver::AvatarControl control = show.control(presentation, active, t);
        control.sequence = ++sequence;
        const std::string text = receiver::controlText("session", "revision", control);
        ASSERT_TRUE(plugin().validControl(text.c_str())) << "t=" << t << ": " << text;
      }
    }
  }
  const std::string shutdown = receiver::shutdownText("session", "revision", sequence + 1);
  EXPECT_TRUE(plugin().validControl(shutdown.c_str())) << shutdown;
}

TEST(HostMessages, EverySpeechEnvelopeIsValidAndTheSpeechMoves) {
  const host::Show show(kSeconds);
  std::uint64_t sequence = 0;
  double lowest = 1, highest = 0;
  for (double t = 0; t <= kSeconds; t += kStep) {
    if (!show.speaking(t)) continue;
    receiver::PlaybackState speech = show.speech(t);
    speech.sequence = ++sequence;
    speech.sourceSampleHostNs = receiver::hostClockNs();
    const std::string text = receiver::envelopeText("session", speech);
    ASSERT_TRUE(plugin().validSpeech(text.c_str())) << "t=" << t << ": " << text;
    lowest = std::min(lowest, speech.level);
    highest = std::max(highest, speech.level);
  }
  EXPECT_GT(sequence, 100u);
  EXPECT_LT(lowest, 0.1);
  EXPECT_GT(highest, 0.6);

  // The envelope that ends the stretch.
  receiver::PlaybackState silence;
  silence.sequence = sequence + 1;
  const std::string text = receiver::envelopeText("session", silence);
  EXPECT_TRUE(plugin().validSpeech(text.c_str())) << text;
}

}  // namespace
}  // namespace test
