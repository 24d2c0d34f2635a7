// Configurations that must be refused: the answer is false, nothing is left on disk,
// and the session that was current stays current and untouched.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "kobal/frame_stream.h"
#include "support/mapped_file.h"
#include "support/session_fixture.h"

namespace test {
namespace {

// The table fills this by position and leaves trailing members at their defaults, so new members
// belong at the end. The case that sets nullTexture has to spell out both identifiers to reach it.
struct RefusalCase {
  const char* name;
  // Prepares the session directory path inside `scratch`; may leave things there.
  std::function<std::string(const TempDir& scratch)> directory;
  gpu_standin::TextureDescriptor texture;
  // nullopt is passed on as a null pointer, which is a different case from an empty string.
  std::optional<std::string> sessionID = "session-2";
  std::optional<std::string> buildID = "build-2";
  bool nullTexture = false;
};

// mkdir's mode is reduced by the umask, so chmod sets the exact bits a case asks for.
std::string privateFolder(const TempDir& scratch, mode_t mode) {
  const std::string path = scratch.file("session");
  ::mkdir(path.c_str(), 0700);
  ::chmod(path.c_str(), mode);
  return path;
}

// The defaults let a case name only what it is about; texture(8, 8, 81, 2, 4) repeats the format
// and type just to reach the sample count.
gpu_standin::TextureDescriptor texture(std::uint32_t width, std::uint32_t height,
                                       std::uint32_t format = 81, std::uint32_t type = 2,
                                       std::uint32_t samples = 1) {
  gpu_standin::TextureDescriptor d;
  d.width = width;
  d.height = height;
  d.pixelFormat = format;
  d.textureType = type;
  d.sampleCount = samples;
  return d;
}

auto goodFolder = [](const TempDir& s) { return privateFolder(s, 0700); };

// Each row aims at one reason for refusal and keeps the rest as in the other rows. Mode 0750 opens
// the folder to its group, 0600 takes the owner's search permission. The bytes ED A0 80 would
// encode a surrogate, which UTF-8 forbids.
const RefusalCase kCases[] = {
    {"mode 0750", [](const TempDir& s) { return privateFolder(s, 0750); }, texture(8, 8)},
    {"mode 0600", [](const TempDir& s) { return privateFolder(s, 0600); }, texture(8, 8)},
    {"owned by another user",
     [](const TempDir& s) {
       auto path = privateFolder(s, 0700);
       // Giving a folder away normally takes root; without it the case falls back to a path
       // expected not to exist, which is to be refused too.
       if (::chown(path.c_str(), 65534, 65534) != 0) return std::string("/nonexistent");
       return path;
     },
     texture(8, 8)},
    {"symbolic link to a good folder",
     [](const TempDir& s) {
       // The target has the mode and owner of a good folder, so the link itself is what must be
       // refused.
       auto target = privateFolder(s, 0700);
       auto link = s.file("link");
       ::symlink(target.c_str(), link.c_str());
       return link;
     },
     texture(8, 8)},
    {"regular file",
     [](const TempDir& s) {
       // Given mode 0700 as well, so the file differs from a good folder by its type and not by
       // its permissions.
       auto path = s.file("file");
       writeFile(path, "x");
       ::chmod(path.c_str(), 0700);
       return path;
     },
     texture(8, 8)},
    {"missing folder", [](const TempDir& s) { return s.file("missing"); }, texture(8, 8)},
    {"width 2049", goodFolder, texture(2049, 8)},
    {"height 0", goodFolder, texture(8, 0)},
    {"multisampled", goodFolder, texture(8, 8, 81, 2, 4)},
    {"BGRA without sRGB", goodFolder, texture(8, 8, 80)},
    {"RGBA without sRGB", goodFolder, texture(8, 8, 70)},
    {"three-dimensional", goodFolder, texture(8, 8, 81, 7)},
    {"empty session identifier", goodFolder, texture(8, 8), ""},
    {"empty build identifier", goodFolder, texture(8, 8), "session-2", ""},
    {"session identifier not UTF-8", goodFolder, texture(8, 8), "bad\xC3("},
    {"build identifier not UTF-8", goodFolder, texture(8, 8), "session-2", "\xED\xA0\x80"},
    {"null session identifier", goodFolder, texture(8, 8), std::nullopt},
    {"null build identifier", goodFolder, texture(8, 8), "session-2", std::nullopt},
    {"null texture", goodFolder, texture(8, 8), "session-2", "build-2", true},
};

// SessionTest is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test base.
class ConfigureRefusalTest : public SessionTest,
                             public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ConfigureRefusalTest, RefusesAndLeavesTheCurrentSessionAlone) {
  const RefusalCase& c = GetParam();
  // The session that must survive the refused call, active and with a known state.
  TempDir current;
  auto currentTexture = makeTexture(4, 4);
  ASSERT_TRUE(configure(current, currentTexture, "session-1", "build-1"));
  // Called before the two documents are read, so whatever it changes in them is part of the state
  // to be kept.
  plugin_.setPresentation(3, 1, 1);
  const std::string statusBefore = readFile(current.file("status.json"));
  const std::string descriptorBefore = readFile(current.file("stream.json"));

  TempDir scratch;
  const std::string directory = c.directory(scratch);
  // Taken after the case has prepared its folder, so its own files, such as a link and its target,
  // do not count as leftovers.
  const auto namesBefore = scratch.names();
  auto refusedTexture = device_.newTexture(c.texture);
  const bool accepted = plugin_.configure(
      directory.c_str(), c.nullTexture ? nullptr : refusedTexture.native(),
      c.sessionID ? c.sessionID->c_str() : nullptr, c.buildID ? c.buildID->c_str() : nullptr, 0);

  EXPECT_FALSE(accepted);
  EXPECT_EQ(scratch.names(), namesBefore) << "nothing new beside the session directory";
  struct stat info {};
  // lstat does not follow links, so only a real folder is listed; a link, a regular file or a
  // missing path is skipped.
  if (::lstat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    EXPECT_EQ(listNames(directory), std::vector<std::string>{}) << "nothing left inside it";
  }
  EXPECT_EQ(readFile(current.file("status.json")), statusBefore);
  EXPECT_EQ(readFile(current.file("stream.json")), descriptorBefore);
  {
    // Checked separately, because the stream could have been ended while both documents stayed the
    // same.
    MappedFile stream(streamPath(current));
    EXPECT_EQ(kobal::stream::headerAt(stream.data())->ended.load(), 0u);
  }
  // Still current and active for its presentation.
  void* submission = plugin_.createSubmission(3, 1);
  // The 3 and 1 repeat the first two arguments given to setPresentation above.
  EXPECT_NE(submission, nullptr);
  plugin_.getRenderEvent()(0, submission);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigureRefusalTest, ::testing::ValuesIn(kCases),
                         [](const auto& param) {
                           // Test names may hold only letters, digits and underscores: "mode 0750"
                           // becomes "mode_0750". Names in the table must still differ after this.
                           std::string name = param.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace test
