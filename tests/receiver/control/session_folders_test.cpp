// The host's side of the folders it shares with the renderer, under attack: the
// renderer may plant links and swap folders in its data folder at any moment, and
// nothing the host makes, reads or removes may land outside the Sessions folder it
// opened.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/file_creator.h"
#include "platform/producer_mark.h"
#include "platform/unique_fd.h"
#include "receiver/control_error.h"
#include "receiver/renderer_folders.h"
#include "receiver/session_folder.h"
#include "receiver/stale_sessions.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace test {
namespace {

namespace fs = std::filesystem;

// renameat2 with RENAME_EXCHANGE: the two names trade places in one step.
bool swapNames(const std::string& a, const std::string& b) {
  return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// The process identifier of a process that has ended and been reaped.
pid_t endedProcess() {
  Subprocess ended([] { return 0; });
  ended.wait();
  return ended.pid();
}

class SessionFolders : public ::testing::Test {
 protected:
  SessionFolders()
      : renderer_(scratch_.file("data/Renderer")),
        sessions_(renderer_ + "/Sessions"),
        outside_(scratch_.file("outside")) {
    fs::create_directories(outside_ + "/victimdir");
    writeFile(outside_ + "/victimdir/precious", "the host must not lose this");
  }

  platform::files::OpenFolder open() const { return receiver::openRendererFolder(sessions_); }

  // A session directory whose documents name `producer`, marked with `mark` unless
  // that is empty.
  void session(const std::string& name, pid_t producer, const std::string& mark = "") const {
    fs::create_directories(sessions_ + "/" + name);
    const std::string status = sessions_ + "/" + name + "/status.json";
    writeFile(status, "{\"producerPID\":" + std::to_string(producer) + "}");
    if (!mark.empty()) {
      const platform::UniqueFd fd(::open(status.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(platform::files::recordCreator(fd.get(), mark));
    }
  }

  bool outsideIntact() const {
    return fs::exists(outside_ + "/victimdir/precious") && listNames(outside_).size() == 1;
  }

  TempDir scratch_;
  std::string renderer_;
  std::string sessions_;
  std::string outside_;
};

TEST_F(SessionFolders, AreMadeWithMode0700AndRemovedWithTheirContents) {
  const mode_t before = ::umask(0);
  std::string path;
  {
    receiver::SessionFolder folder(open(), "S1");
    path = folder.path();
    EXPECT_EQ(path, sessions_ + "/S1");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_all);
    fs::create_directories(path + "/deeper/still");
    writeFile(path + "/deeper/still/file", "x");
    EXPECT_THROW(receiver::SessionFolder(open(), "S1"), receiver::ControlError);
  }
  ::umask(before);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(fs::status(sessions_).permissions(), fs::perms::owner_all);
}

// A link where a folder of the path belongs stops the walk: the host makes nothing
// in the folder the link leads to.
TEST_F(SessionFolders, ALinkOnTheWayIsRefused) {
  fs::create_directories(renderer_);
  fs::create_directory_symlink(outside_, sessions_);
  try {
    receiver::SessionFolder folder(open(), "S1");
    ADD_FAILURE() << "made " << folder.path();
  } catch (const receiver::ControlError& error) {
    EXPECT_EQ(error.kind(), receiver::ControlErrorKind::folder);
    EXPECT_NE(std::string(error.what()).find(sessions_), std::string::npos) << error.what();
  }
  EXPECT_TRUE(outsideIntact());
}

// The renderer renames the host's session directory away and puts a link to an
// outside folder in its place: the host removes neither the link's target nor the
// renamed folder, which is no longer the one it made under that name.
TEST_F(SessionFolders, RemoveOnlyTheFolderThatWasMade) {
  {
    receiver::SessionFolder folder(open(), "victimdir");
    fs::rename(folder.path(), sessions_ + "/moved");
    fs::create_directory_symlink(outside_ + "/victimdir", folder.path());
  }
  EXPECT_TRUE(outsideIntact());
  EXPECT_TRUE(fs::is_symlink(sessions_ + "/victimdir"));
}

// Removed: sessions whose producer is gone, by its mark or, unmarked, by the process
// identifier of its document. Kept: a producer that runs, and a folder with no
// document yet. Links and files are left alone and named.
TEST_F(SessionFolders, TheSweepRemovesTheSessionsOfProducersThatAreGone) {
  const pid_t gone = endedProcess();
  const std::string self = platform::producerMarkOfThisProcess();
  ASSERT_FALSE(self.empty());
  session("marked-running", ::getpid(), self);
  // This process's identifier, marked with another launch date: a reused identifier.
  session("marked-reused", ::getpid(), std::to_string(::getpid()) + " 1");
  session("marked-gone", ::getpid(), std::to_string(gone) + " 1");
  session("unmarked-running", ::getpid());
  session("unmarked-gone", gone);
  fs::create_directories(sessions_ + "/starting");
  fs::create_directory_symlink(outside_ + "/victimdir", sessions_ + "/a-link");
  writeFile(sessions_ + "/a-file", "");

  receiver::StaleSweep sweep = receiver::removeStaleSessions(open());
  std::sort(sweep.removed.begin(), sweep.removed.end());
  std::sort(sweep.notFolders.begin(), sweep.notFolders.end());
  EXPECT_EQ(sweep.removed,
            (std::vector<std::string>{"marked-gone", "marked-reused", "unmarked-gone"}));
  EXPECT_EQ(sweep.notFolders, (std::vector<std::string>{"a-file", "a-link"}));
  EXPECT_EQ(listNames(sessions_), (std::vector<std::string>{"a-file", "a-link", "marked-running",
                                                            "starting", "unmarked-running"}));
  EXPECT_TRUE(outsideIntact());
}

// The attack as the renderer can run it: a fake stale session "victimdir", and in a
// thread the Sessions folder swapped with a link to an outside folder that holds a
// "victimdir" of its own, and the session swapped with a link to it, as fast as it
// goes. Round after round the host sweeps and makes session directories; the outside
// folder keeps everything and gets nothing.
TEST_F(SessionFolders, SwappedFoldersLeadTheHostNowhereElse) {
  const pid_t gone = endedProcess();
  fs::create_directories(sessions_);
  fs::create_directory_symlink(outside_, renderer_ + "/swap");
  fs::create_directory_symlink(outside_ + "/victimdir", renderer_ + "/victimlink");
  std::atomic<bool> stop{false};
  std::atomic<unsigned> swaps{0};
  std::thread attacker([&] {
    while (!stop.load()) {
      swaps += swapNames(sessions_, renderer_ + "/swap");
      // Only while Sessions is the real folder: the session and the link trade places.
      if (fs::is_directory(fs::symlink_status(sessions_))) {
        swapNames(sessions_ + "/victimdir", renderer_ + "/victimlink");
      }
    }
  });
  unsigned swept = 0, refused = 0, made = 0;
  for (int round = 0; round < 400; ++round) {
    try {
      // The fake stale session, put back through the folder opened (the test must not
      // follow the attacker's links either).
      const platform::files::OpenFolder sessions = open();
      std::optional<platform::files::OpenFolder> victim = sessions.makeFolder("victimdir");
      if (!victim) victim = sessions.enter("victimdir");
      if (victim) {
        victim->writeAtomically("status.json", "{\"producerPID\":" + std::to_string(gone) + "}");
      }
      swept += static_cast<unsigned>(receiver::removeStaleSessions(open()).removed.size());
      receiver::SessionFolder folder(open(), std::to_string(round) + ".session");
      ++made;
    } catch (const receiver::ControlError&) {
      ++refused;
    }
  }
  stop = true;
  attacker.join();
  EXPECT_GT(swaps.load(), 0u);
  // Both happen: the walk finds the link and refuses, or finds the folder and works in it.
  EXPECT_GT(swept + made, 0u) << refused << " refused";
  EXPECT_TRUE(outsideIntact())
      << "the outside folder holds " << ::testing::PrintToString(listNames(outside_));
  EXPECT_TRUE(listNames(outside_ + "/victimdir") == std::vector<std::string>{"precious"});
}

}  // namespace
}  // namespace test
