// What a validation costs, and what simdjson's DOM parse of the same text costs in the
// same run: the validators should be no slower for typical messages and within two
// times for a text of the full 16 KiB, while checking more (exact integers, duplicate
// keys, the value checks). And the host clock beside a bare read of the clock it
// converts (goal: at most 1.1 times). The machine is shared: run with
// --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true and compare
// medians.
#include <benchmark/benchmark.h>

#include <time.h>

#include <string>

#include "KobalFrames.h"
#include "platform/json_reader.h"

#if defined(KOBAL_BENCH_SIMDJSON)
#include <simdjson.h>
#endif

namespace {

const std::string control =
    R"({"schema":"norvi.unity.avatar-control.v1","sessionID":"6F1C2A9E-4B7D-4E35-9A0B-2C8D5F7E1A34",)"
    R"("revision":"r1842","sequence":1842,"headPose":{"yaw":0.1834,"pitch":-0.0421,"roll":0.0077},)"
    R"("framing":"portrait","zoomRatio":1.25,"reducesMotion":false,"presentationActive":true,)"
    R"("presentationGeneration":7,"blinkRequest":12,"clip":"idle-breathing","emotion":"neutral",)"
    R"("finalWinkRequest":0,"skyEvening":false,"pokeRequest":3})";

const std::string envelope =
    R"({"schema":"norvi.avatar.playback-envelope.v1","sessionID":"6F1C2A9E-4B7D-4E35-9A0B-2C8D5F7E1A34",)"
    R"("sequence":90210,"presentationGeneration":7,"playbackGeneration":31,"active":true,)"
    R"("level":0.6180339887,"hasVisemes":true,"visemes":{"open":0.42,"wide":0.13,"round":0.21,)"
    R"("closed":0.05,"labiodental":0.11},"sourceSampleHostNs":348923749823412,)"
    R"("sourceClock":"mach-continuous-ns-v1"})";

// The control message with a member no check names, grown to exactly 16384 bytes:
// `items` objects of mixed values, or one long string.
std::string fullSize(bool mixed) {
  std::string text = control;
  text.pop_back();
  text += mixed ? R"(,"history":[)" : R"(,"note":")";
  for (int i = 0; text.size() < 16384 - 80; ++i) {
    if (mixed) {
      text += R"({"t":)" + std::to_string(348923749823412LL + i * 16666667LL) +
              R"(,"clip":"wave-)" + std::to_string(i % 17) + R"(","weight":0.)" +
              std::to_string(1000 + i * 37 % 9000) + R"(,"loop":)" + (i % 2 ? "true" : "false") +
              "},";
    } else {
      text += "The quick brown fox jumps over the lazy dog; \\u00e9 ";
    }
  }
  if (mixed) text += "null]";
  text += mixed ? "" : "\"";
  text += R"(,"pad":")";
  text.append(16384 - text.size() - 2, 'p');
  text += "\"}";
  return text;
}

const std::string mixed16KiB = fullSize(true);
const std::string string16KiB = fullSize(false);

void validate(benchmark::State& state, bool (*check)(const char*), const std::string* text) {
  if (!check(text->c_str())) state.SkipWithError("the text is not accepted");
  for (auto _ : state) benchmark::DoNotOptimize(check(text->c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text->size()));
}

void readerParse(benchmark::State& state, const std::string* text) {
  for (auto _ : state) {
    platform::json::Document document(*text);
    benchmark::DoNotOptimize(document.valid());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text->size()));
}

void hostClock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(KobalFramesHostTimeNs());
}

// The clock read and its nanoseconds, nothing else.
void bootTimeClock(benchmark::State& state) {
  for (auto _ : state) {
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    benchmark::DoNotOptimize(static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000ULL +
                             static_cast<std::uint64_t>(now.tv_nsec));
  }
}

BENCHMARK(hostClock);
BENCHMARK(bootTimeClock);
BENCHMARK_CAPTURE(validate, control, &KobalFramesValidControl, &control);
BENCHMARK_CAPTURE(validate, envelope, &KobalFramesValidSpeech, &envelope);
BENCHMARK_CAPTURE(validate, control_16KiB_mixed, &KobalFramesValidControl, &mixed16KiB);
BENCHMARK_CAPTURE(validate, control_16KiB_string, &KobalFramesValidControl, &string16KiB);
BENCHMARK_CAPTURE(readerParse, control, &control);
BENCHMARK_CAPTURE(readerParse, control_16KiB_mixed, &mixed16KiB);

#if defined(KOBAL_BENCH_SIMDJSON)
// A parser kept across iterations, as simdjson is meant to be used.
void simdjsonParse(benchmark::State& state, const std::string* text) {
  simdjson::dom::parser parser;
  simdjson::padded_string padded(*text);
  for (auto _ : state) {
    auto document = parser.parse(padded);
    benchmark::DoNotOptimize(document.error());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text->size()));
}
// A parser made for each text: like the validators, keeping nothing between calls.
void simdjsonFreshParse(benchmark::State& state, const std::string* text) {
  simdjson::padded_string padded(*text);
  for (auto _ : state) {
    simdjson::dom::parser parser;
    auto document = parser.parse(padded);
    benchmark::DoNotOptimize(document.error());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text->size()));
}
BENCHMARK_CAPTURE(simdjsonParse, control, &control);
BENCHMARK_CAPTURE(simdjsonParse, envelope, &envelope);
BENCHMARK_CAPTURE(simdjsonParse, control_16KiB_mixed, &mixed16KiB);
BENCHMARK_CAPTURE(simdjsonParse, control_16KiB_string, &string16KiB);
BENCHMARK_CAPTURE(simdjsonFreshParse, control, &control);
BENCHMARK_CAPTURE(simdjsonFreshParse, envelope, &envelope);
BENCHMARK_CAPTURE(simdjsonFreshParse, control_16KiB_mixed, &mixed16KiB);
BENCHMARK_CAPTURE(simdjsonFreshParse, control_16KiB_string, &string16KiB);
#endif

}  // namespace

BENCHMARK_MAIN();
