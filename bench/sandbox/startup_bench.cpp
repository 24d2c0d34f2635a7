// The renderer's start-up under the sandbox runner: the engine stand-in from the
// built Renderer.app, exec to its first published frame (seen as a host waiting for
// frames sees it), under the runner with the launcher's profile and on its own,
// taking turns so that the machine's load weighs on both alike; and, in the same
// turns, the host stand-in's show from its exec to the first frame in its session
// (the host always runs the renderer inside the runner, so the runner's part of that
// is the player's inside start less its outside one). Per GPU, the first argument:
// Vulkan or the stand-in tables. The figures are medians in milliseconds and the
// ratio inside over outside; host_reported_ms is the host's own "first frame ... ms
// after the message".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_chain/private_home.h"
#include "platform/json_reader.h"
#include "player_run.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr int kTurns = 9;
// How often the session folder is looked at for the stream's file: far less than
// the difference to be measured (the sleep's own lateness comes on top).
constexpr auto kPoll = std::chrono::microseconds(100);

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds from the player's exec to its first published frame; absent when it
// did not stream or did not end cleanly.
std::optional<double> playerStart(const Folders& folders, const std::string& gpu, bool confined,
                                  int turn) {
  const std::string session =
      folders.session((confined ? "inside-" : "outside-") + gpu + "-" + std::to_string(turn));
  const Clock::time_point start = Clock::now();
  test::Subprocess player({.argv = playerCommand(folders, session, confined, {"--gpu", gpu}),
                           .input = test::Redirect::pipe()});
  // Waiting in the pipe, the activation is read as soon as the player reads at all.
  if (!player.send(activateMessage())) return std::nullopt;
  const std::optional<receiver::Stream> stream = openedStream(session, kPoll);
  if (!stream || !firstFrame(*stream)) {
    return std::nullopt;
  }
  const double elapsed = millisecondsSince(start);
  player.closeInput();  // the end of the session
  if (player.wait().code() != 0) return std::nullopt;
  return elapsed;
}

// The host stand-in on a throwaway home, its shortest show.
class Host {
 public:
  Host() : home_(scratch_.path()), sessions_(home_.dataFolder() + "/Renderer/Sessions") {}

  struct Show {
    double firstFrameMs = 0;  // from its exec, as seen in its session
    double reportedMs = 0;    // its own, from the message to the report
  };

  Show run(const std::string& gpu) {
    const std::string output = scratch_.file("output");
    const Clock::time_point start = Clock::now();
    std::future<test::ProgramRun> ran = std::async(std::launch::async, [&] {
      return home_.run(
          KOBAL_HOST_BINARY,
          {"--output", output, "--seconds", "3", "--player-arg", "--gpu", "--player-arg", gpu},
          std::chrono::seconds(60));
    });
    std::optional<receiver::Stream> stream;
    const bool streamed =
        waitFor([&] { return (stream = newSession()).has_value(); }, kPoll) && firstFrame(*stream);
    const double elapsed = millisecondsSince(start);
    stream.reset();
    const test::ProgramRun result = ran.get();
    if (!result.unavailable.empty()) throw std::runtime_error(result.unavailable);
    if (!streamed || result.exitStatus != 0) {
      throw std::runtime_error("the host's show failed:\n" + result.output);
    }
    const std::string text = test::readFile(output + "/summary.json");
    const platform::json::Document document(text);
    const auto reported = document.root().find("presentation1FirstFrameMs").asUInt64();
    if (!reported) throw std::runtime_error("no first frame in the host's summary:\n" + text);
    return {elapsed, static_cast<double>(*reported)};
  }

 private:
  // The stream of a session that was not there before, once it is published.
  std::optional<receiver::Stream> newSession() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(sessions_, error)) {
      const std::string name = entry.path().filename().string();
      if (seen_.count(name) != 0) continue;
      try {
        receiver::Stream stream = receiver::Stream::open(entry.path().string());
        seen_.insert(name);
        return stream;
      } catch (const std::exception&) {
        // Not published yet.
      }
    }
    return std::nullopt;
  }

  test::TempDir scratch_;
  test::PrivateHome home_;
  std::string sessions_;
  std::set<std::string> seen_;
};

void rendererStart(benchmark::State& state, const std::string& gpu) {
  const Folders folders;
  Host host;
  std::vector<double> outside;
  std::vector<double> inside;
  std::vector<double> shows;
  std::vector<double> reported;
  for (auto _ : state) {
    double spent = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
      for (const bool confined : {false, true}) {
        const std::optional<double> ms = playerStart(folders, gpu, confined, turn);
        if (!ms) {
          state.SkipWithError("the player did not stream");
          return;
        }
        (confined ? inside : outside).push_back(*ms);
        spent += *ms;
      }
      try {
        const Host::Show show = host.run(gpu);
        shows.push_back(show.firstFrameMs);
        reported.push_back(show.reportedMs);
      } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
      }
    }
    state.SetIterationTime(spent / 1000);
  }
  state.counters["outside_ms"] = median(outside);
  state.counters["inside_ms"] = median(inside);
  state.counters["ratio"] = median(inside) / median(outside);
  state.counters["host_ms"] = median(shows);
  state.counters["host_runner_ms"] = median(inside) - median(outside);
  state.counters["host_reported_ms"] = median(reported);
}

BENCHMARK_CAPTURE(rendererStart, vulkan, std::string("vulkan"))
    ->Name("RendererStart/vulkan")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(rendererStart, standin, std::string("standin"))
    ->Name("RendererStart/standin")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
