// The host stand-in's --camera: the avatar as a PipeWire video source node, read by a
// camera client of the test's own from a PipeWire daemon (with WirePlumber, which links
// clients to nodes, and the session bus it needs) that the test starts in a private
// runtime folder.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "host_chain/private_home.h"
#include "support/environment_skip.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace test {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kRunLimit{120};
constexpr int kSide = 128;

bool appears(const std::string& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A session bus, PipeWire and WirePlumber in `scratch`, this process their client.
class PrivatePipeWire {
 public:
  explicit PrivatePipeWire(const std::string& scratch) {
    const std::string runtime = scratch + "/run";
    ::mkdir(runtime.c_str(), 0700);
    const std::string bus = scratch + "/bus";
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
    ::unsetenv("PIPEWIRE_REMOTE");
    ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    // What the daemons keep goes into the scratch folder, not the user's home.
    const std::vector<std::string> environment = environmentWith(
        {{"XDG_STATE_HOME", scratch + "/state"}, {"XDG_CONFIG_HOME", scratch + "/config"}});
    auto start = [&](std::vector<std::string> argv) {
      daemons_.push_back(std::make_unique<Subprocess>(
          SubprocessOptions{.argv = std::move(argv),
                            .environment = environment,
                            .input = Redirect::null(),
                            .output = Redirect::file(scratch + "/daemons.log", true),
                            .errors = Redirect::output()}));
    };
    start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
           "--address=unix:path=" + bus});
    if (!appears(bus, 10s)) why_ = "the session bus did not start";
    start({"/usr/bin/pipewire"});
    if (why_.empty() && !appears(runtime + "/pipewire-0", 10s)) why_ = "PipeWire did not start";
    start({"/usr/bin/wireplumber"});
  }
  ~PrivatePipeWire() {
    // WirePlumber first, the bus last: each leaves while what it uses is still there.
    while (!daemons_.empty()) {
      daemons_.back()->kill();
      daemons_.pop_back();
    }
  }
  const std::string& why() const { return why_; }

 private:
  std::vector<std::unique_ptr<Subprocess>> daemons_;
  std::string why_;
};

// Whether PipeWire has a node named `node` within `limit`.
bool nodeAppears(const std::string& node, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    Subprocess list(SubprocessOptions{.argv = {"/usr/bin/pw-cli", "ls", "Node"},
                                      .input = Redirect::null(),
                                      .output = Redirect::pipe(),
                                      .errors = Redirect::null()});
    std::string out, err;
    if (list.readToEnd(out, err, 10s) && out.find("\"" + node + "\"") != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Up to `count` frames of the node `node`, as a camera client reads them.
std::vector<std::string> readCamera(const std::string& node, std::size_t count, std::string& caps) {
  std::vector<std::string> frames;
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(
      ("pipewiresrc target-object=" + node +
       " stream-properties=\"props,media.type=Video,media.category=Capture,media.role=Camera\""
       " ! appsink name=sink sync=false max-buffers=4 drop=true")
          .c_str(),
      &error);
  if (pipeline == nullptr) {
    ADD_FAILURE() << error->message;
    g_clear_error(&error);
    return frames;
  }
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  while (frames.size() < count) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 10 * GST_SECOND);
    if (sample == nullptr) break;
    gchar* text = gst_caps_to_string(gst_sample_get_caps(sample));
    caps = text;
    g_free(text);
    GstMapInfo map;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      frames.emplace_back(reinterpret_cast<const char*>(map.data), map.size);
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return frames;
}

TEST(HostCamera, PublishesTheAvatarAsAPipeWireVideoSource) {
  TempDir scratch;
  PrivatePipeWire pipewire(scratch.path());
  ASSERT_EQ(pipewire.why(), "");
  PrivateHome home(scratch.path());
  ::setenv("GST_REGISTRY_FORK", "no", 1);
  ::setenv("GST_REGISTRY", scratch.file("registry.bin").c_str(), 1);
  gst_init(nullptr, nullptr);

  ProgramRun run;
  std::thread host([&] {
    run = home.run(KOBAL_HOST_BINARY,
                   {"--output", scratch.file("out"), "--seconds", "12", "--width",
                    std::to_string(kSide), "--height", std::to_string(kSide), "--camera"},
                   kRunLimit);
  });
  // A client that asks for a node before it exists is turned away: the camera's node
  // appears once the show has begun.
  std::string caps;
  std::vector<std::string> frames;
  if (nodeAppears("palvendeck-avatar", 60s)) frames = readCamera("palvendeck-avatar", 60, caps);
  host.join();
  if (!run.unavailable.empty()) KOBAL_ENVIRONMENT_SKIP(run.unavailable);
  ASSERT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_NE(run.output.find("the camera is the PipeWire video source node palvendeck-avatar"),
            std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("the camera ended early"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("the camera did not end"), std::string::npos) << run.output;

  // The client takes up to 60 frames while the show lasts; a sanitized camera on a busy
  // machine comes up late in it, so the show is long and fewer frames still count.
  ASSERT_GE(frames.size(), 30u) << run.output;
  EXPECT_NE(caps.find("width=(int)" + std::to_string(kSide)), std::string::npos) << caps;
  EXPECT_NE(caps.find("height=(int)" + std::to_string(kSide)), std::string::npos) << caps;
  EXPECT_NE(caps.find("format=(string)BGRA"), std::string::npos) << caps;
  std::set<std::string> distinct;
  for (const std::string& frame : frames) {
    ASSERT_EQ(frame.size(), std::size_t{kSide} * kSide * 4);
    // A picture of the avatar, not a cleared or blank buffer.
    EXPECT_NE(std::count(frame.begin(), frame.end(), frame[0]), std::ptrdiff_t(frame.size()));
    distinct.insert(frame);
  }
  // The avatar moves: the camera shows the show, not one frame held.
  EXPECT_GT(distinct.size(), 10u);
}

}  // namespace
}  // namespace test
