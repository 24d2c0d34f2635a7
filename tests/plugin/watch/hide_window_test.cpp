// Window hiding on a display of the test's own (Xvfb, with no window manager),
// through the plug-in's exports. The player's window is a window of this process
// that shows an avatar frame; the plug-in must withdraw it as ICCCM says, mark it
// skip-taskbar and skip-pager, and leave it alive, while windows of another process,
// or of this process id on another machine, stay as they were.
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "avatar/avatar_state.h"
#include "avatar/renderer.h"
#include "plugin/watch/host_process.h"
#include "support/environment_skip.h"
#include "support/eventually.h"
#include "support/pipe.h"
#include "support/plugin_library.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "support/x11_client.h"
#include "x11view/show_window.h"

namespace test {
namespace {

bool withdrawn(TestClient& client, xcb_window_t window) {
  return !client.mapped(window) && client.sawSyntheticUnmap(window);
}

std::size_t count(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

void expectAccessory(const TestClient& client, xcb_window_t window) {
  const std::vector<std::string> states = client.states(window);
  EXPECT_EQ(count(states, "_NET_WM_STATE_SKIP_TASKBAR"), 1u);
  EXPECT_EQ(count(states, "_NET_WM_STATE_SKIP_PAGER"), 1u);
}

// An avatar frame in a window of this process, as the engine shows it.
class PlayerWindow {
 public:
  static constexpr std::uint32_t kSide = 256;

  PlayerWindow() : bytes_(std::size_t{kSide} * kSide * 4) {
    avatar::renderAvatar(avatar::makePose(avatar::AvatarState{}, avatar::Motion{}),
                         gpu_standin::Pixels{bytes_.data(), kSide, kSide, 81});
    std::string why;
    window_ = x11view::ShowWindow::open(
        {"BrisaneAvatar", "UnityPlayer", "BrisaneAvatar", {kSide, kSide}}, why);
    if (!window_) throw std::runtime_error(why);
    window_->present(frame());
  }

  xcb_window_t id() const { return window_->id(); }
  x11view::ImageView frame() const {
    return {bytes_.data(), kSide, kSide, kSide * 4, platform::PixelOrder::bgra, false};
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::unique_ptr<x11view::ShowWindow> window_;
};

// A window of another process, which lives until the object goes.
class ForeignWindow {
 public:
  explicit ForeignWindow(const std::string& display)
      : process_([this, &display] {
          ids_.closeRead();
          hold_.closeWrite();
          TestClient own(display);
          const xcb_window_t window = own.createWindow(platform::x11::machineName());
          if (::write(ids_.write, &window, sizeof window) != sizeof window) return 1;
          char end;
          while (::read(hold_.read, &end, 1) > 0) {
          }
          return 0;
        }) {
    ids_.closeWrite();
    hold_.closeRead();
    if (::read(ids_.read, &window_, sizeof window_) != sizeof window_) window_ = XCB_NONE;
  }
  ~ForeignWindow() {
    // The end of the pipe ends it.
    hold_.closeWrite();
    process_.wait();
  }
  xcb_window_t id() const { return window_; }

 private:
  Pipe ids_;   // the window's id, from the child
  Pipe hold_;  // held open while the window is to live
  Subprocess process_;
  xcb_window_t window_ = XCB_NONE;
};

class HideWindow : public OnADisplay {
 protected:
  void SetUp() override {
    OnADisplay::SetUp();
    if (!IsSkipped()) client().watchRoot();
  }
};

TEST_F(HideWindow, WithdrawsThisProcessWindowsOnlyAndDestroysNothing) {
  const PluginLibrary& lib = plugin();
  const ForeignWindow foreign(display());
  ASSERT_NE(foreign.id(), XCB_NONE);
  const xcb_window_t elsewhere = client().createWindow("another-machine.example");
  const PlayerWindow player;
  ASSERT_TRUE(eventually([&] { return client().mapped(player.id()); }));
  EXPECT_TRUE(eventually([&] {
    return differingPixels(client().pixels(player.id()), rgbOf(player.frame())) == 0;
  })) << "the window shows the avatar frame";

  // While the test holds the server, it answers no other client: the export must
  // return all the same, before anything changes.
  xcb_grab_server(client().connection());
  xcb_flush(client().connection());
  lib.hideWindow();
  EXPECT_TRUE(client().mapped(player.id()));
  xcb_ungrab_server(client().connection());
  xcb_flush(client().connection());
  ASSERT_TRUE(eventually([&] { return withdrawn(client(), player.id()); }));
  EXPECT_TRUE(client().exists(player.id()));
  expectAccessory(client(), player.id());
  for (const xcb_window_t other : {foreign.id(), elsewhere}) {
    EXPECT_TRUE(client().mapped(other));
    EXPECT_TRUE(client().states(other).empty());
  }

  // Again, with a window made since: it goes too, and the first is left as it was.
  const xcb_window_t later = client().createWindow(platform::x11::machineName());
  lib.hideWindow();
  ASSERT_TRUE(eventually([&] { return withdrawn(client(), later); }));
  for (const xcb_window_t window : {player.id(), later}) {
    EXPECT_TRUE(client().exists(window));
    EXPECT_FALSE(client().mapped(window));
    expectAccessory(client(), window);
  }
  EXPECT_TRUE(client().mapped(foreign.id()));
  EXPECT_TRUE(client().mapped(elsewhere));
}

std::size_t threadCount() {
  std::size_t threads = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++threads;
  }
  return threads;
}

TEST_F(HideWindow, UnloadRunsWhatIsQueuedAndEndsTheQueueThread) {
  const PluginLibrary& lib = plugin();
  const PlayerWindow player;
  // A runtime may start a helper thread of its own with the first thread of the
  // process (ThreadSanitizer does): let it start before counting.
  std::thread([] {}).join();
  const std::size_t before = threadCount();
  lib.hideWindow();
  lib.hideWindow();
  lib.unload();
  EXPECT_FALSE(client().mapped(player.id())) << "the queued hiding ran before unload returned";
  EXPECT_EQ(threadCount(), before);

  // A window shown again after unload, and a later call: the queue starts again.
  xcb_map_window(client().connection(), player.id());
  xcb_flush(client().connection());
  ASSERT_TRUE(eventually([&] { return client().mapped(player.id()); }));
  lib.hideWindow();
  EXPECT_TRUE(eventually([&] { return !client().mapped(player.id()); }));
  lib.unload();
}

TEST_F(HideWindow, ManyThreadsThroughTheWatchExportsAtOnce) {
  const PluginLibrary& lib = plugin();
  TempDir dir;
  const std::string executable = dir.file("palvenworks.palvendeck");
  installHostExecutable(executable);
  HostProcess host(executable);
  const PlayerWindow player;

  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::atomic<int> refused{0};
  std::vector<std::thread> scripts;
  for (int t = 0; t < kThreads; ++t) {
    scripts.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        lib.hideWindow();
        if (!lib.watchParent(host.pid())) refused.fetch_add(1);
        if (!lib.parentAlive()) refused.fetch_add(1);
      }
    });
  }
  for (std::thread& thread : scripts) thread.join();
  lib.unload();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_FALSE(client().mapped(player.id()));
  EXPECT_TRUE(client().exists(player.id()));
  expectAccessory(client(), player.id());
}

// Where the abstract socket name of the display is refused, as inside the sandbox
// that scopes abstract names to itself, the plug-in reaches the display through its
// socket file. Landlock's scope (ABI 6) refuses it here, in a child process.
#ifndef LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET
#define LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET (1ULL << 0)
#endif
constexpr int kScopeAbi = 6;

struct ScopedRulesetAttr {
  std::uint64_t handledAccessFs;
  std::uint64_t handledAccessNet;
  std::uint64_t scoped;
};

int landlockAbi() {
  const long abi =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : static_cast<int>(abi);
}

bool scopeAbstractSockets() {
  const ScopedRulesetAttr attr{0, 0, LANDLOCK_SCOPE_ABSTRACT_UNIX_SOCKET};
  const long fd = ::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
  if (fd < 0 || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  const bool done = ::syscall(SYS_landlock_restrict_self, fd, 0) == 0;
  ::close(static_cast<int>(fd));
  return done;
}

int connectAbstract(const std::string& display) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "/tmp/.X11-unix/X" + display.substr(1);
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const int result =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size()));
  const int error = result == 0 ? 0 : errno;
  ::close(fd);
  return error;
}

TEST_F(HideWindow, ReachesTheDisplayThroughItsSocketFileWhenTheAbstractNameIsRefused) {
  if (landlockAbi() < kScopeAbi) {
    KOBAL_ENVIRONMENT_SKIP("the kernel's Landlock ABI " << landlockAbi()
                                                        << " cannot scope abstract sockets");
  }
  ASSERT_EQ(connectAbstract(display()), 0) << "the display listens on its abstract name";
  Subprocess child([&]() -> int {
    // Only system calls and the plug-in from here; the result is the exit status.
    const PlayerWindow player;
    if (!scopeAbstractSockets()) ::_exit(10);
    if (connectAbstract(display()) != EPERM) ::_exit(11);
    plugin().hideWindow();
    plugin().unload();
    ::_exit(client().mapped(player.id()) ? 12 : 0);
  });
  const ExitStatus status = child.wait();
  ASSERT_TRUE(status.exited());
  EXPECT_EQ(status.code(), 0)
      << "10: no scope, 11: the abstract name still answers, 12: the window was not hidden";
}

}  // namespace
}  // namespace test
