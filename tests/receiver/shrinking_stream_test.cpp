// The renderer can shrink the frame stream file that the host has mapped. Reads of the
// reader's mapping then survive, the stream reports itself broken, and a SIGBUS that
// is not the reader's still goes where it went before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "receiver/frame_reader.h"
#include "receiver/stream.h"
#include "stream_files.h"

namespace test {
namespace {

using receiver::ReadResult;

// Only a guard against a hang.
constexpr auto kGiveUpAfter = std::chrono::seconds(60);

// Every byte of `bytes` read, as a host that shows a frame from the mapping does.
std::uint64_t sumOf(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += static_cast<const volatile std::uint8_t*>(bytes)[i];
  return sum;
}

TEST(ShrinkingStream, ReadsSurviveATruncationDuringTheReadLoop) {
  TempDir dir;
  StreamShape shape;
  shape.width = 256;  // a frame of many pages
  shape.height = 64;
  StreamFiles files(dir, shape);
  files.publish(0x11);
  const receiver::Stream stream = receiver::Stream::open(dir.path());
  const std::size_t frameBytes = static_cast<std::size_t>(stream.geometry().frameBytes);
  receiver::FrameReader frameReader(stream);
  receiver::FrameView view;
  ASSERT_EQ(frameReader.viewNewest(view), ReadResult::frame);
  const std::uint64_t whole = sumOf(view.bytes, frameBytes);
  EXPECT_EQ(whole, std::uint64_t{0x11} * shape.width * 4 * shape.height);

  std::atomic<bool> reading{false};
  std::thread shrink([&] {
    while (!reading.load()) std::this_thread::yield();
    EXPECT_EQ(::truncate(files.path().c_str(), 0), 0);
  });
  const auto giveUp = std::chrono::steady_clock::now() + kGiveUpAfter;
  std::uint64_t sum = 0;
  do {
    sum = sumOf(view.bytes, frameBytes);
    reading.store(true);
  } while (frameReader.stillIntact(view) && std::chrono::steady_clock::now() < giveUp);
  shrink.join();

  EXPECT_FALSE(frameReader.stillIntact(view));
  EXPECT_FALSE(stream.intact());
  // Without the guard, this read of the lost pages ends the process with SIGBUS.
  EXPECT_EQ(sumOf(view.bytes, frameBytes), 0u) << "the lost range reads as zeros";
  EXPECT_LE(sum, whole);
  EXPECT_EQ(stream.header().frameSequence.load(), 0u);
  receiver::Frame frame;
  EXPECT_EQ(frameReader.readNewest(frame), ReadResult::broken);
  EXPECT_TRUE(frameReader.broken());
  EXPECT_EQ(frameReader.framesRead(), 1u);

  // A reader that starts on the broken stream learns it at once.
  receiver::FrameReader late(stream);
  EXPECT_EQ(late.readNewest(frame), ReadResult::broken);
}

// A file of one page, mapped apart from the reader and then cut to nothing: reading
// it faults with SIGBUS at an address that is none of the reader's. The folder goes
// before the fault, which ends the process without running any destructor.
void readForeignLostPage() {
  std::optional<TempDir> dir(std::in_place);
  std::optional<StreamFiles> files(std::in_place, *dir, StreamShape{});
  const receiver::Stream stream = receiver::Stream::open(dir->path());  // the guard is in
  const std::string path = dir->file("foreign");
  writeFile(path, std::string(4096, 'x'));
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
  ::close(fd);
  if (page == MAP_FAILED || ::truncate(path.c_str(), 0) != 0) ::_exit(2);
  files.reset();
  dir.reset();
  sumOf(static_cast<const std::uint8_t*>(page), 4096);
  ::_exit(0);
}

void exitWith3(int) { ::_exit(3); }

TEST(ShrinkingStreamDeathTest, FaultsThatAreNotTheReadersGoWhereTheyWentBefore) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The sanitizers handle SIGBUS themselves: before the reader, their report came.
#if defined(__SANITIZE_ADDRESS__)
  EXPECT_EXIT(readForeignLostPage(), ::testing::ExitedWithCode(1), "AddressSanitizer: BUS");
#elif defined(__SANITIZE_THREAD__)
  EXPECT_EXIT(readForeignLostPage(), ::testing::ExitedWithCode(66), "ThreadSanitizer: BUS");
#else
  EXPECT_EXIT(readForeignLostPage(), ::testing::KilledBySignal(SIGBUS), "");
#endif
  EXPECT_EXIT(
      {
        ::signal(SIGBUS, exitWith3);
        readForeignLostPage();
      },
      ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace test
