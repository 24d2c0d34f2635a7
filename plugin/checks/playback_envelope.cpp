// The playback envelope: the host's report of speech playback, its level, optional
// viseme weights and the host-clock time of the reported sample.
#include <array>
#include <string_view>

#include "checks/validators.h"
#include "checks/value_checks.h"
#include "kobal/identifiers.h"

namespace checks {
namespace {

// clang-format off
enum Key : std::size_t {
  schema, sessionID, sequence, presentationGeneration, playbackGeneration, active, level,
  hasVisemes, visemesKey, sourceSampleHostNs, sourceClock, keyCount
};
// In the order a writer writes them, which the parse recognises fastest.
constexpr std::array<std::string_view, keyCount> keyNames = {
    "schema", "sessionID", "sequence", "presentationGeneration", "playbackGeneration",
    "active", "level", "hasVisemes", "visemes", "sourceSampleHostNs", "sourceClock"};
// clang-format on
constexpr platform::json::KeySet keys(keyNames);

// Checked and summed in this order.
constexpr std::array<std::string_view, 5> visemeNames = {"open", "wide", "round", "closed",
                                                         "labiodental"};
constexpr platform::json::KeySet visemeKeys(visemeNames);
constexpr double sumTolerance = 1.000001;

bool unitInterval(Value value) noexcept {
  if (!number(value)) return false;
  double x = *value.asDouble();
  return x >= 0 && x <= 1;
}

// "hasVisemes" declares whether "visemes" is there; declared weights lie in [0, 1]
// and sum to at most the tolerance.
bool visemes(Value weights, Value declared) noexcept {
  if (declared.present() && !boolean(declared)) return false;
  bool has = declared.asBoolean().value_or(false);
  if (!weights.present()) return !has;
  if (!has || !weights.isObject()) return false;
  std::array<Value, visemeNames.size()> found;
  weights.findAll(visemeKeys, found);
  double sum = 0;
  for (Value weight : found) {
    if (!unitInterval(weight)) return false;
    sum += *weight.asDouble();
  }
  return sum <= sumTolerance;
}

}  // namespace

bool validSpeech(const char* input) {
  std::array<Value, keyCount> v;
  Message parsed(input, keys, v);
  return equal(v[schema], kobal::kEnvelopeSchema) && text(v[sessionID]) &&
         integer(v[sequence], 1) && integer(v[presentationGeneration], 1) &&
         integer(v[playbackGeneration], 1) && boolean(v[active]) && unitInterval(v[level]) &&
         visemes(v[visemesKey], v[hasVisemes]) && integer(v[sourceSampleHostNs], 0) &&
         equal(v[sourceClock], "mach-continuous-ns-v1");
}

}  // namespace checks
