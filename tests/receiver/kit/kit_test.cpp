// The installed kit's layout, its C hosts and its Python example.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host_chain/private_home.h"
#include "installed_kit.h"
#include "kobal/renderer.h"
#include "player_fixture.h"
#include "player_process.h"
#include "support/environment_skip.h"
#include "support/eventually.h"
#include "support/png_pixels.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/throwaway_home.h"

namespace test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The names of the Python modules in `folder` and below.
std::vector<std::string> pythonModules(const fs::path& folder) {
  std::vector<std::string> names;
  for (const std::string& name : listing(folder)) {
    if (name.ends_with(".py")) names.push_back(name);
  }
  return names;
}

TEST_F(InstalledKit, LaysOutTheBundleAsTheBuildDoesAndTheReceiver) {
  EXPECT_EQ(listing(in("Renderer.app")), listing(KIT_BUNDLE_DIR));
  for (const char* file :
       {"Renderer.app/Contents/MacOS/renderer-launcher", "Renderer.app/Contents/MacOS/UnityPlayer",
        "Renderer.app/Contents/PlugIns/KobalFrames.so", "libexec/kobal/sandbox-exec",
        "include/kobal/receiver.h", "lib/libkobal_receiver.so.1", "lib/pkgconfig/kobal-receiver.pc",
        "lib/cmake/KobalReceiver/KobalReceiverConfig.cmake",
        "lib/python3/dist-packages/kobal_receiver/__init__.py",
        "share/kobal-receiver/python/pyproject.toml",
        "share/kobal-receiver/examples/follow_show.py",
        "share/kobal-receiver/examples/minimal_host.c", "bin/stream-reader"}) {
    EXPECT_TRUE(fs::exists(in(file))) << file;
  }
  EXPECT_TRUE(fs::is_symlink(in("lib/libkobal_receiver.so")));
  EXPECT_EQ(fs::read_symlink(in("lib/libkobal_receiver.so.1")), "libkobal_receiver.so.1.1.0");
  // Every module of the Python package, both where it is importable and in the
  // project that pip installs.
  const std::vector<std::string> modules = pythonModules(KIT_PYTHON_PACKAGE_SOURCE);
  EXPECT_EQ(pythonModules(in("lib/python3/dist-packages/kobal_receiver")), modules);
  EXPECT_EQ(pythonModules(in("share/kobal-receiver/python/kobal_receiver")), modules);
}

// Each program the kit installs for a host, asked for --help, names every option it
// takes.
TEST_F(InstalledKit, ItsProgramsNameEveryOptionInTheirHelp) {
  struct Program {
    std::vector<std::string> argv;
    std::vector<std::string> options;
  };
  const Program programs[] = {
      {{in("bin/stream-reader")}, {"--seconds", "--png", "--json", "--help"}},
      {{KIT_PYTHON, in("share/kobal-receiver/examples/follow_show.py")},
       {"--seconds", "--every", "--frames", "--view", "--help"}},
  };
  std::vector<std::string> added = kitPreload();
  added.push_back("PYTHONPATH=" + in("lib/python3/dist-packages"));
  const std::vector<std::string> environment =
      environmentWithout({"PYTHONPATH", "LD_PRELOAD", "ASAN_OPTIONS"}, added);
  for (const Program& program : programs) {
    std::vector<std::string> argv = program.argv;
    argv.push_back("--help");
    const CommandRun help = run(argv, environment);
    EXPECT_EQ(help.status, 0) << argv.back() << "\n" << help.output;
    for (const std::string& option : program.options) {
      EXPECT_NE(help.output.find(option + " "), std::string::npos)
          << program.argv.back() << " does not name " << option << ":\n"
          << help.output;
    }
  }
}

// How a host developer builds a C host in a clean folder that holds only its source
// PROGRAM.c: the command, run there with the kit's prefix at hand.
struct HostBuild {
  const char* name;
  std::string (*command)(const std::string& prefix, const std::string& program);
};

const HostBuild kHostBuilds[] = {
    {"PkgConfig",  // as docs/receiver.md shows it
     [](const std::string& prefix, const std::string& program) {
       return "PKG_CONFIG_PATH='" + prefix + "/lib/pkgconfig' && export PKG_CONFIG_PATH && " +
              KIT_C_COMPILER + " -std=c11 -Wall -Wextra -Werror " + KIT_CFLAGS + " -o " + program +
              " " + program +
              ".c $(pkg-config --cflags --libs kobal-receiver)"
              " -Wl,-rpath,$(pkg-config --variable=libdir kobal-receiver)";
     }},
    {"CMakePackage",
     [](const std::string& prefix, const std::string& program) {
       return "printf '%s\\n' 'cmake_minimum_required(VERSION 3.25)' 'project(host C)'"
              " 'find_package(KobalReceiver 1 REQUIRED)'"
              " 'add_executable(" +
              program + " " + program +
              ".c)'"
              " 'target_link_libraries(" +
              program +
              " PRIVATE KobalReceiver::kobal_receiver)'"
              " > CMakeLists.txt && " +
              KIT_CMAKE + " -S . -B build -DCMAKE_C_COMPILER=" + KIT_C_COMPILER +
              " '-DCMAKE_C_FLAGS=-Wall -Wextra -Werror " + KIT_CFLAGS + "' -DCMAKE_PREFIX_PATH='" +
              prefix + "' && " + KIT_CMAKE + " --build build && cp build/" + program + " .";
     }},
};

void PrintTo(const HostBuild& build, std::ostream* out) { *out << build.name; }

// The reason, status and signal of a drive's "end" line.
struct DriveEnd {
  int reason = -1, status = -1, signal = -1;
};

DriveEnd driveEnd(const std::string& output) {
  DriveEnd end;
  const std::size_t at = output.find("\nend ");
  if (at == std::string::npos) return end;
  const int read =
      std::sscanf(output.c_str() + at, "\nend %d %d %d", &end.reason, &end.status, &end.signal);
  return read == 3 ? end : DriveEnd{};
}

// A C host built against the installed kit starts the installed renderer in a home
// of its own, under the host's name, shows the avatar until a frame comes and stops
// it; under another name the renderer refuses to watch it and stops by itself; on a
// GPU device lost after a few frames it stops by itself too, and the kit tells each
// end from the other. The build tree's runner is unusable meanwhile: the installed
// renderer runs the installed one.
TEST_F(InstalledKit, ACHostStartsAndStopsTheInstalledRenderer) {
  const PrivateMounts mounts;
  if (const int step = mounts.enterMounts(); step != PrivateMounts::kEntered) {
    KOBAL_ENVIRONMENT_SKIP("cannot make a private mount namespace: " << std::strerror(errno));
  }
  ASSERT_EQ(::mount("/dev/null", KIT_BUILD_RUNNER, nullptr, MS_BIND, nullptr), 0)
      << std::strerror(errno);
  TempDir clean, scratch;
  fs::copy_file(KIT_DRIVER_SOURCE, clean.file("drive_renderer.c"));
  const std::string build = "cd '" + clean.path() + "' && PKG_CONFIG_PATH='" + prefix_.path() +
                            "/lib/pkgconfig' && export PKG_CONFIG_PATH && " + KIT_C_COMPILER +
                            " -std=c11 -Wall -Wextra -Werror " + KIT_CFLAGS +
                            " -o palvenworks.palvendeck drive_renderer.c"
                            " $(pkg-config --cflags --libs kobal-receiver)"
                            " -Wl,-rpath,$(pkg-config --variable=libdir kobal-receiver)"
                            " && cp palvenworks.palvendeck another-host";
  const CommandRun compiled = run({"/bin/sh", "-c", build});
  ASSERT_EQ(compiled.status, 0) << build << "\n" << compiled.output;

  PrivateHome home(scratch.path());
  const std::string bundle = in("Renderer.app");
  const test::ProgramRun shown =
      home.run(clean.file("palvenworks.palvendeck"), {bundle, "show"}, std::chrono::seconds(120));
  if (!shown.unavailable.empty()) KOBAL_ENVIRONMENT_SKIP(shown.unavailable);
  EXPECT_EQ(shown.exitStatus, 0) << shown.output;
  EXPECT_NE(shown.output.find("\nframe "), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("\nend 0 0 0\n"), std::string::npos) << shown.output;

  const test::ProgramRun refused =
      home.run(clean.file("another-host"), {bundle, "refused"}, std::chrono::seconds(120));
  EXPECT_EQ(refused.exitStatus, 0) << refused.output;
  EXPECT_NE(refused.output.find("is not the host application"), std::string::npos)
      << refused.output;
  const DriveEnd refusal = driveEnd(refused.output);
  EXPECT_EQ(refusal.reason, KOBAL_RENDERER_END_REFUSED_HOST) << refused.output;
  EXPECT_EQ(refusal.status, 3) << refused.output;
  EXPECT_EQ(refusal.signal, 0) << refused.output;
  EXPECT_TRUE(listNames(home.dataFolder() + "/Renderer/Sessions").empty());

  const test::ProgramRun lost = home.run(clean.file("palvenworks.palvendeck"), {bundle, "gpu-lost"},
                                         std::chrono::seconds(120));
  if (lost.output.find("no Vulkan device can be made") != std::string::npos) {
    KOBAL_ENVIRONMENT_SKIP("no Vulkan device: " << lost.output);
  }
  EXPECT_EQ(lost.exitStatus, 0) << lost.output;
  const DriveEnd loss = driveEnd(lost.output);
  EXPECT_EQ(loss.reason, KOBAL_RENDERER_END_GPU_LOST) << lost.output;
  EXPECT_EQ(loss.status, 4) << lost.output;
  EXPECT_NE(lost.output.find("UnityPlayer: ended with status 4: the GPU device is lost\n"),
            std::string::npos)
      << lost.output;
  EXPECT_TRUE(listNames(home.dataFolder() + "/Renderer/Sessions").empty());
}

// The same from Python, with the installed package alone.
TEST_F(InstalledKit, PythonStartsAndStopsTheInstalledRenderer) {
  TempDir scratch;
  ::setenv("PYTHONPATH", in("lib/python3/dist-packages").c_str(), 1);
  if (std::strlen(KIT_PRELOAD) != 0) {
    ::setenv("LD_PRELOAD", KIT_PRELOAD, 1);
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }
  PrivateHome home(scratch.path());
  const test::ProgramRun shown =
      home.run(KIT_PYTHON, {KIT_DRIVER_SCRIPT, in("Renderer.app")}, std::chrono::seconds(120));
  if (!shown.unavailable.empty()) KOBAL_ENVIRONMENT_SKIP(shown.unavailable);
  EXPECT_EQ(shown.exitStatus, 0) << shown.output;
  EXPECT_NE(shown.output.find("frame "), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("end shutdown 0 None"), std::string::npos) << shown.output;
  EXPECT_TRUE(listNames(home.dataFolder() + "/Renderer/Sessions").empty());
}

class HostBuiltAgainstTheKit : public InstalledKit,
                               public ::testing::WithParamInterface<HostBuild> {
 protected:
  // The program built from `source` alone in the clean folder.
  std::string build(const std::string& source) {
    const std::string program = fs::path(source).stem();
    fs::copy_file(source, clean_.file(program + ".c"));
    const std::string command =
        "cd '" + clean_.path() + "' && " + GetParam().command(prefix_.path(), program);
    const CommandRun compiled = run({"/bin/sh", "-c", command});
    EXPECT_EQ(compiled.status, 0) << command << "\n" << compiled.output;
    return clean_.file(program);
  }

  TempDir clean_, session_;
};

// A C host built from a clean folder with nothing but the installed kit follows the
// two-process test's producer, which draws frame n with n in every word, and checks
// every frame it accepts.
TEST_P(HostBuiltAgainstTheKit, ChecksEveryFrameOfALiveStream) {
  constexpr int kFrames = 3000;
  const std::string host_program = build(KIT_CLIENT_SOURCE);
  ASSERT_FALSE(HasFailure());

  Subprocess producer(SubprocessOptions::piped(
      {READER_IPC_PRODUCER, session_.path(), "60", "64", std::to_string(kFrames)}));
  ASSERT_EQ(producer.readLine(std::chrono::milliseconds(60000)), "ready");
  Subprocess host(
      SubprocessOptions::piped({host_program, session_.path(), std::to_string(kFrames)}, true));
  expectPatternFollowed(producer, host, kFrames);
}

// The example the kit installs, the minimal host of docs/receiver.md, built from the install
// tree, follows a live stream to its end.
TEST_P(HostBuiltAgainstTheKit, ItsExampleFollowsAStreamToItsEnd) {
  constexpr int kFrames = 300;
  const std::string example =
      build(prefix_.path() + "/share/kobal-receiver/examples/minimal_host.c");
  ASSERT_FALSE(HasFailure());

  Subprocess producer(SubprocessOptions::piped(
      {READER_IPC_PRODUCER, session_.path(), "64", "48", std::to_string(kFrames)}));
  ASSERT_EQ(producer.readLine(std::chrono::milliseconds(60000)), "ready");
  Subprocess host(SubprocessOptions::piped({example, session_.path()}, true));
  // The example says nothing when it has opened the stream; its mapping of the stream
  // file says it. Only then may the producer go, or a fast producer ends (and removes
  // the file) before a slow start opens it.
  const std::string maps = "/proc/" + std::to_string(host.pid()) + "/maps";
  ASSERT_TRUE(eventually([&] { return readFile(maps).find("/frames-") != std::string::npos; },
                         std::chrono::seconds(60)));
  ASSERT_TRUE(producer.send("go"));
  std::string output;
  while (auto line = host.readLine(std::chrono::milliseconds(120000))) output += *line + "\n";
  EXPECT_EQ(host.wait().code(), 0) << output;
  EXPECT_EQ(producer.wait().code(), 0);
  unsigned long long frames = 0, skipped = 0, last = 0;
  ASSERT_EQ(
      std::sscanf(output.c_str(), "frames %llu skipped %llu last %llu", &frames, &skipped, &last),
      3)
      << output;
  EXPECT_EQ(last, 2u * kFrames);
  EXPECT_GE(frames, 1u);
  // Frames published before it opened count as neither.
  EXPECT_LE(frames + skipped, static_cast<unsigned long long>(kFrames)) << output;
}

INSTANTIATE_TEST_SUITE_P(Ways, HostBuiltAgainstTheKit, ::testing::ValuesIn(kHostBuilds),
                         [](const auto& test) { return std::string(test.param.name); });

// The Python example follows a live show of the engine stand-in, copying frames and
// viewing them in place; every PNG it writes is the image the player drew.
TEST_F(InstalledKit, PythonExampleWritesTheFramesOfALiveShow) {
  constexpr std::uint32_t kWidth = 64, kHeight = 48;
  std::vector<std::string> added = kitPreload();
  added.push_back("PYTHONPATH=" + in("lib/python3/dist-packages"));
  const std::vector<std::string> environment = environmentWithout(
      {"PYTHONPATH", "PKG_CONFIG_PATH", "KOBAL_RECEIVER_LIBRARY", "LD_PRELOAD", "ASAN_OPTIONS"},
      added);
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
    const CommandRun example = run(argv, environment);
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
