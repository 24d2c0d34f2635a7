// Opening a session's stream: what the descriptor and the file must hold before the
// host maps anything, and how each fault is named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>

#include "receiver/error.h"
#include "receiver/stream.h"
#include "stream_files.h"

namespace test {
namespace {

using receiver::ErrorKind;
using receiver::ReaderError;

// Writes one valid stream with the helper files, opens the folder as the host would, and checks
// that descriptor, geometry, path, pixels and end flag all come through. The refusal cases further
// down start from a valid stream too and damage one thing in it.
TEST(StreamOpen, MapsTheFileThatTheDescriptorNames) {
  TempDir dir;
  StreamShape shape;
  shape.width = 65;  // stride 512
  shape.height = 2;
  shape.pixelOrder = kobal::stream::kPixelOrderRGBA;
  shape.flipY = true;
  shape.producerPID = 77;
  // Declared after `dir`, so it is destroyed first, while the folder's owner is still alive.
  StreamFiles files(dir, shape);
  files.publish(9);

  const receiver::Stream stream = receiver::Stream::open(dir.path());
  const receiver::Descriptor& d = stream.descriptor();
  EXPECT_EQ(d.file, shape.file);
  EXPECT_EQ(d.width, 65u);
  EXPECT_EQ(d.height, 2u);
  EXPECT_EQ(d.stride, 512u);
  EXPECT_EQ(d.pixelOrder, kobal::stream::kPixelOrderRGBA);
  EXPECT_TRUE(d.flipY);
  EXPECT_EQ(d.producerPID, 77);
  // One frame, padding included: 65 pixels take 260 bytes, padded to a stride of 512, and 512 * 2
  // rows = 1024.
  EXPECT_EQ(stream.geometry().frameBytes, 1024u);
  EXPECT_EQ(stream.path(), files.path());
  // The host's mapping shows the producer's stores.
  EXPECT_EQ(stream.header().frameSequence.load(), 2u);
  // Each publication adds 2 to the sequence, so the first frame has sequence 2 and lies in slot 2
  // / 2 = 1, not slot 0.
  EXPECT_EQ(stream.slot(1)[0], 9);
  EXPECT_FALSE(stream.ended());
  // Set after the open, so the next check passes only if `ended()` reads the shared header afresh
  // rather than a value kept from opening.
  files.header().ended.store(1);
  EXPECT_TRUE(stream.ended());
}

// One way to damage a valid stream and the error kind that must result. `name` becomes part of the
// test's name, so it must be unique and hold only letters and digits.
struct BadStream {
  const char* name;
  std::function<void(StreamFiles&)> spoil;
  ErrorKind expected;
};

// Found by GoogleTest through argument lookup; without it a failing case would be printed as the
// raw bytes of the struct.
void PrintTo(const BadStream& c, std::ostream* out) { *out << c.name; }

// `json` is raw JSON text, so a string value brings its own quotes: "\"5\"" gives a string, 5.0 a
// number.
std::function<void(StreamFiles&)> descriptorWith(std::string key, std::string json) {
  // Captured by value because the function is stored in the case table and runs long after the
  // arguments are gone.
  return [key, json](StreamFiles& files) {
    // The other keys come from the shape the file was built with and the header is left alone, so
    // a value that is legal in itself, such as width 6, surfaces as a mismatch.
    writeFile(files.descriptorPath(), descriptorText(files.shape(), {{key, json}}));
  };
}

std::function<void(StreamFiles&)> descriptorIs(std::string text) {
  return [text](StreamFiles& files) { writeFile(files.descriptorPath(), text); };
}

// The opposite of `descriptorWith`: the descriptor stays right and the mapped header is changed in
// place.
std::function<void(StreamFiles&)> header(std::function<void(kobal::stream::Header&)> change) {
  return [change](StreamFiles& files) { change(files.header()); };
}

// `delta` is relative to the right length: -1 leaves the file a byte short, 4096 makes it longer.
std::function<void(StreamFiles&)> fileLength(long delta) {
  return [delta](StreamFiles& files) {
    const auto length =
        kobal::stream::geometry(files.shape().width, files.shape().height).fileBytes;
    // The cast comes before the addition so that a negative delta is added as a signed number. A
    // failed ASSERT leaves only this lambda, not the test that called it.
    ASSERT_EQ(::truncate(files.path().c_str(), static_cast<off_t>(length) + delta), 0);
  };
}

class StreamOpenRefuses : public ::testing::TestWithParam<BadStream> {};

TEST_P(StreamOpenRefuses, WithTheFaultNamed) {
  TempDir dir;
  StreamFiles files(dir, StreamShape{});
  // Must run before the open, since the checks under test happen there.
  GetParam().spoil(files);
  try {
    receiver::Stream::open(dir.path());
    // Reached only if the open threw nothing. An exception of another type passes the handler
    // below and GoogleTest reports it as a failure.
    FAIL() << "opened";
  } catch (const ReaderError& error) {
    EXPECT_EQ(error.kind(), GetParam().expected) << error.what();
    EXPECT_STRNE(error.what(), "");
  }
}

// clang-format off
const BadStream kBadStreams[] = {
    {"NoDescriptor", [](StreamFiles& f) { ::unlink(f.descriptorPath().c_str()); },
     ErrorKind::descriptorMissing},
    {"NotJson", descriptorIs("{\"schema\":"), ErrorKind::descriptorInvalid},
    {"NotAnObject", descriptorIs("[]"), ErrorKind::descriptorInvalid},
    {"DescriptorOf16384Bytes",
     [](StreamFiles& f) {
       std::string text = descriptorText(f.shape());
       // Trailing spaces are legal JSON, so the length alone is at fault. The text must start out
       // shorter than 16384 bytes, or the unsigned subtraction would wrap.
       text.append(16384 - text.size(), ' ');
       writeFile(f.descriptorPath(), text);
     },
     ErrorKind::descriptorInvalid},
    {"OtherSchemaVersion", descriptorWith("schema", "\"norvi.unity.avatar-stream.v2\""),
     ErrorKind::descriptorSchema},
    {"SchemaInOtherCase", descriptorWith("schema", "\"Norvi.unity.avatar-stream.v1\""),
     ErrorKind::descriptorSchema},
    {"NoSchema", descriptorWith("schema", ""), ErrorKind::descriptorSchema},
    {"FileInParentFolder", descriptorWith("file", "\"../frames.bin\""), ErrorKind::descriptorFile},
    {"FileAbsolute", descriptorWith("file", "\"/etc/passwd\""), ErrorKind::descriptorFile},
    {"FileInSubfolder", descriptorWith("file", "\"sub/frames.bin\""), ErrorKind::descriptorFile},
    {"FileDot", descriptorWith("file", "\".\""), ErrorKind::descriptorFile},
    {"FileDotDot", descriptorWith("file", "\"..\""), ErrorKind::descriptorFile},
    {"FileEmpty", descriptorWith("file", "\"\""), ErrorKind::descriptorFile},
    {"FileWithNul", descriptorWith("file", "\"frames\\u0000/x\""), ErrorKind::descriptorFile},
    {"FileNotAString", descriptorWith("file", "7"), ErrorKind::descriptorInvalid},
    {"NoFile", descriptorWith("file", ""), ErrorKind::descriptorInvalid},
    {"WidthAsString", descriptorWith("width", "\"5\""), ErrorKind::descriptorInvalid},
    {"WidthFloating", descriptorWith("width", "5.0"), ErrorKind::descriptorInvalid},
    {"FlipYAsNumber", descriptorWith("flipY", "1"), ErrorKind::descriptorInvalid},
    {"PidBeyond32Bits", descriptorWith("producerPID", "2147483648"), ErrorKind::descriptorInvalid},
    {"WidthZero", descriptorWith("width", "0"), ErrorKind::descriptorGeometry},
    {"Height2049", descriptorWith("height", "2049"), ErrorKind::descriptorGeometry},
    {"StrideNotOfWidth", descriptorWith("stride", "512"), ErrorKind::descriptorGeometry},
    {"PixelOrderThree", descriptorWith("pixelOrder", "3"), ErrorKind::descriptorGeometry},
    {"TwoSlots", descriptorWith("slots", "2"), ErrorKind::descriptorGeometry},
    // Widths 5 and 6 share stride and file size: only the header tells them apart.
    {"WidthOtherThanHeader", descriptorWith("width", "6"), ErrorKind::streamMismatch},
    {"HeightOtherThanFile", descriptorWith("height", "4"), ErrorKind::streamMismatch},
    {"PixelOrderOtherThanHeader", descriptorWith("pixelOrder", "2"), ErrorKind::streamMismatch},
    {"FlipYOtherThanHeader", descriptorWith("flipY", "true"), ErrorKind::streamMismatch},
    {"PidOtherThanHeader", descriptorWith("producerPID", "4322"), ErrorKind::streamMismatch},
    {"HeaderMagic", header([](kobal::stream::Header& h) { h.magic[7] = '2'; }),
     ErrorKind::streamMismatch},
    {"HeaderVersion2", header([](kobal::stream::Header& h) { h.version = 2; }),
     ErrorKind::streamMismatch},
    {"HeaderStride", header([](kobal::stream::Header& h) { h.stride = 512; }), ErrorKind::streamMismatch},
    {"HeaderSlots", header([](kobal::stream::Header& h) { h.slots = 4; }), ErrorKind::streamMismatch},
    {"HeaderFrameBytes", header([](kobal::stream::Header& h) { h.frameBytes += 256; }),
     ErrorKind::streamMismatch},
    {"FileOneByteShort", fileLength(-1), ErrorKind::streamMismatch},
    {"FileLonger", fileLength(4096), ErrorKind::streamMismatch},
    {"FileMissing", [](StreamFiles& f) { ::unlink(f.path().c_str()); },
     ErrorKind::streamUnavailable},
    {"FileIsALink",
     [](StreamFiles& f) {
       const std::string elsewhere = f.path() + ".elsewhere";
       // The link leads to the complete, valid stream file, so the link itself is the only reason
       // to refuse. The rename has to come first, because symlink fails on a name that exists.
       ASSERT_EQ(::rename(f.path().c_str(), elsewhere.c_str()), 0);
       ASSERT_EQ(::symlink(elsewhere.c_str(), f.path().c_str()), 0);
     },
     ErrorKind::streamUnavailable},
    {"FileIsAFolder",
     [](StreamFiles& f) {
       ::unlink(f.path().c_str());
       // Fails if the name is still taken, so this check covers the unlink above as well.
       ASSERT_EQ(::mkdir(f.path().c_str(), 0700), 0);
     },
     ErrorKind::streamUnavailable},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(BadStreams, StreamOpenRefuses, ::testing::ValuesIn(kBadStreams),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace test
