// The renderer can put anything in its session under any name the host reads: a link
// to a file it wants the host to read, a FIFO (whose open would wait for a writer), a
// device, a file of any size, and it can swap the folder itself for a link. The host
// must neither wait nor read past a bound nor be led elsewhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <ostream>
#include <string>

#include "receiver/error.h"
#include "receiver/session_file.h"
#include "receiver/status.h"
#include "receiver/stream.h"
#include "stream_files.h"

namespace test {
namespace {

// Only a guard against a hang: each call returns at once.
constexpr auto kGiveUpAfter = std::chrono::seconds(30);

const char kStatusText[] =
    R"({"schema":"norvi.brisane.avatar-status.v1","sessionID":"S","buildID":"B",)"
    R"("producerPID":4321,"state":"active","errorCode":"","appliedControlSequence":1,)"
    R"("presentationGeneration":1,"streamFile":"f","firstFrameSequenceForControl":2,)"
    R"("completedFrames":1,"droppedFrames":0,"consecutiveGPUFailures":0})";

enum class Plant { link, fifo, device, huge };

const char* nameOf(Plant plant) {
  switch (plant) {
    case Plant::link: return "Link";
    case Plant::fifo: return "Fifo";
    case Plant::device: return "Device";
    case Plant::huge: return "HugeFile";
  }
  return "";
}

// Puts `plant` at `path`; a link leads to a valid copy of what was there, so that only
// following it would succeed.
void plant(Plant what, const std::string& path, const TempDir& elsewhere) {
  const std::string copy = elsewhere.file("copy");
  ASSERT_EQ(std::rename(path.c_str(), copy.c_str()), 0) << path;
  switch (what) {
    case Plant::link: ASSERT_EQ(::symlink(copy.c_str(), path.c_str()), 0); break;
    case Plant::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); break;
    case Plant::device:
      ASSERT_EQ(::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 5)), 0);  // /dev/zero
      break;
    case Plant::huge: {
      // A sparse file far past every bound, beginning with the valid text.
      ASSERT_EQ(std::rename(copy.c_str(), path.c_str()), 0);
      ASSERT_EQ(::truncate(path.c_str(), off_t{1} << 40), 0);
      break;
    }
  }
}

// Runs `read` and fails when it blocks; a blocked open is then released by a writer,
// so that the test ends either way.
void expectNoWait(const std::string& path, const std::function<void()>& read) {
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(kGiveUpAfter) == std::future_status::timeout) {
    ADD_FAILURE() << "waited on " << path;
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  done.get();
}

struct Attack {
  const char* target;  // which of the session's files
  Plant plant;
};

void PrintTo(const Attack& a, std::ostream* out) { *out << a.target << nameOf(a.plant); }

class HostileSessionFile : public ::testing::TestWithParam<Attack> {
 protected:
  void SetUp() override {
    writeFile(dir_.file(kobal::stream::kStatusName), kStatusText);
    writeFile(dir_.file("isolation-probe.json"), "{}");
  }
  std::string target() const {
    const std::string name = GetParam().target;
    return name == "stream" ? files_.path() : dir_.file(name);
  }

  TempDir dir_, elsewhere_;
  StreamFiles files_{dir_, StreamShape{}};
};

TEST_P(HostileSessionFile, IsRefusedOrBoundedWithoutWaiting) {
  const std::string path = target();
  plant(GetParam().plant, path, elsewhere_);
  const std::string name = GetParam().target;
  expectNoWait(path, [&] {
    if (name == "stream" || name == kobal::stream::kDescriptorName) {
      EXPECT_THROW(receiver::Stream::open(dir_.path()), receiver::ReaderError);
      return;
    }
    const receiver::SessionDirectory folder = receiver::SessionDirectory::open(dir_.path());
    ASSERT_TRUE(folder);
    const receiver::DocumentText read = folder.readDocument(name);
    EXPECT_NE(read.outcome, receiver::DocumentText::Outcome::read);
    if (GetParam().plant == Plant::huge) {
      EXPECT_EQ(read.outcome, receiver::DocumentText::Outcome::tooLarge);
    }
    if (name == kobal::stream::kStatusName) {
      receiver::StatusWatch watch(dir_.path());
      EXPECT_FALSE(watch.poll());
      EXPECT_FALSE(watch.latest().has_value());
    }
  });
}

// Every name the host reads, with every kind of plant.
const Attack kAttacks[] = {
    {"stream.json", Plant::link},
    {"stream.json", Plant::fifo},
    {"stream.json", Plant::device},
    {"stream.json", Plant::huge},
    {"stream", Plant::link},
    {"stream", Plant::fifo},
    {"stream", Plant::device},
    {"stream", Plant::huge},
    {"status.json", Plant::link},
    {"status.json", Plant::fifo},
    {"status.json", Plant::device},
    {"status.json", Plant::huge},
    {"isolation-probe.json", Plant::link},
    {"isolation-probe.json", Plant::fifo},
    {"isolation-probe.json", Plant::device},
    {"isolation-probe.json", Plant::huge},
};

std::string caseName(const ::testing::TestParamInfo<Attack>& info) {
  std::string name;
  for (const char c : std::string(info.param.target)) {
    if (std::isalnum(static_cast<unsigned char>(c)) != 0) name += c;
  }
  return name + nameOf(info.param.plant);
}

INSTANTIATE_TEST_SUITE_P(EveryName, HostileSessionFile, ::testing::ValuesIn(kAttacks), caseName);

TEST(HostileSessionFolder, AFolderSwappedForALinkAfterTheOpenLeadsNoReadElsewhere) {
  TempDir parent, decoy;
  const std::string session = parent.file("session");
  ASSERT_EQ(::mkdir(session.c_str(), 0700), 0);
  writeFile(session + "/" + kobal::stream::kStatusName, kStatusText);
  const receiver::SessionDirectory folder = receiver::SessionDirectory::open(session);
  ASSERT_TRUE(folder);
  receiver::StatusWatch watch(folder.duplicate());

  // The renderer moves the folder away and puts a link to a folder of its choice in
  // its place, with a report of its own there.
  ASSERT_EQ(std::rename(session.c_str(), parent.file("moved").c_str()), 0);
  ASSERT_EQ(::symlink(decoy.path().c_str(), session.c_str()), 0);
  std::string other = kStatusText;
  other.replace(other.find("active"), 6, "failed");
  writeFile(decoy.file(kobal::stream::kStatusName), other);

  ASSERT_TRUE(watch.poll());
  EXPECT_EQ(watch.latest()->state, "active");
  EXPECT_EQ(folder.readDocument(kobal::stream::kStatusName).text, kStatusText);
  // And a folder that is a link when it is opened is no session folder at all.
  EXPECT_EQ(receiver::SessionDirectory::open(session).outcome(),
            receiver::SessionDirectory::Outcome::notFolder);
  ::unlink(session.c_str());
  ::rename(parent.file("moved").c_str(), session.c_str());
}

TEST(SessionFiles, AreOpenedOnlyAsRegularFilesThatAreNoLinks) {
  TempDir dir;
  const std::string document = dir.file("a.json");
  writeFile(document, "{}");
  const receiver::SessionDirectory folder = receiver::SessionDirectory::open(dir.path());
  const receiver::DocumentText read = folder.readDocument("a.json");
  EXPECT_EQ(read.outcome, receiver::DocumentText::Outcome::read);
  EXPECT_EQ(read.text, "{}");

  const std::string link = dir.file("link.json");
  ASSERT_EQ(::symlink(document.c_str(), link.c_str()), 0);
  EXPECT_EQ(folder.readDocument("link.json").outcome, receiver::DocumentText::Outcome::unreadable);
  EXPECT_EQ(folder.readDocument(".").outcome, receiver::DocumentText::Outcome::notRegular);
  EXPECT_EQ(folder.openFile("missing").outcome, receiver::SessionFile::Outcome::unopenable);
}

}  // namespace
}  // namespace test
