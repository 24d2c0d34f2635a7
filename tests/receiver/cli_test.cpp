// stream-reader as the host's developer runs it: its exit status, its error lines and
// its JSON report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/json_reader.h"
#include "stream_files.h"
#include "support/subprocess.h"

namespace test {
namespace {

struct ToolRun {
  int status;
  std::string output;  // standard output and standard error
};

ToolRun runReader(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {STREAM_READER_PATH};
  for (const std::string& argument : arguments) argv.push_back(argument);
  Subprocess reader(SubprocessOptions::piped(argv, true));
  std::string output;
  while (auto line = reader.readLine(std::chrono::milliseconds(30000))) output += *line + "\n";
  return {reader.wait().code(), output};
}

TEST(StreamReaderTool, NamesWhatIsWrongWithTheSession) {
  TempDir dir;
  ToolRun run = runReader({dir.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output.rfind("stream-reader: cannot read " + dir.file("stream.json"), 0), 0u)
      << run.output;

  writeFile(dir.file("stream.json"), descriptorText(StreamShape{}, {{"file", "\"../x.bin\""}}));
  run = runReader({dir.path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "stream-reader: stream.json: \"file\" is not a bare file name\n");
}

TEST(StreamReaderTool, RefusesCommandLinesItDoesNotUnderstand) {
  // clang-format off
  const std::vector<std::vector<std::string>> lines = {
      {}, {""}, {"a", "b"}, {"dir", "--seconds", "0"}, {"dir", "--seconds", "-1"},
      {"dir", "--seconds", "1s"}, {"dir", "--png"}, {"dir", "--frames", "3"}};
  // clang-format on
  for (const auto& line : lines) {
    const ToolRun run = runReader(line);
    EXPECT_EQ(run.status, 2) << run.output;
    // What is wrong, then where the usage is: two lines, not the whole usage.
    EXPECT_TRUE(run.output.starts_with("stream-reader: ")) << run.output;
    EXPECT_TRUE(run.output.ends_with("\nRun stream-reader --help for the usage.\n")) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2) << run.output;
  }
}

TEST(StreamReaderTool, ReportsAnEndedStreamAsJsonAndSavesItsLastFrame) {
  TempDir dir;
  StreamFiles files(dir, StreamShape{});
  files.publish(1);
  files.publish(2);
  files.header().ended.store(1);
  const std::string png = dir.file("last.png");

  const ToolRun run = runReader({dir.path(), "--seconds", "30", "--json", "--png", png});
  ASSERT_EQ(run.status, 0) << run.output;
  const platform::json::Document report(run.output);
  const platform::json::Value root = report.root();
  ASSERT_TRUE(root.isObject()) << run.output;
  EXPECT_EQ(root.find("ended").asBoolean(), true);
  EXPECT_EQ(root.find("lastSequence").asUInt64(), 4u);
  EXPECT_EQ(root.find("framesRead").asUInt64(), 1u);
  // The frame that was there when the reader came counts as published too.
  EXPECT_EQ(root.find("framesPublished").asUInt64(), 1u);
  EXPECT_EQ(root.find("framesSkipped").asUInt64(), 0u);
  EXPECT_EQ(root.find("stream").find("file").asString(), files.shape().file);
  EXPECT_TRUE(root.find("status").isNull());
  EXPECT_EQ(root.find("png").asString(), png);
  struct stat info {};
  EXPECT_EQ(::stat(png.c_str(), &info), 0);
}

// A producer that died without ending its stream ends the following after its last
// frame, with the reason, instead of following for the whole time.
TEST(StreamReaderTool, StopsWhenTheProducerHasGone) {
  TempDir dir;
  StreamShape shape;
  // A process of this test's own that has exited and been reaped.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  shape.producerPID = child;
  StreamFiles files(dir, shape);
  files.publish(1);

  const ToolRun run = runReader({dir.path(), "--seconds", "600", "--json"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("\"gone\":true"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("\"framesRead\":1,"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("has gone without ending the stream"), std::string::npos) << run.output;
}

TEST(StreamReaderTool, FailsWhenNoFrameCanBeSaved) {
  TempDir dir;
  StreamFiles files(dir, StreamShape{});
  files.header().ended.store(1);
  const ToolRun run = runReader({dir.path(), "--png", dir.file("last.png")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("stream-reader: no frame was read; no PNG written"), std::string::npos)
      << run.output;
}

}  // namespace
}  // namespace test
