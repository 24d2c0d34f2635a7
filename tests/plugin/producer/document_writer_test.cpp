// The atomic JSON writer: its size bound and its failure paths, which leave no
// temporary file and the previous document byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "producer_child_run.h"
#include "support/session_fixture.h"

namespace test {
namespace {

bool hasTemporaryFile(const TempDir& dir) {
  for (const auto& name : dir.names()) {
    if (name.find(".tmp") != std::string::npos) return true;
  }
  return false;
}

class DocumentWriterTest : public SessionTest {};

TEST_F(DocumentWriterTest, ReportsOf16384BytesAreRefused) {
  auto texture = makeTexture(4, 4);
  // The report's length without the session identifier, measured on a real report.
  std::size_t base = 0;
  {
    TempDir probe;
    ASSERT_TRUE(configure(probe, texture, "x", "b"));
    base = readFile(probe.file("status.json")).size() - 1;
  }
  for (const std::size_t reportBytes : {std::size_t{16383}, std::size_t{16384}}) {
    SCOPED_TRACE(reportBytes);
    const std::string sessionID(reportBytes - base, 's');
    TempDir dir;
    const bool accepted = configure(dir, texture, sessionID.c_str(), "b");
    if (reportBytes == 16383) {
      EXPECT_TRUE(accepted);
      EXPECT_EQ(readFile(dir.file("status.json")).size(), 16383u);
    } else {
      EXPECT_FALSE(accepted);
      EXPECT_EQ(dir.names(), std::vector<std::string>{}) << "nothing created, file removed";
    }
  }
}

TEST_F(DocumentWriterTest, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  // A folder with contents where the report should go: the rename over it fails.
  ASSERT_EQ(::mkdir(dir.file("status.json").c_str(), 0700), 0);
  writeFile(dir.file("status.json/keep"), "kept");
  auto texture = makeTexture(4, 4);
  EXPECT_FALSE(configure(dir, texture));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"status.json"});
  EXPECT_EQ(readFile(dir.file("status.json/keep")), "kept");
}

// The report is put in place before the descriptor; when the descriptor's rename then
// fails, the folder keeps that report rather than losing the one it held.
TEST_F(DocumentWriterTest, FailedDescriptorRenameKeepsAReportInPlace) {
  TempDir dir;
  auto texture = makeTexture(4, 4);
  ASSERT_TRUE(configure(dir, texture, "current", "b"));
  const std::string currentStream = streamPath(dir);
  ASSERT_EQ(::unlink(dir.file("stream.json").c_str()), 0);
  ASSERT_EQ(::mkdir(dir.file("stream.json").c_str(), 0700), 0);
  writeFile(dir.file("stream.json/keep"), "kept");

  EXPECT_FALSE(configure(dir, texture, "refused", "b"));
  EXPECT_EQ(JsonFile(dir.file("status.json")).string("state"), "starting");
  EXPECT_EQ(::access(currentStream.c_str(), F_OK), 0) << "the current session goes on";
  EXPECT_FALSE(hasTemporaryFile(dir));
  EXPECT_EQ(dir.names().size(), 3u) << "the current stream file and the two documents";
  plugin_.stop();
  EXPECT_EQ(JsonFile(dir.file("status.json")).string("sessionID"), "current");
}

TEST(ShortWriteTest, KeepsThePreviousDocumentAndLogsNothing) {
  TempDir dir;
  TempDir logs;
  const ChildRun child = runProducerChild(dir.path(), "limited-files", logs.file("child.log"));
  const std::string log = readFile(logs.file("child.log"));
  ASSERT_EQ(child.exitStatus, 0) << log;
  // Neither the two "hidden" reports nor the "stopping" one could be written.
  EXPECT_EQ(JsonFile(dir.file("status.json")).string("state"), "starting");
  EXPECT_FALSE(hasTemporaryFile(dir));
  EXPECT_EQ(log, "") << "a report that cannot be written is told by its false result alone";
}

}  // namespace
}  // namespace test
