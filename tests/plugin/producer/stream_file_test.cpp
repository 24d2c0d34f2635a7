// The frame stream file, its header and the two documents of a fresh session.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "kobal/frame_stream.h"
#include "support/mapped_file.h"
#include "support/session_fixture.h"

namespace test {
namespace {

// "frames-<pid>-<UUID>.bin" with a version-4 UUID in upper-case hexadecimal.
bool isStreamFileName(const std::string& name) {
  const std::string prefix = "frames-" + std::to_string(::getpid()) + "-";
  // The length is checked first, so that the substr calls and the fixed positions 14 and 19 below
  // stay in range: 36 characters of UUID and 4 of ".bin".
  if (name.size() != prefix.size() + 36 + 4 || name.rfind(prefix, 0) != 0 ||
      name.substr(name.size() - 4) != ".bin") {
    return false;
  }
  const std::string uuid = name.substr(prefix.size(), 36);
  for (std::size_t i = 0; i < uuid.size(); ++i) {
    // Dashes split the 36 characters into groups of 8, 4, 4, 4 and 12; lower-case digits are
    // refused.
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    const char c = uuid[i];
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  // Character 14 is the version digit; character 19 carries the variant, whose top bits 10 leave
  // only 8, 9, A or B.
  return uuid[14] == '4' && std::string("89AB").find(uuid[19]) != std::string::npos;
}

// Copies the bytes instead of casting the pointer, so alignment does not matter. The caller keeps
// offset plus the size of T within the file.
template <typename T>
T fieldAt(const MappedFile& file, std::size_t offset) {
  T value;
  std::memcpy(&value, file.data() + offset, sizeof value);
  return value;
}

// The first four fields are what the session is configured with; the rest is what its descriptor,
// header and file size must then show.
struct GeometryCase {
  std::uint32_t width, height, pixelFormat;
  std::int32_t flip;
  std::uint32_t stride;
  std::uint64_t frameBytes, fileBytes;
  std::uint32_t pixelOrder, flipY;
};

class StreamFileTest : public SessionTest, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(StreamFileTest, HeaderDescriptorAndSlotsOfAFreshSession) {
  const GeometryCase& c = GetParam();
  TempDir dir;
  auto texture = makeTexture(c.width, c.height, c.pixelFormat);
  ASSERT_TRUE(configure(dir, texture, "session-1", "build-1", c.flip));

  JsonFile descriptor(dir.file("stream.json"));
  const auto root = descriptor.root();
  // The nine keys are the eight checked here and "file" below, so an added key fails the test.
  EXPECT_EQ(root.size(), 9u);
  EXPECT_EQ(descriptor.string("schema"), "norvi.unity.avatar-stream.v1");
  EXPECT_EQ(root.find("producerPID").asInt64(), ::getpid());
  EXPECT_EQ(descriptor.unsignedValue("width"), c.width);
  EXPECT_EQ(descriptor.unsignedValue("height"), c.height);
  EXPECT_EQ(descriptor.unsignedValue("stride"), c.stride);
  EXPECT_EQ(descriptor.unsignedValue("pixelOrder"), c.pixelOrder);
  EXPECT_EQ(root.find("flipY").asBoolean(), c.flipY == 1);
  EXPECT_EQ(descriptor.unsignedValue("slots"), 3u);

  const std::string name = descriptor.string("file");
  EXPECT_TRUE(isStreamFileName(name)) << name;
  // Exactly these three names: a temporary document left behind would fail here.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{name, "status.json", "stream.json"}));

  struct stat info {};
  ASSERT_EQ(::stat(dir.file(name).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  MappedFile file(dir.file(name));
  // Fatal on a mismatch, because the reads below rely on this size.
  ASSERT_EQ(file.size(), c.fileBytes);
  EXPECT_EQ(std::memcmp(file.data(), "NAVFRM01", 8), 0);
  EXPECT_EQ(fieldAt<std::uint32_t>(file, 8), 1u);
  EXPECT_EQ(fieldAt<std::uint32_t>(file, 12), c.width);
  EXPECT_EQ(fieldAt<std::uint32_t>(file, 16), c.height);
  EXPECT_EQ(fieldAt<std::uint32_t>(file, 20), c.stride);
  EXPECT_EQ(fieldAt<std::uint32_t>(file, 24), c.pixelOrder);
  EXPECT_EQ(fieldAt<std::uint32_t>(file, 28), c.flipY);
  EXPECT_EQ(fieldAt<std::uint64_t>(file, 32), 0u);  // frameSequence
  EXPECT_EQ(fieldAt<std::uint64_t>(file, 40), 0u);  // timestampNs
  EXPECT_EQ(fieldAt<std::int32_t>(file, 48), ::getpid());
  EXPECT_EQ(fieldAt<std::uint32_t>(file, 52), 3u);
  EXPECT_EQ(fieldAt<std::uint64_t>(file, 56), c.frameBytes);
  EXPECT_EQ(fieldAt<std::uint32_t>(file, 64), 0u);  // ended
  // The last field checked, at 64, is 4 bytes long, so everything from 68 on must be zero.
  const auto* rest = file.data() + 68;
  EXPECT_TRUE(std::all_of(rest, file.data() + file.size(), [](auto b) { return b == 0; }))
      << "reserved header bytes and all three slots start zero";
}

// Rows are padded to multiples of 256 bytes and three slots follow a 4096-byte header. For 65 x 3,
// a row of 65 * 4 = 260 bytes takes 512, a frame 3 * 512 = 1536 and the file 4096 + 3 * 1536 =
// 8704. Width 64 fills its 256 exactly and gets no padding. Flip values 5 and -1 show that any
// nonzero value is stored as 1.
INSTANTIATE_TEST_SUITE_P(
    Geometry, StreamFileTest,
    ::testing::Values(GeometryCase{1, 1, 81, 0, 256, 256, 4864, 1, 0},
                      GeometryCase{64, 2, 71, 1, 256, 512, 4096 + 3 * 512, 2, 1},
                      GeometryCase{65, 3, 81, 5, 512, 1536, 4096 + 3 * 1536, 1, 1},
                      GeometryCase{2048, 2048, 71, -1, 8192, 16777216, 50335744, 2, 1}));

TEST_F(SessionTest, StartingReportDescribesTheNewSession) {
  TempDir dir;
  auto texture = makeTexture(16, 16);
  // The quotes and the two-byte UTF-8 letter must survive being written to JSON and read back.
  ASSERT_TRUE(configure(dir, texture, "session \"\xC3\xA9\"", "build/7"));
  JsonFile status(dir.file("status.json"));
  // Seven keys checked one by one and the six counters in the loop make 13.
  EXPECT_EQ(status.root().size(), 13u);
  EXPECT_EQ(status.string("schema"), "norvi.brisane.avatar-status.v1");
  EXPECT_EQ(status.string("sessionID"), "session \"\xC3\xA9\"");
  EXPECT_EQ(status.string("buildID"), "build/7");
  EXPECT_EQ(status.root().find("producerPID").asInt64(), ::getpid());
  EXPECT_EQ(status.string("state"), "starting");
  EXPECT_EQ(status.string("errorCode"), "");
  EXPECT_EQ(status.string("streamFile"), JsonFile(dir.file("stream.json")).string("file"));
  for (const char* key :
       {"appliedControlSequence", "presentationGeneration", "firstFrameSequenceForControl",
        "completedFrames", "droppedFrames", "consecutiveGPUFailures"}) {
    EXPECT_EQ(status.unsignedValue(key), 0u) << key;
  }
}

}  // namespace
}  // namespace test
