// How the kit tells a renderer's end: its exit, whether the host killed it or sent
// "shutdown", and the last lines of the player's log, which the renderer writes and
// so may fill with anything.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "kobal/renderer.h"
#include "receiver/renderer.h"

namespace test {
namespace {

using receiver::EndReason;

// The refusal as it is first logged and as the closing line repeats it. The text both share is "is
// not the host application", and a tail that holds only the closing line must still count as a
// refusal.
constexpr const char* kRefusedLine =
    "UnityPlayer: process 41 is not the host application; refusing to render for it";
constexpr const char* kRefusedLast =
    "UnityPlayer: ended with status 3: process 41 is not the host application";
// The parentheses carry the graphics error of one particular loss; "the GPU device is lost" is
// what this line shares with the closing one.
constexpr const char* kLostLine =
    "UnityPlayer: render thread: the GPU device is lost (vulkan: begin a frame: "
    "VK_ERROR_DEVICE_LOST); rendering stops";
constexpr const char* kLostLast = "UnityPlayer: ended with status 4: the GPU device is lost";

struct EndCase {
  const char* name;
  // Exit code, then signal: a normal exit has signal 0, and a death by signal has code -1.
  receiver::ExitStatus status;
  bool killed;
  bool shutdownSent;
  std::vector<std::string> logTail;
  EndReason reason;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of EndCase;
// a failure then shows the case's name instead of the struct's bytes.
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

// Status and log line must agree: 3 needs the refusal and 4 the loss, and either one alone gives
// `ended`. LostLineWithStatus3 has a known status and a known line, but not of the same pair, so
// it is `ended` too. The Killed row also has shutdownSent and the loss lines set, which shows that
// the host's kill outranks both.
const EndCase kEnds[] = {
    {"Shutdown", {0, 0}, false, true, {"UnityPlayer: stopped"}, EndReason::shutdown},
    {"Status0WithoutShutdown", {0, 0}, false, false, {"UnityPlayer: stopped"}, EndReason::ended},
    {"Killed", {-1, SIGKILL}, true, true, {kLostLine, kLostLast}, EndReason::killed},
    {"RefusedHost", {3, 0}, false, false, {kRefusedLine, kRefusedLast}, EndReason::refusedHost},
    {"RefusedHostLastLineOnly", {3, 0}, false, false, {kRefusedLast}, EndReason::refusedHost},
    {"RefusedLineWithStatus0", {0, 0}, false, false, {kRefusedLine}, EndReason::ended},
    {"RefusedLineWithStatus1", {1, 0}, false, false, {kRefusedLine}, EndReason::ended},
    {"Status3WithoutTheLine", {3, 0}, false, false, {"UnityPlayer: stopped"}, EndReason::ended},
    {"GpuLost", {4, 0}, false, false, {kLostLine, "UnityPlayer: x", kLostLast}, EndReason::gpuLost},
    // Lost while it was stopping: the loss, not the shutdown, is how it ended.
    {"GpuLostAfterShutdown", {4, 0}, false, true, {kLostLine, kLostLast}, EndReason::gpuLost},
    {"Status4WithoutTheLine", {4, 0}, false, false, {"UnityPlayer: gpu: lost"}, EndReason::ended},
    {"Status4WithoutALog", {4, 0}, false, false, {}, EndReason::ended},
    {"LostLineWithStatus3", {3, 0}, false, false, {kLostLine, kLostLast}, EndReason::ended},
    {"LostLineWithStatus1", {1, 0}, false, false, {kLostLine}, EndReason::ended},
    {"LostLineAndASignal", {-1, SIGSEGV}, false, false, {kLostLine}, EndReason::ended},
};

class RendererEndReason : public ::testing::TestWithParam<EndCase> {};

TEST_P(RendererEndReason, IsToldFromTheStatusAndTheLineTogether) {
  const EndCase& c = GetParam();
  EXPECT_EQ(receiver::endReasonOf(c.status, c.killed, c.shutdownSent, c.logTail), c.reason);
}

// The row's name becomes part of the test's name, so names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RendererEndReason, ::testing::ValuesIn(kEnds),
                         [](const auto& test) { return std::string(test.param.name); });

// The C interface's reasons say what the kit's do.
TEST(RendererEndMessage, NamesEveryReason) {
  EXPECT_STREQ(KobalRendererEndMessage(KOBAL_RENDERER_END_GPU_LOST),
               "the renderer lost its GPU device");
  EXPECT_STREQ(KobalRendererEndMessage(KOBAL_RENDERER_END_REFUSED_HOST),
               "the renderer refused to watch this host");
  // Compared with the kit's own wording rather than a literal, so the two interfaces cannot drift
  // apart here.
  EXPECT_STREQ(KobalRendererEndMessage(KOBAL_RENDERER_END_SHUTDOWN),
               receiver::describe(EndReason::shutdown));
}

}  // namespace
}  // namespace test
