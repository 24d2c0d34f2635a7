// The renderer can put a FIFO in its session under any name the host reads. The host
// must neither wait for a writer in `open` nor take a FIFO for a document.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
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

void replaceWithFifo(const std::string& path) {
  ::unlink(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

// Runs `read` and fails when it blocks; a blocked open is then released by a writer,
// so that the test ends either way.
void expectNoWait(const std::string& fifo, const std::function<void()>& read) {
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(kGiveUpAfter) == std::future_status::timeout) {
    ADD_FAILURE() << "waited on the FIFO " << fifo;
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  done.get();
}

TEST(SessionFifos, AreRefusedWithoutWaiting) {
  TempDir dir;
  StreamFiles files(dir, StreamShape{});

  // The frame stream file, then the descriptor.
  for (const std::string& path : {files.path(), files.descriptorPath()}) {
    replaceWithFifo(path);
    expectNoWait(path, [&] {
      try {
        receiver::Stream::open(dir.path());
        ADD_FAILURE() << "opened with a FIFO at " << path;
      } catch (const receiver::ReaderError& error) {
        EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos)
            << error.what();
      }
    });
  }

  const std::string status = dir.file(kobal::stream::kStatusName);
  replaceWithFifo(status);
  expectNoWait(status, [&] {
    receiver::StatusWatch watch(dir.path());
    EXPECT_FALSE(watch.poll());
    EXPECT_FALSE(watch.latest().has_value());
  });

  const std::string other = dir.file("isolation-probe.json");
  replaceWithFifo(other);
  expectNoWait(other, [&] {
    EXPECT_EQ(receiver::readDocument(other).outcome, receiver::DocumentText::Outcome::notRegular);
  });
}

TEST(SessionFiles, AreOpenedOnlyAsRegularFilesThatAreNoLinks) {
  TempDir dir;
  const std::string document = dir.file("a.json");
  writeFile(document, "{}");
  const receiver::DocumentText read = receiver::readDocument(document);
  EXPECT_EQ(read.outcome, receiver::DocumentText::Outcome::read);
  EXPECT_EQ(read.text, "{}");

  const std::string link = dir.file("link.json");
  ASSERT_EQ(::symlink(document.c_str(), link.c_str()), 0);
  EXPECT_EQ(receiver::readDocument(link).outcome, receiver::DocumentText::Outcome::unreadable);
  EXPECT_EQ(receiver::readDocument(dir.path()).outcome,
            receiver::DocumentText::Outcome::notRegular);
  EXPECT_EQ(receiver::openSessionFile(dir.file("missing")).outcome,
            receiver::SessionFile::Outcome::unopenable);
}

}  // namespace
}  // namespace test
