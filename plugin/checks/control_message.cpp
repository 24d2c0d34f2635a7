// The control message: the host's steering of the avatar, either a command
// ("shutdown" is the only one) or the full presentation state.
#include <array>
#include <mutex>
#include <string_view>

#include "checks/validators.h"
#include "checks/value_checks.h"
#include "kobal/identifiers.h"
#include "platform/log.h"

namespace checks {
namespace {

// clang-format off
enum Key : std::size_t {
  schema, sessionID, revision, sequence, headPose, framing, zoomRatio, reducesMotion,
  presentationActive, presentationGeneration, blinkRequest, clip, emotion, finalWinkRequest,
  skyEvening, pokeRequest, command, keyCount
};
// In the order a writer of the state form writes them, which the parse recognises
// fastest; "command" ends the command form's keys, so it comes last.
constexpr std::array<std::string_view, keyCount> keyNames = {
    "schema", "sessionID", "revision", "sequence", "headPose", "framing", "zoomRatio",
    "reducesMotion", "presentationActive", "presentationGeneration", "blinkRequest", "clip",
    "emotion", "finalWinkRequest", "skyEvening", "pokeRequest", "command"};
// clang-format on
constexpr platform::json::KeySet keys(keyNames);
constexpr std::array<std::string_view, 3> poseNames = {"yaw", "pitch", "roll"};
constexpr platform::json::KeySet poseKeys(poseNames);

// Guards the one log line; never reset.
std::once_flag warning;

bool positive(Value value) noexcept { return number(value) && *value.asDouble() > 0; }

}  // namespace

bool validControl(const char* input) {
  // The parse finds every key; the checks then run in their order.
  std::array<Value, keyCount> v;
  Message parsed(input, keys, v);

  if (!equal(v[schema], kobal::kControlSchema) || !text(v[sessionID]) || !text(v[revision]) ||
      !integer(v[sequence], 1)) {
    return false;
  }
  if (v[command].present()) {
    if (equal(v[command], "shutdown")) return true;
    std::call_once(warning,
                   [] { platform::logLine("KobalFrames: unsupported control command rejected"); });
    return false;
  }

  if (!v[headPose].isObject()) return false;
  std::array<Value, poseNames.size()> pose;
  v[headPose].findAll(poseKeys, pose);
  for (Value angle : pose) {
    if (!number(angle)) return false;
  }
  auto optional = [](Value value, auto check) { return !value.present() || check(value); };
  auto unsignedInteger = [](Value value) { return integer(value, 0); };
  return text(v[framing]) && positive(v[zoomRatio]) && boolean(v[reducesMotion]) &&
         boolean(v[presentationActive]) && integer(v[presentationGeneration], 1) &&
         integer(v[blinkRequest], 0) && text(v[clip]) && text(v[emotion]) &&
         optional(v[finalWinkRequest], unsignedInteger) && optional(v[skyEvening], boolean) &&
         optional(v[pokeRequest], unsignedInteger);
}

}  // namespace checks
