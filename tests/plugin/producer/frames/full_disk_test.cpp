// A session directory on a file system that is full, or fills up: a small tmpfs of
// the test's own, mounted in a private mount namespace. A stream file that does not
// fit is refused at configure, never a SIGBUS later; once configured, frames are
// published whatever the disk holds, and the reports that cannot be written are
// told by their false result alone, not in the log.
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "frame_fixture.h"
#include "kobal/frame_stream.h"
#include "support/environment_skip.h"
#include "support/stderr_capture.h"
#include "support/throwaway_home.h"

namespace test {
namespace {

constexpr const char* kFileSystemBytes = "1m";

// Made before the fixture's members: a process gets a mount namespace of its own
// only while it has no other thread, and the GPU stand-in's threads, started after,
// share it.
struct PrivateNamespace {
  PrivateNamespace() : step(PrivateMounts().enterMounts()), error(errno) {}
  PrivateMounts::Step step;
  int error;
};

class FullDiskTest : private PrivateNamespace, public FrameTest {
 protected:
  void SetUp() override {
    if (step != PrivateMounts::kEntered) {
      if (PrivateMounts::unavailable(step)) {
        KOBAL_ENVIRONMENT_SKIP("no private mount namespace: " << std::strerror(error));
      }
      FAIL() << "private mount namespace, step " << step << ": " << std::strerror(error);
    }
    const std::string options = std::string("size=") + kFileSystemBytes + ",mode=0700";
    ASSERT_EQ(::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()),
              0)
        << std::strerror(errno);
    mounted_ = true;
    FrameTest::SetUp();
  }
  void TearDown() override {
    if (!mounted_) return;
    FrameTest::TearDown();
    ::umount2(dir_.path().c_str(), MNT_DETACH);
  }

  // Fills the file system, then gives back `room` bytes.
  void fillLeaving(off_t room) {
    const int fd = ::open(dir_.file("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::vector<char> block(65536, 'f');
    off_t size = 0;
    for (ssize_t wrote; (wrote = ::write(fd, block.data(), block.size())) > 0;) size += wrote;
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(::ftruncate(fd, size > room ? size - room : 0), 0);
    ::close(fd);
  }

  bool mounted_ = false;
};

TEST_F(FullDiskTest, AStreamFileThatDoesNotFitIsRefusedAndNothingIsLeft) {
  struct Case {
    const char* name;
    std::uint32_t size;  // of a square texture
    off_t room;          // left on the file system
  };
  // The file system gives whole pages.
  const auto small =
      static_cast<off_t>((kobal::stream::geometry(kWidth, kHeight).fileBytes + 4095) / 4096 * 4096);
  const Case cases[] = {
      {"full", kWidth, 0},
      {"room for the header only", 1024, 4096},
      {"room for the file but not for the reports", kWidth, small},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fillLeaving(c.room);
    StderrCapture log;
    const auto texture = makeTexture(c.size, c.size);
    EXPECT_FALSE(configure(dir_, texture));
    EXPECT_EQ(dir_.names(), std::vector<std::string>{"filler"});
    EXPECT_EQ(log.text(), "");
    ::unlink(dir_.file("filler").c_str());
  }
}

TEST_F(FullDiskTest, FramesGoOnWhenTheDiskFillsAndNothingIsLogged) {
  startSession();
  fillLeaving(0);
  StderrCapture log;
  for (std::uint8_t n = 1; n <= 4; ++n) {
    renderCurrent(n);
    drain();
  }
  EXPECT_EQ(frameSequence(), 8u);
  EXPECT_TRUE(slotHolds(1, 4));
  EXPECT_TRUE(slotHolds(0, 3));
  reportNow();  // "hidden", which cannot be written either
  EXPECT_EQ(JsonFile(dir_.file("status.json")).string("state"), "starting")
      << "the last report that could be written";
  EXPECT_EQ(log.text(), "");
  for (const std::string& name : dir_.names()) {
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace test
