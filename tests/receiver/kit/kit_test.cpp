// The receiver kit as a host developer takes it home: installed with `cmake --install`
// into a folder of its own, then used from there alone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "player_fixture.h"
#include "player_process.h"
#include "support/png_pixels.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace test {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status;
  std::string output;  // standard output and standard error
};

ProgramRun run(const std::vector<std::string>& argv, int timeoutMs = 120000) {
  Subprocess child(SubprocessOptions::piped(argv, true));
  std::string output;
  while (auto line = child.readLine(std::chrono::milliseconds(timeoutMs))) output += *line + "\n";
  return {child.wait().code(), output};
}

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class InstalledKit : public ::testing::Test {
 protected:
  void SetUp() override {
    const ProgramRun install =
        run({KIT_CMAKE, "--install", KIT_BUILD_DIR, "--prefix", prefix_.path()});
    ASSERT_EQ(install.status, 0) << install.output;
  }

  std::string in(const std::string& relative) const { return prefix_.path() + "/" + relative; }

  TempDir prefix_;
};

TEST_F(InstalledKit, LaysOutTheBundleAsTheBuildDoesAndTheReceiver) {
  EXPECT_EQ(listing(in("Renderer.app")), listing(KIT_BUNDLE_DIR));
  for (const char* file :
       {"Renderer.app/Contents/MacOS/renderer-launcher", "Renderer.app/Contents/MacOS/UnityPlayer",
        "Renderer.app/Contents/PlugIns/KobalFrames.so", "libexec/kobal/sandbox-exec",
        "include/kobal/receiver.h", "lib/libkobal_receiver.so.1", "lib/pkgconfig/kobal-receiver.pc",
        "lib/cmake/KobalReceiver/KobalReceiverConfig.cmake",
        "lib/python3/dist-packages/kobal_receiver/__init__.py",
        "share/kobal-receiver/examples/follow_show.py"}) {
    EXPECT_TRUE(fs::exists(in(file))) << file;
  }
  EXPECT_TRUE(fs::is_symlink(in("lib/libkobal_receiver.so")));
  EXPECT_EQ(fs::read_symlink(in("lib/libkobal_receiver.so.1")), "libkobal_receiver.so.1.0.0");
}

// How a host developer builds the C host in a clean folder that holds only its
// source: the command, run there with the kit's prefix at hand.
struct HostBuild {
  const char* name;
  std::string (*command)(const std::string& prefix);
};

const HostBuild kHostBuilds[] = {
    {"PkgConfig",
     [](const std::string& prefix) {
       return "PKG_CONFIG_PATH='" + prefix + "/lib/pkgconfig' && export PKG_CONFIG_PATH && " +
              KIT_C_COMPILER + " -std=c11 -Wall -Wextra -Werror " + KIT_CFLAGS +
              " -o follow_pattern follow_pattern.c $(pkg-config --cflags --libs kobal-receiver)"
              " -Wl,-rpath,$(pkg-config --variable=libdir kobal-receiver)";
     }},
    {"CMakePackage",
     [](const std::string& prefix) {
       return std::string(
                  "printf '%s\\n' 'cmake_minimum_required(VERSION 3.25)' 'project(host C)'"
                  " 'find_package(KobalReceiver 1 REQUIRED)'"
                  " 'add_executable(follow_pattern follow_pattern.c)'"
                  " 'target_link_libraries(follow_pattern PRIVATE KobalReceiver::kobal_receiver)'"
                  " > CMakeLists.txt && ") +
              KIT_CMAKE + " -S . -B build -DCMAKE_C_COMPILER=" + KIT_C_COMPILER +
              " '-DCMAKE_C_FLAGS=-Wall -Wextra -Werror " + KIT_CFLAGS + "' -DCMAKE_PREFIX_PATH='" +
              prefix + "' && " + KIT_CMAKE + " --build build && cp build/follow_pattern .";
     }},
};

void PrintTo(const HostBuild& build, std::ostream* out) { *out << build.name; }

class HostBuiltAgainstTheKit : public InstalledKit,
                               public ::testing::WithParamInterface<HostBuild> {};

// A C host built from a clean folder with nothing but the installed kit follows the
// two-process test's producer, which draws frame n with n in every word, and checks
// every frame it accepts.
TEST_P(HostBuiltAgainstTheKit, ChecksEveryFrameOfALiveStream) {
  constexpr int kFrames = 3000;
  TempDir clean;
  fs::copy_file(KIT_CLIENT_SOURCE, clean.file("follow_pattern.c"));
  const std::string build = "cd '" + clean.path() + "' && " + GetParam().command(prefix_.path());
  const ProgramRun compiled = run({"/bin/sh", "-c", build});
  ASSERT_EQ(compiled.status, 0) << build << "\n" << compiled.output;

  TempDir session;
  Subprocess producer(SubprocessOptions::piped(
      {READER_IPC_PRODUCER, session.path(), "60", "64", std::to_string(kFrames)}));
  ASSERT_EQ(producer.readLine(std::chrono::milliseconds(60000)), "ready");
  Subprocess host(SubprocessOptions::piped(
      {clean.file("follow_pattern"), session.path(), std::to_string(kFrames)}, true));
  ASSERT_EQ(host.readLine(std::chrono::milliseconds(60000)), "open");
  ASSERT_TRUE(producer.send("go"));
  std::string output;
  while (auto line = host.readLine(std::chrono::milliseconds(120000))) output += *line + "\n";
  EXPECT_EQ(host.wait().code(), 0) << output;
  EXPECT_EQ(producer.wait().code(), 0);
  unsigned long long read = 0, skipped = 0, overwritten = 0, last = 0;
  ASSERT_EQ(std::sscanf(output.c_str(), "read %llu skipped %llu overwritten %llu last %llu", &read,
                        &skipped, &overwritten, &last),
            4)
      << output;
  EXPECT_EQ(last, 2u * kFrames);
  EXPECT_EQ(read + skipped + overwritten, static_cast<unsigned long long>(kFrames)) << output;
}

INSTANTIATE_TEST_SUITE_P(Ways, HostBuiltAgainstTheKit, ::testing::ValuesIn(kHostBuilds),
                         [](const auto& test) { return std::string(test.param.name); });

// The Python example follows a live show of the engine stand-in, copying frames and
// viewing them in place; every PNG it writes is the image the player drew.
TEST_F(InstalledKit, PythonExampleWritesTheFramesOfALiveShow) {
  constexpr std::uint32_t kWidth = 64, kHeight = 48;
  ::setenv("PYTHONPATH", in("lib/python3/dist-packages").c_str(), 1);
  if (std::strlen(KIT_PRELOAD) != 0) {
    ::setenv("LD_PRELOAD", KIT_PRELOAD, 1);
    // The interpreter is not built with the sanitizer; only the kit's own faults count.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  const Control control;  // still, and without idle motion: every frame the same image
  const std::vector<std::uint8_t> slot = expectedSlot(control.state(), kWidth, kHeight, 81);

  for (const char* mode : {"--copy", "--view"}) {
    SCOPED_TRACE(mode);
    TempDir session, logs, out;
    PlayerProcess player(sessionArguments(session.path(), {"--width", std::to_string(kWidth),
                                                           "--height", std::to_string(kHeight),
                                                           "-logFile", logs.file("player.log")}),
                         logs.file("out.txt"));
    ASSERT_TRUE(player.send(control.json()));
    std::vector<std::string> argv = {
        KIT_PYTHON,     in("share/kobal-receiver/examples/follow_show.py"),
        session.path(), out.path(),
        "--every",      "3",
        "--frames",     "4",
        "--seconds",    "60"};
    if (std::strcmp(mode, "--view") == 0) argv.push_back("--view");
    const ProgramRun example = run(argv);
    ASSERT_EQ(example.status, 0) << example.output;
    EXPECT_NE(example.output.find("written 4 "), std::string::npos) << example.output;
    EXPECT_NE(example.output.find("producer running"), std::string::npos) << example.output;

    const std::vector<std::string> pngs = out.names();
    ASSERT_EQ(pngs.size(), 4u);
    for (const std::string& name : pngs) {
      std::uint32_t width = 0, height = 0;
      const std::vector<std::uint8_t> pixels = pngPixels(out.file(name), width, height);
      ASSERT_EQ(width, kWidth) << name;
      ASSERT_EQ(height, kHeight) << name;
      std::size_t differing = 0;
      for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
          const std::uint8_t* drawn = slot.data() + std::size_t{y} * 256 + std::size_t{x} * 4;
          const std::uint8_t* saved = pixels.data() + (std::size_t{y} * kWidth + x) * 4;
          const std::uint8_t rgba[4] = {drawn[2], drawn[1], drawn[0], drawn[3]};
          differing += std::memcmp(rgba, saved, 4) != 0;
        }
      }
      EXPECT_EQ(differing, 0u) << name;
    }
    ASSERT_TRUE(player.send(shutdownCommand(2)));
    EXPECT_EQ(player.wait(), 0);
  }
}

}  // namespace
}  // namespace test
