// The kit's messages are what the renderer accepts: every text the builders write,
// through C++ and through C, at the edges of every range, passes the plug-in's own
// validators, and the host clock is the plug-in's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "kobal/renderer.h"
#include "receiver/control_error.h"
#include "receiver/host_clock.h"
#include "receiver/messages.h"
#include "support/plugin_library.h"

namespace test {
namespace {

// 18446744073709551615 needs all 64 bits; a reader that took it through a double, exact only up to
// 2^53, would change it.
constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();

// Uses the same session and revision strings as the C++ calls below, so the texts can be compared
// whole. The quote and the backslash need escaping in JSON, and the é takes two bytes in UTF-8.
// The null last argument shows that a caller may leave out the length.
std::string cText(const KobalAvatarControl& control, std::uint64_t sequence) {
  char buffer[4096];
  EXPECT_EQ(KobalRendererControlText("séance \"1\"", "rev\\1", sequence, &control, buffer,
                                     sizeof buffer, nullptr),
            KOBAL_RENDERER_OK);
  return buffer;
}

TEST(KitMessages, StateMessagesAtTheEdgesAreValid) {
  // The first state is the defaults with sequence 1, the second takes the numbers to their
  // extremes, and the third does the same for the strings.
  receiver::AvatarControl edges[3];
  edges[0].sequence = 1;
  edges[1].sequence = kMost;
  edges[1].yaw = -1e300;
  edges[1].pitch = 1e-300;
  edges[1].roll = -0.0;
  // For a double, min() is the smallest positive normal value, about 2.2e-308, not the most
  // negative one: the ratio stays above zero.
  edges[1].zoomRatio = std::numeric_limits<double>::min();
  edges[1].presentationGeneration = kMost;
  edges[1].blinkRequest = kMost;
  edges[1].finalWinkRequest = kMost;
  edges[1].pokeRequest = kMost;
  edges[1].reducesMotion = edges[1].presentationActive = edges[1].skyEvening = true;
  // The framing below is one four-byte UTF-8 character, then a space, a newline and a tab; JSON
  // allows the last two inside a string only when escaped.
  edges[2].sequence = 2;
  // Built in place: GCC 12 warns wrongly about assigning short literals here.
  edges[2].framing.assign({'\xF0', '\x9F', '\x98', '\x80', ' ', '\n', '\t'});
  edges[2].clip.assign(1, ' ');
  edges[2].emotion.assign({'\\', '"'});
  for (const receiver::AvatarControl& control : edges) {
    const std::string text = receiver::controlText("séance \"1\"", "rev\\1", control);
    EXPECT_TRUE(plugin().validControl(text.c_str())) << text;
  }
  const std::string shutdown = receiver::shutdownText("s", "r", kMost);
  EXPECT_TRUE(plugin().validControl(shutdown.c_str())) << shutdown;

  // The C interface writes the same texts.
  KobalAvatarControl c;
  KobalRendererDefaultControl(&c);
  receiver::AvatarControl defaults;
  // The C++ struct carries its sequence, while the C call takes it as an argument; both must be 7
  // for the texts to match.
  defaults.sequence = 7;
  EXPECT_EQ(cText(c, 7), receiver::controlText("séance \"1\"", "rev\\1", defaults));
  EXPECT_TRUE(plugin().validControl(cText(c, 7).c_str()));
  // Eight bytes cannot hold the message, yet the length reported is that of the whole text without
  // its terminating zero, so a caller can allocate length + 1 and call again.
  char small[8];
  std::size_t length = 0;
  EXPECT_EQ(KobalRendererShutdownText("s", "r", 1, small, sizeof small, &length),
            KOBAL_RENDERER_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, receiver::shutdownText("s", "r", 1).size());
}

TEST(KitMessages, EnvelopesAtTheEdgesAreValid) {
  receiver::PlaybackState edges[3];
  edges[0].sequence = 1;
  edges[1].sequence = kMost;
  edges[1].presentationGeneration = edges[1].playbackGeneration = kMost;
  edges[1].active = true;
  edges[1].level = 1;
  // The five weights add up to 1, as they do in the other sets of this test: shared evenly here,
  // all on one viseme in the next state.
  edges[1].visemes = receiver::Visemes{0.2, 0.2, 0.2, 0.2, 0.2};
  edges[1].sourceSampleHostNs = kMost;
  edges[2].sequence = 2;
  edges[2].visemes = receiver::Visemes{1, 0, 0, 0, 0};
  for (const receiver::PlaybackState& playback : edges) {
    const std::string text = receiver::envelopeText("s", playback);
    EXPECT_TRUE(plugin().validSpeech(text.c_str())) << text;
  }
  KobalPlayback c{};
  c.presentationGeneration = c.playbackGeneration = 1;
  // The C struct marks its visemes as present with a flag.
  c.hasVisemes = 1;
  c.visemes = KobalVisemes{0.1, 0.2, 0.3, 0.2, 0.2};
  c.level = 0.5;
  char buffer[2048];
  // An ASSERT, because the buffer holds nothing worth validating unless the call succeeded.
  ASSERT_EQ(KobalRendererPlaybackText("s", 3, &c, buffer, sizeof buffer, nullptr),
            KOBAL_RENDERER_OK);
  EXPECT_TRUE(plugin().validSpeech(buffer)) << buffer;
}

// What no renderer would accept is refused before it is sent.
TEST(KitMessages, TextsThatCannotBeWrittenAreRefused) {
  receiver::AvatarControl control;
  control.sequence = 1;
  // JSON has no way to write NaN or infinity.
  control.yaw = std::nan("");
  EXPECT_THROW(receiver::controlText("s", "r", control), receiver::ControlError);
  // Back to a valid number, so that only the clip can cause the next refusal: the byte 0xFF occurs
  // nowhere in UTF-8.
  control.yaw = 0;
  control.clip.assign(1, '\xff');
  EXPECT_THROW(receiver::controlText("s", "r", control), receiver::ControlError);
  KobalPlayback c{};
  c.level = HUGE_VAL;
  char buffer[1024];
  // Where the C++ builders throw, the C interface returns a code: BAD_TEXT for a value that cannot
  // be written, INVALID_ARGUMENT for null pointers.
  EXPECT_EQ(KobalRendererPlaybackText("s", 1, &c, buffer, sizeof buffer, nullptr),
            KOBAL_RENDERER_BAD_TEXT);
  EXPECT_EQ(KobalRendererControlText(nullptr, "r", 1, nullptr, buffer, sizeof buffer, nullptr),
            KOBAL_RENDERER_INVALID_ARGUMENT);
}

TEST(KitMessages, TheHostClockIsThePlugInsClock) {
  // The plug-in's reading is taken between two of the kit's, one through C and one through C++. A
  // clock with another zero point would fall outside them; equal readings are allowed, as the
  // calls may come within one tick.
  const std::uint64_t before = KobalRendererHostClockNs();
  const std::uint64_t plugIn = plugin().hostTimeNs();
  const std::uint64_t after = receiver::hostClockNs();
  EXPECT_LE(before, plugIn);
  EXPECT_LE(plugIn, after);
}

}  // namespace
}  // namespace test
