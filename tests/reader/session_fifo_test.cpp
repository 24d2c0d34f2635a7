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

#include "stream_files.h"
#include "stream_reader/error.h"
#include "stream_reader/session_file.h"
#include "stream_reader/status.h"
#include "stream_reader/stream.h"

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
        reader::Stream::open(dir.path());
        ADD_FAILURE() << "opened with a FIFO at " << path;
      } catch (const reader::ReaderError& error) {
        EXPECT_NE(std::string(error.what()).find("not a regular file"), std::string::npos)
            << error.what();
      }
    });
  }

  const std::string status = dir.file(kobal::stream::kStatusName);
  replaceWithFifo(status);
  expectNoWait(status, [&] {
    reader::StatusWatch watch(dir.path());
    EXPECT_FALSE(watch.poll());
    EXPECT_FALSE(watch.latest().has_value());
  });

  const std::string other = dir.file("isolation-probe.json");
  replaceWithFifo(other);
  expectNoWait(other, [&] {
    EXPECT_EQ(reader::readDocument(other).outcome, reader::DocumentText::Outcome::notRegular);
  });
}

TEST(SessionFiles, AreOpenedOnlyAsRegularFilesThatAreNoLinks) {
  TempDir dir;
  const std::string document = dir.file("a.json");
  writeFile(document, "{}");
  const reader::DocumentText read = reader::readDocument(document);
  EXPECT_EQ(read.outcome, reader::DocumentText::Outcome::read);
  EXPECT_EQ(read.text, "{}");

  const std::string link = dir.file("link.json");
  ASSERT_EQ(::symlink(document.c_str(), link.c_str()), 0);
  EXPECT_EQ(reader::readDocument(link).outcome, reader::DocumentText::Outcome::unreadable);
  EXPECT_EQ(reader::readDocument(dir.path()).outcome, reader::DocumentText::Outcome::notRegular);
  EXPECT_EQ(reader::openSessionFile(dir.file("missing")).outcome,
            reader::SessionFile::Outcome::unopenable);
}

}  // namespace
}  // namespace test
