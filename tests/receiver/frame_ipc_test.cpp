// The frame stream across two processes: a producer process renders frames through
// the real plug-in as fast as it can while this process follows the stream with the
// host-side reader. Every frame the reader accepts must be intact and exactly the
// frame published under its sequence: small frames, which the producer copies with
// memcpy, and frames of 1 MiB, which it copies with streaming stores where the
// processor has them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "kobal/frame_stream.h"
#include "receiver/frame_reader.h"
#include "receiver/stream.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace test {
namespace {

struct Shape {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::uint64_t frames;
};

void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

const Shape kShapes[] = {
    // Rows of 240 bytes (30 words), padded to 256: the padding is checked too.
    {"Small", 60, 64, 3000},
    // 1 MiB frames: rows of 2000 bytes padded to 2048.
    {"Streamed", 500, 512, 300},
};

// Only a guard against a hang: the run itself takes a fraction of this.
constexpr auto kGiveUpAfter = std::chrono::seconds(120);

// Why `frame` is not frame n = sequence / 2 as the producer drew it (every 8-byte
// word of a row holds n, the padding is zero), or empty.
std::string fault(const receiver::Frame& frame, const Shape& shape, std::uint32_t stride) {
  const std::uint64_t n = frame.sequence / 2;
  const std::size_t rowBytes = std::size_t{shape.width} * 4;
  for (std::uint32_t row = 0; row < shape.height; ++row) {
    const std::uint8_t* bytes = frame.bytes.data() + std::size_t{row} * stride;
    for (std::size_t offset = 0; offset < rowBytes; offset += sizeof n) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + offset, sizeof word);
      if (word != n) {
        return "row " + std::to_string(row) + " byte " + std::to_string(offset) + " holds " +
               std::to_string(word);
      }
    }
    for (std::size_t offset = rowBytes; offset < stride; ++offset) {
      if (bytes[offset] != 0) return "padding of row " + std::to_string(row) + " is not zero";
    }
  }
  return {};
}

class FrameStreamOfShape : public testing::TestWithParam<Shape> {};

TEST_P(FrameStreamOfShape, ReaderAcceptsOnlyIntactPublishedFrames) {
  const Shape& shape = GetParam();
  const std::uint64_t frames = shape.frames;
  TempDir dir;
  Subprocess producer(
      SubprocessOptions::piped({READER_IPC_PRODUCER, dir.path(), std::to_string(shape.width),
                                std::to_string(shape.height), std::to_string(frames)}));
  ASSERT_EQ(producer.readLine(std::chrono::milliseconds(60000)), "ready");
  const receiver::Stream stream = receiver::Stream::open(dir.path());
  ASSERT_EQ(stream.descriptor().width, shape.width);
  ASSERT_EQ(stream.descriptor().height, shape.height);
  const std::uint32_t stride = stream.descriptor().stride;
  receiver::FrameReader frameReader(stream);
  receiver::Frame frame;
  ASSERT_TRUE(producer.send("go"));

  std::uint64_t faulty = 0;
  std::string firstFault;
  std::uint64_t previous = 0;
  const auto giveUp = std::chrono::steady_clock::now() + kGiveUpAfter;
  for (;;) {
    // Taken before the read: once it is set, that read finds the last frame.
    const bool ended = stream.ended();
    if (frameReader.readNewest(frame) == receiver::ReadResult::frame) {
      std::string why = frame.sequence <= previous    ? "sequence went backwards"
                        : frame.sequence > 2 * frames ? "sequence beyond the last frame"
                                                      : fault(frame, shape, stride);
      if (!why.empty() && faulty++ == 0) {
        firstFault = "sequence " + std::to_string(frame.sequence) + ": " + why;
      }
      previous = frame.sequence;
      continue;
    }
    if (ended) break;
    ASSERT_FALSE(producer.waitFor(std::chrono::milliseconds(0)))
        << "the producer ended without ending the stream";
    ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the stream did not end";
    std::this_thread::yield();
  }

  EXPECT_EQ(producer.wait().code(), 0);
  EXPECT_EQ(faulty, 0u) << firstFault;
  EXPECT_EQ(frameReader.lastSequence(), 2 * frames);
  EXPECT_EQ(frameReader.framesRead() + frameReader.framesSkipped(), frames);
  RecordProperty("framesRead", std::to_string(frameReader.framesRead()));
  RecordProperty("framesSkipped", std::to_string(frameReader.framesSkipped()));
  RecordProperty("tornReadsRetried", std::to_string(frameReader.tornReadsRetried()));
  std::printf("frames read %llu, skipped %llu, torn reads retried %llu\n",
              static_cast<unsigned long long>(frameReader.framesRead()),
              static_cast<unsigned long long>(frameReader.framesSkipped()),
              static_cast<unsigned long long>(frameReader.tornReadsRetried()));
}

INSTANTIATE_TEST_SUITE_P(Shapes, FrameStreamOfShape, testing::ValuesIn(kShapes),
                         [](const testing::TestParamInfo<Shape>& shape) {
                           return shape.param.name;
                         });

// Several readers, each with a mapping of its own on a thread of its own, follow a
// live stream while the file is cut to nothing under them: each one's reads survive
// and end with the stream broken. (The producer lives on: its own guard stops it
// publishing into the cut file.)
TEST(FrameStreamAcrossProcesses, ReadersSurviveTheFileShrinkingUnderThem) {
  constexpr int kReaders = 4;
  constexpr std::uint64_t kFramesBeforeTheCut = 20;
  TempDir dir;
  Subprocess producer(
      SubprocessOptions::piped({READER_IPC_PRODUCER, dir.path(), "60", "64", "100000000"}));
  ASSERT_EQ(producer.readLine(std::chrono::milliseconds(60000)), "ready");
  const auto giveUp = std::chrono::steady_clock::now() + kGiveUpAfter;
  std::atomic<std::uint64_t> framesRead[kReaders] = {};
  std::atomic<bool> broken[kReaders] = {};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      const receiver::Stream stream = receiver::Stream::open(dir.path());
      receiver::FrameReader frameReader(stream);
      receiver::Frame frame;
      while (std::chrono::steady_clock::now() < giveUp) {
        const receiver::ReadResult read = frameReader.readNewest(frame);
        if (read == receiver::ReadResult::broken) break;
        if (read == receiver::ReadResult::frame) framesRead[r].store(frameReader.framesRead());
      }
      broken[r].store(frameReader.broken());
    });
  }
  ASSERT_TRUE(producer.send("go"));
  auto everyReaderHasRead = [&] {
    for (const auto& count : framesRead) {
      if (count.load() < kFramesBeforeTheCut) return false;
    }
    return true;
  };
  while (!everyReaderHasRead() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::yield();
  }
  const receiver::Stream opened = receiver::Stream::open(dir.path());
  EXPECT_EQ(::truncate(opened.path().c_str(), 0), 0);
  for (std::thread& thread : readers) thread.join();
  for (int r = 0; r < kReaders; ++r) {
    EXPECT_GE(framesRead[r].load(), kFramesBeforeTheCut) << "reader " << r;
    EXPECT_TRUE(broken[r].load()) << "reader " << r;
  }
  EXPECT_FALSE(opened.intact());
}

}  // namespace
}  // namespace test
