// The kit's Python package as Python people install it: with pip, from the installed
// kit's project, into a fresh virtual environment, with nothing from the network.
#include <string>
#include <vector>

#include "installed_kit.h"

namespace test {
namespace {

// What decides where the package finds the C library.
const std::vector<std::string> kLibraryVariables = {
    "KOBAL_RECEIVER_LIBRARY", "PKG_CONFIG_PATH", "PYTHONPATH",
    "LD_LIBRARY_PATH",        "LD_PRELOAD",      "ASAN_OPTIONS"};

class PythonPackage : public InstalledKit {
 protected:
  void SetUp() override {
    InstalledKit::SetUp();
    ASSERT_FALSE(HasFailure());
    // pip's temporary folders stay in the test's own.
    pip_ = environmentWithout(
        {"TMPDIR", "PYTHONPATH"},
        {"TMPDIR=" + work_.path(), "PIP_DISABLE_PIP_VERSION_CHECK=1", "PIP_NO_INPUT=1"});
    const CommandRun venv =
        run({KIT_PYTHON, "-m", "venv", "--system-site-packages", venv_.path()}, pip_);
    ASSERT_EQ(venv.status, 0) << venv.output;
    const CommandRun install =
        run({python(), "-m", "pip", "install", "--no-build-isolation", "--no-index",
             "--no-cache-dir", in("share/kobal-receiver/python")},
            pip_);
    ASSERT_EQ(install.status, 0) << install.output;
  }

  std::string python() const { return venv_.path() + "/bin/python"; }

  // The environment of a program that imports the package: none of the caller's
  // settings that would change where it finds the library, then `added`.
  std::vector<std::string> importing(std::vector<std::string> added) const {
    for (std::string& entry : kitPreload()) added.push_back(std::move(entry));
    return environmentWithout(kLibraryVariables, added);
  }

  std::string pkgConfigPath() const { return "PKG_CONFIG_PATH=" + in("lib/pkgconfig"); }

  TempDir work_, venv_;
  std::vector<std::string> pip_;
};

// Installed with pip, the package finds the kit through pkg-config and follows the
// two-process test's producer to its end: frames copied into a kept buffer and viewed
// in place, every one checked, its codes those of the installed header.
TEST_F(PythonPackage, FollowsALiveStreamFromAVirtualEnvironment) {
  constexpr int kFrames = 3000;
  TempDir session;
  // 60 pixels: rows padded to 256 bytes, which the buffers must carry.
  Subprocess producer(SubprocessOptions::piped(
      {READER_IPC_PRODUCER, session.path(), "60", "64", std::to_string(kFrames)}));
  ASSERT_EQ(producer.readLine(std::chrono::milliseconds(60000)), "ready");
  SubprocessOptions options =
      SubprocessOptions::piped({python(), KIT_PYTHON_CHECK, session.path(), std::to_string(kFrames),
                                in("include/kobal/receiver.h")},
                               true);
  options.environment = importing({pkgConfigPath()});
  Subprocess host(options);
  EXPECT_EQ(host.readLine(std::chrono::milliseconds(60000)),
            "library " + in("lib/libkobal_receiver.so.1"));
  expectPatternFollowed(producer, host, kFrames);
}

// Where the package finds the C library, first found wins: the variable, the layout it
// was installed with, pkg-config; and when nothing names one, an ImportError that says
// how to name it.
TEST_F(PythonPackage, FindsTheLibraryInItsOrder) {
  TempDir elsewhere;  // a pkg-config file that names a folder without the library
  writeFile(elsewhere.file("kobal-receiver.pc"),
            "libdir=" + elsewhere.path() +
                "\nName: kobal-receiver\nDescription: none\nVersion: 1.0.0\nLibs: -L${libdir}\n");
  const std::string installed = in("lib/libkobal_receiver.so.1");
  const std::string built = std::string(KIT_BUILD_DIR) + "/receiver/c/libkobal_receiver.so.1";
  const std::string variable = "KOBAL_RECEIVER_LIBRARY=";
  const std::string laidOut = "PYTHONPATH=" + in("lib/python3/dist-packages");
  struct Case {
    const char* what;
    std::string python;
    std::vector<std::string> environment;
    std::string found;  // the library, or the start of the error
  };
  const Case cases[] = {
      {"pip, pkg-config", python(), {pkgConfigPath()}, installed},
      {"pip, the variable before pkg-config", python(), {pkgConfigPath(), variable + built}, built},
      {"laid out, before pkg-config",
       KIT_PYTHON,
       {laidOut, "PKG_CONFIG_PATH=" + elsewhere.path()},
       installed},
      {"laid out, the variable first", KIT_PYTHON, {laidOut, variable + built}, built},
      {"pip, pkg-config naming no library",
       python(),
       {"PKG_CONFIG_PATH=" + elsewhere.path()},
       "ImportError: libkobal_receiver.so.1 not found (no " + elsewhere.path()},
      {"pip, nothing",
       python(),
       {"PKG_CONFIG_PATH=" + elsewhere.path() + "/none"},
       "ImportError: libkobal_receiver.so.1 not found (pkg-config: no kobal-receiver"},
      {"a variable naming no library, not passed over",
       python(),
       {pkgConfigPath(), variable + elsewhere.path() + "/libkobal_receiver.so.1"},
       "ImportError: " + variable + elsewhere.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CommandRun imported = run({c.python, "-c",
                                     "import sys\n"
                                     "try:\n"
                                     "    import kobal_receiver\n"
                                     "    print(kobal_receiver.library_path)\n"
                                     "except ImportError as error:\n"
                                     "    print(f'ImportError: {error}')\n"},
                                    importing(c.environment));
    EXPECT_EQ(imported.output.substr(0, c.found.size()), c.found) << imported.output;
  }
}

}  // namespace
}  // namespace test
